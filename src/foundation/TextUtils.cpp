/*
 * Converts between text and numbers, searches buffers, cuts path texts and counts serial numbers
 * up. Two parsing styles live side by side: HexText and DecText stop at the first character they
 * cannot use and return what they have, while StrictDecimal and StrictHex refuse the whole token,
 * which lets PortIndexFromText and ParseFlashDbFields report bad input. The tolerant number
 * routines and FindNthChar measure their text with Span, so a null text or a limit of 0 or less
 * acts like an empty text.
 */
#include "foundation/TextUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/os/Random.h"

std::string FormatText(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so the second pass for a long text needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text;
  // The returned length leaves out the NUL: 255 characters still fit, 256 take the second pass. A
  // negative result, a formatting error, leaves the text empty.
  if (n >= 0 && size_t(n) < sizeof buffer) {
    text.assign(buffer, size_t(n));
  } else if (n >= 0) {
    // One extra character gives vsnprintf room for its NUL; the resize after it cuts that off
    // again.
    text.resize(size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(size_t(n));
  }
  va_end(again);
  return text;
}

namespace {

// Characters a routine may look at: the smaller of the limit and the text's length.
int Span(const char* text, int maxLength) {
  if (!text || maxLength <= 0) return 0;
  int n = 0;
  while (n < maxLength && text[n] != '\0') ++n;
  return n;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For "0x1F" the 0 leaves the value at 0, so the x is skipped, then 1 and F give 1 * 16 + 15 = 31.
// In "1x2" the value is already 1 at the x, so the result is 1.
template <class T>
T HexText(const char* text, int maxLength) {
  T value = 0;
  const int n = Span(text, maxLength);
  for (int i = 0; i < n; ++i) {
    const char c = text[i];
    const int d = HexDigit(c);
    if (d >= 0) {
      value = static_cast<T>(value * 16 + static_cast<T>(d));
    } else if ((c == 'x' || c == 'X') && value == 0) {
      continue;
    } else {
      break;
    }
  }
  return value;
}

// Decimal digits up to the first other character; spaces before the first non-zero digit are
// passed over. Wraps as the type does.
template <class T>
T DecText(const char* text, int n) {
  // " 0 12" gives 12, as the value is still 0 at both blanks; "1 2" gives 1.
  T value = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9')
      value = static_cast<T>(value * 10 + static_cast<T>(c - '0'));
    else if (c == ' ' && value == 0)
      continue;
    else
      break;
  }
  return value;
}

}  // namespace

uint32_t HexTextToInt(const char* text, int maxLength) { return HexText<uint32_t>(text, maxLength); }
uint32_t ParseHexText(const char* text, int maxLength) { return HexText<uint32_t>(text, maxLength); }
uint64_t HexTextToInt64(const char* text, int maxLength) { return HexText<uint64_t>(text, maxLength); }

int32_t SignedDecTextToInt(const char* text, int maxLength) {
  if (!text || maxLength <= 0 || text[0] == '\0') return 0;
  bool negative = false;
  const char* p = text;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  } else if (*p < '0' || *p > '9') {
    return 0;
  }
  // The limit counts the digits after the sign.
  uint32_t value = 0;
  const int n = Span(p, maxLength);
  for (int i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(p[i] - '0');
  // Negating in unsigned arithmetic avoids signed overflow: for "-2147483648" the value 0x80000000
  // negates to itself and converts to INT32_MIN.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int32_t DecTextToInt(const char* text, int maxLength) {
  const int n = Span(text, maxLength);
  // Tested here because DecText would pass over a leading blank: " 5" gives -1, while "0 5" gives
  // 5.
  if (n == 0 || text[0] < '0' || text[0] > '9') return -1;
  return static_cast<int32_t>(DecText<uint32_t>(text, n));
}

uint64_t DecTextToUInt64(const char* text, int maxLength) {
  return DecText<uint64_t>(text, Span(text, maxLength));
}

namespace {

// A digit its value; 'a'-'f' 10-15 like 'A'-'F'; any other letter its code - 55 (so 'G' is
// 16); anything else 0.
int PairDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return c - 55;
  return 0;
}

}  // namespace

