// Whole production runs on the simulated machine with the real main window offscreen: Start
// pressed, the finish handled by the wait timer, then the production log, the MES logs, the
// marker files, the port summaries and the drives' persisted state checked. Every test works
// in a scratch copy of the laid-out station with its own machine root.
#include <gtest/gtest.h>

// The operator's mouse through the toolkit; its keywords would clash with the names below.
#define QT_NO_KEYWORDS
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Mp4817lvu.h"
#include "app/RunSummary.h"
#include "app/StationFixture.h"
#include "config/MesLog.h"
#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/Clock.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "platform/ui/ExtCtrls.h"
#include "results/Errorcodedefineform.h"
#include "results/PortStatusSnapshot.h"
#include "results/ProductionLog.h"
#include "results/Reportstatus.h"
#include "sim/core/MachineChannel.h"
#include "support/TestSupport.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;

namespace {

std::string MachineIni(const std::string& populated, const std::string& slots = "",
                       const std::string& fixture = "PCIe") {
  return "[Machine]\nFixture=" + fixture + "\nSlots=12\nPopulated=" + populated +
         "\nDriver=Miniport\nSystemLetter=C\n\n[Defaults]\nModel=QN4817LV NVMe SSD 512GB\n"
         "Firmware=SIM10000\nCapacity=512GB\n\n" + slots;
}

using apptest::Lines;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RunStation : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ReleaseStorageBackend();
    // The laid-out station's files, never its state; the settings as the kit gives them.
    fktest::CopyFreshStation(dir_.path());
    plat::SetProgramFolder(dir_.str());
    plat::SetMachineRoot(dir_.str() + "machine/");
    ClearRecentMessages();
    // What the production line reads: the MES logs and the marker files.
    SetKey("FUNCTION", "EnabledPeltLog", "1");
    SetKey("OPTION", "SaveSNIni", "1");
  }
  void TearDown() override {
    SetPumpDelayHook(nullptr);
    if (form_) {
      TCloseAction action = caHide;
      if (form_->OnClose) form_->OnClose(form_, action);
      delete form_;
    }
    plat::ReleaseStorageBackend();
  }
  void Machine(const std::string& ini) { dir_.Write("machine/Station.ini", ini); }
  // The program closed and started again (settings read at start take effect); the
  // machine keeps its drives.
  TMainForm* RestartProgram() {
    TCloseAction action = caHide;
    if (form_->OnClose) form_->OnClose(form_, action);
    delete form_;
    form_ = nullptr;
    plat::ReleaseStorageBackend();
    return StartWindow();
  }
  void SetKey(const char* section, const char* key, const std::string& value) {
    plat::IniFile ini(dir_.str() + "System.ini");
    ASSERT_TRUE(ini.WriteString(section, key, value));
  }
  void SetConfigKey(const char* key, const std::string& value) {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", key, value));
  }
  TMainForm* StartWindow() {
    form_ = new TMainForm(nullptr);
    if (form_->OnCreate) form_->OnCreate(form_);
    form_->Show();
    Application->ProcessMessages();
    return form_;
  }
  bool RunUntilFinished(int seconds = 120) { return apptest::RunUntilFinished(*form_, seconds); }
  bool PressStartAndFinish(int seconds = 120) {
    form_->BTN_MultiDeviceStart2Click(form_->BTN_MultiDeviceStart2);
    if (!form_->RunInProgress()) return false;
    return RunUntilFinished(seconds);
  }
  std::string LogText() const { return ReadFile(plat::ResolvePath(LogFilePath)); }
  std::string Serial(int port) const {
    return std::string(PortRecords[port].SerialNumber, ::strnlen(PortRecords[port].SerialNumber, 20));
  }
  // A drive answers while its slot has power.
  static bool Answers(int port) {
    QN4817LV* dev = PortSlotTable[port].device;
    std::vector<uint8_t> id(4096);
    return dev && dev->Identify(id.data(), 0, true) == 1;
  }
  std::string Messages() const {
    std::string all;
    for (const MsgBoxRecord& m : RecentMessages()) all += "[" + m.title + "] " + m.text + "\n";
    return all;
  }

  fktest::ScratchDir dir_{"e2e-run"};
  TMainForm* form_ = nullptr;
  TScopedModalAnswerer answer_{[](const TModalRequest&) { return std::optional<TModalResult>(mrOk); }};
};

// "000001  \t000000  \t2024/03/09 08:05:01   \t..." up to "\tPass" or "\t300D(0F02)".
const std::regex kLogLine(
    R"(^(\d{6})  \t(\d{6})  \t\d{4}/\d\d/\d\d \d\d:\d\d:\d\d   \t\d{4}/\d\d/\d\d \d\d:\d\d:\d\d   \t(.{20}))"
    R"(\t    \d{5}        \t    \d{5}         \t  ----    \t     ----   \t     ----     )"
    R"(\t  (Pass|Fail|----)      \t  (Pass|Fail|----)   \t  (Pass|Fail|----)      \t  (Pass|Fail|----)       )"
    R"(\t  (Pass|Fail|----)   \t  (Pass|Fail|----)      \t(Pass|[0-9A-F]{4}\([0-9A-F]{4}\))$)");

