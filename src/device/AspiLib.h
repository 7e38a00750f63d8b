#pragma once
// A drive list: the scan of the machine for drives that answer on any command path, with
// up to 32 probed StorageDevices, and the walk of the USB tree that ties bridge drives to
// their hub and port.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/StorageDevice.h"
#include "platform/storage/StorageTypes.h"

// One USB device or hub met in the walk.
struct UsbTreeRow {
  uint32_t behindBridgeHub;
  uint32_t bridgeHubOrdinal;
  uint32_t hubPortCount;
  uint32_t port;
  uint32_t hubSequence;
  char vendorId[8];
  char productId[8];
  char serial[32];
};

// Probe masks and time-outs of the two lists.
constexpr uint32_t kMainScanMaskInbox = 0x200;
constexpr uint32_t kMainScanMaskMiniport = 0x500;
constexpr uint32_t kMainScanTimeoutInbox = 15;
constexpr uint32_t kMainScanTimeoutMiniport = 10;
constexpr uint32_t kFixtureScanMask = 0x2000;
constexpr uint32_t kFixtureScanTimeout = 10;

class AspiLib {
 public:
  static constexpr int kMaxDevices = 32;
  static constexpr int kMaxDiskNumbers = 32;
  static constexpr int kMaxUsbRows = 128;
  static constexpr int kMaxHostControllers = 10;

  AspiLib();
  ~AspiLib();
  AspiLib(const AspiLib&) = delete;
  AspiLib& operator=(const AspiLib&) = delete;

  // The probes run per drive side by side; whileWaiting is called on the caller's thread
  // meanwhile (the window's message pump when the window scans). The list comes out in the
  // order of a scan one drive after another.
  void ScanDrives(uint32_t probeMask, uint32_t timeoutSeconds, const std::function<void()>& whileWaiting = {});
  void CloseAll();
  int GetCount() const { return count_; }
  StorageDevice* GetDevice(int i) { return (i >= 0 && i < kMaxDevices) ? devices_[i].get() : nullptr; }

  int SystemDiskNumber() const { return systemDisk_; }
  char SystemDriveLetter() const { return systemLetter_; }
  uint32_t UsbRowCount() const { return usbRowCount_; }
  // An NVMe drive of the last scan that opened but answered Identify on no path: left out of
  // the list, yet there.
  struct UnansweredDrive {
    int32_t driveNumber = -1;
    uint32_t scsiPort = kNoScsiPort;
    char name[53] = {};
  };
  const std::vector<UnansweredDrive>& UnansweredDrives() const { return unanswered_; }
  const UsbTreeRow& UsbRow(int i) const { return usbRows_[i]; }

  // Helpers of the scan.
  static bool EnablePrivilege(const char* name);
  static int GetDiskNumberOfInterface(plat::DevNode iface);
  static bool GetParentPciLocation(plat::DevNode device, uint32_t* location);
  static uint32_t ParsePciLocation(const char* text);
  static void ReadUsbIdentity(plat::DevNode device, UsbInfoRecord* rec);
  // The serial text of a mass-storage instance id (after the last slash, up to the last
  // slash or ampersand), at most 29 characters and a NUL.
  static void UsbStorSerial(const std::string& instanceId, char* out30);
  void WalkUsbTree();
  bool MatchUsbRow(UsbInfoRecord* rec) const;

 private:
  uint32_t WalkRootHub(plat::DevNode controller);
  void WalkHubPorts(plat::DevNode hub, uint32_t portCount, uint32_t flag, uint32_t ordinal,
                    uint32_t sequence);
  void AddUsbTreeRow(plat::DevNode device, uint32_t port, uint32_t portCount, uint32_t flag,
                     uint32_t ordinal, uint32_t sequence);
  struct Probe;
  bool ListProbed(StorageDevice& d, bool listed[], const UsbInfoRecord& usb);
  void ProbeSideBySide(std::vector<Probe>& probes, const std::function<void(Probe&)>& probe,
                       const std::function<void()>& whileWaiting);
  // Puts the probed object into the next list place; the one it replaces becomes a spare.
  void TakeIntoList(Probe& p);
  std::unique_ptr<StorageDevice> Spare();
  void GiveBack(std::unique_ptr<StorageDevice> d);

  int count_ = 0;
  uint32_t bridgeHubCounter_ = 0;
  uint32_t hubCounter_ = 0;
  uint32_t usbRowCount_ = 0;
  int systemDisk_ = -1;
  char systemLetter_ = 0;
  UsbTreeRow usbRows_[kMaxUsbRows] = {};
  // Per disk number during a scan.
  int32_t diskInterface_[kMaxDiskNumbers] = {};
  uint32_t diskLocation_[kMaxDiskNumbers] = {};
  UsbInfoRecord diskUsb_[kMaxDiskNumbers] = {};
  std::unique_ptr<StorageDevice> devices_[kMaxDevices];
  // Objects the probes ran on and the ones they replaced: never freed while the list lives,
  // as a port object may still point at one.
  std::vector<std::unique_ptr<StorageDevice>> spares_;
  std::vector<UnansweredDrive> unanswered_;
};

// The main list's scan: mask 0x200 and 15 s with the inbox driver, else 0x500 and 10 s.
void ScanMainList(AspiLib& list, bool useInboxDriver, const std::function<void()>& whileWaiting = {});
// The same, with UseInboxDriver taken from the program-wide settings.
void ScanMainList(AspiLib& list, const std::function<void()>& whileWaiting = {});
// The fixture list's scan.
void ScanFixtureList(AspiLib& list, const std::function<void()>& whileWaiting = {});
