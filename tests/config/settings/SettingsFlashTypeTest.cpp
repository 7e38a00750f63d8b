/*
 * Checks how a flash part's name leads to its type and family codes, and how a type selects the
 * folder from which firmware is copied. The name tests are plain table checks, though one family
 * lookup also depends on a global setting. The copy tests fill a scratch station folder, run the
 * copy functions and inspect the resulting files and messages. Firmware images go to two places,
 * and copies left by an earlier flash must disappear when the new folder lacks them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/FlashType.h"
#include "config/settings/SettingsTestSupport.h"

namespace {

using settingstest::StationFolder;

TEST(FlashType, ClassifyFlashByName) {
  // Rules are tried in order, so a name with both B16 and B17 gets type 0. Type 0 is also the
  // answer for an unknown name; only the family tells them apart, 5 against 0. A type can be known
  // without a family, as for Hynix_V4.
  struct Case { const char* name; int type; int family; int familyBrisco; } cases[] = {
      {"", 0, 0, 0},
      {"Micron_B16A_256Gb", 0, 5, 5},
      {"Micron_B16A_256Gb(1V8)", 14, 5, 5},
      {"B16 and B17", 0, 5, 5},
      {"Micron_B17A", 1, 7, 7},
      {"Micron_B27A", 16, 10, 10},
      {"Micron_B27B", 17, 11, 11},
      {"Sandisk_bics2", 2, 3, 3},
      {"Sandisk_bics3", 3, 4, 4},
      {"Sandisk_bics4", 4, 12, 10},
      {"Sandisk_plain", 3, 0, 0},
      {"Toshiba_bics2", 5, 3, 3},
      {"Toshiba_bics3", 6, 4, 4},
      {"Toshiba_bics4", 7, 12, 10},
      {"Hynix_V3", 8, 6, 6},
      {"Hynix_V4", 9, 0, 0},
      {"Samsung_V4", 10, 8, 8},
      {"Samsung_V5", 11, 13, 13},
      {"Samsung_V3", 18, 10, 10},
      {"Samsung_N18", 10, 8, 8},  // Samsung before N18
      {"Intel_N18A", 12, 9, 9},
      {"Intel_N28A", 13, 14, 14},
      {"toshiba_BICS4", 0, 0, 0},  // the tests respect case
      {"Unknown", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyFlash(c.name), c.type) << c.name;
    EXPECT_EQ(FlashFamilyCode(c.name, false), c.family) << c.name;
    EXPECT_EQ(FlashFamilyCode(c.name, true), c.familyBrisco) << c.name;
  }
  // Without a second argument the family lookup takes this global switch. It is put back to 0 so
  // that later tests in the same process see the usual family codes.
  SystemIni.Brisco = 1;
  EXPECT_EQ(FlashFamilyCode("Toshiba_bics4"), 10);
  SystemIni.Brisco = 0;
  EXPECT_EQ(FlashFamilyCode("Toshiba_bics4"), 12);
  EXPECT_EQ(FlashTypeFolder(7), "Firmware\\TSB\\BiCS4\\");
  EXPECT_EQ(FlashTypeFolder(15), "Firmware\\SLCMode\\");
  // A type outside the table on either side gives an empty folder, not an out-of-range read.
  EXPECT_EQ(FlashTypeFolder(19), "");
  EXPECT_EQ(FlashTypeFolder(-1), "");
}

class CopyFirmwareTest : public StationFolder {
 protected:
  void SetUp() override {
    StationFolder::SetUp();
    // Both copy targets must exist beforehand; a test provokes a failure by removing one of them.
    std::filesystem::create_directories(dir.path() / "Firmware");
    std::filesystem::create_directories(dir.path() / "File For Linux Tool");
  }
};

TEST_F(CopyFirmwareTest, CopiesWhatTheFolderHoldsAndDropsStaleCopies) {
  Write("Firmware/B17/ISP4817LV_core0.bin", "core0 of B17");
  // Left by an earlier flash:
  Write("Firmware/ISP4817LV_core1.bin", "old core1");
  Write("File For Linux Tool/ISP4817LV_core0_A2.bin", "old A2");
  Write("Firmware/ISP4817LV_RDT_core0.bin", "old rdt");
  // The flag false selects the plain ISP images and true the RDT ones. Stale files are removed
  // only within the selected list, which is why the old RDT image survives this call.
  EXPECT_EQ(CopyIspFirmware(1, false), 1);
  EXPECT_EQ(Read("Firmware/ISP4817LV_core0.bin"), "core0 of B17");
  EXPECT_EQ(Read("File For Linux Tool/ISP4817LV_core0.bin"), "core0 of B17");
  EXPECT_FALSE(Exists("Firmware/ISP4817LV_core1.bin"));
  EXPECT_FALSE(Exists("File For Linux Tool/ISP4817LV_core0_A2.bin"));
  EXPECT_TRUE(Exists("Firmware/ISP4817LV_RDT_core0.bin"));  // not in this list
  EXPECT_TRUE(Messages().empty());

  Write("Firmware/B17/ISP4817LV_RDT_core1.bin", "rdt1");
  EXPECT_EQ(CopyIspFirmware(1, true), 1);
  EXPECT_FALSE(Exists("Firmware/ISP4817LV_RDT_core0.bin"));
  EXPECT_EQ(Read("File For Linux Tool/ISP4817LV_RDT_core1.bin"), "rdt1");

  // A type without a folder holds nothing: every copy goes.
  EXPECT_EQ(CopyIspFirmware(40, false), 1);
  // Success is reported although nothing was copied: a missing source image is not an error, it
  // only removes the old copy.
  EXPECT_FALSE(Exists("Firmware/ISP4817LV_core0.bin"));
}

TEST_F(CopyFirmwareTest, CopyFailureStopsWithTheBox) {
  Write("Firmware/B17/ISP4817LV_core0.bin", "c0");
  Write("Firmware/B17/ISP4817LV_core1.bin", "c1");
  // With the second target gone, core0 fails on its way there and the loop ends before core1.
  std::filesystem::remove_all(dir.path() / "File For Linux Tool");
  EXPECT_EQ(CopyIspFirmware(1, false), 0);
  ASSERT_EQ(Messages().size(), 1u);
  const std::string from = dir.str() + "Firmware/B17/ISP4817LV_core0.bin";
  const std::string to = dir.str() + "File For Linux Tool/ISP4817LV_core0.bin";
  // Only the start is compared, because the error code at the end depends on the system.
  EXPECT_EQ(Messages()[0].rfind("Can't copy file from " + from + " to " + to + ", s32ErrorCode = ", 0), 0u)
      << Messages()[0];
  EXPECT_FALSE(Exists("Firmware/ISP4817LV_core1.bin"));  // the rest is not copied
}

TEST_F(CopyFirmwareTest, LightSwitchAndBistImages) {
  Write("Firmware/TSB/BiCS3/LightSwitch4817.bin", "ls");
  Write("Firmware/TSB/BiCS3/WD_BIST.bin", "bist");
  Write("Firmware/TSB/BiCS3/MPISP4817_WD.bin", "wd");
  EXPECT_TRUE(CopyLightSwitchBin(6));
  EXPECT_EQ(Read("Firmware/LightSwitch4817.bin"), "ls");
  EXPECT_EQ(CopyBistFirmware(6, false), 1);
  EXPECT_EQ(Read("Firmware/WD_BIST.bin"), "bist");
  // The second argument chooses between two images of the same folder: WD_BIST.bin for false,
  // MPISP4817_WD.bin for true.
  EXPECT_EQ(CopyBistFirmware(6, true), 1);
  EXPECT_EQ(Read("Firmware/MPISP4817_WD.bin"), "wd");
  EXPECT_TRUE(Messages().empty());

  // Here a missing source is a failure, unlike the ISP copy. Type 1 has no BIST source at all, so
  // the message shows an empty path after "from".
  EXPECT_EQ(CopyBistFirmware(1, false), 0);
  EXPECT_FALSE(CopyLightSwitchBin(15));
  EXPECT_FALSE(CopyLightSwitchBin(1));  // no such file in the B17 folder
  ASSERT_EQ(Messages().size(), 3u);
  EXPECT_EQ(Messages()[0].rfind("Can't copy file from  to ", 0), 0u) << Messages()[0];
}

}  // namespace
