// The serial-number length list of the real main window: a stored index the list does not
// reach leaves it without a selection, and Save keeps the file's index, mask and range
// (Start names the index) instead of storing -1 and a mask cut to three characters.
#include <gtest/gtest.h>

#include <string>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "platform/os/IniFile.h"
#include "settings/ParameterPage.h"

namespace {

class SerialLengthSave : public apptest::Station {
 protected:
  std::string ConfigKey(const char* key) const {
    return plat::IniFile(dir_.str() + "Config/Default.ini").ReadString("TESTPROCEDURE", key, "(none)");
  }
};

TEST_F(SerialLengthSave, AListWithoutSelectionKeepsTheStoredLength) {
  struct Case {
    const char* name;
    const char* stored;  // SNINDEX in the file
    int chosen;          // the operator's choice before Save; -1: none
    const char* savedIndex;
    const char* savedMask;
  };
  const Case cases[] = {
      {"an index past the list", "17", -1, "17", "FK##################"},
      {"a far index", "1000", -1, "1000", "FK##################"},
      {"a stored length, another chosen", "16", 8, "8", "FK##########"},
      {"past the list, then a length chosen", "17", 16, "16", "FK##################"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTestProcedureKey("SNINDEX", c.stored);
    SetTestProcedureKey("SERIALMASK", "FK##################");
    SetTestProcedureKey("SERIALBEGIN", "FK000000000000000001");
    TMainForm* f = StartWindow();
    TParameterPage& p = *f->Page();
    EXPECT_EQ(p.EDT_SNMask->Text(), "FK##################") << "no length cuts the shown mask";
    UnlockParameterPage(f);
    ASSERT_TRUE(p.BTN_ConfigSave->Enabled());
    if (c.chosen >= 0) {
      p.ComboBox_SNLength->SetItemIndex(c.chosen);
      p.ComboBox_SNLength->OnChange(p.ComboBox_SNLength);
    }
    p.EDT_ModelName->SetText("Saved Model");
    ClearRecentMessages();
    p.BTN_ConfigSave->Click();
    EXPECT_EQ(ConfigKey("ModelName"), "Saved Model") << Messages();
    EXPECT_EQ(ConfigKey("SNINDEX"), c.savedIndex);
    EXPECT_EQ(ConfigKey("SERIALMASK"), c.savedMask);
    EXPECT_EQ(ConfigKey("SERIALBEGIN"), std::string("FK000000000000000001").substr(0, std::string(c.savedMask).size()));
    CloseWindow();
    plat::ReleaseStorageBackend();
  }
}

}  // namespace
