#pragma once
// Starting another program, as the station starts its helper utilities: hidden (no window;
// its output goes nowhere), by the full path of its file only, never by a bare name looked
// up in the current folder or the search path. The child gets the machine root of this
// process (FABKIT_MACHINE), so a stand-in utility reaches the same simulated machine.
#include <string>
#include <vector>

namespace plat {

// Error codes of RunHiddenProcess (the platform's values).
inline constexpr unsigned kProcessOk = 0;
inline constexpr unsigned kProcessFileNotFound = 2;
inline constexpr unsigned kProcessBadPath = 161;  // not a full path
inline constexpr unsigned kProcessStartFailed = 31;

// What a started program gets besides its arguments.
struct ProcessOptions {
  // Its current folder (a full path, Windows-style or native); empty: this process's. The
  // station never changes its own current folder for this: every thread shares it.
  std::string workingDirectory;
  // What it sees as its own name (argument 0); empty: its full path.
  std::string argument0;
};

// Starts `program` (a full path, Windows-style or native) with the arguments. With wait, waits
// until it ends and gives its exit code; otherwise returns once it has started. Returns
// kProcessOk or one of the codes above (kProcessFileNotFound also for a missing working folder).
unsigned RunHiddenProcess(const std::string& program, const std::vector<std::string>& args, bool wait,
                          int* exitCode = nullptr, const ProcessOptions& options = {});

// Large buffers are mapped on their own, so one freed goes back to the system at once: the
// heaps of many worker threads would otherwise each keep what their flows freed. Called once,
// early, by a program that runs workers.
void ReturnLargeBuffersAtOnce();

}  // namespace plat
