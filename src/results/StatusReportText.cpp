/*
 * Turns the numeric codes and counters of one port's summary into display text, by looking codes
 * up in constant tables and drawing CE-by-CH grids with fixed-width cells. The fail page runs from
 * the step line to the failure line, then to extra tables chosen by the failure class or the step,
 * and ends with the library block. The pass page joins totals, good-block counts and bad-block
 * grids. The functions keep no state between calls and only read the summary, so they can be
 * called in any order. The failure line ends without a line break, so the tables that follow it
 * bring their own.
 */
#include "results/StatusReportText.h"

#include <algorithm>

#include "results/LibraryStatusText.h"
#include "results/TextFormat.h"
#include "worker/FailureCode.h"

using results_text::ChCeRows;

namespace {

// Pairs a one-byte code with a printf-style format. The callers pass exactly one unsigned
// argument, so a format must hold one matching conversion; a second one, or a %s, would read an
// argument that was not passed. The strings are literals, so the pointers that Find hands out stay
// valid for the whole run.
struct CodeText {
  uint8_t code;
  const char* format;  // takes the code itself
};

// Searched from the top, and the first match wins, so a second row for the same code would never
// be shown. Row order has no other effect. "%.2X" pads to two digits: code 5 prints as 05. A step
// code without a row still gets a line, through the fallback in StatusStepLine.
constexpr CodeText kStepLines[] = {
    {step::kInitMemory, "STEP : Init Memory Fail (0x%.2X)"},
    {step::kForceRom, "STEP : Force Rom Fail (0x%.2X)"},
    {step::kUnlockRsa, "STEP : Unlock RSA Fail (0x%.2X)"},
    {step::kDownloadMpisp, "STEP : Download MPISP Fail (0x%.2X)"},
    {step::kDownloadWdMpisp, "STEP : Download WD MPISP Fail (0x%.2X)"},
    {step::kPretest, "STEP : Pretest Fail (0x%.2X)"},
    {step::kCheckRdt, "STEP : Check RDT Result Fail (0x%.2X)"},
    {step::kDownloadIsp, "STEP : Download ISP Fail (0x%.2X)"},
    {step::kWriteInfoBlock, "STEP : Write InfoBlock Fail (0x%.2X)"},
    {step::kWriteMpInfo, "STEP : Write MPInfo Fail (%.2X)"},
    {step::kDownloadEfuse, "STEP : Download eFuse Fail(%.2X)"},
    {step::kWriteEfuse, "STEP : Write eFuse Fail(%.2X)"},
    {step::kProductionFlag, "STEP : Write production flag Fail(%.2X)"},
    {step::kCompareMpInfo, "STEP : Compare MPInfo Data Fail(%.2X)"},
    {step::kCompareInfoMpInfo, "STEP : Compare Info/MPInfo Data Fail(%.2X)"},
    {step::kResetCpu, "STEP : Reset CPU Fail (0x%.2X)"},
    {step::kIspMode, "STEP : ISP Mode Fail (0x%.2X)"},
    {step::kQc, "STEP : QC Fail (0x%.2X)"},
    {step::kUpdateDeviceInfo, "STEP : Update Device Information Fail (0x%.2X)"},
    {step::kCopyCompare, "STEP : Copy Compare Fail (0x%.2X)"},
    {step::kCheckPcieLane, "STEP : Check PCIe Lane Fail (0x%.2X)"},
    {step::kSetPsidMsid, "STEP : PSID/MSID Set Fail (0x%.2X)"},
    {step::kClearSmart, "STEP : Clear Smart (0x%.2X)"},
    {step::kEraseSystemBlock, "STEP : Erase System Block (0x%.2X)"},
    {step::kCheckB1xSameGrade, "STEP : Check B1x Same Grade (0x%.2X)"},
    {step::kTimeOut, "STEP : TimeOut Fail (0x%.2X)"},
};

// Opens with its own line break because it is appended to a failure line that has none at its end.
constexpr const char* kCe4Only = "\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!";

// Same lookup rules as the step table. StatusFailureLine deals with the tProg class and the
// classes from kDownloadEfuse to kProductionFlag before it searches here, so a row added for one
// of those would have no effect.
constexpr CodeText kFailureLines[] = {
    {failclass::kMallocMem, "ERROR : Malloc MEM Fail (0x%.2X)"},
    {failclass::kCheckRunMode, "ERROR : Check Run Mode Fail (0x%.2X)"},
    {failclass::kReadGlobalEraseCount, "ERROR : Read Global Erase Count Fail (0x%.2X)"},
    {failclass::kDownloadMpisp, "ERROR : Download MPISP Fail (0x%.2X)"},
    {failclass::kNotMpisp, "ERROR : Not MPISP Fail (0x%.2X)"},
    {failclass::kGpioSetting, "ERROR : GPIO Setting Fail (0x%.2X)"},
    {failclass::kSramTest, "ERROR : Sram Test Fail (0x%.2X)"},
    {failclass::kFlashConnect, "ERROR : Flash Connect Fail (0x%.2X)"},
    {failclass::kGenerateChCe, "ERROR : Generate CH/CE Fail (0x%.2X)"},
    {failclass::kDrivingSettingToParameter, "ERROR : Driving Setting to Parameter Fail (0x%.2X)"},
    {failclass::kSetCardMode, "ERROR : Set Card Mode Fail (0x%.2X)"},
    {failclass::kTranAdj, "ERROR : Tran. Adj. Fail (0x%.2X)"},
    {failclass::kScanEraseBadBlock, "ERROR : Scan Erase Bad Block Fail (0x%.2X)"},
    {failclass::kGenEraseBadBitMap, "ERROR : Gen Erase Bad BitMap Fail (0x%.2X)"},
    {failclass::kCalculateEraseBadCount, "ERROR : Calculate Erase Bad Count Fail (0x%.2X)"},
    {failclass::kScanOriginalBad, "ERROR : Scan Original Bad Fail (0x%.2X)"},
    {failclass::kGenOriginalBadBitMap, "ERROR : Gen Original Bad BitMap Fail (0x%.2X)"},
    {failclass::kCalculateOriginalBadCount, "ERROR : Calculate Original Bad Count Fail (0x%.2X)"},
    {failclass::kSetSystemBlock, "ERROR : Set System Block Fail (0x%.2X)"},
    {failclass::kGenDiffAddrTable, "ERROR : Gen Diff Addr Table Fail (0x%.2X)"},
    {failclass::kSetDiskSize, "ERROR : Set Disk Size Fail (0x%.2X)"},
    {failclass::kDownloadIsp, "ERROR : Download ISP Fail (0x%.2X)"},
    {failclass::kCalculateInfoBlockSize, "ERROR : Calculate InfoBlock Size Fail (0x%.2X)"},
    {failclass::kAllocInfoBlockMem, "ERROR : Alloc InfoBlock MEM Fail (0x%.2X)"},
    {failclass::kAllocDataTypeMem, "ERROR : Alloc Data Type MEM Fail (0x%.2X)"},
    {failclass::kGenInfoBlock, "ERROR : Gen InfoBlock Fail (0x%.2X)"},
    {failclass::kSaveInfoBlock, "ERROR : Save InfoBlock Fail (0x%.2X)"},
    {failclass::kWriteMpInfo, "ERROR : Write MPInfo Fail (0x%.2X)"},
    {failclass::kResetCpu, "ERROR : Reset CPU Fail (0x%.2X)"},
    {failclass::kNotIspMode, "ERROR : Not ISP Mode Fail (0x%.2X)"},
    {failclass::kTranRtc, "ERROR : Tran RTC Fail (0x%.2X)"},
    {failclass::kCannotFindRdtBlock, "ERROR : Cannot Find RDT Block (0x%.2X)"},
    {failclass::kRdtResult, "ERROR : RDT Result Fail (0x%.2X)"},
    {failclass::kSetPmic, "ERROR : Set PMIC Fail (0x%.2X)"},
    {failclass::kCheckIcRom, "ERROR : Check IC Rom Fail (0x%.2X)"},
    {failclass::kIdentify, "ERROR : Identify Fail (0x%.2X)"},
    {failclass::kReadDriveInfo, "ERROR : Read Drive Info Fail (0x%.2X)"},
    {failclass::kDumpSystemBlock, "ERROR : Dump System Block Fail (0x%.2X)"},
    {failclass::kRefLastBlock, "ERROR : Reference Last Bad Fail (0x%.2X)"},
    {failclass::kCompareInfoChecksum, "ERROR : Compare Info Block Checksum Fail (0x%.2X)"},
    {failclass::kNot4Ch, "ERROR : Device is Not 4CH Fail (0x%.2X)"},
    {failclass::kCeConfiguration, "ERROR : Device CE Configuration Fail (0x%.2X)"},
    {failclass::kRdtNotFinish, "ERROR : RDT Not Finish(0x%.2X)"},
    {failclass::kRdtResultNoExist, "ERROR : RDT Result no exist(No RDT Signature)(0x%.2X)"},
    {failclass::kForceRom, "ERROR : Force Rom Fail(0x%.2X)"},
    {failclass::kClearSmart, "ERROR : Clear Smart Fail(0x%.2X)"},
    {failclass::kFwNotSupport, "ERROR : FW Not Support(0x%.2X)"},
    {failclass::kReadFlashId, "ERROR : Read Flash ID(0x%.2X)"},
    {failclass::kSecureErase, "ERROR : Secure Erase(0x%.2X)"},
    {failclass::kTestWritePerformanceCommand, "ERROR : Test Write Performance Command Fail(0x%.2X)"},
    {failclass::kTestWritePerformanceNotEnough, "ERROR : Test Write Performance Not Enough Fail(0x%.2X)"},
    {failclass::kShallowEraseFix, "ERROR : Shadow Erase Fix Fail(0x%.2X)"},
    {failclass::kReadLightSwitch, "ERROR : Read LightSwitch Fail(0x%.2X)"},
    {failclass::kReadPcieConfig, "ERROR : Read PCIe Config Fail(0x%.2X)"},
    {failclass::kErasePhysicalBlock, "ERROR : Erase Physical Block Fail(0x%.2X)"},
    {failclass::kDistinguishB1xGrade, "ERROR : Distinguish B1x Grade Fail(0x%.2X)"},
    {failclass::kB1xMixedDifferentGrade, "ERROR : B1x Mixed Different Grade Fail(0x%.2X)"},
    {failclass::kWriteRam, "ERROR : Write Ram Fail(0x%.2X)"},
    {failclass::kReadRam, "ERROR : Read Ram Fail(0x%.2X)"},
    {failclass::kWdMpispFunctionTest, "ERROR : WD MPISP Test Function Fail(0x%.2X)"},
    {failclass::kGetChallengeData, "ERROR : Get Challenge Data Fail(0x%.2X)"},
    {failclass::kKestryRsaUnlock, "ERROR : Kestry RSA Unlock Fail(0x%.2X)"},
    {failclass::kAuthenticationUnlock, "ERROR : Authentication Unlock Fail(0x%.2X)"},
    {failclass::kSetRomCodeTag, "ERROR : Set Rom Code Tag Fail(0x%.2X)"},
    {failclass::kReadFlashPage, "ERROR : Read Flash Page Fail(0x%.2X)"},
    {failclass::kMpInfoSignatureMismatch, "ERROR : MPInfo Block Singature Mismatch(0x%.2X)"},
    {failclass::kInfoLsSignatureMismatch, "ERROR : Info Block LS Singature Mismatch(0x%.2X)"},
    {failclass::kModelName, "ERROR : Model Name Fail(0x%.2X)"},
    {failclass::kSnLength, "ERROR : SN Length Fail(0x%.2X)"},
    {failclass::kSn, "ERROR : SN Fail(0x%.2X)"},
    {failclass::kFwVersion, "ERROR : FW Version Fail(0x%.2X)"},
    {failclass::kIeee, "ERROR : IEEE Fail(0x%.2X)"},
    {failclass::kDiskSize, "ERROR : Disk Size Fail(0x%.2X)"},
    {failclass::kPcieSpeed, "ERROR : PCIe Speed Fail(0x%.2X)"},
    {failclass::kPcieLane, "ERROR : PCIe Lane Fail(0x%.2X)"},
    {failclass::kSpareRatio, "ERROR : Spare Ratio Fail(0x%.2X)"},
    {failclass::kFormFactor, "ERROR : Form Factor Fail(0x%.2X)"},
    {failclass::kFlashClock, "ERROR : Flash Clock Fail(0x%.2X)"},
    {failclass::kPciVid, "ERROR : PCI VID Fail(0x%.2X)"},
    {failclass::kPciDid, "ERROR : PCI DID Fail(0x%.2X)"},
    {failclass::kPciSsvid, "ERROR : PCI SSVID Fail(0x%.2X)"},
    {failclass::kPciSsid, "ERROR : PCI SSID Fail(0x%.2X)"},
    {failclass::kOutputUart, "ERROR : Output UART Fail(0x%.2X)"},
    {failclass::kPreCr, "ERROR : PreCR Fail(0x%.2X)"},
    {failclass::kAspmSupport, "ERROR : ASPM Support Fail(0x%.2X)"},
    {failclass::kAspmL11Support, "ERROR : ASPM L1.1 Support Fail(0x%.2X)"},
    {failclass::kAspmL12Support, "ERROR : ASPM L1.2 Support Fail(0x%.2X)"},
    {failclass::kThermalThrottling, "ERROR : Thermal Throttling Fail(0x%.2X)"},
    {failclass::kPs0SysClock, "ERROR : PS0-Sys Clock Fail(0x%.2X)"},
    {failclass::kPs0LdpcClock, "ERROR : PS0-LDPC Clock Fail(0x%.2X)"},
    {failclass::kPs0FlashClock, "ERROR : PS0-Flash Clock Fail(0x%.2X)"},
    {failclass::kMt1, "ERROR : MT1 Fail(0x%.2X)"},
    {failclass::kMt2, "ERROR : MT2 Fail(0x%.2X)"},
    {failclass::kMt3, "ERROR : MT3 Fail(0x%.2X)"},
    {failclass::kNumOfPowerState, "ERROR : Num of Power State Fail(0x%.2X)"},
    {failclass::kEui64, "ERROR : EUI64 Fail(0x%.2X)"},
    {failclass::kDisableHmb, "ERROR : Disable HMB Fail(0x%.2X)"},
    {failclass::kMultiNamespace, "ERROR : Multi NameSpace Fail(0x%.2X)"},
    {failclass::kNvmeVid, "ERROR : NVMe VID Fail(0x%.2X)"},
    {failclass::kNvmeSsvid, "ERROR : NVMe SSVID Fail(0x%.2X)"},
    {failclass::kClockPowerManagement, "ERROR : Clock Power Management Fail(0x%.2X)"},
    {failclass::kSmartTemperatureOption, "ERROR : Smart Temperature Option Fail(0x%.2X)"},
    {failclass::kSmartTemperatureValue, "ERROR : Smart Temperature Value Fail(0x%.2X)"},
    {failclass::kTimerIsUp, "ERROR : Time is Up (0x%.2X)"},
    {failclass::kKestryRsaIsp, "ERROR : Kestry RSA ISP Fail (0x%.2X)"},
    {failclass::kWriteSector, "ERROR : Write Sector Fail(0x%.2X)"},
    {failclass::kReadSector, "ERROR : Read Secotr Fail(0x%.2X)"},
    {failclass::kCompare, "ERROR : Compare Fail(0x%.2X)"},
    {failclass::kClearCopyCompare, "ERROR : Clear Copy Compare Fail(0x%.2X)"},
    {failclass::kLaneMismatch, "ERROR : Lane Mismatch (0x%.2X)"},
    {failclass::kRdtSlcLoopOverMax, "ERROR : RDT SLC test loop over max value(0x%.2X)"},
    {failclass::kRdtTlcLoopOverMax, "ERROR : RDT TLC test loop over max value(0x%.2X)"},
};

// The value that picks the narrow layout in GradeTableText; with any other value there the wide
// five-byte layout is drawn.
constexpr uint8_t kTwoDigitGradeMaker = 0x89;
// Index into DriveInfo, so that array has to hold at least 241 elements.
constexpr size_t kFlashMakerByte = 240;

// Takes the table by reference to an array so that its length N is deduced and the loop covers the
// whole table; rows can be added without keeping a count in step.
template <size_t N>
const char* Find(const CodeText (&table)[N], uint8_t code) {
  for (const CodeText& e : table)
    if (e.code == code) return e.format;
  // Null means that the code has no row. Both callers must replace it with a fallback format
  // before formatting.
  return nullptr;
}

// Joins two neighbouring elements, low byte first: index 1 reads elements 2 and 3, and 0x34
// followed by 0x12 gives 0x1234 = 4660. The result lies in 0..65535, so it is never negative when
// printed with %d.
uint16_t SummaryCount(const PortStatusSnapshot& s, int index) {
  return static_cast<uint16_t>(s.FlashSummary[index * 2] | (s.FlashSummary[index * 2 + 1] << 8));
}

// The parameter type fixes the grid at 4 by 4, matching the loops of ChCeRows, so an array of
// another shape does not compile. Storage is indexed channel first, while the drawn rows run by
// CE.
std::string BadBlockRows(const int32_t (&perDie)[4][4]) {
  // A cell is three digits and five blanks, eight characters like the header's column pitch: 7
  // becomes "007" and the next cell starts under the next CH. The alignment holds for counts from
  // 0 to 999.
  return ChCeRows([&](int ch, int ce) { return FormatText("%03d     ", perDie[ch][ce]); });
}

// The five leading blanks cover the "CE0  " label that ChCeRows puts before each row. The total
// table and the per-plane tables share this header, so a change of its spacing must go together
// with the cell width in BadBlockRows.
constexpr const char* kBadBlockHeader = "     CH0     CH1     CH2     CH3\r\n";

}  // namespace

