// Start on the simulated station: from the press of Start until all twelve workers run,
// and the longest time the UI thread went without serving its message loop meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/Mp4817lvu.h"
#include "foundation/SystemServices.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path StationCopy() {
  const fs::path dir = fs::temp_directory_path() / ("fabkit-bench-app-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::copy(FABKIT_BENCH_STATION_DIR, dir, fs::copy_options::recursive);
  fs::remove_all(dir / "machine" / "drives");
  plat::IniFile ini((dir / "System.ini").string());
  ini.WriteString("FUNCTION", "EnableFWPretest", "1");
  return dir;
}

void BM_StartToTwelveWorkers(benchmark::State& state) {
  int argc = 1;
  char arg0[] = "bench_app";
  char* argv[] = {arg0, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static TApplication* app = new TApplication(argc, argv);
  (void)app;
  const fs::path dir = StationCopy();
  plat::SetProgramFolder(dir.string() + "/");
  plat::SetMachineRoot(dir.string() + "/machine/");
  TScopedModalAnswerer answer([](const TModalRequest&) { return std::optional<TModalResult>(mrOk); });

  auto* form = new TMainForm(nullptr);
  form->OnCreate(form);
  form->Show();
  Application->ProcessMessages();

  double worstStallMs = 0;
  for (auto _ : state) {
    Clock::time_point last = Clock::now();
    double stall = 0;
    // Every pass through the message loop (the Start's own waits included) ends a stall.
    TTimer tick(nullptr);
    tick.SetInterval(1);
    tick.OnTimer = [&](TObject*) {
      const Clock::time_point now = Clock::now();
      stall = std::max(stall, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    };
    Clock::time_point running{};
    SetPumpDelayHook([&](uint32_t ms) {
      if (ms == 250 && running == Clock::time_point{}) running = Clock::now();
      Application->ProcessMessages();  // the fixed pause itself is not part of the measure
      return ms;
    });
    const Clock::time_point start = Clock::now();
    last = start;
    form->BTN_MultiDeviceStart2Click(form->BTN_MultiDeviceStart2);
    const Clock::time_point end = running == Clock::time_point{} ? Clock::now() : running;
    stall = std::max(stall, std::chrono::duration<double, std::milli>(Clock::now() - last).count());
    SetPumpDelayHook(nullptr);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    while (form->RunInProgress() || form->TM_WaitInitializeCardFinish->Enabled()) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worstStallMs = std::max(worstStallMs, stall);
  }
  state.counters["ui_stall_ms"] = worstStallMs;
  TCloseAction action = caHide;
  form->OnClose(form, action);
  delete form;
  plat::ReleaseStorageBackend();
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToTwelveWorkers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
