// The tolerant number parsers and text helpers of foundation/TextUtils with lengths and
// positions of the input's choosing (within each routine's contract), the serial counter
// over a mask, and the flash database fields. Input: four bytes of choices, then the text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "foundation/TextUtils.h"

FABKIT_FUZZ_HARNESS(text_numbers) {
  fuzzsupport::Picker pick(data, size);
  const int maxLength = static_cast<int>(pick.Byte()) - 8;  // also zero and negative limits
  const int start = pick.Byte() % 64;
  const char c = static_cast<char>(pick.Byte());
  const int nth = pick.Byte() % 8;
  const std::string text(pick.Rest());  // NUL-terminated copy; inner NULs end the C text
  const char* t = text.c_str();
  const int len = static_cast<int>(std::strlen(t));

  (void)HexTextToInt(t, maxLength);
  (void)ParseHexText(t, maxLength);
  (void)HexTextToInt64(t, maxLength);
  (void)SignedDecTextToInt(t, maxLength);
  (void)DecTextToInt(t, maxLength);
  (void)DecTextToUInt64(t, maxLength);
  if (len >= 2) (void)HexPairToByte(t[0], t[1]);
  (void)IntToAnsiString(static_cast<int64_t>(HexTextToInt64(t, 16)));

  const int i = FindCharIndex(t, c);
  if (i > len) std::abort();
  const int k = FindNthChar(t, maxLength, start, c, nth);
  if (k >= 0 && (k < start || k >= len || t[k] != c)) std::abort();
  if (len > 0) {
    const int patternLength = 1 + start % (len < 8 ? len : 8);
    const int end = len - nth % (len + 1);
    const int p = FindTextInRange(t, end, start % (len + 1), t + (len - patternLength), patternLength);
    if (p >= 0 && p + patternLength > end) std::abort();
  }
  (void)IsAllBlank(t, len < maxLength ? len : (maxLength < 0 ? 0 : maxLength));

  (void)NameWithoutExt(text);
  (void)LastFolderName(text);
  (void)ParentFolderPath(text);
  (void)StripHexSuffix(text);
  (void)TextBeforeSlash(text);
  (void)TextAfterSlash(text);
  (void)PortIndexFromText(text, 12);
  (void)PortIndexFromText(text, 8);

  // The serial counter: the first 20 characters as the serial, the rest as the mask.
  char serial[21] = {};
  std::strncpy(serial, t, 20);
  const std::string mask = len > 20 ? text.substr(20) : std::string(20, '#');
  NextSerial(maxLength & 1, serial, mask.c_str());
  if (serial[20] != 0) std::abort();

  int32_t fields[kFlashDbFieldCount] = {};
  std::string error;
  (void)ParseFlashDbFields(fields, t, &error);
  return 0;
}
