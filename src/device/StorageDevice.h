#pragma once
// One candidate drive of a drive list: its handle, how it was reached, its SCSI address and
// bus type, the command paths the probe found (TransportFlags), capacity and identity.
// Every SCSI, ATA and NVMe command of the station goes through this class; NVMe records go
// through the one transport object the probed paths choose.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "device/NvmeRecords.h"
#include "device/NvmeTransport.h"
#include "device/ScsiRecords.h"
#include "platform/storage/Storage.h"

class AspiLib;

// Command paths found by the probe.
namespace tflag {
constexpr uint32_t kPhysicalDrive = 0x1;
constexpr uint32_t kVolume = 0x2;
constexpr uint32_t kInquiry = 0x4;
constexpr uint32_t kScsiPort = 0x8;
constexpr uint32_t kBridgeTunnel = 0x10;
constexpr uint32_t kIntelNvm = 0x80;
constexpr uint32_t kZyrUsbBridge = 0x100000;
constexpr uint32_t kGenesysBridge = 0x1000000;
constexpr uint32_t kFixtureController = 0x2000000;
constexpr uint32_t kVolumeLocked = 0x4000000;
constexpr uint32_t kPowerBoard = 0x8000000;
constexpr uint32_t kSatPassThrough = 0x10000000;
constexpr uint32_t kInbox = 0x20000000;
constexpr uint32_t kNvmeMini = 0x40000000;
constexpr uint32_t kAta = 0x80000000;
}  // namespace tflag

// Probe mask bits of the scan.
namespace probe {
constexpr uint32_t kInquiry = 0x1;
constexpr uint32_t kSat = 0x2;
constexpr uint32_t kAtaBus = 0x10;
constexpr uint32_t kMiniport = 0x100;
constexpr uint32_t kInbox = 0x200;
constexpr uint32_t kBridgeTunnel = 0x400;
constexpr uint32_t kIntelNvm = 0x800;
constexpr uint32_t kGenesys = 0x1000;
constexpr uint32_t kFixture = 0x2000;
constexpr uint32_t kPowerBoard = 0x4000;
constexpr uint32_t kZyrBridgeInquiry = 0x8000;
}  // namespace probe

// The scan's USB information for one disk (17 words).
struct UsbInfoRecord {
  char serial[30];
  char vendorId[8];
  char productId[8];
  uint32_t port;
  uint32_t hubPortCount;
  uint32_t bridgeHubOrdinal;
  uint32_t hubNumber;
  uint8_t behindBridgeHub;
};
static_assert(sizeof(UsbInfoRecord) == 68);
static_assert(offsetof(UsbInfoRecord, port) == 48);

constexpr uint32_t kDefaultDeviceTimeout = 0x10000;

// Test seam: every device wait goes through this hook when set (ms; returns false when cut short).
using DeviceWaitHook = bool (*)(uint32_t ms);
void SetDeviceWaitHook(DeviceWaitHook hook);
constexpr uint32_t kNoScsiPort = 255;

class StorageDevice {
 public:
  explicit StorageDevice(AspiLib* list = nullptr);
  ~StorageDevice();
  StorageDevice(const StorageDevice&) = delete;
  StorageDevice& operator=(const StorageDevice&) = delete;

  // Opening and state.
  plat::DeviceHandle OpenPhysicalDrive(int n);
  plat::DeviceHandle OpenVolume(char letter);
  plat::DeviceHandle OpenScsiPort(int n);
  bool Open(bool tolerateLockFailure);
  void Close();
  bool OpenScsiPortOfDevice();
  // Opens a disk by its device path for plain SCSI commands without the scan's probe (a
  // one-slot power board). False when it cannot be opened.
  bool OpenForScsi(const char* path);
  bool IsOpen() const { return handle_ != plat::kInvalidDevice; }
  bool HasScsiPath() const { return transportFlags_ & (tflag::kPhysicalDrive | tflag::kVolume); }
  void ResetDevice();
  bool LockVolume();
  bool UnlockVolume();

