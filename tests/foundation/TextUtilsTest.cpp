/*
 * Pins down how the text helpers treat odd input: number parsing, searches, path splitting, key
 * filters, serial counting, random ids, flash database entries and formatting. Most tests are
 * tables of input and expected result, with the input streamed into the failure message. The
 * expected values are the contract: several helpers answer -1, 0 or an empty text instead of
 * raising an error, and callers may depend on which one it is.
 */
#include "foundation/TextUtils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct HexCase {
  const char* text;
  int limit;
  uint32_t want;
};

TEST(TextUtils, HexTextToleratesPrefixAndSuffix) {
  // Parsing stops at the first character that is no hex digit, so "10x1" gives 0x10 = 16 and "G1"
  // gives 0. Nine digits overflow 32 bits and the top one is lost: "123456789" gives 0x23456789.
  const HexCase cases[] = {
      {"0x1A", 10, 26},   {"1Ah", 10, 26},    {"x1A", 10, 26},     {"G1", 10, 0},
      {"10x1", 10, 16},   {"1A", 1, 1},       {"", 10, 0},         {"ff", 10, 255},
      {"0X00ff", 10, 255}, {"123456789", 10, 0x23456789}, {"FFFFFFFF", 8, 0xFFFFFFFF},
      {"1A", 0, 0},       {"abc", 2, 0xAB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexTextToInt(c.text, c.limit), c.want) << c.text << " limit " << c.limit;
    EXPECT_EQ(ParseHexText(c.text, c.limit), c.want) << c.text;
  }
  EXPECT_EQ(HexTextToInt64("0x123456789ABCDEF0", 20), 0x123456789ABCDEF0ull);
  // A null text counts as an empty one and gives 0.
  EXPECT_EQ(HexTextToInt(nullptr, 4), 0u);
}

