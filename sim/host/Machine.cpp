/*
 * Simulates a Windows-like station in one process: a device tree and disks over simulated NVMe
 * drives, reached through open, control and close calls and through text commands. Build puts the
 * parts together in a fixed order. Open turns a name into a handle; Control looks the handle up
 * without a lock and passes the request by its code to the SCSI, miniport, query, firmware or
 * volume code, which unpacks the caller's byte record, runs a command on the drive and packs the
 * reply. Handles, volume state and named devices have a lock each.
 */
#include "sim/host/Machine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/storage/StorageCodes.h"
#include "sim/core/Bytes.h"
#include "sim/core/IniText.h"
#include "sim/core/MachineChannel.h"

namespace sim {

using plat::DevNode;
using plat::DeviceText;
using plat::DeviceValue;

// One entry of the device tree. Its DevNode is its position in nodes_ plus one, which leaves 0
// free to mean "no node". A property missing from texts or values makes the query fail, except for
// the two disk names that Text puts together itself.
struct Machine::Node {
  // What every open asks (Visible) first, together.
  DevNode parent = 0;
  NvmeDrive* pcieDrive = nullptr;  // shown only while this drive is on the bus
  NvmeDrive* usbDrive = nullptr;   // shown until this drive drops off
  // Tells Text that a Disk with this node exists, from which it can build the interface path and
  // the friendly name.
  bool diskInterface = false;
  std::vector<DevNode> children;
  std::map<DeviceText, std::string> texts;
  std::map<DeviceValue, uint32_t> values;
  std::vector<std::string> strings;  // USB string descriptors 1.. (index 0: language list)
};

// One disk as the station sees it. scsi answers pass-through commands. nvme is set when an NVMe
// drive stands behind the disk, directly or through a USB bridge, and is null for the system disk
// and the power boards. Neither pointer owns its target.
struct Machine::Disk {
  int number = 0;
  int scsiPort = -1;
  uint32_t busType = 0;
  // Read by requests of any thread, written by the partitioning commands of the channel.
  std::atomic<char> letter{0};
  bool system = false;
  bool pcie = false;
  ScsiTarget* scsi = nullptr;
  NvmeDrive* nvme = nullptr;
  DevNode node = 0;
  std::string interfacePath;
  std::string vendor, product, revision, serial;
  PciAddress pci;
  // Set and cleared by the stop and resume control codes. While it is set, Miniport answers NVMe
  // commands with "not ready" but still takes control codes.
  bool driverStopped = false;
  // Counted in 512-byte blocks from the partition start at block 2048, so it is smaller than the
  // disk by that much.
  uint64_t volumeBlocks = 0;
  // Volume state (letter only).
  int64_t lockOwner = 0;
  // Cleared by a dismount and set again when the lock is given up, by an unlock or by closing the
  // handle that holds it. Guarded by volumesLock_, like lockOwner.
  bool mounted = true;
};

// A working copy of one handle on the stack. Open fills it before the table gets it, and Control
// rebuilds it from the entry it looked up, so a request does not depend on the table slot staying
// as it is.
struct Machine::Handle {
  enum Kind { DiskHandle, VolumeHandle, PortHandle, NamedHandle } kind = DiskHandle;
  Disk* disk = nullptr;
  ControlTarget* named = nullptr;
  int64_t id = 0;
};

// The SATA disk the operating system runs from: answers the SCSI basics, holds nothing.
class Machine::SystemDisk : public ScsiTarget {
 public:
  // Replies are built in a zeroed buffer of 96 bytes and copied out at the end, cut to the
  // caller's length: an Inquiry with room for 36 bytes gets the first 36. The rest of a longer
  // caller's buffer is zeroed.
  ScsiResult ExecuteScsi(const ScsiCommand& cmd, const ExecContext&) override {
    if (!cmd.cdb || !cmd.cdbLength) return ScsiResult::Failed(TransportError::Invalid);
    uint8_t buf[96] = {};
    uint32_t size = 0;
    switch (cmd.cdb[0]) {
      case 0x00: return ScsiResult::Good(0);
      case 0x12:
        // Byte 4 counts the bytes that follow it: 91 + 5 makes the 96 bytes returned.
        buf[2] = 6, buf[3] = 2, buf[4] = 91;
        PutPadded(buf + 8, 8, "ATA");
        PutPadded(buf + 16, 16, "SIM SYSTEM SSD");
        PutPadded(buf + 32, 4, "1.00");
        size = 96;
        break;
      case 0x9E:
        // Read Capacity reports the address of the last block, not the number of blocks: 500118191
        // here.
        PutBe64(buf, kBlocks - 1);
        PutBe32(buf + 8, 512);
        size = 32;
        break;
      case 0x25:
        PutBe32(buf, uint32_t(kBlocks - 1));
        PutBe32(buf + 4, 512);
        size = 8;
        break;
      case 0x28:
        if (cmd.data && cmd.dataIn) std::memset(cmd.data, 0, cmd.length);
        return ScsiResult::Good(cmd.length);
      case 0x2A:  // the system's own disk is never written by the station
        return ScsiResult::Check(kSenseIllegalRequest, 0x27);  // write protected
      default:
        return ScsiResult::Check(kSenseIllegalRequest, kAscInvalidOpcode);
    }
    if (!cmd.dataIn || !cmd.data) return ScsiResult::Good(0);
    uint32_t k = std::min(size, cmd.length);
    std::memset(cmd.data, 0, cmd.length);
    std::memcpy(cmd.data, buf, k);
    return ScsiResult::Good(k);
  }
  static constexpr uint64_t kBlocks = 500118192;  // 256 GB
};

namespace {

// Maps a transport failure to the platform's error code. A value outside the listed ones leaves
// the switch and becomes a general failure.
uint32_t ErrorOf(TransportError e) {
  switch (e) {
    case TransportError::None: return plat::kErrorSuccess;
    case TransportError::Cancelled: return plat::kErrorOperationAborted;
    case TransportError::TimedOut: return plat::kErrorSemTimeout;
    case TransportError::Gone: return plat::kErrorDeviceNotConnected;
    case TransportError::Invalid: return plat::kErrorInvalidParameter;
  }
  return plat::kErrorGenFailure;
}

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char, which bytes above 127 are where
  // char is signed.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Makes text fit for a device id: letters go to upper case, digits and hyphens stay, the rest
// becomes an underscore. "Disk 1.5-a" gives "DISK_1_5-A".
std::string IdText(const std::string& s) {
  std::string o;
  for (char c : Upper(s)) o += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  return o;
}

// Takes formats with at most three unsigned conversions; arguments the format does not use are
// ignored. The result is cut at 127 characters, so longer ids have to be joined from parts.
std::string Format(const char* fmt, unsigned a, unsigned b = 0, unsigned c = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

constexpr char kDiskClassGuid[] = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// Native layout of the SCSI pass-through records of this build (64-bit pointers).
constexpr uint32_t kSptSize = 56;
// Byte offsets into the record. The gaps come from alignment: the timeout ends at 20 but the
// 8-byte data field starts at 24, and the CDB ends at 52 while the whole record is padded to 56.
constexpr size_t kSptStatus = 2, kSptPathId = 3, kSptTarget = 4, kSptLun = 5, kSptCdbLength = 6,
                 kSptSenseLength = 7, kSptDataIn = 8, kSptDataLength = 12, kSptTimeout = 16,
                 kSptData = 24, kSptSenseOffset = 32, kSptCdb = 36;

// The miniport record: SRB_IO_CONTROL header and the NVMe command record after it.
constexpr uint32_t kRecHeader = 152;
// The 64-byte command at 52 ends where the completion begins, at 116. The data area starts behind
// the header, at 152.
constexpr size_t kRecSignature = 4, kRecTimeout = 12, kRecCode = 16, kRecReturn = 20,
                 kRecCommand = 52, kRecCompletion = 116, kRecQueue = 136, kRecDataLength = 140;

// The one code taken under the "NvmeMini" signature.
constexpr uint32_t kNvmeMiniCommand = 0xE0002000;
// Codes of the "ZyrCtrl " signature. Miniport looks at the signature first, so the two sets of
// codes do not mix.
constexpr uint32_t kCtrlLocation = 0xE0001C00, kCtrlStop = 0xE0001C10, kCtrlResume = 0xE0001C14,
                   kCtrlPciId = 0xE0001C28, kCtrlMaxPayload = 0xE0001E44;

// A buffer for the data of a request whose data cannot be worked on in place (input and
// output in two buffers). Zeroed to the length asked; reused by the thread.
uint8_t* Scratch(uint32_t length) {
  // Initial-exec: libfabsim.so is dlopen'ed, and the leak checker misreads dynamic TLS blocks.
  __attribute__((tls_model("initial-exec"))) thread_local std::vector<uint8_t> buffer;
  // The buffer grows and does not shrink. A second call on the same thread may move it and zeroes
  // it, so a request must be done with one scratch area before it asks for another.
  if (buffer.size() < length) buffer.resize(length);
  std::memset(buffer.data(), 0, length);
  return buffer.data();
}

// The data area at offset at of a request record: in the record itself when in and out are one
// buffer, else a scratch buffer holding what goes to the drive.
uint8_t* RecordData(const plat::ControlRequest& r, bool inPlace, uint32_t at, uint32_t length, bool toDevice) {
  // A request without data gets a null pointer, whichever way the buffers are laid out.
  if (!length) return nullptr;
  if (inPlace) return static_cast<uint8_t*>(r.out) + at;
  // Comes back zeroed, so bytes the drive does not fill read as zero and not as data of the
  // thread's last request.
  uint8_t* data = Scratch(length);
  if (toDevice) std::memcpy(data, static_cast<const uint8_t*>(r.in) + at, length);
  return data;
}

// Copies the input buffer into the output buffer when the caller gave two (the platform copies
// a buffered request in and its reply out).
void Mirror(const plat::ControlRequest& r) {
  // Has to run before reply fields are written, since the copy would overwrite them. With one
  // shared buffer there is nothing to copy.
  if (r.out && r.in && r.out != r.in) std::memcpy(r.out, r.in, std::min(r.inSize, r.outSize));
}

}  // namespace

// A failed Build destroys the half-built machine, whose destructor runs Close. That is why Close
// must cope with a missing channel or save queue and with a short list of drives.
std::unique_ptr<Machine> Machine::Load(const Options& options, std::string* error) {
  std::unique_ptr<Machine> m(new Machine());
  if (!m->Build(options, error)) return nullptr;
  return m;
}

Machine::~Machine() { Close(); }

void Machine::Close() {
  if (channel_) channel_->Stop();  // no command may reach a part that is going
  if (saves_) saves_->Stop();      // what is marked is written; later changes are written at once
  // After the queue has stopped, so no queued save can run beside this one.
  Save();
  if (config_.ledger) {
    // A ledger that cannot be opened is passed over without a message, since Close has no way to
    // report one.
    if (std::FILE* f = std::fopen((root_ + "Ledger.txt").c_str(), "w")) {
      for (auto& d : drives_)
        std::fprintf(f, "%s %llu\n", d->Config().id.c_str(), static_cast<unsigned long long>(d->DelayedCommands()));
      std::fclose(f);
    }
  }
}

// Extensions see the raw line before the built-in verbs, and the first one to take it gives the
// answer. An extension can therefore replace even "ping". The verb itself is compared in lower
// case, so "PING" works too.
std::string Machine::Command(const std::string& line) {
  std::vector<std::string> words = SplitText(line, " \t");
  if (words.empty()) return "ERR empty command";
  std::string answer;
  for (auto& e : extensions_)
    if (e->ChannelCommand(line, &answer)) return answer;
  std::string verb = Lower(words[0]);
  if (verb == "ping") return "OK ping";
  if (verb == "rescan") {
    Reenumerate();
    return "OK rescan";
  }
  if (verb == "flush") {
    Save();
    return "OK flush";
  }
  if (verb == "volume") return VolumeCommand(words);
  // The word is cut to 64 characters so that an overlong line does not come back whole.
  return "ERR unknown command " + words[0].substr(0, 64);
}

// Runs one command on a root, whether or not a machine is serving it. The channel is tried first;
// if that fails, a machine is built for this one command and taken down again on return, which
// saves its drives.
bool Machine::Request(const Options& options, const std::string& line, std::string* answer) {
  std::string root = options.root;
  if (!root.empty() && root.back() != '/') root += '/';
  if (MachineRequest(root, line, answer)) return true;
  Options o = options;
  // The short-lived machine gets its line by a direct call and needs no socket.
  o.channel = false;
  std::string error;
  std::unique_ptr<Machine> m = Load(o, &error);
  if (!m) {
    if (answer) *answer = "ERR " + error;
    return false;
  }
  std::string a = m->Command(line);
  if (answer) *answer = a;
  // True means the command was carried out and answered. The answer itself may still begin with
  // "ERR".
  return true;
}

void Machine::Save() {
  for (auto& d : drives_) d->Save();
}

// The order of the steps shows in the result: a disk's number is its place in disks_, so the
// system disk is 0 and power boards come before the drives. A failing step returns false with a
// message and leaves the cleaning up to the destructor.
bool Machine::Build(const Options& o, std::string* error) {
  root_ = o.root;
  if (!root_.empty() && root_.back() != '/') root_ += '/';
  if (root_.empty() || !MakeFolders(root_)) {
    if (error) *error = "cannot create the machine root " + root_;
    return false;
  }
  // Taken before the station file and the drives' folders are opened. The channel server also
  // counts on it when it deletes a socket file it finds in its way.
  if (!lock_.Acquire(root_, error)) return false;
  flashes_.Load(FindFileNoCase(o.programFolder, "FlashDB/Flash.Set"));
  std::string text;
  std::string ini = FindFileNoCase(root_, "Station.ini");
  // A missing Station.ini is no error: the parser then gets an empty text. A file that is there
  // but cannot be read stops the build.
  if (!ini.empty() && !ReadWholeFile(ini, &text)) {
    if (error) *error = "cannot read " + ini;
    return false;
  }
  if (!ParseStationConfig(text, flashes_, &config_, error)) return false;

  // The system disk and its volume.
  systemDisk_ = std::make_unique<SystemDisk>();
  Disk* sys = NewDisk(plat::kBusTypeSata, systemDisk_.get(), nullptr);
  sys->system = true;
  SetScsiPort(*sys, 0);
  sys->letter = config_.systemLetter;
  sys->vendor = "ATA";
  sys->product = "SIM SYSTEM SSD";
  sys->revision = "1.00";
  sys->serial = "SIMSYSTEM0001";
  // The volume starts at block 2048, so 500118192 blocks leave 500116144.
  sys->volumeBlocks = SystemDisk::kBlocks - 2048;
  DevNode sata = NewNode(0);
  N(sata).texts = {{DeviceText::Description, "Standard SATA AHCI Controller"},
                   {DeviceText::HardwareId, "PCI\\VEN_1FAB&DEV_0106&CC_0106"},
                   {DeviceText::InstanceId, "PCI\\VEN_1FAB&DEV_0106&CC_0106\\3&11583659&0&B8"},
                   {DeviceText::LocationInfo, "PCI bus 0, device 23, function 0"}};
  sys->node = NewNode(sata);
  N(sys->node).diskInterface = true;
  N(sys->node).texts = {{DeviceText::Description, "Disk drive"},
                        {DeviceText::HardwareId, "SCSI\\DiskATA_____SIM_SYSTEM_SSD1.00"},
                        {DeviceText::InstanceId, "SCSI\\DISK&VEN_ATA&PROD_SIM_SYSTEM_SSD\\4&1A2B3C4D&0&000000"},
                        {DeviceText::LocationInfo, "Bus Number 0, Target Id 0, LUN 0"}};

  // USB: one host controller with its root hub.
  hostController_ = NewNode(0);
  hostControllers_.push_back(hostController_);
  N(hostController_).texts = {{DeviceText::Description, "USB xHCI Compliant Host Controller"},
                              {DeviceText::HardwareId, "PCI\\VEN_1FAB&DEV_0030&CC_0C0330"},
                              {DeviceText::InstanceId, "PCI\\VEN_1FAB&DEV_0030&CC_0C0330\\3&11583659&0&A0"},
                              {DeviceText::LocationInfo, "PCI bus 0, device 20, function 0"},
                              {DeviceText::DriverKey, "{36fc9e60-c465-11cf-8056-444553540000}\\0000"},
                              {DeviceText::DeviceName, "\\\\.\\HCD0"}};
  rootHub_ = NewNode(hostController_);
  N(rootHub_).texts = {{DeviceText::Description, "USB Root Hub (USB 3.0)"},
                       {DeviceText::HardwareId, "USB\\ROOT_HUB30"},
                       {DeviceText::InstanceId, "USB\\ROOT_HUB30\\4&2B9D7C1&0&0"},
                       {DeviceText::DeviceName, "USB#ROOT_HUB30#4&2b9d7c1&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}"},
                       {DeviceText::DriverKey, "{36fc9e6c-c465-11cf-8056-444553540000}\\0000"}};
  N(rootHub_).values = {{DeviceValue::IsHub, 1}, {DeviceValue::UsbPortCount, 16}};

  // The drives.
  for (const DriveConfig& cfg : config_.drives) {
    auto drive = std::make_unique<NvmeDrive>(cfg);
    // The factories run in order, and one that returns null leaves the drive's handler as it is.
    for (VendorHandlerFactory f : o.vendorFactories)
      if (auto h = f(*drive, cfg)) drive->SetVendorHandler(std::move(h));
    if (!drive->Open(root_ + "drives/" + cfg.id + "/", error)) return false;
    // One queue serves all drives and exists only when a delay is asked for. Close stops it before
    // the drives are saved for the last time.
    if (o.saveDelayMs) {
      if (!saves_) saves_ = std::make_unique<SaveQueue>(std::chrono::milliseconds(o.saveDelayMs));
      drive->SetSaveQueue(saves_.get());
    }
    drives_.push_back(std::move(drive));
  }
  // The fixture decides how the same drives appear: behind USB bridges, or on the PCIe bus, there
  // with a power board for each drive in the one-slot fixture.
  if (config_.fixture == FixtureKind::UsbBridge) {
    AddBridgeDrives();
  } else {
    if (config_.fixture == FixtureKind::OneSlot) AddPowerBoards();
    for (size_t i = 0; i < drives_.size(); ++i) AddPcieDrive(drives_[i].get(), config_.drives[i]);
  }
  // Needs the complete disk list, because a kept letter is checked against those of all other
  // disks.
  RestoreVolumeLetters();
  for (MachineExtensionFactory f : o.extensions) {
    std::string why;
    auto ext = f(*this, &why);
    // A null extension without a message just does not apply to this machine; with a message it
    // fails the build.
    if (!ext && !why.empty()) {
      if (error) *error = why;
      return false;
    }
    if (ext) extensions_.push_back(std::move(ext));
  }
  // Comes last: once the server has started, its thread may call Command, which walks the disks,
  // drives and extensions built above.
  if (o.channel) {
    channel_ = std::make_unique<ChannelServer>();
    if (!channel_->Start(root_, [this](const std::string& line) { return Command(line); }, error)) return false;
  }
  return true;
}

// Nodes are added but not removed; a device that has gone is hidden by Visible instead, so its id
// stays valid for when it returns. The vector holds pointers, so a Node reference stays good while
// more nodes are added.
DevNode Machine::NewNode(DevNode parent) {
  nodes_.push_back(std::make_unique<Node>());
  DevNode id = DevNode(nodes_.size());
  nodes_.back()->parent = parent;
  if (parent) N(parent).children.push_back(id);
  return id;
}

// The new disk's number is its index in disks_, which Open relies on for PhysicalDrive names.
Machine::Disk* Machine::NewDisk(uint32_t busType, ScsiTarget* scsi, NvmeDrive* nvme) {
  auto d = std::make_unique<Disk>();
  d->number = int(disks_.size());
  d->busType = busType;
  d->scsi = scsi;
  d->nvme = nvme;
  // The number also makes the path unique: disk 3 gets "5&3f1e0003&0&000003" between the fixed
  // parts.
  d->interfacePath = Format("\\\\?\\scsi#disk&ven_sim&prod_disk#5&%08x&0&%06u#", 0x3F1E0000u + unsigned(disks_.size()),
                            unsigned(disks_.size())) + kDiskClassGuid;
  disks_.push_back(std::move(d));
  return disks_.back().get();
}

// Enters the disk in a table indexed by port, so opening a port by name needs no search. Ports
// without a disk stay null. The port must not be negative, and a second disk on the same port
// would take the first one's place.
void Machine::SetScsiPort(Disk& d, int port) {
  d.scsiPort = port;
  if (portDisks_.size() <= size_t(port)) portDisks_.resize(size_t(port) + 1);
  portDisks_[size_t(port)] = &d;
}

// Null for a port out of range or unused, which AddHandle turns into "file not found".
inline Machine::Disk* Machine::DiskOnPort(int port) const {
  return port >= 0 && size_t(port) < portDisks_.size() ? portDisks_[size_t(port)] : nullptr;
}

void Machine::AddPcieDrive(NvmeDrive* drive, const DriveConfig& cfg) {
  Disk* d = NewDisk(plat::kBusTypeNvme, drive, drive);
  d->pcie = true;
  // Port 0 belongs to the system disk, so slot 0 gets port 1.
  SetScsiPort(*d, 1 + cfg.slot);
  d->letter = cfg.letter;
  d->pci = cfg.pci;
  d->vendor = "NVMe";
  // Product and revision are cut to 16 and 4 characters, the widths of these fields in SCSI
  // Inquiry data.
  d->product = drive->Model().substr(0, 16);
  d->revision = drive->FirmwareRevision().substr(0, 4);
  d->serial = drive->Serial();
  // A drive of 2048 blocks or fewer gets an empty volume; the unsigned subtraction would otherwise
  // wrap to a huge size.
  d->volumeBlocks = cfg.blocks > 2048 ? cfg.blocks - 2048 : 0;
  bool miniport = config_.driver != DriverKind::Inbox;
  DevNode ctl = NewNode(0);
  Node& c = N(ctl);
  // The mark on the controller makes it vanish from the PCI list together with the disk below it
  // when the drive leaves the bus.
  c.pcieDrive = drive;
  std::string hw = Format("PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X", NvmeDrive::kPciVendor, NvmeDrive::kPciDevice,
                          NvmeDrive::kPciDevice) + Format("%04X&REV_01", NvmeDrive::kPciVendor);
  // The end of the instance id is the device number shifted left by three, as in a PCI device and
  // function byte: device 5 gives "0028".
  c.texts = {{DeviceText::Description, miniport ? "ZYR NVM Express Controller" : "Standard NVM Express Controller"},
             {DeviceText::HardwareId, hw},
             {DeviceText::InstanceId, hw + Format("\\4&%08X&0&00%02X", 0x1C2D0000u + unsigned(cfg.slot), unsigned(cfg.pci.device) << 3)},
             {DeviceText::LocationInfo, Format("PCI bus %u, device %u, function %u", cfg.pci.bus, cfg.pci.device, cfg.pci.function)}};
  // Device number in the upper half, function in the lower: device 5, function 0 is 0x00050000.
  c.values = {{DeviceValue::Address, uint32_t(cfg.pci.device) << 16 | cfg.pci.function}};
  d->node = NewNode(ctl);
  Node& n = N(d->node);
  n.pcieDrive = drive;
  n.diskInterface = true;
  std::string prod = IdText(drive->Model().substr(0, 16));
  n.texts = {{DeviceText::Description, "Disk drive"},
             {DeviceText::HardwareId, "SCSI\\DiskNVMe____" + prod},
             {DeviceText::InstanceId, "SCSI\\DISK&VEN_NVME&PROD_" + prod + Format("\\5&%08X&0&000000", 0x2E3F0000u + unsigned(cfg.slot))},
             {DeviceText::LocationInfo, std::string("Bus Number 0, Target Id 0, LUN 0")}};
}

void Machine::AddBridgeDrives() {
  // Bridge-board hubs of four ports on the root hub; port ids 0x80A5/A6/A7 by group.
  std::map<int, DevNode> hubs;
  for (size_t i = 0; i < drives_.size(); ++i) {
    const DriveConfig& cfg = config_.drives[i];
    // Four slots share a hub: slot 6 is group 1, port 3.
    int group = cfg.slot / 4, port = cfg.slot % 4 + 1;
    // A hub is made when the first drive of its group turns up, so groups without drives have
    // none.
    if (!hubs.count(group)) {
      DevNode hub = NewNode(rootHub_);
      Node& h = N(hub);
      h.texts = {{DeviceText::Description, "Generic USB Hub"},
                 {DeviceText::HardwareId, "USB\\VID_2109&PID_0817&REV_0473"},
                 {DeviceText::InstanceId, Format("USB\\VID_2109&PID_0817\\5&3A1B%04X&0&%u", unsigned(group), unsigned(group + 1))},
                 {DeviceText::LocationInfo, Format("Port_#%04u.Hub_#%04u", unsigned(group + 1), 1u)},
                 {DeviceText::DeviceName, Format("USB#VID_2109&PID_0817#5&3a1b%04x&0&%u#{f18a0e88-c30c-11d0-8815-00a0c906bed8}", unsigned(group), unsigned(group + 1))}};
      h.values = {{DeviceValue::IsHub, 1}, {DeviceValue::UsbPortCount, 4}, {DeviceValue::UsbPort, uint32_t(group + 1)},
                  {DeviceValue::Address, uint32_t(group + 1)}, {DeviceValue::UsbVendorId, 0x2109}, {DeviceValue::UsbProductId, 0x0817}};
      hubs[group] = hub;
    }
    // Slot 6 (group 1, port 3) gives 0x80A60403. Groups from 2 upward share 0xA7.
    uint32_t portId = 0x80000000u | uint32_t(0xA5 + std::min(group, 2)) << 16 | 4u << 8 | uint32_t(port);
    // Made from the slot and a hash of the drive's serial, so the bridge keeps its serial from one
    // run to the next as long as those two stay the same.
    std::string serial = Format("ZB%02u%08X", unsigned(cfg.slot), uint32_t(Fnv1a(cfg.serial.data(), cfg.serial.size())));
    bridges_.push_back(std::make_unique<UsbBridge>(drives_[i].get(), portId, serial));
    UsbBridge* b = bridges_.back().get();
    // Hub number = the hub's place in the walk order (the root hub counts 0).
    DevNode node = AddUsbScsiDevice(hubs[group], uint32_t(port), NvmeDrive::kPciVendor, 0x5817, serial, "NVMe",
                                    "USB-NVMe Bridge", b);
    // AddUsbScsiDevice returns the node, not the disk; the disk it has just added is the last in
    // the list.
    Disk* d = disks_.back().get();
    // Lets presence, length, serial and volume commands reach the drive behind the bridge. pcie
    // stays false, so the miniport, protocol and firmware requests still refuse this disk.
    d->nvme = drives_[i].get();
    d->letter = cfg.letter;
    d->volumeBlocks = cfg.blocks > 2048 ? cfg.blocks - 2048 : 0;
    // Both the USB device and its disk carry the drive, so both disappear when it drops off.
    N(N(node).parent).usbDrive = drives_[i].get();
    N(node).usbDrive = drives_[i].get();
    // Replaces the text from AddUsbScsiDevice, which names hub 1 for every device: group 1 sits on
    // "Hub_#0002".
    N(N(node).parent).texts[DeviceText::LocationInfo] = Format("Port_#%04u.Hub_#%04u", unsigned(port), unsigned(group + 1));
  }
}

void Machine::AddPowerBoards() {
  // On the root hub, one port per board, before the drives: the boards come first in the
  // disk numbers, so twelve of them lie within the drive numbers the station looks at.
  for (size_t i = 0; i < drives_.size(); ++i) {
    const DriveConfig& cfg = config_.drives[i];
    boards_.push_back(std::make_unique<PowerBoard>(drives_[i].get(), cfg.faults));
    std::string serial = Format("ZP%02u%08X", unsigned(cfg.slot), uint32_t(Fnv1a(cfg.serial.data(), cfg.serial.size())));
    // No drive is set on the board's nodes or disk, so the board stays visible while the drive it
    // belongs to is off.
    AddUsbScsiDevice(rootHub_, uint32_t(1 + i), 0x1FAB, 0x0764, serial, "ZYR", "QNPWR764", boards_.back().get());
  }
}

// Adds two nodes, the USB device and the disk below it, and the Disk that goes with them. It
// returns the disk's node; the caller reaches the USB device as that node's parent.
DevNode Machine::AddUsbScsiDevice(DevNode hub, uint32_t port, uint16_t vid, uint16_t pid,
                                  const std::string& serial, const std::string& vendor,
                                  const std::string& product, ScsiTarget* target) {
  DevNode dev = NewNode(hub);
  Node& u = N(dev);
  std::string hw = Format("USB\\VID_%04X&PID_%04X", vid, pid);
  u.texts = {{DeviceText::Description, "USB Mass Storage Device"},
             {DeviceText::HardwareId, hw + "&REV_0100"},
             {DeviceText::InstanceId, hw + "\\" + serial},
             {DeviceText::LocationInfo, Format("Port_#%04u.Hub_#%04u", port, 1u)}};
  u.values = {{DeviceValue::UsbPort, port}, {DeviceValue::Address, port}, {DeviceValue::UsbVendorId, vid},
              {DeviceValue::UsbProductId, pid}, {DeviceValue::UsbManufacturerIndex, 1},
              {DeviceValue::UsbProductIndex, 2}, {DeviceValue::UsbSerialIndex, 3}};
  // The order must match the descriptor indexes above: index 1 is the first string, 2 the product,
  // 3 the serial.
  u.strings = {"ZYR", product, serial};
  Disk* d = NewDisk(plat::kBusTypeUsb, target, nullptr);
  // Counted from 32 to stay clear of the low ports of the PCIe slots: a USB disk with number 1
  // gets port 33.
  SetScsiPort(*d, 32 + d->number);
  d->vendor = vendor;
  d->product = product;
  d->revision = "0100";
  d->serial = serial;
  d->node = NewNode(dev);
  Node& n = N(d->node);
  n.diskInterface = true;
  n.texts = {{DeviceText::Description, "Disk drive"},
             {DeviceText::HardwareId, "USBSTOR\\Disk" + IdText(vendor) + "_" + IdText(product)},
             {DeviceText::InstanceId, "USBSTOR\\DISK&VEN_" + IdText(vendor) + "&PROD_" + IdText(product) + "&REV_0100\\" + serial + "&0"}};
  n.values = {{DeviceValue::Address, port}};
  return d->node;
}

// The name is kept in upper case because Open compares upper-cased names. The table does not own
// the target, which must outlive its use here. Adding a name again replaces the earlier target.
void Machine::AddNamedDevice(const std::string& name, ControlTarget* target) {
  std::lock_guard lock(namedLock_);
  named_[Upper(name)] = target;
}

// Depends on drives_ and config_.drives having the same order, which Build ensures by adding one
// drive for each description in turn.
NvmeDrive* Machine::DriveInSlot(int slot) const {
  for (size_t i = 0; i < drives_.size(); ++i)
    if (config_.drives[i].slot == slot) return drives_[i].get();
  return nullptr;
}

UsbBridge* Machine::BridgeInSlot(int slot) const {
  for (const auto& b : bridges_)
    if (NvmeDrive* d = b->Drive(); d && d->Config().slot == slot) return b.get();
  return nullptr;
}

PowerBoard* Machine::BoardInSlot(int slot) const {
  for (const auto& b : boards_)
    if (b->Drive() && b->Drive()->Config().slot == slot) return b.get();
  return nullptr;
}

std::vector<NvmeDrive*> Machine::Drives() const {
  std::vector<NvmeDrive*> v;
  for (const auto& d : drives_) v.push_back(d.get());
  return v;
}

// Disks without an NVMe drive, the system disk and the power boards, are present at all times. A
// PCIe disk follows its drive's presence on the bus, a bridged one stays until its drive drops
// off.
inline bool Machine::DiskPresent(const Disk& d) const {
  if (!d.nvme) return true;
  return d.pcie ? d.nvme->Present() : !d.nvme->Dropped();
}

// Walks from the node up to the top; a drive missing anywhere on the way hides the node, so a
// whole branch goes at once. The id is not checked here: callers that take one from outside must
// first make sure it is within nodes_.
inline bool Machine::Visible(DevNode node) const {
  for (DevNode n = node; n; n = nodes_[n - 1]->parent) {
    const Node& x = *nodes_[n - 1];
    if (x.pcieDrive && !x.pcieDrive->Present()) return false;
    if (x.usbDrive && x.usbDrive->Dropped()) return false;
  }
  return true;
}

// ---- Device tree --------------------------------------------------------------------------

std::vector<DevNode> Machine::ListDevices(plat::DeviceClass cls) {
  std::vector<DevNode> out;
  if (cls == plat::DeviceClass::DiskInterface) {
    for (const auto& d : disks_)
      if (d->node && Visible(d->node)) out.push_back(d->node);
  } else if (cls == plat::DeviceClass::UsbHostController) {
    out = hostControllers_;
  } else if (cls == plat::DeviceClass::PciDevice) {
    // Goes by the hardware id, so the SATA and USB controllers are listed along with those of the
    // drives, while disks with "SCSI\" ids are not.
    for (DevNode n = 1; n <= nodes_.size(); ++n) {
      auto it = N(n).texts.find(DeviceText::HardwareId);
      if (it != N(n).texts.end() && it->second.compare(0, 4, "PCI\\") == 0 && Visible(n)) out.push_back(n);
    }
  }
  return out;
}

// The tree itself needs no rebuilding, since Visible asks the drives at each query. The extensions
// are told in case they keep something of their own.
bool Machine::Reenumerate() {
  for (auto& e : extensions_) e->Reenumerate();
  return true;
}

// 0 stands for an unknown or hidden node as well as for one at the top of the tree.
DevNode Machine::Parent(DevNode node) {
  if (node == 0 || node > nodes_.size() || !Visible(node)) return 0;
  return nodes_[node - 1]->parent;
}

std::vector<DevNode> Machine::Children(DevNode node) {
  std::vector<DevNode> out;
  if (node == 0 || node > nodes_.size() || !Visible(node)) return out;
  for (DevNode c : nodes_[node - 1]->children)
    if (Visible(c)) out.push_back(c);
  return out;
}

bool Machine::Text(DevNode node, DeviceText what, std::string* out) {
  if (node == 0 || node > nodes_.size() || !Visible(node)) return false;
  const Node& n = *nodes_[node - 1];
  auto it = n.texts.find(what);
  if (it == n.texts.end()) {
    // Disk nodes do not store these two texts; they are put together from the Disk. The friendly
    // name of a bridged drive is "NVMe USB-NVMe Bridge USB Device".
    if ((what == DeviceText::InterfacePath || what == DeviceText::FriendlyName) && n.diskInterface)
      for (const auto& d : disks_)
        if (d->node == node) {
          if (what == DeviceText::InterfacePath)
            *out = d->interfacePath;
          else
            *out = d->vendor + " " + d->product + (d->busType == plat::kBusTypeUsb ? " USB Device" : "");
          return true;
        }
    return false;
  }
  *out = it->second;
  return true;
}

// An unknown node, a hidden one or a property it lacks gives false, and *out keeps its old
// content.
bool Machine::Value(DevNode node, DeviceValue what, uint32_t* out) {
  if (node == 0 || node > nodes_.size() || !Visible(node)) return false;
  const Node& n = *nodes_[node - 1];
  auto it = n.values.find(what);
  if (it == n.values.end()) return false;
  *out = it->second;
  return true;
}

bool Machine::UsbStringDescriptor(DevNode node, uint8_t index, uint16_t language,
                                  std::vector<uint8_t>* out) {
  if (node == 0 || node > nodes_.size() || !Visible(node)) return false;
  const Node& n = *nodes_[node - 1];
  if (n.strings.empty()) return false;
  if (index == 0) {
    *out = {4, 3, 0x09, 0x04};  // one language: 0x0409
    return true;
  }
  if (language != 0x0409 || index > n.strings.size()) return false;
  const std::string& s = n.strings[index - 1];
  // The descriptor's length has to fit one byte: 126 characters make 2 + 252 = 254, and one more
  // would overflow it.
  size_t chars = std::min<size_t>(s.size(), 126);
  out->assign(2 + 2 * chars, 0);
  (*out)[0] = uint8_t(out->size());
  (*out)[1] = 3;
  // The text becomes UTF-16 with the low byte first; the high bytes are the zeros from assign.
  // "ZYR" takes 8 bytes in all.
  for (size_t i = 0; i < chars; ++i) (*out)[2 + 2 * i] = uint8_t(s[i]);
  return true;
}

// Bit 0 is drive A, so a disk with letter D sets bit 3 (value 8). Disks without a letter or not
// present are left out.
uint32_t Machine::LogicalDriveMask() {
  uint32_t mask = 0;
  for (const auto& d : disks_)
    if (d->letter && DiskPresent(*d) && (!d->node || Visible(d->node))) mask |= 1u << (d->letter - 'A');
  return mask;
}

std::string Machine::SystemFolder() { return std::string(1, config_.systemLetter) + ":\\Windows"; }

// ---- Handles ------------------------------------------------------------------------------

namespace {

// "\\.\ScsiN:" in any case: the port's number, or -1. The name most commands open.
int ScsiPortOfName(const std::string& name) {
  constexpr size_t kLength = 8;  // "\\.\SCSI"
  // Leaves room for one to four digits between "SCSI" and the colon. With so few digits the sum
  // below cannot overflow.
  if (name.size() < kLength + 2 || name.size() > kLength + 5 || name.back() != ':') return -1;
  // "\\.\" as it is, then "SCSI" in any case: clearing bit 5 upper-cases a letter, and only
  // 's' and 'S' become 'S'.
  const char* p = name.data();
  if (p[0] != '\\' || p[1] != '\\' || p[2] != '.' || p[3] != '\\') return -1;
  if ((p[4] & ~0x20) != 'S' || (p[5] & ~0x20) != 'C' || (p[6] & ~0x20) != 'S' || (p[7] & ~0x20) != 'I') return -1;
  int n = 0;
  for (size_t i = kLength; i + 1 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  // Larger numbers are refused here and by the general parser in Open alike.
  return n <= 1000 ? n : -1;
}

}  // namespace

// Tries the name as a SCSI port, a physical drive, a volume letter and an interface path, and last
// as a named device. A name of the right form without a disk leaves h->disk null, and AddHandle
// then reports "file not found".
uint32_t Machine::Open(const std::string& name, int64_t* handle) {
  Handle hv;
  Handle* h = &hv;
  if (const int port = ScsiPortOfName(name); port >= 0) {
    h->disk = DiskOnPort(port);
    h->kind = Handle::PortHandle;
    return AddHandle(*h, handle);
  }
  std::string u = Upper(name);
  // Matches the upper-cased name against prefix, number and suffix: "\\.\PHYSICALDRIVE2" gives 2.
  // The number must begin with a digit, whatever else ParseNumber may accept, and must not exceed
  // 1000.
  auto number = [&](const std::string& prefix, const char* suffix, unsigned* n) {
    if (u.size() <= prefix.size() || u.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = u.substr(prefix.size());
    size_t sl = std::strlen(suffix);
    if (rest.size() <= sl || rest.compare(rest.size() - sl, sl, suffix) != 0) return false;
    rest = rest.substr(0, rest.size() - sl);
    unsigned long long v = 0;
    if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0])) || !ParseNumber(rest, &v) || v > 1000)
      return false;
    *n = unsigned(v);
    return true;
  };
  unsigned n = 0;
  if (number("\\\\.\\PHYSICALDRIVE", "", &n)) {
    if (n < disks_.size()) h->disk = disks_[n].get();
    h->kind = Handle::DiskHandle;
  } else if (number("\\\\.\\SCSI", ":", &n)) {
    // Reached by port names that ScsiPortOfName turned down, such as those with more than four
    // digits.
    h->disk = DiskOnPort(int(n));
    h->kind = Handle::PortHandle;
  } else if (u.size() == 6 && u.compare(0, 4, "\\\\.\\") == 0 && std::isalpha(static_cast<unsigned char>(u[4])) && u[5] == ':') {
    for (auto& d : disks_)
      if (d->letter == u[4]) h->disk = d.get();
    h->kind = Handle::VolumeHandle;
  } else {
    for (auto& d : disks_)
      if (Upper(d->interfacePath) == u) h->disk = d.get();
    h->kind = Handle::DiskHandle;
    if (!h->disk) {
      // Named devices can be added while others are being opened, so the map is read under its
      // lock.
      std::lock_guard lock(namedLock_);
      auto it = named_.find(u);
      // The device is asked at each open; one that does not want to be opened looks like a name
      // that does not exist.
      if (it == named_.end() || !it->second->Openable()) return plat::kErrorFileNotFound;
      h->kind = Handle::NamedHandle;
      h->named = it->second;
    }
  }
  return AddHandle(*h, handle);
}

