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

// Failure classes: what failed. Each is named after its class text (FailureCode.cpp).
namespace failclass {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kMallocMem = 1;
inline constexpr uint8_t kCheckRunMode = 2;
inline constexpr uint8_t kReadGlobalEraseCount = 3;
inline constexpr uint8_t kDownloadMpisp = 4;
inline constexpr uint8_t kNotMpisp = 5;
inline constexpr uint8_t kGpioSetting = 6;
inline constexpr uint8_t kSramTest = 7;
inline constexpr uint8_t kFlashConnect = 8;
inline constexpr uint8_t kGenerateChCe = 9;
inline constexpr uint8_t kDrivingSettingToParameter = 10;
inline constexpr uint8_t kSetCardMode = 11;
inline constexpr uint8_t kTranAdj = 12;
inline constexpr uint8_t kScanEraseBadBlock = 13;
inline constexpr uint8_t kGenEraseBadBitMap = 14;
inline constexpr uint8_t kCalculateEraseBadCount = 15;
inline constexpr uint8_t kScanOriginalBad = 16;
inline constexpr uint8_t kGenOriginalBadBitMap = 17;
inline constexpr uint8_t kCalculateOriginalBadCount = 18;
inline constexpr uint8_t kSetSystemBlock = 19;
inline constexpr uint8_t kGenDiffAddrTable = 20;
inline constexpr uint8_t kSetDiskSize = 21;
inline constexpr uint8_t kDownloadIsp = 22;
inline constexpr uint8_t kCalculateInfoBlockSize = 23;
inline constexpr uint8_t kAllocInfoBlockMem = 24;
inline constexpr uint8_t kAllocDataTypeMem = 25;
inline constexpr uint8_t kGenInfoBlock = 26;
inline constexpr uint8_t kSaveInfoBlock = 27;
inline constexpr uint8_t kWriteMpInfo = 28;
inline constexpr uint8_t kResetCpu = 29;
inline constexpr uint8_t kNotIspMode = 30;
inline constexpr uint8_t kTranRtc = 31;
inline constexpr uint8_t kCannotFindRdtBlock = 32;
inline constexpr uint8_t kRdtResult = 33;
inline constexpr uint8_t kSetPmic = 34;
inline constexpr uint8_t kCheckIcRom = 35;
inline constexpr uint8_t kIdentify = 36;
inline constexpr uint8_t kReadDriveInfo = 37;
inline constexpr uint8_t kDumpSystemBlock = 38;
inline constexpr uint8_t kRefLastBlock = 39;
inline constexpr uint8_t kCompareInfoChecksum = 40;
inline constexpr uint8_t kNot4Ch = 41;
inline constexpr uint8_t kCeConfiguration = 42;
inline constexpr uint8_t kRdtNotFinish = 43;
inline constexpr uint8_t kRdtResultNoExist = 44;
inline constexpr uint8_t kForceRom = 45;
inline constexpr uint8_t kClearSmart = 46;
inline constexpr uint8_t kFwNotSupport = 47;
inline constexpr uint8_t kReadFlashId = 48;
inline constexpr uint8_t kSecureErase = 49;
inline constexpr uint8_t kTestWritePerformanceCommand = 50;
inline constexpr uint8_t kTestWritePerformanceNotEnough = 51;
inline constexpr uint8_t kShallowEraseFix = 52;
inline constexpr uint8_t kReadLightSwitch = 53;
inline constexpr uint8_t kReadPcieConfig = 54;
inline constexpr uint8_t kErasePhysicalBlock = 55;
inline constexpr uint8_t kDistinguishB1xGrade = 56;
inline constexpr uint8_t kB1xMixedDifferentGrade = 57;
inline constexpr uint8_t kWriteRam = 58;
inline constexpr uint8_t kReadRam = 59;
inline constexpr uint8_t kWdMpispFunctionTest = 60;
inline constexpr uint8_t kGetChallengeData = 61;
inline constexpr uint8_t kKestryRsaUnlock = 62;
inline constexpr uint8_t kAuthenticationUnlock = 63;
inline constexpr uint8_t kSetRomCodeTag = 64;
inline constexpr uint8_t kRdtCheckTProg = 65;
// No class text: the step text alone names these.
inline constexpr uint8_t kDownloadEfuse = 66;
inline constexpr uint8_t kWriteEfuse = 67;
inline constexpr uint8_t kProductionFlag = 68;
inline constexpr uint8_t kReadFlashPage = 69;
inline constexpr uint8_t kMpInfoSignatureMismatch = 70;
inline constexpr uint8_t kInfoLsSignatureMismatch = 71;
// QC compares of the drive's identity and settings.
inline constexpr uint8_t kModelName = 80;
inline constexpr uint8_t kSnLength = 81;
inline constexpr uint8_t kSn = 82;
inline constexpr uint8_t kFwVersion = 83;
inline constexpr uint8_t kIeee = 84;
inline constexpr uint8_t kDiskSize = 85;
inline constexpr uint8_t kPcieSpeed = 86;
inline constexpr uint8_t kPcieLane = 87;
inline constexpr uint8_t kSpareRatio = 88;
inline constexpr uint8_t kFormFactor = 89;
inline constexpr uint8_t kFlashClock = 90;
inline constexpr uint8_t kPciVid = 91;
inline constexpr uint8_t kPciDid = 92;
inline constexpr uint8_t kPciSsvid = 93;
inline constexpr uint8_t kPciSsid = 94;
inline constexpr uint8_t kOutputUart = 95;
inline constexpr uint8_t kPreCr = 96;
inline constexpr uint8_t kAspmSupport = 97;
inline constexpr uint8_t kAspmL11Support = 98;
inline constexpr uint8_t kAspmL12Support = 99;
inline constexpr uint8_t kThermalThrottling = 100;
inline constexpr uint8_t kPs0SysClock = 101;
inline constexpr uint8_t kPs0LdpcClock = 102;
inline constexpr uint8_t kPs0FlashClock = 103;
inline constexpr uint8_t kMt1 = 104;
inline constexpr uint8_t kMt2 = 105;
inline constexpr uint8_t kMt3 = 106;
inline constexpr uint8_t kNumOfPowerState = 107;
inline constexpr uint8_t kEui64 = 108;
inline constexpr uint8_t kDisableHmb = 109;
inline constexpr uint8_t kMultiNamespace = 110;
inline constexpr uint8_t kNvmeVid = 111;
inline constexpr uint8_t kNvmeSsvid = 112;
inline constexpr uint8_t kClockPowerManagement = 113;
inline constexpr uint8_t kSmartTemperatureOption = 114;
inline constexpr uint8_t kSmartTemperatureValue = 115;
// The PSID/MSID command failed: the station's own class, without a class text.
inline constexpr uint8_t kSetPsidMsid = 116;
inline constexpr uint8_t kPsidValidate = 128;
inline constexpr uint8_t kTimerIsUp = 0x90;
inline constexpr uint8_t kKestryRsaIsp = 145;
inline constexpr uint8_t kWriteSector = 160;
inline constexpr uint8_t kReadSector = 161;
inline constexpr uint8_t kCompare = 162;
inline constexpr uint8_t kClearCopyCompare = 163;
inline constexpr uint8_t kLaneMismatch = 176;
inline constexpr uint8_t kRdtSlcLoopOverMax = 224;
inline constexpr uint8_t kRdtTlcLoopOverMax = 225;
}  // namespace failclass

