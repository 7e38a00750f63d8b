/*
 * Turns a comma-separated LightSwitch table into a LIGHT_SWITCH_DOC, turns the document back into
 * text, and writes the item values as bits into a binary image. Reading goes line by line: a
 * header line switches parsing on, a table line opens a table, and the item lines after it fill
 * that table. Patching first checks that all items fit and only then writes, and it finishes by
 * sealing the image with a CRC. That CRC is also put in the low half of the document's Crc, which
 * the text output prints, so the image has to be patched before the table is written if the two
 * are to agree.
 */
#include "lightswitch/LightSwitchFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/Crc16.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace {

// The first pass tries a stack buffer; snprintf returns the full length needed, so longer text is
// formatted again into a string of exactly that size plus one for the terminator, which is then
// cut off. A formatting error yields an empty string.
std::string Fmt(const char* fmt, auto... args) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns false in every case so that callers can report and leave in one statement; `error` may
// be null.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Positions of every comma of a line.
std::vector<size_t> CommaPositions(const std::string& line) {
  std::vector<size_t> out;
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == ',') out.push_back(i);
  return out;
}

// Both positions are commas and neither is part of the result, so `from` must be smaller than
// `to`. Neighbouring commas, such as 3 and 4, give an empty field.
std::string Between(const std::string& line, size_t from, size_t to) {
  return line.substr(from + 1, to - from - 1);
}

// The line without its line end (CR LF, LF or a lone CR).
std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Only a dot behind the last slash counts as an extension: "LS\t.csv" becomes "LS\t.bin", but
// "a.b\t" becomes "a.b\t.bin" because its dot belongs to the folder.
std::string BinPathFor(const std::string& csvPath) {
  size_t slash = csvPath.find_last_of("\\/");
  size_t dot = csvPath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return csvPath + ".bin";
  return csvPath.substr(0, dot) + ".bin";
}

std::string BareName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Splits the file into lines the way a line reader sees them (each with its line end).
std::vector<std::string> SplitLines(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (uint8_t b : bytes) {
    cur.push_back(static_cast<char>(b));
    if (b == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
    }
  }
  // A last line without a line end still counts. No entry is ever empty, which lets the reader
  // look at line[0] without a check.
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

// The caller has made sure that the line starts with one digit and a comma. The nine fixed fields
// each end in a comma, and every option adds one more, so an item with 2 options needs 11 commas.
bool ReadItemLine(const std::string& line, LIGHT_SWITCH_EDIT_ITEM& item, const std::string& table,
                  std::string* error) {
  std::vector<size_t> c = CommaPositions(line);
  if (c.size() < 9) return Fail(error, "Item line with fewer than 9 fields in table " + table + ": " +
                                           WithoutLineEnd(line));
  // Clears what an earlier table left here, above all options beyond the new count.
  item = LIGHT_SWITCH_EDIT_ITEM{};
  item.State = line[0] - '0';
  item.Name = Between(line, c[0], c[1]);
  item.Value = Between(line, c[1], c[2]);
  item.Format = Between(line, c[2], c[3]);
  item.ByteOffset = HexTextToInt(line.c_str() + c[3] + 1, 4);
  item.BitOffset = static_cast<uint32_t>(SignedDecTextToInt(line.c_str() + c[4] + 1, 2));
  item.BitWidth = static_cast<uint32_t>(SignedDecTextToInt(line.c_str() + c[5] + 1, 4));
  item.Kind = Between(line, c[6], c[7]);
  int32_t options = SignedDecTextToInt(line.c_str() + c[7] + 1, 4);
  // The sign is tested before the cast, and the limit before the loop below uses the count as an
  // index into Options.
  if (options < 0 || static_cast<uint32_t>(options) > kLsMaxOptions)
    return Fail(error, Fmt("Item %s of table %s has %d options, at most %u are allowed", item.Name.c_str(),
                           table.c_str(), options, kLsMaxOptions));
  item.OptionCount = static_cast<uint32_t>(options);
  if (c.size() < item.OptionCount + 9)
    return Fail(error, Fmt("Item %s of table %s gives %u options but holds fewer", item.Name.c_str(),
                           table.c_str(), item.OptionCount));
  // Option i lies between commas i + 8 and i + 9; comma 8 is the one that closes the count.
  for (uint32_t i = 0; i < item.OptionCount; ++i) {
    std::string opt = Between(line, c[i + 8], c[i + 9]);
    if (opt.size() > kLsMaxOptionText)
      return Fail(error, Fmt("Option %u of item %s is longer than %u characters", i, item.Name.c_str(),
                             kLsMaxOptionText));
    item.Options[i] = std::move(opt);
  }
  return true;
}

}  // namespace