// Disk, volume and port handles need a disk that is present and visible at this moment. Named
// devices have already been checked by Open. The checks are done before the lock, which covers
// just the table entry.
inline uint32_t Machine::AddHandle(const Handle& h, int64_t* handle) {
  if (h.kind != Handle::NamedHandle && (!h.disk || !DiskPresent(*h.disk) || (h.disk->node && !Visible(h.disk->node))))
    return plat::kErrorFileNotFound;
  std::lock_guard lock(handlesLock_);
  int64_t id = handles_.Add(uint8_t(h.kind), h.disk, h.named);
  if (!id) return plat::kErrorTooManyOpenFiles;
  *handle = id;
  return plat::kErrorSuccess;
}

uint32_t Machine::Close(int64_t handle) {
  HandleTable<Disk, ControlTarget>::Entry e;
  {
    // Released before volumesLock_ is taken below, so the two locks are not held together here.
    std::lock_guard lock(handlesLock_);
    if (!handles_.Remove(handle, &e)) return plat::kErrorInvalidHandle;
  }
  if (e.kind == Handle::VolumeHandle && e.target) {
    std::lock_guard lock(volumesLock_);
    // Closing the handle that holds the volume lock gives the lock up and mounts the volume again,
    // as an unlock would. Ids are not reused, so a lock cannot be mistaken for that of a later
    // handle.
    if (e.target->lockOwner == e.id) {
      e.target->lockOwner = 0;
      e.target->mounted = true;
    }
  }
  return plat::kErrorSuccess;
}

