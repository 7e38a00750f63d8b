// Result texts of the failure codes: every step code, the failure classes with their number
// forms and special cases, the time-out code, and the library operation names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "worker/FailureCode.h"

namespace {

// Pins the texts shown for a port's result, character by character. The table tests put step,
// class, detail and one status byte into a fresh record and compare the whole text from
// FailureResultText, once with plain numbers and once with the named constants, so that a
// renumbered constant is caught too. Two loops then cover whole groups of classes by the form of
// their number prefix. The remaining tests call the smaller text functions directly: the list of
// bad CH/CE positions, the pass text, the panel error and the library operation names.
struct StepCase {
  uint8_t code;
  const char* text;
};

// The step code follows its text in parentheses as two hexadecimal digits. The last three rows are
// codes without an entry: they share one text but still show their own number.
const StepCase kSteps[] = {
    {0x01, "Init Memory Fail(01)"},
    {0x10, "Force Rom Fail(10)"},
    {0x11, "Unlock RSA Fail(11)"},
    {0x20, "Download MPISP Fail(20)"},
    {0x21, "Download WD MPISP Fail(21)"},
    {0x30, "Pretest Fail(30)"},
    {0x31, "CheckRDT Fail(31)"},
    {0x40, "Download ISP Fail(40)"},
    {0x50, "Write InfoBlock Fail(50)"},
    {0x51, "Write MPInfo Fail(51)"},
    {0x52, "Download eFuse Fail(52)"},
    {0x53, "Write eFuse Fail(53)"},
    {0x54, "Write production flag Fail(54)"},
    {0x55, "Compare MPInfo Data Fail(55)"},
    {0x56, "Compare Info/MPInfo Data Fail(56)"},
    {0x60, "Reset CPU Fail(60)"},
    {0x61, "ISP Mode Fail(61)"},
    {0x62, "QC Fail(62)"},
    {0x63, "Update Device Information Fail(63)"},
    {0x64, "Copy Compare Fail(64)"},
    {0x65, "Check PCIe Lane Fail(65)"},
    {0x66, "Set PSID/MSID Fail(66)"},
    {0x70, "Clear Smart Fail(70)"},
    {0x71, "Erase System Block Fail(71)"},
    {0x72, "Check B1x Same Grade Fail(72)"},
    {0xF0, "TimeOut Fail(F0)"},
    {0x00, "Unkown Fail(00)"},
    {0x0A, "Unkown Fail(0A)"},
    {0xFF, "Unkown Fail(FF)"},
};

TEST(StepCodeText, EveryStepCodeAndTheUnknownOnes) {
  // The cast makes the message print the code as a number; a uint8_t would be streamed as a
  // character.
  for (const StepCase& c : kSteps) EXPECT_EQ(StepCodeText(c.code), c.text) << "step " << int(c.code);
}

struct ClassCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits only.
  const char* name;
  uint8_t step, cls, detail, status1;
  // Holds positions, not values: {1, 6} sets FlashSummary[1] and FlashSummary[6] to 1.
  std::vector<int> summaryBytes;  // non-zero bytes of FlashSummary
  // Inputs that only a few classes look at. The text comes after them in the rows' initialiser
  // order, so every row has to spell them out although they have defaults.
  uint8_t programRdt = 0, tprogKind = 0, laneCount = 0;
  int laneIndex = 0;
  const char* text;
};

