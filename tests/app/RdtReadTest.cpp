// Reading the drives' RDT reports from the RDTResult page of the real main window offscreen:
// the store road (a read run over every port that fills the result store, powers the fixture
// off and offers "Power On."), "One Button Show RDT", a read run that finds no drive, the
// direct road through the pretest library with each of its texts, and the debug read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "platform/os/Debug.h"
#include "pretestlib/Qualbox.h"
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
    form_->PC_Main->SetActivePage(form_->TS_RDT);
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

// A store-road read that leaves the fixture stopped: back on "Main" neither Start nor Power
// Off can be pressed (the panels stay as the read left them), and closing the window powers
// the fixture again, as Stop would.
TEST_F(RdtRead, AReadThatLeftTheFixtureOffHoldsStartAndClosingPowersItAgain) {
  Machine(MachineIni("0-1"));
  NoWaits();
  TMainForm* f = StartWindow();
  ASSERT_TRUE(f->BTN_MultiDeviceStart2->Enabled());
  ShowRdtPage();
  f->Button_ShowRDTResult->Click();
  ASSERT_TRUE(ReadRunOver());
  ASSERT_EQ(f->RdtPowerOnPending, 1);
  ASSERT_FALSE(Answers(0)) << "the read run stopped the fixture";

  const std::string panel = f->Ports[0].SBT_Device->Caption();
  f->PC_Main->SetActivePage(f->TS_MultiDevice);
  f->PC_MainChange(f->PC_Main);
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Visible());
  EXPECT_FALSE(f->BTN_MultiDeviceStart2->Enabled());
  EXPECT_FALSE(f->BTN_PowerOff->Enabled());
  EXPECT_EQ(f->Ports[0].SBT_Device->Caption(), panel);

  TCloseAction action = caHide;
  f->OnClose(f, action);
  EXPECT_TRUE(Answers(0)) << "closing powered the fixture on";
  EXPECT_TRUE(Answers(1));
  delete form_;
  form_ = nullptr;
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
  EXPECT_TRUE(SaidInStandardBox("Disk Null Error", "Disk is null, maybe disconnect, please rescan again"));
  EXPECT_EQ(ResultText(), "");
}

