// Every pick-only list of the real main window's parameter page that Save copies as an item
// index: a stored index the list does not reach leaves it without a selection, and Save keeps
// the file's value instead of storing -1; an item the operator picks is saved as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "platform/os/IniFile.h"
#include "settings/ParameterPage.h"
#include "settings/ThermalThrottlingForm.h"

namespace {

using ListOf = TComboBox* (*)(TMainForm&);

struct Row {
  const char* section;  // of the configuration file
  const char* key;
  const char* stored;   // an index the list does not reach
  ListOf list;
  int chosen;                      // an item picked afterwards, saved as it is
  const char* switchKey = nullptr;  // "<System.ini section>/<key>" set to 1 for the row
  const char* alsoKey = nullptr;    // a [TESTPROCEDURE] key the list's handlers must leave alone
  const char* alsoValue = nullptr;
};

TParameterPage& P(TMainForm& f) { return *f.Page(); }

const Row kRows[] = {
    {"TESTPROCEDURE", "PretestOption", "9", [](TMainForm& f) { return P(f).ComboBox_PretestOption; }, 2},
    {"TESTPROCEDURE", "FormFactor", "9", [](TMainForm& f) { return P(f).ComboBox_FormFactor; }, 1},
    // The ninth item, "133 Mhz(DDR-266)", is offered only with SecondGenFirmware and ChannelFW2.
    {"TESTPROCEDURE", "FlashClock", "8", [](TMainForm& f) { return P(f).ComboBox_FlashClock; }, 3},
    {"TESTPROCEDURE", "ScanBadCount", "9", [](TMainForm& f) { return P(f).ComboBox_ScanBadCount; }, 2,
     "OPTION/ShowScanBadCount"},
    {"TESTPROCEDURE", "SNRULE", "9", [](TMainForm& f) { return P(f).CMB_UpdateSN; }, 3},
    // "SLC Mode" is offered only with ShowSLCModeSize; the size stays with its method.
    {"TESTPROCEDURE", "CapacityMethod", "4", [](TMainForm& f) { return P(f).ComboBox_CapacityMethod; }, 1,
     nullptr, "DiskSize", "325GB"},
    {"TESTPROCEDURE", "InternalIntlvIndex", "9", [](TMainForm& f) { return P(f).ComboBox_InternalIntv; }, 3},
    {"TESTPROCEDURE", "ExternalIntlvIndex", "9", [](TMainForm& f) { return P(f).ComboBox_ExternalIntv; }, 3},
    // The reader's default, 32, is beyond the six ratios.
    {"TESTPROCEDURE", "SpareRatioIndex", "32", [](TMainForm& f) { return P(f).ComboBox_SpareRatio; }, 1,
     "OPTION/ShowSpareRatio"},
    {"TESTPROCEDURE", "PCIeSpeedIndex", "5", [](TMainForm& f) { return P(f).ComboBox_PCIeSpeed; }, 0},
    {"TESTPROCEDURE", "PCIeLaneIndex", "5", [](TMainForm& f) { return P(f).ComboBox_PCIeLane; }, 0},
    {"CopyCompare", "Pattern", "9", [](TMainForm& f) { return P(f).ComboBox_CCPattern; }, 7},
    {"CID", "ASPMSupport", "9", [](TMainForm& f) { return P(f).ComboBox_ASPMSupport; }, 3},
    {"CID", "PS0SysClock", "20", [](TMainForm& f) { return P(f).ComboBox_PS0SysClock; }, 4},
    {"CID", "PS0LDPCClock", "20", [](TMainForm& f) { return P(f).ComboBox_PS0LDPCClock; }, 4},
    {"CID", "PS0FlashClock", "20", [](TMainForm& f) { return P(f).ComboBox_PS0FlashClock; }, 4},
    {"CID", "PS0SysClock", "20", [](TMainForm& f) { return P(f).ComboBox_PS0SysClock_B; }, 5,
     "FUNCTION/SetFullPowerClock"},
    {"CID", "PS1SysClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[0][0]; }, 4},
    {"CID", "PS1LDPCClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[0][1]; }, 4},
    {"CID", "PS1FlashClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[0][2]; }, 4},
    {"CID", "PS2SysClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[1][0]; }, 4},
    {"CID", "PS2LDPCClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[1][1]; }, 4},
    {"CID", "PS2FlashClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[1][2]; }, 4},
    {"CID", "PS5SysClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[2][0]; }, 4},
    {"CID", "PS5LDPCClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[2][1]; }, 4},
    {"CID", "PS5FlashClock", "20", [](TMainForm& f) { return P(f).ComboBox_PSClock[2][2]; }, 4},
    {"CID", "NPSS", "9", [](TMainForm& f) { return P(f).ComboBox_NPSS; }, 3, "OPTION/EnModifyNPSS"},
    {"CID", "SmartTemperatureOption", "9", [](TMainForm& f) { return P(f).ComboBox_SmartTemperature; }, 2,
     "OPTION/ShowSmartTemperature"},
    {"CID", "AsicShutdown", "99", [](TMainForm& f) { return P(f).ComboBox_ASIC_Level_SD; }, 20, "OPTION/Quellon"},
    {"CID", "Security", "9", [](TMainForm& f) { return P(f).ComboBox_OEMSecurity; }, 1, "OPTION/ShowSecurity"},
    {"CID", "MT1", "90", [](TMainForm& f) { return P(f).ComboBox_MT[0]; }, 10},
    {"CID", "MT2", "90", [](TMainForm& f) { return P(f).ComboBox_MT[1]; }, 10},
    {"CID", "MT3", "90", [](TMainForm& f) { return P(f).ComboBox_MT[2]; }, 10},
    {"CID", "MT2", "90", [](TMainForm& f) { return f.ThermalThrottlingForm->CMB_MT[1]; }, 12,
     "OPTION/ShowThermalThrottlingSet"},
};

class ParameterListSave : public apptest::Station {
 protected:
  std::string ConfigKey(const char* section, const char* key) const {
    return plat::IniFile(dir_.str() + "Config/Default.ini").ReadString(section, key, "(none)");
  }
  static std::string SwitchOf(const Row& r) { return r.switchKey ? r.switchKey : ""; }
  void Switch(const std::string& switchKey, const char* value) {
    if (switchKey.empty()) return;
    const size_t slash = switchKey.find('/');
    SetKey(switchKey.substr(0, slash).c_str(), switchKey.substr(slash + 1).c_str(), value);
  }
  // Unlocking refills the page from the record: the picks come after it.
  void Save(TMainForm* f, const std::function<void()>& pick = {}) {
    UnlockParameterPage(f);
    ASSERT_TRUE(P(*f).BTN_ConfigSave->Enabled());
    if (pick) pick();
    ClearRecentMessages();
    P(*f).BTN_ConfigSave->Click();
  }
};

// Rows under one System.ini switch share a window: every key stored out of range, one Save;
// then every list picked, one Save.
TEST_F(ParameterListSave, AListWithoutSelectionKeepsTheStoredValue) {
  std::vector<std::string> groups;
  for (const Row& r : kRows)
    if (std::find(groups.begin(), groups.end(), SwitchOf(r)) == groups.end()) groups.push_back(SwitchOf(r));
  for (const std::string& g : groups) {
    SCOPED_TRACE(g.empty() ? "no switch" : g);
    std::vector<const Row*> rows;
    for (const Row& r : kRows)
      if (SwitchOf(r) == g) rows.push_back(&r);
    Switch(g, "1");
    for (const Row* r : rows) {
      SetConfigKey(r->section, r->key, r->stored);
      if (r->alsoKey) SetTestProcedureKey(r->alsoKey, r->alsoValue);
    }
    TMainForm* f = StartWindow();
    for (const Row* r : rows) {
      TComboBox* list = r->list(*f);
      ASSERT_NE(list, nullptr) << r->key;
      EXPECT_EQ(list->ItemIndex(), -1) << r->key << ": the stored index is beyond the list";
      ASSERT_GT(list->Items()->Count(), r->chosen) << r->key;
    }

    Save(f);
    for (const Row* r : rows) {
      EXPECT_EQ(ConfigKey(r->section, r->key), r->stored) << r->key << "\n" << Messages();
      if (r->alsoKey) {
        EXPECT_EQ(ConfigKey("TESTPROCEDURE", r->alsoKey), r->alsoValue) << r->key;
      }
    }

    // The operator's picks are saved as the lists give them.
    Save(f, [&] {
      for (const Row* r : rows) {
        TComboBox* list = r->list(*f);
        list->SetItemIndex(r->chosen);
        if (list->OnChange) list->OnChange(list);
      }
    });
    for (const Row* r : rows)
      EXPECT_EQ(ConfigKey(r->section, r->key), std::to_string(r->chosen)) << r->key << "\n" << Messages();

    CloseWindow();
    plat::ReleaseStorageBackend();
    Switch(g, "0");
  }
}

// "Save Config As" starts the new file as a copy of the current one: every key the page does
// not write (the PSID, the authentication offsets, the RDT thresholds, keys of the dialogs)
// goes with it, and the page's keys are written into it as the page holds them.
using ParameterSaveAs = apptest::Station;

TEST_F(ParameterSaveAs, TheNewFileKeepsEveryKeyThePageDoesNotWrite) {
  const std::string current = dir_.str() + "Config/Default.ini";
  const std::string copy = dir_.str() + "Config/Line7.ini";
  ASSERT_TRUE(plat::IniFile(current).WriteString("TESTPROCEDURE", "OnlyOnFile", "kept"));
  ASSERT_TRUE(plat::IniFile(current).WriteString("PSID", "PSIDInfo", "PSID-OF-THE-LINE"));
  TMainForm* f = StartWindow();
  UnlockParameterPage(f);
  P(*f).EDT_ModelName->SetText("Saved As");
  TScopedModalAnswerer answer([](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TSaveDialog") return mrOk;
    static_cast<TSaveDialog*>(r.dialog)->SetFileName("/elsewhere/Line7.ini");
    return mrOk;
  });
  P(*f).BTN_ConfigSaveAs->Click();
  ASSERT_EQ(f->ListText(), "Line7") << Messages();
  const plat::IniFile was(current), now(copy);
  size_t keys = 0;
  for (const std::string& section : was.ReadSections()) {
    for (const auto& [key, value] : was.ReadSectionValues(section)) {
      ++keys;
      if (section == "TESTPROCEDURE" && key == "ModelName") continue;
      EXPECT_NE(now.ReadString(section, key, "<missing>"), "<missing>") << "[" << section << "] " << key;
    }
  }
  EXPECT_GT(keys, 250u);
  EXPECT_EQ(now.ReadString("TESTPROCEDURE", "OnlyOnFile", ""), "kept");
  EXPECT_EQ(now.ReadString("PSID", "PSIDInfo", ""), "PSID-OF-THE-LINE");
  EXPECT_EQ(now.ReadString("TESTPROCEDURE", "ModelName", ""), "Saved As");
  EXPECT_NE(was.ReadString("TESTPROCEDURE", "ModelName", ""), "Saved As") << "the current file stays as it was";
}

}  // namespace
