/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a pipe, which a notifier in the Qt event loop
 * reads to call the handler.
 */
#include "platform/ui/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace plat {
namespace {

int g_pipe[2] = {-1, -1};
std::function<void(int)>* g_handler = nullptr;
QSocketNotifier* g_notifier = nullptr;

// Only what is safe in a signal: one byte into the pipe.
void OnSignal(int sig) {
  // The write may change errno under the interrupted code.
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

bool OnStopSignal(std::function<void(int)> handler) {
  if (!g_handler) g_handler = new std::function<void(int)>;
  *g_handler = std::move(handler);
  if (g_notifier) return true;
  // Non-blocking, so a full pipe cannot stall the signal and the read loop below ends once it is
  // empty.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(g_notifier, &QSocketNotifier::activated, [] {
    unsigned char b = 0;
    while (::read(g_pipe[0], &b, 1) == 1)
      if (g_handler && *g_handler) (*g_handler)(int(b));
  });
  // Comes last, so the pipe is open before OnSignal can write to it.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  return true;
}

}  // namespace plat