// The tables keep their old contents; a TableCount of 0 is what marks them as not in use.
void ResetLightSwitchDoc(LIGHT_SWITCH_DOC* doc) {
  if (!doc) return;
  doc->TableCount = 0;
  doc->Path.clear();
  doc->Header.clear();
}

// A missing image beside the table only brings up a message box, and reading goes on. The document
// is reset before the file is opened, so a failed read does not bring back its former tables.
bool ReadLightSwitchCsv(const std::string& path, LIGHT_SWITCH_DOC* doc, std::string* error, TForm* editor) {
  if (error) error->clear();
  if (!doc) return Fail(error, "No document");
  const std::string binPath = BinPathFor(path);
  if (!plat::IsRegularFile(plat::ResolvePath(binPath))) ShowEditorErrorBox(editor, BareName(path) + ".bin not found");

  ResetLightSwitchDoc(doc);
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(plat::ResolvePath(path), bytes)) return Fail(error, "Cannot open " + path);
  const std::vector<std::string> lines = SplitLines(bytes);

  bool headerSeen = false;
  int tables = 0;          // tables begun
  uint32_t itemIndex = 0;  // next item of the current table
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    // A line end of CR LF counts as one character, as a text-mode reader sees it.
    size_t chars = line.size() - (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0 ? 1 : 0);
    // Lines in front of the header are ignored whatever their length.
    if (chars > kLsMaxEditorLine && headerSeen) {
      ResetLightSwitchDoc(doc);
      return Fail(error, Fmt("Line %zu is longer than %u characters", n + 1, kLsMaxEditorLine));
    }
    if (line.compare(0, 3, "ZYR") == 0 || line.compare(0, 3, "CUS") == 0) {
      headerSeen = true;
      doc->HeaderKind = kLsHeaderVersion;
      // Keeps the text in front of the first comma; without a comma, find returns npos and the
      // whole line is taken.
      doc->Header = WithoutLineEnd(line.substr(0, line.find(',')));
      continue;
    }
    if (line.compare(0, 8, "000-0000") == 0) {
      headerSeen = true;
      doc->HeaderKind = kLsHeaderPlain;
      doc->Header = WithoutLineEnd(line);
      // Advancing `n` here consumes the lines that follow, so they are never parsed as tables or
      // items. Where the file ends early, the rest stay empty.
      for (auto& extra : doc->HeaderLines) {
        extra.clear();
        if (n + 1 < lines.size()) extra = WithoutLineEnd(lines[++n]);
      }
      continue;
    }
    if (!headerSeen) continue;

    // A single digit followed by a comma marks an item, so this test must come before the table
    // branch, which would take the line as a table named by that digit.
    if (line.size() >= 2 && line[0] >= '0' && line[0] <= '9' && line[1] == ',') {
      if (tables == 0) continue;
      LIGHT_SWITCH_TABLE& t = doc->Tables[tables - 1];
      // Item lines beyond the count announced by the table line are skipped.
      if (itemIndex >= t.ItemCount) continue;
      if (!ReadItemLine(line, t.Items[itemIndex], t.Name, error)) {
        ResetLightSwitchDoc(doc);
        return false;
      }
      ++itemIndex;
      continue;
    }
    if (line.compare(0, 3, "CRC") == 0) {
      std::vector<size_t> c = CommaPositions(line);
      if (c.size() < 2) {
        ResetLightSwitchDoc(doc);
        return Fail(error, "CRC line without its two values");
      }
      uint32_t imageCrc = HexTextToInt(line.c_str() + c[1] + 1, 4);
      uint32_t textCrc = HexTextToInt(line.c_str() + c[0] + 1, 4);
      // The text CRC goes in the upper half and the image CRC in the lower: "CRC,1234h,ABCDh,"
      // gives 1234ABCDh.
      doc->Crc = (textCrc << 16) | (imageCrc & 0xFFFF);
      continue;
    }
    if (line[0] == '\r' || line[0] == '\n') continue;

    std::vector<size_t> c = CommaPositions(line);
    // With two commas present, c[1] is below 2 only when the line starts with ",,", so that name
    // and count are both empty.
    if (c.size() < 2 || c[1] < 2) {
      ResetLightSwitchDoc(doc);
      return Fail(error, "Table line without name, item count and offset: " + WithoutLineEnd(line));
    }
    if (static_cast<uint32_t>(tables) >= kLsMaxTables) {
      ResetLightSwitchDoc(doc);
      return Fail(error, Fmt("More than %u tables", kLsMaxTables));
    }
    LIGHT_SWITCH_TABLE& t = doc->Tables[tables];
    t.Name = line.substr(0, c[0]);
    int32_t count = SignedDecTextToInt(line.c_str() + c[0] + 1, 4);
    if (count < 0 || static_cast<uint32_t>(count) > kLsMaxItems) {
      ResetLightSwitchDoc(doc);
      return Fail(error, Fmt("Table %s has %d items, at most %u are allowed", t.Name.c_str(), count, kLsMaxItems));
    }
    t.ItemCount = static_cast<uint32_t>(count);
    t.Offset = HexTextToInt(line.c_str() + c[1] + 1, 4);
    // If fewer item lines follow than announced, the remaining items hold defaults and not those
    // of a table read earlier.
    for (auto& item : t.Items) item = LIGHT_SWITCH_EDIT_ITEM{};
    ++tables;
    itemIndex = 0;
  }
  if (tables == 0) return Fail(error, "No table in " + path);
  // Set only after the last line, so the count stays 0 while reading is under way.
  doc->TableCount = static_cast<uint32_t>(tables);
  doc->Path = path;
  return true;
}

