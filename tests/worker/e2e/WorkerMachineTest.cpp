// Workers on the simulated machine with their port panels offscreen: one port running a
// small flow (Identify, a SMART read, a dump, the trace) reports its progress to the panel,
// sets its indicator and clears its mask bit; twelve ports at once; and a drive that never
// answers, whose worker is given up and ends once its request is cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "config/SystemIni.h"
#include "device/AspiLib.h"
#include "device/QN4812.h"
#include "firmware/FirmwareImageSet.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "device/NvmeRecords.h"
#include "platform/storage/Storage.h"
#include "platform/storage/StorageCodes.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "support/ForwardingBackend.h"
#include "support/TestSupport.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortDump.h"
#include "worker/PortPanel.h"
#include "worker/RunState.h"
#include "worker/TraceLog.h"

namespace fs = std::filesystem;

namespace {

std::string Station(const std::string& populated, const std::string& extra = "") {
  return "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=" + populated +
         "\nDriver=Miniport\nSystemLetter=C\n\n[Defaults]\nModel=QN4817LV NVMe SSD 512GB\n"
         "Firmware=SIM10000\nCapacity=512GB\n" + extra;
}

// A program folder of its own (flash database, trace and dump folders) and a machine root.
class Machine {
 public:
  explicit Machine(const std::string& stationIni) {
    plat::ReleaseStorageBackend();
    root_.Write("Station.ini", stationIni);
    fs::create_directories(program_.path() / "FlashDB");
    fs::copy_file(fktest::SourceDir() / "kit" / "FlashDB" / "Flash.Set", program_.path() / "FlashDB" / "Flash.Set");
    fs::create_directories(program_.path() / "Log File" / "Trace");
    fs::create_directories(program_.path() / "TestResult" / "Dumps" / "Fail");
    savedFolder_ = plat::ProgramFolder();
    plat::SetProgramFolder(program_.str());
    plat::SetMachineRoot(root_.str());
    savedDump_ = PortDumpFolder;
    PortDumpFolder = program_.str() + "TestResult\\Dumps";
  }
  ~Machine() {
    plat::ReleaseStorageBackend();
    PortDumpFolder = savedDump_;
    plat::SetProgramFolder(savedFolder_);
  }
  bool Up() const { return plat::ActiveStorageBackend() != nullptr; }
  const fktest::ScratchDir& Program() const { return program_; }

 private:
  fktest::ScratchDir root_{"worker-machine"};
  fktest::ScratchDir program_{"worker-program"};
  std::string savedFolder_, savedDump_;
};

// The small test flow.
uint8_t SmallFlow(InitZyrDiskThread& w) {
  PortRecord& rec = *w.PortRec;
  OpenTraceLog(w);
  w.ClearFailCodes();
  TraceLine(w, "Step0: Init Memory\n");
  if (!w.InitMemoryStep()) return 0;
  uint8_t result = 0;
  do {
    if (w.CheckTimeIsUp()) break;
    rec.StepCode = step::kUpdateDeviceInfo;
    w.ReportProgress(20, "Identify", 0, kProgressGreen);
    uint8_t* id = rec.WorkBuffers[kWbSpare9];
    const int ok = rec.Device ? rec.Device->Identify(id, 0, true) : 0;
    WritePortDump("Identify.bin", id, 4096, rec.PortIndex, rec.SerialNumber, ok);
    if (!ok) {
      rec.FailClass = 36;
      rec.FailDetail = kVendorCommandDetail;
      break;
    }
    std::memcpy(rec.Report.DriveSerial, id + 4, sizeof rec.Report.DriveSerial);
    if (w.CheckTimeIsUp()) break;
    w.ReportProgress(60, "Read SMART", 0, kProgressGreen);
    TraceLine(w, "Step1: Read SMART\n");
    NvmeRecordBuffer log(512);
    log.Record()->command.SetOpcode(nvme_op::kGetLogPage).SetNsid(0xFFFFFFFF).SetCdw(10, (127u << 16) | 2);
    if (!rec.Device->SendCommand(log.Record(), 512, 0, true, true)) {
      // A request cancelled at the forced cut-off ends the flow as a time-out.
      if (!w.CheckTimeIsUp()) rec.FailClass = 160;
      break;
    }
    rec.Report.FinalResult = kStepPass;
    result = 1;
  } while (false);
  w.FreeWorkBuffers();
  w.BuildResultText();
  return result;
}

// The panels of twelve ports on one offscreen form.
class PanelForm {
 public:
  PanelForm() : form_(std::make_unique<TForm>(Application)) {
    form_->SetClientWidth(800);
    form_->SetClientHeight(400);
    for (int i = 0; i < kPortCount; ++i) {
      auto* status = new TLabel(form_.get(), form_.get());
      status->SetLeft(10);
      status->SetTop(10 + 30 * i);
      controls_[i].statusLabel = status;
      controls_[i].gauge = [this, i](TColor, int percent) { gauges_[i] = percent; };
      labels_[i] = status;
    }
    form_->Show();
  }
  PortPanelSink* Sink(int i) { return &controls_[i]; }
  TLabel* Label(int i) { return labels_[i]; }
  int Gauge(int i) const { return gauges_[i]; }
  TForm* Form() { return form_.get(); }

