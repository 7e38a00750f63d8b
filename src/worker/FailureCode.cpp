/*
 * Turns the codes of a port's failure into the text an operator reads, and builds the pass text
 * and the short panel text as well. A failure text has two parts: the step code picks a one-number
 * format from one table, and the failure class picks an entry in a second table that also says how
 * many numbers its format takes. Classes whose wording depends on more of the record are built by
 * a separate switch. The tables are compile-time constants and the functions only read the record
 * they are given, so no order of calls is needed between them.
 */
#include "worker/FailureCode.h"

#include <cstdio>
#include <iterator>
#include <string_view>

#include "worker/PortRecord.h"

namespace {

struct StepEntry {
  // The key of the lookup and also the one number printed by the format, so each text repeats its
  // own code in hex.
  uint8_t code;
  const char* format;
};

// StepCodeText searches this table from the top and takes the first match, so the order of rows is
// free but a code must appear once. Each format must hold exactly one hex conversion, because
// exactly one argument is passed. %.2X pads with a zero: code 0x01 gives "Init Memory Fail(01)".
constexpr StepEntry kStepTexts[] = {
    {step::kInitMemory, "Init Memory Fail(%.2X)"},
    {step::kForceRom, "Force Rom Fail(%.2X)"},
    {step::kUnlockRsa, "Unlock RSA Fail(%.2X)"},
    {step::kDownloadMpisp, "Download MPISP Fail(%.2X)"},
    {step::kDownloadWdMpisp, "Download WD MPISP Fail(%.2X)"},
    {step::kPretest, "Pretest Fail(%.2X)"},
    {step::kCheckRdt, "CheckRDT Fail(%.2X)"},
    {step::kDownloadIsp, "Download ISP Fail(%.2X)"},
    {step::kWriteInfoBlock, "Write InfoBlock Fail(%.2X)"},
    {step::kWriteMpInfo, "Write MPInfo Fail(%.2X)"},
    {step::kDownloadEfuse, "Download eFuse Fail(%.2X)"},
    {step::kWriteEfuse, "Write eFuse Fail(%.2X)"},
    {step::kProductionFlag, "Write production flag Fail(%.2X)"},
    {step::kCompareMpInfo, "Compare MPInfo Data Fail(%.2X)"},
    {step::kCompareInfoMpInfo, "Compare Info/MPInfo Data Fail(%.2X)"},
    {step::kResetCpu, "Reset CPU Fail(%.2X)"},
    {step::kIspMode, "ISP Mode Fail(%.2X)"},
    {step::kQc, "QC Fail(%.2X)"},
    {step::kUpdateDeviceInfo, "Update Device Information Fail(%.2X)"},
    {step::kCopyCompare, "Copy Compare Fail(%.2X)"},
    {step::kCheckPcieLane, "Check PCIe Lane Fail(%.2X)"},
    {step::kSetPsidMsid, "Set PSID/MSID Fail(%.2X)"},
    {step::kClearSmart, "Clear Smart Fail(%.2X)"},
    {step::kEraseSystemBlock, "Erase System Block Fail(%.2X)"},
    {step::kCheckB1xSameGrade, "Check B1x Same Grade Fail(%.2X)"},
    {step::kTimeOut, "TimeOut Fail(%.2X)"},
};

// How a class text takes its numbers.
enum class Args : uint8_t { Three, One, None, Special };

// Ties a failure class to its wording and to the way FailClassText must call it. The args field
// decides whether format is used at all: it is null for Special and None rows, so it may be read
// only for Three and One.
struct ClassEntry {
  uint8_t cls;
  Args args;
  const char* format;
};

// The args value must agree with the conversions in the format: Three passes class, detail and
// second status byte, in that order, while One passes the class alone. A Three format under One
// would make snprintf read arguments that were never passed. A Special row also needs its own case
// in SpecialClassText, or it ends up as bare numbers. FindClass takes the first match, so a class
// must be listed once.
constexpr ClassEntry kClassTexts[] = {
    {failclass::kMallocMem, Args::One, "/(%.2X) Malloc MEM Fail"},
    {failclass::kCheckRunMode, Args::Three, "/(%.2X/%.2X.%.2X)Check Run Mode Fail"},
    {failclass::kReadGlobalEraseCount, Args::Three, "/(%.2X/%.2X.%.2X)Read Global Erase Count Fail"},
    {failclass::kDownloadMpisp, Args::Three, "/(%.2X/%.2X.%.2X)Download MPISP Fail"},
    {failclass::kNotMpisp, Args::Three, "/(%.2X/%.2X.%.2X)Not MPISP Fail"},
    {failclass::kGpioSetting, Args::Three, "/(%.2X/%.2X.%.2X)GPIO Setting Fail"},
    {failclass::kSramTest, Args::Three, "/(%.2X/%.2X.%.2X)Sram Test Fail"},
    {failclass::kFlashConnect, Args::Special, nullptr},
    {failclass::kGenerateChCe, Args::Special, nullptr},
    {failclass::kDrivingSettingToParameter, Args::Three,
     "/(%.2X/%.2X.%.2X)Driving Setting to Parameter Fail"
     "\r\nPlease Check Flash ID CH/CE, Maybe Someone is not good welding"},
    {failclass::kSetCardMode, Args::Three, "/(%.2X/%.2X.%.2X)Set Card Mode Fail"},
    {failclass::kTranAdj, Args::Special, nullptr},
    {failclass::kScanEraseBadBlock, Args::Three, "/(%.2X/%.2X.%.2X)Scan Erase Bad Block Fail"},
    {failclass::kGenEraseBadBitMap, Args::Three, "/(%.2X/%.2X.%.2X)Gen Erase Bad BitMap Fail"},
    {failclass::kCalculateEraseBadCount, Args::Three, "/(%.2X/%.2X.%.2X)Calculate Erase Bad Count Fail"},
    {failclass::kScanOriginalBad, Args::Three, "/(%.2X/%.2X.%.2X)Scan Original Bad Fail"},
    {failclass::kGenOriginalBadBitMap, Args::Three, "/(%.2X/%.2X.%.2X)Gen Original Bad BitMap Fail"},
    {failclass::kCalculateOriginalBadCount, Args::Three, "/(%.2X/%.2X.%.2X)Calculate Original Bad Count Fail"},
    {failclass::kSetSystemBlock, Args::Three, "/(%.2X/%.2X.%.2X)Set System Block Fail"},
    {failclass::kGenDiffAddrTable, Args::Three, "/(%.2X/%.2X.%.2X)Gen Diff Addr Table Fail"},
    {failclass::kSetDiskSize, Args::Three, "/(%.2X/%.2X.%.2X)Set Disk Size Fail"},
    {failclass::kDownloadIsp, Args::Three, "/(%.2X/%.2X.%.2X)Download ISP Fail"},
    {failclass::kCalculateInfoBlockSize, Args::Three, "/(%.2X/%.2X.%.2X)Calculate InfoBlock Size Fail"},
    {failclass::kAllocInfoBlockMem, Args::Three, "/(%.2X/%.2X.%.2X)Alloc InfoBlock MEM Fail"},
    {failclass::kAllocDataTypeMem, Args::Three, "/(%.2X/%.2X.%.2X)Alloc Data Type MEM Fail"},
    {failclass::kGenInfoBlock, Args::Three, "/(%.2X/%.2X.%.2X)Gen InfoBlock Fail"},
    {failclass::kSaveInfoBlock, Args::Three, "/(%.2X/%.2X.%.2X)Save InfoBlock Fail"},
    {failclass::kWriteMpInfo, Args::Three, "/(%.2X/%.2X.%.2X)Write MPInfo Fail"},
    {failclass::kResetCpu, Args::Special, nullptr},
    {failclass::kNotIspMode, Args::Three, "/(%.2X/%.2X.%.2X)Not ISP Mode Fail"},
    {failclass::kTranRtc, Args::Three,
     "/(%.2X/%.2X.%.2X)Tran RTC Fail"
     "\r\nController issue, need to remount controller or send back to anlyze"},
    {failclass::kCannotFindRdtBlock, Args::Three, "/(%.2X/%.2X.%.2X)Cannot Find RDT Block"},
    {failclass::kRdtResult, Args::One, "/(%.2X)RDT Result Fail"},
    {failclass::kSetPmic, Args::Three, "/(%.2X/%.2X.%.2X)Set PMIC Fail"},
    {failclass::kCheckIcRom, Args::Three, "/(%.2X/%.2X.%.2X)Check IC Rom Fail"},
    {failclass::kIdentify, Args::Three, "/(%.2X/%.2X.%.2X)Identify Fail"},
    {failclass::kReadDriveInfo, Args::Three, "/(%.2X/%.2X.%.2X)Read Drive Info Fail"},
    {failclass::kDumpSystemBlock, Args::Three, "/(%.2X/%.2X.%.2X)Dump System Block Fail"},
    {failclass::kRefLastBlock, Args::Three, "/(%.2X/%.2X.%.2X)Ref Last Block Fail"},
    {failclass::kCompareInfoChecksum, Args::Three, "/(%.2X/%.2X.%.2X)Compare Info Checksum Fail"},
    {failclass::kNot4Ch, Args::One, "/(0x%.2X)Device is Not 4CH Fail"},
    {failclass::kCeConfiguration, Args::One, "/(0x%.2X)Device CE Configuration Fail"},
    {failclass::kRdtNotFinish, Args::One, "/(%.2X)RDT Not Finish"},
    {failclass::kRdtResultNoExist, Args::One, "/(%.2X)RDT Result no exist"},
    {failclass::kForceRom, Args::One, "/(%.2X)Force Rom Fail"},
    {failclass::kClearSmart, Args::One, "/(%.2X)Clear Smart Fail"},
    {failclass::kFwNotSupport, Args::One, "/(%.2X)FW Not Support"},
    {failclass::kReadFlashId, Args::One, "/(%.2X)Read FlashID Fail"},
    {failclass::kSecureErase, Args::One, "/(%.2X)Secure Erase Fail"},
    {failclass::kTestWritePerformanceCommand, Args::One, "/(%.2X)Test Write Performance Command Fail"},
    {failclass::kTestWritePerformanceNotEnough, Args::One, "/(%.2X)Test Write Performance Not Enough"},
    {failclass::kShallowEraseFix, Args::One, "/(%.2X)Shadow Erase Fix Fail"},
    {failclass::kReadLightSwitch, Args::One, "/(%.2X)Read LightSwitch Fail"},
    {failclass::kReadPcieConfig, Args::One, "/(%.2X)Read PCIe Config Fail"},
    {failclass::kErasePhysicalBlock, Args::One, "/(%.2X)Erase Physical Block Fail"},
    {failclass::kDistinguishB1xGrade, Args::One, "/(%.2X)Distinguish B1x Grade Fail"},
    {failclass::kB1xMixedDifferentGrade, Args::One, "/(%.2X)B1x Mixed Different Grade Fail"},
    {failclass::kWriteRam, Args::One, "/(%.2X)Write Ram Fail"},
    {failclass::kReadRam, Args::One, "/(%.2X)Read Ram Fail"},
    {failclass::kWdMpispFunctionTest, Args::One, "/(%.2X)WD MPISP Function Test Fail"},
    {failclass::kGetChallengeData, Args::One, "/(%.2X)Get Challenge Data Fail"},
    {failclass::kKestryRsaUnlock, Args::One, "/(%.2X)Kestry RSA Unlock Fail"},
    {failclass::kAuthenticationUnlock, Args::One, "/(%.2X)Authentication Unlock Fail"},
    {failclass::kSetRomCodeTag, Args::One, "/(%.2X)Set Rom Code Tag Fail"},
    {failclass::kRdtCheckTProg, Args::Special, nullptr},
    {failclass::kDownloadEfuse, Args::None, nullptr},
    {failclass::kWriteEfuse, Args::None, nullptr},
    {failclass::kProductionFlag, Args::None, nullptr},
    {failclass::kReadFlashPage, Args::One, "/(%.2X)Read Flash Page Fail"},
    {failclass::kMpInfoSignatureMismatch, Args::One, "/(%.2X)MPInfo Block Singature Mismatch"},
    {failclass::kInfoLsSignatureMismatch, Args::One, "/(%.2X)Info LS Singature Mismatch"},
    {failclass::kModelName, Args::One, "/(%.2X)Model Name Fail"},
    {failclass::kSnLength, Args::One, "/(%.2X)SN Length Fail"},
    {failclass::kSn, Args::One, "/(%.2X)SN Fail"},
    {failclass::kFwVersion, Args::One, "/(%.2X)FW Version Fail"},
    {failclass::kIeee, Args::One, "/(%.2X)IEEE Fail"},
    {failclass::kDiskSize, Args::One, "/(%.2X)Disk Size Fail"},
    {failclass::kPcieSpeed, Args::One, "/(%.2X)PCIe Speed Fail"},
    {failclass::kPcieLane, Args::One, "/(%.2X)PCIe Lane Fail"},
    {failclass::kSpareRatio, Args::One, "/(%.2X)Spare Ratio Fail"},
    {failclass::kFormFactor, Args::One, "/(%.2X)Form Factor Fail"},
    {failclass::kFlashClock, Args::One, "/(%.2X)Flash Clock Fail"},
    {failclass::kPciVid, Args::One, "/(%.2X)PCI VID Fail"},
    {failclass::kPciDid, Args::One, "/(%.2X)PCI DID Fail"},
    {failclass::kPciSsvid, Args::One, "/(%.2X)PCI SSVID Fail"},
    {failclass::kPciSsid, Args::One, "/(%.2X)PCI SSID Fail"},
    {failclass::kOutputUart, Args::One, "/(%.2X)Output UART Fail"},
    {failclass::kPreCr, Args::One, "/(%.2X)PreCR Fail"},
    {failclass::kAspmSupport, Args::One, "/(%.2X)ASPM Support Fail"},
    {failclass::kAspmL11Support, Args::One, "/(%.2X)ASPM L1.1 Support Fail"},
    {failclass::kAspmL12Support, Args::One, "/(%.2X)ASPM L1.2 Support Fail"},
    {failclass::kThermalThrottling, Args::One, "/(%.2X)Thermal Throttling Fail"},
    {failclass::kPs0SysClock, Args::One, "/(%.2X)PS0-Sys Clock Fail"},
    {failclass::kPs0LdpcClock, Args::One, "/(%.2X)PS0-LDPC Clock Fail"},
    {failclass::kPs0FlashClock, Args::One, "/(%.2X)PS0-Flash Clock Fail"},
    {failclass::kMt1, Args::One, "/(%.2X)MT1 Fail"},
    {failclass::kMt2, Args::One, "/(%.2X)MT2 Fail"},
    {failclass::kMt3, Args::One, "/(%.2X)MT3 Fail"},
    {failclass::kNumOfPowerState, Args::One, "/(%.2X)Num of Power State Fail"},
    {failclass::kEui64, Args::One, "/(%.2X)EUI64 Fail"},
    {failclass::kDisableHmb, Args::One, "/(%.2X)Disable HMB Fail"},
    {failclass::kMultiNamespace, Args::One, "/(%.2X)Multi NameSpace Fail"},
    {failclass::kNvmeVid, Args::One, "/(%.2X)NVMe VID Fail"},
    {failclass::kNvmeSsvid, Args::One, "/(%.2X)NVMe SSVID Fail"},
    {failclass::kClockPowerManagement, Args::One, "/(%.2X)Clock Power Management Fail"},
    {failclass::kSmartTemperatureOption, Args::One, "/(%.2X)Smart Temperature Option Fail"},
    {failclass::kSmartTemperatureValue, Args::One, "/(%.2X)Smart Temperature Value Fail"},
    {failclass::kPsidValidate, Args::One, "/(%.02X)PSID Validate Fail"},
    {failclass::kTimerIsUp, Args::One, "/(%.2X)Timer is Up"},
    {failclass::kKestryRsaIsp, Args::One, "/(%.2X)Kestry RSA ISP Fail"},
    {failclass::kWriteSector, Args::One, "/(%.2X)Write Secotr Fail"},
    {failclass::kReadSector, Args::One, "/(%.2X)Read Secotr Fail"},
    {failclass::kCompare, Args::One, "/(%.2X)Compare Fail"},
    {failclass::kClearCopyCompare, Args::One, "/(%.2X)Clear Copy Compare Fail"},
    {failclass::kLaneMismatch, Args::Special, nullptr},
    {failclass::kRdtSlcLoopOverMax, Args::One, "ERROR : RDT SLC test loop over max value(0x%.2X)"},
    {failclass::kRdtTlcLoopOverMax, Args::One, "ERROR : RDT TLC test loop over max value(0x%.2X)"},
};

// One row of the operation names. The op field is not used for searching: it lets the compile-time
// check prove that the position of a row matches its number.
struct OperationEntry {
  uint8_t op;
  const char* name;
};

// The "DLL API" table of the error-code window.
constexpr OperationEntry kLibraryOperations[] = {
    {libop::kCheckRunMode, "Check Run Mode"},
    {libop::kReadGlobalEraseCount, "Read Global Erase Count"},
    {libop::kDownloadMpisp, "Download MPISP"},
    {libop::kReadRomVersion, "Read Rom Version"},
    {libop::kCheckGpioSetting, "Check GPIO Setting"},
    {libop::kSramTest, "Sram Test"},
    {libop::kFlashConnectivity, "Flash Connectivity"},
    {libop::kSetChCeMap, "Set Ch/Ce Map"},
    {libop::kTranDriveTableToParamTable, "Tran Drive Table to Parameter Table"},
    {libop::kSetCardMode, "Set Card Mode"},
    {libop::kTranRtc, "Tran RTC"},
    {libop::kSetPmic, "Set PMIC"},
    {libop::kTranAdj, "Tran Adj"},
    {libop::kReadRdt, "Read RDT"},
    {libop::kScanEraseBadBlock, "Scan Erase Bad Block"},
    {libop::kGenBadBlockBitMap, "Gen Bad Block Bit Map"},
    {libop::kCalBadBlockCnt, "Calculate Bad Block Count"},
    {libop::kScanOriginalBadBlock, "Scan Original Bad Block"},
    {libop::kSetSystemBlock, "Set System Block"},
    {libop::kGenDiffAddrTable, "Gen Diff Addr Table"},
    {libop::kSetDiskSize, "Set Disk Size"},
    {libop::kDownloadIsp, "Download ISP"},
    {libop::kCalculateInfoBlockSize, "Calculate Info Block Size"},
    {libop::kGenInfoBlock, "Gen Info Block"},
    {libop::kSaveInfoBlock, "Save InfoBlock"},
    {libop::kWriteMpInfo, "Write MPInfo"},
    {libop::kResetDrive, "Reset Drive"},
    {libop::kIdentify, "Identify"},
    {libop::kReadDriveInfo, "Reset Drive Info"},
    {libop::kProgramSpi, "Program SPI"},
    {libop::kDumpSystemBlock, "Dump System Block"},
    {libop::kReferenceLastBad, "Reference Last Bad"},
    {libop::kCompareInfoChecksum, "Compare Info Checksum"},
    {libop::kCheckProgramTime, "Check Program Time"},
    {libop::kShallowEraseFix, "Shallow Erase Fix"},
    {libop::kWriteSector, "Write Sector"},
    {libop::kReadSector, "Read Sector"},
    {libop::kErasePhysicalBlock, "Erase Physical Block"},
    {libop::kDistinguishB1xGrade, "Distinguish B1x Grade"},
    {libop::kWriteRam, "Write Ram"},
    {libop::kReadRam, "Read Ram"},
    {libop::kNvmePassthrough, "NVMe Passthrough"},
};

// Entry n - 1 is operation n.
constexpr bool OperationsInOrder() {
  // The stored number is compared with i + 1 because operations count from 1 while the array
  // counts from 0: row 0 must be operation 1 and row 41 operation 42.
  for (size_t i = 0; i < std::size(kLibraryOperations); ++i)
    if (kLibraryOperations[i].op != i + 1) return false;
  return true;
}
// LibraryOperationName indexes the table directly, so a missing, extra or swapped row would give
// wrong names without any error at run time. This stops the build instead. A new operation needs
// its row at the end and the count raised here.
static_assert(std::size(kLibraryOperations) == 42 && OperationsInOrder());

// printf into a std::string; the formats are our own constants.
template <class... T>
std::string Format(const char* format, T... values) {
  // The longest result is 511 characters plus the terminating zero; anything beyond that is cut
  // off. The values go through C variable arguments, so callers cast them to exactly the type that
  // the conversion expects.
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, values...);
  // A negative result is a formatting error and zero is an empty text; both come back as an empty
  // string, which also keeps a negative number out of the size cast below.
  if (n <= 0) return std::string();
  // snprintf returns the length the full text would have had, not what it stored. For a text of
  // 600 characters n is 600, but only 511 are in the buffer, so the length is limited to that to
  // avoid reading past its end.
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Fills a format of three hex conversions with class, detail and the second library status byte.
// Class 8, detail 7 and status 3 give "08/07.03".
std::string Three(const char* format, const PortRecord& rec) {
  return Format(format, static_cast<unsigned>(rec.FailClass), static_cast<unsigned>(rec.FailDetail),
                static_cast<unsigned>(rec.LibStatus[1]));
}

// Returns the first row for the class, or null when the table has none; the caller must test for
// null. The pointer refers to the constant table, so it stays valid and must not be freed.
const ClassEntry* FindClass(uint8_t cls) {
  for (const ClassEntry& e : kClassTexts)
    if (e.cls == cls) return &e;
  return nullptr;
}

// Builds the texts that depend on more than the class number: the second status byte, the flash
// summary, the RDT flags or the lane counts. FailClassText comes here only for rows marked
// Special, and each of those rows has a case below.
std::string SpecialClassText(const PortRecord& rec) {
  const unsigned cls = rec.FailClass;
  const uint8_t status1 = rec.LibStatus[1];
  switch (rec.FailClass) {
    case failclass::kFlashConnect:
      // Status 3 replaces the whole message and leaves out the channel list. Other values give the
      // mismatch text, with the marked channel and CE pairs on a second line.
      if (status1 == 3) return Three("/(%.2X/%.2X.%.2X)DLL not Support the Nand Now", rec);
      return Three("/(%.2X/%.2X.%.2X)Flash Connect(DataBase Mismatch) Fail\r\n", rec) +
             ListBadChCe(rec.FlashSummary);
    case failclass::kGenerateChCe: {
      std::string text = Three("/(%.2X/%.2X.%.2X)Generate CH/CE Fail", rec);
      // The first line stays the same for all status values; only the hint after it varies. Status
      // 12 or 13 adds the list of marked pairs, 16 adds the request to check the map, and other
      // values add nothing.
      if (status1 == 12 || status1 == 13) text += "\r\n" + ListBadChCe(rec.FlashSummary);
      else if (status1 == 16) text += "\r\nPlease Check Flash ID CH/CE Map";
      return text;
    }
    case failclass::kTranAdj:
      return Three("/(%.2X/%.2X.%.2X)Tran. Adj. Fail\r\n", rec) + ListBadChCe(rec.FlashSummary);
    case failclass::kResetCpu:
      // Both formats take the same three numbers, so ProgramRDT only chooses which firmware change
      // the second line names.
      return Three(rec.ProgramRDT ? "/(%.2X/%.2X.%.2X)Reset CPU Fail\r\n<MPISP -> RDT run fail>"
                                  : "/(%.2X/%.2X.%.2X)Reset CPU Fail\r\n<MPISP -> ISP run fail>",
                   rec);
    case failclass::kRdtCheckTProg:
      // Kinds 1 and 2 name one cell type; every other value, 0 included, falls through to the text
      // that names both.
      if (rec.TProgFailKind == 1) return Format("/(%.2X)RDT Check SLC tProg Fail", cls);
      if (rec.TProgFailKind == 2) return Format("/(%.2X)RDT Check TLC tProg Fail", cls);
      return Format("/(%.2X)RDT Check TLC & SLC tProg Fail", cls);
    case failclass::kLaneMismatch: {
      // The lane count the configuration asks for is 2 to the power of its lane index.
      const int index = rec.PcieLaneIndex;
      // The range test comes first because shifting by a negative or too large count is undefined,
      // and where long has 32 bits, 30 is the last index whose result fits. Index 2 gives 4 and
      // prints "Q:X4"; an index outside 0 to 30 prints "Q:X0".
      const long wanted = (index >= 0 && index < 31) ? (1L << index) : 0;
      // The conversions follow the argument types: %d for the lane count cast to int, and %ld for
      // wanted, which is a long. Changing the type of one means changing the other.
      return Format("/(%.2X)Lane Mismatch(Current:X%d, Q:X%ld)", cls,
                    static_cast<int>(rec.Report.LaneCount), wanted);
    }
    default:
      // Reached only when a row is marked Special without a case here. It gives the same bare
      // numbers as FailClassText does for a class outside the table.
      return Three("(%.2X/%.2X.%.2X)", rec);
  }
}

}  // namespace

