// The main window on the simulated machine: start-up with twelve drives on the PCIe fixture,
// the refusals of Start, a Start on all twelve ports, and the soundness of Start, rescan and
// close while workers run. Every test works in a scratch copy of the laid-out station.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/FlashDb.h"
#include "config/SystemIni.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/IniFile.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Dialogs.h"
#include "settings/ParameterPage.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;

namespace {

using apptest::Station;

TEST_F(Station, StartsWithTwelvePanelsShowingEachDrive) {
  TMainForm* f = StartWindow();
  ASSERT_EQ(f->FirstShowDone, 1);
  EXPECT_EQ(SelectedPortMask, 0xFFFu);
  EXPECT_EQ(f->ClientWidth(), 1192);
  EXPECT_EQ(f->ClientHeight(), 756);
  // Two numberings meet here: the captions carry ShownPortNumber(i), while the panels, records and
  // slots are reached by the index i. Mixing them up would check the wrong drive's text.
  for (int i = 0; i < kMainPorts; ++i) {
    SCOPED_TRACE(i);
    const PortPanelView& v = f->Ports[size_t(i)];
    const std::string id = v.LB_Device->Caption();
    // rfind with position 0 tests whether the text starts with the prefix. The revision that
    // follows is left open. The lines of the caption are separated by "\r", so the two checks
    // below search for it as well.
    EXPECT_EQ(id.rfind("[Port" + std::to_string(f->ShownPortNumber(i)) + "]FW Rev:", 0), 0u) << id;
    EXPECT_NE(id.find("\rMN:QN4817LV NVMe SSD 512GB"), std::string::npos) << id;
    EXPECT_NE(id.find("\rSN:SIM"), std::string::npos) << id;
    EXPECT_EQ(v.LB_DeviceMode->Caption(), "ROM");
    EXPECT_TRUE(v.SBT_Device->Down());
    EXPECT_TRUE(v.CB_Device->Checked());
    EXPECT_NE(v.SBT_Device->Caption().find("Disk" + std::to_string(f->ShownPortNumber(i)) + ":"), std::string::npos);
    EXPECT_EQ(PortRecords[i].PortIndex, uint32_t(i));
    EXPECT_EQ(PortRecords[i].Slot, &PortSlotTable[i]);
  }
  // The three named mutexes exist from the first showing on.
  for (const char* name : {"ThreadMap", "ThreadLed", "ThreadFormat"}) {
    // Creating a named mutex that exists opens the existing one, and MutexAlreadyExisted reports
    // on the creation just made, so it has to be asked before another mutex call. Closing the
    // handle gives up this test's hold alone.
    plat::MutexHandle h = plat::CreateMutex(name, false);
    EXPECT_TRUE(plat::MutexAlreadyExisted()) << name;
    plat::CloseMutex(h);
  }
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("main-window.png")));
  f->PC_Main->SetActivePage(f->TS_Parameter);
  f->PC_MainChange(f->PC_Main);
  Application->ProcessMessages();
  EXPECT_TRUE(f->GrabToPng((fktest::BuildDir() / "screenshots" / "parameter-page.png").string()));
}

