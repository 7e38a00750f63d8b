// The main window's fixture and tool controls, pressed on the real window offscreen: Power
// Off and Power On (Main and RDT pages), the scan button, Fix USB Port on the USB-bridge
// tester, the "FW Authentication" dialog, the PSID panel, "Gen Linux Bin" with the program
// version from the window's own caption, and the close at the first showing without image
// buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/FwAuthenticationForm.h"
#include "firmware/PsidSettings.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "pretestlib/Qualbox.h"
#include "results/PortStatusSnapshot.h"
#include "settings/ParameterPage.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;

namespace {

// Starts the main window on a simulated station, presses its controls from code and checks what
// follows in three places: captions and enabled states on the window, the global port masks and
// slot table, and the files on disk. Options go into the configuration before the window is made,
// because the window takes them up while starting. Dialogs are answered from a callback, since the
// press that opens one does not return until it closes. The two helpers hold the checks the tests
// share: the state with all drives powered, and a key as saved in the file.
class StationTools : public apptest::Station {
 protected:
  // The mask 0xFFF has its twelve low bits set, one for each of the twelve disks. EXPECT rather
  // than ASSERT lets the loop go on after a failure, so one run names each port that is wrong.
  void ExpectAllDrivesPresent(TMainForm* f) {
    EXPECT_EQ(CountNvmeDisks(), 12);
    EXPECT_EQ(PresentPortMask, 0xFFFu);
    EXPECT_EQ(SelectedPortMask, 0xFFFu);
    for (int i = 0; i < kMainPorts; ++i) {
      EXPECT_NE(PortSlotTable[i].device, nullptr) << i;
      EXPECT_NE(f->Ports[size_t(i)].LB_Device->Caption().find("\rSN:SIM"), std::string::npos) << i;
    }
  }
  // Opens the file anew at each call, so the answer is what was saved and not what the window
  // holds in memory. The default "(none)" tells a missing key from one saved empty.
  std::string ConfigKey(const char* section, const char* key) const {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    return ini.ReadString(section, key, "(none)");
  }
};

TEST_F(StationTools, PowerOffThenPowerOnMakesTheDrivesLeaveAndReturn) {
  NoWaits();
  TMainForm* f = StartWindow();
  ExpectAllDrivesPresent(f);
  struct Buttons {
    const char* page;
    TButton* off;
    TButton* on;
  };
  // The second pair starts from the state the first pair left, so Power On of the Main page has to
  // restore everything before the RDT page's buttons are tried.
  for (const Buttons& b : {Buttons{"Main", f->BTN_PowerOff, f->BTN_PowerOn},
                           Buttons{"RDT", f->Button_PowerOffRDTPage, f->Button_PowerOnRDTPage}}) {
    SCOPED_TRACE(b.page);
    // Gives the list something to lose; an already empty list would pass the count check below
    // without being cleared.
    f->ComboBox_RDTDiskIndex->Items()->Add("Port 1");
    ASSERT_TRUE(b.off->Enabled());
    b.off->Click();
    EXPECT_EQ(f->LB_Status1->Caption(), "power off complete!!");
    EXPECT_EQ(CountNvmeDisks(), 0) << "the drives left the device tree";
    EXPECT_EQ(CountNvmExpressControllers(), 0);
    EXPECT_EQ(PresentPortMask, 0u);
    EXPECT_EQ(SelectedPortMask, 0u);
    // Without a device the caption falls back to the bare port label. Its number comes from
    // ShownPortNumber, which need not equal the index.
    for (int i = 0; i < kMainPorts; ++i) {
      EXPECT_EQ(PortSlotTable[i].device, nullptr) << i;
      EXPECT_EQ(f->Ports[size_t(i)].LB_Device->Caption(), "[Port" + std::to_string(f->ShownPortNumber(i)) + "]");
    }
    // The list is checked for the RDT button alone; nothing is claimed about it after the Main
    // page's Power Off.
    if (b.off == f->Button_PowerOffRDTPage) {
      EXPECT_EQ(f->ComboBox_RDTDiskIndex->Items()->Count(), 0);
    }
    EXPECT_TRUE(b.on->Enabled());
    b.on->Click();
    EXPECT_EQ(f->LB_Status1->Caption(), "power on complete!!");
    ExpectAllDrivesPresent(f);
    // The start button and the form's base panel must be usable again too, or the operator could
    // not begin a run after a power cycle.
    EXPECT_TRUE(f->BTN_PowerOff->Enabled());
    EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled());
    EXPECT_TRUE(f->PL_FormBase->Enabled());
  }
  EXPECT_EQ(Messages(), "");
}

