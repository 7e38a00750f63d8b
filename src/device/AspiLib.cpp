// The drive scan: disk interfaces, volumes, physical drives and SCSI ports, each probed for
// its command paths, and the USB tree walk.
#include "device/AspiLib.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "device/DiskRecords.h"
#include "platform/os/Debug.h"
#include "platform/os/SideBySide.h"
#include "platform/storage/Storage.h"

namespace {

// Drive numbers 0 to 127 are tried. The same bound sizes the listed array in ScanDrives, so a disk
// number is checked against it before it serves as an index.
constexpr int kMaxPhysicalDrives = 128;
constexpr int kMaxScsiPorts = 255;
constexpr int kMaxUsbDepth = 8;  // USB allows 7 tiers; a deeper tree is malformed

// Each mask lets a family of product numbers through: 05E3 takes 0610 to 061F, while the other two
// vendors ignore the top hex digit, so 2109:2817 matches because 2817 & 0FFF is 0817.
bool IsBridgeBoardHub(uint32_t vid, uint32_t pid) {
  return (vid == 0x05E3 && (pid & 0xFFF0) == 0x0610) || (vid == 0x2109 && (pid & 0x0FFF) == 0x0817) ||
         (vid == 0x174C && (pid & 0x0FFF) == 0x0074);
}

// Decimal value of up to n characters (leading digits only).
uint32_t DecimalOf(const char* p, size_t n) {
  // Text without a leading digit gives 0. Callers pass n = 4, so "0003.Hub_#0002" stops after four
  // characters with 3, and the result cannot overflow.
  uint32_t v = 0;
  for (size_t i = 0; i < n && p[i] && std::isdigit(static_cast<unsigned char>(p[i])); ++i)
    v = v * 10 + uint32_t(p[i] - '0');
  return v;
}

// Cuts the text to cap - 1 characters and always terminates it. It copies n bytes without looking
// for a terminator, so src must really hold that many, and cap must be at least 1.
void CopyText(char* dst, size_t cap, const char* src, size_t n) {
  if (n >= cap) n = cap - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// The text of a string descriptor: the low byte of each UTF-16 character, bounded by both the
// descriptor's own length and the bytes actually returned.
std::string DescriptorText(const std::vector<uint8_t>& d, size_t maxChars) {
  // Byte 1 must be 3, the string descriptor type, and the text starts at byte 2. A length byte of
  // 10 gives four characters, taken from offsets 2, 4, 6 and 8; a half character at the end is
  // dropped.
  std::string s;
  if (d.size() < 2 || d[1] != 3) return s;
  size_t len = d[0];
  if (len > d.size()) len = d.size();
  for (size_t i = 2; i + 1 < len && s.size() < maxChars; i += 2) s.push_back(char(d[i]));
  return s;
}

}  // namespace

// Every slot owns a device from the start, and TakeIntoList only swaps slots, so devices_ entries
// can be used without a null check, even before the first scan.
AspiLib::AspiLib() {
  for (auto& d : devices_) d = std::make_unique<StorageDevice>(this);
}

AspiLib::~AspiLib() = default;

void AspiLib::CloseAll() {
  for (auto& d : devices_) d->ResetDevice();
}

bool AspiLib::EnablePrivilege(const char*) {
  // The platform layer runs the station with the rights it needs; nothing to adjust.
  return true;
}

// Gives -1 for each failure: no interface path, no open, a refused query or an answer shorter than
// the structure. The handle is closed before the answer is judged, so no path leaves it open.
int AspiLib::GetDiskNumberOfInterface(plat::DevNode iface) {
  std::string path;
  if (!plat::GetDeviceText(iface, plat::DeviceText::InterfacePath, &path)) return -1;
  plat::DeviceHandle h = plat::OpenDevice(path);
  if (h == plat::kInvalidDevice) return -1;
  StorageDeviceNumber n{};
  uint32_t returned = 0;
  const uint32_t err =
      plat::DeviceControl(h, plat::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &n, sizeof n, &returned);
  plat::CloseDevice(h);
  if (err != 0 || returned < sizeof n) return -1;
  return int(n.deviceNumber);
}

// Takes the first three runs of digits as bus, device and function and packs them as bus << 16 |
// device << 3 | function. "PCI bus 3, device 2, function 1" becomes 0x030011. Only the first digit
// of the function counts, and 8 or 9 leaves it 0. Text that does not begin with "PCI" gives 0.
uint32_t AspiLib::ParsePciLocation(const char* text) {
  if (!text || std::strncmp(text, "PCI", 3) != 0) return 0;
  uint32_t bus = 0, device = 0, function = 0;
  int run = 0;
  for (const char* p = text + 3; *p && run < 3;) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) { ++p; continue; }
    if (run == 2) {
      const uint32_t f = uint32_t(*p - '0');
      if (f <= 7) function = f;
      break;
    }
    uint32_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) v = v * 10 + uint32_t(*p++ - '0');
    if (run == 0) bus = v & 0xFF;
    else device = v;
    ++run;
  }
  return bus << 16 | ((device << 3) & 0xF8) | function;
}

