/*
 * Turns a vendor operation and its parameters into an NVMe submission entry by way of a constant
 * table, and extracts the error code from a firmware status sector. The operation's enum value is
 * the table index, so row order matters and is checked at compile time. Nothing is sent and no
 * state is kept here.
 */
#include "device/VendorCommands.h"

namespace {
constexpr uint8_t kNone = nvme_op::kVendorNonData;
constexpr uint8_t kOut = nvme_op::kVendorWrite;
constexpr uint8_t kIn = nvme_op::kVendorRead;
constexpr auto kCode = VendorResultRule::Code;
constexpr auto kOne = VendorResultRule::OneOnSuccess;
constexpr auto kLen = Dw10Rule::LengthInDwords;
constexpr auto kParam = Dw10Rule::Parameter;
}  // namespace

// Rows in the order of VendorOp (checked below).
constexpr VendorCommandSpec kVendorCommandTable[size_t(VendorOp::Count)] = {
    {VendorOp::ResetCpu, "ResetCpu", kNone, 0x01, false, 0, 0, kCode, kLen},
    {VendorOp::EraseBlock, "EraseBlock", kNone, 0x03, true, 0, 0, kCode, kLen},
    {VendorOp::WriteIndexBlock, "WriteIndexBlock", kNone, 0x04, false, 0, 0, kCode, kLen},
    {VendorOp::ProgramProductionFlag, "ProgramProductionFlag", kNone, 0x07, false, 0, 0, kCode, kLen},
    {VendorOp::ProgramEfuseKey, "ProgramEfuseKey", kNone, 0x0C, false, 0, 0, kCode, kLen},
    {VendorOp::ClearSmart, "ClearSmart", kNone, 0x0E, false, 0, 0, kCode, kLen},
    {VendorOp::SetSlcPercentage, "SetSlcNamespacePercentage", kNone, 0x00, false, 0, 0, kCode, kParam},
    {VendorOp::WriteRam, "WriteRam", kOut, 0x80, false, 0, 0, kCode, kLen},
    {VendorOp::WriteFlashPage, "WriteFlashPage", kOut, 0x83, true, 0, 0, kOne, kLen},
    {VendorOp::DownloadEfuseKey, "DownloadEfuseKey", kOut, 0x85, false, 1024, 0, kCode, kLen},
    {VendorOp::MpispBlock, "MpispBlock", kOut, 0x88, false, 0, 0, kCode, kLen},
    {VendorOp::MpispChunk, "MpispChunk", kOut, 0x80000088u, false, 0, 0, kCode, kLen},
    {VendorOp::ProgramSpiRom, "ProgramSpiRom", kOut, 0x94, false, 0, 0, kOne, kLen},
    {VendorOp::DownloadBootIsp, "DownloadBootIsp", kOut, 0x95, false, 0, 0, kCode, kLen},
    {VendorOp::DownloadIspPacket, "DownloadIspPacket", kOut, 0x96, false, 16384, 0, kCode, kLen},
    {VendorOp::WriteMpInfo, "WriteMpInfo", kOut, 0x97, false, 8192, 0, kCode, kLen},
    {VendorOp::SendLightSwitchChange, "SendLightSwitchChange", kOut, 0x97, false, 1024, 0, kCode, kLen},
    {VendorOp::SetPsidMsid, "SetPsidMsid", kOut, 0xCC, false, 512, 0, kCode, kLen},
    {VendorOp::ReadFlashId, "ReadFlashId", kIn, 0x40, false, 2048, 0, kCode, kLen},
    {VendorOp::ReadFlashPage, "ReadFlashPage", kIn, 0x4E, true, 0, 0, kOne, kLen},
    {VendorOp::ReadFlashPageRaw, "ReadFlashPageRaw", kIn, 0x4E, true, 0, 0, kCode, kLen},
    {VendorOp::ReadRam, "ReadRam", kIn, 0x52, false, 0, 0, kCode, kLen},
    {VendorOp::ReadGlobalEraseCount, "ReadGlobalEraseCount", kIn, 0x53, false, 8192, 0, kCode, kLen},
    {VendorOp::ReadMpInfo, "ReadMpInfo", kIn, 0x58, false, 8192, 0, kCode, kLen},
    {VendorOp::ReadDriveInfo, "ReadDriveInfo", kIn, 0x87, false, 0, 0, kCode, kLen},
    {VendorOp::ReadFirmwareStatus, "ReadFirmwareStatus", kIn, 0x88, false, 512, 0, kOne, kLen},
    {VendorOp::DoPretest, "DoPretest", kIn, 0x90, false, 1024, 0, kCode, kLen},
    {VendorOp::ReadPcieConfig, "ReadPcieConfig", kIn, 0x90, false, 512, 0, kCode, kLen},
};

namespace {
// A forgotten row also fails this check: the array tail would be zero-filled, so its op would be 0
// at an index that is not 0.
constexpr bool TableInOrder() {
  for (size_t i = 0; i < size_t(VendorOp::Count); ++i)
    if (size_t(kVendorCommandTable[i].op) != i) return false;
  return true;
}
static_assert(TableInOrder(), "vendor command rows must follow VendorOp");
}  // namespace

const VendorCommandSpec& VendorSpec(VendorOp op) {
  // A value at or past Count selects row 0, the ResetCpu row, so the index stays inside the table.
  size_t i = size_t(op) < size_t(VendorOp::Count) ? size_t(op) : 0;
  return kVendorCommandTable[i];
}

// The row's length, time-out and result rule are not applied here; the length is the caller's.
NvmeCommand EncodeVendorCommand(VendorOp op, uint32_t length, const VendorParams& params) {
  const VendorCommandSpec& s = VendorSpec(op);
  NvmeCommand c;
  c.SetOpcode(s.opcode).SetNsid(0);
  // A length of 8192 bytes gives 2048 dwords, and a remainder below 4 bytes is dropped. Parameter
  // rows ignore length altogether.
  c.SetCdw(10, s.dw10 == Dw10Rule::Parameter ? params.dw10 : length / 4);
  uint32_t dw12 = s.subCode;
  // ReadFlashPage (0x4E) with mode 2 gives 0x24E. For rows without takesMode a mode passed in has
  // no effect.
  if (s.takesMode) dw12 |= uint32_t(params.mode) << 8;
  c.SetCdw(12, dw12).SetCdw(13, params.dw13).SetCdw(14, params.dw14);
  return c;
}

// The return value tells only whether the sector could be read, so a reported error still returns
// true and callers must look at code as well.
bool FirmwareStatusError(const uint8_t* sector, uint32_t length, uint16_t* code) {
  *code = 0;
  // Byte 20 is the highest one read, hence the minimum of 21. The code is already 0 when this
  // returns.
  if (!sector || length < 21) return false;
  // With byte 17 = 0, byte 20 = 0x12 and byte 18 = 0x34 the code is 0x1234.
  if (sector[17] == 0) *code = uint16_t(sector[20] << 8 | sector[18]);
  return true;
}
