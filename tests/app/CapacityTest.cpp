// The disk size on the real main window: a size whose sector count does not fit the drives'
// 32 bits is refused at Save and at Start; a System.ini list refused for its check value
// leaves the list empty and a save keeps the configuration's size.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/TestProcedure.h"
#include "foundation/Crc16.h"
#include "platform/os/IniFile.h"
#include "settings/ParameterPage.h"
#include "settings/PasswordForm.h"

namespace {

// Prepares System.ini and Default.ini on disk before a window starts, then reads Default.ini back
// to see what a save really stored.
class Capacity : public apptest::Station {
 protected:
  // The check value is a CRC over both sizes joined without a separator, "1TB" and "3TB" giving
  // "1TB3TB", written as four hex digits. A caller that passes its own check replaces it to get
  // the list refused.
  void DiskSizes(const std::string& a, const std::string& b, const char* check = nullptr) {
    plat::IniFile ini(dir_.str() + "System.ini");
    ASSERT_TRUE(ini.EraseSection("DISKSIZE"));
    SetKey("DISKSIZE", "DISKCAP0", a.c_str());
    SetKey("DISKSIZE", "DISKCAP1", b.c_str());
    char crc[8];
    const std::string all = a + b;
    std::snprintf(crc, sizeof crc, "%04X", Crc16Update(all.data(), all.size(), 0));
    SetKey("DISKSIZE", "DISKCAPCHK", check ? check : crc);
  }
  std::string ConfigKey(const char* key) const {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    // The fallback text makes a missing key visible in a failed comparison.
    return ini.ReadString("TESTPROCEDURE", key, "(none)");
  }
  void SetConfigKey(const char* key, const char* value) {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", key, value));
  }
  void Unlock(TMainForm* f) {
    UnlockParameterPage(f);
    ASSERT_TRUE(f->Page()->BTN_ConfigSave->Enabled());
  }
  bool SaidStartingWith(const std::string& start) const {
    // Only a match at position 0 counts, so a test can leave out the rest of a long message.
    for (const MsgBoxRecord& m : RecentMessages())
      if (m.text.rfind(start, 0) == 0) return true;
    return false;
  }
};

TEST_F(Capacity, ASizeTooLargeForTheDrivesIsRefusedAtSaveAndStart) {
  DiskSizes("1TB", "3TB");
  SetConfigKey("DiskSize", "1TB");
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  // 1TB fits in 32 bits, whose largest value is 4294967295; the 6001185456 sectors of 3TB do not.
  EXPECT_EQ(TestProcedure.CapacitySectors, 2000409264u) << "1TB as the configuration reader counts it";
  ASSERT_EQ(p.ComboBox_DiskSize->Items()->Count(), 2);
  Unlock(f);
  // Index 1 is DISKCAP1, the 3TB entry.
  p.ComboBox_DiskSize->SetItemIndex(1);
  ClearRecentMessages();
  p.BTN_ConfigSave->Click();
  EXPECT_TRUE(SaidStartingWith("Capacity 3TB gives 6001185456 sectors")) << RecentMessages().size();
  EXPECT_EQ(ConfigKey("DiskSize"), "1TB") << "nothing was written";
  EXPECT_TRUE(p.BTN_ConfigSave->Enabled()) << "the page stays unlocked";

  // A configuration that already holds the size is refused at Start, before any worker.
  CloseWindow();
  // Changed while no window is open, so the next StartWindow loads it.
  SetConfigKey("DiskSize", "3TB");
  f = StartWindow();
  ClearRecentMessages();
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_TRUE(SaidStartingWith("Capacity 3TB gives")) << RecentMessages().size();
  EXPECT_EQ(Workers(), 0);
  EXPECT_FALSE(f->RunInProgress());
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled());
}

TEST_F(Capacity, ARefusedSystemIniListLeavesTheSizeOfTheConfiguration) {
  DiskSizes("1TB", "480GB", "ABCD");
  SetConfigKey("DiskSize", "480GB");
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  EXPECT_TRUE(Said("DiskSize define in system.ini was invalid"));
  EXPECT_EQ(p.ComboBox_DiskSize->Items()->Count(), 0);
  Unlock(f);
  // The new model name shows that the save went through, so the unchanged size below is not just
  // the result of a refused save.
  p.EDT_ModelName->SetText("Saved Model");
  p.BTN_ConfigSave->Click();
  EXPECT_EQ(ConfigKey("ModelName"), "Saved Model");
  EXPECT_EQ(ConfigKey("DiskSize"), "480GB");
}

}  // namespace