// On false the location stays 0xFFFFFFFF, which means unknown. A parent whose text is not a PCI
// location still returns true, with location 0, so callers must not take 0 for a failure.
bool AspiLib::GetParentPciLocation(plat::DevNode device, uint32_t* location) {
  *location = 0xFFFFFFFFu;
  const plat::DevNode parent = plat::DeviceParent(device);
  if (parent == plat::kNoNode) return false;
  std::string desc, loc;
  if (!plat::GetDeviceText(parent, plat::DeviceText::Description, &desc)) return false;
  if (!plat::GetDeviceText(parent, plat::DeviceText::LocationInfo, &loc)) return false;
  if (loc.size() > 512) loc.resize(512);
  *location = ParsePciLocation(loc.c_str());
  return true;
}

// Works on the parent node, whose hardware id and location carry the USB data.
// "USB\VID_05E3&PID_0610" gives 05E3 and 0610, and "Port_#0003.Hub_#0002" gives port 3 and hub 2.
// Whatever is absent keeps the value already in the record.
void AspiLib::ReadUsbIdentity(plat::DevNode device, UsbInfoRecord* rec) {
  const plat::DevNode parent = plat::DeviceParent(device);
  if (parent == plat::kNoNode) return;
  std::string hw, loc;
  if (plat::GetDeviceText(parent, plat::DeviceText::HardwareId, &hw) && hw.rfind("USB\\VID_", 0) == 0) {
    if (hw.size() >= 12) CopyText(rec->vendorId, sizeof rec->vendorId, hw.c_str() + 8, 4);
    const size_t pid = hw.find("PID_");
    if (pid != std::string::npos && hw.size() >= pid + 8)
      CopyText(rec->productId, sizeof rec->productId, hw.c_str() + pid + 4, 4);
  }
  if (plat::GetDeviceText(parent, plat::DeviceText::LocationInfo, &loc) && loc.rfind("Port_#", 0) == 0) {
    rec->port = DecimalOf(loc.c_str() + 6, 4);
    const size_t hub = loc.find("Hub_#");
    if (hub != std::string::npos) rec->hubNumber = DecimalOf(loc.c_str() + hub + 5, 4);
  }
}

// The serial is the part after the last slash, up to the last "&": "USBSTOR\DISK\1234&0" gives
// "1234". If the last separator lies before that part, the whole part is taken. At most 29
// characters are kept.
void AspiLib::UsbStorSerial(const std::string& id, char* out30) {
  const size_t slash = id.find_last_of("\\/");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t end = id.find_last_of("/&");
  if (end == std::string::npos || end < start) end = id.size();
  CopyText(out30, 30, id.c_str() + start, end - start);
}

// ---- USB tree ----

void AspiLib::WalkUsbTree() {
  // Counters and rows start afresh because MatchUsbRow searches everything up to usbRowCount_;
  // rows of an earlier walk would match drives that have since moved.
  bridgeHubCounter_ = hubCounter_ = usbRowCount_ = 0;
  std::memset(usbRows_, 0, sizeof usbRows_);
  const std::vector<plat::DevNode> hosts = plat::ListDevices(plat::DeviceClass::UsbHostController);
  int walked = 0;
  for (plat::DevNode hc : hosts) {
    if (walked++ >= kMaxHostControllers) break;
    // A controller whose walk fails is skipped; the ones after it are still walked.
    if (const uint32_t err = WalkRootHub(hc); err != 0) {
      std::string name;
      plat::GetDeviceText(hc, plat::DeviceText::DeviceName, &name);
      char line[160];
      std::snprintf(line, sizeof line, "USB walk of %s failed (%u)", name.c_str(), err);
      plat::DebugOut(line);
    }
  }
}