// "RDT Read" shows nothing on the page in any case: what came of it is in the debug log.
// The direct road's library steps before the report check, each failing on its own drive:
// its text with the library's two status bytes, in red, and the status table kept under the
// drive's serial number; a failed reset after a good read keeps it as Status.bin.
TEST_F(RdtRead, EachFailingLibraryStepOfTheDirectRoadNamesItselfAndKeepsTheStatusTable) {
  const struct {
    const char* procedure;
    const char* text;
    bool failFile;  // the status table under the serial number
  } cases[] = {
      {"ZyrDataInVendorCmdReadDriveInfo", "Read Drive Info Fail(0x01/0x05)", true},
      {"ZyrPtestDownloadMpisp", "Download MPISP Fail(0x01/0x05)", true},
      {"ZyrPtestChkGPIOSetting", "Check GPIO Setting Fail(0x01/0x05)", true},
      {"ZyrPtestFlashConnectivityTest", "Check Flash Connectivity Fail(0x01/0x05)", true},
      {"ZyrPtestSetChCeMap", "Gen CH/CE Map Fail(0x01/0x05)", true},
      {"ZyrPtestTranDriveSettingTableToParamTable", "Gen Database to Parameter Fail(0x01/0x05)", true},
      {"ZyrPtestSetCardMode", "Set Card Mode Fail(0x01/0x05)", true},
      {"ZyrPtestTranAdj", "Tran Adj Fail(0x01/0x05)", true},
      {"ZyrPtestResetDrive", "Reset CPU Fail(0x01/0x05)", false},
  };
  std::string extra;
  for (size_t p = 0; p < std::size(cases); ++p)
    extra += "[Slot" + std::to_string(p) + "]\nFault1 = lib:" + cases[p].procedure + " status=01/05\n\n";
  Machine(MachineIni("0-8", extra));
  NoWaits();
  SetKey("OPTION", "ReadRDTThenPowerOff", "0");
  TMainForm* f = StartWindow();
  ShowRdtPage();
  const fs::path dbg = dir_.path() / "RDT File" / "DBG";
  for (int p = 0; p < int(std::size(cases)); ++p) {
    SCOPED_TRACE(cases[p].procedure);
    for (const auto& e : fs::directory_iterator(dbg))
      if (e.path().filename().string().find("Status.bin") != std::string::npos) fs::remove(e.path());
    ASSERT_TRUE(SelectPort(p));
    const std::string label = f->Ports[size_t(p)].LB_Device->Caption();
    const std::string serial = label.substr(label.find("SN:") + 3, 20);
    f->Button_ShowRDTResult->Click();
    EXPECT_EQ(ResultText(), cases[p].text);
    EXPECT_EQ(Page().Edit_RDTResult->Font()->Color(), clRed);
    EXPECT_EQ(fs::exists(dbg / (serial + "_Fail_Status.bin")), cases[p].failFile) << serial;
    EXPECT_EQ(fs::exists(dbg / "Status.bin"), !cases[p].failFile);
  }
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
  auto press = [&] {
    Page().Edit_RDTResult->SetText("");
    ClearRecentMessages();
    plat::ClearRecentDebugLines();
    f->Button1->Click();
    const std::vector<std::string> log = plat::RecentDebugLines();
    EXPECT_EQ(ResultText(), "") << "nothing on the page";
    EXPECT_TRUE(RecentMessages().empty()) << Messages();
    return log.empty() ? std::string() : log.back();
  };
  EXPECT_EQ(press(), "RDT Read: RDT File\\tempRDT.bin written");
  ASSERT_TRUE(fs::exists(temp));
  EXPECT_EQ(fs::file_size(temp), 160u * 1024);
  std::ifstream in(temp, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  EXPECT_EQ(std::string(head, 4), "RDT@");

  // An area smaller than a page can never be filled: refused, nothing written.
  fs::remove(temp);
  SystemIni.RDTResultSize = 8;
  EXPECT_EQ(press(), "RDT Read: page size or RDTResultSize refused");
  EXPECT_FALSE(fs::exists(temp));
  SystemIni.RDTResultSize = 160;

  // During a run nothing is sent.
  fs::remove(temp);
  SetRunningPortBit(1);
  EXPECT_EQ(press(), "RDT Read refused: a run is in progress");
  EmptyRunningPortMask();
  EXPECT_FALSE(fs::exists(temp));
}

// The direct road: a library scan that finds nothing and a port the library does not list
// end the read without a text; a failed close of the library's drives is a red text.
TEST_F(RdtRead, DirectRoadEndsSilentlyWithoutTheLibrarysDriveAndSaysAFailedClose) {
  Machine(MachineIni("0-1", "[Slot1]\nVendor.RdtReport=0\n"));
  NoWaits();
  SetKey("OPTION", "ReadRDTThenPowerOff", "0");
  TMainForm* f = StartWindow();
  ShowRdtPage();
  auto read = [&](int port) {
    EXPECT_TRUE(SelectPort(port));
    Page().Edit_RDTResult->SetText("left from before");
    ClearRecentMessages();
    f->Button_ShowRDTResult->Click();
    EXPECT_TRUE(RecentMessages().empty()) << Messages();
    return ResultText();
  };
  {
    SCOPED_TRACE("a port the library does not list");
    const uint32_t id = PortSlotTable[0].locationId;
    PortSlotTable[0].locationId = 0xDEAD0000u;
    EXPECT_EQ(read(0), "");
    PortSlotTable[0].locationId = id;
  }
  {
    SCOPED_TRACE("a failed close after a failed report check");
    const auto close = QualboxProc.ZyrNVMeClosePCIeDrive;
    QualboxProc.ZyrNVMeClosePCIeDrive = [](uint8_t*) -> uint8_t { return 0; };
    EXPECT_EQ(read(1), "ZyrNVMeClosePCIeDrive Fail");
    EXPECT_EQ(Page().Edit_RDTResult->Font()->Color(), clRed);
    QualboxProc.ZyrNVMeClosePCIeDrive = close;
    std::vector<uint8_t> status(1024000, 0);
    close(status.data());  // the drives the failed close left open
  }
  {
    SCOPED_TRACE("a library scan that finds no drive");
    const auto open = QualboxProc.ZyrNVMeOpenPCIeDrive;
    QualboxProc.ZyrNVMeOpenPCIeDrive = [](DriveHandleInfo*, uint8_t* count, uint8_t*) -> uint8_t {
      *count = 0;
      return 1;
    };
    EXPECT_EQ(read(0), "");
    QualboxProc.ZyrNVMeOpenPCIeDrive = open;
  }
}

// The number of bad-block lines in each block of the memo (a block starts at its heading).
std::vector<int> MemoBlockSizes(TRdtResultPage& page) {
  std::vector<int> sizes;
  TStrings* l = page.MM_RdtBadInfo->Lines();
  for (int i = 0; i < l->Count(); ++i) {
    const std::string s = l->Get(i);
    if (s.rfind("Fail type", 0) == 0) sizes.push_back(0);
    else if (!sizes.empty() && s.find(" Fail ") != std::string::npos && s.find(" Fail ") < 14) ++sizes.back();
  }
  return sizes;
}

// Failures by kind (erase, program, read, other) of each channel and CE, counted from the
// report's entries.
struct CellCounts {
  int kind[16][4] = {};
  int Total(int cell) const { return kind[cell][0] + kind[cell][1] + kind[cell][2] + kind[cell][3]; }
};
CellCounts CountEntries(const uint8_t* report) {
  CellCounts c;
  uint16_t n;
  std::memcpy(&n, report + 32, 2);
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = report + 0x8000 + size_t(i) * 32;
    const int h = e[3] >> 4, ce = e[3] & 0x0F;
    if (h < 4 && ce < 4) ++c.kind[h * 4 + ce][e[1] < 3 ? e[1] : 3];
  }
  return c;
}

