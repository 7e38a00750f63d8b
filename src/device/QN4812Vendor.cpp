// The vendor command set of QN4812: every operation is a row of kVendorCommandTable sent
// through the one encoder; plus the standard admin helpers of the class.
#include <cstring>
#include <vector>

#include "device/NvmeRecords.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"

namespace {
// 1 for success, 0 for failure, from a code of SendVendorCommand.
int OneOnSuccess(int code) { return code == kVendorOk ? 1 : 0; }
}  // namespace

// Common path of the vendor operations below: the table row for op supplies the opcode class and
// the result rule, EncodeVendorCommand builds the entry from op, length and params, and
// SendVendorCommand carries it out. The row's opcode only selects among the object's three opcode
// members, so a derived generation can change its opcodes without touching the table. A row whose
// opcode is neither write nor read goes out as non-data.
int QN4812::SendVendorOp(VendorOp op, void* buffer, uint32_t length, const VendorParams& params) {
  const VendorCommandSpec& spec = VendorSpec(op);
  VendorCommandTemplate t = EncodeVendorCommand(op, length, params);
  // The class's own opcode set (all three are the table's values unless a generation changes them).
  t.SetOpcode(spec.opcode == nvme_op::kVendorWrite ? opWrite_
              : spec.opcode == nvme_op::kVendorRead ? opRead_
                                                     : opNonData_);
  const int code = SendVendorCommand(buffer, length, t);
  // The two result rules are opposites: 0 means done for a plain operation but failure for a
  // OneOnSuccess one, which also drops the reason. A transport failure, 253, comes back as 253
  // from the first kind and as 0 from the second.
  return spec.result == VendorResultRule::OneOnSuccess ? OneOnSuccess(code) : code;
}

int QN4812::ResetCpu(uint32_t toRom) {
  VendorParams p;
  p.dw13 = toRom;
  return SendVendorOp(VendorOp::ResetCpu, nullptr, 0, p);
}

// No data phase: the target travels wholly in the parameters. The address bytes are packed low
// byte first, so address1 0x12 and address2 0x34 give dword 14 = 0x3412.
int QN4812::EraseBlock(uint16_t block, uint8_t address1, uint8_t address2, uint8_t mode) {
  VendorParams p;
  p.mode = mode;
  p.dw13 = block;
  p.dw14 = uint32_t(address1) | uint32_t(address2) << 8;
  return SendVendorOp(VendorOp::EraseBlock, nullptr, 0, p);
}

// These four carry neither data nor parameters, so the table row alone tells them apart.
int QN4812::WriteIndexBlock() { return SendVendorOp(VendorOp::WriteIndexBlock, nullptr, 0); }
int QN4812::ProgramProductionFlag() { return SendVendorOp(VendorOp::ProgramProductionFlag, nullptr, 0); }
int QN4812::ProgramEfuseKey() { return SendVendorOp(VendorOp::ProgramEfuseKey, nullptr, 0); }
int QN4812::ClearSmart() { return SendVendorOp(VendorOp::ClearSmart, nullptr, 0); }

// Dword 14 counts whole 512-byte units, so 4096 bytes give 8, while the transfer itself is given
// the length in bytes. The const_cast is needed because SendVendorOp takes one non-const pointer
// for both directions.
int QN4812::WriteRam(const void* data, uint32_t length, uint32_t address) {
  VendorParams p;
  p.dw13 = address;
  p.dw14 = length / 512;
  return SendVendorOp(VendorOp::WriteRam, const_cast<void*>(data), length, p);
}

// Packs block, page and p1 to p5 exactly as ReadFlashPage does, so the same arguments address the
// same page in both. Returns 1 or 0, not a vendor code.
int QN4812::WriteFlashPage(const void* data, uint32_t length, uint16_t block, uint16_t page, uint8_t p1,
                           uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t mode) {
  VendorParams p;
  p.mode = mode;
  p.dw13 = PackPageBlock(block, page);
  p.dw14 = PackPageAddress(p1, p2, p3, p4, p5);
  return SendVendorOp(VendorOp::WriteFlashPage, const_cast<void*>(data), length, p);
}

int QN4812::DownloadEfuseKey(const void* data, uint32_t length) {
  return SendVendorOp(VendorOp::DownloadEfuseKey, const_cast<void*>(data), length);
}

// Here the last mark is dword 14, unlike the MpispChunk operations, which merge it into the sector
// number in dword 13.
int QN4812::DownloadMpispBlock(const void* data, uint32_t length, uint32_t value, bool last) {
  VendorParams p;
  p.dw13 = value;
  p.dw14 = last ? 1 : 0;
  return SendVendorOp(VendorOp::MpispBlock, const_cast<void*>(data), length, p);
}

