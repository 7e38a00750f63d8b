// The main window's LightSwitch page as rows: its reader, the labels of check and drop
// items, the seven items of the configuration record, the text it saves and the image it
// patches from the rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/TestProcedure.h"
#include "foundation/Crc16.h"
#include "lightswitch/LightSwitchPageTable.h"

namespace {

// 0h is contained in 10h as text, which the label tests use to tell number matching from text
// matching. The group behind the CRC line would add a sixth row if reading went on past it.
const char kTable[] =
    "ZYR-4817LV-LS-V1.00,,,\r\n"
    "PCIe,4,200h,\r\n"
    "1,Maximum Link Speed,3h,hex,014h,0,4,drop,3,1h/Gen1,2h/Gen2,3h/Gen3,\r\n"
    "0,OutputUART,0h,hex,002h,0,1,check,2,1h/Enable,0h/Disable,\r\n"
    "1,Link Mode,10h,hex,016h,0,8,drop,2,0h/Zero,10h/Sixteen,\r\n"
    "1,Throttle Temperature,353,dec,002h,0,16,text,0,\r\n"
    "CRC,1234h,0000h,\r\n"
    "Ignored,1,000h,\r\n";

TestProcedureStruct Record() {
  TestProcedureStruct rec;
  // Every field starts at 0, so tests set just what they need. Clearing by memset requires the
  // struct to stay free of members with constructors.
  std::memset(&rec, 0, sizeof rec);
  return rec;
}

TEST(PageReader, RowsOfGroupsAndItemsUpToTheCrcLine) {
  const LightSwitchPageText t = ParseLightSwitchPageText(kTable, nullptr);
  ASSERT_TRUE(t.versionOk);
  EXPECT_EQ(t.version, "ZYR-4817LV-LS-V1.00");
  ASSERT_EQ(t.rows.size(), 5u);
  EXPECT_EQ(t.rows[0].Caption, "PCIe");
  EXPECT_EQ(t.rows[0].SubItems, (std::vector<std::string>{"", "", "4", "200h"}));
  EXPECT_TRUE(IsLightSwitchGroupRow(t.rows[0]));
  EXPECT_EQ(t.rows[1].Caption, "");
  EXPECT_EQ(t.rows[1].SubItems, (std::vector<std::string>{"Maximum Link Speed", "Gen3", "hex", "014h", "0", "4",
                                                          "drop", "3", "1h/Gen1", "2h/Gen2", "3h/Gen3"}));
  EXPECT_FALSE(IsLightSwitchGroupRow(t.rows[1]));
  EXPECT_EQ(t.rows[2].Sub(lsrow::kValue), "Disable");
  EXPECT_EQ(t.rows[2].Sub(lsrow::kName), "OutputUART") << "the state field is passed over";
  EXPECT_EQ(t.rows[4].Sub(lsrow::kValue), "353");
  EXPECT_TRUE(t.problems.empty());
}

TEST(PageReader, OnlyAZyrVersionIsTaken) {
  // The page wants ZYR- at the very start, dash included. The editor's reader is wider: it also
  // takes a plain 000-0000 header and ZYR without the dash. After a refused header the valid group
  // line below it must not give a row.
  for (const char* header : {"CUS-4817LV,,,\r\n", "000-0000 plain\r\n", "ZYR4817,,,\r\n", ",ZYR-,,\r\n", ""}) {
    SCOPED_TRACE(header);
    const LightSwitchPageText t = ParseLightSwitchPageText(std::string(header) + "PCIe,0,200h,\r\n", nullptr);
    EXPECT_FALSE(t.versionOk);
    EXPECT_TRUE(t.rows.empty());
  }
  EXPECT_TRUE(CheckLightSwitchVersion("ZYR-x,,,"));
}

TEST(PageReader, AnEmptyFieldKeepsItsPlace) {
  // The comma at the end closes the last field and does not open an empty sixth one, while the
  // empty third field is kept; dropping it would move dec into the value's place.
  EXPECT_EQ(SplitLightSwitchFields("1,Name,,dec,010h,\r\n"),
            (std::vector<std::string>{"1", "Name", "", "dec", "010h"}));
  EXPECT_EQ(SplitLightSwitchFields("a,b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitLightSwitchFields("\r\n").empty());
  const LightSwitchPageText t =
      ParseLightSwitchPageText("ZYR-1,,,\r\nT,1,100h,\r\n1,Empty Value,,dec,010h,0,8,text,0,\r\n", nullptr);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1].Sub(lsrow::kValue), "");
  EXPECT_EQ(t.rows[1].Sub(lsrow::kFormat), "dec");
  EXPECT_EQ(t.rows[1].Sub(lsrow::kBitLength), "8");
}

TEST(PageReader, ALongLineIsReadWholeSoItsOptionsSurviveASave) {
  std::string line = "1,Many,1h,hex,000h,0,8,drop,30,";
  // Gives a line of 2871 characters, far past the editor's limit of 1023. Labels repeat after 26
  // options, so 1 and 27 share one; the value saved as 1h shows that the earlier option is taken.
  for (int i = 0; i < 30; ++i) line += std::to_string(i) + "h/" + std::string(90, char('a' + i % 26)) + ",";
  ASSERT_GT(line.size(), 2047u);
  const LightSwitchPageText t = ParseLightSwitchPageText("ZYR-1,,,\r\nT,1,100h,\r\n" + line + "\r\n", nullptr);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1].SubItems.size(), size_t(lsrow::kFirstOption + 30));
  const std::string text = FormatLightSwitchPageCsv(t.version, t.rows, 0);
  EXPECT_NE(text.find(line + "\r\n"), std::string::npos);
}

