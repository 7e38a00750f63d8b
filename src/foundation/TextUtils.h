#pragma once
// Text and number helpers with the station's tolerant parse rules, searches, path texts,
// edit-box key filters, the serial-number counter and the random identifier.
// Texts are 8-bit; a routine given a text and a length looks at no more characters than
// the smaller of the length and the NUL-terminated text. None keeps state between calls.
#include <cstdint>
#include <string>

// printf into a std::string, whole whatever its length. The formats are the station's own
// constants, never outside text.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Number conversion -------------------------------------------------------------

// Hex digits (either case) add up; 'x'/'X' is skipped while the value is still 0 (so a
// "0x" prefix passes); any other character ends. Wraps modulo 2^32; "" gives 0.
uint32_t HexTextToInt(const char* text, int maxLength);
uint32_t ParseHexText(const char* text, int maxLength);
uint64_t HexTextToInt64(const char* text, int maxLength);
// Optional '+'/'-', then decimal digits over at most maxLength characters of the rest.
// A first character that is neither digit nor sign gives 0.
int32_t SignedDecTextToInt(const char* text, int maxLength);
// -1 when the first character is not a digit; a blank is skipped while the value is 0.
int32_t DecTextToInt(const char* text, int maxLength);
// Leading blanks (and blanks after leading zeros) pass; stops at any other non-digit.
uint64_t DecTextToUInt64(const char* text, int maxLength);
// Two characters to a byte, first * 16 + second (mod 256): a digit counts its value, 'a'-'f'
// and 'A'-'F' 10-15, any other letter its code - 55, any other character 0.
uint8_t HexPairToByte(char high, char low);
uint16_t MakeWord16(uint8_t high, uint8_t low);
std::string IntToAnsiString(int64_t value);
void IntToAnsiString(int64_t value, std::string& out);

// ---- Searches ----------------------------------------------------------------------

// Index of the first occurrence; -1 when absent; for '\0' the text's length.
int FindCharIndex(const char* text, char c);
// Index of the n-th (n >= 1) occurrence at or after `start`, within the first maxLength
// characters; -1 when there are fewer.
int FindNthChar(const char* text, int maxLength, int start, char c, int n);
// First p with start <= p <= end - patternLength where the pattern matches (a character
// compare that also stops at a NUL); -1 when none.
int FindTextInRange(const char* buffer, int end, int start, const char* pattern,
                    int patternLength);
int FindIntInList(const int32_t* list, int count, int32_t value);
int FindRecordInList(const void* list, int count, const void* key, int recordSize);
// True when the first `count` characters are blanks (true for 0).
bool IsAllBlank(const char* text, int count);

// ---- Path texts (separator '\'; '/' counts too, as the program folder is kept with it) --

std::string NameWithoutExt(const std::string& path);
std::string LastFolderName(const std::string& path);
std::string ParentFolderPath(const std::string& path);
std::string StripHexSuffix(const std::string& text);
std::string TextBeforeSlash(const std::string& text);
std::string TextAfterSlash(const std::string& text);
// The port index of a list text "Port n" (n from the sixth character on), minus 1 when
// the tester has 12 ports; -1 when the text holds no number there.
int PortIndexFromText(const std::string& text, int portsPerTester);

// ---- Key filters for edit boxes (a key set to 0 is dropped) ------------------------

template <class Ch>
void FilterDigitKey(Ch& key) {
  if (!((key >= '0' && key <= '9') || key == 8)) key = 0;
}
template <class Ch>
void FilterHexKey(Ch& key) {
  if (key >= 'a' && key <= 'f') key = static_cast<Ch>(key - 'a' + 'A');
  if (!((key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || key == 8)) key = 0;
}

// ---- Serial numbers and identifiers ------------------------------------------------

// Counts the serial (up to 20 characters) up by one over the positions where the mask
// holds '#'; decimal or hexadecimal digits. A carry out of the first '#' is dropped.
void NextSerial(bool hexMode, char* serial, const char* mask);
// n random characters of 'A'-'Z' and '0'-'9' and a NUL (buffer holds n + 1); returns 1.
// The salt is accepted for the callers; the characters come from the secure source.
int MakeRandomId(char* buffer, int n, int salt);

// ---- Flash database fields ---------------------------------------------------------

inline constexpr int kFlashDbFieldCount = 69;
// Splits an entry value at blanks, tabs and commas into the 69 fields (hexadecimal or
// decimal by field). Fields without a token keep their value. A token that is not a
// number stops the parse: false, with "'<token>' is not a valid integer value" in *error;
// the fields before it are filled.
bool ParseFlashDbFields(int32_t* fields, const char* value, std::string* error = nullptr);
template <class Entry>
bool ParseFlashDbEntry(Entry& entry, const char* value, std::string* error = nullptr) {
  static_assert(sizeof(entry.fields) / sizeof(entry.fields[0]) == kFlashDbFieldCount);
  return ParseFlashDbFields(entry.fields, value, error);
}