uint32_t Machine::Control(int64_t handle, const plat::ControlRequest& r, uint32_t* returned) {
  *returned = 0;
  HandleTable<Disk, ControlTarget>::Entry e;
  // Copies the entry out, so a handle closed by another thread from here on does not disturb this
  // request.
  if (!handles_.Lookup(handle, &e)) return plat::kErrorInvalidHandle;
  Handle hv;
  hv.kind = Handle::Kind(e.kind);
  hv.disk = e.target;
  hv.named = e.named;
  hv.id = e.id;
  Handle* h = &hv;
  // Named devices answer for themselves; the presence and cancel checks below are for disks.
  if (h->kind == Handle::NamedHandle) return h->named->Control(r, returned);
  Disk& d = *h->disk;
  // Asked again for each request, since a drive can go away after its handle was opened.
  if (!DiskPresent(d)) return plat::kErrorDeviceNotConnected;
  if (r.cancel && r.cancel->IsCancelled()) return plat::kErrorOperationAborted;
  // True for disk and volume handles. Port handles take pass-through and miniport requests and get
  // "invalid function" for the others.
  bool onDisk = h->kind != Handle::PortHandle;
  switch (r.code) {
    case plat::IOCTL_SCSI_PASS_THROUGH_DIRECT:
    case plat::IOCTL_SCSI_PASS_THROUGH:
      return ScsiPassThrough(*h, r, r.code == plat::IOCTL_SCSI_PASS_THROUGH_DIRECT, returned);
    case plat::IOCTL_SCSI_MINIPORT:
      return onDisk ? plat::kErrorInvalidFunction : Miniport(*h, r, returned);
    case plat::IOCTL_STORAGE_QUERY_PROPERTY:
      return onDisk ? QueryProperty(*h, r, returned) : plat::kErrorInvalidFunction;
    case plat::IOCTL_STORAGE_PROTOCOL_COMMAND:
      return onDisk ? ProtocolCommand(*h, r, returned) : plat::kErrorInvalidFunction;
    case plat::IOCTL_STORAGE_FIRMWARE_GET_INFO:
    case plat::IOCTL_STORAGE_FIRMWARE_DOWNLOAD:
    case plat::IOCTL_STORAGE_FIRMWARE_ACTIVATE:
      return onDisk ? Firmware(*h, r, returned) : plat::kErrorInvalidFunction;
    case plat::IOCTL_SCSI_GET_ADDRESS: {
      if (!onDisk || d.scsiPort < 0) return plat::kErrorInvalidFunction;
      if (r.outSize < 8) return plat::kErrorInsufficientBuffer;
      uint8_t* o = static_cast<uint8_t*>(r.out);
      std::memset(o, 0, 8);
      // The record's own length, 8, comes first; path, target and LUN stay zero because each disk
      // has a port to itself.
      PutLe32(o, 8);
      o[4] = uint8_t(d.scsiPort);
      *returned = 8;
      return plat::kErrorSuccess;
    }
    case plat::IOCTL_STORAGE_GET_DEVICE_NUMBER: {
      if (!onDisk) return plat::kErrorInvalidFunction;
      if (r.outSize < 12) return plat::kErrorInsufficientBuffer;
      uint8_t* o = static_cast<uint8_t*>(r.out);
      PutLe32(o, plat::kDeviceTypeDisk);
      PutLe32(o + 4, uint32_t(d.number));
      // Partition number: 1 for the volume, 0 for the disk as a whole.
      PutLe32(o + 8, h->kind == Handle::VolumeHandle ? 1 : 0);
      *returned = 12;
      return plat::kErrorSuccess;
    }
    case plat::IOCTL_DISK_GET_LENGTH_INFO: {
      if (!onDisk) return plat::kErrorInvalidFunction;
      if (r.outSize < 8) return plat::kErrorInsufficientBuffer;
      uint64_t blocks = h->kind == Handle::VolumeHandle ? d.volumeBlocks
                        : d.nvme                        ? d.nvme->VisibleBlocks()
                                                        : SystemDisk::kBlocks;
      PutLe64(static_cast<uint8_t*>(r.out), blocks * 512);
      *returned = 8;
      return plat::kErrorSuccess;
    }
    case plat::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS:
    case plat::FSCTL_LOCK_VOLUME:
    case plat::FSCTL_UNLOCK_VOLUME:
    case plat::FSCTL_DISMOUNT_VOLUME:
    case plat::FSCTL_IS_VOLUME_MOUNTED:
      if (h->kind != Handle::VolumeHandle) return plat::kErrorInvalidFunction;
      return VolumeRequest(*h, r, returned);
    default:
      return plat::kErrorInvalidFunction;
  }
}

