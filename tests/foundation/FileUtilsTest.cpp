/*
 * Checks the file helpers in a scratch directory that holds a station folder, set as the program
 * folder, and a machine folder that stands for the drives. Calls use Windows-style paths, and the
 * results are then looked up under the real folders. The cases cover folder creation, sizes,
 * reading, replacing, appending, deleting and the day change, mostly with a missing or blocked
 * target as well.
 */
#include "foundation/FileUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "station");
    fs::create_directories(dir_.path() / "machine" / "C");
    prog_ = dir_.str() + "station/";
    plat::SetProgramFolder(prog_);
    // Drive letters map to folders below this root, so C:\MES_Log ends up in machine/C/MES_Log and
    // the real machine is not touched.
    plat::SetMachineRoot(dir_.str() + "machine/");
  }
  // The fixed clock is global, so it is released here even if a test stopped at a failure.
  void TearDown() override { plat::SetFixedClock(std::nullopt); }
  bool IsDir(const std::string& rel) const { return fs::is_directory(dir_.path() / rel); }
  void Put(const std::string& rel, const std::string& bytes) const { dir_.Write(rel, bytes); }
  std::string Get(const std::string& rel) const { return dir_.Read(rel); }

  fktest::ScratchDir dir_{"files"};
  std::string prog_;
};

TEST_F(FileUtilsTest, ExeFolderIsTheProgramFolder) {
  EXPECT_EQ(ExeFolder(), prog_);
  char buf[600];
  // Filled with 'x' so that a missing terminator would show in the string built below.
  std::memset(buf, 'x', sizeof buf);
  ExeFolder(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), prog_);
  // Five bytes hold four characters of the path and the terminating zero.
  char tiny[5];
  ExeFolder(tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny), prog_.substr(0, 4));  // cut, still terminated
}

TEST_F(FileUtilsTest, CreatesTheOutputFolders) {
  CreateOutputFolders();
  for (const char* f : {"Log File", "File For Linux Tool", "RDT File", "RDT File/DBG", "TestResult",
                        "Log File/CopyCompareFail", "Log File/Trace"})
    EXPECT_TRUE(IsDir(std::string("station/") + f)) << f;
  CreateOutputFolders();  // a second start finds them present
}

TEST_F(FileUtilsTest, CreateFolderPath) {
  EXPECT_TRUE(CreateFolderPath("C:\\MES_Log\\"));
  EXPECT_TRUE(IsDir("machine/C/MES_Log"));
  EXPECT_TRUE(CreateFolderPath("LightSwitch\\20240203\\a\\b"));
  EXPECT_TRUE(IsDir("station/LightSwitch/20240203/a/b"));
  // A different letter case must find the existing folders. Only c is new, so it appears beside b
  // under the lower-case a.
  EXPECT_TRUE(CreateFolderPath("lightswitch\\20240203\\A\\c"));  // follows the existing case
  EXPECT_TRUE(IsDir("station/LightSwitch/20240203/a/c"));
  EXPECT_TRUE(CreateFolderPath(prog_ + "TestResult\\x"));
  EXPECT_TRUE(IsDir("station/TestResult/x"));
  Put("station/blocked", "file");
  // A file stands where a folder is needed, so the path cannot be created.
  EXPECT_FALSE(CreateFolderPath("blocked\\sub"));
  EXPECT_FALSE(CreateFolderPath("Q:\\NoSuchDrive\\x"));  // a drive that is not there
}

TEST_F(FileUtilsTest, ConfigFileAndSizes) {
  Put("station/Config/Default.ini", "[TESTPROCEDURE]\r\n");
  EXPECT_TRUE(ConfigFileExists("Default.ini"));
  EXPECT_TRUE(ConfigFileExists("DEFAULT.INI"));
  EXPECT_FALSE(ConfigFileExists("Other.ini"));
  Put("station/empty.bin", "");
  // 15 characters of the section name plus CR LF make 17.
  EXPECT_EQ(FileSizeOf("Config\\Default.ini"), 17u);
  EXPECT_EQ(FileSizeOf("empty.bin"), 0u);
  // A size of 0 does not tell a missing file from an empty one.
  EXPECT_EQ(FileSizeOf("missing.bin"), 0u);
  EXPECT_EQ(FileSizeOfString("Config"), 0u);  // a folder is no file
}

