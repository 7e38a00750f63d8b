// The boxes of the parameter page and the main window that move others with them, on the
// real main window offscreen with the page unlocked: one box set as a click sets it, then
// every box it ticks, unticks, enables, disables, shows or hides is checked, both ways, and
// the run-mode switches land in System.ini.
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "platform/os/IniFile.h"
#include "settings/ParameterPage.h"

namespace {

enum class Is { Checked, Unchecked, Enabled, Disabled, Shown, Hidden };

struct Expect {
  const char* control;
  Is state;
};

struct Rule {
  const char* name;
  std::vector<std::pair<const char*, bool>> before;  // boxes set first, in order
  const char* box;                                   // the box set last
  bool ticked;
  std::vector<Expect> expect;
};

// The rules of the page's test-procedure group and the main window's run-mode switches.
const Rule kRules[] = {
    {"Do RDT ticked", {{"CB_ProgramIsp", false}, {"CheckBox_DoCopyCompare", true}, {"CheckBox_KeepRDTResult", true}},
     "CB_RDT", true,
     {{"CB_ProgramIsp", Is::Checked}, {"CheckBox_EnableE2E", Is::Unchecked}, {"CheckBox_EnableE2E", Is::Disabled},
      {"CheckBox_DoCopyCompare", Is::Unchecked}, {"CheckBox_DoCopyCompare", Is::Disabled},
      {"CheckBox_KeepRDTResult", Is::Unchecked}, {"CheckBox_KeepRDTResult", Is::Disabled},
      {"CB_AutoSaveRDTResult", Is::Unchecked}, {"CB_AutoSaveRDTResult", Is::Disabled},
      {"Button_RDTSet", Is::Enabled}, {"BTN_LsEditor", Is::Hidden}, {"GroupBox_CID", Is::Shown},
      {"CheckBox_ModifyISPCID", Is::Shown}, {"CheckBox_TestWritePerformance", Is::Checked},
      {"CheckBox_TestWritePerformance", Is::Shown}, {"Label_MinSpeed", Is::Shown},
      {"Edit_WritePerformanceRequire", Is::Shown}, {"Edit_WritePerformanceRequire", Is::Enabled},
      {"Label_MBPerSecond", Is::Shown}}},
    {"Do RDT unticked", {{"CB_RDT", true}}, "CB_RDT", false,
     {{"CheckBox_EnableE2E", Is::Enabled}, {"CheckBox_DoCopyCompare", Is::Enabled},
      {"CheckBox_KeepRDTResult", Is::Enabled}, {"CB_AutoSaveRDTResult", Is::Enabled}, {"Button_RDTSet", Is::Disabled},
      {"BTN_LsEditor", Is::Shown}, {"GroupBox_CID", Is::Hidden}, {"CheckBox_ModifyISPCID", Is::Hidden},
      {"CheckBox_TestWritePerformance", Is::Unchecked}, {"CheckBox_TestWritePerformance", Is::Hidden},
      {"Label_MinSpeed", Is::Hidden}, {"Edit_WritePerformanceRequire", Is::Hidden},
      {"Edit_WritePerformanceRequire", Is::Disabled}, {"Label_MBPerSecond", Is::Hidden}}},
    {"Download ISP unticked", {{"CB_RDT", true}}, "CB_ProgramIsp", false,
     {{"CB_RDT", Is::Unchecked}, {"CheckBox_DoCopyCompare", Is::Enabled}, {"Button_RDTSet", Is::Disabled}}},
    {"Only Download SPI ticked", {{"CB_DoPretest", true}, {"CB_ProgramIsp", true}}, "CB_DownloadSPI", true,
     {{"CB_DoPretest", Is::Unchecked}, {"CB_ProgramIsp", Is::Unchecked}}},
    {"Only Download SPI unticked", {{"CB_DownloadSPI", true}}, "CB_DownloadSPI", false,
     {{"CB_DoPretest", Is::Checked}, {"CB_ProgramIsp", Is::Checked}}},
    {"Test Write Performance ticked", {{"CB_RDT", true}, {"CheckBox_TestWritePerformance", false}},
     "CheckBox_TestWritePerformance", true, {{"Edit_WritePerformanceRequire", Is::Enabled}}},
    {"Test Write Performance unticked", {{"CB_RDT", true}}, "CheckBox_TestWritePerformance", false,
     {{"Edit_WritePerformanceRequire", Is::Disabled}}},
    {"Copy Compare ticked", {{"CB_RDT", false}, {"CheckBox_DoCopyCompare", false}}, "CheckBox_DoCopyCompare", true,
     {{"CheckBox_CCCleanCopyCompare", Is::Enabled}, {"ComboBox_CCPattern", Is::Enabled},
      {"Label_CCPattern", Is::Enabled}, {"RadioButton_CCRangeByPercent", Is::Enabled},
      {"RadioButton_CCRangeByMB", Is::Enabled}, {"TrackBar_CCRangeByPercent", Is::Enabled},
      {"TrackBar_CCRangeByMB", Is::Enabled}, {"Label_CCRangeByMB", Is::Enabled}}},
    {"Copy Compare unticked", {{"CB_RDT", false}, {"CheckBox_DoCopyCompare", true}}, "CheckBox_DoCopyCompare", false,
     {{"CheckBox_CCCleanCopyCompare", Is::Disabled}, {"ComboBox_CCPattern", Is::Disabled},
      {"Label_CCPattern", Is::Disabled}, {"RadioButton_CCRangeByPercent", Is::Disabled},
      {"RadioButton_CCRangeByMB", Is::Disabled}, {"TrackBar_CCRangeByPercent", Is::Disabled},
      {"TrackBar_CCRangeByMB", Is::Disabled}, {"Label_CCRangeByMB", Is::Disabled}}},
    {"range by percent", {{"CheckBox_DoCopyCompare", true}, {"RadioButton_CCRangeByMB", true}},
     "RadioButton_CCRangeByPercent", true,
     {{"RadioButton_CCRangeByMB", Is::Unchecked}, {"TrackBar_CCRangeByMB", Is::Disabled},
      {"Label_CCRangeByMB", Is::Disabled}, {"TrackBar_CCRangeByPercent", Is::Enabled},
      {"Label_CCRangeByPercent", Is::Enabled}}},
    {"range by MB", {{"CheckBox_DoCopyCompare", true}, {"RadioButton_CCRangeByPercent", true}},
     "RadioButton_CCRangeByMB", true,
     {{"RadioButton_CCRangeByPercent", Is::Unchecked}, {"TrackBar_CCRangeByPercent", Is::Disabled},
      {"Label_CCRangeByPercent", Is::Disabled}, {"TrackBar_CCRangeByMB", Is::Enabled},
      {"Label_CCRangeByMB", Is::Enabled}}},
    {"FW authentication ticked", {{"CB_EnFWAuthentication", false}}, "CB_EnFWAuthentication", true,
     {{"Button_FWAuthentication", Is::Enabled}}},
    {"FW authentication unticked", {{"CB_EnFWAuthentication", true}}, "CB_EnFWAuthentication", false,
     {{"Button_FWAuthentication", Is::Disabled}}},
    {"CH/CE map ticked", {{"CB_ChCeMap", false}}, "CB_ChCeMap", true,
     {{"CB_CH0", Is::Enabled}, {"CB_CH3", Is::Enabled}, {"CB_CE0", Is::Enabled}, {"CB_CE3", Is::Enabled}}},
    {"CH/CE map unticked", {{"CB_ChCeMap", true}}, "CB_ChCeMap", false,
     {{"CB_CH0", Is::Disabled}, {"CB_CH3", Is::Disabled}, {"CB_CE0", Is::Disabled}, {"CB_CE3", Is::Disabled}}},
    {"internal interleave ticked", {}, "CB_InternalIntv", true, {{"ComboBox_InternalIntv", Is::Enabled}}},
    {"internal interleave unticked", {}, "CB_InternalIntv", false, {{"ComboBox_InternalIntv", Is::Disabled}}},
    {"external interleave ticked", {}, "CB_ExternalIntv", true, {{"ComboBox_ExternalIntv", Is::Enabled}}},
    {"external interleave unticked", {}, "CB_ExternalIntv", false, {{"ComboBox_ExternalIntv", Is::Disabled}}},
    {"manual driving ticked", {}, "CB_ManualDriving", true, {{"Button_SetManualDriving", Is::Enabled}}},
    {"manual driving unticked", {}, "CB_ManualDriving", false, {{"Button_SetManualDriving", Is::Disabled}}},
    {"Clear Smart ticked", {{"CheckBox_EraseSysBlock", true}, {"CheckBox_OnlyCheckIfSameGrade", true}},
     "CheckBox_ClearSmart", true,
     {{"CheckBox_EraseSysBlock", Is::Unchecked}, {"CheckBox_OnlyCheckIfSameGrade", Is::Unchecked}}},
    {"Erase System Block ticked",
     {{"CheckBox_ClearSmart", true}, {"CheckBox_OnlyCheckIfSameGrade", true}, {"CB_DumpSystemBlock", true}},
     "CheckBox_EraseSysBlock", true,
     {{"CheckBox_ClearSmart", Is::Unchecked}, {"CheckBox_OnlyCheckIfSameGrade", Is::Unchecked},
      {"CB_DumpSystemBlock", Is::Unchecked}}},
    {"Only Check Same Grade ticked", {{"CheckBox_ClearSmart", true}, {"CheckBox_EraseSysBlock", true}},
     "CheckBox_OnlyCheckIfSameGrade", true,
     {{"CheckBox_ClearSmart", Is::Unchecked}, {"CheckBox_EraseSysBlock", Is::Unchecked}}},
    {"Dump System Block ticked",
     {{"CheckBox_ClearSmart", true}, {"CheckBox_OnlyCheckIfSameGrade", true}, {"CheckBox_EraseSysBlock", true}},
     "CB_DumpSystemBlock", true,
     {{"CheckBox_ClearSmart", Is::Unchecked}, {"CheckBox_OnlyCheckIfSameGrade", Is::Unchecked},
      {"CheckBox_EraseSysBlock", Is::Unchecked}}},
};

// The System.ini key each run-mode switch writes.
const std::pair<const char*, std::pair<const char*, const char*>> kSwitchKeys[] = {
    {"CheckBox_ClearSmart", {"OPTION", "DoClearSmart"}},
    {"CheckBox_EraseSysBlock", {"FUNCTION", "DoEraseSysBlock"}},
    {"CheckBox_OnlyCheckIfSameGrade", {"FUNCTION", "OnlyCheckB1xSameGrade"}},
    {"CB_DumpSystemBlock", {"FUNCTION", "DoDumpSysBlock"}},
};

class DependentSwitches : public apptest::Station {
 protected:
  void SetUp() override {
    apptest::Station::SetUp();
    // Every dependent box on the window.
    for (const char* key : {"EditLightSwitch", "EnCheckProgTime", "ShowDownloadSPI", "ShowEraseSystemBlock",
                            "ShowOnlyCheckB1xMix", "ShowDumpSysBlock", "FWAuthentication", "ShowEfuseSecurity"})
      SetKey("OPTION", key, "1");
    SetKey("FUNCTION", "ENABLECLEARSMARTFEATURE", "1");
  }
  // The control of that name anywhere on the window.
  static TControl* Find(TWinControl* parent, const std::string& name) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      TControl* c = parent->Controls(i);
      if (c->Name() == name) return c;
      if (auto* w = dynamic_cast<TWinControl*>(c))
        if (TControl* found = Find(w, name)) return found;
    }
    return nullptr;
  }
  TControl* Control(TMainForm* f, const std::string& name) { return Find(f, name); }
  TCheckBox* Box(TMainForm* f, const std::string& name) { return dynamic_cast<TCheckBox*>(Control(f, name)); }
  // A check box or a radio button set as the operator's click sets it.
  void Set(TMainForm* f, const std::string& name, bool on) {
    TControl* c = Control(f, name);
    ASSERT_NE(c, nullptr) << name;
    if (auto* b = dynamic_cast<TCheckBox*>(c))
      b->SetChecked(on);
    else if (auto* r = dynamic_cast<TRadioButton*>(c))
      r->SetChecked(on);
    else
      FAIL() << name << " is no box";
    Application->ProcessMessages();
  }
  bool Checked(TControl* c) {
    if (auto* b = dynamic_cast<TCheckBox*>(c)) return b->Checked();
    if (auto* r = dynamic_cast<TRadioButton*>(c)) return r->Checked();
    return false;
  }
};

