// The parameter page's edit lock on the real main window offscreen: the page locks when it
// becomes the active page and after a save; "Edit Config" opens the password dialog, whose
// answer is typed into its edit as an operator would, and unlocks only for the right text.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "platform/os/IniFile.h"
#include "platform/ui/SystemMessageBox.h"
#include "settings/ParameterPage.h"
#include "settings/PasswordForm.h"

namespace fs = std::filesystem;

namespace {

// Tests call StartWindow, then ShowParameterPage, then PressEditConfig, and afterwards read what
// the dialog left in boxes_, shownEmpty_ and echo_. Locked and Unlocked look at the page's
// controls and not at a flag, so they check what the operator can really use.
class EditLock : public apptest::Station {
 protected:
  // "Modify CID" ticked, so that an unlock opens the CID panel's settings too.
  void SetUp() override {
    apptest::Station::SetUp();
    SetConfigKey("CID", "ModifyISPCID", "1");
  }
  // Shows the parameter page as the operator's tab click does.
  void ShowParameterPage(TMainForm* f) {
    // The change handler is called by hand after the page is set, so the tests do not depend on
    // SetActivePage firing it. ProcessMessages then lets queued events run before the caller looks
    // at the controls.
    f->PC_Main->SetActivePage(f->TS_Parameter);
    f->PC_MainChange(f->PC_Main);
    Application->ProcessMessages();
  }
  // Presses "Edit Config"; the dialog gets `typed` key by key and then Enter or OK.
  void PressEditConfig(TMainForm* f, const std::string& typed, bool enter = false) {
    // Emptied for each press, so the list holds the boxes of this press alone. shownEmpty_ and
    // echo_ are overwritten only when the password dialog appears.
    boxes_.clear();
    TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
      if (r.className == "TFM_Password") {
        auto* d = static_cast<TFM_Password*>(r.form);
        // Read before the first key, since typing changes the text.
        shownEmpty_ = d->Edit_Password->Text().empty();
        QTest::keyClicks(d->Edit_Password->Handle(), QString::fromLatin1(typed.c_str()));
        // displayText is what a Qt line edit paints, mask characters in password mode, while
        // Text() gives the real characters. It must be read before Enter or OK ends the dialog.
        echo_ = d->Edit_Password->Handle()->property("displayText").toString().toStdString();
        if (enter)
          QTest::keyClick(d->Edit_Password->Handle(), Qt::Key_Return);
        else
          d->Button_OK->Click();
        // No result is given from here: the key or button just pressed decides how the dialog
        // ends. The other boxes have nothing pressed and are answered with mrOk below.
        return std::nullopt;
      }
      // Kept as "caption|text", for example "Fail|Password is not correct", so one comparison
      // covers both parts.
      boxes_.push_back(r.caption + "|" + r.text);
      return mrOk;
    });
    // The click has to happen while `answer` is in scope, because the answerer works only until
    // this function returns.
    f->Page()->BTN_EditConfig->Click();
  }
  // True only when all nine sampled controls are disabled. This is not the opposite of Unlocked: a
  // half-locked page gives false from both, so either check catches it.
  bool Locked(TMainForm* f) const {
    TParameterPage& p = *f->Page();
    // The element type is spelled out because the pointers are of different control classes and
    // could not be deduced to one type.
    for (TControl* c : std::initializer_list<TControl*>{p.BTN_ConfigSave, p.BTN_ConfigSaveAs, p.EDT_ModelName,
                                                        p.CMB_UpdateSN, p.CB_RDT, p.CheckBox_QC, p.CB_Format,
                                                        p.ComboBox_CapacityMethod, p.Edit_PciVID})
      if (c->Enabled()) return false;
    return true;
  }
  bool Unlocked(TMainForm* f) const {
    TParameterPage& p = *f->Page();
    for (TControl* c : std::initializer_list<TControl*>{p.BTN_ConfigSave, p.BTN_ConfigSaveAs, p.EDT_ModelName,
                                                        p.CMB_UpdateSN, p.CB_RDT, p.CheckBox_QC, p.CB_Format,
                                                        p.ComboBox_CapacityMethod, p.Edit_PciVID})
      if (!c->Enabled()) return false;
    return true;
  }
  std::vector<std::string> boxes_;
  bool shownEmpty_ = false;
  std::string echo_;
};