// The first child that reports itself as a hub is taken as the root hub. Nonzero means the walk
// never began; trouble deeper in the tree is passed over by WalkHubPorts and not reported here.
uint32_t AspiLib::WalkRootHub(plat::DevNode controller) {
  std::string key;
  if (!plat::GetDeviceText(controller, plat::DeviceText::DriverKey, &key)) return plat::kErrorNotFound;
  plat::DevNode root = plat::kNoNode;
  for (plat::DevNode c : plat::DeviceChildren(controller)) {
    uint32_t hub = 0;
    if (plat::GetDeviceValue(c, plat::DeviceValue::IsHub, &hub) && hub) { root = c; break; }
  }
  if (root == plat::kNoNode) return plat::kErrorNotFound;
  uint32_t ports = 0;
  if (!plat::GetDeviceValue(root, plat::DeviceValue::UsbPortCount, &ports)) return plat::kErrorGenFailure;
  WalkHubPorts(root, ports, 0, 0, hubCounter_);
  return 0;
}

void AspiLib::WalkHubPorts(plat::DevNode hub, uint32_t portCount, uint32_t flag, uint32_t ordinal,
                           uint32_t sequence) {
  // One counter serves all recursion levels of a thread. Every path between the increment and the
  // decrement must reach the end of the function; a return added there would leave the depth
  // raised and cut later walks short.
  static thread_local int depth = 0;
  if (depth >= kMaxUsbDepth) return;
  ++depth;
  const std::vector<plat::DevNode> children = plat::DeviceChildren(hub);
  for (uint32_t port = 1; port <= portCount && port <= 255; ++port) {
    plat::DevNode dev = plat::kNoNode;
    for (plat::DevNode c : children) {
      uint32_t p = 0;
      if (plat::GetDeviceValue(c, plat::DeviceValue::UsbPort, &p) && p == port) { dev = c; break; }
    }
    if (dev == plat::kNoNode) continue;  // nothing connected
    // The row is added before the hub test, so hubs get rows as well as end devices.
    AddUsbTreeRow(dev, port, portCount, flag, ordinal, sequence);
    uint32_t isHub = 0;
    if (!plat::GetDeviceValue(dev, plat::DeviceValue::IsHub, &isHub) || !isHub) continue;
    // Counted before the descent, so the rows below carry this hub's own number. The sequence is
    // passed by value and stays fixed for a hub's ports while deeper hubs raise the counter.
    ++hubCounter_;
    uint32_t vid = 0, pid = 0, ports = 0;
    plat::GetDeviceValue(dev, plat::DeviceValue::UsbVendorId, &vid);
    plat::GetDeviceValue(dev, plat::DeviceValue::UsbProductId, &pid);
    plat::GetDeviceValue(dev, plat::DeviceValue::UsbPortCount, &ports);
    // Only devices plugged straight into a bridge board hub get flag 1 and its ordinal. An
    // ordinary hub below it passes 0 and 0 to its own ports.
    if (IsBridgeBoardHub(vid, pid)) {
      ++bridgeHubCounter_;
      WalkHubPorts(dev, ports, 1, bridgeHubCounter_, hubCounter_);
    } else {
      WalkHubPorts(dev, ports, 0, 0, hubCounter_);
    }
  }
  --depth;
}

