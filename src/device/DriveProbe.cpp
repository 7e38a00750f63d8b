// The probes of the drive scan: which command paths a candidate drive answers on, and its
// identity strings.
#include <cstdio>
#include <cstring>

#include "device/DiskRecords.h"
#include "device/IdentifyLayout.h"
#include "device/StorageDevice.h"
#include "device/RequestBuffer.h"
#include "platform/os/Debug.h"

namespace {

// Copies n bytes of identify text and ends it; swap exchanges the bytes of each 16-bit word.
void CopyIdText(char* dst, const uint8_t* src, size_t n, bool swap) {
  // With swap, i ^ 1 pairs the indexes: 0 takes byte 1, 1 takes byte 0, 2 takes byte 3, so "BADC"
  // becomes "ABCD". n must then be even, or the last step reads src[n]. dst needs n + 1 bytes.
  for (size_t i = 0; i < n; ++i) dst[i] = char(swap ? src[i ^ 1] : src[i]);
  dst[n] = 0;
}

bool StartsWith(const uint8_t* p, const char* s) { return std::memcmp(p, s, std::strlen(s)) == 0; }

}  // namespace

// The bit is set before Identify so that the command runs with this path in the flags; it stays
// only if the drive answers.
bool StorageDevice::TryNvmePath(uint32_t bit) {
  AddFlags(bit);
  if (NvmeIdentify(nullptr, 0, true)) return true;
  ClearFlags(bit);
  return false;
}

bool StorageDevice::QueryBusTypeAndAddress() {
  StoragePropertyQuery q{};
  q.propertyId = plat::kStorageDeviceProperty;
  q.queryType = plat::kPropertyStandardQuery;
  uint8_t reply[1024] = {};
  uint32_t returned = 0;
  // Cleared first, so that a failed or short query leaves 0 and not the bus type of an earlier
  // probe. The result is always true; callers look at busType_ and port_ instead.
  busType_ = 0;
  if (Control(plat::IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, reply, sizeof reply, &returned) == 0 &&
      returned >= offsetof(StorageDeviceDescriptor, busType) + 4) {
    StorageDeviceDescriptor d;
    std::memcpy(&d, reply, sizeof d);
    busType_ = d.busType;
  }
  if (busType_ == plat::kBusTypeUsb) return true;  // USB drives keep port 255
  ScsiAddress a{};
  if (Control(plat::IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a, &returned) == 0) {
    port_ = a.portNumber;
    pathId_ = a.pathId;
    target_ = a.targetId;
    lun_ = a.lun;
  } else {
    // Without an address the miniport probe of ProbeOpened is skipped.
    port_ = kNoScsiPort;
  }
  return true;
}

// Works on a handle of its own, so the object's open device is not touched. *n is -1 on every
// failure, and a volume that spans several disks yields the number of its first extent.
bool StorageDevice::GetVolumeDiskNumber(char letter, int* n) {
  if (n) *n = -1;
  char name[16];
  std::snprintf(name, sizeof name, "\\\\.\\%c:", letter);
  uint32_t err = 0;
  plat::DeviceHandle h = plat::OpenDevice(name, &err);
  if (h == plat::kInvalidDevice) return Fail(err);
  uint8_t reply[8 + 24 * 4] = {};
  uint32_t returned = 0;
  plat::RequestOptions opt;
  opt.cancel = cancel_;
  err = plat::DeviceControl(h, plat::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, reply,
                            sizeof reply, &returned, opt);
  plat::CloseDevice(h);
  uint32_t count = 0;
  std::memcpy(&count, reply, 4);
  // The reply must hold the 8-byte head and one 24-byte extent, 32 bytes at least. A request that
  // succeeds with less is reported as an invalid parameter.
  if (err != 0 || count == 0 || returned < offsetof(VolumeDiskExtents, extents) + sizeof(DiskExtent))
    return Fail(err ? err : plat::kErrorInvalidParameter);
  DiskExtent e;
  std::memcpy(&e, reply + offsetof(VolumeDiskExtents, extents), sizeof e);
  if (n) *n = int(e.diskNumber);
  return true;
}

