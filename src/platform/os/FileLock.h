#pragma once
// A lock on a file that one holder at a time takes without waiting, held until the object
// goes. The kernel ends it with the process, also after a crash or a kill, so a lock is
// never left behind; the file itself stays. Programs started meanwhile do not inherit it.
#include <string>

namespace plat {

class FileLock {
 public:
  // Tries once to take the lock on `path` (the file is created when missing). Only a regular
  // file is taken, never through a symbolic link.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Another holder has it (as opposed to a file that cannot be opened).
  bool HeldElsewhere() const { return heldElsewhere_; }
  // The system's reason when the lock was not taken.
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
  std::string error_;
};

}  // namespace plat
