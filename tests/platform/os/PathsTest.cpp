/*
 * Checks how ResolvePath turns paths written with backslashes, drive letters and any letter case
 * into real paths below two roots. Relative paths go below the program folder, and drive paths go
 * to a folder named after the letter below the machine root. The fixture makes a small tree and
 * sets both roots before each test, since the lookup depends on that shared state and on the
 * entries found on disk.
 */
#include "platform/os/Paths.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

TEST(Paths, ProgramAndMachineFoldersEndWithSlash) {
  plat::SetProgramFolder("/tmp/station");
  EXPECT_EQ(plat::ProgramFolder(), "/tmp/station/");
  plat::SetMachineRoot("/tmp/m");
  EXPECT_EQ(plat::MachineRoot(), "/tmp/m/");
}

// A station folder with a few entries whose letter case differs from what callers write.
class ResolvePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("station/Config/Default.ini", "x");
    dir_.Write("station/FlashDB/Flash.Set", "x");
    dir_.Write("station/Log File/a.txt", "x");
    dir_.Write("machine/C/MES_Log/old.txt", "x");
    // The slash is added here because the expected paths are built by plain joining of strings.
    prog_ = dir_.str() + "station/";
    mach_ = dir_.str() + "machine/";
    plat::SetProgramFolder(prog_);
    plat::SetMachineRoot(mach_);
  }
  fktest::ScratchDir dir_{"paths"};
  std::string prog_, mach_;
};

TEST_F(ResolvePathTest, MapsEachKindOfPath) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"relative, exact", "Config\\Default.ini", prog_ + "Config/Default.ini"},
      {"relative, other case", "config\\DEFAULT.INI", prog_ + "Config/Default.ini"},
      {"relative, case in the middle only", "FLASHDB\\Flash.SET", prog_ + "FlashDB/Flash.Set"},
      {"relative, missing tail kept as written", "config\\New\\X.ini", prog_ + "Config/New/X.ini"},
      {"relative, folder with trailing separator", "log file\\", prog_ + "Log File/"},
      {"empty is the program folder", "", prog_},
      {"drive letter", "C:\\MES_Log\\x.txt", mach_ + "C/MES_Log/x.txt"},
      {"drive letter, lower case and forward slash", "c:/mes_log/OLD.txt", mach_ + "C/MES_Log/old.txt"},
      {"drive root", "C:\\", mach_ + "C/"},
      {"bare drive", "d:", mach_ + "D/"},
      {"absolute below program folder gets the lookup", prog_ + "config\\default.ini",
       prog_ + "Config/Default.ini"},
      {"absolute elsewhere passes through", "/etc/Hosts", "/etc/Hosts"},
      {"relative dot-dot kept as given", "..\\Other\\x", prog_ + "../Other/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::ResolvePath(c.in), c.want) << c.name;
}

// A ".." at the drive's root is dropped. In "C:\MES_Log\..\..\..\x" the first one removes MES_Log,
// the other two have nothing left to remove, and x lands directly in C/.
TEST_F(ResolvePathTest, DriveLetterPathsCannotClimbAboveTheirRoot) {
  struct Case {
    const char* in;
    std::string want;
  } cases[] = {
      {"C:\\..\\..\\etc\\passwd", mach_ + "C/etc/passwd"},
      {"C:\\MES_Log\\..\\..\\..\\x", mach_ + "C/x"},
      {"C:\\MES_Log\\.\\..\\MES_Log\\old.txt", mach_ + "C/MES_Log/old.txt"},
      {"C:..", mach_ + "C/"},
      {"C:\\a\\b\\..\\c", mach_ + "C/a/c"},
  };
  for (const Case& c : cases) {
    const std::string got = plat::ResolvePath(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    EXPECT_EQ(got.compare(0, (mach_ + "C/").size(), mach_ + "C/"), 0) << c.in;
  }
}

TEST_F(ResolvePathTest, PrefersTheExactNameWhenBothCasesExist) {
  // This needs a file system that tells case apart. Both folders then exist, and the lookup for
  // other case may only be used when the exact name is missing.
  dir_.Write("station/config/other.ini", "y");  // "config" beside "Config"
  EXPECT_EQ(plat::ResolvePath("Config\\Default.ini"), prog_ + "Config/Default.ini");
  EXPECT_EQ(plat::ResolvePath("config\\other.ini"), prog_ + "config/other.ini");
}