uint32_t Machine::VolumeRequest(Handle& h, const plat::ControlRequest& r, uint32_t* returned) {
  Disk& d = *h.disk;
  // Held for the whole request, because handles on other threads, Close and the channel's volume
  // commands work on the same volumes.
  std::lock_guard lock(volumesLock_);
  switch (r.code) {
    case plat::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
      if (r.outSize < 32) return plat::kErrorInsufficientBuffer;
      uint8_t* o = static_cast<uint8_t*>(r.out);
      std::memset(o, 0, 32);
      // One extent. Its entry starts at 8, not 4, because it holds 64-bit fields: disk number at
      // 8, start at 16, length at 24.
      PutLe32(o, 1);
      PutLe32(o + 8, uint32_t(d.number));
      // In bytes: 2048 blocks of 512 are 1 MiB.
      PutLe64(o + 16, 1 << 20);
      PutLe64(o + 24, d.volumeBlocks * 512);
      *returned = 32;
      return plat::kErrorSuccess;
    }
    case plat::FSCTL_LOCK_VOLUME:
      // The system volume cannot be locked. The holder may lock again without harm, while another
      // handle is refused.
      if (d.system || (d.lockOwner && d.lockOwner != h.id)) return plat::kErrorAccessDenied;
      d.lockOwner = h.id;
      return plat::kErrorSuccess;
    case plat::FSCTL_UNLOCK_VOLUME:
      if (d.lockOwner != h.id) return plat::kErrorNotLocked;
      d.lockOwner = 0;
      d.mounted = true;
      return plat::kErrorSuccess;
    case plat::FSCTL_DISMOUNT_VOLUME:
      if (d.system) return plat::kErrorAccessDenied;
      // A dismount needs no lock of its own but must not go past one held by another handle.
      if (d.lockOwner && d.lockOwner != h.id) return plat::kErrorAccessDenied;
      d.mounted = false;
      return plat::kErrorSuccess;
    case plat::FSCTL_IS_VOLUME_MOUNTED:
      return d.mounted ? plat::kErrorSuccess : plat::kErrorNotReady;
    default:
      return plat::kErrorInvalidFunction;
  }
}

