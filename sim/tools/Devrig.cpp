// Stand-in for the device-install utility: "restart", "rescan", "chgproperty <hardware id>"
// on the simulated machine's device tree. A running station's machine is reached through its
// local channel; with none running, the machine root is opened under its lock and the request
// is recorded for the machine's next start. Exit code 0 done, 1 bad command line, 2 failure.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sim/core/MachineChannel.h"
#include "sim/core/Persist.h"
#include "sim/fixture/DevrigChannel.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: Devrig restart | rescan | chgproperty <hardware id>\n");
    return 1;
  }
  std::string verb = argv[1];
  std::string line = verb;
  if (verb == "chgproperty") {
    if (argc < 3) return 1;
    std::string id = argv[2];
    if (id.size() > 2 && id.front() == '"' && id.back() == '"') id = id.substr(1, id.size() - 2);
    for (char c : id)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return 1;
    line += " " + id;
  } else if (verb != "restart" && verb != "rescan") {
    return 1;
  }
  // Beside the program: <folder>/machine/.
  std::string root = sim::StandInMachineRoot(1, "machine/");
  if (root.empty()) return 2;
  std::string answer;
  if (sim::MachineRequest(root, line, &answer)) return answer.rfind("OK", 0) == 0 ? 0 : 2;
  sim::MachineLock lock;
  std::string error;
  if (!lock.Acquire(root, &error)) {
    std::fprintf(stderr, "Devrig: %s\n", error.c_str());
    return 2;
  }
  std::ofstream log(root + sim::kDevrigLogFile, std::ios::app);
  log << line << " (offline)\n";
  return log ? 0 : 2;
}
