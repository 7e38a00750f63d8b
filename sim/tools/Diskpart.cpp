// Stand-in for the system's disk-partitioning tool, run as "diskpart.exe /s <script>". It
// knows the six commands the station writes (case-insensitive, one a line, blank lines
// skipped):
//   select disk <n> | clean | convert mbr | create partition primary |
//   format quick fs=<fat32|ntfs|exfat> [label=<label>] | assign letter=<x>
// and carries them out on the simulated machine's disk n through the running machine's local
// channel ("volume <n> ..."); with no machine running it opens the machine root itself,
// under its lock. Every script and its outcome is appended to "<machine root>/Diskpart.log".
// The whole script is read first: a line it does not know changes nothing.
// Exit codes: 0 every command done; 1 bad command line or unreadable script; 2 a line not
// understood; 3 no disk selected, or the disk refused (the system disk, absent, no drive);
// 4 a command failed on the disk; 5 the machine cannot be reached.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/IniText.h"
#include "sim/core/MachineChannel.h"
#include "sim/core/Persist.h"
#include "sim/host/Machine.h"

namespace {

enum Exit { kDone = 0, kUsage = 1, kBadLine = 2, kRefused = 3, kFailed = 4, kNoMachine = 5 };

bool LabelText(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// One script line as a channel verb ("select 3", "clean", "format ntfs DATA", ...); false
// when the line is none of the six commands.
bool Translate(const std::string& line, std::string* out, int* disk) {
  std::vector<std::string> w = sim::SplitText(sim::Lower(line), " \t");
  std::vector<std::string> original = sim::SplitText(line, " \t");
  auto is = [&](std::initializer_list<const char*> words) {
    if (w.size() != words.size()) return false;
    size_t i = 0;
    for (const char* x : words)
      if (w[i++] != x) return false;
    return true;
  };
  if (w.size() == 3 && w[0] == "select" && w[1] == "disk") {
    unsigned long long n = 0;
    if (!sim::ParseNumber(w[2], &n) || !std::isdigit(static_cast<unsigned char>(w[2][0])) || n > 1000) return false;
    *disk = int(n);
    *out = "select";
    return true;
  }
  if (is({"clean"})) return *out = "clean", true;
  if (is({"convert", "mbr"})) return *out = "mbr", true;
  if (is({"create", "partition", "primary"})) return *out = "primary", true;
  if ((w.size() == 3 || w.size() == 4) && w[0] == "format" && w[1] == "quick" && w[2].rfind("fs=", 0) == 0) {
    const std::string fs = w[2].substr(3);
    if (fs != "fat32" && fs != "ntfs" && fs != "exfat") return false;
    *out = "format " + fs;
    if (w.size() == 4) {
      if (w[3].rfind("label=", 0) != 0) return false;
      const std::string label = original[3].substr(6);
      if (!LabelText(label)) return false;
      *out += " " + label;
    }
    return true;
  }
  if (w.size() == 2 && w[0] == "assign" && w[1].rfind("letter=", 0) == 0 && w[1].size() == 8 &&
      std::isalpha(static_cast<unsigned char>(w[1][7]))) {
    *out = std::string("assign ") + w[1][7];
    return true;
  }
  return false;
}

void Log(const std::string& root, const std::string& text) {
  int fd = ::open((root + "Diskpart.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = ::write(fd, text.data(), text.size());  // one write: scripts of parallel runs do not mix
  (void)n;
  ::close(fd);
}

struct Step {
  int disk = -1;
  std::string verb;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || sim::Lower(argv[1]) != "/s") {
    std::fprintf(stderr, "usage: diskpart /s <script>\n");
    return kUsage;
  }
  // Laid out as <root>/C/Windows/System32/diskpart.exe.
  const std::string root = sim::StandInMachineRoot(4, "");
  if (root.empty()) return kNoMachine;
  std::string script;
  if (!sim::ReadWholeFile(argv[2], &script)) {
    Log(root, std::string("---- ") + argv[2] + "\n(unreadable)\n=> exit 1\n");
    return kUsage;
  }
  std::string record = std::string("---- ") + argv[2] + "\n" + script;
  if (!script.empty() && script.back() != '\n') record += "\n";
  auto finish = [&](int code, const std::string& why) {
    Log(root, record + "=> exit " + std::to_string(code) + (why.empty() ? "" : " " + why) + "\n");
    return code;
  };

  std::vector<Step> steps;
  int disk = -1;
  for (std::string line : sim::SplitText(script, "\n")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    if (line.empty()) continue;
    Step s;
    if (!Translate(line, &s.verb, &disk)) return finish(kBadLine, "not understood: " + line.substr(0, 80));
    s.disk = disk;
    steps.push_back(s);
  }

  // The running machine's channel, else the machine opened here.
  std::unique_ptr<sim::Machine> local;
  auto send = [&](const std::string& line, std::string* answer) {
    if (!local && sim::MachineRequest(root, line, answer)) return true;
    if (!local) {
      sim::Machine::Options o;
      o.root = root;
      o.programFolder = root + "../";
      o.saveDelayMs = 0;
      std::string error;
      local = sim::Machine::Load(o, &error);
      if (!local) {
        *answer = "ERR " + error;
        return false;
      }
    }
    *answer = local->Command(line);
    return true;
  };

  for (const Step& s : steps) {
    if (s.disk < 0) return finish(kRefused, "no disk selected");
    std::string answer;
    if (!send("volume " + std::to_string(s.disk) + " " + s.verb, &answer)) return finish(kNoMachine, answer);
    if (answer.rfind("OK", 0) != 0) return finish(s.verb == "select" ? kRefused : kFailed, answer);
  }
  if (local) local->Save();
  return finish(kDone, "");
}