std::string StatusStepLine(uint8_t stepCode) {
  const char* format = Find(kStepLines, stepCode);
  // The code is widened to unsigned to match the %X conversion, and the fallback keeps the number
  // visible when the table has no text for it.
  return FormatText(format ? format : "STEP : Unkown Fail (0x%.2X)", unsigned(stepCode));
}

// Tests the special classes first and searches the table last. The result carries no line break at
// its end, and it can be empty, so a caller must not count on a visible second line.
std::string StatusFailureLine(uint8_t failClass, uint8_t tProgFailKind) {
  // The step text alone names these.
  if (failClass >= failclass::kDownloadEfuse && failClass <= failclass::kProductionFlag) return {};
  if (failClass == failclass::kRdtCheckTProg) {
    // Only the low two bits count: 0x06 & 3 is 2 and gives the TLC text, 0x05 & 3 is 1 and gives
    // the SLC text. The values 0 and 3 both take the combined text. Each branch returns, so this
    // class never reaches the table.
    switch (tProgFailKind & 3) {
      case 1: return FormatText("/(%.2X)RDT Check SLC tProg Fail", unsigned(failClass));
      case 2: return FormatText("/(%.2X)RDT Check TLC tProg Fail", unsigned(failClass));
      default: return FormatText("/(%.2X)RDT Check TLC & SLC tProg Fail", unsigned(failClass));
    }
  }
  const char* format = Find(kFailureLines, failClass);
  std::string line = FormatText(format ? format : "ERROR : (0x%.2X)", unsigned(failClass));
  // Just these two classes get the extra line on supported configurations; it follows the normal
  // error text instead of replacing it.
  if (failClass == failclass::kNot4Ch || failClass == failclass::kCeConfiguration) line += kCe4Only;
  return line;
}