// Rows give class and detail in decimal, the texts in hexadecimal: class 29 with detail 27 and
// status 1 reads (1D/1B.01). Some classes print all three numbers, some only the class, as (21)
// for 33, and the eFuse and production flag classes add nothing to the step text. A class without
// an entry, such as 77, still prints its numbers, so no code is lost. In the CH/CE lists position
// i is channel i / 4 and CE i % 4: 6 is Ch1_Ce2 and 15 is Ch3_Ce3.
const ClassCase kClasses[] = {
    {"DllNotSupport", 0x30, 8, 7, 3, {}, 0, 0, 0, 0, "Pretest Fail(30)/(08/07.03)DLL not Support the Nand Now"},
    {"FlashConnectList", 0x30, 8, 7, 5, {1, 6}, 0, 0, 0, 0,
     "Pretest Fail(30)/(08/07.05)Flash Connect(DataBase Mismatch) Fail\r\nCh0_Ce1, Ch1_Ce2, "},
    {"GenChCeList", 0x30, 9, 8, 12, {15}, 0, 0, 0, 0, "Pretest Fail(30)/(09/08.0C)Generate CH/CE Fail\r\nCh3_Ce3, "},
    {"GenChCeListStatus13", 0x30, 9, 8, 13, {0, 5}, 0, 0, 0, 0,
     "Pretest Fail(30)/(09/08.0D)Generate CH/CE Fail\r\nCh0_Ce0, Ch1_Ce1, "},
    {"GenChCeMapHint", 0x30, 9, 8, 16, {15}, 0, 0, 0, 0,
     "Pretest Fail(30)/(09/08.10)Generate CH/CE Fail\r\nPlease Check Flash ID CH/CE Map"},
    {"GenChCePlain", 0x30, 9, 8, 2, {15}, 0, 0, 0, 0, "Pretest Fail(30)/(09/08.02)Generate CH/CE Fail"},
    {"DrivingWelding", 0x30, 10, 9, 1, {}, 0, 0, 0, 0,
     "Pretest Fail(30)/(0A/09.01)Driving Setting to Parameter Fail\r\nPlease Check Flash ID CH/CE, Maybe "
     "Someone is not good welding"},
    {"TranAdjList", 0x30, 12, 13, 4, {4}, 0, 0, 0, 0, "Pretest Fail(30)/(0C/0D.04)Tran. Adj. Fail\r\nCh1_Ce0, "},
    {"MallocOneNumber", 0x01, 1, 0, 0, {}, 0, 0, 0, 0, "Init Memory Fail(01)/(01) Malloc MEM Fail"},
    {"CheckRunMode", 0x20, 2, 1, 0x22, {}, 0, 0, 0, 0, "Download MPISP Fail(20)/(02/01.22)Check Run Mode Fail"},
    {"ResetToIsp", 0x60, 29, 27, 1, {}, 0, 0, 0, 0,
     "Reset CPU Fail(60)/(1D/1B.01)Reset CPU Fail\r\n<MPISP -> ISP run fail>"},
    {"ResetToRdt", 0x60, 29, 27, 1, {}, 1, 0, 0, 0,
     "Reset CPU Fail(60)/(1D/1B.01)Reset CPU Fail\r\n<MPISP -> RDT run fail>"},
    {"TranRtc", 0x30, 31, 11, 0, {}, 0, 0, 0, 0,
     "Pretest Fail(30)/(1F/0B.00)Tran RTC Fail\r\nController issue, need to remount controller or send back to "
     "anlyze"},
    {"RdtResultOneNumber", 0x31, 33, 14, 9, {}, 0, 0, 0, 0, "CheckRDT Fail(31)/(21)RDT Result Fail"},
    {"Not4Ch", 0x30, 41, 0, 0, {}, 0, 0, 0, 0, "Pretest Fail(30)/(0x29)Device is Not 4CH Fail"},
    {"CeConfiguration", 0x30, 42, 0, 0, {}, 0, 0, 0, 0, "Pretest Fail(30)/(0x2A)Device CE Configuration Fail"},
    {"TProgSlc", 0x31, 65, 34, 0, {}, 0, 1, 0, 0, "CheckRDT Fail(31)/(41)RDT Check SLC tProg Fail"},
    {"TProgTlc", 0x31, 65, 34, 0, {}, 0, 2, 0, 0, "CheckRDT Fail(31)/(41)RDT Check TLC tProg Fail"},
    {"TProgBoth", 0x31, 65, 34, 0, {}, 0, 3, 0, 0, "CheckRDT Fail(31)/(41)RDT Check TLC & SLC tProg Fail"},
    {"EfuseDownloadStepAlone", 0x52, 66, 0xF0, 0, {}, 0, 0, 0, 0, "Download eFuse Fail(52)"},
    {"EfuseWriteStepAlone", 0x53, 67, 0xF0, 0, {}, 0, 0, 0, 0, "Write eFuse Fail(53)"},
    {"ProductionFlagStepAlone", 0x54, 68, 0xF0, 0, {}, 0, 0, 0, 0, "Write production flag Fail(54)"},
    {"QcCompare", 0x62, 83, 0, 0, {}, 0, 0, 0, 0, "QC Fail(62)/(53)FW Version Fail"},
    {"PsidValidate", 0x62, 128, 0, 0, {}, 0, 0, 0, 0, "QC Fail(62)/(80)PSID Validate Fail"},
    {"TimeOut", 0xF0, 0x90, 0, 0, {}, 0, 0, 0, 0, "TimeOut Fail(F0)/(90)Timer is Up"},
    {"CopyCompare", 0x64, 162, 0, 0, {}, 0, 0, 0, 0, "Copy Compare Fail(64)/(A2)Compare Fail"},
    {"LaneMismatch", 0x65, 176, 0, 0, {}, 0, 0, 2, 2, "Check PCIe Lane Fail(65)/(B0)Lane Mismatch(Current:X2, Q:X4)"},
    {"LaneMismatchIndex0", 0x65, 176, 0, 0, {}, 0, 0, 1, 0,
     "Check PCIe Lane Fail(65)/(B0)Lane Mismatch(Current:X1, Q:X1)"},
    {"RdtSlcLoop", 0x31, 224, 0, 0, {}, 0, 0, 0, 0, "CheckRDT Fail(31)ERROR : RDT SLC test loop over max value(0xE0)"},
    {"RdtTlcLoop", 0x31, 225, 0, 0, {}, 0, 0, 0, 0, "CheckRDT Fail(31)ERROR : RDT TLC test loop over max value(0xE1)"},
    {"ClassOutsideTable", 0x40, 77, 22, 0x33, {}, 0, 0, 0, 0, "Download ISP Fail(40)(4D/16.33)"},
    {"BothOutside", 0x99, 250, 1, 2, {}, 0, 0, 0, 0, "Unkown Fail(99)(FA/01.02)"},
};

