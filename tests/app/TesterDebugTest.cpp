// The fixture bring-up controls of the real main window offscreen: the "PCIe Tester Debug
// Window" buttons, "Get MPS", the endurance loops with "Stop Test Tester", and a station on
// one-slot power boards (its operator and debug groups, Restart and Stop, a whole run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "app/TesterDebugControls.h"
#include "config/TestProcedure.h"
#include "firmware/RdtReport.h"
#include "device/QN4812.h"
#include "fixture/DeviceTables.h"
#include "fixture/OneSlotPower.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "sim/core/MachineChannel.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;

namespace {

// Builds the Station.ini text of a simulated station on one-slot boards. The populated slots are
// given as a range such as "0-11". The extra text follows the [Defaults] section, so it has to
// open a section of its own, as "[Slot3]" does below, or its keys would count as defaults.
std::string OneSlotStation(int slotCount, const std::string& populated, const std::string& more = "") {
  return "[Machine]\nFixture=OneSlot\nSlots=" + std::to_string(slotCount) + "\nPopulated=" + populated +
         "\nDriver=Miniport\nSystemLetter=C\n[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\n"
         "Capacity=512GB\n" + more;
}

// The helpers look at the simulated machine from outside the window: disks on the bus, files in
// the machine folder, request counters and Identify. A button is thus judged by its effect and not
// only by what the window shows.
class TesterDebug : public apptest::Station {
 protected:
  // Real time for the simulated fixture's delayed power changes to reach the bus.
  static bool WaitForDisks(int n) {
    // Returns as soon as the count fits and gives up after 600 looks 10 ms apart, about six
    // seconds plus the time the messages take.
    for (int i = 0; i < 600; ++i) {
      if (CountNvmeDisks() == n) return true;
      // Timers and posted work of the window go on while the test waits.
      if (Application) Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a change that came during the final sleep.
    return CountNvmeDisks() == n;
  }
  // A file that does not exist gives an empty text, so a later search in it fails instead of this
  // call.
  std::string MachineFile(const char* name) const {
    std::ifstream f(dir_.path() / "machine" / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Asks the simulated machine for its counters and picks out one of them; -1 stands for no answer
  // or no such counter.
  int SlotwatchRequests(const std::string& kind) const {
    std::string answer;
    if (!sim::MachineRequest(dir_.str() + "machine/", "slotwatch", &answer)) return -1;
    // The leading blank keeps a kind from matching the tail of a longer counter name.
    const size_t at = answer.find(" " + kind + "=");
    // The 2 skips the blank and the equals sign: for " update=3" the number begins 8 characters
    // on. std::stoi stops at the first character that is no digit, so the counters behind it do no
    // harm.
    return at == std::string::npos ? -1 : std::stoi(answer.substr(at + kind.size() + 2));
  }
  // A drive answers only when it is attached and Identify succeeds; an unattached one is never
  // asked. The buffer has the 4096 bytes of an NVMe Identify structure.
  static bool Answers(int i) {
    std::vector<uint8_t> id(4096);
    return DeviceObject(i).IsAttached() && DeviceObject(i).Identify(id.data(), 0, true) == 1;
  }
  // Looks for the serial number line of a simulated drive in each panel from port 0 up; one panel
  // without it is enough to fail.
  static bool LabelsShowDrives(TMainForm* f, int ports) {
    for (int i = 0; i < ports; ++i)
      if (f->Ports[size_t(i)].LB_Device->Caption().find("\rSN:SIM") == std::string::npos) return false;
    return true;
  }
};

// ---- "PCIe Tester Debug Window" ----------------------------------------------------------

TEST_F(TesterDebug, EachDebugButtonReachesItsOperation) {
  NoWaits();
  SetKey("FUNCTION", "ShowTesterDebug", "1");
  TMainForm* f = StartWindow();
  TesterDebugControls& d = *f->TesterDebug();
  EXPECT_EQ(f->ClientWidth(), 1330);
  EXPECT_TRUE(f->GroupBox_TesterDebugSection->Visible());
  EXPECT_FALSE(f->GroupBox_OneSlot764Tester->Visible());

  // With the panels emptied first, the labels found after the click can only come from the new
  // mapping.
  f->ClearPortPanels();
  d.BTN_InitSystemHdd->Click();
  EXPECT_TRUE(LabelsShowDrives(f, kMainPorts)) << "rescanned and mapped again";

  d.BTN_StopNvmeDrv->Click();
  EXPECT_FALSE(Answers(0)) << "the miniport driver stopped";
  d.BTN_ResumeNvmeDrv->Click();
  EXPECT_TRUE(Answers(0));

  d.BTN_DbgPowerOff->Click();
  // The click returns before the slots are off, so the count is awaited rather than read at once.
  EXPECT_TRUE(WaitForDisks(0)) << "the slots went off";
  d.BTN_DbgPowerOn->Click();
  EXPECT_TRUE(WaitForDisks(12)) << "and on again";

  // The requests made so far are taken as the base, so only the two clicks count. If the machine
  // does not answer, both readings are -1 and the comparison fails as well.
  const int updates = SlotwatchRequests("update"), restores = SlotwatchRequests("restore");
  d.BTN_UpdatePci->Click();
  d.BTN_RestorePci->Click();
  EXPECT_EQ(SlotwatchRequests("update"), updates + 1);
  EXPECT_EQ(SlotwatchRequests("restore"), restores + 1);

  // Removed so that the log holds nothing but what the three clicks below write.
  fs::remove(dir_.path() / "machine" / "Devrig.log");
  d.BTN_cmdHwRescan->Click();
  d.BTN_cmdHwUpdate->Click();
  d.BTN_cmdDiskUpdate->Click();
  const std::string log = MachineFile("Devrig.log");
  const size_t rescan = log.find("rescan"), chg = log.find("chgproperty "), restart = log.find("restart");
  // These checks are needed beside the order checks: a text that is not found gives the largest
  // position there is, so a missing restart would still pass as coming last.
  EXPECT_NE(rescan, std::string::npos) << log;
  EXPECT_NE(chg, std::string::npos) << log;
  EXPECT_NE(restart, std::string::npos) << log;
  EXPECT_LT(rescan, chg);
  EXPECT_LT(chg, restart);

  EXPECT_EQ(d.Label_MPS->Caption(), "MPS:");
  d.Button_GetMPS->Click();
  EXPECT_EQ(d.Label_MPS->Caption(), "MPS: 0x1");
  EXPECT_EQ(Messages(), "");
}

TEST_F(TesterDebug, GetMpsWithoutADriveLeavesTheLabel) {
  dir_.Write("machine/Station.ini", "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=\nSystemLetter=C\n");
  TMainForm* f = StartWindow();
  TesterDebugControls& d = *f->TesterDebug();
  ASSERT_EQ(PresentPortMask, 0u);
  // A mark that is neither the start-up text nor the 0x1 a simulated drive gives, so both a reset
  // and an unexpected reading would show.
  d.Label_MPS->SetCaption("MPS: 0x2");
  d.Button_GetMPS->Click();
  EXPECT_EQ(d.Label_MPS->Caption(), "MPS: 0x2");
}

// ---- Endurance loops -----------------------------------------------------------------------

TEST_F(TesterDebug, TestTesterEndsAfterThePowerOnThatFollowsTheStop) {
  SetKey("OPTION", "ShowTestTester", "1");
  TMainForm* f = StartWindow();
  ASSERT_TRUE(f->Button_TestTester->Visible());
  ASSERT_TRUE(f->CheckBox_StopTestTester->Visible());
  std::vector<std::string> waits;  // the status line at each 7000 ms wait
  bool buttonsDisabled = false;
  // The loop runs inside the click handler, so this hook is the only place from which the test can
  // look at it and stop it.
  SetPumpDelayHook([&](uint32_t ms) {
    if (ms == 7000) {
      waits.push_back(f->LB_Status1->Caption());
      // Stop is ticked in the very first wait, after the power off. The loop still has to do the
      // power on that follows, hence two waits and neither one nor three.
      if (waits.size() == 1) {
        buttonsDisabled = !f->Button_TestTester->Enabled() && !f->Button_TestRDTPowerOnOff->Enabled();
        // Checked during the wait after the power off.
        f->CheckBox_StopTestTester->SetChecked(true);
      }
    }
    return ms;
  });
  f->Button_TestTester->Click();
  EXPECT_EQ(waits, (std::vector<std::string>{"power off complete!!", "power on complete!!"}));
  EXPECT_TRUE(buttonsDisabled);
  EXPECT_TRUE(f->Button_TestTester->Enabled());
  EXPECT_TRUE(f->Button_TestRDTPowerOnOff->Enabled());
  EXPECT_TRUE(WaitForDisks(12)) << "the loop ends with the fixture on";
}

// From the window: each cycle reads the drives' RDT reports ("Show Result", a read run that
// powers the fixture off), waits, then powers on from the RDT page and waits again.
TEST_F(TesterDebug, TestRdtTesterReadsTheReportsThenPowersOnAfterItsWaitAndStops) {
  dir_.Write("machine/Station.ini",
             std::string(apptest::kThreeDrivesMachine) + "Vendor.RdtReport=1\n");
  SetKey("OPTION", "ShowTestTester", "1");
  TMainForm* f = StartWindow();
  // The ",off" expected below rests on this switch: the read run cuts the power only when it is
  // on.
  ASSERT_EQ(SystemIni.ReadRDTThenPowerOff, 1) << "the kit's store road";
  ASSERT_EQ(SelectedPortMask, 0x7u);
  std::vector<std::string> seen;  // what each wait finds
  SetPumpDelayHook([&](uint32_t ms) {
    // The two waits of a cycle are told apart by their length: 15000 ms after the read is started,
    // 5000 ms after the power on.
    if (ms == 15000) {
      // The read run that "Show Result" started ends within the wait.
      apptest::RunLoopUntil(*f, [&] {
        return !TestProcedure.RdtReadRun && !f->RunInProgress() && !f->TM_WaitInitializeCardFinish->Enabled();
      });
      // Puts two facts into one text: whether port 0 holds a valid report, and whether its drive
      // still answers. "read:report,off" thus means that the report was kept although the power is
      // gone.
      seen.push_back(std::string("read:") + (f->RdtResults.Status(0).StatusCode == 0 &&
                                                     CheckRDTSignature(f->RdtResults.Report(0))
                                                 ? "report"
                                                 : "none") +
                     (Answers(0) ? ",on" : ",off"));
      f->CheckBox_StopTestTester->SetChecked(true);
    } else if (ms == 5000) {
      // The result is not looked at here; a drive that stays off shows as "power:off" in the next
      // line.
      WaitForDisks(3);
      seen.push_back(std::string("power:") + (Answers(0) ? "on" : "off"));
    }
    return ms;
  });
  f->Button_TestRDTPowerOnOff->Click();
  EXPECT_EQ(seen, (std::vector<std::string>{"read:report,off", "power:on"}));
  EXPECT_TRUE(f->Button_TestTester->Enabled());
  EXPECT_TRUE(f->Button_TestRDTPowerOnOff->Enabled());
  // Unchecking does nothing; a new loop clears the flag again.
  f->CheckBox_StopTestTester->SetChecked(false);
  EXPECT_TRUE(f->Button_TestTester->Enabled());
}

// ---- One-slot power boards -----------------------------------------------------------------

TEST_F(TesterDebug, OneSlotStationPowersItsDrivesFromTheOperatorGroup) {
  NoWaits();
  dir_.Write("machine/Station.ini", OneSlotStation(12, "0-11"));
  SetKey("FUNCTION", "ShowOneSlotTesterDebug", "1");
  SetKey("FUNCTION", "ShowTesterDebug", "1");
  SetKey("OPTION", "ShowTestTester", "1");
  TMainForm* f = StartWindow();
  TesterDebugControls& d = *f->TesterDebug();
  EXPECT_EQ(f->OneSlotTesterPresent, 1);
  EXPECT_TRUE(f->GroupBox_OneSlotPower->Visible());
  EXPECT_EQ(f->LB_Status_TesterType->Caption(), "1 Slot Tester");
  EXPECT_EQ(OneSlotBoardCount(), 12);
  ASSERT_EQ(PresentPortMask, 0xFFFu) << "the drives are reached as on-board drives";
  EXPECT_TRUE(f->GroupBox_OneSlot764Tester->Visible());
  EXPECT_TRUE(f->GroupBox_TesterDebugSection->Visible());
  EXPECT_EQ(f->ClientWidth(), 1330);
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("main-window-debug-groups.png")));

  d.Button_OneSlot764PowerOff->Click();
  // Read straight after the click with no waiting, so the handler may return only when the boards
  // have switched.
  EXPECT_EQ(CountNvmeDisks(), 0);
  // Off locks Start and itself and leaves On as the way back; On reverses all three.
  EXPECT_FALSE(f->BTN_MultiDeviceStart2->Enabled());
  EXPECT_FALSE(d.Button_OneSlot764PowerOff->Enabled());
  EXPECT_TRUE(d.Button_OneSlot764PowerOn->Enabled());
  EXPECT_EQ(f->Ports[0].LB_Device->Caption().find("SN:"), std::string::npos) << "panels cleared";

  d.Button_OneSlot764PowerOn->Click();
  EXPECT_EQ(CountNvmeDisks(), 12);
  // Power on also has to scan and map the drives again, or the mask and the panels would stay as
  // the power off left them.
  EXPECT_EQ(PresentPortMask, 0xFFFu);
  EXPECT_TRUE(LabelsShowDrives(f, kMainPorts));
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled());
  EXPECT_TRUE(d.Button_OneSlot764PowerOff->Enabled());
  EXPECT_FALSE(d.Button_OneSlot764PowerOn->Enabled());
  EXPECT_EQ(f->LB_Status1->Caption(), "");
  EXPECT_EQ(Messages(), "");
}

// Unlike the operator's pair, the buttons of this group do not lock one another, so any order and
// any repeat has to work.
TEST_F(TesterDebug, OneSlotDebugButtonsStayUsable) {
  NoWaits();
  dir_.Write("machine/Station.ini", OneSlotStation(12, "0-3"));
  SetKey("FUNCTION", "ShowOneSlotTesterDebug", "1");
  TMainForm* f = StartWindow();
  TesterDebugControls& d = *f->TesterDebug();
  d.Button_StopNVMeDriver->Click();
  EXPECT_FALSE(Answers(0));
  d.Button_PowerOffOneSlot764->Click();
  EXPECT_EQ(CountNvmeDisks(), 0);
  d.Button_PowerOnOneSlot764->Click();
  // Counted while the driver is still stopped: the disks are back on the bus before they can
  // answer.
  EXPECT_EQ(CountNvmeDisks(), 4);
  d.Button_ResumeNVMe->Click();
  EXPECT_TRUE(Answers(0));
  // Resuming a driver that already runs has to pass without a message.
  d.Button_ResumeNVMe->Click();
  for (TButton* b : {d.Button_StopNVMeDriver, d.Button_PowerOffOneSlot764, d.Button_PowerOnOneSlot764, d.Button_ResumeNVMe})
    EXPECT_TRUE(b->Enabled()) << b->Name();
  EXPECT_EQ(Messages(), "");
}

TEST_F(TesterDebug, AThirteenthBoardIsNotUsed) {
  NoWaits();
  dir_.Write("machine/Station.ini", OneSlotStation(13, "0-12"));
  TMainForm* f = StartWindow();
  // Thirteen boards are plugged in, but the search stops at twelve, so the power off reaches
  // twelve drives and leaves one.
  ASSERT_EQ(OneSlotBoardCount(), 12);
  f->TesterDebug()->Button_OneSlot764PowerOff->Click();
  EXPECT_EQ(CountNvmeDisks(), 1) << "the drive on the thirteenth board keeps its power";
}

TEST_F(TesterDebug, AFailingBoardIsReportedWhileTheOthersSwitch) {
  NoWaits();
  dir_.Write("machine/Station.ini", OneSlotStation(12, "0-11", "[Slot3]\nFault1=scsi:C0 status=7/C1\n"));
  TMainForm* f = StartWindow();
  // Drops whatever the start-up reported, so the exact comparison below covers the click alone.
  ClearRecentMessages();
  f->TesterDebug()->Button_OneSlot764PowerOff->Click();
  // The board that fails does not end the loop: the eleven others go off, and only its drive is
  // left.
  EXPECT_EQ(CountNvmeDisks(), 1);
  // The message names the board's disk, whose number here is one higher than that of slot 3.
  EXPECT_EQ(Messages(), "1 slot tester 764 Power Off fail:\r\n\\\\.\\PhysicalDrive4\n");
}

TEST_F(TesterDebug, NoBoardsGiveTheirMessage) {
  NoWaits();
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=OnBoard\nSlots=12\nPopulated=0-1\nDriver=Miniport\nSystemLetter=C\n");
  TMainForm* f = StartWindow();
  EXPECT_EQ(f->OneSlotTesterPresent, 0);
  EXPECT_FALSE(f->GroupBox_OneSlotPower->Visible());
  ClearRecentMessages();
  f->TesterDebug()->Button_OneSlot764PowerOn->Click();
  EXPECT_EQ(Messages(), "Cannot find 1 slot tester 764\n");
  EXPECT_EQ(f->LB_Status1->Caption(), "");
  // The two drives of this station do not hang on such boards and stay as they were.
  EXPECT_EQ(CountNvmeDisks(), 2);
}

TEST_F(TesterDebug, OneSlotRunPassesAndEndsWithTheBoardsOff) {
  NoWaits();
  dir_.Write("machine/Station.ini", OneSlotStation(12, "0-11"));
  TMainForm* f = StartWindow();
  ASSERT_EQ(f->OneSlotTesterPresent, 1);
  ASSERT_EQ(SelectedPortMask, 0xFFFu);
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  // The start returns with the run under way, so the hidden group can be checked before waiting
  // for the end.
  EXPECT_FALSE(f->GroupBox_OneSlotPower->Visible()) << "hidden while the run goes";
  ASSERT_TRUE(WaitForRunEnd()) << "a whole production run on twelve drives";
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Messages();
  EXPECT_EQ(CountNvmeDisks(), 0) << "the boards are off after the run";
  ASSERT_TRUE(f->BTN_Stop->Visible());

  // Stop: the boards on again, the drives found, the operator group back.
  f->BTN_StopClick(f->BTN_Stop);
  EXPECT_EQ(CountNvmeDisks(), 12);
  EXPECT_EQ(PresentPortMask, 0xFFFu);
  EXPECT_TRUE(f->GroupBox_OneSlotPower->Visible());
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Visible());
  for (int i = 0; i < kMainPorts; ++i) EXPECT_TRUE(Answers(i)) << i;
}

