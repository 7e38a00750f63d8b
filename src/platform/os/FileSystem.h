#pragma once
// The few file-system calls the station's code needs. Paths here are native paths:
// callers holding Windows-style paths pass them through ResolvePath first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// Creates one folder; true when the path is a folder afterwards (also when it was already).
bool MakeDirectory(const std::string& path);
// Removes a file (not a folder); true when it was removed.
bool RemoveFile(const std::string& path);
// Renames, replacing an existing file at `to`.
bool RenamePath(const std::string& from, const std::string& to);

// The file's owner may not write it (the read-only attribute); false when it is missing.
bool IsReadOnly(const std::string& path);
// Lets the owner write the file again; false (with the reason in `why`) when that fails.
bool ClearReadOnly(const std::string& path, std::string* why = nullptr);
// Lets everyone run the file, as a program copied out of the station must be.
bool SetExecutable(const std::string& path);

// Size of a regular file; -1 when it is missing or not a file.
int64_t FileSize(const std::string& path);

struct DirEntry {
  std::string name;
  bool isDirectory = false;
};
// Entries of a folder (without "." and ".."), sorted by name; empty when it cannot be read.
std::vector<DirEntry> ListDirectory(const std::string& folder);

enum class ReadStatus { Ok, Missing, TooLarge, Error };
// Reads the whole file into buffer[0..capacity). On Missing/TooLarge the buffer is not
// touched; on Error (a read failing halfway) it may hold part of the file.
ReadStatus ReadFileInto(const std::string& path, void* buffer, size_t capacity, size_t* size);
// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// Replaces the file's content safely: writes TempPathFor(path) (made anew, never through a
// file or link already there), flushes it to disk and renames it over the file (a link at
// the path is replaced, not followed), so a failed write leaves the old file as it was. Writers of
// the same path within this process are serialised. A file that already holds exactly these
// bytes is left as it is. DiskSync::Later (files the program makes again from its sources,
// such as each Start's exports): renamed at once, brought to the disk by a background thread
// rather than waited for.
enum class DiskSync { Now, Later };
bool WriteFileReplace(const std::string& path, const void* data, size_t length, DiskSync sync = DiskSync::Now);
// The temporary file beside `path` that WriteFileReplace writes first.
std::string TempPathFor(const std::string& path);

// Appends bytes, creating the file when missing: all of them or none, so that a full disk
// leaves the file as it was. With a lineEnd, a file whose last byte is not '\n' (a line
// cut off by a crash) gets lineEnd first, so that the bytes never join a torn line. Only a
// regular file is written: a FIFO, a device, a folder or a symbolic link at the path fails it.
bool AppendToFile(const std::string& path, const void* data, size_t length, const char* lineEnd = nullptr);

// Writes a new file and never replaces one: false with *existed set when the name is
// taken. The file appears whole or not at all.
bool WriteFileNew(const std::string& path, const void* data, size_t length, bool* existed = nullptr);

// Free bytes on the file system holding `path`; -1 when it cannot be told.
int64_t FreeSpaceBytes(const std::string& path);

// A descriptor of a regular file opened for appending (created when missing; readToo: for
// reading as well), or -1 (errno set). A FIFO, a device or a folder is refused without
// waiting on it, and a symbolic link at the path is not followed.
int OpenRegularFileForAppending(const std::string& path, bool readToo = false);

// A descriptor of a regular file opened for reading, or -1 (errno set). A FIFO, a device or
// a folder is refused without waiting on it.
int OpenRegularFileForReading(const std::string& path);

// A file opened for reading in pieces (closed by the destructor).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const std::string& path);
  // Bytes read (0 at the end); -1 on a read error.
  int64_t Read(void* buffer, size_t count);
  int64_t Size() const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace plat
