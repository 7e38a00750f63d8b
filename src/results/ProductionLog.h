#pragma once
// The daily production log "Log File\YYYYMMDD_000.txt": a header naming the columns, then
// one line per finished drive with its running number, port, start and end time, identity,
// bad-block counts, tProg results, six step results and the final result or failure code.
// Lines end with CR LF; columns are tab-separated and blank-padded to fixed widths.
// UI thread only (Start and the finish handling).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/Clock.h"

struct PortRecord;
struct SYSTEM_INI;

// The optional columns, from System.ini [OPTION] EnablePPID, ShowGUID, ShowSupportPSID.
struct LogColumns {
  bool ppid = false;
  bool guid = false;
  bool psid = false;  // MSID and PSID
};
LogColumns LogColumnsFrom(const SYSTEM_INI& settings);

// The header line and one drive's line, each with its line end ("\r\n").
std::string ProductionLogHeader(const LogColumns& columns);
std::string ProductionLogLine(const PortRecord& rec, const LogColumns& columns);

// 1 when the file can be opened for reading (nothing written); otherwise the header is
// appended, creating the file, and the result is 0.
int WriteLogHeader(const char* path, const LogColumns& columns);
int WriteLogHeader(const char* path);  // columns from the settings record

// Raises the counter to the largest running number in an existing file. A new file gets
// its header and the counter stays. An unreadable file shows "Cannot open %s".
void ResumeLogNumber(const char* path, int32_t& counter, const LogColumns& columns);
void ResumeLogNumber(const char* path, int32_t& counter);

// Appends the port's line (the header first when the file has gone), whole or not at all;
// a file that ends inside a line (cut off by a crash) gets a line end first. 1 written, 0
// when the line could not be written; the caller reports a lost line.
int AppendLogLine(const char* path, const PortRecord& rec, const LogColumns& columns);
int AppendLogLine(const char* path, const PortRecord& rec);

// The day's log: its path, the number of its last line and the day it was started for.
inline constexpr size_t kLogFilePathSize = 520;
extern char LogFilePath[kLogFilePathSize];
extern int32_t LogLineCounter;
extern plat::LocalTime LogDay;
// "<program folder>Log File\YYYYMMDD_000.txt" for today, its numbering resumed from the
// file (ResumeLogNumber).
void InitLogFileName(const LogColumns& columns);
void InitLogFileName();  // columns from the settings record
// A new day starts its own log file first; then the line is numbered and appended
// (AppendLogLine). 1 written, 0 when the line was lost.
int WriteReportLine(const char* logPath, PortRecord& rec, const LogColumns& columns);
int WriteReportLine(const char* logPath, PortRecord& rec);  // columns from the settings record
