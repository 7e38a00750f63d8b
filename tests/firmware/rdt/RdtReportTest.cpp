// The reliability-test report: the checks that decide a port's RDT result, the version
// text, and the text form "<SN>_RDT.txt" against a golden file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/RdtReport.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace {

// A zero-filled report block. The tests write single fields at fixed byte offsets, and whatever
// they leave out reads as 0.
struct Report {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kRdtReportBytes, 0);
  RdtReport& r() { return *reinterpret_cast<RdtReport*>(bytes.data()); }
  void Sign() { std::memcpy(bytes.data(), "RDT@", 4); }
  // Stores the low byte first, whatever the byte order of the host: Le16(10, 0x4012) puts 0x12 at
  // 10 and 0x40 at 11.
  void Le16(size_t at, uint16_t v) {
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
  }
};

TEST(RdtChecks, SignatureFinishAndPass) {
  Report rep;
  EXPECT_FALSE(CheckRDTSignature(rep.bytes.data())) << "an all-zero block is no report";
  std::memcpy(rep.bytes.data(), "RDT!", 4);
  EXPECT_FALSE(CheckRDTSignature(rep.bytes.data()));
  rep.Sign();
  EXPECT_TRUE(CheckRDTSignature(rep.bytes.data()));

  // Only the exact value 1 counts as finished; other non-zero values do not.
  for (uint8_t flag : {0, 2, 0xFF}) {
    rep.bytes[8] = flag;
    EXPECT_FALSE(IsRDTFinished(rep.bytes.data())) << int(flag);
  }
  rep.bytes[8] = 1;
  EXPECT_TRUE(IsRDTFinished(rep.bytes.data()));

  // The error word at offset 10 is still 0, which means pass.
  EXPECT_TRUE(IsRDTPass(rep.bytes.data()));
  // Sets only the high byte of the word, so a check that read just byte 10 would wrongly pass.
  rep.Le16(10, 0x0100);
  EXPECT_FALSE(IsRDTPass(rep.bytes.data())) << "a bit without a text fails too";
  EXPECT_FALSE(CheckRDTSignature(nullptr));
  EXPECT_FALSE(IsRDTFinished(nullptr));
  EXPECT_FALSE(IsRDTPass(nullptr));
}

// Inputs and expected outputs of one CheckRDTTProg call. In failBits, 1 stands for SLC over its
// limit and 2 for TLC, so 3 means both. tlcPrevious is the maximum that held before the last
// raise, or 0 if there was just one.
struct TProgCase {
  const char* name;
  std::vector<uint16_t> slc, tlc;
  uint8_t checkSlc, checkTlc;
  int32_t slcLimit, tlcLimit;
  bool pass;
  int32_t slcMax;
  uint32_t tlcMax, tlcPrevious;
  uint8_t failBits;
};

// The case's name, not its bytes, in test names and failure messages.
void PrintTo(const TProgCase& c, std::ostream* os) { *os << c.name; }

class RdtTProg : public ::testing::TestWithParam<TProgCase> {};

TEST_P(RdtTProg, MaximaAndFailBits) {
  const TProgCase& c = GetParam();
  Report rep;
  // SLC values start at 2080 and TLC values at 2208, so at most 64 two-byte SLC values fit before
  // they would run into the TLC area.
  for (size_t i = 0; i < c.slc.size(); ++i) rep.Le16(2080 + 2 * i, c.slc[i]);
  for (size_t i = 0; i < c.tlc.size(); ++i) rep.Le16(2208 + 2 * i, c.tlc[i]);
  // None of the three start values is an expected result, so an output the function fails to write
  // shows up, even with both checks off.
  int32_t slcMax = -1;
  uint32_t tlc = 0xDEAD;
  uint8_t bits = 0xEE;
  EXPECT_EQ(CheckRDTTProg(rep.bytes.data(), c.checkSlc, c.slcLimit, c.checkTlc, c.tlcLimit, &slcMax, &tlc, &bits),
            c.pass);
  EXPECT_EQ(slcMax, c.slcMax);
  // One 32-bit output holds two values: the maximum in the low half, the previous maximum in the
  // high half. For {5, 9, 7} with limit 10 it is 0x00050009: 9 replaces 5, and 7 raises nothing.
  EXPECT_EQ(tlc & 0xFFFF, c.tlcMax);
  EXPECT_EQ(tlc >> 16, c.tlcPrevious);
  EXPECT_EQ(bits, c.failBits);
}

