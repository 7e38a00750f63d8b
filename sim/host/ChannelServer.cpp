/*
 * Answers one-line text commands on a Unix stream socket from a single background thread. Start
 * binds and listens before it spawns the thread; Serve then accepts peers, turns away those of
 * another user and hands the rest to ServeClient one at a time. Both loops also poll the read end
 * of the wake pipe, and Stop writes a byte there that is not read back, so the signal stays up
 * until the thread has left both loops and can be joined.
 */
#include "sim/host/ChannelServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/core/MachineChannel.h"

namespace sim {
namespace {

constexpr int kClientWaitMs = 2000;

bool SendAll(int fd, const std::string& s) {
  size_t sent = 0;
  while (sent < s.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return here; a SIGPIPE would by default end the
    // whole process.
    ssize_t n = ::send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

bool SameUser(int fd) {
  ucred who{};
  socklen_t len = sizeof who;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &len) == 0 && who.uid == ::geteuid();
}

}  // namespace

ChannelServer::~ChannelServer() { Stop(); }

bool ChannelServer::Start(const std::string& root, Handler handler, std::string* error) {
  Stop();
  auto fail = [&](const char* what) {
    // The message is built before Stop, whose system calls may change errno.
    if (error) *error = std::string("machine channel: ") + what + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  handler_ = std::move(handler);
  sockaddr_un a;
  socklen_t len = MachineSocketAddress(root, &a);
  listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return fail("socket");
  // An abstract name begins with a zero byte: path_ then stays empty, and there is no file to
  // unlink or chmod.
  if (a.sun_path[0]) {
    path_ = a.sun_path;
    ::unlink(path_.c_str());  // left by a machine that ended without closing it
  }
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0) return fail("bind");
  if (!path_.empty()) ::chmod(path_.c_str(), 0600);
  if (::listen(listen_, 8) != 0) return fail("listen");
  if (::pipe2(wake_, O_CLOEXEC) != 0) return fail("pipe");
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void ChannelServer::Stop() {
  if (thread_.joinable()) {
    char c = 1;
    while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  // After the join, because the thread polls these descriptors.
  for (int* fd : {&listen_, &wake_[0], &wake_[1]})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

void ChannelServer::Serve() {
  for (;;) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (SameUser(fd))
      ServeClient(fd);
    else
      SendAll(fd, "ERR refused\n");
    ::close(fd);
  }
}

// Lines until the client closes, goes quiet or the machine stops.
void ChannelServer::ServeClient(int fd) {
  std::string buffer;
  char chunk[512];
  for (;;) {
    size_t nl;
    // One read may bring several lines or part of one: "a\nb" answers a and keeps b for the next
    // read.
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string answer = handler_(line);
      // A line break inside an answer would look like a second answer to the client.
      for (char& c : answer)
        if (c == '\n' || c == '\r') c = ' ';
      if (!SendAll(fd, answer + "\n")) return;
    }
    if (buffer.size() > kMaxChannelLine) {
      SendAll(fd, "ERR line too long\n");
      return;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(p, 2, kClientWaitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || p[1].revents) return;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buffer.append(chunk, size_t(n));
  }
}

}  // namespace sim
