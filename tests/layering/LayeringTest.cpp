// The layers hold in the sources themselves: the machine (sim/) sees only the platform's
// headers, system code (src/ outside src/platform) reaches the operating system and the
// toolkit only through the platform, and the folders of src/ include each other in one
// direction only. The sources are read as they are, so a new file is checked without a build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The C++ standard library, less what reaches the operating system around the platform:
// <filesystem> (the platform maps the station's Windows-style paths and answers its file
// questions) and <csignal>.
const std::set<std::string> kStandardHeaders = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype", "cerrno", "cfenv",
    "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale", "cmath", "compare", "complex", "concepts",
    "condition_variable", "coroutine", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime",
    "cuchar", "cwchar", "cwctype", "deque", "exception", "execution", "format", "forward_list", "fstream",
    "functional", "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator",
    "latch", "limits", "list", "locale", "map", "memory", "memory_resource", "mutex", "new", "numbers", "numeric",
    "optional", "ostream", "queue", "random", "ranges", "ratio", "regex", "scoped_allocator", "semaphore", "set",
    "shared_mutex", "source_location", "span", "sstream", "stack", "stdexcept", "stop_token", "streambuf",
    "string", "string_view", "syncstream", "system_error", "thread", "tuple", "type_traits", "typeindex",
    "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector", "version"};
// The processor's own instructions (the digest's hardware path), not the system's.
const std::set<std::string> kCompilerHeaders = {"cpuid.h", "immintrin.h"};

struct Include {
  std::string file;  // relative to the root, with '/'
  int line = 0;
  std::string name;  // as written
  bool angled = false;
};

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c";
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a);
}

// Every #include of the sources below root/<top>.
std::vector<Include> IncludesBelow(const fs::path& root, const std::string& top) {
  std::vector<Include> out;
  if (!fs::is_directory(root / top)) return out;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root / top))
    if (e.is_regular_file() && IsSource(e.path())) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    std::ifstream in(path);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
      ++line;
      std::string t = Trimmed(text);
      if (t.empty() || t[0] != '#') continue;
      t = Trimmed(t.substr(1));
      if (t.rfind("include", 0) != 0) continue;
      t = Trimmed(t.substr(7));
      if (t.empty() || (t[0] != '"' && t[0] != '<')) continue;
      const size_t end = t.find(t[0] == '"' ? '"' : '>', 1);
      if (end == std::string::npos) continue;
      out.push_back({fs::relative(path, root).generic_string(), line, t.substr(1, end - 1), t[0] == '<'});
    }
  }
  return out;
}

// The project file an include names ("" when it names none): headers are included from
// src/ or from the project root.
std::string ProjectFile(const fs::path& root, const std::string& name) {
  if (fs::is_regular_file(root / "src" / name)) return (fs::path("src") / name).generic_string();
  if (fs::is_regular_file(root / name)) return fs::path(name).lexically_normal().generic_string();
  return {};
}

// The folder a file of src/ or sim/ belongs to: "app", "platform/os", "sim", ...
std::string FolderOf(const std::string& file) {
  const size_t a = file.find('/');
  const std::string top = file.substr(0, a);
  if (top != "src") return top;
  const size_t b = file.find('/', a + 1);
  const std::string folder = file.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (folder != "platform" || b == std::string::npos) return folder;
  const size_t c = file.find('/', b + 1);
  return "platform/" + file.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
}

bool IsPlatform(const std::string& folder) { return folder.rfind("platform/", 0) == 0; }

std::string Where(const Include& inc) {
  return inc.file + ":" + std::to_string(inc.line) + ": " + (inc.angled ? "<" : "\"") + inc.name +
         (inc.angled ? ">" : "\"");
}

// The machine includes the platform's headers and its own, never system code.
std::vector<std::string> MachineBreaks(const fs::path& root) {
  std::vector<std::string> out;
  for (const Include& inc : IncludesBelow(root, "sim")) {
    const std::string target = ProjectFile(root, inc.name);
    if (target.rfind("src/", 0) == 0 && !IsPlatform(FolderOf(target)))
      out.push_back(Where(inc) + " is system code; the machine sees only src/platform");
  }
  return out;
}

// System code includes project headers (never the machine's), the standard library and
// the processor's intrinsics; the platform includes no system code.
std::vector<std::string> SystemBreaks(const fs::path& root) {
  std::vector<std::string> out;
  for (const Include& inc : IncludesBelow(root, "src")) {
    const std::string from = FolderOf(inc.file);
    const std::string target = ProjectFile(root, inc.name);
    if (IsPlatform(from)) {
      if (target.rfind("src/", 0) == 0 && !IsPlatform(FolderOf(target)))
        out.push_back(Where(inc) + " is system code; the platform is below it");
      if (target.rfind("sim/", 0) == 0) out.push_back(Where(inc) + " is the machine; the platform reaches it at run time");
      continue;
    }
    if (target.rfind("sim/", 0) == 0)
      out.push_back(Where(inc) + " is the machine; system code reaches it through the platform");
    else if (target.empty() && !(inc.angled && (kStandardHeaders.count(inc.name) || kCompilerHeaders.count(inc.name))))
      out.push_back(Where(inc) + " is an operating-system or toolkit header; system code goes through src/platform");
  }
  return out;
}

