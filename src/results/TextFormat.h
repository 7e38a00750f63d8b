#pragma once
// Helpers of the results texts: printf into a std::string (the formats are the station's
// own constants, never outside text) and the CE-by-CH tables they draw.
#include <cstdarg>
#include <cstdio>
#include <string>

namespace results_text {

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

// Four rows CE0..CE3, each "CE%d  ", the cells of CH0..CH3 drawn by cell(ch, ce), CR LF.
template <class Cell>
std::string ChCeRows(Cell cell) {
  std::string out;
  for (int ce = 0; ce < 4; ++ce) {
    out += Format("CE%d  ", ce);
    for (int ch = 0; ch < 4; ++ch) out += cell(ch, ce);
    out += "\r\n";
  }
  return out;
}

}  // namespace results_text
