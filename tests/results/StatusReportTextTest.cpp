// The status report window's texts from synthetic port summaries, without a window: the
// pass page, the fail pages with their tables and the library status block, against golden
// texts (FABKIT_UPDATE_GOLDEN=1 writes them anew), and the cases an operator relies on
// checked line by line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "results/LibraryStatusText.h"
#include "results/StatusReportText.h"
#include "support/TestSupport.h"

namespace {

// Every table cell tells where it comes from: bad blocks ch*10+ce+1, plane p adds p*100.
PortStatusSnapshot Sample() {
  PortStatusSnapshot s;
  // Starts from all zeros so that a field a test does not set cannot vary from run to run and
  // disturb the golden texts.
  std::memset(&s, 0, sizeof s);
  s.ResultState = 1;
  s.PretestBad = 37;
  s.SpareBlocks = 120;
  const uint16_t counts[3] = {1500, 1400, 12};
  for (int i = 0; i < 3; ++i) {
    // Each count is stored low byte first: 1500 is 0x05DC, so bytes 0 and 1 become 0xDC and 0x05.
    s.FlashSummary[i * 2] = static_cast<uint8_t>(counts[i] & 0xFF);
    s.FlashSummary[i * 2 + 1] = static_cast<uint8_t>(counts[i] >> 8);
  }
  for (int ch = 0; ch < 4; ++ch)
    for (int ce = 0; ce < 4; ++ce) {
      s.BadPerChCe[ch][ce] = ch * 10 + ce + 1;
      // The plane cells leave out the +1 of the totals: CH2 CE1 is 22 in the total table but 121
      // in plane 1, so a cell taken from the wrong table shows up.
      for (int p = 0; p < 4; ++p) s.BadPerPlane[p][ch][ce] = p * 100 + ch * 10 + ce;
      // Gives the sixteen dies the distinct speeds 40 to 55, so a swapped channel and CE changes
      // the printed table.
      s.SpeedTable[ch][ce][0] = 40 + ch * 4 + ce;
      s.SpeedTable[ch][ce][1] = 999;  // only the first of eight is shown
    }
  s.PlaneCount = 2;
  s.MinProgSpeedMBps = 45;
  return s;
}

// A failed port on top of Sample, so its tables stay filled and a fail page can show them. The
// detail and the second LibStatus byte are what the library status block is chosen by; with the
// default detail of 0 that block is empty.
PortStatusSnapshot Failed(uint8_t step, uint8_t cls, uint8_t detail = 0, uint8_t status = 0) {
  PortStatusSnapshot s = Sample();
  s.ResultState = 2;
  s.StepCode = step;
  s.FailClass = cls;
  s.FailDetail = detail;
  s.LibStatus[0] = 0x01;
  s.LibStatus[1] = status;
  return s;
}

// Copies exactly five bytes without a terminator, so the literal must hold at least five; bytes
// beyond the fifth in the table entry are left as they were.
void SetGrade(PortStatusSnapshot& s, int ch, int ce, const char* five) { std::memcpy(s.GradeTable[ch][ce], five, 5); }

// The snapshot is a function rather than a value, so each case builds its own copy and can change
// fields without touching the others. Cases that leave byPlane out get false.
struct Case {
  const char* name;
  std::function<PortStatusSnapshot()> snapshot;
  bool byPlane = false;
};

// The cases of one golden file, each "=== name ===" CR LF, its text, CR LF "=== end ===" CR LF,
// so that a text without a final line break shows as such.
std::string Collect(const std::vector<Case>& cases, std::function<std::string(const Case&)> text) {
  std::string out;
  for (const Case& c : cases) out += std::string("=== ") + c.name + " ===\r\n" + text(c) + "\r\n=== end ===\r\n";
  return out;
}

// Compares a text with its golden file byte by byte. With FABKIT_UPDATE_GOLDEN set, to whatever
// value, the file is first overwritten with the same text, so such a run cannot find a difference
// and the changed files must be read by hand.
void ExpectGolden(const std::string& file, const std::string& text) {
  const auto path = fktest::SourceDir() / "tests" / "results" / "golden" / file;
  // Binary mode keeps CR LF as written. The temporary stream closes at the end of the statement,
  // which flushes the file before it is opened for reading.
  if (std::getenv("FABKIT_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << file;
}

TEST(StatusReportText, PassPageWithAndWithoutThePlaneTables) {
  const std::vector<Case> cases = {
      {"ShowBadBlockByPlane off", Sample, false},
      {"ShowBadBlockByPlane on, two planes", Sample, true},
      {"ShowBadBlockByPlane on, PlaneCount 6",
       [] {
         PortStatusSnapshot s = Sample();
         s.PlaneCount = 6;
         return s;
       },
       true},
  };
  const std::string text = Collect(cases, [](const Case& c) { return StatusPassPage(c.snapshot(), c.byPlane); });
  ExpectGolden("StatusPassPage.txt", text);

  const std::string off = StatusPassPage(Sample(), false);
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // page's opening lines.
  EXPECT_EQ(off.rfind("Total Pretest Bad (FBlock) : 37\r\nTotal Spare FBlock         : 120\r\n\r\n", 0), 0u);
  EXPECT_NE(off.find("\r\nCurrent Device Good Block      : 1500\r\nFW Min. Require Good Block     : 1400\r\n"
                     "Current Device Later Bad Block : 12\r\n"),
            std::string::npos);
  // Row CE1 holds ch*10 + 1 + 1 for channels 0 to 3, that is 2, 12, 22 and 32, printed with three
  // digits.
  EXPECT_NE(off.find("CE1  002     012     022     032     \r\n"), std::string::npos) << off;
  EXPECT_EQ(off.find("by Plane"), std::string::npos);
  // A plane count above what the summary holds shows the four planes it has.
  PortStatusSnapshot six = Sample();
  six.PlaneCount = 6;
  const std::string many = StatusPassPage(six, true);
  // The heading repeats the raw count of 6, while the tables below it stop at Plane3.
  EXPECT_NE(many.find("Each CH/CE Total Physical Bad Block by Plane:(6)\r\nPlane0\r\n"), std::string::npos);
  EXPECT_NE(many.find("Plane3\r\n"), std::string::npos);
  EXPECT_EQ(many.find("Plane4"), std::string::npos);
}

TEST(StatusReportText, EveryStepAndFailureLine) {
  std::string text;
  // Runs through all 256 codes, so the golden file also pins the texts for codes without a name of
  // their own.
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    text += StatusStepLine(c) + "\r\n" + StatusFailureLine(c, 0) + "\r\n";
  }
  ExpectGolden("StatusLines.txt", text);

  EXPECT_EQ(StatusStepLine(0x30), "STEP : Pretest Fail (0x30)");
  // This step prints its code without the 0x prefix, unlike the steps checked around it.
  EXPECT_EQ(StatusStepLine(0x51), "STEP : Write MPInfo Fail (51)");
  EXPECT_EQ(StatusStepLine(0x99), "STEP : Unkown Fail (0x99)");
  EXPECT_EQ(StatusFailureLine(0x29, 0),
            "ERROR : Device is Not 4CH Fail (0x29)\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!");
  // These codes give an empty line and not the fallback text with the bare code that 0x80 gets.
  for (uint8_t silent : {0x42, 0x43, 0x44}) EXPECT_EQ(StatusFailureLine(silent, 0), "") << int(silent);
  EXPECT_EQ(StatusFailureLine(0x80, 0), "ERROR : (0x80)");
  EXPECT_EQ(StatusFailureLine(0x41, 1), "/(41)RDT Check SLC tProg Fail");
  EXPECT_EQ(StatusFailureLine(0x41, 2), "/(41)RDT Check TLC tProg Fail");
  EXPECT_EQ(StatusFailureLine(0x41, 3), "/(41)RDT Check TLC & SLC tProg Fail");
  // 0x05 is binary 101; its two low bits are 01, which selects the SLC text just as kind 1 does.
  EXPECT_EQ(StatusFailureLine(0x41, 0x05), "/(41)RDT Check SLC tProg Fail") << "the two low bits";
}

TEST(StatusReportText, FailPagesWithTheirTables) {
  const std::vector<Case> cases = {
      {"tProg kind 1", [] { auto s = Failed(0x31, 0x41); s.TProgFailKind = 1; return s; }},
      {"tProg kind 2", [] { auto s = Failed(0x31, 0x41); s.TProgFailKind = 2; return s; }},
      {"tProg kind 3", [] { auto s = Failed(0x31, 0x41); s.TProgFailKind = 3; return s; }},
      {"RDT bits 1, 4 and 15", [] { auto s = Failed(0x31, 0x21); s.RdtErrorBits = 0x8012; return s; }},
      {"RDT all named bits", [] { auto s = Failed(0x31, 0x21); s.RdtErrorBits = 0xFFFF; return s; }},
      {"program speed with an unmeasured die",
       [] {
         auto s = Failed(0x30, 0x33);
         // A speed of zero stands for a die that was not measured and prints as dashes.
         s.SpeedTable[1][2][0] = 0;
         return s;
       }},
      {"grade, two-digit form",
       [] {
         auto s = Failed(0x30, 0x39);
         // Together with the first grade byte, this entry of DriveInfo is what separates this case
         // from the long form below, which sets it to 0x2C.
         s.DriveInfo[240] = 0x89;
         for (int ch = 0; ch < 4; ++ch)
           for (int ce = 0; ce < 4; ++ce) s.GradeTable[ch][ce][0] = static_cast<uint8_t>(ch + ce);
         // One die gets an entry that starts with the letters XX in place of a grade, after the
         // loop so that the loop does not overwrite it.
         SetGrade(s, 2, 1, "XX000");
         return s;
       }},
      {"grade, long form",
       [] {
         auto s = Failed(0x30, 0x39);
         s.DriveInfo[240] = 0x2C;
         for (int ch = 0; ch < 4; ++ch)
           for (int ce = 0; ce < 4; ++ce) SetGrade(s, ch, ce, "\x12\x34\x56\x78\x9A");
         // Must come after the loop, which fills all sixteen dies with the same five bytes.
         SetGrade(s, 0, 3, "XX\x01\x02\x03");
         return s;
       }},
      {"same-grade step after a mixed-grade failure",
       [] {
         auto s = Failed(0x72, 0x39);
         s.DriveInfo[240] = 0x89;
         return s;
       }},
      {"same-grade step, other failure", [] { return Failed(0x72, 0x38); }},
      {"two-line failure 0x2A", [] { return Failed(0x30, 0x2A); }},
      {"no failure line 0x42", [] { return Failed(0x52, 0x42); }},
      {"unknown step and class", [] { return Failed(0x99, 0x80); }},
      {"library failure", [] { return Failed(0x30, 0x06, 5, 1); }},
  };
  ExpectGolden("StatusFailPages.txt",
               Collect(cases, [](const Case& c) { return StatusFailPage(c.snapshot(), c.byPlane); }));

  auto tprog = Failed(0x31, 0x41);
  tprog.TProgFailKind = 3;
  // The kind selects the text: 3 names both TLC and SLC. The page ends right after this line, with
  // no table and no line break.
  EXPECT_EQ(StatusFailPage(tprog, false), "STEP : Check RDT Result Fail (0x31)\r\n/(41)RDT Check TLC & SLC tProg Fail");
  auto rdt = Failed(0x31, 0x21);
  // Bits 1, 4 and 15 make 0x8012. The names come out in rising bit order, separated by commas,
  // with none after the last.
  rdt.RdtErrorBits = (1u << 1) | (1u << 4) | (1u << 15);
  EXPECT_EQ(RdtFailDescription(rdt.RdtErrorBits), "\r\nRDT Fail Description:Flash TimeOut,VDT Error,Total Fail Count Over TH");
  auto speed = Failed(0x30, 0x33);
  speed.SpeedTable[1][2][0] = 0;
  // Row CE2 would be 42, 46, 50 and 54 from 40 + ch*4 + 2; the zeroed CH1 cell shows dashes and
  // the others keep their columns.
  EXPECT_NE(ProgramSpeedTable(speed).find("CE2  042   ---   050   054   \r\n"), std::string::npos)
      << ProgramSpeedTable(speed);
  auto same = Failed(0x72, 0x39);
  const std::string page = StatusFailPage(same, false);
  // The first and the last match differ only if the text occurs at least twice: the step and the
  // failure each bring it.
  EXPECT_NE(page.find("Different Grade Die"), page.rfind("Different Grade Die")) << "shown twice";
}

TEST(LibraryStatusText, Describers) {
  const std::vector<Case> cases = {
      {"7/18 dies 1 and 6 differ",
       [] {
         auto s = Failed(0x30, 0x08, 7, 18);
         // Sample has put its block counts into the first bytes of FlashSummary. This failure
         // reads the same bytes as one flag per die, so they must be cleared or extra dies would
         // be marked.
         std::memset(s.FlashSummary, 0, 16);
         s.FlashSummary[1] = 1;
         s.FlashSummary[6] = 0x40;
         return s;
       }},
      {"7/3", [] { return Failed(0x30, 0x08, 7, 3); }},
      {"8/12", [] { auto s = Failed(0x30, 0x09, 8, 12); std::memset(s.FlashSummary, 0, 16); s.FlashSummary[15] = 1; return s; }},
      {"8/13", [] { auto s = Failed(0x30, 0x09, 8, 13); std::memset(s.FlashSummary, 0, 16); s.FlashSummary[4] = 1; return s; }},
      {"8/16 without a final line break", [] { return Failed(0x30, 0x09, 8, 16); }},
      {"11 with the notice", [] { return Failed(0x30, 0x1F, 11, 5); }},
      {"15/9 empty line", [] { return Failed(0x30, 0x0D, 15, 9); }},
      {"15/4", [] { return Failed(0x30, 0x0D, 15, 4); }},
      {"3/9 unknown", [] { return Failed(0x20, 0x04, 3, 9); }},
      {"21/2 with the pass tables", [] { return Failed(0x30, 0x15, 21, 2); }, true},
      {"21/7 unknown with the pass tables", [] { return Failed(0x30, 0x15, 21, 7); }},
      {"30 procedure line only", [] { return Failed(0x30, 0x00, 30, 4); }},
      {"35/2 masks 0x03/0x01",
       [] {
         auto s = Failed(0x30, 0x34, 35, 2);
         // One mask per channel from byte 16 on, one bit per CE: 0x03 populates CE0 and CE1 of
         // CH0, and 0x01 in the next byte populates only CE0 of CH1.
         s.DriveInfo[16] = 0x03;
         s.DriveInfo[17] = 0x01;
         s.ShallowEraseResult[0] = 1;             // CH0 CE0 fixed
         s.ShallowEraseResult[(1 * 4 + 0) * 8] = 2;  // CH1 CE0 read fail
         s.ShallowEraseResult[(1 * 4 + 1) * 8] = 1;  // not populated: a dash
         return s;
       }},
      {"35/3 all populated",
       [] {
         auto s = Failed(0x30, 0x34, 35, 3);
         s.DriveInfo[16] = 0x0F;
         s.DriveInfo[17] = 0x0F;
         // Each die has eight bytes and its result is in the first. The remainder runs through the
         // results 0, 1 and 2, so all three occur among the populated dies.
         for (int d = 0; d < 16; ++d) s.ShallowEraseResult[d * 8] = static_cast<uint8_t>(d % 3);
         return s;
       }},
      {"58/1", [] { return Failed(0x30, 0x12, 58, 1); }},
      {"34 heading only", [] { return Failed(0x30, 0x22, 34, 1); }},
      {"43 heading only", [] { return Failed(0x30, 0x40, 43, 1); }},
      {"F0 heading only", [] { return Failed(0x62, 0x53, 0xF0, 1); }},
  };
  ExpectGolden("LibraryStatusBlocks.txt",
               Collect(cases, [](const Case& c) { return LibraryStatusBlock(c.snapshot(), c.byPlane); }));

  const std::string heading = "\r\n\r\n========   DLL Error Description   ========\r\n";
  // A detail of 0 suppresses the whole block, heading included, even though the status byte is 1.
  EXPECT_EQ(LibraryStatusBlock(Failed(0x30, 0x06, 0, 1), false), "");
  for (uint8_t detail : {34, 43, 0xF0}) EXPECT_EQ(LibraryStatusBlock(Failed(0x30, 0x06, detail, 1), false), heading);
  // The detail 30 is printed in hex as 0x1E. Status 4 adds no second line for this procedure.
  EXPECT_EQ(LibraryStatusBlock(Failed(0x30, 0x00, 30, 4), false),
            heading + "(0x1E) : _ZyrDataOutVendorCmdProgSpiRom Report Fail\r\n");
  // Status 9 of this procedure still adds its line break, though its text is empty.
  EXPECT_EQ(LibraryStatusBlock(Failed(0x30, 0x0D, 15, 9), false),
            heading + "(0x0F) : _ZyrPtestScanEraseBadBlock Report Fail\r\n\r\n");
  EXPECT_EQ(LibraryStatusBlock(Failed(0x20, 0x04, 3, 9), false),
            heading + "(0x03) : _ZyrPtestDownloadMpisp Report Fail\r\n(0x09) : Unknown Fail\r\n");
  const std::string zero = LibraryStatusBlock(Failed(0x30, 0x09, 8, 16), false);
  // The last 33 characters are the CR LF and the 31 of the sentence, so the check also proves that
  // no line break follows.
  EXPECT_EQ(zero.substr(zero.size() - 33), "\r\nPlease Check Flash ID CH/CE Map");

  auto mismatch = Failed(0x30, 0x08, 7, 18);
  std::memset(mismatch.FlashSummary, 0, 16);
  // Dies are numbered ch*4 + ce: entry 1 is Ch0_Ce1, and entry 6 = 1*4 + 2 is Ch1_Ce2.
  mismatch.FlashSummary[1] = 1;
  mismatch.FlashSummary[6] = 1;
  const std::string map = LibraryStatusBlock(mismatch, false);
  EXPECT_NE(map.find("(0x12) : Flash ID is Different with Flash Database\r\n"
                     "\r\nThe Below Dies are Different: Ch0_Ce1, Ch1_Ce2, \r\n"),
            std::string::npos)
      << map;
  // Map cells are seven characters wide, one column per channel. Die 1 puts its X in the first
  // column of row CE1 and die 6 in the second column of row CE2.
  const std::string blank(7, ' '), x = "X      ";
  EXPECT_NE(map.find("CE0  " + blank + blank + blank + blank + "\r\nCE1  " + x + blank + blank + blank +
                     "\r\nCE2  " + blank + x + blank + blank + "\r\n"),
            std::string::npos)
      << map;

  auto shallow = Failed(0x30, 0x34, 35, 2);
  shallow.DriveInfo[16] = 0x03;
  shallow.DriveInfo[17] = 0x01;
  shallow.ShallowEraseResult[0] = 1;
  // Byte 32 is (1*4 + 0) * 8, the result of CH1 CE0. In the table a 1 prints as O and a 2 as N;
  // CH0 CE1 is populated but has result 0 and shows a dash like the empty places.
  shallow.ShallowEraseResult[32] = 2;
  const std::string table = ShallowEraseTable(shallow);
  EXPECT_NE(table.find("CE0   O     N     -     -    \r\nCE1   -     -     -     -    \r\n"), std::string::npos)
      << table;
}

}  // namespace