// Values over the limit set the fail bit but stay out of the maximum. With {300, 450, 320} and
// limit 400, 450 fails and the maximum is 320. With {5, 9, 7} and limit 8, 9 is left out, so the
// maximum is 7 and the previous one 5. A cleared check flag gives zeros and a pass, whatever the
// values are.
INSTANTIATE_TEST_SUITE_P(
    Cases, RdtTProg,
    ::testing::Values(
        TProgCase{"BothFlagsClear", {900}, {900}, 0, 0, 10, 10, true, 0, 0, 0, 0},
        TProgCase{"TlcOverLimit", {}, {5, 9, 7}, 0, 1, 0, 8, false, 0, 7, 5, 2},
        TProgCase{"TlcWithinLimit", {}, {5, 9, 7}, 0, 1, 0, 10, true, 0, 9, 5, 0},
        TProgCase{"TlcPreviousIsBeforeLastRaise", {}, {9, 5, 7}, 0, 1, 0, 10, true, 0, 9, 0, 0},
        TProgCase{"SlcOverLimitNotCounted", {300, 450, 320}, {}, 1, 0, 400, 0, false, 320, 0, 0, 1},
        TProgCase{"BothOver", {500}, {2000}, 1, 1, 400, 1800, false, 0, 0, 0, 3},
        TProgCase{"NegativeLimitFailsEveryNonZero", {1}, {}, 1, 0, -1, 0, false, 0, 0, 0, 1}),
    [](const auto& info) { return info.param.name; });

TEST(RdtVersion, LetterFromTheYearDigits) {
  Report rep;
  // The second byte is read by its hex digits: 0x19 is taken as 19 and gives the 19th letter, S.
  // The last two bytes follow as the digits 1226.
  const uint8_t v[4] = {0x20, 0x19, 0x12, 0x26};
  std::memcpy(rep.bytes.data() + 4, v, 4);
  EXPECT_EQ(RdtVersionText(rep.bytes.data()), "S1226");
  rep.bytes[5] = 0x01;
  EXPECT_EQ(RdtVersionText(rep.bytes.data()).substr(0, 1), "A");
}

TEST(RdtEntries, CountClampedToTheBlock) {
  Report rep;
  rep.Sign();
  // 5000 is more than the block can list. The count is clamped to 4096, while the total in the
  // text still shows the stored 5000.
  rep.Le16(32, 5000);
  EXPECT_EQ(RdtBadEntryCount(rep.bytes.data()), 4096);
  const std::string text = RdtReportText(rep.bytes.data(), nullptr);
  EXPECT_NE(text.find("Total Fail Counts = 5000\r\n"), std::string::npos);
  EXPECT_NE(text.find("Erase Fail 4096 "), std::string::npos) << "all 4096 entries are listed";
  EXPECT_EQ(text.find("Erase Fail 4097"), std::string::npos);
  // 4096 entries: a header before every 20th.
  size_t headers = 0;
  for (size_t at = text.find("Fail type "); at != std::string::npos; at = text.find("Fail type ", at + 1)) ++headers;
  // Rounds up: 4096 entries in groups of 20 need 205 headers, the last one for a group of 16.
  EXPECT_EQ(headers, (4096u + 19) / 20);
}