TEST_F(RunStation, TwelvePortsPassWithTheirLogsMarkersAndSerialNumbers) {
  Machine(MachineIni("0-11"));
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0xFFFu);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastRunPortMask, 0xFFFu);
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Messages();
  EXPECT_EQ(f->RunCounters[0], 12);
  EXPECT_EQ(f->RunCounters[1], 12);
  EXPECT_EQ(f->LB_Status_PassFailCount->Caption(), "Total Test:12     Pass:12     Fail:0");
  EXPECT_TRUE(f->BTN_Stop->Visible());
  EXPECT_EQ(f->LostLogLines, 0);

  // Serial numbers: twelve, from the configured range, one per port in port order.
  std::set<std::string> serials;
  for (int i = 0; i < kMainPorts; ++i) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "FK%018d", i + 1);
    EXPECT_EQ(Serial(i), expected);
    serials.insert(Serial(i));
    EXPECT_EQ(PortStatusSnapshots[i].ResultState, 1) << i;
    EXPECT_EQ(f->Ports[size_t(i)].LB_DeviceStatus->Caption().rfind("Pass! Firmware : ", 0), 0u)
        << f->Ports[size_t(i)].LB_DeviceStatus->Caption();
    // The panel shows the drive as the final step read it: the new serial number, "ISP".
    const std::string id = f->Ports[size_t(i)].LB_Device->Caption();
    EXPECT_NE(id.find("\rSN:" + Serial(i)), std::string::npos) << id;
    EXPECT_EQ(f->Ports[size_t(i)].LB_DeviceMode->Caption(), "ISP");
    EXPECT_NE(f->Ports[size_t(i)].SBT_Device->Caption().find("Disk" + std::to_string(f->ShownPortNumber(i)) + ":"),
              std::string::npos);
  }
  EXPECT_EQ(serials.size(), 12u);

  // The production log: its header and twelve lines in port order, numbered 1..12.
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 13u) << LogText();
  EXPECT_EQ(lines[0].rfind("  No.    \tPort.        \tStartTime", 0), 0u);
  for (int i = 0; i < kMainPorts; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[size_t(i) + 1], m, kLogLine)) << lines[size_t(i) + 1];
    EXPECT_EQ(std::stoi(m[1]), i + 1);
    EXPECT_EQ(std::stoi(m[2]), i);
    EXPECT_EQ(m[3].str(), Serial(i));
    EXPECT_EQ(m[4].str(), "Pass");  // Pretest
    EXPECT_EQ(m[5].str(), "Pass");  // DL_ISP
    EXPECT_EQ(m[10].str(), "Pass");
  }

  // MES logs, the pass markers and MicroCode.bin of the first passing port.
  std::map<std::string, std::string> mes;
  for (const auto& e : fs::directory_iterator(MesLogFolder())) mes[e.path().filename().string()] = ReadFile(e.path());
  EXPECT_EQ(mes.size(), 12u);
  for (int i = 0; i < kMainPorts; ++i) {
    bool found = false;
    for (const auto& [name, text] : mes)
      if (name.find("_" + Serial(i) + ".txt") != std::string::npos) {
        found = true;
        EXPECT_NE(text.find("NewSN=" + Serial(i) + "\r\n"), std::string::npos);
        EXPECT_NE(text.find("Result=Pass\r\n"), std::string::npos);
      }
    EXPECT_TRUE(found) << Serial(i);
    const fs::path marker = dir_.path() / (Serial(i) + "_PASS.ini");
    ASSERT_TRUE(fs::exists(marker)) << marker;
    EXPECT_EQ(fs::file_size(marker), 1u);
  }
  EXPECT_GT(fs::file_size(dir_.path() / "File For Linux Tool" / "MicroCode.bin"), 0u);
  // The configuration was saved from the parameter page, with the serial range moved on.
  plat::IniFile config(dir_.str() + "Config/Default.ini");
  EXPECT_EQ(config.ReadString("TESTPROCEDURE", "SERIALBEGIN", ""), "FK000000000000000013");

  // The fixture is off after the run; Stop powers it on again and finds the drives, each
  // holding its own MP-info block and answering Identify with its serial number.
  for (int i = 0; i < kMainPorts; ++i) EXPECT_FALSE(Answers(i)) << i;
  f->BTN_StopClick(f->BTN_Stop);
  EXPECT_EQ(f->StopDone, 1);
  EXPECT_EQ(f->RunAwaitingStop, 0);
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Visible());
  EXPECT_FALSE(f->BTN_Restart->Visible());
  ASSERT_EQ(CountAttachedPorts(), 12);
  for (int i = 0; i < kMainPorts; ++i) {
    SCOPED_TRACE(i);
    QN4817LV* dev = PortSlotTable[i].device;
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> id(4096), mp(8192);
    ASSERT_EQ(dev->Identify(id.data(), 0, true), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id.data()) + 4, 20), Serial(i));
    ASSERT_EQ(dev->ReadMpInfo(mp.data(), 8192), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mp.data()) + 4608, 20), Serial(i));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mp.data()) + 268, 20), Serial(i));
    // The program's version from the window's caption.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mp.data()) + 4928, 8), "V0.1.0" + std::string(2, '\0'));
    // Its panel, refilled after the rescan, shows this drive and no other.
    char model[64] = {}, serial[32] = {}, firmware[16] = {}, identity[256], caption[128];
    dev->GetModelNumber(model, sizeof model);
    dev->GetSerialNumber(serial, sizeof serial);
    dev->GetFirmwareRevision(firmware, sizeof firmware);
    const int shown = f->ShownPortNumber(i);
    std::snprintf(identity, sizeof identity, "[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", shown, firmware, model, serial);
    std::snprintf(caption, sizeof caption, "%.10s\n\rDisk%d:%dGB\n\r ", model, shown,
                  int(dev->GetCapacity() * 512ull / 1000 / 1000 / 1000));
    EXPECT_EQ(f->Ports[size_t(i)].LB_Device->Caption(), identity);
    EXPECT_EQ(f->Ports[size_t(i)].SBT_Device->Caption(), caption);
    EXPECT_EQ(f->Ports[size_t(i)].LB_DeviceMode->Caption(), "ISP");
    EXPECT_EQ(PortSlotTable[i].DeviceMode, 2);
  }
  EXPECT_EQ(fs::file_size(dir_.path() / "File For Linux Tool" / "FlashID.bin"), 2048u);
}

