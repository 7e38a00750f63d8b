#include "support/TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fktest {
namespace {
std::atomic<int> g_counter{0};

std::filesystem::path EnvPath(const char* name, const std::filesystem::path& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::filesystem::path(v) : fallback;
}
}  // namespace

std::filesystem::path SourceDir() { return EnvPath("FABKIT_SOURCE_DIR", FABKIT_SOURCE_DIR_DEFAULT); }
std::filesystem::path BuildDir() { return EnvPath("FABKIT_BUILD_DIR", FABKIT_BUILD_DIR_DEFAULT); }
std::filesystem::path StationDir() { return EnvPath("FABKIT_STATION_DIR", FABKIT_STATION_DIR_DEFAULT); }

ScratchDir::ScratchDir(const std::string& tag) {
  auto base = BuildDir() / "scratch";
  path_ = base / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(g_counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!std::getenv("FABKIT_KEEP_SCRATCH")) std::filesystem::remove_all(path_, ec);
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

}  // namespace fktest
