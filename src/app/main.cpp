// The station program: creates the main window and the dialogs in their order and runs
// the message loop. With "--auto", or on a machine without a display (the offscreen
// platform), nobody watches: every window is written out and answered by its default;
// "/s" runs the automatic run and prints its summary (exit 0 all passed, 1 a port failed,
// 2 the run did not start); without "/s" it starts up, says per port what it found,
// writes a screenshot of the main window beside the program and ends. A second program
// on the same station folder, or a lock that cannot be taken, is refused at once (exit 2
// with "/s", else 1). Without a display and without QT_QPA_PLATFORM the window cannot
// open: one line, exit 2.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Mp4817lvu.h"
#include "app/RunSummary.h"
#include "config/CommandLine.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/FileLock.h"
#include "platform/os/Paths.h"
#include "platform/os/PauseLedger.h"
#include "platform/os/Process.h"
#include "platform/ui/StopSignals.h"

// Under ThreadSanitizer: the toolkit's libraries are not instrumented and its pool threads
// hand data over through futexes the sanitizer cannot see; what those libraries call is left
// out, as in the test programs. A pool thread's end frees its dynamic TLS in the loader.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "race:dl_deallocate_tls\n";
}
#endif

int main(int argc, char** argv) {
  plat::ReturnLargeBuffersAtOnce();
  bool unattended = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--auto")
      unattended = true;
    else
      args.emplace_back(argv[i]);
  }
  // An unattended or automatic run needs no screen.
  const bool autoRunAsked = !args.empty() && args[0] == "/s";
  if ((unattended || autoRunAsked) && !DisplayAvailable()) PreferOffscreenWindows();
  // The toolkit would abort without a window system to open the station window on.
  if (!DisplayAvailable() && !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "No display for the station window: set DISPLAY, or QT_QPA_PLATFORM=offscreen, or start it "
                 "with --auto\n");
    return 2;
  }

  TApplication app(argc, argv);
  Application->Initialize();
  Application->SetTitle("Mp4817lv");
  // Nobody can answer a window here: from the first window of the start-up on, every one
  // is written out and answered as its preselected button would be.
  const bool unwatched = unattended || Application->PlatformName() == "offscreen";
  if (unwatched) SetModalAnswerer(AnswerUnwatchedWindow);
  ProgramArguments = args;
  // One station program per station folder: two would hand out the same serial numbers
  // and write the same logs. The kernel frees the lock when the program ends, however.
  const std::string folder = plat::ProgramFolder();
  const plat::FileLock stationLock(folder + "Mp4817lv.lock");
  if (stationLock.HeldElsewhere()) {
    const std::string text = "Another station program is running in " + folder +
                             ": only one station program may use a station folder";
    ShowErrorBox(text.c_str());
    return autoRunAsked ? 2 : 1;
  }
  // Without the lock nothing tells a second program that this one runs: no start.
  if (!stationLock.Held()) {
    const std::string text = "Cannot take the lock " + folder + "Mp4817lv.lock: " + stationLock.Error() +
                             "; without it a second station program could use this folder too";
    ShowErrorBox(text.c_str());
    return autoRunAsked ? 2 : 1;
  }
  // A stop from the system (Ctrl-C, SIGTERM, SIGHUP) ends the program as the window's close
  // does: a run in progress is stopped and every drive it built keeps its records.
  plat::OnStopSignal([](int signalNumber) {
    if (MainForm) MainForm->CloseForStop(signalNumber);
    else if (Application) Application->Terminate();
  });
  CreateStartupWindows(app);
  if (!MainForm) return 1;

  // "/s": the automatic run presses Start at the first showing; its finish handling ends
  // the program. What it did is printed afterwards.
  if (AutoRun.AutoRunMode && unwatched) {
    MainForm->Show();
    const uint32_t chosen = SelectedPortMask;  // what Start ran with
    if (!MainForm->RunInProgress()) {
      // A start-up error, no drive or a refused Start: the message is above.
      std::fprintf(stderr, "The automatic run did not start\n");
      if (!Application->Terminated()) MainForm->Close();
      return 2;
    }
    Application->Run();
    const int code = PrintRunSummary(stdout, chosen);
    // For the run benchmark: the fixed pauses the flows took, per port (-1: the station's own).
    if (std::getenv("FABKIT_PAUSE_LEDGER"))
      for (const auto& [owner, ms] : plat::PauseTotals())
        std::printf("Pauses: %d %llu ms\n", owner, static_cast<unsigned long long>(ms));
    return code;
  }
  if (unwatched) {
    MainForm->Show();
    Application->ProcessMessages();
    if (Application->Terminated() || !MainForm->FirstShowDone) {
      std::fprintf(stderr, "The station did not start\n");
      return 1;
    }
    for (int i = 0; i < kMainPorts; ++i) {
      const PortPanelView& v = MainForm->Ports[size_t(i)];
      std::printf("%s %s %s\n", ConsoleLine(v.LB_Device->Caption()).c_str(),
                  PortSlotTable[i].device ? v.LB_DeviceMode->Caption().c_str() : "(empty)",
                  ((SelectedPortMask >> i) & 1u) ? "selected" : "");
    }
    const std::string path = plat::ProgramFolder() + "Screenshot.png";
    if (!MainForm->GrabToPng(path)) std::fprintf(stderr, "Cannot write the screenshot %s\n", path.c_str());
    else std::printf("Screenshot written to %s\n", path.c_str());
    MainForm->Close();
    return 0;
  }
  Application->Run();
  return 0;
}