// The drives of a finish are stopped side by side while the window keeps answering: with
// every drive taking a second over its stop, no tick of a window timer waits that long.
TEST_F(RunStation, WindowKeepsAnsweringWhileTheFinishStopsTwelveSlowDrives) {
  Machine(MachineIni("0-11", "Fault1 = ctrl:E0001C10 delay=1000\n"));  // in [Defaults]: every drive
  // PumpDelay answers at once, so only the finish's own waiting can let the timer run.
  SetPumpDelayHook([](uint32_t ms) { return ms; });
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0xFFFu);
  TTimer ticker(nullptr);
  ticker.SetInterval(10);
  uint64_t last = 0, longestGap = 0;
  int ticks = 0;
  ticker.OnTimer = [&](TObject*) {
    if (!f->FinishInProgress) {
      last = 0;
      return;
    }
    const uint64_t now = plat::TickCountMs();
    if (last != 0) longestGap = std::max(longestGap, now - last);
    last = now;
    ++ticks;
  };
  ticker.SetEnabled(true);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  ticker.SetEnabled(false);
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Messages();
  EXPECT_GT(ticks, 10);
  EXPECT_LT(longestGap, 1000u) << "the window waited for a drive";
  for (int i = 0; i < kMainPorts; ++i) EXPECT_FALSE(Answers(i)) << i;
}

TEST_F(RunStation, InjectedLibraryFailureFailsOnePortWithItsCode) {
  Machine(MachineIni("0-11", "[Slot3]\nFault1 = lib:ZyrPtestChkGPIOSetting status=01/05\n"));
  TMainForm* f = StartWindow();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastRunPortMask, 0xFFFu);
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu & ~(1u << 3)) << Messages();
  EXPECT_EQ(f->LB_Status_PassFailCount->Caption(), "Total Test:12     Pass:11     Fail:1");
  const PortStatusSnapshot& s = PortStatusSnapshots[3];
  EXPECT_EQ(s.ResultState, 2);
  EXPECT_EQ(s.StepCode, step::kPretest);
  EXPECT_EQ(s.FailClass, 6);
  EXPECT_EQ(s.FailDetail, 5);
  EXPECT_EQ(s.LibStatus[1], 0x05);
  EXPECT_EQ(f->StationResultBytes[3].Result, step::kPretest);
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[4].substr(lines[4].size() - 11), "\t3006(0505)") << lines[4];
  for (int i : {0, 11}) EXPECT_EQ(lines[size_t(i) + 1].substr(lines[size_t(i) + 1].size() - 5), "\tPass");
  EXPECT_TRUE(fs::exists(dir_.path() / (Serial(3) + "_FAIL.ini")));
  EXPECT_FALSE(fs::exists(dir_.path() / (Serial(3) + "_PASS.ini")));
  EXPECT_NE(f->Ports[3].LB_DeviceStatus->Caption().find("Pretest Fail(30)"), std::string::npos)
      << f->Ports[3].LB_DeviceStatus->Caption();
  // Each worker showed its result on the fixture's indicator of its slot.
  std::string lit;
  ASSERT_TRUE(sim::MachineRequest(dir_.str() + "machine/", "indicators", &lit));
  EXPECT_EQ(lit, "OK 111011111111");
}

// What a drive that the run produced holds, read once the fixture has power again: its
// Identify serial number and the serial number of its MP-info block ("" when unreadable).
struct DriveIdentity {
  std::string identify, mpInfo;
};
DriveIdentity ReadDriveIdentity(int port) {
  DriveIdentity d;
  QN4817LV* dev = PortSlotTable[port].device;
  if (!dev) return d;
  std::vector<uint8_t> id(4096), mp(8192);
  if (dev->Identify(id.data(), 0, true) == 1) d.identify.assign(reinterpret_cast<char*>(id.data()) + 4, 20);
  if (dev->ReadMpInfo(mp.data(), 8192) == 0) d.mpInfo.assign(reinterpret_cast<char*>(mp.data()) + 4608, 20);
  return d;
}