class ClassText : public ::testing::TestWithParam<ClassCase> {};

// Compares the complete text, so the separators, line breaks and trailing ", " of the lists are
// pinned along with the words.
TEST_P(ClassText, StepTextThenClassText) {
  const ClassCase& c = GetParam();
  auto rec = wtest::NewRecord();
  rec->StepCode = c.step;
  rec->FailClass = c.cls;
  rec->FailDetail = c.detail;
  rec->LibStatus[0] = 0xEE;  // byte 0 is never shown
  rec->LibStatus[1] = c.status1;
  for (int b : c.summaryBytes) rec->FlashSummary[b] = 1;
  // Chooses the text of a failed CPU reset: 1 names the change from MPISP to RDT, 0 the change to
  // ISP. Step, class and numbers are the same in both rows.
  rec->ProgramRDT = c.programRdt;
  // 1 names SLC, 2 names TLC and 3 names both in the tProg failure; the numbers in the text do not
  // change.
  rec->TProgFailKind = c.tprogKind;
  // For a lane mismatch the text shows this count as the current one. The wanted count comes from
  // the index set next, as a power of two: index 2 gives X4 and index 0 gives X1.
  rec->Report.LaneCount = c.laneCount;
  rec->PcieLaneIndex = c.laneIndex;
  EXPECT_EQ(FailureResultText(*rec), c.text);
}

// Names each case after its row, so a failure reads as ResetToRdt instead of a running number.
// GoogleTest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Classes, ClassText, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return std::string(info.param.name); });

// The failures the flows set, by name: the text pins each class and detail name to its
// number, and the codes column to the numbers the log and the station links carry.
struct NamedFailure {
  const char* name;
  // Filled from the named constants and not from plain numbers. That is the difference from
  // ClassCase: here the names are under test, there the formatting.
  uint8_t step, cls, detail, status1;
  const char* codes;  // "%.2X/%.2X" of class and detail
  const char* text;
};

