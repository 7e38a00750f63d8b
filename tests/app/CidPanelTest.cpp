// The CID panel on the real main window offscreen: the "Modify CID" gate under the
// System.ini switches, "Fix" of the SMART temperature, the two pop-up panels over the page,
// and the flash driving, VDT and thermal throttling dialogs opened from their buttons and
// answered through the modal answerer as an operator would; a run after saving the VDT and
// thermal dialogs gives the drives those values.
#include <gtest/gtest.h>

#include <QTest>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "platform/os/IniFile.h"
#include "settings/ManualDrivingForm.h"
#include "settings/ParameterPage.h"
#include "settings/ThermalThrottlingForm.h"
#include "settings/VdtSettingForm.h"
#include "worker/RunState.h"

namespace {

using KeyMap = std::map<std::string, std::string>;

std::string Screenshot(const std::string& name) { return fktest::ScreenshotPath(name); }

// A choice from a list as the operator makes it: the item, then the list's change handler.
void Pick(TComboBox* c, int index) {
  // The handler is called by hand after the index is set, so the page reacts as it does to an
  // operator's choice. A list without a handler is only set.
  c->SetItemIndex(index);
  if (c->OnChange) c->OnChange(c);
}
void Pick(TComboBox* c, const std::string& text) { Pick(c, c->Items()->IndexOf(text)); }

// A real mouse event instead of SetChecked, so the box goes through its own click handling. The
// point is near the left edge because the middle of a wide box can lie outside its clickable part.
void Click(TCheckBox* box) { QTest::mouseClick(box->Handle(), Qt::LeftButton, {}, QPoint(5, 7)); }

std::string Shown(const TComboBox* c) { return c->ItemIndex() >= 0 ? c->Items()->Get(c->ItemIndex()) : "<none>"; }

// Drives the page and its dialogs through their controls and compares three places: the controls,
// the TestProcedure record and the configuration file. Keys have to be set before StartWindow,
// while Section opens the file again at each call and so sees what a dialog has just saved.
class CidPanel : public apptest::Station {
 protected:
  std::string ConfigPath() const { return dir_.str() + "Config/Default.ini"; }
  KeyMap Section(const char* section) const {
    KeyMap m;
    plat::IniFile ini(ConfigPath());
    for (const auto& [k, v] : ini.ReadSectionValues(section)) m[k] = v;
    return m;
  }
  // Used before StartWindow, so that the reader and the dialogs have to fall back on their
  // defaults.
  void EraseConfigKeys(const char* section, const std::vector<std::string>& keys) {
    plat::IniFile ini(ConfigPath());
    for (const std::string& k : keys) ini.EraseKey(section, k);
  }
  // The window unlocked with "Modify CID" ticked by the operator.
  TParameterPage& OpenPage(TMainForm* f) {
    UnlockParameterPage(f);
    TParameterPage& p = *f->Page();
    // A click toggles, so it is sent only when the box is off; otherwise a configuration that
    // already has it ticked would end up unticked.
    if (!p.CheckBox_ModifyISPCID->Checked()) Click(p.CheckBox_ModifyISPCID);
    EXPECT_TRUE(p.CheckBox_ModifyISPCID->Checked());
    return p;
  }
  // Shows a dialog from its button: `act` works on the dialog as the operator would.
  void OpenDialog(TButton* button, const std::string& className, const std::function<void(TForm*)>& act) {
    // Set only when the expected dialog came up. Without it a button that opens nothing would skip
    // every check inside `act` and the test would still pass.
    bool shown = false;
    TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
      // Another modal form, such as a message, is answered with OK and does not count as the
      // dialog.
      if (r.className != className) return mrOk;
      shown = true;
      act(r.form);
      // When `act` pressed a button that set a modal result, that result stands. Otherwise the
      // dialog is answered with cancel, so a callback that only looks or edits still ends, and the
      // thermal test uses this as the window's close button.
      return r.form->ModalResult() == mrNone ? std::optional<TModalResult>(mrCancel) : std::nullopt;
    });
    button->Click();
    Application->ProcessMessages();
    EXPECT_TRUE(shown) << className;
  }
};

// Three single keys and four stems for channels 0 to 3, 3 + 4 * 4 = 19 names such as
// "DataDrivingCH2". The same list serves to erase the keys and to pick them out for comparison.
const std::vector<std::string> kDrivingKeys = [] {
  std::vector<std::string> keys = {"AllCH", "FlashDriving", "FlashODT"};
  for (const char* stem : {"ControlIODrivingCH", "DataDrivingCH", "ControllerODTCH", "SchmittWindowCH"})
    for (int ch = 0; ch < 4; ++ch) keys.push_back(stem + std::to_string(ch));
  return keys;
}();
const std::vector<std::string> kVdtKeys = {"VDT27_23Enable", "VDT27Level", "VDT23Level", "VDT12Enable",
                                           "VDT12Level"};

// Cuts a section down to the keys under test, so unrelated keys cannot fail the comparison. A key
// missing from the file stays missing in the result and so differs from the expected map.
KeyMap Only(const KeyMap& all, const std::vector<std::string>& keys) {
  KeyMap m;
  for (const std::string& k : keys)
    if (auto it = all.find(k); it != all.end()) m[k] = it->second;
  return m;
}

