/*
 * Takes a LIGHT_SWITCH_DOC from CSV text to memory, back to text and into a 4096-byte image.
 * GoldenDoc and kGolden hold the same table in both forms, so each side can be checked against the
 * other, and a change to one needs the same change in the other. CsvFile puts the files a read
 * looks for into a scratch folder. The Crc field links the steps: its upper 16 bits are the text
 * CRC, its lower 16 the image CRC, which patching renews for the next write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Crc16.h"
#include "foundation/MsgBox.h"
#include "lightswitch/LightSwitchFile.h"
#include "support/TestSupport.h"

namespace {

// The golden text: version header, two tables, CRC line with the text CRC (CRC-16/ARC of
// every byte in front of it, computed independently) and the image CRC 1234h.
const char kGolden[] =
    "ZYR-TEST-V1,,,\r\n"
    "Basic,2,000h,\r\n"
    "1,Revision,AB12,str,008h,0,64,text,0,\r\n"
    "0,Speed,3h,hex,014h,0,4,drop,2,1h/Gen1,3h/Gen3,\r\n"
    "Feature,1,300h,\r\n"
    "1,UART,1,dec,002h,5,1,check,2,1/On,0/Off,\r\n"
    "CRC,2758h,1234h,\r\n";

std::unique_ptr<LIGHT_SWITCH_DOC> NewDoc() { return std::make_unique<LIGHT_SWITCH_DOC>(); }

// byteOffset counts from the table's Offset, so UART at 2 in the table at 300h lands in image byte
// 302h. The copy loop has no bound of its own, so callers must stay within the Options slots.
LIGHT_SWITCH_EDIT_ITEM Item(int state, const char* name, const char* value, const char* format, uint32_t byteOffset,
                            uint32_t bitOffset, uint32_t width, const char* kind,
                            std::vector<std::string> options = {}) {
  LIGHT_SWITCH_EDIT_ITEM it;
  it.State = state;
  it.Name = name;
  it.Value = value;
  it.Format = format;
  it.ByteOffset = byteOffset;
  it.BitOffset = bitOffset;
  it.BitWidth = width;
  it.Kind = kind;
  it.OptionCount = static_cast<uint32_t>(options.size());
  for (size_t i = 0; i < options.size(); ++i) it.Options[i] = options[i];
  return it;
}

std::unique_ptr<LIGHT_SWITCH_DOC> GoldenDoc() {
  auto doc = NewDoc();
  doc->HeaderKind = kLsHeaderVersion;
  doc->Header = "ZYR-TEST-V1";
  doc->TableCount = 2;
  doc->Tables[0].Name = "Basic";
  doc->Tables[0].ItemCount = 2;
  doc->Tables[0].Offset = 0;
  doc->Tables[0].Items[0] = Item(1, "Revision", "AB12", "str", 8, 0, 64, "text");
  doc->Tables[0].Items[1] = Item(0, "Speed", "3h", "hex", 0x14, 0, 4, "drop", {"1h/Gen1", "3h/Gen3"});
  doc->Tables[1].Name = "Feature";
  doc->Tables[1].ItemCount = 1;
  doc->Tables[1].Offset = 0x300;
  doc->Tables[1].Items[0] = Item(1, "UART", "1", "dec", 2, 5, 1, "check", {"1/On", "0/Off"});
  // FFFFh differs from the 2758h in kGolden, so a writer that copied the stored upper half would
  // fail the byte comparison; 1234h in the lower half has to come through unchanged.
  doc->Crc = 0xFFFF1234;  // the text CRC half is recomputed by the writer
  return doc;
}

// A folder with the text and an image beside it (so no box is shown).
struct CsvFile {
  fktest::ScratchDir dir{"ls"};
  std::string path;
  // The image has the CSV's name with .bin in place of .csv; withBin false leaves it out to
  // provoke the message box.
  explicit CsvFile(const std::string& text, bool withBin = true) {
    path = dir.Write("T_LightSwitch.csv", text).string();
    if (withBin) dir.Write("T_LightSwitch.bin", std::string(4096, '\0'));
  }
};

TEST(LightSwitchWriter, GoldenTextByteForByte) {
  auto doc = GoldenDoc();
  EXPECT_EQ(FormatLightSwitchCsv(*doc), kGolden);

  fktest::ScratchDir dir("lsw");
  const std::string path = (dir.path() / "Out.csv").string();
  ASSERT_TRUE(WriteLightSwitchCsv(path, doc.get()));
  EXPECT_EQ(dir.Read("Out.csv"), kGolden);
}

TEST(LightSwitchWriter, TextCrcCoversEveryByteInFrontOfTheCrcLine) {
  const std::string text = kGolden;
  // The offset of the last CRC line is also the number of bytes the CRC covers, the CRLF in front
  // of it included.
  const size_t crcLine = text.rfind("CRC,");
  EXPECT_EQ(Crc16(text.data(), crcLine), 0x2758);
  // And matches what the shared helper appends to the same text.
  fktest::ScratchDir dir("lscrc");
  dir.Write("a.csv", text.substr(0, crcLine));
  // The image CRC comes from the caller, the text CRC from the file's content, so the file must
  // hold just the lines in front at this point.
  ASSERT_EQ(AppendCrcLine((dir.path() / "a.csv").string(), 0x1234), 1);
  EXPECT_EQ(dir.Read("a.csv"), text);
}

TEST(LightSwitchWriter, PlainHeaderHasFiveLinesAndNoCrcLine) {
  auto doc = GoldenDoc();
  doc->HeaderKind = kLsHeaderPlain;
  doc->Header = "000-0000 plain";
  doc->HeaderLines = {"a", "b,c", "", "d", "e"};
  // Lowering the counts is enough to drop Feature and Speed although their data stay in the
  // document: the writer goes by TableCount and ItemCount.
  doc->TableCount = 1;
  doc->Tables[0].ItemCount = 1;
  EXPECT_EQ(FormatLightSwitchCsv(*doc),
            "000-0000 plain\r\na\r\nb,c\r\n\r\nd\r\ne\r\n"
            "Basic,1,000h,\r\n1,Revision,AB12,str,008h,0,64,text,0,\r\n");
}

TEST(LightSwitchReader, ReadThenWriteGivesTheSameBytes) {
  CsvFile f(kGolden);
  auto doc = NewDoc();
  std::string error;
  ASSERT_TRUE(ReadLightSwitchCsv(f.path, doc.get(), &error)) << error;
  EXPECT_EQ(doc->Path, f.path);
  EXPECT_EQ(doc->TableCount, 2u);
  EXPECT_EQ(doc->Crc, 0x27581234u);
  EXPECT_EQ(doc->Tables[1].Offset, 0x300u);
  EXPECT_EQ(doc->Tables[1].Items[0].BitOffset, 5u);
  EXPECT_EQ(doc->Tables[0].Items[1].State, 0);
  EXPECT_EQ(doc->Tables[0].Items[1].Options[1], "3h/Gen3");
  EXPECT_EQ(FormatLightSwitchCsv(*doc), kGolden);
}

TEST(LightSwitchReader, KitTableRoundTripsAndItsCrcLineIsCurrent) {
  const std::filesystem::path kitCsv = std::filesystem::path(FABKIT_KIT_DIR) / "Config" / "Default_LightSwitch.csv";
  std::string text;
  {
    fktest::ScratchDir d("kit");
    std::filesystem::copy_file(kitCsv, d.path() / "x.csv");
    text = d.Read("x.csv");
  }
  ASSERT_FALSE(text.empty());
  CsvFile f(text);
  auto doc = NewDoc();
  std::string error;
  ASSERT_TRUE(ReadLightSwitchCsv(f.path, doc.get(), &error)) << error;
  EXPECT_EQ(FormatLightSwitchCsv(*doc), text);

  // Its image CRC is that of the image its items give on a zero image.
  std::vector<uint8_t> image(4096, 0);
  // Taken before patching, because ApplyLightSwitchToImage overwrites the lower half of Crc with
  // the value it has just computed; read afterwards, the comparison would hold for any table.
  const uint32_t imageCrc = doc->Crc & 0xFFFF;
  ASSERT_TRUE(ApplyLightSwitchToImage(doc.get(), image.data(), &error)) << error;
  EXPECT_EQ(doc->Crc & 0xFFFF, imageCrc);
  // The PCIe link capability bytes of a new configuration's defaults.
  EXPECT_EQ(image[532], 0x43);
  EXPECT_EQ(image[533], 0x08);
  EXPECT_EQ(image[534], 0x04);
  EXPECT_EQ(image[544], 0x0C);
}

TEST(LightSwitchReader, MissingBinShowsTheEditorBoxAndGoesOn) {
  // Earlier tests may have left messages behind; emptying the list makes back() the message of
  // this read.
  ClearRecentMessages();
  CsvFile f(kGolden, /*withBin=*/false);
  auto doc = NewDoc();
  EXPECT_TRUE(ReadLightSwitchCsv(f.path, doc.get()));
  auto msgs = RecentMessages();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().text, "T_LightSwitch.bin not found");
}

