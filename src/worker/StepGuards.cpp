#include "worker/StepGuards.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "device/VendorCommands.h"
#include "firmware/DriveSettingTable.h"
#include "firmware/MpInfoBlock.h"
#include "foundation/ByteUtils.h"
#include "pretestlib/Qualbox.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"

namespace {

constexpr uint32_t kDriveInfoSectors = 2;
constexpr size_t kDriveSettingGpioWord = offsetof(DriveSettingTable, OptionBits);

// A procedure the binding did not resolve fails like a call that failed.
template <class Proc, class... Args>
uint8_t Call(Proc proc, Args... args) {
  return proc ? proc(args...) : 0;
}

uint8_t* StatusOf(InitZyrDiskThread& w) { return w.PortRec ? w.PortRec->WorkBuffers[kWbStatusTable] : nullptr; }

}  // namespace

bool IsAcceptedCeMap(uint8_t ceMap) {
  return ceMap == 0x01 || ceMap == 0x03 || ceMap == 0x05 || ceMap == 0x09 || ceMap == 0x0F;
}

uint8_t DoCheckDeviceFlashConfiguration(InitZyrDiskThread& worker) {
  if (!worker.PortRec) return 0;
  PortRecord& rec = *worker.PortRec;
  uint8_t info[kPortDriveInfoSize] = {};
  uint8_t* status = StatusOf(worker);
  const uint8_t r = status ? Call(QualboxProc.ZyrPtestReadDriveInfo, rec.LibDrive, info, kDriveInfoSectors, status) : 0;
  if (r != 1) {
    rec.FailClass = failclass::kReadDriveInfo;
    rec.FailDetail = libop::kReadDriveInfo;
    worker.CopyLibStatus();
    return 0;
  }
  if (info[driveinfo::kChannelMap] != 0x0F) {
    rec.FailClass = failclass::kNot4Ch;
    return 0;
  }
  if (!IsAcceptedCeMap(info[driveinfo::kCeMap])) {
    rec.FailClass = failclass::kCeConfiguration;
    return 0;
  }
  return 1;
}

uint8_t ReadFinalDriveInfo(InitZyrDiskThread& worker) {
  uint8_t* status = StatusOf(worker);
  if (!status) return 0;
  return Call(QualboxProc.ZyrPtestReadDriveInfo, worker.PortRec->LibDrive, worker.PortRec->DriveInfo,
              kDriveInfoSectors, status);
}

uint8_t ProbeIspMpInfo(InitZyrDiskThread& worker) {
  uint8_t* status = StatusOf(worker);
  if (!status) return 0;
  PortRecord& rec = *worker.PortRec;
  if (Call(QualboxProc.ZyrDataInVendorCmdReadDriveInfo, rec.LibDrive, rec.DriveInfo, kDriveInfoSectors, status) != 1)
    return 0;
  std::vector<uint8_t> mpInfo(kMpInfoBlockSize, 0);
  // The vendor MP-info read, through the library's pass-through.
  const VendorCommandSpec& read = VendorSpec(VendorOp::ReadMpInfo);
  if (Call(QualboxProc.ZyrNVMePassThrough, rec.LibDrive, mpInfo.data(), uint32_t{kMpInfoBlockSize / 512},
           read.opcode, static_cast<uint8_t>(read.subCode), uint32_t{0}, uint32_t{0}, uint32_t{0},
           status) != 1)
    return 0;
  return (!IsRdtFirmware(rec.DriveInfo) && mpInfo[mpinfo::kRdtKeepResultFlag.offset] != 0) ? 1 : 0;
}

void CopyDriveInfoGpioFlags(InitZyrDiskThread& worker, uint8_t* driveSettingTable) {
  uint8_t* status = StatusOf(worker);
  if (!driveSettingTable || !status) return;
  uint8_t info[kPortDriveInfoSize] = {};
  // The result is not looked at: a failed read leaves the cleared buffer, which sets nothing.
  Call(QualboxProc.ZyrPtestReadDriveInfo, worker.PortRec->LibDrive, info, kDriveInfoSectors, status);
  uint32_t word;
  std::memcpy(&word, driveSettingTable + kDriveSettingGpioWord, sizeof word);
  if (HasDriveInfoBit3(info)) word |= 0x8u;
  if (HasDriveInfoBit0(info)) word |= 0x1u;
  std::memcpy(driveSettingTable + kDriveSettingGpioWord, &word, sizeof word);
}
