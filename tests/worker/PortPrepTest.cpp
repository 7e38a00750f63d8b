// Port preparation: run flags and window options of the run's inputs into the record, the
// MP-info builder's result given back and the report stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "WorkerTestSupport.h"
#include "foundation/FileUtils.h"
#include "platform/os/Clock.h"
#include "worker/PortPrep.h"

namespace {

// Checks how a run's inputs end up in one port's record. The tests edit the configuration, the
// settings or the window options, all parts of the same run_, then call SetPortOptionFlags,
// InitPortParameters or StartPortRecord on a fresh record and read its fields back. Some tests
// call SetPortOptionFlags repeatedly on one record, so a value left by the previous call would
// show. GoogleTest builds a new fixture for each test, so edits to run_ do not carry over.
class PortPrep : public ::testing::Test {
 protected:
  // The fixed clock outlives the test that sets it, so it is released here, which also runs after
  // a failed assertion.
  void TearDown() override { plat::SetFixedClock(std::nullopt); }
  RunInputs run_;
  // These references alias parts of run_, so an edit through them is seen by the calls that take
  // run_. run_ must stay declared above them.
  TestProcedureStruct& cfg_ = run_.configuration;
  SYSTEM_INI& sys_ = run_.settings;
  PortRunOptions& o = run_.options;
};

TEST_F(PortPrep, FlagsFromConfigurationAndSettingsAsZeroOrOne) {
  cfg_.DoPretest = 5;  // any non-zero is stored as 1
  cfg_.ProgramISP = 1;
  cfg_.DoQC = 0;
  // Choices and sizes are copied as numbers: 3 stays 3, where the flag DoPretest turns 5 into 1.
  cfg_.PretestOption = 3;
  cfg_.PCIeLaneIndex = 2;
  cfg_.RdtReadRun = 1;
  cfg_.ClearCopyCompare = 1;
  cfg_.MB = 77;
  sys_.EnableDebugLog = 1;
  sys_.Quellon = 1;
  sys_.RDTResultSize = 320;
  sys_.StatusBinSize = 2;
  sys_.HasRomCodeTag = 1;
  // The record is for port 3, which makes ports[3] the slot whose device number must arrive.
  auto rec = wtest::NewRecord(3);
  rec->DoQC = 1;  // left over from an earlier run
  o.portsPerTester = 12;
  o.qcRun = true;
  run_.ports[3].deviceNumber = 7;
  run_.ports[4].deviceNumber = 8;  // another port's slot
  SetPortOptionFlags(*rec, run_);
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
  o.flashPartName = std::string(300, 'F');
  SetPortOptionFlags(*rec, run_);
  EXPECT_EQ(std::strlen(rec->FlashPartName), 255u);
  o.flashPartName = "B27B";
  SetPortOptionFlags(*rec, run_);
  EXPECT_STREQ(rec->FlashPartName, "B27B");
  // Starts at 4, the length of "B27B", so the terminator and every byte of the former 255
  // characters must be zero.
  for (size_t i = 4; i < sizeof rec->FlashPartName; ++i) ASSERT_EQ(rec->FlashPartName[i], 0);
}

TEST_F(PortPrep, PsidSetOptionRules) {
  auto rec = wtest::NewRecord();
  o.oemSecurityIndex = 1;
  sys_.AutoBarCode = 1;  // button hidden, barcode off, automatic barcode on
  SetPortOptionFlags(*rec, run_);
  EXPECT_EQ(rec->PsidSetOption, 1);
  o.oemSecurityIndex = 0;
  SetPortOptionFlags(*rec, run_);
  EXPECT_EQ(rec->PsidSetOption, 0) << "no OEM security chosen";
  sys_.AutoBarCode = 0;
  o.oemSecurityIndex = 2;
  o.psidSetChecked = true;
  SetPortOptionFlags(*rec, run_);
  EXPECT_EQ(rec->PsidSetOption, 0) << "checked but the button hidden";
  o.psidSetButtonVisible = true;
  SetPortOptionFlags(*rec, run_);
  EXPECT_EQ(rec->PsidSetOption, 1);
}

TEST_F(PortPrep, WindowOptionsAsValues) {
  auto rec = wtest::NewRecord();
  o.slcNsPercentageText = "30%";
  o.msidText = "0123456789ABCDEFGHIJ";
  o.formatShown = true;
  o.ntfsChecked = true;
  o.formatVolumeLabel = "DATA";
  SetPortOptionFlags(*rec, run_);
  EXPECT_EQ(rec->SlcNsPercentageChoice, 30);
  EXPECT_STREQ(rec->MsidText, "0123456789ABCDEF") << "first 16 characters";
  EXPECT_EQ(rec->FormatOption, 1);
  EXPECT_EQ(rec->FormatNtfsOption, 1);
  EXPECT_STREQ(rec->FormatVolumeLabel, "DATA");
  // Text without a number and a number above 100 both end as 100, replacing the 30 stored before.
  o.slcNsPercentageText = "abc";
  SetPortOptionFlags(*rec, run_);
  EXPECT_EQ(rec->SlcNsPercentageChoice, 100);
  o.slcNsPercentageText = "130%";
  SetPortOptionFlags(*rec, run_);
  EXPECT_EQ(rec->SlcNsPercentageChoice, 100);
}

TEST_F(PortPrep, AFailedBuildIsGivenBackWithTheRunsSerialNumberUnchanged) {
  // No firmware set loaded: the builder refuses the port.
  auto rec = wtest::NewRecord(2);
  // The same number must come back as nextSnStart, so a refused port uses up no serial number.
  run_.mpInfo.snStart = "AA0000000009";
  SerialLedger ledger;
  const PortPreparation prep = InitPortParameters(*rec, run_, ledger);
  EXPECT_EQ(prep.result, kMpInfoPortFailed);
  EXPECT_EQ(prep.serialNumber, "");
  EXPECT_EQ(prep.nextSnStart, "AA0000000009");
}

TEST_F(PortPrep, StartPortRecordStampsAClearedReport) {
  plat::LocalTime t{2021, 3, 4, 5, 6, 7, 8, 4};
  plat::SetFixedClock(t);
  auto rec = wtest::NewRecord(9);
  // Leftovers of an earlier report: the text and the result must be cleared, while the identity
  // fields set below must be copied in.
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
  // The 23 characters are cut to 20, and the comparison needs a terminator after them.
  EXPECT_STREQ(rec->Report.SerialNumber, "SERIAL-1234567890ABC");
  EXPECT_STREQ(rec->Report.Ppid, "PPID");
  // Compares five characters only, so nothing is asked of what follows the name.
  EXPECT_EQ(std::string(rec->Report.ModelName, 5), "Model");
  EXPECT_EQ(rec->Report.Guid[0], 0x42);
}

}  // namespace
