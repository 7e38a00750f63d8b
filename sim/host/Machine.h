#pragma once
// The simulated machine behind src/platform/storage. It reads "<root>/Station.ini" and the
// kit's flash list, builds the disks the operating system would show:
//   PHYSICALDRIVE0       the system disk (SATA, SCSI port 0) carrying the system volume C:
//   PHYSICALDRIVE1 ...   one per drive, in slot order: an NVMe drive on PCIe (its own SCSI
//                        port 1 + slot for the maker's miniport, PCI bus 3 + slot by default),
//                        or, on the USB bridge tester, a USB disk behind a bridge; with
//                        one-slot power boards, first one board per drive (a USB disk
//                        "ZYR" / "QNPWR764"), then the drives
// and the device tree above them (PCI controllers with location texts, USB host controller,
// root hub, bridge-board hubs, bridge devices). Each drive keeps its state under
// "<root>/drives/<Slot NN>/"; the root is locked against a second process while open.
// Parts that come later (fixture controller, power board, kernel driver) add themselves with
// AddUsbScsiDevice and AddNamedDevice.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/storage/StorageBackend.h"
#include "sim/bridge/UsbBridge.h"
#include "sim/core/FlashList.h"
#include "sim/core/Persist.h"
#include "sim/core/StationConfig.h"
#include "sim/drive/NvmeDrive.h"
#include "sim/host/ChannelServer.h"
#include "sim/host/HandleTable.h"
#include "sim/powerboard/PowerBoard.h"

namespace sim {

// A device reached by name ("\\.\Slotwatch") that takes raw control requests.
class ControlTarget {
 public:
  virtual ~ControlTarget() = default;
  virtual uint32_t Control(const plat::ControlRequest& request, uint32_t* returned) = 0;
  // False while the device is absent (a driver's device exists only while its service runs).
  virtual bool Openable() { return true; }
};

class Machine;

// A part of the machine built after the drives (the fixture, power boards): owned by the
// machine, destroyed before the drives, told when the device tree is re-enumerated.
class MachineExtension {
 public:
  virtual ~MachineExtension() = default;
  virtual void Reenumerate() {}
  // A command line of the machine's local channel; false when it is not this part's.
  virtual bool ChannelCommand(const std::string& line, std::string* answer) {
    (void)line, (void)answer;
    return false;
  }
};
// Null with *error set fails the load; null with an empty error adds nothing.
using MachineExtensionFactory = std::unique_ptr<MachineExtension> (*)(Machine& machine, std::string* error);

class Machine : public plat::StorageBackend {
 public:
  struct Options {
    std::string root;           // machine root, trailing '/'
    std::string programFolder;  // for "FlashDB/Flash.Set"
    std::vector<VendorHandlerFactory> vendorFactories;  // the last one that gives a handler wins
    std::vector<MachineExtensionFactory> extensions;
    bool channel = false;  // serve the local channel (the process's own machine does)
    // Drives write their changed state files this long after a change, off the request path
    // (0: at once, on the request path). Everything is written by Save and at release.
    uint32_t saveDelayMs = 250;
  };

  // Null with a message when Station.ini is malformed, a drive's state is damaged or the root
  // is locked by another process. A missing Station.ini gives a machine with the system disk.
  static std::unique_ptr<Machine> Load(const Options& options, std::string* error);
  ~Machine() override;
  // Writes every drive's state now (also done by the destructor).
  void Save();
  // Stops the local channel and the delayed saves and writes every drive's state, as the
  // destructor does; requests may still come and their changes are written at once.
  void Close();

  // One command line of the local channel (sim/core/MachineChannel.h): the extensions first,
  // then the machine's own "ping", "rescan" (re-enumerate the device tree), "flush" (write
  // every drive's state now) and "volume" (the partitioning tool's work on one disk, see
  // VolumeCommand). Returns the answer line, "OK ..." or "ERR ...".
  std::string Command(const std::string& line);
  // For a stand-in program: the command goes to the running machine of the root; with none
  // running, the machine is opened here (under the root's lock), given the command, saved and
  // closed. False with *answer set to the reason when neither can be done.
  static bool Request(const Options& options, const std::string& line, std::string* answer);

  const MachineConfig& Config() const { return config_; }
  const std::string& Root() const { return root_; }
  NvmeDrive* DriveInSlot(int slot) const;
  UsbBridge* BridgeInSlot(int slot) const;
  PowerBoard* BoardInSlot(int slot) const;
  std::vector<NvmeDrive*> Drives() const;

  // Extension points for the parts that come later.
  // A USB device with a SCSI disk below it, on the given hub node and port.
  plat::DevNode AddUsbScsiDevice(plat::DevNode hub, uint32_t port, uint16_t vendorId,
                                 uint16_t productId, const std::string& serial,
                                 const std::string& vendor, const std::string& product,
                                 ScsiTarget* target);
  void AddNamedDevice(const std::string& name, ControlTarget* target);
  // The root hub of host controller 0 (for USB devices of other parts).
  plat::DevNode RootHub() const { return rootHub_; }

