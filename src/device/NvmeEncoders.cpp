/*
 * Translates one NVMe command into the request layout of each transport and reads the status back
 * out of the replies. Nothing here talks to a drive: the functions only fill or inspect memory,
 * and the caller does the transfer. For the inbox driver, RouteInbox comes first and its answer
 * tells which builder fits the opcode. Builders that take a RequestBuffer size it themselves and
 * return false when that fails.
 */
#include "device/NvmeEncoders.h"

#include <cstring>

void PrepareNvmeMiniRecord(NvmePassThroughRecord& rec, uint32_t dataLength, uint32_t metaLength,
                           bool admin, uint32_t timeout, uint32_t& inSize, uint32_t& outSize) {
  const uint32_t base = NvmeRecordBuffer::kExtra;
  const uint32_t data = dataLength;
  // The signature must be tested before it is written: a control request arrives with its own
  // signature and control code, and both have to survive.
  if (HasSignature(rec.srb.signature, kSigZyrCtrl)) {
    // Control request: the caller set the code; data both ways.
    rec.direction = uint32_t(NvmeDirection::Both);
    inSize = outSize = data + base;
  } else {
    SetSignature(rec.srb.signature, kSigNvmeMini);
    rec.srb.controlCode = kNvmeMiniCommandCode;
    // Only the side that carries data grows by its length. Identify (0x06) has low bits 2, from
    // the device, so 4096 bytes give inSize = base and outSize = base + 4096.
    const NvmeDirection dir = DirectionOfOpcode(rec.command.Opcode());
    rec.direction = uint32_t(dir);
    if (dir == NvmeDirection::ToDevice) {
      inSize = data + base;
      outSize = base;
    } else if (dir == NvmeDirection::FromDevice) {
      inSize = base;
      outSize = data + base;
    } else {
      inSize = outSize = base;
    }
  }
  rec.srb.headerLength = sizeof(SrbIoControl);
  rec.srb.timeout = timeout;
  rec.srb.length = dataLength + metaLength + 125;
  rec.queue = admin ? 0 : 1;
  rec.dataLength = dataLength + metaLength;
  rec.metaDataLength = metaLength;
  // Must follow the size selection above, as it repeats the reply size chosen there.
  rec.returnBufferLength = outSize;
}

// The data area follows the request structure directly, and dataOffset tells the driver so. It is
// reserved for reads too, but filled only when the opcode writes data.
bool BuildIntelNvmRequest(const NvmeCommand& cmd, const uint8_t* data, uint32_t dataLength,
                          bool admin, uint8_t pathId, uint32_t timeout, RequestBuffer& out) {
  if (!out.Allocate(size_t(dataLength) + sizeof(IntelNvmRequest))) return false;
  IntelNvmRequest* r = out.As<IntelNvmRequest>();
  r->srb.headerLength = sizeof(SrbIoControl);
  SetSignature(r->srb.signature, kSigIntelNvm);
  r->srb.timeout = timeout;
  r->srb.controlCode = kIntelNvmCode;
  r->srb.length = dataLength + 136;
  r->version = 1;
  r->pathId = pathId;
  r->cdw0 = cmd.dw[0];
  r->nsid = cmd.dw[1];
  // Command dwords 2 to 9 have no place in this request and are not passed on.
  std::memcpy(r->cdw10to15, &cmd.dw[10], sizeof r->cdw10to15);
  r->ioQueue = admin ? 0 : 1;
  r->dataOffset = sizeof(IntelNvmRequest);
  r->dataLength = dataLength;
  if (data && dataLength && OpcodeWritesData(cmd.Opcode()))
    std::memcpy(out.Data() + sizeof(IntelNvmRequest), data, dataLength);
  return true;
}

// The threshold depends on the queue: opcode 0x80 goes through as a protocol command on an I/O
// queue, while as an admin command (format) it reaches the switch and is unsupported. Admin 0xC2
// passes as a protocol command.
InboxRoute RouteInbox(uint8_t opcode, bool admin) {
  if ((admin && opcode >= 0xC0) || (!admin && opcode >= 0x80)) return InboxRoute::ProtocolCommand;
  switch (opcode) {
    case nvme_op::kFirmwareCommit: return InboxRoute::FirmwareActivate;
    case nvme_op::kFirmwareDownload: return InboxRoute::FirmwareDownload;
    case nvme_op::kGetLogPage:
    case nvme_op::kIdentify: return InboxRoute::PropertyQuery;
    default: return InboxRoute::Unsupported;
  }
}

bool BuildProtocolCommand(const NvmeCommand& cmd, const uint8_t* data, uint32_t dataLength,
                          bool admin, uint32_t timeout, RequestBuffer& out) {
  // Widening before the addition keeps a length near 4 GiB from wrapping on a 64-bit build.
  if (!out.Allocate(size_t(dataLength) + kProtocolExtra)) return false;
  StorageProtocolCommand* p = out.As<StorageProtocolCommand>();
  p->version = 1;
  p->length = 84;
  p->protocolType = 3;
  p->flags = 0x80000000u;
  p->commandLength = sizeof(NvmeCommand);
  p->errorInfoLength = sizeof(NvmeCommand);
  p->errorInfoOffset = kProtocolErrorInfoOffset;
  p->timeOutValue = timeout;
  p->commandSpecific = admin ? 1 : 2;
  std::memcpy(out.Data() + kProtocolCommandOffset, &cmd, sizeof cmd);
  const uint8_t op = cmd.Opcode();
  // Only one direction's length and offset are filled in. Both directions use the same data
  // offset, which is where ReadProtocolCommandReply looks for the data.
  if (dataLength && OpcodeWritesData(op)) {
    p->dataToDeviceTransferLength = dataLength;
    p->dataToDeviceBufferOffset = kProtocolDataOffset;
    if (data) std::memcpy(out.Data() + kProtocolDataOffset, data, dataLength);
  } else if (dataLength && OpcodeReadsData(op)) {
    p->dataFromDeviceTransferLength = dataLength;
    p->dataFromDeviceBufferOffset = kProtocolDataOffset;
  }
  return true;
}

