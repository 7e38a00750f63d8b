// The worker thread without a window: flow selection over the run flags, the work buffers,
// the time-out guard, the end of a worker (indicator, mask bit, Done before the bit), a
// flow this build does not carry, the result text and the panel updates.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "WorkerTestSupport.h"
#include "config/SystemIni.h"
#include "worker/FailureCode.h"
#include "worker/RunInputs.h"
#include "worker/RunState.h"

namespace {

// ---- SelectFlow over the run flags ----

struct FlowCase {
  // Becomes the test's name suffix, so it must be unique and hold nothing but letters, digits and
  // underscores.
  const char* name;
  uint8_t rdtRead, qcOnly, clearSmart, eraseSys, dumpSys, ffu, spi;
  int snChanger, readRdtByMp;
  WorkerFlow host, fw;  // without / with the firmware-side pretest mode
};

// The "Beats" rows set two flags at once and pin down which one wins. A flag can win even where
// its flow is the default one: in host mode the dump flag yields HostPretest, yet it still keeps
// the serial-number changer from being chosen. PassNothingDone stands where the firmware mode has
// no work of its own for the flag.
const FlowCase kFlowCases[] = {
    {"Nothing", 0, 0, 0, 0, 0, 0, 0, 0, 0, WorkerFlow::HostPretest, WorkerFlow::FirmwarePretest},
    {"RdtRead", 1, 0, 0, 0, 0, 0, 0, 0, 0, WorkerFlow::ReadRdtByLibrary, WorkerFlow::ReadRdtByController},
    {"RdtReadByMp", 1, 0, 0, 0, 0, 0, 0, 0, 1, WorkerFlow::ReadRdtByController, WorkerFlow::ReadRdtByController},
    {"RdtReadBeatsErase", 1, 0, 0, 1, 0, 0, 0, 0, 0, WorkerFlow::ReadRdtByLibrary, WorkerFlow::ReadRdtByController},
    {"QcOnly", 0, 1, 0, 0, 0, 0, 0, 0, 0, WorkerFlow::QcOnly, WorkerFlow::PassNothingDone},
    {"QcBeatsClearSmart", 0, 1, 1, 0, 0, 0, 0, 0, 0, WorkerFlow::QcOnly, WorkerFlow::PassNothingDone},
    {"ClearSmart", 0, 0, 1, 0, 0, 0, 0, 0, 0, WorkerFlow::ClearSmart, WorkerFlow::PassNothingDone},
    {"EraseSysBlock", 0, 0, 0, 1, 0, 0, 0, 0, 0, WorkerFlow::EraseSysBlockByLibrary,
     WorkerFlow::EraseSysBlockByController},
    {"EraseBeatsDump", 0, 0, 0, 1, 1, 0, 0, 0, 0, WorkerFlow::EraseSysBlockByLibrary,
     WorkerFlow::EraseSysBlockByController},
    {"DumpSysBlock", 0, 0, 0, 0, 1, 0, 0, 0, 0, WorkerFlow::HostPretest, WorkerFlow::DumpSysBlockByController},
    {"SnChanger", 0, 0, 0, 0, 0, 0, 0, 1, 0, WorkerFlow::SnChanger, WorkerFlow::PassNothingDone},
    {"DumpBeatsSnChanger", 0, 0, 0, 0, 1, 0, 0, 1, 0, WorkerFlow::HostPretest, WorkerFlow::DumpSysBlockByController},
    {"Ffu", 0, 0, 0, 0, 0, 1, 0, 0, 0, WorkerFlow::FirmwareUpdate, WorkerFlow::PassNothingDone},
    {"SnChangerBeatsFfu", 0, 0, 0, 0, 0, 1, 0, 1, 0, WorkerFlow::SnChanger, WorkerFlow::PassNothingDone},
    {"Spi", 0, 0, 0, 0, 0, 0, 1, 0, 0, WorkerFlow::SpiByLibrary, WorkerFlow::SpiByController},
    {"FfuBeatsSpi", 0, 0, 0, 0, 0, 1, 1, 0, 0, WorkerFlow::FirmwareUpdate, WorkerFlow::PassNothingDone},
    {"ReadRdtByMpAloneChangesNothing", 0, 0, 0, 0, 0, 0, 0, 0, 1, WorkerFlow::HostPretest,
     WorkerFlow::FirmwarePretest},
};

class FlowChoice : public ::testing::TestWithParam<FlowCase> {};

// One record and one set of settings are asked twice, with EnableFWPretest as the sole difference,
// so a row shows how the same flags map in the two modes.
TEST_P(FlowChoice, FirstMatchWinsInBothModes) {
  const FlowCase& c = GetParam();
  auto rec = wtest::NewRecord();
  rec->RdtReadRun = c.rdtRead;
  rec->QcOnlyRun = c.qcOnly;
  rec->DoClearSmart = c.clearSmart;
  rec->DoEraseSysBlock = c.eraseSys;
  rec->DoDumpSysBlock = c.dumpSys;
  rec->FfuRun = c.ffu;
  rec->DownloadSPI = c.spi;
  SYSTEM_INI sys{};
  sys.ENSNINDICATOR = c.snChanger;
  sys.ReadRDTByMP = static_cast<uint8_t>(c.readRdtByMp);
  EXPECT_EQ(ChooseFlow(*rec, sys), c.host);
  sys.EnableFWPretest = 1;
  EXPECT_EQ(ChooseFlow(*rec, sys), c.fw);
}

INSTANTIATE_TEST_SUITE_P(RunFlags, FlowChoice, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Work buffers ----

TEST(WorkBuffers, SizesFollowTheSettings) {
  // Zero and negative sizes fall back to 1024000 bytes; a positive size counts in units of 1048576
  // bytes, so 2 gives 2097152.
  EXPECT_EQ(StatusTableSize(0), 1024000u);
  EXPECT_EQ(StatusTableSize(-3), 1024000u);
  EXPECT_EQ(StatusTableSize(2), 2097152u);
  // The floor is 160 * 1024 = 163840 bytes, which is 0x28000. A setting of 100 would give 102400
  // and is raised to it, while 256 lies above and is taken as it stands.
  EXPECT_EQ(RdtBufferSize(100), 0x28000u);  // below 160 KB the report still fits
  EXPECT_EQ(RdtBufferSize(0), 0x28000u);
  EXPECT_EQ(RdtBufferSize(256), 256u * 1024u);
  // Valid indexes run from 0 to 15; 16 is one past the end and gets size 0 rather than a default.
  EXPECT_EQ(WorkBufferSize(11, 0, 0), 0x1000000u);
  EXPECT_EQ(WorkBufferSize(15, 0, 0), 0x4000u);
  EXPECT_EQ(WorkBufferSize(16, 0, 0), 0u);
}

// A counting allocator that fails the n-th allocation.
struct CountingAllocator {
  // Static because the hooks are static functions with no object to keep counts in. The
  // constructor therefore has to reset them, or one test would see the counts of another.
  static inline std::atomic<int> allocations{0}, releases{0}, failAt{-1};
  static inline std::vector<size_t> sizes;
  static uint8_t* Allocate(size_t size) {
    // The number before the increment, so failAt counts from 0: 5 fails the sixth request, and -1
    // matches none. A refused request is counted here but leaves no entry in sizes.
    const int n = allocations++;
    if (n == failAt) return nullptr;
    sizes.push_back(size);
    auto* p = new uint8_t[size];
    std::memset(p, 0xA5, size);  // the worker must clear it
    return p;
  }
  static void Release(uint8_t* p) {
    // Counted even for a null pointer, so a needless release through the hook would show in the
    // totals.
    ++releases;
    delete[] p;
  }
  explicit CountingAllocator(int fail) {
    allocations = 0;
    releases = 0;
    failAt = fail;
    sizes.clear();
    SetWorkBufferAllocator({Allocate, Release});
  }
  ~CountingAllocator() { SetWorkBufferAllocator({nullptr, nullptr}); }
};

TEST(WorkBuffers, AllSixteenClearedAndFreedOnce) {
  // Declared before the record and the worker, so it is destroyed after them and the hooks stay in
  // place during their destructors.
  CountingAllocator counting(-1);
  auto rec = wtest::NewRecord();
  // With 0 here and 100 below, buffer 0 gets the default of 1024000 bytes and buffer 8 the 160 KB
  // floor, as the size checks further down expect.
  rec->StatusBinSizeMB = 0;
  rec->RdtResultSizeKB = 100;
  InitZyrDiskThread w(true);
  SetThreadPort(&w, rec.get());
  ASSERT_EQ(w.AllocWorkBuffers(), 1);
  ASSERT_EQ(CountingAllocator::sizes.size(), 16u);
  EXPECT_EQ(CountingAllocator::sizes[0], 1024000u);
  EXPECT_EQ(CountingAllocator::sizes[8], 0x28000u);
  for (int i = 0; i < kWorkBufferCount; ++i) {
    ASSERT_NE(rec->WorkBuffers[i], nullptr);
    // Sizes are recorded in order of allocation, so this pairing holds as long as the buffers are
    // allocated in index order. The allocator filled them with 0xA5, so a zero in the last byte
    // shows that clearing reached the end.
    const size_t n = CountingAllocator::sizes[i];
    EXPECT_EQ(rec->WorkBuffers[i][0], 0);
    EXPECT_EQ(rec->WorkBuffers[i][n - 1], 0) << "buffer " << i << " cleared whole";
  }
  w.FreeWorkBuffers();
  EXPECT_EQ(CountingAllocator::releases, 16);
  // Works because the first call leaves nothing behind to free; otherwise the count would go up
  // and the memory would be deleted twice.
  w.FreeWorkBuffers();
  EXPECT_EQ(CountingAllocator::releases, 16) << "a second free frees nothing";
}

TEST(WorkBuffers, FailedAllocationPartWayKeepsTheBuffersTakenUntilFreedAndFailsThePort) {
  CountingAllocator counting(5);
  auto rec = wtest::NewRecord();
  wtest::RecordingPanel panel;
  rec->Panel = &panel;
  InitZyrDiskThread w(true);
  SetThreadPort(&w, rec.get());
  EXPECT_EQ(w.InitMemoryStep(), 0);
  EXPECT_EQ(CountingAllocator::releases, 0);
  for (int i = 0; i < kWorkBufferCount; ++i) EXPECT_EQ(rec->WorkBuffers[i] != nullptr, i < 5) << i;
  EXPECT_EQ(rec->WorkBuffers[0][0], 0) << "the status table is there, cleared";
  EXPECT_EQ(rec->StepCode, step::kInitMemory);
  EXPECT_EQ(rec->FailClass, failclass::kMallocMem);
  w.FreeWorkBuffers();
  EXPECT_EQ(CountingAllocator::releases, 5) << "buffers 0-4 given back";
  for (uint8_t* p : rec->WorkBuffers) EXPECT_EQ(p, nullptr);
  w.FreeWorkBuffers();
  EXPECT_EQ(CountingAllocator::releases, 5) << "a second free frees nothing";
  const auto events = panel.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().text, "Init Memory Fail");
  EXPECT_EQ(events.back().colour, kProgressRed);
}

// ---- CheckTimeIsUp ----

TEST(CheckTimeIsUp, OnlyAfterTheTimeOutFired) {
  auto rec = wtest::NewRecord();
  rec->StepCode = 0x30;
  rec->FailClass = 0;
  InitZyrDiskThread w(true);
  SetThreadPort(&w, rec.get());
  EXPECT_FALSE(w.CheckTimeIsUp());
  EXPECT_EQ(rec->StepCode, 0x30);
  EXPECT_EQ(rec->FailClass, 0);
  // Set by hand in place of the timer. From here the check overwrites the step and class codes,
  // which the result text then prints in hex as F0 and 90.
  w.TimeIsUp = 1;
  EXPECT_TRUE(w.CheckTimeIsUp());
  EXPECT_EQ(rec->StepCode, 0xF0);
  EXPECT_EQ(rec->FailClass, 0x90);
  EXPECT_TRUE(w.CheckTimeIsUp()) << "the flag is never cleared by the check";
  EXPECT_EQ(FailureResultText(*rec), "TimeOut Fail(F0)/(90)Timer is Up");
}

// ---- The end of a worker ----

class WorkerEnd : public ::testing::Test {
 protected:
  // Both masks are globals, so a bit left by an earlier test could suppress an indicator or look
  // like a running port.
  void SetUp() override {
    NoResetPortMask = 0;
    EmptyRunningPortMask();
  }
  void TearDown() override { NoResetPortMask = 0; }
  // Returns a copy made under the lock, so the caller can inspect it while the indicator callback
  // is free to append.
  std::vector<std::pair<uint32_t, bool>> Shown() {
    std::lock_guard lock(m_);
    return shown_;
  }
  // Runs one worker on the record to its end, given the run's settings as they stand.
  uint8_t RunWorker(PortRecord& rec) {
    // Must come before Start: the worker clears this bit at its end, and setting it after a quick
    // worker had finished would leave it set for good.
    SetRunningPortBit(rec.PortIndex);
    InitZyrDiskThread w(true);
    SetThreadPort(&w, &rec);
    auto run = std::make_shared<RunInputs>();
    run->settings = sys_;
    w.GiveRun(run, FlowServices{}, [this](uint32_t port, bool pass) {
      std::lock_guard lock(m_);
      shown_.push_back({port, pass});
    });
    w.Start();
    // The result is final once the thread has ended, and the worker and its inputs are locals that
    // must outlive the run.
    w.WaitFor();
    return w.Result;
  }

