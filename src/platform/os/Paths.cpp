/*
 * Turns Windows-style paths into native ones below two configurable root folders. ResolvePath()
 * swaps the slashes, sends a drive letter to a folder of that letter under the machine root and a
 * relative path to the program folder, and lets LookUp() find entries whose spelling differs only
 * in case. Both roots are remembered under g_lock, and once set they end with a slash, on which
 * joining and the prefix test rely.
 */
#include "platform/os/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace plat {
namespace {

// Not recursive, so a function holding it must not call another that locks it.
std::mutex g_lock;
std::string g_program;
std::string g_machine;

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string ExecutableFolder() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return WithSlash(fs::current_path().string());
  return WithSlash(exe.parent_path().string());
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::vector<std::string> SplitComponents(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// base ends with '/'. Appends the components, replacing each missing one by an existing
// entry that differs only in case. Once a component is missing, the rest cannot exist.
std::string LookUp(std::string base, const std::vector<std::string>& parts) {
  {
    // Most paths exist as written: one look instead of one per component.
    std::string whole = base;
    for (size_t k = 0; k < parts.size(); ++k) whole += (k ? "/" : "") + parts[k];
    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // existing.
    if (fs::exists(fs::symlink_status(whole, ec))) return whole;
  }
  bool searching = true;
  for (size_t k = 0; k < parts.size(); ++k) {
    std::string name = parts[k];
    if (searching && name != "." && name != "..") {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(base + name, ec))) {
        std::string found;
        fs::directory_iterator it(base.empty() ? "." : base, ec), end;
        std::vector<std::string> matches;
        for (; !ec && it != end; it.increment(ec)) {
          std::string entry = it->path().filename().string();
          if (EqualNoCase(entry, name)) matches.push_back(entry);
        }
        if (!matches.empty()) {
          // The order of folder entries is not fixed; sorting makes the choice the same each time.
          // Capitals sort first, so DATA wins over Data.
          std::sort(matches.begin(), matches.end());
          name = matches.front();
        } else {
          // The remaining names are then added as spelled, so a path for a new file keeps the
          // caller's case.
          searching = false;
        }
      }
    }
    base += name;
    if (k + 1 < parts.size()) base += '/';
  }
  return base;
}

bool IsUnder(const std::string& path, const std::string& root) {
  // The root's final slash keeps /opt/app/ from matching /opt/apple.
  return !root.empty() && path.size() >= root.size() && path.compare(0, root.size(), root) == 0;
}

std::string ResolveBelow(const std::string& root, const std::string& rest, bool trailing) {
  std::string out = LookUp(root, SplitComponents(rest));
  if (trailing && (out.empty() || out.back() != '/')) out += '/';
  return out;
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
  // Called after g_lock is released, as ProgramFolder() takes it again. The result is not
  // remembered, so it follows a later SetProgramFolder().
  return ProgramFolder() + "machine/";
}

void SetMachineRoot(const std::string& folder) {
  std::lock_guard lock(g_lock);
  g_machine = WithSlash(folder);
}

std::string ResolvePath(const std::string& windowsPath) {
  std::string p = windowsPath;
  std::replace(p.begin(), p.end(), '\\', '/');
  const bool trailing = !p.empty() && p.back() == '/';

  // C:\Data\a.txt becomes the machine root plus C/Data/a.txt, and a small c: leads to the same
  // folder C.
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    std::string root = MachineRoot();
    root += static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    root += '/';
    // Fold "." and ".." so nothing climbs out of the letter's root.
    std::vector<std::string> parts;
    for (auto& c : SplitComponents(p.substr(2))) {
      if (c == ".") continue;
      if (c == "..") {
        // At the letter's root a further ".." is dropped: C:\a\..\..\b folds to b.
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(c);
    }
    if (parts.empty()) return root;
    std::string out = LookUp(root, parts);
    if (trailing) out += '/';
    return out;
  }

  if (!p.empty() && p[0] == '/') {
    // Only the part below a root is matched without regard to case; another absolute path is
    // returned with just its slashes changed.
    for (const std::string& root : {ProgramFolder(), MachineRoot()}) {
      if (IsUnder(p, root)) return ResolveBelow(root, p.substr(root.size()), trailing);
    }
    return p;
  }

  return ResolveBelow(ProgramFolder(), p, trailing);
}

}  // namespace plat
