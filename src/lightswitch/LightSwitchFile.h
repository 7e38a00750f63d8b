#pragma once
// The LightSwitch table: a comma-separated text (Config\<name>_LightSwitch.csv and the
// editor's files) that places every firmware parameter ("item") at a run of bits of the
// 4096-byte parameter image, and the editor's reader, writer and patcher of it.
#include <array>
#include <cstdint>
#include <string>

class TForm;

inline constexpr uint32_t kLightSwitchImageSize = 4096;
// Bytes 32-35 of the image hold the image CRC as a 32-bit little-endian number.
inline constexpr uint32_t kLightSwitchCrcOffset = 32;

// The editor's limits.
inline constexpr uint32_t kLsMaxTables = 20;
inline constexpr uint32_t kLsMaxItems = 100;
inline constexpr uint32_t kLsMaxOptions = 64;
inline constexpr uint32_t kLsMaxOptionText = 259;
inline constexpr uint32_t kLsMaxEditorLine = 1023;  // characters with the line end

inline constexpr int32_t kLsHeaderVersion = 0;  // "ZYR..."/"CUS..." and ",,,"
inline constexpr int32_t kLsHeaderPlain = 1;    // "000-0000..." and five free lines, no CRC line

struct LIGHT_SWITCH_EDIT_ITEM {
  int32_t State = 0;  // 1 shown, 0 hidden in the editor's list
  std::string Name;
  std::string Value;
  std::string Format;  // "str", "hex", "dec" (or "2", "1", "0")
  uint32_t ByteOffset = 0;
  uint32_t BitOffset = 0;
  uint32_t BitWidth = 0;
  std::string Kind;  // "check", "drop", "text" (or "0", "1", "2")
  uint32_t OptionCount = 0;
  std::array<std::string, kLsMaxOptions> Options;  // "raw/label", at most 259 characters
};

struct LIGHT_SWITCH_TABLE {
  std::string Name;
  uint32_t ItemCount = 0;
  uint32_t Offset = 0;  // first byte of the table in the image
  std::array<LIGHT_SWITCH_EDIT_ITEM, kLsMaxItems> Items;
};

// The editor's document: one block, allocated once (it is large).
struct LIGHT_SWITCH_DOC {
  int32_t HeaderKind = kLsHeaderVersion;
  std::string Path;
  uint32_t TableCount = 0;
  std::string Header;
  std::array<std::string, 5> HeaderLines;  // plain form only
  std::array<LIGHT_SWITCH_TABLE, kLsMaxTables> Tables;
  uint32_t Crc = 0;  // low half the image CRC, high half the text CRC
};

// Table count 0, path and header text empty.
void ResetLightSwitchDoc(LIGHT_SWITCH_DOC* doc);

// Reads the text into the document; true when at least one table was read. A missing
// ".bin" beside the text shows "<name>.bin not found" in the editor's error box and the
// read goes on. A file the document cannot hold (more than 20 tables, 100 items in a
// table, 64 options in an item, an option above 259 or a line above 1023 characters)
// fails the read with the reason in *error; so does a malformed line.
bool ReadLightSwitchCsv(const std::string& path, LIGHT_SWITCH_DOC* doc, std::string* error = nullptr,
                        TForm* editor = nullptr);

// The text exactly as the file holds it (CR LF line ends, CRC line in the version form).
std::string FormatLightSwitchCsv(const LIGHT_SWITCH_DOC& doc);
// Writes FormatLightSwitchCsv (file created or replaced whole); false when it cannot be.
bool WriteLightSwitchCsv(const std::string& path, const LIGHT_SWITCH_DOC* doc);

// Patches every item into the 4096-byte image, then stores the image CRC in bytes 32-35
// and in the low half of doc->Crc. Nothing happens for a null pointer or a document
// without tables. When an item's bytes would reach past byte 4095 the whole patch is
// refused, the image is left as it was, and false comes back with the item in *error.
bool ApplyLightSwitchToImage(LIGHT_SWITCH_DOC* doc, uint8_t* image, std::string* error = nullptr);

// The image file with its real length: the bytes read (the rest of the 4096 cleared), or
// -1 when the file is missing or larger than 4096 bytes (image unchanged).
int32_t ReadLightSwitchBin(const std::string& path, uint8_t* image);