// Rows beyond kMaxUsbRows are dropped silently, while the walk and its hub counters carry on.
void AspiLib::AddUsbTreeRow(plat::DevNode device, uint32_t port, uint32_t portCount, uint32_t flag,
                            uint32_t ordinal, uint32_t sequence) {
  if (usbRowCount_ >= uint32_t(kMaxUsbRows)) return;
  UsbTreeRow& row = usbRows_[usbRowCount_++];
  row = UsbTreeRow{};
  row.behindBridgeHub = flag;
  row.bridgeHubOrdinal = ordinal;
  row.hubPortCount = portCount;
  row.port = port;
  row.hubSequence = sequence;
  uint32_t vid = 0, pid = 0;
  plat::GetDeviceValue(device, plat::DeviceValue::UsbVendorId, &vid);
  plat::GetDeviceValue(device, plat::DeviceValue::UsbProductId, &pid);
  // Four upper-case hex digits, the form found in hardware ids, because MatchUsbRow compares the
  // texts case-sensitively. A value that cannot be read appears as "0000".
  std::snprintf(row.vendorId, sizeof row.vendorId, "%04X", vid & 0xFFFF);
  std::snprintf(row.productId, sizeof row.productId, "%04X", pid & 0xFFFF);

  // String descriptor 0 lists the supported languages. The first one, low byte first, is used for
  // the later requests: bytes 09 04 give 0x0409. Without the list, language 0 is used.
  uint16_t lang = 0;
  std::vector<uint8_t> d;
  if (plat::GetUsbStringDescriptor(device, 0, 0, &d) && d.size() >= 4 && d[0] >= 4)
    lang = uint16_t(d[2] | d[3] << 8);
  uint32_t index = 0;
  if (plat::GetDeviceValue(device, plat::DeviceValue::UsbManufacturerIndex, &index) && index)
    plat::GetUsbStringDescriptor(device, uint8_t(index), lang, &d);
  if (plat::GetDeviceValue(device, plat::DeviceValue::UsbProductIndex, &index) && index)
    plat::GetUsbStringDescriptor(device, uint8_t(index), lang, &d);
  // Index 0 means the device has no serial string. The row's serial then stays empty, which
  // MatchUsbRow accepts against any serial.
  if (plat::GetDeviceValue(device, plat::DeviceValue::UsbSerialIndex, &index) && index &&
      plat::GetUsbStringDescriptor(device, uint8_t(index), lang, &d)) {
    const std::string s = DescriptorText(d, sizeof row.serial - 1);
    CopyText(row.serial, sizeof row.serial, s.c_str(), s.size());
  }
}

// The first row that fits wins. Each text is compared only over the row's length, so a row serial
// "1234" also fits "12345" and an empty one fits all; the port must be equal. Without a match the
// hub fields keep their values.
bool AspiLib::MatchUsbRow(UsbInfoRecord* rec) const {
  rec->serial[sizeof rec->serial - 1] = 0;
  for (uint32_t i = 0; i < usbRowCount_; ++i) {
    const UsbTreeRow& r = usbRows_[i];
    if (std::strncmp(r.vendorId, rec->vendorId, std::strlen(r.vendorId)) != 0) continue;
    if (std::strncmp(r.productId, rec->productId, std::strlen(r.productId)) != 0) continue;
    if (std::strncmp(r.serial, rec->serial, std::strlen(r.serial)) != 0) continue;
    if (r.port != rec->port) continue;
    rec->hubPortCount = r.hubPortCount;
    rec->bridgeHubOrdinal = r.bridgeHubOrdinal;
    rec->behindBridgeHub = uint8_t(r.behindBridgeHub);
    return true;
  }
  return false;
}

// ---- Scan ----

// One candidate of a scan stage, probed on its own thread into an object of its own.
struct AspiLib::Probe {
  // Null once the device has moved into the list or back to the spares, so it must not be used
  // after TakeIntoList.
  std::unique_ptr<StorageDevice> device;
  int number = -1;  // volume letter, physical drive or SCSI port
  int disk = -1;    // the disk the volume lies on; the disk a drive is
  bool ok = false;
  UsbInfoRecord usb{};  // a listed disk's USB information, the bridge's serial read in
};

std::unique_ptr<StorageDevice> AspiLib::Spare() {
  if (spares_.empty()) return std::make_unique<StorageDevice>(this);
  std::unique_ptr<StorageDevice> d = std::move(spares_.back());
  spares_.pop_back();
  return d;
}

// Accepts null, so callers can hand back every probe after a stage, including those whose device
// was taken. The reset comes before pooling, so Spare never returns a device still carrying its
// last probe.
void AspiLib::GiveBack(std::unique_ptr<StorageDevice> d) {
  if (!d) return;
  d->ResetDevice();
  spares_.push_back(std::move(d));
}

