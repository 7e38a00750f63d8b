// Stand-in for the maker's diagnostic program. It opens no window: it records what it was
// started with (its current folder and its arguments in a [Run] section, then the settings
// file "AP_Setting.cfg" of that folder as it is) in "<machine root>/DiagnosticRun.txt" and ends, as if the operator had closed
// it at once. Exit code 0 recorded, 2 the record could not be written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/core/Persist.h"

namespace {

constexpr char kRecordFile[] = "DiagnosticRun.txt";
constexpr char kSettingsFile[] = "AP_Setting.cfg";

std::string MachineRoot() {
  const char* e = std::getenv("FABKIT_MACHINE");
  std::string root = e && *e ? e : "machine/";
  if (root.back() != '/') root += '/';
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  char cwd[4096] = {};
  std::string record = "[Run]\n";
  record += std::string("WorkingDirectory=") + (::getcwd(cwd, sizeof cwd) ? cwd : "") + "\n";
  record += "ArgumentCount=" + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) record += "Argument" + std::to_string(i) + "=" + argv[i] + "\n";
  std::string settings;
  const bool found = sim::ReadWholeFile(kSettingsFile, &settings);
  record += std::string("SettingsFound=") + (found ? "1" : "0") + "\n";
  record += settings;  // its own [Setting] section
  if (!settings.empty() && settings.back() != '\n') record += "\n";
  return sim::WriteFileAtomic(MachineRoot() + kRecordFile, record) ? 0 : 2;
}