uint8_t HexPairToByte(char high, char low) {
  // The cast keeps the low 8 bits, which matters for letters past 'F': 'G' and '1' make 16 * 16 +
  // 1 = 257, returned as 1.
  return static_cast<uint8_t>(PairDigit(high) * 16 + PairDigit(low));
}

uint16_t MakeWord16(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high * 256 + low); }

std::string IntToAnsiString(int64_t value) { return std::to_string(value); }
void IntToAnsiString(int64_t value, std::string& out) { out = std::to_string(value); }

int FindCharIndex(const char* text, char c) {
  if (!text) return -1;
  const char* p = std::strchr(text, c);
  return p ? static_cast<int>(p - text) : -1;
}

int FindNthChar(const char* text, int maxLength, int start, char c, int n) {
  if (n < 1 || start < 0) return -1;
  const int len = Span(text, maxLength);
  int seen = 0;
  for (int i = start; i < len; ++i) {
    if (text[i] == c && ++seen == n) return i;
  }
  return -1;
}

int FindTextInRange(const char* buffer, int end, int start, const char* pattern,
                    int patternLength) {
  if (!buffer || !pattern || patternLength <= 0 || start < 0 || end - start < patternLength)
    return -1;
  for (int p = start; p <= end - patternLength; ++p) {
    // A NUL in the buffer ends one comparison but not the search, so the caller must own all `end`
    // characters. With "abcNVM", end 6 and a pattern of 3, positions 0 to 3 are tried and 3 is
    // returned.
    if (std::strncmp(buffer + p, pattern, static_cast<size_t>(patternLength)) == 0) return p;
  }
  return -1;
}

int FindIntInList(const int32_t* list, int count, int32_t value) {
  if (!list) return -1;
  for (int i = 0; i < count; ++i)
    if (list[i] == value) return i;
  return -1;
}

// Compares raw bytes, padding included, so records with gaps between their members must have those
// filled alike in the list and the key.
int FindRecordInList(const void* list, int count, const void* key, int recordSize) {
  if (!list || !key || count <= 0 || recordSize <= 0) return -1;
  const auto* p = static_cast<const uint8_t*>(list);
  for (int i = 0; i < count; ++i) {
    if (std::memcmp(p + static_cast<size_t>(i) * recordSize, key, static_cast<size_t>(recordSize)) == 0)
      return i;
  }
  return -1;
}

// A NUL is not a blank, so a text shorter than count ends the scan with false; so does a null text
// when count is above 0.
bool IsAllBlank(const char* text, int count) {
  for (int i = 0; i < count; ++i)
    if (!text || text[i] != ' ') return false;
  return true;
}

// The station writes '\'; the program folder itself is kept with '/', so both separate.
static size_t LastSeparator(const std::string& s) { return s.find_last_of("\\/"); }

// Cuts at the last dot, then drops the folders: "D:\fw\rel.1.bin" gives "rel.1".
std::string NameWithoutExt(const std::string& path) {
  std::string s = path;
  if (size_t dot = s.rfind('.'); dot != std::string::npos) s.resize(dot);
  if (size_t sep = LastSeparator(s); sep != std::string::npos) s = s.substr(sep + 1);
  return s;
}

std::string LastFolderName(const std::string& path) {
  std::string s = path;
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  size_t sep = LastSeparator(s);
  return sep == std::string::npos ? s : s.substr(sep + 1);
}

// One trailing separator is dropped first, as in LastFolderName, so "D:\job\lot1\" splits into
// "D:\job" here and "lot1" there. A text without a separator comes back whole from both.
std::string ParentFolderPath(const std::string& path) {
  std::string s = path;
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  size_t sep = LastSeparator(s);
  return sep == std::string::npos ? s : s.substr(0, sep);
}

// Cuts at the first lower-case 'h': "1Fh" gives "1F". Without one the result is empty, not the
// text itself.
std::string StripHexSuffix(const std::string& text) {
  size_t h = text.find('h');
  return h == std::string::npos ? std::string() : text.substr(0, h);
}

std::string TextBeforeSlash(const std::string& text) {
  size_t s = text.find('/');
  return s == std::string::npos ? std::string() : text.substr(0, s);
}

