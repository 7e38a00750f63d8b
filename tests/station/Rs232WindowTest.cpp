// The test-house mode of the real main window on the simulated station, driven by a station
// controller on the other end of a pseudo-terminal pair (FABKIT_COM7 names the end the
// station opens): the station page in place of "Main", SCAN answered with SCAN_READY, a
// START_TEST run with its result line, a stray text during the run, CLOSE_AP during a run.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "LinkStation.h"
#include "config/SystemIni.h"
#include "fixture/PortMap.h"
#include "foundation/SystemServices.h"
#include "platform/os/Debug.h"
#include "platform/ui/Threads.h"
#include "station/StationPage.h"

namespace {

using linktest::LinkStation;
using linktest::PumpFor;
using linktest::PumpUntil;

class Rs232Station : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    ASSERT_EQ(openpty(&controller_, &station_, name_, nullptr, nullptr), 0);
    ::fcntl(controller_, F_SETFL, O_NONBLOCK);
    setenv("FABKIT_COM7", name_, 1);
    // The first drive answers slowly for a while: texts sent during the run arrive before it ends.
    Machine("0-2", "[Slot0]\nFault1 = vendor:C1/88 delay=500 after=2 times=6\n");
    SetKey("OPTION", "HylMPMode", "1");
    SetKey("RS232", "EnableUART", "1");
    SetKey("RS232", "ComportIndex", "6");  // item 6 opens COM7
    SetKey("RS232", "RS232Parity", "2");
    plat::ClearRecentDebugLines();
  }
  void TearDown() override {
    LinkStation::TearDown();
    unsetenv("FABKIT_COM7");
    ::close(station_);
    ::close(controller_);
  }
  void Say(const std::string& text) { ASSERT_EQ(::write(controller_, text.data(), text.size()), ssize_t(text.size())); }
  // What the station sends back, read until `expected` has come (the window runs meanwhile).
  bool Hears(const std::string& expected, int ms = 20000) {
    return PumpUntil([&] {
      char buf[256];
      const ssize_t n = ::read(controller_, buf, sizeof buf);
      if (n > 0) heard_.append(buf, size_t(n));
      return heard_.find(expected) != std::string::npos;
    }, ms);
  }
  int Received(const std::string& text) const {
    int n = 0;
    for (const std::string& line : plat::RecentDebugLines()) n += line == "[RS232 Receive]: " + text;
    return n;
  }

  bool Refused(const std::string& command) const {
    for (const std::string& line : plat::RecentDebugLines())
      if (line == "[MainForm RS232]" + command + " refused: a run is in progress") return true;
    return false;
  }

  int controller_ = -1, station_ = -1;
  char name_[256] = {};
  std::string heard_;
};

TEST_F(Rs232Station, StationPageIsTheMainPageAndScanInTwoPartsIsAnsweredReady) {
  TMainForm* f = StartWindow();
  StationPage* page = f->Station();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(f->PC_Main->ActivePage(), f->TS_MorvikHyl);
  EXPECT_EQ(f->TS_MorvikHyl->Caption(), "Main");
  EXPECT_EQ(f->TS_MorvikHyl->PageIndex(), 0);
  EXPECT_FALSE(f->TS_MultiDevice->TabVisible());
  EXPECT_TRUE(page->CheckBox_EnableRS232->Checked());
  EXPECT_EQ(page->ComboBox_COMPort->Text(), "COM 6");
  EXPECT_EQ(page->ComboBox_RS232Parity->Text(), "Even Parity");
  EXPECT_EQ(page->Label_RS232CurrentStatus->Caption(), "Connected");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(page->Label_PanelDeviceStatus[size_t(i)]->Caption(), "Connected") << i;
    EXPECT_EQ(page->Label_PanelDeviceSN[size_t(i)]->Caption().rfind("SIM", 0), 0u) << i;
  }
  EXPECT_EQ(page->Label_PanelDeviceStatus[3]->Caption(), "");
  EXPECT_FALSE(f->Ports[0].SBT_Device->Visible());

  Say("SC");
  PumpFor(30);
  Say("AN");
  ASSERT_TRUE(Hears("SCAN_READY")) << heard_;
  EXPECT_EQ(Received("SCAN"), 1) << "the two writes are one text";
  EXPECT_EQ(page->Edit_RS232RcvString->Text(), "SCAN");
  EXPECT_EQ(SelectedPortMask, 0x7u);
  Application->ProcessMessages();
  EXPECT_TRUE(f->GrabToPng(Screenshot("station-page.png").string()));

  // Unticked: the reader ends, the port closes, the key is written back.
  page->CheckBox_EnableRS232->SetChecked(false);
  EXPECT_EQ(page->Label_RS232CurrentStatus->Caption(), "Standby");
  EXPECT_FALSE(page->PortOpen());
  EXPECT_EQ(Key("RS232", "EnableUART"), "0");
  page->ComboBox_COMPort->SetItemIndex(2);
  page->ComboBox_COMPortChange(page->ComboBox_COMPort);
  EXPECT_EQ(Key("RS232", "ComportIndex"), "2");
}