// One drive of four fails its ISP download beside three clean neighbours. The failing port's
// whole trail tells the same failure (production-log code, MES log, marker, panel, indicator,
// the drive itself); every neighbour passed with its own serial number; the configuration's
// next serial number moved on by exactly the four serial numbers the run took.
TEST_F(RunStation, FailingPortLeavesItsWholeTrailBesideCleanNeighbours) {
  Machine(MachineIni("0-3", "[Slot2]\nFault1 = lib:ZyrPtestDownloadIsp status=01/02\n"));
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0xFu);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastRunPortMask, 0xFu);
  EXPECT_EQ(f->LastPassPortMask, 0xBu) << Messages();
  EXPECT_EQ(f->LB_Status_PassFailCount->Caption(), "Total Test:4     Pass:3     Fail:1");

  // The step and class texts of a failed ISP download, with class 0x16, the download's
  // library procedure 0x16 and its status byte 02.
  const std::string failText = "Download ISP Fail(40)/(16/16.02)Download ISP Fail";
  const char* const serials[] = {"FK000000000000000001", "FK000000000000000002", "FK000000000000000003",
                                 "FK000000000000000004"};
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 5u) << LogText();
  std::map<std::string, std::string> mes;
  for (const auto& e : fs::directory_iterator(MesLogFolder())) mes[e.path().filename().string()] = ReadFile(e.path());
  EXPECT_EQ(mes.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("port " + std::to_string(i));
    const bool failing = i == 2;
    EXPECT_EQ(Serial(i), serials[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[size_t(i) + 1], m, kLogLine)) << lines[size_t(i) + 1];
    EXPECT_EQ(m[3].str(), serials[i]);
    EXPECT_EQ(m[10].str(), failing ? "4016(1602)" : "Pass");
    EXPECT_EQ(m[5].str(), failing ? "Fail" : "Pass") << "DL_ISP";
    int logs = 0;
    for (const auto& [name, text] : mes) {
      if (name.find(std::string("_") + serials[i] + ".txt") == std::string::npos) continue;
      ++logs;
      const std::string expected = failing ? "Result=NG\r\nErrorDesc=" + failText + "\r\n" : "Result=Pass\r\nErrorDesc=\r\n";
      EXPECT_NE(text.find("NewSN=" + std::string(serials[i]) + "\r\n"), std::string::npos) << text;
      EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
    EXPECT_EQ(logs, 1);
    EXPECT_EQ(fs::exists(dir_.path() / (std::string(serials[i]) + "_PASS.ini")), !failing);
    EXPECT_EQ(fs::exists(dir_.path() / (std::string(serials[i]) + "_FAIL.ini")), failing);
    const std::string status = f->Ports[size_t(i)].LB_DeviceStatus->Caption();
    if (failing)
      EXPECT_EQ(status.rfind(failText, 0), 0u) << status;
    else
      EXPECT_EQ(status.rfind("Pass! Firmware : ", 0), 0u) << status;
    EXPECT_EQ(PortStatusSnapshots[i].ResultState, failing ? 2 : 1);
  }
  EXPECT_EQ(PortStatusSnapshots[2].StepCode, 0x40);
  EXPECT_EQ(PortStatusSnapshots[2].FailClass, 0x16);
  EXPECT_EQ(f->StationResultBytes[2].Result, 0x40);
  std::string lit;
  ASSERT_TRUE(sim::MachineRequest(dir_.str() + "machine/", "indicators", &lit));
  EXPECT_EQ(lit.substr(0, 7), "OK 1101") << lit;
  plat::IniFile config(dir_.str() + "Config/Default.ini");
  EXPECT_EQ(config.ReadString("TESTPROCEDURE", "SERIALBEGIN", ""), "FK000000000000000005");

  // With power again: the neighbours carry their new identity, the failed drive never got its.
  f->BTN_StopClick(f->BTN_Stop);
  ASSERT_EQ(CountAttachedPorts(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("drive " + std::to_string(i));
    const DriveIdentity d = ReadDriveIdentity(i);
    if (i == 2) {
      EXPECT_NE(d.identify, serials[i]);
      EXPECT_NE(d.mpInfo, serials[i]);
    } else {
      EXPECT_EQ(d.identify, serials[i]);
      EXPECT_EQ(d.mpInfo, serials[i]);
    }
  }
}

// The no-reset mode: the flow stops before the CPU reset, the finish handling power-cycles
// the fixture, reads each such port back and shows its pass text, the firmware mode and the
// drive's new identity; the read-back block is kept per port.
TEST_F(RunStation, NoResetModePowerCyclesAndShowsEachPortsPassText) {
  Machine(MachineIni("0-1"));
  SetKey("OPTION", "MpNoResetCPU", "1");
  SetPumpDelayHook([](uint32_t ms) { return ms; });  // the fixture answers at once
  TMainForm* f = StartWindow();
  ASSERT_TRUE(f->CB_MpNoResetCPU->Visible());
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
  EXPECT_EQ(NoResetPortMask.load(), 0u) << "read back and cleared";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const PortPanelView& v = f->Ports[size_t(i)];
    const std::string status = v.LB_DeviceStatus->Caption();
    EXPECT_EQ(status.rfind("Pass! Firmware : ", 0), 0u) << status;
    EXPECT_NE(status.find("\r\nPretest Total FBlock Bad:"), std::string::npos) << status;
    EXPECT_EQ(v.LB_DeviceMode->Caption(), "ISP");
    EXPECT_NE(v.LB_Device->Caption().find("\rSN:" + Serial(i)), std::string::npos) << v.LB_Device->Caption();
    EXPECT_EQ(v.CG_Device->Progress(), 100);
    EXPECT_TRUE(fs::exists(dir_.path() / ("Port" + std::to_string(i) + "_ReadFlashID.bin")));
  }
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(lines[size_t(i)].substr(lines[size_t(i)].size() - 5), "\tPass") << lines[size_t(i)];
}

// A drive of the no-reset mode whose read-back after the power cycle fails: its panel turns
// to the failure text at full progress, the other drive keeps its pass text.
TEST_F(RunStation, NoResetReadBackFailureShowsItsTextOnThePort) {
  struct Case {
    const char* fault;  // on the flash-ID reads past the scan's and the flow's nine: the read-back's
    const char* text;
    bool blockKept;  // the read-back block is written to its port's file
  };
  const Case cases[] = {
      {"vendor:C2/40 status=0/6", "Read Flash ID fail", false},
      {"vendor:C2/40 corrupt=4", "Fail! ISP can not bring up", true},  // not in run mode 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(dir_.path() / "machine" / "drives");
    fs::remove(dir_.path() / "Port1_ReadFlashID.bin");
    Machine(MachineIni("0-1", std::string("[Slot1]\nFault1 = ") + c.fault + " after=9\n"));
    SetKey("OPTION", "MpNoResetCPU", "1");
    SetPumpDelayHook([](uint32_t ms) { return ms; });
    TMainForm* f = form_ ? RestartProgram() : StartWindow();
    ASSERT_TRUE(PressStartAndFinish()) << Messages();
    EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
    EXPECT_EQ(NoResetPortMask.load(), 0u);
    const PortPanelView& failed = f->Ports[1];
    EXPECT_EQ(failed.LB_DeviceStatus->Caption(), c.text);
    EXPECT_EQ(failed.LB_DeviceStatus->Font()->Color(), kProgressRed);
    EXPECT_EQ(failed.CG_Device->Progress(), 100);
    EXPECT_EQ(fs::exists(dir_.path() / "Port1_ReadFlashID.bin"), c.blockKept);
    const std::string other = f->Ports[0].LB_DeviceStatus->Caption();
    EXPECT_EQ(other.rfind("Pass! Firmware : ", 0), 0u) << other;
  }
}