TEST(PageReader, ALineWithoutFieldsIsReportedAndLoadingGoesOn) {
  // The editor's reader skips a blank line silently; here it leaves one entry in problems, and the
  // group after it still loads.
  const LightSwitchPageText t = ParseLightSwitchPageText("ZYR-1,,,\r\n\r\nT,0,100h,\r\n", nullptr);
  EXPECT_EQ(t.problems, std::vector<std::string>{"Parsing Big Item String Fail"});
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].Caption, "T");
}

TEST(PageReader, GroupLinesHaveFewerThanFiveFieldsInTheirFirst512Characters) {
  EXPECT_TRUE(IsLightSwitchGroupLine("Basic,3,000h,"));
  EXPECT_FALSE(IsLightSwitchGroupLine("1,a,b,c,d,"));
  // The commas come after character 512, so one field is counted and the line passes as a group
  // despite its six fields.
  EXPECT_TRUE(IsLightSwitchGroupLine(std::string(600, 'x') + ",1,2,3,4,5,"));
}

TEST(PageLabels, OptionsMatchTheValueAsANumberOfTheFormat) {
  const LightSwitchPageText t = ParseLightSwitchPageText(kTable, nullptr);
  const LightSwitchPageRow& mode = t.rows[3];
  // "0h" is inside "10h" as text, not as a number.
  EXPECT_EQ(mode.Sub(lsrow::kValue), "Sixteen");
  EXPECT_EQ(LightSwitchLabelForValue(mode, "0h"), "Zero");
  EXPECT_EQ(LightSwitchLabelForValue(mode, "7h"), "7h");          // names no option: stays
  EXPECT_EQ(LightSwitchLabelForValue(mode, "Sixteen"), "Sixteen");  // a label is no number
  EXPECT_EQ(LightSwitchLabelOfOption(mode, 1, "x"), "Sixteen");
  // Index 2 is one past the last option, so the fallback text comes back.
  EXPECT_EQ(LightSwitchLabelOfOption(mode, 2, "x"), "x");
}