// Each case writes its keys before StartWindow and closes the window at the end, so every password
// pair meets a fresh window. With ENABLENEWPSD at 1 the new password replaces "mp": against
// "Line7", "mp" is refused and "Line7" opens.
TEST_F(EditLock, PageLocksWhenActivatedAndOnlyTheRightPasswordOpensIt) {
  SetKey("FUNCTION", "EditLockPassword", "mp");
  struct Case {
    const char* name;
    const char* enableNew;
    const char* newPassword;
    const char* typed;
    bool opens;
  } cases[] = {
      {"wrong", "0", "", "xy", false},
      {"empty", "0", "", "", false},
      {"longer than the password", "0", "", "mpx", false},
      {"other case", "0", "", "MP", false},
      {"right", "0", "", "mp", true},
      {"new password on, empty text against an empty password", "1", "", "", false},
      {"new password on, the old one", "1", "Line7", "mp", false},
      {"new password on, the new one", "1", "Line7", "Line7", true},
      {"17 characters cut to the edit's 16", "1", "abcdefghijklmnop", "abcdefghijklmnopq", true},
  };
  // In the last case the edit drops the 17th character, "q", and the 16 left equal the stored
  // password, so the page opens.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetKey("FUNCTION", "ENABLENEWPSD", c.enableNew);
    SetKey("FUNCTION", "NEWPASSWORDSTR", c.newPassword);
    TMainForm* f = StartWindow();
    ShowParameterPage(f);
    // A page that was open from the start would make the later Unlocked check meaningless, so the
    // test stops here.
    ASSERT_TRUE(Locked(f)) << "locked on activation";
    PressEditConfig(f, c.typed);
    EXPECT_TRUE(shownEmpty_) << "the dialog shows with an empty edit";
    // An empty echo also gives npos, which is what the case with nothing typed needs.
    EXPECT_EQ(echo_.find_first_not_of('*'), std::string::npos) << "only stars are shown";
    if (c.opens) {
      EXPECT_TRUE(Unlocked(f));
      EXPECT_TRUE(boxes_.empty());
    } else {
      EXPECT_TRUE(Locked(f));
      EXPECT_EQ(boxes_, std::vector<std::string>{"Fail|Password is not correct"});
    }
    EXPECT_TRUE(PasswordDialog().Edit_Password->Text().empty()) << "the typed text is not kept";
    // Searching for an empty string finds it at position 0 of every message, so the empty case
    // looks for "\x01" instead.
    for (const MsgBoxRecord& m : RecentMessages()) EXPECT_EQ(m.text.find(c.typed[0] ? c.typed : "\x01"), std::string::npos);
    CloseWindow();
  }
}

TEST_F(EditLock, EnterActsAsOkAndARepaintKeepsWhatWasTyped) {
  SetKey("FUNCTION", "EditLockPassword", "mp");
  TMainForm* f = StartWindow();
  ShowParameterPage(f);
  // This test has its own answerer because the repaint must fall between typing and Enter, where
  // PressEditConfig has no opening for it.
  TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TFM_Password") return mrOk;
    auto* d = static_cast<TFM_Password*>(r.form);
    QTest::keyClicks(d->Edit_Password->Handle(), "mp");
    // If painting emptied the edit, Enter would submit an empty text and the page would stay
    // locked.
    d->Repaint();
    Application->ProcessMessages();
    QTest::keyClick(d->Edit_Password->Handle(), Qt::Key_Return);
    return std::nullopt;
  });
  f->Page()->BTN_EditConfig->Click();
  EXPECT_TRUE(Unlocked(f));
}

