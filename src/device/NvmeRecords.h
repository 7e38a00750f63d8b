#pragma once
// Request records of the NVMe paths: the miniport record in which every NVMe command and
// "ZyrCtrl " control request travels, the "IntelNvm" request, the inbox driver's protocol
// command, property query and firmware requests, and the bridge tunnel blocks.
// All are wire formats: packed, little-endian, offsets checked below.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "device/NvmeCommand.h"

#pragma pack(push, 1)

// The miniport control header (28 bytes) that begins every miniport request.
struct SrbIoControl {
  uint32_t headerLength;  // 28
  char signature[8];      // "NvmeMini", "ZyrCtrl ", "IntelNvm"
  uint32_t timeout;       // seconds
  uint32_t controlCode;
  uint32_t returnCode;
  uint32_t length;  // bytes after the header
};
static_assert(sizeof(SrbIoControl) == 28);

// The NVMe command record; data (and meta-data) follow at offset 152.
struct NvmePassThroughRecord {
  SrbIoControl srb;
  uint8_t vendorSpecific[24];
  NvmeCommand command;
  NvmeCompletion completion;
  uint32_t direction;  // NvmeDirection
  uint32_t queue;      // 0 admin, 1 I/O
  uint32_t dataLength;  // data + meta-data
  uint32_t metaDataLength;
  uint32_t returnBufferLength;
};
static_assert(sizeof(NvmePassThroughRecord) == 152);
static_assert(offsetof(NvmePassThroughRecord, command) == 52);
static_assert(offsetof(NvmePassThroughRecord, completion) == 116);
static_assert(offsetof(NvmePassThroughRecord, direction) == 132);
static_assert(offsetof(NvmePassThroughRecord, queue) == 136);
static_assert(offsetof(NvmePassThroughRecord, dataLength) == 140);
static_assert(offsetof(NvmePassThroughRecord, returnBufferLength) == 148);

// The "IntelNvm" pass-through request; data at offset 164.
struct IntelNvmRequest {
  SrbIoControl srb;  // "IntelNvm", code 0xF0002808, length = data + 136
  uint8_t version;   // 1
  uint8_t pathId;
  uint8_t reserved0[2];
  uint32_t cdw0;
  uint32_t nsid;
  uint32_t cdw2to9[8];
  uint32_t cdw10to15[6];
  uint32_t ioQueue;  // 1 I/O, 0 admin
  uint8_t reserved1[16];
  uint32_t dataOffset;  // 164
  uint32_t dataLength;
  uint8_t reserved2[40];
};
static_assert(sizeof(IntelNvmRequest) == 164);
static_assert(offsetof(IntelNvmRequest, version) == 28);
static_assert(offsetof(IntelNvmRequest, pathId) == 29);
static_assert(offsetof(IntelNvmRequest, cdw0) == 32);
static_assert(offsetof(IntelNvmRequest, cdw10to15) == 72);
static_assert(offsetof(IntelNvmRequest, ioQueue) == 96);
static_assert(offsetof(IntelNvmRequest, dataOffset) == 116);
static_assert(offsetof(IntelNvmRequest, dataLength) == 120);

// The inbox driver's protocol command: command at 80, error info at 144, data at 208.
struct StorageProtocolCommand {
  uint32_t version;   // 1
  uint32_t length;    // 84
  uint32_t protocolType;  // 3 NVMe
  uint32_t flags;     // 0x80000000 adapter request
  uint32_t returnStatus;
  uint32_t errorCode;
  uint32_t commandLength;    // 64
  uint32_t errorInfoLength;  // 64
  uint32_t dataToDeviceTransferLength;
  uint32_t dataFromDeviceTransferLength;
  uint32_t timeOutValue;
  uint32_t errorInfoOffset;  // 144
  uint32_t dataToDeviceBufferOffset;
  uint32_t dataFromDeviceBufferOffset;
  uint32_t commandSpecific;  // 1 admin, 2 I/O
  uint32_t reserved0;
  uint32_t fixedProtocolReturnData;
  uint32_t reserved1[3];
};
static_assert(sizeof(StorageProtocolCommand) == 80);
static_assert(offsetof(StorageProtocolCommand, timeOutValue) == 40);
static_assert(offsetof(StorageProtocolCommand, errorInfoOffset) == 44);
static_assert(offsetof(StorageProtocolCommand, commandSpecific) == 56);
constexpr uint32_t kProtocolCommandOffset = 80;
constexpr uint32_t kProtocolErrorInfoOffset = 144;
constexpr uint32_t kProtocolDataOffset = 208;
constexpr uint32_t kProtocolExtra = 212;  // buffer = data length + 212