// The reader's thread cannot be created when the window ticks the box: the box says so, the
// port stays open and nothing waits for the reader; ticking the box again gets one.
TEST_F(Rs232Station, AReaderThatCannotBeCreatedIsToldAndTheNextTickGetsOne) {
  TThread::FailNextStarts(1);  // the reader is the window's first thread
  TMainForm* f = StartWindow();
  TThread::FailNextStarts(0);
  StationPage* page = f->Station();
  ASSERT_NE(page, nullptr);
  EXPECT_NE(Messages().find("Create RS232 Thread Fail"), std::string::npos) << Messages();
  EXPECT_TRUE(page->PortOpen());
  EXPECT_EQ(page->Label_RS232CurrentStatus->Caption(), "Connected");

  page->CheckBox_EnableRS232->SetChecked(false);
  EXPECT_EQ(page->Label_RS232CurrentStatus->Caption(), "Standby");
  EXPECT_FALSE(page->PortOpen());
  // The port is ticked again on a fresh terminal pair: a pseudo-terminal opened a second time
  // refuses its settings here.
  ::close(station_);
  ::close(controller_);
  ASSERT_EQ(openpty(&controller_, &station_, name_, nullptr, nullptr), 0);
  ::fcntl(controller_, F_SETFL, O_NONBLOCK);
  setenv("FABKIT_COM7", name_, 1);
  page->CheckBox_EnableRS232->SetChecked(true);
  EXPECT_EQ(page->Label_RS232CurrentStatus->Caption(), "Connected");
  Say("SCAN");
  ASSERT_TRUE(Hears("SCAN_READY")) << heard_;
}

TEST_F(Rs232Station, StartTestRunsTheChosenPortsAndTheResultLineFollows) {
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  Say("START_TEST 101\r\n");
  ASSERT_TRUE(PumpUntil([&] { return f->RunInProgress(); })) << Messages();
  EXPECT_EQ(SelectedPortMask, 0x5u) << "port 1 is left out";
  EXPECT_FALSE(f->Station()->Button_HylStart->Visible() && f->BTN_MultiDeviceStart2->Visible());
  // A stray text during the run is only shown; a second START_TEST is refused; the results stay.
  PumpFor(200);
  Say("HELLO");
  ASSERT_TRUE(PumpUntil([&] { return Received("HELLO") == 1; }));
  Say("START_TEST 111");
  ASSERT_TRUE(PumpUntil([&] { return Refused("START_TEST"); }));
  EXPECT_TRUE(f->RunInProgress());
  ASSERT_TRUE(WaitForFinish()) << Messages();
  EXPECT_EQ(f->LastRunPortMask, 0x5u);
  EXPECT_EQ(f->LastPassPortMask, 0x5u) << Messages();
  EXPECT_EQ(f->RunCounters[0], 2);
  ASSERT_TRUE(Hears("00 00 FF 00 ")) << heard_;
  EXPECT_EQ(heard_, "00 00 FF 00 ");
  EXPECT_TRUE(f->Station()->Button_HylRestart->Visible());
  EXPECT_TRUE(f->Station()->Button_HylStop->Visible());
  EXPECT_EQ(f->Station()->Label_PanelDeviceStatus[0]->Caption(), "Pass");
  f->Station()->Button_HylStopClick(nullptr);
  EXPECT_TRUE(f->Station()->Button_HylStart->Visible());
}

TEST_F(Rs232Station, CloseApDuringARunClosesAfterTheFinish) {
  TMainForm* f = StartWindow();
  Say("START_TEST 1\r\n");
  ASSERT_TRUE(PumpUntil([&] { return f->RunInProgress(); })) << Messages();
  Say("CLOSE_AP");
  ASSERT_TRUE(PumpUntil([&] { return Received("CLOSE_AP") == 1; }));
  PumpFor(150);
  EXPECT_TRUE(f->RunInProgress());
  EXPECT_EQ(f->WindowClosing, 0) << "the workers are never cut off";
  ASSERT_TRUE(PumpUntil([&] { return f->WindowClosing == 1; }, 120000)) << Messages();
  // The run was finished first: its ports passed (those after the one port character stay
  // chosen), and the result line went out before the close ended the link.
  EXPECT_EQ(f->LastRunPortMask, 0x7u);
  EXPECT_EQ(f->LastPassPortMask, 0x7u) << Messages();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(Hears("00 00 ")) << heard_;
  EXPECT_EQ(heard_, "00 00 ");
  EXPECT_FALSE(f->Station()->PortOpen());
  delete form_;  // closed already
  form_ = nullptr;
}