  // Accessors.
  uint32_t GetScsiAddressWord() const { return (port_ & 0xFF) << 16 | (target_ & 0xFF) << 8 | (lun_ & 0xFF); }
  uint32_t GetPort() const { return port_; }
  uint32_t GetTarget() const { return target_; }
  uint32_t GetLun() const { return lun_; }
  uint32_t GetPathId() const { return pathId_; }
  uint32_t GetTransportFlags() const { return transportFlags_; }
  uint64_t GetCapacity() const { return capacity_; }
  int32_t GetSectorsPerBlock() const { return sectorsPerBlock_; }
  void GetShortName(char* out, size_t n) const;
  const char* ShortName() const { return shortName_; }
  const char* DevicePath() const { return devicePath_; }
  int32_t GetDriveNumber() const { return driveNumber_; }
  uint32_t GetLocation() const { return location_; }
  void GetUsbInfo(UsbInfoRecord* out) const { *out = usbInfo_; }
  const UsbInfoRecord& UsbInfo() const { return usbInfo_; }
  uint32_t GetBusType() const { return busType_; }
  int32_t GetInterfaceIndex() const { return interfaceIndex_; }
  bool IsSystemDisk() const { return systemDisk_ != 0; }
  const char* SerialNumber() const { return serial_; }
  const char* ModelNumber() const { return model_; }
  const char* FirmwareRevision() const { return firmware_; }
  uint32_t GetDeviceTimeout() const { return timeout_; }

  void SetInterfaceIndex(int32_t i) { interfaceIndex_ = i; }
  void SetLocation(uint32_t loc) { location_ = loc; }
  void SetUsbInfo(const UsbInfoRecord& rec) { usbInfo_ = rec; }
  void SetScsiAddressIfUnset(uint32_t port, uint32_t target, uint32_t lun);
  void MarkSystemDisk(bool on);
  uint32_t SetDeviceTimeout(uint32_t seconds);
  // The Windows major version decides the volume lock steps (6 and above dismount).
  void SetSystemMajorVersion(uint32_t v) { systemMajor_ = v; }

  // A worker's cancel token rides with every request of this device (null: none).
  void SetCancelToken(const plat::CancelToken* token) { cancel_ = token; }
  // The platform error of the last failed request (0 when none).
  uint32_t LastError() const { return lastError_; }
  // Waits ms milliseconds; returns early (false) when the cancel token fires.
  bool Wait(uint32_t ms) const;

  // SCSI.
  bool ExecuteSrb(ScsiRequestBlock& req, bool tolerateLockFailure);
  bool ReadCapacity16(uint64_t* blocks, uint32_t* blockLength);
  bool Inquiry(uint8_t* out56);
  bool VendorInquiry(uint8_t* out46);
  bool InquiryStrings(int* deviceType, bool* removable, char* vendor9, char* product17, char* revision5);
  bool Read10(uint32_t lba, uint16_t blocks, void* buffer);
  bool Write10(uint32_t lba, uint16_t blocks, const void* buffer);
  bool ReadBuffer(uint8_t mode, uint8_t bufferId, uint32_t sectors, void* buffer);
  bool WriteBuffer(uint8_t mode, uint8_t bufferId, uint32_t sectors, const void* buffer);

  // ATA.
  bool AtaCommand(void* data, uint32_t length, AtaRequest& request, bool tolerateLockFailure);
  bool AtaIdentify(uint8_t* out512);
  bool SatIdentify(uint8_t* out512);
  bool AtaReadSectors(uint32_t lba, uint8_t count, void* buffer, bool useDma);

  // NVMe (record = the start of an NvmePassThroughRecord followed by its data area).
  NvmePath GetNvmePath() const { return nvme_->Path(); }
  bool BehindBridge() const { return GetNvmePath() == NvmePath::kBridgeTunnel; }
  // Any NVMe path found by the probe (a drive not probed has none, yet sends through the miniport).
  bool HasNvmePath() const {
    return transportFlags_ & (tflag::kInbox | tflag::kNvmeMini | tflag::kIntelNvm | tflag::kBridgeTunnel);
  }
  bool SendNvmeCommand(NvmePassThroughRecord* record, uint32_t dataLength, uint32_t metaLength,
                       bool admin, bool tolerateLockFailure);
  bool NvmeIdentify(uint8_t* out4096, uint32_t nsid, bool controller);
  bool SendControlRequest(uint32_t code);