// Call only after count_ has been raised for this entry, since it fills slot count_ - 1. The
// device that held the slot is swapped out and joins the spares.
void AspiLib::TakeIntoList(Probe& p) {
  std::swap(devices_[count_ - 1], p.device);
  GiveBack(std::move(p.device));
}

// Devices are handed out here on the calling thread because spares_ has no lock. Each worker
// touches only its own probe; listing waits until all have finished, so list order does not depend
// on which drive answers first.
void AspiLib::ProbeSideBySide(std::vector<Probe>& probes, const std::function<void(Probe&)>& probe,
                              const std::function<void()>& whileWaiting) {
  for (Probe& p : probes) p.device = Spare();
  plat::RunSideBySide(int(probes.size()), [&](int i) { probe(probes[size_t(i)]); }, whileWaiting);
}

// The USB information a listed disk takes: the disk interface's, else the bridge's serial.
// Read beside the probe, so that no bridge is asked one drive after another.
static UsbInfoRecord UsbOfProbed(StorageDevice& d, bool known, const UsbInfoRecord& recorded) {
  UsbInfoRecord usb = known ? recorded : UsbInfoRecord{};
  if (usb.serial[0] == 0) d.ReadBridgeSerial(usb.serial);
  return usb;
}

// Returns false and resets the device when its disk is already listed, as with a second volume on
// the same disk. Otherwise it fills in what the interface pass recorded and raises count_, but the
// device enters its slot only when the caller then calls TakeIntoList. The caller must first check
// that count_ is below kMaxDevices.
bool AspiLib::ListProbed(StorageDevice& d, bool listed[], const UsbInfoRecord& probedUsb) {
  const int disk = d.GetDriveNumber();
  if (disk >= 0 && disk < kMaxPhysicalDrives && listed[disk]) {
    d.ResetDevice();  // a disk already listed
    return false;
  }
  const bool known = disk >= 0 && disk < kMaxDiskNumbers;
  d.SetInterfaceIndex(known ? diskInterface_[disk] : -1);
  d.SetLocation(known ? diskLocation_[disk] : 0xFFFFFFFFu);
  UsbInfoRecord usb = probedUsb;
  // A recorded serial was already matched during the interface pass. Only a record without one,
  // whose serial may have just come from the bridge, still needs the tree search.
  if (!known || diskUsb_[disk].serial[0] == 0) MatchUsbRow(&usb);
  d.SetUsbInfo(usb);
  ++count_;
  if (disk >= 0 && disk < kMaxPhysicalDrives) listed[disk] = true;
  return true;
}

