// A whole unattended production run ("/s Default.ini") of the station program on the
// simulated machine, every drive answering each command only after an injected delay
// (Station.ini "delay=ms"): twelve ports against one port, at 2 ms and at 10 ms, the runs
// alternating (1, 12, 12, 1, ...) and each figure the median of the repeats.
//
// Measured per run: the process's wall time from its start to its end (start-up scan, Start,
// the ports' runs and the finish handling), the station's own run time (first port start to
// last port end), the child's peak resident size, and the physical floor: what the flow
// cannot go below, the delayed commands of a drive x the delay + the fixed pauses of its
// port, for the slowest port, + the station's own pauses while no port runs (the machine's
// ledger and the station's pause ledger). The host's share is what the wall time adds to it.
//
//   bench_e2e [--delay=ms] [--repeat=n]      default: 2 ms and 10 ms, 3 repeats
// Goals: twelve-port / one-port process wall time <= 1.05 at each delay; peak resident size of
// the twelve-port run <= 64 MiB + 12 x the per-port buffers the design needs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/IniFile.h"
#include "worker/PortRecord.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  bool ok = false;
  double wallMs = 0;   // the process, start to end
  double runMs = 0;    // the station's own run time
  double floorMs = 0;  // what the flow prescribes at this delay
  double peakMb = 0;
  int passed = 0;
  std::string output;
};

// A scratch station: the laid-out station's program files, the kit's settings, blank drives.
fs::path MakeStation(int ports, int delayMs) {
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
      << "\nDriver=Miniport\nSystemLetter=C\nLedger=1\n\n[Defaults]\nModel=QN4817LV NVMe SSD 512GB\n"
         "Firmware=SIM10000\nCapacity=512GB\nFault1 = any delay="
      << delayMs << "\n";
  return base;
}

// The floor from the two ledgers: per port its drive's delayed commands and its own pauses.
double FloorMs(const fs::path& station, const std::string& output, int delayMs) {
  std::map<int, double> port;
  double own = 0;
  std::ifstream ledger(station / "machine" / "Ledger.txt");
  std::string id;
  unsigned long long delayed = 0;
  int index = 0;
  while (ledger >> id >> delayed) port[index++] += double(delayed) * delayMs;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    int owner = 0;
    unsigned long long ms = 0;
    if (std::sscanf(line.c_str(), "Pauses: %d %llu ms", &owner, &ms) != 2) continue;
    if (owner < 0) own += double(ms);
    else port[owner] += double(ms);
  }
  double slowest = 0;
  for (const auto& [p, ms] : port) slowest = std::max(slowest, ms);
  return own + slowest;
}

RunResult RunStation(const fs::path& station, int delayMs) {
  RunResult r;
  int out[2];
  if (::pipe(out) != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("FABKIT_PAUSE_LEDGER", "1", 1);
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
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.peakMb = double(usage.ru_maxrss) / 1024.0;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    long long ms = 0;
    int passed = 0, ran = 0;
    if (std::sscanf(line.c_str(), "Run time: %lld ms", &ms) == 1) r.runMs = double(ms);
    if (std::sscanf(line.c_str(), "%d of %d ports passed", &passed, &ran) == 2) r.passed = passed;
  }
  r.floorMs = FloorMs(station, r.output, delayMs);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.runMs > 0;
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The per-port buffers the design needs with the kit's configured sizes: the port record and
// the sixteen work buffers (the status table and the RDT report as System.ini sizes them).
double PerPortDesignMb() {
  plat::IniFile ini((fs::path(FABKIT_BENCH_SOURCE_DIR) / "kit" / "System.ini").string());
  const int32_t statusMb = ini.ReadInteger("OPTION", "StatusBinSize", 0);
  const int32_t rdtKb = ini.ReadInteger("OPTION", "RDTResultSize", 0);
  double bytes = double(sizeof(PortRecord));
  for (int i = 0; i < kWorkBufferCount; ++i) bytes += double(WorkBufferSize(i, statusMb, rdtKb));
  return bytes / (1024.0 * 1024.0);
}

struct Figures {
  std::vector<double> wall, run, floor, peak;
  void Add(const RunResult& r) {
    wall.push_back(r.wallMs);
    run.push_back(r.runMs);
    floor.push_back(r.floorMs);
    peak.push_back(r.peakMb);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> delays = {2, 10};
  int repeats = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--delay=", 8) == 0) delays = {std::atoi(argv[i] + 8)};
    else if (std::strncmp(argv[i], "--repeat=", 9) == 0) repeats = std::max(1, std::atoi(argv[i] + 9));
  }
  bool allMet = true;
  double worstPeak = 0;
  for (int delay : delays) {
    std::map<int, Figures> figures;
    for (int rep = 0; rep < repeats; ++rep) {
      const int order[2] = {rep % 2 ? 12 : 1, rep % 2 ? 1 : 12};
      for (int ports : order) {
        const fs::path station = MakeStation(ports, delay);
        const RunResult r = RunStation(station, delay);
        fs::remove_all(station);
        if (!r.ok || r.passed != ports) {
          std::fprintf(stderr, "the %d-port run failed:\n%s\n", ports, r.output.c_str());
          return 1;
        }
        figures[ports].Add(r);
        std::printf("  %2d ports, %2d ms: wall %7.0f ms, station run %7.0f ms, floor %7.0f ms, peak %6.1f MiB\n", ports,
                    delay, r.wallMs, r.runMs, r.floorMs, r.peakMb);
        std::fflush(stdout);
      }
    }
    const double wall1 = Median(figures[1].wall), wall12 = Median(figures[12].wall);
    const double ratio = wall12 / wall1;
    std::printf("\nInjected delay %d ms per command (medians of %d)\n", delay, repeats);
    for (int ports : {1, 12}) {
      const Figures& f = figures[ports];
      const double wall = Median(f.wall), floor = Median(f.floor);
      std::printf("  %2d ports: process wall %.0f ms (station run %.0f ms); floor %.0f ms; host share %.0f ms (%.1f %%)\n",
                  ports, wall, Median(f.run), floor, wall - floor, 100.0 * (wall - floor) / wall);
    }
    std::printf("GOAL (a) process wall time, 12 ports / 1 port at %d ms: %.3f (goal <= 1.05): %s\n", delay, ratio,
                ratio <= 1.05 ? "met" : "NOT met");
    allMet = allMet && ratio <= 1.05;
    worstPeak = std::max(worstPeak, Median(figures[12].peak));
  }
  const double perPort = PerPortDesignMb();
  const double budget = 64.0 + 12 * perPort;
  std::printf("GOAL (d) peak resident size of the 12-port run: %.1f MiB (goal <= 64 + 12 x %.1f = %.1f MiB): %s\n",
              worstPeak, perPort, budget, worstPeak <= budget ? "met" : "NOT met");
  return 0;
}
