// The NVMe command paths of StorageDevice: the inbox driver, "IntelNvm", "NvmeMini" and the
// bridge tunnel, chosen by TransportFlags; the "ZyrCtrl " requests and the bridge GPIO requests.
#include <cstring>

#include "device/NvmeEncoders.h"
#include "device/RequestBuffer.h"
#include "device/StorageDevice.h"

namespace {

uint8_t* DataOf(NvmePassThroughRecord* rec) {
  return reinterpret_cast<uint8_t*>(rec) + sizeof(NvmePassThroughRecord);
}

// Opens the device when it is not open (by its device path or by its SCSI port) and closes on
// scope end what it opened.
class OpenScope {
 public:
  enum Way { kPath, kPort };
  OpenScope(StorageDevice& d, Way way, bool tolerate = true) : d_(d), opened_(!d.IsOpen()) {
    ok_ = !opened_ || (way == kPort ? d.OpenScsiPortOfDevice() : d.Open(tolerate));
  }
  ~OpenScope() { if (opened_ && ok_) d_.Close(); }
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;
  bool Ok() const { return ok_; }

 private:
  StorageDevice& d_;
  bool opened_;
  bool ok_;
};

}  // namespace

bool StorageDevice::SendNvmeCommand(NvmePassThroughRecord* record, uint32_t dataLength,
                                    uint32_t metaLength, bool admin, bool tolerateLockFailure) {
  if (!record) return false;
  const uint32_t f = transportFlags_;
  if (f & tflag::kInbox) return SendInbox(record, dataLength, admin, tolerateLockFailure);
  if (f & tflag::kIntelNvm) return SendIntelNvm(record, dataLength, admin);
  if (f & tflag::kBridgeTunnel) return SendBridgeTunnel(record, dataLength, admin, tolerateLockFailure);
  if (f & (tflag::kAta | tflag::kSatPassThrough)) return Fail(plat::kErrorNotSupported);
  return SendNvmeMini(record, dataLength, metaLength, admin);
}

bool StorageDevice::SendInbox(NvmePassThroughRecord* rec, uint32_t dataLength, bool admin,
                              bool tolerate) {
  const NvmeCommand& cmd = rec->command;
  const InboxRoute route = RouteInbox(cmd.Opcode(), admin);
  if (route == InboxRoute::Unsupported) return Fail(plat::kErrorNotSupported);
  OpenScope open(*this, OpenScope::kPath, tolerate);
  if (!open.Ok()) return false;
  uint8_t* data = DataOf(rec);
  RequestBuffer buf;

  switch (route) {
    case InboxRoute::ProtocolCommand: {
      if (!BuildProtocolCommand(cmd, data, dataLength, admin, timeout_, buf))
        return Fail(plat::kErrorNotEnoughMemory);
      const uint32_t n = uint32_t(buf.Size());
      if (Control(plat::IOCTL_STORAGE_PROTOCOL_COMMAND, buf.Data(), n, buf.Data(), n) != 0)
        return false;
      ReadProtocolCommandReply(buf, cmd, data, dataLength, rec->completion);
      return true;
    }
    case InboxRoute::PropertyQuery: {
      if (!BuildPropertyQuery(cmd, dataLength, buf)) return Fail(plat::kErrorNotEnoughMemory);
      const uint32_t n = uint32_t(buf.Size());
      uint32_t returned = 0;
      if (Control(plat::IOCTL_STORAGE_QUERY_PROPERTY, buf.Data(), n, buf.Data(), n, &returned) != 0)
        return false;
      // Copy only what the reply holds beyond its header, never past the request's length.
      uint32_t got = returned > kPropertyDataOffset ? returned - kPropertyDataOffset : 0;
      if (got > dataLength) got = dataLength;
      std::memcpy(data, buf.Data() + kPropertyDataOffset, got);
      std::memset(data + got, 0, dataLength - got);  // the record may hold an earlier command's data
      return true;
    }
    case InboxRoute::FirmwareActivate: {
      StorageFirmwareActivate a = BuildFirmwareActivate();
      return Control(plat::IOCTL_STORAGE_FIRMWARE_ACTIVATE, &a, sizeof a, nullptr, 0) == 0;
    }
    case InboxRoute::FirmwareDownload: {
      StorageFirmwareInfoQuery q = BuildFirmwareInfoQuery();
      uint8_t info[kFirmwareInfoReplySize] = {};
      if (Control(plat::IOCTL_STORAGE_FIRMWARE_GET_INFO, &q, sizeof q, info, sizeof info) != 0)
        return false;
      if (!BuildFirmwareDownload(cmd, data, dataLength, buf)) return Fail(plat::kErrorNotEnoughMemory);
      return Control(plat::IOCTL_STORAGE_FIRMWARE_DOWNLOAD, buf.Data(), uint32_t(buf.Size()),
                     nullptr, 0) == 0;
    }
    case InboxRoute::Unsupported: break;
  }
  return false;
}

