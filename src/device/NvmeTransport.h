#pragma once
// The NVMe command paths of a StorageDevice. One transport object per device, made by
// MakeNvmeTransport from the paths the probe found; the device sends every NVMe record through
// it and nothing else asks which path a drive took.
#include <cstdint>
#include <memory>

#include "device/NvmeRecords.h"

class StorageDevice;

enum class NvmePath {
  kMiniport,      // "NvmeMini" on the drive's SCSI port (also a drive not probed)
  kInbox,         // the system's own NVMe driver
  kIntelNvm,      // "IntelNvm" of the RAID driver
  kBridgeTunnel,  // behind the maker's USB bridge, over WRITE BUFFER and READ BUFFER
  kNone,          // an ATA drive: takes no NVMe command
};

class NvmeTransport {
 public:
  explicit NvmeTransport(StorageDevice& device) : device_(device) {}
  virtual ~NvmeTransport() = default;
  NvmeTransport(const NvmeTransport&) = delete;
  NvmeTransport& operator=(const NvmeTransport&) = delete;

  virtual NvmePath Path() const = 0;
  // True when the transport carried the record; the command's own status is in its completion.
  virtual bool Send(NvmePassThroughRecord* rec, uint32_t dataLength, uint32_t metaLength, bool admin,
                    bool tolerateLockFailure) = 0;

 protected:
  // The device's own control call and error, for the transports only (defined with the device).
  inline uint32_t Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                          uint32_t* returned = nullptr);
  inline bool Fail(uint32_t error);
  // The data area that follows the record.
  static uint8_t* DataOf(NvmePassThroughRecord* rec) {
    return reinterpret_cast<uint8_t*>(rec) + sizeof(NvmePassThroughRecord);
  }

  StorageDevice& device_;
};

// The path the probed paths (TransportFlags) choose, in the order the paths win, and its
// transport.
NvmePath NvmePathOf(uint32_t transportFlags);
std::unique_ptr<NvmeTransport> MakeNvmeTransport(StorageDevice& device, NvmePath path);

// The opening a transport needs: the device path for the inbox driver and the bridge, the SCSI
// port for the others.
constexpr bool OpensByDevicePath(NvmePath p) { return p == NvmePath::kInbox || p == NvmePath::kBridgeTunnel; }
