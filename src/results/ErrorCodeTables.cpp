/*
 * Translates one-byte codes into English descriptions for three reference tables, and supplies the
 * tables' titles. ErrorCodeDescription picks the table and lets Find search the rows for the step
 * codes and failure classes; library calls have no rows here and go to LibraryOperationName. The
 * rows take their codes from the constants in the worker's header, so a renumbering there carries
 * over without an edit here. Nothing is changed at run time, so the lookups need no set-up and no
 * order of calls.
 */
#include "results/ErrorCodeTables.h"

// The library calls' names are the worker's failure-detail list.
#include "worker/FailureCode.h"

namespace {

// One line of a table. A code has meaning only together with its table: both step and failclass
// have a kDownloadIsp, for instance, and each is described by its own row. The rows are filled by
// position, so the code must stay the first field and the description the second.
struct Row {
  // Braced initialisation forbids narrowing, so a constant above 255 would stop the build instead
  // of being cut down to its low byte and matching the wrong code.
  uint8_t code;
  // Points to a string literal, which lives as long as the program. Callers may keep the pointer
  // and must not free it.
  const char* description;
};

// Step codes 0x11, 0x21, 0x55, 0x56 and 0x65 are named by the result texts but have no row.
constexpr Row kMajorProcedure[] = {
    {step::kInitMemory, "Init Memory"},          {step::kForceRom, "Force Rom"},
    {step::kDownloadMpisp, "Download MPISP"},       {step::kPretest, "Do Pretest"},
    {step::kCheckRdt, "Check RDT"},            {step::kDownloadIsp, "Download ISP"},
    {step::kWriteInfoBlock, "Write Info Block"},     {step::kWriteMpInfo, "Write MPInfo"},
    {step::kDownloadEfuse, "Download eFuse"},       {step::kWriteEfuse, "Write eFuse"},
    {step::kProductionFlag, "Write production flag"}, {step::kResetCpu, "Reset CPU"},
    {step::kIspMode, "Check ISP Mode"},       {step::kQc, "QC"},
    {step::kUpdateDeviceInfo, "Update Device Information"}, {step::kCopyCompare, "Copy Compare"},
    {step::kSetPsidMsid, "Set PSID/MSID"},        {step::kClearSmart, "Clear Smart"},
    {step::kEraseSystemBlock, "Erase System Block"},   {step::kCheckB1xSameGrade, "Check B1x Same Grade"},
    {step::kTimeOut, "Fail Timeout"},
};

// Classes 0x3C..0x3F, 0x45..0x47, 0x80, 0x91, 0xB0, 0xE0 and 0xE1 have no row either.
constexpr Row kSubError[] = {
    {failclass::kMallocMem, "Memory Allocate Fail"},
    {failclass::kCheckRunMode, "Check Run Mode Fail"},
    {failclass::kReadGlobalEraseCount, "Read Global Erase Count Fail"},
    {failclass::kDownloadMpisp, "Download MPISP Fail"},
    {failclass::kNotMpisp, "Not MPISP Fail"},
    {failclass::kGpioSetting, "GPIO Setting Fail"},
    {failclass::kSramTest, "Sram Test Fail"},
    {failclass::kFlashConnect, "DLL not Support the Nand Now or DataBase Mismatch"},
    {failclass::kGenerateChCe, "Generate CH/CE Fail"},
    {failclass::kDrivingSettingToParameter, "Driving Setting to Parameter Fail"},
    {failclass::kSetCardMode, "Set Card Mode Fail"},
    {failclass::kTranAdj, "Tran. Adj. Fail"},
    {failclass::kScanEraseBadBlock, "Scan Erase Bad Block Fail"},
    {failclass::kGenEraseBadBitMap, "Gen Erase Bad BitMap Fail"},
    {failclass::kCalculateEraseBadCount, "Calculate Erase Bad Count Fail"},
    {failclass::kScanOriginalBad, "Scan Original Bad Fail"},
    {failclass::kGenOriginalBadBitMap, "Gen Original Bad BitMap Fail"},
    {failclass::kCalculateOriginalBadCount, "Calculate Original Bad Count Fail"},
    {failclass::kSetSystemBlock, "Set System Block Fail"},
    {failclass::kGenDiffAddrTable, "Gen Diff Addr Table Fail"},
    {failclass::kSetDiskSize, "Set Disk Size Fail"},
    {failclass::kDownloadIsp, "Download ISP Fail"},
    {failclass::kCalculateInfoBlockSize, "Calculate InfoBlock Size Fail"},
    {failclass::kAllocInfoBlockMem, "Alloc InfoBlock MEM Fail"},
    {failclass::kAllocDataTypeMem, "Alloc Data Type MEM Fail"},
    {failclass::kGenInfoBlock, "Gen InfoBlock Fail"},
    {failclass::kSaveInfoBlock, "Save InfoBlock Fail"},
    {failclass::kWriteMpInfo, "Write MPInfo Fail"},
    {failclass::kResetCpu, "Reset CPU Fail"},
    {failclass::kNotIspMode, "Not ISP Mode Fail"},
    {failclass::kTranRtc, "Tran RTC Fail"},
    {failclass::kCannotFindRdtBlock, "Cannot Find RDT Block"},
    {failclass::kRdtResult, "Read RDT Result Fail"},
    {failclass::kSetPmic, "Set PMIC Fail"},
    {failclass::kCheckIcRom, "Check IC Rom Fail"},
    {failclass::kIdentify, "Identify Fail"},
    {failclass::kReadDriveInfo, "Read Drive Info Fail"},
    {failclass::kDumpSystemBlock, "Dump System Block Fail"},
    {failclass::kRefLastBlock, "Ref Last Block Fail"},
    {failclass::kCompareInfoChecksum, "Compare Info Checksum Fail"},
    {failclass::kNot4Ch, "Device is Not 4CH Fail"},
    {failclass::kCeConfiguration, "Device CE Configuration Fail"},
    {failclass::kRdtNotFinish, "RDT Not Finish"},
    {failclass::kRdtResultNoExist, "RDT Result no exist"},
    {failclass::kForceRom, "Force Rom Fail"},
    {failclass::kClearSmart, "Clear Smart Fail"},
    {failclass::kFwNotSupport, "FW Not Support"},
    {failclass::kReadFlashId, "Read FlashID Fail"},
    {failclass::kSecureErase, "Secure Erase Fail"},
    {failclass::kTestWritePerformanceCommand, "Test Write Performance Command Fail"},
    {failclass::kTestWritePerformanceNotEnough, "Test Write Performance Not Enough"},
    {failclass::kShallowEraseFix, "Shadow Erase Fix Fail"},
    {failclass::kReadLightSwitch, "Read LightSwitch Fail"},
    {failclass::kReadPcieConfig, "Read PCIe Config Fail"},
    {failclass::kErasePhysicalBlock, "Erase Physical Block Fail"},
    {failclass::kDistinguishB1xGrade, "Distinguish B1x Grade Fail"},
    {failclass::kB1xMixedDifferentGrade, "B1x Mixed Different Grade Fail"},
    {failclass::kWriteRam, "Write Ram Fail"},
    {failclass::kReadRam, "Read Ram Fail"},
    {failclass::kSetRomCodeTag, "Set Rom Code Tag Fail"},
    {failclass::kRdtCheckTProg, "RDT check tProg Fail"},
    {failclass::kModelName, "QC Model Name Fail"},
    {failclass::kSnLength, "QC SN Length Fail"},
    {failclass::kSn, "QC SN Fail"},
    {failclass::kFwVersion, "QC FW Version Fail"},
    {failclass::kIeee, "QC IEEE Fail"},
    {failclass::kDiskSize, "QC Disk Size Fail"},
    {failclass::kPcieSpeed, "QC PCIe Speed Fail"},
    {failclass::kPcieLane, "QC PCIe Lane Fail"},
    {failclass::kSpareRatio, "QC Spare Ratio Fail"},
    {failclass::kFormFactor, "QC Form Factor Fail"},
    {failclass::kFlashClock, "QC Flash Clock Fail"},
    {failclass::kPciVid, "QC PCI VID Fail"},
    {failclass::kPciDid, "QC PCI DID Fail"},
    {failclass::kPciSsvid, "QC PCI SSVID Fail"},
    {failclass::kPciSsid, "QC PCI SSID Fail"},
    {failclass::kOutputUart, "QC Output UART Fail"},
    {failclass::kPreCr, "QC PreCR Fail"},
    {failclass::kAspmSupport, "QC ASPM Support Fail"},
    {failclass::kAspmL11Support, "QC ASPM L1.1 Support Fail"},
    {failclass::kAspmL12Support, "QC ASPM L1.2 Support Fail"},
    {failclass::kThermalThrottling, "QC Thermal Throttling Fail"},
    {failclass::kPs0SysClock, "QC PS0-Sys Clock Fail"},
    {failclass::kPs0LdpcClock, "QC PS0-LDPC Clock Fail"},
    {failclass::kPs0FlashClock, "QC PS0-Flash Clock Fail"},
    {failclass::kMt1, "QC MT1 Fail"},
    {failclass::kMt2, "QC MT2 Fail"},
    {failclass::kMt3, "QC MT3 Fail"},
    {failclass::kNumOfPowerState, "QC Num of Power State Fai"},
    {failclass::kEui64, "QC EUI64 Fail"},
    {failclass::kDisableHmb, "QC Disable HMB Fail"},
    {failclass::kMultiNamespace, "QC Multi NameSpace Fail"},
    {failclass::kNvmeVid, "QC NVMe VID Fail"},
    {failclass::kNvmeSsvid, "QC NVMe SSVID Fail"},
    {failclass::kClockPowerManagement, "QC Clock Power Management Fail"},
    {failclass::kSmartTemperatureOption, "QC Smart Temperature Option Fail"},
    {failclass::kSmartTemperatureValue, "QC Smart Temperature Value Fail"},
    {failclass::kTimerIsUp, "Timer is Up"},
    {failclass::kWriteSector, "Copy Compare Write Secotr Fail"},
    {failclass::kReadSector, "Copy Compare Read Secotr Fail"},
    {failclass::kCompare, "Copy Compare Compare Fail"},
    {failclass::kClearCopyCompare, "Copy Compare Clear Copy Compare Fail"},
};

// Taking the array by reference lets the compiler deduce N, so one function serves both tables,
// though their lengths differ. A new row needs no count or end marker to be updated; with a plain
// pointer parameter the length would be lost.
template <size_t N>
const char* Find(const Row (&table)[N], uint8_t code) {
  // Searches from the top and stops at the first match. The tables therefore need not be sorted,
  // but if two rows had the same code, the later one would never be found. Step code 0x11, which
  // has no row, runs through the whole table and falls out of the loop.
  for (const Row& r : table)
    if (r.code == code) return r.description;
  // An empty string instead of null lets a caller print the result or build a std::string from it
  // without a test. It also means that a missing row can be told only by the empty text.
  return "";
}

}  // namespace

const char* ErrorCodeTableName(ErrorCodeTable table) {
  // There is no default case, so compilers that check switches over enums can warn when a new
  // table is added without a title.
  switch (table) {
    case ErrorCodeTable::MajorProcedure: return "Major Procedure";
    case ErrorCodeTable::SubError: return "Sub Error";
    case ErrorCodeTable::DllApi: return "DLL API";
  }
  // Reached only with a value outside the three enumerators, such as a cast from the number 3,
  // which the enum's uint8_t base can hold.
  return "";
}

// The same code can give a different text for each table, so the caller must pass the table the
// code came from.
const char* ErrorCodeDescription(ErrorCodeTable table, uint8_t code) {
  switch (table) {
    case ErrorCodeTable::MajorProcedure: return Find(kMajorProcedure, code);
    case ErrorCodeTable::SubError: return Find(kSubError, code);
    // Calls 1..42; the per-plane bad-block count (58) has a describer but no row.
    case ErrorCodeTable::DllApi: return LibraryOperationName(code);
  }
  // As in ErrorCodeTableName, this covers values outside the enumerators, and an unknown table
  // looks to the caller just like an unknown code.
  return "";
}