  SYSTEM_INI sys_{};
  std::mutex m_;
  std::vector<std::pair<uint32_t, bool>> shown_;
};

uint8_t PassingFlow(InitZyrDiskThread&) { return 1; }
// Leaves a step and a class code behind, as a failing flow does, and returns 0 where a pass
// returns 1.
uint8_t FailingFlow(InitZyrDiskThread& w) {
  w.PortRec->StepCode = 0x30;
  w.PortRec->FailClass = 13;
  return 0;
}

// Port index 4 is bit 0x10 in the running mask but number 5 for the indicator.
TEST_F(WorkerEnd, PassSetsThePassIndicatorClearsTheBitAndEndsDone) {
  wtest::ScopedFlow flow(WorkerFlow::HostPretest, PassingFlow);
  auto rec = wtest::NewRecord(4);
  EXPECT_EQ(RunWorker(*rec), 1);
  EXPECT_EQ(ReadRunningPortMask() & (1u << 4), 0u);
  EXPECT_TRUE(PortWorkerEnded(*rec));
  EXPECT_FALSE(PortWorkerBusy(*rec));
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], std::make_pair(5u, true)) << "indicators count ports from 1";
}

TEST_F(WorkerEnd, FailSetsTheFailIndicator) {
  wtest::ScopedFlow flow(WorkerFlow::HostPretest, FailingFlow);
  auto rec = wtest::NewRecord(0);
  EXPECT_EQ(RunWorker(*rec), 0);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], std::make_pair(1u, false));
}