TEST(TextUtils, SignedDecimal) {
  // The limit counts digits and not the sign: "-123" with limit 2 gives -12. A leading blank is
  // not skipped, so " 7" gives 0.
  const struct {
    const char* text;
    int limit;
    int32_t want;
  } cases[] = {
      {"-12abc", 10, -12}, {"+7", 10, 7}, {" 7", 10, 0}, {"123", 2, 12},
      {"-123", 2, -12},    {"", 10, 0},   {"x", 10, 0},  {"2147483647", 10, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(SignedDecTextToInt(c.text, c.limit), c.want) << c.text;
}

TEST(TextUtils, UnsignedDecimal) {
  // Here -1 means that no number was found, which 0 could not express. A blank ends the number
  // only once its value is above zero: "7 8" stops at 7, while "0 8" reads on and gives 8.
  const struct {
    const char* text;
    int limit;
    int32_t want;
  } cases[] = {
      {" 7", 10, -1}, {"7 8", 10, 7}, {"0 8", 10, 8}, {"42", 10, 42}, {"42", 1, 4}, {"", 10, -1},
      {"9x", 10, 9},
  };
  for (const auto& c : cases) EXPECT_EQ(DecTextToInt(c.text, c.limit), c.want) << c.text;

  // Unlike DecTextToInt, the 64-bit version also skips blanks at the front.
  EXPECT_EQ(DecTextToUInt64("  0 0 12", 20), 12u);
  EXPECT_EQ(DecTextToUInt64("18446744073709551615", 20), UINT64_MAX);
  EXPECT_EQ(DecTextToUInt64("5 6", 20), 5u);
}

TEST(TextUtils, HexPairCountsLettersAsTheirCodeMinus55) {
  // Lower-case a to f count like their capitals, but from g on the raw code is used: 'g' is 103,
  // and 103 - 55 = 48. For "H1", 17 * 16 + 1 = 273, which wraps to 17 in a byte. Characters below
  // the digits count as 0.
  struct Case { char high, low; uint8_t want; } cases[] = {
      {'A', 'F', 0xAF}, {'a', 'f', 0xAF}, {'0', '9', 0x09}, {'c', 'D', 0xCD},
      {'0', 'G', 16},   {'0', 'Z', 35},   {'0', 'g', 48},   {'0', 'z', 67},  // code - 55
      {'1', 'G', 32},   {'G', '0', 0},    {'H', '1', 17},   // 16 * 16 wraps to 0
      {'-', '7', 7},    {'0', ' ', 0},    {'\0', '\0', 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HexPairToByte(c.high, c.low), c.want) << c.high << c.low;
  EXPECT_EQ(MakeWord16(0x12, 0x34), 0x1234);
  EXPECT_EQ(IntToAnsiString(-15), "-15");
  std::string s;
  IntToAnsiString(300, s);
  EXPECT_EQ(s, "300");
}

TEST(TextUtils, Searches) {
  EXPECT_EQ(FindCharIndex("abc", 'c'), 2);
  EXPECT_EQ(FindCharIndex("abc", 'z'), -1);
  // Searching for the terminator finds it, at the index equal to the text's length.
  EXPECT_EQ(FindCharIndex("abc", '\0'), 3);

  // The arguments are text, limit, start, character and which occurrence. The commas stand at 1, 3
  // and 5, and the result counts from the start of the text even when the search begins at 2.
  // Limit 4 covers indexes 0 to 3, so the comma at 3 is still seen.
  EXPECT_EQ(FindNthChar("a,b,c,d", 10, 0, ',', 2), 3);
  EXPECT_EQ(FindNthChar("a,b,c,d", 10, 2, ',', 1), 3);
  EXPECT_EQ(FindNthChar("a,b,c,d", 4, 0, ',', 2), 3);
  EXPECT_EQ(FindNthChar("a,b,c,d", 3, 0, ',', 2), -1);  // the limit hides the second
  EXPECT_EQ(FindNthChar("a,b", 10, 0, ',', 2), -1);

  const char* text = "NVM Express";
  EXPECT_EQ(FindTextInRange(text, 11, 0, "NVM Express", 11), 0);
  const char* longer = "xxxxNVMe";
  EXPECT_EQ(FindTextInRange(longer, 8, 0, "NVMe", 4), 4);  // pattern at the very end
  // The match would occupy indexes 4 to 7, so a range of 7 cuts off its last character and it does
  // not count.
  EXPECT_EQ(FindTextInRange(longer, 7, 0, "NVMe", 4), -1);
  EXPECT_EQ(FindTextInRange(longer, 8, 5, "NVMe", 4), -1);
  EXPECT_EQ(FindTextInRange("ab", 2, 0, "abc", 3), -1);

  const int32_t list[] = {5, 7, 7};
  EXPECT_EQ(FindIntInList(list, 3, 7), 1);
  EXPECT_EQ(FindIntInList(list, 3, 8), -1);
  const char recs[3][4] = {"abc", "def", "ghi"};
  // The records are four bytes wide, terminator included, and the last argument must be that width
  // for the search to step correctly.
  EXPECT_EQ(FindRecordInList(recs, 3, "ghi", 4), 2);
  EXPECT_EQ(FindRecordInList(recs, 0, "abc", 4), -1);
  EXPECT_EQ(FindRecordInList(recs, 3, "xyz", 4), -1);

  EXPECT_TRUE(IsAllBlank("   x", 3));
  EXPECT_FALSE(IsAllBlank("   x", 4));
  EXPECT_TRUE(IsAllBlank("", 0));
}

TEST(TextUtils, PathTexts) {
  // Both kinds of slash separate folders, even mixed within one path.
  EXPECT_EQ(NameWithoutExt("C:\\St\\Config\\Default.ini"), "Default");
  EXPECT_EQ(NameWithoutExt("Default"), "Default");
  EXPECT_EQ(LastFolderName("C:\\a\\LS\\"), "LS");
  EXPECT_EQ(LastFolderName("LS"), "LS");
  // A trailing separator is ignored first, then the text is cut at the last one left. Without any
  // separator the text comes back whole.
  EXPECT_EQ(ParentFolderPath("C:\\a\\LS\\"), "C:\\a");
  EXPECT_EQ(ParentFolderPath("LS"), "LS");
  EXPECT_EQ(ParentFolderPath("/opt/station/LightSwitch\\LS\\"), "/opt/station/LightSwitch");
  EXPECT_EQ(ParentFolderPath("/opt/station/LightSwitch\\"), "/opt/station");
  EXPECT_EQ(NameWithoutExt("/opt/station/Config\\A.ini"), "A");
  EXPECT_EQ(StripHexSuffix("1Fh"), "1F");
  // Without the suffix the result is empty, not the input. TextBeforeSlash does the same without a
  // slash, whereas TextAfterSlash returns the whole text.
  EXPECT_EQ(StripHexSuffix("1F"), "");
  EXPECT_EQ(TextBeforeSlash("3/High"), "3");
  EXPECT_EQ(TextBeforeSlash("3"), "");
  EXPECT_EQ(TextAfterSlash("3/High"), "High");
  EXPECT_EQ(TextAfterSlash("3"), "3");
}

TEST(TextUtils, PortIndexReportsANonNumber) {
  // With 12 as second argument the text counts from 1, so "Port 12" gives 11. With 4 the number is
  // taken as it stands, so "Port 3" gives 3.
  EXPECT_EQ(PortIndexFromText("Port 1", 12), 0);
  EXPECT_EQ(PortIndexFromText("Port 12", 12), 11);
  EXPECT_EQ(PortIndexFromText("Port 3", 4), 3);
  EXPECT_EQ(PortIndexFromText("Port x", 12), -1);
  EXPECT_EQ(PortIndexFromText("Port", 12), -1);
  EXPECT_EQ(PortIndexFromText("", 12), -1);
}

TEST(TextUtils, KeyFilters) {
  // A rejected key becomes 0, and accepted hex letters come back as capitals. Code 8 passes both
  // filters unchanged.
  const struct {
    char in;
    char digit;
    char hex;
  } cases[] = {
      {'5', '5', '5'}, {'c', 0, 'C'}, {'C', 0, 'C'}, {'g', 0, 0}, {8, 8, 8}, {' ', 0, 0},
  };
  for (const auto& c : cases) {
    // The filters change their argument in place, so each gets its own copy.
    char d = c.in, h = c.in;
    FilterDigitKey(d);
    FilterHexKey(h);
    EXPECT_EQ(d, c.digit) << int(c.in);
    EXPECT_EQ(h, c.hex) << int(c.in);
  }
  wchar_t w = L'f';
  FilterHexKey(w);
  EXPECT_EQ(w, L'F');
}

TEST(TextUtils, NextSerialCountsOnlyMaskedPositions) {
  // Counting runs from the right over the '#' positions only. In "1299" with "#X##" both nines
  // turn to 0, the 2 is skipped and the carry makes the 1 a 2. With mask "##" the last two
  // characters are not masked, so 1234 becomes 1334.
  const struct {
    bool hex;
    const char* serial;
    const char* mask;
    const char* want;
  } cases[] = {
      {false, "AB0999", "XX####", "AB1000"},
      {false, "ABC999", "XXX###", "ABC000"},  // carry out of the first '#' is dropped
      {true, "A9F", "###", "AA0"},
      {true, "FFF", "###", "000"},
      {false, "12A9", "####", "1300"},         // a letter counts as above '9'
      {false, "1234", "#X##", "1235"},
      {false, "1299", "#X##", "2200"},         // the carry skips unmasked positions
      {false, "1234", "##", "1334"},           // mask shorter than the serial
      {true, "0009", "####", "000A"},
  };
  for (const auto& c : cases) {
    // NextSerial writes into its argument, so the literal has to be copied to a writable buffer
    // first.
    char buf[32];
    std::strcpy(buf, c.serial);
    NextSerial(c.hex, buf, c.mask);
    EXPECT_STREQ(buf, c.want) << c.serial << " " << c.mask;
  }
}

TEST(TextUtils, RandomIdUsesTheAlphabetAndDiffers) {
  char a[17], b[17];
  // '?' is outside the alphabet, so a position left unwritten fails the character check below.
  std::memset(a, '?', sizeof a);
  EXPECT_EQ(MakeRandomId(a, 16, 3), 1);
  EXPECT_EQ(a[16], '\0');
  for (int i = 0; i < 16; ++i) EXPECT_TRUE((a[i] >= 'A' && a[i] <= 'Z') || (a[i] >= '0' && a[i] <= '9'));
  MakeRandomId(b, 16, 3);
  EXPECT_STRNE(a, b);  // same salt, same second: still different
}

// ParseFlashDbEntry accepts this type defined here; the tests read only its 69 integer fields.
struct Entry {
  char name[64];
  char section[32];
  int32_t fields[69];
};

TEST(TextUtils, FlashDbEntryFields) {
  // The four texts carry the same tokens. Mixed runs of blanks, tabs and commas count as one
  // separator and yield no empty token.
  for (const char* value : {"98 3C 98 B3 76 72 1 2", "98,3C,98,B3,76,72,1,2", "98\t3C\t98\tB3\t76\t72\t1\t2",
                            " 98 ,3C\t, 98 B3 76 72 1 2 "}) {
    Entry e{};
    e.fields[8] = 77;
    ASSERT_TRUE(ParseFlashDbEntry(e, value)) << value;
    const int32_t want[] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 1, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e.fields[i], want[i]) << value << " field " << i;
    EXPECT_EQ(e.fields[8], 77);  // no token: kept
  }
}

TEST(TextUtils, FlashDbEntryAllFieldsAndExtraTokens) {
  std::string value;
  // 75 tokens meet 69 fields; the six left over are ignored without an error. The text "10" shows
  // each field's base, since it reads as 16 in hex and as 10 in decimal.
  for (int i = 0; i < 75; ++i) value += "10 ";
  Entry e{};
  ASSERT_TRUE(ParseFlashDbEntry(e, value.c_str()));
  EXPECT_EQ(e.fields[0], 0x10);   // hexadecimal
  EXPECT_EQ(e.fields[6], 10);     // decimal
  EXPECT_EQ(e.fields[13], 0x10);
  EXPECT_EQ(e.fields[46], 10);
  EXPECT_EQ(e.fields[68], 0x10);
}

TEST(TextUtils, FlashDbEntryBadTokenIsReportedNotThrown) {
  Entry e{};
  std::string error;
  // Field 6 is decimal, so its token is quoted as written; in a hex field the message shows the
  // token with 0x in front. Parsing stops there, so field 7 keeps its initial 0.
  EXPECT_FALSE(ParseFlashDbEntry(e, "98 3C 98 B3 76 72 1x 2", &error));
  EXPECT_EQ(error, "'1x' is not a valid integer value");
  EXPECT_EQ(e.fields[5], 0x72);  // filled up to the bad token
  EXPECT_EQ(e.fields[7], 0);
  EXPECT_FALSE(ParseFlashDbEntry(e, "ZZ", &error));
  EXPECT_EQ(error, "'0xZZ' is not a valid integer value");
}

}  // namespace

TEST(FormatText, ShortAndLongTextsComeWhole) {
  EXPECT_EQ(FormatText("CE%d  %s", 3, "X"), "CE3  X");
  EXPECT_EQ(FormatText("%s", ""), "");
  // Longer than any of the short cases by far, so a fixed small buffer would show up as a cut
  // text.
  const std::string longText(1000, 'a');
  EXPECT_EQ(FormatText("[%s]", longText.c_str()), "[" + longText + "]");
}
