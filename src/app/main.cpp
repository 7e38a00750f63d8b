// The station program: creates the main window and the dialogs in their order and runs
// the message loop. With "--auto", or on a machine without a display (the offscreen
// platform), it starts up, says per port what it found, writes a screenshot of the main
// window beside the program and ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Mp4817lvu.h"
#include "app/RunSummary.h"
#include "config/CommandLine.h"
#include "fixture/PortMap.h"
#include "platform/os/Paths.h"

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

namespace {

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool unattended = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--auto")
      unattended = true;
    else
      args.emplace_back(argv[i]);
  }
  // An unattended run needs no screen.
  if (unattended && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);

  TApplication app(argc, argv);
  Application->Initialize();
  Application->SetTitle("Mp4817lv");
  ProgramArguments = args;
  CreateStartupWindows(app);
  if (!MainForm) return 1;

  // "/s": the automatic run presses Start at the first showing; its finish handling ends
  // the program. What it did is printed afterwards.
  if (AutoRun.AutoRunMode && (unattended || Application->PlatformName() == "offscreen")) {
    // Nobody can answer a window here: every message is printed and answered as its
    // preselected button would be.
    SetModalAnswerer([](const TModalRequest& r) -> std::optional<TModalResult> {
      std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), OneLine(r.text).c_str());
      return mrOk;
    });
    MainForm->Show();
    if (!Application->Terminated() && !MainForm->RunInProgress()) {
      // Start was refused (its message is above): nothing will end the run.
      std::fprintf(stderr, "The automatic run did not start\n");
      MainForm->Close();
      return 1;
    }
    Application->Run();
    return PrintRunSummary(stdout);
  }
  if (unattended || Application->PlatformName() == "offscreen") {
    MainForm->Show();
    Application->ProcessMessages();
    if (Application->Terminated() || !MainForm->FirstShowDone) {
      std::fprintf(stderr, "The station did not start (see the debug log)\n");
      return 1;
    }
    for (int i = 0; i < kMainPorts; ++i) {
      const PortPanelView& v = MainForm->Ports[size_t(i)];
      std::printf("%s %s %s\n", OneLine(v.LB_Device->Caption()).c_str(),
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
