/*
 * Carries NVMe commands and slot GPIO requests to one drive inside SCSI buffer commands, and
 * answers or forwards ordinary SCSI commands. An exchange starts when a 1024-byte block is stored
 * through id 0, moves data through id 1 and, for an NVMe command, ends with the status read
 * through id 2. The block, the pending kind and the run and validity flags persist between those
 * calls, so the order matters. NVMe results travel in the status block, while SCSI errors report
 * malformed steps or a lost transport.
 */
#include "sim/bridge/UsbBridge.h"

#include <algorithm>
#include <cstring>

#include "sim/core/Bytes.h"

namespace sim {

UsbBridge::UsbBridge(NvmeDrive* drive, uint32_t portId, std::string serial)
    : drive_(drive), portId_(portId), serial_(std::move(serial)) {}

ScsiResult UsbBridge::ExecuteScsi(const ScsiCommand& cmd, const ExecContext& ctx) {
  if (!cmd.cdb || cmd.cdbLength == 0) return ScsiResult::Failed(TransportError::Invalid);
  if (drive_->Dropped()) return ScsiResult::Failed(TransportError::Gone);
  const uint8_t* cdb = cmd.cdb;
  if (cdb[0] == 0x3B || cdb[0] == 0x3C) {
    if (cmd.cdbLength < 10 || cdb[1] != 0xFF) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
    // The lock guards the exchange state and stays held while an NVMe command runs, so another
    // buffer command waits for it. Commands handled below take no lock.
    std::lock_guard lock(mutex_);
    return cdb[0] == 0x3B ? WriteBuffer(cdb[2], cmd, ctx) : ReadBuffer(cdb[2], cmd, ctx);
  }
  if (cdb[0] == 0x12) {  // the bridge's own INQUIRY
    uint8_t buf[96] = {};
    buf[2] = 0x06;
    buf[3] = 0x02;
    buf[4] = 91;
    PutPadded(buf + 8, 8, "NVMe");
    PutPadded(buf + 16, 16, "USB-NVMe Bridge");
    PutPadded(buf + 32, 4, "0100");
    if (!cmd.dataIn || !cmd.data) return ScsiResult::Good(0);
    // The reply is cut to the smallest of 96, the host's buffer and the CDB's allocation length:
    // with a 36-byte allocation, 36 bytes are copied and the rest of the buffer stays zero.
    uint32_t k = std::min<uint32_t>({96, cmd.length, uint32_t(cdb[3]) << 8 | cdb[4]});
    std::memset(cmd.data, 0, cmd.length);
    std::memcpy(cmd.data, buf, k);
    return ScsiResult::Good(k);
  }
  if (!drive_->Powered()) {  // the bridge answers, the slot behind it is dark
    if (cdb[0] == 0x9E || cdb[0] == 0x25) {
      if (cmd.dataIn && cmd.data) std::memset(cmd.data, 0, cmd.length);
      return ScsiResult::Good(cmd.dataIn ? std::min<uint32_t>(cmd.length, cdb[0] == 0x25 ? 8 : 32) : 0);
    }
    return ScsiResult::Check(kSenseNotReady, kAscNoMedium);
  }
  return drive_->ExecuteScsi(cmd, ctx);
}

ScsiResult UsbBridge::WriteBuffer(uint8_t id, const ScsiCommand& cmd, const ExecContext& ctx) {
  if (cmd.dataIn || (cmd.length && !cmd.data)) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
  if (id == 0) {
    if (cmd.length < kBlockSize) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
    std::memcpy(block_, cmd.data, kBlockSize);
    // A new block replaces any exchange still pending. Byte 68 values 0 and 1 choose an NVMe
    // queue; 2 and above name a GPIO item.
    pending_ = block_[68] >= 2 ? Pending::Gpio : Pending::Command;
    ran_ = false;
    valid_ = false;
    return ScsiResult::Good(kBlockSize);
  }
  if (id != 1) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
  if (pending_ == Pending::Gpio) {
    if (cmd.length < 6 || std::memcmp(cmd.data, "GPIO", 4) != 0)
      return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
    uint8_t item = block_[68];
    uint16_t value = Le16(cmd.data + 4);
    // Only the power item changes the drive; the before-off item is accepted without effect. A
    // refused item returns before the reset below, so it stays pending.
    if (item == kItemPower) drive_->SetPowered(value != 0);
    else if (item != kItemBeforeOff) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
    pending_ = Pending::None;
    return ScsiResult::Good(cmd.length);
  }
  if (pending_ != Pending::Command) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
  return RunPending(cmd.data, cmd.length, ctx);
}

ScsiResult UsbBridge::ReadBuffer(uint8_t id, const ScsiCommand& cmd, const ExecContext& ctx) {
  if (!cmd.dataIn || !cmd.data) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
  std::memset(cmd.data, 0, cmd.length);
  if (id == 1) {
    if (pending_ == Pending::Gpio) {
      GpioReply(cmd.data, cmd.length);
      pending_ = Pending::None;
      return ScsiResult::Good(cmd.length);
    }
    if (pending_ != Pending::Command || ran_) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
    uint8_t op = block_[0];
    // Bit 1 of an NVMe opcode marks a transfer to the host: Identify (0x06) fills the buffer,
    // while Write (0x01) runs without data and leaves it zeroed.
    bool readsData = (op & 2) != 0;
    return readsData ? RunPending(cmd.data, cmd.length, ctx) : RunPending(nullptr, 0, ctx);
  }
  if (id == 2) {
    if (cmd.length < 24) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
    // A command that had no data phase runs here, on the status read. One already run is only
    // reported, so it never executes twice.
    if (pending_ == Pending::Command && !ran_) {
      ScsiResult r = RunPending(nullptr, 0, ctx);
      if (r.error != TransportError::None) return r;
    }
    std::memcpy(cmd.data, "NVMe", 4);
    cmd.data[4] = valid_ ? 1 : 0;
    if (valid_) std::memcpy(cmd.data + 8, completion_.dw, 16);
    pending_ = Pending::None;
    return ScsiResult::Good(cmd.length);
  }
  return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
}

ScsiResult UsbBridge::RunPending(uint8_t* data, uint32_t length, const ExecContext& ctx) {
  NvmeSqe sqe;
  std::memcpy(sqe.dw, block_, 64);
  uint32_t seconds = Le32(block_ + 64);
  ExecContext c = ctx;
  c.Limit(seconds);
  // Set before execution, so a command that fails in transport is not repeated by a later status
  // read, which then reports no valid completion.
  ran_ = true;
  valid_ = false;
  if (!drive_->Powered()) return ScsiResult::Good(length);  // the status block tells
  NvmeOutcome o = drive_->Execute(block_[68] == 1 ? NvmeQueue::Io : NvmeQueue::Admin, sqe, data,
                                  length, c);
  // These errors fail the SCSI command itself. Any other outcome without a completion returns Good
  // and shows up as a clear valid bit in the status block.
  if (o.error == TransportError::Cancelled || o.error == TransportError::TimedOut ||
      (o.error == TransportError::Gone && drive_->Dropped()))
    return ScsiResult::Failed(o.error);
  if (o.Carried()) {
    valid_ = true;
    completion_ = o.cqe;
  }
  return ScsiResult::Good(length);
}

void UsbBridge::GpioReply(uint8_t* out, uint32_t length) {
  uint8_t r[64] = {};
  std::memcpy(r, "GPIO", 4);
  switch (block_[68]) {
    case kItemPower:
      r[4] = drive_->Powered() ? 1 : 0;
      break;
    case kItemProbe:
      r[4] = drive_->Present() ? 1 : 0;
      break;
    case kItemLocation:
      PutLe32(r + 4, portId_);
      std::memcpy(r + 8, "PORT", 4);
      PutLe32(r + 12, portId_);
      break;
    case kItemSerial: {
      // At most 30 characters from offset 13 end at byte 42, inside the 64-byte reply.
      size_t n = std::min<size_t>(serial_.size(), 30);
      std::memcpy(r + 13, serial_.data(), n);
      break;
    }
    default:
      break;
  }
  std::memcpy(out, r, std::min<uint32_t>(length, sizeof r));
}

}  // namespace sim
