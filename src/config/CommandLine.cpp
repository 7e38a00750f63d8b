/*
 * Turns the station's arguments into an automatic-run request, checks the named configuration and
 * makes it the current one, and tells the caller whether to run, stay interactive or close.
 */
#include "config/CommandLine.h"

#include "config/ConfigList.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"

AutoRunRequest AutoRun;

CommandLineResult GetCommandLineParameter(const std::vector<std::string>& args, AutoRunRequest& out) {
  if (args.empty() || args[0] != "/s") return CommandLineResult::Interactive;
  out.AutoRunMode = true;
  const std::string file = args.size() > 1 ? args[1] : std::string();
  // Mode and name are recorded before the checks, so they are set even when the result is
  // CloseProgram.
  out.ConfigFileName = file;

  // The argument names a file inside Config and nothing else.
  if (!IsPlainConfigFileName(file)) {
    const std::string text = "Error!" + file + " is not a configuration file name in ./Config\r\n";
    ShowErrorBox(text.c_str());
    return CommandLineResult::CloseProgram;
  }
  if (!ConfigFileExists(file)) {
    const std::string text = "Error!There is no " + file + " file in ./Config\r\n";
    ShowErrorBox(text.c_str());
    return CommandLineResult::CloseProgram;
  }
  (void)SaveCurrentConfigName(file);
  if (args.size() > 2 && args[2] == "/noClose") out.NoCloseAfterAutoRun = true;
  return CommandLineResult::AutoRun;
}

CommandLineResult GetCommandLineParameter(const std::vector<std::string>& args) {
  // Fills the program-wide request.
  return GetCommandLineParameter(args, AutoRun);
}