// Protocol-specific data of a property query (40 bytes).
struct StorageProtocolSpecificData {
  uint32_t protocolType;  // 3 NVMe
  uint32_t dataType;      // 1 Identify, 2 log page
  uint32_t requestValue;
  uint32_t requestSubValue;
  uint32_t protocolDataOffset;  // from the start of this block: 40
  uint32_t protocolDataLength;
  uint32_t fixedProtocolReturnData;
  uint32_t requestSubValue2;
  uint32_t requestSubValue3;
  uint32_t requestSubValue4;
};
static_assert(sizeof(StorageProtocolSpecificData) == 40);

// A property query with protocol-specific data; the reply (version, size, the same
// protocol-specific block) comes back in the same buffer, data at 48.
struct StoragePropertyQueryProtocol {
  uint32_t propertyId;  // 49 adapter, 50 device protocol-specific
  uint32_t queryType;   // 0 standard
  StorageProtocolSpecificData protocol;
};
static_assert(sizeof(StoragePropertyQueryProtocol) == 48);
constexpr uint32_t kPropertyDataOffset = 48;
constexpr uint32_t kPropertyExtra = 52;  // buffer = data length + 52

// The storage device descriptor (property 0): bus type at 28.
struct StorageDeviceDescriptor {
  uint32_t version;
  uint32_t size;
  uint8_t deviceType;
  uint8_t deviceTypeModifier;
  uint8_t removableMedia;
  uint8_t commandQueueing;
  uint32_t vendorIdOffset;
  uint32_t productIdOffset;
  uint32_t productRevisionOffset;
  uint32_t serialNumberOffset;
  uint32_t busType;
  uint32_t rawPropertiesLength;
};
static_assert(sizeof(StorageDeviceDescriptor) == 36);
static_assert(offsetof(StorageDeviceDescriptor, busType) == 28);

// Firmware requests of the inbox driver.
struct StorageFirmwareInfoQuery {
  uint32_t version;  // 16
  uint32_t size;     // 16
  uint32_t flags;    // 1 controller
  uint32_t reserved;
};
static_assert(sizeof(StorageFirmwareInfoQuery) == 16);
constexpr uint32_t kFirmwareInfoReplySize = 248;  // 24 bytes and 7 slots of 32

struct StorageFirmwareActivate {
  uint32_t version;  // 16
  uint32_t size;     // 16
  uint32_t flags;    // 1 controller
  uint8_t slot;      // 1
  uint8_t reserved[3];
};
static_assert(sizeof(StorageFirmwareActivate) == 16);

struct StorageFirmwareDownload {
  uint32_t version;  // 40
  uint32_t size;     // data length + 40
  uint32_t flags;    // 1 controller
  uint8_t slot;      // 1
  uint8_t reserved[3];
  uint64_t offset;
  uint64_t bufferSize;
};
static_assert(sizeof(StorageFirmwareDownload) == 32);
static_assert(offsetof(StorageFirmwareDownload, offset) == 16);
constexpr uint32_t kFirmwareDownloadExtra = 40;

// Bridge tunnel: the command block (WRITE BUFFER id 0) and the status block (READ BUFFER id 2).
constexpr uint32_t kBridgeBlockSize = 1024;

struct BridgeCommandBlock {
  NvmeCommand command;
  uint32_t timeout;  // seconds
  uint8_t queue;     // 0 admin, 1 I/O; the GPIO requests put their item here
  uint8_t reserved[kBridgeBlockSize - 69] = {};
};
static_assert(sizeof(BridgeCommandBlock) == kBridgeBlockSize);
static_assert(offsetof(BridgeCommandBlock, timeout) == 64);
static_assert(offsetof(BridgeCommandBlock, queue) == 68);

struct BridgeStatusBlock {
  char signature[4];  // "NVMe"
  uint8_t flags;      // bit 0: completion valid
  uint8_t reserved0[3];
  NvmeCompletion completion;
  uint8_t reserved1[kBridgeBlockSize - 24] = {};
};
static_assert(sizeof(BridgeStatusBlock) == kBridgeBlockSize);
static_assert(offsetof(BridgeStatusBlock, completion) == 8);

