#pragma once
// Small helpers shared by the tests: scratch folders that clean up after themselves.
#include <cstdint>
#include <filesystem>
#include <string>

namespace fktest {

// A fresh, empty folder under the build tree's temporary area, removed at scope end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag = "t");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() + "/" with a trailing slash, as the station's folder texts are kept.
  std::string str() const { return path_.string() + "/"; }

  // Writes a file below the folder (creating folders), returns its full path.
  std::filesystem::path Write(const std::string& rel, const std::string& bytes) const;
  std::string Read(const std::string& rel) const;

 private:
  std::filesystem::path path_;
};

// The source tree (for kit/ and golden files), from FABKIT_SOURCE_DIR.
std::filesystem::path SourceDir();
// The build tree (for screenshots and other artefacts worth looking at).
std::filesystem::path BuildDir();
// Where a screenshot named `name` goes: the build tree's screenshots folder, made if missing
// (a fresh build has none).
std::string ScreenshotPath(const std::string& name);
// The laid-out station folder of this build (program, kit, stand-in libraries, machine root).
std::filesystem::path StationDir();
// A copy of the laid-out station in `dir` as a first start finds it: the station's files
// without what earlier runs left (logs, results, markers, drives), and the settings and
// configurations as the kit gives them.
void CopyFreshStation(const std::filesystem::path& dir);

// A full disk for this process while the object lives: the file-size limit makes a write
// past `bytes` stop short and the next one fail (SIGXFSZ ignored meanwhile, so the write
// reports it instead of ending the test). Every file of the process is held to it.
class FullDisk {
 public:
  explicit FullDisk(uint64_t bytes);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  uint64_t oldCurrent_ = 0;
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace fktest
