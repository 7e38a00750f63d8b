// Starting a helper program: its working folder and its own name, given without changing this
// process's current folder. The stand-in diagnostic program records what it was started with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetMachineRoot(root_.str()); }
  // The file is read again on each call, so it shows the latest run. The default "(none)" keeps a
  // missing entry apart from an argument that was passed as an empty string.
  std::string Recorded(const char* key) const {
    plat::IniFile ini(root_.str() + "DiagnosticRun.txt");
    return ini.ReadString("Run", key, "(none)");
  }
  const std::string program_ = (fktest::StationDir() / "Tarvdir" / "Tarvanes_4817.exe").string();
  fktest::ScratchDir root_{"process-root"};
  fktest::ScratchDir folder_{"process-cwd"};
};

TEST_F(ProcessTest, TheProgramRunsInTheGivenFolderUnderTheGivenName) {
  const fs::path cwd = fs::current_path();
  plat::ProcessOptions o;
  o.workingDirectory = folder_.str();
  o.argument0 = "tarvane.exe";
  int code = -1;
  ASSERT_EQ(plat::RunHiddenProcess(program_, {"", "x"}, true, &code, o), plat::kProcessOk);
  EXPECT_EQ(code, 0);
  // The canonical path has its links resolved, so the check holds even if the scratch folder is
  // reached through a link.
  EXPECT_EQ(fs::path(Recorded("WorkingDirectory")), fs::canonical(folder_.path()));
  EXPECT_EQ(Recorded("Argument0"), "tarvane.exe");
  // The empty argument must keep its place; if it were dropped, "x" would arrive as Argument1.
  EXPECT_EQ(Recorded("Argument1"), "");
  EXPECT_EQ(Recorded("Argument2"), "x");
  EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(ProcessTest, WithoutOptionsTheChildKeepsOurFolderAndSeesItsPath) {
  ASSERT_EQ(plat::RunHiddenProcess(program_, {}, true), plat::kProcessOk);
  EXPECT_EQ(fs::path(Recorded("WorkingDirectory")), fs::canonical(fs::current_path()));
  EXPECT_EQ(Recorded("Argument0"), program_);
}

// A relative folder is refused as a bad path, while a full path that does not exist gives file not
// found. The machine root is a new scratch folder for each test, so the absence of the record file
// proves that the program did not run.
TEST_F(ProcessTest, AFolderThatIsNoFullPathOrIsMissingStartsNothing) {
  struct Case {
    const char* folder;
    unsigned error;
  };
  for (const Case& c : {Case{"Tarvdir\\", plat::kProcessBadPath}, Case{"/no/such/folder/", plat::kProcessFileNotFound}}) {
    SCOPED_TRACE(c.folder);
    plat::ProcessOptions o;
    o.workingDirectory = c.folder;
    EXPECT_EQ(plat::RunHiddenProcess(program_, {}, true, nullptr, o), c.error);
  }
  EXPECT_FALSE(fs::exists(root_.path() / "DiagnosticRun.txt"));
}

}  // namespace
