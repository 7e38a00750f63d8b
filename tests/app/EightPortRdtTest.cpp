// The eight-port RDT page on the real main window offscreen: Scan Drive marks the ports, All
// Port Detail writes each ready port's memo from the result store (and ends its wait when no
// read run comes), the blinking label, and Clear Smart runs a Clear SMART run and leaves the
// Clear SMART switch as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/RdtReport.h"
#include "platform/os/IniFile.h"
#include "results/EightPortRdtText.h"
#include "fixture/PortMap.h"

namespace fs = std::filesystem;

namespace {

// Builds a report whose non-zero values are mostly different from each other, so that two swapped
// fields show up in the expected text. Whatever is not set stays zero, and a zero threshold is
// printed as "Don't care".
std::vector<uint8_t> Report(uint16_t errorBits) {
  std::vector<uint8_t> r(kRdtReportBytes, 0);
  std::memcpy(r.data(), "RDT@", 4);
  r[4] = 0x20, r[5] = 0x19, r[6] = 0x12, r[7] = 0x26;
  r[8] = 1, r[9] = 48;
  // Copied as two bytes in the machine's own order; on a little-endian machine 0x00C0 is stored as
  // C0 00.
  std::memcpy(r.data() + 10, &errorBits, 2);
  r[12] = 1, r[14] = 61;
  // Total 9, erase 2, program 3 and read 4. The summary prints program before erase, so its order
  // differs from the order in the buffer.
  r[32] = 9, r[34] = 2, r[36] = 3, r[38] = 4;
  // Byte 657 holds the mode bits: 0x05 is binary 101, printed as erase enabled, program disabled
  // and read enabled. Among the others, 40 and 90 are the SLC and TLC ECC thresholds, 80 the
  // temperature and 12 the erase threshold.
  r[656] = 2, r[657] = 0x05, r[660] = 7, r[661] = 40, r[662] = 90, r[663] = 80, r[666] = 12, r[688] = 4;
  return r;
}

class EightPort : public apptest::Station {
 protected:
  // Both keys are written before StartWindow, so the window comes up with them. The value 1 for
  // ReadRDTThenPowerOff selects the road through the result store.
  TMainForm* Open() {
    NoWaits();
    SetKey("FUNCTION", "ENABL8PortRDT", "1");
    SetKey("OPTION", "ReadRDTThenPowerOff", "1");
    TMainForm* f = StartWindow();
    f->PC_Main->SetActivePage(f->TS_8PortRdtInfo);
    f->PC_MainChange(f->PC_Main);
    return f;
  }
  // `port` counts from 0. The lines are read through form_, so a window must be open.
  std::vector<std::string> Memo(int port) const { return form_->MM_8PRdtPor[size_t(port)]->Lines()->ToVector(); }
};

// Needs no window: both functions work from the report bytes alone. The error bits 0x00C0 are 0x40
// and 0x80, one for each of the two reasons in the first line.
TEST(EightPortText, SummaryAndSettingsLines) {
  bool failed = false;
  const std::vector<uint8_t> r = Report(0x00C0);
  const std::vector<std::string> summary = RdtSummaryLines(r.data(), &failed);
  EXPECT_TRUE(failed);
  // The literal is split before the last "C" because a hex escape takes every hex digit that
  // follows, and "C" is one.
  EXPECT_EQ(summary, (std::vector<std::string>{
                         "RDT Fail(0x00C0) : Program fail count over TH,Read fail count over TH,",
                         "RDT total fail count : 9", "RDT program fail count : 3", "RDT erase fail count : 2",
                         "RDT read fail count : 4", "Total Time:1:01:01", "Max Temp.:48\xA1\x43" "C"}));
  const std::vector<std::string> settings = RdtSettingsLines(r.data());
  EXPECT_EQ(settings, (std::vector<std::string>{
                          "Ref Mode : ", "SLC loop : 2", "SLC ECC threshold : 40 bits", "TLC loop : 4",
                          "TLC ECC threshold : 90 bits", "Erase mode : Enable", "Program mode : Disable",
                          "Read mode : Enable", "Test mode : One block write/read",
                          "Temperature threshold : 80\xA1\x43" "C", "Total fail threshold : Don't care",
                          "Erase fail threshold : 12 counts", "Program fail threshold : Don't care",
                          "Read fail threshold : Don't care"}));
  // `failed` is still true from the report above, so the check after this call proves that a pass
  // writes false into it.
  EXPECT_EQ(RdtSummaryLines(Report(0).data(), &failed)[0], "RDT Pass");
  EXPECT_FALSE(failed);
}

TEST_F(EightPort, AllPortDetailFillsTheReadyPortsFromTheStore) {
  TMainForm* f = Open();
  ASSERT_TRUE(f->RdtResults.AllocateReports());
  // The read run stands in here: it fills the store and says it has finished.
  f->Button_ShowRDTResult->OnClick = [f](TObject*) {
    const std::vector<uint8_t> r = Report(0x00C0);
    std::memcpy(f->RdtResults.Report(0), r.data(), r.size());
    // This flag is what ends the page's wait; the click further down returns with the memos
    // already written.
    f->RdtReadFinished = 1;
  };
  f->BTN_8PortReadRdt->Click();
  const std::vector<std::string> m = Memo(0);
  // Stops the test before the indexed lines below could run past the end of a short memo.
  ASSERT_GE(m.size(), 10u);
  EXPECT_EQ(m[0], "****************");
  EXPECT_EQ(m[1], "RDT Version:S1226");
  EXPECT_EQ(m[2].rfind("SN:SIM", 0), 0u) << m[2];
  EXPECT_EQ(m[3], "RDT Fail(0x00C0) : Program fail count over TH,Read fail count over TH,");
  EXPECT_EQ(f->MM_8PRdtPor[0]->Font()->Color(), clRed);
  // Only port 0's report was filled, so port 1 is ready but has no result to show.
  EXPECT_EQ(Memo(1), (std::vector<std::string>{"****************", "RDT Result not found"}));
  EXPECT_EQ(f->EDT_8PRdtPor[0]->Text(), "                  Ready");
  EXPECT_TRUE(f->BTN_8PortReadRdt->Enabled());
  EXPECT_FALSE(f->TM_8PortRdtReading->Enabled());
  // The flag is back at 0; left at 1 it would look like the end of a run that the next read has
  // not had yet.
  EXPECT_EQ(f->RdtReadFinished, 0);
  const fs::path dir = fktest::BuildDir() / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(f->GrabToPng((dir / "8P_RDT_Result.png").string()));
}

TEST_F(EightPort, TheWaitEndsWhenNoReadRunComes) {
  struct Case {
    const char* name;
    const char* readThenPowerOff;
  };
  for (const Case c : {Case{"store road without a run", "1"}, Case{"direct road", "0"}}) {
    TMainForm* f = Open();
    // Set after Open, which writes the key as 1, so this assignment decides which road the case
    // takes.
    SystemIni.ReadRDTThenPowerOff = c.readThenPowerOff[0] == '1';
    int reads = 0;
    // Counts the request but never sets RdtReadFinished, so the wait has to end by itself. The
    // handler refers to `reads`, which is why the window is closed within the same pass of the
    // loop.
    f->Button_ShowRDTResult->OnClick = [&](TObject*) { ++reads; };
    f->BTN_8PortReadRdt->Click();
    EXPECT_EQ(reads, 1) << c.name;
    EXPECT_EQ(Memo(0), (std::vector<std::string>{"****************", "RDT Result not read"})) << c.name;
    EXPECT_TRUE(f->BTN_8PortReadRdt->Enabled()) << c.name;
    bool canClose = true;
    // canClose starts true and the handler refuses by clearing it, so a read still counted as
    // running would show here.
    f->FormCloseQuery(f, canClose);
    EXPECT_TRUE(canClose) << c.name;
    CloseWindow();
  }
}

TEST_F(EightPort, TheReadingLabelBlinks) {
  TMainForm* f = Open();
  f->EightPortBlinkCount = 0;
  // The handler is called directly, so no real time passes. The first tick hides the label and the
  // second shows it with one dot; with the 14 below that makes 16 ticks, after which the counter
  // is 0 and the dots are gone.
  f->TM_8PortRdtReadingTimer(f);
  EXPECT_FALSE(f->LV_8PortRdtReading->Visible());
  f->TM_8PortRdtReadingTimer(f);
  EXPECT_EQ(f->LV_8PortRdtReading->Caption(), "Reading.");
  EXPECT_TRUE(f->LV_8PortRdtReading->Visible());
  for (int i = 0; i < 14; ++i) f->TM_8PortRdtReadingTimer(f);
  EXPECT_EQ(f->EightPortBlinkCount, 0);
  EXPECT_EQ(f->LV_8PortRdtReading->Caption(), "Reading");
}

TEST_F(EightPort, ClearSmartRunsAndLeavesTheSwitchOffAgain) {
  FirmwareSidePretest();
  TMainForm* f = Open();
  ASSERT_FALSE(f->CheckBox_ClearSmart->Checked());
  f->BTN_ClearSmart->Click();
  EXPECT_EQ(Memo(0), (std::vector<std::string>{"Clear Smart Down!!"}));
  EXPECT_FALSE(f->CheckBox_ClearSmart->Checked());
  EXPECT_EQ(SystemIni.DoClearSmart, 0);
  EXPECT_EQ(SystemIni.ENABLECLEARSMARTFEATURE, 0);
  plat::IniFile ini(dir_.str() + "System.ini");
  // The default of -1 differs from the expected 0, so a missing key fails the test.
  EXPECT_EQ(ini.ReadInteger("OPTION", "DoClearSmart", -1), 0);
  EXPECT_TRUE(f->BTN_ClearSmart->Enabled());
  // 0xFFF is twelve set bits, one for each port.
  EXPECT_EQ(f->LastRunPortMask, 0xFFFu) << "every port ran";
}

TEST_F(EightPort, ARefusedClearSmartRunEndsItsWaitAndSaysSo) {
  TMainForm* f = Open();
  f->BTN_MultiDeviceStart2->OnClick = [](TObject*) {};  // Start refuses
  f->BTN_ClearSmart->Click();
  // Getting here at all shows that the wait ended, and the text differs from the one after a real
  // run, so the operator can tell them apart.
  EXPECT_EQ(Memo(0), (std::vector<std::string>{"Clear Smart not run"}));
  EXPECT_FALSE(f->CheckBox_ClearSmart->Checked());
  EXPECT_EQ(SystemIni.DoClearSmart, 0);
  EXPECT_TRUE(f->BTN_ClearSmart->Enabled());
}

}  // namespace
