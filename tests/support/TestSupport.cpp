/*
 * Finds the source, build and station trees through environment variables with compiled-in
 * defaults, and builds the tests' working folders from them. Station copies start from the
 * laid-out station and then take their settings from the kit. Scratch folders live under the build
 * tree and go with their object, while the disk-full helper changes limits of the whole process
 * and puts them back.
 */
#include "support/TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fktest {
namespace {
std::atomic<int> g_counter{0};

// A variable set to an empty text counts as unset, so the fallback is used.
std::filesystem::path EnvPath(const char* name, const std::filesystem::path& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::filesystem::path(v) : fallback;
}
}  // namespace

std::filesystem::path SourceDir() { return EnvPath("FABKIT_SOURCE_DIR", FABKIT_SOURCE_DIR_DEFAULT); }
std::filesystem::path BuildDir() { return EnvPath("FABKIT_BUILD_DIR", FABKIT_BUILD_DIR_DEFAULT); }

std::string ScreenshotPath(const std::string& name) {
  const std::filesystem::path dir = BuildDir() / "screenshots";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return (dir / name).string();
}
std::filesystem::path StationDir() { return EnvPath("FABKIT_STATION_DIR", FABKIT_STATION_DIR_DEFAULT); }

// `dir` must already exist and be empty: the plain copies throw on a file that is already there.
void CopyFreshStation(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  static const std::set<std::string> kState = {"Log File",  "TestResult", "RDT File", "File For Linux Tool",
                                               "Debug.log", "Screenshot.png", "HaltOnError.dbg"};
  const auto copy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  for (const auto& e : fs::directory_iterator(StationDir())) {
    const std::string name = e.path().filename().string();
    if (kState.count(name) || name.find("_PASS.ini") != std::string::npos ||
        name.find("_FAIL.ini") != std::string::npos)
      continue;
    if (name != "machine") {
      fs::copy(e.path(), dir / name, copy);
      continue;
    }
    // The machine without the drives earlier runs left (they can be large).
    fs::create_directories(dir / name);
    for (const auto& m : fs::directory_iterator(e.path()))
      if (m.path().filename() != "drives") fs::copy(m.path(), dir / name / m.path().filename(), copy);
  }
  const fs::path kit = SourceDir() / "kit";
  for (const char* f : {"System.ini", "Setting.set", "FlashSet.ini"})
    fs::copy_file(kit / f, dir / f, fs::copy_options::overwrite_existing);
  // Removed first because this copy has no overwrite option, and so that no configuration absent
  // from the kit survives.
  fs::remove_all(dir / "Config");
  fs::copy(kit / "Config", dir / "Config", fs::copy_options::recursive);
}

ScratchDir::ScratchDir(const std::string& tag) {
  auto base = BuildDir() / "scratch";
  // Gives names like "t-4711-0": the pid separates processes, the counter the folders of one
  // process. The cleanup program reads the pid from this ending, so keep its form.
  path_ = base / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(g_counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (std::getenv("FABKIT_KEEP_SCRATCH")) return;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
  std::filesystem::remove(path_.parent_path(), ec);  // the scratch area too, once it is empty
}

std::filesystem::path ScratchDir::Write(const std::string& rel, const std::string& bytes) const {
  auto p = path_ / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::string ScratchDir::Read(const std::string& rel) const {
  std::ifstream in(path_ / rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

FullDisk::FullDisk(uint64_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  oldCurrent_ = limit.rlim_cur;
  // Ignored before the limit drops, so no write can meet the limit with the signal still active.
  // The destructor undoes both in reverse order.
  oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; the hard one stays, which lets the destructor raise it again
  // without privileges.
  limit.rlim_cur = rlim_t(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FullDisk::~FullDisk() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(oldCurrent_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, oldHandler_);
}

}  // namespace fktest
