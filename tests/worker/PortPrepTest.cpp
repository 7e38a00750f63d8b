// Port preparation: run flags and window options into the record, the MP-info builder on
// copies of the settings, the report stamp, and the production-log line across midnight.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "WorkerTestSupport.h"
#include "foundation/FileUtils.h"
#include "platform/os/Clock.h"
#include "worker/PortPrep.h"

namespace {

class PortPrep : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearTestProcedure(TestProcedure);
    SystemIni = SYSTEM_INI{};
  }
  void TearDown() override {
    ClearTestProcedure(TestProcedure);
    SystemIni = SYSTEM_INI{};
    SetMpInfoBuilder(nullptr);
    SetReportLineAppender(nullptr);
    plat::SetFixedClock(std::nullopt);
  }
};

TEST_F(PortPrep, FlagsFromConfigurationAndSettingsAsZeroOrOne) {
  TestProcedure.DoPretest = 5;  // any non-zero is stored as 1
  TestProcedure.ProgramISP = 1;
  TestProcedure.DoQC = 0;
  TestProcedure.PretestOption = 3;
  TestProcedure.PCIeLaneIndex = 2;
  TestProcedure.RdtReadRun = 1;
  TestProcedure.ClearCopyCompare = 1;
  TestProcedure.MB = 77;
  SystemIni.EnableDebugLog = 1;
  SystemIni.Quellon = 1;
  SystemIni.RDTResultSize = 320;
  SystemIni.StatusBinSize = 2;
  SystemIni.HasRomCodeTag = 1;
  auto rec = wtest::NewRecord(3);
  rec->DoQC = 1;  // left over from an earlier run
  PortRunOptions o;
  o.portsPerTester = 12;
  o.qcRun = true;
  o.deviceNumber = 7;
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(rec->DoPretest, 1);
  EXPECT_EQ(rec->ProgramISP, 1);
  EXPECT_EQ(rec->DoQC, 0);
  EXPECT_EQ(rec->RdtReadRun, 1);
  EXPECT_EQ(rec->PretestOption, 3);
  EXPECT_EQ(rec->PcieLaneIndex, 2);
  EXPECT_EQ(rec->EnableDebugLog, 1);
  EXPECT_EQ(rec->QuellonMode, 1);
  EXPECT_EQ(rec->RdtResultSizeKB, 320);
  EXPECT_EQ(rec->StatusBinSizeMB, 2);
  EXPECT_EQ(rec->RomCodeTagAvailable, 1);
  EXPECT_EQ(rec->PortsPerTester, 12);
  EXPECT_EQ(rec->QcOnlyRun, 1);
  EXPECT_EQ(rec->DeviceNumber, 7);
  EXPECT_EQ(rec->CopyCompareSettings[0], 1);
  EXPECT_EQ(rec->CopyCompareSettings[4], 77);
}

TEST_F(PortPrep, FlashPartNameCutTo255AndNoTraceOfALongerOne) {
  auto rec = wtest::NewRecord();
  PortRunOptions o;
  o.flashPartName = std::string(300, 'F');
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(std::strlen(rec->FlashPartName), 255u);
  o.flashPartName = "B27B";
  SetPortOptionFlags(*rec, o);
  EXPECT_STREQ(rec->FlashPartName, "B27B");
  for (size_t i = 4; i < sizeof rec->FlashPartName; ++i) ASSERT_EQ(rec->FlashPartName[i], 0);
}

TEST_F(PortPrep, PsidSetOptionRules) {
  auto rec = wtest::NewRecord();
  PortRunOptions o;
  o.oemSecurityIndex = 1;
  SystemIni.AutoBarCode = 1;  // button hidden, barcode off, automatic barcode on
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(rec->PsidSetOption, 1);
  o.oemSecurityIndex = 0;
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(rec->PsidSetOption, 0) << "no OEM security chosen";
  SystemIni.AutoBarCode = 0;
  o.oemSecurityIndex = 2;
  o.psidSetChecked = true;
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(rec->PsidSetOption, 0) << "checked but the button hidden";
  o.psidSetButtonVisible = true;
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(rec->PsidSetOption, 1);
}