bool StorageDevice::SendIntelNvm(NvmePassThroughRecord* rec, uint32_t dataLength, bool admin) {
  OpenScope open(*this, OpenScope::kPort);
  if (!open.Ok()) return false;
  RequestBuffer buf;
  uint8_t* data = DataOf(rec);
  if (!BuildIntelNvmRequest(rec->command, data, dataLength, admin, uint8_t(pathId_), timeout_, buf))
    return Fail(plat::kErrorNotEnoughMemory);
  const uint32_t n = uint32_t(buf.Size());
  if (Control(plat::IOCTL_SCSI_MINIPORT, buf.Data(), n, buf.Data(), n) != 0) return false;
  if (dataLength && OpcodeReadsData(rec->command.Opcode()))
    std::memcpy(data, buf.Data() + sizeof(IntelNvmRequest), dataLength);
  return true;
}

bool StorageDevice::SendNvmeMini(NvmePassThroughRecord* rec, uint32_t dataLength,
                                 uint32_t metaLength, bool admin) {
  OpenScope open(*this, OpenScope::kPort);
  if (!open.Ok()) return false;
  uint32_t in = 0, out = 0;
  PrepareNvmeMiniRecord(*rec, dataLength, metaLength, admin, timeout_, in, out);
  uint32_t returned = 0;
  if (Control(plat::IOCTL_SCSI_MINIPORT, rec, in, rec, out, &returned) != 0) return false;
  // Records are reused: what a short reply left out must not show an earlier command's data.
  if (rec->direction == uint32_t(NvmeDirection::FromDevice) && returned < out) {
    const uint32_t from = returned > sizeof(NvmePassThroughRecord) ? returned : sizeof(NvmePassThroughRecord);
    std::memset(reinterpret_cast<uint8_t*>(rec) + from, 0, out - from);
  }
  return true;
}

// The NVMe drive behind the maker's USB bridge: command block, data phase and status block
// over WRITE BUFFER and READ BUFFER.
bool StorageDevice::SendBridgeTunnel(NvmePassThroughRecord* rec, uint32_t dataLength, bool admin,
                                     bool tolerate) {
  const NvmeCommand& cmd = rec->command;
  const NvmeDirection dir = DirectionOfOpcode(cmd.Opcode());
  const bool moves = dataLength && (dir == NvmeDirection::ToDevice || dir == NvmeDirection::FromDevice);
  const uint32_t sectors = moves ? BridgeSectors(dataLength) : 2;
  RequestBuffer dataBuf;
  if (!dataBuf.Allocate(size_t(sectors) * kSectorBytes)) return Fail(plat::kErrorNotEnoughMemory);

  OpenScope open(*this, OpenScope::kPath, tolerate);
  if (!open.Ok()) return false;

  BridgeCommandBlock block;
  BuildBridgeCommandBlock(cmd, timeout_, admin, block);
  if (!WriteBuffer(kBridgeBufferMode, 0, kBridgeBlockSize / kSectorBytes, &block)) return false;

  uint8_t* data = DataOf(rec);
  if (moves && dir == NvmeDirection::ToDevice) {
    // A partial last sector goes padded with zeros.
    std::memcpy(dataBuf.Data(), data, dataLength);
    if (!WriteBuffer(kBridgeBufferMode, 1, sectors, dataBuf.Data())) return false;
  } else if (moves) {
    if (!ReadBuffer(kBridgeBufferMode, 1, sectors, dataBuf.Data())) return false;
    std::memcpy(data, dataBuf.Data(), dataLength);
  } else {
    if (!ReadBuffer(kBridgeBufferMode, 1, 2, dataBuf.Data())) return false;
  }

  uint8_t status[kBridgeBlockSize];
  if (!ReadBuffer(kBridgeBufferMode, 2, kBridgeBlockSize / kSectorBytes, status)) return false;
  if (!ParseBridgeStatus(status, rec->completion)) return Fail(plat::kErrorIoDevice);
  return true;
}