// GPIO reply ("GPIO" at 0): value at 4, location at 4-7, "PORT" at 8 with the port id at
// 12-15, serial number of 30 bytes from 13.
namespace bridge_gpio {
constexpr uint8_t kSlotPower = 2;
constexpr uint8_t kProbe = 4;
constexpr uint8_t kBeforePowerOff = 5;
constexpr uint8_t kLocation = 6;
constexpr uint8_t kSerial = 7;
constexpr size_t kValueOffset = 4;
constexpr size_t kPortTagOffset = 8;
constexpr size_t kPortIdOffset = 12;
constexpr size_t kSerialOffset = 13;
constexpr size_t kSerialLength = 30;
}  // namespace bridge_gpio

#pragma pack(pop)

// Miniport control codes and signatures.
constexpr uint32_t kNvmeMiniCommandCode = 0xE0002000;
constexpr uint32_t kIntelNvmCode = 0xF0002808;
constexpr uint32_t kCtrlGetLocation = 0xE0001C00;
constexpr uint32_t kCtrlStopDriver = 0xE0001C10;
constexpr uint32_t kCtrlResumeDriver = 0xE0001C14;
constexpr uint32_t kCtrlGetPciId = 0xE0001C28;
constexpr uint32_t kCtrlGetMaxPayload = 0xE0001E44;
constexpr char kSigNvmeMini[9] = "NvmeMini";
constexpr char kSigZyrCtrl[9] = "ZyrCtrl ";
constexpr char kSigIntelNvm[9] = "IntelNvm";

// One NVMe command record with its data area: allocated as data + meta-data + 153 bytes,
// zero-filled. Allocation failure leaves it empty (Ok() false), never throws.
class NvmeRecordBuffer {
 public:
  static constexpr size_t kExtra = 153;

  explicit NvmeRecordBuffer(size_t dataAndMeta)
      : size_(dataAndMeta + kExtra), bytes_(new (std::nothrow) uint8_t[dataAndMeta + kExtra]()) {
    if (!bytes_) size_ = 0;
  }
  bool Ok() const { return bytes_ != nullptr; }
  size_t Size() const { return size_; }
  size_t DataCapacity() const { return size_ ? size_ - kExtra : 0; }
  uint8_t* Bytes() { return bytes_.get(); }
  NvmePassThroughRecord* Record() { return reinterpret_cast<NvmePassThroughRecord*>(bytes_.get()); }
  const NvmePassThroughRecord* Record() const {
    return reinterpret_cast<const NvmePassThroughRecord*>(bytes_.get());
  }
  uint8_t* Data() { return bytes_.get() + sizeof(NvmePassThroughRecord); }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// One NVMe command record for the length of one command, on the calling thread's reusable
// buffer (grown as needed): no allocation and no zero-fill per command. The header and the
// trailing byte are zeroed; the data area keeps old bytes unless zeroData is set, since a drive
// fills what it sends back and the caller copies in what goes out. A record taken while another
// is alive on the same thread, or a large one, gets a buffer of its own. Ok() false when memory
// is short, never throws.
class NvmeCommandRecord {
 public:
  static constexpr size_t kExtra = NvmeRecordBuffer::kExtra;
  // Larger records are not kept for the thread.
  static constexpr size_t kKeepLimit = size_t(1) << 20;

  explicit NvmeCommandRecord(size_t dataAndMeta, bool zeroData = false);
  ~NvmeCommandRecord();
  NvmeCommandRecord(const NvmeCommandRecord&) = delete;
  NvmeCommandRecord& operator=(const NvmeCommandRecord&) = delete;

  bool Ok() const { return bytes_ != nullptr; }
  size_t Size() const { return size_; }
  size_t DataCapacity() const { return size_ ? size_ - kExtra : 0; }
  uint8_t* Bytes() { return bytes_; }
  NvmePassThroughRecord* Record() { return reinterpret_cast<NvmePassThroughRecord*>(bytes_); }
  const NvmePassThroughRecord* Record() const {
    return reinterpret_cast<const NvmePassThroughRecord*>(bytes_);
  }
  uint8_t* Data() { return bytes_ + sizeof(NvmePassThroughRecord); }

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  bool threadBuffer_ = false;
  std::unique_ptr<uint8_t[]> own_;
};

inline void SetSignature(char (&dst)[8], const char* sig) { std::memcpy(dst, sig, 8); }
inline bool HasSignature(const char (&src)[8], const char* sig) {
  return std::memcmp(src, sig, 8) == 0;
}