TEST(PageMostUsed, SevenItemsShowAndStoreTheirRecordFields) {
  TestProcedureStruct rec = Record();
  // The record holds an index, not the shown number: speed index 2 is shown as 3h and lane index 2
  // as 4h. The remaining fields appear with their own number, as 3 does for ASPMSupport.
  rec.PCIeSpeedIndex = 2;
  rec.PCIeLaneIndex = 2;
  rec.EnOutputUART = 1;
  rec.EnThermalThrottle = 1;
  rec.ASPMSupport = 3;
  rec.ASPM_L1_1 = 0;
  rec.ASPM_L1_2 = 1;
  const struct {
    const char* name;
    const char* shown;
  } kCases[] = {{"Maximum Link Speed", "3h"},      {"PCIe Maximum Link Width", "4h"},
                {"OutputUART", "1h"},              {"Thermal throttle", "1h"},
                {"Active State Power Management Support", "3h"}, {"ASPM PM L1.1 Supported", "0h"},
                {"ASPM PM L1.2 Supported", "1h"}};
  for (const auto& c : kCases) {
    std::string text;
    EXPECT_TRUE(ApplyMostUsedCidValue(c.name, rec, &text)) << c.name;
    EXPECT_EQ(text, c.shown) << c.name;
  }
  std::string text = "kept";
  EXPECT_FALSE(ApplyMostUsedCidValue("PE Cycle", rec, &text));
  EXPECT_EQ(text, "kept");

  // With ShowMostUsedCID the speed row shows the option of 3h.
  const LightSwitchPageText t = ParseLightSwitchPageText(kTable, &rec);
  EXPECT_EQ(t.rows[1].Sub(lsrow::kValue), "Gen3");
  // The table has 0h for this item, which would show Disable, so Enable can come just from the
  // record.
  EXPECT_EQ(t.rows[2].Sub(lsrow::kValue), "Enable");

  // Stored: the option's index, or its raw number; a label of no option leaves the field.
  LIGHT_SWITCH_ITEM speed = LightSwitchItemOfRow(t.rows[1]);
  speed.Value = "Gen1";
  StoreMostUsedCidValue(speed, rec);
  EXPECT_EQ(rec.PCIeSpeedIndex, 0);
  LIGHT_SWITCH_ITEM uart = LightSwitchItemOfRow(t.rows[2]);
  uart.Value = "Disable";
  StoreMostUsedCidValue(uart, rec);
  // Disable is option 1 with raw value 0h; the stored 0 shows that this field takes the raw
  // number. Speed takes the index: Gen1 is raw 1h but stores 0.
  EXPECT_EQ(rec.EnOutputUART, 0);
  speed.Value = "Gen9";
  StoreMostUsedCidValue(speed, rec);
  EXPECT_EQ(rec.PCIeSpeedIndex, 0);
}

TEST(PageSave, RowsAreWrittenBackWithStateOneRawValuesAndACrcLine) {
  LightSwitchPageText t = ParseLightSwitchPageText(kTable, nullptr);
  t.rows[1].SubItems[lsrow::kValue] = "Gen2";
  t.rows[3].SubItems[lsrow::kValue] = "7h";  // a value no option names
  const std::string body =
      "ZYR-4817LV-LS-V1.00,,,\r\n"
      "PCIe,4,200h,\r\n"
      "1,Maximum Link Speed,2h,hex,014h,0,4,drop,3,1h/Gen1,2h/Gen2,3h/Gen3,\r\n"
      "1,OutputUART,0h,hex,002h,0,1,check,2,1h/Enable,0h/Disable,\r\n"
      "1,Link Mode,7h,hex,016h,0,8,drop,2,0h/Zero,10h/Sixteen,\r\n"
      "1,Throttle Temperature,353,dec,002h,0,16,text,0,\r\n";
  char crc[32];
  std::snprintf(crc, sizeof crc, "CRC,%04Xh,ABCDh,\r\n", Crc16(body.data(), body.size()));
  EXPECT_EQ(FormatLightSwitchPageCsv(t.version, t.rows, 0xABCD), body + crc);

  TestProcedureStruct rec = Record();
  rec.PCIeSpeedIndex = 9;
  StoreMostUsedCidValues(t.rows, rec);
  EXPECT_EQ(rec.PCIeSpeedIndex, 1);
}

TEST(PageSave, ADecimalDropIsWrittenAsItsDecimalRawValue) {
  const LightSwitchPageText t =
      ParseLightSwitchPageText("ZYR-1,,,\r\nT,1,100h,\r\n1,Mode,12,dec,000h,0,8,drop,2,5/Five,12/Twelve,\r\n", nullptr);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1].Sub(lsrow::kValue), "Twelve");
  const std::string text = FormatLightSwitchPageCsv(t.version, t.rows, 0);
  // The raw value follows the item's format: 12 without an h, where a hex item would have the
  // suffix.
  EXPECT_NE(text.find("\r\n1,Mode,12,dec,"), std::string::npos) << text;
}

