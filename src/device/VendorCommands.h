#pragma once
// The controller's vendor command set as one table: every operation of QN4812 that talks to
// the controller's own firmware is a row (opcode, sub-code, mode byte, length, time-out,
// result rule), and one encoder turns a row and the operation's parameters into the command.
#include <cstddef>
#include <cstdint>

#include "device/NvmeCommand.h"

// The result codes of QN4812::SendVendorCommand and SendFullCommand are in device/QN4812.h.

enum class VendorOp : uint8_t {
  // Non-data (0xC0).
  ResetCpu,
  EraseBlock,
  WriteIndexBlock,
  ProgramProductionFlag,
  ProgramEfuseKey,
  ClearSmart,
  SetSlcPercentage,
  // Data to the device (0xC1).
  WriteRam,
  WriteFlashPage,
  DownloadEfuseKey,
  MpispBlock,
  MpispChunk,  // DownloadMpispChunked and DownloadMpispPacket
  ProgramSpiRom,
  DownloadBootIsp,
  DownloadIspPacket,
  WriteMpInfo,
  SendLightSwitchChange,
  SetPsidMsid,
  // Data from the device (0xC2).
  ReadFlashId,
  ReadFlashPage,
  ReadFlashPageRaw,
  ReadRam,
  ReadGlobalEraseCount,
  ReadMpInfo,
  ReadDriveInfo,
  ReadFirmwareStatus,
  DoPretest,
  ReadPcieConfig,
  Count
};

// How an operation reports: the code of SendVendorCommand, or 1 for success and 0 for failure.
enum class VendorResultRule : uint8_t { Code, OneOnSuccess };

// What command dword 10 carries: the data length in dwords, or the operation's parameter.
enum class Dw10Rule : uint8_t { LengthInDwords, Parameter };

struct VendorCommandSpec {
  VendorOp op;
  const char* name;
  uint8_t opcode;            // 0xC0 non-data, 0xC1 to the device, 0xC2 from the device
  uint32_t subCode;          // command dword 12 without the mode byte
  bool takesMode;            // a mode byte in dword 12 bits 8-15
  uint32_t length;           // the length the callers send (0: varies by caller)
  uint32_t timeoutSeconds;   // 0: the device's time-out (set by the flows around long steps)
  VendorResultRule result;
  Dw10Rule dw10;
};

// The table, indexed by VendorOp.
extern const VendorCommandSpec kVendorCommandTable[size_t(VendorOp::Count)];
const VendorCommandSpec& VendorSpec(VendorOp op);

// The operation's parameters: the mode byte, dwords 13 and 14 and (Dw10Rule::Parameter) dword 10.
struct VendorParams {
  uint8_t mode = 0;
  uint32_t dw13 = 0;
  uint32_t dw14 = 0;
  uint32_t dw10 = 0;
};

// The 64-byte submission entry of one vendor operation; NSID 0, dwords 2 to 9 zero.
NvmeCommand EncodeVendorCommand(VendorOp op, uint32_t length, const VendorParams& params = {});

// Dword 14 of the flash page commands from the five address bytes d, e, f, g, h:
// h in bits 24-31, e in 16-23, d in 8-15, g in 4-7, f in 0-3.
constexpr uint32_t PackPageAddress(uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h) {
  return (h & 0xFF) << 24 | (e & 0xFF) << 16 | (d & 0xFF) << 8 | (g & 0xF) << 4 | (f & 0xF);
}
// Dword 14 of the raw page read: b0 | b1 << 8 | b2 << 16 | b3 << 24.
constexpr uint32_t PackRawAddress(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
  return (b0 & 0xFF) | (b1 & 0xFF) << 8 | (b2 & 0xFF) << 16 | (b3 & 0xFF) << 24;
}
// Dword 13 of the flash page commands.
constexpr uint32_t PackPageBlock(uint32_t block, uint32_t page) {
  return (page & 0xFFFF) << 16 | (block & 0xFFFF);
}

// Run modes of the flash-ID block (byte 4).
constexpr uint8_t kRunModeRom = 0;
constexpr uint8_t kRunModeMpisp = 1;
constexpr uint8_t kRunModeIsp = 2;

// The firmware status sector: byte 17 = 0 means an error whose code is byte 20 << 8 | byte 18.
constexpr uint32_t kFirmwareStatusLength = 512;
// The error code of a status sector (0 when it reports none); false when the sector is short.
bool FirmwareStatusError(const uint8_t* sector, uint32_t length, uint16_t* code);

// The last chunk flag of the MPISP packets and chunks (dword 13 bit 31).
constexpr uint32_t kMpispLastChunk = 0x80000000u;
