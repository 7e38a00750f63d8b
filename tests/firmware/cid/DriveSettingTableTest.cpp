// The drive setting table: every word the builder owns, for every flash family of the kit's
// flash database and for the switches that change them; production mode over a fake drive.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

#include "CidFixtures.h"
#include "firmware/DriveSettingTable.h"
#include "foundation/TextUtils.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

using namespace cidtest;

namespace {

using Bytes = std::array<std::uint8_t, kDriveSettingTableSize>;

// Tests compare tables as raw bytes, so a change to any word shows, not just to the ones a test
// thinks of. memcpy reads b.size() bytes from the object, so the table type must be at least
// kDriveSettingTableSize bytes and free of pointers or other non-trivial members.
Bytes AsBytes(const DriveSettingTable& t) {
  Bytes b;
  std::memcpy(b.data(), &t, b.size());
  return b;
}

// A template whose bytes all differ from their neighbours, so every word left alone shows.
DriveSettingTable PatternTemplate() {
  // The factor 77 is odd, so 256 bytes in a row all differ, and the pattern repeats after that.
  // The bytes start 0x33, 0x80, 0xCD, 0x1A, which makes word 0 read 0x1ACD8033. A word copied from
  // exactly 256 bytes away would look the same as the right one.
  Bytes b;
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 77 + 0x33) & 0xFF);
  DriveSettingTable t;
  std::memcpy(&t, b.data(), b.size());
  return t;
}

