#pragma once
// The one result of a port in a run: pass or fail, the failure's codes and the result text,
// decided once when the port's worker has ended, was cut off or was stopped. The panel, the
// summary, the production log, the MES log, the marker, the station result byte and the
// link replies all read this value; none of them decides pass or fail by a rule of its own.
#include <cstdint>
#include <string>

struct PortRecord;

// The notes after a port's last progress text when its worker did not end by itself.
inline constexpr char kForceStopText[] = "\r\n(TimeOut:Device No Response So Force to Stop)";
inline constexpr char kRunStoppedText[] = "\r\n(Run stopped: the station program was stopped during this step)";

struct PortOutcome {
  enum class End : uint8_t {
    None,     // not decided (no run of this port yet)
    Worker,   // the worker ran to its end
    CutOff,   // the fail time-out's or the forced cut-off's port: its worker was given up
    Stopped,  // the run was stopped (window closed, program stopped) while the worker ran
  };
  End end = End::None;
  bool passed = false;
  uint8_t stepCode = 0, failClass = 0, failDetail = 0, libStatus = 0;
  std::string text;  // the result text

  bool Decided() const { return end != End::None; }
  // What the station result byte and the RS232 result line carry: 0 for a pass, else the step.
  uint8_t StationResult() const { return passed ? 0 : stepCode; }
};

// A worker that ended: a pass only when its flow passed and no failure was recorded.
PortOutcome OutcomeOfEndedWorker(uint8_t workerResult, const PortRecord& rec);
// A port whose worker did not end by itself: failed at the record's step, the time-out class,
// its last progress text followed by the note.
PortOutcome OutcomeOfUnendedWorker(PortOutcome::End end, const PortRecord& rec, const std::string& lastText);
// The record the logs are written from carries the outcome: final result, codes and text.
void WriteOutcomeIntoRecord(const PortOutcome& outcome, PortRecord& rec);
