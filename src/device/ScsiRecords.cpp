/*
 * Builds the SCSI command blocks and ATA register sets that StorageDevice sends, and reads ATA
 * registers back out of SCSI sense data. The builders do no I/O and keep no state: each starts
 * from a zeroed record and fills only the bytes its command needs. They do not check ranges, so a
 * value too wide for its field is cut and callers must bound it first. Transfer lengths written
 * here have to agree with the buffers StorageDevice passes along.
 */
#include "device/ScsiRecords.h"

namespace {

// SCSI fields are big-endian: 0x12345678 is stored as 12 34 56 78, the reverse of GetBe32.
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

// READ BUFFER and WRITE BUFFER differ only in opcode. A length of 0x010000 is stored as 01 00 00;
// ReadBuffer and WriteBuffer refuse lengths above 24 bits before coming here.
ScsiCdb BufferCdb(uint8_t op, uint8_t mode, uint8_t bufferId, uint32_t bytes) {
  ScsiCdb c;
  c.length = 10;
  c.bytes[0] = op;
  c.bytes[1] = mode;
  c.bytes[2] = bufferId;
  // Buffer offset 0 in bytes 3-5; transfer length (24 bits) in 6-8.
  c.bytes[6] = uint8_t(bytes >> 16);
  c.bytes[7] = uint8_t(bytes >> 8);
  c.bytes[8] = uint8_t(bytes);
  return c;
}

}  // namespace

ScsiCdb CdbReadCapacity16() {
  ScsiCdb c;
  c.length = 16;
  c.bytes[0] = 0x9E;
  c.bytes[1] = 0x10;
  // Low byte of the four-byte allocation length in bytes 10-13; it matches the 32-byte reply
  // buffer of ReadCapacity16.
  c.bytes[13] = 32;
  return c;
}

ScsiCdb CdbInquiry() {
  ScsiCdb c;
  c.length = 6;
  c.bytes[0] = 0x12;
  c.bytes[4] = 56;
  return c;
}

ScsiCdb CdbVendorInquiry() {
  ScsiCdb c;
  c.length = 6;
  c.bytes[0] = 0x12;
  c.bytes[3] = 0x55;
  // Asks for 46 bytes, the number VendorInquiry hands to its caller.
  c.bytes[4] = 0x2E;
  return c;
}

ScsiCdb CdbRead10(uint32_t lba, uint16_t blocks) {
  ScsiCdb c;
  c.length = 10;
  c.bytes[0] = 0x28;
  c.bytes[1] = 0x04;
  PutBe32(c.bytes + 2, lba);
  c.bytes[7] = uint8_t(blocks >> 8);
  c.bytes[8] = uint8_t(blocks);
  return c;
}

ScsiCdb CdbWrite10(uint8_t lun, uint32_t lba, uint16_t blocks) {
  ScsiCdb c;
  c.length = 10;
  c.bytes[0] = 0x2A;
  // The LUN sits in the top three bits, so LUN 1 gives 0x24.
  c.bytes[1] = uint8_t((lun << 5) | 0x04);
  PutBe32(c.bytes + 2, lba);
  c.bytes[7] = uint8_t(blocks >> 8);
  c.bytes[8] = uint8_t(blocks);
  return c;
}

ScsiCdb CdbReadBuffer(uint8_t mode, uint8_t bufferId, uint32_t bytes) {
  return BufferCdb(0x3C, mode, bufferId, bytes);
}

ScsiCdb CdbWriteBuffer(uint8_t mode, uint8_t bufferId, uint32_t bytes) {
  return BufferCdb(0x3B, mode, bufferId, bytes);
}

ScsiCdb CdbSatPassThrough(const AtaRequest& req) {
  const bool in = req.flags & kAtaDataIn;
  const bool out = req.flags & kAtaDataOut;
  const bool dma = req.flags & kAtaUseDma;
  const bool ext = req.flags & kAta48Bit;
  ScsiCdb c;
  c.length = 16;
  c.bytes[0] = 0x85;
  uint8_t proto;
  if (in) proto = dma ? 0x15 : 0x08;  // DMA in goes as protocol 10 with the extend bit
  else if (out) proto = dma ? 0x16 : 0x0A;
  else proto = 0x06;
  if (ext) proto |= 0x01;
  c.bytes[1] = proto;
  // The low bits say that the length is the sector count field, in blocks; 0x08 marks data from
  // the device and is clear for output.
  c.bytes[2] = in ? 0x2E : out ? 0x26 : 0x20;  // check condition always requested
  const AtaTaskFile& cur = req.current;
  const AtaTaskFile& prev = req.previous;
  // The high-order register bytes exist only for 48-bit commands; otherwise these stay zero.
  if (ext) {
    c.bytes[3] = prev.features;
    c.bytes[5] = prev.count;
    c.bytes[7] = prev.lbaLow;
    c.bytes[9] = prev.lbaMid;
    c.bytes[11] = prev.lbaHigh;
  }
  c.bytes[4] = cur.features;
  c.bytes[6] = cur.count;
  c.bytes[8] = cur.lbaLow;
  c.bytes[10] = cur.lbaMid;
  c.bytes[12] = cur.lbaHigh;
  c.bytes[13] = cur.device;
  c.bytes[14] = cur.command;
  return c;
}

ScsiCdb CdbSatIdentify() {
  ScsiCdb c;
  c.length = 16;
  c.bytes[0] = 0x85;
  c.bytes[1] = 0x08;
  c.bytes[2] = 0x2E;
  c.bytes[6] = 1;
  c.bytes[13] = 0xE0;
  c.bytes[14] = 0xEC;
  return c;
}

// The descriptor starts at byte 8 of the sense data, so at least 22 bytes must be readable. The
// LBA registers in out keep their old values.
void SatTaskFileFromSense(const uint8_t* sense, AtaTaskFile& out) {
  out.features = sense[11];  // error
  out.count = sense[13];
  out.device = sense[20];
  out.command = sense[21];  // status
}

AtaRequest AtaIdentifyRequest() {
  AtaRequest r;
  r.flags = kAtaDataIn;
  r.current.count = 1;
  r.current.device = 0xE0;
  r.current.command = 0xEC;
  return r;
}

AtaRequest AtaReadSectorsRequest(uint32_t lba, uint8_t count, bool useDma) {
  AtaRequest r;
  r.flags = useDma ? (kAtaDataIn | kAtaUseDma) : (kAtaDataIn | kAtaNoMultiple);
  r.current.count = count;
  r.current.lbaLow = uint8_t(lba);
  r.current.lbaMid = uint8_t(lba >> 8);
  r.current.lbaHigh = uint8_t(lba >> 16);
  // LBA bits 24-27 share the device register: 0x01234567 gives 67, 45, 23 and device 0xE1. Higher
  // bits are dropped.
  r.current.device = uint8_t(0xE0 | ((lba >> 24) & 0x0F));
  r.current.command = useDma ? 0xC8 : 0x20;
  return r;
}