  // Bridge GPIO requests.
  bool BridgeGpioWrite(uint8_t item, uint16_t value);
  bool BridgeGpioRead(uint8_t item, uint8_t* out1024);
  bool BridgeGpioReadByte(uint8_t item, uint8_t* value);
  bool BridgeGpioReadLocation(uint8_t item, uint8_t* out512);
  bool ReadBridgeSerial(char* out30);

  // Probes of the scan (each needs TransportFlags 0).
  bool ProbePhysicalDrive(int n, uint32_t probeMask);
  bool ProbeVolume(char letter, int* diskNumber, uint32_t probeMask);
  bool ProbeScsiPort(int n, uint32_t probeMask);
  bool GetVolumeDiskNumber(char letter, int* n);
  void ReadIdentityStrings();

 private:
  friend class NvmeTransport;

  bool Fail(uint32_t error) { lastError_ = error; return false; }
  // Every change of TransportFlags goes here, so the NVMe transport always follows them.
  void SetTransportFlags(uint32_t flags);
  void AddFlags(uint32_t bits) { SetTransportFlags(transportFlags_ | bits); }
  void ClearFlags(uint32_t bits) { SetTransportFlags(transportFlags_ & ~bits); }
  uint32_t Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t* returned = nullptr);
  plat::DeviceHandle OpenNamed(const std::string& name);
  void SendScsiDirect(ScsiRequestBlock& req);
  bool SatPassThrough(void* data, uint32_t length, AtaRequest& request);
  bool BuiltScsi(const ScsiCdb& cdb, uint8_t direction, void* data, uint32_t length,
                 bool tolerateLockFailure);

  // Probe helpers.
  // Sends Identify through the transport of one NVMe path; the path stays when it answers.
  bool TryNvmePath(uint32_t bit);
  bool ProbeOpened(uint32_t probeMask, bool byDriveNumber);
  bool QueryBusTypeAndAddress();
  void ProbeUsbInquiry(uint32_t probeMask);
  void ProbeSat(const uint8_t* inquiry, uint32_t probeMask);

  AspiLib* list_;
  uint32_t port_ = kNoScsiPort;
  uint32_t target_ = 0;
  uint32_t lun_ = 0;
  uint32_t pathId_ = 0;
  uint32_t location_ = 0;
  uint32_t transportFlags_ = 0;
  int32_t sectorsPerBlock_ = 1;
  uint32_t lockOption_ = 0;
  plat::DeviceHandle handle_ = plat::kInvalidDevice;
  UsbInfoRecord usbInfo_{};
  uint8_t systemDisk_ = 0;
  char devicePath_[50] = {};
  char shortName_[53] = {};
  int32_t driveNumber_ = -1;
  int32_t interfaceIndex_ = -1;
  uint32_t busType_ = 0;
  uint64_t capacity_ = 0;
  uint32_t systemMajor_ = 10;
  uint32_t timeout_ = kDefaultDeviceTimeout;
  char serial_[21] = {};
  char model_[41] = {};
  char firmware_[9] = {};
  const plat::CancelToken* cancel_ = nullptr;
  uint32_t lastError_ = 0;
  std::unique_ptr<NvmeTransport> nvme_;
  std::string portName_;  // \\.\ScsiN: of the port last opened by number
  int portNameNumber_ = -1;
};

inline uint32_t NvmeTransport::Control(uint32_t code, const void* in, uint32_t inSize, void* out,
                                       uint32_t outSize, uint32_t* returned) {
  return device_.Control(code, in, inSize, out, outSize, returned);
}

inline bool NvmeTransport::Fail(uint32_t error) { return device_.Fail(error); }

// Opens the device when it is not open (by its device path or by its SCSI port) and closes on
// scope end what it opened.
class DeviceOpenScope {
 public:
  enum Way { kPath, kPort };
  DeviceOpenScope(StorageDevice& d, Way way, bool tolerateLockFailure = true) : d_(d), opened_(!d.IsOpen()) {
    ok_ = !opened_ || (way == kPort ? d.OpenScsiPortOfDevice() : d.Open(tolerateLockFailure));
  }
  ~DeviceOpenScope() {
    if (opened_ && ok_) d_.Close();
  }
  DeviceOpenScope(const DeviceOpenScope&) = delete;
  DeviceOpenScope& operator=(const DeviceOpenScope&) = delete;
  bool Ok() const { return ok_; }

 private:
  StorageDevice& d_;
  bool opened_;
  bool ok_;
};
