#include "lightswitch/LightSwitchPageTable.h"

#include <cstdio>
#include <cstring>

#include "config/TestProcedure.h"
#include "foundation/Crc16.h"
#include "foundation/TextUtils.h"

namespace {

std::string Fmt(const char* fmt, auto... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
bool IsHexFormat(const std::string& format) { return Contains(format, "hex"); }

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The declared count is limited to the options the row really holds, so loops over it stay inside
// SubItems: a count of "5" in a row of 11 sub-items gives 3, as options start at 8. A row too
// short to reach the options gives 0.
int OptionCountOf(const LightSwitchPageRow& row) {
  const std::string count = row.Sub(lsrow::kOptionCount);
  const int n = SignedDecTextToInt(count.c_str(), 3);
  const int present = static_cast<int>(row.SubItems.size()) - lsrow::kFirstOption;
  if (n < 0 || present < 0) return 0;
  return n < present ? n : present;
}

// The seven items: which record field, and how it is shown and stored.
enum class Shown { Plus1, PowerOf2, Plain };
// Plus1 shows a stored 3 as 4h, and PowerOf2 shows a stored 4 as 10h. With storeIndex the field
// takes the position of the chosen option in the item's list, so those lists must run in the order
// of the record's index values.
struct MostUsed {
  const char* name;
  int32_t TestProcedureStruct::*field;
  Shown shown;
  bool storeIndex;  // else the option's raw number
};
constexpr MostUsed kMostUsed[] = {
    {"Maximum Link Speed", &TestProcedureStruct::PCIeSpeedIndex, Shown::Plus1, true},
    {"Maximum Link Width", &TestProcedureStruct::PCIeLaneIndex, Shown::PowerOf2, true},
    {"OutputUART", &TestProcedureStruct::EnOutputUART, Shown::Plain, false},
    {"Thermal throttle", &TestProcedureStruct::EnThermalThrottle, Shown::Plain, false},
    {"Active State Power Management Support", &TestProcedureStruct::ASPMSupport, Shown::Plain, true},
    {"ASPM PM L1.1 Supported", &TestProcedureStruct::ASPM_L1_1, Shown::Plain, false},
    {"ASPM PM L1.2 Supported", &TestProcedureStruct::ASPM_L1_2, Shown::Plain, false},
};

// The match is by part of the name, so an item name with text around it is still found; the first
// entry that fits wins.
const MostUsed* MostUsedOf(const std::string& itemName) {
  for (const MostUsed& m : kMostUsed)
    if (Contains(itemName, m.name)) return &m;
  return nullptr;
}

// The record is packed: its 32-bit fields may sit at any address, so they are copied as
// bytes, never loaded or stored as aligned values.
int32_t FieldOf(const TestProcedureStruct& rec, int32_t TestProcedureStruct::*field) {
  int32_t v = 0;
  std::memcpy(&v, &(rec.*field), sizeof v);
  return v;
}

void SetField(TestProcedureStruct& rec, int32_t TestProcedureStruct::*field, int32_t v) {
  std::memcpy(&(rec.*field), &v, sizeof v);
}

}  // namespace

std::string LightSwitchPageRow::Sub(int index) const {
  return index >= 0 && index < static_cast<int>(SubItems.size()) ? SubItems[static_cast<size_t>(index)]
                                                                  : std::string();
}

bool IsLightSwitchGroupRow(const LightSwitchPageRow& row) {
  return row.Sub(lsrow::kName).empty() && row.Sub(lsrow::kValue).empty();
}

// The line "a,,b," gives "a", "" and "b".
std::vector<std::string> SplitLightSwitchFields(const std::string& line) {
  const std::string text = WithoutLineEnd(line);
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      if (start < text.size()) fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

bool IsLightSwitchGroupLine(const std::string& line) { return SplitLightSwitchFields(line.substr(0, 512)).size() < 5; }

bool CheckLightSwitchVersion(const std::string& firstLine) {
  const std::vector<std::string> fields = SplitLightSwitchFields(firstLine.substr(0, 1023));
  return !fields.empty() && fields[0].compare(0, 4, "ZYR-") == 0;
}

bool LightSwitchNumberOf(const std::string& text, bool hex, uint64_t* value) {
  std::string digits = text;
  if (hex && !digits.empty() && digits.back() == 'h') digits.pop_back();
  // The length limits keep the sum within 64 bits: 16 hexadecimal digits fill it exactly, and the
  // largest number of 19 decimal digits is still below 2^64. A lone "h" has no digits left and is
  // refused; *value stays untouched on every failure.
  if (digits.empty() || digits.size() > (hex ? 16u : 19u)) return false;
  uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

std::string LightSwitchLabelForValue(const LightSwitchPageRow& row, const std::string& value) {
  const bool hex = IsHexFormat(row.Sub(lsrow::kFormat));
  uint64_t wanted = 0;
  if (!LightSwitchNumberOf(value, hex, &wanted)) return value;
  for (int i = 0; i < OptionCountOf(row); ++i) {
    const std::string option = row.Sub(lsrow::kFirstOption + i);
    uint64_t raw = 0;
    // A number compares as a number: "0h" does not name the value "10h".
    if (LightSwitchNumberOf(TextBeforeSlash(option), hex, &raw) && raw == wanted) return TextAfterSlash(option);
  }
  return value;
}

std::string LightSwitchLabelOfOption(const LightSwitchPageRow& row, uint32_t index, const std::string& fallback) {
  if (index >= static_cast<uint32_t>(OptionCountOf(row))) return fallback;
  return TextAfterSlash(row.Sub(lsrow::kFirstOption + static_cast<int>(index)));
}

LIGHT_SWITCH_ITEM LightSwitchItemOfRow(const LightSwitchPageRow& row) {
  LIGHT_SWITCH_ITEM item;
  item.Name = row.Sub(lsrow::kName);
  item.Value = row.Sub(lsrow::kValue);
  item.Format = row.Sub(lsrow::kFormat);
  item.ByteOffset = row.Sub(lsrow::kByteOffset);
  item.BitOffset = row.Sub(lsrow::kBitOffset);
  item.BitLength = row.Sub(lsrow::kBitLength);
  item.UiType = row.Sub(lsrow::kKind);
  item.OptionCount = row.Sub(lsrow::kOptionCount);
  // Only the item is limited to 32 options; the row keeps the rest, and the saved text takes its
  // options from the row.
  for (int i = 0; i < OptionCountOf(row) && i < kLsPageMaxOptions; ++i)
    item.SetOption(i, row.Sub(lsrow::kFirstOption + i));
  return item;
}

bool ApplyMostUsedCidValue(const std::string& itemName, const TestProcedureStruct& rec, std::string* text) {
  const MostUsed* m = MostUsedOf(itemName);
  if (!m) return false;
  const int32_t field = FieldOf(rec, m->field);
  uint32_t shown = static_cast<uint32_t>(field);
  if (m->shown == Shown::Plus1) shown = static_cast<uint32_t>(field + 1);
  if (m->shown == Shown::PowerOf2) shown = field >= 0 && field < 8 ? (1u << field) & 0xFF : 0;
  if (text) *text = Fmt("%xh", shown);
  return true;
}

void StoreMostUsedCidValue(const LIGHT_SWITCH_ITEM& item, TestProcedureStruct& rec) {
  const MostUsed* m = MostUsedOf(item.Name);
  if (!m) return;
  for (int i = 0; i < item.OptionsUsed(); ++i) {
    const std::string option = item.Options[i];
    if (TextAfterSlash(option) != item.Value) continue;
    // The raw number: the option in front of its "h", hexadecimal.
    SetField(rec, m->field, m->storeIndex ? i : static_cast<int32_t>(HexTextToInt(option.c_str(), kLsPageOptionSize)));
    return;
  }
}

LightSwitchPageText ParseLightSwitchPageText(const std::string& text, const TestProcedureStruct* mostUsed) {
  LightSwitchPageText out;
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(WithoutLineEnd(text.substr(start, end - start)));
    start = end + 1;
  }
  if (lines.empty() || !CheckLightSwitchVersion(lines[0])) return out;
  out.versionOk = true;
  out.version = SplitLightSwitchFields(lines[0])[0];

  for (size_t n = 1; n < lines.size(); ++n) {
    // A line is read whole, however long: a cut one would lose its options at the next save.
    const std::string& line = lines[n];
    if (line.compare(0, 3, "CRC") == 0) break;
    const std::vector<std::string> f = SplitLightSwitchFields(line);
    LightSwitchPageRow row;
    if (IsLightSwitchGroupLine(line)) {
      if (f.empty()) {
        out.problems.push_back("Parsing Big Item String Fail");
        continue;
      }
      row.Caption = f[0];
      row.SubItems = {"", "", f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : ""};
      out.rows.push_back(std::move(row));
      continue;
    }
    // The state field is passed over (a save writes every item shown); the rest are the
    // sub-items in their order.
    row.SubItems.assign(f.begin() + 1, f.begin() + (f.size() < 9 ? f.size() : 9));
    const int count = SignedDecTextToInt(row.Sub(lsrow::kOptionCount).c_str(), 3);
    for (int i = 0; i < count && static_cast<size_t>(9 + i) < f.size(); ++i) row.SubItems.push_back(f[9 + i]);
    std::string value = row.Sub(lsrow::kValue);
    if (mostUsed) (void)ApplyMostUsedCidValue(row.Sub(lsrow::kName), *mostUsed, &value);
    const int kind = LightSwitchUiType(row.Sub(lsrow::kKind));
    if (kind == 0 || kind == 1) value = LightSwitchLabelForValue(row, value);
    if (row.SubItems.size() > lsrow::kValue) row.SubItems[lsrow::kValue] = value;
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::string FormatLightSwitchPageCsv(const std::string& version, const std::vector<LightSwitchPageRow>& rows,
                                     uint16_t imageCrc) {
  std::string out = version + ",,,\r\n";
  for (const LightSwitchPageRow& row : rows) {
    if (IsLightSwitchGroupRow(row)) {
      out += row.Caption + "," + row.Sub(lsrow::kGroupCount) + "," + row.Sub(lsrow::kGroupOffset) + ",\r\n";
      continue;
    }
    const LIGHT_SWITCH_ITEM item = LightSwitchItemOfRow(row);
    out += "1," + item.Name + ",";
    if (LightSwitchUiType(item.UiType) == 2)
      out += item.Value + ",";
    else if (IsHexFormat(item.Format))
      out += Fmt("%Xh,", static_cast<uint32_t>(LightSwitchRawValue(item)));
    else
      out += Fmt("%d,", LightSwitchRawValue(item));
    for (int i = lsrow::kFormat; i < static_cast<int>(row.SubItems.size()); ++i) out += row.SubItems[size_t(i)] + ",";
    out += "\r\n";
  }
  // The text CRC covers every byte in front of the CRC line, as stored.
  out += Fmt("CRC,%04Xh,%04Xh,", Crc16(out.data(), out.size()), imageCrc) + "\r\n";
  return out;
}

void StoreMostUsedCidValues(const std::vector<LightSwitchPageRow>& rows, TestProcedureStruct& rec) {
  for (const LightSwitchPageRow& row : rows)
    if (!IsLightSwitchGroupRow(row)) StoreMostUsedCidValue(LightSwitchItemOfRow(row), rec);
}

bool PatchLightSwitchRows(uint8_t* image, const std::vector<LightSwitchPageRow>& rows, std::string* error) {
  // Items in front of the first group row are placed from offset 0. A group offset of 200h makes
  // 512 the base for the items up to the next group row.
  uint32_t base = 0;
  for (const LightSwitchPageRow& row : rows) {
    if (IsLightSwitchGroupRow(row)) {
      const std::string offset = StripHexSuffix(row.Sub(lsrow::kGroupOffset));
      base = HexTextToInt(offset.c_str(), static_cast<int>(offset.size()));
      continue;
    }
    if (!PatchLightSwitchItem(image, base, LightSwitchItemOfRow(row), error)) return false;
  }
  return true;
}