// No flow is replaced here: the firmware mode turns the QC-only flag into PassNothingDone, which
// passes by itself.
TEST_F(WorkerEnd, FirmwareModeQcOnlyPassesAtOnce) {
  sys_.EnableFWPretest = 1;
  auto rec = wtest::NewRecord(2);
  rec->QcOnlyRun = 1;
  EXPECT_EQ(RunWorker(*rec), 1);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], std::make_pair(3u, true));
}

TEST_F(WorkerEnd, NoResetWaitingPortsSuppressTheIndicatorButNotTheMask) {
  wtest::ScopedFlow flow(WorkerFlow::HostPretest, PassingFlow);
  auto first = wtest::NewRecord(1);
  RunWorker(*first);  // ended before any port waits: shows its result
  sys_.MpNoResetCPU = 1;
  // Bit 7 belongs to none of the ports run here (1, 6, 8 and 9), so it stands for some other port
  // that waits.
  NoResetPortMask |= 1u << 7;
  auto second = wtest::NewRecord(6);
  RunWorker(*second);
  EXPECT_EQ(Shown().size(), 1u);
  // The indicator was held back, yet the worker still gave up its running bit; a bit left behind
  // would make the port look busy.
  EXPECT_EQ(ReadRunningPortMask(), 0u);
  // The window's own no-reset box counts the same.
  sys_.MpNoResetCPU = 0;
  auto third = wtest::NewRecord(8);
  third->NoResetCpuOption = 1;
  RunWorker(*third);
  EXPECT_EQ(Shown().size(), 1u);
  // Without the no-reset mode a waiting mask does not matter.
  auto fourth = wtest::NewRecord(9);
  RunWorker(*fourth);
  EXPECT_EQ(Shown().size(), 2u);
}

