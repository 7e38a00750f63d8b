#pragma once
// Safe files of the machine root: whole-file writes through a temporary file and a rename,
// and the lock that keeps a second process from opening the same machine.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Writes the whole file: "<path>.tmp", flushed, then renamed over path. False on any failure,
// and the old file stays as it was.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size);
inline bool WriteFileAtomic(const std::string& path, const std::string& text) {
  return WriteFileAtomic(path, text.data(), text.size());
}
bool ReadWholeFile(const std::string& path, std::string* out);
bool MakeFolders(const std::string& path);

// An exclusive lock on "<root>.machine.lock" held while the machine is open. The lock is the
// kernel's (flock), so it ends with the process even after a crash.
class MachineLock {
 public:
  MachineLock() = default;
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

  // False when another holder has it; *error names the holder's process id when known.
  bool Acquire(const std::string& root, std::string* error);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace sim