// ---- SCSI pass-through --------------------------------------------------------------------

uint32_t Machine::ScsiPassThrough(Handle& h, const plat::ControlRequest& r, bool direct,
                                  uint32_t* returned) {
  const uint8_t* in = static_cast<const uint8_t*>(r.in);
  // The record states its own size, and one laid out for another pointer width does not say 56, so
  // it is refused before its fields are misread.
  if (!in || r.inSize < kSptSize || Le16(in) != kSptSize || !r.out || r.outSize < kSptSize)
    return plat::kErrorInvalidParameter;
  uint8_t cdbLength = in[kSptCdbLength];
  uint8_t senseLength = in[kSptSenseLength];
  uint8_t dataIn = in[kSptDataIn];
  uint32_t length = Le32(in + kSptDataLength);
  uint32_t seconds = Le32(in + kSptTimeout);
  uint64_t dataField = Le64(in + kSptData);
  uint32_t senseOffset = Le32(in + kSptSenseOffset);
  if (cdbLength == 0 || cdbLength > 16 || dataIn > 2) return plat::kErrorInvalidParameter;
  // Sense data must lie behind the fixed record and inside the output buffer. The sum is done in
  // 64 bits because an offset near 4 GiB would wrap in 32.
  if (senseLength && (uint64_t(senseOffset) + senseLength > r.outSize || senseOffset < kSptSize))
    return plat::kErrorInvalidParameter;
  uint8_t* data = nullptr;
  uint8_t* bounce = nullptr;
  if (length) {
    if (direct) {
      if (!dataField) return plat::kErrorInvalidParameter;
      // The direct form carries an address in the caller's own memory; the command works there
      // without a copy.
      data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(dataField));
    } else {
      // Buffered: the data sit inside the request, at the given offset.
      uint32_t limit = dataIn == 1 ? r.outSize : r.inSize;
      if (dataField < kSptSize || dataField + length > limit) return plat::kErrorInvalidParameter;
      bounce = Scratch(length);
      // Outgoing data are copied in now. For a read the scratch area stays zeroed, is filled by
      // the command and is copied out at the end.
      if (dataIn != 1) std::memcpy(bounce, in + dataField, length);
      data = bounce;
    }
  }
  uint8_t cdb[16];
  // The CDB field is 16 bytes whatever the command's length; cdbLength says how many of them
  // count.
  std::memcpy(cdb, in + kSptCdb, 16);
  Mirror(r);
  ScsiCommand cmd;
  cmd.cdb = cdb;
  cmd.cdbLength = cdbLength;
  cmd.data = data;
  cmd.length = length;
  cmd.dataIn = dataIn == 1;
  ExecContext ctx = ExecContext::With(r.cancel, r.timeoutSeconds, seconds);
  ScsiResult res = h.disk->scsi->ExecuteScsi(cmd, ctx);
  // Only a transport failure fails the call. A command that the target answers with an error
  // status still returns success here, with status and sense data in the record.
  if (res.error != TransportError::None) return ErrorOf(res.error);
  uint8_t* out = static_cast<uint8_t*>(r.out);
  out[kSptStatus] = res.status;
  // A failed command reports no bytes, and a good one not more than was asked for.
  PutLe32(out + kSptDataLength, res.status == 0 ? std::min(res.transferred, length) : 0);
  // The smaller of the caller's room and what the target supplied: room for 32 and 18 bytes of
  // sense give 18.
  uint8_t sense = std::min<uint8_t>(senseLength, res.senseLength);
  out[kSptSenseLength] = sense;
  if (sense) std::memcpy(out + senseOffset, res.sense, sense);
  if (!direct && dataIn == 1 && length) std::memcpy(out + dataField, bounce, length);
  *returned = direct ? kSptSize : r.outSize;
  // Direct requests return 56 bytes, or 88 when 32 bytes of sense are asked for at offset 56.
  if (senseLength) *returned = std::max<uint32_t>(*returned, senseOffset + senseLength);
  return plat::kErrorSuccess;
}