TEST_F(DependentSwitches, EachBoxMovesTheBoxesTiedToIt) {
  TMainForm* f = StartWindow();
  UnlockParameterPage(f);
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.name);
    for (const auto& [name, on] : rule.before) Set(f, name, on);
    // From the other state, so that the box's handler runs.
    Set(f, rule.box, !rule.ticked);
    Set(f, rule.box, rule.ticked);
    for (const Expect& e : rule.expect) {
      TControl* c = Control(f, e.control);
      ASSERT_NE(c, nullptr) << e.control;
      switch (e.state) {
        case Is::Checked: EXPECT_TRUE(Checked(c)) << e.control << " ticked"; break;
        case Is::Unchecked: EXPECT_FALSE(Checked(c)) << e.control << " unticked"; break;
        case Is::Enabled: EXPECT_TRUE(c->Enabled()) << e.control << " enabled"; break;
        case Is::Disabled: EXPECT_FALSE(c->Enabled()) << e.control << " disabled"; break;
        case Is::Shown: EXPECT_TRUE(c->Visible()) << e.control << " shown"; break;
        case Is::Hidden: EXPECT_FALSE(c->Visible()) << e.control << " hidden"; break;
      }
    }
    // The run-mode switches are written at once, each as its box now shows.
    plat::IniFile ini(dir_.str() + "System.ini");
    for (const auto& [name, key] : kSwitchKeys) {
      const bool on = ini.ReadInteger(key.first, key.second, -1) == 1;
      EXPECT_EQ(on, Box(f, name)->Checked()) << key.second;
    }
  }
}

