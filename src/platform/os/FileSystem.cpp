#include "platform/os/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <system_error>
#include <deque>
#include <condition_variable>

namespace fs = std::filesystem;

namespace plat {
namespace {

// Same-path writers in this process take the same stripe.
std::mutex& StripeFor(const std::string& path) {
  // Unrelated paths can share a stripe and then merely wait for each other. Code holding one
  // stripe must not take another, since it may be the same mutex.
  static std::mutex stripes[64];
  return stripes[std::hash<std::string>{}(path) % 64];
}

bool WriteAll(int fd, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  // write() may take only part: of 10 bytes with 4 taken, p moves on by 4 and 6 remain for the
  // next round.
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name has no parent part; its folder is the current one. The folder is synced
  // because a new or renamed entry lives there, not in the file.
  const char* folder = parent.empty() ? "." : parent.c_str();
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // Also reached when the folder was there already or another process just made it, which counts
  // as success. Missing parent folders are not created.
  return IsDirectory(path);
}

bool RemoveFile(const std::string& path) {
  struct stat st;
  // lstat looks at a symbolic link itself, so a link to a folder can be removed and the folder
  // stays.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  // Judged by the owner's write bit alone; a path that cannot be examined counts as not read-only.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool ClearReadOnly(const std::string& path, std::string* why) {
  struct stat st;
  // The mask keeps the permission bits and drops the file type: mode 0100444 becomes 0444 | 0200 =
  // 0644.
  if (::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) return true;
  if (why) *why = std::strerror(errno);
  return false;
}

bool SetExecutable(const std::string& path) { return ::chmod(path.c_str(), 0755) == 0; }

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::vector<DirEntry> ListDirectory(const std::string& folder) {
  std::vector<DirEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    // A link to a folder is listed as a non-folder, so a caller that descends into folders doesn't
    // follow links or run in circles.
    out.push_back({it->path().filename().string(), it->is_directory(ec2) && !it->is_symlink(ec2)});
  }
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

ReadStatus ReadFileInto(const std::string& path, void* buffer, size_t capacity, size_t* size) {
  InputFile f;
  if (!f.Open(path)) return ReadStatus::Missing;
  const int64_t total = f.Size();
  if (total < 0) return ReadStatus::Error;
  // A file of exactly capacity bytes still fits. On this and the other failures *size is left
  // untouched.
  if (static_cast<uint64_t>(total) > capacity) return ReadStatus::TooLarge;
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < static_cast<size_t>(total)) {
    int64_t n = f.Read(p + done, static_cast<size_t>(total) - done);
    if (n < 0) return ReadStatus::Error;
    if (n == 0) break;  // shrank meanwhile: what is there is the file
    done += static_cast<size_t>(n);
  }
  if (size) *size = done;
  return ReadStatus::Ok;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  InputFile f;
  if (!f.Open(path)) return false;
  out.clear();
  int64_t total = f.Size();
  // The size only saves reallocations; the loop reads to the end of the file, so one that grows or
  // reports size 0 is still read whole. A read error leaves the part read so far in out.
  if (total > 0) out.reserve(static_cast<size_t>(total));
  uint8_t piece[65536];
  for (;;) {
    int64_t n = f.Read(piece, sizeof piece);
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), piece, piece + n);
  }
}

// The same folder keeps the rename or link within one file system. The name is fixed for each
// path, so writers of that path must hold its stripe while using it.
std::string TempPathFor(const std::string& path) { return path + ".tmp~"; }

namespace {

// A temporary name is always made anew: whatever lies there (a file a crash left, or a link
// planted to lead the write elsewhere) goes first, and the new file is created exclusively,
// so the bytes never go through an existing file or link.
int CreateTempFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Writes the whole new file `path` (created exclusively; as a temporary name, it is made anew
// first) and flushes it to disk (unless `flush` is false); false when any of it failed (once
// *opened, the file may hold part of the bytes).
bool WriteFlushed(const std::string& path, bool temporary, const void* data, size_t length, bool* opened = nullptr,
                  bool flush = true) {
  int fd = temporary ? CreateTempFile(path)
                     : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (opened) *opened = fd >= 0;
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, length) && (!flush || ::fsync(fd) == 0);
  return (::close(fd) == 0) && ok;
}

// True when the file at `path` itself (a link is not followed) already holds exactly these bytes.
bool HoldsAlready(const std::string& path, const void* data, size_t length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != length) {
    ::close(fd);
    return false;
  }
  const uint8_t* want = static_cast<const uint8_t*>(data);
  uint8_t piece[64 * 1024];
  size_t at = 0;
  bool same = true;
  while (same && at < length) {
    const ssize_t n = ::read(fd, piece, std::min(sizeof piece, length - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = false;
      break;
    }
    same = std::memcmp(piece, want + at, static_cast<size_t>(n)) == 0;
    at += static_cast<size_t>(n);
  }
  ::close(fd);
  return same && at == length;
}


void SyncFileAndFolder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  SyncFolderOf(path);
}

