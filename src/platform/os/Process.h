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

// Starts `program` (a full path, Windows-style or native) with the arguments. With wait, waits
// until it ends and gives its exit code; otherwise returns once it has started. Returns
// kProcessOk or one of the codes above.
unsigned RunHiddenProcess(const std::string& program, const std::vector<std::string>& args, bool wait,
                          int* exitCode = nullptr);

}  // namespace plat
