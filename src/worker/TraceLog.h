#pragma once
// The per-port, per-day trace log of the production flow: "Log File\Trace\YYYYMMDD_Port<n>
// _Trace.txt" beside the program, one line per step, written only when the port record's
// EnableDebugLog is set. The runs of a port on one day share the file.
#include <string>

#include "platform/os/Clock.h"

class InitZyrDiskThread;

inline constexpr char kTraceBanner[] = "============ Log MP initial card flow to File ============\r\n";

// "<program folder>Log File\Trace\%04d%02d%02d_Port%d_Trace.txt" (station path text).
std::string TraceFileName(const plat::LocalTime& date, unsigned port);

// Sets the worker's TracePath for today; a file that does not exist yet gets the banner.
void OpenTraceLog(InitZyrDiskThread& worker);
// Appends the text (text mode) when the port record's EnableDebugLog is set.
void TraceLine(InitZyrDiskThread& worker, const char* fileName, const std::string& text);
// The same into the worker's own trace file.
void TraceLine(InitZyrDiskThread& worker, const std::string& text);
