/*
 * Writes small flash databases into a scratch station folder and checks how they are searched,
 * versioned and read. A search walks the A or B list of part names and compares the id at the
 * start of each named entry with the drive's six bytes. Reading an entry goes straight to its name
 * and fills the fields of a record the caller supplies, so values already in that record matter.
 * Failures are observed through the shared message list, which keeps growing within a test unless
 * it is cleared.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "config/FlashDb.h"
#include "config/settings/SettingsTestSupport.h"

namespace {

using settingstest::StationFolder;

const std::string kHeader = "[QN4817LV-DataBase-20240315]\r\n";
// Fifteen values in mixed notation: the six id bytes and the value at index 13 are read as
// hexadecimal, the others as decimal. So 8A0 becomes 0x8A0, while 1536 stays 1536.
const std::string kPartX = "PartX=2C A4 64 32 A5 00 4 2 2 3 1536 1400 16384 8A0 2\r\n";
const std::string kPartY = "PartY=2C A4 64 32 A5 01 4\r\n";
const uint8_t kIdX[6] = {0x2C, 0xA4, 0x64, 0x32, 0xA5, 0x00};

class FlashDbTest : public StationFolder {
 protected:
  // Replaces the whole database, so a test can call it repeatedly without keys from the previous
  // text remaining.
  void Db(const std::string& text) { Write("FlashDB/Flash.Set", text); }
  std::vector<std::string> Search(const uint8_t* id, bool release, int* count = nullptr) {
    std::vector<std::string> names;
    // The returned count and the collected names must agree; checking it here covers every search
    // made through this helper.
    int n = SearchFlashDatabase(id, release, &names);
    if (count) *count = n;
    EXPECT_EQ(n, static_cast<int>(names.size()));
    return names;
  }
  static FLASH_DB_ENTRY Named(const char* name) {
    // Zeroed fields give a known start, since reading leaves untouched whatever the entry does not
    // supply.
    FLASH_DB_ENTRY e{};
    std::strcpy(e.name, name);
    return e;
  }
};

TEST_F(FlashDbTest, SearchMatchesAllSixIdBytes) {
  // The release flag picks the list: true walks the A keys, false the B keys. PartX is listed
  // under A only, so the same id finds nothing with false. PartZ shows that lower case and commas
  // are accepted in an entry.
  Db(kHeader + "A0=PartX\r\nA1=PartY\r\nA2=PartZ\r\nA3=[END]\r\nB0=PartY\r\n" + kPartX + kPartY +
     "PartZ=2c,a4,64,32,a5,00\r\n");
  EXPECT_EQ(Search(kIdX, true), (std::vector<std::string>{"PartX", "PartZ"}));
  const uint8_t idY[6] = {0x2C, 0xA4, 0x64, 0x32, 0xA5, 0x01};
  EXPECT_EQ(Search(idY, true), (std::vector<std::string>{"PartY"}));  // five bytes alike are not enough
  EXPECT_EQ(Search(idY, false), (std::vector<std::string>{"PartY"}));
  EXPECT_TRUE(Search(kIdX, false).empty());
}

TEST_F(FlashDbTest, ListEndsAtTheFirstMissingKey) {
  // A2 is absent, so PartX at A3 is not reached although its entry would match.
  Db(kHeader + "A0=PartY\r\nA1=PartY\r\nA3=PartX\r\n" + kPartX + kPartY);
  EXPECT_TRUE(Search(kIdX, true).empty());
  // An empty A1 ends the list just as a missing one does, leaving one match instead of two.
  Db(kHeader + "A0=PartX\r\nA1=\r\nA2=PartX\r\n" + kPartX);
  EXPECT_EQ(Search(kIdX, true).size(), 1u);
  Db(kHeader + "A1=PartX\r\n" + kPartX);
  EXPECT_TRUE(Search(kIdX, true).empty());  // A0 missing: nothing
}

TEST_F(FlashDbTest, ShortEntriesAndLongNamesNeverMatch) {
  const std::string longName(64, 'L');
  // "2C A4 64 32 A5" has 14 characters and is too short, while Exact16 has 16 and its last group
  // "0" still reads as zero. Hex1 matches because the search stops at the G and keeps the 0 before
  // it; reading an entry with such a group is stricter and refuses it.
  Db(kHeader + "A0=Short\r\nA1=Exact16\r\nA2=" + longName + "\r\nA3=NoEntry\r\nA4=Hex1\r\n" +
     "Short=2C A4 64 32 A5\r\n" + "Exact16=2C A4 64 32 A5 0\r\n" + longName + "=2C A4 64 32 A5 00\r\n" +
     "Hex1=2C A4 64 32 A5 0G\r\n");
  int n = -1;
  EXPECT_EQ(Search(kIdX, true, &n), (std::vector<std::string>{"Exact16", "Hex1"}));  // a group may stop early
  EXPECT_EQ(n, 2);
}

TEST_F(FlashDbTest, MissingFileOrWrongHeader) {
  int n = -1;
  EXPECT_TRUE(Search(kIdX, true, &n).empty());
  EXPECT_EQ(n, 0);
  EXPECT_EQ(CheckFlashDbEdition(), 0);
  Db("[QN4817LV-DataBas]\r\nA0=PartX\r\n" + kPartX);  // the tag's 16 characters suffice
  EXPECT_EQ(Search(kIdX, true).size(), 1u);
  Db("[QN4812-DataBase-1]\r\nA0=PartX\r\n" + kPartX);
  EXPECT_TRUE(Search(kIdX, true).empty());
  EXPECT_EQ(CheckFlashDbEdition(), 0);
  // The header must be the first line for the edition check, so even a comment before it gives 0.
  Db("; comment first\r\n" + kHeader + "A0=PartX\r\n" + kPartX);
  EXPECT_EQ(CheckFlashDbEdition(), 0);
  Db("[QN4817LV-DataBase-20240315\r\nA0=PartX\r\n" + kPartX);  // no "]"
  EXPECT_EQ(CheckFlashDbEdition(), 0);
}

TEST_F(FlashDbTest, FileNameMatchesWithoutCase) {
  Write("flashdb/FLASH.SET", kHeader + "A0=PartX\r\n" + kPartX);
  EXPECT_EQ(Search(kIdX, true).size(), 1u);
}

TEST_F(FlashDbTest, Edition) {
  // A filled A0 gives 1 whether or not B0 exists; an empty or missing A0 with a filled B0 gives 2;
  // neither gives -1. Zero is kept for a database that is missing or has an unusable header.
  struct Case { std::string body; int edition; } cases[] = {
      {"A0=PartX\r\nB0=PartY\r\n", 1}, {"A0=\r\nB0=PartY\r\n", 2}, {"B0=PartY\r\n", 2}, {"A1=PartX\r\n", -1}};
  for (const auto& c : cases) {
    Db(kHeader + c.body);
    EXPECT_EQ(CheckFlashDbEdition(), c.edition) << c.body;
  }
}

TEST_F(FlashDbTest, SectionNameIsTheVersion) {
  char version[64] = {};
  Db(kHeader);
  ReadFlashDbSection(version, sizeof version);
  EXPECT_STREQ(version, "QN4817LV-DataBase-20240315");
  // Eight bytes leave room for seven characters and the terminator.
  char small[8];
  ReadFlashDbSection(small, sizeof small);
  EXPECT_STREQ(small, "QN4817L");  // cut to fit, terminated
  // When no section name can be read the buffer is left alone, so a caller must set it beforehand.
  char kept[64] = "unchanged";
  Db("[QN4817LV-DataBase-20240315\r\n");
  ReadFlashDbSection(kept, sizeof kept);
  EXPECT_STREQ(kept, "unchanged");
  std::filesystem::remove(dir.path() / "FlashDB/Flash.Set");
  ReadFlashDbSection(kept, sizeof kept);
  EXPECT_STREQ(kept, "unchanged");
}

TEST_F(FlashDbTest, ReadEntry) {
  Db(kHeader + "A0=PartX\r\n" + kPartX + "Empty=\r\n" + "Bad=2C A4 64 32 A5 00 4 zz 2\r\n");
  FLASH_DB_ENTRY e = Named("partx");  // the key matches without case
  // 77 occurs nowhere in PartX, so a field that still holds it was not written.
  for (int32_t& f : e.fields) f = 77;  // a previous part's fields
  ASSERT_TRUE(ReadFlashDb(e));
  EXPECT_STREQ(e.section, "QN4817LV-DataBase-20240315");
  const int32_t expect[15] = {0x2C, 0xA4, 0x64, 0x32, 0xA5, 0x00, 4, 2, 2, 3, 1536, 1400, 16384, 0x8A0, 2};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(e.fields[i], expect[i]) << i;
  for (int i = 15; i < kFlashDbFieldCount; ++i) EXPECT_EQ(e.fields[i], 77) << i;  // not given: kept
  EXPECT_TRUE(Messages().empty());

  const std::string path = FlashDbPath();
  FLASH_DB_ENTRY missing = Named("PartQ");
  EXPECT_FALSE(ReadFlashDb(missing));
  FLASH_DB_ENTRY empty = Named("Empty");
  EXPECT_FALSE(ReadFlashDb(empty));
  // The bad value stands at index 7, behind seven good ones, so this catches a reader that stores
  // fields while still parsing.
  FLASH_DB_ENTRY bad = Named("Bad");
  for (int32_t& f : bad.fields) f = 5;
  EXPECT_FALSE(ReadFlashDb(bad));
  for (int32_t f : bad.fields) EXPECT_EQ(f, 5);  // not half filled
  ASSERT_EQ(Messages().size(), 3u);
  EXPECT_EQ(Messages()[0], "Can't find flash information for PartQ at " + path + " file");
  EXPECT_EQ(Messages()[1], "Can't find flash db content for Empty at " + path + " file");
  EXPECT_EQ(Messages()[2], "'zz' is not a valid integer value");
}

// Fields a value does not give keep what the previous part left; a bad field keeps all.
TEST_F(FlashDbTest, ReadEntryOverAnEarlierPart) {
  // There is no A or B list here: an entry is found by its name alone.
  Db(kHeader + kPartX + kPartY + "BadHex=2C A4 64 32 A5 0G 4\r\n");
  struct Case { const char* name; bool ok; std::vector<int32_t> front; int32_t rest; std::string message; } cases[] = {
      {"PartY", true, {0x2C, 0xA4, 0x64, 0x32, 0xA5, 0x01, 4, 2, 2}, 2, ""},  // 7 given, the rest from PartX
      {"BadHex", false, {0x2C, 0xA4, 0x64, 0x32, 0xA5, 0x00, 4, 2, 2}, 2, "'0x0G' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    FLASH_DB_ENTRY e = Named("PartX");
    ASSERT_TRUE(ReadFlashDb(e));
    // Only the name changes; the fields read from PartX stay in the record for the second read.
    std::strcpy(e.name, c.name);
    // Cleared so that the message compared below can only come from the second read.
    ClearRecentMessages();
    EXPECT_EQ(ReadFlashDb(e), c.ok) << c.name;
    for (size_t i = 0; i < c.front.size(); ++i) EXPECT_EQ(e.fields[i], c.front[i]) << c.name << " " << i;
    EXPECT_EQ(e.fields[14], c.rest) << c.name;
    EXPECT_EQ(e.fields[68], 0) << c.name;  // PartX gives 15 fields; the rest stay as the entry began
    EXPECT_EQ(Messages().empty() ? std::string() : Messages().back(), c.message) << c.name;
  }
}

// The id bytes are compared with the drives' own: a value beyond a byte has no default
// that fits the part, so the entry is refused whole.
TEST_F(FlashDbTest, AnIdFieldBeyondAByteRefusesTheEntry) {
  // Hexadecimal 164 is 356, above the 255 a byte can hold. The message counts id fields from zero,
  // so the third value is field 2.
  Db(kHeader + "Wide=2C A4 164 32 A5 00 4\r\n");
  FLASH_DB_ENTRY e = Named("Wide");
  for (int32_t& f : e.fields) f = 5;
  EXPECT_FALSE(ReadFlashDb(e));
  for (int32_t f : e.fields) EXPECT_EQ(f, 5);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Flash database entry Wide at " + FlashDbPath() + ": id field 2 = 356 is out of range (0 to 255)");
}

TEST_F(FlashDbTest, ReadEntryWithoutDatabase) {
  FLASH_DB_ENTRY e = Named("PartX");
  EXPECT_FALSE(ReadFlashDb(e));
  EXPECT_EQ(Messages().size(), 1u);
}

}  // namespace
