#pragma once
// The CE-by-CH tables the results texts draw.
#include <string>

#include "foundation/TextUtils.h"

namespace results_text {

// Four rows CE0..CE3, each "CE%d  ", the cells of CH0..CH3 drawn by cell(ch, ce), CR LF.
template <class Cell>
std::string ChCeRows(Cell cell) {
  std::string out;
  for (int ce = 0; ce < 4; ++ce) {
    out += FormatText("CE%d  ", ce);
    for (int ch = 0; ch < 4; ++ch) out += cell(ch, ce);
    out += "\r\n";
  }
  return out;
}

}  // namespace results_text
