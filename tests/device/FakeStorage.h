#pragma once
// A small storage backend for the device tests: NVMe drives reached through the maker's
// miniport, the inbox driver, "IntelNvm" or the USB bridge tunnel, answering the requests
// byte for byte as a driver would; plus the device tree and request log the scan reads.
// Installed with plat::UseStorageBackend for the length of one test.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/storage/StorageBackend.h"

namespace fake {

struct Drive {
  // How the drive shows itself.
  uint32_t busType = 17;
  int diskNumber = -1;      // "\\.\PHYSICALDRIVE<n>" when >= 0
  int scsiPort = -1;        // "\\.\Scsi<n>:" answers the miniport when >= 0
  bool miniport = true;     // "NvmeMini" and "ZyrCtrl " on the SCSI port
  bool inbox = false;       // protocol commands, property queries, firmware requests
  bool intel = false;       // "IntelNvm" on the SCSI port
  bool bridge = false;      // behind the maker's USB bridge: tunnel and GPIO
  bool miniportAsleep = false;  // answers NVMe only after a resume request
  std::string inquiryVendor = "ZYR     ";
  std::string inquiryProduct = "USB3 NVMe BRIDGE";
  uint64_t blocks = 1000;
  // Identity.
  std::string serial = "SN0000000000000001";
  std::string model = "QN4817LV NVMe SSD";
  std::string firmware = "FW01";
  std::string chip = "QN4817";
  uint8_t runMode = 1;
  uint32_t location = 0x030000;  // the miniport's 0xE0001C00 reply
  uint8_t gpioProbe = 1;
  uint8_t bridgeSlot = 3;        // GPIO item 6 reply byte 4
  uint32_t bridgePortId = 0;     // with "PORT" at byte 8 when not 0
  std::string bridgeSerial = "BRIDGESER0001";
  // Faults.
  int failOpcode = -1;  // this opcode completes with the status below
  uint8_t failCode = 0x02, failType = 0;
  bool hang = false;    // every NVMe command waits until cancelled
  bool statusBlockBad = false;  // the tunnel's status block lacks its signature
  // What the drive saw.
  std::vector<uint8_t> lastWrite;   // data of the last command to the device
  uint32_t lastWriteLength = 0;     // the length the data phase moved
  std::vector<uint32_t> gpioWrites;  // item << 16 | value
  uint32_t commands = 0;
  uint32_t firmwareActivations = 0;
  uint64_t firmwareOffset = 0;
};

struct Request {
  std::string device;
  uint32_t code;
  std::vector<uint8_t> in;
};

class Storage : public plat::StorageBackend {
 public:
  Storage();
  ~Storage() override;

  Drive& Add(const Drive& d);
  void SetUsbTree(bool withBridgeHub);
  std::vector<Request> log;
  uint32_t logicalDriveMask = 0;
  std::string systemFolder;
  bool failFirstHostController = false;

  uint32_t Open(const std::string& name, int64_t* handle) override;
  uint32_t Close(int64_t handle) override;
  uint32_t Control(int64_t handle, const plat::ControlRequest& r, uint32_t* returned) override;
  std::vector<plat::DevNode> ListDevices(plat::DeviceClass cls) override;
  plat::DevNode Parent(plat::DevNode node) override;
  std::vector<plat::DevNode> Children(plat::DevNode node) override;
  bool Text(plat::DevNode node, plat::DeviceText what, std::string* out) override;
  bool Value(plat::DevNode node, plat::DeviceValue what, uint32_t* out) override;
  bool UsbStringDescriptor(plat::DevNode node, uint8_t index, uint16_t language,
                           std::vector<uint8_t>* out) override;
  uint32_t LogicalDriveMask() override { return logicalDriveMask; }
  std::string SystemFolder() override { return systemFolder; }

  // Tree nodes (public so tests can shape the tree).
  struct Node {
    plat::DevNode parent = 0;
    std::map<plat::DeviceText, std::string> text;
    std::map<plat::DeviceValue, uint32_t> value;
    std::string serialString;
    int drive = -1;
  };
  plat::DevNode AddNode(plat::DevNode parent, Node n);
  std::map<plat::DevNode, Node> nodes;
  std::vector<plat::DevNode> diskInterfaces, hostControllers;

 private:
  struct Open_ {
    std::string name;
    int drive;
    enum Kind { Physical, Port, Interface } kind;
  };
  uint32_t Miniport(Drive& d, const plat::ControlRequest& r, uint32_t* returned);
  uint32_t Scsi(Drive& d, const Open_& o, const plat::ControlRequest& r, uint32_t* returned);
  uint32_t Nvme(Drive& d, const uint32_t* dw, uint8_t* data, uint32_t length, uint32_t* cqeDw3,
                const plat::ControlRequest& r);

  std::vector<std::unique_ptr<Drive>> drives_;
  std::map<int64_t, Open_> open_;
  int64_t next_ = 1;
  plat::DevNode nextNode_ = 1;
  // Bridge tunnel state per drive.
  std::map<int, std::vector<uint8_t>> bridgeCmd_;
  std::map<int, std::vector<uint8_t>> bridgeStatus_;
  std::map<int, std::vector<uint8_t>> bridgeRead_;
  std::map<int, bool> bridgeAwaitData_;
  std::map<int, bool> bridgeGpio_;
  std::map<int, bool> resumed_;
  // The scan asks its drives side by side: one request at a time here.
  std::recursive_mutex lock_;
};

// Installs the backend for the lifetime of the object.
class Installed {
 public:
  explicit Installed(Storage& s);
  ~Installed();
};

}  // namespace fake