  // plat::StorageBackend
  uint32_t Open(const std::string& name, int64_t* handle) override;
  uint32_t Close(int64_t handle) override;
  uint32_t Control(int64_t handle, const plat::ControlRequest& request, uint32_t* returned) override;
  std::vector<plat::DevNode> ListDevices(plat::DeviceClass cls) override;
  plat::DevNode Parent(plat::DevNode node) override;
  std::vector<plat::DevNode> Children(plat::DevNode node) override;
  bool Text(plat::DevNode node, plat::DeviceText what, std::string* out) override;
  bool Value(plat::DevNode node, plat::DeviceValue what, uint32_t* out) override;
  bool UsbStringDescriptor(plat::DevNode node, uint8_t index, uint16_t language,
                           std::vector<uint8_t>* out) override;
  bool Reenumerate() override;
  uint32_t LogicalDriveMask() override;
  std::string SystemFolder() override;

 private:
  struct Disk;
  struct Node;
  struct Handle;
  class SystemDisk;

  Machine() = default;
  bool Build(const Options& options, std::string* error);
  plat::DevNode NewNode(plat::DevNode parent);
  Node& N(plat::DevNode node) { return *nodes_[node - 1]; }
  bool Visible(plat::DevNode node) const;
  uint32_t AddHandle(const Handle& h, int64_t* handle);  // for a disk that is there
  Disk* NewDisk(uint32_t busType, ScsiTarget* scsi, NvmeDrive* nvme);
  // The disk a SCSI port name opens (the last one given that port), or null.
  void SetScsiPort(Disk& d, int port);
  Disk* DiskOnPort(int port) const;
  void AddPcieDrive(NvmeDrive* drive, const DriveConfig& cfg);
  void AddBridgeDrives();
  void AddPowerBoards();
  bool DiskPresent(const Disk& d) const;

  uint32_t ScsiPassThrough(Handle& h, const plat::ControlRequest& r, bool direct, uint32_t* returned);
  uint32_t Miniport(Handle& h, const plat::ControlRequest& r, uint32_t* returned);
  uint32_t QueryProperty(Handle& h, const plat::ControlRequest& r, uint32_t* returned);
  uint32_t ProtocolCommand(Handle& h, const plat::ControlRequest& r, uint32_t* returned);
  uint32_t Firmware(Handle& h, const plat::ControlRequest& r, uint32_t* returned);
  uint32_t VolumeRequest(Handle& h, const plat::ControlRequest& r, uint32_t* returned);
  // "volume <disk number> <verb> ...", the work of the partitioning tool on one drive's disk
  // (never the system disk, never a disk that is absent or not a drive):
  //   select                 the disk can be worked on
  //   clean                  partition table and boot sector zeroed, the volume (letter) gone
  //   mbr                    an empty partition table (only on a disk without partitions)
  //   primary                one primary partition from sector 2048 to the end
  //   format <fs> [<label>]  fs fat32 | ntfs | exfat; a boot sector naming it (label: letters,
  //                          digits, '_', '-', at most 32)
  //   assign <letter>        the formatted volume gets a free letter D..Z; its folder
  //                          <root>/<LETTER>/ stands for it
  //   info                   "OK letter=<x|-> fs=<fs|-> label=<label> partitions=<n>" (also
  //                          of a drive off the bus)
  // The letter, file system and label are kept in the drive's state ([Volume]). A fault rule
  // "lib:volume<verb>" of the drive (status or drop) makes that step fail.
  std::string VolumeCommand(const std::vector<std::string>& words);
  void RestoreVolumeLetters();
  NvmeOutcome RunNvme(Disk& d, NvmeQueue q, const NvmeSqe& cmd, uint8_t* data, uint32_t length,
                      const ExecContext& ctx);

  std::string root_;
  MachineConfig config_;
  FlashList flashes_;
  MachineLock lock_;
  std::unique_ptr<SaveQueue> saves_;  // before the drives: they leave it when they go
  std::vector<std::unique_ptr<NvmeDrive>> drives_;
  std::vector<std::unique_ptr<UsbBridge>> bridges_;
  std::vector<std::unique_ptr<PowerBoard>> boards_;  // in slot order, as drives_
  std::unique_ptr<SystemDisk> systemDisk_;
  std::vector<std::unique_ptr<Disk>> disks_;
  std::vector<Disk*> portDisks_;  // by SCSI port number, as disks_ is built
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<std::string, ControlTarget*> named_;
  plat::DevNode hostController_ = 0, rootHub_ = 0;
  std::vector<plat::DevNode> hostControllers_;

  std::mutex namedLock_;     // named_
  HandleLock handlesLock_;  // Open and Close
  HandleTable<Disk, ControlTarget> handles_;
  std::mutex volumesLock_;
  std::unique_ptr<ChannelServer> channel_;
  // Last: they reach the drives and go first.
  std::vector<std::unique_ptr<MachineExtension>> extensions_;
};

}  // namespace sim
