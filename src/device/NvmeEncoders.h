#pragma once
// Encoders and decoders of the NVMe transports' request buffers. Pure functions: they build
// the bytes a transport sends and read back what a reply carries, so every layout is tested
// without a drive.
#include <cstdint>

#include "device/NvmeCommand.h"
#include "device/NvmeRecords.h"
#include "device/RequestBuffer.h"

// "NvmeMini": fills the record's header for sending; in and out are the sizes handed to
// the control call. A record signed "ZyrCtrl " is a control request (direction 3).
void PrepareNvmeMiniRecord(NvmePassThroughRecord& rec, uint32_t dataLength, uint32_t metaLength,
                           bool admin, uint32_t timeout, uint32_t& inSize, uint32_t& outSize);

// "IntelNvm": the request buffer (data + 164 bytes) for one command.
bool BuildIntelNvmRequest(const NvmeCommand& cmd, const uint8_t* data, uint32_t dataLength,
                          bool admin, uint8_t pathId, uint32_t timeout, RequestBuffer& out);

// What the inbox driver can carry for one opcode.
enum class InboxRoute { ProtocolCommand, FirmwareActivate, FirmwareDownload, PropertyQuery, Unsupported };
InboxRoute RouteInbox(uint8_t opcode, bool admin);

// Inbox protocol command: buffer of data + 212 bytes, command at 80, data at 208.
bool BuildProtocolCommand(const NvmeCommand& cmd, const uint8_t* data, uint32_t dataLength,
                          bool admin, uint32_t timeout, RequestBuffer& out);
// After the call: read data from 208 and the completion from the error-info area.
void ReadProtocolCommandReply(const RequestBuffer& buf, const NvmeCommand& cmd, uint8_t* data,
                              uint32_t dataLength, NvmeCompletion& completion);

// Inbox property query for Identify (0x06) or Get Log Page (0x02); buffer of data + 52.
bool BuildPropertyQuery(const NvmeCommand& cmd, uint32_t dataLength, RequestBuffer& out);

// Inbox firmware requests.
StorageFirmwareActivate BuildFirmwareActivate();
StorageFirmwareInfoQuery BuildFirmwareInfoQuery();
bool BuildFirmwareDownload(const NvmeCommand& cmd, const uint8_t* image, uint32_t dataLength,
                           RequestBuffer& out);

// Bridge tunnel. Data move in whole 512-byte sectors; a length that is not a whole number
// of sectors is padded up, never cut short.
constexpr uint32_t kSectorBytes = 512;
constexpr uint8_t kBridgeBufferMode = 0xFF;
inline uint32_t BridgeSectors(uint32_t dataLength) {
  return (dataLength + kSectorBytes - 1) / kSectorBytes;
}
void BuildBridgeCommandBlock(const NvmeCommand& cmd, uint32_t timeout, bool admin,
                             BridgeCommandBlock& out);
// True when the block begins "NVMe" with bit 0 of byte 4 set; then takes the completion.
bool ParseBridgeStatus(const uint8_t* block, NvmeCompletion& completion);

// GPIO requests: the item block (WRITE BUFFER id 0) and the value block (id 1).
void BuildGpioItemBlock(uint8_t item, uint32_t timeout, uint8_t* block1024);
void BuildGpioValueBlock(uint16_t value, uint8_t* block1024);
bool IsGpioReply(const uint8_t* reply);
