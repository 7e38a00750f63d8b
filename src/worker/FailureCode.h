#pragma once
// The failure of a port: step code (which step ran), failure class (what failed), failure
// detail (which pretest-library operation failed, 0xF0 for the controller's own vendor
// commands) and the library's two status bytes, kept in the PortRecord; and the texts the
// result panel shows for them. The numbers are fixed: the production log, the status report
// and error-code windows and the station links show the same codes.
#include <cstdint>
#include <string>

struct PortRecord;

// Step codes.
namespace step {
inline constexpr uint8_t kNone = 0x00;
inline constexpr uint8_t kInitMemory = 0x01;
inline constexpr uint8_t kForceRom = 0x10;
inline constexpr uint8_t kUnlockRsa = 0x11;
inline constexpr uint8_t kDownloadMpisp = 0x20;
inline constexpr uint8_t kDownloadWdMpisp = 0x21;
inline constexpr uint8_t kPretest = 0x30;
inline constexpr uint8_t kCheckRdt = 0x31;
inline constexpr uint8_t kDownloadIsp = 0x40;
inline constexpr uint8_t kWriteInfoBlock = 0x50;
inline constexpr uint8_t kWriteMpInfo = 0x51;
inline constexpr uint8_t kDownloadEfuse = 0x52;
inline constexpr uint8_t kWriteEfuse = 0x53;
inline constexpr uint8_t kProductionFlag = 0x54;
inline constexpr uint8_t kCompareMpInfo = 0x55;
inline constexpr uint8_t kCompareInfoMpInfo = 0x56;
inline constexpr uint8_t kResetCpu = 0x60;
inline constexpr uint8_t kIspMode = 0x61;
inline constexpr uint8_t kQc = 0x62;
inline constexpr uint8_t kUpdateDeviceInfo = 0x63;
inline constexpr uint8_t kCopyCompare = 0x64;
inline constexpr uint8_t kCheckPcieLane = 0x65;
inline constexpr uint8_t kSetPsidMsid = 0x66;
inline constexpr uint8_t kClearSmart = 0x70;
inline constexpr uint8_t kEraseSystemBlock = 0x71;
inline constexpr uint8_t kCheckB1xSameGrade = 0x72;
inline constexpr uint8_t kTimeOut = 0xF0;
}  // namespace step

// Failure classes named by the worker's own code (the others are written as numbers by the
// flows that set them).
namespace failclass {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kMallocMem = 1;
inline constexpr uint8_t kFlashConnect = 8;
inline constexpr uint8_t kReadDriveInfo = 37;
inline constexpr uint8_t kNot4Ch = 41;
inline constexpr uint8_t kCeConfiguration = 42;
inline constexpr uint8_t kFwNotSupport = 47;
inline constexpr uint8_t kTimerIsUp = 0x90;
inline constexpr uint8_t kLaneMismatch = 176;
}  // namespace failclass

// FailDetail of a step that failed over the controller's own vendor commands.
inline constexpr uint8_t kVendorCommandDetail = 0xF0;
// Library operation numbers the worker's own code records.
namespace libop {
inline constexpr uint8_t kCheckRunMode = 1;
inline constexpr uint8_t kReadGlobalEraseCount = 2;
inline constexpr uint8_t kReadDriveInfo = 29;
inline constexpr uint8_t kNvmePassthrough = 42;
inline constexpr uint8_t kRomCodeTag = 43;
inline constexpr uint8_t kCalBadBlockCnt2 = 58;
}  // namespace libop

// The name of library operation n (1..42, the "DLL API" table); "" for any other number.
const char* LibraryOperationName(int n);

// "Pretest Fail(30)" and so on; "Unkown Fail(%.2X)" for a code outside the table.
std::string StepCodeText(uint8_t stepCode);
// The class text of the record's failure ("/(08/07.03)DLL not Support the Nand Now", ...).
std::string FailClassText(const PortRecord& rec);
// Step text followed by class text: what BuildResultText stores for a failure.
std::string FailureResultText(const PortRecord& rec);
// "Ch%d_Ce%d, " for every non-zero byte c x 4 + e of the 64-byte flash summary (channel
// outer, both 0..3).
std::string ListBadChCe(const uint8_t* flashSummary);
// "Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d".
std::string PassResultText(const PortRecord& rec);
// The test-house panel's failure text "Error:%2X/%2X".
std::string PanelErrorText(uint8_t stepCode, uint8_t failClass);