// A class may occur with more than one detail or step: the erase-bad count fails in operation 11
// or 3A, and the missing RDT block is reported from the pretest as well as from the RDT check.
// Most rows use status 5 to make the status byte visible. FlashConnect uses 3, since 5 would
// select the text with the CH/CE list. TranAdj has no bad position, so its text ends right after
// the line break. SetPsidMsid has no class text and shows its numbers alone.
const NamedFailure kNamedFailures[] = {
    {"CheckRunMode", step::kDownloadMpisp, failclass::kCheckRunMode, libop::kCheckRunMode, 5, "02/01",
     "Download MPISP Fail(20)/(02/01.05)Check Run Mode Fail"},
    {"ReadGlobalEraseCount", step::kDownloadMpisp, failclass::kReadGlobalEraseCount, libop::kReadGlobalEraseCount, 5,
     "03/02", "Download MPISP Fail(20)/(03/02.05)Read Global Erase Count Fail"},
    {"DownloadMpisp", step::kDownloadMpisp, failclass::kDownloadMpisp, 0, 0, "04/00",
     "Download MPISP Fail(20)/(04/00.00)Download MPISP Fail"},
    {"NotMpisp", step::kDownloadMpisp, failclass::kNotMpisp, libop::kCheckRunMode, 5, "05/01",
     "Download MPISP Fail(20)/(05/01.05)Not MPISP Fail"},
    {"ReadFlashId", step::kDownloadMpisp, failclass::kReadFlashId, 0, 0, "30/00", "Download MPISP Fail(20)/(30)Read FlashID Fail"},
    {"CheckIcRom", step::kPretest, failclass::kCheckIcRom, libop::kReadRomVersion, 5, "23/04",
     "Pretest Fail(30)/(23/04.05)Check IC Rom Fail"},
    {"SetRomCodeTag", step::kPretest, failclass::kSetRomCodeTag, libop::kRomCodeTag, 5, "40/2B",
     "Pretest Fail(30)/(40)Set Rom Code Tag Fail"},
    {"SetPmic", step::kPretest, failclass::kSetPmic, libop::kSetPmic, 5, "22/0C", "Pretest Fail(30)/(22/0C.05)Set PMIC Fail"},
    {"GpioSetting", step::kPretest, failclass::kGpioSetting, libop::kCheckGpioSetting, 5, "06/05",
     "Pretest Fail(30)/(06/05.05)GPIO Setting Fail"},
    {"DumpSystemBlock", step::kPretest, failclass::kDumpSystemBlock, libop::kDumpSystemBlock, 5, "26/1F",
     "Pretest Fail(30)/(26/1F.05)Dump System Block Fail"},
    {"RefLastBad", step::kPretest, failclass::kCannotFindRdtBlock, libop::kReferenceLastBad, 5, "20/20",
     "Pretest Fail(30)/(20/20.05)Cannot Find RDT Block"},
    {"SramTest", step::kPretest, failclass::kSramTest, libop::kSramTest, 5, "07/06", "Pretest Fail(30)/(07/06.05)Sram Test Fail"},
    {"FlashConnect", step::kPretest, failclass::kFlashConnect, libop::kFlashConnectivity, 3, "08/07",
     "Pretest Fail(30)/(08/07.03)DLL not Support the Nand Now"},
    {"GenerateChCe", step::kPretest, failclass::kGenerateChCe, libop::kSetChCeMap, 5, "09/08",
     "Pretest Fail(30)/(09/08.05)Generate CH/CE Fail"},
    {"DrivingSettingToParameter", step::kPretest, failclass::kDrivingSettingToParameter,
     libop::kTranDriveTableToParamTable, 5, "0A/09",
     "Pretest Fail(30)/(0A/09.05)Driving Setting to Parameter Fail\r\nPlease Check Flash ID CH/CE, Maybe Someone is "
     "not good welding"},
    {"SetCardMode", step::kPretest, failclass::kSetCardMode, libop::kSetCardMode, 5, "0B/0A",
     "Pretest Fail(30)/(0B/0A.05)Set Card Mode Fail"},
    {"ReadDriveInfo", step::kPretest, failclass::kReadDriveInfo, libop::kReadDriveInfo, 5, "25/1D",
     "Pretest Fail(30)/(25/1D.05)Read Drive Info Fail"},
    {"TranRtc", step::kPretest, failclass::kTranRtc, libop::kTranRtc, 5, "1F/0B",
     "Pretest Fail(30)/(1F/0B.05)Tran RTC Fail\r\nController issue, need to remount controller or send back to anlyze"},
    {"DistinguishB1xGrade", step::kPretest, failclass::kDistinguishB1xGrade, libop::kDistinguishB1xGrade, 5, "38/27",
     "Pretest Fail(30)/(38)Distinguish B1x Grade Fail"},
    {"B1xMixedDifferentGrade", step::kPretest, failclass::kB1xMixedDifferentGrade, 0, 0, "39/00",
     "Pretest Fail(30)/(39)B1x Mixed Different Grade Fail"},
    {"ShallowEraseFix", step::kPretest, failclass::kShallowEraseFix, libop::kShallowEraseFix, 5, "34/23",
     "Pretest Fail(30)/(34)Shadow Erase Fix Fail"},
    {"TranAdj", step::kPretest, failclass::kTranAdj, libop::kTranAdj, 5, "0C/0D", "Pretest Fail(30)/(0C/0D.05)Tran. Adj. Fail\r\n"},
    {"ReadRdt", step::kCheckRdt, failclass::kCannotFindRdtBlock, libop::kReadRdt, 5, "20/0E",
     "CheckRDT Fail(31)/(20/0E.05)Cannot Find RDT Block"},
    {"RdtResultNoExist", step::kCheckRdt, failclass::kRdtResultNoExist, 0, 0, "2C/00", "CheckRDT Fail(31)/(2C)RDT Result no exist"},
    {"RdtNotFinish", step::kCheckRdt, failclass::kRdtNotFinish, 0, 0, "2B/00", "CheckRDT Fail(31)/(2B)RDT Not Finish"},
    {"RdtCheckTProg", step::kCheckRdt, failclass::kRdtCheckTProg, 0, 0, "41/00",
     "CheckRDT Fail(31)/(41)RDT Check TLC & SLC tProg Fail"},
    {"RdtResult", step::kCheckRdt, failclass::kRdtResult, 0, 0, "21/00", "CheckRDT Fail(31)/(21)RDT Result Fail"},
    {"CheckProgramTime", step::kPretest, failclass::kTestWritePerformanceCommand, libop::kCheckProgramTime, 5, "32/22",
     "Pretest Fail(30)/(32)Test Write Performance Command Fail"},
    {"ProgSpeed", step::kPretest, failclass::kTestWritePerformanceNotEnough, 0, 0, "33/00",
     "Pretest Fail(30)/(33)Test Write Performance Not Enough"},
    {"ScanEraseBadBlock", step::kPretest, failclass::kScanEraseBadBlock, libop::kScanEraseBadBlock, 5, "0D/0F",
     "Pretest Fail(30)/(0D/0F.05)Scan Erase Bad Block Fail"},
    {"GenEraseBadBitMap", step::kPretest, failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap, 5, "0E/10",
     "Pretest Fail(30)/(0E/10.05)Gen Erase Bad BitMap Fail"},
    {"CalculateEraseBadCount", step::kPretest, failclass::kCalculateEraseBadCount, libop::kCalBadBlockCnt, 5, "0F/11",
     "Pretest Fail(30)/(0F/11.05)Calculate Erase Bad Count Fail"},
    {"CalculateEraseBadCount2", step::kPretest, failclass::kCalculateEraseBadCount, libop::kCalBadBlockCnt2, 5,
     "0F/3A", "Pretest Fail(30)/(0F/3A.05)Calculate Erase Bad Count Fail"},
    {"ScanOriginalBad", step::kPretest, failclass::kScanOriginalBad, libop::kScanOriginalBadBlock, 5, "10/12",
     "Pretest Fail(30)/(10/12.05)Scan Original Bad Fail"},
    {"GenOriginalBadBitMap", step::kPretest, failclass::kGenOriginalBadBitMap, libop::kGenBadBlockBitMap, 5, "11/10",
     "Pretest Fail(30)/(11/10.05)Gen Original Bad BitMap Fail"},
    {"CalculateOriginalBadCount", step::kPretest, failclass::kCalculateOriginalBadCount, libop::kCalBadBlockCnt, 5,
     "12/11", "Pretest Fail(30)/(12/11.05)Calculate Original Bad Count Fail"},
    {"SetSystemBlock", step::kPretest, failclass::kSetSystemBlock, libop::kSetSystemBlock, 5, "13/13",
     "Pretest Fail(30)/(13/13.05)Set System Block Fail"},
    {"GenDiffAddrTable", step::kPretest, failclass::kGenDiffAddrTable, libop::kGenDiffAddrTable, 5, "14/14",
     "Pretest Fail(30)/(14/14.05)Gen Diff Addr Table Fail"},
    {"SetDiskSize", step::kPretest, failclass::kSetDiskSize, libop::kSetDiskSize, 5, "15/15",
     "Pretest Fail(30)/(15/15.05)Set Disk Size Fail"},
    {"DownloadIsp", step::kDownloadIsp, failclass::kDownloadIsp, libop::kDownloadIsp, 5, "16/16",
     "Download ISP Fail(40)/(16/16.05)Download ISP Fail"},
    {"CalculateInfoBlockSize", step::kWriteInfoBlock, failclass::kCalculateInfoBlockSize,
     libop::kCalculateInfoBlockSize, 5, "17/17", "Write InfoBlock Fail(50)/(17/17.05)Calculate InfoBlock Size Fail"},
    {"AllocInfoBlockMem", step::kWriteInfoBlock, failclass::kAllocInfoBlockMem, 0, 0, "18/00",
     "Write InfoBlock Fail(50)/(18/00.00)Alloc InfoBlock MEM Fail"},
    {"AllocDataTypeMem", step::kWriteInfoBlock, failclass::kAllocDataTypeMem, 0, 0, "19/00",
     "Write InfoBlock Fail(50)/(19/00.00)Alloc Data Type MEM Fail"},
    {"GenInfoBlock", step::kWriteInfoBlock, failclass::kGenInfoBlock, libop::kGenInfoBlock, 5, "1A/18",
     "Write InfoBlock Fail(50)/(1A/18.05)Gen InfoBlock Fail"},
    {"SaveInfoBlock", step::kWriteInfoBlock, failclass::kSaveInfoBlock, libop::kSaveInfoBlock, 5, "1B/19",
     "Write InfoBlock Fail(50)/(1B/19.05)Save InfoBlock Fail"},
    {"CompareInfoChecksum", step::kWriteInfoBlock, failclass::kCompareInfoChecksum, libop::kCompareInfoChecksum, 5,
     "28/21", "Write InfoBlock Fail(50)/(28/21.05)Compare Info Checksum Fail"},
    {"WriteMpInfo", step::kWriteMpInfo, failclass::kWriteMpInfo, libop::kWriteMpInfo, 5, "1C/1A",
     "Write MPInfo Fail(51)/(1C/1A.05)Write MPInfo Fail"},
    {"ResetDrive", step::kResetCpu, failclass::kResetCpu, libop::kResetDrive, 5, "1D/1B",
     "Reset CPU Fail(60)/(1D/1B.05)Reset CPU Fail\r\n<MPISP -> ISP run fail>"},
    {"NotIspMode", step::kIspMode, failclass::kNotIspMode, libop::kCheckRunMode, 5, "1E/01",
     "ISP Mode Fail(61)/(1E/01.05)Not ISP Mode Fail"},
    {"DownloadEfuse", step::kDownloadEfuse, failclass::kDownloadEfuse, kVendorCommandDetail, 0, "42/F0",
     "Download eFuse Fail(52)"},
    {"WriteEfuse", step::kWriteEfuse, failclass::kWriteEfuse, kVendorCommandDetail, 0, "43/F0", "Write eFuse Fail(53)"},
    {"SetPsidMsid", step::kSetPsidMsid, failclass::kSetPsidMsid, kVendorCommandDetail, 0, "74/F0",
     "Set PSID/MSID Fail(66)(74/F0.00)"},
    {"ProductionFlag", step::kProductionFlag, failclass::kProductionFlag, kVendorCommandDetail, 0, "44/F0",
     "Write production flag Fail(54)"},
    {"PsidValidate", step::kQc, failclass::kPsidValidate, 0, 0, "80/00", "QC Fail(62)/(80)PSID Validate Fail"},
    {"FwNotSupport", step::kQc, failclass::kFwNotSupport, 0, 0, "2F/00", "QC Fail(62)/(2F)FW Not Support"},
    {"Identify", step::kUpdateDeviceInfo, failclass::kIdentify, libop::kIdentify, 5, "24/1C",
     "Update Device Information Fail(63)/(24/1C.05)Identify Fail"},
    {"Not4Ch", step::kPretest, failclass::kNot4Ch, 0, 0, "29/00", "Pretest Fail(30)/(0x29)Device is Not 4CH Fail"},
    {"CeConfiguration", step::kPretest, failclass::kCeConfiguration, 0, 0, "2A/00",
     "Pretest Fail(30)/(0x2A)Device CE Configuration Fail"},
    {"MallocMem", step::kInitMemory, failclass::kMallocMem, 0, 0, "01/00", "Init Memory Fail(01)/(01) Malloc MEM Fail"},
    {"TimerIsUp", step::kTimeOut, failclass::kTimerIsUp, 0, 0, "90/00", "TimeOut Fail(F0)/(90)Timer is Up"},
};