// ---- "Modify CID" -----------------------------------------------------------------------

TEST_F(CidPanel, ModifyCidGatesThePanelUnderTheSwitches) {
  using Get = TControl* (*)(TParameterPage&);
  // The control is looked up by a function because every case opens a new window; a stored pointer
  // would belong to the page of a window already closed.
  struct Row {
    const char* name;
    Get control;
    bool withCid;     // enabled with "Modify CID" ticked
    bool withoutCid;  // enabled with it unticked
  };
  // One station set-up with its own window. The rows name only the controls whose state that
  // set-up decides, so the same control can be expected differently in two cases, as the Watch Dog
  // box is with and without Quellon.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> option;  // [OPTION] keys
    const char* security;                                     // [CID] Security
    std::vector<Row> rows;
  };
  const Row pci{"PCI VID", [](TParameterPage& p) -> TControl* { return p.Edit_PciVID; }, true, false};
  const Row mt{"MT1", [](TParameterPage& p) -> TControl* { return p.ComboBox_MT[0]; }, true, false};
  const Row nvme{"NVMe VID", [](TParameterPage& p) -> TControl* { return p.Edit_NVMeVID; }, true, false};
  const Row ps0{"PS0 sys clock", [](TParameterPage& p) -> TControl* { return p.ComboBox_PS0SysClock; }, true, false};
  const Row ieee{"IEEE", [](TParameterPage& p) -> TControl* { return p.Edit_IEEE; }, true, false};
  // Expected disabled in both states, because this list also depends on a box of its own that is
  // off here. Ticking "Modify CID" must not open it.
  const Row percent{"SLC NS list without its box",
                    [](TParameterPage& p) -> TControl* { return p.CMB_SlcNsPercentage; }, false, false};
  const Row watchDog{"Watch Dog", [](TParameterPage& p) -> TControl* { return p.CheckBox_WatchDog; }, true, false};
  const Row npss{"NPSS", [](TParameterPage& p) -> TControl* { return p.ComboBox_NPSS; }, true, false};
  const Row security{"OEM security", [](TParameterPage& p) -> TControl* { return p.ComboBox_OEMSecurity; }, true,
                     false};
  // Left as the unlock made them: not this gate's.
  const Row watchDogKept{"Watch Dog without Quellon",
                         [](TParameterPage& p) -> TControl* { return p.CheckBox_WatchDog; }, true, true};
  const Row npssOff{"NPSS without EnModifyNPSS", [](TParameterPage& p) -> TControl* { return p.ComboBox_NPSS; },
                    false, false};
  const Row securityKept{"OEM security at Non TCG",
                         [](TParameterPage& p) -> TControl* { return p.ComboBox_OEMSecurity; }, true, true};
  // Disabled both ways, unlike the OEM security list beside it, which stays enabled; the gate has
  // to leave each as it found it.
  const Row psidKept{"PSID button at Non TCG", [](TParameterPage& p) -> TControl* { return p.BTN_SetPSID; }, false,
                     false};
  const Row ieeeFixed{"IEEE under the WWN choice", [](TParameterPage& p) -> TControl* { return p.Edit_IEEE; }, false,
                      false};
  const Row euiFixed{"EUI64 under the WWN choice", [](TParameterPage& p) -> TControl* { return p.Edit_EUI64; },
                     false, false};
  const Case cases[] = {
      {"plain", {}, "0", {pci, mt, nvme, ps0, ieee, percent, watchDogKept, npssOff, securityKept}},
      {"WWN choice shown", {{"VendorID", "Tamsel"}}, "0", {pci, ieeeFixed, euiFixed}},
      {"Quellon", {{"Quellon", "1"}}, "0", {pci, watchDog}},
      {"EnModifyNPSS", {{"EnModifyNPSS", "1"}}, "0", {npss}},
      {"ShowSecurity at Opal", {{"ShowSecurity", "1"}}, "1", {security, pci}},
      {"ShowSecurity at Non TCG", {{"ShowSecurity", "1"}}, "0", {securityKept, psidKept}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [k, v] : c.option) SetKey("OPTION", k, v);
    SetConfigKey("CID", "Security", c.security);
    // Ticked from the configuration, so the first round tests the state made by loading and the
    // next two test the operator's clicks.
    SetConfigKey("CID", "ModifyISPCID", "1");
    TMainForm* f = StartWindow();
    UnlockParameterPage(f);
    TParameterPage& p = *f->Page();
    ASSERT_TRUE(p.CheckBox_ModifyISPCID->Checked());
    if (std::string(c.name) == "WWN choice shown") {
      // Checked first, since the disabled IEEE and EUI64 edits would say nothing about the WWN
      // choice if its group were not shown.
      ASSERT_TRUE(p.GB_VendorID->Visible());
    }
    // The rows are checked ticked, unticked and ticked again. The third round catches a control
    // that the gate closes but does not open again.
    for (const Row& r : c.rows) EXPECT_EQ(r.control(p)->Enabled(), r.withCid) << r.name << " with Modify CID";
    Click(p.CheckBox_ModifyISPCID);
    ASSERT_FALSE(p.CheckBox_ModifyISPCID->Checked());
    for (const Row& r : c.rows) EXPECT_EQ(r.control(p)->Enabled(), r.withoutCid) << r.name << " without Modify CID";
    Click(p.CheckBox_ModifyISPCID);
    for (const Row& r : c.rows) EXPECT_EQ(r.control(p)->Enabled(), r.withCid) << r.name << " ticked again";
    CloseWindow();
    // The cases share one System.ini, so each has to take back its switches before the next window
    // starts, or "Quellon" would still be on in the "EnModifyNPSS" case.
    for (const auto& [k, v] : c.option) SetKey("OPTION", k, "0");
    // VendorID holds a name and not a switch, so the "0" that the loop writes for the WWN case is
    // cleared here.
    SetKey("OPTION", "VendorID", "");
  }
}

