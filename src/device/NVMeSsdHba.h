#pragma once
// The abstract NVMe controller over one StorageDevice: the drive link, the cached identity,
// the last command status, commands and control requests, bridge slot power and the
// standard firmware download and commit.
#include <cstddef>
#include <cstdint>

#include "device/NvmeCommand.h"
#include "device/NvmeRecords.h"
#include "device/StorageDevice.h"

// Codes of the standard admin helpers.
constexpr int kAdminOk = 0;
constexpr int kAdminErrorStatus = 129;
constexpr int kAdminTransportFailure = 253;
constexpr int kAdminBadArguments = 254;
constexpr int kAdminMemoryShort = -1;
constexpr int kAdminNoBuffer = -2;

// The codes one family of command helpers answers with; success is the admin rule, or the
// vendor one (the vendor "done" counts) when vendorDone is set.
struct NvmeResultCodes {
  int ok, memoryShort, transportFailure, errorStatus;
  bool vendorDone;
};
constexpr NvmeResultCodes kAdminCodes{kAdminOk, kAdminMemoryShort, kAdminTransportFailure,
                                      kAdminErrorStatus, false};

class NVMeSsdHba {
 public:
  NVMeSsdHba() = default;
  NVMeSsdHba(const NVMeSsdHba&) = delete;

  virtual bool Attach(StorageDevice* device) = 0;

  bool IsAttached() const { return attached_ != 0; }
  StorageDevice* Device() const { return device_; }
  void GetAttachedDriveName(char* out, size_t n) const;
  uint32_t SetTimeout(uint32_t seconds);
  uint32_t GetTransportFlags() const { return device_ ? device_->GetTransportFlags() : 0; }
  // The attached drive sits behind the maker's USB bridge (its commands go through the tunnel).
  bool BehindBridge() const { return device_ && device_->BehindBridge(); }

  bool IsDeviceOpen() const { return device_ && device_->IsOpen(); }
  bool OpenDevice(bool tolerateLockFailure);
  bool OpenDeviceScsiPort();
  void CloseDevice();

  // Sends one record; true when the transport carried it. Sets the last status.
  bool SendCommand(NvmePassThroughRecord* record, uint32_t dataLength, uint32_t metaLength,
                   bool admin, bool tolerateLockFailure);
  uint16_t GetStatusCode() const { return statusCode_; }
  uint16_t GetStatusType() const { return statusType_; }
  NvmeResult LastResult() const { return lastResult_; }

  bool GetLocationWord(uint32_t* out);
  bool ReadBridgePort(uint32_t* portId);
  bool BridgePowerOff(bool sendItem5, uint32_t waitMs);
  bool BridgePowerOn(uint32_t waitMs);
  int DownloadFirmwareImage(const void* data, uint32_t length, uint32_t offset);
  int CommitFirmware(uint32_t action, uint32_t slot);
  int WriteLbaRaw(uint32_t lba, uint16_t blocks, const void* buffer);
  void GetUsbInfo(UsbInfoRecord* out) const;

  // Cached identity.
  uint64_t NamespaceCapacity() const { return nsCapacity_; }
  uint64_t NamespaceSize() const { return nsSize_; }
  uint16_t PciVendorId() const { return pciVendorId_; }
  uint16_t SubsystemVendorId() const { return subsystemVendorId_; }
  const uint8_t* Eui64() const { return eui64_; }

 protected:
  ~NVMeSsdHba() = default;
  // Takes over the drive link and what its attach read (for a scan that attaches side by
  // side on objects of its own); no other copy is made.
  void AssignLink(const NVMeSsdHba& from) { *this = from; }

  // Opens the drive the way its transport needs (path for inbox or bridge, else the SCSI
  // port) unless it is open; *opened tells whether it was opened here.
  bool OpenForTransport(bool* opened);
  void CopyAddress();
  void ClearAddress();
  void CopyDriveName();
  bool Wait(uint32_t ms) const;

  // One command with the caller's data: send goes out when the opcode writes data, receive is
  // filled when it reads and the command succeeded. Returns codes.ok or the code of the failure.
  int RunDataCommand(const NvmeCommand& cmd, const void* send, void* receive, uint32_t length,
                     bool admin, const NvmeResultCodes& codes);

  StorageDevice* device_ = nullptr;
  uint64_t nsCapacity_ = 0;
  uint64_t nsSize_ = 0;
  uint8_t attached_ = 0;
  char serial_[32] = {};
  char model_[64] = {};
  char firmware_[16] = {};
  char driveName_[50] = {};
  uint16_t pciVendorId_ = 0;
  uint16_t subsystemVendorId_ = 0;
  uint8_t eui64_[8] = {};
  uint32_t port_ = 0;
  uint32_t target_ = 0;
  uint32_t lun_ = 0;
  uint16_t statusCode_ = 0;
  uint16_t statusType_ = 0;
  NvmeResult lastResult_;

 private:
  NVMeSsdHba& operator=(const NVMeSsdHba&) = default;
};