// Without a slash the whole text counts as the part after it, while TextBeforeSlash gives an empty
// text: "3/8" splits into "3" and "8", but "8" into "" and "8".
std::string TextAfterSlash(const std::string& text) {
  size_t s = text.find('/');
  return s == std::string::npos ? text : text.substr(s + 1);
}

namespace {

// A whole decimal integer (blanks around it allowed), as the platform's conversion takes it.
bool StrictDecimal(const std::string& t, int64_t& out) {
  size_t i = 0, n = t.size();
  while (i < n && t[i] == ' ') ++i;
  while (n > i && t[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == n) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    // Checked at every digit so that v cannot overflow. The bound lets 2147483648 through because
    // it is valid with a minus sign; the range test after the loop refuses it without one.
    if (v > 0x80000000LL) return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = v;
  return true;
}

// Takes 1 to 8 bare digits, with no blanks, sign or "0x". The 32 bits are read as signed, so
// "FFFFFFFF" stores -1.
bool StrictHex(const std::string& t, int64_t& out) {
  if (t.empty() || t.size() > 8) return false;
  uint32_t v = 0;
  for (char c : t) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int PortIndexFromText(const std::string& text, int portsPerTester) {
  if (text.size() <= 5) return -1;
  int64_t n;
  if (!StrictDecimal(text.substr(5), n)) return -1;
  return static_cast<int>(portsPerTester == 12 ? n - 1 : n);
}

// Works from the right and stops at the first '#' position that does not carry. In hex mode
// "SN19F" with the mask "..###" turns F into 0, carries, turns 9 into A and ends as "SN1A0".
// Positions without a '#', or past the end of the mask, keep their character.
void NextSerial(bool hexMode, char* serial, const char* mask) {
  if (!serial || !mask) return;
  char work[21] = {};
  const size_t len = strnlen(serial, 20);
  std::memcpy(work, serial, len);
  const size_t maskLen = std::strlen(mask);
  const char largest = hexMode ? 'F' : '9';
  for (size_t k = len; k-- > 0;) {
    if (k >= maskLen || mask[k] != '#') continue;
    // 'A' does not follow '9' in the character set, so the digit is moved to just before 'A' and
    // the increment lands on it.
    if (hexMode && work[k] == '9') work[k] = 'A' - 1;
    work[k] = static_cast<char>(work[k] + 1);
    if (work[k] > largest) {
      work[k] = '0';  // carry on to the next '#' to the left
    } else {
      break;
    }
  }
  std::memcpy(serial, work, len);
}

int MakeRandomId(char* buffer, int n, int /*salt*/) {
  if (!buffer || n < 0) return 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t r = plat::SecureRandomBelow(36);
    // 0 to 25 give 'A' to 'Z'; 26 to 35 give '0' to '9'.
    buffer[i] = static_cast<char>(r < 26 ? 'A' + r : '0' + (r - 26));
  }
  buffer[n] = '\0';
  return 1;
}

namespace {

// Tells by zero-based position which fields are hexadecimal. It must stay in step with the field
// order of the entries, as it picks both the parser and the "0x" in the error text.
bool IsHexField(int i) {
  return (i <= 5) || i == 13 || i == 18 || i == 20 || (i >= 22 && i <= 27) ||
         (i >= 35 && i <= 38) || (i >= 42 && i <= 45) || (i >= 49 && i <= 68);
}

}  // namespace

bool ParseFlashDbFields(int32_t* fields, const char* value, std::string* error) {
  if (!fields || !value) return true;
  const char* p = value;
  int index = 0;
  // A run of separators counts as one, so ",," does not skip a field: the next token fills the
  // next index. Tokens after the 69th are ignored.
  while (*p && index < kFlashDbFieldCount) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (!*p) break;
    const char* q = p;
    while (*q && *q != ' ' && *q != '\t' && *q != ',') ++q;
    const std::string token(p, q);
    int64_t v;
    const bool ok = IsHexField(index) ? StrictHex(token, v) : StrictDecimal(token, v);
    if (!ok) {
      if (error) {
        const std::string shown = IsHexField(index) ? "0x" + token : token;
        *error = "'" + shown + "' is not a valid integer value";
      }
      return false;
    }
    fields[index++] = static_cast<int32_t>(v);
    p = q;
  }
  return true;
}
