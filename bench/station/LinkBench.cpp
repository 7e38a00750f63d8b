// The production-line links under abuse, each figure in a fresh process: a line host that
// reads none of its replies (how much the station grows), a burst of records piled up while a
// Start runs (the time to serve it, 16 MiB against 64 MiB, and the longest the window's loop
// went unserved), the server's log after 64k lines (the cost of a line against the cost at
// 4k), and the RS232 reader on a line whose far end has hung up (its share of a core).
//
// Goals: growth for a peer that reads nothing <= 16 MiB; serving 64 MiB / 16 MiB <= 5 (linear)
// with the longest loop stall < 50 ms; a log line at 64k lines <= 1.5 x one at 4k; the hung-up
// reader < 5 % of a core.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoopStall.h"
#include "platform/os/SerialPort.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "station/Rs232thread.h"
#include "station/Tcpipu.h"
#include "support/QuietStationHost.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct HeldHost : QuietStationHost {
  bool held = false;
  bool StartUnderWay() const override { return held; }
};

double PeakResidentMiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      in >> kb;
      return kb / 1024;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

double CpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// A line host on a plain non-blocking socket of this process.
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

std::vector<uint8_t> Records(size_t count) {
  std::vector<uint8_t> one(kTcpRecordMax, 0x20), all;
  std::memcpy(one.data(), "dmct", 4);
  one[4] = kTcpPortCountQuery;
  all.reserve(count * one.size());
  for (size_t i = 0; i < count; ++i) all.insert(all.end(), one.begin(), one.end());
  return all;
}

struct Server {
  HeldHost host;
  TFM_FerrantTcpIp form{nullptr};
  Server() {
    form.SetHost(&host);
    form.FerrantSocket->SetBindAddress("127.0.0.1");
    form.FerrantSocket->SetPort(0);
    form.FerrantSocket->SetActive(true);
  }
  int Port() const { return form.FerrantSocket->LocalPort(); }
  void Pump() { Application->ProcessMessages(); }
};

// MiB the process grows by while a peer that reads nothing sends up to 256 MiB of records.
std::string DeafPeer() {
  Server s;
  const int fd = Connect(s.Port());
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  for (int i = 0; i < 200; ++i) s.Pump();
  const double before = PeakResidentMiB();
  const std::vector<uint8_t> chunk = Records(64);
  size_t sent = 0, at = 0;
  while (sent < (size_t(256) << 20)) {
    const ssize_t n = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) break;  // the station closed it
    if (n > 0) {
      sent += size_t(n);
      at = (at + size_t(n)) % chunk.size();
    }
    s.Pump();
  }
  ::close(fd);
  char line[128];
  std::snprintf(line, sizeof line, "%.1f %.1f", PeakResidentMiB() - before, double(sent) / (1 << 20));
  return line;
}

// Serves `mib` MiB of records sent while a Start runs (what the station takes of them
// piles up, the rest waits with the system): "<ms from the Start's end to the last reply>
// <longest stall ms> <1: every reply came>".
std::string Burst(size_t mib) {
  Server s;
  const int fd = Connect(s.Port());
  for (int i = 0; i < 200; ++i) s.Pump();
  s.host.held = true;
  const std::vector<uint8_t> all = Records(mib * 512);
  size_t at = 0;
  auto send = [&] {
    const ssize_t n = ::send(fd, all.data() + at, all.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) at += size_t(n);
  };
  for (int i = 0; i < 500 && at < all.size(); ++i) {
    send();
    s.Pump();
  }
  fkbench::LoopStallMeter stalls;
  std::vector<uint8_t> buf(1 << 20);
  size_t got = 0;
  const Clock::time_point start = Clock::now();
  stalls.Restart();
  s.host.held = false;
  while (got < all.size() && Clock::now() - start < std::chrono::seconds(600)) {
    if (at < all.size()) send();
    s.Pump();
    for (;;) {
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  const double served = Ms(Clock::now() - start);
  const double stall = stalls.Longest();
  ::close(fd);
  char line[128];
  std::snprintf(line, sizeof line, "%.1f %.1f %d", served, stall, got == all.size() ? 1 : 0);
  return line;
}

// Mean µs per log line over lines 3001..4000 and over the 1000 lines after 64k.
std::string LogLines() {
  Server s;
  auto lines = [&](int count) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
      int code = i;
      s.form.FerrantSocketClientError(nullptr, nullptr, eeReceive, code);
    }
    return Ms(Clock::now() - t0) * 1000 / count;
  };
  lines(3000);
  const double early = lines(1000);
  lines(60000);
  const double late = lines(1000);
  char line[128];
  std::snprintf(line, sizeof line, "%.1f %.1f", early, late);
  return line;
}