// Builds the list in three stages: volumes, then physical drives, then SCSI ports. Each stage
// probes in parallel and lists its results afterwards on the calling thread. The listed array and
// count_ link the stages, so a disk found through a volume is not probed again by number, and a
// port used by a listed drive is not probed at all.
void AspiLib::ScanDrives(uint32_t probeMask, uint32_t timeoutSeconds, const std::function<void()>& whileWaiting) {
  EnablePrivilege("SeLoadDriverPrivilege");
  unanswered_.clear();
  if (!plat::ActiveStorageBackend()) return;
  const std::vector<plat::DevNode> ifaces = plat::ListDevices(plat::DeviceClass::DiskInterface);

  for (int i = 0; i < kMaxDiskNumbers; ++i) {
    diskInterface_[i] = -1;
    diskLocation_[i] = 0xFFFFFFFFu;
    diskUsb_[i] = UsbInfoRecord{};
  }
  // Must come before the interface loop, which matches USB disks against the rows collected here.
  WalkUsbTree();

  int disksFound = 0;
  for (size_t i = 0; i < ifaces.size(); ++i) {
    const plat::DevNode node = ifaces[i];
    const int disk = GetDiskNumberOfInterface(node);
    if (disk < 0) continue;
    // Counted before the range check, so disks too high to be recorded still count towards the
    // total that ends the physical drive stage.
    ++disksFound;
    if (disk >= kMaxDiskNumbers) continue;  // not recorded
    // Stored from 1 upwards: the first interface is 1, and -1 means none.
    diskInterface_[disk] = int32_t(i) + 1;
    GetParentPciLocation(node, &diskLocation_[disk]);
    UsbInfoRecord& usb = diskUsb_[disk];
    ReadUsbIdentity(node, &usb);
    std::string instance;
    if (plat::GetDeviceText(node, plat::DeviceText::InstanceId, &instance) &&
        instance.rfind("USBSTOR", 0) == 0) {
      UsbStorSerial(instance, usb.serial);
      uint32_t address = 0;
      if (plat::GetDeviceValue(node, plat::DeviceValue::Address, &address)) usb.port = address & 0xFF;
      MatchUsbRow(&usb);
    }
  }

  count_ = 0;
  systemDisk_ = -1;
  systemLetter_ = 0;
  const std::string sysFolder = plat::GetSystemFolder();
  if (!sysFolder.empty() && std::isalpha(static_cast<unsigned char>(sysFolder[0]))) {
    systemLetter_ = char(std::tolower(static_cast<unsigned char>(sysFolder[0])));
    int n = -1;
    // If the question fails, n stays -1 and no disk is marked as the system disk.
    devices_[0]->GetVolumeDiskNumber(systemLetter_, &n);
    systemDisk_ = n;
  }

  bool listed[kMaxPhysicalDrives] = {};
  auto prepare = [&](StorageDevice& d, int disk) {
    d.ResetDevice();
    d.SetDeviceTimeout(timeoutSeconds);
    // The test for disk >= 0 matters: with both numbers unknown, -1 would equal -1 and mark an
    // arbitrary device as the system disk.
    d.MarkSystemDisk(disk >= 0 && disk == systemDisk_);
  };
  auto usbOf = [&](StorageDevice& d) {
    const int disk = d.GetDriveNumber();
    const bool known = disk >= 0 && disk < kMaxDiskNumbers;
    return UsbOfProbed(d, known, known ? diskUsb_[disk] : UsbInfoRecord{});
  };
  StorageDevice tool(this);  // asks the questions that go before a probe (disk numbers, opens)

  // Volume letters c to z. Volumes of one disk are probed one after another, disks side by side.
  {
    std::vector<Probe> probes;
    const uint32_t letters = plat::GetLogicalDriveMask();
    for (char letter = 'c'; letter <= 'z'; ++letter) {
      if (!(letters & (1u << (letter - 'a')))) continue;
      Probe p;
      p.number = letter;
      tool.GetVolumeDiskNumber(letter, &p.disk);
      probes.push_back(std::move(p));
    }
    std::vector<std::vector<size_t>> perDisk;
    for (size_t i = 0; i < probes.size(); ++i) {
      // Finds the group that shares this volume's disk or opens a new one. With c and d on disk 0,
      // e on disk 1 and f unknown, the groups are {c, d}, {e} and {f}; volumes of unknown disk
      // never share a group.
      size_t g = 0;
      while (g < perDisk.size() && (probes[i].disk < 0 || probes[perDisk[g][0]].disk != probes[i].disk)) ++g;
      if (g == perDisk.size()) perDisk.emplace_back();
      perDisk[g].push_back(i);
    }
    for (Probe& p : probes) p.device = Spare();
    plat::RunSideBySide(
        int(perDisk.size()),
        [&](int g) {
          for (size_t i : perDisk[size_t(g)]) {
            Probe& p = probes[i];
            StorageDevice& d = *p.device;
            prepare(d, p.disk);
            int probed = -1;
            p.ok = d.ProbeVolume(char(p.number), &probed, probeMask);
            // The scan's time-out covers the probe alone and is set back to 0 before the USB data
            // is read, so a listed device does not keep it.
            d.SetDeviceTimeout(0);
            if (p.ok) p.usb = usbOf(d);
          }
        },
        whileWaiting);
    // Results are taken in letter order, so the lowest letter that answered represents a disk with
    // several volumes.
    for (Probe& p : probes) {
      if (count_ < kMaxDevices && p.ok && ListProbed(*p.device, listed, p.usb)) TakeIntoList(p);
      GiveBack(std::move(p.device));
    }
  }

  // Physical drives, until every disk of the interface set is accounted for.
  {
    std::vector<Probe> probes;
    for (int n = 0; n < kMaxPhysicalDrives; ++n) {
      // Opening and closing each number first keeps worker threads for drives that exist.
      if (listed[n] || tool.OpenPhysicalDrive(n) == plat::kInvalidDevice) continue;
      tool.Close();
      Probe p;
      p.number = n;
      probes.push_back(std::move(p));
    }
    const uint32_t nvmePaths = probe::kInbox | probe::kIntelNvm | probe::kMiniport;
    ProbeSideBySide(
        probes,
        [&](Probe& p) {
          StorageDevice& d = *p.device;
          prepare(d, p.number);
          p.ok = d.ProbePhysicalDrive(p.number, probeMask);
          d.SetDeviceTimeout(0);
          if (p.ok) p.usb = usbOf(d);
        },
        whileWaiting);
    int accounted = 0;
    // Probes are in ascending drive order, so one forward cursor finds the probe for each n.
    size_t next = 0;
    for (int n = 0; n < kMaxPhysicalDrives && accounted < disksFound && count_ < kMaxDevices; ++n) {
      if (listed[n]) { ++accounted; continue; }
      while (next < probes.size() && probes[next].number < n) ++next;
      if (next == probes.size() || probes[next].number != n) continue;  // no such drive
      Probe& p = probes[next];
      if (p.ok && ListProbed(*p.device, listed, p.usb)) {
        ++accounted;
        TakeIntoList(p);
      } else if (!p.ok && (probeMask & nvmePaths) && p.device->GetBusType() == plat::kBusTypeNvme) {
        // An NVMe drive that was asked over an NVMe path and gave no answer is remembered with its
        // port, so the port stage can strike it off if it answers there.
        UnansweredDrive u;
        u.driveNumber = n;
        u.scsiPort = p.device->GetPort();
        p.device->GetShortName(u.name, sizeof u.name);
        unanswered_.push_back(u);
      }
    }
    for (Probe& p : probes) GiveBack(std::move(p.device));
  }

  // SCSI ports that no listed drive uses.
  if (probeMask & probe::kMiniport) {
    std::vector<Probe> probes;
    for (int port = 0; port < kMaxScsiPorts; ++port) {
      bool used = false;
      // Bits 16 to 23 of the address word hold the port, so 0x00020000 means port 2.
      for (int i = 0; i < count_ && !used; ++i)
        used = ((devices_[i]->GetScsiAddressWord() >> 16) & 0xFF) == uint32_t(port);
      if (used || tool.OpenScsiPort(port) == plat::kInvalidDevice) continue;
      tool.Close();
      Probe p;
      p.number = port;
      probes.push_back(std::move(p));
    }
    ProbeSideBySide(
        probes,
        [&](Probe& p) {
          StorageDevice& d = *p.device;
          d.ResetDevice();
          d.SetDeviceTimeout(timeoutSeconds);
          d.MarkSystemDisk(false);
          p.ok = d.ProbeScsiPort(p.number, probeMask);
          d.SetDeviceTimeout(0);
        },
        whileWaiting);
    for (Probe& p : probes) {
      if (count_ < kMaxDevices && p.ok) {
        StorageDevice& d = *p.device;
        // count_ is read before it is raised, so it is the index of the slot this device is about
        // to take.
        d.SetScsiAddressIfUnset(uint32_t(p.number), uint32_t(count_), 0);
        d.SetInterfaceIndex(-1);
        d.SetLocation(0xFFFFFFFFu);
        d.SetUsbInfo(UsbInfoRecord{});
        ++count_;
        TakeIntoList(p);
        // It answered on its port after all.
        std::erase_if(unanswered_, [&](const UnansweredDrive& u) { return u.scsiPort == uint32_t(p.number); });
      }
      GiveBack(std::move(p.device));
    }
  }
}

void ScanMainList(AspiLib& list, bool useInboxDriver, const std::function<void()>& whileWaiting) {
  // Devices from the last scan are reset first, because ScanDrives itself resets an old entry only
  // when a new one replaces it.
  list.CloseAll();
  if (useInboxDriver) list.ScanDrives(kMainScanMaskInbox, kMainScanTimeoutInbox, whileWaiting);
  else list.ScanDrives(kMainScanMaskMiniport, kMainScanTimeoutMiniport, whileWaiting);
}

void ScanFixtureList(AspiLib& list, const std::function<void()>& whileWaiting) {
  list.CloseAll();
  list.ScanDrives(kFixtureScanMask, kFixtureScanTimeout, whileWaiting);
}
