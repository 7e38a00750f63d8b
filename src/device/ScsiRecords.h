#pragma once
// SCSI and ATA request records: the station's SCSI request block, the SCSI and ATA
// pass-through records carried to the driver, and the CDBs of every built command.
#include <cstddef>
#include <cstdint>
#include <cstring>

// Status of a ScsiRequestBlock.
constexpr uint8_t kSrbPending = 0;
constexpr uint8_t kSrbDone = 1;
constexpr uint8_t kSrbFailed = 4;
constexpr uint8_t kSrbNoScsiPath = 0x82;        // neither bit 0 nor bit 1 of TransportFlags
constexpr uint8_t kSrbInvalidParameter = 0xE6;  // the control call failed with error 87

// Command kinds and direction flags of a ScsiRequestBlock.
constexpr uint8_t kSrbExecute = 2;
constexpr uint8_t kSrbDataIn = 0x08;
constexpr uint8_t kSrbDataOut = 0x10;
constexpr uint8_t kSenseLength = 32;

// A CDB with its length, as built for one command.
struct ScsiCdb {
  uint8_t bytes[16] = {};
  uint8_t length = 0;
};

// The SCSI request that callers fill and StorageDevice::ExecuteSrb carries out.
struct ScsiRequestBlock {
  uint8_t commandKind = kSrbExecute;
  uint8_t status = kSrbPending;  // out
  uint8_t hostAdapter = 0;
  uint8_t directionFlags = 0;  // kSrbDataIn, kSrbDataOut or 0
  uint8_t target = 0;
  uint8_t lun = 0;
  uint32_t dataLength = 0;
  void* data = nullptr;
  uint8_t senseLength = kSenseLength;
  uint8_t cdbLength = 0;
  uint8_t hostAdapterStatus = 0;  // out
  uint8_t targetStatus = 0;       // out: the SCSI status
  uint8_t cdb[16] = {};
  uint8_t sense[34] = {};

  ScsiRequestBlock& SetCdb(const ScsiCdb& c) {
    std::memcpy(cdb, c.bytes, sizeof cdb);
    cdbLength = c.length;
    return *this;
  }
  ScsiRequestBlock& SetDataIn(void* buf, uint32_t n) {
    data = buf; dataLength = n; directionFlags = n ? kSrbDataIn : 0;
    return *this;
  }
  ScsiRequestBlock& SetDataOut(const void* buf, uint32_t n) {
    data = const_cast<void*>(buf); dataLength = n; directionFlags = n ? kSrbDataOut : 0;
    return *this;
  }
};

// The pass-through records that carry the caller's data buffer by pointer use the natural
// layout of this build (64-bit pointers, natural alignment); offsets are checked below.

// SCSI pass-through with the caller's data buffer: 56-byte header, then 32 bytes of sense.
struct ScsiPassThroughDirect {
  uint16_t length;  // sizeof header: 56
  uint8_t scsiStatus;
  uint8_t pathId;
  uint8_t targetId;
  uint8_t lun;
  uint8_t cdbLength;
  uint8_t senseInfoLength;
  uint8_t dataIn;  // 1 data in, 0 otherwise
  uint32_t dataTransferLength;
  uint32_t timeOutValue;
  void* dataBuffer;
  uint32_t senseInfoOffset;
  uint8_t cdb[16];
};
static_assert(sizeof(ScsiPassThroughDirect) == 56);
static_assert(offsetof(ScsiPassThroughDirect, dataIn) == 8);
static_assert(offsetof(ScsiPassThroughDirect, dataTransferLength) == 12);
static_assert(offsetof(ScsiPassThroughDirect, timeOutValue) == 16);
static_assert(offsetof(ScsiPassThroughDirect, dataBuffer) == 24);
static_assert(offsetof(ScsiPassThroughDirect, senseInfoOffset) == 32);
static_assert(offsetof(ScsiPassThroughDirect, cdb) == 36);

struct ScsiPassThroughDirectWithSense {
  ScsiPassThroughDirect sptd;
  uint8_t sense[32];
};
static_assert(sizeof(ScsiPassThroughDirectWithSense) == 88);
static_assert(offsetof(ScsiPassThroughDirectWithSense, sense) == 56);

#pragma pack(push, 1)
// ATA task file registers in the order the pass-through carries them.
struct AtaTaskFile {
  uint8_t features = 0;
  uint8_t count = 0;
  uint8_t lbaLow = 0;
  uint8_t lbaMid = 0;
  uint8_t lbaHigh = 0;
  uint8_t device = 0;
  uint8_t command = 0;  // status on return
  uint8_t reserved = 0;
};
static_assert(sizeof(AtaTaskFile) == 8);
#pragma pack(pop)

// ATA pass-through with the caller's data buffer.
struct AtaPassThroughDirect {
  uint16_t length;  // sizeof: 48
  uint16_t ataFlags;
  uint8_t pathId;
  uint8_t targetId;
  uint8_t lun;
  uint8_t reservedAsUchar;
  uint32_t dataTransferLength;
  uint32_t timeOutValue;
  uint32_t reservedAsUlong;
  void* dataBuffer;
  AtaTaskFile previousTaskFile;
  AtaTaskFile currentTaskFile;
};
static_assert(sizeof(AtaPassThroughDirect) == 48);
static_assert(offsetof(AtaPassThroughDirect, dataTransferLength) == 8);
static_assert(offsetof(AtaPassThroughDirect, dataBuffer) == 24);
static_assert(offsetof(AtaPassThroughDirect, previousTaskFile) == 32);
static_assert(offsetof(AtaPassThroughDirect, currentTaskFile) == 40);

// ATA pass-through flags.
constexpr uint16_t kAtaDrdyRequired = 0x01;
constexpr uint16_t kAtaDataIn = 0x02;
constexpr uint16_t kAtaDataOut = 0x04;
constexpr uint16_t kAta48Bit = 0x08;
constexpr uint16_t kAtaUseDma = 0x10;
constexpr uint16_t kAtaNoMultiple = 0x20;

// One ATA command: flags and the current and previous task file.
struct AtaRequest {
  uint16_t flags = 0;
  AtaTaskFile current;
  AtaTaskFile previous;
};

// The ATA commands the station builds.
AtaRequest AtaIdentifyRequest();
AtaRequest AtaReadSectorsRequest(uint32_t lba, uint8_t count, bool useDma);

// CDBs of the built SCSI commands.
ScsiCdb CdbReadCapacity16();
ScsiCdb CdbInquiry();
ScsiCdb CdbVendorInquiry();
ScsiCdb CdbRead10(uint32_t lba, uint16_t blocks);
ScsiCdb CdbWrite10(uint8_t lun, uint32_t lba, uint16_t blocks);
ScsiCdb CdbReadBuffer(uint8_t mode, uint8_t bufferId, uint32_t bytes);
ScsiCdb CdbWriteBuffer(uint8_t mode, uint8_t bufferId, uint32_t bytes);
// ATA PASS-THROUGH(16) for an ATA request (USB-to-SATA bridges).
ScsiCdb CdbSatPassThrough(const AtaRequest& req);
ScsiCdb CdbSatIdentify();
// Takes the returned error, count, device and status out of an ATA status return descriptor.
void SatTaskFileFromSense(const uint8_t* sense, AtaTaskFile& out);

// Big-endian helpers for SCSI fields.
inline uint32_t GetBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t GetBe64(const uint8_t* p) { return uint64_t(GetBe32(p)) << 32 | GetBe32(p + 4); }
