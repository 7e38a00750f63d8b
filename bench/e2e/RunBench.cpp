// A whole unattended production run ("/s Default.ini") of the station program on the
// simulated machine, every drive answering each command only after an injected delay
// (Station.ini "delay=ms"): twelve ports in parallel against one port, in the same process.
// The run time is the station's own (first port start to last port end); the twelve-port
// run's peak memory (the child's maximum resident size) is reported beside the per-port
// memory the design needs (the port record and the sixteen work buffers).
//
//   bench_e2e [--delay=ms] [benchmark flags]      default delay 2 ms
// Goal: twelve-port run time / one-port run time <= 1.05.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "worker/PortRecord.h"

namespace fs = std::filesystem;

namespace {

int g_delayMs = 2;

struct RunResult {
  bool ok = false;
  double runMs = 0;
  long peakKb = 0;
  int passed = 0;
  std::string output;
};

std::map<int, RunResult> g_last;

// A scratch station: the laid-out station's program files, the kit's settings, blank drives.
fs::path MakeStation(int ports) {
  const fs::path base = fs::temp_directory_path() / ("fabkit-bench-e2e-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(ports));
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path station = FABKIT_BENCH_STATION_DIR;
  for (const auto& e : fs::directory_iterator(station)) {
    const std::string name = e.path().filename().string();
    if (name == "Log File" || name == "TestResult" || name == "RDT File" || name == "File For Linux Tool" ||
        name == "Config" || name.find(".log") != std::string::npos)
      continue;
    fs::copy(e.path(), base / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  const fs::path kit = fs::path(FABKIT_BENCH_SOURCE_DIR) / "kit";
  for (const char* f : {"System.ini", "Setting.set", "FlashSet.ini"})
    fs::copy_file(kit / f, base / f, fs::copy_options::overwrite_existing);
  fs::copy(kit / "Config", base / "Config", fs::copy_options::recursive);
  fs::remove_all(base / "machine" / "drives");
  std::ofstream ini(base / "machine" / "Station.ini", std::ios::trunc);
  ini << "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=" << (ports == 1 ? "0" : "0-" + std::to_string(ports - 1))
      << "\nDriver=Miniport\nSystemLetter=C\n\n[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\n"
         "Capacity=512GB\nFault1 = any delay="
      << g_delayMs << "\n";
  return base;
}

RunResult RunStation(const fs::path& station) {
  RunResult r;
  int out[2];
  if (::pipe(out) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("FABKIT_MACHINE");
    const std::string exe = (station / "Mp4817lv").string();
    ::execl(exe.c_str(), exe.c_str(), "/s", "Default.ini", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return r;
  r.peakKb = usage.ru_maxrss;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    long long ms = 0;
    int passed = 0, ran = 0;
    if (std::sscanf(line.c_str(), "Run time: %lld ms", &ms) == 1) r.runMs = double(ms);
    if (std::sscanf(line.c_str(), "%d of %d ports passed", &passed, &ran) == 2) r.passed = passed;
  }
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.runMs > 0;
  return r;
}

void BM_ProductionRun(benchmark::State& state) {
  const int ports = int(state.range(0));
  RunResult last;
  double totalMs = 0;
  long peakKb = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path station = MakeStation(ports);
    state.ResumeTiming();
    last = RunStation(station);
    state.SetIterationTime(last.runMs / 1000.0);
    fs::remove_all(station);
    totalMs += last.runMs;
    peakKb = std::max(peakKb, last.peakKb);
    ++runs;
    if (!last.ok) {
      state.SkipWithError(("the run failed:\n" + last.output).c_str());
      break;
    }
  }
  state.counters["ports_passed"] = last.passed;
  state.counters["peak_MB"] = double(peakKb) / 1024.0;
  if (runs) {
    last.runMs = totalMs / runs;  // the mean, compared between the two runs
    last.peakKb = peakKb;
  }
  g_last[ports] = last;
}
BENCHMARK(BM_ProductionRun)->Arg(1)->Arg(12)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

double PerPortDesignMb() {
  // StatusBinSize and RDTResultSize as the kit sets them (0: the defaults).
  double bytes = double(sizeof(PortRecord));
  for (int i = 0; i < kWorkBufferCount; ++i) bytes += double(WorkBufferSize(i, 0, 0));
  return bytes / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--delay=", 8) == 0) g_delayMs = std::atoi(argv[i] + 8);
    else rest.push_back(argv[i]);
  }
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_last.count(1) && g_last.count(12) && g_last[1].ok && g_last[12].ok) {
    const double ratio = g_last[12].runMs / g_last[1].runMs;
    const double perPort = PerPortDesignMb();
    std::printf("\nInjected delay %d ms per command\n", g_delayMs);
    std::printf("12-port run / 1-port run: %.3f (goal <= 1.05): %s\n", ratio, ratio <= 1.05 ? "met" : "NOT met");
    std::printf("Peak memory: 12-port run %.1f MB, 1-port run %.1f MB\n", g_last[12].peakKb / 1024.0,
                g_last[1].peakKb / 1024.0);
    std::printf("Design per port: %.1f MB (record %.1f MB + work buffers), 12 ports %.1f MB\n", perPort,
                double(sizeof(PortRecord)) / (1024.0 * 1024.0), 12 * perPort);
  }
  return 0;
}
