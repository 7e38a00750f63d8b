// The daily production log: header and drive lines byte for byte, running numbers that
// continue across restarts, the header written again for a deleted file, a lost line
// reported by the appender's result, and the new day's file on a change of the whole date.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "config/SystemIni.h"
#include "results/ProductionLog.h"
#include "support/TestSupport.h"
#include "worker/PortRecord.h"

namespace fs = std::filesystem;

namespace {

// The header without optional columns, padding included. Several tests below build the whole
// expected file from it.
const char kHeaderBase[] =
    "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     "
    "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     "
    "\tDL_ISP   \tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tResult  \r\n";

// A port that passed, with only some steps filled in. The steps left out, such as QcCheck, print
// as dashes in the log line, and the tests change single fields from here.
std::unique_ptr<PortRecord> PassingRecord() {
  auto rec = std::make_unique<PortRecord>();
  PortReport& r = rec->Report;
  r.Number = 1;
  r.Port = 0;
  // The last number is the day of the week counted from Sunday as 0; this date is a Saturday,
  // hence 6.
  r.StartTime = {2024, 3, 9, 8, 5, 1, 0, 6};
  r.EndTime = {2024, 3, 9, 8, 17, 42, 0, 6};
  std::strcpy(r.SerialNumber, "SN0000000001");
  r.OriginalBad = 12;
  r.PretestBad = 40;
  r.PretestResult = kStepPass;
  r.DlIspResult = kStepPass;
  r.CheckIspResult = kStepPass;
  r.FinalResult = kStepPass;
  return rec;
}

// Gives each test its own scratch program folder. The program folder, the clock and the message
// list are shared by the whole process, so SetUp saves or clears them and TearDown puts folder and
// clock back.
class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = plat::ProgramFolder();
    plat::SetProgramFolder(dir_.str());
    // The log code does not create this folder when appending; without it a line is lost and
    // AppendLogLine returns 0.
    fs::create_directories(dir_.path() / "Log File");
    ClearRecentMessages();
  }
  void TearDown() override {
    // An empty value ends the fixed time, so a later test does not run on this one's date.
    plat::SetFixedClock(std::nullopt);
    plat::SetProgramFolder(saved_);
  }
  // Uses a backslash because the tests compare this text with LogFilePath, which must match it
  // character for character.
  std::string Path(const std::string& name = "20240309_000.txt") const { return dir_.str() + "Log File\\" + name; }
  std::string Read(const std::string& name = "20240309_000.txt") const { return dir_.Read("Log File/" + name); }

  fktest::ScratchDir dir_{"prodlog"};
  std::string saved_;
};

TEST(ProductionLogText, HeaderCarriesTheOptionalColumnsInTheirPlace) {
  EXPECT_EQ(ProductionLogHeader({}), kHeaderBase);
  const std::string all = ProductionLogHeader({true, true, true});
  EXPECT_EQ(all,
            "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     "
            "\t            PPID                 \t            GUID                 "
            "\t      MSID                   \tPSID                  "
            "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     "
            "\tDL_ISP   \tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tResult  \r\n");
  // MSID and PSID alone: no PPID or GUID column.
  const std::string psidOnly = ProductionLogHeader({false, false, true});
  EXPECT_NE(psidOnly.find("MSID"), std::string::npos);
  EXPECT_EQ(psidOnly.find("PPID"), std::string::npos);
  EXPECT_EQ(psidOnly.find("GUID"), std::string::npos);
}

// Each switch of the settings brings exactly its own columns: EnablePPID the PPID, ShowGUID
// the GUID, ShowSupportPSID the MSID and PSID.
TEST(ProductionLogText, EachSettingSwitchesOnItsOwnColumns) {
  struct Case {
    const char* name;
    // A pointer to a member lets the loop set one switch at a time on an otherwise empty settings
    // object.
    int32_t SYSTEM_INI::*flag;
    bool ppid, guid, psid;
  } cases[] = {
      {"EnablePPID", &SYSTEM_INI::EnablePPID, true, false, false},
      {"ShowGUID", &SYSTEM_INI::ShowGUID, false, true, false},
      {"ShowSupportPSID", &SYSTEM_INI::ShowSupportPSID, false, false, true},
  };
  const SYSTEM_INI none{};
  const std::string base = ProductionLogHeader(LogColumnsFrom(none));
  EXPECT_EQ(base, kHeaderBase);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEM_INI s{};
    s.*c.flag = 1;
    const std::string header = ProductionLogHeader(LogColumnsFrom(s));
    EXPECT_EQ(header.find("PPID") != std::string::npos, c.ppid) << header;
    EXPECT_EQ(header.find("GUID") != std::string::npos, c.guid) << header;
    EXPECT_EQ(header.find("MSID") != std::string::npos, c.psid) << header;
    EXPECT_EQ(header.find("\tPSID") != std::string::npos, c.psid) << header;
  }
}