// Brings replaced files to the disk off their writers' threads; what is queued at the end of
// the program is synced before it ends.
class LaterSyncs {
 public:
  void Queue(const std::string& path) {
    {
      // The thread starts with the first path queued. If it cannot start, started_ goes back to
      // false, the caller syncs the file itself, and the next call tries again.
      std::lock_guard lock(lock_);
      if (!started_) {
        started_ = true;
        try {
          thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
          started_ = false;
        }
      }
      if (started_) {
        paths_.push_back(path);
        wake_.notify_one();
        return;
      }
    }
    SyncFileAndFolder(path);  // no thread to hand it to
  }
  ~LaterSyncs() {
    {
      std::lock_guard lock(lock_);
      stop_ = true;
      wake_.notify_one();
    }
    // Run() leaves only when the queue is empty, so this waits until every queued path is synced;
    // the members it uses outlive it.
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !paths_.empty(); });
      if (paths_.empty()) return;  // stopping, nothing left
      const std::string path = std::move(paths_.front());
      paths_.pop_front();
      // Syncing is slow, so the lock is released for it and writers can go on queueing. The path
      // was moved out first, as the queue may change meanwhile.
      lock.unlock();
      SyncFileAndFolder(path);
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> paths_;
  std::thread thread_;
  bool started_ = false;
  bool stop_ = false;
};

LaterSyncs& Syncs() {
  // Created at first use and destroyed at normal program exit, which is when the destructor
  // empties the queue.
  static LaterSyncs syncs;
  return syncs;
}

}  // namespace

bool WriteFileReplace(const std::string& path, const void* data, size_t length, DiskSync sync) {
  if (length > 0 && data == nullptr) return false;
  std::lock_guard lock(StripeFor(path));
  // Unchanged contents cost no write and no wait for the disk (a Start writes the same
  // firmware files and tables again and again).
  if (HoldsAlready(path, data, length)) return true;
  const std::string temp = TempPathFor(path);
  bool ok = WriteFlushed(temp, true, data, length, nullptr, sync == DiskSync::Now);
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  if (sync == DiskSync::Later) Syncs().Queue(path);
  else SyncFolderOf(path);
  return true;
}

bool AppendToFile(const std::string& path, const void* data, size_t length, const char* lineEnd) {
  if (length > 0 && data == nullptr) return false;
  std::lock_guard lock(StripeFor(path));
  int fd = OpenRegularFileForAppending(path, lineEnd != nullptr);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const off_t before = st.st_size;
  std::string joined;
  const void* bytes = data;
  size_t count = length;
  char last = '\n';
  if (lineEnd && before > 0 && ::pread(fd, &last, 1, before - 1) == 1 && last != '\n') {
    joined = lineEnd;
    joined.append(static_cast<const char*>(data), length);
    bytes = joined.data();
    count = joined.size();
  }
  bool ok = WriteAll(fd, bytes, count);
  // A part written before the disk filled goes again: the file keeps what it had.
  if (!ok && ::ftruncate(fd, before) != 0) ok = false;
  return (::close(fd) == 0) && ok;
}

bool WriteFileNew(const std::string& path, const void* data, size_t length, bool* existed) {
  if (existed) *existed = false;
  if (length > 0 && data == nullptr) return false;
  std::lock_guard lock(StripeFor(path));
  const std::string temp = TempPathFor(path);
  const bool ok = WriteFlushed(temp, true, data, length);
  // A hard link takes the name only when nobody has it.
  bool linked = ok && ::link(temp.c_str(), path.c_str()) == 0;
  const int why = ok && !linked ? errno : 0;
  ::unlink(temp.c_str());
  if (why != 0 && why != EEXIST && why != ENOENT && why != EACCES) {
    // A file system without hard links: the name is taken exclusively and written in place,
    // and a failed write takes the file away again.
    bool created = false;
    linked = WriteFlushed(path, false, data, length, &created);
    if (!created && existed) *existed = errno == EEXIST;
    if (created && !linked) ::unlink(path.c_str());
  } else if (existed) {
    *existed = why == EEXIST;
  }
  if (linked) SyncFolderOf(path);
  return linked;
}

int64_t FreeSpaceBytes(const std::string& path) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // give 4096000 bytes.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

InputFile::~InputFile() { Close(); }

namespace {

// The descriptor of a file opened without blocking when it is a regular file, blocking again;
// otherwise it is closed and the result is -1.
int KeptIfRegular(int fd) {
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenRegularFileForReading(const std::string& path) {
  // Not blocking: the open of a FIFO or a device would wait for a writer or the device.
  return KeptIfRegular(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

int OpenRegularFileForAppending(const std::string& path, bool readToo) {
  // Not blocking (a FIFO would wait for a reader) and never through a link.
  const int access = readToo ? O_RDWR : O_WRONLY;
  return KeptIfRegular(
      ::open(path.c_str(), access | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
}

bool InputFile::Open(const std::string& path) {
  Close();
  fd_ = OpenRegularFileForReading(path);
  return fd_ >= 0;
}

int64_t InputFile::Read(void* buffer, size_t count) {
  if (fd_ < 0) return -1;
  for (;;) {
    // May return fewer bytes than asked for; 0 is the end of the file and -1 an error, so callers
    // loop.
    ssize_t n = ::read(fd_, buffer, count);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int64_t InputFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second Close() harmless, which matters as Open() and the destructor
  // both call it.
  fd_ = -1;
}

}  // namespace plat
