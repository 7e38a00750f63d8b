/*
 * Answers the SCSI commands sent to the board in three stages: a command without a CDB or to a
 * dropped board fails as a transport error, then the slot's fault rules act, then the opcode is
 * served. Only the power command touches the carried drive; the other replies are built from
 * constants.
 */
#include "sim/powerboard/PowerBoard.h"

#include <algorithm>
#include <cstring>

#include "sim/core/Bytes.h"
#include "sim/drive/NvmeDrive.h"

namespace sim {

PowerBoard::PowerBoard(NvmeDrive* drive, const std::vector<FaultRule>& faults) : drive_(drive) {
  for (const FaultRule& f : faults)
    if (f.kind == CommandKind::Scsi) faults_.Add(f);
}

ScsiResult PowerBoard::ExecuteScsi(const ScsiCommand& cmd, const ExecContext& ctx) {
  if (!cmd.cdb || cmd.cdbLength == 0) return ScsiResult::Failed(TransportError::Invalid);
  if (gone_) return ScsiResult::Failed(TransportError::Gone);
  const uint8_t* c = cmd.cdb;
  if (!faults_.Empty()) {
    FaultRule f = faults_.Check({CommandKind::Scsi, c[0], -1});
    WaitOutcome w = WaitOutcome::Elapsed;
    switch (f.action) {
      case FaultAction::Status: return ScsiResult::Check(kSenseHardwareError, 0x44);
      case FaultAction::Hang: w = WaitInContext(ctx, std::chrono::milliseconds(0), true); break;
      case FaultAction::Delay: w = WaitInContext(ctx, std::chrono::milliseconds(f.delayMs), false); break;
      // The drop sticks: nothing here clears gone_ again, so later commands fail as Gone before
      // the rules are checked.
      case FaultAction::Drop: gone_ = true; return ScsiResult::Failed(TransportError::Gone);
      default: break;
    }
    if (w == WaitOutcome::Cancelled) return ScsiResult::Failed(TransportError::Cancelled);
    // A hang never reaches the opcode: unless cancelled it ends as TimedOut, while a delay that
    // runs out goes on to the command.
    if (w == WaitOutcome::TimedOut || f.action == FaultAction::Hang) return ScsiResult::Failed(TransportError::TimedOut);
  }
  auto reply = [&](const uint8_t* bytes, uint32_t size) {
    if (!cmd.dataIn || !cmd.data) return ScsiResult::Good(0);
    // The whole buffer is zeroed first: with 64 bytes of room, a 36-byte reply leaves 28 zero
    // bytes behind it and reports 36.
    std::memset(cmd.data, 0, cmd.length);
    const uint32_t k = std::min(size, cmd.length);
    std::memcpy(cmd.data, bytes, k);
    return ScsiResult::Good(k);
  };
  switch (c[0]) {
    case 0x00: return ScsiResult::Good(0);
    case 0x12: {
      uint8_t b[kReplyLength] = {};
      b[2] = 6, b[3] = 2, b[4] = kReplyLength - 5;
      PutPadded(b + 8, 8, "ZYR");
      PutPadded(b + 16, 16, "QNPWR764");
      PutPadded(b + 32, 4, "0100");
      return reply(b, std::min<uint32_t>(kReplyLength, c[4] ? c[4] : kReplyLength));
    }
    case kOpPower: {
      if (cmd.cdbLength < 12 || c[1] != kSubPower || c[3] != 0xFF || c[2] > 1)
        return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
      if (drive_) drive_->SetPowered(c[2] == 1);
      ++powerCommands_;
      uint8_t b[kReplyLength] = {};
      b[0] = c[2];  // the state now
      return reply(b, sizeof b);
    }
    default: return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidOpcode);
  }
}

}  // namespace sim
