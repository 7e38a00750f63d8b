#include "platform/os/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace plat {
namespace {

std::mutex g_lock;
std::string g_program;
std::string g_machine;

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return WithSlash(std::filesystem::current_path().string());
  return WithSlash(exe.parent_path().string());
}

}  // namespace

std::string ProgramFolder() {
  std::lock_guard lock(g_lock);
  if (g_program.empty()) g_program = ExecutableFolder();
  return g_program;
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard lock(g_lock);
  g_program = WithSlash(folder);
}

std::string MachineRoot() {
  {
    std::lock_guard lock(g_lock);
    if (!g_machine.empty()) return g_machine;
    if (const char* env = std::getenv("FABKIT_MACHINE"); env && *env) {
      g_machine = WithSlash(env);
      return g_machine;
    }
  }
  return ProgramFolder() + "machine/";
}

void SetMachineRoot(const std::string& folder) {
  std::lock_guard lock(g_lock);
  g_machine = WithSlash(folder);
}

}  // namespace plat
