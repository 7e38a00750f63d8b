// Dump file names and writing, the PSID blanking of MP-info dumps, and the trace log.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "firmware/FirmwareImageSet.h"
#include "platform/os/Clock.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"
#include "worker/PortDump.h"
#include "worker/TraceLog.h"

namespace fs = std::filesystem;

namespace {

struct NameCase {
  const char* name;
  uint32_t port;
  const char* serial;
  bool passed;
  const char* path;
};

// In a serial the second dot of a ".." and each slash, backslash or colon become "_": "..\" turns
// into ".__". The doubled "_" in the second and third kinds of name comes from a dump name that
// starts with "_" or from an empty serial between two separators.
const NameCase kNames[] = {
    {"StatusTable.bin", 3, "S12345", true, "D\\Port3_StatusTable.bin"},
    {"StatusTable.bin", 3, "S12345", false, "D\\Fail\\Port3_Fail_S12345_StatusTable.bin"},
    {"_MPInfo_Org.bin", 0, "X", true, "D\\Port0__MPInfo_Org.bin"},
    {"DumpMPInfo.bin", 11, "", false, "D\\Fail\\Port11_Fail__DumpMPInfo.bin"},
    // A serial number from outside never leads out of the folder.
    {"StatusTable.bin", 2, "..\\..\\evil", false, "D\\Fail\\Port2_Fail_.__.__evil_StatusTable.bin"},
    {"a.bin", 1, "A/B:C", false, "D\\Fail\\Port1_Fail_A_B_C_a.bin"},
    {"a.bin", 1, "..", false, "D\\Fail\\Port1_Fail_.__a.bin"},
};

TEST(PortDumpPath, PassAndFailFormsWithASafeSerial) {
  for (const NameCase& c : kNames)
    EXPECT_EQ(PortDumpPath("D", c.name, c.port, c.serial, c.passed), c.path) << c.serial;
}

// "Port3_Fail_S_" is 13 characters, so with the 400 of the name the last part would be 413 long;
// it must come out as 255, with the folder not counted.
TEST(PortDumpPath, LastPartAtMost255Characters) {
  const std::string longName(400, 'n');
  const std::string path = PortDumpPath("D", longName, 3, "S", false);
  EXPECT_EQ(path.size(), std::string("D\\Fail\\").size() + 255);
}

// Points the global dump folder at a scratch folder for one test. "Fail" is made here because
// writing a dump does not create missing folders.
class DumpFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = PortDumpFolder;
    fs::create_directories(dir_.path() / "Fail");
    PortDumpFolder = dir_.path().string();
  }
  // The global outlives the fixture, so it must not keep the path of a scratch folder about to be
  // removed.
  void TearDown() override { PortDumpFolder = saved_; }
  std::string saved_;
  fktest::ScratchDir dir_{"worker-dump"};
};

TEST_F(DumpFolder, WritesAndReplacesTheFile) {
  const std::vector<uint8_t> a(1000, 0x11), b(10, 0x22);
  WritePortDump("StatusTable.bin", a.data(), a.size(), 3, "S12345", 1);
  EXPECT_EQ(fs::file_size(dir_.path() / "Port3_StatusTable.bin"), 1000u);
  // Shorter than the first dump on purpose: bytes left over from the 1000 would show in the
  // comparison below.
  WritePortDump("StatusTable.bin", b.data(), b.size(), 3, "S12345", 1);
  EXPECT_EQ(dir_.Read("Port3_StatusTable.bin"), std::string(10, '\x22'));
  WritePortDump("StatusTable.bin", b.data(), b.size(), 3, "S12345", 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "Fail" / "Port3_Fail_S12345_StatusTable.bin"));
}

TEST_F(DumpFolder, AFolderRemovedMeansNoDumpAndNoFuss) {
  fs::remove_all(dir_.path());
  const uint8_t byte = 1;
  plat::ClearRecentDebugLines();
  WritePortDump("StatusTable.bin", &byte, 1, 3, "S", 1);
  WritePortDump("StatusTable.bin", &byte, 1, 3, "S", 0);
  EXPECT_FALSE(fs::exists(dir_.path()));
  // Only the debug log says so, once a dump.
  const std::vector<std::string> lines = plat::RecentDebugLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Port3_StatusTable.bin cannot be written"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Port3_Fail_S_StatusTable.bin cannot be written"), std::string::npos) << lines[1];
  // No folder named at all (a run that loaded no firmware set): said as well.
  PortDumpFolder.clear();
  plat::ClearRecentDebugLines();
  WritePortDump("_MPInfo_Org.bin", &byte, 1, 0, "S", 1);
  ASSERT_EQ(plat::RecentDebugLines().size(), 1u);
  EXPECT_NE(plat::RecentDebugLines()[0].find("_MPInfo_Org.bin not written"), std::string::npos);
}