// Twelve drives read back side by side after the power cycle: each panel and each flash-ID
// file belongs to its own port's drive.
TEST_F(RunStation, NoResetReadBackOfTwelvePortsKeepsEachPortsOwnDrive) {
  Machine(MachineIni("0-11"));
  SetKey("OPTION", "MpNoResetCPU", "1");
  SetPumpDelayHook([](uint32_t ms) { return ms; });
  TMainForm* f = StartWindow();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Messages();
  EXPECT_EQ(NoResetPortMask.load(), 0u);
  for (int i = 0; i < kMainPorts; ++i) {
    SCOPED_TRACE(i);
    const PortRecord& rec = PortRecords[i];
    const PortPanelView& v = f->Ports[size_t(i)];
    char status[160], identity[200];
    std::snprintf(status, sizeof status, "Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d",
                  rec.IspFwRevision, rec.Report.PretestBad, rec.Report.SpareBlocks);
    std::snprintf(identity, sizeof identity, "[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", i + 1, rec.FwRevision,
                  std::string(rec.ModelName, ::strnlen(rec.ModelName, sizeof rec.ModelName)).c_str(), Serial(i).c_str());
    EXPECT_EQ(v.LB_DeviceStatus->Caption(), status);
    EXPECT_EQ(v.LB_Device->Caption(), identity);
    EXPECT_EQ(v.LB_DeviceMode->Caption(), "ISP");
    EXPECT_EQ(v.CG_Device->Progress(), 100);
    // The block the port's drive answered: its first half, in run mode 2.
    const std::string block = ReadFile(dir_.path() / ("Port" + std::to_string(i) + "_ReadFlashID.bin"));
    ASSERT_EQ(block.size(), 2048u);
    EXPECT_EQ(block[4], 2);
  }
}

// A run that programs the reliability-test firmware (Do RDT, no ISP): the drives still take
// one counted serial number each, but their MES logs wait for the reliability result, so
// this run writes none; the production log and the markers are written as for any run.
TEST_F(RunStation, RdtProgrammingRunCountsSerialsAndWritesNoMesLog) {
  Machine(MachineIni("0-1"));
  SetConfigKey("ProgramISP", "0");
  SetConfigKey("ProgramRDT", "1");
  TMainForm* f = StartWindow();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
  EXPECT_EQ(Serial(0), "FK000000000000000001");
  EXPECT_EQ(Serial(1), "FK000000000000000002");
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(fs::exists(dir_.path() / (Serial(i) + "_PASS.ini"))) << i;
  EXPECT_EQ(Lines(LogText()).size(), 3u) << LogText();
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(MesLogFolder(), ec) || ec) << "no MES log for a port that programs the RDT firmware";
  plat::IniFile config(dir_.str() + "Config/Default.ini");
  EXPECT_EQ(config.ReadString("TESTPROCEDURE", "SERIALBEGIN", ""), "FK000000000000000003");
}

// A drive that answers its commands only after long pauses: the fail time-out (short,
// through the configuration) reaches its worker between two steps, and the port fails with
// the time-out code. (One drive only: whether another drive would beat a short time-out
// depends on the machine's speed.)
TEST_F(RunStation, SlowDriveEndsThroughTheFailTimeOut) {
  Machine(MachineIni("0", "[Slot0]\nFault1 = vendor:C1/88 delay=1500 after=2 times=4\n"));
  SetConfigKey("FailTimeOut", "1");
  SetKey("OPTION", "ForceCutOffTimeOut", "0");
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x1u);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->FailTimeOutFired, 1);
  EXPECT_EQ(f->CutOffHandled, 0);
  EXPECT_EQ(f->LastRunPortMask, 0x1u);
  EXPECT_EQ(f->LastPassPortMask, 0x0u) << Messages();
  EXPECT_EQ(PortStatusSnapshots[0].StepCode, step::kTimeOut);
  EXPECT_EQ(PortStatusSnapshots[0].FailClass, failclass::kTimerIsUp);
  EXPECT_EQ(f->StationResultBytes[0].Result, step::kTimeOut);
  EXPECT_EQ(f->Ports[0].LB_DeviceStatus->Caption().find("Force to Stop"), std::string::npos);
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\tF090("), std::string::npos) << lines[1];
  EXPECT_FALSE(f->TM_FailTimeOut->Enabled());
}

