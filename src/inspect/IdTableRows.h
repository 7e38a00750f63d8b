#pragma once
// The rows of the "ID Table" page's views, as values: what each view shows for a drive's
// buffer, the hex dump of a buffer, and the text form a view is saved in. The page puts
// them into its list view and memo; nothing here touches a control or a drive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One row of the list: the item (empty for a description row) and its one value.
struct IdTableRow {
  std::string caption;
  std::string value;
  bool operator==(const IdTableRow&) const = default;
};
using IdTableRows = std::vector<IdTableRow>;

// "0x" and the field's bytes from its highest offset down to the lowest, two upper-case
// digits each, a blank after every fourth byte of a field longer than four bytes.
std::string HexFieldDown(const uint8_t* field, size_t size);
// Characters of a text field up to its first zero byte (at most `size`).
std::string TextField(const uint8_t* field, size_t size);

// One line per 16 bytes: "%04X" offset, " %02X" per byte, three blanks, then each byte as
// its character (0x20..0x7F) or ".". The last line holds only the bytes that remain.
std::vector<std::string> HexDumpLines(const uint8_t* data, size_t length);

// The text file form of a list: per row the item filled with blanks to 79 characters (a
// longer item is cut there), the value, CR LF.
inline constexpr size_t kSavedCaptionWidth = 79;
std::string RowsText(const IdTableRows& rows);

// ---- The views (Identify data, log pages, erase counts, MP info) ----
inline constexpr uint32_t kIdentifyBytes = 4096;
inline constexpr uint32_t kSmartBytes = 512;
inline constexpr uint32_t kC6PageBytes = 1024;
inline constexpr uint32_t kEraseCountBytes = 8192;
inline constexpr uint32_t kEraseCountEntries = kEraseCountBytes / 2;
inline constexpr uint32_t kMpInfoReadBytes = 8192;
inline constexpr uint32_t kMpInfoShownOffset = 4096;  // rows show the 2560 bytes from here
inline constexpr uint32_t kMpInfoShownBytes = 2560;

// Identify Controller: 53 field rows with their description rows, then 32 power-state
// groups of one raw row and 14 decoded rows.
IdTableRows IdentifyControllerRows(const uint8_t* data4096);
// "0x" and the eight 4-byte groups of a 32-byte descriptor, highest group first, each
// group followed by a blank.
std::string PowerStateRawValue(const uint8_t* descriptor32);
void AppendPowerStateDetail(const uint8_t* descriptor32, IdTableRows& rows);

// Identify Namespace: 39 field rows, description rows, three rows per LBA format.
IdTableRows IdentifyNameSpaceRows(const uint8_t* data4096);
void AppendLbaFormatDetail(const uint8_t* entry4, IdTableRows& rows);

// SMART / Health log: 25 rows; the 4-byte fields' decimal part is signed.
IdTableRows SmartRows(const uint8_t* data512);
// Vendor log page C6h: 11 rows.
IdTableRows C6PageRows(const uint8_t* data1024);
// "Block %d" rows for the first `count` entries, never more than the reply holds.
IdTableRows EraseCountRows(const uint8_t* data, size_t length, uint32_t count);

// The MP-info rows of the block's second half (the 2560 bytes from byte 4096): 77 rows.
IdTableRows MpInfoRows(const uint8_t* shown2560);
// The PSID as stored (each byte XOR the mask byte of its position mod 8; a zero result
// adds no character), and its showing with all but the last four characters as "*".
std::string UnmaskedPsid(const uint8_t* psid32, const uint8_t* mask8);
std::string MaskedForShowing(const std::string& secret);