void StorageDevice::ProbeSat(const uint8_t* inquiry, uint32_t probeMask) {
  if (!(probeMask & probe::kSat) || (inquiry[3] & 0x0F) < 2) return;
  uint8_t id[512];
  // Bytes 4 and 5 must be complements: 0x37 passes only with 0xC8. A reply of all zeros fails, as
  // the complement of 0 is 0xFF.
  if (!SatIdentify(id) || id[4] != uint8_t(~id[5])) return;
  AddFlags(tflag::kAta | tflag::kSatPassThrough);
  uint8_t sector[512];
  // Identify alone does not prove the path. Sector 0 must also be readable with the new flags in
  // place, or both are taken back.
  if (!AtaReadSectors(0, 1, sector, true)) ClearFlags(tflag::kAta | tflag::kSatPassThrough);
}

void StorageDevice::ProbeUsbInquiry(uint32_t probeMask) {
  uint8_t inq[56] = {};
  if (!Inquiry(inq)) return;
  AddFlags(tflag::kInquiry);
  const uint8_t* vendor = inq + 8;
  const uint8_t* product = inq + 16;
  const bool fixture = StartsWith(vendor, "ZYRPCIE") && StartsWith(product, "TESTER");
  // "ZYRPCIE" also begins with "ZYR", so the fixture has to be excluded here.
  const bool zyr = StartsWith(vendor, "ZYR") && !fixture;
  const bool powerBoard = zyr && StartsWith(product, "QNPWR76");
  const bool testerBridge = zyr && StartsWith(product, "QN764");
  const bool zyrBridge = zyr && StartsWith(inq + 27, "AZYRC");
  if ((probeMask & probe::kFixture) && fixture) AddFlags(tflag::kFixtureController);
  if ((probeMask & probe::kPowerBoard) && powerBoard) AddFlags(tflag::kPowerBoard);
  if ((probeMask & probe::kZyrBridgeInquiry) && zyrBridge) AddFlags(tflag::kZyrUsbBridge);
  ProbeSat(inq, probeMask);
  if (probeMask & probe::kGenesys) {
    uint8_t v[46] = {};
    if (VendorInquiry(v) && StartsWith(v + 8, "Genesys") && v[32] >= 'N' && v[32] <= 'Z')
      AddFlags(tflag::kAta | tflag::kSatPassThrough | tflag::kGenesysBridge);
  }
  // Recognition counts here whatever the mask asked for. A tester bridge gets no flag of its own,
  // but is still kept away from the tunnel probe.
  const bool classed = fixture || powerBoard || testerBridge || zyrBridge;
  if ((probeMask & probe::kBridgeTunnel) && !classed) {
    uint64_t blocks = 0;
    uint32_t len = 0;
    // The results of the capacity query and of the one-block read are not looked at; the GPIO
    // reply below alone decides whether the tunnel flag stays.
    ReadCapacity16(&blocks, &len);
    RequestBuffer one;
    if (one.Allocate(size_t(sectorsPerBlock_) * 512)) Read10(0, 1, one.Data());
    AddFlags(tflag::kBridgeTunnel);
    uint8_t value = 0;
    if (!BridgeGpioReadByte(bridge_gpio::kProbe, &value)) ClearFlags(tflag::kBridgeTunnel);
  }
  const uint32_t keep = tflag::kBridgeTunnel | tflag::kGenesysBridge | tflag::kFixtureController |
                        tflag::kPowerBoard;
  // kInquiry stays only beside one of these four flags. A drive that passed just ProbeSat leaves
  // with its ATA and SAT flags alone.
  if (!(transportFlags_ & keep)) ClearFlags(tflag::kInquiry);
}

