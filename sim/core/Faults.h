#pragma once
// Injected faults, per drive and per command, as Station.ini gives them:
//   Fault1 = <command> <action> [after=N] [times=N]
//   <command>: any | admin:<op> | io:<op> | vendor:<op>/<sub> | scsi:<op> | ctrl:<code>
//              | lib:<procedure> (a procedure of the stand-in pretest library, named without its
//              leading underscore, any case; status=<b0>/<b1> then gives the status table's
//              bytes 0 and 1, each 00 to FF; the partitioning tool's steps on the drive's disk
//              count as procedures "volume<verb>", as lib:volumeassign)
//              (hexadecimal; <sub> is the low byte of command dword 12; vendor:<op> alone
//              matches every sub-code)
//   <action>:  status=<type>/<code>  the command completes with that NVMe status (SCSI: check
//                                    condition, hardware error)
//              hang                  no answer until the request is cancelled or times out
//              delay=<ms>            the answer comes that much later
//              drop                  the drive leaves the bus (every later request fails)
//              corrupt[=<offset>]    one byte of the data the command (or procedure) moves is
//                                    flipped (all bits): what a read brings back, or what the
//                                    drive takes of a write (the host's buffer stays as it
//                                    was); the byte at the offset (decimal, or hexadecimal
//                                    after 0x; 0 when none is given; the last byte when the
//                                    data is shorter); commands without data are left alone
//   after=N skips the first N matching commands; times=N fires N times at most (0: always).
//   dw14=<hex> limits an NVMe command's rule to commands whose dword 14 holds that value (the
//   flash address of the page commands).
// Examples: "Fault1 = vendor:C2/90 status=7/C1 after=1 times=1",
//           "Fault2 = lib:ZyrNVMeReadLba corrupt=100 times=1",
//           "Fault3 = vendor:C2/4E corrupt dw14=1".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/storage/CancelToken.h"

namespace sim {

enum class CommandKind : uint8_t { Any, Admin, Io, Vendor, Scsi, Control, Library };

// The code of a library procedure in fault rules: FNV-1a of its lower-cased name (without the
// leading underscore).
uint32_t LibraryProcedureCode(const std::string& name);

// What a device is about to carry out, as the fault rules see it.
struct CommandKey {
  CommandKind kind = CommandKind::Any;
  uint32_t code = 0;  // opcode, SCSI operation code or control code
  int sub = -1;       // vendor sub-code (command dword 12, low byte)
  int64_t dw14 = -1;  // command dword 14 of an NVMe command
};

enum class FaultAction : uint8_t { None, Status, Hang, Delay, Drop, Corrupt };

struct FaultRule {
  CommandKind kind = CommandKind::Any;
  uint32_t code = 0;
  int sub = -1;
  FaultAction action = FaultAction::None;
  uint8_t statusType = 0;
  uint8_t statusCode = 0;
  uint32_t delayMs = 0;
  uint32_t corruptAt = 0;  // byte offset of a corrupt rule
  int64_t dw14 = -1;       // only commands with this dword 14 (-1: any)
  uint32_t after = 0;
  uint32_t times = 0;
  std::string text;  // as written, for logs
};

// Parses one rule; false with a message naming what is wrong.
bool ParseFaultRule(const std::string& text, FaultRule* out, std::string* error);

// A corrupt rule applied to the data a command read: one byte flipped. Nothing for other rules
// or empty data.
void CorruptData(const FaultRule& rule, uint8_t* data, uint32_t length);

// The rules of one drive with their counters. Thread-safe; a drive without rules costs one
// load per command.
class FaultSet {
 public:
  void Add(const FaultRule& rule);
  bool Empty() const { return count_.load(std::memory_order_acquire) == 0; }
  // The action for this command (counting it), FaultAction::None when no rule fires.
  FaultRule Check(const CommandKey& key);

 private:
  struct Live {
    FaultRule rule;
    uint32_t seen = 0;
    uint32_t fired = 0;
  };
  mutable std::mutex mutex_;
  std::vector<Live> rules_;
  std::atomic<size_t> count_{0};
};

// How long a request may take and how it can be called off. The clock is read only when a
// command has to wait (a hang or delay rule): the time-out counts from that moment, which on
// this machine is the moment the request arrived.
struct ExecContext {
  using Clock = std::chrono::steady_clock;
  const plat::CancelToken* cancel = nullptr;
  Clock::time_point deadline = Clock::time_point::max();  // a fixed end, if any
  uint32_t seconds = 0;                                    // a time-out (0: none)

  // The smaller of two time-outs in seconds (0 = none).
  static ExecContext With(const plat::CancelToken* cancel, uint32_t seconds1, uint32_t seconds2 = 0);
  // Adds a time-out; the smaller one stays.
  void Limit(uint32_t s) {
    if (s && (!seconds || s < seconds)) seconds = s;
  }
  // The end of the request for a wait that starts now.
  Clock::time_point End(Clock::time_point now) const {
    if (!seconds) return deadline;
    Clock::time_point t = now + std::chrono::seconds(seconds);
    return t < deadline ? t : deadline;
  }
};

enum class WaitOutcome : uint8_t { Elapsed, Cancelled, TimedOut };

// Waits the given time (or without end when forever), returning early when the request is
// cancelled or its deadline passes.
WaitOutcome WaitInContext(const ExecContext& ctx, std::chrono::milliseconds time, bool forever);

}  // namespace sim
