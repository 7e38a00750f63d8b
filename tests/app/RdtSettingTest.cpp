// "RDT Set" of the parameter page and its dialogs on the real main window offscreen: the
// RDT settings dialog reads [RDT] of the current configuration at every showing (loop rule,
// clamps, stacked optional rows), Save writes the keys and the configuration in memory,
// Cancel writes nothing; the CH/CE threshold dialog's OK, Cancel and close button; the
// parameter page's other RDT controls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "platform/os/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "results/CeChFailCntThForm.h"
#include "results/RdtParameterControls.h"
#include "results/RdtSettingForm.h"
#include "settings/ParameterPage.h"

namespace fs = std::filesystem;

namespace {

using KeyMap = std::map<std::string, std::string>;

// The picture goes to a "screenshots" folder under the build directory, created on demand. A
// failed grab is reported with EXPECT, so the calling test goes on to its remaining checks and
// still closes its dialog.
void Screenshot(const TControl* c, const std::string& name) {
  const fs::path dir = fktest::BuildDir() / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(c->GrabToPng((dir / (name + ".png")).string())) << name;
}

class RdtSetting : public apptest::Station {
 protected:
  std::string ConfigPath() const { return dir_.str() + "Config/Default.ini"; }
  // Edits the configuration file behind the running window's back. ASSERT_TRUE leaves only this
  // helper on a failed write; the test is marked failed but carries on.
  void SetRdtKey(const std::string& key, const std::string& value) {
    plat::IniFile ini(ConfigPath());
    ASSERT_TRUE(ini.WriteString("RDT", key, value));
  }
  KeyMap RdtKeys() const {
    plat::IniFile ini(ConfigPath());
    KeyMap m;
    for (const auto& [k, v] : ini.ReadSectionValues("RDT")) m[k] = v;
    return m;
  }
  // Binary mode keeps line endings as stored, so two results can be compared byte for byte.
  std::string FileBytes() const {
    std::ifstream in(ConfigPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // "RDT Set" pressed; act runs on the shown dialog and closes it (Save or Cancel).
  void OpenRdtSet(const std::function<void(TFM_RDTSetting&)>& act) {
    bool shown = false;
    // The Click below blocks while the dialog is modal, so the answerer must be installed first.
    // It lives until this function returns; a test that opens the dialog twice gets a fresh one
    // each time.
    TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
      // Any other modal form that turns up is answered with OK, so it can't hang the test.
      if (r.className != "TFM_RDTSetting") return mrOk;
      shown = true;
      act(*static_cast<TFM_RDTSetting*>(r.form));
      // If act pressed a button, the form already has its result and nullopt leaves it as it is.
      // If act forgot to, the result is still mrNone and Cancel is answered so that the modal loop
      // ends.
      return static_cast<TForm*>(r.form)->ModalResult() == mrNone ? std::optional<TModalResult>(mrCancel)
                                                                  : std::nullopt;
    });
    form_->Page()->Button_RDTSet->Click();
    EXPECT_TRUE(shown);
  }
  // Call it before StartWindow, as the tests here do, so that the window starts with these options
  // already in the file.
  void EveryOptionalRow() {
    for (const char* k : {"ShowWDBIST", "ShowRDTDisableThermalThrottle", "ShowRdtTestMode", "ShowTProg", "ShowTBers",
                          "ShowRDTDebugSetting", "ShowRdtRetryEnable", "ShowRdtTestModeB4", "ShowRdtNandDelayMin",
                          "ShowProgTimeOutRatio", "ShowBserTimeOutRatio", "ShowRDTEraseDisturbance", "EnRDTCHCETH"})
      SetKey("OPTION", k, "1");
  }
};

// With base 0 the item is the loop itself (5 gives 5). With base 3 the list skips loops 1 to 3, so
// the item is the loop minus 3: 10 gives 7 and 127 gives 124. A non-zero loop at or below the
// base, or one above 127, falls to item 1; zero and negative values give item 0, "Disable".
TEST(RdtLoopRule, ItemOfAStoredLoopForEachBase) {
  struct Case {
    int v, base, item;
  };
  const Case cases[] = {{0, 0, 0},   {5, 0, 5},   {127, 0, 127}, {128, 0, 1}, {-4, 0, 0},
                        {2, 3, 1},   {3, 3, 1},   {4, 3, 1},     {10, 3, 7},  {0, 3, 0},
                        {200, 3, 1}, {127, 3, 124}};
  for (const Case& c : cases)
    EXPECT_EQ(TFM_RDTSetting::LoopItemIndex(c.v, c.base), c.item) << "v " << c.v << " base " << c.base;
}

TEST_F(RdtSetting, ShowingReadsTheFileWithTheLoopRuleAndTheClamps) {
  EveryOptionalRow();
  StartWindow();
  struct Case {
    const char* name;
    KeyMap keys;
    std::string slcLoop, tlcLoop, thermal, bypass;
  };
  // The thermal value is held to 25..90 and the bypass loop to 2..255. A TLC loop of 300 shows "1"
  // with base 0, while an SLC loop of 200 shows "4" because SLCTProgEnable gives base 3, whose
  // first loop is 4.
  const Case cases[] = {
      {"low values", {{"SLCTProgEnable", "1"}, {"SLCLoop", "2"}, {"TLCLoop", "5"},
                      {"DisableThermalThrottleTemperature", "10"}, {"RdtTestModeLoop", "1"}},
       "4", "5", "25", "2"},
      {"high values", {{"SLCTProgEnable", "1"}, {"SLCLoop", "200"}, {"TLCLoop", "300"},
                       {"DisableThermalThrottleTemperature", "95"}, {"RdtTestModeLoop", "300"}},
       "4", "1", "90", "255"},
      {"in range", {{"SLCTProgEnable", "1"}, {"SLCLoop", "0"}, {"TLCTBersEnable", "1"}, {"TLCLoop", "9"},
                    {"DisableThermalThrottleTemperature", "60"}, {"RdtTestModeLoop", "7"}},
       "Disable", "9", "60", "7"},
  };
  for (const Case& c : cases) {
    // The four boxes decide the loop bases, so they are cleared first and a case gets only those
    // it names. A TLC box left on would turn the "1" expected for TLC loop 300 into "4".
    for (const char* k : {"SLCTProgEnable", "TLCTProgEnable", "SLCTBersEnable", "TLCTBersEnable"}) SetRdtKey(k, "0");
    for (const auto& [k, v] : c.keys) SetRdtKey(k, v);
    // All cases share one window, so the expected texts appear only if each press of the button
    // reads the file again.
    OpenRdtSet([&](TFM_RDTSetting& d) {
      EXPECT_EQ(d.ComboBox_RDTSLCLoop->Text(), c.slcLoop) << c.name;
      EXPECT_EQ(d.ComboBox_RDTTLCLoop->Text(), c.tlcLoop) << c.name;
      EXPECT_EQ(d.EDT_DisableRDTThermalThrottle->Text(), c.thermal) << c.name;
      EXPECT_EQ(d.EDT_BypassReadLoop->Text(), c.bypass) << c.name;
      if (d.SlcLoopBase == 3) {
        EXPECT_EQ(d.ComboBox_RDTSLCLoop->Items()->Get(1), "4") << c.name;
      }
      d.BTN_Cancel->Click();
    });
  }
}

TEST_F(RdtSetting, TickingATProgBoxRebuildsTheLoopListsAndProgramRulesRead) {
  EveryOptionalRow();
  StartWindow();
  // Written after the window has started, so the "2" below has to come from the dialog's own
  // reading.
  SetRdtKey("SLCLoop", "2");
  OpenRdtSet([&](TFM_RDTSetting& d) {
    EXPECT_EQ(d.ComboBox_RDTSLCLoop->Text(), "2");
    d.CB_SlcTBers->SetChecked(true);  // base 3: a loop of 2 becomes 4
    EXPECT_EQ(d.ComboBox_RDTSLCLoop->Items()->Get(1), "4");
    EXPECT_EQ(d.ComboBox_RDTSLCLoop->Text(), "4");
    // The TLC list still begins at 1: an SLC box moves only the SLC base.
    EXPECT_EQ(d.ComboBox_RDTTLCLoop->Items()->Get(1), "1");
    // Without programming there is nothing to read back or disturb, so both dependent boxes are
    // unticked and locked; ticking it again unlocks reading.
    d.CheckBox_RDTProgram->SetChecked(false);
    EXPECT_FALSE(d.CheckBox_RDTRead->Checked());
    EXPECT_FALSE(d.CheckBox_RDTRead->Enabled());
    EXPECT_FALSE(d.CB_EraseDisturbance->Checked());
    EXPECT_FALSE(d.CB_EraseDisturbance->Enabled());
    d.CheckBox_RDTProgram->SetChecked(true);
    EXPECT_TRUE(d.CheckBox_RDTRead->Enabled());
    Screenshot(&d, "TFM_RDTSetting");
    d.BTN_Cancel->Click();
  });
}

TEST_F(RdtSetting, SaveWritesTheKeysAndTheConfigurationCancelWritesNothing) {
  EveryOptionalRow();
  StartWindow();
  SetRdtKey("TemperatureTH", "150");  // beyond its list: no selection
  SetRdtKey("TestBlockCnt", "123456789");
  const std::string before = FileBytes();
  OpenRdtSet([&](TFM_RDTSetting& d) {
    EXPECT_EQ(d.ComboBox_RDTTemperatureTH->ItemIndex(), -1);
    EXPECT_LE(d.Edit_RDTTestBlockCount->Text().size(), 7u);  // never past the configuration's field
    // rfind from position 0 is a prefix test: the shown text must be the leading digits of the
    // stored number.
    EXPECT_EQ(std::string("123456789").rfind(d.Edit_RDTTestBlockCount->Text(), 0), 0u);
    // Two fields are changed before Cancel, so a dialog that wrote on closing would alter the file
    // and fail the byte comparison.
    d.ComboBox_RDTTotalFailTH->SetItemIndex(12);
    d.EDT_SlcDelayMin->SetText("77");
    d.BTN_Cancel->Click();
  });
  EXPECT_EQ(FileBytes(), before);

  const KeyMap old = RdtKeys();
  std::string blockCount;
  OpenRdtSet([&](TFM_RDTSetting& d) {
    blockCount = d.Edit_RDTTestBlockCount->Text();
    d.ComboBox_RDTTotalFailTH->SetItemIndex(12);
    d.EDT_SlcDelayMin->SetText("77");
    d.CB_RetryEnable->SetChecked(true);
    d.RadioGroup_RDTReadWriteSeq->SetItemIndex(1);
    // No TLC box is ticked, so the base is 0 and item 3 stands for loop 3, the value expected in
    // the file and in memory.
    d.ComboBox_RDTTLCLoop->SetItemIndex(3);
    d.BTN_Save->Click();
  });
  // Starting from the keys before Save means that a key nobody touched must come back with its old
  // value.
  KeyMap expected = old;
  expected["TotalFailTH"] = "12";
  expected["RdtSlcDelayMin"] = "77";
  expected["RdtRetryEnable"] = "1";
  expected["ReadWriteSeq"] = "1";
  expected["TLCLoop"] = "3";
  expected["TemperatureTH"] = "150";   // the file's value, never -1
  expected["TestBlockCnt"] = blockCount;
  for (const char* k : {"RDTEraseFailCntThSample", "RDTProgramFailCntThSample", "RDTReadFailCntThSample"})
    expected[k] = "0";
  const KeyMap got = RdtKeys();
  for (const auto& [k, v] : expected)
    EXPECT_EQ(got.count(k) ? got.at(k) : "(none)", v) << k;
  // The loop above checks only expected keys; equal sizes also rule out extra ones.
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(Messages(), "");
  // The file alone isn't enough: Save must also update the configuration in memory.
  EXPECT_EQ(TestProcedure.TotalFailTH, 12);
  EXPECT_EQ(TestProcedure.RdtSlcDelayMin, 77);
  EXPECT_EQ(TestProcedure.TLCLoop, 3);
  EXPECT_EQ(TestProcedure.TemperatureTH, 150);
  EXPECT_EQ(std::string(TestProcedure.TestBlockCnt), blockCount);
}

TEST_F(RdtSetting, SaveWithoutOpeningTheThresholdsWritesThemBackUnchanged) {
  EveryOptionalRow();
  StartWindow();
  for (int ce = 0; ce < 4; ++ce)
    for (int ch = 0; ch < 4; ++ch) {
      // Every cell of the three tables gets its own number, so a swapped CE and CH or a mixed-up
      // table shows. Program CE2 CH3, for example, holds 100 + 2 * 4 + 3 = 111.
      TestProcedure.RDTEraseFailCntTh[ce][ch] = ce * 4 + ch;
      TestProcedure.RDTProgramFailCntTh[ce][ch] = 100 + ce * 4 + ch;
      TestProcedure.RDTReadFailCntTh[ce][ch] = 200 + ce * 4 + ch;
    }
  OpenRdtSet([&](TFM_RDTSetting& d) { d.BTN_Save->Click(); });
  const KeyMap keys = RdtKeys();
  for (int ce = 0; ce < 4; ++ce)
    for (int ch = 0; ch < 4; ++ch) {
      const std::string at = "CE" + std::to_string(ce) + "CH" + std::to_string(ch);
      EXPECT_EQ(keys.at("RDTEraseFailCntTh" + at), std::to_string(ce * 4 + ch)) << at;
      EXPECT_EQ(keys.at("RDTProgramFailCntTh" + at), std::to_string(100 + ce * 4 + ch)) << at;
      EXPECT_EQ(keys.at("RDTReadFailCntTh" + at), std::to_string(200 + ce * 4 + ch)) << at;
    }
}

TEST_F(RdtSetting, TheThresholdDialogsOkCancelAndCloseButton) {
  EveryOptionalRow();
  StartWindow();
  TFM_CeChFailCntTh& th = CeChFailCntThDialog();
  // The index takes the table first (0 erase, 1 program, 2 read), then CE, then CH.
  TEdit* e = th.ThresholdEdits[size_t(ChCeThresholdIndex(1, 2, 3))];
  ASSERT_EQ(e->Name(), "EDT_ProgramCE2CH3");
  // Chooses how the next showing ends. It starts empty, which takes the Close branch.
  std::string action;
  auto answerer = [&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TFM_CeChFailCntTh") return mrOk;
    auto* d = static_cast<TFM_CeChFailCntTh*>(r.form);
    if (action == "reset") {
      d->EDT_SampleErase->SetText("5");
      d->EDT_SampleProgram->SetText("6");
      d->EDT_SampleRead->SetText("7");
      // Reset copies each sample into its whole table: erase cells become 5 and read cells 7.
      d->BTN_SampleReset->Click();
      EXPECT_EQ(d->ThresholdEdits[size_t(ChCeThresholdIndex(0, 3, 3))]->Text(), "5");
      EXPECT_EQ(d->ThresholdEdits[size_t(ChCeThresholdIndex(2, 0, 1))]->Text(), "7");
      Screenshot(d, "TFM_CeChFailCntTh");
    }
    // Typed after the reset, so in that round this cell ends at 42 and not at the program sample
    // 6.
    e->SetText("42");
    if (action == "ok" || action == "reset") d->BTN_OK->Click();
    else if (action == "cancel") d->BTN_Cancel->Click();
    else d->Close();  // the window's own close button
    return std::nullopt;
  };
  TScopedModalAnswerer answer(answerer);
  e->SetText("9");
  th.ShowModal();  // closed: the shown values come back
  EXPECT_EQ(e->Text(), "9");
  action = "ok";
  th.ShowModal();
  EXPECT_EQ(e->Text(), "42");
  EXPECT_EQ(th.ChCeThresholdValues[size_t(ChCeThresholdIndex(1, 2, 3))], 42);
  action = "cancel";
  e->SetText("11");  // changed outside: the showing takes it, Cancel restores it
  th.ShowModal();
  EXPECT_EQ(e->Text(), "11");
  action = "reset";
  th.ShowModal();
  EXPECT_EQ(th.ChCeThresholdValues[size_t(ChCeThresholdIndex(1, 2, 3))], 42);
  EXPECT_EQ(th.ChCeThresholdValues[size_t(ChCeThresholdIndex(0, 0, 0))], 5);
}

TEST_F(RdtSetting, KeepRdtResultGivesWayToDoRdtAndTheMagTableTakesANameOnly) {
  SetKey("OPTION", "ManualMagTable", "1");
  StartWindow();
  UnlockParameterPage(form_);
  TParameterPage& p = *form_->Page();
  p.CB_RDT->SetChecked(true);
  // Both boxes are enabled and ticked by hand first, so that the handler has something to undo
  // while CB_RDT is ticked.
  p.CheckBox_KeepRDTResult->SetEnabled(true);
  p.CheckBox_KeepRDTResult->SetChecked(true);
  p.CB_AutoSaveRDTResult->SetChecked(true);
  form_->RdtControls()->CheckBox_KeepRDTResultMouseUp();
  for (TCheckBox* b : {p.CheckBox_KeepRDTResult, p.CB_AutoSaveRDTResult}) {
    EXPECT_FALSE(b->Checked());
    EXPECT_FALSE(b->Enabled());
  }
  p.CB_MagTableFile->SetChecked(false);
  EXPECT_FALSE(p.BTN_LoadMagTable->Enabled());
  p.CB_MagTableFile->SetChecked(true);
  EXPECT_TRUE(p.EDT_MagTableFile->Enabled());
  EXPECT_TRUE(p.BTN_LoadMagTable->Enabled());
  std::string proposed;
  // Captured by reference: assigning a new path changes the next answer, and an empty one stands
  // for Cancel.
  std::string choice = "/elsewhere/RDT File/Mag_A.bin";
  TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
    auto* d = dynamic_cast<TOpenDialog*>(r.dialog);
    if (!d) return mrOk;
    // Read before SetFileName overwrites it, to catch the folder and filter the page proposed.
    proposed = d->FileName();
    if (choice.empty()) return mrCancel;
    d->SetFileName(choice);
    return mrOk;
  });
  p.BTN_LoadMagTable->Click();
  EXPECT_EQ(proposed, form_->ExeDir + "RDT File\\*.bin");
  EXPECT_EQ(p.EDT_MagTableFile->Text(), "Mag_A.bin");
  EXPECT_EQ(p.EDT_MagTableFile->Hint(), "Mag_A.bin");
  // Backslashes this time: the folder must be cut off with either separator, leaving "Mag_B.bin".
  choice = "C:\\x\\..\\Mag_B.bin";
  p.BTN_LoadMagTable->Click();
  EXPECT_EQ(p.EDT_MagTableFile->Text(), "Mag_B.bin");
  choice.clear();  // cancelled: unchanged
  p.BTN_LoadMagTable->Click();
  EXPECT_EQ(p.EDT_MagTableFile->Text(), "Mag_B.bin");
}

}  // namespace
