// The shared pieces of the views: field formats, the hex dump, the saved text form, and the
// MP-info rows.
#include "inspect/IdTableRows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware/MpInfoBlock.h"

// Turns raw drive buffers into display text: hex fields, bounded strings, dump lines, the saved
// list and the MP-info rows. MpInfoRows ties the pieces together; it takes a pointer already moved
// to byte 4096 of the block, so each field offset goes through Shown before it indexes the buffer.
// Texts pass through ShownText to TextField, the two 512-byte tables through AppendHexTable, and
// the PSID through UnmaskedPsid and then MaskedForShowing. The functions keep no state between
// calls and rely on the caller for buffers of the full size.
std::string HexFieldDown(const uint8_t* field, size_t size) {
  std::string s = "0x";
  char b[4];
  for (size_t k = 0; k < size; ++k) {
    std::snprintf(b, sizeof b, "%.2X", field[size - 1 - k]);
    s += b;
    // Groups count from the highest byte, and the last test keeps a blank off the end: 8 bytes get
    // one after k = 3 and none after k = 7.
    if (size > 4 && (k + 1) % 4 == 0 && k + 1 < size) s += ' ';
  }
  return s;
}

std::string TextField(const uint8_t* field, size_t size) {
  const char* p = reinterpret_cast<const char*>(field);
  // A field filled to its last byte has no terminator, so size bounds the search; padding blanks
  // stay in the result.
  return std::string(p, ::strnlen(p, size));
}

std::vector<std::string> HexDumpLines(const uint8_t* data, size_t length) {
  std::vector<std::string> lines;
  lines.reserve((length + 15) / 16);
  char b[8];
  for (size_t offset = 0; offset < length; offset += 16) {
    const size_t n = std::min<size_t>(16, length - offset);
    std::snprintf(b, sizeof b, "%04X", unsigned(offset));
    std::string line = b;
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, " %02X", data[offset + i]);
      line += b;
    }
    line += "   ";
    // A short last line is not padded, so its characters start further left: with 4 bytes at
    // column 19, with 16 at column 55.
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = data[offset + i];
      line += (c >= 0x20 && c <= 0x7F) ? char(c) : '.';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string RowsText(const IdTableRows& rows) {
  std::string out;
  for (const IdTableRow& r : rows) {
    std::string caption = r.caption.substr(0, kSavedCaptionWidth);
    // An empty item becomes 79 blanks, which keeps description values in the same column as the
    // others.
    caption.resize(kSavedCaptionWidth, ' ');
    out += caption + r.value + "\r\n";
  }
  return out;
}

// ---- MP info ----------------------------------------------------------------------------

namespace {

// Offsets in the shown part of the block (block offset - 4096).
constexpr uint32_t Shown(const MpInfoField& f) { return f.offset - kMpInfoShownOffset; }
// The driving setting table and the flash database share the copy of the drive setting table.
constexpr MpInfoField kDrivingTable{mpinfo::kDriveSettingCopy.offset, 512};
constexpr MpInfoField kFlashDatabase{mpinfo::kDriveSettingCopy.offset + 512, 512};
// The two 512-byte halves must fill the copy exactly; a change of its length stops the build here.
static_assert(kFlashDatabase.end() == mpinfo::kDriveSettingCopy.end());
static_assert(Shown(kFlashDatabase) + kFlashDatabase.length <= kMpInfoShownBytes);
// A shown text stops at 127 characters (the row's text buffer) and at the end of the part.
constexpr size_t kShownTextMax = 127;

// Needs at <= kMpInfoShownBytes, because the unsigned subtraction would wrap. At 2500 a text gets
// at most 60 bytes, whatever max says.
std::string ShownText(const uint8_t* shown, uint32_t at, size_t max) {
  return TextField(shown + at, std::min<size_t>(max, kMpInfoShownBytes - at));
}

std::string YesNo(uint8_t v) { return v ? "Yes" : "No"; }

// Reads exactly 32 * 16 = 512 bytes with no length check; the asserts on the table offsets stand
// in for one.
void AppendHexTable(const char* caption, const uint8_t* table, IdTableRows& rows) {
  char b[96];
  for (int r = 0; r < 32; ++r) {
    const uint8_t* p = table + r * 16;
    std::snprintf(b, sizeof b,
                  "0x%.3X: %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X",
                  r * 16, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
                  p[14], p[15]);
    rows.push_back({r == 0 ? caption : "", b});
  }
}

}  // namespace

std::string UnmaskedPsid(const uint8_t* psid32, const uint8_t* mask8) {
  std::string s;
  for (size_t i = 0; i < mpinfo::kPsid.length; ++i) {
    const uint8_t c = psid32[i] ^ mask8[i % mpinfo::kPsidMask.length];
    // A zero result is skipped and does not end the text, so later characters move up.
    if (c) s += char(c);
  }
  return s;
}

std::string MaskedForShowing(const std::string& secret) {
  constexpr size_t kShownTail = 4;
  std::string s = secret;
  // The size test keeps s.end() - 4 from falling before s.begin(). The length is kept: 32
  // characters become 28 stars and 4 characters.
  if (s.size() > kShownTail) std::fill(s.begin(), s.end() - kShownTail, '*');
  return s;
}

IdTableRows MpInfoRows(const uint8_t* shown) {
  using namespace mpinfo;
  IdTableRows rows;
  char b[40];
  rows.push_back({"Keep RDT Result(Fabkit R0312A start support)", YesNo(shown[Shown(kRdtKeepResultFlag)])});
  std::snprintf(b, sizeof b, "%.2X", shown[Shown(kChipVersion)]);
  rows.push_back({"Chip Version(Fabkit R0409A start support)", b});
  rows.push_back({"Check B1x Mixed(Fabkit R0411A start support)", YesNo(shown[Shown(kB1xMixCheckFlag)])});
  rows.push_back({"Flash Part Name", ShownText(shown, Shown(kFlashPartName), kShownTextMax)});
  rows.push_back({"ePPID", ShownText(shown, Shown(kPpid), kPpid.length)});
  std::string guid;
  // The GUID runs from its lowest offset up, the reverse of HexFieldDown.
  for (uint32_t i = 0; i < kGuid.length; ++i) {
    std::snprintf(b, sizeof b, "%02X", shown[Shown(kGuid) + i]);
    guid += b;
  }
  rows.push_back({"GUID", guid});
  rows.push_back({"MPISP Version", ShownText(shown, Shown(kMpispTag), kMpispTag.length)});
  rows.push_back({"BootISP A1 Version", ShownText(shown, Shown(kBootIspA1Tag), kBootIspA1Tag.length)});
  rows.push_back({"BootISP A2 Version", ShownText(shown, Shown(kBootIspA2Tag), kBootIspA2Tag.length)});
  rows.push_back({"Qualboxer DLL Version", ShownText(shown, Shown(kPretestLibVersion), kShownTextMax)});
  rows.push_back({"Fabkit Version", ShownText(shown, Shown(kProgramVersion), kShownTextMax)});
  rows.push_back({"MSID", ShownText(shown, Shown(kMsid), kMsid.length)});
  // The PSID unlocks the drive: the row never shows it whole.
  rows.push_back({"PSID", MaskedForShowing(UnmaskedPsid(shown + Shown(kPsid), shown + Shown(kPsidMask)))});
  AppendHexTable("Driving Setting Table", shown + Shown(kDrivingTable), rows);
  AppendHexTable("Flash Database", shown + Shown(kFlashDatabase), rows);
  return rows;
}
