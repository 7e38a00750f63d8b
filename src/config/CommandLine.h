#pragma once
// The command line of an unattended run: "/s" <configuration file> ["/noClose"].
// Read once while the main window is constructed, after the program-wide settings.
#include <string>
#include <vector>

// What the command line asked for; read by the main window and the run control.
struct AutoRunRequest {
  bool AutoRunMode = false;          // press Start by itself at the first showing
  bool NoCloseAfterAutoRun = false;  // wait for the halt marker instead of closing
  std::string ConfigFileName;        // as given, with its extension ("Line3.ini")
};
extern AutoRunRequest AutoRun;

enum class CommandLineResult {
  Interactive,   // no "/s": nothing changed
  AutoRun,       // the configuration is recorded as the current one
  CloseProgram,  // the configuration is missing or no plain file name; the error was shown
};

// `args` without the program's own name. "/s" must match exactly (letter case counts).
// With "/s": AutoRunMode is set; a configuration file that is not a plain file name of
// the Config folder, or cannot be read there, shows "Error!There is no %s file in
// ./Config" (or the name error) and gives CloseProgram; otherwise it becomes the current
// configuration (System.ini [INITIAL] IniName) and "/noClose" as third argument sets
// NoCloseAfterAutoRun.
CommandLineResult GetCommandLineParameter(const std::vector<std::string>& args, AutoRunRequest& out);
CommandLineResult GetCommandLineParameter(const std::vector<std::string>& args);