TEST_F(WorkerEnd, AFlowNotBuiltFailsThePortWithAPlainText) {
  // A null entry stands for a flow that is not there. The worker has to turn it into a failure
  // with a class and a text instead of calling it.
  wtest::ScopedFlow flow(WorkerFlow::SnChanger, nullptr);
  sys_.ENSNINDICATOR = 1;
  auto rec = wtest::NewRecord(3);
  wtest::RecordingPanel panel;
  rec->Panel = &panel;
  EXPECT_EQ(RunWorker(*rec), 0);
  EXPECT_NE(rec->FailClass, 0) << "never taken for a pass";
  EXPECT_STREQ(rec->Report.ResultText, "Serial-number changer not available");
  const auto events = panel.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().text, "Serial-number changer not available");
  EXPECT_EQ(events.back().colour, kProgressRed);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_FALSE(Shown()[0].second);
}

// Every flow's port gets its end time for the production log, whether the flow stamps it or not.
TEST_F(WorkerEnd, EveryFlowEndsWithTheEndTimeOfItsReport) {
  struct Case {
    const char* name;
    WorkerFlow flow;
    void (*set)(SYSTEM_INI&, PortRecord&);
  };
  const Case cases[] = {
      {"firmware-side pretest", WorkerFlow::FirmwarePretest, [](SYSTEM_INI& s, PortRecord&) { s.EnableFWPretest = 1; }},
      {"serial-number changer", WorkerFlow::SnChanger, [](SYSTEM_INI& s, PortRecord&) { s.ENSNINDICATOR = 1; }},
      {"SPI by the library", WorkerFlow::SpiByLibrary, [](SYSTEM_INI&, PortRecord& r) { r.DownloadSPI = 1; }},
      {"SPI by the controller", WorkerFlow::SpiByController,
       [](SYSTEM_INI& s, PortRecord& r) { s.EnableFWPretest = r.DownloadSPI = 1; }},
      {"clear SMART", WorkerFlow::ClearSmart, [](SYSTEM_INI&, PortRecord& r) { r.DoClearSmart = 1; }},
      {"dump by the controller", WorkerFlow::DumpSysBlockByController,
       [](SYSTEM_INI& s, PortRecord& r) { s.EnableFWPretest = r.DoDumpSysBlock = 1; }},
      {"erase by the controller", WorkerFlow::EraseSysBlockByController,
       [](SYSTEM_INI& s, PortRecord& r) { s.EnableFWPretest = r.DoEraseSysBlock = 1; }},
      {"firmware update", WorkerFlow::FirmwareUpdate, [](SYSTEM_INI&, PortRecord& r) { r.FfuRun = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wtest::ScopedFlow flow(c.flow, FailingFlow);  // a flow that does not stamp it
    sys_ = SYSTEM_INI{};
    auto rec = wtest::NewRecord(3);
    c.set(sys_, *rec);
    ASSERT_EQ(ChooseFlow(*rec, sys_), c.flow);
    rec->Report = PortReport{};
    EXPECT_EQ(RunWorker(*rec), 0);
    EXPECT_NE(rec->Report.EndTime.year, 0);
  }
}

// No record is attached before Start, so the thread has to end by itself without touching one;
// otherwise WaitFor would hang or the run would crash.
TEST_F(WorkerEnd, AWorkerWithoutRecordDoesNothing) {
  InitZyrDiskThread w(true);
  w.Start();
  w.WaitFor();
  EXPECT_TRUE(Shown().empty());
}

// Whoever sees a worker's bit clear must find the worker ended: Done is set first.
std::atomic<bool> releaseFlow{false};
// Holds the worker inside its flow until the test lets go, so its end falls while the test is
// polling the mask.
uint8_t WaitingFlow(InitZyrDiskThread&) {
  while (!releaseFlow) std::this_thread::yield();
  return 1;
}

// The order shows up as a race, so the test repeats it 20 times with a fresh record and worker.
TEST_F(WorkerEnd, DoneIsSetBeforeTheMaskBitIsCleared) {
  wtest::ScopedFlow flow(WorkerFlow::HostPretest, WaitingFlow);
  for (int round = 0; round < 20; ++round) {
    releaseFlow = false;
    auto rec = wtest::NewRecord(10);
    SetRunningPortBit(10);
    InitZyrDiskThread w(true);
    SetThreadPort(&w, rec.get());
    w.Start();
    releaseFlow = true;
    while (ReadRunningPortMask() & (1u << 10)) std::this_thread::yield();
    // Checked before WaitFor on purpose: after the join the worker has ended in any case, and a
    // wrong order would go unseen.
    EXPECT_TRUE(PortWorkerEnded(*rec)) << "round " << round;
    w.WaitFor();
  }
}

// ---- Result text and panel updates ----

class PanelTest : public ::testing::Test {
 protected:
  // The worker is never started in these tests; its methods are called directly on the test's own
  // thread.
  void SetUp() override {
    NoResetPortMask = 0;
    rec_ = wtest::NewRecord(5);
    rec_->Panel = &panel_;
    SetThreadPort(&w_, rec_.get());
    w_.GiveRun(run_, FlowServices{});
  }
  void TearDown() override { NoResetPortMask = 0; }
  // Shared with the worker, so a test can still change the settings after GiveRun and have them
  // take effect.
  std::shared_ptr<RunInputs> run_ = std::make_shared<RunInputs>();
  std::unique_ptr<PortRecord> rec_;
  wtest::RecordingPanel panel_;
  InitZyrDiskThread w_{true};
};

// The text carries the codes in two-digit hex: step 30, then class 08, detail 07 and the second
// status byte 03. That last byte is LibStatus[1], not LibStatus[0].
TEST_F(PanelTest, FailureStoresAndShowsTheTextInRed) {
  rec_->StepCode = 0x30;
  rec_->FailClass = 8;
  rec_->FailDetail = 7;
  rec_->LibStatus[1] = 3;
  w_.BuildResultText();
  EXPECT_STREQ(rec_->Report.ResultText, "Pretest Fail(30)/(08/07.03)DLL not Support the Nand Now");
  const auto e = panel_.Events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].what, "gauge");
  EXPECT_EQ(e[0].percent, 0);
  EXPECT_EQ(e[0].colour, kProgressBlack) << "the Main page's gauge stays black";
  EXPECT_EQ(e[1].what, "status");
  EXPECT_EQ(e[1].colour, kProgressRed);
  EXPECT_EQ(e[1].text, rec_->Report.ResultText);
}