// Drives whose reports differ: error bits and bad-block entries, one unfinished, one without
// a report; each port shown from the store after the read run.
struct StoredPort {
  const char* slot;  // the drive's own lines
  std::string result;
  const char* counts[4];  // total, erase, program, read; null: no report to show
  std::vector<int> memoBlocks;
};
const StoredPort kStoredPorts[] = {
    {"Vendor.RdtErrorBits=0x00C0\nVendor.RdtBadEntries=45\n",
     "RDT Fail:Program Fail Count Over TH,Read Fail Count Over TH", {"45", "14", "15", "15"}, {20, 20, 5}},
    {"Vendor.RdtErrorBits=0x8012\nVendor.RdtBadEntries=20\n",
     "RDT Fail:Flash TimeOut,VDT Error,Total Fail Count Over TH", {"20", "6", "7", "6"}, {20}},
    {"Vendor.RdtBadEntries=3\n", "RDT Pass", {"3", "1", "1", "1"}, {3}},
    {"Vendor.RdtBadEntries=3\nVendor.RdtUnfinished=1\n", "RDT is not Finish", {}, {}},
    {"Vendor.RdtReport=0\n", "Cannot Find RDT Block", {}, {}},
};

TEST_F(RdtRead, StoredReportsOfDifferentDrivesShowOnThePageJudgedAtTheirThresholds) {
  std::string extra;
  for (size_t p = 0; p < std::size(kStoredPorts); ++p)
    extra += "[Slot" + std::to_string(p) + "]\n" + kStoredPorts[p].slot + "\n";
  Machine(MachineIni("0-4", extra));
  NoWaits();
  SetKey("OPTION", "EnRDTCHCETH", "1");
  SetKey("OPTION", "RdtChCeThInMPInfo", "0");
  TMainForm* f = StartWindow();
  ShowRdtPage();
  f->Button_ShowRDTResult->Click();
  ASSERT_TRUE(ReadRunOver()) << apptest::RunProgress(*f);

  bool passSeen = false, failSeen = false;
  for (int p = 0; p < int(std::size(kStoredPorts)); ++p) {
    const StoredPort& want = kStoredPorts[p];
    SCOPED_TRACE(want.slot);
    ASSERT_TRUE(SelectPort(p));
    Page().ComboBox_RDTDiskIndexChange(Page().ComboBox_RDTDiskIndex);
    EXPECT_EQ(ResultText(), want.result);
    EXPECT_EQ(Page().Edit_RDTResult->Font()->Color(), want.result == "RDT Pass" ? clGreen : clRed);
    EXPECT_EQ(MemoBlockSizes(Page()), want.memoBlocks);
    if (!want.counts[0]) {
      EXPECT_EQ(Page().ListView_RDTSetting->Items()->Count(), 0);
      EXPECT_EQ(Page().Edit_RDTTotalFailCount->Text(), "");
      for (TEdit* cell : Page().RdtGridEdit) EXPECT_EQ(cell->Text(), "");
      continue;
    }
    EXPECT_EQ(Page().Edit_RDTTotalFailCount->Text(), want.counts[0]);
    EXPECT_EQ(Page().Edit_RDTEraseFailCount->Text(), want.counts[1]);
    EXPECT_EQ(Page().Edit_RDTProgramFailCount->Text(), want.counts[2]);
    EXPECT_EQ(Page().Edit_RDTReadFailCount->Text(), want.counts[3]);
    TListItems* rows = Page().ListView_RDTSetting->Items();
    ASSERT_EQ(rows->Count(), 14);
    EXPECT_EQ(rows->Item(0)->SubItems()->Get(0), "Ref Total Bad");
    EXPECT_EQ(rows->Item(1)->SubItems()->Get(0), "3");
    EXPECT_EQ(rows->Item(3)->SubItems()->Get(0), "2");
    EXPECT_EQ(rows->Item(8)->SubItems()->Get(0), "Write All Block Then Read");
    // Each cell judged against the report's own thresholds (the drives are off, so all 16).
    const uint8_t* report = f->RdtResults.Report(p);
    const uint8_t* th = f->RdtResults.Thresholds(p);
    const CellCounts counts = CountEntries(report);
    for (int h = 0; h < 4; ++h)
      for (int ce = 0; ce < 4; ++ce) {
        const int cell = h * 4 + ce, at = ce * 4 + h;
        const bool fail = counts.kind[cell][0] > th[at] || counts.kind[cell][1] > th[16 + at] ||
                          counts.kind[cell][2] > th[32 + at];
        TEdit* e = Page().RdtGridEdit[size_t(cell)];
        EXPECT_EQ(e->Text(), fail ? "FAIL" : "PASS") << "CH" << h << " CE" << ce;
        EXPECT_EQ(e->Font()->Color(), fail ? clRed : clGreen);
        (fail ? failSeen : passSeen) = true;
      }
  }
  EXPECT_TRUE(passSeen && failSeen) << "the reports judge both ways";

  // Without thresholds the cells count the entries of each channel and CE.
  SystemIni.EnRDTCHCETH = 0;
  ASSERT_TRUE(SelectPort(0));
  Page().ComboBox_RDTDiskIndexChange(Page().ComboBox_RDTDiskIndex);
  const CellCounts counts = CountEntries(f->RdtResults.Report(0));
  int shown = 0;
  for (int cell = 0; cell < 16; ++cell) {
    EXPECT_EQ(Page().RdtGridEdit[size_t(cell)]->Text(), FormatText("%3d", counts.Total(cell))) << cell;
    shown += counts.Total(cell);
  }
  EXPECT_EQ(shown, 45);
}