TEST(LightSwitchReader, MissingFileFailsAndLeavesTheDocumentEmpty) {
  auto doc = GoldenDoc();
  // Path, header and tables are filled beforehand so that a cleared document can be told from an
  // untouched one.
  doc->Path = "old";
  EXPECT_FALSE(ReadLightSwitchCsv("/nonexistent/none.csv", doc.get()));
  EXPECT_EQ(doc->TableCount, 0u);
  EXPECT_TRUE(doc->Path.empty());
  EXPECT_TRUE(doc->Header.empty());
}

// One CSV text and its outcome. A refused text must leave no tables, even where a good table line
// came before the bad line, as in CrcLineWithOneComma.
struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  uint32_t tables;
  const char* check;  // what the case shows
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase; without it a failure would print the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class LightSwitchReadCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LightSwitchReadCases, Reads) {
  const ReadCase& c = GetParam();
  CsvFile f(c.text);
  auto doc = NewDoc();
  std::string error;
  EXPECT_EQ(ReadLightSwitchCsv(f.path, doc.get(), &error), c.ok) << c.check << " / " << error;
  EXPECT_EQ(doc->TableCount, c.tables) << c.check;
  if (!c.ok) {
    EXPECT_FALSE(error.empty());
  }
}

std::string Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

std::string ManyTables(int n) {
  std::string out = "ZYR-X,,,\r\n";
  for (int i = 0; i < n; ++i) out += "T" + std::to_string(i) + ",0,000h,\r\n";
  return out;
}