TEST_F(PanelTest, SinglePurposePassesShowTheirTextAndKeepTheReport) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x70, "Clear Smart Pass!"}, {0x62, "QC Pass!"}, {0x71, "Erase System Block Pass!"},
      {0x72, "Check B1x Same Grade Pass!"}};
  for (const auto& [code, text] : cases) {
    panel_.Clear();
    // A known text goes in first, so a pass that wrote to the report would be noticed. These
    // passes are shown but not stored.
    std::strcpy(rec_->Report.ResultText, "earlier");
    rec_->StepCode = code;
    w_.BuildResultText();
    EXPECT_STREQ(rec_->Report.ResultText, "earlier") << text;
    const auto e = panel_.Events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].text, text);
    EXPECT_EQ(e[1].colour, kProgressGreen);
    EXPECT_EQ(e[0].percent, 100);
  }
}

// Unlike the single-purpose passes, step 0x63 writes its text to the report as well. The eight
// revision bytes are copied without a terminator, so the reader depends on the field's length or
// on the zeroed record behind them.
TEST_F(PanelTest, ProductionPassShowsAndStoresThePassText) {
  rec_->StepCode = 0x63;
  std::memcpy(rec_->IspFwRevision, "FW123456", 8);
  rec_->Report.PretestBad = 3;
  rec_->Report.SpareBlocks = 44;
  w_.BuildResultText();
  EXPECT_STREQ(rec_->Report.ResultText, "Pass! Firmware : FW123456 \r\nPretest Total FBlock Bad:3, Spare FBlock:44");
  ASSERT_EQ(panel_.Events().size(), 2u);
  EXPECT_EQ(panel_.Events()[1].colour, kProgressGreen);
}