// The tProg columns follow the port's own sorting switches: SLC fills the first, TLC the
// other two, each without the other.
TEST(ProductionLogText, SlcAndTlcColumnsFollowTheirOwnSortingSwitch) {
  struct Case {
    const char* name;
    uint8_t slc, tlc;
    const char* columns;
  } cases[] = {
      {"neither", 0, 0, "\t  ----    \t     ----   \t     ----     \t"},
      {"SLC only", 1, 0, "\t  1234    \t     ----   \t     ----     \t"},
      {"TLC only", 0, 1, "\t  ----    \t     2500   \t     2400     \t"},
      {"both", 1, 1, "\t  1234    \t     2500   \t     2400     \t"},
  };
  for (const Case& c : cases) {
    auto rec = PassingRecord();
    rec->SlcTProgSorting = c.slc;
    // The values are set even in the cases with the switch off, so the dashes there come from the
    // switch and not from a missing value.
    rec->SlcTProgMax = 1234;
    rec->TlcTProgSorting = c.tlc;
    rec->TlcTProgMax = 2500;
    rec->TlcTProgSecond = 2400;
    const std::string line = ProductionLogLine(*rec, {});
    // The pretest count of 40 is put in front of the expected columns, so the text matches only
    // where the tProg columns begin.
    EXPECT_NE(line.find(std::string("\t    00040         ") + c.columns), std::string::npos) << c.name << ": " << line;
  }
}

TEST(ProductionLogText, PassingLineIsGolden) {
  auto rec = PassingRecord();
  // The number and port are padded to six digits and the bad block counts to five. With sorting
  // off the tProg columns show dashes, and the line closes with CR LF.
  EXPECT_EQ(ProductionLogLine(*rec, {}),
            "000001  \t000000  \t2024/03/09 08:05:01   \t2024/03/09 08:17:42   \tSN0000000001        "
            "\t    00012        \t    00040         \t  ----    \t     ----   \t     ----     "
            "\t  Pass      \t  Pass   \t  Pass      \t  ----       \t  ----   \t  ----      \tPass\r\n");
}

TEST(ProductionLogText, FailingLineEndsWithItsCodes) {
  auto rec = PassingRecord();
  rec->Report.FinalResult = kStepFail;
  rec->Report.DlIspResult = kStepFail;
  rec->StepCode = 0x30;
  rec->FailClass = 0x0D;
  rec->FailDetail = 0x0F;
  // This first status byte does not appear in the codes at the end of the line; its odd value
  // would give it away.
  rec->LibStatus[0] = 0x55;
  rec->LibStatus[1] = 0x02;
  rec->SlcTProgSorting = 1;
  rec->SlcTProgMax = 1234;
  rec->TlcTProgSorting = 1;
  rec->TlcTProgMax = 2500;
  rec->TlcTProgSecond = 2400;
  const std::string line = ProductionLogLine(*rec, {});
  EXPECT_NE(line.find("\t  1234    \t     2500   \t     2400     "), std::string::npos) << line;
  EXPECT_NE(line.find("\t  Fail   "), std::string::npos);
  // The ending is a tab, ten characters and CR LF, 13 in all. It joins the step 30, the class 0D
  // and, in brackets, the detail 0F and the second status byte 02, all in hex.
  EXPECT_EQ(line.substr(line.size() - 13), "\t300D(0F02)\r\n");
}

TEST(ProductionLogText, SerialNumberIsPaddedToTwentyCharacters) {
  struct Case {
    const char* serial;
    const char* column;
  } cases[] = {
      {"ABCDEFGHIJKL", "\tABCDEFGHIJKL        \t"},
      {"ABCDEFGHIJKLMNOPQRST", "\tABCDEFGHIJKLMNOPQRST\t"},
      {"", "\t                    \t"},
      // A line end from a barcode must not start a line of its own.
      {"AB\r\nCD", "\tAB??CD              \t"},
  };
  for (const Case& c : cases) {
    auto rec = PassingRecord();
    // Clears the serial number set by PassingRecord, since copying a shorter text would leave the
    // old characters behind the terminator.
    std::memset(rec->Report.SerialNumber, 0, sizeof rec->Report.SerialNumber);
    std::strcpy(rec->Report.SerialNumber, c.serial);
    const std::string line = ProductionLogLine(*rec, {});
    EXPECT_NE(line.find(c.column), std::string::npos) << c.serial << " -> " << line;
    // The first line feed must be the last character, so one record can only ever be one line of
    // the file.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
  }
}

