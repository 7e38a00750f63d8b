/*
 * Turns the raw bytes of one RDT report into yes/no answers, a version text and a text file.
 * WriteRDTReportText drives the text side: it settles the path first, then has RdtReportText build
 * the text, which takes its entry count from RdtBadEntryCount and its table rows from
 * RdtMaxEccByDieLines and RdtBadEntryLineStart. Nothing but CheckRDTSignature looks at the
 * signature, so a caller has to run that check before it relies on other results. A null report is
 * tolerated by each function that takes the raw pointer, but a buffer shorter than the full layout
 * is not.
 */
#include "firmware/RdtReport.h"

#include <cstdio>
#include <cstring>

#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "foundation/TextUtils.h"
#include "platform/os/Paths.h"

namespace {

// The layout is byte-aligned, so fields are read through copies.
RdtReport const& R(const void* report) { return *AsRdtReport(report); }

// Bits count from 0 at the low end: with bits 0x05, bit 0 and bit 2 read "Enabled" and bit 1 reads
// "Disable".
const char* EnabledText(uint8_t bits, int bit) { return (bits >> bit) & 1 ? "Enabled" : "Disable"; }

std::string CountOrDontCare(uint16_t value) {
  return value == 0 ? std::string("Don't Care") : FormatText("%d Counts", value);
}

// Built once at start-up and only read afterwards, so concurrent callers can share both rules.
const std::string kDashes103(103, '-');
const std::string kDashes112(112, '-');

}  // namespace

// Compares exactly four bytes, because the signature fills its field and has no terminating zero.
bool CheckRDTSignature(const void* report) {
  return report && std::memcmp(R(report).Signature, "RDT@", 4) == 0;
}

bool IsRDTFinished(const void* report) { return report && R(report).FinishFlag == 1; }

// Judges by the error bits alone. A block of zeros also gives true, so the signature and the
// finish flag must be checked as well before this counts as a pass.
bool IsRDTPass(const void* report) {
  if (!report) return false;
  uint16_t bits;
  std::memcpy(&bits, &R(report).ErrorBits, sizeof bits);
  return bits == 0;
}

// With a null report, or with both checks switched off, no value is looked at: the result is true
// and the outputs are 0.
bool CheckRDTTProg(const void* report, uint8_t checkSlc, int32_t slcLimit, uint8_t checkTlc, int32_t tlcLimit,
                   int32_t* slcMax, uint32_t* tlcMaxima, uint8_t* failBits) {
  uint8_t fail = 0;
  int32_t slc = 0;
  int32_t tlc = 0, tlcPrevious = 0;
  if (report && checkSlc) {
    for (int i = 0; i < 64; ++i) {
      uint16_t v;
      std::memcpy(&v, &R(report).SlcTProgByDie[i], sizeof v);
      // The maximum covers only values within the limit. With limit 500 and the values 480, 510,
      // 495, bit 0 is set by 510 and the maximum ends at 495. A negative limit fails every value,
      // even 0.
      if (static_cast<int32_t>(v) > slcLimit) fail |= 1;
      else if (v > slc) slc = v;
    }
  }
  if (report && checkTlc) {
    for (int i = 0; i < 64; ++i) {
      uint16_t v;
      std::memcpy(&v, &R(report).TlcTProgByDie[i], sizeof v);
      if (static_cast<int32_t>(v) > tlcLimit) {
        fail |= 2;
      } else if (v > tlc) {
        // Keeps the maximum that is being replaced, which is not always the second highest value:
        // 300, 450, 400, 470 leaves 450 here, but 300, 470, 450 leaves 300.
        tlcPrevious = tlc;
        tlc = v;
      }
    }
  }
  if (slcMax) *slcMax = slc;
  // For a previous maximum of 450 and a maximum of 470 this packs 0x01C201D6. Both come from
  // 16-bit values, so neither half can spill into the other.
  if (tlcMaxima) *tlcMaxima = (static_cast<uint32_t>(tlcPrevious) << 16) | static_cast<uint32_t>(tlc & 0xFFFF);
  if (failBits) *failBits = fail;
  return fail == 0;
}

std::string RdtVersionText(const void* report) {
  if (!report) return {};
  const RdtReport& r = R(report);
  // The two bytes are printed in hex and the digits then read as decimal, so 0x20 0x19 becomes
  // "2019" and, less 1936, 83, which is 'S'. With 0x20 0x1A the text is "201A", reading stops at
  // 201, the code is negative and the letter becomes '?'.
  const std::string year = FormatText("%02X%02X", r.VersionLetter[0], r.VersionLetter[1]);
  // Read as a decimal number up to the first other character.
  int value = 0;
  for (char c : year) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  const int code = value - 1936;
  // A code without a character keeps the text five characters long.
  const char letter = (code > 0 && code < 256) ? static_cast<char>(code) : '?';
  return std::string(1, letter) + FormatText("%.2X%.2X", r.VersionDigits[0], r.VersionDigits[1]);
}