// ---- NVMe paths ---------------------------------------------------------------------------

inline NvmeOutcome Machine::RunNvme(Disk& d, NvmeQueue q, const NvmeSqe& cmd, uint8_t* data,
                             uint32_t length, const ExecContext& ctx) {
  return d.nvme->Execute(q, cmd, data, length, ctx);
}

uint32_t Machine::Miniport(Handle& h, const plat::ControlRequest& r, uint32_t* returned) {
  Disk& d = *h.disk;
  const uint8_t* in = static_cast<const uint8_t*>(r.in);
  // 28 bytes hold the signature, timeout and code. The full header is asked for further down, so
  // an unknown signature gets "not supported" even in a short record.
  if (!in || r.inSize < 28 || !r.out || r.outSize < 28) return plat::kErrorInvalidParameter;
  if (!d.pcie || !d.nvme || config_.driver == DriverKind::Inbox) return plat::kErrorInvalidFunction;
  const char* sig = reinterpret_cast<const char*>(in + kRecSignature);
  // Exactly eight bytes without a terminator; the blank at the end of "ZyrCtrl " is part of the
  // signature.
  bool nvmeMini = std::memcmp(sig, "NvmeMini", 8) == 0, control = std::memcmp(sig, "ZyrCtrl ", 8) == 0;
  uint32_t code = Le32(in + kRecCode);
  if (!nvmeMini && !control) return plat::kErrorNotSupported;
  if (r.inSize < kRecHeader || r.outSize < kRecHeader) return plat::kErrorInvalidParameter;
  uint32_t dataLength = Le32(in + kRecDataLength);
  uint8_t* out = static_cast<uint8_t*>(r.out);
  ExecContext ctx = ExecContext::With(r.cancel, r.timeoutSeconds, Le32(in + kRecTimeout));

  if (control) {
    TransportError err;
    // Control codes do not go on to RunNvme, so the fault rules for them are applied here.
    FaultRule f = d.nvme->ApplyFault({CommandKind::Control, code, -1}, ctx, &err);
    if (err != TransportError::None) return ErrorOf(err);
    Mirror(r);
    uint8_t reply[8] = {};
    uint32_t size = 0;
    switch (code) {
      case kCtrlLocation:
        // Device in the upper five bits, function in the lower three: device 5, function 0 is
        // 0x28.
        reply[0] = uint8_t(d.pci.device << 3 | d.pci.function);
        reply[2] = d.pci.bus;
        size = 4;
        break;
      case kCtrlStop: d.driverStopped = true; break;
      case kCtrlResume: d.driverStopped = false; break;
      case kCtrlPciId:
        // Device id in the upper half and vendor id in the lower, as in the first dword of PCI
        // configuration space.
        PutLe32(reply, uint32_t(NvmeDrive::kPciDevice) << 16 | NvmeDrive::kPciVendor);
        PutLe32(reply + 4, uint32_t(NvmeDrive::kPciDevice) << 16 | NvmeDrive::kPciVendor);
        size = 8;
        break;
      case kCtrlMaxPayload:
        reply[0] = 1;  // 256 bytes
        size = 4;
        break;
      default:
        // The failure is told twice, in the record's return code and as the result of the call.
        PutLe32(out + kRecReturn, 1);
        return plat::kErrorIoDevice;
    }
    // Looked at after the switch, so a stop or resume has already taken effect when it is reported
    // as failed.
    if (f.action == FaultAction::Status) {
      PutLe32(out + kRecReturn, 1);
      return plat::kErrorIoDevice;
    }
    // Cuts the reply to the room the caller announced; a stop or resume has no reply bytes at all.
    uint32_t k = std::min(size, dataLength);
    if (kRecHeader + uint64_t(k) > r.outSize) return plat::kErrorInsufficientBuffer;
    std::memcpy(out + kRecHeader, reply, k);
    PutLe32(out + kRecReturn, 0);
    *returned = std::min<uint32_t>(r.outSize, kRecHeader + dataLength + 1);
    return plat::kErrorSuccess;
  }

  if (code != kNvmeMiniCommand) return plat::kErrorInvalidParameter;
  // Comes after the control codes on purpose of order: a stopped driver must still accept the
  // resume.
  if (d.driverStopped) return plat::kErrorNotReady;
  NvmeSqe sqe;
  std::memcpy(sqe.dw, in + kRecCommand, 64);
  uint8_t op = sqe.Opcode();
  // The low two bits of an NVMe opcode give the direction. Firmware download (0x11) sends data to
  // the drive, Identify (0x06) brings data back, and Flush (0x00) does neither.
  bool toDevice = op & 1, fromDevice = op & 2;
  if ((toDevice && kRecHeader + uint64_t(dataLength) > r.inSize) ||
      (fromDevice && kRecHeader + uint64_t(dataLength) > r.outSize))
    return plat::kErrorInvalidParameter;
  // Any queue number but 1 goes to the admin queue.
  NvmeQueue q = Le32(in + kRecQueue) == 1 ? NvmeQueue::Io : NvmeQueue::Admin;
  // One buffer for the record (the station's way): the drive works in its data area. The drive
  // only reads a buffer that goes to it and zeroes one that comes back, as a copy would.
  bool inPlace = r.in == r.out && (toDevice || fromDevice) && kRecHeader + uint64_t(dataLength) <= r.outSize;
  uint8_t* data = RecordData(r, inPlace, kRecHeader, dataLength, toDevice);
  NvmeOutcome o = RunNvme(d, q, sqe, data, dataLength, ctx);
  // An error here means that no completion came back. An NVMe error status is no failure of the
  // call: the completion is handed over and the caller has to read it.
  if (!o.Carried()) return ErrorOf(o.error);
  // Must precede the completion and return code, which are written over the copied request.
  if (!inPlace) Mirror(r);
  std::memcpy(out + kRecCompletion, o.cqe.dw, 16);
  PutLe32(out + kRecReturn, 0);
  if (!inPlace && fromDevice && dataLength) std::memcpy(out + kRecHeader, data, dataLength);
  *returned = std::min<uint32_t>(r.outSize, kRecHeader + (fromDevice ? dataLength : 0) + 1);
  return plat::kErrorSuccess;
}