 private:
  std::unique_ptr<TForm> form_;
  std::array<PortPanelControls, kPortCount> controls_;
  std::array<TLabel*, kPortCount> labels_{};
  std::array<int, kPortCount> gauges_{};
};

class WorkerMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemIni = SYSTEM_INI{};
    NoResetPortMask = 0;
    EmptyRunningPortMask();
    SetWorkerFlow(WorkerFlow::HostPretest, SmallFlow);
  }
  void TearDown() override { SetWorkerFlow(WorkerFlow::HostPretest, nullptr); }

  // Attaches the port objects in list order; returns how many.
  int AttachPorts(AspiLib& list) {
    ScanMainList(list, false);
    int next = 0;
    for (int i = 0; i < list.GetCount() && next < kPortCount; ++i)
      if (ports_[next].Attach(list.GetDevice(i))) ++next;
    return next;
  }

  // Start: the record prepared, the worker created suspended and bound, the bit set.
  InitZyrDiskThread* StartPort(int i, PanelForm& panel) {
    PortRecord& rec = *records_[i];
    rec = PortRecord{};
    rec.PortIndex = static_cast<uint32_t>(i);
    rec.Panel = panel.Sink(i);
    rec.Device = &ports_[i];
    rec.EnableDebugLog = 1;
    std::snprintf(rec.SerialNumber, sizeof rec.SerialNumber, "SN%02d", i);
    auto* w = new InitZyrDiskThread(true);
    w->TimeIsUp = 0;
    SetThreadPort(w, &rec);
    w->GiveRun(nullptr, FlowServices{}, [this](uint32_t port, bool pass) {
      std::lock_guard lock(m_);
      shown_.push_back({port, pass});
    });
    SetRunningPortBit(static_cast<uint32_t>(i));
    return w;
  }

  std::vector<std::pair<uint32_t, bool>> Shown() {
    std::lock_guard lock(m_);
    return shown_;
  }

  std::array<QN4817LV, kPortCount> ports_;
  std::array<std::unique_ptr<PortRecord>, kPortCount> records_ = [] {
    std::array<std::unique_ptr<PortRecord>, kPortCount> a;
    for (auto& r : a) r = std::make_unique<PortRecord>();
    return a;
  }();
  std::mutex m_;
  std::vector<std::pair<uint32_t, bool>> shown_;
};

TEST_F(WorkerMachine, OnePortReportsToItsPanelSetsTheIndicatorAndClearsItsBit) {
  Machine m(Station("0-11"));
  ASSERT_TRUE(m.Up()) << plat::StorageBackendError();
  AspiLib list;
  ASSERT_EQ(AttachPorts(list), 12);
  PanelForm panel;
  InitZyrDiskThread* w = StartPort(3, panel);
  const plat::LocalTime started = plat::LocalNow();
  w->Start();
  w->WaitFor();  // runs the worker's synchronised calls meanwhile
  EXPECT_EQ(w->Result, 1) << panel.Label(3)->Caption();
  delete w;

  const PortRecord& rec = *records_[3];
  EXPECT_TRUE(PortWorkerEnded(rec));
  EXPECT_EQ(ReadRunningPortMask(), 0u);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], std::make_pair(4u, true));
  EXPECT_EQ(panel.Label(3)->Caption().rfind("Pass! Firmware : ", 0), 0u) << panel.Label(3)->Caption();
  EXPECT_EQ(panel.Label(3)->Font()->Color(), kProgressGreen);
  EXPECT_EQ(panel.Gauge(3), 100);
  EXPECT_EQ(panel.Label(2)->Caption(), "") << "other ports' panels untouched";
  for (uint8_t* p : rec.WorkBuffers) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(std::memcmp(rec.Report.DriveSerial, ports_[3].Device()->SerialNumber(), 20), 0);

  const fs::path dumps = m.Program().path() / "TestResult" / "Dumps";
  EXPECT_EQ(fs::file_size(dumps / "Port3_Identify.bin"), 4096u);
  // The trace file is named by the day the port started (a run across midnight keeps it).
  char traceName[64];
  std::snprintf(traceName, sizeof traceName, "Log File/Trace/%04d%02d%02d_Port3_Trace.txt", started.year,
                started.month, started.day);
  const std::string trace = m.Program().Read(traceName);
  EXPECT_NE(trace.find("Step1: Read SMART"), std::string::npos) << trace;

  const fs::path shot = fktest::BuildDir() / "screenshots" / "worker_panel.png";
  fs::create_directories(shot.parent_path());
  panel.Form()->GrabToPng(shot.string());
}

