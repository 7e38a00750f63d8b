// Run by ctest after every test program of the run has ended: the scratch folders under the
// build tree go, also those a test program killed at its time-out could not remove itself,
// and the produced station the inspection tests share. A folder whose test program still
// runs (another ctest on the same build) stays.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// ScratchDir names end in "-<pid>-<counter>"; 0 when the name has no such end.
long OwnerPid(const std::string& name) {
  const size_t last = name.rfind('-');
  if (last == std::string::npos || last == 0) return 0;
  const size_t before = name.rfind('-', last - 1);
  if (before == std::string::npos) return 0;
  const std::string pid = name.substr(before + 1, last - before - 1);
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stol(pid);
}

bool Running(long pid) { return pid > 0 && fs::exists("/proc/" + std::to_string(pid)); }

}  // namespace

int main() {
  const fs::path scratch = fktest::BuildDir() / "scratch";
  std::error_code ec;
  if (!fs::is_directory(scratch, ec)) return 0;
  // The produced station is built under this lock; taking it waits for a builder still at work.
  const fs::path lockPath = scratch / "inspect-produced.lock";
  const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  int left = 0;
  bool failed = false;
  for (const auto& e : fs::directory_iterator(scratch, ec)) {
    const std::string name = e.path().filename().string();
    if (e.path() == lockPath) continue;
    const bool shared = name.rfind("inspect-produced-", 0) == 0;
    if (!shared && Running(OwnerPid(name))) {
      ++left;
      continue;
    }
    fs::remove_all(e.path(), ec);
    if (ec) {
      std::fprintf(stderr, "cannot remove %s: %s\n", e.path().c_str(), ec.message().c_str());
      failed = true;
      ++left;
    }
  }
  if (lock >= 0) {
    fs::remove(lockPath, ec);
    ::flock(lock, LOCK_UN);
    ::close(lock);
  }
  if (left == 0) fs::remove(scratch, ec);
  std::printf("%s: %s\n", scratch.c_str(), left == 0 ? "removed" : "kept for tests still running");
  return failed ? 1 : 0;
}