// Expects the device opened by the caller and closes it after the inbox attempt. The NVMe paths
// are tried in the order inbox, Intel, miniport, each only if those before it gave no answer. The
// path bit is added after them, and the USB and plain INQUIRY probes follow.
bool StorageDevice::ProbeOpened(uint32_t probeMask, bool byDriveNumber) {
  const uint32_t pathBit = byDriveNumber ? tflag::kPhysicalDrive : tflag::kVolume;
  QueryBusTypeAndAddress();
  const uint32_t bus = busType_;

  // The bus type alone sets kAta, with no command sent. A RAID drive may therefore carry it and
  // still be tried on the inbox and Intel paths below.
  if ((probeMask & probe::kAtaBus) &&
      (bus == plat::kBusTypeAta || bus == plat::kBusTypeSata || bus == plat::kBusTypeRaid))
    AddFlags(tflag::kAta);

  if ((probeMask & probe::kInbox) && (bus == plat::kBusTypeNvme || bus == plat::kBusTypeRaid)) {
    TryNvmePath(tflag::kInbox);
  }
  Close();

  if ((probeMask & probe::kIntelNvm) && (bus == plat::kBusTypeNvme || bus == plat::kBusTypeRaid) &&
      !(transportFlags_ & tflag::kInbox)) {
    TryNvmePath(tflag::kIntelNvm);
  }

  if ((probeMask & probe::kMiniport) && bus == plat::kBusTypeNvme &&
      !(transportFlags_ & (tflag::kInbox | tflag::kIntelNvm)) && port_ != kNoScsiPort) {
    if (OpenScsiPortOfDevice()) {
      bool ok = NvmeIdentify(nullptr, 0, true);
      // Only a drive opened by number gets the resume request and a second Identify; if the
      // request fails, there is no wait and no retry.
      if (!ok && byDriveNumber && SendControlRequest(kCtrlResumeDriver)) {
        Wait(1000);  // the driver needs a moment to come back
        ok = NvmeIdentify(nullptr, 0, true);
      }
      if (ok) AddFlags(tflag::kNvmeMini);
      // A drive on the bus that does not answer Identify within the scan's time-out is left
      // out of the list; the debug log names it.
      else
        plat::DebugOut("Scan: " + std::string(byDriveNumber ? "PhysicalDrive" : "the disk of volume ") +
                       std::to_string(driveNumber_) + " did not answer Identify; left out");
      Close();
    }
  }

  AddFlags(pathBit);

  // The mask selects the scans that want USB probes: 0x500 & 0xF402 gives 0x400 and 0x2000 gives
  // 0x2000, so both enter, while 0x200 gives 0 and sends no USB inquiry.
  if ((probeMask & 0xF402) && bus == plat::kBusTypeUsb) ProbeUsbInquiry(probeMask);

  const uint32_t classed = tflag::kAta | tflag::kNvmeMini | tflag::kInbox | tflag::kSatPassThrough |
                           tflag::kFixtureController | tflag::kGenesysBridge | tflag::kIntelNvm;
  if ((probeMask & probe::kInquiry) && !(transportFlags_ & classed)) {
    uint8_t inq[56] = {};
    if (Inquiry(inq)) {
      AddFlags(tflag::kInquiry);
      ProbeSat(inq, probeMask);
    }
  }

  // With nothing but the path bit, no probe succeeded. The flags go back to 0, which the Probe
  // methods require before they accept the object again.
  if ((transportFlags_ & ~pathBit) == 0) {
    SetTransportFlags(0);
    return false;
  }
  ReadIdentityStrings();
  uint64_t blocks = 0;
  uint32_t len = 0;
  // A failed capacity query does not reject the drive; it is kept with capacity 0.
  if (!ReadCapacity16(&blocks, &len)) {
    capacity_ = 0;
    sectorsPerBlock_ = 1;
  }
  return true;
}

bool StorageDevice::ProbePhysicalDrive(int n, uint32_t probeMask) {
  if (transportFlags_ != 0) return false;
  if (OpenPhysicalDrive(n) == plat::kInvalidDevice) return false;
  // Set before ProbeOpened, whose log line names the drive by this number.
  driveNumber_ = n;
  return ProbeOpened(probeMask, true);
}