// The finish's power-off pauses let the controller's texts run: a START_TEST sent then is
// refused as during the run, and the result line carries the run that ended (port 1 failed
// at its ISP download), never a cleared table or a second run's.
TEST_F(Rs232Station, StartTestDuringTheFinishOrWhileTheRunWaitsForStopIsRefused) {
  Machine("0-2", "[Slot1]\nFault1 = lib:ZyrPtestDownloadIsp status=01/02\n");
  TMainForm* f = StartWindow();
  const std::thread::id ui = std::this_thread::get_id();
  bool said = false, refused = false;
  SetPumpDelayHook([&](uint32_t ms) {
    if (std::this_thread::get_id() == ui && f->FinishInProgress && f->RunCounters[2] != 0 && !said) {
      said = true;
      Say("START_TEST 111\r\n");
      refused = PumpUntil([&] { return Refused("START_TEST"); }, 10000);
    }
    return ms;
  });
  Say("START_TEST 111\r\n");
  ASSERT_TRUE(PumpUntil([&] { return f->RunInProgress(); })) << Messages();
  ASSERT_TRUE(WaitForFinish()) << Messages();
  SetPumpDelayHook(nullptr);
  EXPECT_TRUE(said) << "the finish paused";
  EXPECT_TRUE(refused) << "the START_TEST during the finish";
  EXPECT_EQ(f->RunCounters[0], 3) << "no second run";
  EXPECT_EQ(f->LastPassPortMask, 0x5u) << Messages();
  ASSERT_TRUE(Hears("00 00 40 00 ")) << heard_;
  EXPECT_EQ(heard_, "00 00 40 00 ");

  // The run waits for Stop (RS232 has none): a START_TEST is refused at once, without a box,
  // and the link answers on.
  ClearRecentMessages();
  plat::ClearRecentDebugLines();
  Say("START_TEST 111\r\n");
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& line : plat::RecentDebugLines())
      if (line == "[MainForm RS232]START_TEST refused: the finished run waits for Stop") return true;
    return false;
  }));
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(f->RunCounters[0], 3);
  heard_.clear();
  Say("SCAN");
  EXPECT_TRUE(Hears("SCAN_READY")) << heard_;
}

// A box waits for its answer (the test answers it after the exchanges below) while a text
// of the link is being handled: the operator's box opened meanwhile, or Start's error box of
// a START_TEST. The reader reads on: a SCAN is answered; while the START_TEST's Start waits in
// its box, another START_TEST and a SCAN are refused as during a run, and nothing runs twice.
TEST_F(Rs232Station, WhileABoxIsOpenTheLinkIsReadAndAnswered) {
  SetConfigKey("FailTimeOut", "10s");  // Start's box: "... is not a number of seconds ..."
  TMainForm* f = StartWindow();
  StationPage* page = f->Station();
  ASSERT_NE(page, nullptr);
  const auto logged = [](const std::string& line) {
    return PumpUntil([&] {
      for (const std::string& l : plat::RecentDebugLines())
        if (l == line) return true;
      return false;
    }, 5000);
  };

  // The operator opens a box just as the controller's text is handled.
  bool opened = false, scanAnswered = false;
  page->Edit_RS232RcvString->OnChange = [&](TObject*) {
    if (page->Edit_RS232RcvString->Text() == "HELLO" && !opened) {
      opened = true;
      Application->Post([] { ShowInfoBox("The operator's box"); });
    }
  };
  {
    TScopedModalAnswerer box([&](const TModalRequest& r) -> std::optional<TModalResult> {
      if (r.text != "The operator's box") return mrOk;
      Say("SCAN");
      scanAnswered = Hears("SCAN_READY", 5000);
      return mrOk;
    });
    Say("HELLO");
    ASSERT_TRUE(PumpUntil([&] { return opened && RecentMessages().size() == 1; }, 10000)) << Messages();
  }
  page->Edit_RS232RcvString->OnChange = nullptr;
  EXPECT_TRUE(scanAnswered) << heard_;

  // START_TEST's Start waits in its box.
  ClearRecentMessages();
  plat::ClearRecentDebugLines();
  int boxes = 0;
  bool startRefused = false, scanRefused = false;
  {
    TScopedModalAnswerer box([&](const TModalRequest& r) -> std::optional<TModalResult> {
      if (r.text.find("FailTimeOut = 10s") == std::string::npos || boxes++) return mrOk;
      Say("START_TEST 111\r\n");
      startRefused = logged("[MainForm RS232]START_TEST refused: a run is in progress");
      Say("SCAN");
      scanRefused = logged("[MainForm RS232]SCAN refused: a run is in progress");
      return mrOk;
    });
    Say("START_TEST 111\r\n");
    ASSERT_TRUE(PumpUntil([&] { return boxes > 0 && !f->RunInProgress(); }, 20000)) << Messages();
    PumpFor(300);
  }
  EXPECT_EQ(boxes, 1) << "the second START_TEST was not run: " << Messages();
  EXPECT_TRUE(startRefused);
  EXPECT_TRUE(scanRefused);
  EXPECT_EQ(f->RunCounters[0], 0) << "no run started";
  heard_.clear();
  Say("SCAN");
  EXPECT_TRUE(Hears("SCAN_READY")) << "the link answers on after the box: " << heard_;
}

}  // namespace