TEST_F(PortPrep, WindowOptionsAsValues) {
  auto rec = wtest::NewRecord();
  PortRunOptions o;
  o.slcNsPercentageText = "30%";
  o.msidText = "0123456789ABCDEFGHIJ";
  o.formatShown = true;
  o.ntfsChecked = true;
  o.formatVolumeLabel = "DATA";
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(rec->SlcNsPercentageChoice, 30);
  EXPECT_STREQ(rec->MsidText, "0123456789ABCDEF") << "first 16 characters";
  EXPECT_EQ(rec->FormatOption, 1);
  EXPECT_EQ(rec->FormatNtfsOption, 1);
  EXPECT_STREQ(rec->FormatVolumeLabel, "DATA");
  o.slcNsPercentageText = "abc";
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(rec->SlcNsPercentageChoice, 100);
  o.slcNsPercentageText = "130%";
  SetPortOptionFlags(*rec, o);
  EXPECT_EQ(rec->SlcNsPercentageChoice, 100);
}

// The builder sees copies taken at the call.
std::string seenModel;
int seenRdtSize = 0;
int CopyingBuilder(PortRecord& rec, const FirmwareImageSet&, TestProcedureStruct cfg, SYSTEM_INI sys) {
  std::strcpy(TestProcedure.ModelName, "changed");  // a later edit of the settings
  seenModel = cfg.ModelName;
  seenRdtSize = sys.RDTResultSize;
  std::strcpy(rec.SerialNumber, "SN0001");
  return 1;
}
int FailingBuilder(PortRecord&, const FirmwareImageSet&, TestProcedureStruct, SYSTEM_INI) { return 0; }

TEST_F(PortPrep, InitPortParametersBuildsFromCopiesAndReturnsTheResult) {
  auto rec = wtest::NewRecord();
  std::strcpy(TestProcedure.ModelName, "Model A");
  SystemIni.RDTResultSize = 160;
  SetMpInfoBuilder(CopyingBuilder);
  EXPECT_NE(InitPortParameters(*rec), 0);
  EXPECT_EQ(seenModel, "Model A");
  EXPECT_EQ(seenRdtSize, 160);
  EXPECT_STREQ(rec->SerialNumber, "SN0001");
  SetMpInfoBuilder(FailingBuilder);
  EXPECT_EQ(InitPortParameters(*rec), 0);
}

TEST_F(PortPrep, StartPortRecordStampsAClearedReport) {
  plat::LocalTime t{2021, 3, 4, 5, 6, 7, 8, 4};
  plat::SetFixedClock(t);
  auto rec = wtest::NewRecord(9);
  std::strcpy(rec->Report.ResultText, "old");
  rec->Report.FinalResult = 1;
  std::strcpy(rec->SerialNumber, "SERIAL-1234567890ABCDEF");  // longer than 20
  std::strcpy(rec->ModelName, "Model");
  std::strcpy(rec->Ppid, "PPID");
  rec->Guid[0] = 0x42;
  StartPortRecord(*rec);
  EXPECT_EQ(rec->Report.Port, 9u);
  EXPECT_EQ(rec->Report.StartTime, t);
  EXPECT_STREQ(rec->Report.ResultText, "");
  EXPECT_EQ(rec->Report.FinalResult, 0);
  EXPECT_STREQ(rec->Report.SerialNumber, "SERIAL-1234567890ABC");
  EXPECT_STREQ(rec->Report.Ppid, "PPID");
  EXPECT_EQ(std::string(rec->Report.ModelName, 5), "Model");
  EXPECT_EQ(rec->Report.Guid[0], 0x42);
}

std::string appendedPath;
uint32_t appendedNumber = 0;
int RecordingAppender(const char* path, const PortRecord& rec) {
  appendedPath = path;
  appendedNumber = rec.Report.Number;
  return 1;
}

TEST_F(PortPrep, FirstLineAfterMidnightStartsTheNewDaysFileBeforeNumbering) {
  SetReportLineAppender(RecordingAppender);
  plat::SetFixedClock(plat::LocalTime{2019, 12, 26, 23, 59, 0, 0, 4});
  LogDay = plat::LocalNow();
  LogLineCounter = 41;
  auto rec = wtest::NewRecord();
  EXPECT_EQ(WriteReportLine(LogFilePath, *rec), 1);
  EXPECT_EQ(appendedNumber, 42u);
  plat::SetFixedClock(plat::LocalTime{2019, 12, 27, 0, 0, 5, 0, 5});
  EXPECT_EQ(WriteReportLine(LogFilePath, *rec), 1);
  EXPECT_EQ(appendedNumber, 1u) << "the new day's file counts from its own lines";
  EXPECT_NE(appendedPath.find("20191227_000.txt"), std::string::npos) << appendedPath;
  EXPECT_EQ(LogDay.day, 27);
}

}  // namespace
