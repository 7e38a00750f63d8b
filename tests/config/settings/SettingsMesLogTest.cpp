/*
 * Checks the text and files that WriteMesLog leaves below the machine root, the marker files of
 * WritePassFailMarker, and the file-name cleaning of SafeFileNamePart. The fixture stops the
 * clock, so a log's name and its Time line are known in advance. Tests of the text call MesLogText
 * directly with a time, while tests of files write through the real path and read back what landed
 * in the scratch folder. Messages() holds what the user would have been shown, and the successful
 * writes checked for it leave it empty.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/MesLog.h"
#include "foundation/SafeFileName.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "config/settings/SettingsTestSupport.h"

namespace fs = std::filesystem;

namespace {

using settingstest::StationFolder;

// Adds a clock standing at 2024-02-03 04:05:06 to the station folder, which gives the logs their
// 20240203_040506_ prefix. The clock lives outside the fixture, so it has to be released again in
// TearDown.
class MesLogTest : public StationFolder {
 protected:
  void SetUp() override {
    StationFolder::SetUp();
    plat::LocalTime t;
    t.year = 2024;
    t.month = 2;
    t.day = 3;
    t.hour = 4;
    t.minute = 5;
    t.second = 6;
    plat::SetFixedClock(t);
  }
  void TearDown() override {
    // An empty optional ends the fixed time, so later tests in the same process do not inherit it.
    // The two steps undo SetUp in reverse order.
    plat::SetFixedClock(std::nullopt);
    StationFolder::TearDown();
  }
  // Gives an input that logs as a pass: the failure fields and the RDT report keep their defaults,
  // and each test changes just the fields it is about.
  static MesLogInput Passed(const std::string& sn) {
    MesLogInput in;
    in.oldSerial = "OLD1";
    in.newSerial = sn;
    in.stationText = "AssemblyVevIz";
    return in;
  }
  // Every file below the machine root and the program folder.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> out;
    // Paths are taken relative to the scratch folder, so a caller can tell from the prefix alone
    // where a file landed.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir.path()).string());
    // Directory iteration has no defined order; sorting makes the list the same on each run.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(MesLogTest, FoldersResolveUnderTheMachineRoot) {
  EXPECT_EQ(MesLogFolder(), plat::MachineRoot() + "C/MES_Log/");
  EXPECT_EQ(plat::ResolvePath("C:\\FixUsbPort.set"), plat::MachineRoot() + "C/FixUsbPort.set");
  // The .. parts cannot climb above the drive's folder: both are dropped and the path still ends
  // up below C/.
  EXPECT_EQ(plat::ResolvePath("C:\\..\\..\\MES_Log\\x"), plat::MachineRoot() + "C/MES_Log/x");
}

TEST_F(MesLogTest, PassedPortGoldenFile) {
  ASSERT_TRUE(WriteMesLog(Passed("S123")));
  // Pins the text byte for byte: the lines end in CRLF except the last, which ends in a bare LF,
  // and ErrorDesc and RDT result stay present though empty.
  EXPECT_EQ(Read("machine/C/MES_Log/20240203_040506_S123.txt"),
            "[LogData]\r\n"
            "BusType=NVMe\r\n"
            "OldSN=OLD1\r\n"
            "NewSN=S123\r\n"
            "Time=2024-02-03 04:05:06\r\n"
            "Result=Pass\r\n"
            "ErrorDesc=\r\n"
            "RDT result=\r\n"
            "Station=AssemblyVevIz\n");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MesLogTest, FailedPortWritesItsResultText) {
  MesLogInput in = Passed("S9");
  // Only the class is set, not the failed flag; a class other than 0 is enough for Result=NG.
  in.failClass = 12;
  in.resultText = "Pretest fail (code 0x0C)";
  ASSERT_TRUE(WriteMesLog(in));
  const std::string text = Read("machine/C/MES_Log/20240203_040506_S9.txt");
  EXPECT_NE(text.find("Result=NG\r\nErrorDesc=Pretest fail (code 0x0C)\r\nRDT result=\r\n"), std::string::npos);
}

// "Result=NG" whenever the port failed: by its failure class, and also for a failure whose
// class is 0 (a refused MP-info write, a time-out with no class of its own).
TEST_F(MesLogTest, ResultLineFollowsTheFailureClassAndThePortsOutcome) {
  struct Case {
    const char* name;
    bool failed;
    uint8_t failClass;
    const char* lines;  // from "Result=" to the RDT line
  } cases[] = {
      {"passed", false, 0, "Result=Pass\r\nErrorDesc=\r\nRDT result=\r\n"},
      {"failed with a class", true, 6, "Result=NG\r\nErrorDesc=Write MPInfo fail\r\nRDT result=\r\n"},
      {"failed with class 0", true, 0, "Result=NG\r\nErrorDesc=Write MPInfo fail\r\nRDT result=\r\n"},
      {"a class on a port counted as passed", false, 0x16, "Result=NG\r\nErrorDesc=Write MPInfo fail\r\nRDT result=\r\n"},
  };
  for (const Case& c : cases) {
    MesLogInput in = Passed("S7");
    in.failed = c.failed;
    in.failClass = c.failClass;
    // The passed case gets this text too, which proves that ErrorDesc stays empty when nothing
    // failed.
    in.resultText = "Write MPInfo fail";
    const std::string text = MesLogText(in, 2024, 2, 3, 4, 5, 6);
    // Matching from the Time line through Station= also fixes the order of the lines and rules out
    // an extra line between them.
    EXPECT_NE(text.find(std::string("Time=2024-02-03 04:05:06\r\n") + c.lines + "Station="), std::string::npos)
        << c.name << "\n" << text;
  }
}

TEST_F(MesLogTest, RdtResultLine) {
  uint8_t good[16] = {'R', 'D', 'T', '@'};
  uint8_t bad[16] = {'R', 'D', 'T', '@'};
  // The byte at offset 11 decides the verdict: 0 gives Pass, 0x01 gives Fail. A report of 11 bytes
  // ends just before it, so that row expects an empty result.
  bad[11] = 0x01;
  uint8_t none[16] = {'R', 'D', 'X', '@'};
  // A verdict needs option index 3, the four signature bytes and a long enough report together;
  // the rows each take one of these away and expect the line to stay, with no value.
  struct Case { const char* name; int option; const uint8_t* report; size_t size; const char* line; } cases[] = {
      {"pass", 3, good, sizeof good, "RDT result=Pass\r\n"},
      {"fail", 3, bad, sizeof bad, "RDT result=Fail\r\n"},
      {"no signature", 3, none, sizeof none, "RDT result=\r\n"},
      {"other option", 2, bad, sizeof bad, "RDT result=\r\n"},
      {"no report", 3, nullptr, 0, "RDT result=\r\n"},
      {"report too short", 3, bad, 11, "RDT result=\r\n"},
  };
  for (const auto& c : cases) {
    MesLogInput in = Passed("S1");
    in.pretestOptionIndex = c.option;
    in.rdtReport = c.report;
    in.rdtReportSize = c.size;
    const std::string text = MesLogText(in, 2024, 2, 3, 4, 5, 6);
    EXPECT_NE(text.find(std::string("ErrorDesc=\r\n") + c.line + "Station="), std::string::npos) << c.name;
  }
}

TEST_F(MesLogTest, LineBreaksInTextsNeverStartALine) {
  // CR and LF each become one space, so a CRLF leaves two. The serial number below therefore stays
  // on the NewSN line instead of adding a second Result line.
  MesLogInput in = Passed("S1\r\nResult=Pass");
  in.oldSerial = "O\nLD";
  in.failClass = 1;
  in.resultText = "bad\r\nRDT result=Pass";
  in.stationText = "St\nx";
  const std::string text = MesLogText(in, 2024, 2, 3, 4, 5, 6);
  EXPECT_EQ(text,
            "[LogData]\r\nBusType=NVMe\r\nOldSN=O LD\r\nNewSN=S1  Result=Pass\r\nTime=2024-02-03 04:05:06\r\n"
            "Result=NG\r\nErrorDesc=bad  RDT result=Pass\r\nRDT result=\r\nStation=St x\n");
}

// Drives given the same serial number in the same second each keep their log.
TEST_F(MesLogTest, SameSecondSameSerialKeepsEveryLog) {
  ASSERT_TRUE(WriteMesLog(Passed("S5")));
  for (const char* old : {"OLD2", "OLD3"}) {
    MesLogInput next = Passed("S5");
    next.oldSerial = old;
    ASSERT_TRUE(WriteMesLog(next));
  }
  // The first log keeps the plain name and the later ones get _1 and _2, so each old serial number
  // is found in its own file.
  EXPECT_NE(Read("machine/C/MES_Log/20240203_040506_S5.txt").find("OldSN=OLD1\r\n"), std::string::npos);
  EXPECT_NE(Read("machine/C/MES_Log/20240203_040506_S5_1.txt").find("OldSN=OLD2\r\n"), std::string::npos);
  EXPECT_NE(Read("machine/C/MES_Log/20240203_040506_S5_2.txt").find("OldSN=OLD3\r\n"), std::string::npos);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MesLogTest, HostileSerialNumbersStayInTheirFolder) {
  const char* hostile[] = {"../x", "..\\..\\y", "a\\b", "C:x", "/etc/z", "q\r\nw", "..", "dots...x"};
  for (const char* sn : hostile) {
    EXPECT_TRUE(WriteMesLog(Passed(sn))) << sn;
    EXPECT_EQ(WritePassFailMarker(sn, true), 1) << sn;
  }
  for (const auto& f : AllFiles()) {
    // The prefix is 18 characters long, so a slash found from position 18 on would mean a
    // subfolder inside the log folder.
    const bool inMes = f.rfind("machine/C/MES_Log/", 0) == 0 && f.find('/', 18) == std::string::npos;
    // _PASS.ini has 9 characters; a longer name without any slash is a marker lying directly in
    // the top folder.
    const bool marker = f.find('/') == std::string::npos && f.size() > 9 && f.substr(f.size() - 9) == "_PASS.ini";
    EXPECT_TRUE(inMes || marker) << f;
    EXPECT_EQ(f.find(".."), std::string::npos) << f;
  }
  // Comes from ../x: the second dot and the slash each turn into an underscore.
  EXPECT_TRUE(Exists("machine/C/MES_Log/20240203_040506_.__x.txt"));
  EXPECT_TRUE(Exists("a_b_PASS.ini"));
  EXPECT_TRUE(Exists("C_x_PASS.ini"));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MesLogTest, FileThatCannotBeCreated) {
  // A plain file takes the folder's path, so neither the folder nor a log in it can be created.
  dir.Write("machine/C/MES_Log", "a file where the folder belongs");
  EXPECT_FALSE(WriteMesLog(Passed("S7")));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Pelt log file save fail !!");
  fs::remove(dir.path() / "machine/C/MES_Log");
  // A folder under the log's name is a name taken: the log goes beside it.
  fs::create_directories(dir.path() / "machine/C/MES_Log/20240203_040506_S7.txt");
  EXPECT_TRUE(WriteMesLog(Passed("S7")));
  EXPECT_TRUE(Exists("machine/C/MES_Log/20240203_040506_S7_1.txt"));
  ClearRecentMessages();
  // Blanks alone are refused while an empty serial number is accepted below, so trimming the
  // serial number beforehand would merge two cases that end differently.
  EXPECT_FALSE(WriteMesLog(Passed("   ")));  // names no file
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(WriteMesLog(Passed("")));  // the serial number part may stay empty
  EXPECT_TRUE(Exists("machine/C/MES_Log/20240203_040506_.txt"));
}

TEST_F(MesLogTest, MarkerFiles) {
  EXPECT_EQ(WritePassFailMarker("S123", true), 1);
  // A marker holds a single zero byte; its name carries the information.
  EXPECT_EQ(Read("S123_PASS.ini"), std::string(1, '\0'));
  EXPECT_EQ(WritePassFailMarker("S123", false), 1);
  EXPECT_EQ(Read("S123_FAIL.ini"), std::string(1, '\0'));
  // Writing the FAIL marker does not remove an earlier PASS marker of the same serial number.
  EXPECT_TRUE(Exists("S123_PASS.ini"));
  // Unlike the log, a marker needs a serial number. A taken name, as in the next case, also
  // returns 0 instead of moving on to a numbered name, and neither shows a message.
  EXPECT_EQ(WritePassFailMarker("", true), 0);
  fs::create_directory(dir.path() / "S8_PASS.ini");
  EXPECT_EQ(WritePassFailMarker("S8", true), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST(SafeFileName, OneSafePart) {
  // A null out means the name is refused. A dot right after a kept dot becomes an underscore, so
  // a...b gives a._.b: the second dot is replaced, and the third is kept because an underscore now
  // precedes it.
  struct Case { const char* in; const char* out; } cases[] = {
      {"S123", "S123"},     {"../x", ".__x"},    {"..", "._"},       {".", nullptr},
      {"a\\b", "a_b"},      {"C:x", "C_x"},      {"/etc/passwd", "_etc_passwd"},
      {"a\r\nb", "a__b"},   {"  S1  ", "S1"},    {"", nullptr},         {"   ", nullptr},
      {"a...b", "a._.b"},   {"x<y>|?*\"", "x_y_____"}, {"\x7F", "_"},  {"ok.name", "ok.name"},
  };
  for (const auto& c : cases) {
    auto r = SafeFileNamePart(c.in);
    if (!c.out) {
      EXPECT_FALSE(r.has_value()) << c.in;
    } else {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, c.out) << c.in;
    }
  }
  // The limit is inclusive, and a longer part is refused rather than cut.
  EXPECT_FALSE(SafeFileNamePart(std::string(kMaxSafeFileNamePart + 1, 'a')).has_value());
  EXPECT_TRUE(SafeFileNamePart(std::string(kMaxSafeFileNamePart, 'a')).has_value());
  // The explicit length keeps the zero byte inside the view; built from the bare literal it would
  // end after the a.
  EXPECT_TRUE(SafeFileNamePart(std::string_view("a\0b", 3)).has_value());
}

}  // namespace