TEST_F(FileUtilsTest, ReadFileToBufferOnlyWhenItFits) {
  Put("station/Firmware/core0.bin", "ABCDEFGH");
  char buf[16];
  std::memset(buf, '-', sizeof buf);
  // The file has 8 bytes and the buffer takes 7. Nothing is copied, not even the part that would
  // fit.
  EXPECT_EQ(ReadFileToBuffer("Firmware\\core0.bin", buf, 7), -1);
  EXPECT_EQ(std::string(buf, 16), std::string(16, '-'));
  EXPECT_EQ(ReadFileToBuffer("firmware\\CORE0.BIN", buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "ABCDEFGH");
  EXPECT_EQ(ReadFileToBuffer("Firmware\\none.bin", buf, 16), -1);
  EXPECT_EQ(ReadFileToBuffer("Firmware\\core0.bin", nullptr, 16), -1);
}

TEST_F(FileUtilsTest, WritersReplaceTheFile) {
  Put("station/out.bin", "a much longer old content");
  // The new content is shorter than the old, so any leftover tail would show.
  EXPECT_TRUE(WriteBufferToFile("out.bin", "one", 3));
  EXPECT_EQ(Get("station/out.bin"), "one");
  EXPECT_EQ(WriteFileChunked("out.bin", std::string(3000, 'c').data(), 3000), 3000u);
  EXPECT_EQ(Get("station/out.bin"), std::string(3000, 'c'));
  EXPECT_EQ(WriteBinaryFile("C:\\marker_PASS.ini", "1", 1), 1);
  EXPECT_EQ(Get("machine/C/marker_PASS.ini"), "1");
  EXPECT_EQ(WriteBinaryFile("out.bin", "", 0), 1);
  EXPECT_EQ(Get("station/out.bin"), "");
}

TEST_F(FileUtilsTest, AFailedWriteKeepsTheOldFile) {
  const std::string real = prog_ + "keep.bin";
  Put("station/keep.bin", "old");
  // A folder where the temporary file goes: the write fails even for root.
  fs::create_directories(plat::TempPathFor(real) + "/x");
  EXPECT_FALSE(WriteBufferToFile("keep.bin", "new", 3));
  EXPECT_EQ(WriteFileChunked("keep.bin", "new", 3), 0u);
  EXPECT_EQ(WriteBinaryFile("keep.bin", "new", 3), 0);
  // All three writers fail before the target is touched, because the new bytes go to the temporary
  // file first.
  EXPECT_EQ(Get("station/keep.bin"), "old");

  // A missing folder makes the write fail; it is not created on the way.
  EXPECT_EQ(WriteBinaryFile("NoFolder\\x.bin", "new", 3), 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "station/NoFolder"));
}

TEST_F(FileUtilsTest, AppendTextFileStoresLineFeedsAsCrLf) {
  EXPECT_EQ(AppendTextFile("Log File\\t.txt", "x"), 0);  // folder missing
  fs::create_directories(dir_.path() / "station/Log File");
  EXPECT_EQ(AppendTextFile("Log File\\t.txt", "one\ntwo\n"), 1);
  EXPECT_EQ(AppendTextFile("log file\\t.txt", "three\r\n"), 1);
  // Each line feed gets a carriage return without a look at the byte before it, so "three\r\n" is
  // stored with two.
  EXPECT_EQ(Get("station/Log File/t.txt"), "one\r\ntwo\r\nthree\r\r\n");
}

TEST_F(FileUtilsTest, DeleteFolderFilesKeepsTheFolders) {
  Put("station/RDT File/a.bin", "1");
  Put("station/RDT File/DBG/b.bin", "2");
  Put("station/RDT File/DBG/deeper/c.bin", "3");
  EXPECT_TRUE(DeleteFolderFiles("RDT File\\"));
  // Files are deleted at every depth, but the folder tree stays.
  EXPECT_TRUE(IsDir("station/RDT File/DBG/deeper"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "station/RDT File/DBG/deeper"));
  EXPECT_FALSE(fs::exists(dir_.path() / "station/RDT File/a.bin"));
  EXPECT_FALSE(fs::exists(dir_.path() / "station/RDT File/DBG/b.bin"));
  EXPECT_FALSE(DeleteFolderFiles("Missing\\"));
}

TEST_F(FileUtilsTest, FindLightSwitchPair) {
  EXPECT_EQ(FindLightSwitchPair(), "");
  Put("station/LightSwitch/LS/A.csv", "x");
  // A .csv file alone is no pair; the .bin with the same base name has to be there too.
  EXPECT_EQ(FindLightSwitchPair(), "");
  Put("station/LightSwitch/LS/A.bin", "x");
  const std::string pair = FindLightSwitchPair();
  // The result names the .bin and keeps backslashes, so it has to go through ResolvePath before
  // use with std::filesystem.
  EXPECT_EQ(pair, prog_ + "LightSwitch\\LS\\A.bin");
  EXPECT_EQ(plat::ResolvePath(pair), prog_ + "LightSwitch/LS/A.bin");
}

TEST_F(FileUtilsTest, IsNewDayComparesTheWholeDate) {
  // Cases such as the same day in the next month or a year later fail if only part of the date is
  // compared. The time of day must not count.
  const struct {
    const char* name;
    plat::LocalTime stored, now;
    bool want;
  } cases[] = {
      {"same day, later time", {2024, 2, 5, 1, 0, 0, 0, 1}, {2024, 2, 5, 23, 59, 0, 0, 1}, false},
      {"next day", {2024, 2, 5, 23, 0, 0, 0, 1}, {2024, 2, 6, 0, 1, 0, 0, 2}, true},
      {"same day of next month", {2024, 1, 5, 0, 0, 0, 0, 5}, {2024, 2, 5, 0, 0, 0, 0, 1}, true},
      {"year boundary", {2023, 12, 31, 23, 59, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, 0, 1}, true},
      {"same date a year later", {2023, 2, 5, 0, 0, 0, 0, 0}, {2024, 2, 5, 0, 0, 0, 0, 1}, true},
      {"end of February", {2024, 2, 29, 0, 0, 0, 0, 4}, {2024, 3, 1, 0, 0, 0, 0, 5}, true},
  };
  for (const auto& c : cases) {
    plat::SetFixedClock(c.now);
    EXPECT_EQ(IsNewDay(c.stored), c.want) << c.name;
  }
}

}  // namespace