int QN4812::DownloadMpispChunked(const void* data, uint32_t length, uint32_t chunkSectors,
                                 uint32_t startSector) {
  // A chunk of no sectors would never move on through the image.
  if (!data || length == 0 || chunkSectors == 0 || chunkSectors > 0x7FFFFFu) return kVendorBadLength;
  // The upper bound on chunkSectors keeps this product in 32 bits: 0x7FFFFF * 512 is 0xFFFFFE00,
  // and one sector more would wrap to 0. It also lets the rounding of the tail below add 511
  // without wrapping.
  const uint32_t chunk = chunkSectors * 512;
  const uint8_t* image = static_cast<const uint8_t*>(data);
  // An image shorter than one chunk goes as a single MpispBlock, without startSector. One of
  // exactly a chunk enters the loop and is sent there as the last chunk.
  if (length < chunk) return DownloadMpispBlock(data, length, 0, false);
  uint32_t sent = 0;  // sectors
  for (;;) {
    // With length 70000 and 64-sector chunks (32768 bytes), sent takes the values 0, 64 and 128.
    // The first two passes send full chunks; at offset 65536 the rest is 4464 bytes, so that pass
    // is the last and goes out padded to 4608. The loop moves on only while more than a chunk
    // remains, so rest cannot underflow.
    const uint32_t at = sent * 512;
    const uint32_t rest = length - at;
    const bool last = rest <= chunk;
    VendorParams p;
    p.dw13 = (startSector + sent) | (last ? kMpispLastChunk : 0);
    if (!last) {
      const int code = SendVendorOp(VendorOp::MpispChunk, const_cast<uint8_t*>(image + at), chunk, p);
      // Stops at the first failed chunk; those already sent are not undone.
      if (code != kVendorOk) return code;
      sent += chunkSectors;
      continue;
    }
    // The last chunk goes rounded up to whole sectors, padded with zeros; the caller's buffer
    // ends with the image, so the padding is a copy of our own.
    const uint32_t padded = (rest + 511) / 512 * 512;
    std::vector<uint8_t> tail(padded, 0);
    std::memcpy(tail.data(), image + at, rest);
    return SendVendorOp(VendorOp::MpispChunk, tail.data(), padded, p);
  }
}

// For callers that cut the image themselves: they give the sector offset, mark the last packet and
// do any padding, since the length goes out as given. The offset must leave the kMpispLastChunk
// bits clear.
int QN4812::DownloadMpispPacket(const void* data, uint32_t length, uint32_t sectorOffset, bool last) {
  VendorParams p;
  p.dw13 = sectorOffset | (last ? kMpispLastChunk : 0);
  return SendVendorOp(VendorOp::MpispChunk, const_cast<void*>(data), length, p);
}

// Dword 13 repeats the length in bytes, not in sectors as WriteRam does. The result is 1 or 0.
int QN4812::ProgramSpiRom(const void* data, uint32_t length) {
  VendorParams p;
  p.dw13 = length;
  return SendVendorOp(VendorOp::ProgramSpiRom, const_cast<void*>(data), length, p);
}

int QN4812::DownloadBootIsp(const void* data, uint32_t length) {
  return SendVendorOp(VendorOp::DownloadBootIsp, const_cast<void*>(data), length);
}

int QN4812::DownloadIspPacket(const void* data, uint32_t length, uint32_t index) {
  VendorParams p;
  p.dw13 = index;
  return SendVendorOp(VendorOp::DownloadIspPacket, const_cast<void*>(data), length, p);
}

int QN4812::WriteMpInfo(const void* data, uint32_t length) {
  return SendVendorOp(VendorOp::WriteMpInfo, const_cast<void*>(data), length);
}

int QN4812::SendLightSwitchChange(const void* data, uint32_t length) {
  return SendVendorOp(VendorOp::SendLightSwitchChange, const_cast<void*>(data), length);
}

int QN4812::SetPsidMsid(const void* data, uint32_t length) {
  return SendVendorOp(VendorOp::SetPsidMsid, const_cast<void*>(data), length);
}

int QN4812::ReadFlashPage(void* buffer, uint32_t length, uint16_t block, uint16_t page, uint8_t p1,
                          uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t mode) {
  VendorParams p;
  p.mode = mode;
  p.dw13 = PackPageBlock(block, page);
  p.dw14 = PackPageAddress(p1, p2, p3, p4, p5);
  return SendVendorOp(VendorOp::ReadFlashPage, buffer, length, p);
}

