/*
 * Wraps the platform file layer for callers that use station-style paths: file names are mapped
 * with plat::ResolvePath before use, and platform statuses become the bool, count or 0/1 results
 * each caller expects. The whole-file writers all go through plat::WriteFileReplace and differ in
 * their return type, and one of them in when the data reaches the disk. Folder creation works from
 * parent to child, while cleaning walks down recursively and removes files only. Nothing is kept
 * between calls.
 */
#include "foundation/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace {

bool IsDrivePart(const std::string& s) {
  return s.size() == 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), s.end() - static_cast<long>(tail.size()),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace

void ExeFolder(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  std::memset(buffer, 0, size);
  const std::string folder = plat::ProgramFolder();
  // A folder longer than size - 1 is cut, and the cleared last byte stays as the terminator.
  std::memcpy(buffer, folder.data(), std::min(folder.size(), size - 1));
}

std::string ExeFolder() { return plat::ProgramFolder(); }

void CreateOutputFolders() {
  // Parents stand before their subfolders, so "Log File" is attempted before "Log File\Trace".
  static const char* const kFolders[] = {"Log File",   "File For Linux Tool",      "RDT File",
                                         "RDT File\\DBG\\", "TestResult", "Log File\\CopyCompareFail",
                                         "Log File\\Trace"};
  for (const char* name : kFolders) {
    const std::string path = plat::ResolvePath(name);
    if (!plat::IsDirectory(path)) plat::MakeDirectory(path);
  }
}

// Each separator ends a prefix to create: "C:\a\b" skips "C:", makes "C:/a", then the whole path.
// Failures on the way are not reported on their own; the final folder check decides the result.
bool CreateFolderPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return false;
  // Starting at 1 keeps a leading separator from giving an empty prefix, and the second test skips
  // doubled separators.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '/' || p[i - 1] == '/') continue;
    const std::string prefix = p.substr(0, i);
    if (IsDrivePart(prefix)) continue;  // a drive is taken as existing
    const std::string folder = plat::ResolvePath(prefix);
    if (!plat::IsDirectory(folder)) plat::MakeDirectory(folder);
  }
  const std::string whole = plat::ResolvePath(p);
  if (!plat::IsDirectory(whole)) plat::MakeDirectory(whole);
  return plat::IsDirectory(whole);
}

bool ConfigFileExists(const std::string& fileName) {
  plat::InputFile f;
  return f.Open(plat::ResolvePath("Config\\" + fileName));
}

uint64_t FileSizeOf(const std::string& path) {
  plat::InputFile f;
  if (!f.Open(plat::ResolvePath(path))) return 0;
  const int64_t size = f.Size();
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

uint64_t FileSizeOfString(const std::string& path) { return FileSizeOf(path); }

int32_t ReadFileToBuffer(const std::string& path, void* buffer, uint32_t capacity) {
  if (!buffer) return -1;
  // The cap keeps the size within the int32_t result, where -1 means failure.
  const size_t limit = std::min<size_t>(capacity, INT32_MAX);
  size_t size = 0;
  if (plat::ReadFileInto(plat::ResolvePath(path), buffer, limit, &size) != plat::ReadStatus::Ok)
    return -1;
  return static_cast<int32_t>(size);
}

bool WriteBufferToFile(const std::string& path, const void* data, uint32_t length) {
  return plat::WriteFileReplace(plat::ResolvePath(path), data, length);
}

uint32_t WriteFileChunked(const std::string& path, const void* data, uint32_t length) {
  return plat::WriteFileReplace(plat::ResolvePath(path), data, length) ? length : 0;
}

int WriteBinaryFile(const std::string& path, const void* data, uint32_t length) {
  return plat::WriteFileReplace(plat::ResolvePath(path), data, length) ? 1 : 0;
}

int WriteRegeneratedFile(const std::string& path, const void* data, uint32_t length) {
  return plat::WriteFileReplace(plat::ResolvePath(path), data, length, plat::DiskSync::Later) ? 1 : 0;
}

int AppendTextFile(const std::string& path, const std::string& text) {
  std::string stored;
  stored.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return plat::AppendToFile(plat::ResolvePath(path), stored.data(), stored.size()) ? 1 : 0;
}

namespace {

// The delete call stands left of && so that one failure does not stop the remaining deletions.
bool DeleteFilesBelow(const std::string& folder) {
  bool ok = true;
  for (const plat::DirEntry& e : plat::ListDirectory(folder)) {
    const std::string full = folder + "/" + e.name;
    if (e.isDirectory)
      ok = DeleteFilesBelow(full) && ok;
    else
      ok = plat::RemoveFile(full) && ok;
  }
  return ok;
}

}  // namespace

bool DeleteFolderFiles(const std::string& folder) {
  std::string f = plat::ResolvePath(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (!plat::IsDirectory(f)) return false;
  return DeleteFilesBelow(f);
}

std::string FindLightSwitchPair() {
  const std::string folder = plat::ResolvePath("LightSwitch\\LS\\");
  // The first .csv listed decides: when its .bin is missing the result is empty, even if a later
  // pair is complete.
  for (const plat::DirEntry& e : plat::ListDirectory(folder)) {
    if (e.isDirectory || !EndsWithNoCase(e.name, ".csv")) continue;
    // The suffix test guarantees at least four characters, so the subtraction cannot wrap. The
    // path returned is the station form, not the resolved one.
    const std::string bin = ExeFolder() + "LightSwitch\\LS\\" + e.name.substr(0, e.name.size() - 4) + ".bin";
    return plat::IsRegularFile(plat::ResolvePath(bin)) ? bin : std::string();
  }
  return {};
}

bool IsNewDay(const plat::LocalTime& stored) {
  const plat::LocalTime now = plat::LocalNow();
  return stored.year != now.year || stored.month != now.month || stored.day != now.day;
}
