/*
 * Replaces and reads whole files, creates folders, and guards a machine root with a lock file. The
 * file helpers keep no state; MachineLock holds one descriptor from Acquire to Release, and the
 * lock lasts as long as that descriptor is held.
 */
#include "sim/core/Persist.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

bool WriteFileAtomic(const std::string& path, const void* data, size_t size) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  // The data must reach the disk before the rename, or a power loss could leave the new name on
  // incomplete content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f.is_open()) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

bool MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The outcome is judged by whether the folder is there, since create_directories also returns
  // false for one that already existed.
  return std::filesystem::is_directory(path, ec);
}

MachineLock::~MachineLock() { Release(); }

bool MachineLock::Acquire(const std::string& root, std::string* error) {
  Release();
  std::string path = root + ".machine.lock";
  // Opened without O_TRUNC, so a process that fails to get the lock can still read the holder's
  // id.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = "cannot open the machine lock " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char pid[32] = {};
    ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
    if (n < 0) n = 0;
    pid[n] = 0;
    if (error)
      *error = "the machine " + root + " is in use by another process" +
               (n > 0 ? std::string(" (pid ") + pid + ")" : std::string());
    ::close(fd);
    return false;
  }
  std::string me = std::to_string(::getpid());
  // Emptied first, because a shorter id would leave old digits behind: 123 written over 45678
  // would read 12378.
  if (::ftruncate(fd, 0) == 0) {
    ssize_t ignored = ::pwrite(fd, me.data(), me.size(), 0);
    (void)ignored;
  }
  fd_ = fd;
  return true;
}

void MachineLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace sim