uint32_t Machine::QueryProperty(Handle& h, const plat::ControlRequest& r, uint32_t* returned) {
  Disk& d = *h.disk;
  const uint8_t* in = static_cast<const uint8_t*>(r.in);
  if (!in || r.inSize < 8) return plat::kErrorInvalidParameter;
  uint32_t property = Le32(in), type = Le32(in + 4);
  uint8_t* out = static_cast<uint8_t*>(r.out);
  bool protocol = property == plat::kStorageAdapterProtocolSpecificProperty ||
                  property == plat::kStorageDeviceProtocolSpecificProperty;
  // Protocol queries need a drive on the bus and a driver other than Miniport, just as Miniport's
  // records need one other than Inbox.
  bool nvmeInbox = d.pcie && d.nvme && config_.driver != DriverKind::Miniport;
  // An existence query is answered by the result alone; no data are written.
  if (type == plat::kPropertyExistsQuery) {
    bool ok = property == plat::kStorageDeviceProperty || property == plat::kStorageAdapterProperty ||
              (protocol && nvmeInbox);
    return ok ? plat::kErrorSuccess : plat::kErrorNotSupported;
  }
  if (type != plat::kPropertyStandardQuery) return plat::kErrorInvalidParameter;
  if (property == plat::kStorageDeviceProperty) {
    std::vector<uint8_t> desc(40, 0);
    // Appends a string and stores where it begins in the header field at offset at. After the 40
    // fixed bytes "NVMe" lands at 40 and takes 5 with its zero, so the product starts at 45. The
    // data pointer is fetched anew each time because growing may move the buffer.
    auto add = [&](size_t at, const std::string& s) {
      PutLe32(desc.data() + at, uint32_t(desc.size()));
      desc.insert(desc.end(), s.begin(), s.end());
      desc.push_back(0);
    };
    // A bridged disk thus reports the serial of the drive, not that of the bridge.
    std::string serial = d.nvme ? d.nvme->Serial() : d.serial;
    add(12, d.vendor);
    add(16, d.product);
    add(20, d.revision);
    add(24, serial);
    PutLe32(desc.data(), 40);
    // Set once the strings are in, so that it covers them. A caller with room for just 8 bytes
    // still learns the full size and can ask again.
    PutLe32(desc.data() + 4, uint32_t(desc.size()));
    desc[8] = 0;  // direct-access device
    // Removable flag, set for USB disks.
    desc[10] = d.busType == plat::kBusTypeUsb ? 1 : 0;
    desc[11] = 1;
    PutLe32(desc.data() + 28, d.busType);
    if (r.outSize < 8) return plat::kErrorInsufficientBuffer;
    uint32_t k = std::min<uint32_t>(r.outSize, uint32_t(desc.size()));
    std::memcpy(out, desc.data(), k);
    *returned = k;
    return plat::kErrorSuccess;
  }
  if (property == plat::kStorageAdapterProperty) {
    uint8_t a[32] = {};
    PutLe32(a, 32);
    PutLe32(a + 4, 32);
    PutLe32(a + 8, 128 * 1024);
    PutLe32(a + 12, 33);
    a[24] = uint8_t(d.busType);
    if (r.outSize < 8) return plat::kErrorInsufficientBuffer;
    uint32_t k = std::min<uint32_t>(r.outSize, 32);
    std::memcpy(out, a, k);
    *returned = k;
    return plat::kErrorSuccess;
  }
  if (!protocol) return plat::kErrorNotSupported;
  if (!nvmeInbox) return plat::kErrorNotSupported;
  // Protocol-specific data at 8: type, data type, request value, sub-value, offset, length.
  if (r.inSize < 48 || r.outSize < 48) return plat::kErrorInvalidParameter;
  uint32_t protocolType = Le32(in + 8), dataType = Le32(in + 12), value = Le32(in + 16),
           sub = Le32(in + 20), offset = Le32(in + 24), length = Le32(in + 28);
  // Protocol type 3 is NVMe. The offset counts from the protocol data at byte 8, which are 40
  // bytes long themselves, so the payload starts at 48 or later.
  if (protocolType != 3 || offset < 40 || 8ull + offset + length > r.outSize) return plat::kErrorInvalidParameter;
  NvmeSqe c;
  if (dataType == 1) {  // Identify
    if (length < 4096) return plat::kErrorInvalidParameter;
    c.dw[0] = 0x06;
    // For Identify the request value selects the structure and the sub-value names the namespace.
    c.dw[1] = sub;
    c.dw[10] = value;
  } else if (dataType == 2) {  // log page
    if (length < 4 || length % 4) return plat::kErrorInvalidParameter;
    c.dw[0] = 0x02;
    c.dw[1] = 0xFFFFFFFF;
    // The drive counts dwords from zero and splits the count over two fields: 4096 bytes are 1024
    // dwords, so 0x3FF goes into the upper half of dword 10 and 0 into dword 11.
    c.dw[10] = (length / 4 - 1) << 16 | (value & 0xFF);
    c.dw[11] = (length / 4 - 1) >> 16;
    c.dw[12] = sub;
  } else {
    return plat::kErrorInvalidParameter;
  }
  // One buffer for the query: the drive answers into its data area.
  bool inPlace = r.in == r.out && 8ull + offset + length <= r.inSize;
  uint8_t* data = inPlace ? out + 8 + offset : Scratch(length);
  ExecContext ctx = ExecContext::With(r.cancel, r.timeoutSeconds);
  NvmeOutcome o = RunNvme(d, NvmeQueue::Admin, c, data, length, ctx);
  if (!o.Carried()) return ErrorOf(o.error);
  // This reply does not carry the NVMe status, so any error status becomes a plain I/O error.
  if (o.cqe.StatusCode() || o.cqe.StatusType()) return plat::kErrorIoDevice;
  if (!inPlace) Mirror(r);
  // Version and size are both 48: the 8 bytes in front plus 40 of protocol data.
  PutLe32(out, 48);
  PutLe32(out + 4, 48);
  if (!inPlace) std::memcpy(out + 8 + offset, data, length);
  PutLe32(out + 8 + 24, 0);  // fixed protocol return data: completion dword 0
  PutLe32(out + 8 + 24, o.cqe.dw[0]);
  *returned = 8 + offset + length;
  return plat::kErrorSuccess;
}

uint32_t Machine::ProtocolCommand(Handle& h, const plat::ControlRequest& r, uint32_t* returned) {
  Disk& d = *h.disk;
  if (!d.pcie || !d.nvme || config_.driver == DriverKind::Miniport) return plat::kErrorInvalidFunction;
  const uint8_t* in = static_cast<const uint8_t*>(r.in);
  constexpr uint32_t kHeader = 80;
  if (!in || r.inSize < kHeader + 64 || !r.out || r.outSize < kHeader + 64) return plat::kErrorInvalidParameter;
  uint32_t version = Le32(in), length = Le32(in + 4), protocol = Le32(in + 8);
  uint32_t commandLength = Le32(in + 24), errorLength = Le32(in + 28);
  uint32_t toLength = Le32(in + 32), fromLength = Le32(in + 36), seconds = Le32(in + 40);
  uint32_t errorOffset = Le32(in + 44), toOffset = Le32(in + 48), fromOffset = Le32(in + 52);
  uint32_t specific = Le32(in + 56);
  // 84 is the native size of the record: 80 bytes and the placeholder of the command array, padded
  // to four. The command itself starts at 80. Data can go one way or the other, not both.
  if (version != 1 || length != 84 || protocol != 3 || commandLength != 64 || (toLength && fromLength))
    return plat::kErrorInvalidParameter;
  // Error information is optional, but when asked for it needs 16 bytes, the size of the
  // completion copied there. Each area is checked against the buffer it is read from or written
  // to.
  if ((errorLength && (errorLength < 16 || uint64_t(errorOffset) + errorLength > r.outSize)) ||
      (toLength && uint64_t(toOffset) + toLength > r.inSize) ||
      (fromLength && uint64_t(fromOffset) + fromLength > r.outSize))
    return plat::kErrorInvalidParameter;
  NvmeSqe sqe;
  std::memcpy(sqe.dw, in + kHeader, 64);
  // Without data both values are zero and RecordData returns null.
  uint32_t n = toLength ? toLength : fromLength;
  uint32_t at = toLength ? toOffset : fromOffset;
  uint8_t* out = static_cast<uint8_t*>(r.out);
  // One buffer for the record: the drive works in its data area.
  bool inPlace = r.in == r.out && uint64_t(at) + n <= std::min(r.inSize, r.outSize);
  uint8_t* data = RecordData(r, inPlace, at, n, toLength != 0);
  ExecContext ctx = ExecContext::With(r.cancel, r.timeoutSeconds, seconds);
  // Command-specific value 2 selects the I/O queue, any other the admin queue.
  NvmeOutcome o = RunNvme(d, specific == 2 ? NvmeQueue::Io : NvmeQueue::Admin, sqe, data, n, ctx);
  if (!o.Carried()) return ErrorOf(o.error);
  if (!inPlace) Mirror(r);
  bool ok = o.cqe.StatusCode() == 0 && o.cqe.StatusType() == 0;
  // An NVMe error shows in this field while the call itself succeeds, unlike in QueryProperty.
  PutLe32(out + 16, ok ? 1 : 2);  // return status: success, error
  PutLe32(out + 64, o.cqe.dw[0]);  // fixed protocol return data
  // The raw completion goes here after a good command as well.
  if (errorLength) std::memcpy(out + errorOffset, o.cqe.dw, 16);
  if (fromLength && !inPlace) std::memcpy(out + fromOffset, data, fromLength);
  *returned = r.outSize;
  return plat::kErrorSuccess;
}

uint32_t Machine::Firmware(Handle& h, const plat::ControlRequest& r, uint32_t* returned) {
  Disk& d = *h.disk;
  if (!d.pcie || !d.nvme || config_.driver == DriverKind::Miniport) return plat::kErrorInvalidFunction;
  const uint8_t* in = static_cast<const uint8_t*>(r.in);
  if (!in || r.inSize < 16) return plat::kErrorInvalidParameter;
  ExecContext ctx = ExecContext::With(r.cancel, r.timeoutSeconds);
  auto ok = [](const NvmeOutcome& o) { return o.cqe.StatusCode() == 0 && o.cqe.StatusType() == 0; };
  if (r.code == plat::IOCTL_STORAGE_FIRMWARE_GET_INFO) {
    if (!r.out || r.outSize < 24) return plat::kErrorInsufficientBuffer;
    std::vector<uint8_t> log(512, 0);
    NvmeSqe c;
    c.dw[0] = 0x02;
    c.dw[1] = 0xFFFFFFFF;
    // Firmware slot log, page 3: 512 bytes are 128 dwords, written as 127 because the count starts
    // at zero.
    c.dw[10] = 127u << 16 | 0x03;
    NvmeOutcome o = RunNvme(d, NvmeQueue::Admin, c, log.data(), 512, ctx);
    if (!o.Carried()) return ErrorOf(o.error);
    if (!ok(o)) return plat::kErrorIoDevice;
    // A header of 24 bytes and 7 slots of 32 make 248.
    std::vector<uint8_t> info(24 + 7 * 32, 0);
    PutLe32(info.data(), 24);
    PutLe32(info.data() + 4, uint32_t(info.size()));
    info[8] = 1;  // upgrade supported
    info[9] = 7;
    // The low three bits hold the active slot and bits 4 to 6 the one for the next reset: 0x21
    // means slot 1 now and slot 2 next.
    info[10] = log[0] & 7;
    info[11] = (log[0] >> 4) & 7;
    PutLe32(info.data() + 16, 4);
    PutLe32(info.data() + 20, 128 * 1024);
    for (int s = 0; s < 7; ++s) {
      uint8_t* slot = info.data() + 24 + 32 * s;
      PutLe32(slot, 32);
      PutLe32(slot + 4, 32);
      slot[8] = uint8_t(s + 1);
      // The log keeps 8 bytes of revision per slot, with slot 1 at byte 8. An empty slot stays all
      // zeros.
      std::memcpy(slot + 16, log.data() + 8 * (s + 1), 8);
    }
    uint32_t k = std::min<uint32_t>(r.outSize, uint32_t(info.size()));
    std::memcpy(r.out, info.data(), k);
    *returned = k;
    return plat::kErrorSuccess;
  }
  if (r.code == plat::IOCTL_STORAGE_FIRMWARE_DOWNLOAD) {
    if (r.inSize < 32) return plat::kErrorInvalidParameter;
    uint64_t offset = Le64(in + 16), size = Le64(in + 24);
    // Offset and size are sent in dwords, so both must be multiples of 4, and a size of zero would
    // wrap the zero-based count. The upper limit also stops a size so large that 32 + size wraps.
    if (size == 0 || size % 4 || offset % 4 || 32 + size > r.inSize || size > (1u << 24))
      return plat::kErrorInvalidParameter;
    std::vector<uint8_t> image(in + 32, in + 32 + size);
    NvmeSqe c;
    c.dw[0] = 0x11;
    // A piece of 4096 bytes is sent as 1023.
    c.dw[10] = uint32_t(size / 4 - 1);
    c.dw[11] = uint32_t(offset / 4);
    NvmeOutcome o = RunNvme(d, NvmeQueue::Admin, c, image.data(), uint32_t(size), ctx);
    if (!o.Carried()) return ErrorOf(o.error);
    return ok(o) ? plat::kErrorSuccess : plat::kErrorIoDevice;
  }
  // Activate the slot; the image downloaded before goes into it.
  uint8_t slot = in[12] ? in[12] & 7 : 1;
  NvmeSqe c;
  c.dw[0] = 0x10;
  // Commit action 3 stores the downloaded image in the slot and activates it at once: slot 2 gives
  // 0x1A.
  c.dw[10] = 3u << 3 | slot;
  NvmeOutcome o = RunNvme(d, NvmeQueue::Admin, c, nullptr, 0, ctx);
  // When the image is refused as invalid, action 2 is tried, which makes the image already in the
  // slot active at the next reset. Other failures are reported as they are.
  if (o.Carried() && o.cqe.StatusType() == 1 && o.cqe.StatusCode() == kScInvalidFirmwareImage) {
    c.dw[10] = 2u << 3 | slot;
    o = RunNvme(d, NvmeQueue::Admin, c, nullptr, 0, ctx);
  }
  if (!o.Carried()) return ErrorOf(o.error);
  return ok(o) ? plat::kErrorSuccess : plat::kErrorIoDevice;
}