// count is what the line declares and given is how many options follow, so the two can disagree:
// (2, 1) ends in drop,2,ooo, and is one option short.
std::string ItemWithOptions(int count, int given, size_t optionLength = 3) {
  std::string out = "ZYR-X,,,\r\nT,1,000h,\r\n1,I,0,hex,000h,0,8,drop," + std::to_string(count) + ",";
  for (int i = 0; i < given; ++i) out += std::string(optionLength, 'o') + ",";
  return out + "\r\n";
}

// Limits are tested on both sides: 20 tables, 64 options and 259 characters pass; 21, 65 and 260
// fail. The option cases stay well under the 1023-character line limit, so a refusal there comes
// from the option rule, while LineTooLong has 9 + 1100 = 1109 characters. TooFewFields stops at 8
// commas where a complete item has 9. An item before any table or past the table's count is
// skipped and the read still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightSwitchReadCases,
    ::testing::Values(
        ReadCase{"LinesBeforeHeaderIgnored", Lines({"junk,1,2,", "9,not an item", "ZYR-A,,,", "T,0,010h,"}), true, 1,
                 "lines before the header"},
        ReadCase{"NoHeaderNoTables", Lines({"T,0,010h,"}), false, 0, "a table without any header"},
        ReadCase{"ItemBeforeTableSkipped", Lines({"ZYR-A,,,", "1,I,0,hex,000h,0,8,text,0,", "T,0,010h,"}), true, 1,
                 "item before any table"},
        ReadCase{"ItemPastCountSkipped",
                 Lines({"ZYR-A,,,", "T,1,000h,", "1,I,0,hex,000h,0,8,text,0,", "1,J,0,hex,000h,0,8,text,0,"}), true,
                 1, "item past the table's count"},
        ReadCase{"TooFewFields", Lines({"ZYR-A,,,", "T,1,000h,", "1,I,0,hex,000h,0,8,text,"}), false, 0,
                 "item with 8 commas"},
        ReadCase{"FewerOptionsThanCount", ItemWithOptions(2, 1), false, 0, "option count 2, one option"},
        ReadCase{"TableWithoutOffset", Lines({"ZYR-A,,,", "T,"}), false, 0, "table line with one comma"},
        ReadCase{"CrcLineWithOneComma", Lines({"ZYR-A,,,", "T,0,000h,", "CRC,12"}), false, 0, "short CRC line"},
        ReadCase{"BlankLinesSkipped", Lines({"ZYR-A,,,", "", "T,0,000h,", ""}), true, 1, "blank lines"},
        ReadCase{"TwentyTables", ManyTables(20), true, 20, "the editor's limit"},
        ReadCase{"TwentyOneTables", ManyTables(21), false, 0, "one table past the limit"},
        ReadCase{"HundredAndOneItems", Lines({"ZYR-A,,,", "T,101,000h,"}), false, 0, "item count past 100"},
        ReadCase{"NegativeItemCount", Lines({"ZYR-A,,,", "T,-1,000h,"}), false, 0, "item count below 0"},
        ReadCase{"SixtyFourOptions", ItemWithOptions(64, 64), true, 1, "the option limit"},
        ReadCase{"SixtyFiveOptions", ItemWithOptions(65, 65, 1), false, 0, "one option past the limit"},
        ReadCase{"OptionOf259", ItemWithOptions(1, 1, 259), true, 1, "the longest option"},
        ReadCase{"OptionOf260", ItemWithOptions(1, 1, 260), false, 0, "an option too long"},
        ReadCase{"LineTooLong", "ZYR-A,,,\r\nT,0,000h," + std::string(1100, 'x') + "\r\n", false, 0,
                 "a line past 1023 characters"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LightSwitchReader, LaterHeadersAndCrcNamedTablesAreReadAsSuch) {
  // Lines are told apart by how they begin. ZYRTABLE,1,010h, has the shape of a table but counts
  // as a header and replaces the earlier ones; CRC-like supplies the two CRC halves. Reading goes
  // on after it, so U becomes the second table.
  CsvFile f(Lines({"ZYR-A,,,", "T,0,000h,", "CUS-B,x,", "ZYRTABLE,1,010h,", "CRC-like,00AAh,00BBh,", "U,0,020h,"}));
  auto doc = NewDoc();
  ASSERT_TRUE(ReadLightSwitchCsv(f.path, doc.get()));
  EXPECT_EQ(doc->Header, "ZYRTABLE");
  EXPECT_EQ(doc->TableCount, 2u);  // T and U
  EXPECT_EQ(doc->Crc, 0x00AA00BBu);
}

TEST(LightSwitchReader, PlainHeaderTakesExactlyFiveLines) {
  // The five lines after the first are kept as text although they look like a table, a version
  // header and an item. The blank one counts towards the five, unlike blank lines elsewhere, which
  // are skipped. T,1,030h, is therefore the first line read as a table.
  CsvFile f(Lines({"000-0000 head", "T,9,000h,", "ZYR-not a header here", "1,x,", "", "five", "T,1,030h,",
                   "1,I,,dec,004h,3,5,text,0,"}));
  auto doc = NewDoc();
  std::string error;
  ASSERT_TRUE(ReadLightSwitchCsv(f.path, doc.get(), &error)) << error;
  EXPECT_EQ(doc->HeaderKind, kLsHeaderPlain);
  EXPECT_EQ(doc->Header, "000-0000 head");
  EXPECT_EQ(doc->HeaderLines[0], "T,9,000h,");
  EXPECT_EQ(doc->HeaderLines[1], "ZYR-not a header here");
  EXPECT_EQ(doc->HeaderLines[4], "five");
  ASSERT_EQ(doc->TableCount, 1u);
  EXPECT_EQ(doc->Tables[0].Offset, 0x30u);
  const auto& it = doc->Tables[0].Items[0];
  EXPECT_EQ(it.Value, "");  // an empty value field stays empty
  EXPECT_EQ(it.Format, "dec");
  EXPECT_EQ(it.ByteOffset, 4u);
  EXPECT_EQ(it.BitOffset, 3u);
  EXPECT_EQ(it.BitWidth, 5u);
  // Written back: same header lines, no CRC line.
  EXPECT_EQ(FormatLightSwitchCsv(*doc), f.dir.Read("T_LightSwitch.csv"));
}

// ---- Patching -------------------------------------------------------------------

struct PatchCase {
  const char* name;
  LIGHT_SWITCH_EDIT_ITEM item;
  uint32_t tableOffset;
  uint8_t fill;  // every byte of the image before patching
  std::vector<std::pair<uint32_t, uint8_t>> expect;  // bytes that differ from `fill`
};

void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }

