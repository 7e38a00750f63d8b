// The card-mode text of the device information dialog against its golden file, and the bits
// that give lines and those that do not.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inspect/Deviceinfomation.h"
#include "support/TestSupport.h"

namespace {

// Feeds CardModeText synthetic 1024-byte drive-information buffers and checks the text it builds,
// once in full against a golden file and then for chosen bit patterns. Info keeps the geometry
// bytes fixed, so two texts differ only through the three mode bytes a test passes in. Golden
// reads in binary mode to keep the CR LF line ends, and a file that cannot be opened reads as an
// empty string.
std::string Golden(const char* name) {
  std::ifstream in(fktest::SourceDir() / "tests" / "inspect" / "golden" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> Info(uint8_t cardMode, uint8_t param, uint8_t option) {
  std::vector<uint8_t> d(1024, 0);
  d[20] = 4, d[21] = 2, d[23] = 2, d[19] = 2, d[22] = 16, d[66] = 16;
  d[70] = 0x00, d[71] = 0x06;  // 1536 pages
  d[50] = 0xBC, d[51] = 0x02;  // 700 blocks
  d[11] = cardMode, d[12] = param, d[13] = option;
  return d;
}

TEST(CardModeText, MatchesTheGoldenText) {
  EXPECT_EQ(CardModeText(Info(0x12, 0x00, 0x80).data()), Golden("CardMode_12_00_80.txt"));
}

TEST(CardModeText, NamedBitsOnly) {
  // Kept for reuse: its part before "Card Mode" does not depend on the mode bytes and heads the
  // expected text of the 0x69 case.
  const std::string none = CardModeText(Info(0x00, 0x00, 0x00).data());
  EXPECT_NE(none.find("Card Mode = 0x00\r\nDisble Interleave\r\n_____"), std::string::npos) << none;
  EXPECT_NE(none.find("Disable Multi-Plane Read\r\nDisable Multi-Plane Program\r\nDisable Cache Read\r\n"
                      "Disable Cache Program\r\nDisable Snap Read\r\n"),
            std::string::npos);
  // Card-mode bits 0, 3, 5, 6, flash-parameter bit 0 and flash-option bits 2 and 6 say nothing.
  EXPECT_EQ(CardModeText(Info(0x69, 0x01, 0x44).data()), none.substr(0, none.find("Card Mode")) +
                                                             "Card Mode = 0x69\r\nDisble Interleave\r\n" +
                                                             std::string(29, '_') + "\r\nFlash Param = 0x01\r\n" +
                                                             std::string(29, '_') +
                                                             "\r\nFlash Option = 0x44\r\nDisable Multi-Plane Read\r\n"
                                                             "Disable Multi-Plane Program\r\nDisable Cache Read\r\n"
                                                             "Disable Cache Program\r\nDisable Snap Read\r\n");
  // Each name is searched with CR LF on both sides, so it must stand as a whole line and not as
  // part of a longer one.
  const std::string all = CardModeText(Info(0xFF, 0xFF, 0xFF).data());
  for (const char* line : {"Enable Interleave", "Enable Multi-Die", "Enable SLC Mode", "Enable Sandisk Dynamic Read",
                           "TLC Flash", "Sync Mode", "Toggle Mode", "Reliable Mode", "Multi-Plane Mode",
                           "With Primary Command", "LSB Plane Bit", "ONFI Mode", "Enable Snap Read"})
    EXPECT_NE(all.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
}

}  // namespace