// Failure details: the number of the pretest-library operation that failed (the "DLL API"
// table, 1..42, and two numbers without an entry there), or the controller's own vendor
// commands.
namespace libop {
inline constexpr uint8_t kCheckRunMode = 1;
inline constexpr uint8_t kReadGlobalEraseCount = 2;
inline constexpr uint8_t kDownloadMpisp = 3;
inline constexpr uint8_t kReadRomVersion = 4;
inline constexpr uint8_t kCheckGpioSetting = 5;
inline constexpr uint8_t kSramTest = 6;
inline constexpr uint8_t kFlashConnectivity = 7;
inline constexpr uint8_t kSetChCeMap = 8;
inline constexpr uint8_t kTranDriveTableToParamTable = 9;
inline constexpr uint8_t kSetCardMode = 10;
inline constexpr uint8_t kTranRtc = 11;
inline constexpr uint8_t kSetPmic = 12;
inline constexpr uint8_t kTranAdj = 13;
inline constexpr uint8_t kReadRdt = 14;
inline constexpr uint8_t kScanEraseBadBlock = 15;
inline constexpr uint8_t kGenBadBlockBitMap = 16;
inline constexpr uint8_t kCalBadBlockCnt = 17;
inline constexpr uint8_t kScanOriginalBadBlock = 18;
inline constexpr uint8_t kSetSystemBlock = 19;
inline constexpr uint8_t kGenDiffAddrTable = 20;
inline constexpr uint8_t kSetDiskSize = 21;
inline constexpr uint8_t kDownloadIsp = 22;
inline constexpr uint8_t kCalculateInfoBlockSize = 23;
inline constexpr uint8_t kGenInfoBlock = 24;
inline constexpr uint8_t kSaveInfoBlock = 25;
inline constexpr uint8_t kWriteMpInfo = 26;
inline constexpr uint8_t kResetDrive = 27;
inline constexpr uint8_t kIdentify = 28;
inline constexpr uint8_t kReadDriveInfo = 29;  // "Reset Drive Info", the drive-information read
inline constexpr uint8_t kProgramSpi = 30;
inline constexpr uint8_t kDumpSystemBlock = 31;
inline constexpr uint8_t kReferenceLastBad = 32;
inline constexpr uint8_t kCompareInfoChecksum = 33;
inline constexpr uint8_t kCheckProgramTime = 34;
inline constexpr uint8_t kShallowEraseFix = 35;
inline constexpr uint8_t kWriteSector = 36;
inline constexpr uint8_t kReadSector = 37;
inline constexpr uint8_t kErasePhysicalBlock = 38;
inline constexpr uint8_t kDistinguishB1xGrade = 39;
inline constexpr uint8_t kWriteRam = 40;
inline constexpr uint8_t kReadRam = 41;
inline constexpr uint8_t kNvmePassthrough = 42;
// Numbers without an entry in the table.
inline constexpr uint8_t kRomCodeTag = 43;
inline constexpr uint8_t kCalBadBlockCnt2 = 58;
}  // namespace libop

// FailDetail of a step that failed over the controller's own vendor commands.
inline constexpr uint8_t kVendorCommandDetail = 0xF0;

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