// The direct road shows the report of the drive it asks on the page.
TEST_F(RdtRead, DirectRoadShowsTheDrivesReportOnThePage) {
  Machine(MachineIni("0-1", "[Slot1]\nVendor.RdtErrorBits=0x0020\nVendor.RdtBadEntries=45\n"));
  NoWaits();
  SetKey("OPTION", "ReadRDTThenPowerOff", "0");
  TMainForm* f = StartWindow();
  ShowRdtPage();
  ASSERT_TRUE(SelectPort(1));
  f->Button_ShowRDTResult->Click();
  EXPECT_EQ(ResultText(), "RDT Fail:Erase Fail Count Over TH");
  EXPECT_EQ(Page().Edit_RDTTotalFailCount->Text(), "45");
  EXPECT_EQ(Page().Edit1->Text(), "45");
  EXPECT_EQ(Page().ListView_RDTSetting->Items()->Count(), 14);
  EXPECT_EQ(MemoBlockSizes(Page()), (std::vector<int>{20, 20, 5}));
  EXPECT_FALSE(f->RdtResults.HasReports());
  // The drive, back in its ROM after the read, gives no masks: no cell is counted.
  for (TEdit* cell : Page().RdtGridEdit) EXPECT_EQ(cell->Text(), "----");
  EXPECT_TRUE(f->GrabToPng(Screenshot("rdt-page-direct-read.png")));
}