// Expects a buffer laid out by BuildProtocolCommand. Data is copied only when the buffer really
// holds dataLength bytes after the data offset; the completion is taken from the start of the
// error information area in either case.
void ReadProtocolCommandReply(const RequestBuffer& buf, const NvmeCommand& cmd, uint8_t* data,
                              uint32_t dataLength, NvmeCompletion& completion) {
  if (data && dataLength && OpcodeReadsData(cmd.Opcode()) &&
      buf.Size() >= size_t(kProtocolDataOffset) + dataLength)
    std::memcpy(data, buf.Data() + kProtocolDataOffset, dataLength);
  std::memcpy(&completion, buf.Data() + kProtocolErrorInfoOffset, sizeof completion);
}

bool BuildPropertyQuery(const NvmeCommand& cmd, uint32_t dataLength, RequestBuffer& out) {
  if (!out.Allocate(size_t(dataLength) + kPropertyExtra)) return false;
  StoragePropertyQueryProtocol* q = out.As<StoragePropertyQueryProtocol>();
  q->queryType = 0;
  q->protocol.protocolType = 3;
  // Counted from the start of the protocol structure, not from the start of the buffer.
  q->protocol.protocolDataOffset = sizeof(StorageProtocolSpecificData);
  q->protocol.protocolDataLength = dataLength;
  if (cmd.Opcode() == nvme_op::kIdentify) {
    // The NSID picks the property: IdentifyCommand(1, false) gives property 50, value 0, sub-value
    // 1; the controller form has NSID 0 and gives property 49, value 1, sub-value 0.
    q->propertyId = cmd.Nsid() != 0 ? 50 : 49;
    q->protocol.dataType = 1;
    q->protocol.requestValue = cmd.dw[10];
    q->protocol.requestSubValue = cmd.Nsid();
  } else {
    q->propertyId = 49;
    q->protocol.dataType = 2;
    // Only the log identifier in the low byte is passed: a dword 10 of 0x007F0002 becomes 2. The
    // transfer size travels in protocolDataLength instead.
    q->protocol.requestValue = cmd.dw[10] & 0xFF;
    q->protocol.requestSubValue = cmd.dw[12];
  }
  return true;
}

// The initializer zeroes the fields not set here; version and size both hold the structure's size.
StorageFirmwareActivate BuildFirmwareActivate() {
  StorageFirmwareActivate a{};
  a.version = sizeof a;
  a.size = sizeof a;
  a.flags = 1;
  a.slot = 1;  // the command's own slot and action are not used on this path
  return a;
}

StorageFirmwareInfoQuery BuildFirmwareInfoQuery() {
  StorageFirmwareInfoQuery q{};
  q.version = sizeof q;
  q.size = sizeof q;
  q.flags = 1;
  return q;
}

bool BuildFirmwareDownload(const NvmeCommand& cmd, const uint8_t* image, uint32_t dataLength,
                           RequestBuffer& out) {
  if (!out.Allocate(size_t(dataLength) + kFirmwareDownloadExtra)) return false;
  StorageFirmwareDownload* d = out.As<StorageFirmwareDownload>();
  d->version = kFirmwareDownloadExtra;
  d->size = dataLength + kFirmwareDownloadExtra;
  d->flags = 1;
  d->slot = 1;
  // Turns the command's dword offset back into bytes: 2048 becomes 8192. The cast comes first
  // because 0x40000000 dwords times 4 would wrap to 0 in 32 bits.
  d->offset = uint64_t(cmd.dw[11]) * 4;
  d->bufferSize = dataLength;
  if (image && dataLength) std::memcpy(out.Data() + sizeof(StorageFirmwareDownload), image, dataLength);
  return true;
}

void BuildBridgeCommandBlock(const NvmeCommand& cmd, uint32_t timeout, bool admin,
                             BridgeCommandBlock& out) {
  // Clears whatever an earlier command left in a reused block.
  out = BridgeCommandBlock{};
  out.command = cmd;
  out.timeout = timeout;
  out.queue = admin ? 0 : 1;
}

// Needs both the signature and flag bit 0; otherwise completion keeps its old content and must not
// be judged.
bool ParseBridgeStatus(const uint8_t* block, NvmeCompletion& completion) {
  const BridgeStatusBlock* s = reinterpret_cast<const BridgeStatusBlock*>(block);
  if (std::memcmp(s->signature, "NVMe", 4) != 0 || !(s->flags & 1)) return false;
  completion = s->completion;
  return true;
}

// The item number takes the queue field, which holds 0 or 1 for an NVMe command. The block must
// have room for kBridgeBlockSize bytes, since all of them are cleared.
void BuildGpioItemBlock(uint8_t item, uint32_t timeout, uint8_t* block) {
  std::memset(block, 0, kBridgeBlockSize);
  BridgeCommandBlock* b = reinterpret_cast<BridgeCommandBlock*>(block);
  b->timeout = timeout;
  b->queue = item;
}

void BuildGpioValueBlock(uint16_t value, uint8_t* block) {
  std::memset(block, 0, kBridgeBlockSize);
  std::memcpy(block, "GPIO", 4);
  // Low byte first, whatever the host's byte order: 0x0102 is stored as 02 01.
  block[4] = uint8_t(value);
  block[5] = uint8_t(value >> 8);
}

// Reads four bytes, so the reply must be at least that long.
bool IsGpioReply(const uint8_t* reply) { return std::memcmp(reply, "GPIO", 4) == 0; }