TEST_F(PanelTest, PassTextLeftToTheFormatAndTheNoResetPowerCycle) {
  rec_->StepCode = 0x63;
  std::strcpy(rec_->Report.ResultText, "earlier");
  // With the format option alone nothing is shown yet; adding the bridge flag brings back the
  // usual gauge and status pair.
  rec_->FormatOption = 1;
  w_.BuildResultText();
  EXPECT_TRUE(panel_.Events().empty());
  rec_->UsbBridgeTester = 1;  // behind the USB bridge the worker formats by itself
  w_.BuildResultText();
  EXPECT_EQ(panel_.Events().size(), 2u);
  panel_.Clear();
  rec_->FormatOption = 0;
  std::strcpy(rec_->Report.ResultText, "earlier");
  run_->settings.MpNoResetCPU = 1;
  // This record is port 5, so bit 2 is another port. Together with the no-reset setting it holds
  // back both the display and the stored text.
  NoResetPortMask |= 1u << 2;  // another port waits
  w_.BuildResultText();
  EXPECT_TRUE(panel_.Events().empty());
  EXPECT_STREQ(rec_->Report.ResultText, "earlier");
}

TEST_F(PanelTest, OtherPageDrivesTheSharedLabelAndOnlyABoundGauge) {
  panel_.mainPage = false;
  w_.ReportProgress(40, "Step text", 0, kProgressNavy);
  auto e = panel_.Events();
  // The gauge call is refused while no gauge is bound, which leaves the shared label as the single
  // event. Once bound, the gauge event comes first and the label second.
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].what, "shared");
  EXPECT_EQ(e[0].colour, kProgressNavy);
  EXPECT_EQ(e[0].text, "Step text");
  panel_.Clear();
  panel_.otherGaugeBound = true;
  w_.ReportProgress(41, "Next", 0, kProgressBlue);
  e = panel_.Events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].what, "other");
  EXPECT_EQ(e[0].colour, kProgressBlue) << "the other page's gauge takes the text colour";
  EXPECT_EQ(e[0].percent, 41);
  EXPECT_EQ(w_.ProgressText(), "Next");
}