TEST_F(TesterDebug, RestartWithoutTheBoardsKeepsRestartAndStop) {
  NoWaits();
  // A run on one-slot boards has ended; the boards have been unplugged since.
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=OnBoard\nSlots=12\nPopulated=0-1\nDriver=Miniport\nSystemLetter=C\n");
  TMainForm* f = StartWindow();
  // Sets by hand what an ended run would leave behind; on this station the start-up itself finds
  // no boards and gives 0.
  f->OneSlotTesterPresent = 1;
  f->BTN_Restart->SetVisible(true);
  f->BTN_Stop->SetVisible(true);
  ClearRecentMessages();
  f->BTN_RestartClick(f->BTN_Restart);
  EXPECT_EQ(Messages(), "Cannot find 1 slot tester 764\n");
  // Restart looks for the boards again instead of trusting the flag and corrects it when there are
  // none.
  EXPECT_EQ(f->OneSlotTesterPresent, 0);
  EXPECT_EQ(f->LB_Status1->Caption(), "");
  EXPECT_FALSE(f->RunInProgress()) << "no run started";
  // Both buttons stay, so the operator can plug the boards in and try again, or leave through
  // Stop.
  EXPECT_TRUE(f->BTN_Restart->Visible());
  EXPECT_TRUE(f->BTN_Stop->Visible());
}

}  // namespace
