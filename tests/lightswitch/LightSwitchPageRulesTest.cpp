/*
 * Puts the same item into two zeroed images, once with PatchLightSwitchItem as the page does and
 * once with ApplyLightSwitchToImage as the editor does, and records where the two disagree.
 * PageItem builds the page's form, whose fields are text; EditorItem derives the editor's numeric
 * form from it. The differences are expected results, so a change that brings one side into line
 * with the other fails here. The later tests cover the page's limits, labels and option slots.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "lightswitch/LightSwitchFile.h"
#include "lightswitch/LightSwitchPageRules.h"

namespace {

constexpr uint32_t kBase = 0x200;
// 10h is the byte offset that PageItem and EditorItem both fix, so the three must change together.
// The item starts at byte 210h, clear of the CRC in bytes 32 to 35.
constexpr uint32_t kP = kBase + 0x10;

LIGHT_SWITCH_ITEM PageItem(const char* value, const char* format, const char* bitOffset, const char* bitLength,
                           const char* kind, std::vector<std::string> options = {}) {
  LIGHT_SWITCH_ITEM it;
  it.Name = "Item";
  it.Value = value;
  it.Format = format;
  it.ByteOffset = "010h";
  it.BitOffset = bitOffset;
  it.BitLength = bitLength;
  it.UiType = kind;
  it.OptionCount = std::to_string(options.size());
  for (size_t i = 0; i < options.size(); ++i) it.SetOption(static_cast<int>(i), options[i]);
  return it;
}

// The same item as the editor holds it; the editor's value of a check or drop item is
// the raw number of its option, the page's the label shown.
LIGHT_SWITCH_EDIT_ITEM EditorItem(const LIGHT_SWITCH_ITEM& p, const std::string& rawValue) {
  LIGHT_SWITCH_EDIT_ITEM it;
  it.State = 1;
  it.Name = p.Name;
  it.Value = rawValue;
  it.Format = p.Format;
  it.ByteOffset = 0x10;
  // stoi reads the page's bit fields as plain decimal and throws on text without a number. Options
  // are not copied, since the raw number in Value is enough for the editor's patch.
  it.BitOffset = static_cast<uint32_t>(std::stoi(p.BitOffset));
  it.BitWidth = static_cast<uint32_t>(std::stoi(p.BitLength));
  it.Kind = p.UiType;
  return it;
}

using Bytes = std::map<uint32_t, uint8_t>;  // offset from P -> value; all others stay 0

struct RuleCase {
  const char* name;
  LIGHT_SWITCH_ITEM item;
  std::string editorValue;
  Bytes page;
  Bytes editor;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Skips bytes 32 to 35, where the editor side stores its CRC. A change below kP wraps to a huge
// key, which matches no expected map and so still fails the test.
Bytes Changed(const std::vector<uint8_t>& image) {
  Bytes out;
  for (uint32_t i = 0; i < image.size(); ++i)
    if (image[i] != 0 && (i < 32 || i > 35)) out[i - kP] = image[i];
  return out;
}

class PageVersusEditor : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PageVersusEditor, EachSidePlacesTheItemByItsOwnRule) {
  const RuleCase& c = GetParam();
  std::vector<uint8_t> page(4096, 0);
  std::string error;
  ASSERT_TRUE(PatchLightSwitchItem(page.data(), kBase, c.item, &error)) << error;
  EXPECT_EQ(Changed(page), c.page) << "page rule";

  auto doc = std::make_unique<LIGHT_SWITCH_DOC>();
  doc->TableCount = 1;
  doc->Tables[0].ItemCount = 1;
  doc->Tables[0].Offset = kBase;
  doc->Tables[0].Items[0] = EditorItem(c.item, c.editorValue);
  std::vector<uint8_t> editor(4096, 0);
  ASSERT_TRUE(ApplyLightSwitchToImage(doc.get(), editor.data(), &error)) << error;
  EXPECT_EQ(Changed(editor), c.editor) << "editor rule";
}

// Raw numbers differ from option indexes on purpose: Gen3 has index 1 but raw value 3, so mixing
// them up shows.
const std::vector<std::string> kGen = {"1h/Gen1", "3h/Gen3", "7h/Gen7"};
const std::vector<std::string> kOnOff = {"1h/Enable", "0h/Disable"};

// The first map is the page's result, the second the editor's. 7h at bit 6 is 1C0h: the editor
// writes C0h and 01h, the page stops at its byte. 4660 is 1234h; the editor shifts it by 4 to
// 12340h, while the page writes 34h and 12h unshifted. Twelve bits of ABCh at bit 0 give the page
// one whole byte, BCh, but two from bit 8 on. Under code 1 the text 10 is 10h to the editor and
// ten to the page.
INSTANTIATE_TEST_SUITE_P(
    Rules, PageVersusEditor,
    ::testing::Values(
        // A narrow field never crosses into the next byte on the page.
        RuleCase{"HexDropBit6Width3", PageItem("Gen7", "hex", "6", "3", "drop", kGen), "7h", {{0, 0xC0}},
                 {{0, 0xC0}, {1, 0x01}}},
        // Wide hex text fields are whole bytes from B when the bit offset is 8 or more.
        RuleCase{"HexTextBit8Width12", PageItem("ABCh", "hex", "8", "12", "text"), "ABCh", {{1, 0xBC}, {2, 0x0A}},
                 {{1, 0xBC}, {2, 0x0A}}},
        RuleCase{"HexTextBit0Width12", PageItem("ABCh", "hex", "0", "12", "text"), "ABCh", {{0, 0xBC}},
                 {{0, 0xBC}, {1, 0x0A}}},
        // Wide fields ignore the bit within the byte on the page.
        RuleCase{"DecTextBit4Width16", PageItem("4660", "dec", "4", "16", "text"), "4660", {{0, 0x34}, {1, 0x12}},
                 {{0, 0x40}, {1, 0x23}, {2, 0x01}}},
        RuleCase{"DecTextBit16Width16", PageItem("343", "dec", "16", "16", "text"), "343", {{2, 0x57}, {3, 0x01}},
                 {{2, 0x57}, {3, 0x01}}},
        // The page blank-fills a text field first.
        RuleCase{"StrWidth64", PageItem("ABC", "str", "0", "64", "text"), "ABC",
                 {{0, 'A'}, {1, 'B'}, {2, 'C'}, {3, ' '}, {4, ' '}, {5, ' '}, {6, ' '}, {7, ' '}},
                 {{0, 'A'}, {1, 'B'}, {2, 'C'}}},
        RuleCase{"HexCheckBit10", PageItem("Enable", "hex", "10", "1", "check", kOnOff), "1h", {{1, 0x04}},
                 {{1, 0x04}}},
        // The codes "1", "2" are formats only for the editor; the page reads them as decimal.
        RuleCase{"CodeOneIsDecimalOnThePage", PageItem("10", "1", "0", "8", "text"), "10", {{0, 10}}, {{0, 0x10}}},
        RuleCase{"CodeTwoIsDecimalOnThePage", PageItem("7", "2", "0", "16", "text"), "7", {{0, 7}}, {{0, '7'}}},
        // Numbers are 32-bit on the page: bytes past the fourth are written as 0.
        RuleCase{"WideFieldPast32Bits", PageItem("FFFFFFFFFFh", "hex", "0", "40", "text"), "FFFFFFFFFFh",
                 {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}},
                 {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageRules, NarrowFieldKeepsTheOtherBitsOfItsByte) {
  std::vector<uint8_t> image(4096, 0xFF);
  ASSERT_TRUE(PatchLightSwitchItem(image.data(), kBase, PageItem("Gen1", "hex", "2", "3", "drop", kGen)));
  // Clearing bits 2 to 4 of FFh leaves E3h, and 1 shifted left by 2 adds 4.
  EXPECT_EQ(image[kP], 0xE7);  // bits 2-4 become 001
  EXPECT_EQ(image[kP + 1], 0xFF);
}

TEST(PageRules, TheCrcIsNotStored) {
  std::vector<uint8_t> image(4096, 0);
  // With base 0 the item lands in byte 16, apart from the CRC bytes. ApplyLightSwitchToImage would
  // fill those; this call leaves them alone.
  ASSERT_TRUE(PatchLightSwitchItem(image.data(), 0, PageItem("1", "dec", "0", "8", "text")));
  EXPECT_EQ(image[32], 0);
  EXPECT_EQ(image[33], 0);
}

TEST(PageRules, RefusesItemsPastTheImageOrWithNegativeBits) {
  std::vector<uint8_t> image(4096, 0x33), before = image;
  std::string error;
  LIGHT_SWITCH_ITEM far = PageItem("FFFFh", "hex", "0", "16", "text");
  far.ByteOffset = "FFFh";  // byte 4095 and one past it
  EXPECT_FALSE(PatchLightSwitchItem(image.data(), 0, far, &error));
  EXPECT_NE(error.find("4095"), std::string::npos);
  far.BitLength = "8";
  EXPECT_TRUE(PatchLightSwitchItem(image.data(), 0, far, &error)) << error;
  EXPECT_EQ(image[4095], 0xFF);
  // Undoes the accepted 8-bit write so that the last comparison covers just the refusals.
  image = before;

  LIGHT_SWITCH_ITEM text = PageItem("ABCDEFGH", "str", "0", "64", "text");
  text.ByteOffset = "FFCh";
  EXPECT_FALSE(PatchLightSwitchItem(image.data(), 0, text, &error));
  LIGHT_SWITCH_ITEM bit = PageItem("Enable", "hex", "0", "1", "check", kOnOff);
  bit.ByteOffset = "FFFh";
  bit.BitOffset = "8";  // the byte behind 4095
  EXPECT_FALSE(PatchLightSwitchItem(image.data(), 0, bit, &error));
  // Bit -8 would mean byte 20Fh, which is inside the image; the negative offset is refused all the
  // same.
  LIGHT_SWITCH_ITEM negative = PageItem("1", "dec", "-8", "8", "text");
  EXPECT_FALSE(PatchLightSwitchItem(image.data(), kBase, negative, &error));
  EXPECT_EQ(image, before);
}

TEST(PageRules, RawValueOfTheShownLabel) {
  EXPECT_EQ(LightSwitchRawValue(PageItem("Enable", "hex", "0", "1", "check", kOnOff)), 1);
  EXPECT_EQ(LightSwitchRawValue(PageItem("Disable", "hex", "0", "1", "check", kOnOff)), 0);
  EXPECT_EQ(LightSwitchRawValue(PageItem("Gen7", "hex", "0", "4", "drop", kGen)), 7);
  // No match gives 0, the same result as a matched option whose raw value is 0, so callers cannot
  // tell the two apart from the return value.
  EXPECT_EQ(LightSwitchRawValue(PageItem("Gen3 ", "hex", "0", "4", "drop", kGen)), 0);  // labels compare exactly
  EXPECT_EQ(LightSwitchRawValue(PageItem("Twelve", "dec", "0", "8", "drop", {"5/Five", "12/Twelve"})), 12);
  // An option without "/" is all label: its raw part is empty.
  EXPECT_EQ(LightSwitchRawValue(PageItem("1Ah", "hex", "0", "8", "drop", {"1Ah"})), 0);
}

TEST(PageRules, UiTypeByContainedText) {
  EXPECT_EQ(LightSwitchUiType("check"), 0);
  // Holds both words; check is the one that decides.
  EXPECT_EQ(LightSwitchUiType("dropcheck"), 0);
  EXPECT_EQ(LightSwitchUiType("drop"), 1);
  EXPECT_EQ(LightSwitchUiType("textbox"), 2);
  EXPECT_EQ(LightSwitchUiType("0"), 3);
}

TEST(PageRules, OptionsAreCutToTheirSlots) {
  LIGHT_SWITCH_ITEM it;
  // Slot 31 is the last of 32 and keeps 255 characters. Index 32 is refused, and a declared count
  // of 40 is held to 32 when options are walked.
  EXPECT_TRUE(it.SetOption(31, std::string(300, 'x')));
  EXPECT_EQ(std::string(it.Options[31]).size(), 255u);
  EXPECT_FALSE(it.SetOption(32, "x"));
  it.OptionCount = "40";
  EXPECT_EQ(it.OptionsUsed(), 32);
}

}  // namespace
