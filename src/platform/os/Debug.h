#pragma once
// Stand-in for the platform's debug output: time-stamped lines in a debug log, and the
// last lines kept in memory so tests can see what was reported.
#include <string>
#include <vector>

namespace plat {

// Appends "[YYYY-MM-DD hh:mm:ss.mmm] text" to the debug log (trailing CR/LF of the text
// dropped). Thread-safe; a log that cannot be written is skipped quietly.
void DebugOut(const std::string& text);

// The debug log file; default "<program folder>/Debug.log". An empty path keeps the
// lines in memory only.
void SetDebugLogPath(const std::string& path);
std::string DebugLogPath();

// The last lines (texts without time stamp, oldest first); at most kRecentDebugLines.
inline constexpr size_t kRecentDebugLines = 400;
std::vector<std::string> RecentDebugLines();
void ClearRecentDebugLines();

}  // namespace plat
