/*
 * Wraps SCSI and NVMe commands in pass-through records, sends them through StorageBackend::Control
 * and unpacks the answer from the same buffer, which serves as input and output. A test opens a
 * device, passes the handle to Scsi or Miniport, and closes it itself. Both helpers keep the
 * control request's error apart from the device's own status, and read the reply fields only when
 * that error is 0.
 */
#pragma once
// Test helpers that build the request records a host sends (native layouts of this build) and
// carry them to a machine, so the tests talk to the simulated devices as the station would.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage/StorageBackend.h"
#include "platform/storage/StorageCodes.h"
#include "sim/core/Bytes.h"
#include "sim/drive/Nvme.h"

namespace simtest {

struct ScsiReply {
  uint32_t error = 0;   // control request error
  // Stays 0xFF when the control request fails, so such a reply cannot pass for status 0.
  uint8_t status = 0xFF;  // SCSI status
  uint8_t senseKey = 0;
  uint32_t transferred = 0;
};

// Lays out a 56-byte header followed by 32 bytes of sense data. The record carries the address of
// data, not a copy, so the buffer must hold length bytes until Control returns.
inline ScsiReply Scsi(plat::StorageBackend& b, int64_t h, std::vector<uint8_t> cdb, uint8_t* data,
                      uint32_t length, bool dataIn, const plat::CancelToken* cancel = nullptr,
                      uint32_t timeout = 0) {
  uint8_t rec[56 + 32] = {};
  sim::PutLe16(rec, 56);
  rec[6] = uint8_t(cdb.size());
  rec[7] = 32;
  rec[8] = dataIn ? 1 : 0;
  sim::PutLe32(rec + 12, length);
  sim::PutLe32(rec + 16, timeout);
  sim::PutLe64(rec + 24, reinterpret_cast<uintptr_t>(data));
  sim::PutLe32(rec + 32, 56);
  // The CDB field holds 16 bytes, so cdb must not be longer.
  std::memcpy(rec + 36, cdb.data(), cdb.size());
  plat::ControlRequest r;
  r.code = plat::IOCTL_SCSI_PASS_THROUGH_DIRECT;
  r.in = rec;
  r.inSize = sizeof rec;
  r.out = rec;
  r.outSize = sizeof rec;
  static const plat::CancelToken never;
  r.cancel = cancel ? cancel : &never;
  uint32_t returned = 0;
  ScsiReply s;
  s.error = b.Control(h, r, &returned);
  if (s.error == 0) {
    s.status = rec[2];
    s.senseKey = rec[56 + 2] & 0xF;
    s.transferred = sim::Le32(rec + 12);
  }
  return s;
}

// The block address and the count are big-endian: a count of 0x0102 puts 1 in byte 7 and 2 in byte
// 8.
inline std::vector<uint8_t> Cdb10(uint8_t op, uint32_t lba, uint16_t count) {
  std::vector<uint8_t> c(10, 0);
  c[0] = op;
  sim::PutBe32(c.data() + 2, lba);
  c[7] = uint8_t(count >> 8);
  c[8] = uint8_t(count);
  return c;
}

struct NvmeReply {
  uint32_t error = 0;
  sim::NvmeCqe cqe;
  // A vendor status such as type 7 code C0 is not Ok here.
  bool Ok() const { return error == 0 && cqe.StatusCode() == 0 && cqe.StatusType() == 0; }
};

// One "NvmeMini" (or "ZyrCtrl ") miniport record with its data area.
inline NvmeReply Miniport(plat::StorageBackend& b, int64_t h, const sim::NvmeSqe& cmd, uint8_t* data,
                          uint32_t length, bool admin = true, const char* signature = "NvmeMini",
                          uint32_t code = 0xE0002000, const plat::CancelToken* cancel = nullptr,
                          uint32_t timeout = 0) {
  // Offsets in the record: 28 bytes of control header, the command at 52, the 16-byte completion
  // at 116 (52 + 64) and the data at 152. The length at 24 counts what follows the header: 153 +
  // length - 28 = length + 125.
  std::vector<uint8_t> rec(153 + length, 0);
  sim::PutLe32(rec.data(), 28);
  std::memcpy(rec.data() + 4, signature, 8);
  sim::PutLe32(rec.data() + 12, timeout);
  sim::PutLe32(rec.data() + 16, code);
  sim::PutLe32(rec.data() + 24, length + 125);
  std::memcpy(rec.data() + 52, cmd.dw, 64);
  // The low two bits of an NVMe opcode give its transfer direction.
  sim::PutLe32(rec.data() + 132, std::string(signature) == "ZyrCtrl " ? 3 : cmd.Opcode() & 3);
  sim::PutLe32(rec.data() + 136, admin ? 0 : 1);
  sim::PutLe32(rec.data() + 140, length);
  if (data && length) std::memcpy(rec.data() + 152, data, length);
  plat::ControlRequest r;
  r.code = plat::IOCTL_SCSI_MINIPORT;
  r.in = rec.data();
  r.inSize = uint32_t(rec.size());
  r.out = rec.data();
  r.outSize = uint32_t(rec.size());
  static const plat::CancelToken never;
  r.cancel = cancel ? cancel : &never;
  uint32_t returned = 0;
  NvmeReply n;
  n.error = b.Control(h, r, &returned);
  if (n.error == 0) {
    std::memcpy(n.cqe.dw, rec.data() + 116, 16);
    if (data && length) std::memcpy(data, rec.data() + 152, length);
  }
  return n;
}

inline sim::NvmeSqe IdentifyCmd(bool controller, uint32_t nsid = 1) {
  sim::NvmeSqe c;
  c.dw[0] = 0x06;
  c.dw[1] = controller ? 0 : nsid;
  c.dw[10] = controller ? 1 : 0;
  return c;
}

// Does not end the test: a failed open returns -1, which callers detect by its sign.
inline int64_t OpenOrDie(plat::StorageBackend& b, const std::string& name) {
  int64_t h = 0;
  return b.Open(name, &h) == 0 ? h : -1;
}

}  // namespace simtest