// A report with every field of the text form set.
Report Synthetic() {
  Report rep;
  rep.Sign();
  rep.bytes[8] = 1;
  rep.bytes[9] = 71;
  // Sets bits 1, 4 and 14 of the error word, so several bits are set in one report.
  rep.Le16(10, 0x4012);
  rep.Le16(12, 27);
  rep.Le16(14, 3725);
  // 23 entries are just enough to need a second header, which comes before every 20th.
  rep.Le16(32, 23);
  rep.Le16(34, 9);
  rep.Le16(36, 8);
  rep.Le16(38, 5);
  // All 64 values differ, because ch * 10 + die stays below 40, so a swapped index changes the
  // text. The largest is 153 and still fits a byte.
  for (int ce = 0; ce < 4; ++ce)
    for (int ch = 0; ch < 4; ++ch)
      for (int die = 0; die < 4; ++die) rep.bytes[48 + ce * 16 + ch * 4 + die] = uint8_t(ce * 40 + ch * 10 + die);
  rep.bytes[656] = 3;
  rep.bytes[657] = 0x85;  // erase and read on, program off, write all then read
  rep.bytes[660] = 0;
  rep.bytes[661] = 40;
  rep.bytes[662] = 120;
  rep.bytes[663] = 0;
  rep.Le16(664, 100);
  rep.Le16(666, 0);
  rep.Le16(668, 25);
  rep.Le16(670, 0);
  rep.bytes[688] = 7;
  // Entries are 32 bytes apart from offset 0x8000. The fields cycle with different periods, so the
  // entries mix known and unknown kinds.
  for (int i = 0; i < 23; ++i) {
    uint8_t* e = rep.bytes.data() + 0x8000 + 32 * i;
    e[0] = uint8_t(i % 3);                       // loop
    e[1] = uint8_t(i % 7 == 6 ? 5 : i % 3);      // erase, program, read; now and then unknown
    e[2] = uint8_t(i % 4 == 3 ? 1 : (i % 2) * 2);  // SLC, TLC, unknown
    e[3] = uint8_t(((i % 4) << 4) | ((i / 4) % 4));
    e[4] = uint8_t(((i % 2) << 4) | (i % 4));
    e[5] = uint8_t(30 + i);
    e[6] = uint8_t(0x10 + i);
    // Only the last entry has a non-zero byte here, which exercises this field together with byte
    // 6.
    e[7] = uint8_t(i == 22 ? 0x12 : 0);
    e[8] = uint8_t(i * 3);
    e[9] = 0;
    e[10] = uint8_t(40 + i);
    e[15] = uint8_t(i % 5 == 0);
  }
  return rep;
}

TEST(RdtText, GoldenTextOfASyntheticReport) {
  Report rep = Synthetic();
  fktest::ScratchDir program("rdt-text");
  std::filesystem::create_directories(program.path() / "RDT File");
  const std::string saved = plat::ProgramFolder();
  plat::SetProgramFolder(program.str());
  // The trailing spaces of the serial number must not get into the file name, which is read back
  // as SIM0001_RDT.txt.
  WriteRDTReportText("SIM0001  ", rep.bytes.data(), "B27A 512GB TLC");
  // Put back before the first check, so a failing assertion cannot leave the scratch folder set
  // for later tests.
  plat::SetProgramFolder(saved);

  const std::string written = program.Read("RDT File/SIM0001_RDT.txt");
  // Opened in binary mode so that the CR LF line ends are compared byte for byte.
  std::ifstream in(fktest::SourceDir() / "tests" / "firmware" / "rdt" / "golden" / "RdtReport.txt", std::ios::binary);
  ASSERT_TRUE(in) << "golden file";
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(written, golden.str());
}

TEST(RdtText, PassLineNoExtraLineAndNoEntries) {
  Report rep;
  rep.Sign();
  rep.bytes[660] = 9;  // no text for this reference mode
  const std::string text = RdtReportText(rep.bytes.data(), nullptr);
  // rfind with start position 0 can only match at the very beginning, so this tests the prefix.
  EXPECT_EQ(text.rfind("RDT Result ==> RDT Pass\r\n\r\nRDT Error Code = 0x0000\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Ref Mode               :\r\n"), std::string::npos);
  EXPECT_NE(text.find("Temperature TH         :Don't Care\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Bad Block Information"), std::string::npos);
  // 107 characters are the 103 dashes plus two CR LF pairs.
  EXPECT_EQ(text.substr(text.size() - 107), std::string(103, '-') + "\r\n\r\n");
}

TEST(RdtText, NothingWrittenWithoutReportOrUsableSerial) {
  fktest::ScratchDir program("rdt-none");
  std::filesystem::create_directories(program.path() / "RDT File");
  const std::string saved = plat::ProgramFolder();
  plat::SetProgramFolder(program.str());
  Report rep = Synthetic();
  WriteRDTReportText("SIM0002", nullptr, nullptr);
  WriteRDTReportText("", rep.bytes.data(), nullptr);
  WriteRDTReportText("..", rep.bytes.data(), nullptr);
  // A serial number with path characters names a file inside the folder.
  WriteRDTReportText("..\\..\\evil", rep.bytes.data(), nullptr);
  plat::SetProgramFolder(saved);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(program.path()))
    if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), program.path()).string());
  // The serial number with path characters must still produce a file; without one the loop below
  // would check nothing.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_EQ(name.rfind("RDT File/", 0), 0u) << name;
    // "RDT File/" is 9 characters long, so a further slash from there on would mean a subfolder.
    EXPECT_EQ(name.find('/', 9), std::string::npos) << name;
    EXPECT_NE(name, "RDT File/_RDT.txt") << "no file for an empty serial number";
  }
}

}  // namespace