bool StorageDevice::NvmeIdentify(uint8_t* out4096, uint32_t nsid, bool controller) {
  NvmeCommandRecord rec(4096);
  if (!rec.Ok()) return Fail(plat::kErrorNotEnoughMemory);
  rec.Record()->command = IdentifyCommand(nsid, controller);
  const bool carried = SendNvmeCommand(rec.Record(), 4096, 0, true, true);
  // Carried is not enough: the completion must say the command succeeded.
  if (!ResultOf(carried, rec.Record()->completion).AdminSuccess()) return false;
  if (out4096) std::memcpy(out4096, rec.Data(), 4096);
  return true;
}

bool StorageDevice::SendControlRequest(uint32_t code) {
  NvmeCommandRecord rec(0);
  if (!rec.Ok()) return Fail(plat::kErrorNotEnoughMemory);
  SetSignature(rec.Record()->srb.signature, kSigZyrCtrl);
  rec.Record()->srb.controlCode = code;
  return SendNvmeCommand(rec.Record(), 0, 0, true, true);
}

// ---- Bridge GPIO ----

bool StorageDevice::BridgeGpioWrite(uint8_t item, uint16_t value) {
  OpenScope open(*this, OpenScope::kPath);
  if (!open.Ok()) return false;
  uint8_t block[kBridgeBlockSize];
  BuildGpioItemBlock(item, timeout_, block);
  if (!WriteBuffer(kBridgeBufferMode, 0, 2, block)) return false;
  BuildGpioValueBlock(value, block);
  return WriteBuffer(kBridgeBufferMode, 1, 2, block);
}

bool StorageDevice::BridgeGpioRead(uint8_t item, uint8_t* out1024) {
  if (!out1024) return false;
  const bool opened = !IsOpen();
  if (opened) {
    bool ok = false;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) ok = Open(true);
    if (!ok) return false;
  }
  uint8_t block[kBridgeBlockSize];
  BuildGpioItemBlock(item, timeout_, block);
  bool ok = WriteBuffer(kBridgeBufferMode, 0, 2, block) &&
            ReadBuffer(kBridgeBufferMode, 1, 2, out1024) && IsGpioReply(out1024);
  if (opened) Close();
  return ok;
}

bool StorageDevice::BridgeGpioReadByte(uint8_t item, uint8_t* value) {
  uint8_t reply[kBridgeBlockSize];
  if (!BridgeGpioRead(item, reply)) return false;
  if (value) *value = reply[bridge_gpio::kValueOffset];
  return true;
}

bool StorageDevice::BridgeGpioReadLocation(uint8_t item, uint8_t* out512) {
  if (!out512) return false;
  OpenScope open(*this, OpenScope::kPath);
  if (!open.Ok()) return false;
  uint8_t block[kBridgeBlockSize];
  BuildGpioItemBlock(item, timeout_, block);
  if (!WriteBuffer(kBridgeBufferMode, 0, 2, block)) return false;
  if (!ReadBuffer(kBridgeBufferMode, 1, 1, out512)) return false;
  if (!IsGpioReply(out512)) return false;
  std::memcpy(&location_, out512 + bridge_gpio::kValueOffset, 4);
  return true;
}

bool StorageDevice::ReadBridgeSerial(char* out30) {
  if (!out30 || !(transportFlags_ & tflag::kBridgeTunnel)) return false;
  uint8_t reply[kBridgeBlockSize];
  if (!BridgeGpioRead(bridge_gpio::kSerial, reply)) return false;
  std::memcpy(out30, reply + bridge_gpio::kSerialOffset, bridge_gpio::kSerialLength);
  out30[bridge_gpio::kSerialLength - 1] = 0;  // keep it a text
  return true;
}