std::string GoodBlockCountsText(const PortStatusSnapshot& s) {
  // Counts 0, 1 and 2 take up the first six elements of FlashSummary. The leading line break sets
  // the block apart from the text before it, and the padded labels keep the colons in one column.
  return FormatText("\r\nCurrent Device Good Block      : %d\r\n", SummaryCount(s, 0)) +
         FormatText("FW Min. Require Good Block     : %d\r\n", SummaryCount(s, 1)) +
         FormatText("Current Device Later Bad Block : %d\r\n", SummaryCount(s, 2));
}

// The total table is always drawn; the plane tables come after it only on request. Each table ends
// with an empty line, so the next heading stands clear of it.
std::string BadBlockTablesText(const PortStatusSnapshot& s, bool byPlane) {
  std::string out = "\r\nEach CH/CE Total Physical Bad Block:\r\n";
  out += kBadBlockHeader;
  out += BadBlockRows(s.BadPerChCe);
  out += "\r\n";
  if (!byPlane) return out;
  // Prints the plane count as stored, before it is limited: a count of 6 shows "(6)" above the
  // tables Plane0 to Plane3, and a count of 0 shows the heading with no table below.
  out += FormatText("Each CH/CE Total Physical Bad Block by Plane:(%d)\r\n", s.PlaneCount);
  // The summary holds four planes; a larger count shows those four.
  const int planes = std::clamp(s.PlaneCount, 0, 4);
  // The limited count keeps p within 0..3, the planes that BadPerPlane can be indexed with; a
  // negative count has become 0 and skips the loop.
  for (int p = 0; p < planes; ++p) {
    out += FormatText("Plane%d\r\n", p);
    out += kBadBlockHeader;
    out += BadBlockRows(s.BadPerPlane[p]);
    out += "\r\n";
  }
  return out;
}