// Differs from ReadFlashPage in its address packing, four raw bytes instead of p1 to p5, and in
// its result.
int QN4812::ReadFlashPageRaw(void* buffer, uint32_t length, uint16_t block, uint16_t page, uint8_t b0,
                             uint8_t b1, uint8_t b2, uint8_t b3, uint8_t mode) {
  VendorParams p;
  p.mode = mode;
  p.dw13 = PackPageBlock(block, page);
  p.dw14 = PackRawAddress(b0, b1, b2, b3);
  return SendVendorOp(VendorOp::ReadFlashPageRaw, buffer, length, p);
}

int QN4812::ReadRam(void* buffer, uint32_t length, uint32_t address) {
  VendorParams p;
  p.dw13 = address;
  p.dw14 = length / 512;
  return SendVendorOp(VendorOp::ReadRam, buffer, length, p);
}

int QN4812::ReadGlobalEraseCount(void* buffer, uint32_t length) {
  return SendVendorOp(VendorOp::ReadGlobalEraseCount, buffer, length);
}
int QN4812::ReadMpInfo(void* buffer, uint32_t length) { return SendVendorOp(VendorOp::ReadMpInfo, buffer, length); }
int QN4812::ReadDriveInfo(void* buffer, uint32_t length) {
  return SendVendorOp(VendorOp::ReadDriveInfo, buffer, length);
}
int QN4812::ReadFirmwareStatus(void* buffer, uint32_t length) {
  return SendVendorOp(VendorOp::ReadFirmwareStatus, buffer, length);
}
int QN4812::DoPretest(void* buffer, uint32_t length) { return SendVendorOp(VendorOp::DoPretest, buffer, length); }
int QN4812::ReadPcieConfig(void* buffer, uint32_t length) {
  return SendVendorOp(VendorOp::ReadPcieConfig, buffer, length);
}

// ---- Standard admin helpers ----

namespace {
// Dwords of a transfer length: the command counts dwords minus one.
constexpr uint32_t DwordsMinusOne(uint32_t length) { return length / 4 - 1; }

// Shared by both security directions: protocol in bits 31-24 and protocol-specific value in bits
// 23-8 of dword 10, so secp 1 with spsp 1 gives 0x01000100. Dword 11 is the length in bytes, not
// dwords.
NvmeCommand SecurityCommand(uint8_t opcode, uint16_t spsp, uint8_t secp, uint32_t length, uint32_t nsid) {
  NvmeCommand c;
  c.SetOpcode(opcode).SetNsid(nsid).SetCdw(10, uint32_t(secp) << 24 | uint32_t(spsp) << 8).SetCdw(11, length);
  return c;
}
}  // namespace

int QN4812::GetLogPage(void* buffer, uint8_t logId, uint32_t length, uint32_t nsid) {
  // A length below one dword would wrap the dword count into a 16 GB request.
  if (!buffer || length < 4) return kAdminNoBuffer;
  NvmeCommand c;
  // The zero-based count is split over two dwords, its low 16 bits high in dword 10 and the rest
  // in dword 11. 4096 bytes give 1023, so log 2 makes dword 10 0x03FF0002 and dword 11 0; 524288
  // bytes give 0x1FFFF, which puts 1 in dword 11.
  const uint32_t n = DwordsMinusOne(length);
  c.SetOpcode(nvme_op::kGetLogPage).SetNsid(nsid).SetCdw(10, (n << 16) | logId).SetCdw(11, n >> 16);
  return RunDataCommand(c, nullptr, buffer, length, true, kAdminCodes);
}

// The data pointer goes in the outgoing slot of RunDataCommand; SecurityReceive uses the incoming
// one after it.
int QN4812::SecuritySend(const void* data, uint16_t spsp, uint8_t secp, uint32_t length, uint32_t nsid) {
  if (!data || length == 0) return kAdminNoBuffer;
  return RunDataCommand(SecurityCommand(nvme_op::kSecuritySend, spsp, secp, length, nsid), data, nullptr,
                        length, true, kAdminCodes);
}

int QN4812::SecurityReceive(void* buffer, uint16_t spsp, uint8_t secp, uint32_t length, uint32_t nsid) {
  if (!buffer || length == 0) return kAdminNoBuffer;
  return RunDataCommand(SecurityCommand(nvme_op::kSecurityReceive, spsp, secp, length, nsid), nullptr,
                        buffer, length, true, kAdminCodes);
}

// Dword 10 stays zero, which in the NVMe standard selects LBA format 0 and no secure erase. The
// result follows SendFullCommand, so an error status is -1 here, not the 129 of the helpers above.
int QN4812::FormatNvm(uint32_t nsid) {
  uint32_t dw[16] = {};
  dw[0] = nvme_op::kFormatNvm;
  dw[1] = nsid;
  return SendFullCommand(nullptr, 0, dw, true);
}