// Writes the layout that ReadLightSwitchCsv parses. Offsets get at least three hex digits and an
// "h", so 5 becomes "005h". A document with the plain header gets no CRC line.
std::string FormatLightSwitchCsv(const LIGHT_SWITCH_DOC& doc) {
  std::string out;
  if (doc.HeaderKind == kLsHeaderPlain) {
    out += doc.Header + "\r\n";
    for (const auto& extra : doc.HeaderLines) out += extra + "\r\n";
  } else {
    out += doc.Header + ",,,\r\n";
  }
  const uint32_t tables = doc.TableCount < kLsMaxTables ? doc.TableCount : kLsMaxTables;
  for (uint32_t t = 0; t < tables; ++t) {
    const LIGHT_SWITCH_TABLE& table = doc.Tables[t];
    out += Fmt("%s,%d,%03Xh,", table.Name.c_str(), static_cast<int>(table.ItemCount), table.Offset) + "\r\n";
    const uint32_t items = table.ItemCount < kLsMaxItems ? table.ItemCount : kLsMaxItems;
    for (uint32_t i = 0; i < items; ++i) {
      const LIGHT_SWITCH_EDIT_ITEM& it = table.Items[i];
      out += Fmt("%d,%s,%s,%s,%03Xh,%d,%d,%s,%d,", it.State, it.Name.c_str(), it.Value.c_str(), it.Format.c_str(),
                 it.ByteOffset, static_cast<int>(it.BitOffset), static_cast<int>(it.BitWidth), it.Kind.c_str(),
                 static_cast<int>(it.OptionCount));
      const uint32_t options = it.OptionCount < kLsMaxOptions ? it.OptionCount : kLsMaxOptions;
      // The comma after the last option is needed too, because ReadItemLine finds each option by
      // the comma that closes it.
      for (uint32_t o = 0; o < options; ++o) out += it.Options[o] + ",";
      out += "\r\n";
    }
  }
  if (doc.HeaderKind != kLsHeaderPlain) {
    // The text CRC covers every byte in front of the CRC line, as stored.
    const uint16_t textCrc = Crc16(out.data(), out.size());
    // The text CRC is computed afresh and the upper half of doc.Crc is not used; the image CRC
    // comes from the lower half.
    out += Fmt("CRC,%04Xh,%04Xh,", textCrc, doc.Crc & 0xFFFF) + "\r\n";
  }
  return out;
}

bool WriteLightSwitchCsv(const std::string& path, const LIGHT_SWITCH_DOC* doc) {
  if (!doc) return false;
  const std::string text = FormatLightSwitchCsv(*doc);
  return plat::WriteFileReplace(plat::ResolvePath(path), text.data(), text.size());
}

namespace {

// A format may be given by its name or by its digit.
bool IsFormat(const std::string& f, const char* name, const char* code) { return f == name || f == code; }

// First and one-past-last byte an item changes, for the bounds check.
struct Span {
  uint64_t first = 0;
  uint64_t end = 0;  // first == end: nothing is written
};

// Must match what ApplyLightSwitchToImage writes, since its bounds check rests on this result.
// Text covers the shorter of field and value: width 32 with "AB" gives 2 bytes. For numbers, bit
// offset 6 and width 4 reach bits 6 to 9, hence 2 bytes from p.
Span ItemSpan(const LIGHT_SWITCH_EDIT_ITEM& it, uint64_t p) {
  if (IsFormat(it.Format, "str", "2")) {
    uint64_t n = it.BitWidth / 8;
    if (it.Value.size() < n) n = it.Value.size();
    return {p, p + n};
  }
  if (IsFormat(it.Format, "hex", "1") || IsFormat(it.Format, "dec", "0")) {
    uint64_t lo = it.BitOffset;
    // Added in 64 bits so that a huge offset, such as one read from "-1", cannot wrap round to a
    // small end; it then yields an empty span.
    uint64_t hi = static_cast<uint64_t>(it.BitOffset) + it.BitWidth;  // one past the last bit
    if (hi > 64) hi = 64;
    if (lo >= hi) return {p, p};
    return {p + lo / 8, p + (hi - 1) / 8 + 1};
  }
  return {p, p};
}

}  // namespace