class NamedFailureText : public ::testing::TestWithParam<NamedFailure> {};

TEST_P(NamedFailureText, TextAndCodes) {
  const NamedFailure& c = GetParam();
  // The record starts fresh, so the inputs not set here, such as the tProg kind and the flash
  // summary, keep their initial values. The tProg row shows that a kind not set gives the text for
  // both cell types.
  auto rec = wtest::NewRecord();
  rec->StepCode = c.step;
  rec->FailClass = c.cls;
  rec->FailDetail = c.detail;
  // Byte 1 is the status byte the texts show, as the last of the three numbers.
  rec->LibStatus[1] = c.status1;
  EXPECT_EQ(FailureResultText(*rec), c.text);
  char codes[8];
  // Formats the row's own constants, not the function's output, so this check fails when a
  // constant changes its number even if the class text prints only part of it or none. The braces
  // widen uint8_t to the unsigned int that %X expects.
  std::snprintf(codes, sizeof codes, "%.2X/%.2X", unsigned{c.cls}, unsigned{c.detail});
  EXPECT_STREQ(codes, c.codes);
}

// A separate instantiation from the numeric table, so the test names tell whether a constant or a
// number form broke.
INSTANTIATE_TEST_SUITE_P(Flows, NamedFailureText, ::testing::ValuesIn(kNamedFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClassText, EveryThreeNumberClassPrintsClassDetailAndStatusByte1) {
  auto rec = wtest::NewRecord();
  rec->StepCode = 0x30;
  // Detail and status differ from each other and from the step, so numbers swapped in the prefix
  // would be noticed. In hexadecimal they read 2B and 0C.
  rec->FailDetail = 0x2B;
  rec->LibStatus[1] = 0x0C;
  // The classes of the three-number form. Left out are those with a case-dependent addition to
  // their text, such as 8, 9, 10, 12, 29 and 31, and those of another form, such as 1 and 33; the
  // tables above cover them.
  for (int cls : {2, 3, 4, 5, 6, 7, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 32,
                  34, 35, 36, 37, 38, 39, 40}) {
    rec->FailClass = static_cast<uint8_t>(cls);
    char prefix[32];
    // The class is printed as two hexadecimal digits, so class 40 must begin with "/(28/2B.0C)".
    std::snprintf(prefix, sizeof prefix, "/(%.2X/2B.0C)", cls);
    const std::string text = FailClassText(*rec);
    // rfind with start 0 can only match at the very beginning, which makes this a test for the
    // prefix without searching the rest of the text.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << cls << ": " << text;
    // Something must follow the prefix. A class that lost its entry in the text table would print
    // the numbers alone and have exactly the prefix's length.
    EXPECT_GT(text.size(), std::strlen(prefix)) << cls << " has a class text";
  }
}

TEST(ClassText, EveryOneNumberClassPrintsTheClassOnly) {
  auto rec = wtest::NewRecord();
  // 0xD7 is chosen because no class in the loop prints as D7. If these two characters appear in a
  // text, the detail has been printed where only the class belongs.
  rec->FailDetail = 0xD7;
  rec->LibStatus[1] = 0x0C;
  for (int cls = 43; cls <= 115; ++cls) {
    // Class 65 depends on the tProg kind and is checked in the tables above. Classes 66 to 68
    // print nothing after the step text, and 72 to 79 are not taken as one-number classes here;
    // class 77, for one, prints all three numbers. A new class in that gap needs the condition
    // changed.
    if (cls == 65 || (cls >= 66 && cls <= 68) || (cls > 71 && cls < 80)) continue;
    rec->FailClass = static_cast<uint8_t>(cls);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "/(%.2X)", cls);
    const std::string text = FailClassText(*rec);
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << cls << ": " << text;
    EXPECT_EQ(text.find("D7"), std::string::npos) << cls << ": " << text;
  }
}