TEST_F(StationTools, FixtureButtonsAreRefusedWhileARunIsUnderWay) {
  FirmwareSidePretest();
  TMainForm* f = StartWindow();
  // Starts at a count that cannot occur, so a hook that is not reached fails the comparison with
  // 12.
  int disksDuringRun = -1;
  bool pressed = false;
  // The hook runs inside the window's own waits, which is how the buttons get pressed in the
  // middle of a run. The flag is set before the clicks because a click may itself wait and enter
  // the hook again.
  SetPumpDelayHook([&](uint32_t ms) {
    if (ms == 250 && !pressed) {
      pressed = true;
      // Naming TControl* as the element type lets pointers to different control classes share one
      // list; a deduced type would need all four to be the same.
      for (TControl* b : std::initializer_list<TControl*>{f->BTN_PowerOff, f->Button_PowerOffRDTPage,
                                                          f->BTN_FixPort, f->SBT_ScanDevice})
        b->Click();
      disksDuringRun = CountNvmeDisks();
    }
    return ms;
  });
  // The handler returns while the workers are still busy, yet the 250 ms wait has to come within
  // it, as the next check on the flag shows.
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(disksDuringRun, 12) << "the workers' drives kept their power";
  // The hook refers to locals of this test, so the run is brought to its end before they go out of
  // scope.
  ASSERT_TRUE(WaitForRunEnd()) << "the firmware-side pretest takes some seconds per drive";
}

TEST_F(StationTools, ScanButtonRescansAndSelectsEveryDriveAgain) {
  TMainForm* f = StartWindow();
  // Setting the button up from code is followed by a direct call of its handler, which takes the
  // port out of the mask: 0xFFF without bit 3 is 0xFF7.
  f->Ports[3].SBT_Device->SetDown(false);
  f->SBT_Device1Click(f->Ports[3].SBT_Device);
  ASSERT_EQ(SelectedPortMask, 0xFFFu & ~(1u << 3));
  // The old result is planted on another port than the deselected one, so its clearing cannot come
  // from the reselection of port 3.
  PortStatusSnapshots[5].ResultState = 1;
  f->SBT_ScanDevice->Click();
  EXPECT_EQ(SelectedPortMask, 0xFFFu);
  EXPECT_TRUE(f->Ports[3].SBT_Device->Down());
  EXPECT_EQ(PortStatusSnapshots[5].ResultState, 0) << "a rescan clears the last run's results";
}