// A drive that stops answering altogether, on the PC's own slots (no fixture power to take
// away): the forced cut-off gives its worker up (cancelled, never held) and the window
// finishes the run; the port shows the time-out text after its last progress text.
TEST_F(RunStation, HungDriveEndsThroughTheForcedCutOff) {
  Machine(MachineIni("0", "[Slot0]\nFault1 = vendor:C1/88 hang after=2\n", "OnBoard"));
  SetConfigKey("FailTimeOut", "0");
  SetKey("OPTION", "ForceCutOffTimeOut", "3");
  SetKey("FUNCTION", "EnabledPeltLog", "1");
  TMainForm* f = StartWindow();
  // The start raises a cut-off below 40 s to 150 s; the test shortens the window's own copy.
  EXPECT_EQ(f->ForceCutOffSeconds, 150);
  f->ForceCutOffSeconds = 3;
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->CutOffHandled, 1);
  EXPECT_TRUE(f->Label_DriveCountMismatch->Visible());
  EXPECT_EQ(f->LastRunPortMask, 0x1u);
  EXPECT_EQ(f->LastPassPortMask, 0x0u) << Messages();
  const std::string text = f->Ports[0].LB_DeviceStatus->Caption();
  EXPECT_NE(text.find("\r\n(TimeOut:Device No Response So Force to Stop)"), std::string::npos) << text;
  EXPECT_GT(text.find("\r\n(TimeOut:"), 0u) << "the last progress text comes first";
  EXPECT_EQ(f->LB_Status_PassFailCount->Caption(), "Total Test:1     Pass:0     Fail:1");
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].find("\tPass"), std::string::npos) << lines[1];
  // Every record reports the cut-off, never a failure the drive itself reported: the time-out
  // class in the log line, the time-out text in the MES log and the summary.
  EXPECT_NE(lines[1].find("90(0000)"), std::string::npos) << lines[1];
  int mesLogs = 0;
  for (const auto& e : fs::directory_iterator(MesLogFolder())) {
    ++mesLogs;
    const std::string mes = ReadFile(e.path());
    EXPECT_NE(mes.find("Result=NG\r\n"), std::string::npos) << mes;
    EXPECT_NE(mes.find("(TimeOut:Device No Response So Force to Stop)\r\n"), std::string::npos) << mes;
  }
  EXPECT_EQ(mesLogs, 1);
  const std::string summary = FormatRunSummary(CollectRunSummary(0x1u));
  EXPECT_NE(summary.find("(TimeOut:Device No Response So Force to Stop)"), std::string::npos) << summary;
  EXPECT_EQ(PortStatusSnapshots[0].ResultState, 2);
  // The given-up worker has ended (its calls were called off): its record is free again.
  EXPECT_TRUE(f->PortRecordReusable(0));
  EXPECT_EQ(ReadRunningPortMask(), 0u);
}

TEST_F(RunStation, RestartPowersOnRescansAndRunsAgain) {
  Machine(MachineIni("0-1"));
  TMainForm* f = StartWindow();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
  EXPECT_FALSE(Answers(0));
  f->BTN_Restart->Click();
  ASSERT_TRUE(f->RunInProgress());
  ASSERT_TRUE(RunUntilFinished()) << Messages();
  EXPECT_EQ(f->RunCounters[0], 4);
  EXPECT_EQ(f->LastRunPortMask, 0x3u);
  // The second run numbers on and gives the next serial numbers.
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].rfind("000003  \t000000  ", 0), 0u) << lines[3];
  EXPECT_EQ(Serial(0), "FK000000000000000003");
  EXPECT_EQ(Serial(1), "FK000000000000000004");
  // Drives the first run built are built again.
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
}

TEST_F(RunStation, RepeatStartsTheNextRunByItselfUntilAPortFails) {
  Machine(MachineIni("0", "[Slot0]\nFault1 = lib:ZyrPtestChkGPIOSetting status=01/05 after=1\n"));
  SetKey("OPTION", "ShowRepeatMP", "1");
  SetKey("OPTION", "RepeatMPFailStop", "1");
  TMainForm* f = StartWindow();
  f->CheckBox_RepeatMP->SetChecked(true);  // runs its click handler
  ASSERT_EQ(f->RepeatMPChecked, 1);
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  // The first run passes and repeats; the second fails and stops the repeat.
  ASSERT_TRUE(RunUntilFinished()) << Messages();
  ASSERT_TRUE(RunUntilFinished()) << Messages();
  EXPECT_EQ(f->RunCounters[0], 2);
  EXPECT_EQ(f->RunCounters[1], 1);
  EXPECT_EQ(f->RunCounters[2], 1);
  EXPECT_FALSE(f->RunInProgress());
}

TEST_F(RunStation, ChangeDeviceDialogChoiceIsCarriedOutAfterItCloses) {
  Machine(MachineIni("0"));
  SetKey("OPTION", "ShowChangeDeviceDialog", "1");
  TMainForm* f = StartWindow();
  int shown = 0;
  TScopedModalAnswerer stop([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TFM_MPFinishPopChangeDevice") return mrOk;
    ++shown;
    uint16_t key = 27;  // Escape: Stop
    r.form->OnKeyDown(r.form, key, TShiftState());
    return std::nullopt;
  });
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (f->StopDone != 1 && std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(f->StopDone, 1);
  EXPECT_FALSE(f->TM_DeviceChangeDialog->Enabled());
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Visible());
  EXPECT_TRUE(Answers(0));
}

TEST_F(RunStation, DoNotPowerOffKeepsTheDrivesAndRestartRunsWithoutARescan) {
  Machine(MachineIni("0"));
  TMainForm* f = StartWindow();
  f->CB_DoNotPowerOff->SetChecked(true);
  f->DoNotPowerOffRun = 1;
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_TRUE(Answers(0));
  f->BTN_StopClick(f->BTN_Stop);
  EXPECT_EQ(f->StopDone, 0);  // Stop changes nothing of the power
}

// The station chosen in the window names the MES logs' station; the configuration's GUID
// reaches the drive, the production log's GUID column and the port's report.
TEST_F(RunStation, ChosenStationAndConfiguredGuidReachTheLogs) {
  Machine(MachineIni("0-1"));
  SetKey("OPTION", "ShowGUID", "1");
  const std::string guid = "0123456789ABCDEF0011223344556677";
  SetConfigKey("GUID", guid);
  TMainForm* f = StartWindow();
  ASSERT_TRUE(f->GB_PeltStation->Visible());
  f->CMB_PeltStation->SetItemIndex(1);
  f->CMB_PeltStation->OnChange(f->CMB_PeltStation);  // as the operator's pick
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();

  int logs = 0;
  for (const auto& e : fs::directory_iterator(MesLogFolder())) {
    ++logs;
    const std::string text = ReadFile(e.path());
    EXPECT_EQ(text.substr(text.rfind("\r\n") + 2), "Station=BurnInVevIz\n") << text;
  }
  EXPECT_EQ(logs, 2);

  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\t            GUID                 "), std::string::npos) << lines[0];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(lines[size_t(i) + 1].find("\t" + guid), std::string::npos) << lines[size_t(i) + 1];
    const uint8_t* g = PortRecords[i].Report.Guid;
    EXPECT_EQ(g[0], 0x01);
    EXPECT_EQ(g[7], 0xEF);
    EXPECT_EQ(g[15], 0x77);
  }
}

