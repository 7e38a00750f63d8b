/*
 * Turns a platform library name into a shared-library path, loads that file and hands out
 * addresses from it. Each object owns at most one loader handle, which a move passes on and Free()
 * gives back. Addresses got from Symbol() are therefore good only while the library stays loaded.
 */
#include "platform/os/DynamicLibrary.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/os/Debug.h"
#include "platform/os/Paths.h"

namespace plat {
namespace {

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = s[s.size() - tail.size() + i], b = tail[i];
    // Only the characters of s are folded, so tail must be given in lower case.
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string SharedLibraryPath(const std::string& windowsName) {
  std::string name = windowsName;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!EndsWithNoCase(name, ".so")) {
    if (EndsWithNoCase(name, ".dll")) name.resize(name.size() - 4);
    size_t slash = name.rfind('/');
    // The prefix belongs to the file name, not the folder: in "Sub/X" the slash is at 3, so "lib"
    // goes in at 4 and gives "Sub/libX.so".
    size_t at = slash == std::string::npos ? 0 : slash + 1;
    name.insert(at, "lib");
    name += ".so";
  }
  return ResolvePath(name);
}

DynamicLibrary::~DynamicLibrary() { Free(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  // The source must let go of the handle, or both destructors would close it.
  other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Free();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
  }
  return *this;
}

bool DynamicLibrary::Load(const std::string& windowsName, uint32_t* error) {
  // The old library goes first, so after a failed load nothing is loaded, while Path() names the
  // file that was tried.
  Free();
  path_ = SharedLibraryPath(windowsName);
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) {
    if (error) *error = kErrorModNotFound;
    DebugOut("cannot load " + path_ + ": no such file");
    return false;
  }
  // Local binding: two libraries may carry procedures of the same name.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // dlerror() clears the message as it returns it, so it is called once and kept.
    const char* why = dlerror();
    DebugOut("cannot load " + path_ + ": " + (why ? why : "unknown error"));
    if (error) *error = kErrorBadExeFormat;
    return false;
  }
  if (error) *error = 0;
  return true;
}

void* DynamicLibrary::Symbol(const std::string& name) const {
  if (!handle_) return nullptr;
  dlerror();
  return dlsym(handle_, name.c_str());
}

void DynamicLibrary::Free() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace plat