// Reads four bytes with the lowest first. The last byte is widened to unsigned before its shift,
// because a value from 0x80 up shifted by 24 would reach the sign bit of int. The offset is not
// checked: offset + 3 must lie inside the table.
std::uint32_t WordAt(const Bytes& b, std::uint32_t offset) {
  return b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) |
         (static_cast<std::uint32_t>(b[offset + 3]) << 24);
}
// Inverse of WordAt, with the same byte order: 0x3A386030 at offset 20 stores 0x30, 0x60, 0x38,
// 0x3A. It overwrites the whole word, so a case that changes single bits has to pass in the bits
// it wants kept.
void PutWord(Bytes& b, std::uint32_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Failure text for the byte comparisons. The index is the byte offset of the word, the same number
// PutWord and the case lists use, so a reported line can be matched to an expectation directly.
// Equal tables give an empty string.
std::string WordDifferences(const Bytes& got, const Bytes& want) {
  std::string out;
  char line[96];
  for (std::uint32_t o = 0; o < got.size(); o += 4) {
    if (WordAt(got, o) != WordAt(want, o)) {
      std::snprintf(line, sizeof line, "  word %u: got 0x%08X, want 0x%08X\n", o, WordAt(got, o),
                    WordAt(want, o));
      out += line;
    }
  }
  return out;
}

// The kit's flash database, read the way the station splits an entry.
std::map<std::string, FLASH_DB_ENTRY> KitFlashEntries() {
  // Returns a map keyed by the full part name. Checks inside use EXPECT and not ASSERT, because
  // ASSERT returns without a value and so cannot be used in a function that returns one.
  std::map<std::string, FLASH_DB_ENTRY> out;
  std::filesystem::path root = fktest::SourceDir();
#ifdef CID_TEST_SOURCE_DIR
  // The source folder found at run time may have no kit folder, for instance when the tests run
  // from elsewhere; the path fixed at compile time then takes its place.
  if (!std::filesystem::exists(root / "kit")) root = CID_TEST_SOURCE_DIR;
#endif
  std::ifstream in(root / "kit" / "FlashDB" / "Flash.Set");
  // If the file cannot be opened, the read loop ends at once and the map stays empty, so KitEntry
  // and the count of ten parts fail as well.
  EXPECT_TRUE(in.is_open()) << root;
  std::string line;
  while (std::getline(in, line)) {
    // A file with CR LF line ends leaves the CR on the line where the stream does not translate
    // it; it would otherwise become part of the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first '=' separates name and fields. The empty check in the next line has to come
    // before line[0] is looked at; section headers, comments and lines without '=' are skipped.
    const auto eq = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    // A list key is A or B followed by digits alone. "A0" and "B12" match, while "B16A" does not
    // because of its last letter, and a single "A" does not because it has no digit.
    const bool listKey = (name[0] == 'A' || name[0] == 'B') && name.size() > 1 &&
                         name.find_first_not_of("0123456789", 1) == std::string::npos;
    if (listKey) continue;  // A0, A1, ... list the parts
    FLASH_DB_ENTRY e{};
    // snprintf cuts a name too long for the array and still terminates it; the map key keeps the
    // full name.
    std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
    std::string error;
    EXPECT_TRUE(ParseFlashDbFields(e.fields, line.c_str() + eq + 1, &error)) << name << error;
    // A name that occurs twice keeps its last line. An entry that failed to parse is stored too,
    // after the failure is recorded, so the remaining parts are still read.
    out[name] = e;
  }
  return out;
}

// The file is read once, at the first call, and the map never changes afterwards, so the returned
// references stay valid for the whole run. Build copies the entry, which lets a test edit its
// fields without touching the next test.
const FLASH_DB_ENTRY& KitEntry(const std::string& name) {
  static const auto entries = KitFlashEntries();
  const auto it = entries.find(name);
  if (it == entries.end()) {
    // ADD_FAILURE marks the running test as failed but does not leave it, so a valid object still
    // has to be returned; the zeroed static entry serves for that.
    ADD_FAILURE() << "no kit entry " << name;
    static FLASH_DB_ENTRY none{};
    return none;
  }
  return it->second;
}

// A synthetic entry whose fields are all different: field i holds 0x100 + i, so a word copied
// from the wrong field shows, with the maker and the bits the builder tests set on top.
FLASH_DB_ENTRY SyntheticEntry(std::uint32_t maker) {
  // The fields set below replace their numbered values. Field 38 = 0x03 has bit 4 clear, which
  // gives word 68 = 1, and field 40 = 2 avoids the high-speed interface that value 3 selects.
  FLASH_DB_ENTRY e{};
  std::snprintf(e.name, sizeof e.name, "%s", "Synthetic_Part");
  for (int i = 0; i < kDriveSettingFlashFieldCount; ++i) e.fields[i] = 0x100 + i;
  e.fields[0] = static_cast<std::int32_t>(maker);
  e.fields[38] = 0x03;
  e.fields[40] = 2;
  // The level sits in bits 0-1 and the window in bits 2-3: 0x0E is binary 1110, so the level is 2
  // and the window 3. Level 2 then picks field 42 + 2 = 44, which holds 0x12C.
  e.fields[54] = 0x0E;  // driving level 2, Schmitt window 3
  // The low four bits go to the flash side and the high four to the controller side. The two
  // differ so that a swap shows in words 92 and 160-172.
  e.fields[68] = 0x5A;  // flash termination 0xA, controller termination 5
  return e;
}

TestProcedureStruct TableConfig(const char* part) {
  TestProcedureStruct c = ZeroConfig();
  SetCfgText(c.FlashPartNum, part);
  // This value must come out unchanged as word 20, where BaseExpectation repeats it; the two have
  // to be changed together.
  c.CapacitySectors = 0x3A386030;
  return c;
}

// Holds every input of one build. A test constructs it, edits the members, then calls Run. The
// table starts as the pattern template and is built in place, so after Run the same member holds
// the result. A second Run would start from the first result instead of the template.
struct Build {
  DriveSettingTable table = PatternTemplate();
  TestProcedureStruct cfg;
  SYSTEM_INI sys = ZeroSettings();
  FLASH_DB_ENTRY flash;
  DriveSettingSources src;

  // The part name feeds both the configuration and the flash list text. Changing only one of them
  // afterwards, as some cases do, shows which of the two a rule reads.
  explicit Build(const FLASH_DB_ENTRY& entry) : cfg(TableConfig(entry.name)), flash(entry) {
    src.flashListText = entry.name;
  }
  DriveSettingResult Run() { return BuildDriveSettingTable(table, cfg, sys, flash, src); }
};

// The table a build with the zero settings gives, word by word: the flash entry in bytes
// 512-787, zeros up to 1023, the named words, everything else from the template.
// Driving words taken from the flash entry at form factor 0.
struct EntryDriving {
  // The two parts are joined with OR, not added: the synthetic entry gives 0xA0 | 0x12C = 0x1AC,
  // where a sum would give 0x1CC.
  std::uint32_t word92;   // flash termination << 4 | flash field (42 + level)
  // Only the low byte of the flash field arrives here: synthetic field 55 holds 0x137 and the
  // expected code is 0x37. Each of these four values is repeated for all four channels.
  std::uint32_t controlIo;
  std::uint32_t data;
  std::uint32_t controllerOdt;
  std::uint32_t schmitt;
};
// Kit entries: field 54 = 05 (level 1, window 1), field 68 = 42, field 43 = 04.
EntryDriving KitDriving(std::uint32_t codes) { return {0x24, codes, codes, 4, 1}; }
// Synthetic entry: field 54 = 0E (level 2, window 3), field 68 = 5A, fields 44, 55, 56.
const EntryDriving kSyntheticDriving{0xA0 | 0x12C, 0x37, 0x38, 5, 3};

// Starts from the template and overwrites only the words the build is known to set, so a stray
// write to any other word fails the comparison. The flash argument must be the entry as the build
// saw it, after a case has edited it.
Bytes BaseExpectation(const FLASH_DB_ENTRY& flash, std::uint32_t clock, std::uint32_t family,
                      const EntryDriving& d) {
  Bytes b = AsBytes(PatternTemplate());
  // The 69 fields of four bytes take 276 bytes, which ends the copy at offset 787; the zeros after
  // it start at 788 and run for 236 bytes.
  std::memcpy(b.data() + 512, flash.fields, sizeof flash.fields);
  std::memset(b.data() + 788, 0, 1024 - 788);
  PutWord(b, 0, clock);
  PutWord(b, 8, 0);            // form factor 0
  PutWord(b, 12, 0x80000000);
  PutWord(b, 16, 0x80000000);
  PutWord(b, 20, 0x3A386030);
  PutWord(b, 24, 0);           // pretest option 0
  PutWord(b, 28, 0);           // no spare ratio shown, no Brisco
  PutWord(b, 32, 0);
  PutWord(b, 36, 0);
  PutWord(b, 40, 0);
  PutWord(b, 48, 0);
  PutWord(b, 52, 0x40);        // erase bad
  PutWord(b, 60, 0x40);        // scan-bad count without its option
  PutWord(b, 64, 1);
  PutWord(b, 68, 1);           // field 38 bit 4 clear
  PutWord(b, 84, 0);
  PutWord(b, 100, 1);
  // Starting value of the option bits. Cases for single options add their bits to it, for example
  // 0x06 | 0x08 = 0x0E for the 4K chunk.
  PutWord(b, 108, 0x06);
  // Words 112 and 120 each have just bit 0 changed by the build and keep their other bits. The low
  // byte of template word 112 is 0xE3, so it must become 0xE2.
  PutWord(b, 112, WordAt(b, 112) & ~1u);
  PutWord(b, 116, family);
  PutWord(b, 120, WordAt(b, 120) | 1u);
  PutWord(b, 208, 0);
  PutWord(b, 88, 0);  // driving from the flash entry
  PutWord(b, 92, d.word92);
  // Each group has one word per channel, four bytes apart: control I/O at 128-140, data at
  // 144-156, controller termination at 160-172 and the Schmitt window at 176-188.
  for (std::uint32_t c = 0; c < 4; ++c) {
    PutWord(b, 128 + 4 * c, d.controlIo);
    PutWord(b, 144 + 4 * c, d.data);
    PutWord(b, 160 + 4 * c, d.controllerOdt);
    PutWord(b, 176 + 4 * c, d.schmitt);
  }
  return b;
}

// ---- Every flash family of the kit ------------------------------------------------------

struct FamilyCase {
  const char* part;
  std::uint32_t clock;         // automatic clock, Brisco off
  std::uint32_t family;        // family code, Brisco off
  std::uint32_t driving;       // control I/O and data driving at form factor 0
  std::uint32_t briscoClock;   // with Brisco on
  std::uint32_t briscoFamily;
  std::uint32_t blockRatio;    // word 120 with Brisco: field 11 / field 14 above 1024
};

// GoogleTest finds PrintTo by the argument's type and uses it when it shows a parameter. Without
// it the output would be a dump of the struct's bytes. The same holds for the other PrintTo
// functions here.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.part; }

class DriveSettingFamilies : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(DriveSettingFamilies, DefaultConfigurationWordByWord) {
  const FamilyCase& c = GetParam();
  Build b(KitEntry(c.part));
  const DriveSettingResult r = b.Run();
  // A refused build leaves the template in place, so comparing on would only list every word;
  // ASSERT stops here with the builder's message.
  ASSERT_TRUE(r.ok) << r.message;
  const Bytes want = BaseExpectation(b.flash, c.clock, c.family, KitDriving(c.driving));
  const Bytes got = AsBytes(b.table);
  EXPECT_EQ(got, want) << WordDifferences(got, want);
}

TEST_P(DriveSettingFamilies, BriscoRulesWordByWord) {
  const FamilyCase& c = GetParam();
  Build b(KitEntry(c.part));
  // The Brisco rules need both this switch and Brisco itself, and VariantFolderFound must be 0, as
  // in the zero settings.
  b.sys.Quellon = 1;
  b.sys.Brisco = 1;
  b.cfg.SpareRatioIndex = 3;
  b.cfg.Enable4KChunk = 1;
  const DriveSettingResult r = b.Run();
  ASSERT_TRUE(r.ok) << r.message;
  Bytes want = BaseExpectation(b.flash, c.briscoClock, c.briscoFamily, KitDriving(c.driving));
  PutWord(want, 28, 32);            // SpareRatioTable[3]
  PutWord(want, 108, 0x06 | 0x18);  // 4K chunk with bit 4 under the Brisco rules
  // Under the Brisco rules the whole word is replaced by 60 or 120, whereas the default build only
  // sets bit 0 of the template's word.
  PutWord(want, 120, c.blockRatio);
  const Bytes got = AsBytes(b.table);
  EXPECT_EQ(got, want) << WordDifferences(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    KitFlashDb, DriveSettingFamilies,
    ::testing::Values(
        // Micron and Intel: high-speed interface (field 40 = 3) uses the fields from 61.
        FamilyCase{"Micron_B16A_256Gb_TLC", 0x10A, 5, 0x66, 0x10A, 5, 60},
        FamilyCase{"Micron_B17A_512Gb_TLC", 0x14D, 7, 0x88, 0x14D, 7, 60},
        FamilyCase{"Micron_B27A_512Gb_TLC", 0x145, 10, 0x88, 0x145, 10, 60},
        FamilyCase{"Micron_B27B_1Tb_TLC", 0x145, 11, 0x88, 0x145, 11, 60},
        FamilyCase{"Intel_N18A_1Tb_QLC", 0x145, 9, 0x88, 0x145, 9, 60},
        FamilyCase{"Intel_N28A_1Tb_QLC", 0x145, 14, 0x88, 0x145, 14, 60},
        // Toshiba and Sandisk: BiCS4 is family 12, or 10 under Brisco; both run at 0x14D.
        FamilyCase{"Toshiba_bics4_512Gb_TLC", 0x14D, 12, 0x88, 0x14D, 10, 120},
        FamilyCase{"Sandisk_bics3_256Gb_TLC", 0x10A, 4, 0x66, 0x10A, 4, 120},
        FamilyCase{"Hynix_V4_512Gb_TLC", 0x10A, 0, 0x66, 0x10A, 0, 60},
        FamilyCase{"Samsung_V5_512Gb_TLC", 0x10A, 13, 0x66, 0x10A, 13, 120}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, and each name
      // must be unique. The cast to unsigned char is needed because isalnum is undefined for
      // negative values.
      std::string n = info.param.part;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Also guards the line filter in KitFlashEntries: a list key taken for a part, or a part taken for
// a list key, changes the count. A part added to the kit needs a FamilyCase row as well as a new
// number here, or its words stay unchecked.
TEST(DriveSettingFamilies, KitListsTenParts) { EXPECT_EQ(KitFlashEntries().size(), 10u); }

// ---- Switches and edge cases ------------------------------------------------------------

// A case changes the inputs of a build with the synthetic Micron entry and names the words
// it expects; every other word must equal the base expectation.
struct WordCase {
  const char* name;
  // Runs after Build has filled in its defaults and before the build itself, so it may change any
  // input.
  std::function<void(Build&)> setup;
  // Full word values, put over the base expectation in list order. An empty list states that the
  // inputs of the case must have no effect on the table.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // offset, value
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class DriveSettingWords : public ::testing::TestWithParam<WordCase> {};

std::uint32_t TemplateWord(std::uint32_t offset) { return WordAt(AsBytes(PatternTemplate()), offset); }

TEST_P(DriveSettingWords, OnlyTheNamedWordsDiffer) {
  const WordCase& c = GetParam();
  Build b(SyntheticEntry(0x2C));
  c.setup(b);
  const DriveSettingResult r = b.Run();
  ASSERT_TRUE(r.ok) << r.message;
  // Base: a Micron part of no family, field 40 = 2, form factor 0.
  Bytes want = BaseExpectation(b.flash, 0x10A, 0, kSyntheticDriving);
  for (const auto& [offset, value] : c.words) PutWord(want, offset, value);
  const Bytes got = AsBytes(b.table);
  EXPECT_EQ(got, want) << WordDifferences(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Builder, DriveSettingWords,
    ::testing::Values(
        WordCase{"SyntheticBase", [](Build&) {}, {}},
        // clock
        WordCase{"FlashClock5AnyMaker",
                 [](Build& b) {
                   // With the automatic clock this maker gets 0xC8, so 0x145 can only come from
                   // the FlashClock choice.
                   b.flash.fields[0] = 0x01;
                   b.cfg.FlashClock = 5;
                 },
                 {{0, 0x145}, {512, 0x01}}},
        WordCase{"FlashClock1", [](Build& b) { b.cfg.FlashClock = 1; }, {{0, 0x32}}},
        WordCase{"FlashClock8", [](Build& b) { b.cfg.FlashClock = 8; }, {{0, 0x85}}},
        WordCase{"UnlistedMakerGetsC8", [](Build& b) { b.flash.fields[0] = 0x01; },
                 {{0, 0xC8}, {512, 0x01}}},
        WordCase{"MakerIsTheLowByteOfField0", [](Build& b) { b.flash.fields[0] = 0x12C; },
                 {{0, 0x10A}, {512, 0x12C}}},
        WordCase{"MicronHighSpeedOtherFamily",
                 [](Build& b) {
                   // Value 3 moves the driving from fields 55 and 56 to 61 and 62. They hold 0x13D
                   // and 0x13E, and the low bytes are what the channel words take.
                   b.flash.fields[40] = 3;
                   SetCfgText(b.cfg.FlashPartNum, "Micron_B16");
                 },
                 {{0, 0x145}, {512 + 160, 3}, {116, 5},
                  {128, 0x3D}, {132, 0x3D}, {136, 0x3D}, {140, 0x3D},     // field 61
                  {144, 0x3E}, {148, 0x3E}, {152, 0x3E}, {156, 0x3E}}},  // field 62
        WordCase{"ToshibaFamily3",
                 [](Build& b) {
                   b.flash.fields[0] = 0x98;
                   SetCfgText(b.cfg.FlashPartNum, "Toshiba_bics2");
                 },
                 {{0, 0x10A}, {512, 0x98}, {116, 3}}},
        WordCase{"SandiskBics4WithoutBrisco",
                 [](Build& b) {
                   b.flash.fields[0] = 0x45;
                   SetCfgText(b.cfg.FlashPartNum, "Sandisk_bics4");
                 },
                 {{0, 0x14D}, {512, 0x45}, {116, 12}}},
        WordCase{"ToshibaOtherFamilyGets10A",
                 [](Build& b) {
                   // The family follows the part name alone: N18 gives 9 here although the maker
                   // byte is that of the bics parts. The clock then falls back to 0x10A.
                   b.flash.fields[0] = 0x98;
                   SetCfgText(b.cfg.FlashPartNum, "Toshiba_N18");
                 },
                 {{0, 0x10A}, {512, 0x98}, {116, 9}}},
        // form factor and driving from the flash entry
        WordCase{"FormFactor4",
                 [](Build& b) { b.cfg.FormFactor = 4; },
                 {{8, 7},
                  {128, 0x3B}, {132, 0x3B}, {136, 0x3B}, {140, 0x3B},     // field 59
                  {144, 0x3C}, {148, 0x3C}, {152, 0x3C}, {156, 0x3C}}},  // field 60
        WordCase{"FormFactor3DropsTermination",
                 [](Build& b) { b.cfg.FormFactor = 3; },
                 {{8, 6}, {92, 0x12C},                                 // field 44 alone
                  {128, 0x39}, {132, 0x39}, {136, 0x39}, {140, 0x39},  // field 57
                  {144, 0x3A}, {148, 0x3A}, {152, 0x3A}, {156, 0x3A},
                  {160, 0}, {164, 0}, {168, 0}, {172, 0}}},
        WordCase{"FormFactor5",
                 [](Build& b) { b.cfg.FormFactor = 5; },
                 {{8, 4}, {92, 0x12C},
                  {128, 0x39}, {132, 0x39}, {136, 0x39}, {140, 0x39},
                  {144, 0x3A}, {148, 0x3A}, {152, 0x3A}, {156, 0x3A},
                  {160, 0}, {164, 0}, {168, 0}, {172, 0}}},
        WordCase{"FlashChipOdtOff",
                 [](Build& b) { b.sys.FlashChipODTOff = 1; },
                 {{92, 0x12C}, {160, 0}, {164, 0}, {168, 0}, {172, 0}}},
        WordCase{"Field38Bit4ClearsFlashFlag",
                 [](Build& b) { b.flash.fields[38] = 0x13; }, {{68, 0}, {512 + 152, 0x13}}},
        // spare ratio
        WordCase{"ShownSpareRatioIndexWrittenAsItIs",
                 [](Build& b) {
                   // Without the Brisco rules the index is written to word 28 without a table
                   // lookup, so 32 is accepted here although the table ends at index 5.
                   b.sys.ShowSpareRatio = 1;
                   b.cfg.SpareRatioIndex = 32;
                 },
                 {{28, 32}}},
        WordCase{"ManualSpareRatio",
                 [](Build& b) {
                   // The manual ratio goes to word 28 directly. Word 120 still follows the Brisco
                   // rules: fields 11 and 14 hold 267 and 270, the integer quotient is 0, and
                   // anything up to 1024 gives 60.
                   b.sys.ShowSpareRatio = b.sys.ManualSpareRatio = 1;
                   b.sys.Quellon = b.sys.Brisco = 1;
                   b.cfg.SpareRatio = 12;
                   b.cfg.SpareRatioIndex = 32;  // not looked up
                 },
                 {{28, 12}, {120, 60}}},
        WordCase{"VariantFolderTurnsBriscoRulesOff",
                 [](Build& b) {
                   // The variant folder cancels both switches. Index 32 is therefore not refused,
                   // and words 28 and 120 keep their base values.
                   b.sys.Quellon = b.sys.Brisco = b.sys.VariantFolderFound = 1;
                   b.cfg.SpareRatioIndex = 32;
                 },
                 {}},
        // pretest option
        WordCase{"PretestOption1WinsOverScanBadCount",
                 [](Build& b) {
                   // Option 1 clears words 60 and 64 even though a scan-bad count is shown, and
                   // leaves word 100 as the template has it, where the base writes 1.
                   b.cfg.PretestOption = 1;
                   b.sys.ShowScanBadCount = 1;
                   b.cfg.ScanBadCount = 3;
                 },
                 {{24, 1}, {60, 0}, {64, 0}, {100, TemplateWord(100)}}},
        WordCase{"PretestOption2",
                 [](Build& b) { b.cfg.PretestOption = 2; }, {{24, 2}, {104, 1}}},
        WordCase{"PretestOption3KeepsEraseBad",
                 [](Build& b) {
                   // Option 3 keeps word 52 at 0x40 in spite of DoNotEraseBad; the next case has
                   // the same switch with another option and gets 0.
                   b.cfg.PretestOption = 3;
                   b.sys.DoNotEraseBad = 1;
                 },
                 {{24, 3}, {52, 0x40}}},
        WordCase{"UnknownPretestOptionLikeZero",
                 [](Build& b) {
                   // An option without rules of its own is still written to word 24 unchanged and
                   // is not refused.
                   b.cfg.PretestOption = 9;
                   b.sys.DoNotEraseBad = 1;
                 },
                 {{24, 9}, {52, 0}}},
        WordCase{"ScanBadCountShown",
                 [](Build& b) {
                   // 5 is the last valid index of the scan-bad table and gives 1024; the refusal
                   // cases use 6.
                   b.sys.ShowScanBadCount = 1;
                   b.cfg.ScanBadCount = 5;
                 },
                 {{60, 1024}}},
        // channel and CE map, small words
        WordCase{"ChCeMap",
                 [](Build& b) {
                   b.sys.ShowCHCEMap = 1;
                   b.cfg.EnableChCeMap = 1;
                   // Entry i sets bit i when it is not zero. Channels 0, 2 and 3 give 1 + 4 + 8 =
                   // 0xD. For the CE map, entries 1 and 3 give 2 + 8 = 0xA, so the value 2 counts
                   // as set and is not itself shifted in.
                   const int ch[4] = {1, 0, 1, 1}, ce[4] = {0, 2, 0, 1};
                   for (int i = 0; i < 4; ++i) {
                     b.cfg.CHSelect[i] = ch[i];
                     b.cfg.CESelect[i] = ce[i];
                   }
                 },
                 {{36, 0xD}, {40, 0xA}}},
        WordCase{"ChCeMapNeedsItsOption",
                 [](Build& b) {
                   // The map stays 0 when ShowCHCEMap is off, even though the configuration
                   // enables it and selects a channel.
                   b.cfg.EnableChCeMap = 1;
                   b.cfg.CHSelect[0] = 1;
                 },
                 {}},
        WordCase{"StaticSlcAndTransitionAdjust",
                 [](Build& b) {
                   b.sys.ShowStaticSlcCnt = b.sys.ShowDisableTranAdj = 1;
                   b.cfg.StaticSlcCnt = 200;
                   b.cfg.DisableTranAdj = 1;
                 },
                 {{208, 200}, {84, 1}}},
        WordCase{"HiddenStaticSlcAndTransitionAdjust",
                 [](Build& b) {
                   // Same configuration values as the case before, but with the options that show
                   // them off: words 208 and 84 stay 0.
                   b.cfg.StaticSlcCnt = 200;
                   b.cfg.DisableTranAdj = 1;
                 },
                 {}},
        WordCase{"WholeCardSlcKeepsOtherBits",
                 [](Build& b) { b.cfg.EnableWholeCardSLC = 1; }, {{112, TemplateWord(112) | 1}}},
        WordCase{"OdtAlwaysOn",
                 [](Build& b) {
                   b.cfg.DisableODT = 1;
                   b.sys.ShowRWODTAlwaysOn = 1;
                 },
                 {{124, TemplateWord(124) | 1}}},
        WordCase{"OdtWithoutItsOption", [](Build& b) { b.cfg.DisableODT = 1; }, {}},
        WordCase{"IdBits",
                 [](Build& b) {
                   b.sys.BypassB16SpecialID = 1;
                   // FlashPartNum is still Synthetic_Part, so this part name can act only through
                   // the flash list text. Together the two inputs set bits 0 and 2 of word 192.
                   b.src.flashListText = "Micron_B17LV_S2_512Gb";
                 },
                 {{192, TemplateWord(192) | 0x5}}},
        // option bits
        WordCase{"SecondGenWith4KChunk",
                 [](Build& b) {
                   b.sys.SecondGenFirmware = 1;
                   b.cfg.Enable4KChunk = 1;
                   // Image sizes are stored in units of 0x200 bytes: 0xA0200 / 0x200 = 0x501 and
                   // 0x20000 / 0x200 = 0x100. Second-generation firmware sets bit 3 of word 108 by
                   // itself, so the 4K chunk adds nothing further.
                   b.src.fwCore0Size = 0xA0200;
                   b.src.fwCore1Size = 0x20000;
                 },
                 {{108, 0x0E}, {196, 0}, {200, 0x501}, {204, 0x100}}},
        WordCase{"FourKChunk", [](Build& b) { b.cfg.Enable4KChunk = 1; }, {{108, 0x0E}}},
        WordCase{"EndToEndAndLargeImages",
                 [](Build& b) {
                   b.cfg.EnableEndToEnd = 1;
                   b.sys.LargeCore1Image = b.sys.B17LargeCore1 = 1;
                 },
                 {{108, 0x06 | 0x1 | 0x4000 | 0x8000}}},
        WordCase{"BootA2DecidesWheneverItExists",
                 [](Build& b) {
                   // 0x5000 is the largest length that does not set bit 16. The A1 length lies
                   // above that limit but is ignored as long as an A2 length is given, so the base
                   // expectation holds.
                   b.src.bootIspA2Length = 0x5000;
                   b.src.bootIspA1Length = 0x6000;
                 },
                 {}},
        WordCase{"BootA1DecidesWithoutA2",
                 [](Build& b) { b.src.bootIspA1Length = 0x5001; }, {{108, 0x10006}}},
        WordCase{"BootA2Large",
                 [](Build& b) { b.src.bootIspA2Length = 0x5001; }, {{108, 0x10006}}},
        WordCase{"SecurityAndRpmbShown",
                 [](Build& b) {
                   b.sys.ShowSecurity = b.sys.ShowSupportRPMB = 1;
                   // This setting adds 0x20 and the RPMB setting adds 0x2000: 0x06 + 0x20 + 0x2000
                   // = 0x2026.
                   b.cfg.Security = 3;
                   b.cfg.SupportRPMB = 1;
                 },
                 {{108, 0x2026}}},
        WordCase{"NonTcgLeavesBit5Clear",
                 [](Build& b) {
                   b.sys.ShowSecurity = 1;
                   b.cfg.Security = 0;
                 },
                 {}},
        WordCase{"EditLightSwitchTakesTheImageBits",
                 [](Build& b) {
                   // With this switch on, the two bytes of the light switch image decide instead
                   // of the configuration, which asks for the opposite here. Only bit 0 of each
                   // byte counts.
                   b.sys.EditLightSwitch = 1;
                   b.sys.ShowSecurity = b.sys.ShowSupportRPMB = 1;
                   b.cfg.Security = 0;
                   b.cfg.SupportRPMB = 0;
                   b.src.lightSwitch768 = 0x01;
                   b.src.lightSwitch769 = 0xFF;
                 },
                 {{108, 0x2026}}},
        WordCase{"EditLightSwitchImageBitsClear",
                 [](Build& b) {
                   b.sys.EditLightSwitch = 1;
                   b.cfg.Security = 1;
                   b.cfg.SupportRPMB = 1;
                   // 0xFE has every bit but bit 0 set, so a test for a non-zero byte would wrongly
                   // turn the options on.
                   b.src.lightSwitch768 = 0xFE;
                   b.src.lightSwitch769 = 0xFE;
                 },
                 {}},
        // firmware-side pretest
        WordCase{"FirmwarePretestKeepsBlockRatio",
                 [](Build& b) {
                   b.sys.EnableFWPretest = 1;
                   b.src.fwCore0Size = 0x40000;
                   // The division drops the remainder: 0x1FF bytes give 0 units in word 204, while
                   // 0x40000 gives 0x200 in word 200.
                   b.src.fwCore1Size = 0x1FF;
                 },
                 {{120, TemplateWord(120)}, {196, 0}, {200, 0x200}, {204, 0}}},
        WordCase{"FirmwarePretestKeepingRdtResult",
                 [](Build& b) {
                   b.sys.EnableFWPretest = 1;
                   // Keeping the RDT result sets bit 0 of word 120 again, which the firmware-side
                   // pretest alone leaves untouched.
                   b.cfg.KeepRDTResult = 1;
                 },
                 {{120, TemplateWord(120) | 1}, {196, 0}, {200, 0}, {204, 0}}},
        WordCase{"BriscoBlockRatio",
                 [](Build& b) {
                   b.sys.Quellon = b.sys.Brisco = 1;
                   // 2050 / 2 = 1025 is the first quotient above the limit and gives 120. Word 28
                   // becomes 4 because SpareRatioIndex is still 0 and the Brisco rules look it up
                   // in the table.
                   b.flash.fields[11] = 2050;
                   b.flash.fields[14] = 2;
                 },
                 {{28, 4}, {120, 120}, {512 + 44, 2050}, {512 + 56, 2}}},
        WordCase{"BriscoBlockRatioAtTheLimit",
                 [](Build& b) {
                   b.sys.Quellon = b.sys.Brisco = 1;
                   // The integer quotient 2049 / 2 is 1024, which is not above the limit, so word
                   // 120 stays at 60.
                   b.flash.fields[11] = 2049;
                   b.flash.fields[14] = 2;
                 },
                 {{28, 4}, {120, 60}, {512 + 44, 2049}, {512 + 56, 2}}},
        // driving sources
        WordCase{"ManualDriving",
                 [](Build& b) {
                   b.cfg.ManualDriving = 1;
                   // Selects field 42 + 3 = 45, which holds 0x12D.
                   b.cfg.FlashDriving = 3;
                   b.cfg.FlashODT = 2;  // only added for second-generation firmware
                   // A level L from 0 to 12 becomes the digit L + 3, written twice: 0 gives 0x33,
                   // 5 gives 0x88 and 12 gives 0xFF. Both lists contain the lowest and the highest
                   // level, on different channels, so exchanged lists or channels show.
                   const int cio[4] = {0, 12, 5, 1}, data[4] = {12, 0, 3, 4};
                   for (int c = 0; c < 4; ++c) {
                     b.cfg.ControlIODrivingCH[c] = cio[c];
                     b.cfg.DataDrivingCH[c] = data[c];
                     // Termination and window are written as they are, without a table; a
                     // different value on each channel shows a mixed-up index.
                     b.cfg.ControllerODTCH[c] = 10 + c;
                     b.cfg.SchmittWindowCH[c] = c;
                   }
                 },
                 {{88, 1}, {92, 0x12D},
                  {128, 0x33}, {132, 0xFF}, {136, 0x88}, {140, 0x44},
                  {144, 0xFF}, {148, 0x33}, {152, 0x66}, {156, 0x77},
                  {160, 10}, {164, 11}, {168, 12}, {172, 13},
                  {176, 0}, {180, 1}, {184, 2}, {188, 3}}},
        WordCase{"ManualDrivingSecondGenAddsOdt",
                 [](Build& b) {
                   b.sys.SecondGenFirmware = 1;
                   b.cfg.ManualDriving = 1;
                   b.cfg.FlashDriving = 0;
                   // The termination goes above the low four bits: 4 << 4 = 0x40, added to field
                   // 42 = 0x12A, gives 0x16A.
                   b.cfg.FlashODT = 4;
                 },
                 {{88, 1}, {92, 0x12A + 0x40}, {108, 0x0E}, {196, 0}, {200, 0}, {204, 0},
                  {128, 0x33}, {132, 0x33}, {136, 0x33}, {140, 0x33},
                  {144, 0x33}, {148, 0x33}, {152, 0x33}, {156, 0x33},
                  {160, 0}, {164, 0}, {168, 0}, {172, 0},
                  {176, 0}, {180, 0}, {184, 0}, {188, 0}}},
        WordCase{"FlashSetIniDrivingAsItIs",
                 [](Build& b) {
                   b.sys.FlashSetIniFound = 1;
                   b.sys.FlashDriving = 1;
                   // These codes go into the table unchanged, unlike the manual levels: 0 stays 0
                   // and does not become 0x33, and 0xFF is not checked against the level range.
                   // Only FlashDriving is still an index, and 1 selects field 43 = 0x12B.
                   const int cio[4] = {0x1F, 0x77, 0, 0xFF};
                   for (int c = 0; c < 4; ++c) {
                     b.sys.ControlIODrivingCH[c] = cio[c];
                     b.sys.DataDrivingCH[c] = 0x40 + c;
                     b.sys.ControllerODTCH[c] = 7;
                     b.sys.SchmittWindowCH[c] = 2;
                   }
                 },
                 {{88, 1}, {92, 0x12B},
                  {128, 0x1F}, {132, 0x77}, {136, 0}, {140, 0xFF},
                  {144, 0x40}, {148, 0x41}, {152, 0x42}, {156, 0x43},
                  {160, 7}, {164, 7}, {168, 7}, {172, 7},
                  {176, 2}, {180, 2}, {184, 2}, {188, 2}}},
        WordCase{"ManualDrivingWinsOverFlashSetIni",
                 [](Build& b) {
                   b.sys.FlashSetIniFound = 1;
                   // 99 would be refused if FlashSet.ini were the source, so a successful build
                   // shows that manual driving is decided first.
                   b.sys.FlashDriving = 99;  // not looked at
                   b.cfg.ManualDriving = 1;
                 },
                 {{88, 1}, {92, 0x12A},
                  {128, 0x33}, {132, 0x33}, {136, 0x33}, {140, 0x33},
                  {144, 0x33}, {148, 0x33}, {152, 0x33}, {156, 0x33},
                  {160, 0}, {164, 0}, {168, 0}, {172, 0},
                  {176, 0}, {180, 0}, {184, 0}, {188, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refused inputs ---------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::function<void(Build&)> setup;
  // Compared in full, so it fixes the key's name, the refused value and the range shown to the
  // operator.
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DriveSettingRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DriveSettingRefusals, NameTheKeyAndLeaveTheTable) {
  const RefusalCase& c = GetParam();
  fktest::ScratchDir dir("dst");
  plat::SetProgramFolder(dir.str());
  // Creates the DriveSetting folder. Without it no modify file could appear in any case, and the
  // last check of this test would prove nothing.
  dir.Write("DriveSetting/keep.txt", "");
  Build b(SyntheticEntry(0x2C));
  c.setup(b);
  const DriveSettingResult r = b.Run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, c.message);
  // All checks must come before the first write: a refused build may not leave a partly filled
  // table behind.
  EXPECT_EQ(AsBytes(b.table), AsBytes(PatternTemplate()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DriveSetting" / "DriveSettingTable_modify.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Builder, DriveSettingRefusals,
    ::testing::Values(
        RefusalCase{"FlashClock9", [](Build& b) { b.cfg.FlashClock = 9; },
                    "FlashClock = 9 is out of range (0 to 8)"},
        RefusalCase{"FlashClockNegative", [](Build& b) { b.cfg.FlashClock = -1; },
                    "FlashClock = -1 is out of range (0 to 8)"},
        RefusalCase{"FormFactor6", [](Build& b) { b.cfg.FormFactor = 6; },
                    "FormFactor = 6 is out of range (0 to 5)"},
        RefusalCase{"SpareRatioIndexDefaultUnderBrisco",
                    [](Build& b) {
                      b.sys.Quellon = b.sys.Brisco = 1;
                      // ShowSpareRatio is off here, but the Brisco rules look the index up all the
                      // same, so it is checked.
                      b.cfg.SpareRatioIndex = 32;
                    },
                    "SpareRatioIndex = 32 is out of range (0 to 5)"},
        RefusalCase{"SpareRatioIndexShownUnderBrisco",
                    [](Build& b) {
                      b.sys.Quellon = b.sys.Brisco = b.sys.ShowSpareRatio = 1;
                      b.cfg.SpareRatioIndex = 6;
                    },
                    "SpareRatioIndex = 6 is out of range (0 to 5)"},
        RefusalCase{"ScanBadCount6",
                    [](Build& b) {
                      b.sys.ShowScanBadCount = 1;
                      b.cfg.ScanBadCount = 6;
                    },
                    "ScanBadCount = 6 is out of range (0 to 5)"},
        RefusalCase{"ControlIoDrivingLevel13",
                    [](Build& b) {
                      b.cfg.ManualDriving = 1;
                      // Level 12 is the highest. The channel number is part of the key in the
                      // message, so the operator can tell which of the four values to change.
                      b.cfg.ControlIODrivingCH[2] = 13;
                    },
                    "ControlIODrivingCH2 = 13 is out of range (0 to 12)"},
        RefusalCase{"DataDrivingNegative",
                    [](Build& b) {
                      b.cfg.ManualDriving = 1;
                      b.cfg.DataDrivingCH[0] = -1;
                    },
                    "DataDrivingCH0 = -1 is out of range (0 to 12)"},
        RefusalCase{"FlashDrivingBeyondTheEntry",
                    [](Build& b) {
                      b.cfg.ManualDriving = 1;
                      // 42 + 27 = 69 would lie just past field 68, the last one of the entry; 26
                      // is therefore the upper limit.
                      b.cfg.FlashDriving = 27;
                    },
                    "FlashDriving = 27 is out of range (0 to 26)"},
        RefusalCase{"FlashSetIniDrivingBeyondTheEntry",
                    [](Build& b) {
                      b.sys.FlashSetIniFound = 1;
                      // Same range as the manual setting, but the message names FlashSet.ini,
                      // since the value does not come from the configuration.
                      b.sys.FlashDriving = -2;
                    },
                    "FlashSet.ini FlashDriving = -2 is out of range (0 to 26)"},
        RefusalCase{"BriscoDivisorZero",
                    [](Build& b) {
                      b.sys.Quellon = b.sys.Brisco = 1;
                      b.flash.fields[14] = 0;
                    },
                    "Flash database entry Synthetic_Part: field 14 is 0, so field 11 / field 14 "
                    "cannot be computed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tables the build does not consult are not checked.
TEST(DriveSettingTable, UnusedIndexesAreNotRefused) {
  Build b(SyntheticEntry(0x2C));
  b.cfg.SpareRatioIndex = 32;       // no Brisco: not looked up
  b.cfg.ScanBadCount = 40;          // scan-bad option off
  b.cfg.ControlIODrivingCH[1] = 99;  // no manual driving
  b.cfg.FlashDriving = 99;
  b.flash.fields[14] = 0;           // no Brisco: no division
  EXPECT_TRUE(b.Run().ok);
}

TEST(DriveSettingTable, WritesTheModifyFile) {
  fktest::ScratchDir dir("dst");
  plat::SetProgramFolder(dir.str());
  // The old content is shorter than a table, so the size check below shows that the file is
  // replaced and not appended to or left alone.
  dir.Write("DriveSetting/DriveSettingTable_modify.bin", "old");
  Build b(KitEntry("Micron_B17A_512Gb_TLC"));
  ASSERT_TRUE(b.Run().ok);
  const std::string file = dir.Read("DriveSetting/DriveSettingTable_modify.bin");
  ASSERT_EQ(file.size(), kDriveSettingTableSize);
  EXPECT_EQ(std::memcmp(file.data(), &b.table, kDriveSettingTableSize), 0);
}

TEST(DriveSettingTable, MovesBetweenAreaBytesAndRecord) {
  // Larger than the table, so the byte just behind it can be checked after the store.
  std::vector<std::uint8_t> area(6144, 0);
  const DriveSettingTable t = PatternTemplate();
  StoreDriveSettingTable(t, area.data());
  EXPECT_EQ(std::memcmp(area.data(), &t, kDriveSettingTableSize), 0);
  EXPECT_EQ(area[kDriveSettingTableSize], 0);  // the bytes behind the table stay
  EXPECT_EQ(AsBytes(DriveSettingTableFrom(area.data())), AsBytes(t));
  // Ties the first named member to word 0, the position the byte-based tests rely on for the
  // clock.
  EXPECT_EQ(DriveSettingTableFrom(area.data()).FlashClockMHz, WordAt(AsBytes(t), 0));
}

TEST(DriveSettingTable, MissingFolderIsNotAFailure) {
  fktest::ScratchDir dir("dst");
  // The scratch folder has no DriveSetting folder, so the modify file has nowhere to go; the build
  // must still report success.
  plat::SetProgramFolder(dir.str());
  Build b(KitEntry("Micron_B17A_512Gb_TLC"));
  EXPECT_TRUE(b.Run().ok);
}

// ---- Production mode --------------------------------------------------------------------

class FakeDrive : public DriveStateReader {
 public:
  // Returned by ReadFlashId. 0 stands for success and 255 for a drive that does not answer.
  int flashIdResult = 0;
  std::uint8_t runMode = 0;
  int driveInfoResult = 0;
  bool rdtFirmware = false;
  // Each call with its arguments, in order, so a test can check which reads were made and also
  // which were not.
  std::vector<std::string> calls;

  int ReadFlashId(std::uint8_t* buffer, std::uint32_t length, int option) override {
    calls.push_back("ReadFlashId " + std::to_string(length) + " " + std::to_string(option));
    // The filler makes a read of the wrong byte visible: only byte 4 carries the run mode.
    std::memset(buffer, 0xEE, length);
    buffer[4] = runMode;
    return flashIdResult;
  }
  int ReadDriveInfo(std::uint8_t* buffer, std::uint32_t length) override {
    calls.push_back("ReadDriveInfo " + std::to_string(length));
    std::memset(buffer, 0, length);
    // The three letters are copied without a terminator into a zeroed buffer. The buffer is filled
    // even when an error code follows, so a caller that ignores the result would act on the name.
    if (rdtFirmware) std::memcpy(buffer + 518, "RDT", 3);
    return driveInfoResult;
  }
};

TEST(DriveSettingState, ByRunModeAndDriveInformation) {
  // Run mode 4 settles the state with one read. Run mode 2 needs the drive information, and the
  // name RDT there raises the state to 4. If that read fails, the state stays 2 although the
  // buffer holds the name. Another mode, or no answer, gives 0 without a second read.
  struct Row {
    const char* name;
    int flashIdResult;
    std::uint8_t runMode;
    int driveInfoResult;
    bool rdt;
    int state;
    std::vector<std::string> calls;
  } rows[] = {
      {"NoAnswer", 255, 4, 0, false, 0, {"ReadFlashId 2048 0"}},
      {"RdtMode", 0, 4, 0, false, 4, {"ReadFlashId 2048 0"}},
      {"RunTime", 0, 2, 0, false, 2, {"ReadFlashId 2048 0", "ReadDriveInfo 1024"}},
      {"RunTimeNamedRdt", 0, 2, 0, true, 4, {"ReadFlashId 2048 0", "ReadDriveInfo 1024"}},
      {"RunTimeInfoFails", 0, 2, 253, true, 2, {"ReadFlashId 2048 0", "ReadDriveInfo 1024"}},
      {"OtherMode", 0, 1, 0, true, 0, {"ReadFlashId 2048 0"}},
  };
  for (const Row& row : rows) {
    FakeDrive d;
    d.flashIdResult = row.flashIdResult;
    d.runMode = row.runMode;
    d.driveInfoResult = row.driveInfoResult;
    d.rdtFirmware = row.rdt;
    EXPECT_EQ(ReadDriveSettingState(&d), row.state) << row.name;
    EXPECT_EQ(d.calls, row.calls) << row.name;
  }
  // Without a drive the state is the same as for one that does not answer.
  EXPECT_EQ(ReadDriveSettingState(nullptr), 0);
}

struct AutoCase {
  const char* name;
  std::uint8_t runMode;
  bool rdt;
  // Applied after the table is built, so it influences only the adjustment.
  bool doNotEraseBad;
  int state;
  std::int32_t pretestOption;  // the port's, after the call (starts at 1)
  // Words changed relative to the built table, not to the base expectation; words not listed must
  // stay as the build left them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class DriveSettingAutoAdjust : public ::testing::TestWithParam<AutoCase> {};

TEST_P(DriveSettingAutoAdjust, AdjustsTheBuiltTable) {
  const AutoCase& c = GetParam();
  Build b(KitEntry("Micron_B17A_512Gb_TLC"));
  // Option 1 builds a table with words 60 and 64 at 0 and with words 100 and 104 still from the
  // template, so the adjustment has visible work to do on each of them.
  b.cfg.PretestOption = 1;
  ASSERT_TRUE(b.Run().ok);
  Bytes want = AsBytes(b.table);
  for (const auto& [offset, value] : c.words) PutWord(want, offset, value);

  FakeDrive d;
  d.runMode = c.runMode;
  d.rdtFirmware = c.rdt;
  b.sys.DoNotEraseBad = c.doNotEraseBad;
  std::int32_t portPretest = 1;
  EXPECT_EQ(AutoAdjustDriveSetting(&d, 0, b.sys, b.table, portPretest), c.state);
  // The port's option is passed by reference and changes only for state 4, from 1 to 3. In state 2
  // word 24 also carries 3, yet the port keeps its 1. State 0 keeps option 1 in both places. Word
  // 24 gets its top bit set in every state.
  EXPECT_EQ(portPretest, c.pretestOption);
  const Bytes got = AsBytes(b.table);
  EXPECT_EQ(got, want) << WordDifferences(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    ProductionMode, DriveSettingAutoAdjust,
    ::testing::Values(
        AutoCase{"RdtFirmwareNamedInDriveInfo", 2, true, false, 4, 3,
                 {{24, 0x80000003}, {64, 1}, {52, 0}, {100, 1}}},
        AutoCase{"RdtRunMode", 4, false, false, 4, 3,
                 {{24, 0x80000003}, {64, 1}, {52, 0}, {100, 1}}},
        AutoCase{"RunTimeFirmware", 2, false, false, 2, 1,
                 {{24, 0x80000003}, {64, 1}, {52, 0x40}, {60, 0x40}, {100, 1}, {104, 1}}},
        AutoCase{"NothingFound", 0, false, true, 0, 1,
                 {{24, 0x80000001}, {64, 1}, {52, 0}, {60, 0x40}, {100, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriveSettingAutoAdjust, SavesThePortFileOnlyWhenAsked) {
  fktest::ScratchDir dir("dst");
  plat::SetProgramFolder(dir.str());
  // The folder must exist before the first call, so that the missing port file can be blamed on
  // the switch alone.
  dir.Write("DriveSetting/keep.txt", "");
  Build b(KitEntry("Micron_B17A_512Gb_TLC"));
  ASSERT_TRUE(b.Run().ok);
  FakeDrive d;
  std::int32_t portPretest = 0;

  AutoAdjustDriveSetting(&d, 3, b.sys, b.table, portPretest);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DriveSetting" / "DriveSettingTable_Auto_Port3.bin"));

  b.sys.SaveProductionModeBin = 1;
  // This call works on the table already adjusted by the first one. The file is compared with the
  // table after the call, so it must hold the adjusted bytes, and its name must carry the port
  // number 3.
  AutoAdjustDriveSetting(&d, 3, b.sys, b.table, portPretest);
  const std::string file = dir.Read("DriveSetting/DriveSettingTable_Auto_Port3.bin");
  ASSERT_EQ(file.size(), kDriveSettingTableSize);
  EXPECT_EQ(std::memcmp(file.data(), &b.table, kDriveSettingTableSize), 0);
}

}  // namespace