TEST(ListBadChCe, ChannelOuterCeInnerEveryEntry) {
  uint8_t summary[64] = {};
  // 0xFF counts as bad just like the 1 used in the tables, so any change that tests for exactly 1
  // would fail here.
  for (int i = 0; i < 16; ++i) summary[i] = 0xFF;
  summary[20] = 1;  // beyond the 16 CH/CE bytes: never listed
  const std::string all = ListBadChCe(summary);
  // The order matters to whoever reads the list: all four CEs of channel 0 come before channel 1.
  EXPECT_EQ(all.rfind("Ch0_Ce0, Ch0_Ce1, Ch0_Ce2, Ch0_Ce3, Ch1_Ce0, ", 0), 0u);
  // Channel and CE are single digits, so every entry has the same 9 characters including its ", ",
  // and 16 entries make 144. An extra entry for byte 20 would change the length.
  EXPECT_EQ(all.size(), 16u * std::string("Ch0_Ce0, ").size());
  // A missing summary gives an empty list instead of a read through the null pointer.
  EXPECT_EQ(ListBadChCe(nullptr), "");
}

TEST(PassText, FirmwareFirstEightCharactersAndBlockCounts) {
  auto rec = wtest::NewRecord();
  // Sixteen characters follow each other without an end, so the text must stop by count after
  // eight and must not look for a terminator.
  std::memcpy(rec->IspFwRevision, "ABCDEFGHIJKLMNOP", 16);  // not terminated
  rec->Report.PretestBad = 17;
  rec->Report.SpareBlocks = 230;
  // The bad and spare block counts come from the report part of the record and are printed in
  // decimal, unlike the codes of the failure texts.
  EXPECT_EQ(PassResultText(*rec), "Pass! Firmware : ABCDEFGH \r\nPretest Total FBlock Bad:17, Spare FBlock:230");
}