// A cycle in the include graph between the folders of src/, each step with one include
// that makes it.
std::vector<std::string> FolderCycles(const fs::path& root) {
  std::map<std::string, std::map<std::string, Include>> edges;  // from -> to -> first include
  for (const Include& inc : IncludesBelow(root, "src")) {
    const std::string target = ProjectFile(root, inc.name);
    if (target.rfind("src/", 0) != 0) continue;
    const std::string from = FolderOf(inc.file), to = FolderOf(target);
    if (from != to) edges[from].emplace(to, inc);
  }
  std::vector<std::string> out;
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    path.push_back(node);
    for (const auto& [to, inc] : edges[node]) {
      if (state[to] == 1) {
        std::string text = "folders include each other:";
        const auto start = std::find(path.begin(), path.end(), to);
        for (auto it = start; it != path.end(); ++it) {
          const std::string& next = (it + 1 == path.end()) ? to : *(it + 1);
          text += "\n  " + *it + " -> " + next + " (" + Where(edges[*it].at(next)) + ")";
        }
        out.push_back(text);
      } else if (state[to] == 0) {
        visit(to);
      }
    }
    path.pop_back();
    state[node] = 2;
  };
  std::vector<std::string> nodes;
  for (const auto& [from, to] : edges) nodes.push_back(from);
  for (const std::string& n : nodes)
    if (state[n] == 0) visit(n);
  return out;
}

std::string Listed(const std::vector<std::string>& breaks) {
  std::string s;
  for (const std::string& b : breaks) s += "\n" + b;
  return s;
}

TEST(Layering, TheMachineSeesOnlyThePlatform) {
  const auto breaks = MachineBreaks(fktest::SourceDir());
  EXPECT_TRUE(breaks.empty()) << Listed(breaks);
}

TEST(Layering, SystemCodeReachesTheSystemOnlyThroughThePlatform) {
  const auto breaks = SystemBreaks(fktest::SourceDir());
  EXPECT_TRUE(breaks.empty()) << Listed(breaks);
}

TEST(Layering, FoldersFormNoCycle) {
  const auto cycles = FolderCycles(fktest::SourceDir());
  EXPECT_TRUE(cycles.empty()) << Listed(cycles);
}

// The checks find what they are for, in a small tree of their own.
TEST(Layering, BreaksInASmallTreeAreFound) {
  struct File {
    const char* path;
    const char* text;
  };
  const File base[] = {
      {"src/platform/os/Paths.h", "#include <unistd.h>\n#include <QString>\n"},
      {"src/foundation/Text.h", "#include <string>\n#include \"platform/os/Paths.h\"\n"},
      {"src/worker/Flow.h", "#include \"foundation/Text.h\"\n"},
      {"src/results/Log.h", "#include \"worker/Flow.h\"\n#include <cpuid.h>\n"},
      {"sim/drive/Drive.cpp", "#include <unistd.h>\n#include \"platform/os/Paths.h\"\n#include \"sim/drive/Drive.h\"\n"},
      {"sim/drive/Drive.h", "#pragma once\n"},
  };
  const struct {
    const char* name;
    File added;
    const char* machine;  // what each check reports ("" for nothing)
    const char* system;
    const char* cycle;
  } cases[] = {
      {"clean", {"src/foundation/More.cpp", "#include <vector>\n"}, "", "", ""},
      {"machine includes system code", {"sim/drive/Bad.cpp", "#include \"worker/Flow.h\"\n"},
       "sim/drive/Bad.cpp:1: \"worker/Flow.h\" is system code", "", ""},
      {"machine includes it by its src/ path", {"sim/drive/Bad.cpp", "  #  include \"src/worker/Flow.h\"\n"},
       "sim/drive/Bad.cpp:1:", "", ""},
      {"system code includes a POSIX header", {"src/worker/Run.cpp", "#include <vector>\n#include <sys/stat.h>\n"},
       "", "src/worker/Run.cpp:2: <sys/stat.h> is an operating-system", ""},
      {"system code includes the toolkit", {"src/worker/Run.cpp", "#include <QtWidgets/QLabel>\n"}, "",
       "<QtWidgets/QLabel>", ""},
      {"system code includes <filesystem>", {"src/worker/Run.cpp", "#include <filesystem>\n"}, "", "<filesystem>", ""},
      {"system code includes the machine", {"src/worker/Run.cpp", "#include \"sim/drive/Drive.h\"\n"}, "",
       "is the machine", ""},
      {"platform includes system code", {"src/platform/os/Clock.h", "#include \"worker/Flow.h\"\n"}, "",
       "src/platform/os/Clock.h:1: \"worker/Flow.h\" is system code; the platform is below it",
       "platform/os -> worker"},
      {"two folders include each other", {"src/worker/Step.cpp", "#include \"results/Log.h\"\n"}, "", "",
       "worker -> results (src/worker/Step.cpp:1: \"results/Log.h\")"},
      {"three folders in a ring", {"src/foundation/Up.cpp", "#include \"results/Log.h\"\n"}, "", "",
       "foundation -> results"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fktest::ScratchDir dir("layering");
    for (const File& f : base) dir.Write(f.path, f.text);
    dir.Write(c.added.path, c.added.text);
    const std::pair<std::vector<std::string>, const char*> checks[] = {
        {MachineBreaks(dir.path()), c.machine}, {SystemBreaks(dir.path()), c.system}, {FolderCycles(dir.path()), c.cycle}};
    for (const auto& [found, want] : checks) {
      if (!*want) {
        EXPECT_TRUE(found.empty()) << Listed(found);
      } else {
        ASSERT_EQ(found.size(), 1u) << Listed(found);
        EXPECT_NE(found[0].find(want), std::string::npos) << found[0];
      }
    }
  }
}

}  // namespace
