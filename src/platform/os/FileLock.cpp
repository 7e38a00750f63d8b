/*
 * Takes an exclusive flock without waiting and keeps the descriptor open for as long as the lock
 * is held; a failed try leaves fd_ at -1 with the reason stored.
 */
#include "platform/os/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

FileLock::FileLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    heldElsewhere_ = errno == EWOULDBLOCK;
    // Both results are taken from errno before close() can change it.
    error_ = std::strerror(errno);
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor ends the lock
}

}  // namespace plat