// Per cent of a core the RS232 reader takes over 2 s on a line whose far end hung up.
std::string HungUpReader() {
  int far = -1, near = -1;
  char name[256] = {};
  if (openpty(&far, &near, name, nullptr, nullptr) != 0) return "";
  setenv("FABKIT_COM9", name, 1);
  const plat::SerialHandle h = plat::OpenSerialPort("COM9", plat::SerialSettings{});
  if (h == plat::kInvalidSerial) return "";
  ::close(far);
  auto* reader = new RS232Thread();
  reader->SetComHandle(h);
  reader->Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double cpu0 = CpuMs();
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double share = (CpuMs() - cpu0) / Ms(Clock::now() - t0) * 100;
  reader->Terminate();
  reader->WaitFor();
  delete reader;
  plat::CloseSerialPort(h);
  ::close(near);
  char line[64];
  std::snprintf(line, sizeof line, "%.1f", share);
  return line;
}

// Runs one measure in a fresh process; its line of figures.
std::string InChild(const std::function<std::string()>& measure) {
  int p[2];
  if (::pipe(p) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    int argc = 1;
    char arg0[] = "bench_station";
    char* argv[] = {arg0, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string line;
    {
      TApplication app(argc, argv);
      line = measure();
    }
    line += "\n";
    const bool ok = ::write(p[1], line.data(), line.size()) == ssize_t(line.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(p[1]);
  char text[256] = {};
  const ssize_t n = ::read(p[0], text, sizeof text - 1);
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return n > 0 ? std::string(text, size_t(n)) : "";
}

const char* Met(bool ok) { return ok ? "met" : "NOT met"; }

}  // namespace

int main() {
  double grown = 0, sent = 0;
  if (std::sscanf(InChild(DeafPeer).c_str(), "%lf %lf", &grown, &sent) != 2) return 1;
  std::printf("  peer reading nothing: closed after %.1f MiB sent, the station grew %.1f MiB\n", sent, grown);

  double t16 = 0, s16 = 0, t64 = 0, s64 = 0;
  int ok16 = 0, ok64 = 0;
  if (std::sscanf(InChild([] { return Burst(16); }).c_str(), "%lf %lf %d", &t16, &s16, &ok16) != 3 ||
      std::sscanf(InChild([] { return Burst(64); }).c_str(), "%lf %lf %d", &t64, &s64, &ok64) != 3 || !ok16 || !ok64)
    return 1;
  std::printf("  burst piled up during a Start: 16 MiB served in %.0f ms (stall %.1f ms), 64 MiB in %.0f ms (stall %.1f ms)\n",
              t16, s16, t64, s64);

  double early = 0, late = 0;
  if (std::sscanf(InChild(LogLines).c_str(), "%lf %lf", &early, &late) != 2) return 1;
  std::printf("  server log: %.1f us per line at 4k lines, %.1f us after 64k\n", early, late);

  double share = 0;
  if (std::sscanf(InChild(HungUpReader).c_str(), "%lf", &share) != 1) return 1;
  std::printf("  RS232 reader on a hung-up line: %.1f %% of a core\n", share);

  const double ratio = t64 / std::max(t16, 1.0), stall = std::max(s16, s64), cost = late / std::max(early, 0.001);
  std::printf("GOAL (f) growth for a TCP peer that reads no replies: %.1f MiB (goal <= 16 MiB): %s\n", grown,
              Met(grown <= 16));
  std::printf("GOAL (f) serving a piled-up burst, 64 MiB / 16 MiB: %.2f (goal <= 5): %s\n", ratio, Met(ratio <= 5));
  std::printf("GOAL (f) longest loop stall serving a burst: %.1f ms (goal < 50 ms): %s\n", stall, Met(stall < 50));
  std::printf("GOAL (f) server log line after 64k lines / at 4k: %.2f (goal <= 1.5): %s\n", cost, Met(cost <= 1.5));
  std::printf("GOAL (f) RS232 reader on a hung-up line: %.1f %% of a core (goal < 5 %%): %s\n", share, Met(share < 5));
  return 0;
}