const char* LibraryOperationName(int n) {
  // The bounds are tested before the subtraction below, so 0, negative numbers and 43 or higher
  // give an empty string rather than a read outside the table. The result is never null and can be
  // printed directly.
  if (n < 1 || n > static_cast<int>(std::size(kLibraryOperations))) return "";
  return kLibraryOperations[n - 1].name;
}

std::string StepCodeText(uint8_t stepCode) {
  // A plain search is used because the step codes have gaps, such as 0x01 followed by 0x10, and
  // cannot serve as an index.
  for (const StepEntry& e : kStepTexts)
    if (e.code == stepCode) return Format(e.format, static_cast<unsigned>(stepCode));
  return Format("Unkown Fail(%.2X)", static_cast<unsigned>(stepCode));
}

std::string FailClassText(const PortRecord& rec) {
  const ClassEntry* e = FindClass(rec.FailClass);
  // A class without a row still shows its numbers, so the failure can be identified: class 116
  // begins with "(74/". This form has no leading slash, unlike most table texts.
  if (!e) return Three("(%.2X/%.2X.%.2X)", rec);
  // The row's args value is checked before its format is touched, which keeps the null formats of
  // None and Special rows away from snprintf. None returns an empty text, so an eFuse download
  // failure shows only "Download eFuse Fail(52)".
  switch (e->args) {
    case Args::Three: return Three(e->format, rec);
    case Args::One: return Format(e->format, static_cast<unsigned>(rec.FailClass));
    case Args::None: return std::string();
    case Args::Special: return SpecialClassText(rec);
  }
  // Covers a value outside the enumerators, so that every path returns a string.
  return std::string();
}

