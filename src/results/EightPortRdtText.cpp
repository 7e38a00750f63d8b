/*
 * Turns a raw RDT report into display lines, one function for the result and one for the settings
 * of the run. Both view the caller's memory through AsRdtReport, so the pointer must lead to a
 * whole report. They share no changing state and can be called in either order; the order of the
 * push_back calls is the order on the page.
 */
#include "results/EightPortRdtText.h"

#include <cstring>

#include "firmware/RdtReport.h"
#include "foundation/TextUtils.h"

namespace {

// The "C" of the unit is appended separately: inside this literal it would be read as one more hex
// digit of the escape.
constexpr char kDegree[] = "\xA1\x43";  // Big5, shown as one character

// Each text ends in a comma, so reasons are joined without a separator and the last one keeps its
// comma.
struct ReasonText {
  uint16_t mask;
  const char* text;
};
// In the order of the report's table of error bits.
constexpr ReasonText kMemoReasons[] = {{0x0002, "Flash timeOut,"},
                                       {0x8000, "VDT error,"},
                                       {0x0010, "Total fail count over TH,"},
                                       {0x0020, "Erase fail count over TH,"},
                                       {0x0040, "Program fail count over TH,"},
                                       {0x0080, "Read fail count over TH,"},
                                       {0x4000, "Temperature fail count over TH,"}};

// Copies the two bytes in the machine's own byte order and widens them to int, giving 0 to 65535.
int U16(const uint16_t& field) {
  uint16_t v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}

std::string CountsOrDontCare(int v) { return v == 0 ? std::string("Don't care") : FormatText("%d counts", v); }
// Bit 0 is the lowest: bits 0x05 give Enable for bits 0 and 2, and Disable for bit 1.
const char* EnableText(uint8_t bits, int bit) { return (bits >> bit) & 1 ? "Enable" : "Disable"; }

}  // namespace

std::vector<std::string> RdtSummaryLines(const void* report, bool* failed) {
  const RdtReport& r = *AsRdtReport(report);
  std::vector<std::string> lines;
  const int bits = U16(r.ErrorBits);
  // The caller may pass null when it needs only the lines. The whole word decides, so a bit
  // without a text in kMemoReasons also counts as a failure and shows in the hex number alone.
  if (failed) *failed = bits != 0;
  if (bits != 0) {
    std::string line = FormatText("RDT Fail(0x%04X) : ", bits);
    // Several bits can be set at once. 0x8030 gives "VDT error,Total fail count over TH,Erase fail
    // count over TH," in table order, not in bit order.
    for (const ReasonText& reason : kMemoReasons)
      if (bits & reason.mask) line += reason.text;
    lines.push_back(line);
  } else {
    lines.push_back("RDT Pass");
  }
  lines.push_back(FormatText("RDT total fail count : %d", U16(r.TotalFailCount)));
  lines.push_back(FormatText("RDT program fail count : %d", U16(r.ProgramFailCount)));
  lines.push_back(FormatText("RDT erase fail count : %d", U16(r.EraseFailCount)));
  lines.push_back(FormatText("RDT read fail count : %d", U16(r.ReadFailCount)));
  // Hours are a field of their own, so only minutes and seconds are split here: 2 hours and 754
  // seconds print as 2:12:34.
  const int seconds = U16(r.RunSecondsInHour);
  lines.push_back(FormatText("Total Time:%d:%02d:%02d", U16(r.RunHours), seconds / 60, seconds % 60));
  lines.push_back(FormatText("Max Temp.:%2d", r.MaxTemperature) + kDegree + "C");
  return lines;
}

std::vector<std::string> RdtSettingsLines(const void* report) {
  const RdtReport& r = *AsRdtReport(report);
  std::vector<std::string> lines;
  // A mode other than 0 or 1 leaves the line blank after the colon.
  lines.push_back(std::string("Ref Mode : ") +
                  (r.RefMode == 0 ? "Reference total bad" : r.RefMode == 1 ? "No reference mode" : ""));
  lines.push_back(FormatText("SLC loop : %d", r.SlcLoop));
  lines.push_back(FormatText("SLC ECC threshold : %d bits", r.SlcEccThreshold));
  lines.push_back(FormatText("TLC loop : %d", r.TlcLoop));
  lines.push_back(FormatText("TLC ECC threshold : %d bits", r.TlcEccThreshold));
  lines.push_back(std::string("Erase mode : ") + EnableText(r.TestModeBits, 0));
  lines.push_back(std::string("Program mode : ") + EnableText(r.TestModeBits, 1));
  lines.push_back(std::string("Read mode : ") + EnableText(r.TestModeBits, 2));
  // Bit 7 shares its byte with the three enable bits above: 0x83 means erase and program enabled,
  // read disabled, and all blocks written before reading.
  lines.push_back(std::string("Test mode : ") +
                  ((r.TestModeBits & 0x80) ? "Write all block then read" : "One block write/read"));
  // Zero means no limit, as in CountsOrDontCare, but the unit here is degrees. The std::string
  // around the first text gives both branches one type.
  lines.push_back("Temperature threshold : " + (r.TemperatureThreshold == 0
                                                    ? std::string("Don't care")
                                                    : FormatText("%d", r.TemperatureThreshold) + kDegree + "C"));
  lines.push_back("Total fail threshold : " + CountsOrDontCare(U16(r.TotalFailThreshold)));
  lines.push_back("Erase fail threshold : " + CountsOrDontCare(U16(r.EraseFailThreshold)));
  lines.push_back("Program fail threshold : " + CountsOrDontCare(U16(r.ProgramFailThreshold)));
  lines.push_back("Read fail threshold : " + CountsOrDontCare(U16(r.ReadFailThreshold)));
  return lines;
}
