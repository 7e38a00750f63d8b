#pragma once
// A 5 x 7 pixel font of our own for the pictures drawn at build time, so that what the
// build draws never depends on the fonts a machine has.
#include <cstdint>

namespace pixelfont {

inline constexpr int kColumns = 5;
inline constexpr int kRows = 7;
inline constexpr int kAdvance = 6;  // columns per character, the gap included

// Row r (0 top) of character c as five bits, bit 4 the leftmost column; a character without
// a glyph is drawn as a blank.
uint8_t GlyphRow(char c, int r);

}  // namespace pixelfont