std::string FailureResultText(const PortRecord& rec) {
  // The parts are joined without a separator, since most class texts bring their own slash. Step
  // 0x30 with class 8, detail 7 and status 3 gives "Pretest Fail(30)/(08/07.03)DLL not Support the
  // Nand Now".
  return StepCodeText(rec.StepCode) + FailClassText(rec);
}

std::string ListBadChCe(const uint8_t* flashSummary) {
  std::string list;
  // A null summary gives an empty list, the same as a summary without marked pairs.
  if (!flashSummary) return list;
  // Only the first 16 bytes are read, four per channel, so the caller's buffer must hold at least
  // that many. A non-zero byte 9 is channel 2, CE 1, and adds "Ch2_Ce1, ". The comma and space
  // after the last entry remain.
  for (int c = 0; c < 4; ++c)
    for (int e = 0; e < 4; ++e)
      if (flashSummary[c * 4 + e]) list += Format("Ch%d_Ce%d, ", c, e);
  return list;
}

std::string PassResultText(const PortRecord& rec) {
  // The precision in %.8s stops reading after eight characters, so a revision that fills eight
  // bytes needs no terminating zero. Shorter ones end at their zero.
  return Format("Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d",
                rec.IspFwRevision, static_cast<int>(rec.Report.PretestBad),
                static_cast<int>(rec.Report.SpareBlocks));
}

std::string PanelErrorText(uint8_t stepCode, uint8_t failClass) {
  // %2X pads with a space, unlike the %.2X of the other texts: step 0x30 with class 8 gives
  // "Error:30/ 8", not "Error:30/08". Code that compares or parses the two forms must allow for
  // this.
  return Format("Error:%2X/%2X", static_cast<unsigned>(stepCode), static_cast<unsigned>(failClass));
}