std::string StatusPassPage(const PortStatusSnapshot& s, bool byPlane) {
  // The second total ends with an empty line and GoodBlockCountsText opens with another line
  // break, which separates the totals from the counts.
  return FormatText("Total Pretest Bad (FBlock) : %d\r\n", s.PretestBad) +
         FormatText("Total Spare FBlock         : %d\r\n\r\n", s.SpareBlocks) + GoodBlockCountsText(s) +
         BadBlockTablesText(s, byPlane);
}

// Lists the known reasons whose bits are set, separated by commas. For 0x8012, bits 1, 4 and 15
// are set and the text reads "Flash TimeOut,VDT Error,Total Fail Count Over TH". Bits without a
// name are passed over, so a value of 0 leaves the heading alone.
std::string RdtFailDescription(uint16_t bits) {
  struct Bit {
    int bit;
    const char* name;
  };
  // The output follows the order of these rows, not the bit numbers, which is why bit 15 is named
  // before bit 4.
  static constexpr Bit kNames[] = {
      {1, "Flash TimeOut"},
      {15, "VDT Error"},
      {4, "Total Fail Count Over TH"},
      {5, "Erase Fail Count Over TH"},
      {6, "Program Fail Count Over TH"},
      {7, "Read Fail Count Over TH"},
      {14, "Temperature Over TH"},
  };
  std::string out = "\r\nRDT Fail Description:";
  bool first = true;
  for (const Bit& b : kNames) {
    // The value is promoted to int before the shift, so testing bit 15 of the 16-bit value is well
    // defined.
    if (!((bits >> b.bit) & 1u)) continue;
    if (!first) out += ",";
    out += b.name;
    // Cleared only after a name was written, so skipped bits never leave a comma at the front.
    first = false;
  }
  return out;
}