class LightSwitchPatchCases : public ::testing::TestWithParam<PatchCase> {};

TEST_P(LightSwitchPatchCases, PatchesOnlyTheItemsBits) {
  const PatchCase& c = GetParam();
  auto doc = NewDoc();
  doc->Header = "ZYR";
  doc->TableCount = 1;
  doc->Tables[0].Name = "T";
  doc->Tables[0].ItemCount = 1;
  doc->Tables[0].Offset = c.tableOffset;
  doc->Tables[0].Items[0] = c.item;
  std::vector<uint8_t> image(4096, c.fill), want(4096, c.fill);
  for (auto [at, v] : c.expect) want[at] = v;
  std::string error;
  ASSERT_TRUE(ApplyLightSwitchToImage(doc.get(), image.data(), &error)) << error;
  // Bytes 32-35 carry the CRC; compare them apart.
  const uint16_t crc = static_cast<uint16_t>(image[32] | image[33] << 8);
  // Must be 0 whatever the fill was: with EEh in the image beforehand, this shows that patching
  // clears both bytes.
  EXPECT_EQ(image[34], 0);
  EXPECT_EQ(image[35], 0);
  // The CRC is computed with bytes 32 to 35 at 0, so they have to be zeroed before Crc16 can give
  // the same value, and the stored CRC has to be read out first.
  std::memset(image.data() + 32, 0, 4);
  std::memset(want.data() + 32, 0, 4);
  EXPECT_EQ(Crc16(image.data(), 4096), crc);
  EXPECT_EQ(doc->Crc & 0xFFFF, crc);
  for (size_t i = 0; i < 4096; ++i)
    if (image[i] != want[i]) ADD_FAILURE() << c.name << ": byte " << i << " is " << int(image[i]) << ", want " << int(want[i]);
}