// "Program eFuse Key" ticks and locks "Download eFuse Key"; the warning names what is active.
TEST_F(DependentSwitches, TheKeyBoxesLockTheDownloadAndNameTheWarning) {
  TMainForm* f = StartWindow();
  UnlockParameterPage(f);
  TParameterPage& p = *f->Page();
  ASSERT_TRUE(p.CB_ProgramEfuseKey->Visible());
  auto click = [&](TCheckBox* b) {
    QTest::mouseClick(b->Handle(), Qt::LeftButton);
    Application->ProcessMessages();
  };
  p.CB_ProgramProductionKey->SetChecked(false);
  p.CB_ProgramEfuseKey->SetChecked(false);
  p.CB_DownloadEfuseKey->SetChecked(false);
  click(p.CB_ProgramEfuseKey);
  ASSERT_TRUE(p.CB_ProgramEfuseKey->Checked());
  EXPECT_TRUE(p.CB_DownloadEfuseKey->Checked());
  EXPECT_FALSE(p.CB_DownloadEfuseKey->Enabled());
  EXPECT_EQ(p.LB_WarningSecurityKeyProgram->Caption(), "Warning:eFuse Key program active");
  click(p.CB_ProgramProductionKey);
  EXPECT_EQ(p.LB_WarningSecurityKeyProgram->Caption(), "Warning:Production/eFuse Key program active");
  click(p.CB_ProgramEfuseKey);
  EXPECT_FALSE(p.CB_ProgramEfuseKey->Checked());
  EXPECT_TRUE(p.CB_DownloadEfuseKey->Enabled());
  EXPECT_EQ(p.LB_WarningSecurityKeyProgram->Caption(), "Warning:Production Key program active");
  click(p.CB_ProgramProductionKey);
  EXPECT_EQ(p.LB_WarningSecurityKeyProgram->Caption(), "");
}

}  // namespace
