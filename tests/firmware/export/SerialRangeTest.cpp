// The range a Start counts its serial numbers out of: every port served inside the end
// number, the next number after the last one, and a refusal instead of a wrap.
#include <gtest/gtest.h>

#include <string>

#include "firmware/SerialRange.h"

namespace {

TEST(SerialRange, ServesEveryPortOrRefusesWithoutWrapping) {
  struct Case {
    const char* name;
    SerialRangeInputs in;
    bool ok;
    const char* next;     // when ok
    const char* message;  // a part of the refusal
  };
  // The two fixed characters and eighteen counting ones make 20, the length passed in the rows, so
  // FK followed by eighteen nines is the last number this mask can hold.
  const std::string mask = "FK##################";
  // The end number itself may be used: three ports from ...99999997 take 97, 98 and 99, and the
  // next number lies past the end without harm. Starting at ...99999998, the third port would need
  // ...100000000, hence the refusal at port 3 of 3. In hexadecimal, AB0E, AB0F and AB10 are taken
  // and AB11 follows.
  const Case cases[] = {
      {"three from the begin number", {"FK000000000000000001", "FK000000000099999999", mask, 20, false, 3}, true,
       "FK000000000000000004", ""},
      {"the last numbers of the range", {"FK000000000099999997", "FK000000000099999999", mask, 20, false, 3}, true,
       "FK000000000100000000", ""},
      {"no port: nothing taken", {"FK000000000000000001", "FK000000000000000001", mask, 20, false, 0}, true,
       "FK000000000000000001", ""},
      {"one port past the end", {"FK000000000099999998", "FK000000000099999999", mask, 20, false, 3}, false, "",
       "before port 3 of 3"},
      {"the counter would wrap", {"FK999999999999999999", "FL000000000000000000", mask, 20, false, 1}, false, "",
       "cannot count on after FK999999999999999999 (port 1 of 1)"},
      {"a mask that counts nothing", {"FK01", "FK99", "FK01", 4, false, 1}, false, "", "cannot count on after FK01"},
      {"hexadecimal digits", {"AB0E", "AB1F", "AB##", 4, true, 3}, true, "AB11", ""},
      {"hexadecimal wrap", {"ABFF", "ACFF", "AB##", 4, true, 1}, false, "", "cannot count on"},
      {"a length shorter than the texts", {"FK9901", "FL00", "FK##", 4, false, 1}, false, "", "cannot count on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SerialReservation r = ReserveSerialRange(c.in);
    EXPECT_EQ(r.ok, c.ok) << r.message;
    if (c.ok) {
      EXPECT_EQ(r.next, c.next);
    } else {
      EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
      // Searching backwards from position 0 can match only at the very start, so this demands the
      // prefix and not just its presence.
      EXPECT_EQ(r.message.rfind("SN Overflow!\r\n", 0), 0u) << r.message;
    }
  }
}

TEST(SerialRange, CountsOnlyUnderTheCountingRuleOfAWritingRun) {
  TestProcedureStruct cfg{};
  SYSTEM_INI sys{};
  cfg.ProgramISP = 1;
  EXPECT_TRUE(CountsSerials(cfg, sys, false));
  EXPECT_FALSE(CountsSerials(cfg, sys, true)) << "scanned serial numbers";
  cfg.SNRULE = 1;
  EXPECT_FALSE(CountsSerials(cfg, sys, false)) << "No Increase";
  // SNRULE goes back to 0 first, so that the next refusal can come only from ProgramISP.
  cfg.SNRULE = 0;
  cfg.ProgramISP = 0;
  EXPECT_FALSE(CountsSerials(cfg, sys, false)) << "nothing written";
  cfg.ProgramRDT = 1;
  EXPECT_TRUE(CountsSerials(cfg, sys, false));
  // ProgramRDT is still 1 and was enough on its own just before, so this flag alone turns counting
  // off.
  sys.ENSNINDICATOR = 1;
  EXPECT_FALSE(CountsSerials(cfg, sys, false)) << "the serial-number changer";
}

TEST(SerialRange, NamesTheFirstCharacterThatCannotBePrinted) {
  EXPECT_EQ(UnprintableSerialText("The mask", "FK ~##"), "");
  // The explicit length covers all five characters. Both 0x01 and the tab are unprintable, but
  // only the first is reported, with positions counted from 1.
  EXPECT_EQ(UnprintableSerialText("The mask", std::string("FK\x01#\t", 5)),
            "The mask holds a character that cannot be printed (code 0x01 at position 3): please correct it");
  EXPECT_NE(UnprintableSerialText("The begin SN", "FK\x7f").find("code 0x7F at position 3"), std::string::npos);
  EXPECT_NE(UnprintableSerialText("The begin SN", "FK\xc3\xa9").find("code 0xC3"), std::string::npos);
}

// Every position the mask counts holds a digit, as the counter reads it; other positions
// are the mask's own and are not judged here.
TEST(SerialRange, NamesTheFirstCountedPositionThatHoldsNoDigit) {
  struct Case {
    const char* serial;
    const char* mask;
    int length;
    bool hex;
    const char* said;  // "" when it fits
  };
  const Case cases[] = {
      {"FK000000000000000099", "FK##################", 20, false, ""},
      {"XY000000000000000099", "FK##################", 20, false, ""},
      {"FK 00000000000000099", "FK##################", 20, false, "position 3 holds ' ' (code 0x20)"},
      {"FK00000000000000009A", "FK##################", 20, false, "position 20 holds 'A' (code 0x41)"},
      {"FK00000000000000009A", "FK##################", 20, true, ""},
      {"FK00000000000000009a", "FK##################", 20, true, "position 20 holds 'a' (code 0x61)"},
      {"FK0001", "FK####", 8, false, ""},                    // the mask ends the number
      {"FK0001", "FK######", 8, false, "position 7 holds nothing"},
      {"FK00 1", "FK####", 4, false, ""},                    // past the length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    const std::string t = SerialMaskMismatchText("The begin SN", c.serial, c.mask, c.length, c.hex);
    if (!*c.said) {
      EXPECT_EQ(t, "");
      continue;
    }
    EXPECT_EQ(t.rfind(std::string("The begin SN ") + c.serial + " does not fit the serial-number mask " + c.mask +
                          ": " + c.said + " where the mask counts a digit: please correct it",
                      0),
              0u)
        << t;
  }
}

}  // namespace