bool StorageDevice::ProbeVolume(char letter, int* diskNumber, uint32_t probeMask) {
  if (transportFlags_ != 0) return false;
  if (OpenVolume(letter) == plat::kInvalidDevice) return false;
  uint8_t reply[8 + 24 * 4] = {};
  uint32_t returned = 0;
  uint32_t count = 0;
  const uint32_t err = Control(plat::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, reply,
                               sizeof reply, &returned);
  std::memcpy(&count, reply, 4);
  if (err != 0 || count == 0 || returned < offsetof(VolumeDiskExtents, extents) + sizeof(DiskExtent)) {
    // ProbeOpened closes the device on the normal way, so this early exit has to do it itself.
    Close();
    return false;
  }
  DiskExtent e;
  std::memcpy(&e, reply + offsetof(VolumeDiskExtents, extents), sizeof e);
  driveNumber_ = int32_t(e.diskNumber);
  // The caller gets the disk number even if the probe that follows finds no path.
  if (diskNumber) *diskNumber = driveNumber_;
  return ProbeOpened(probeMask, false);
}

bool StorageDevice::ProbeScsiPort(int n, uint32_t probeMask) {
  if (transportFlags_ != 0 || !(probeMask & probe::kMiniport)) return false;
  if (OpenScsiPort(n) == plat::kInvalidDevice) return false;
  port_ = uint32_t(n);  // the miniport transport reopens this port
  if (NvmeIdentify(nullptr, 0, true)) {
    AddFlags(tflag::kNvmeMini | tflag::kScsiPort);
    std::snprintf(shortName_, sizeof shortName_, "SCSI %d:", n);
  }
  Close();
  // Here the number is that of the SCSI port, not of a physical drive.
  driveNumber_ = n;
  if (!(transportFlags_ & tflag::kNvmeMini)) {
    SetTransportFlags(0);
    port_ = kNoScsiPort;
    return false;
  }
  uint64_t blocks = 0;
  uint32_t len = 0;
  if (!ReadCapacity16(&blocks, &len)) {  // no SCSI path: listed with capacity 0
    capacity_ = 0;
    sectorsPerBlock_ = 1;
  }
  // Must run while port_ still holds n, because the Identify for the strings goes through that
  // port.
  ReadIdentityStrings();
  port_ = kNoScsiPort;  // the scan gives it its address
  return true;
}

void StorageDevice::ReadIdentityStrings() {
  // Emptied first, so a failed Identify leaves empty strings and not those of an earlier drive.
  serial_[0] = model_[0] = firmware_[0] = 0;
  const uint32_t f = transportFlags_;
  if (HasNvmePath()) {
    uint8_t id[id_ctrl::kSize];
    if (!NvmeIdentify(id, 0, true)) return;
    CopyIdText(serial_, id + id_ctrl::kSerialNumber, id_ctrl::kSerialNumberLength, false);
    CopyIdText(model_, id + id_ctrl::kModelNumber, id_ctrl::kModelNumberLength, false);
    CopyIdText(firmware_, id + id_ctrl::kFirmwareRevision, id_ctrl::kFirmwareRevisionLength, false);
  } else if (f & (tflag::kAta | tflag::kSatPassThrough)) {
    uint8_t id[ata_id::kSize];
    // A drive that passed ProbeSat carries both flags and so takes the AtaIdentify branch;
    // SatIdentify serves one with the SAT flag alone.
    const bool ok = (f & tflag::kAta) ? AtaIdentify(id) : SatIdentify(id);
    if (!ok) return;
    CopyIdText(serial_, id + ata_id::kSerialNumber, ata_id::kSerialNumberLength, true);
    CopyIdText(model_, id + ata_id::kModelNumber, ata_id::kModelNumberLength, true);
    CopyIdText(firmware_, id + ata_id::kFirmwareRevision, ata_id::kFirmwareRevisionLength, true);
  }
}