TEST_F(EditLock, UnlockEditAndSaveLocksAgain) {
  SetKey("FUNCTION", "EditLockPassword", "mp");
  TMainForm* f = StartWindow();
  ShowParameterPage(f);
  PressEditConfig(f, "mp", true);
  ASSERT_TRUE(Unlocked(f));
  f->Page()->EDT_ModelName->SetText("Edited Model");
  f->Page()->BTN_ConfigSave->Click();
  EXPECT_TRUE(Locked(f)) << "Save locks the page";
  plat::IniFile ini(dir_.str() + "Config/" + f->ListText() + ".ini");
  // Read back from the file, with an empty default, so a missing key fails as clearly as a wrong
  // value.
  EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "ModelName", ""), "Edited Model");
  // Leaving the page and coming back keeps it locked; a new unlock is needed.
  f->PC_Main->SetActivePage(f->TS_MultiDevice);
  f->PC_MainChange(f->PC_Main);
  ShowParameterPage(f);
  EXPECT_TRUE(Locked(f));
}

TEST_F(EditLock, UnlockingWithDoRdtKeepsCopyCompareOffButReenablesTheRdtResultBoxes) {
  SetKey("FUNCTION", "EditLockPassword", "mp");
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  ShowParameterPage(f);
  PressEditConfig(f, "mp");
  ASSERT_TRUE(Unlocked(f));
  p.CheckBox_DoCopyCompare->SetChecked(true);
  p.CheckBox_KeepRDTResult->SetChecked(true);
  p.CheckBox_TestWritePerformance->SetChecked(false);
  // The kit's configuration ticks Download ISP: start from it unticked, so the tick is Do RDT's.
  p.CB_ProgramIsp->SetChecked(false);
  ASSERT_FALSE(p.CB_ProgramIsp->Checked());
  ASSERT_FALSE(p.CB_RDT->Checked());
  p.CB_RDT->SetChecked(true);
  EXPECT_TRUE(p.CB_ProgramIsp->Checked()) << "Do RDT ticks Download ISP";
  EXPECT_FALSE(p.CheckBox_KeepRDTResult->Enabled());
  // Lock and unlock again with Do RDT ticked.
  f->ParameterItemEnableOrNot(f, 0);
  PressEditConfig(f, "mp");
  EXPECT_FALSE(p.CheckBox_DoCopyCompare->Checked());
  EXPECT_FALSE(p.CheckBox_DoCopyCompare->Enabled());
  EXPECT_FALSE(p.ComboBox_CCPattern->Enabled());
  for (TCheckBox* b : {p.CheckBox_KeepRDTResult, p.CB_AutoSaveRDTResult, p.CheckBox_EnableE2E}) {
    EXPECT_TRUE(b->Enabled()) << b->Name();
    EXPECT_FALSE(b->Checked()) << b->Name();
  }
  EXPECT_TRUE(p.Edit_WritePerformanceRequire->Enabled()) << "whatever its box shows";
  EXPECT_TRUE(p.Button_RDTSet->Enabled());
  // Unticking Download ISP unticks Do RDT, which gives Copy Compare back.
  p.CB_ProgramIsp->SetChecked(false);
  EXPECT_FALSE(p.CB_RDT->Checked());
  EXPECT_TRUE(p.CheckBox_DoCopyCompare->Enabled());
  EXPECT_FALSE(p.Button_RDTSet->Enabled());
}

TEST_F(EditLock, PasswordDialogPicture) {
  TFM_Password& d = PasswordDialog();
  // Shown with Show and not as a modal dialog, so the test keeps control and can type, measure and
  // take the picture.
  d.Show();
  d.FormShow(&d);
  QTest::keyClicks(d.Edit_Password->Handle(), "secret");
  Application->ProcessMessages();
  EXPECT_EQ(d.ClientWidth(), 315);
  EXPECT_EQ(d.ClientHeight(), 98);
  EXPECT_EQ(d.Caption(), "Password");
  EXPECT_TRUE(d.GrabToPng(fktest::ScreenshotPath("password-dialog.png")));
  d.Hide();
  d.FormShow(&d);
}

}  // namespace
