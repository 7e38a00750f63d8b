// The SCSI view of an NVMe drive, as the operating system's disk driver gives it: INQUIRY,
// READ CAPACITY, READ and WRITE of namespace 1, and the few housekeeping commands.
#include <algorithm>
#include <cstring>

#include "sim/core/Bytes.h"
#include "sim/drive/NvmeDrive.h"

namespace sim {

// Answers SCSI commands against namespace 1 by translating them into the drive's own state and
// NVMe block commands. A request first passes the fault rules, keyed by its opcode byte, then the
// presence check under the drive's lock, and only then reaches the opcode switch in Scsi. Reads
// and writes go on to Io as NVMe commands; the other opcodes are answered from identity fields and
// the block count.
ScsiResult NvmeDrive::ExecuteScsi(const ScsiCommand& cmd, const ExecContext& ctx) {
  if (!cmd.cdb || cmd.cdbLength == 0) return ScsiResult::Failed(TransportError::Invalid);
  CommandKey key{CommandKind::Scsi, cmd.cdb[0], -1};
  TransportError err;
  FaultRule f = ApplyFault(key, ctx, &err);
  if (err != TransportError::None) return ScsiResult::Failed(err);
  // Whatever status the rule carries, the host sees one fixed hardware-error sense.
  if (f.action == FaultAction::Status) return ScsiResult::Check(kSenseHardwareError, 0x44);
  std::lock_guard lock(mutex_);
  // Checked under the lock because power and drop changes are written under it, so the drive
  // cannot vanish between this test and the command.
  if (!powered_ || dropped_) return ScsiResult::Failed(TransportError::Gone);
  return Scsi(cmd);
}

// The caller must hold mutex_ and pass a CDB of at least one byte.
ScsiResult NvmeDrive::Scsi(const ScsiCommand& cmd) {
  const uint8_t* cdb = cmd.cdb;
  uint8_t* d = cmd.data;
  uint32_t n = cmd.length;
  // Clips the answer to the host's buffer and zeroes the rest of it; without a data-in buffer the
  // command still succeeds, with 0 bytes.
  auto reply = [&](const uint8_t* src, uint32_t size) {
    if (!cmd.dataIn || !d) return ScsiResult::Good(0);
    uint32_t k = std::min(size, n);
    std::memset(d, 0, n);
    std::memcpy(d, src, k);
    return ScsiResult::Good(k);
  };
  // Stays 0 when namespace 1 is missing or detached, which the cases below report as no medium or
  // zero capacity.
  uint64_t blocks = 0;
  if (auto it = namespaces_.find(1); it != namespaces_.end() && it->second.attached)
    blocks = it->second.blocks;

  switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
      return blocks ? ScsiResult::Good(0) : ScsiResult::Check(kSenseNotReady, kAscNoMedium);
    case 0x03: {  // REQUEST SENSE
      uint8_t s[18] = {0x70, 0, 0, 0, 0, 0, 0, 10};
      return reply(s, sizeof s);
    }
    case 0x12: {  // INQUIRY
      if (cmd.cdbLength < 6) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
      uint8_t buf[96] = {};
      if (cdb[1] & 1) {  // vital product data
        buf[1] = cdb[2];
        if (cdb[2] == 0x00) {
          buf[3] = 3;
          buf[4] = 0x00, buf[5] = 0x80, buf[6] = 0x83;
        } else if (cdb[2] == 0x80) {
          buf[3] = 20;
          PutPadded(buf + 4, 20, serial_);
        } else if (cdb[2] == 0x83) {
          buf[3] = 12;
          buf[4] = 0x01, buf[5] = 0x02, buf[7] = 8;
          // The identifier is a hash of the serial number, so a new serial also gives the disk a
          // new identifier.
          uint64_t eui = Fnv1a(serial_.data(), serial_.size());
          PutBe64(buf + 8, eui);
        } else {
          return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
        }
        return reply(buf, 4 + buf[3]);
      }
      buf[0] = 0x00;  // direct-access block device
      buf[2] = 0x06;
      buf[3] = 0x02;
      // Counts the bytes after this one: 96 - 5 = 91.
      buf[4] = 91;
      PutPadded(buf + 8, 8, "NVMe");
      PutPadded(buf + 16, 16, model_);
      // The field holds four characters, so a longer revision keeps its tail: "ABCD1234" gives
      // "1234".
      PutPadded(buf + 32, 4, firmware_.size() > 4 ? firmware_.substr(firmware_.size() - 4) : firmware_);
      return reply(buf, std::min<uint32_t>(96, uint32_t(cdb[3]) << 8 | cdb[4]));
    }
    case 0x25: {  // READ CAPACITY(10)
      uint8_t buf[8] = {};
      uint64_t last = blocks ? blocks - 1 : 0;
      // Reports the last block, not the count; one too large for 32 bits saturates to 0xFFFFFFFF,
      // telling the host to use READ CAPACITY(16).
      PutBe32(buf, last > 0xFFFFFFFEull ? 0xFFFFFFFFu : uint32_t(last));
      PutBe32(buf + 4, blocks ? 512 : 0);
      return reply(buf, 8);
    }
    case 0x9E: {  // SERVICE ACTION IN: READ CAPACITY(16)
      if ((cdb[1] & 0x1F) != 0x10) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
      uint8_t buf[32] = {};
      PutBe64(buf, blocks ? blocks - 1 : 0);
      PutBe32(buf + 8, blocks ? 512 : 0);
      return reply(buf, std::min<uint32_t>(32, Be32(cdb + 10)));
    }
    case 0x28:
    case 0x2A:
    case 0x88:
    case 0x8A: {  // READ / WRITE (10) and (16)
      bool write = cdb[0] == 0x2A || cdb[0] == 0x8A;
      bool ten = cdb[0] == 0x28 || cdb[0] == 0x2A;
      if (cmd.cdbLength < (ten ? 10 : 16)) return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
      uint64_t lba = ten ? Be32(cdb + 2) : Be64(cdb + 2);
      uint32_t count = ten ? Be16(cdb + 7) : Be32(cdb + 10);
      if (!blocks) return ScsiResult::Check(kSenseNotReady, kAscNoMedium);
      if (lba + count > blocks) return ScsiResult::Check(kSenseIllegalRequest, kAscLbaOutOfRange);
      // The product is taken in 64 bits so a large count cannot wrap past the length test, and the
      // transfer direction must match the opcode.
      if (uint64_t(count) * 512 > n || !d || cmd.dataIn == write)
        return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidField);
      NvmeCqe q;
      for (uint32_t done = 0; done < count;) {
        // An NVMe command carries a 16-bit, zero-based block count, so 70000 blocks go as 65536
        // and 4464, with 65535 and 4463 in dw[12]. A count of 0 skips the loop and succeeds.
        uint32_t k = std::min<uint32_t>(count - done, 0x10000);
        NvmeSqe c;
        c.dw[0] = write ? 0x01 : 0x02;
        c.dw[1] = 1;
        c.dw[10] = uint32_t(lba + done);
        c.dw[11] = uint32_t((lba + done) >> 32);
        c.dw[12] = k - 1;
        Io(c, d + uint64_t(done) * 512, k * 512, &q);
        if (q.StatusCode() || q.StatusType()) return ScsiResult::Check(kSenseMediumError, 0x11);
        done += k;
      }
      return ScsiResult::Good(count * 512);
    }
    case 0x1A: {  // MODE SENSE(6)
      // The first byte is the length of what follows it, 3, with no mode pages after the header.
      uint8_t buf[4] = {3, 0, 0, 0};
      return reply(buf, 4);
    }
    case 0x35:  // SYNCHRONIZE CACHE(10)
    case 0x91:
      return ScsiResult::Good(0);
    default:
      return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidOpcode);
  }
}

}  // namespace sim