// The mode silences ShowStepMessage and the display half of BuildResultText, but the failure text
// is still stored, with class 13 printed as 0D. ReportProgress does not look at the mode.
TEST_F(PanelTest, TestHouseModeShowsNoStepMessagesButDirectProgress) {
  rec_->HylMPMode = 1;
  w_.ShowStepMessage("hidden", 10, true);
  EXPECT_TRUE(panel_.Events().empty());
  rec_->StepCode = 0x30;
  rec_->FailClass = 13;
  w_.BuildResultText();
  EXPECT_TRUE(panel_.Events().empty());
  EXPECT_STREQ(rec_->Report.ResultText, "Pretest Fail(30)/(0D/00.00)Scan Erase Bad Block Fail");
  w_.ReportProgress(50, "direct", 0, kProgressGreen);
  EXPECT_EQ(panel_.Events().size(), 2u);
}

// Step and class are printed in hex, padded with a space to two places, so 0x0A and 0x05 become "
// A" and " 5". The class alone decides the colour: once it is 0 the panel says Pass although the
// step code is still 0x0A.
TEST_F(PanelTest, ResultPanelRedWithCodesOrLimeWithPass) {
  rec_->StepCode = 0x0A;
  rec_->FailClass = 0x05;
  w_.ShowResultPanel();
  auto e = panel_.Events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].panelColour, clRed);
  EXPECT_EQ(e[0].colour, clWhite);
  EXPECT_EQ(e[0].text, "Error: A/ 5");
  panel_.Clear();
  rec_->FailClass = 0;
  w_.ShowResultPanel();
  e = panel_.Events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].panelColour, clLime);
  EXPECT_EQ(e[0].colour, clGreen);
  EXPECT_EQ(e[0].text, "Pass");
}