TEST_F(StationTools, FixUsbPortTeachesTheBridgeOrder) {
  // Written before the window starts, so the simulated fixture comes up as a bridge with drives in
  // the first three slots; that is the mask 0x7 expected below.
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=UsbBridge\nSlots=12\nPopulated=0-2\nSystemLetter=C\n\n"
             "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n");
  SetKey("OPTION", "FixPortEnable", "1");
  const std::string file = plat::ResolvePath(kFixUsbPortFile);
  // A file left from earlier would satisfy the existence check without the button having written
  // anything.
  fs::remove(file);
  NoWaits();
  TMainForm* f = StartWindow();
  EXPECT_EQ(f->LB_Status_TesterType->Caption(), "USB Bridge");
  EXPECT_EQ(f->GroupBox_PCIeTesterPower->Caption(), "USB Bridge Tester Power");
  ASSERT_TRUE(f->BTN_FixPort->Visible());
  EXPECT_EQ(f->BTN_FixPort->Caption(), " Fix USB Port");
  ASSERT_EQ(PresentPortMask, 0x7u);
  f->BTN_FixPort->Click();
  ASSERT_TRUE(fs::exists(file));
  plat::IniFile order(file);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const std::string taught = order.ReadString("INITIAL", "PORTINDEX" + std::to_string(p), "");
    ASSERT_EQ(taught.size(), 6u) << taught;
    // The port's location text is the taught id with two leading zeros.
    EXPECT_EQ(std::string(PortSlotTable[p].locationText), "00" + taught);
    EXPECT_NE(PortSlotTable[p].device, nullptr);
  }
  // The fourth port has no drive to learn from, so no id may be saved for it.
  EXPECT_EQ(order.ReadString("INITIAL", "PORTINDEX3", ""), "");
  EXPECT_EQ(PresentPortMask, 0x7u) << "mapped by the taught order";
  EXPECT_EQ(Messages(), "");
}