// What the operator reads after a run: a right click on a port's status label shows its
// status report (the fail page with the library block, the pass page, "Ready" for a port
// that was not in the run), and Help > Error Code Define opens the error-code window.
TEST_F(RunStation, RightClickExplainsAPortsResultAndTheMenuOpensTheErrorCodes) {
  Machine(MachineIni("0-2", "[Slot1]\nFault1 = lib:ZyrPtestFlashConnectivityTest status=00/12\n"));
  TMainForm* f = StartWindow();
  f->Ports[2].SBT_Device->SetDown(false);
  f->SBT_Device1Click(f->Ports[2].SBT_Device);
  ASSERT_EQ(SelectedPortMask, 0x3u);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  ASSERT_EQ(f->LastPassPortMask, 0x1u) << Messages();
  // The window is the program's main window, as the start-up table makes it, while this lasts.
  struct MainWindowScope {
    TForm* previous = Application->MainForm();
    explicit MainWindowScope(TForm* form) { Application->SetMainForm(form); }
    ~MainWindowScope() { Application->SetMainForm(previous); }
  } mainWindow(f);

  const fs::path shots = fktest::BuildDir() / "screenshots";
  fs::create_directories(shots);
  struct Seen {
    std::string caption, status, memo;
    int shown = 0;
  } seen;
  std::string shot;
  TScopedModalAnswerer look([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TFM_ReportStatus") return mrOk;
    auto* w = dynamic_cast<TFM_ReportStatus*>(r.form);
    EXPECT_NE(w, nullptr);
    if (!w) return mrOk;
    seen = {w->Caption(), w->Edit_Status->Text(), w->Memo_Information->Text(), seen.shown + 1};
    EXPECT_TRUE(w->GrabToPng((shots / shot).string()));
    return mrOk;
  });
  // The operator's right button on the label, as the toolkit delivers it.
  auto rightClick = [&](int port, const char* file) {
    shot = file;
    QTest::mouseClick(f->Ports[size_t(port)].LB_DeviceStatus->Handle(), Qt::RightButton, {}, QPoint(4, 4));
  };

  rightClick(1, "e2e-status-report-fail.png");
  EXPECT_EQ(seen.shown, 1);
  EXPECT_EQ(seen.caption, "[ Port - 1 ]");
  EXPECT_EQ(seen.status + "\r\n", f->Ports[1].LB_DeviceStatus->Caption()) << "on one line";
  EXPECT_EQ(seen.memo.rfind("STEP : Pretest Fail (0x30)\r\nERROR : Flash Connect Fail (0x08)\r\n\r\n"
                            "========   DLL Error Description   ========\r\n"
                            "(0x07) : _ZyrPtestFlashConnectivityTest Report Fail\r\n"
                            "(0x12) : Flash ID is Different with Flash Database\r\n"
                            "\r\nThe Below Dies are Different: \r\n\r\nCH/CE Die Map :\r\n",
                            0),
            0u)
      << seen.memo;

  rightClick(0, "e2e-status-report-pass.png");
  EXPECT_EQ(seen.shown, 2);
  EXPECT_EQ(seen.caption, "[ Port - 0 ]");
  EXPECT_EQ(seen.status.rfind("Pass! Firmware : ", 0), 0u) << seen.status;
  EXPECT_EQ(seen.memo.rfind("Total Pretest Bad (FBlock) : " + std::to_string(PortStatusSnapshots[0].PretestBad), 0), 0u)
      << seen.memo;
  EXPECT_NE(seen.memo.find("Each CH/CE Total Physical Bad Block:\r\n     CH0     CH1     CH2     CH3\r\n"),
            std::string::npos);

  rightClick(2, "e2e-status-report-ready.png");
  EXPECT_EQ(seen.shown, 3);
  EXPECT_EQ(seen.caption, "[ Port - 2 ]");
  EXPECT_EQ(seen.status, "Ready");
  EXPECT_EQ(seen.memo, "");

  // The left button shows nothing.
  QTest::mouseClick(f->Ports[1].PL_Device->Handle(), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(seen.shown, 3);

  int tables = 0;
  TScopedModalAnswerer codes([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TFM_ErrorCodeDefine") return mrOk;
    auto* w = dynamic_cast<TFM_ErrorCodeDefine*>(r.form);
    EXPECT_NE(w, nullptr);
    if (!w) return mrOk;
    EXPECT_EQ(w->Caption(), "Error Code Define");
    const std::pair<TButton*, const char*> buttons[] = {{w->Button_ShowMajorErrorCode, "Major Procedure"},
                                                        {w->Button_ShowSubErrorCode, "Sub Error"},
                                                        {w->Button_ShowDLLAPI, "DLL API"}};
    for (const auto& [button, name] : buttons) {
      QTest::mouseClick(button->Handle(), Qt::LeftButton);
      EXPECT_EQ(w->Edit_ErrorCodeClass->Text(), name);
      EXPECT_EQ(w->ListView_ErrorCodeDefine->Items()->Count(), 256);
      ++tables;
    }
    EXPECT_EQ(w->ListView_ErrorCodeDefine->Items()->Item(7)->SubItems()->Get(0), "Flash Connectivity");
    EXPECT_TRUE(w->GrabToPng((shots / "e2e-error-code-define.png").string()));
    return mrOk;
  });
  f->MI_ErrorCodeDefine->Click();
  EXPECT_EQ(tables, 3);
}

}  // namespace

namespace {

std::string PanelSerial(TMainForm* f, int port) {
  const std::string id = f->Ports[size_t(port)].LB_Device->Caption();
  const size_t at = id.find("\rSN:");
  return at == std::string::npos ? "" : id.substr(at + 4);
}

}  // namespace