TEST_F(WorkerMachine, TwelvePortsAtOnce) {
  Machine m(Station("0-11"));
  ASSERT_TRUE(m.Up()) << plat::StorageBackendError();
  AspiLib list;
  ASSERT_EQ(AttachPorts(list), 12);
  PanelForm panel;
  std::vector<InitZyrDiskThread*> workers;
  for (int i = 0; i < kPortCount; ++i) workers.push_back(StartPort(i, panel));
  EXPECT_EQ(ReadRunningPortMask(), 0xFFFu);
  for (auto* w : workers) w->Start();
  for (auto* w : workers) w->WaitFor();
  for (int i = 0; i < kPortCount; ++i) {
    EXPECT_EQ(workers[i]->Result, 1) << i << ": " << panel.Label(i)->Caption();
    EXPECT_TRUE(PortWorkerEnded(*records_[i]));
    EXPECT_EQ(panel.Label(i)->Caption().rfind("Pass!", 0), 0u) << i;
    EXPECT_TRUE(fs::exists(m.Program().path() / "TestResult" / "Dumps" / ("Port" + std::to_string(i) + "_Identify.bin")));
    delete workers[i];
  }
  EXPECT_EQ(ReadRunningPortMask(), 0u);
  auto shown = Shown();
  ASSERT_EQ(shown.size(), 12u);
  std::sort(shown.begin(), shown.end());
  for (int i = 0; i < kPortCount; ++i) EXPECT_EQ(shown[i], std::make_pair(uint32_t(i + 1), true));
}

// The machine's backend with a watch on the admin Get Log Page requests over the miniport:
// how many are inside the machine now, so a test knows when one is in flight.
class LogPageWatch : public fktest::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  int InFlight() const { return inFlight_.load(); }

  uint32_t Control(int64_t handle, const plat::ControlRequest& r, uint32_t* returned) override {
    const bool watched = IsLogPage(r);
    if (watched) ++inFlight_;
    const uint32_t e = to_.Control(handle, r, returned);
    if (watched) --inFlight_;
    return e;
  }

 private:
  static bool IsLogPage(const plat::ControlRequest& r) {
    if (r.code != plat::IOCTL_SCSI_MINIPORT || !r.in || r.inSize < sizeof(NvmePassThroughRecord)) return false;
    NvmePassThroughRecord rec;
    std::memcpy(&rec, r.in, sizeof rec);
    return std::memcmp(rec.srb.signature, kSigNvmeMini, 8) == 0 && rec.queue == 0 &&
           rec.command.Opcode() == nvme_op::kGetLogPage;
  }
  std::atomic<int> inFlight_{0};
};

TEST_F(WorkerMachine, AWorkerOnADriveThatNeverAnswersIsGivenUpAndEndsPromptly) {
  Machine m(Station("0", "\n[Slot0]\nFault1 = admin:02 hang\n"));
  ASSERT_TRUE(m.Up()) << plat::StorageBackendError();
  AspiLib list;
  ASSERT_EQ(AttachPorts(list), 1);
  ASSERT_NE(plat::ActiveStorageBackend(), nullptr);
  LogPageWatch watch(*plat::ActiveStorageBackend());
  plat::UseStorageBackend(&watch);
  struct Unwatch {
    ~Unwatch() { plat::UseStorageBackend(nullptr); }
  } unwatch;
  PanelForm panel;
  InitZyrDiskThread* w = StartPort(0, panel);
  w->Start();
  // Wait (pumping the worker's panel calls) until its SMART log request is inside the
  // drive, which never answers it (bounded, so that a worker that never asks fails).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (watch.InFlight() == 0 && std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(watch.InFlight(), 1) << w->ProgressText();
  EXPECT_EQ(w->ProgressText(), "Read SMART");
  EXPECT_FALSE(PortWorkerEnded(*records_[0])) << "the drive does not answer";

  // The forced cut-off: the mask emptied, the worker given up and forgotten.
  EmptyRunningPortMask();
  w->GiveUp();
  w = nullptr;
  SetRunningPortBit(0);  // the port's next run, started before the old worker ended
  const auto start = std::chrono::steady_clock::now();
  while (!PortWorkerEnded(*records_[0]) && std::chrono::steady_clock::now() < start + std::chrono::seconds(10)) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(PortWorkerEnded(*records_[0]));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "ends promptly";
  const PortRecord& rec = *records_[0];
  EXPECT_EQ(rec.StepCode, step::kTimeOut);
  EXPECT_EQ(rec.FailClass, failclass::kTimerIsUp);
  for (uint8_t* p : rec.WorkBuffers) EXPECT_EQ(p, nullptr) << "its buffers released once it ended";
  EXPECT_EQ(ports_[0].Device()->LastError(), plat::kErrorOperationAborted);
  // Let the thread object free itself from the message loop.
  for (int i = 0; i < 20; ++i) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(Shown().empty()) << "a given-up worker sets no indicator";
  // The next run of the port may own its bit already: the given-up worker leaves it alone.
  EXPECT_EQ(ReadRunningPortMask(), 1u);
}

}  // namespace