// Without ShowModifyISPCID the box is hidden and every save stores 1: filling the box from
// a configuration leaves the unlocked panel open.
TEST_F(CidPanel, HiddenModifyCidNeverClosesThePanel) {
  SetKey("OPTION", "ShowModifyISPCID", "0");
  SetConfigKey("CID", "ModifyISPCID", "0");
  TMainForm* f = StartWindow();
  UnlockParameterPage(f);
  TParameterPage& p = *f->Page();
  ASSERT_FALSE(p.CheckBox_ModifyISPCID->Visible());
  ASSERT_TRUE(p.Edit_PciVID->Enabled());
  // Changed both ways from code, since a hidden box cannot be clicked. It ends unticked, so a gate
  // that still listened to it would have closed the panel.
  p.CheckBox_ModifyISPCID->SetChecked(true);
  p.CheckBox_ModifyISPCID->SetChecked(false);
  EXPECT_TRUE(p.Edit_PciVID->Enabled());
  EXPECT_TRUE(p.ComboBox_MT[0]->Enabled());
  f->ReadParameterPageFromWindow();
  // The record gets 1 although the box was just left unticked, so the value cannot come from the
  // box.
  EXPECT_EQ(TestProcedure.ModifyISPCID, 1);
}

// The edit follows the list's choice, but only while the list itself is enabled; both halves are
// tested because the change handler runs in either state.
TEST_F(CidPanel, FixEnablesTheTemperatureValueWhileTheListIsEnabled) {
  SetKey("OPTION", "ShowSmartTemperature", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = OpenPage(f);
  ASSERT_TRUE(p.ComboBox_SmartTemperature->Visible());
  // "Fix" comes twice, so that enabling is also tested after another item has disabled the edit.
  for (const auto& [item, enabled] : std::vector<std::pair<const char*, bool>>{
           {"Fix", true}, {"Clamp", false}, {"Fix", true}, {"Default", false}}) {
    Pick(p.ComboBox_SmartTemperature, item);
    EXPECT_EQ(p.Edit_SmartTemperatureValue->Enabled(), enabled) << item;
  }
  // With the list disabled ("Modify CID" off) a change of item leaves the edit alone.
  Pick(p.ComboBox_SmartTemperature, "Fix");
  // The edit is enabled at this point because "Fix" was just picked. That makes the last check
  // meaningful: a handler that ignored the disabled list would turn the edit off at "Default".
  Click(p.CheckBox_ModifyISPCID);
  ASSERT_FALSE(p.ComboBox_SmartTemperature->Enabled());
  Pick(p.ComboBox_SmartTemperature, "Default");
  EXPECT_TRUE(p.Edit_SmartTemperatureValue->Enabled());
}

TEST_F(CidPanel, ModifyVdtGatesItsSetButton) {
  SetKey("OPTION", "ShowModifyVDT", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = OpenPage(f);
  ASSERT_TRUE(p.CheckBox_ModifyVDT->Visible());
  // The clicks below toggle, so their expected results hold only when the box starts unticked.
  ASSERT_FALSE(p.CheckBox_ModifyVDT->Checked());
  EXPECT_FALSE(p.Button_SetVDT->Enabled());
  Click(p.CheckBox_ModifyVDT);
  EXPECT_TRUE(p.Button_SetVDT->Enabled());
  Click(p.CheckBox_ModifyVDT);
  EXPECT_FALSE(p.Button_SetVDT->Enabled());
}

// ---- Pop-up panels ------------------------------------------------------------------------

TEST_F(CidPanel, TemperatureOffsetPanelAcceptsFallingValuesAndRestoresOnRefusalAndX) {
  SetKey("OPTION", "ShowSmartTemperatureOffset", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = OpenPage(f);
  ASSERT_TRUE(p.BTN_TemperatureOffsetSet->Visible());
  auto set = [&](std::vector<int> v) {
    for (int i = 0; i < 6; ++i) p.EDT_TemperatureOffset[i]->SetText(std::to_string(v[size_t(i)]));
  };
  auto values = [&] {
    std::vector<std::string> v;
    for (TEdit* e : p.EDT_TemperatureOffset) v.push_back(e->Text());
    return v;
  };
  p.BTN_TemperatureOffsetSet->Click();
  ASSERT_TRUE(p.PL_TemperatureOffsetSet->Visible());
  EXPECT_EQ(p.PL_TemperatureOffsetSet->Top(), 456);
  EXPECT_EQ(p.PL_TemperatureOffsetSet->Left(), 878);  // clear of the Manual Driving row
  EXPECT_TRUE(f->GrabToPng(Screenshot("temperature-offset-panel.png")));
  set({90, 80, 80, 70, 60, 50});
  ClearRecentMessages();
  p.BTN_TemperatureOffsetSetOK->Click();
  EXPECT_FALSE(p.PL_TemperatureOffsetSet->Visible()) << Messages();
  EXPECT_TRUE(RecentMessages().empty()) << Messages();

  // Rising values: the last pair is named first, and the panel shows what it opened with.
  p.BTN_TemperatureOffsetSet->Click();
  set({10, 20, 30, 40, 50, 60});
  p.BTN_TemperatureOffsetSetOK->Click();
  EXPECT_TRUE(Said("Normalization A6 Theta Jc can't greater than Normalization A5 Theta Jc")) << Messages();
  EXPECT_EQ(RecentMessages().size(), 1u) << Messages();
  EXPECT_TRUE(p.PL_TemperatureOffsetSet->Visible());
  EXPECT_EQ(values(), (std::vector<std::string>{"90", "80", "80", "70", "60", "50"}));
  // A single pair out of order is named by its own message.
  ClearRecentMessages();
  set({90, 95, 80, 70, 60, 50});
  p.BTN_TemperatureOffsetSetOK->Click();
  EXPECT_TRUE(Said("Normalization A2 Theta Jc can't greater than Normalization A1 Theta Jc")) << Messages();

  // "X" undoes the edits.
  set({1, 1, 1, 1, 1, 1});
  p.BTN_TemperatureOffsetSet_Close->Click();
  EXPECT_FALSE(p.PL_TemperatureOffsetSet->Visible());
  EXPECT_EQ(values(), (std::vector<std::string>{"90", "80", "80", "70", "60", "50"}));
  // The values reach the record at the next read of the page.
  f->ReadParameterPageFromWindow();
  const int32_t want[6] = {90, 80, 80, 70, 60, 50};
  EXPECT_EQ(std::memcmp(TestProcedure.SmartTemperatureOffset, want, sizeof want), 0);
}

TEST_F(CidPanel, PowerStateClockPanelXRestoresAndOkKeepsTheChanges) {
  SetKey("FUNCTION", "SetFullPowerClock", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = OpenPage(f);
  ASSERT_TRUE(p.BTN_PowerStateClock->Visible());
  // Both arrays are ordered system, LDPC, flash, so the same index in each names the page's list
  // and its copy on the panel.
  TComboBox* pagePs0[3] = {p.ComboBox_PS0SysClock, p.ComboBox_PS0LDPCClock, p.ComboBox_PS0FlashClock};
  TComboBox* panelPs0[3] = {p.ComboBox_PS0SysClock_B, p.ComboBox_PS0LDPCClock_B, p.ComboBox_PS0FlashClock_B};
  // Three different choices, so a copy that mixed up two of the clocks would show.
  Pick(pagePs0[0], 2);
  Pick(pagePs0[1], 3);
  Pick(pagePs0[2], 4);
  // Collects the page's PS0 lists, the panel's copies and the other states in a fixed order, so
  // two snapshots can be compared as a whole.
  auto all = [&] {
    std::vector<int> v;
    for (TComboBox* c : pagePs0) v.push_back(c->ItemIndex());
    for (TComboBox* c : panelPs0) v.push_back(c->ItemIndex());
    for (const auto& ps : p.ComboBox_PSClock)
      for (TComboBox* c : ps) v.push_back(c->ItemIndex());
    return v;
  };

  p.BTN_PowerStateClock->Click();
  ASSERT_TRUE(p.PL_ClockPowerManagement->Visible());
  EXPECT_EQ(p.PL_ClockPowerManagement->Top(), 328);
  EXPECT_EQ(p.PL_ClockPowerManagement->Left(), 288);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(panelPs0[i]->ItemIndex(), pagePs0[i]->ItemIndex()) << "PS0 from the page";
  EXPECT_TRUE(f->GrabToPng(Screenshot("power-state-clock-panel.png")));
  // Taken after the panel opened, because opening fills the PS0 copies from the page. A snapshot
  // from before could differ from the restored state for that reason alone.
  const std::vector<int> before = all();
  // One change in each group of lists: another power state, a PS0 copy on the panel and a PS0 list
  // on the page behind it.
  Pick(p.ComboBox_PSClock[0][0], 5);
  Pick(panelPs0[1], 7);
  Pick(pagePs0[2], 9);
  p.BTN_ClockPowerManagementClose->Click();
  EXPECT_FALSE(p.PL_ClockPowerManagement->Visible());
  EXPECT_EQ(all(), before) << "X puts every list back, the page's PS0 lists too";

  p.BTN_PowerStateClock->Click();
  // The first index is the power state and the second the clock, system, LDPC or flash. Each pick
  // takes a different pair and value, so a swapped field in the record shows up below.
  Pick(p.ComboBox_PSClock[0][1], 6);   // PS1 LDPC
  Pick(p.ComboBox_PSClock[1][2], 8);   // PS2 flash
  Pick(p.ComboBox_PSClock[2][0], 10);  // shutdown sys
  Pick(panelPs0[0], 1);
  p.BTN_ClockPowerManagementOK->Click();
  EXPECT_FALSE(p.PL_ClockPowerManagement->Visible());
  EXPECT_EQ(p.ComboBox_PSClock[0][1]->ItemIndex(), 6);
  EXPECT_EQ(p.ComboBox_PSClock[1][2]->ItemIndex(), 8);
  EXPECT_EQ(p.ComboBox_PSClock[2][0]->ItemIndex(), 10);
  EXPECT_EQ(pagePs0[0]->ItemIndex(), 1) << "OK copies the PS0 choice to the page";
  // OK changes only the controls as far as the test relies on it; the record is compared after the
  // page has been read.
  f->ReadParameterPageFromWindow();
  EXPECT_EQ(TestProcedure.PS0SysClock, 1);
  EXPECT_EQ(TestProcedure.PS1LDPCClock, 6);
  EXPECT_EQ(TestProcedure.PS2FlashClock, 8);
  // The third row of the panel, the shutdown state, is stored under PS5: index 10 picked in row 2
  // arrives in PS5SysClock.
  EXPECT_EQ(TestProcedure.PS5SysClock, 10);
}

// ---- Flash driving dialog -----------------------------------------------------------------

TEST_F(CidPanel, ManualDrivingDialogShowsDefaultsSavesIndexesAndCancelWritesNothing) {
  EraseConfigKeys("TESTPROCEDURE", kDrivingKeys);
  TMainForm* f = StartWindow();
  // The reader gives 0 for a configuration without the keys; the dialog shows its own
  // defaults, and a Save writes what it shows.
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(TestProcedure.ControlIODrivingCH[ch], 0);
    EXPECT_EQ(TestProcedure.DataDrivingCH[ch], 0);
    EXPECT_EQ(TestProcedure.ControllerODTCH[ch], 0);
    EXPECT_EQ(TestProcedure.SchmittWindowCH[ch], 0);
  }
  TParameterPage& p = OpenPage(f);
  EXPECT_FALSE(p.Button_SetManualDriving->Enabled());
  Click(p.CB_ManualDriving);
  ASSERT_TRUE(p.Button_SetManualDriving->Enabled());

  OpenDialog(p.Button_SetManualDriving, "TFM_ManualDriving", [&](TForm* form) {
    auto& d = *static_cast<TFM_ManualDriving*>(form);
    EXPECT_EQ(d.Caption(), "Manual Driving");
    EXPECT_EQ(Shown(d.ComboBox_FlashDriving), "Under Driving");
    EXPECT_EQ(Shown(d.CB_FlashODT), "0: disable");
    EXPECT_TRUE(d.CB_FlashODT->Visible());
    EXPECT_EQ(d.ComboBox_ControlIODrivingCH[0]->Items()->Count(), 13);
    EXPECT_EQ(d.ComboBox_ControlIODrivingCH[0]->Items()->Get(12), "0xFF");
    EXPECT_EQ(d.ComboBox_ControllerODTCH[0]->Items()->Count(), 16);
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(Shown(d.ComboBox_ControlIODrivingCH[ch]), "0x77");
      EXPECT_EQ(Shown(d.ComboBox_DataDrivingCH[ch]), "0x77");
      EXPECT_EQ(Shown(d.ComboBox_ControllerODTCH[ch]), "0x0");
      EXPECT_EQ(Shown(d.ComboBox_SchmittWindowCH[ch]), "0x1");
    }
    EXPECT_TRUE(d.GrabToPng(Screenshot("manual-driving-dialog.png")));
    Pick(d.ComboBox_DataDrivingCH[2], "0xAA");
    Pick(d.CB_FlashODT, "4: 50  Ohms");
    Pick(d.ComboBox_FlashDriving, "Super Driving");
    d.Button_SaveManualDriving->Click();
  });
  KeyMap want = {{"AllCH", "0"}, {"FlashDriving", "3"}, {"FlashODT", "4"}};
  for (int ch = 0; ch < 4; ++ch) {
    const std::string n = std::to_string(ch);
    want["ControlIODrivingCH" + n] = "4";
    want["DataDrivingCH" + n] = ch == 2 ? "7" : "4";
    want["ControllerODTCH" + n] = "0";
    want["SchmittWindowCH" + n] = "1";
  }
  EXPECT_EQ(Only(Section("TESTPROCEDURE"), kDrivingKeys), want);
  EXPECT_EQ(TestProcedure.DataDrivingCH[2], 7);
  EXPECT_EQ(TestProcedure.FlashODT, 4);
  EXPECT_EQ(TestProcedure.FlashDriving, 3);

  // Cancel after changes: file and record untouched; the next showing shows the file.
  const KeyMap saved = Section("TESTPROCEDURE");
  OpenDialog(p.Button_SetManualDriving, "TFM_ManualDriving", [&](TForm* form) {
    auto& d = *static_cast<TFM_ManualDriving*>(form);
    Pick(d.ComboBox_DataDrivingCH[2], "0xFF");
    Pick(d.CB_FlashODT, 1);
    d.Button_Cancel->Click();
  });
  EXPECT_EQ(Section("TESTPROCEDURE"), saved);
  EXPECT_EQ(TestProcedure.DataDrivingCH[2], 7);
  EXPECT_EQ(TestProcedure.FlashODT, 4);
  OpenDialog(p.Button_SetManualDriving, "TFM_ManualDriving", [&](TForm* form) {
    auto& d = *static_cast<TFM_ManualDriving*>(form);
    EXPECT_EQ(Shown(d.ComboBox_DataDrivingCH[2]), "0xAA");
    EXPECT_EQ(Shown(d.CB_FlashODT), "4: 50  Ohms");
  });
}

TEST_F(CidPanel, StoredIndexesOutsideTheListsAreKeptBySave) {
  // Each value lies just outside or below its list: 13 for a list of 13 items, a negative index,
  // and 16 where the VDT lists end at 15.
  SetConfigKey("TESTPROCEDURE", "ControlIODrivingCH1", "13");
  SetConfigKey("TESTPROCEDURE", "FlashODT", "-2");
  SetConfigKey("CID", "VDT27Level", "16");
  SetKey("OPTION", "ShowModifyVDT", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = OpenPage(f);
  Click(p.CB_ManualDriving);
  // The record is given the same values as the file, so the checks do not depend on what the
  // reader or the page made of them before the dialog opens.
  TestProcedure.ControlIODrivingCH[1] = 13;
  TestProcedure.FlashODT = -2;
  TestProcedure.VDT27Level = 16;
  OpenDialog(p.Button_SetManualDriving, "TFM_ManualDriving", [&](TForm* form) {
    auto& d = *static_cast<TFM_ManualDriving*>(form);
    // The list can only show such a value as no selection. Save must take -1 as "not chosen" and
    // keep the stored 13 instead of writing -1 over it.
    EXPECT_EQ(d.ComboBox_ControlIODrivingCH[1]->ItemIndex(), -1);
    EXPECT_EQ(d.CB_FlashODT->ItemIndex(), -1);
    // An ordinary change beside the odd values shows that the save did write, so the kept ones
    // were not merely left by a save that did nothing.
    Pick(d.ComboBox_DataDrivingCH[0], 5);
    d.Button_SaveManualDriving->Click();
  });
  KeyMap tp = Section("TESTPROCEDURE");
  EXPECT_EQ(tp["ControlIODrivingCH1"], "13");
  EXPECT_EQ(tp["FlashODT"], "-2");
  EXPECT_EQ(tp["DataDrivingCH0"], "5");
  EXPECT_EQ(TestProcedure.ControlIODrivingCH[1], 13);
  EXPECT_EQ(TestProcedure.FlashODT, -2);
  EXPECT_EQ(TestProcedure.DataDrivingCH[0], 5);

  Click(p.CheckBox_ModifyVDT);
  OpenDialog(p.Button_SetVDT, "TFM_VDTSetting", [&](TForm* form) {
    auto& d = *static_cast<TFM_VDTSetting*>(form);
    EXPECT_EQ(d.ComboBox_VDT27->ItemIndex(), -1);
    // Saves without touching a control, so VDT27 still has no selection when the handler runs.
    d.Button_VDTSaveClick(d.Button_VDTSave);
  });
  EXPECT_EQ(Section("CID")["VDT27Level"], "16");
  EXPECT_EQ(TestProcedure.VDT27Level, 16);
}

// ---- VDT dialog -------------------------------------------------------------------------

TEST_F(CidPanel, VdtDialogShowsDefaultsAndSavesEvenADisabledLevel) {
  EraseConfigKeys("CID", kVdtKeys);
  SetKey("OPTION", "ShowModifyVDT", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = OpenPage(f);
  Click(p.CheckBox_ModifyVDT);
  ASSERT_TRUE(p.Button_SetVDT->Enabled());
  OpenDialog(p.Button_SetVDT, "TFM_VDTSetting", [&](TForm* form) {
    auto& d = *static_cast<TFM_VDTSetting*>(form);
    EXPECT_EQ(d.Caption(), "VDT Setting");
    EXPECT_TRUE(d.CheckBox_EnableVDT27->Checked());
    EXPECT_TRUE(d.CheckBox_EnableVDT12->Checked());
    // The number in the item text is the index, so the defaults for erased keys are 14, 13 and 4.
    EXPECT_EQ(Shown(d.ComboBox_VDT27), "14. VRR=2.90/VFR=2.80");
    EXPECT_EQ(Shown(d.ComboBox_VDT23), "13. VRR=2.80/VFR=2.70");
    EXPECT_EQ(Shown(d.ComboBox_VDT12), "4.  VRR=1.20/VFR=1.15");
    EXPECT_EQ(d.ComboBox_VDT27->Items()->Get(0), "0.  VRR=1.50/VFR=1.40");
    EXPECT_EQ(d.ComboBox_VDT12->Items()->Get(15), "15. VRR=1.75/VFR=1.70");
    EXPECT_TRUE(d.GrabToPng(Screenshot("vdt-setting-dialog.png")));
    // Picked before the box is unticked. The level of a disabled list is still saved, which the
    // expected VDT12Level of 9 next to VDT12Enable of 0 confirms.
    Pick(d.ComboBox_VDT12, 9);
    Click(d.CheckBox_EnableVDT12);
    EXPECT_FALSE(d.ComboBox_VDT12->Enabled());
    EXPECT_TRUE(d.ComboBox_VDT27->Enabled());
    // One box governs both the 2.7 and the 2.3 list, matching the single key VDT27_23Enable; VDT12
    // has its own.
    Click(d.CheckBox_EnableVDT27);
    EXPECT_FALSE(d.ComboBox_VDT27->Enabled());
    EXPECT_FALSE(d.ComboBox_VDT23->Enabled());
    // Ticked again first, because the pick that follows belongs to a list that was just disabled.
    Click(d.CheckBox_EnableVDT27);
    Pick(d.ComboBox_VDT27, 11);
    d.Button_VDTSave->Click();
  });
  // VDT23Level was never picked, yet the save writes its shown default of 13.
  const KeyMap want = {{"VDT27_23Enable", "1"}, {"VDT27Level", "11"}, {"VDT23Level", "13"},
                       {"VDT12Enable", "0"},    {"VDT12Level", "9"}};
  EXPECT_EQ(Only(Section("CID"), kVdtKeys), want);
  EXPECT_EQ(TestProcedure.VDT12Enable, 0);
  EXPECT_EQ(TestProcedure.VDT12Level, 9);
  EXPECT_EQ(TestProcedure.VDT27Level, 11);

  const KeyMap saved = Section("CID");
  // The second opening has to show the saved state, with the 1.2 box off and its list disabled,
  // before the change that Cancel drops.
  OpenDialog(p.Button_SetVDT, "TFM_VDTSetting", [&](TForm* form) {
    auto& d = *static_cast<TFM_VDTSetting*>(form);
    EXPECT_FALSE(d.CheckBox_EnableVDT12->Checked());
    EXPECT_FALSE(d.ComboBox_VDT12->Enabled());
    Pick(d.ComboBox_VDT23, 2);
    d.Button_Cancel->Click();
  });
  EXPECT_EQ(Section("CID"), saved);
  EXPECT_EQ(TestProcedure.VDT23Level, 13);
}

// ---- Thermal throttling dialog ------------------------------------------------------------

TEST_F(CidPanel, ThermalDialogCloseRestoresAndSaveStoresLevelsAndDeltas) {
  SetKey("OPTION", "ShowThermalThrottlingSet", "1");
  TMainForm* f = StartWindow();
  ASSERT_NE(f->ThermalThrottlingForm, nullptr);
  // This form belongs to the main window and exists before its button is pressed, so the test can
  // look at its controls while it is closed. The other dialogs are reached only inside their
  // callbacks.
  TFM_ThermalThrottlingSet& d = *f->ThermalThrottlingForm;
  TParameterPage& p = OpenPage(f);
  ASSERT_TRUE(p.BTN_ThermalThrotllingSet->Visible());
  // Items start at 50 degrees, so the index is the temperature minus 50: "85 C" is index 35 and
  // "130 C" in the third list is index 80.
  ASSERT_EQ(d.CMB_MT[1]->Items()->Count(), 71) << "50 .. 120";
  EXPECT_EQ(d.CMB_MT[2]->Items()->Get(80), "130 C");
  const KeyMap before = Section("CID");
  // The arrays start at 0, so entry 1 belongs to MT2 and its delta.
  const int mt2 = d.CMB_MT[1]->ItemIndex();
  const std::string delta2 = d.EDT_MTDelta[1]->Text();

  // The window's close button: the controls come back, nothing is written.
  OpenDialog(p.BTN_ThermalThrotllingSet, "TFM_ThermalThrottlingSet", [&](TForm* form) {
    EXPECT_EQ(form->Caption(), "Thermal Throttling Threshold Set");
    EXPECT_EQ(form->Top(), (f->Height() - form->Height()) / 2 + f->Top());
    EXPECT_EQ(form->Left(), (f->Width() - form->Width()) / 2 + f->Left());
    // The callback ends without pressing a button, which OpenDialog turns into a cancel.
    Pick(d.CMB_MT[1], "85 C");
    d.EDT_MTDelta[1]->SetText("5");
  });
  // The form lives on after it closes, so its controls would keep the dropped edits unless closing
  // put the old values back.
  EXPECT_EQ(d.CMB_MT[1]->ItemIndex(), mt2);
  EXPECT_EQ(d.EDT_MTDelta[1]->Text(), delta2);
  EXPECT_EQ(Section("CID"), before);

  OpenDialog(p.BTN_ThermalThrotllingSet, "TFM_ThermalThrottlingSet", [&](TForm* form) {
    EXPECT_TRUE(form->GrabToPng(Screenshot("thermal-throttling-dialog.png")));
    Pick(d.CMB_MT[1], "85 C");
    // Typed as an operator would: the filter keeps the text within 99.
    d.EDT_MTDelta[1]->SetText("");
    // Key events pass through the edit's filter, which SetText in the line above does not use.
    QTest::keyClicks(d.EDT_MTDelta[1]->Handle(), "5");
    // Stored as a number: "07" reaches the file as "7".
    d.EDT_MTDelta[2]->SetText("07");
    d.Save->Click();
  });
  const KeyMap cid = Section("CID");
  // The file and the record keep the index, 85 - 50 = 35, and not the degrees.
  EXPECT_EQ(cid.at("MT2"), "35");
  EXPECT_EQ(cid.at("MT2Delta"), "5");
  EXPECT_EQ(cid.at("MT3Delta"), "7");
  EXPECT_EQ(TestProcedure.MT2, 35);
  EXPECT_EQ(TestProcedure.MT2Delta, 5);
  EXPECT_EQ(TestProcedure.MT3Delta, 7);
  EXPECT_EQ(d.CMB_MT[1]->ItemIndex(), 35) << "Save keeps what it stored";
}

// An empty list has no selection to save, so neither Save nor a later read of the page may replace
// the level, while the deltas are still taken from their edits.
TEST_F(CidPanel, ThermalDialogWithEmptyListsKeepsTheLevels) {
  SetKey("OPTION", "Quellon", "1");
  SetKey("OPTION", "ShowThermalThrottlingSet", "1");
  TMainForm* f = StartWindow();
  TFM_ThermalThrottlingSet& d = *f->ThermalThrottlingForm;
  TParameterPage& p = OpenPage(f);
  ASSERT_EQ(d.CMB_MT[0]->Items()->Count(), 0) << "this station keeps its levels on the page";
  const std::string mt1 = Section("CID")["MT1"];
  // Set only in the record, so record and file can be checked separately: each has to keep its own
  // value through the save.
  TestProcedure.MT1 = 12;
  OpenDialog(p.BTN_ThermalThrotllingSet, "TFM_ThermalThrottlingSet", [&](TForm*) {
    d.EDT_MTDelta[0]->SetText("9");
    d.Save->Click();
  });
  EXPECT_EQ(Section("CID")["MT1"], mt1);
  EXPECT_EQ(Section("CID")["MT1Delta"], "9");
  EXPECT_EQ(TestProcedure.MT1, 12);
  // The page's read before a save or a run keeps it too.
  f->ReadParameterPageFromWindow();
  // Reading the page must not take a level from the empty list either, while the delta typed in
  // the dialog is carried along.
  EXPECT_EQ(TestProcedure.MT1, 12);
  EXPECT_EQ(TestProcedure.MT1Delta, 9);
}

// ---- A run after the dialogs --------------------------------------------------------------

TEST_F(CidPanel, RunAfterSavingVdtAndThermalCarriesTheLevelsToTheDrives) {
  SetKey("OPTION", "ShowModifyVDT", "1");
  SetKey("OPTION", "ShowThermalThrottlingSet", "1");
  SetConfigKey("CID", "ModifyISPCID", "1");
  // Both boxes come ticked from the configuration, so the test unlocks the page directly and
  // clicks neither of them.
  SetConfigKey("CID", "ModifyVDT", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  UnlockParameterPage(f);
  ASSERT_TRUE(p.Button_SetVDT->Enabled());
  OpenDialog(p.Button_SetVDT, "TFM_VDTSetting", [&](TForm* form) {
    auto& d = *static_cast<TFM_VDTSetting*>(form);
    // Three different levels, so a value written to the wrong byte on the drive cannot pass for
    // another.
    Pick(d.ComboBox_VDT27, 9);
    Pick(d.ComboBox_VDT23, 3);
    Pick(d.ComboBox_VDT12, 12);
    d.Button_VDTSave->Click();
  });
  TFM_ThermalThrottlingSet& t = *f->ThermalThrottlingForm;
  OpenDialog(p.BTN_ThermalThrotllingSet, "TFM_ThermalThrottlingSet", [&](TForm*) {
    Pick(t.CMB_MT[1], "85 C");
    t.EDT_MTDelta[1]->SetText("5");
    t.Save->Click();
  });

  // Bits 0 and 1 select the first two ports, the same two that the pass mask and the read-back
  // loop check.
  SelectedPortMask = 0x3;
  f->DoNotPowerOffRun = 1;  // the drives stay powered for the read-back
  f->PC_Main->SetActivePage(f->TS_MultiDevice);
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  // The drives are read only after the run has ended; a run that does not finish stops the test
  // here, before the device pointers are used.
  ASSERT_TRUE(WaitForRunEnd()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QN4817LV* dev = PortSlotTable[i].device;
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> mp(8192);
    ASSERT_EQ(dev->ReadMpInfo(mp.data(), 8192), 0);
    // The mask 0x0C covers bits 2 and 3, and both must be set; the other bits of the byte are
    // ignored.
    EXPECT_EQ(mp[1280] & 0x0C, 0x0C) << "both detectors on";
    // The VDT levels reach the drive unchanged, as the indexes picked in the dialog: 9, 3 and 12.
    EXPECT_EQ(mp[1281], 9);
    EXPECT_EQ(mp[1282], 3);
    EXPECT_EQ(mp[1284], 12);
    // Unlike the VDT levels, this one is converted on the way: the configuration holds index 35
    // and the drive gets 35 + 50 = 85.
    EXPECT_EQ(mp[917], 85) << "MT2 in degrees";
    EXPECT_EQ(mp[918], 5) << "MT2 delta";
  }
  // The run's end saved the configuration from the page: the dialog's levels stay.
  EXPECT_EQ(Section("CID")["MT2"], "35");
  // Had the page kept older levels, the save at the end of the run would have put them back over
  // the dialog's.
  EXPECT_EQ(Section("CID")["VDT12Level"], "12");
}

}  // namespace