// The drives' own firmware produces twelve ports; the serial-number changer gives each a new
// identity; an erase run leaves them in the ROM and the next production rebuilds them, where a
// port that fails is a failure in the production log, its MES log, its marker and the station
// result.
TEST_F(RunStation, FirmwareSidePretestChangerEraseAndProductionAgain) {
  SetKey("FUNCTION", "EnableFWPretest", "1");
  Machine(MachineIni("0-11"));
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0xFFFu);
  ASSERT_TRUE(PressStartAndFinish(240)) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Messages();
  for (int i = 0; i < kMainPorts; ++i)
    EXPECT_EQ(f->Ports[size_t(i)].LB_DeviceStatus->Caption().rfind("Pass! Firmware : ", 0), 0u)
        << f->Ports[size_t(i)].LB_DeviceStatus->Caption();

  // The changer, with the library mode and Setting.set's rows.
  SetKey("FUNCTION", "EnableFWPretest", "0");
  {
    plat::IniFile set(dir_.str() + "Setting.set");
    ASSERT_TRUE(set.WriteString("SNINDICATOR", "ENSNINDICATOR", "1"));
    for (int n = 1; n <= kMainPorts; ++n) {
      char sn[32], md[48];
      std::snprintf(sn, sizeof sn, "CHANGED%013d", n);
      std::snprintf(md, sizeof md, "CHANGED MODEL %02d", n);
      ASSERT_TRUE(set.WriteString("SNINDICATOR", "PHYSICALDRIVE" + std::to_string(n) + "_SN", sn));
      ASSERT_TRUE(set.WriteString("SNINDICATOR", "PHYSICALDRIVE" + std::to_string(n) + "_MD", md));
    }
  }
  f = RestartProgram();
  ASSERT_EQ(SelectedPortMask, 0xFFFu);
  ASSERT_TRUE(PressStartAndFinish(240)) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Messages();
  for (int i = 0; i < kMainPorts; ++i) {
    char sn[32];
    std::snprintf(sn, sizeof sn, "CHANGED%013d", i + 1);
    EXPECT_EQ(PanelSerial(f, i), sn);
    EXPECT_NE(f->Ports[size_t(i)].LB_Device->Caption().find("\rMN:CHANGED MODEL"), std::string::npos);
    EXPECT_NE(f->Ports[size_t(i)].LB_DeviceStatus->Caption().find("set accomplished"), std::string::npos)
        << f->Ports[size_t(i)].LB_DeviceStatus->Caption();
  }
  const fs::path shots = fktest::BuildDir() / "screenshots";
  fs::create_directories(shots);
  EXPECT_TRUE(f->GrabToPng((shots / "e2e-sn-changer-panels.png").string()));

  // The erase over the drives' own commands: every drive back in the ROM.
  {
    plat::IniFile set(dir_.str() + "Setting.set");
    ASSERT_TRUE(set.WriteString("SNINDICATOR", "ENSNINDICATOR", "0"));
  }
  SetKey("FUNCTION", "EnableFWPretest", "1");
  SetKey("OPTION", "ShowEraseSystemBlock", "1");
  f = RestartProgram();
  // The operator ticks "Erase System Block".
  ASSERT_TRUE(f->CheckBox_EraseSysBlock->Visible());
  f->CheckBox_EraseSysBlock->SetChecked(true);
  ASSERT_EQ(SystemIni.DoEraseSysBlock, 1);
  ASSERT_TRUE(PressStartAndFinish(240)) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Messages();
  // The flow found every drive in its ROM after the erase.
  for (int i = 0; i < kMainPorts; ++i)
    EXPECT_EQ(f->Ports[size_t(i)].LB_DeviceStatus->Caption(), "Erase system block complete......");

  // Produced again; the MP-info write of port 5 is refused once.
  SetKey("FUNCTION", "DoEraseSysBlock", "0");
  SetKey("OPTION", "ShowEraseSystemBlock", "0");
  Machine(MachineIni("0-11", "[Slot5]\nFault1 = vendor:C1/97 status=7/C1 times=1\n"));
  fs::remove_all(MesLogFolder());
  f = RestartProgram();
  ASSERT_TRUE(PressStartAndFinish(240)) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu & ~(1u << 5)) << Messages();
  EXPECT_EQ(f->Ports[5].LB_DeviceStatus->Caption(), "Write MPInfo fail");
  EXPECT_EQ(f->StationResultBytes[5].Result, step::kWriteMpInfo);
  EXPECT_EQ(PortStatusSnapshots[5].ResultState, 2);
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_GE(lines.size(), 13u);
  const std::string& line = lines[lines.size() - 12 + 5];
  EXPECT_EQ(line.substr(line.size() - 11), "\t5100(0000)") << line;
  EXPECT_TRUE(fs::exists(dir_.path() / (Serial(5) + "_FAIL.ini")));
  bool mesFound = false;
  for (const auto& e : fs::directory_iterator(MesLogFolder())) {
    if (e.path().filename().string().find("_" + Serial(5) + ".txt") == std::string::npos) continue;
    mesFound = true;
    const std::string text = ReadFile(e.path());
    EXPECT_NE(text.find("Result=NG\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ErrorDesc=Write MPInfo fail\r\n"), std::string::npos) << text;
  }
  EXPECT_TRUE(mesFound);
  // The other drives were rebuilt: they run their firmware again.
  for (int i = 0; i < kMainPorts; ++i) {
    if (i == 5) continue;
    EXPECT_EQ(f->Ports[size_t(i)].LB_DeviceStatus->Caption().rfind("Pass! Firmware : ", 0), 0u)
        << f->Ports[size_t(i)].LB_DeviceStatus->Caption();
  }
}
