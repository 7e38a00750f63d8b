/*
 * Puts each reported line first into a bounded queue in memory, then at the end of the log file,
 * which is opened and closed anew for every line. One mutex guards path and queue and stays held
 * through the write, so lines of different threads do not mix.
 */
#include "platform/os/Debug.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace plat {
namespace {

std::mutex g_lock;
// Unset means the default path, worked out at each call; set but empty means no file.
std::optional<std::string> g_path;
std::deque<std::string> g_recent;

}  // namespace

void SetDebugLogPath(const std::string& path) {
  std::lock_guard lock(g_lock);
  g_path = path;
}

std::string DebugLogPath() {
  std::lock_guard lock(g_lock);
  return g_path ? *g_path : ProgramFolder() + "Debug.log";
}

void DebugOut(const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const LocalTime t = LocalNow();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.millisecond);
  // Fetched before g_lock is taken: DebugLogPath locks the same non-recursive mutex and would
  // deadlock below.
  const std::string path = DebugLogPath();
  std::lock_guard lock(g_lock);
  g_recent.push_back(line);
  while (g_recent.size() > kRecentDebugLines) g_recent.pop_front();
  if (path.empty()) return;
  // Only into a regular file of its own: a FIFO there would hold the program, a link lead it elsewhere.
  const int fd = OpenRegularFileForAppending(path);
  if (fd < 0) return;
  const std::string whole = stamp + line + "\n";
  size_t done = 0;
  // A write may take only part of the bytes; the next one continues at done.
  while (done < whole.size()) {
    const ssize_t n = ::write(fd, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
}

std::vector<std::string> RecentDebugLines() {
  std::lock_guard lock(g_lock);
  // Copied under the lock, so the caller's list stays unchanged while other threads log.
  return {g_recent.begin(), g_recent.end()};
}

void ClearRecentDebugLines() {
  std::lock_guard lock(g_lock);
  g_recent.clear();
}

}  // namespace plat