// ---- Volumes (the partitioning tool's work) -------------------------------------------------

namespace {

constexpr char kVolumeSection[] = "Volume";
constexpr uint64_t kPartitionStart = 2048;
constexpr uint32_t kTableSectors = 34;  // the partition table and what a GPT would hold after it

// An empty label is fine. Blanks are not allowed because the "info" answer prints the label
// without quotes between its other fields.
bool LabelText(const std::string& s) {
  if (s.size() > 32) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

}  // namespace

// Puts back the letters that volume commands gave in earlier runs; they take precedence over those
// of the station description.
void Machine::RestoreVolumeLetters() {
  for (auto& d : disks_) {
    if (!d->nvme || d->system) continue;
    const std::string kept = d->nvme->StateValue("Letter", kVolumeSection);
    if (kept.empty()) continue;  // never partitioned here: the station description holds
    // "-" was stored by "clean" and means no letter, which also takes away the one from the
    // station description.
    char letter = kept == "-" ? 0 : char(std::toupper(static_cast<unsigned char>(kept[0])));
    if (letter && (letter < 'D' || letter > 'Z')) letter = 0;
    // The other disk keeps the letter and this one goes without. The stored value is not changed,
    // so a later start tries it again.
    for (auto& other : disks_)
      if (other != d && letter && other->letter == letter) letter = 0;  // taken meanwhile
    d->letter = letter;
  }
}

// Carries out one partitioning step. A new volume takes "clean", "mbr", "primary", "format" and
// "assign" in this order, as the later steps check for what the earlier ones left in sector 0 or
// in the drive's kept state.
std::string Machine::VolumeCommand(const std::vector<std::string>& words) {
  unsigned long long n = 0;
  if (words.size() < 3 || !ParseNumber(words[1], &n)) return "ERR usage: volume <disk> <verb> ...";
  if (n >= disks_.size()) return "ERR no disk " + words[1].substr(0, 16);
  Disk& d = *disks_[size_t(n)];
  if (d.system) return "ERR disk " + words[1] + " is the system disk";
  if (!d.nvme) return "ERR disk " + words[1] + " is no drive";
  NvmeDrive& drive = *d.nvme;
  const std::string verb = Lower(words[2]);
  // What the drive keeps may be asked while it is off the bus; nothing else.
  if (verb != "info" && (!DiskPresent(d) || (d.node && !Visible(d.node)))) return "ERR disk " + words[1] + " is absent";
  const uint64_t blocks = drive.VisibleBlocks();
  // Guarantees room behind the partition start, so that "primary" can subtract it from the size.
  if (blocks <= 2 * kPartitionStart) return "ERR disk " + words[1] + " has no medium";

  // A fault of Station.ini for the step ("lib:volume<verb>", as a procedure of its own).
  if (verb != "info") {
    // A step that is to fail returns here, before anything on the disk or in the kept state has
    // changed.
    TransportError error = TransportError::None;
    const FaultRule fault = drive.ApplyFault({CommandKind::Library, LibraryProcedureCode("volume" + verb)}, {}, &error);
    if (error != TransportError::None || fault.action == FaultAction::Status || fault.action == FaultAction::Drop)
      return "ERR " + verb + " failed on disk " + words[1];
  }

  // Covers the whole step from reading sector 0 to writing it back. Without it two commands could
  // lose each other's change or take the same letter.
  std::lock_guard lock(volumesLock_);
  uint8_t mbr[512] = {};
  if (!drive.ReadBlocks(1, 0, 1, mbr)) return "ERR read failed";
  const bool hasTable = mbr[510] == 0x55 && mbr[511] == 0xAA;
  // The first partition entry is at 446 and its type at byte 4 of the entry; type 0 marks an
  // unused entry.
  const bool hasPartition = hasTable && mbr[446 + 4] != 0;
  auto state = [&](const char* key, const std::string& value) { drive.SetStateValue(key, value, kVolumeSection); };

  // Nothing is remembered; the answer just confirms that the disk passed the checks above.
  if (verb == "select") return "OK select " + words[1];
  if (verb == "info") {
    const std::string fs = drive.StateValue("FileSystem", kVolumeSection);
    return std::string("OK letter=") + (d.letter ? std::string(1, d.letter) : "-") + " fs=" + (fs.empty() ? "-" : fs) +
           " label=" + drive.StateValue("Label", kVolumeSection) + " partitions=" + (hasPartition ? "1" : "0");
  }
  if (verb == "clean") {
    // Clears the sectors at the front and the volume's first sector. The rest of the medium keeps
    // its data.
    std::vector<uint8_t> zeros(kTableSectors * 512, 0);
    if (!drive.WriteBlocks(1, 0, kTableSectors, zeros.data()) || !drive.WriteBlocks(1, kPartitionStart, 1, zeros.data()))
      return "ERR write failed";
    d.letter = 0;
    // Not an empty string: that means "never partitioned", and the next start would bring back the
    // letter of the station description.
    state("Letter", "-");
    state("FileSystem", "");
    state("Label", "");
    return "OK clean";
  }
  if (verb == "mbr") {
    if (hasPartition) return "ERR the disk has partitions; clean it first";
    std::memset(mbr, 0, sizeof mbr);
    // The disk signature comes from the disk number, so repeating the command writes the same one.
    PutLe32(mbr + 440, uint32_t(Fnv1a(&n, sizeof n)));
    mbr[510] = 0x55, mbr[511] = 0xAA;
    return drive.WriteBlocks(1, 0, 1, mbr) ? "OK mbr" : "ERR write failed";
  }
  if (verb == "primary") {
    if (!hasTable) return "ERR the disk has no partition table";
    if (hasPartition) return "ERR the disk has a partition already";
    uint8_t* e = mbr + 446;
    // FE FF FF is the usual filler for cylinder, head and sector values that do not apply; the
    // block numbers below count.
    e[1] = 0xFE, e[2] = 0xFF, e[3] = 0xFF, e[5] = 0xFE, e[6] = 0xFF, e[7] = 0xFF;
    e[4] = 0x07;
    // The entry has 32 bits for the block count, so a larger drive gets a partition of 0xFFFFFFFF
    // blocks.
    const uint64_t count = std::min<uint64_t>(blocks - kPartitionStart, 0xFFFFFFFFu);
    PutLe32(e + 8, uint32_t(kPartitionStart));
    PutLe32(e + 12, uint32_t(count));
    return drive.WriteBlocks(1, 0, 1, mbr) ? "OK primary" : "ERR write failed";
  }
  if (verb == "format") {
    if (words.size() < 4 || words.size() > 5) return "ERR usage: format <fs> [<label>]";
    const std::string fs = Lower(words[3]);
    const std::string label = words.size() == 5 ? words[4] : "";
    if (fs != "fat32" && fs != "ntfs" && fs != "exfat") return "ERR unknown file system " + fs.substr(0, 16);
    if (!LabelText(label)) return "ERR bad label";
    if (!hasPartition) return "ERR the disk has no partition";
    // Partition type 0x0C is FAT32 with block addressing; NTFS and exFAT share 0x07.
    mbr[446 + 4] = fs == "fat32" ? 0x0C : 0x07;
    // The format consists of this one boot sector; no allocation tables or directories are
    // written.
    uint8_t boot[512] = {};
    boot[0] = 0xEB, boot[1] = fs == "fat32" ? 0x58 : fs == "ntfs" ? 0x52 : 0x76, boot[2] = 0x90;
    PutPadded(boot + 3, 8, fs == "fat32" ? "MSDOS5.0" : fs == "ntfs" ? "NTFS" : "EXFAT");
    PutLe16(boot + 11, 512);
    PutPadded(boot + 71, 11, label.empty() ? "NO NAME" : label.substr(0, 11));
    PutPadded(boot + 82, 8, fs == "fat32" ? "FAT32" : "");
    boot[510] = 0x55, boot[511] = 0xAA;
    // The kept state is changed after both writes have succeeded, so a failed format does not open
    // the way for "assign" on a cleaned disk.
    if (!drive.WriteBlocks(1, 0, 1, mbr) || !drive.WriteBlocks(1, kPartitionStart, 1, boot)) return "ERR write failed";
    state("FileSystem", fs);
    state("Label", label);
    return "OK format " + fs;
  }
  if (verb == "assign") {
    if (words.size() != 4 || words[3].size() != 1 || !std::isalpha(static_cast<unsigned char>(words[3][0])))
      return "ERR usage: assign <letter>";
    const char letter = char(std::toupper(static_cast<unsigned char>(words[3][0])));
    // A to C and the system disk's letter are not given out.
    if (letter < 'D' || letter == config_.systemLetter) return std::string("ERR letter ") + letter + " is reserved";
    // Goes by what "format" stored in the drive's state, not by the boot sector.
    if (drive.StateValue("FileSystem", kVolumeSection).empty()) return "ERR the disk has no formatted volume";
    for (auto& other : disks_)
      if (other.get() != &d && other->letter == letter)
        return std::string("ERR letter ") + letter + " is in use";
    // Made before the letter changes, so a failure here leaves the disk's old letter in place.
    if (!MakeFolders(root_ + std::string(1, letter) + "/")) return "ERR cannot create the volume's folder";
    d.letter = letter;
    state("Letter", std::string(1, letter));
    return std::string("OK assign ") + letter;
  }
  return "ERR unknown verb " + verb.substr(0, 16);
}

}  // namespace sim