TEST_F(StationTools, AuthenticationDialogOpensFromItsButtonWithTheCurrentConfiguration) {
  SetKey("OPTION", "FWAuthentication", "1");
  {
    // The inner block ends this IniFile's life before the window opens the same file.
    plat::IniFile cfg(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(cfg.WriteString("FWAuth", "FWAuthenticationOffset1", "3C"));
  }
  TMainForm* f = StartWindow();
  // The dialog is created with the other windows at start, in its place of the table.
  ASSERT_STREQ(kStartupWindows[12].className, "TFM_FWAuthentication");
  // Reached only if the table's entry 12 is the expected class, so a reordered table stops the
  // test instead of creating some other window.
  kStartupWindows[12].create(*Application);
  ASSERT_NE(FM_FWAuthentication, nullptr);
  TButton* button = f->Page()->Button_FWAuthentication;
  ASSERT_TRUE(button->Visible());
  int shown = 0;
  std::string firstOffset;
  std::vector<std::string> saved;
  // Called for each modal dialog while it is open. Other dialogs get mrOk; for this one no answer
  // is returned, since Save has already been pressed on the dialog itself.
  TScopedModalAnswerer dialog([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TFM_FWAuthentication") return mrOk;
    ++shown;
    auto* d = static_cast<TFM_FWAuthentication*>(r.form);
    // Has to be read before the random button replaces the offset that came from the
    // configuration.
    firstOffset = d->Edit_Offsets[0]->Text();
    d->Button_GenRandom->Click();
    d->Edit_Offsets[1]->SetText(d->Edit_Offsets[0]->Text());  // refused: the dialog stays
    d->Button_SaveAuthentication->Click();
    EXPECT_EQ(d->ModalResult(), mrNone);
    // New random offsets remove the duplicate, so the second save can be accepted. The texts are
    // copied before that save, for comparison with the file.
    d->Button_GenRandom->Click();
    for (TEdit* e : d->Edit_Offsets) saved.push_back(e->Text());
    d->Button_SaveAuthentication->Click();
    return std::nullopt;
  });
  button->Click();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(firstOffset, "3C");
  // The message counts the edits from 1, so Edit_Offsets[1] and [0] appear as 2 and 1. A single
  // message also shows that the second save was not refused.
  EXPECT_EQ(Messages(), "Offset 2 and 1 is the same, please modify it!\n");
  ASSERT_EQ(saved.size(), 32u);
  // Keys run from 1 to 32 and the vector from 0 to 31; the size was asserted first so that the
  // index stays in range.
  for (int n = 1; n <= 32; ++n)
    EXPECT_EQ(ConfigKey("FWAuth", ("FWAuthenticationOffset" + std::to_string(n)).c_str()), saved[size_t(n - 1)]);
  EXPECT_EQ(FM_FWAuthentication->ConfigPath(), plat::ResolvePath("Config\\Default.ini"));
}

TEST_F(StationTools, PsidPanelOpensFromItsButtonAndSavesIntoTheConfiguration) {
  SetKey("OPTION", "ShowSecurity", "1");
  SetKey("OPTION", "ShowSupportPSID", "1");
  {
    plat::IniFile cfg(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(cfg.WriteString("PSID", "MSIDInfo", "MSID-FROM-CONFIG"));
  }
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  PsidSetPanel& panel = *f->PsidPanel();
  EXPECT_EQ(f->FindComponent("PL_Psid"), nullptr) << "no stand-in on the page";
  // Both pointers must name the same edit, not two with equal text, so that the page's code and
  // the panel's code work on one value.
  EXPECT_EQ(p.EDT_MsidSet, panel.EDT_MsidSet);
  EXPECT_EQ(panel.EDT_MsidSet->Text(), "MSID-FROM-CONFIG") << "the page shows the configuration in the panel";
  EXPECT_FALSE(panel.PL_PsidSet->Visible());
  ASSERT_TRUE(p.BTN_SetPSID->Visible());
  EXPECT_EQ(p.BTN_SetPSID->Caption(), "PSID set");

  // The security choice enables the button (the operator's choice fires the change).
  auto choose = [&](int index) {
    p.ComboBox_OEMSecurity->SetItemIndex(index);
    p.ComboBox_OEMSecurity->OnChange(p.ComboBox_OEMSecurity);
  };
  choose(0);
  EXPECT_FALSE(p.BTN_SetPSID->Enabled());
  choose(1);
  ASSERT_TRUE(p.BTN_SetPSID->Enabled());

  p.BTN_SetPSID->Click();
  EXPECT_TRUE(panel.PL_PsidSet->Visible());
  EXPECT_EQ(panel.PL_PsidSet->Left(), 404);
  EXPECT_EQ(panel.PL_PsidSet->Top(), 304);
  // The base panel is disabled while the PSID panel is up, which keeps the operator from the
  // controls behind it; both saving and closing have to enable it again.
  EXPECT_FALSE(f->PL_FormBase->Enabled());
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("psid-panel.png")));

  // Kept for comparison, so the check after the refusal does not depend on what the default
  // configuration holds.
  const std::string psidBefore = ConfigKey("PSID", "PSIDInfo");
  panel.CB_PsidSet->SetChecked(true);
  // One character short, with an MSID of the right length, so the PSID alone causes the refusal.
  panel.EDT_PsidSet->SetText(std::string(31, 'P'));
  panel.EDT_MsidSet->SetText(std::string(16, 'M'));
  panel.BTN_PsidSet->Click();
  EXPECT_EQ(Messages(), "PSID have to be 32 characters\n");
  EXPECT_TRUE(panel.PL_PsidSet->Visible()) << "the panel stays open";
  EXPECT_EQ(ConfigKey("PSID", "PSIDInfo"), psidBefore) << "nothing saved";

  // Only the PSID is corrected; the tick and the MSID are still those of the refused attempt. The
  // save has to reach both the file and the TestProcedure record in memory.
  panel.EDT_PsidSet->SetText(std::string(32, 'P'));
  panel.BTN_PsidSet->Click();
  EXPECT_FALSE(panel.PL_PsidSet->Visible());
  EXPECT_TRUE(f->PL_FormBase->Enabled());
  EXPECT_EQ(ConfigKey("PSID", "PSIDCheck"), "1");
  EXPECT_EQ(ConfigKey("PSID", "PSIDInfo"), std::string(32, 'P'));
  EXPECT_EQ(ConfigKey("PSID", "MSIDInfo"), std::string(16, 'M'));
  EXPECT_EQ(TestProcedure.MSIDInfo.str(), std::string(16, 'M'));

  // "X" puts back what the panel showed when it opened.
  p.BTN_SetPSID->Click();
  // The text put back is the one saved a moment ago, not the one from the start of the test, so
  // the panel must remember its contents at each opening.
  panel.EDT_MsidSet->SetText("typed");
  panel.BTN_PsidSetClose->Click();
  EXPECT_EQ(panel.EDT_MsidSet->Text(), std::string(16, 'M'));
  EXPECT_EQ(ConfigKey("PSID", "MSIDInfo"), std::string(16, 'M'));
  EXPECT_TRUE(f->PL_FormBase->Enabled());
}

