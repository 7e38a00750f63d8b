/*
 * Makes one file-name part from arbitrary text in a single pass of replacements, then trims blanks
 * and rejects unusable results.
 */
#include "foundation/SafeFileName.h"

#include <cstring>

std::optional<std::string> SafeFileNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The dot test looks at the output so far, so "..." becomes "._." rather than ".__".
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool bad = u < 0x20 || u == 0x7F || std::strchr("/\\:<>\"|?*", c) != nullptr;
    if (bad)
      out += '_';
    else if (c == '.' && !out.empty() && out.back() == '.')
      out += '_';
    else
      out += c;
  }
  size_t b = 0, e = out.size();
  while (b < e && out[b] == ' ') ++b;
  while (e > b && out[e - 1] == ' ') --e;
  out = out.substr(b, e - b);
  if (out.empty() || out == "." || out.size() > kMaxSafeFileNamePart) return std::nullopt;
  return out;
}
