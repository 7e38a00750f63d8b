/*
 * Works out where a machine's local socket is and exchanges one command line for one answer line
 * over it. StandInMachineRoot gives the root, MachineSocketAddress turns it into a socket address,
 * and MachineRequest connects there, sends, waits and closes. Each request has a connection of its
 * own.
 */
#include "sim/core/MachineChannel.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace sim {

std::string StandInMachineRoot(int levelsUp, const std::string& below) {
  std::string root;
  if (const char* e = std::getenv("FABKIT_MACHINE"); e && *e) {
    root = e;
  } else {
    char exe[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    root = std::string(exe, size_t(n));
    // Each round drops one path element: with levelsUp 2, "/m/bin/tool" becomes "/m/bin" and then
    // "/m".
    for (int up = 0; up < levelsUp; ++up) root = root.substr(0, root.find_last_of('/'));
    root += "/" + below;
  }
  if (!root.empty() && root.back() != '/') root += '/';
  return root;
}

socklen_t MachineSocketAddress(const std::string& root, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  std::string path = root + kMachineSocketFile;
  // Strictly less, so that the NUL left by memset behind the path still fits and is counted in the
  // length.
  if (path.size() < sizeof a->sun_path) {
    std::memcpy(a->sun_path, path.data(), path.size());
    return socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  }
  // The name depends on the exact bytes of root, so both ends must spell it alike, trailing slash
  // included.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : root) h = (h ^ c) * 1099511628211ull;
  char name[64];
  int n = std::snprintf(name, sizeof name, "fabkit-machine-%016llx", static_cast<unsigned long long>(h));
  std::memcpy(a->sun_path + 1, name, size_t(n));  // abstract: leading NUL
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
}

bool MachineRequest(const std::string& root, const std::string& line, std::string* answer,
                    int timeoutMs) {
  std::string dummy;
  std::string& reply = answer ? *answer : dummy;
  reply.clear();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a;
  socklen_t len = MachineSocketAddress(root, &a);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    ::close(fd);
    return false;
  }
  // Cut at the first CR or LF, so one call cannot carry a second command.
  std::string out = line.substr(0, line.find_first_of("\r\n")) + "\n";
  size_t sent = 0;
  while (sent < out.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which by default ends
    // the program.
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += size_t(n);
  }
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole answer, so an answer that arrives in small pieces does not
  // restart the wait.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  char buf[512];
  while (sent == out.size() && got.find('\n') == std::string::npos && got.size() <= kMaxChannelLine) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  ::close(fd);
  size_t nl = got.find('\n');
  reply = nl == std::string::npos ? "ERR no answer" : got.substr(0, nl);
  return true;
}

}  // namespace sim