TEST_F(StationTools, GenLinuxBinWritesTheProgramVersionOfTheWindowsCaption) {
  TMainForm* f = StartWindow();
  // The real caption: the pretest library's version follows the designed text.
  const std::string caption = f->Caption();
  // The version is taken from characters 19 to 24, so the length is asserted before substr is
  // used.
  ASSERT_GT(caption.size(), 25u) << caption;
  EXPECT_EQ(caption.substr(0, 9), "Fabkit   ");
  EXPECT_EQ(ToolVersionText, caption.substr(19, 6));
  EXPECT_EQ(ToolVersionText, "V0.1.0");
  EXPECT_EQ(f->MI_Version->Caption(), ToolVersionText);

  const fs::path mpInfo = dir_.path() / "File For Linux Tool" / "MPInfo4817LV.bin";
  fs::remove(mpInfo);
  TButton* button = f->Page()->Button_GenLinuxFile;
  EXPECT_EQ(button->Parent(), f->Page()->GroupBox_GenLinux);
  button->Click();
  EXPECT_EQ(Messages(), "Gen Linux Bin Success!\n");
  std::ifstream in(mpInfo, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 8192u);
  // Eight bytes are compared by length, not up to a terminator: the six characters of V0.1.0 and
  // two zero bytes. They end at 4936, inside the size asserted above.
  EXPECT_EQ(std::string(bytes.data() + 4928, 8), ToolVersionText + std::string(2, '\0'));
}

TEST_F(StationTools, SerialNumberChangerSwapsTheToolWordOfTheRealCaption) {
  {
    plat::IniFile set(dir_.str() + "Setting.set");
    ASSERT_TRUE(set.WriteString("SNINDICATOR", "ENSNINDICATOR", "1"));
  }
  // The window is built by hand so that its caption can be looked at between the constructor and
  // OnCreate.
  form_ = new TMainForm(nullptr);
  // The new word has nine characters, as many as "Fabkit" with its three blanks, so the rest of
  // the caption keeps its position.
  EXPECT_EQ(form_->Caption(), "SNChanger" + std::string(kDesignedCaption + 9));
  form_->OnCreate(form_);
  EXPECT_EQ(ToolVersionText, "V0.1.0") << "the version text lies behind the swapped characters";
  {
    plat::IniFile set(dir_.str() + "Setting.set");
    ASSERT_TRUE(set.WriteString("SNINDICATOR", "ENSNINDICATOR", "0"));
  }
  // Reads the changed setting into the same window. Only the designed part is compared, because
  // OnCreate has added the library's version behind it.
  form_->ReadSettingSet();
  EXPECT_EQ(form_->Caption().substr(0, std::strlen(kDesignedCaption)), kDesignedCaption);
}

TEST_F(StationTools, MissingImageBuffersCloseTheProgramAtTheFirstShowing) {
  // In this style the child process runs the test afresh from its start rather than going on from
  // a fork of a program that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 if the program closed without finishing its first
  // showing or counting a run, although AutoRunStart asked for one, and 1 otherwise. std::_Exit
  // runs no destructors, which is why the scratch folder is removed by hand before it.
  EXPECT_EXIT(
      {
        form_ = new TMainForm(nullptr);
        form_->OnCreate(form_);
        FreeImageBuffers(FirmwareImages);  // as when their allocation failed
        form_->AutoRunStart = 1;
        form_->Show();
        Application->ProcessMessages();
        const bool closed = Application->Terminated() && !form_->Visible();
        std::error_code ec;
        fs::remove_all(dir_.path(), ec);  // the child ends without its fixture's clean-up
        std::_Exit(closed && !form_->FirstShowDone && form_->RunCounters[0] == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