// While a production run holds the drives, every action of the RDT pages that would ask a
// drive is refused: the store road's and the direct road's "Show Result", "One Button Show
// RDT", the debug read and the eight-port page's read. Nothing is read and nothing written.
TEST_F(RdtRead, EveryDriveActionOfThePagesIsRefusedWhileARunIsInProgress) {
  // Slow drives keep the run going while the buttons are pressed.
  Machine(MachineIni("0-1", "[Slot0]\nFault1 = any delay=100 times=60\n\n[Slot1]\nFault1 = any delay=100 times=60\n"));
  NoWaits();
  SetKey("OPTION", "ShowOneButtonShowRDTResult", "1");
  SetKey("OPTION", "RDTResultSize", "160");
  TMainForm* f = StartWindow();
  ShowRdtPage();
  ASSERT_TRUE(SelectPort(0));
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  const fs::path debugFile = dir_.path() / "RDT File" / "tempRDT.bin";
  const fs::path directFile = dir_.path() / "RDT File" / "DBG" / "Param.bin";
  auto stored = [f] {
    for (int p = 0; p < 2; ++p)
      if (f->RdtResults.HasReports() && std::memcmp(f->RdtResults.Report(p), "RDT@", 4) == 0) return true;
    return false;
  };
  struct Action {
    const char* name;
    int storeRoad;  // ReadRDTThenPowerOff
    std::function<void()> press;
    const char* shown;   // the page's result text afterwards
    const char* logged;  // the debug line of the refusal, where it is logged
  };
  const Action actions[] = {
      {"store road Show Result", 1, [&] { f->Button_ShowRDTResult->Click(); }, "",
       "Show Result refused: a run is in progress"},
      {"direct road Show Result", 0, [&] { f->Button_ShowRDTResult->Click(); },
       "RDT read refused: a run is in progress", nullptr},
      {"One Button Show RDT", 1, [&] { f->Button_OneButtonRDTResult->Click(); }, "", nullptr},
      {"debug read", 0, [&] { f->Button1->Click(); }, "", "RDT Read refused: a run is in progress"},
  };
  for (const Action& a : actions) {
    SCOPED_TRACE(a.name);
    ASSERT_TRUE(f->RunInProgress()) << "the run ended before the action";
    SystemIni.ReadRDTThenPowerOff = a.storeRoad;
    Page().Edit_RDTResult->SetText("");
    f->LB_Status1->SetCaption("running");
    plat::ClearRecentDebugLines();
    a.press();
    EXPECT_EQ(ResultText(), a.shown);
    if (a.logged) {
      // The workers log too: the refusal is one line among theirs.
      const std::vector<std::string> log = plat::RecentDebugLines();
      EXPECT_NE(std::find(log.begin(), log.end(), a.logged), log.end()) << a.logged;
    }
    EXPECT_EQ(f->LB_Status1->Caption(), "running") << "no power sequence, no panels cleared";
    EXPECT_EQ(TestProcedure.RdtReadRun, 0) << "no read run";
    EXPECT_FALSE(stored());
    EXPECT_FALSE(fs::exists(debugFile));
    EXPECT_FALSE(fs::exists(directFile));
  }
  // The eight-port page's read waits for the run to end and reads nothing.
  SystemIni.ReadRDTThenPowerOff = 1;
  f->BTN_8PortReadRdt->Click();
  EXPECT_FALSE(f->RunInProgress());
  EXPECT_EQ(TestProcedure.RdtReadRun, 0);
  EXPECT_FALSE(stored());
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << "the run itself went on: " << Messages();
}

}  // namespace
