#pragma once
// The main window's LightSwitch page as rows: the page's reader of a configuration's
// table (Config\<name>_LightSwitch.csv), the labels it shows for check and drop items,
// the seven items it takes from and gives back to the configuration record, and the text
// it saves. The window (LightSwitchPage.h) keeps the rows in its list; these routines
// hold no state.
#include <cstdint>
#include <string>
#include <vector>

#include "lightswitch/LightSwitchPageRules.h"

struct TestProcedureStruct;

// Sub-items of a row. A group row (a table) has the name as caption and the sub-items
// empty, empty, item count, table offset; an item row an empty caption and the rest.
namespace lsrow {
inline constexpr int kName = 0;
inline constexpr int kValue = 1;  // the label shown for check and drop items
inline constexpr int kFormat = 2;
inline constexpr int kByteOffset = 3;
inline constexpr int kBitOffset = 4;
inline constexpr int kBitLength = 5;
inline constexpr int kKind = 6;
inline constexpr int kOptionCount = 7;
inline constexpr int kFirstOption = 8;
inline constexpr int kGroupCount = 2;
inline constexpr int kGroupOffset = 3;
}  // namespace lsrow

struct LightSwitchPageRow {
  std::string Caption;
  std::vector<std::string> SubItems;

  std::string Sub(int index) const;  // "" past the end
};

// Name and value both empty.
bool IsLightSwitchGroupRow(const LightSwitchPageRow& row);

// The fields of a line between its commas; an empty field keeps its place. The piece
// behind the last comma counts only when it is not empty (lines end with a comma).
std::vector<std::string> SplitLightSwitchFields(const std::string& line);
// Fewer than five fields within the first 512 characters.
bool IsLightSwitchGroupLine(const std::string& line);
// The first field begins with "ZYR-".
bool CheckLightSwitchVersion(const std::string& firstLine);

// The value text of a number in the item's format: "%Xh" for a format containing "hex",
// else decimal. Strict: the whole text must be the number (hexadecimal with an optional
// trailing "h"); false otherwise.
bool LightSwitchNumberOf(const std::string& text, bool hex, uint64_t* value);
// The label of the first option whose raw part is the same number as `value` in the
// item's format; `value` itself when none is, or when it is no number.
std::string LightSwitchLabelForValue(const LightSwitchPageRow& row, const std::string& value);
// The label of option `index` (from 0); `fallback` when the item has no such option.
std::string LightSwitchLabelOfOption(const LightSwitchPageRow& row, uint32_t index, const std::string& fallback);

// The item as the page's dialogs and patcher take it: the row's texts and its first 32
// options (each cut to 255 characters).
LIGHT_SWITCH_ITEM LightSwitchItemOfRow(const LightSwitchPageRow& row);

// The seven items the page shows from the configuration record (ShowMostUsedCID): true and
// the value text ("%xh") for them, false for every other name.
bool ApplyMostUsedCidValue(const std::string& itemName, const TestProcedureStruct& rec, std::string* text);
// Writes one of the seven items back into the record: the option whose label is the
// item's value gives its index or its raw number; no such option leaves the field.
void StoreMostUsedCidValue(const LIGHT_SWITCH_ITEM& item, TestProcedureStruct& rec);

// What reading a table gave.
struct LightSwitchPageText {
  bool versionOk = false;
  std::string version;  // the first field of the first line
  std::vector<LightSwitchPageRow> rows;
  std::vector<std::string> problems;  // the boxes to show, in order
};
// Reads the table's text (lines up to the first one beginning "CRC"). With `mostUsed`
// the seven items show that record's values instead of the file's.
LightSwitchPageText ParseLightSwitchPageText(const std::string& text, const TestProcedureStruct* mostUsed);

// The table as the page saves it: the header, every row, then the CRC line with the text
// CRC and `imageCrc`.
std::string FormatLightSwitchPageCsv(const std::string& version, const std::vector<LightSwitchPageRow>& rows,
                                     uint16_t imageCrc);
// StoreMostUsedCidValue for every item row.
void StoreMostUsedCidValues(const std::vector<LightSwitchPageRow>& rows, TestProcedureStruct& rec);

// The parameter image from the rows: every item patched at the offset of the group row
// above it. False, with the item named in *error, when one is refused; the image is then
// as far as it got (the caller writes nothing).
bool PatchLightSwitchRows(uint8_t* image, const std::vector<LightSwitchPageRow>& rows, std::string* error);
