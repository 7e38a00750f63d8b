// What the finish handling leaves for the production line is whole: a production-log line is
// written whole or not at all (a full disk leaves the file as it was, and the line is
// reported), the first line after a crash never joins a line the crash cut off, and drives
// that share a serial number keep every MES log. A record that could not be written makes
// the run's result a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/RunSummary.h"
#include "app/StationFixture.h"
#include "config/MesLog.h"
#include "fixture/PortMap.h"
#include "results/ProductionLog.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;

namespace {

// A drive's line: its number, port, times and serial number, ... up to the final result.
const std::regex kDriveLine(R"(^\d{6}  \t\d{6}  \t\d{4}/\d\d/\d\d \d\d:\d\d:\d\d   \t.*\t(Pass|[0-9A-F]{4}\([0-9A-F]{4}\))$)");

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using apptest::Lines;

class Records : public apptest::Station {
 protected:
  void SetUp() override {
    Station::SetUp();
    dir_.Write("machine/Station.ini", apptest::kThreeDrivesMachine);
  }
  bool PressStartAndFinish() {
    form_->BTN_MultiDeviceStart2Click(form_->BTN_MultiDeviceStart2);
    return form_->RunInProgress() && apptest::RunUntilFinished(*form_);
  }
  std::string Log() const { return ReadFile(plat::ResolvePath(LogFilePath)); }
  bool Shown(const std::string& part) const { return Messages().find(part) != std::string::npos; }
};

TEST_F(Records, AFullLogDiskLeavesNoTornLineAndTheRunFails) {
  TMainForm* f = StartWindow();
  const std::string header = Log();
  ASSERT_EQ(Lines(header).size(), 1u) << header;
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  // The drives are done before the disk fills; then the finish handling meets it.
  f->TM_WaitInitializeCardFinish->SetEnabled(false);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ReadRunningPortMask() != 0 && std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(ReadRunningPortMask(), 0u);
  {
    fktest::FullDisk full(header.size() + 40);  // room for part of a line
    f->TM_WaitInitializeCardFinishTimer(f->TM_WaitInitializeCardFinish);
  }
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x7u) << Messages();
  EXPECT_EQ(Log(), header) << "the file as it was";
  EXPECT_EQ(f->LostLogLines, 3);
  EXPECT_TRUE(Shown("Cannot write the production log")) << Messages();
  // Every drive passed, yet the run's result is a failure: its records are not all there.
  const RunSummary summary = CollectRunSummary(SelectedPortMask);
  EXPECT_GE(summary.lostRecords, 3);
  EXPECT_EQ(RunSummaryExitCode(summary), 1);
  EXPECT_NE(FormatRunSummary(summary).find("records could not be written"), std::string::npos);

  // The disk has room again: the next run's lines follow the header whole.
  f->BTN_Restart->Click();
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  const std::vector<std::string> lines = Lines(Log());
  ASSERT_EQ(lines.size(), 4u) << Log();
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], kDriveLine)) << lines[i];
  EXPECT_EQ(f->LostRecords, 0);
  EXPECT_EQ(RunSummaryExitCode(CollectRunSummary(SelectedPortMask)), 0);
}

TEST_F(Records, TheFirstLineAfterACrashNeverJoinsTheLineItCut) {
  StartWindow();
  const std::string header = Log();
  // A crash cut the last line of the day's log.
  std::ofstream(plat::ResolvePath(LogFilePath), std::ios::app | std::ios::binary) << "000007  \t000001  \t2026/";
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  const std::vector<std::string> lines = Lines(Log());
  ASSERT_EQ(lines.size(), 5u) << Log();
  EXPECT_EQ(lines[1], "000007  \t000001  \t2026/");
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], kDriveLine)) << lines[i];
}

TEST_F(Records, DrivesGivenOneSerialNumberKeepEveryMesLog) {
  SetKey("FUNCTION", "EnabledPeltLog", "1");
  SetTestProcedureKey("SNRULE", "1");  // "No Increase": every drive gets the begin number
  TMainForm* f = StartWindow();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x7u) << Messages();
  int logs = 0;
  for (const auto& e : fs::directory_iterator(MesLogFolder())) {
    ++logs;
    EXPECT_NE(ReadFile(e.path().string()).find("NewSN=FK000000000000000001\r\n"), std::string::npos) << e.path();
  }
  EXPECT_EQ(logs, 3);
  EXPECT_EQ(f->LostRecords, 0);
}

}  // namespace
