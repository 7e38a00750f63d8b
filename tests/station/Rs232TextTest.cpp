// The texts of the RS232 station link: which command a text holds, the port characters of
// START_TEST, and the result line.
#include <gtest/gtest.h>

#include <string>

#include "station/Rs232thread.h"

namespace {

TEST(Rs232Text, CommandsAreFoundAnywhereInTheirOrder) {
  const struct {
    std::string text;
    Rs232Command command;
  } cases[] = {
      {"SCAN", Rs232Command::Scan},
      {"xxSCANyy", Rs232Command::Scan},
      {"SCAN_READY", Rs232Command::Scan},  // a looped-back answer scans again
      {"START_TEST 101", Rs232Command::StartTest},
      {"START_TEST SCAN", Rs232Command::Scan},
      {"CLOSE_AP\r\n", Rs232Command::CloseAp},
      {"scan", Rs232Command::None},
      {"", Rs232Command::None},
  };
  for (const auto& c : cases) EXPECT_EQ(Rs232CommandOf(c.text), c.command) << c.text;
}

TEST(Rs232Text, PortCharactersFollowTheFirstBlank) {
  const struct {
    std::string text;
    std::string ports;
  } cases[] = {
      {"START_TEST 101", "101"},
      {"START_TEST 101\r\n", "101"},
      {"START_TEST 10\n1", "10"},
      {"START_TEST 1111111111111111", "111111111111"},  // the first 12 only
      {"START_TEST", "START_TEST"},                     // without a blank: from the first character
      {"START_TEST ", ""},
      {std::string("START_TEST 1\0" "1", 14), "1"},
      {"x START_TEST 1 1", "START_TEST 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(StartTestPortCharacters(c.text), c.ports) << c.text;
}

TEST(Rs232Text, ResultLineGivesFFForPortsNotAskedFor) {
  StationResultSlot slots[12] = {};
  slots[0] = {1, 0x00};
  slots[2] = {1, 0x3A};
  slots[1] = {0, 0x12};  // not asked for: its byte is never sent
  EXPECT_EQ(StationResultLine(slots, 3), "00 00 FF 3A ");
  EXPECT_EQ(StationResultLine(slots, 0), "00 ");
  EXPECT_EQ(StationResultLine(slots, 40).size(), 3u + 12u * 3u);
}

}  // namespace