// The format is a word or its code: 0 for dec, 1 for hex, 2 for str. Numbers go in low byte first:
// Fh at bit 6 is 3C0h, bytes C0h and 03h, and clearing those four bits in FFh FFh leaves 3Fh FCh.
// 343 is 157h, so 57h comes first. A text takes whole characters, 20 / 8 = 2, and a shorter one
// leaves the bytes behind it at the fill. From bit 63 just the lowest bit of 3h still lands, as
// 80h in byte 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightSwitchPatchCases,
    ::testing::Values(
        PatchCase{"StrCopiesOnlyItsCharacters", Item(1, "S", "ABC", "str", 0x10, 0, 64, "text"), 0x100, 0xEE,
                  {{0x110, 'A'}, {0x111, 'B'}, {0x112, 'C'}}},
        PatchCase{"StrCutAtWidth", Item(1, "S", "ABCDEFGH", "2", 0x10, 0, 20, "text"), 0, 0x00,
                  {{0x10, 'A'}, {0x11, 'B'}}},
        PatchCase{"HexAcrossTwoBytes", Item(1, "H", "Fh", "hex", 0x40, 6, 4, "text"), 0, 0x00,
                  {{0x40, 0xC0}, {0x41, 0x03}}},
        PatchCase{"HexClearsItsBitsOnly", Item(1, "H", "0h", "1", 0x40, 6, 4, "drop"), 0, 0xFF,
                  {{0x40, 0x3F}, {0x41, 0xFC}}},
        PatchCase{"DecSixteenBits", Item(1, "D", "343", "dec", 0x0A, 0, 16, "text"), 0x240, 0x00,
                  {{0x24A, 0x57}, {0x24B, 0x01}}},
        PatchCase{"DecCodeWithBlanks", Item(1, "D", "  5", "0", 0x00, 4, 4, "text"), 0x80, 0x00, {{0x80, 0x50}}},
        PatchCase{"WideNumberFarBit", Item(1, "W", "1h", "hex", 0x00, 63, 1, "check"), 0x200, 0x00, {{0x207, 0x80}}},
        PatchCase{"BitsPast63Dropped", Item(1, "W", "3h", "hex", 0x00, 63, 4, "text"), 0x200, 0x00,
                  {{0x207, 0x80}}},
        PatchCase{"UnknownFormatLeftOut", Item(1, "U", "1", "bool", 0x00, 0, 8, "text"), 0x200, 0x00, {}},
        PatchCase{"LastByteFits", Item(1, "L", "FFh", "hex", 0xFFF, 0, 8, "text"), 0, 0x00, {{4095, 0xFF}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LightSwitchPatch, CrcGoesIntoTheNextWrite) {
  auto doc = GoldenDoc();
  std::vector<uint8_t> image(4096, 0);
  ASSERT_TRUE(ApplyLightSwitchToImage(doc.get(), image.data()));
  char line[32];
  std::snprintf(line, sizeof line, "%04Xh,\r\n", doc->Crc & 0xFFFF);
  const std::string text = FormatLightSwitchCsv(*doc);
  EXPECT_EQ(text.substr(text.size() - std::strlen(line)), line);
  EXPECT_EQ(image[8], 'A');
  // Speed has State 0 and is patched all the same: State does not decide what goes into the image.
  EXPECT_EQ(image[0x14], 0x03);
  EXPECT_EQ(image[0x302], 0x20);
}

TEST(LightSwitchPatch, RefusesAnItemPastTheImageAndChangesNothing) {
  auto doc = GoldenDoc();
  doc->Tables[1].Items[0] = Item(1, "Far", "FFFFh", "hex", 0xCFF, 0, 16, "text");  // 0x300 + 0xCFF = 4095, + 1 byte
  std::vector<uint8_t> image(4096, 0x5A), before = image;
  std::string error;
  EXPECT_FALSE(ApplyLightSwitchToImage(doc.get(), image.data(), &error));
  EXPECT_NE(error.find("Far"), std::string::npos);
  EXPECT_NE(error.find("4095"), std::string::npos);
  // The items of Basic fit and come earlier in the document, yet neither they nor the CRC may be
  // written: a refusal leaves the whole image as it was.
  EXPECT_EQ(image, before);

  // 300h + CFDh is 4093, so three of the six characters would fit; the item is refused as a whole,
  // not cut.
  doc->Tables[1].Items[0] = Item(1, "FarText", "ABCDEF", "str", 0xCFD, 0, 48, "text");
  EXPECT_FALSE(ApplyLightSwitchToImage(doc.get(), image.data(), &error));
  EXPECT_EQ(image, before);
}

TEST(LightSwitchPatch, NothingForNullsOrAnEmptyDocument) {
  auto doc = NewDoc();
  std::vector<uint8_t> image(4096, 0x11), before = image;
  // An empty document counts as success but stores no CRC: bytes 32 to 35 keep their 11h, as the
  // comparison at the end shows.
  EXPECT_TRUE(ApplyLightSwitchToImage(doc.get(), image.data()));
  EXPECT_TRUE(ApplyLightSwitchToImage(nullptr, image.data()));
  EXPECT_TRUE(ApplyLightSwitchToImage(GoldenDoc().get(), nullptr));
  EXPECT_EQ(image, before);
}

TEST(LightSwitchBin, ReadsTheRealLength) {
  fktest::ScratchDir dir("lsbin");
  // The 77h fill makes the zeroing behind the 100 bytes visible. A file of 4097 bytes is refused
  // with the buffer untouched, so image[0] still has the 1 from short.bin.
  std::vector<uint8_t> image(4096, 0x77);
  dir.Write("short.bin", std::string(100, '\x01'));
  EXPECT_EQ(ReadLightSwitchBin((dir.path() / "short.bin").string(), image.data()), 100);
  EXPECT_EQ(image[99], 1);
  EXPECT_EQ(image[100], 0);
  EXPECT_EQ(image[4095], 0);

  dir.Write("long.bin", std::string(4097, '\x02'));
  EXPECT_EQ(ReadLightSwitchBin((dir.path() / "long.bin").string(), image.data()), -1);
  EXPECT_EQ(image[0], 1);  // unchanged
  EXPECT_EQ(ReadLightSwitchBin((dir.path() / "none.bin").string(), image.data()), -1);
}

}  // namespace
