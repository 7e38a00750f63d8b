// The NVMe transports of the drivers (the inbox driver, "IntelNvm", "NvmeMini"), the choice of
// a device's transport, and the NVMe entry points of StorageDevice.
#include "device/NvmeTransport.h"

#include <cstring>

#include "device/BridgeTunnel.h"
#include "device/NvmeEncoders.h"
#include "device/RequestBuffer.h"
#include "device/StorageDevice.h"

namespace {

// "NvmeMini" on the drive's SCSI port: the record itself is the request.
class MiniportTransport final : public NvmeTransport {
 public:
  using NvmeTransport::NvmeTransport;
  NvmePath Path() const override { return NvmePath::kMiniport; }

  // The driver answers in the record it was sent, so the completion and the data land in the
  // caller's buffer without a copy. The lock-failure flag is ignored on this path.
  bool Send(NvmePassThroughRecord* rec, uint32_t dataLength, uint32_t metaLength, bool admin, bool) override {
    DeviceOpenScope open(device_, DeviceOpenScope::kPort);
    if (!open.Ok()) return false;
    uint32_t in = 0, out = 0;
    PrepareNvmeMiniRecord(*rec, dataLength, metaLength, admin, device_.GetDeviceTimeout(), in, out);
    uint32_t returned = 0;
    if (Control(plat::IOCTL_SCSI_MINIPORT, rec, in, rec, out, &returned) != 0) return false;
    // Records are reused: what a short reply left out must not show an earlier command's data.
    if (rec->direction == uint32_t(NvmeDirection::FromDevice) && returned < out) {
      // Clearing starts where the reply ends, but never inside the header, whose completion the
      // caller still reads. With out at 4248, a reply of 1176 bytes has the last 3072 cleared, and
      // a reply of 100 bytes starts the clearing at 152.
      const uint32_t from =
          returned > sizeof(NvmePassThroughRecord) ? returned : sizeof(NvmePassThroughRecord);
      std::memset(reinterpret_cast<uint8_t*>(rec) + from, 0, out - from);
    }
    return true;
  }
};

// The system's own NVMe driver: protocol commands, property queries and firmware requests.
class InboxTransport final : public NvmeTransport {
 public:
  using NvmeTransport::NvmeTransport;
  NvmePath Path() const override { return NvmePath::kInbox; }

  // The opcode picks the driver request, and each request has its own layout, so the record itself
  // is never sent. Only the protocol command fills rec->completion; after the other routes it
  // stays as the caller prepared it, which is zero in a fresh NvmeCommandRecord.
  bool Send(NvmePassThroughRecord* rec, uint32_t dataLength, uint32_t, bool admin, bool tolerate) override {
    const NvmeCommand& cmd = rec->command;
    const InboxRoute route = RouteInbox(cmd.Opcode(), admin);
    if (route == InboxRoute::Unsupported) return Fail(plat::kErrorNotSupported);
    DeviceOpenScope open(device_, DeviceOpenScope::kPath, tolerate);
    if (!open.Ok()) return false;
    uint8_t* data = DataOf(rec);
    RequestBuffer buf;

    switch (route) {
      case InboxRoute::ProtocolCommand: {
        if (!BuildProtocolCommand(cmd, data, dataLength, admin, device_.GetDeviceTimeout(), buf))
          return Fail(plat::kErrorNotEnoughMemory);
        const uint32_t n = uint32_t(buf.Size());
        if (Control(plat::IOCTL_STORAGE_PROTOCOL_COMMAND, buf.Data(), n, buf.Data(), n) != 0) return false;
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
        // The buffer is 52 bytes longer than the data, which start at 48, so a full reply counts 4
        // bytes too many and is cut here. For a dataLength of 4096, a reply of 560 bytes gives 512
        // to copy and 3584 to clear; one of 48 or less clears them all.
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
        // The download goes out only after the driver has answered this query; the answer's
        // content is not read, just its success.
        if (Control(plat::IOCTL_STORAGE_FIRMWARE_GET_INFO, &q, sizeof q, info, sizeof info) != 0)
          return false;
        if (!BuildFirmwareDownload(cmd, data, dataLength, buf)) return Fail(plat::kErrorNotEnoughMemory);
        return Control(plat::IOCTL_STORAGE_FIRMWARE_DOWNLOAD, buf.Data(), uint32_t(buf.Size()), nullptr, 0) ==
               0;
      }
      case InboxRoute::Unsupported:
        break;
    }
    return false;
  }
};

// "IntelNvm" of the RAID driver on the drive's SCSI port; it brings no completion back.
class IntelNvmTransport final : public NvmeTransport {
 public:
  using NvmeTransport::NvmeTransport;
  NvmePath Path() const override { return NvmePath::kIntelNvm; }

