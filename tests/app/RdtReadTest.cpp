// Reading the drives' RDT reports from the RDTResult page of the real main window offscreen:
// the store road (a read run over every port that fills the result store, powers the fixture
// off and offers "Power On."), "One Button Show RDT", a read run that finds no drive, the
// direct road through the pretest library with each of its texts, and the debug read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Mp4817lvu.h"
#include "app/StationFixture.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "firmware/RdtReport.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "fixture/Slotwatch.h"
#include "foundation/TextUtils.h"
#include "results/RdtResultPage.h"
#include "results/RdtResultStore.h"
#include "worker/PortRecord.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFixed = 0x28000;

// The PCIe fixture with drives in the given extra; every drive holds an RDT report unless
// its own lines say otherwise.
std::string MachineIni(const std::string& populated, const std::string& extra = "") {
  return "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=" + populated +
         "\nDriver=Miniport\nSystemLetter=C\n\n[Defaults]\nModel=QN4817LV NVMe SSD 512GB\n"
         "Firmware=SIM10000\nCapacity=512GB\nVendor.RdtReport=1\n\n" + extra;
}

// A drive answers while its slot has power.
bool Answers(int port) {
  QN4817LV* dev = PortSlotTable[port].device;
  std::vector<uint8_t> id(4096);
  return dev && dev->Identify(id.data(), 0, true) == 1;
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

std::string Screenshot(const char* name) {
  fs::create_directories(fktest::BuildDir() / "screenshots");
  return (fktest::BuildDir() / "screenshots" / name).string();
}

class RdtRead : public apptest::Station {
 protected:
  void Machine(const std::string& ini) { dir_.Write("machine/Station.ini", ini); }
  TRdtResultPage& Page() { return *form_->RdtPage(); }
  std::string ResultText() { return Page().Edit_RDTResult->Text(); }
  // Selects the port's entry of the page's list.
  bool SelectPort(int port) {
    TComboBox* list = Page().ComboBox_RDTDiskIndex;
    for (int i = 0; i < list->Items()->Count(); ++i)
      if (PortIndexFromText(list->Items()->Get(i), FixtureKind(0)) == port) {
        list->SetItemIndex(i);
        return true;
      }
    return false;
  }
  bool ReadRunOver() {
    return apptest::RunLoopUntil(*form_, [&] {
      return !TestProcedure.RdtReadRun && !form_->RunInProgress() && !form_->TM_WaitInitializeCardFinish->Enabled();
    });
  }
  void ShowRdtPage() {
    form_->PC_Main->SetActivePage(form_->TS_RDTResult);
    form_->PC_MainChange(form_->PC_Main);
  }
};

TEST_F(RdtRead, StoreRoadReadsEveryPortIntoTheStoreAndPowersOff) {
  // Slot 3 holds no drive: no worker, its slot stays zero.
  Machine(MachineIni("0-2,4-11"));
  NoWaits();
  SetKey("OPTION", "EnRDTCHCETH", "1");
  SetKey("OPTION", "RdtChCeThInMPInfo", "0");
  TMainForm* f = StartWindow();
  ASSERT_EQ(SystemIni.ReadRDTThenPowerOff, 1) << "the kit's store road";
  ASSERT_TRUE(f->RdtResults.HasReports() && f->RdtResults.HasThresholds());
  ShowRdtPage();
  ASSERT_EQ(Page().ComboBox_RDTDiskIndex->Items()->Count(), 11);
  ASSERT_TRUE(SelectPort(4));
  f->RdtResults.Status(3).StatusCode = 9;  // left from before: cleared by the read

  f->Button_ShowRDTResult->Click();
  EXPECT_EQ(f->Button_PowerOnRDTPage->Caption(), "Power On.");
  ASSERT_TRUE(ReadRunOver()) << apptest::RunProgress(*f);

  for (int p = 0; p < kMainPorts; ++p) {
    SCOPED_TRACE(p);
    const uint8_t* report = f->RdtResults.Report(p);
    const uint8_t* thresholds = f->RdtResults.Thresholds(p);
    if (p == 3) {
      EXPECT_TRUE(AllZero(report, kFixed));
      EXPECT_TRUE(AllZero(thresholds, kRdtThresholdBytes));
      EXPECT_EQ(f->RdtResults.Status(p).StatusCode, 0);
      continue;
    }
    EXPECT_TRUE(CheckRDTSignature(report));
    EXPECT_TRUE(IsRDTFinished(report));
    EXPECT_EQ(f->RdtResults.Status(p).StatusCode, 0) << f->RdtResults.Status(p).FailureText;
    // The thresholds the report keeps at 16288.
    EXPECT_EQ(std::vector<uint8_t>(thresholds, thresholds + 48), std::vector<uint8_t>(report + 16288, report + 16336));
    EXPECT_NE(thresholds[0], 0);
  }
  // Powered off, "Power On." offered, the selected port shown from the store.
  EXPECT_EQ(TestProcedure.RdtReadRun, 0);
  EXPECT_EQ(f->RdtReadFinished, 1);
  EXPECT_EQ(f->RdtPowerOnPending, 1);
  EXPECT_TRUE(f->Button_PowerOnRDTPage->Enabled());
  EXPECT_EQ(f->Button_PowerOnRDTPage->Caption(), "Power On.");
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Visible());
  EXPECT_TRUE(f->Button_SaveRDTResult->Enabled());
  EXPECT_FALSE(Answers(0)) << "the fixture is off";
  EXPECT_EQ(ResultText(), "RDT Pass");
  EXPECT_TRUE(f->GrabToPng(Screenshot("rdt-page-store-read.png")));
  // Showing a port from the store needs no drive.
  ASSERT_TRUE(SelectPort(0));
  Page().ComboBox_RDTDiskIndexChange(Page().ComboBox_RDTDiskIndex);
  EXPECT_EQ(ResultText(), "RDT Pass");
}

