/*
 * Turns the failed call's number and status byte in a port's snapshot into report text.
 * LibraryStatusBlock finds the call in kDescribers, StatusLine applies that row's Line rule and
 * looks up call and status together in kMeanings, and the After and Tail values decide which
 * tables are appended. The two lookup tables are linked by the libop number alone, so a call needs
 * a describer row before any of its meanings can appear. Nothing is kept here between calls.
 */
#include "results/LibraryStatusText.h"

#include "results/StatusReportText.h"
#include "results/TextFormat.h"
#include "worker/FailureCode.h"

using results_text::ChCeRows;

namespace {

// What a describer writes for the status byte.
enum class Line : uint8_t {
  ByStatus,             // the meaning of the status, "Unknown Fail" for one not listed
  ByStatusElseEmpty,    // the same, but a bare line end for one not listed
  Empty,                // a bare line end, whatever the status
  None,                 // no status line at all
};
// What follows the status line, whatever the status.
enum class Tail : uint8_t { None, RtcNotice, PassTables };
// What follows the line of one status.
enum class After : uint8_t { None, DieMap, ShallowErase };

// One library call: the procedure name to print, how its status is worded, and what follows
// regardless of the status. Rows that give no tail get Tail::None.
struct Describer {
  uint8_t detail;  // FailDetail: the library call
  const char* procedure;
  Line line;
  Tail tail = Tail::None;
};

// One status of one call. The text serves as a format string only when whole is set; otherwise it
// is appended as it stands, after a prefix that StatusLine writes.
struct Meaning {
  uint8_t detail;
  uint8_t status;
  const char* text;
  After after = After::None;
  // The text is the whole line, "(0x%.2X)" with the status included, its line end as given.
  bool whole = false;
};

// Searched from the top, so the first row for a call wins. Rows with Line::Empty or Line::None
// never reach kMeanings, and adding meanings for such a call has no effect until its Line value
// changes as well.
constexpr Describer kDescribers[] = {
    {libop::kCheckRunMode, "_ZyrPtestCheckRunMode", Line::ByStatus},
    {libop::kReadGlobalEraseCount, "_ZyrDataInVendorCmdReadGlobEraseCnt", Line::Empty},
    {libop::kDownloadMpisp, "_ZyrPtestDownloadMpisp", Line::ByStatus},
    {libop::kReadRomVersion, "_ZyrPtestReadRomVersion", Line::Empty},
    {libop::kCheckGpioSetting, "_ZyrPtestChkGPIOSetting", Line::ByStatus},
    {libop::kSramTest, "_ZyrPtestSramTest", Line::ByStatus},
    {libop::kFlashConnectivity, "_ZyrPtestFlashConnectivityTest", Line::ByStatus},
    {libop::kSetChCeMap, "_ZyrPtestSetChCeMap", Line::ByStatus},
    {libop::kTranDriveTableToParamTable, "_ZyrPtestTranDriveSettingTableToParamTable", Line::ByStatus},
    {libop::kSetCardMode, "_ZyrPtestSetCardMode", Line::ByStatus},
    {libop::kTranRtc, "_ZyrPtestTranRTC", Line::Empty, Tail::RtcNotice},
    {libop::kSetPmic, "_ZyrPtestSetPMIC", Line::Empty},
    {libop::kTranAdj, "_ZyrPtestTranAdj", Line::ByStatus},
    {libop::kReadRdt, "_ZyrPtestCheckRDTReport", Line::ByStatus},
    {libop::kScanEraseBadBlock, "_ZyrPtestScanEraseBadBlock", Line::ByStatusElseEmpty},
    {libop::kGenBadBlockBitMap, "_ZyrPtestGenBadBlockBitMap", Line::Empty},
    {libop::kCalBadBlockCnt, "_ZyrPtestCalBadBlockCnt", Line::ByStatus},
    {libop::kScanOriginalBadBlock, "_ZyrPtestScanOrgBadBlock", Line::ByStatus},
    {libop::kSetSystemBlock, "_ZyrPtestSetSystemBlockAndBoundaryBlock", Line::ByStatus},
    {libop::kGenDiffAddrTable, "_ZyrPtestGenDiffAddrTable", Line::ByStatus},
    {libop::kSetDiskSize, "_ZyrPtestSetDiskCapacity", Line::ByStatus, Tail::PassTables},
    {libop::kDownloadIsp, "_ZyrPtestDownloadIsp", Line::ByStatus},
    {libop::kCalculateInfoBlockSize, "_ZyrPtestCalculateInfoBlockBufSize", Line::ByStatus},
    {libop::kGenInfoBlock, "_ZyrPtestGenInfoBlockBuf", Line::ByStatus},
    {libop::kSaveInfoBlock, "_ZyrPtestSaveInfoBlock", Line::ByStatus},
    {libop::kWriteMpInfo, "_ZyrPtestWriteMpInfo", Line::ByStatus},
    {libop::kResetDrive, "_ZyrPtestResetDrive", Line::ByStatus},
    {libop::kIdentify, "_ZyrNVMeIdentifyDevice", Line::Empty},
    {libop::kReadDriveInfo, "_ZyrPtestReadDriveInfo", Line::ByStatus},
    {libop::kProgramSpi, "_ZyrDataOutVendorCmdProgSpiRom", Line::None},
    {libop::kDumpSystemBlock, "_ZyrPtestDumpSysBlock", Line::ByStatus},
    {libop::kReferenceLastBad, "_ZyrPtestRefRTLastBad", Line::ByStatus},
    {libop::kCompareInfoChecksum, "_ZyrPtestCompareInfoCheckSum", Line::ByStatus},
    {libop::kShallowEraseFix, "_ZyrPtestShallowEraseFix", Line::ByStatus},
    {libop::kCalBadBlockCnt2, "_ZyrPtestCalBadBlockCnt2", Line::ByStatus},
};

// A status has a meaning only together with its call: 3 is a failed mode check for kDownloadMpisp
// but an ISP checksum failure for kDownloadIsp. Status 0 can be a listed failure too, as for
// kSaveInfoBlock, so it must not be taken as "no error". A text marked whole must hold exactly one
// conversion for an unsigned value and bring any line end it needs, since none is added.
constexpr Meaning kMeanings[] = {
    {libop::kCheckRunMode, 2, "Issue Read Drive Info Vendor Command Fail"},
    {libop::kDownloadMpisp, 2, "Vendor Command Flow Fail when Download Code"},
    {libop::kDownloadMpisp, 3, "Vendor Command Flow Fail when Check Mode"},
    {libop::kDownloadMpisp, 4, "Vendor Command Flow Fail when CPU Reset"},
    {libop::kCheckGpioSetting, 1, "GPIO Toggle Pin Error"},
    {libop::kCheckGpioSetting, 2, "GPIO Reliable Pin Error"},
    {libop::kCheckGpioSetting, 3, "Check GPIO Setting Vendor Command Fail"},
    {libop::kSramTest, 1, "Test SRAM Vendor Command Fail"},
    {libop::kSramTest, 2, "SRAM Test has Error"},
    {libop::kFlashConnectivity, 3, "Dll Not Support the Nand Now, Please inform the DLL RD"},
    {libop::kFlashConnectivity, 10, "Read Flash ID Vendor Command Fail"},
    {libop::kFlashConnectivity, 11, "Vendor Command Flow Fail when Read Connectivity Test"},
    {libop::kFlashConnectivity, 18, "Flash ID is Different with Flash Database", After::DieMap},
    {libop::kSetChCeMap, 12, "Die Numbers per CE is different with Flash Database", After::DieMap},
    {libop::kSetChCeMap, 13, "(0x%.2X) :CE Location per CH is different\r\n", After::DieMap, true},
    {libop::kSetChCeMap, 14, "CE Map Mismatch Setting"},
    {libop::kSetChCeMap, 15, "CH Map Mismatch Setting"},
    {libop::kSetChCeMap, 16, "(0x%.2X) : The Number of CH or CE is Zero\r\nPlease Check Flash ID CH/CE Map", After::None, true},
    {libop::kTranDriveTableToParamTable, 0, "SLC Block Over Bound"},
    {libop::kTranDriveTableToParamTable, 1, "Calculate SLC Bank Error"},
    {libop::kTranDriveTableToParamTable, 2, "Calculate SLC Bank Error"},
    {libop::kTranDriveTableToParamTable, 3, "Get FlashType Error, FalshType is 0. Need to Add Support"},
    {libop::kTranDriveTableToParamTable, 39, "It's not TLC Flash"},
    {libop::kTranDriveTableToParamTable, 40, "Parameter Table is not Correctness"},
    {libop::kSetCardMode, 1, "Set Card Mode Vendor Command Fail"},
    {libop::kTranAdj, 1, "No Good Window for Read"},
    {libop::kTranAdj, 2, "No Good Window for Program"},
    {libop::kTranAdj, 3, "Program All Fail in Training Read Procedure"},
    {libop::kTranAdj, 4, "Read All Fail in Training Read Procedure"},
    {libop::kTranAdj, 5, "Program All Fail in Training Program Procedure"},
    {libop::kTranAdj, 6, "Read All Fail in Training Program Procedure"},
    {libop::kTranAdj, 7, "High Program High Read Fail"},
    {libop::kReadRdt, 1, "Seed Table Error"},
    {libop::kReadRdt, 2, "Cannot Find RDT Block"},
    {libop::kReadRdt, 3, "Read RDT Result Vendor Command Fail"},
    {libop::kReadRdt, 4, "Read Ram Fail in Step1"},
    {libop::kReadRdt, 5, "Read Ram Fail in Step2"},
    {libop::kReadRdt, 6, "Read Ram Fail in Step3"},
    {libop::kReadRdt, 7, "Read Ram Fail in Step4"},
    {libop::kScanEraseBadBlock, 1, "Erase Nand Timeout"},
    {libop::kScanEraseBadBlock, 2, "Erase Block Erase Block Over"},
    {libop::kScanEraseBadBlock, 3, "Erase Block Address Error"},
    {libop::kScanEraseBadBlock, 4, "Nand Erase Command Fail"},
    {libop::kScanEraseBadBlock, 5, "Write Backup Error"},
    {libop::kScanEraseBadBlock, 6, "Write Last SLC Map Error"},
    {libop::kCalBadBlockCnt, 1, "Cann't Find Any Bad Block"},
    {libop::kScanOriginalBadBlock, 1, "Nand Flash Time When Read"},
    {libop::kScanOriginalBadBlock, 2, "Block Address is Overflow"},
    {libop::kScanOriginalBadBlock, 3, "Block Address is Error"},
    {libop::kScanOriginalBadBlock, 4, "Maybe is SRAM problem, Please Check TSB SRAM"},
    {libop::kScanOriginalBadBlock, 5, "FBlock Number Per Die By Plane > Max FBlock Number"},
    {libop::kSetSystemBlock, 1, "System Block is Over Range"},
    {libop::kSetSystemBlock, 2, "First Block is Different"},
    {libop::kGenDiffAddrTable, 1, "Diff Address Table Error Number Over Bound"},
    {libop::kGenDiffAddrTable, 2, "Different ReMapping Fail"},
    {libop::kGenDiffAddrTable, 3, "Phy Block Over Bound Fail, > Total FBlock"},
    {libop::kGenDiffAddrTable, 4, "Build Type2 Fail: Type2 is not Align"},
    {libop::kGenDiffAddrTable, 5, "Build Type2 Fail: Remain Good Plane is Over FBlock"},
    {libop::kGenDiffAddrTable, 6, "Type2 Number is Over Bound"},
    {libop::kGenDiffAddrTable, 7, "Diffent Address Table Error Number of Bit Map is Over Bound"},
    {libop::kGenDiffAddrTable, 8, "Type2 Bit Counts is Over Bound"},
    {libop::kGenDiffAddrTable, 9, "Diffent Address Table Error Number of RT Pool is Over Bound"},
    {libop::kSetDiskSize, 1, "Too much Bad Block"},
    {libop::kSetDiskSize, 2,
     "(0x%.2X) : (Sector Per FBlock * MaxDataFBlock) < Total Data Sector\r\n"
     "         Disk Size is not Enough to Meet the Required Capacity",
     After::None, true},
    {libop::kSetDiskSize, 3, "Total Good Block Counts < Minimum required Good Block Counts"},
    {libop::kSetDiskSize, 4, "Used FBlock != Total FBlock"},
    {libop::kSetDiskSize, 5, "Spare Ratio is Zero"},
    {libop::kDownloadIsp, 1, "Erase Block Flow has Fail"},
    {libop::kDownloadIsp, 2, "Program Block Flow has Fail"},
    {libop::kDownloadIsp, 3, "ISP Check Sum Fail"},
    {libop::kCalculateInfoBlockSize, 23, "Get Total Plane of BootIspExt Fail"},
    {libop::kCalculateInfoBlockSize, 24, "Get Total Plane of BootIsp Retry Fail"},
    {libop::kCalculateInfoBlockSize, 25, "Get Total Plane of BootIsp Fail"},
    {libop::kCalculateInfoBlockSize, 32, "Get Total Plane of SeedTable Fail"},
    {libop::kCalculateInfoBlockSize, 33, "Get Total Plane of Parameter Table Fail"},
    {libop::kCalculateInfoBlockSize, 34, "Get Total Plane of Org Bad Block Status Table Fail"},
    {libop::kCalculateInfoBlockSize, 35, "Get Total Plane of Bad Block Bit Map Table Fail"},
    {libop::kCalculateInfoBlockSize, 36, "Get Total Plane of Total Diff Address Table Fail"},
    {libop::kCalculateInfoBlockSize, 37, "Get Total Plane of ISP Block Fail"},
    {libop::kCalculateInfoBlockSize, 38, "Diffent Address Table Error Number of RT Pool is Over Bound"},
    {libop::kCalculateInfoBlockSize, 39, "Get Total Plane of Option Rom Fail"},
    {libop::kCalculateInfoBlockSize, 40, "Get Total Plane of RDT Result Fail"},
    {libop::kCalculateInfoBlockSize, 41, "Data is Over Flow"},
    {libop::kGenInfoBlock, 38, "Parameter Table Doesn't Exist"},
    {libop::kGenInfoBlock, 39, "Fill PS4 Info Bank Fail, it's Qualboxer.dll will not match ISP bin issue"},
    {libop::kSaveInfoBlock, 0, "Erase Block(Info) Fail"},
    {libop::kSaveInfoBlock, 1, "Program Flash Page Fail"},
    {libop::kSaveInfoBlock, 2, "Read Info Block and Compare Mismatch"},
    {libop::kSaveInfoBlock, 3, "Erase Block(Index) Fail"},
    {libop::kSaveInfoBlock, 4, "Erase Block(Index) Fail"},
    {libop::kSaveInfoBlock, 5, "CompareISPCSErrNumForDifferent"},
    {libop::kSaveInfoBlock, 6, "ECC Fail"},
    {libop::kSaveInfoBlock, 7, "Vendor Command when Read Fail"},
    {libop::kSaveInfoBlock, 8, "Get Checksum Vendor Command Fail"},
    {libop::kSaveInfoBlock, 9, "Checksum is Mismatch"},
    {libop::kWriteMpInfo, 1, "Erase Block Vendor Command Fail"},
    {libop::kWriteMpInfo, 2, "Program Flash Page Vendor Command Fail"},
    {libop::kWriteMpInfo, 3, "Read MpInfo Back and Compare is MisMatch"},
    {libop::kResetDrive, 2, "Issue Reset CPU Vendor Command Fail"},
    {libop::kReadDriveInfo, 1, "Issue Read Drive Info Vendor Command Fail"},
    {libop::kDumpSystemBlock, 2, "Read Drive Info Vendor Command Fail"},
    {libop::kReferenceLastBad, 1, "Parameter Table is Lost but uDumpSysBlockSucsFlag bit0 is High"},
    {libop::kCompareInfoChecksum, 8, "Vendor Command Get Info Block Checksum Fail"},
    {libop::kCompareInfoChecksum, 9, "Info Block Checksum is Different"},
    {libop::kShallowEraseFix, 1, "Shallow Erase Fix Vendor Command Fail"},
    {libop::kShallowEraseFix, 2, "Mixed Different Flash Fail", After::ShallowErase},
    {libop::kShallowEraseFix, 3, "Page Read Fail", After::ShallowErase},
    {libop::kCalBadBlockCnt2, 1, "Bad Blocks Per Plane Over Threshold"},
};

// Positions in DriveInfo of the two bit masks that tell which channels and CEs are populated, bit
// 0 standing for CH0 or CE0.
constexpr size_t kChannelMaskByte = 16;
constexpr size_t kCeMaskByte = 17;
// Each die has eight result bytes, of which only the first is read here. CH2 CE1 is die 2 * 4 + 1
// = 9, so its result is at byte 72.
constexpr int kShallowEraseBytesPerDie = 8;

// Returns null for a call with no row; LibraryStatusBlock then stops after the heading.
const Describer* FindDescriber(uint8_t detail) {
  for (const Describer& d : kDescribers)
    if (d.detail == detail) return &d;
  return nullptr;
}

// Both numbers must match. Null means that the status is not listed for this call, which
// StatusLine words according to the describer's Line value.
const Meaning* FindMeaning(uint8_t detail, uint8_t status) {
  for (const Meaning& m : kMeanings)
    if (m.detail == detail && m.status == status) return &m;
  return nullptr;
}

// One byte per die, channel first: CH2 CE3 is byte 2 * 4 + 3 = 11. Any value but zero counts as
// different. With ch and ce in 0..3 only the first 16 of the 64 bytes are used.
bool DieDiffers(const PortStatusSnapshot& s, int ch, int ce) { return s.FlashSummary[ch * 4 + ce] != 0; }

// Words the status byte for a call already found in kDescribers, together with the die map or
// shallow-erase table that belongs to that one status. What follows whatever the status is left to
// LibraryStatusBlock.
std::string StatusLine(const Describer& d, const PortStatusSnapshot& s) {
  const uint8_t status = s.LibStatus[1];
  // These two cases return before the lookup, so neither a meaning nor an After table can follow
  // them.
  if (d.line == Line::None) return {};
  if (d.line == Line::Empty) return "\r\n";
  const Meaning* m = FindMeaning(d.detail, status);
  // Only this Line value hides an unlisted status; under ByStatus the same status is shown as
  // "Unknown Fail".
  if (!m && d.line == Line::ByStatusElseEmpty) return "\r\n";
  std::string out;
  // For kSetChCeMap, status 13 supplies its own layout and prints "(0x0D) :CE Location per CH is
  // different". Status 12 gets the common prefix "(0x0C) : " and a line end, and the unlisted
  // status 9 gives "(0x09) : Unknown Fail".
  if (m && m->whole) out = FormatText(m->text, unsigned(status));
  else out = FormatText("(0x%.2X) : ", unsigned(status)) + (m ? m->text : "Unknown Fail") + "\r\n";
  // The tables come after the finished line and need a listed meaning: an unknown status never
  // brings one.
  if (m && m->after == After::DieMap) out += DieMismatchMap(s);
  if (m && m->after == After::ShallowErase) out += ShallowEraseTable(s);
  return out;
}

}  // namespace