// The names and captions the operator and the line's scripts know the controls by.
// A pretest library that cannot be loaded is named with its code, and the first showing of
// the window closes the program: no drive is scanned, no panel filled.
TEST_F(Station, AnUnloadablePretestLibraryIsNamedAndTheWindowCloses) {
  const struct {
    const char* file;
    const char* shown;  // the box's text up to the code
  } cases[] = {
      {"QualboxerDll/libQualbox.so", "Load DLL fail,Error Code="},
      {"libQN4812LVDLL.so", "Load QN4812LV DLL fail,Error Code="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path library = dir_.path() / c.file;
    fs::rename(library, library.string() + ".kept");
    // A text file under the library's name: the file is found but cannot be loaded, which is
    // another case than a missing file.
    dir_.Write(c.file, "not a library");
    ClearRecentMessages();
    TMainForm* f = StartWindow();
    bool named = false;
    // Looks through all recorded boxes, since others may come before or after. Just the start of
    // the text is compared, because the error code behind it depends on the system.
    for (const MsgBoxRecord& m : RecentMessages()) named |= m.text.rfind(c.shown, 0) == 0;
    EXPECT_TRUE(named) << Messages();
    EXPECT_FALSE(f->Visible()) << "the first showing closes the window";
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(PortSlotTable[0].device, nullptr) << "no drive was scanned";
    CloseWindow();
    // The window is closed and the storage backend released before the library goes back, so the
    // next StartWindow begins anew. The rename also replaces the text file that stood in for the
    // library.
    plat::ReleaseStorageBackend();
    fs::rename(library.string() + ".kept", library);
  }
}

// The run's elapsed time: counted in seconds while the run goes, then shown in hours,
// minutes and seconds when its finish has ended.
TEST_F(Station, TheElapsedTimeCountsSecondsAndEndsInHoursMinutesAndSeconds) {
  dir_.Write("machine/Station.ini", apptest::kThreeDrivesMachine);
  TMainForm* f = StartWindow();
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  EXPECT_TRUE(f->TM_InitialCardSpendTime->Enabled());
  // Calls the timer's handler directly, so one tick is counted without waiting for a second to
  // pass. The expected text is built from the counter afterwards, because real ticks may have been
  // added.
  f->TM_InitialCardSpendTime->OnTimer(f->TM_InitialCardSpendTime);
  EXPECT_EQ(f->Edit_InitialCardTime->Text(), std::to_string(f->ElapsedRunSeconds) + " Secs");
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_FALSE(f->TM_InitialCardSpendTime->Enabled());
  // Read once the timer has stopped, so the number can no longer change between here and the
  // comparison.
  const int s = f->ElapsedRunSeconds;
  char shown[64];
  std::snprintf(shown, sizeof shown, "%02d hrs, %02d mins, %02d secs", s / 3600, s / 60 % 60, s % 60);
  EXPECT_EQ(f->Edit_InitialCardTime->Text(), shown);
  // The text at its edges.
  for (const auto& [seconds, text] : std::initializer_list<std::pair<int, const char*>>{
           {59, "00 hrs, 00 mins, 59 secs"}, {3725, "01 hrs, 02 mins, 05 secs"}, {90000, "25 hrs, 00 mins, 00 secs"}}) {
    f->ElapsedRunSeconds = seconds;
    // Writes the finished form of the text from the counter set above. 3725 is 1 hour, 2 minutes
    // and 5 seconds; 90000 gives 25 hours, as the hours run on past a day.
    f->InitialCardSpendTimeHandle(0);
    EXPECT_EQ(f->Edit_InitialCardTime->Text(), text);
  }
}

TEST_F(Station, ControlsCarryTheirNamesAndCaptions) {
  TMainForm* f = StartWindow();
  struct Case {
    const char* name;
    const char* caption;
  };
  const Case cases[] = {
      {"Button_ShowBarcodeInput", "BarCode"},
      {"Button_OneButtonRDTResult", "One Button Show RDT"},
      {"TS_RDT", "RDTResult"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast gives null both for an unknown name and for a component that is no control, so the
    // ASSERT below covers the two before the caption is read.
    auto* control = dynamic_cast<TControl*>(f->FindComponent(c.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Caption(), c.caption);
  }
  EXPECT_EQ(f->FindComponent("TS_RDT"), f->TS_RDT);
}

// Picking a flash part in the list reads its database entry at once; a part the database
// lacks is said at the pick, not at the next Start.
TEST_F(Station, PickingAFlashPartReadsItsDatabaseEntryAtOnce) {
  TMainForm* f = StartWindow();
  UnlockParameterPage(f);
  TComboBox* list = f->Page()->CMB_FlashList;
  ASSERT_TRUE(list->Enabled());
  // The list gets three parts of the test's own: a start value, one the database has and one it
  // lacks. Their order matters, as each Down key moves one entry further.
  list->Items()->Clear();
  for (const char* part : {"Micron_B16A_256Gb_TLC", "Micron_B17A_512Gb_TLC", "Micron_B99A_Retired"})
    list->Items()->Add(part);
  list->SetItemIndex(0);
  // The name is the key of the lookup, and ReadFlashDb fills in the rest. This separate entry is
  // what the pick must produce in the global one.
  FLASH_DB_ENTRY want{};
  std::strcpy(want.name, "Micron_B17A_512Gb_TLC");
  ASSERT_TRUE(ReadFlashDb(want));
  // Cleared after the lookup above and before the key press, so the fields compared below can come
  // from the pick alone and not from an earlier read.
  std::memset(&FlashDbEntry, 0, sizeof FlashDbEntry);
  ClearRecentMessages();

  // A real key press moves the selection from entry 0 to entry 1, taking the same way as the
  // operator's pick. The lookup must succeed without a box.
  QTest::keyClick(list->Handle(), Qt::Key_Down);
  EXPECT_STREQ(FlashDbEntry.name, "Micron_B17A_512Gb_TLC");
  EXPECT_EQ(std::memcmp(FlashDbEntry.fields, want.fields, sizeof want.fields), 0);
  EXPECT_TRUE(RecentMessages().empty()) << Messages();

  QTest::keyClick(list->Handle(), Qt::Key_Down);
  // The name of the picked part is taken over even though the lookup fails. Exactly one box
  // reports it; the path at its end is not compared.
  EXPECT_STREQ(FlashDbEntry.name, "Micron_B99A_Retired");
  ASSERT_EQ(RecentMessages().size(), 1u) << Messages();
  EXPECT_EQ(RecentMessages()[0].text.rfind("Can't find flash information for Micron_B99A_Retired at ", 0), 0u)
      << Messages();
}

TEST_F(Station, PortButtonsChangeTheSelectionUntilTheNextScan) {
  TMainForm* f = StartWindow();
  // Sets the button's state first and then calls the click handler, which reads it. Port index 3
  // is bit 3, so the mask goes from FFFh to FF7h, and the check box follows the button.
  f->Ports[3].SBT_Device->SetDown(false);
  f->SBT_Device1Click(f->Ports[3].SBT_Device);
  EXPECT_EQ(SelectedPortMask, 0xFFFu & ~(1u << 3));
  EXPECT_FALSE(f->Ports[3].CB_Device->Checked());
  EXPECT_TRUE(f->Ports[4].SBT_Device->Down()) << "several ports stay chosen on the Main page";
}

TEST_F(Station, StartWithoutAnyPortSelectedDoesNothing) {
  TMainForm* f = StartWindow();
  // Cleared after the window has started, because start-up selects all twelve ports.
  SelectedPortMask = 0;
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_EQ(Workers(), 0);
  EXPECT_TRUE(RecentMessages().empty());
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled());
  // The run counter stays at 0, so Start gave up before it counted anything.
  EXPECT_EQ(f->RunCounters[0], 0);
}

TEST_F(Station, StartRefusesASerialNumberRangeThatRunsBackwards) {
  TMainForm* f = StartWindow();
  // Both numbers have the same length and prefix and differ in the last digit, 9 against 1, so the
  // range is wrong by its order alone.
  f->Page()->EDT_SNStart->SetText("AA000000000000000009");
  f->Page()->EDT_SNEnd->SetText("AA000000000000000001");
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_TRUE(Said("SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!"));
  EXPECT_EQ(Workers(), 0);
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled());
  EXPECT_FALSE(f->RunInProgress());
}

TEST_F(Station, StartRefusesARunWithoutAFlashPart) {
  {
    plat::IniFile cfg(dir_.str() + "Config/NoFlash.ini");
    plat::IniFile def(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(def.Exists());
  }
  fs::copy_file(dir_.path() / "Config" / "Default.ini", dir_.path() / "Config" / "NoFlash.ini");
  {
    // The block ends this IniFile before the window starts and reads the configuration. An empty
    // part number is written; the rest of the copy stays as in Default.ini.
    plat::IniFile cfg(dir_.str() + "Config/NoFlash.ini");
    ASSERT_TRUE(cfg.WriteString("TESTPROCEDURE", "FlashPartNum", ""));
  }
  // Names the configuration to be loaded at start-up, so it has to be set before StartWindow. The
  // ListText check below makes sure that this configuration, and not Default, is the one refused.
  SetKey("INITIAL", "IniName", "NoFlash");
  TMainForm* f = StartWindow();
  ASSERT_EQ(f->ListText(), "NoFlash");
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_TRUE(Said("No flash selected\n\r Please checking flash information before initial card"));
  EXPECT_EQ(Workers(), 0);
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled());
}

TEST_F(Station, StartOnTwelvePortsPreparesTwelveRecordsAndStartsTwelveWorkers) {
  FirmwareSidePretest();
  TMainForm* f = StartWindow();
  uint32_t maskAtStart = 0;
  int workersAtStart = 0;
  // Start's last wait: every worker exists and has been started by then.
  SetPumpDelayHook([&](uint32_t ms) {
    // Acts on the first wait of 250 ms only. The top bit is set so that maskAtStart is no longer 0
    // even if no port were running, and a later wait of that length cannot overwrite the count.
    if (ms == 250 && maskAtStart == 0) {
      maskAtStart = ReadRunningPortMask() | 0x80000000u;
      workersAtStart = Workers();
    }
    // Handing the value back unchanged keeps the length of the wait; the hook just looks on.
    return ms;
  });
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  for (const MsgBoxRecord& m : RecentMessages()) ADD_FAILURE() << "message: " << m.text;
  // Counted inside the hook, because by the time Start returns some workers might already have
  // ended.
  EXPECT_EQ(workersAtStart, 12);
  EXPECT_EQ(f->RunCounters[0], 12);
  for (int i = 0; i < kMainPorts; ++i) {
    // Checks that each record was prepared for its own port, and the year shows that its start
    // time was filled in.
    EXPECT_EQ(PortRecords[i].Report.Port, uint32_t(i));
    EXPECT_NE(PortRecords[i].Report.StartTime.year, 0) << "port " << i;
  }
  EXPECT_TRUE(f->TM_WaitInitializeCardFinish->Enabled());
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(Workers(), 0);
  EXPECT_EQ(ReadRunningPortMask(), 0u);
  // The finished run offers Restart and Stop in place of Start.
  EXPECT_TRUE(f->BTN_Restart->Visible());
  EXPECT_TRUE(f->BTN_Stop->Visible());
  EXPECT_FALSE(f->BTN_MultiDeviceStart2->Visible());
}

TEST_F(Station, StartAndRescanAreRefusedWhileARunIsUnderWay) {
  FirmwareSidePretest();
  TMainForm* f = StartWindow();
  // Starts as true, and the counter below as -1, so the checks after Start fail when the hook was
  // never reached.
  bool rescanned = true;
  int counterAfterSecondStart = -1;
  SetPumpDelayHook([&](uint32_t ms) {
    if (ms == 250 && counterAfterSecondStart < 0) {
      // A station link pressing Start again, and a rescan, while the workers run.
      f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
      // The second Start is made from inside the first one. It must be refused before it counts or
      // waits: the counter stays at 12 and does not grow to 24, and the hook is not entered again.
      counterAfterSecondStart = f->RunCounters[0];
      // A refused rescan must leave the drive objects alone, since the workers are using them; the
      // same pointer before and after shows it.
      QN4817LV* before = PortSlotTable[0].device;
      rescanned = f->RescanDrives();
      EXPECT_EQ(PortSlotTable[0].device, before);
    }
    return ms;
  });
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_EQ(counterAfterSecondStart, 12);
  EXPECT_FALSE(rescanned);
  ASSERT_TRUE(WaitForRunEnd());
  // The refusal must end with the run, or the operator could not scan again without a restart of
  // the program.
  EXPECT_TRUE(f->RescanDrives()) << "the rescan works again after the run";
}

TEST_F(Station, CloseWhileWorkersRunWaitsForThemFirst) {
  FirmwareSidePretest();
  TMainForm* f = StartWindow();
  bool closed = false;
  SetPumpDelayHook([&](uint32_t ms) {
    if (ms == 250 && !closed) {
      // Set before OnClose is called, so that another wait of 250 ms during the closing does not
      // start it a second time.
      closed = true;
      TCloseAction action = caHide;
      // The close comes in the middle of Start. When it returns, no worker may be left and no port
      // marked as running; Start then goes on to its end, and the worker pointers must all be
      // null.
      f->OnClose(f, action);
      EXPECT_EQ(Workers(), 0);
      EXPECT_EQ(ReadRunningPortMask(), 0u);
    }
    return ms;
  });
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_TRUE(closed);
  for (InitZyrDiskThread* w : f->Workers) EXPECT_EQ(w, nullptr);
}

// ---- Configuration files and program-wide settings -----------------------------------

std::string IniKey(const fs::path& file, const char* section, const char* key) {
  plat::IniFile ini(file.string());
  return ini.ReadString(section, key, "<none>");
}

TEST_F(Station, SaveSaveAsAndLoadConfigFromRoundTripAConfiguration) {
  std::string chosen;  // what the next file dialog answers; empty: cancelled
  std::vector<std::string> dialogs;
  // Forms are answered with mrOk and left out of the list; file dialogs are recorded by class
  // name. The function reads chosen by reference, so setting it before a click decides the next
  // dialog. The cast serves the save dialog as well as the open dialog.
  TScopedModalAnswerer files([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (!r.dialog) return mrOk;
    dialogs.push_back(r.className);
    if (chosen.empty()) return mrCancel;
    static_cast<TOpenDialog*>(r.dialog)->SetFileName(chosen);
    return mrOk;
  });
  const fs::path config = dir_.path() / "Config";
  const fs::path system = dir_.path() / "System.ini";
  TMainForm* f = StartWindow();
  TParameterPage* p = f->Page();
  ASSERT_EQ(f->ListText(), "Default");
  EXPECT_FALSE(p->Button_LoadConfigFile->Enabled());

  // Save: the page goes into the current configuration, with the label only the page holds.
  p->Edit_FailTimeOut->SetText("77");
  p->EDT_FormatLabel->SetText("LINE1");
  p->BTN_ConfigSave->Click();
  EXPECT_EQ(IniKey(config / "Default.ini", "TESTPROCEDURE", "FailTimeOut"), "77");
  EXPECT_EQ(IniKey(config / "Default.ini", "TESTPROCEDURE", "FormatLabel"), "LINE1");

  // Save As, cancelled: nothing is written.
  p->BTN_ConfigSaveAs->Click();
  EXPECT_EQ(f->ListText(), "Default");
  // Save As from a dialog that was in another folder: the file lands in Config, current.
  chosen = (dir_.path() / "elsewhere" / "Line5.ini").string();
  p->Edit_FailTimeOut->SetText("88");
  p->BTN_ConfigSaveAs->Click();
  // Two entries: the cancelled dialog and the accepted one. After it Line5 holds 88 while Default
  // keeps 77, so saving under a new name leaves the previous configuration as it was.
  EXPECT_EQ(dialogs, (std::vector<std::string>{"TSaveDialog", "TSaveDialog"}));
  EXPECT_EQ(IniKey(config / "Line5.ini", "TESTPROCEDURE", "FailTimeOut"), "88");
  EXPECT_EQ(IniKey(config / "Default.ini", "TESTPROCEDURE", "FailTimeOut"), "77");
  // The folder from the dialog's answer does not exist and must not be created either.
  EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere"));
  EXPECT_EQ(f->ListText(), "Line5");
  EXPECT_EQ(IniKey(system, "INITIAL", "IniName"), "Line5");

  // Load Config From: ticking it trades the list for the "..." button.
  p->CheckBox_LoadConfigFrom->SetChecked(true);
  EXPECT_TRUE(p->Button_LoadConfigFile->Enabled());
  EXPECT_FALSE(f->CMB_ConfigList->Enabled());
  EXPECT_EQ(IniKey(system, "INITIAL", "IsLoadConfigFrom"), "1");
  const fs::path outside = dir_.path() / "outside" / "Imported.ini";
  fs::create_directories(outside.parent_path());
  fs::copy_file(config / "Line5.ini", outside);
  // Changes the outside copy alone. Its values, 99 and later 123, differ from the 88 of Line5, so
  // a check can tell which file a number came from.
  auto setOutsideTimeOut = [&](const char* v) {
    plat::IniFile ini(outside.string());
    ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", "FailTimeOut", v));
  };
  setOutsideTimeOut("99");
  chosen = outside.string();
  p->Button_LoadConfigFile->Click();
  EXPECT_EQ(dialogs.back(), "TOpenDialog");
  EXPECT_EQ(IniKey(config / "Imported.ini", "TESTPROCEDURE", "FailTimeOut"), "99");
  EXPECT_EQ(f->ListText(), "Imported");
  EXPECT_EQ(p->Edit_FailTimeOut->Text(), "99");
  EXPECT_EQ(p->Edit_ConfigPath->Text(), outside.string());
  EXPECT_EQ(IniKey(system, "INITIAL", "ConfigFromPath"), outside.string());
  EXPECT_EQ(IniKey(system, "INITIAL", "LoadConfigName"), "Imported");
  EXPECT_EQ(IniKey(system, "INITIAL", "IniName"), "Imported");

  // The next start takes the imported configuration from its outside file again.
  setOutsideTimeOut("123");
  // 123 stands in the outside file alone at this point, with 99 still in Config. Finding 123 in
  // Config after the restart shows that start-up copied the file again.
  CloseWindow();
  f = StartWindow();
  // The page belongs to the new window, so the pointer has to be fetched again; the old one is no
  // longer valid after CloseWindow.
  p = f->Page();
  EXPECT_EQ(IniKey(config / "Imported.ini", "TESTPROCEDURE", "FailTimeOut"), "123");
  EXPECT_EQ(f->ListText(), "Imported");
  EXPECT_EQ(p->Edit_FailTimeOut->Text(), "123");
  EXPECT_TRUE(p->CheckBox_LoadConfigFrom->Checked());
  EXPECT_TRUE(p->Button_LoadConfigFile->Enabled());
  EXPECT_FALSE(f->CMB_ConfigList->Enabled());
  for (const MsgBoxRecord& m : RecentMessages()) ADD_FAILURE() << "message: " << m.text;
}

// What System.ini switches on and off in the window, and the kit's plain settings.
TEST_F(Station, SystemIniSwitchesTheWindowsOptionalControls) {
  struct Case {
    const char* name;
    std::vector<std::array<const char*, 3>> keys;
    bool on;
  };
  // The order matters: keys written by SetKey stay in the scratch station, so the plain kit has to
  // be checked before the case that switches things on.
  const Case cases[] = {
      {"kit", {}, false},
      {"all on",
       {{"FUNCTION", "EnabledPeltLog", "1"},
        {"INITIAL", "PeltStation", "1"},
        {"OPTION", "VendorID", "kardel"},
        {"FUNCTION", "ENABL8PortRDT", "1"},
        {"OPTION", "ShowThermalThrottlingSet", "1"},
        {"FUNCTION", "SetFullPowerClock", "1"},
        {"OPTION", "ShowModifyISPCID", "0"},
        {"OPTION", "ShowDoNotPowerOff", "1"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& k : c.keys) SetKey(k[0], k[1], k[2]);
    // The window is opened after the keys are set and closed at the end of each round, because the
    // controls are shown or hidden according to what start-up reads.
    TMainForm* f = StartWindow();
    TParameterPage* p = f->Page();
    EXPECT_EQ(f->GB_PeltStation->Visible(), c.on);
    if (c.on) {
      EXPECT_EQ(f->CMB_PeltStation->Text(), "BurnInVevIz");
    }
    EXPECT_EQ(p->GB_VendorID->Visible(), c.on);
    EXPECT_EQ(p->RB_Kardel->Checked(), c.on);
    EXPECT_EQ(f->TS_8PortRdtInfo->TabVisible(), c.on);
    EXPECT_EQ(p->BTN_ThermalThrotllingSet->Visible(), c.on);
    // Button and panel are opposites: exactly one of them shows, here and again for the power
    // clock two lines below.
    EXPECT_EQ(p->PL_ThermalThrotllingSet->Visible(), !c.on);
    EXPECT_EQ(p->BTN_PowerStateClock->Visible(), c.on);
    EXPECT_EQ(p->PL_SetPowerClock->Visible(), !c.on);
    EXPECT_EQ(p->GroupBox_CID->Caption(), c.on ? " CID(Lightswitch) Setting " : " CID Setting ");
    EXPECT_EQ(f->CB_DoNotPowerOff->Visible(), c.on);
    // Follows the setting itself and not c.on, since neither case changes that key.
    EXPECT_EQ(f->Label_Beta->Visible(), SystemIni.UseBetaDataBase == 1);
    CloseWindow();
  }
}

TEST_F(Station, StationEnableLogAndDoNotPowerOffWriteTheirSystemIniKeys) {
  SetKey("FUNCTION", "EnabledPeltLog", "1");
  SetKey("OPTION", "ShowDoNotPowerOff", "1");
  const fs::path system = dir_.path() / "System.ini";
  TMainForm* f = StartWindow();
  f->CMB_PeltStation->SetItemIndex(0);
  f->CMB_PeltStation->OnChange(f->CMB_PeltStation);  // as the operator's pick
  EXPECT_EQ(IniKey(system, "INITIAL", "PeltStation"), "0");

  ASSERT_TRUE(f->CB_EnableLog->Checked()) << "SaveLogFile is on in the kit";
  // Setting the check box is enough to run its handler, while the list above needed its OnChange
  // called. The change must reach both the settings in memory and the file.
  f->CB_EnableLog->SetChecked(false);
  EXPECT_EQ(SystemIni.SaveLogFile, 0);
  EXPECT_EQ(IniKey(system, "OPTION", "SaveLogFile"), "0");

  f->CB_DoNotPowerOff->SetChecked(true);
  EXPECT_EQ(f->DoNotPowerOffRun, 1);
  EXPECT_EQ(IniKey(system, "FUNCTION", "DoNotPowerOff"), "1");
  // Switching it off again writes "0", so the next start does not find the earlier "1".
  f->CB_DoNotPowerOff->SetChecked(false);
  EXPECT_EQ(f->DoNotPowerOffRun, 0);
  EXPECT_EQ(IniKey(system, "FUNCTION", "DoNotPowerOff"), "0");
}

}  // namespace