TEST_F(RdtRead, WithAFixtureTheLibraryReadSendsNoReset) {
  // A reset would fail; with the fixture present none is sent, so the read is usable.
  Machine(MachineIni("0", "[Slot0]\nFault1 = lib:ZyrPtestResetDrive status=00/1D\n"));
  NoWaits();
  TMainForm* f = StartWindow();
  ShowRdtPage();
  f->Button_ShowRDTResult->Click();
  ASSERT_TRUE(ReadRunOver());
  EXPECT_EQ(f->RdtResults.Status(0).StatusCode, 0) << f->RdtResults.Status(0).FailureText;
  EXPECT_TRUE(CheckRDTSignature(f->RdtResults.Report(0)));
}

TEST_F(RdtRead, OneButtonTakesTheStoreRoadAndWritesEveryPortsText) {
  Machine(MachineIni("0-1"));
  NoWaits();
  SetKey("OPTION", "ReadRDTThenPowerOff", "0");
  SetKey("OPTION", "ShowOneButtonShowRDTResult", "1");
  TMainForm* f = StartWindow();
  ASSERT_FALSE(f->RdtResults.HasReports()) << "not allocated at start without the store road";
  ShowRdtPage();
  f->Button_OneButtonRDTResult->Click();
  EXPECT_FALSE(f->Button_OneButtonRDTResult->Enabled());
  ASSERT_TRUE(ReadRunOver());
  EXPECT_EQ(SystemIni.ReadRDTThenPowerOff, 1) << "turned on in memory";
  ASSERT_TRUE(f->RdtResults.HasReports());
  EXPECT_TRUE(CheckRDTSignature(f->RdtResults.Report(0)));
  EXPECT_TRUE(CheckRDTSignature(f->RdtResults.Report(1)));
  EXPECT_EQ(f->OneButtonRdtRun, 0);
  EXPECT_TRUE(f->Button_OneButtonRDTResult->Enabled());
  EXPECT_TRUE(f->GroupBox_PCIeTesterPowerRDTPage->Visible());
  EXPECT_FALSE(f->Button_PowerOffRDTPage->Visible());
  for (int p = 0; p < 2; ++p) {
    const std::string path = Page().PageTextPath(p);
    ASSERT_FALSE(path.empty()) << p;
    EXPECT_TRUE(fs::exists(plat::ResolvePath(path))) << path;
  }
  plat::IniFile ini(dir_.str() + "System.ini");
  EXPECT_EQ(ini.ReadString("OPTION", "ReadRDTThenPowerOff", ""), "0") << "System.ini keeps its key";
}

// A read run whose Start finds nothing to read: no port chosen, or the drives gone so that
// the library's scan finds none.
class RdtReadNothing : public RdtRead, public ::testing::WithParamInterface<bool> {};