int RdtBadEntryCount(const void* report) {
  if (!report) return 0;
  uint16_t total;
  std::memcpy(&total, &R(report).TotalFailCount, sizeof total);
  // The stored count is 16 bits wide and can exceed the entry array; 5000 gives 4096 here. Loops
  // over BadBlockEntries rely on this bound, while the report's "Total Fail Counts" line prints
  // the stored value.
  return total > kRdtMaxBadEntries ? kRdtMaxBadEntries : total;
}

const char kRdtBadInfoHeading[] =
    "Fail type          Seq   Loop  Mode    Block          Page           Max ECC  CH  CE  Lun  Plane   Temp  TimeOut";

std::vector<std::string> RdtMaxEccByDieLines(const void* report) {
  std::vector<std::string> lines = {
      "              DIE0                      DIE1                      DIE2                      DIE3       ",
      "       CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3"};
  if (!report) return lines;
  for (int ce = 0; ce < 4; ++ce) {
    std::string line;
    for (int die = 0; die < 4; ++die) {
      // The array is ordered CE, channel, die, but a printed row runs die by die with the four
      // channels inside each. Row CE1 under DIE2 therefore takes [1][0..3][2].
      const auto& e = R(report).MaxEccByDie[ce];
      line += FormatText("%sCE%-2d %3d  %3d  %3d  %3d", die == 0 ? "  " : "   ", ce, e[0][die], e[1][die], e[2][die],
                         e[3][die]);
    }
    lines.push_back(line);
  }
  return lines;
}

std::string RdtBadEntryLineStart(const RdtBadBlockEntry& e, int seq, int kindCount) {
  static const char* const kTypes[] = {"Erase Fail %d", "Program Fail %d", "Read Fail %d", "Unknown Fail %d"};
  // Types of 3 and above share the last text. RdtReportText groups its counters by the same rule,
  // so the two must change together or the number after the type name no longer fits it.
  const int kind = e.FailType < 3 ? e.FailType : 3;
  std::string line = FormatText(kTypes[kind], kindCount);
  // Pads to column 19, where the heading has "Seq". The longest text with a count up to 4096 has
  // 17 characters, so the columns stay aligned.
  if (line.size() < 19) line.append(19 - line.size(), ' ');
  std::string mode(10, ' ');
  const char* modeText = e.CellMode == 0 ? "SLC" : e.CellMode == 2 ? "TLC" : "Unknown";
  // Overwrites as many blanks as the text is long, so the field stays 10 characters wide;
  // "Unknown" takes 7 of the 8 after the two leading blanks.
  mode.replace(2, std::strlen(modeText), modeText);
  uint16_t block, page;
  std::memcpy(&block, &e.Block, sizeof block);
  std::memcpy(&page, &e.Page, sizeof page);
  line += FormatText("%4d", seq);
  line += FormatText("  %4d", e.Loop);
  line += mode;
  line += FormatText("0x%04X / %-4d  ", block, block);
  // An erase works on a whole block, so there is no page to show and a padded placeholder holds
  // the column.
  line += e.FailType == 0 ? std::string("xx             ") : FormatText("0x%04X / %-4d  ", page, page);
  line += FormatText("  %5d", e.MaxEcc);
  // One byte holds both numbers: 0x21 prints channel 2 and CE 1. The LUN and plane byte below is
  // split the same way.
  line += FormatText("  %2d", e.ChCe >> 4);
  line += FormatText("  %2d", e.ChCe & 0x0F);
  line += FormatText("  %3d", e.LunPlane >> 4);
  line += FormatText("  %5d", e.LunPlane & 0x0F);
  line += FormatText("  %3d'C", e.Temperature);
  return line;
}

