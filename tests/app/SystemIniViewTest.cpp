// What an installation sees by its System.ini switches, on the real main window offscreen:
// the variants of the start-up routine as a table, the switch boxes that write their keys at
// once and untick one another, the station choice, and the key-programming warning over two
// cycles of its timer. Ends with a picture of the unlocked page with every optional row.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "fixture/PortMap.h"
#include "results/PortStatusSnapshot.h"
#include "platform/os/IniFile.h"
#include "settings/ParameterPage.h"
#include "settings/PasswordForm.h"

namespace fs = std::filesystem;

namespace {

// One switch as a test sets it. The three pointers are not owned, so they must point to literals
// or other text that outlives the table.
struct Key {
  const char* section;
  const char* key;
  const char* value;
};

// Adds reading back and bulk setting of keys to the station fixture. Keys that the start-up is to
// see must be set before StartWindow; what the window does afterwards is judged both by the
// controls and by the file, since a switch can also change in memory only.
class SystemIniView : public apptest::Station {
 protected:
  // Opens the file anew on every call, so it sees what has been written up to that moment. The
  // answer "(none)" keeps a missing key or file apart from a key that holds "0" or nothing.
  std::string IniValue(const char* section, const char* key) const {
    // The folder and the name are joined without a separator, so dir_.str() has to end in one.
    plat::IniFile ini(dir_.str() + "System.ini");
    return ini.ReadString(section, key, "(none)");
  }
  // Sets the keys in list order; an empty list leaves the kit's file as it is, which is how the
  // "neither" case runs.
  void SetKeys(const std::vector<Key>& keys) {
    for (const Key& k : keys) SetKey(k.section, k.key, k.value);
  }
};

// Each row starts a whole window on a fresh copy of the kit's System.ini, so no row depends on the
// keys of the one before it.
TEST_F(SystemIniView, VariantsOfTheStartUp) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    // Runs while the window is open, between StartWindow and CloseWindow, and gets the window
    // together with its parameter page.
    std::function<void(TMainForm*, TParameterPage&)> check;
  } cases[] = {
      {"Brisco",
       {{"OPTION", "Brisco", "1"}},
       [](TMainForm*, TParameterPage& p) {
         for (TControl* c : std::initializer_list<TControl*>{p.CheckBox_DownloadWDMPISP, p.CheckBox_WatchDog,
                                                             p.CheckBox_BackgroundGC, p.CheckBox_CacheRead,
                                                             p.CheckBox_ReadScrub})
           EXPECT_TRUE(c->Visible()) << c->Name();
         // The same box serves two purposes: it is captioned "Enable Raid" here and "4K Chunk" in
         // the next case, where Quellon is on without Brisco.
         EXPECT_EQ(p.CheckBox_Enable4KChunk->Caption(), "Enable Raid");
         EXPECT_FALSE(p.ComboBox_ASIC_Level_SD->Visible());
       }},
      {"Quellon without Brisco",
       {{"OPTION", "Quellon", "1"}},
       [](TMainForm*, TParameterPage& p) {
         // Quellon alone shows the watch-dog box as well, but keeps the level list and the
         // ordinary caption, so the two cases together tell which changes come from Brisco.
         EXPECT_TRUE(p.CheckBox_WatchDog->Visible());
         EXPECT_TRUE(p.ComboBox_ASIC_Level_SD->Visible());
         EXPECT_EQ(p.CheckBox_Enable4KChunk->Caption(), "4K Chunk");
       }},
      {"neither", {}, [](TMainForm*, TParameterPage& p) { EXPECT_FALSE(p.CheckBox_WatchDog->Visible()); }},
      {"cut-off 35, usual mode",
       {{"OPTION", "ForceCutOffTimeOut", "35"}},
       [](TMainForm* f, TParameterPage&) {
         // The file's 35 becomes 150 in the usual mode, in the record and in the window alike. A 0
         // is not raised to that floor: a later case expects 600 for it.
         EXPECT_EQ(SystemIni.ForceCutOffTimeOut, 150);
         EXPECT_EQ(f->ForceCutOffSeconds, 150);
         EXPECT_FALSE(f->Button_OneButtonRDTResult->Visible());
       }},
      {"cut-off 35, one-button RDT",
       {{"OPTION", "ForceCutOffTimeOut", "35"}, {"OPTION", "ShowOneButtonShowRDTResult", "1"}},
       [](TMainForm* f, TParameterPage&) {
         // The same 35 stands in one-button mode, so the 150 floor belongs to the usual mode only.
         // A 0 gives 60 in this mode instead of 600.
         EXPECT_EQ(f->ForceCutOffSeconds, 35);
         EXPECT_TRUE(f->Button_OneButtonRDTResult->Visible());
         EXPECT_EQ(f->Button_OneButtonRDTResult->Top(), 570);
         // The one-button control takes the place of the ordinary result button and of the power
         // group, so both have to be gone when it shows.
         EXPECT_FALSE(f->Button_ShowRDTResult->Visible());
         EXPECT_FALSE(f->GroupBox_PCIeTesterPowerRDTPage->Visible());
       }},
      {"cut-off 0, usual mode", {{"OPTION", "ForceCutOffTimeOut", "0"}},
       [](TMainForm* f, TParameterPage&) { EXPECT_EQ(f->ForceCutOffSeconds, 600); }},
      {"cut-off 0, one-button RDT",
       {{"OPTION", "ForceCutOffTimeOut", "0"}, {"OPTION", "VornixMPMode", "1"}},
       [](TMainForm* f, TParameterPage&) { EXPECT_EQ(f->ForceCutOffSeconds, 60); }},
      {"erase system block wins over clear SMART",
       {{"OPTION", "DoClearSmart", "1"},
        {"FUNCTION", "ENABLECLEARSMARTFEATURE", "1"},
        {"OPTION", "ShowEraseSystemBlock", "1"},
        {"FUNCTION", "DoEraseSysBlock", "1"}},
       [this](TMainForm* f, TParameterPage&) {
         // Both features are switched on and both are ticked in the file; the start-up settles the
         // conflict in favour of the erase box.
         EXPECT_TRUE(f->CheckBox_EraseSysBlock->Checked());
         EXPECT_FALSE(f->CheckBox_ClearSmart->Checked());
         // The losing switch is cleared in the box, in memory and in the file. If the file kept
         // its 1, the next start would meet the same conflict again.
         EXPECT_EQ(SystemIni.DoClearSmart, 0);
         EXPECT_EQ(IniValue("OPTION", "DoClearSmart"), "0");
         EXPECT_EQ(IniValue("FUNCTION", "DoEraseSysBlock"), "1");
         // A doubled ampersand shows as one; a single one would mark the next character as the
         // shortcut key.
         EXPECT_EQ(f->CheckBox_ClearSmart->ShownCaption(), "Clear Smart &&\nUnformat");
       }},
      {"only the FNA erase box among the optional CID boxes",
       {{"OPTION", "ShowFNAErase", "1"}},
       [](TMainForm* f, TParameterPage& p) {
         EXPECT_EQ(p.CB_FNAErase->Top(), 30) << "under the UART box";
         p.CB_OutputUART->SetVisible(false);
         // The layout is run again so that the places are worked out with the UART box gone. The
         // FNA box then moves up by one row, from 30 to 15.
         f->InitPageShowOrHideOption(f);
         EXPECT_EQ(p.CB_FNAErase->Top(), 15);
       }},
      {"panels of the identifiers by Eui64ByNvme",
       {{"OPTION", "Eui64ByNvme", "1"}, {"OPTION", "ManualExtID", "0"}, {"OPTION", "ShowGUID", "1"}},
       [](TMainForm*, TParameterPage& p) {
         // Eui64ByNvme swaps one identifier panel for the other, while the GUID panel follows its
         // own switch and shows beside it.
         EXPECT_TRUE(p.PL_Eui64ByNvme->Visible());
         EXPECT_FALSE(p.PL_IEEE->Visible());
         EXPECT_TRUE(p.EDT_ExtId->ReadOnly()) << "without ManualExtID";
         EXPECT_TRUE(p.PL_Guid->Visible());
       }},
      {"tester debug widens the window",
       {{"FUNCTION", "ShowTesterDebug", "1"}},
       [](TMainForm* f, TParameterPage&) {
         EXPECT_EQ(f->ClientWidth(), 1330);
         EXPECT_TRUE(f->GroupBox_TesterDebugSection->Visible());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without overwrite_existing, copy_file throws when the target is there already, which it is
    // from the second case on at the latest.
    fs::copy_file(fktest::SourceDir() / "kit" / "System.ini", dir_.path() / "System.ini", fs::copy_options::overwrite_existing);
    // After the copy, which would wipe the keys, and before the window starts, which would
    // otherwise not see them.
    SetKeys(c.keys);
    TMainForm* f = StartWindow();
    c.check(f, *f->Page());
    // Closed inside the loop so that the file is never replaced under a running window.
    CloseWindow();
  }
}

// The start-up sets the test-house page up before the clear-smart tool: when the tool's
// set-up lets the window process its messages, the station page's tab is there already.
TEST_F(SystemIniView, TheTestHousePageIsSetUpBeforeTheClearSmartTool) {
  SetKey("OPTION", "HylMPMode", "1");
  SetKey("OPTION", "ENABLECLEARSMARTTOOL", "1");
  // The window is made by hand instead of through StartWindow, because the probe has to be posted
  // between the construction and OnCreate.
  form_ = new TMainForm(nullptr);
  TMainForm* f = form_;
  // Stays empty if the panel is never seen, so "never looked at" can be told from "looked at and
  // the tab was hidden".
  std::optional<bool> stationTabAtToolSetUp;
  // Looks at every pass of the window's messages until the tool's panel is shown.
  auto probe = std::make_shared<std::function<void()>>();
  *probe = [f, &stationTabAtToolSetUp, weak = std::weak_ptr<std::function<void()>>(probe)] {
    // The function holds only a weak pointer to itself, since a shared one would keep it alive for
    // good. A call left in the queue after the test finds nothing to lock and returns before it
    // touches the local variables, which would be gone by then.
    const auto self = weak.lock();
    if (!self || stationTabAtToolSetUp) return;
    // Records the tab's state on the first pass that finds the panel shown; until then it posts
    // itself again, so it looks once in each pass.
    if (f->PL_ClearSmartBtn->Visible())
      stationTabAtToolSetUp = f->TS_MorvikHyl->TabVisible();
    else
      Application->Post(*self);
  };
  // Queued before OnCreate so that it runs when the tool's set-up processes messages. Posted
  // later, it would first run after the start-up had ended and could no longer tell the order.
  Application->Post(*probe);
  f->OnCreate(f);
  f->Show();
  Application->ProcessMessages();
  // Fails both when the tab was hidden and when the probe never saw the panel.
  EXPECT_EQ(stationTabAtToolSetUp, std::optional<bool>(true));
  EXPECT_TRUE(f->TS_MorvikHyl->TabVisible());
  EXPECT_TRUE(f->PL_ClearSmartBtn->Visible());
}

// One window goes through a chain of ticks, and each step relies on the state the step before it
// left, so the order of the blocks matters.
TEST_F(SystemIniView, SwitchBoxesWriteTheirKeysAndUntickOneAnother) {
  SetKeys({{"FUNCTION", "ENABLECLEARSMARTFEATURE", "1"},
           {"OPTION", "ShowEraseSystemBlock", "1"},
           {"OPTION", "ShowOnlyCheckB1xMix", "1"},
           {"OPTION", "ShowDumpSysBlock", "1"},
           {"OPTION", "ShowUseInboxDriver", "1"},
           {"OPTION", "ShowEraseWholeCard", "1"}});
  TMainForm* f = StartWindow();
  f->CheckBox_ClearSmart->SetChecked(true);
  EXPECT_EQ(IniValue("OPTION", "DoClearSmart"), "1");
  // A tick has to write two keys: its own as 1 and that of the box it unticks as 0. The dump box
  // then does the same to the erase box.
  f->CheckBox_EraseSysBlock->SetChecked(true);
  EXPECT_FALSE(f->CheckBox_ClearSmart->Checked());
  EXPECT_EQ(IniValue("FUNCTION", "DoEraseSysBlock"), "1");
  EXPECT_EQ(IniValue("OPTION", "DoClearSmart"), "0");
  f->CB_DumpSystemBlock->SetChecked(true);
  EXPECT_FALSE(f->CheckBox_EraseSysBlock->Checked());
  EXPECT_EQ(IniValue("FUNCTION", "DoDumpSysBlock"), "1");
  EXPECT_EQ(IniValue("FUNCTION", "DoEraseSysBlock"), "0");
  f->CheckBox_OnlyCheckIfSameGrade->SetChecked(true);
  EXPECT_EQ(IniValue("FUNCTION", "OnlyCheckB1xSameGrade"), "1");
  EXPECT_EQ(SystemIni.OnlyCheckB1xSameGrade, 1);
  // Compared with the switch instead of a fixed value, so the check holds whatever the kit's file
  // says about CheckB1xMix.
  EXPECT_TRUE(f->Label_DoNotCheckB1xMix->Visible() == !SystemIni.CheckB1xMix);

  // "Erase whole card" rescans and writes the inbox-driver box's state, whatever it shows.
  f->CheckBox_SupportInboxDiver->SetChecked(true);
  EXPECT_EQ(IniValue("FUNCTION", "UseInboxDriver"), "1");
  // A non-zero mark on one port; without it, the 0 found after the tick could have been there all
  // along and would prove no scan.
  PortStatusSnapshots[5].ResultState = 1;
  f->CB_EraseWholeCard->SetChecked(true);
  EXPECT_EQ(IniValue("FUNCTION", "UseInboxDriver"), "1");
  EXPECT_EQ(PortStatusSnapshots[5].ResultState, 0) << "the drives were scanned again";

  // Without System.ini a switch changes in memory only; no file is created.
  fs::remove(dir_.path() / "System.ini");
  // The erase box unticked this one earlier, so this is a real change and its handler runs.
  f->CheckBox_ClearSmart->SetChecked(true);
  EXPECT_EQ(SystemIni.DoClearSmart, 1);
  EXPECT_FALSE(fs::exists(dir_.path() / "System.ini"));
  // The station choice creates it.
  f->CMB_PeltStation->SetItemIndex(1);
  // Setting the index from code does not raise the change event, so the handler is called by hand,
  // as a choice by the operator would do.
  f->CMB_PeltStationChange(f->CMB_PeltStation);
  EXPECT_EQ(IniValue("INITIAL", "PeltStation"), "1");
}

TEST_F(SystemIniView, KeyProgrammingWarningOverTwoCycles) {
  SetKey("OPTION", "ShowEfuseSecurity", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  // The window's own timer is stopped so that only the ticks made below count; one extra tick
  // would shift both patterns.
  f->TM_WarningTimer->SetEnabled(false);
  f->PC_Main->SetActivePage(f->TS_Parameter);
  f->PC_MainChange(f->PC_Main);
  f->ParameterItemEnableOrNot(f, 1);
  Application->ProcessMessages();
  // A real click goes through the widget, so it also proves that the box is enabled and can be
  // reached, which SetChecked would not show.
  QTest::mouseClick(p.CB_ProgramEfuseKey->Handle(), Qt::LeftButton, {}, QPoint(5, 9));
  // Choosing to program a key forces its download on and locks that box. It is released again once
  // neither program box is ticked.
  EXPECT_TRUE(p.CB_DownloadEfuseKey->Checked());
  EXPECT_FALSE(p.CB_DownloadEfuseKey->Enabled());
  EXPECT_EQ(p.LB_WarningSecurityKeyProgram->Caption(), "Warning:eFuse Key program active");
  QTest::mouseClick(p.CB_ProgramProductionKey->Handle(), Qt::LeftButton, {}, QPoint(5, 9));
  EXPECT_EQ(p.LB_WarningSecurityKeyProgram->Caption(), "Warning:Production/eFuse Key program active");

  f->WarningTickCount = 0;
  std::string shown, colours;
  // Ninety ticks are two cycles of 45, each made of three colours of 15 ticks.
  for (int t = 0; t < 90; ++t) {
    f->TM_WarningTimerTimer(f->TM_WarningTimer);
    shown += p.LB_WarningSecurityKeyProgram->Visible() ? '1' : '0';
    const TColor c = p.LB_WarningSecurityKeyProgram->Font()->Color();
    // An unexpected colour becomes a question mark and fails the comparison instead of passing for
    // a known one.
    colours += c == clRed ? 'r' : c == clMaroon ? 'm' : c == clPurple ? 'p' : '?';
  }
  // The parentheses matter for the second string: braces would make a text of two characters
  // instead of fifteen ones.
  const std::string blink = "101010101010101", steady(15, '1');
  // The blinking part moves on by one colour in each cycle: ticks 0 to 14 blink in red, ticks 60
  // to 74 in maroon. One cycle alone would not show this.
  EXPECT_EQ(shown, blink + steady + steady + steady + blink + steady);
  EXPECT_EQ(colours, std::string(15, 'r') + std::string(15, 'm') + std::string(15, 'p') + std::string(15, 'r') +
                         std::string(15, 'm') + std::string(15, 'p'));
  // Nothing ticked: the label goes.
  QTest::mouseClick(p.CB_ProgramEfuseKey->Handle(), Qt::LeftButton, {}, QPoint(5, 9));
  QTest::mouseClick(p.CB_ProgramProductionKey->Handle(), Qt::LeftButton, {}, QPoint(5, 9));
  EXPECT_TRUE(p.CB_DownloadEfuseKey->Enabled());
  EXPECT_EQ(p.LB_WarningSecurityKeyProgram->Caption(), "");
  // The caption is emptied by the click, but the hiding is checked after one more tick, made by
  // hand because the timer is off.
  f->TM_WarningTimerTimer(f->TM_WarningTimer);
  EXPECT_FALSE(p.LB_WarningSecurityKeyProgram->Visible());
}

TEST_F(SystemIniView, UnlockedPageWithEveryOptionalRow) {
  // EditLightSwitch is left out: it shows the CID panel only while Do RDT is ticked.
  const char* option[] = {"ShowGUID", "ShowDisableTranAdj", "ShowCHCEMap", "ShowOrvoComponentId",
                          "ShowMostUsedCID", "ShowSpareRatio", "FWAuthentication", "EnCheckProgTime",
                          "ShowStaticSlcCnt", "ShowScanBadCount", "ShowCheckTProg", "ShowSlcTProgSorting",
                          "ShowTlcTProgSorting", "ShowSlcNsPercentage", "ShowCheckPCIeLane", "ShowDownloadSPI",
                          "ShowEfuseSecurity", "ShowAutoSaveRDTResult", "ShowMultiNameSpace", "Show4KChunk",
                          "Quellon", "ShowCacheProgram", "ShowModifyISPCID", "ShowDisableHMB", "ShowSmartTemperature",
                          "ShowSmartTemperatureOffset", "ShowWholeCardSLC", "ShowModifyVDT", "ShowPreCR",
                          "ShowDisableODT", "ShowSecurity", "ShowSupportPSID", "EnableLoadPSID", "ShowSupportRPMB",
                          "ShowEnableAPSTA", "ShowATAPassThrough", "ShowIrstPassthrough", "ShowIdleGC",
                          "ShowEnableWriteProtect", "ShowEnableBdgScan", "ShowFNAFormat", "ShowFNAErase",
                          "ShowFixModeEraseCntTH", "ShowSeqReadTH", "ShowPs4MaxPower", "ShowBypassExtPwrDn",
                          "FormatEnable", "ManualMagTable", "EnModifyNPSS"};
  for (const char* k : option) SetKey("OPTION", k, "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  UnlockParameterPage(f);
  // The SLC namespace row needs the second-generation firmware, which Quellon's folder is not.
  for (TControl* c : std::initializer_list<TControl*>{p.GroupBoxCHCEMap, p.PL_StaticSlcCnt, p.CB_CheckTProg,
                                                      p.CheckBox_WatchDog, p.CB_FNAErase, p.PL_PS4MaxPower,
                                                      p.GB_FormatDisk, p.CB_MagTableFile, p.PL_Guid})
    EXPECT_TRUE(c->Showing()) << c->Name();
  EXPECT_TRUE(p.BTN_ConfigSave->Enabled());
  // The picture is for looking at; the test only checks that it could be written and compares it
  // with nothing.
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("parameter-page-unlocked-all-rows.png")));
}

}  // namespace