TEST_P(RdtReadNothing, AReadRunWithoutDrivesRestoresThePage) {
  Machine(MachineIni("0-1"));
  NoWaits();
  TMainForm* f = StartWindow();
  ShowRdtPage();
  ASSERT_EQ(Page().ComboBox_RDTDiskIndex->Items()->Count(), 2);
  if (GetParam())
    TesterPowerOffSequence();  // the list still names them
  else
    SelectedPortMask = 0;
  f->Button_ShowRDTResult->Click();
  ASSERT_TRUE(ReadRunOver());
  EXPECT_EQ(TestProcedure.RdtReadRun, 0);
  EXPECT_EQ(Workers(), 0);
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Visible());
  EXPECT_TRUE(f->Button_SaveRDTResult->Enabled());
  EXPECT_TRUE(f->Button_PowerOnRDTPage->Enabled());
  EXPECT_TRUE(f->PL_FormBase->Enabled());
}
INSTANTIATE_TEST_SUITE_P(Roads, RdtReadNothing, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DrivesGone" : "NoPortChosen"; });

// The direct road: slot 0 a report, extra 1..8 the library's check failing with detail
// 1..7 and 9, slot 9 a drive without a report.
const char* const kDirectTexts[] = {
    "RDT Pass",
    "Seed Table Error",
    "Cannot Find RDT Block",
    "Read RDT Result Vendor Command Fail",
    "Read Ram Fail in Step1",
    "Read Ram Fail in Step2",
    "Read Ram Fail in Step3",
    "Read Ram Fail in Step4",
    "(0x09) : Unknown Fail",
    "Cannot Find RDT Block",
};

TEST_F(RdtRead, DirectRoadShowsTheReportOrWhyNot) {
  std::string extra;
  for (int p = 1; p <= 8; ++p)
    extra += "[Slot" + std::to_string(p) + "]\nFault1 = lib:ZyrPtestCheckRDTReport status=00/0" +
             std::to_string(p == 8 ? 9 : p) + "\n\n";
  extra += "[Slot9]\nVendor.RdtReport=0\n";
  Machine(MachineIni("0-9", extra));
  NoWaits();
  SetKey("OPTION", "ReadRDTThenPowerOff", "0");
  TMainForm* f = StartWindow();
  ShowRdtPage();
  for (int p = 0; p <= 9; ++p) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(SelectPort(p));
    f->Button_ShowRDTResult->Click();
    EXPECT_EQ(ResultText(), kDirectTexts[p]);
    EXPECT_EQ(Page().Edit_RDTResult->Font()->Color(), p == 0 ? clGreen : clRed);
    EXPECT_TRUE(f->Button_ShowRDTResult->Enabled());
    EXPECT_EQ(f->Button_ShowRDTResult->Caption(), "Show Result");
    if (p == 2) {
      EXPECT_TRUE(f->GrabToPng(Screenshot("rdt-page-direct-read-failed.png")));
    }
  }
  EXPECT_FALSE(f->RdtResults.HasReports()) << "the direct road writes nothing into the store";
  EXPECT_TRUE(fs::exists(dir_.path() / "RDT File" / "DBG" / "Param.bin"));
  EXPECT_TRUE(fs::exists(dir_.path() / "RDT File" / "DBG" / "CardMode.bin"));

  // A port whose device has gone: the standard box.
  ClearRecentMessages();
  PortSlotTable[0].device = nullptr;
  ASSERT_TRUE(SelectPort(0));
  f->Button_ShowRDTResult->Click();
  EXPECT_TRUE(Said("Disk is null, maybe disconnect, please rescan again")) << Messages();
  EXPECT_EQ(ResultText(), "");
}

TEST_F(RdtRead, DebugReadWritesTheRdtAreaAndIsRefusedDuringARun) {
  Machine(MachineIni("0-1"));
  NoWaits();
  SetKey("OPTION", "RDTResultSize", "160");
  TMainForm* f = StartWindow();
  ShowRdtPage();
  ASSERT_TRUE(SelectPort(0));
  ASSERT_NE(f->Button1, nullptr);
  EXPECT_EQ(f->Button1->Caption(), "RDT Read");
  const fs::path temp = dir_.path() / "RDT File" / "tempRDT.bin";
  f->Button1->Click();
  ASSERT_TRUE(fs::exists(temp)) << ResultText();
  EXPECT_EQ(fs::file_size(temp), 160u * 1024);
  std::ifstream in(temp, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  EXPECT_EQ(std::string(head, 4), "RDT@");
  EXPECT_EQ(ResultText(), "RDT Read: RDT File\\tempRDT.bin written");

  // An area smaller than a page can never be filled: refused, nothing written.
  fs::remove(temp);
  SystemIni.RDTResultSize = 8;
  f->Button1->Click();
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(ResultText(), "RDT Read: page size or RDTResultSize refused");
  SystemIni.RDTResultSize = 160;

  // During a run nothing is sent.
  fs::remove(temp);
  SetRunningPortBit(1);
  f->Button1->Click();
  EmptyRunningPortMask();
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(ResultText(), "RDT Read refused: a run is in progress");
  EXPECT_EQ(Page().Edit_RDTResult->Font()->Color(), clRed);
}

}  // namespace