TEST_F(DumpFolder, MpInfoDumpBlanksThePsidButKeepsTheCallersBlock) {
  std::vector<uint8_t> block(8192);
  // None of the bytes to be blanked is '*' (42) beforehand: i * 7 + 1 gives 42 modulo 256 only
  // where i modulo 256 is 79, and 5088 to 5119 covers 224 to 255.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> original = block;
  WritePortMpInfoDump("downloadMPInfo.bin", block.data(), block.size(), 4, "S", 1);
  // The blanking has to work on a copy, since the caller goes on using its block.
  EXPECT_EQ(block, original);
  const std::string file = dir_.Read("Port4_downloadMPInfo.bin");
  ASSERT_EQ(file.size(), 8192u);
  for (size_t i = 5088; i < 5120; ++i) EXPECT_EQ(file[i], '*') << i;
  for (size_t i : {size_t{0}, size_t{5087}, size_t{5120}, size_t{4984}, size_t{8191}})
    EXPECT_EQ(static_cast<uint8_t>(file[i]), original[i]) << i;
  // A dump of the first page only holds no PSID and is written as it is.
  WritePortMpInfoDump("DumpLightSwitch.bin", block.data(), 4096, 4, "S", 1);
  EXPECT_EQ(dir_.Read("Port4_DumpLightSwitch.bin"), std::string(block.begin(), block.begin() + 4096));
}

// ---- Trace log ----

class TraceTest : public ::testing::Test {
 protected:
  // The folder must exist before a trace is opened, and the fixed date gives the "20191226" in the
  // file name. The worker holds a plain pointer to the record; it is declared after it and so
  // destroyed first.
  void SetUp() override {
    savedFolder_ = plat::ProgramFolder();
    plat::SetProgramFolder(dir_.str());
    fs::create_directories(dir_.path() / "Log File" / "Trace");
    plat::SetFixedClock(plat::LocalTime{2019, 12, 26, 10, 0, 0, 0, 4});
    rec_ = wtest::NewRecord(3);
    rec_->EnableDebugLog = 1;
    SetThreadPort(&w_, rec_.get());
  }
  // Clock and program folder are process-wide and would otherwise leak into later tests.
  void TearDown() override {
    plat::SetFixedClock(std::nullopt);
    plat::SetProgramFolder(savedFolder_);
  }
  fs::path TraceFile() const { return dir_.path() / "Log File" / "Trace" / "20191226_Port3_Trace.txt"; }

  std::string savedFolder_;
  fktest::ScratchDir dir_{"worker-trace"};
  std::unique_ptr<PortRecord> rec_;
  InitZyrDiskThread w_{true};
};

TEST_F(TraceTest, DailyFilePerPortWithOneBanner) {
  OpenTraceLog(w_);
  EXPECT_NE(std::string(w_.TracePath).find("20191226_Port3_Trace.txt"), std::string::npos);
  TraceLine(w_, "Step0: Init Memory\n");
  OpenTraceLog(w_);  // the second run of the day
  TraceLine(w_, "Step1: Download MPISP\n");
  // Each "\n" passed in is stored as "\r\n". Opening again appends without a second banner, so
  // both steps stand under the first one.
  const std::string text = dir_.Read("Log File/Trace/20191226_Port3_Trace.txt");
  EXPECT_EQ(text, std::string("============ Log MP initial card flow to File ============\r\r\n") +
                      "Step0: Init Memory\r\nStep1: Download MPISP\r\n");
}

TEST_F(TraceTest, NothingWithoutTheDebugLog) {
  OpenTraceLog(w_);
  // Taken after opening, which has already written the banner. The flag is cleared only then, so
  // it must be checked for each line and not just at opening.
  const auto size = fs::file_size(TraceFile());
  rec_->EnableDebugLog = 0;
  TraceLine(w_, "hidden\n");
  EXPECT_EQ(fs::file_size(TraceFile()), size);
}

// Month and day are padded to two digits, the port is not. The program folder already ends in a
// slash, so none is added.
TEST_F(TraceTest, FileNameFromDateAndPort) {
  const std::string name = TraceFileName(plat::LocalTime{2021, 1, 2, 0, 0, 0, 0, 6}, 11);
  EXPECT_EQ(name, dir_.str() + "Log File\\Trace\\20210102_Port11_Trace.txt");
}

}  // namespace