// Gives the same dies twice, first as a list and then as a grid, both decided by DieDiffers so
// that they cannot disagree. With no die marked, the heading and an empty grid are still written.
std::string DieMismatchMap(const PortStatusSnapshot& s) {
  std::string out = "\r\nThe Below Dies are Different: ";
  // Goes through all CEs of a channel before the next channel. Each entry ends in a comma and a
  // blank, the last one included, for example "Ch0_Ce1, Ch2_Ce3, ".
  for (int ch = 0; ch < 4; ++ch)
    for (int ce = 0; ce < 4; ++ce)
      if (DieDiffers(s, ch, ce)) out += FormatText("Ch%d_Ce%d, ", ch, ce);
  out += "\r\n\r\nCH/CE Die Map :\r\n";
  out += "    CH0    CH1    CH2    CH3\r\n";
  // Both cells are seven characters wide, the distance between the channel headings above; a
  // change to one width must be made to the other and to the heading.
  out += ChCeRows([&](int ch, int ce) { return std::string(DieDiffers(s, ch, ce) ? "X      " : "       "); });
  return out;
}

// Shows one letter per die, taken from the first byte of that die's results, and "-" for a die
// that is not populated.
std::string ShallowEraseTable(const PortStatusSnapshot& s) {
  // With a channel mask of 0x03 and a CE mask of 0x01, only CH0 CE0 and CH1 CE0 are populated.
  const uint8_t channels = s.DriveInfo[kChannelMaskByte], ces = s.DriveInfo[kCeMaskByte];
  std::string out = "\r\n\r\nShallow Erase Fixed for each CH/CE: \r\n";
  out += "     CH0   CH1   CH2   CH3\r\n";
  out += ChCeRows([&](int ch, int ce) {
    // A die counts as populated only when both its channel bit and its CE bit are set. The test
    // comes first so that the result byte of an absent die is not shown as "Not Fixed".
    if (!((channels >> ch) & 1u) || !((ces >> ce) & 1u)) return " -    ";
    // Only 1 and 2 have letters of their own. Any other value, 0 included, is shown as X, so a
    // populated die with no result written reads as not fixed. Each cell is six characters wide to
    // stay under its heading.
    switch (s.ShallowEraseResult[(ch * 4 + ce) * kShallowEraseBytesPerDie]) {
      case 2: return " N    ";
      case 1: return " O    ";
      default: return " X    ";
    }
  });
  out += "\r\nN : Read Fail\r\nO : Fixed\r\nX : Not Fixed\r\n";
  return out;
}

