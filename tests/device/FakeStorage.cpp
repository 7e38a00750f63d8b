/*
 * Answers storage opens, control requests and device tree queries from Drive objects held in
 * memory. Open turns a name into a handle that records the drive and the kind of path, and Control
 * uses that kind to choose between Miniport, Scsi and the inbox replies. The routes that carry an
 * NVMe command end in Nvme, which keeps the command counter and the last write. Failures travel on
 * two levels: a return code for the request, and NVMe or SCSI status in the reply. Add has to run
 * before SetUsbTree, which places the bridge drives present at that moment under the hub.
 */
#include "device/FakeStorage.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "device/NvmeRecords.h"
#include "device/ScsiRecords.h"
#include "platform/storage/Storage.h"
#include "platform/storage/StorageCodes.h"

namespace fake {
namespace {

std::string Lower(std::string s) {
  // The cast matters because std::tolower is undefined for negative values, which a plain char
  // above 0x7F can be.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Fixed-width text as NVMe and SCSI use it: padded with spaces, without a terminator, and cut at
// n. "FW01" in 8 bytes becomes "FW01" and four spaces.
void PutText(uint8_t* dst, const std::string& s, size_t n) {
  std::memset(dst, ' ', n);
  std::memcpy(dst, s.data(), std::min(n, s.size()));
}

// Replaces the 11 bits from bit 17 up and leaves the rest of completion dword 3 alone. The code
// takes bits 17 to 24 and the type bits 25 to 27, so code 0x02 with type 0 gives 0x00040000, and
// code 0xC0 with type 7 gives 0x0F800000.
void SetStatus(uint32_t* dw3, uint8_t code, uint8_t type) {
  *dw3 = (*dw3 & ~(0x7FFu << 17)) | uint32_t(code) << 17 | uint32_t(type & 7) << 25;
}

}  // namespace

Storage::Storage() = default;
Storage::~Storage() = default;

Drive& Storage::Add(const Drive& d) {
  // The drive is copied into its own heap object, so the returned reference stays valid when later
  // calls grow the vector.
  drives_.push_back(std::make_unique<Drive>(d));
  const int idx = int(drives_.size()) - 1;
  Drive& dr = *drives_.back();
  // A drive without a disk number gets no tree nodes and can be reached through its SCSI port name
  // alone. The node texts are built here once, so changing diskNumber or the bridge fields through
  // the returned reference later does not update them.
  if (dr.diskNumber >= 0) {
    Node parent;
    if (dr.bridge) {
      parent.text[plat::DeviceText::Description] = "USB Mass Storage Device";
      parent.text[plat::DeviceText::HardwareId] = "USB\\VID_1FAB&PID_0901&REV_0100";
      parent.text[plat::DeviceText::LocationInfo] =
          "Port_#000" + std::to_string(dr.bridgeSlot) + ".Hub_#0002";
    } else {
      parent.text[plat::DeviceText::Description] = "Standard NVM Express Controller";
      parent.text[plat::DeviceText::HardwareId] = "PCI\\VEN_1FAB&DEV_4817";
      // The bus follows the order of adding, not the disk number: the first drive added sits on
      // bus 3, the second on bus 4.
      parent.text[plat::DeviceText::LocationInfo] =
          "PCI bus " + std::to_string(3 + idx) + ", device 0, function 0";
    }
    const plat::DevNode p = AddNode(0, parent);
    Node iface;
    // Has to keep the form that Open compares with, since this path is what a caller passes back
    // to open the interface.
    iface.text[plat::DeviceText::InterfacePath] = "\\\\?\\disk#" + std::to_string(dr.diskNumber);
    iface.text[plat::DeviceText::InstanceId] =
        dr.bridge ? "USBSTOR\\DISK&VEN_ZYR&PROD_BRIDGE\\" + dr.bridgeSerial + "&0"
                  : "SCSI\\DISK&VEN_NVME&PROD_QN4817\\5&1234&0&000000";
    iface.value[plat::DeviceValue::Address] = dr.bridge ? dr.bridgeSlot : 0;
    iface.drive = idx;
    diskInterfaces.push_back(AddNode(p, iface));
  }
  return dr;
}

// Ids count up from 1, which leaves 0 free to mean "no parent". Because nodes is a map ordered by
// id, Children returns nodes in the order they were added.
plat::DevNode Storage::AddNode(plat::DevNode parent, Node n) {
  n.parent = parent;
  const plat::DevNode id = nextNode_++;
  nodes[id] = std::move(n);
  return id;
}

// Builds controller, root hub, external hub on port 2, then the bridge drives on their slots. It
// reads failFirstHostController and drives_ at the time of the call, so both must be set up
// beforehand.
void Storage::SetUsbTree(bool withBridgeHub) {
  auto controller = [&](const char* name, bool good) {
    Node hc;
    hc.text[plat::DeviceText::DeviceName] = name;
    // A failing controller is listed like the good one but has no driver key, so Text returns
    // false when that key is asked for.
    if (good) hc.text[plat::DeviceText::DriverKey] = "{36fc9e60}\\0001";
    const plat::DevNode h = AddNode(0, hc);
    hostControllers.push_back(h);
    return h;
  };
  if (failFirstHostController) controller("\\\\.\\HCD0", false);
  const plat::DevNode hc = controller(failFirstHostController ? "\\\\.\\HCD1" : "\\\\.\\HCD0", true);
  Node root;
  root.value[plat::DeviceValue::IsHub] = 1;
  root.value[plat::DeviceValue::UsbPortCount] = 4;
  const plat::DevNode r = AddNode(hc, root);
  Node hub;
  hub.value[plat::DeviceValue::IsHub] = 1;
  hub.value[plat::DeviceValue::UsbPortCount] = 4;
  hub.value[plat::DeviceValue::UsbPort] = 2;
  // The walk can tell the two hubs apart by these ids alone; port and port count are the same in
  // both cases.
  hub.value[plat::DeviceValue::UsbVendorId] = withBridgeHub ? 0x2109 : 0x1234;
  hub.value[plat::DeviceValue::UsbProductId] = withBridgeHub ? 0x2817 : 0x5678;
  const plat::DevNode h = AddNode(r, hub);
  for (auto& d : drives_) {
    if (!d->bridge) continue;
    Node dev;
    dev.value[plat::DeviceValue::UsbPort] = d->bridgeSlot;
    dev.value[plat::DeviceValue::UsbVendorId] = 0x1FAB;
    dev.value[plat::DeviceValue::UsbProductId] = 0x0901;
    dev.value[plat::DeviceValue::UsbSerialIndex] = 3;
    dev.serialString = d->bridgeSerial;
    AddNode(h, dev);
  }
}

uint32_t Storage::Open(const std::string& name, int64_t* handle) {
  std::lock_guard guard(lock_);
  // Names compare without regard to case, so the literals below must stay lower case. The handle
  // keeps the spelling the caller used, and that spelling is what the request log shows.
  const std::string n = Lower(name);
  for (size_t i = 0; i < drives_.size(); ++i) {
    Drive& d = *drives_[i];
    Open_ o{name, int(i), Open_::Physical};
    bool match = false;
    if (d.diskNumber >= 0 && n == "\\\\.\\physicaldrive" + std::to_string(d.diskNumber)) match = true;
    if (d.diskNumber >= 0 && n == "\\\\?\\disk#" + std::to_string(d.diskNumber)) {
      match = true;
      o.kind = Open_::Interface;
    }
    // The port name opens only when something can answer on it. A drive with a scsiPort but
    // neither miniport nor intel gives "file not found".
    if (d.scsiPort >= 0 && (d.miniport || d.intel) && n == "\\\\.\\scsi" + std::to_string(d.scsiPort) + ":") {
      match = true;
      o.kind = Open_::Port;
    }
    if (match) {
      *handle = next_++;
      open_[*handle] = o;
      return plat::kErrorSuccess;
    }
  }
  return plat::kErrorFileNotFound;
}

uint32_t Storage::Close(int64_t handle) {
  std::lock_guard guard(lock_);
  return open_.erase(handle) ? plat::kErrorSuccess : plat::kErrorInvalidHandle;
}

// Runs one command for whichever route carried it. The return value is a transport error; a
// command the device rejects still returns 0 and puts its status in *dw3.
uint32_t Storage::Nvme(Drive& d, const uint32_t* dw, uint8_t* data, uint32_t length, uint32_t* dw3,
                       const plat::ControlRequest& r) {
  ++d.commands;
  // Control still holds lock_ during this wait, so other Open, Close and Control calls on this
  // Storage stay blocked until the cancel arrives.
  if (d.hang) {
    r.cancel->Wait();
    return plat::kErrorOperationAborted;
  }
  const uint8_t op = uint8_t(dw[0]);
  *dw3 = 0;
  // Checked before the write is recorded, so a command made to fail raises the counter but leaves
  // lastWrite as it was.
  if (int(op) == d.failOpcode) {
    SetStatus(dw3, d.failCode, d.failType);
    return 0;
  }
  // Bit 0 of an NVMe opcode marks data moving from host to device, so no list of write opcodes is
  // needed.
  if (op & 1) {
    d.lastWrite.assign(data, data + length);
    d.lastWriteLength = length;
  }
  switch (op) {
    case 0x06:
      // The reply clears 4096 bytes whatever was asked for, so a shorter buffer has to be refused
      // first.
      if (length < 4096) { SetStatus(dw3, 0x02, 0); break; }
      std::memset(data, 0, 4096);
      // Identify: the low byte of dword 10 selects the controller page with value 1. Other values
      // fall through to the namespace page, which exists for namespace 1 only.
      if ((dw[10] & 0xFF) == 1) {
        data[0] = 0xAB; data[1] = 0x1F; data[2] = 0xAB; data[3] = 0x1F;
        PutText(data + 4, d.serial, 20);
        PutText(data + 24, d.model, 40);
        PutText(data + 64, d.firmware, 8);
      } else if (dw[1] == 1) {
        std::memcpy(data, &d.blocks, 8);
        std::memcpy(data + 8, &d.blocks, 8);
        for (int i = 0; i < 8; ++i) data[120 + i] = uint8_t(0xE0 + i);
      } else {
        SetStatus(dw3, 0x0B, 0);
      }
      break;
    case 0xC2:
      // 502 is the end of the chip name, 496 plus 6 bytes. Requests that miss either condition
      // complete with status 0 and leave the buffer untouched.
      if ((dw[12] & 0xFF) == 0x40 && length >= 502) {
        std::memset(data, 0, length);
        data[4] = d.runMode;
        std::memcpy(data + 496, d.chip.data(), std::min<size_t>(6, d.chip.size()));
        // Success on this path is a nonzero dword 3, 0x0F800000, so a caller that treats nonzero
        // as failure would reject a good reply.
        SetStatus(dw3, 0xC0, 7);  // the controller's vendor "done"
      }
      break;
    case 0x02:
      // A counting pattern makes a misplaced or short transfer visible: byte 300 holds 44.
      for (uint32_t i = 0; i < length; ++i) data[i] = uint8_t(i);
      break;
    default:
      break;
  }
  return 0;
}

// The signature is read from the input buffer but the request records from the output buffer, so
// the caller must have the request in both, normally by passing one buffer twice.
uint32_t Storage::Miniport(Drive& d, const plat::ControlRequest& r, uint32_t* returned) {
  if (r.inSize < sizeof(SrbIoControl) || !r.out) return plat::kErrorInvalidParameter;
  const SrbIoControl* srb = static_cast<const SrbIoControl*>(r.in);
  uint8_t* out = static_cast<uint8_t*>(r.out);
  if (std::memcmp(srb->signature, "IntelNvm", 8) == 0) {
    if (!d.intel) return plat::kErrorNotSupported;
    IntelNvmRequest* q = reinterpret_cast<IntelNvmRequest*>(out);
    uint32_t dw[16] = {};
    dw[0] = q->cdw0;
    dw[1] = q->nsid;
    // The 24 bytes are command dwords 10 to 15; dwords 2 to 9 stay zero.
    std::memcpy(&dw[10], q->cdw10to15, 24);
    uint32_t dw3 = 0;
    const uint32_t e = Nvme(d, dw, out + q->dataOffset, q->dataLength, &dw3, r);
    *returned = r.outSize;
    return e;
  }
  if (!d.miniport) return plat::kErrorNotSupported;
  NvmePassThroughRecord* rec = reinterpret_cast<NvmePassThroughRecord*>(out);
  if (std::memcmp(srb->signature, "ZyrCtrl ", 8) == 0) {
    if (rec->direction != 3 || r.inSize != r.outSize) return plat::kErrorInvalidParameter;
    uint8_t* data = out + sizeof(NvmePassThroughRecord);
    // Handled ahead of the asleep check below, because a sleeping miniport must still accept the
    // resume request that wakes it.
    switch (srb->controlCode) {
      case kCtrlResumeDriver: resumed_[int(&d - drives_[0].get())] = true; d.miniportAsleep = false; break;
      case kCtrlGetLocation:
        if (rec->dataLength >= 4) std::memcpy(data, &d.location, 4);
        break;
      case kCtrlGetPciId:
        // Device id in the high half and vendor id in the low half, matching the PCI hardware id
        // text that Add gives the controller node.
        if (rec->dataLength >= 4) { uint32_t id = 0x48171FAB; std::memcpy(data, &id, 4); }
        break;
      default: break;
    }
    *returned = r.outSize;
    return 0;
  }
  if (std::memcmp(srb->signature, "NvmeMini", 8) != 0) return plat::kErrorInvalidParameter;
  if (d.miniportAsleep) return plat::kErrorIoDevice;
  // dataLength includes the metadata, so the part handed to the command is the difference: 4608
  // with 512 of metadata leaves 4096.
  const uint32_t length = rec->dataLength - rec->metaDataLength;
  if (r.inSize < NvmeRecordBuffer::kExtra || r.outSize < NvmeRecordBuffer::kExtra)
    return plat::kErrorInvalidParameter;
  const uint32_t e = Nvme(d, rec->command.dw, out + sizeof(NvmePassThroughRecord), length,
                          &rec->completion.dw[3], r);
  *returned = r.outSize;
  return e;
}

uint32_t Storage::Scsi(Drive& d, const Open_& o, const plat::ControlRequest& r, uint32_t* returned) {
  (void)o;
  if (r.inSize != sizeof(ScsiPassThroughDirectWithSense)) return plat::kErrorInvalidParameter;
  auto* b = static_cast<ScsiPassThroughDirectWithSense*>(r.out);
  ScsiPassThroughDirect& s = b->sptd;
  if (s.length != sizeof(ScsiPassThroughDirect)) return plat::kErrorInvalidParameter;
  uint8_t* data = static_cast<uint8_t*>(s.dataBuffer);
  const uint32_t len = s.dataTransferLength;
  const int key = int(&d - drives_[0].get());
  s.scsiStatus = 0;
  *returned = r.outSize;
  // Reports CHECK CONDITION with fixed-format sense and key 5, illegal request. It returns 0
  // because the pass-through itself worked; the caller has to look at scsiStatus.
  auto check = [&] {
    s.scsiStatus = 2;
    std::memset(b->sense, 0, sizeof b->sense);
    b->sense[0] = 0x70;
    b->sense[2] = 5;
    return 0u;
  };
  switch (s.cdb[0]) {
    case 0x12:
      if (len < 36) return check();
      std::memset(data, 0, len);
      PutText(data + 8, d.inquiryVendor, 8);
      PutText(data + 16, d.inquiryProduct, 16);
      return 0;
    case 0x9E: {
      std::memset(data, 0, len);
      // READ CAPACITY(16) reports the last block address, big-endian, not the count. With 1000
      // blocks that is 999, so bytes 6 and 7 are 03 E7; zero blocks report 0 instead of wrapping.
      const uint64_t last = d.blocks ? d.blocks - 1 : 0;
      for (int i = 0; i < 8; ++i) data[i] = uint8_t(last >> (56 - 8 * i));
      data[10] = 0x02;  // 512
      return 0;
    }
    case 0x28:
    case 0x2A:
      return 0;
    case 0x3B:
    case 0x3C: {
      if (!d.bridge) return check();
      const uint8_t id = s.cdb[2];
      // Buffer 0 starts a tunnel exchange: the block is stored, buffer 1 then moves the data and
      // runs the command, and buffer 2 returns the status.
      if (s.cdb[0] == 0x3B && id == 0) {
        std::vector<uint8_t> blk(data, data + len);
        // A block whose first 64 bytes are zero carries no NVMe command and is taken as a GPIO
        // request. The block must be at least 64 bytes long for this test.
        const bool gpio = std::all_of(blk.begin(), blk.begin() + 64, [](uint8_t v) { return v == 0; });
        bridgeGpio_[key] = gpio;
        bridgeCmd_[key] = blk;
        bridgeAwaitData_[key] = true;
        return 0;
      }
      std::vector<uint8_t>& cmd = bridgeCmd_[key];
      // The GPIO item sits at byte 68, hence the minimum of 69. An empty entry, meaning no command
      // block came yet, fails here too.
      if (cmd.size() < 69) return check();
      if (bridgeGpio_[key]) {
        const uint8_t item = cmd[68];
        if (s.cdb[0] == 0x3B) {
          // Item 6 with data bytes 34 12 is recorded as 0x00061234.
          d.gpioWrites.push_back(uint32_t(item) << 16 | uint32_t(data[4] | data[5] << 8));
          return 0;
        }
        std::memset(data, 0, len);
        std::memcpy(data, "GPIO", 4);
        if (item == 4) data[4] = d.gpioProbe;
        if (item == 6) {
          data[4] = d.bridgeSlot;
          if (d.bridgePortId) {
            std::memcpy(data + 8, "PORT", 4);
            std::memcpy(data + 12, &d.bridgePortId, 4);
          }
        }
        // 43 is 13 plus 30, room for a serial of 29 characters and its terminator.
        if (item == 7 && len >= 43) std::memcpy(data + 13, d.bridgeSerial.c_str(), d.bridgeSerial.size() + 1);
        return 0;
      }
      if (s.cdb[0] == 0x3C && id == 2) {
        std::vector<uint8_t>& st = bridgeStatus_[key];
        std::memset(data, 0, len);
        if (st.size() >= 24 && len >= 24) std::memcpy(data, st.data(), 24);
        return 0;
      }
      // One command block allows one data phase. The flag drops before the command runs, so
      // repeating the phase without a new block gives a check condition.
      if (id != 1 || !bridgeAwaitData_[key]) return check();
      bridgeAwaitData_[key] = false;
      uint32_t dw[16];
      std::memcpy(dw, cmd.data(), 64);
      uint32_t dw3 = 0;
      const uint32_t e = Nvme(d, dw, data, len, &dw3, r);
      // A cancelled command leaves here, so the stored status block remains that of the previous
      // command.
      if (e) return e;
      std::vector<uint8_t> st(24, 0);
      if (!d.statusBlockBad) std::memcpy(st.data(), "NVMe", 4);
      st[4] = 1;
      // The 16-byte completion entry starts at byte 8 of the status block, and its dword 3 lies 12
      // bytes further in.
      std::memcpy(st.data() + 8 + 12, &dw3, 4);
      bridgeStatus_[key] = st;
      return 0;
    }
    default:
      return check();
  }
}

uint32_t Storage::Control(int64_t handle, const plat::ControlRequest& r, uint32_t* returned) {
  std::lock_guard guard(lock_);
  auto it = open_.find(handle);
  if (it == open_.end()) return plat::kErrorInvalidHandle;
  const Open_& o = it->second;
  Drive& d = *drives_[size_t(o.drive)];
  Request logged{o.name, r.code, {}};
  // Copied before dispatch because handlers write replies into the output buffer, which may be the
  // same memory. Requests that are then refused are logged too; those on an unknown handle are
  // not.
  if (r.in && r.inSize) logged.in.assign(static_cast<const uint8_t*>(r.in), static_cast<const uint8_t*>(r.in) + r.inSize);
  log.push_back(logged);
  *returned = 0;
  uint8_t* out = static_cast<uint8_t*>(r.out);
  switch (r.code) {
    case plat::IOCTL_STORAGE_GET_DEVICE_NUMBER: {
      if (r.outSize < 12) return plat::kErrorInsufficientBuffer;
      const uint32_t v[3] = {7, uint32_t(d.diskNumber), 0};
      std::memcpy(out, v, 12);
      *returned = 12;
      return 0;
    }
    case plat::IOCTL_SCSI_GET_ADDRESS: {
      if (d.scsiPort < 0 || r.outSize < 8) return plat::kErrorNotSupported;
      const uint8_t a[8] = {8, 0, 0, 0, uint8_t(d.scsiPort), 0, 0, 0};
      std::memcpy(out, a, 8);
      *returned = 8;
      return 0;
    }
    case plat::IOCTL_STORAGE_QUERY_PROPERTY: {
      uint32_t prop = 0;
      std::memcpy(&prop, r.in, 4);
      // Property 0 is the device descriptor, with the bus type at byte 28. It is answered on every
      // kind of handle, unlike the protocol queries below.
      if (prop == 0) {
        if (r.outSize < 36) return plat::kErrorInsufficientBuffer;
        std::memset(out, 0, 36);
        std::memcpy(out + 28, &d.busType, 4);
        *returned = 36;
        return 0;
      }
      if (!d.inbox || o.kind != Open_::Physical) return plat::kErrorNotSupported;
      const auto* q = static_cast<const StoragePropertyQueryProtocol*>(r.in);
      uint32_t dw[16] = {};
      if (q->protocol.dataType == 1) {
        // Identify takes the value as page selector and the sub-value as namespace; the log page
        // branch puts the sub-value in dword 12.
        dw[0] = 0x06; dw[10] = q->protocol.requestValue; dw[1] = q->protocol.requestSubValue;
      } else {
        dw[0] = 0x02; dw[10] = q->protocol.requestValue; dw[12] = q->protocol.requestSubValue;
      }
      uint32_t dw3 = 0;
      const uint32_t e = Nvme(d, dw, out + 48, q->protocol.protocolDataLength, &dw3, r);
      if (e) return e;
      // This route has no completion entry to hand back, so a nonzero status becomes an I/O error.
      if (dw3) return plat::kErrorIoDevice;
      *returned = 48 + q->protocol.protocolDataLength;
      return 0;
    }
    case plat::IOCTL_STORAGE_PROTOCOL_COMMAND: {
      if (!d.inbox || o.kind != Open_::Physical) return plat::kErrorNotSupported;
      if (r.inSize < 212) return plat::kErrorInvalidParameter;
      auto* p = reinterpret_cast<StorageProtocolCommand*>(out);
      uint32_t dw[16];
      std::memcpy(dw, out + 80, 64);
      // Both directions share the data area at 208, so the sum is the transfer length when one of
      // the two is zero.
      const uint32_t len = p->dataToDeviceTransferLength + p->dataFromDeviceTransferLength;
      uint32_t dw3 = 0;
      const uint32_t e = Nvme(d, dw, out + 208, len, &dw3, r);
      // The 64-byte command at 80 ends at 144, where the completion entry goes; device errors are
      // reported there while the return code stays 0.
      std::memcpy(out + 144 + 12, &dw3, 4);
      *returned = r.outSize;
      return e;
    }
    case plat::IOCTL_STORAGE_FIRMWARE_GET_INFO:
      if (!d.inbox) return plat::kErrorNotSupported;
      *returned = r.outSize;
      return 0;
    case plat::IOCTL_STORAGE_FIRMWARE_DOWNLOAD: {
      if (!d.inbox) return plat::kErrorNotSupported;
      const auto* f = static_cast<const StorageFirmwareDownload*>(r.in);
      d.firmwareOffset = f->offset;
      // Records the offset and size of the latest piece, not its bytes.
      d.lastWriteLength = uint32_t(f->bufferSize);
      return 0;
    }
    case plat::IOCTL_STORAGE_FIRMWARE_ACTIVATE:
      if (!d.inbox) return plat::kErrorNotSupported;
      ++d.firmwareActivations;
      return 0;
    case plat::IOCTL_SCSI_MINIPORT:
      if (o.kind != Open_::Port) return plat::kErrorInvalidParameter;
      return Miniport(d, r, returned);
    case plat::IOCTL_SCSI_PASS_THROUGH_DIRECT:
      if (o.kind != Open_::Physical) return plat::kErrorInvalidParameter;
      return Scsi(d, o, r, returned);
    default:
      return plat::kErrorNotSupported;
  }
}

std::vector<plat::DevNode> Storage::ListDevices(plat::DeviceClass cls) {
  return cls == plat::DeviceClass::DiskInterface ? diskInterfaces : hostControllers;
}

plat::DevNode Storage::Parent(plat::DevNode node) {
  auto it = nodes.find(node);
  return it == nodes.end() ? 0 : it->second.parent;
}

std::vector<plat::DevNode> Storage::Children(plat::DevNode node) {
  std::vector<plat::DevNode> v;
  for (auto& [id, n] : nodes)
    if (n.parent == node && node != 0) v.push_back(id);
  return v;
}

bool Storage::Text(plat::DevNode node, plat::DeviceText what, std::string* out) {
  auto it = nodes.find(node);
  if (it == nodes.end()) return false;
  auto t = it->second.text.find(what);
  if (t == it->second.text.end()) return false;
  *out = t->second;
  return true;
}

bool Storage::Value(plat::DevNode node, plat::DeviceValue what, uint32_t* out) {
  auto it = nodes.find(node);
  if (it == nodes.end()) return false;
  auto v = it->second.value.find(what);
  if (v == it->second.value.end()) return false;
  *out = v->second;
  return true;
}

// Index 0 returns the language list holding 0x0409. Other indexes return the node's serial,
// whatever the index or language.
bool Storage::UsbStringDescriptor(plat::DevNode node, uint8_t index, uint16_t, std::vector<uint8_t>* out) {
  auto it = nodes.find(node);
  if (it == nodes.end()) return false;
  out->clear();
  if (index == 0) {
    *out = {4, 3, 0x09, 0x04};
    return true;
  }
  const std::string& s = it->second.serialString;
  // The length byte counts itself, the type byte and two bytes per character: "BRG1" gives 10. It
  // can describe at most 126 characters.
  out->push_back(uint8_t(2 + 2 * s.size()));
  out->push_back(3);
  for (char c : s) { out->push_back(uint8_t(c)); out->push_back(0); }
  return true;
}

// Keeps a pointer, so the Storage must outlive this object; tests declare the Storage first. The
// destructor sets no backend rather than the previous one, so installations do not nest.
Installed::Installed(Storage& s) { plat::UseStorageBackend(&s); }
Installed::~Installed() { plat::UseStorageBackend(nullptr); }

}  // namespace fake
