// What the finish handling leaves for the production line is whole: a production-log line is
// written whole or not at all (a full disk leaves the file as it was, and the line is
// reported), the first line after a crash never joins a line the crash cut off, and drives
// that share a serial number keep every MES log. A record that could not be written makes
// the run's result a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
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
  // What each record of a port says about its result, one word each.
  struct PortSays {
    std::string logLine, mesResult, marker, summary, panel;
    int stationByte = -1, command5 = -1;
  };
  PortSays RecordsOf(TMainForm* f, int port) {
    PortSays r;
    const std::string serial(::PortRecords[port].SerialNumber);
    for (const std::string& line : Lines(Log()))
      if (line.find(serial) != std::string::npos) r.logLine = line.substr(line.rfind('\t') + 1);
    for (const auto& e : fs::directory_iterator(MesLogFolder()))
      if (e.path().filename().string().find(serial) != std::string::npos) {
        const std::string text = ReadFile(e.path().string());
        const size_t at = text.find("Result=");
        r.mesResult = text.substr(at + 7, text.find("\r\n", at) - at - 7);
      }
    if (fs::exists(dir_.path() / (serial + "_PASS.ini"))) r.marker += "PASS";
    if (fs::exists(dir_.path() / (serial + "_FAIL.ini"))) r.marker += "FAIL";
    const std::string line = FormatRunSummary(CollectRunSummary(SelectedPortMask));
    const size_t at = line.find("Port  " + std::to_string(port) + "  ");
    r.summary = at == std::string::npos ? "" : line.substr(at + 9, 4);
    r.panel = f->Ports[size_t(port)].LB_DeviceStatus->Caption();
    r.stationByte = f->StationResultBytes[port].Result;
    uint8_t step = 0, failClass = 0;
    std::string text;
    if (f->PortResult(port, step, failClass, text)) r.command5 = step * 256 + failClass;
    return r;
  }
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

// A port has one result: its production-log line, MES log, marker, summary line, station
// result byte and command-5 reply say the same pass or fail and the same failure, whichever
// step failed, also a step whose failure the flow itself does not count.
TEST_F(Records, EveryRecordOfAPortCarriesItsOneResult) {
  SetKey("FUNCTION", "EnabledPeltLog", "1");
  SetKey("OPTION", "SaveSNIni", "1");
  dir_.Write("machine/Station.ini",
             std::string(apptest::kThreeDrivesMachine) +
                 "\n[Slot1]\nFault1 = lib:ZyrPtestDownloadIsp status=01/02\n"
                 "\n[Slot2]\nFault1 = lib:ZyrNVMeIdentifyDevice status=01/02\n");
  TMainForm* f = StartWindow();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  struct Case {
    int port;
    const char* kind;
    bool passed;
    uint8_t step;
  };
  const Case cases[] = {{0, "pass", true, 0x63}, {1, "a failed step", false, 0x40},
                        {2, "the final device information (the flow returns pass)", false, 0x63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const PortSays r = RecordsOf(f, c.port);
    EXPECT_EQ(r.marker, c.passed ? "PASS" : "FAIL");
    EXPECT_EQ(r.mesResult, c.passed ? "Pass" : "NG");
    EXPECT_EQ(r.summary, c.passed ? "PASS" : "FAIL");
    EXPECT_EQ(r.stationByte, c.passed ? 0 : c.step);
    EXPECT_EQ(r.command5 >> 8, c.step);
    EXPECT_EQ((f->LastPassPortMask >> c.port) & 1u, c.passed ? 1u : 0u);
    if (c.passed) {
      EXPECT_EQ(r.logLine, "Pass");
      EXPECT_EQ(r.command5 & 0xFF, 0);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "%.2X%.2X", c.step, r.command5 & 0xFF);
      EXPECT_EQ(r.logLine.substr(0, 4), code) << r.logLine;
      EXPECT_NE(r.command5 & 0xFF, 0);
      EXPECT_NE(r.panel.find("Fail"), std::string::npos) << r.panel;
    }
  }
  EXPECT_EQ(RunSummaryExitCode(CollectRunSummary(SelectedPortMask)), 1);
}

// The window closed during a run, as the operator closes it: nothing is asked, the drive
// that is done keeps its pass records, the one still inside its ISP download gets failed
// records saying the run was stopped there, and the serial numbers stay used.
TEST_F(Records, ClosingTheWindowDuringARunKeepsTheRecordsOfEveryDrive) {
  SetKey("FUNCTION", "EnabledPeltLog", "1");
  SetKey("OPTION", "SaveSNIni", "1");
  dir_.Write("machine/Station.ini",
             std::string(apptest::kThreeDrivesMachine) + "\n[Slot1]\nFault1 = lib:ZyrPtestDownloadIsp hang\n");
  TMainForm* f = StartWindow();
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  ASSERT_TRUE(apptest::RunLoopUntil(*f, [] { return PortWorkerEnded(::PortRecords[0]) && PortWorkerEnded(::PortRecords[2]); }));
  ClearRecentMessages();
  f->Close();  // the window's own close
  EXPECT_EQ(Messages(), "") << "the close of a run asks nothing";
  EXPECT_EQ(Workers(), 0);
  const std::vector<std::string> lines = Lines(Log());
  ASSERT_EQ(lines.size(), 4u) << Log();
  const char* results[] = {"Pass", "4090(0000)", "Pass"};
  for (int port = 0; port < 3; ++port) {
    SCOPED_TRACE(port);
    const PortSays r = RecordsOf(f, port);
    EXPECT_EQ(r.logLine, results[port]);
    EXPECT_EQ(r.marker, port == 1 ? "FAIL" : "PASS");
    EXPECT_EQ(r.mesResult, port == 1 ? "NG" : "Pass");
  }
  // The close's Stop rescans and clears the panels; the port's result keeps the text.
  EXPECT_EQ(f->PortOutcomes[1].text, "Download Isp\r\n(Run stopped: the station program was stopped during this step)");
  EXPECT_EQ(std::string(::PortRecords[1].SerialNumber), "FK000000000000000002");
}

// The parameter table of the run's drives lands whole in the export folder for the Linux
// tool, also when a port of the run fails.
TEST_F(Records, TheParameterTableOfTheRunsDrivesLandsInTheExportFolder) {
  dir_.Write("machine/Station.ini", std::string(apptest::kThreeDrivesMachine) +
                                        "\n[Slot1]\nFault1 = lib:ZyrPtestDownloadIsp status=01/02\n");
  const std::string table = dir_.str() + "File For Linux Tool/ParameterTable.bin";
  fs::remove(table);
  TMainForm* f = StartWindow();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x5u) << Messages();
  const std::string written = ReadFile(table);
  ASSERT_EQ(written.size(), kParamTableSize);
  bool ofAPort = false;
  for (int p : {0, 2}) ofAPort |= std::memcmp(written.data(), ::PortRecords[p].ParamTable, kParamTableSize) == 0;
  EXPECT_TRUE(ofAPort) << "the table of one of the drives that passed";
  EXPECT_NE(written, std::string(kParamTableSize, '\0'));
}

}  // namespace