// The rows patched into an image: each item at the offset of the group row above it.
struct BuildCase {
  const char* name;
  const char* item;  // an item line of the page's table at group offset 100h
  // Group offset 100h and item offset 010h make 110h, the address the test subtracts from each
  // changed byte.
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // changed bytes from 100h + 10h
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class PageBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(PageBuild, PlacesTheItemByThePageRule) {
  const BuildCase& c = GetParam();
  // The empty group First at 000h stands ahead of T, so an item placed by the first group instead
  // of the nearest one above it would land 100h too low.
  const LightSwitchPageText t =
      ParseLightSwitchPageText(std::string("ZYR-1,,,\r\nFirst,0,000h,\r\nT,1,100h,\r\n") + c.item + "\r\n", nullptr);
  ASSERT_EQ(t.rows.size(), 3u);
  std::vector<uint8_t> image(4096, 0);
  std::string error;
  ASSERT_TRUE(PatchLightSwitchRows(image.data(), t.rows, &error)) << error;
  std::vector<std::pair<uint32_t, uint8_t>> changed;
  // Bytes 32 to 35 are not left out here, so a CRC stored by PatchLightSwitchRows would show up as
  // an unexpected change.
  for (uint32_t i = 0; i < image.size(); ++i)
    if (image[i] != 0) changed.emplace_back(i - 0x110, image[i]);
  EXPECT_EQ(changed, c.bytes);
}

// The values 3h and Fh in the last cases name no option, so the row keeps them as numbers and they
// are cut to the field: 3h in one bit is 1, at bit 2 04h; Fh in two bits is 3, at bit 1 06h; 255
// in three bits is 7, at bit 4 70h. Bit 16 of a wide field means two bytes further on, so 1234h
// starts at offset 2.
INSTANTIATE_TEST_SUITE_P(
    Placement, PageBuild,
    ::testing::Values(
        BuildCase{"HexDropBit6Width3Raw7", "1,D,7h,hex,010h,6,3,drop,1,7h/Seven,", {{0, 0xC0}}},
        BuildCase{"HexTextBit8Width12", "1,T,ABCh,hex,010h,8,12,text,0,", {{1, 0xBC}, {2, 0x0A}}},
        BuildCase{"HexTextBit0Width12", "1,T,ABCh,hex,010h,0,12,text,0,", {{0, 0xBC}}},
        BuildCase{"DecTextBit16Width16", "1,T,4660,dec,010h,16,16,text,0,", {{2, 0x34}, {3, 0x12}}},
        BuildCase{"StrWidth64", "1,S,ABC,str,010h,0,64,text,0,",
                  {{0, 'A'}, {1, 'B'}, {2, 'C'}, {3, ' '}, {4, ' '}, {5, ' '}, {6, ' '}, {7, ' '}}},
        BuildCase{"HexCheckBit10", "1,C,1h,hex,010h,10,1,check,2,1h/Enable,0h/Disable,", {{1, 0x04}}},
        // A value wider than its bit or field sets none of its neighbours.
        BuildCase{"CheckValueTakenToOneBit", "1,C,3h,hex,010h,2,1,check,2,1h/Enable,0h/Disable,", {{0, 0x04}}},
        BuildCase{"DropValueTakenToItsWidth", "1,D,Fh,hex,010h,1,2,drop,1,1h/One,", {{0, 0x06}}},
        BuildCase{"DecNarrowTakenToItsWidth", "1,N,255,dec,010h,4,3,text,0,", {{0, 0x70}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageBuildRows, AnItemPastTheImageIsRefused) {
  // FF0h + 00Fh is 4095, the last byte, and 16 bits need one more. The error has to name the item.
  const LightSwitchPageText t =
      ParseLightSwitchPageText("ZYR-1,,,\r\nT,1,FF0h,\r\n1,Wide,1h,hex,00Fh,0,16,text,0,\r\n", nullptr);
  std::vector<uint8_t> image(4096, 0);
  std::string error;
  EXPECT_FALSE(PatchLightSwitchRows(image.data(), t.rows, &error));
  EXPECT_NE(error.find("Wide"), std::string::npos) << error;
}

}  // namespace