  // rec->completion is left as it came, so true means only that the control call succeeded. The
  // command travels in a separate buffer, and the reply overwrites that buffer, not the record.
  bool Send(NvmePassThroughRecord* rec, uint32_t dataLength, uint32_t, bool admin, bool) override {
    DeviceOpenScope open(device_, DeviceOpenScope::kPort);
    if (!open.Ok()) return false;
    RequestBuffer buf;
    uint8_t* data = DataOf(rec);
    if (!BuildIntelNvmRequest(rec->command, data, dataLength, admin, uint8_t(device_.GetPathId()),
                              device_.GetDeviceTimeout(), buf))
      return Fail(plat::kErrorNotEnoughMemory);
    const uint32_t n = uint32_t(buf.Size());
    if (Control(plat::IOCTL_SCSI_MINIPORT, buf.Data(), n, buf.Data(), n) != 0) return false;
    // Data go back to the record only for opcodes that read from the drive; after a write the
    // record keeps the bytes that were sent.
    if (dataLength && OpcodeReadsData(rec->command.Opcode()))
      std::memcpy(data, buf.Data() + sizeof(IntelNvmRequest), dataLength);
    return true;
  }
};

// An ATA drive takes no NVMe command: nothing is sent.
class NoNvmeTransport final : public NvmeTransport {
 public:
  using NvmeTransport::NvmeTransport;
  NvmePath Path() const override { return NvmePath::kNone; }
  bool Send(NvmePassThroughRecord*, uint32_t, uint32_t, bool, bool) override {
    return Fail(plat::kErrorNotSupported);
  }
};

}  // namespace

// The first flag that matches wins: with both kInbox and kIntelNvm set the answer is kInbox. Flags
// with none of the tested bits, 0 included, give kMiniport.
NvmePath NvmePathOf(uint32_t f) {
  if (f & tflag::kInbox) return NvmePath::kInbox;
  if (f & tflag::kIntelNvm) return NvmePath::kIntelNvm;
  if (f & tflag::kBridgeTunnel) return NvmePath::kBridgeTunnel;
  if (f & (tflag::kAta | tflag::kSatPassThrough)) return NvmePath::kNone;
  return NvmePath::kMiniport;
}

// kMiniport leaves the switch for the last line, as would a value outside the enum, so the caller
// never gets null.
std::unique_ptr<NvmeTransport> MakeNvmeTransport(StorageDevice& device, NvmePath path) {
  switch (path) {
    case NvmePath::kInbox:
      return std::make_unique<InboxTransport>(device);
    case NvmePath::kIntelNvm:
      return std::make_unique<IntelNvmTransport>(device);
    case NvmePath::kBridgeTunnel:
      return std::make_unique<BridgeTunnel>(device);
    case NvmePath::kNone:
      return std::make_unique<NoNvmeTransport>(device);
    case NvmePath::kMiniport:
      break;
  }
  return std::make_unique<MiniportTransport>(device);
}

// ---- StorageDevice ----

void StorageDevice::SetTransportFlags(uint32_t flags) {
  transportFlags_ = flags;
  const NvmePath path = NvmePathOf(flags);
  // The transport is kept while the path stays the same, even if other flags changed. A new path
  // destroys the old object, so no pointer to it may be held across this call.
  if (!nvme_ || nvme_->Path() != path) nvme_ = MakeNvmeTransport(*this, path);
}

// A null record returns false without setting an error. nvme_ must already hold a transport here.
bool StorageDevice::SendNvmeCommand(NvmePassThroughRecord* record, uint32_t dataLength, uint32_t metaLength,
                                    bool admin, bool tolerateLockFailure) {
  return record && nvme_->Send(record, dataLength, metaLength, admin, tolerateLockFailure);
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

// The signature marks the record as a control request instead of an NVMe command, so it must be in
// place before the send. The completion is not looked at: the result says only that the request
// was carried.
bool StorageDevice::SendControlRequest(uint32_t code) {
  NvmeCommandRecord rec(0);
  if (!rec.Ok()) return Fail(plat::kErrorNotEnoughMemory);
  SetSignature(rec.Record()->srb.signature, kSigZyrCtrl);
  rec.Record()->srb.controlCode = code;
  return SendNvmeCommand(rec.Record(), 0, 0, true, true);
}
