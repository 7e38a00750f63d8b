// Start on the simulated station, the production flow as the kit configures it (its library
// scan and its pauses included): from the press of Start until all twelve workers run, for
// the first Start of a fresh process (cold, as production sees it), and the longest time the
// UI thread went without serving its message loop from the press until the run's finish
// handling is done. Every sample is a process of its own; the figures are medians.
//
//   bench_app [--repeat=n]      default 5
// Goals: cold Start to twelve workers < 200 ms; the longest UI stall of the run < 50 ms.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Mp4817lvu.h"
#include "bench/support/LoopStall.h"
#include "foundation/SystemServices.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

fs::path StationCopy() {
  const fs::path dir = fs::temp_directory_path() / ("fabkit-bench-app-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::copy(FABKIT_BENCH_STATION_DIR, dir, fs::copy_options::recursive);
  fs::remove_all(dir / "machine" / "drives");
  return dir;
}

// One sample, in a fresh process: writes "<start ms> <stall ms>" to `out`.
int Sample(int out) {
  int argc = 1;
  char arg0[] = "bench_app";
  char* argv[] = {arg0, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TApplication app(argc, argv);
  const fs::path dir = StationCopy();
  plat::SetProgramFolder(dir.string() + "/");
  plat::SetMachineRoot(dir.string() + "/machine/");
  int code = 1;
  {
    TScopedModalAnswerer answer([](const TModalRequest&) { return std::optional<TModalResult>(mrOk); });
    auto* form = new TMainForm(nullptr);
    form->OnCreate(form);
    form->Show();
    Application->ProcessMessages();

    // Every pass through the message loop (the Start's own waits included) ends a stall.
    fkbench::LoopStallMeter stalls;
    // The pause right after the workers are started marks "running"; the pause itself is
    // taken as the flow prescribes, serving the message loop.
    Clock::time_point running{};
    int started = 0;
    SetPumpDelayHook([&](uint32_t ms) {
      if (ms == 250 && running == Clock::time_point{}) {
        running = Clock::now();
        started = __builtin_popcount(ReadRunningPortMask());
      }
      const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
      while (Clock::now() < until) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return ms;
    });
    const Clock::time_point start = Clock::now();
    stalls.Restart();
    form->BTN_MultiDeviceStart2Click(form->BTN_MultiDeviceStart2);
    while (form->RunInProgress() || form->TM_WaitInitializeCardFinish->Enabled()) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double stall = stalls.Longest();
    SetPumpDelayHook(nullptr);
    if (running != Clock::time_point{} && started == 12) {
      const std::string line = std::to_string(Ms(running - start)) + " " + std::to_string(stall) + "\n";
      code = ::write(out, line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1;
    } else {
      std::fprintf(stderr, "Start ran %d workers\n", started);
    }
    TCloseAction action = caHide;
    form->OnClose(form, action);
    delete form;
  }
  plat::ReleaseStorageBackend();
  fs::remove_all(dir);
  return code;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 5;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--repeat=", 9) == 0) repeats = std::max(1, std::atoi(argv[i] + 9));
  std::vector<double> starts, stalls;
  for (int i = 0; i < repeats; ++i) {
    int p[2];
    if (::pipe(p) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(p[0]);
      ::_exit(Sample(p[1]));
    }
    ::close(p[1]);
    char text[128] = {};
    const ssize_t n = ::read(p[0], text, sizeof text - 1);
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    double start = 0, stall = 0;
    if (n <= 0 || std::sscanf(text, "%lf %lf", &start, &stall) != 2) {
      std::fprintf(stderr, "sample %d failed\n", i);
      return 1;
    }
    std::printf("  cold Start to 12 workers %.0f ms, longest UI stall %.0f ms\n", start, stall);
    starts.push_back(start);
    stalls.push_back(stall);
  }
  const double start = Median(starts), stall = Median(stalls);
  std::printf("GOAL (c) cold first Start to 12 workers, production flow, median of %d: %.0f ms (goal < 200 ms): %s\n",
              repeats, start, start < 200 ? "met" : "NOT met");
  std::printf("GOAL (c) longest UI-thread stall of the run, median of %d: %.0f ms (goal < 50 ms): %s\n", repeats, stall,
              stall < 50 ? "met" : "NOT met");
  return 0;
}
