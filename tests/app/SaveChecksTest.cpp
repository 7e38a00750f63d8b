// Save's checks and System.ini's SLC percentage list on the real main window: a flash clock above 325 MHz for a flash family that
// cannot run it, and a SMART temperature value that is no number or lies outside 0..100, are
// refused with their warning and leave the configuration file as it was; everything else is
// saved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "platform/os/IniFile.h"
#include "settings/ParameterPage.h"

namespace {

class SaveChecks : public apptest::Station {
 protected:
  std::string ConfigKey(const char* key, const char* section = "TESTPROCEDURE") const {
    return plat::IniFile(dir_.str() + "Config/Default.ini").ReadString(section, key, "(none)");
  }
};

TEST_F(SaveChecks, FlashClockAndSmartTemperatureAreRefusedOrSaved) {
  SetKey("OPTION", "ShowSmartTemperature", "1");
  SetConfigKey("CID", "ModifyISPCID", "1");  // the CID panel, where the temperature is set, open
  struct Case {
    const char* name;
    const char* part;
    int clock;  // item of the flash clock list
    const char* temperature;
    const char* refusal;  // null: saved
  };
  const Case cases[] = {
      {"Hynix at 325 MHz", "Hynix_V4_512Gb_TLC", 5, "54",
       "Hynix flash cannot support Flash Clock > 325Mhz, please select other setting!"},
      {"Samsung at 333 MHz", "Samsung_V5_512Gb_TLC", 6, "54",
       "Samsung flash cannot support Flash Clock > 325Mhz, please select other setting!"},
      {"Sandisk BiCS3 at 400 MHz", "Sandisk_bics3_256Gb_TLC", 7, "54",
       "Sandisk flash cannot support Flash Clock > 325Mhz, please select other setting!"},
      {"Hynix at 266 MHz", "Hynix_V4_512Gb_TLC", 4, "54", nullptr},
      {"Toshiba BiCS4 at 400 MHz", "Toshiba_bics4_512Gb_TLC", 7, "54", nullptr},
      {"Micron at 400 MHz", "Micron_B16A_256Gb_TLC", 7, "54", nullptr},
      {"temperature 100", "Micron_B16A_256Gb_TLC", 0, "100", nullptr},
      {"temperature 101", "Micron_B16A_256Gb_TLC", 0, "101",
       "Smart Temperature Value Must be 0~100, Please Modify Setting!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTestProcedureKey("FlashPartNum", c.part);
    SetTestProcedureKey("FlashClock", "0");
    SetTestProcedureKey("ModelName", "Kept Model");
    SetConfigKey("CID", "SmartTemperatureValue", "54");
    TMainForm* f = StartWindow();
    TParameterPage& p = *f->Page();
    UnlockParameterPage(f);
    ASSERT_TRUE(p.BTN_ConfigSave->Enabled());
    p.ComboBox_FlashClock->SetItemIndex(c.clock);
    if (p.ComboBox_FlashClock->OnChange) p.ComboBox_FlashClock->OnChange(p.ComboBox_FlashClock);
    // "Fix" lets the value be edited.
    p.ComboBox_SmartTemperature->SetItemIndex(1);
    if (p.ComboBox_SmartTemperature->OnChange) p.ComboBox_SmartTemperature->OnChange(p.ComboBox_SmartTemperature);
    ASSERT_TRUE(p.Edit_SmartTemperatureValue->Enabled());
    p.Edit_SmartTemperatureValue->SetText(c.temperature);
    p.EDT_ModelName->SetText("Saved Model");
    ClearRecentMessages();
    p.BTN_ConfigSave->Click();
    if (c.refusal) {
      EXPECT_TRUE(Said(c.refusal)) << Messages();
      EXPECT_EQ(ConfigKey("ModelName"), "Kept Model") << "nothing saved";
      EXPECT_EQ(ConfigKey("FlashClock"), "0");
      EXPECT_EQ(ConfigKey("SmartTemperatureValue", "CID"), "54");
    } else {
      EXPECT_EQ(Messages(), "");
      EXPECT_EQ(ConfigKey("ModelName"), "Saved Model");
      EXPECT_EQ(ConfigKey("FlashClock"), std::to_string(c.clock));
      EXPECT_EQ(ConfigKey("SmartTemperatureValue", "CID"), c.temperature);
    }
    CloseWindow();
    plat::ReleaseStorageBackend();
  }
}

// The SLC percentage list comes from System.ini's [SLCNSSET] when it is there, up to the first
// "NN" or the first entry that is no percentage (which is named); its box enables it.
TEST_F(SaveChecks, TheSlcPercentageListComesFromSystemIniAndItsBoxEnablesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> section;  // ITEM0.. of [SLCNSSET]; empty: no section
    std::vector<std::string> items;
    bool refused;
  };
  const Case cases[] = {
      {"no section: the form's list", {}, {"0%", "10%", "20%", "30%", "40%", "50%", "100%"}, false},
      {"the section's items up to NN", {"5%", "0%", "100%", "NN", "60%"}, {"5%", "0%", "100%"}, false},
      {"a bad item ends the list", {"5%", "101%", "50%"}, {"5%"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      plat::IniFile ini(dir_.str() + "System.ini");
      ASSERT_TRUE(ini.EraseSection("SLCNSSET"));
      for (size_t i = 0; i < c.section.size(); ++i)
        ASSERT_TRUE(ini.WriteString("SLCNSSET", "ITEM" + std::to_string(i), c.section[i]));
    }
    ClearRecentMessages();
    TMainForm* f = StartWindow();
    TParameterPage& p = *f->Page();
    EXPECT_EQ(p.CMB_SlcNsPercentage->Items()->ToVector(), c.items);
    EXPECT_EQ(Said("SLC Namespace Percentage Setting in System.ini Fail"), c.refused) << Messages();
    CloseWindow();
    plat::ReleaseStorageBackend();
  }
  // The box, clicked on the unlocked page with "Modify CID", enables and disables the list.
  SetConfigKey("CID", "ModifyISPCID", "1");
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  UnlockParameterPage(f);
  for (bool on : {true, false, true}) {
    p.CB_SlcNsPercentage->SetChecked(on);
    p.CB_SlcNsPercentage->OnMouseUp(p.CB_SlcNsPercentage, mbLeft, {}, 0, 0);
    EXPECT_EQ(p.CMB_SlcNsPercentage->Enabled(), on);
  }
}

}  // namespace
