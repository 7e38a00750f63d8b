#pragma once
// What a run nobody watches leaves on the console: every window it would have shown,
// written out and answered, and at the end one line per port (pass or fail with the
// failure code and result text, a chosen port that did not run and why, an empty fixture
// slot) and the logs that exist. UI thread.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Forms.h"

// The text on one console line: line breaks become blanks, blanks at either end go.
std::string ConsoleLine(const std::string& text);

// The modal answerer of a run nobody watches: writes the window's caption and text to
// standard error (and, for windows other than the message box, which logs itself before
// it shows, to the debug log) and gives the window's default answer.
std::optional<TModalResult> AnswerUnwatchedWindow(const TModalRequest& request);

// One port at the end of a run.
struct PortSummary {
  // kNoAnswer: a drive in the slot that answered nothing at the scan (never a port).
  enum Outcome { kNone, kPassed, kFailed, kNotRun, kEmptySlot, kNotChosen, kNoAnswer };
  Outcome outcome = kNone;
  uint8_t stepCode = 0, failClass = 0, failDetail = 0, libStatus = 0;
  std::string serial;
  std::string text;  // the result text (failed, or passed with a format missed) or why the port did not run
  bool formatMissed = false;  // passed, but the format the run asked for was skipped or failed
};

struct RunSummary {
  std::array<PortSummary, 12> ports;
  int64_t runMs = 0;        // first start to last end; 0 when unknown
  int64_t lastStartMs = 0;  // the last port's start after the first's
  std::vector<std::pair<std::string, std::string>> logs;  // label and path of each log that exists
  int lostRecords = 0;  // log lines, MES logs and markers that could not be written
};

// From the main window and the port records after the finish handling; `chosen` is the
// port mask Start was pressed with.
RunSummary CollectRunSummary(uint32_t chosen);
std::string FormatRunSummary(const RunSummary& summary);
// 0 when at least one port ran, every chosen port and every drive present (answering or not)
// ran and passed with every format it was asked for, and every record was written; 1 otherwise.
int RunSummaryExitCode(const RunSummary& summary);

// Collects, prints and returns the exit code.
int PrintRunSummary(std::FILE* out, uint32_t chosen);