// Here a one-digit value is filled with a blank: 0x0A becomes " A", where the failure texts would
// print 0A. The two forms must not be merged into one helper without keeping this difference.
TEST(PanelErrorText, EachValueSpacePaddedToTwo) {
  EXPECT_EQ(PanelErrorText(0x0A, 0x05), "Error: A/ 5");
  EXPECT_EQ(PanelErrorText(0xF0, 0x90), "Error:F0/90");
}

// The table is addressed by the operation number itself, starting at 1. The checks at both ends, 1
// and 42, would notice a table shifted by one entry.
TEST(LibraryOperationName, TheDllApiTable) {
  EXPECT_STREQ(LibraryOperationName(1), "Check Run Mode");
  EXPECT_STREQ(LibraryOperationName(7), "Flash Connectivity");
  EXPECT_STREQ(LibraryOperationName(29), "Reset Drive Info");
  EXPECT_STREQ(LibraryOperationName(42), "NVMe Passthrough");
  // Numbers without a name give an empty string and not a null pointer, which EXPECT_STREQ would
  // tell apart.
  EXPECT_STREQ(LibraryOperationName(0), "");
  EXPECT_STREQ(LibraryOperationName(43), "");  // the ROM code tag has a number but no entry
  // 58 is 0x3A, the number of the second bad block count: it does occur as a failure detail, yet
  // has no name in this table.
  EXPECT_STREQ(LibraryOperationName(58), "");
}

}  // namespace