// Builds the block from the top down: heading, procedure line, status line, then the tail. byPlane
// matters only for the bad-block tables of Tail::PassTables.
std::string LibraryStatusBlock(const PortStatusSnapshot& s, bool byPlane) {
  // FailDetail 0 stands for no failed library call, so not even the heading is written.
  if (s.FailDetail == 0) return {};
  std::string out = "\r\n\r\n========   DLL Error Description   ========\r\n";
  const Describer* d = FindDescriber(s.FailDetail);
  if (!d) return out;
  // Two codes are printed in the same form: this line shows the number of the call, the next one
  // the status it returned.
  out += FormatText("(0x%.2X) : ", unsigned(s.FailDetail)) + d->procedure + " Report Fail\r\n";
  // For kSetDiskSize with status 1 this adds "(0x01) : Too much Bad Block"; the good-block counts
  // and bad-block tables then follow through its tail.
  out += StatusLine(*d, s);
  // The tail depends on the call alone, so it is added even when the status is unlisted or was
  // left out of the text.
  if (d->tail == Tail::RtcNotice)
    out += "\r\nNotice:Controller issue, need to remount controller or send back to analyze\r\n";
  if (d->tail == Tail::PassTables) out += GoodBlockCountsText(s) + BadBlockTablesText(s, byPlane);
  return out;
}