TEST_F(PanelTest, ClearFailCodesStartsAsFailUntilAFlowSaysPass) {
  rec_->StepCode = 1;
  rec_->FailClass = 2;
  rec_->FailDetail = 3;
  rec_->LibStatus[0] = 4;
  rec_->LibStatus[1] = 5;
  rec_->RdtStatus.StatusCode = 9;
  rec_->RdtStatus.DetailCode = 7;
  w_.RdtReadOk = 1;
  w_.RdtKeepPending = 1;
  w_.ClearFailCodes();
  // ORing the five codes gives 0 only if each of them is 0.
  EXPECT_EQ(rec_->StepCode | rec_->FailClass | rec_->FailDetail | rec_->LibStatus[0] | rec_->LibStatus[1], 0);
  // The cleared codes alone could be read as a pass, so the final result has to start as a
  // failure.
  EXPECT_EQ(rec_->Report.FinalResult, kStepFail);
  EXPECT_EQ(rec_->RdtStatus.StatusCode, 0);
  EXPECT_EQ(rec_->RdtStatus.DetailCode, 7) << "only the first byte";
  EXPECT_EQ(w_.RdtReadOk + w_.RdtKeepPending, 0);
}

// 300 characters go into 256 bytes as 255 plus the terminator. The second, shorter copy must also
// zero the rest of the field, from index 5 to 255, or the tail of the longer text would remain
// behind the terminator.
TEST(CopyTextField, CutToTheFieldAndZeroTerminated) {
  char field[256];
  std::memset(field, 'x', sizeof field);
  const std::string longText(300, 'L');
  CopyTextField(field, sizeof field, longText.c_str());
  EXPECT_EQ(std::strlen(field), 255u);
  CopyTextField(field, sizeof field, "short");
  EXPECT_STREQ(field, "short");
  for (size_t i = 5; i < sizeof field; ++i) ASSERT_EQ(field[i], 0) << "no trace of the long text at " << i;
}

}  // namespace