TEST(ProductionLogText, OptionalColumnsAndThePsidNeverInTheClear) {
  auto rec = PassingRecord();
  std::strcpy(rec->Ppid, "PPID-0123456789");
  // The bytes A0 to AF must come out as 32 hex digits in storage order, without separators.
  for (int i = 0; i < 16; ++i) rec->Guid[i] = uint8_t(0xA0 + i);
  std::strcpy(rec->Msid, "MSID0123456789AB");
  std::strcpy(rec->Psid, "PSIDSECRET0123456789ABCDEFGHIJKL");
  const std::string line = ProductionLogLine(*rec, {true, true, true});
  EXPECT_NE(line.find("\t PPID-0123456789 \t"), std::string::npos) << line;
  EXPECT_NE(line.find("\tA0A1A2A3A4A5A6A7A8A9AAABACADAEAF\t"), std::string::npos);
  // The 32 characters of the PSID are replaced by as many asterisks, while the MSID beside it is
  // written in full.
  EXPECT_NE(line.find("\t MSID0123456789AB \t " + std::string(32, '*') + " \t"), std::string::npos) << line;
  EXPECT_EQ(line.find("SECRET"), std::string::npos);
  // Without the switches the columns are absent.
  const std::string plain = ProductionLogLine(*rec, {});
  EXPECT_EQ(plain.find("PPID"), std::string::npos);
  EXPECT_EQ(plain.find("MSID"), std::string::npos);
  EXPECT_EQ(plain.find("A0A1"), std::string::npos);
}

TEST_F(LogFolder, FirstLineOfTheDayCreatesTheFileWithItsHeader) {
  int32_t counter = 0;
  // When there is no file yet, this call also creates it with the header and leaves the counter at
  // 0.
  ResumeLogNumber(Path().c_str(), counter, {});
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(Read(), kHeaderBase);
  auto rec = PassingRecord();
  ASSERT_EQ(AppendLogLine(Path().c_str(), *rec, {}), 1);
  EXPECT_EQ(Read(), std::string(kHeaderBase) + ProductionLogLine(*rec, {}));
  EXPECT_EQ(WriteLogHeader(Path().c_str(), {}), 1);  // exists: nothing written
}

TEST_F(LogFolder, NumbersContinueAfterARestartOfTheSameDay) {
  auto rec = PassingRecord();
  for (uint32_t n = 1; n <= 7; ++n) {
    // AppendLogLine writes the number it finds in the record and does not count by itself;
    // WriteReportLine is the call that does the numbering.
    rec->Report.Number = n;
    ASSERT_EQ(AppendLogLine(Path().c_str(), *rec, {}), 1);
  }
  int32_t counter = 0;
  // The counter is set to the last number used, 7, not to the next one.
  ResumeLogNumber(Path().c_str(), counter, {});
  EXPECT_EQ(counter, 7);
}

TEST_F(LogFolder, NumbersNeverRepeatAfterALostHeaderOrLongLines) {
  // A file whose header was lost, and a line longer than the 511 characters a line reader
  // would take at once, whose tail starts with digits.
  std::string text = "000041  \tx\r\n000042  \t" + std::string(600, 'y') + "\r\n";
  // The first line takes 12 bytes, so this places digits 511 characters into the second line. A
  // reader that takes 511 at a time would see them as the start of a new line and resume at 999999
  // instead of 42.
  text.replace(12 + 511, 6, "999999");
  dir_.Write("Log File/20240309_000.txt", text);
  int32_t counter = 0;
  ResumeLogNumber(Path().c_str(), counter, {});
  EXPECT_EQ(counter, 42);
}

TEST_F(LogFolder, DeletedFileGetsItsHeaderAgain) {
  auto rec = PassingRecord();
  ASSERT_EQ(AppendLogLine(Path().c_str(), *rec, {}), 1);
  fs::remove(dir_.path() / "Log File" / "20240309_000.txt");
  rec->Report.Number = 2;
  // The append finds no file and writes the header before the line, so the new file holds just
  // this second record.
  ASSERT_EQ(AppendLogLine(Path().c_str(), *rec, {}), 1);
  EXPECT_EQ(Read(), std::string(kHeaderBase) + ProductionLogLine(*rec, {}));
}

TEST_F(LogFolder, LineThatCannotBeWrittenIsReportedByItsResult) {
  fs::remove_all(dir_.path() / "Log File");
  auto rec = PassingRecord();
  EXPECT_EQ(AppendLogLine(Path().c_str(), *rec, {}), 0);
}