// A null document or image, or a document without tables, counts as success and changes nothing.
// If an item does not fit, the image is left untouched.
bool ApplyLightSwitchToImage(LIGHT_SWITCH_DOC* doc, uint8_t* image, std::string* error) {
  if (error) error->clear();
  if (!doc || !image || doc->TableCount == 0) return true;
  const uint32_t tables = doc->TableCount < kLsMaxTables ? doc->TableCount : kLsMaxTables;

  // Every item must fit before anything is written.
  for (uint32_t t = 0; t < tables; ++t) {
    const LIGHT_SWITCH_TABLE& table = doc->Tables[t];
    const uint32_t items = table.ItemCount < kLsMaxItems ? table.ItemCount : kLsMaxItems;
    for (uint32_t i = 0; i < items; ++i) {
      const LIGHT_SWITCH_EDIT_ITEM& it = table.Items[i];
      Span s = ItemSpan(it, static_cast<uint64_t>(table.Offset) + it.ByteOffset);
      if (s.end > s.first && s.end > kLightSwitchImageSize)
        return Fail(error, Fmt("Item %s of table %s reaches past byte 4095 of the image (offset %03Xh + %03Xh, "
                               "bit %u, width %u)",
                               it.Name.c_str(), table.Name.c_str(), table.Offset, it.ByteOffset, it.BitOffset,
                               it.BitWidth));
    }
  }

  for (uint32_t t = 0; t < tables; ++t) {
    const LIGHT_SWITCH_TABLE& table = doc->Tables[t];
    const uint32_t items = table.ItemCount < kLsMaxItems ? table.ItemCount : kLsMaxItems;
    for (uint32_t i = 0; i < items; ++i) {
      // State is not looked at: hidden items are written like shown ones.
      const LIGHT_SWITCH_EDIT_ITEM& it = table.Items[i];
      const uint64_t p = static_cast<uint64_t>(table.Offset) + it.ByteOffset;
      if (IsFormat(it.Format, "str", "2")) {
        size_t n = it.BitWidth / 8;
        if (it.Value.size() < n) n = it.Value.size();
        // A value shorter than its field leaves the remaining bytes of the image as they were; no
        // terminator or padding is added.
        std::memcpy(image + p, it.Value.data(), n);
        continue;
      }
      uint64_t value;
      if (IsFormat(it.Format, "hex", "1"))
        value = HexTextToInt64(it.Value.c_str(), 16);
      else if (IsFormat(it.Format, "dec", "0"))
        value = DecTextToUInt64(it.Value.c_str(), 20);
      else
        continue;
      // Bit n of the 64-bit window is bit n mod 8 of byte p + n / 8; only the item's bits change.
      for (uint64_t bit = 0; bit < it.BitWidth; ++bit) {
        uint64_t n = static_cast<uint64_t>(it.BitOffset) + bit;
        // The same limit of 64 bits as in ItemSpan; going on would write bytes that the check
        // above did not cover.
        if (n >= 64) break;
        uint8_t& byte = image[p + n / 8];
        const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
        // Value bits are taken lowest first. Value 5 at bit offset 6 with width 3 sets bit 6 of
        // byte p, clears bit 7, and sets bit 0 of byte p + 1.
        if (bit < 64 && ((value >> bit) & 1))
          byte |= mask;
        else
          byte &= static_cast<uint8_t>(~mask);
      }
    }
  }

  // The CRC runs over the whole image including its own field, so the field must be zero first. It
  // is stored low byte first and the other two bytes stay zero: 1234h becomes 34 12 00 00.
  std::memset(image + kLightSwitchCrcOffset, 0, 4);
  const uint16_t crc = Crc16(image, kLightSwitchImageSize);
  image[kLightSwitchCrcOffset] = static_cast<uint8_t>(crc);
  image[kLightSwitchCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
  // Replaces only the image half: 1234ABCDh with a new CRC of 5678h becomes 12345678h.
  doc->Crc = (doc->Crc & 0xFFFF0000u) | crc;
  return true;
}

// `image` must have room for kLightSwitchImageSize bytes, as that many are copied even from a
// shorter file, with zeros behind its end. The buffer in between keeps `image` unchanged when
// reading fails; the result is the byte count read, or -1.
int32_t ReadLightSwitchBin(const std::string& path, uint8_t* image) {
  if (!image) return -1;
  uint8_t work[kLightSwitchImageSize] = {};
  int32_t n = ReadFileToBuffer(path, work, kLightSwitchImageSize);
  if (n < 0) return -1;
  std::memcpy(image, work, kLightSwitchImageSize);
  return n;
}
