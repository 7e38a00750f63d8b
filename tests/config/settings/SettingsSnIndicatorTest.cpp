/*
 * Checks how ReadSettingSet turns the SNINDICATOR section of Setting.set into table rows, the
 * ENSNINDICATOR switch, the window caption and a preloaded MPISP image. The table and SystemIni
 * are globals, so the fixture resets what it uses before each test and points the image record at
 * its own 64-byte buffer. Repeated readings within one test show which results are replaced and
 * which survive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "config/SnIndicator.h"
#include "config/SystemIni.h"
#include "config/settings/SettingsTestSupport.h"

namespace {

using settingstest::StationFolder;

// Four blanks follow the tool word: the swap replaces nine characters, the word and three blanks,
// and the fourth blank still separates the next word.
const std::string kCaption = "Fabkit    QN4817LV MP v1.00";

class SnIndicatorTest : public StationFolder {
 protected:
  void SetUp() override {
    StationFolder::SetUp();
    std::memset(SnIndicatorTable, 0, sizeof SnIndicatorTable);
    SystemIni.ENSNINDICATOR = 0;
    image.buffer = buffer.data();
    image.capacity = static_cast<uint32_t>(buffer.size());
    image.size = &imageSize;
  }
  std::vector<uint8_t> buffer = std::vector<uint8_t>(64);
  // Larger than the buffer, so no load could produce it; an untouched size can be told apart from
  // a size of 0.
  int32_t imageSize = 12345;
  SnChangerImage image;
};

TEST_F(SnIndicatorTest, OneSerialNumberAndTheCaption) {
  Write("Setting.set", "[SNINDICATOR]\r\nENSNINDICATOR=1\r\nPHYSICALDRIVE3_SN=ABC\r\n");
  std::string caption = kCaption;
  ReadSettingSet(&caption, image);
  EXPECT_EQ(SystemIni.ENSNINDICATOR, 1);
  // Drive numbers start at 1 and rows at 0, so PHYSICALDRIVE3 fills row 2 and the other rows stay
  // empty.
  for (int r = 0; r < kSnIndicatorRows; ++r) {
    EXPECT_STREQ(SnIndicatorTable[r].serial, r == 2 ? "ABC" : "") << r;
    EXPECT_STREQ(SnIndicatorTable[r].model, "") << r;
  }
  EXPECT_EQ(caption, "SNChanger QN4817LV MP v1.00");
  EXPECT_EQ(imageSize, 12345);  // no MPISP image: nothing loaded

  Write("Setting.set", "[SNINDICATOR]\r\nENSNINDICATOR=0\r\n");
  ReadSettingSet(&caption, image);
  EXPECT_EQ(caption, kCaption);  // back to the designed text
  EXPECT_STREQ(SnIndicatorTable[2].serial, "");
}

TEST_F(SnIndicatorTest, TextsAreCutAndNonExistMeansNone) {
  Write("Setting.set",
        "[snindicator]\r\nENSNINDICATOR=0\r\nPHYSICALDRIVE1_SN=nonExist\r\nPHYSICALDRIVE1_MD=Model One\r\n"
        "PHYSICALDRIVE12_SN=1234567890123456789012345\r\nPHYSICALDRIVE12_MD=" +
            std::string(50, 'M') + "\r\nPHYSICALDRIVE13_SN=ignored\r\n");
  ReadSettingSet(nullptr, image);
  EXPECT_STREQ(SnIndicatorTable[0].serial, "");
  EXPECT_STREQ(SnIndicatorTable[0].model, "Model One");
  // The 25 digits are cut to 20; the model text of 50 characters below is cut to 40.
  EXPECT_STREQ(SnIndicatorTable[11].serial, "12345678901234567890");
  EXPECT_EQ(std::string(SnIndicatorTable[11].model), std::string(40, 'M'));
}

TEST_F(SnIndicatorTest, MissingFileKeepsTheFirstReading) {
  Write("Setting.set", "[SNINDICATOR]\r\nENSNINDICATOR=7\r\nPHYSICALDRIVE2_SN=KEEP\r\n");
  ReadSettingSet(nullptr, image);
  EXPECT_EQ(SystemIni.ENSNINDICATOR, 1);  // any other integer is on
  std::filesystem::remove(dir.path() / "Setting.set");
  std::string caption = "SNChanger QN4817LV";
  ReadSettingSet(&caption, image);
  EXPECT_EQ(SystemIni.ENSNINDICATOR, 1);
  EXPECT_STREQ(SnIndicatorTable[1].serial, "KEEP");
  EXPECT_EQ(caption, "SNChanger QN4817LV");
}

TEST_F(SnIndicatorTest, MpispPreload) {
  Write("Setting.set", "[SNINDICATOR]\r\nENSNINDICATOR=1\r\n");
  Write("Firmware/MPISP4817.bin", std::string(40, 'I'));
  ReadSettingSet(nullptr, image);
  EXPECT_EQ(imageSize, 40);
  EXPECT_EQ(buffer[39], 'I');
  EXPECT_TRUE(Messages().empty());

  // One byte more than the buffer holds. The size drops to 0 while the bytes of the previous load
  // stay, so only the size tells whether an image is present.
  Write("Firmware/MPISP4817.bin", std::string(65, 'J'));
  ReadSettingSet(nullptr, image);
  EXPECT_EQ(imageSize, 0);  // refused, never -1
  EXPECT_EQ(buffer[0], 'I');
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("MPISP4817.bin"), std::string::npos);
}

TEST(SnChangerCaption, NineCharacters) {
  // The tool word with three blanks is as long as SNChanger, nine characters, so the swap keeps
  // the caption's length and can be undone.
  EXPECT_EQ(SwitchSnChangerCaption("Fabkit   V1", true), "SNChangerV1");
  EXPECT_EQ(SwitchSnChangerCaption("SNChangerV1", false), "Fabkit   V1");
  EXPECT_EQ(SwitchSnChangerCaption("x Fabkit", true), "x SNChanger");  // extended to hold all nine
  EXPECT_EQ(SwitchSnChangerCaption("No tool word", true), "No tool word");
  EXPECT_EQ(SwitchSnChangerCaption("Fabkit   V1", false), "Fabkit   V1");
}

}  // namespace