TEST_F(LogFolder, UnreadableFileWarnsAndKeepsTheCounter) {
  // A folder where the file should be: it "exists" but cannot be read as a file.
  fs::create_directories(dir_.path() / "Log File" / "20240309_000.txt" / "x");
  int32_t counter = 0;
  ResumeLogNumber(Path().c_str(), counter, {});
  EXPECT_EQ(counter, 0);
  bool warned = false;
  // The message list may hold other messages too, so it is searched for the exact text with the
  // full path.
  for (const MsgBoxRecord& m : RecentMessages())
    if (m.text == "Cannot open " + Path()) warned = true;
  EXPECT_TRUE(warned);
}

TEST_F(LogFolder, LogFileNameForTheDateResumesTheFilesNumbering) {
  plat::SetFixedClock(plat::LocalTime{2024, 2, 3, 8, 0, 0, 0, 6});
  // A leftover value that InitLogFileName must replace, here with 0 and further down with the 41
  // found in the file.
  LogLineCounter = 99;
  InitLogFileName({});  // no file yet: it gets its header and the numbering starts at 0
  EXPECT_EQ(std::string(LogFilePath), Path("20240203_000.txt"));
  EXPECT_EQ(LogLineCounter, 0);
  EXPECT_EQ(Read("20240203_000.txt"), kHeaderBase);
  auto rec = PassingRecord();
  rec->Report.Number = 41;
  ASSERT_EQ(AppendLogLine(LogFilePath, *rec, {}), 1);
  LogLineCounter = 99;
  InitLogFileName({});
  EXPECT_EQ(LogLineCounter, 41);
}

TEST_F(LogFolder, FirstLineAfterMidnightStartsTheNewDaysFileBeforeNumbering) {
  plat::SetFixedClock(plat::LocalTime{2019, 12, 26, 23, 59, 0, 0, 4});
  // LogDay must agree with the fixed clock; otherwise the first WriteReportLine would take it for
  // a new day and resume the numbering from the file.
  LogDay = plat::LocalNow();
  InitLogFileName({});
  // Set after InitLogFileName, which resets the counter to 0 for the new file.
  LogLineCounter = 41;
  auto rec = PassingRecord();
  EXPECT_EQ(WriteReportLine(LogFilePath, *rec, {}), 1);
  // The counter is raised before the line is written, 41 to 42, and the number is stored in the
  // record. That is why the expected line can be built from the same record.
  EXPECT_EQ(rec->Report.Number, 42u);
  EXPECT_EQ(Read("20191226_000.txt"), kHeaderBase + ProductionLogLine(*rec, {}));
  plat::SetFixedClock(plat::LocalTime{2019, 12, 27, 0, 0, 5, 0, 5});
  // The date is checked before the number is given. The other way round, this line would carry 43
  // into the new file.
  EXPECT_EQ(WriteReportLine(LogFilePath, *rec, {}), 1);
  EXPECT_EQ(rec->Report.Number, 1u) << "the new day's file counts from its own lines";
  EXPECT_EQ(std::string(LogFilePath), Path("20191227_000.txt"));
  EXPECT_EQ(Read("20191227_000.txt"), kHeaderBase + ProductionLogLine(*rec, {}));
  // LogDay must follow the clock, or each further line of the day would be treated as the first.
  EXPECT_EQ(LogDay.day, 27);
}

TEST_F(LogFolder, NewFileOnAChangeOfTheWholeDate) {
  plat::SetFixedClock(plat::LocalTime{2024, 1, 5, 23, 0, 0, 0, 5});
  LogDay = plat::LocalNow();
  InitLogFileName();
  auto rec = PassingRecord();
  ASSERT_EQ(WriteReportLine(LogFilePath, *rec), 1);
  ASSERT_EQ(WriteReportLine(LogFilePath, *rec), 1);
  // A month later, same day of month: a new file, numbered from 1.
  plat::SetFixedClock(plat::LocalTime{2024, 2, 5, 9, 0, 0, 0, 1});
  ASSERT_EQ(WriteReportLine(LogFilePath, *rec), 1);
  EXPECT_EQ(rec->Report.Number, 1u);
  EXPECT_NE(std::string(LogFilePath).find("20240205_000.txt"), std::string::npos);
  // The record now carries number 1 from February, but numbers are padded to six digits, so the
  // line's length still matches the January lines.
  EXPECT_EQ(Read("20240105_000.txt").size(), std::string(kHeaderBase).size() + 2 * ProductionLogLine(*rec, {}).size());
  // Back on the first file's date (the clock set back): its numbering resumes at 3.
  plat::SetFixedClock(plat::LocalTime{2024, 1, 5, 23, 30, 0, 0, 5});
  // Sets the remembered day to February, so the January clock is an earlier date. A change in
  // either direction must switch the file.
  LogDay = {2024, 2, 5, 9, 0, 0, 0, 1};
  ASSERT_EQ(WriteReportLine(LogFilePath, *rec), 1);
  EXPECT_EQ(rec->Report.Number, 3u);
}

}  // namespace