std::string ProgramSpeedTable(const PortStatusSnapshot& s) {
  // The first line break ends the failure line, the second leaves an empty line before the title.
  std::string out = "\r\n\r\nProgram one SLC Block Speed for each CH/CE: \r\n";
  out += FormatText("Test Speed Requirement: %d MB/S\r\n\r\n", s.MinProgSpeedMBps);
  out += "     CH0   CH1   CH2   CH3\r\n";
  out += ChCeRows([&](int ch, int ce) {
    // SpeedTable has a third index, and this table shows element 0 of it for each channel and CE.
    const int32_t speed = s.SpeedTable[ch][ce][0];
    // A stored 0 is drawn as dashes instead of a speed. Both forms are six characters wide, as the
    // header's columns are. The dashes are wrapped in std::string so that both branches yield the
    // same type.
    return speed == 0 ? std::string("---   ") : FormatText("%03d   ", speed);
  });
  return out;
}

// Draws one cell per die in one of two layouts. The header, the empty cell and the value cell must
// change together: each column is 5 characters wide in the narrow layout and 14 in the wide one.
std::string GradeTableText(const PortStatusSnapshot& s) {
  const bool twoDigit = s.DriveInfo[kFlashMakerByte] == kTwoDigitGradeMaker;
  std::string out = "\r\n\r\nDifferent Grade Die: \r\n";
  out += twoDigit ? "     CH0  CH1  CH2  CH3\r\n" : "     CH0           CH1           CH2           CH3\r\n";
  out += ChCeRows([&](int ch, int ce) {
    const uint8_t* g = s.GradeTable[ch][ce];
    // "XX" in the first two bytes marks a cell without a grade. This has to be tested before the
    // number is formatted: 'X' is 88 in ASCII, so the narrow layout would otherwise print 88 + 46
    // = 134.
    if (g[0] == 'X' && g[1] == 'X') return std::string(twoDigit ? "--   " : "--            ");
    // The narrow layout uses the first byte alone, shifted by 46: a stored 2 prints as 48.
    if (twoDigit) return FormatText("%02d   ", g[0] + 46);
    // Five bytes in hex make ten characters, and four blanks fill the column to 14.
    return FormatText("%.2X%.2X%.2X%.2X%.2X    ", g[0], g[1], g[2], g[3], g[4]);
  });
  return out;
}

// Builds the page strictly from top to bottom. StepCode and FailClass are separate inputs, each
// looked up in its own table, so an unknown value in one does not hide the text of the other.
std::string StatusFailPage(const PortStatusSnapshot& s, bool byPlane) {
  std::string out = StatusStepLine(s.StepCode) + "\r\n";
  out += StatusFailureLine(s.FailClass, s.TProgFailKind);
  // This test and the two after it compare the same FailClass with different classes, so at most
  // one of the three adds its text.
  if (s.FailClass == failclass::kRdtResult) out += RdtFailDescription(s.RdtErrorBits);
  if (s.FailClass == failclass::kTestWritePerformanceNotEnough) out += ProgramSpeedTable(s);
  if (s.FailClass == failclass::kB1xMixedDifferentGrade) out += GradeTableText(s);
  if (s.StepCode == step::kCheckB1xSameGrade) out += GradeTableText(s);
  // Added for every failure, whichever extra tables came before it; the per-plane switch is passed
  // on unchanged.
  out += LibraryStatusBlock(s, byPlane);
  return out;
}