std::string RdtReportText(const void* report, const char* extraLine) {
  if (!report) return {};
  RdtReport const& r = R(report);
  auto u16 = [](const uint16_t& f) {
    uint16_t v;
    std::memcpy(&v, &f, sizeof v);
    return static_cast<int>(v);
  };
  const int errorBits = u16(r.ErrorBits);
  std::string t;
  t += FormatText("%s\r\n\r\n", errorBits == 0 ? "RDT Result ==> RDT Pass" : "RDT Result ==> RDT Fail");
  if (extraLine) t += FormatText("%s\r\n", extraLine);
  t += FormatText("RDT Error Code = 0x%04X\r\n", errorBits);
  // Only the seconds within the hour are stored here: 5 hours and 754 seconds print as 5:12:34.
  const int seconds = u16(r.RunSecondsInHour);
  t += FormatText("Total Run Time(H:M:S) = %d:%02d:%02d\r\n", u16(r.RunHours), seconds / 60, seconds % 60);
  t += FormatText("Total Fail Counts = %d\r\n", u16(r.TotalFailCount));
  t += FormatText("Erase Fail Counts = %d\r\n", u16(r.EraseFailCount));
  t += FormatText("Program Fail Counts = %d\r\n", u16(r.ProgramFailCount));
  t += FormatText("Read Fail Counts = %d\r\n", u16(r.ReadFailCount));
  t += FormatText("Highest Recoreded Temperature = %d'C\r\n", r.MaxTemperature);

  t += "\r\n========   RDT Setting   ========\r\n";
  // A mode other than 0 or 1 leaves the rest of this line blank.
  t += "Ref Mode               :";
  if (r.RefMode == 0) t += "Ref Total Bad";
  else if (r.RefMode == 1) t += "No Ref Mode";
  t += "\r\n";
  t += FormatText("SLC Loop               :%d\r\n", r.SlcLoop);
  t += FormatText("SLC ECC TH             :%d bits\r\n", r.SlcEccThreshold);
  t += FormatText("TLC Loop               :%d\r\n", r.TlcLoop);
  t += FormatText("TLC ECC TH             :%d bits\r\n", r.TlcEccThreshold);
  t += FormatText("Erase Mode             :%s\r\n", EnabledText(r.TestModeBits, 0));
  t += FormatText("Program Mode           :%s\r\n", EnabledText(r.TestModeBits, 1));
  t += FormatText("Read Mode              :%s\r\n", EnabledText(r.TestModeBits, 2));
  t += FormatText("Test Mode              :%s\r\n",
              (r.TestModeBits & 0x80) ? "Write All Block Then Read" : "One Block Write/Read");
  t += "Temperature TH         :" +
       (r.TemperatureThreshold == 0 ? std::string("Don't Care") : FormatText("%d 'C", r.TemperatureThreshold)) + "\r\n";
  t += "Total Fail TH          :" + CountOrDontCare(static_cast<uint16_t>(u16(r.TotalFailThreshold))) + "\r\n";
  t += "Erase Fail TH          :" + CountOrDontCare(static_cast<uint16_t>(u16(r.EraseFailThreshold))) + "\r\n";
  t += "Program Fail TH        :" + CountOrDontCare(static_cast<uint16_t>(u16(r.ProgramFailThreshold))) + "\r\n";
  t += "Read Fail TH           :" + CountOrDontCare(static_cast<uint16_t>(u16(r.ReadFailThreshold))) + "\r\n";

  const int entries = RdtBadEntryCount(report);
  int perUnit[4][4] = {};  // [CE][CH]
  for (int i = 0; i < entries; ++i) {
    const int ch = r.BadBlockEntries[i].ChCe >> 4;
    const int ce = r.BadBlockEntries[i].ChCe & 0x0F;
    // The table has room for four channels and four CEs. An entry outside it is skipped here but
    // still listed below, so the table can add up to less than the number of entries.
    if (ch < 4 && ce < 4) ++perUnit[ce][ch];
  }
  t += "==================================\r\n\r\n";
  t += "<<<   Bad Block Count Distribution   >>>\r\n";
  t += "        CH0   CH1   CH2   CH3\r\n";
  for (int ce = 0; ce < 4; ++ce)
    t += FormatText("CE%d     %3d   %3d   %3d   %3d\r\n", ce, perUnit[ce][0], perUnit[ce][1], perUnit[ce][2],
                perUnit[ce][3]);
  t += kDashes103 + "\r\n";

  t += "<<<   RDT Max ECC by Die   >>>\r\n";
  for (const std::string& line : RdtMaxEccByDieLines(report)) t += line + "\r\n";

  if (entries > 0) {
    t += "==================================\r\n\r\n";
    t += "<<<   Bad Block Information   >>>\r\n";
    int counts[4] = {};  // erase, program, read, unknown
    for (int i = 0; i < entries; ++i) {
      // Repeats the heading every 20 entries, before entries 1, 21, 41 and so on.
      if (i % 20 == 0) {
        t += std::string(kRdtBadInfoHeading) + "\r\n";
        t += kDashes112 + "\r\n";
      }
      const RdtBadBlockEntry& e = r.BadBlockEntries[i];
      const int kind = e.FailType < 3 ? e.FailType : 3;
      // Raised before use, so the first failure of each type is number 1, while the sequence
      // number runs across all types.
      std::string line = RdtBadEntryLineStart(e, i + 1, ++counts[kind]);
      line += FormatText("  %s", e.TimeOut ? "Yes" : "No ");
      t += line + "\r\n";
    }
  }
  t += kDashes103 + "\r\n\r\n";
  return t;
}

std::string RdtReportTextPath(const char* serialNumber) {
  if (!serialNumber) return {};
  // Reads at most 64 bytes, so a longer or unterminated serial number is cut there before it is
  // turned into a file name part.
  const auto part = SafeFileNamePart(std::string_view(serialNumber, strnlen(serialNumber, 64)));
  if (!part) return {};
  return ExeFolder() + "RDT File\\" + *part + "_RDT.txt";
}

void WriteRDTReportText(const char* serialNumber, const void* report, const char* extraLine) {
  if (!report) return;
  const std::string path = RdtReportTextPath(serialNumber);
  // An empty path means the serial number cannot name a file; leaving here also spares building
  // the text.
  if (path.empty()) return;
  const std::string text = RdtReportText(report, extraLine);
  WriteBinaryFile(path, text.data(), static_cast<uint32_t>(text.size()));
}
