#include "worker/Initzyrdisku.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "platform/os/Clock.h"
#include "platform/os/Memory.h"
#include "platform/os/PauseLedger.h"
#include "worker/FailureCode.h"
#include "worker/PortPanel.h"
#include "worker/RunInputs.h"
#include "worker/RunState.h"

namespace {

// ---- Flow table ----

std::atomic<WorkerFlowProc> flowTable[static_cast<int>(WorkerFlow::Count)];

// Indexed by the WorkerFlow value, so the order must follow the enum. The assertion below catches
// a missing or extra name but not two that are swapped.
constexpr const char* kFlowNames[] = {
    "Read RDT result (controller commands)",
    "Read RDT result (pretest library)",
    "QC only",
    "Clear SMART",
    "Erase system block (controller commands)",
    "Erase system block (pretest library)",
    "Dump system block (controller commands)",
    "Serial-number changer",
    "Firmware update",
    "SPI download (controller commands)",
    "SPI download (pretest library)",
    "Firmware-side pretest",
    "Production flow",
    "Nothing to do",
};
static_assert(sizeof(kFlowNames) / sizeof(kFlowNames[0]) == static_cast<size_t>(WorkerFlow::Count));

uint8_t PassNothingDone(InitZyrDiskThread&) { return 1; }

// ---- Work-buffer allocation ----

// Zeroed pages, the buffer's size kept in a page of its own in front of it: a buffer costs
// memory only where the flow writes it (the system-block dump buffer alone is 16 MB a port).
constexpr size_t kBufferHeader = 4096;

// A request for 512 bytes takes 4608: the size is stored at the start of the first 4096, and the
// caller gets the address behind them. DefaultRelease needs this header, so a pointer from
// elsewhere must not be passed to it.
uint8_t* DefaultAllocate(size_t size) {
  auto* base = static_cast<uint8_t*>(plat::AllocateZeroedPages(size + kBufferHeader));
  if (!base) return nullptr;
  std::memcpy(base, &size, sizeof size);
  return base + kBufferHeader;
}
void DefaultRelease(uint8_t* buffer) {
  if (!buffer) return;
  uint8_t* base = buffer - kBufferHeader;
  size_t size = 0;
  std::memcpy(&size, base, sizeof size);
  plat::FreeZeroedPages(base, size + kBufferHeader);
}

std::atomic<uint8_t* (*)(size_t)> allocateFn{DefaultAllocate};
std::atomic<void (*)(uint8_t*)> releaseFn{DefaultRelease};

// The flags are plain bytes in the record, reached through atomic_ref, which here needs a
// non-const object. The acquire pairs with the release in ByteStore: a reader that sees Done set
// also sees the results written before it.
uint8_t ByteLoad(const uint8_t& b) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(b)).load(std::memory_order_acquire);
}
void ByteStore(uint8_t& b, uint8_t v) { std::atomic_ref<uint8_t>(b).store(v, std::memory_order_release); }

}  // namespace

void SetWorkerFlow(WorkerFlow flow, WorkerFlowProc proc) {
  const int i = static_cast<int>(flow);
  if (i < 0 || i >= static_cast<int>(WorkerFlow::Count)) return;
  flowTable[i].store(proc);
}

WorkerFlowProc GetWorkerFlow(WorkerFlow flow) {
  const int i = static_cast<int>(flow);
  if (i < 0 || i >= static_cast<int>(WorkerFlow::Count)) return nullptr;
  if (flow == WorkerFlow::PassNothingDone) return PassNothingDone;
  return flowTable[i].load();
}

const char* WorkerFlowName(WorkerFlow flow) {
  const int i = static_cast<int>(flow);
  if (i < 0 || i >= static_cast<int>(WorkerFlow::Count)) return "";
  return kFlowNames[i];
}

// The order of the tests is the priority: a record with both RdtReadRun and QcOnlyRun set gets the
// RDT read. With EnableFWPretest on, the QC, clear-SMART, serial-number and firmware-update runs
// pass with nothing done.
WorkerFlow ChooseFlow(const PortRecord& rec, const SYSTEM_INI& sys) {
  const bool fw = sys.EnableFWPretest != 0;
  if (rec.RdtReadRun)
    return (fw || sys.ReadRDTByMP) ? WorkerFlow::ReadRdtByController : WorkerFlow::ReadRdtByLibrary;
  if (rec.QcOnlyRun) return fw ? WorkerFlow::PassNothingDone : WorkerFlow::QcOnly;
  if (rec.DoClearSmart) return fw ? WorkerFlow::PassNothingDone : WorkerFlow::ClearSmart;
  if (rec.DoEraseSysBlock)
    return fw ? WorkerFlow::EraseSysBlockByController : WorkerFlow::EraseSysBlockByLibrary;
  // Without the firmware-side mode the production flow stops after the dump by itself.
  if (rec.DoDumpSysBlock) return fw ? WorkerFlow::DumpSysBlockByController : WorkerFlow::HostPretest;
  if (sys.ENSNINDICATOR) return fw ? WorkerFlow::PassNothingDone : WorkerFlow::SnChanger;
  if (rec.FfuRun) return fw ? WorkerFlow::PassNothingDone : WorkerFlow::FirmwareUpdate;
  if (rec.DownloadSPI) return fw ? WorkerFlow::SpiByController : WorkerFlow::SpiByLibrary;
  return fw ? WorkerFlow::FirmwarePretest : WorkerFlow::HostPretest;
}

// The two functions belong together, so half an allocator falls back to both defaults. Change them
// only while no record holds buffers, since FreeWorkBuffers uses the release in force at that
// moment.
void SetWorkBufferAllocator(const WorkBufferAllocator& allocator) {
  const bool both = allocator.allocate && allocator.release;
  allocateFn.store(both ? allocator.allocate : DefaultAllocate);
  releaseFn.store(both ? allocator.release : DefaultRelease);
}

// ---- The worker ----

InitZyrDiskThread::InitZyrDiskThread(bool createSuspended) : TThread(createSuspended) {}

InitZyrDiskThread::~InitZyrDiskThread() = default;

void SetThreadPort(InitZyrDiskThread* worker, PortRecord* rec) {
  if (worker) worker->PortRec = rec;
}

void InitZyrDiskThread::GiveRun(std::shared_ptr<const RunInputs> run, const FlowServices& services,
                                PortIndicator indicator) {
  run_ = std::move(run);
  services_ = services;
  indicator_ = std::move(indicator);
}

// The shared empty inputs let the flows read their settings without a null test when GiveRun was
// not called.
const RunInputs& InitZyrDiskThread::Run() const {
  static const RunInputs none;
  return run_ ? *run_ : none;
}

const SYSTEM_INI& InitZyrDiskThread::Settings() const { return Run().settings; }
const TestProcedureStruct& InitZyrDiskThread::Configuration() const { return Run().configuration; }

bool PortWorkerEnded(const PortRecord& rec) { return ByteLoad(rec.Done) != 0; }
bool PortWorkerBusy(const PortRecord& rec) { return ByteLoad(rec.Busy) != 0; }

// The device is handed the address of a member of this worker, so Execute detaches it again before
// the thread ends and the worker can be freed.
void InitZyrDiskThread::AttachCancelToken(bool on) {
  if (!PortRec || !PortRec->Device) return;
  if (StorageDevice* dev = PortRec->Device->Device()) dev->SetCancelToken(on ? &cancel_ : nullptr);
}

void InitZyrDiskThread::Execute() {
  if (!PortRec) return;
  PortRecord& rec = *PortRec;
  const plat::PauseOwner pauses(rec.PortIndex);
  ByteStore(rec.Busy, 1);
  ByteStore(rec.Done, 0);
  progressAtMs_.store(plat::TickCountMs());

  AttachCancelToken(true);
  Result = SelectFlow();
  // A flow that recorded a failure and still returned pass has failed: the fixture, the
  // panel and every record show the same result.
  if (rec.FailClass != failclass::kNone) Result = 0;
  if (Result != 1) rec.Report.FinalResult = kStepFail;
  // A flow that left buffers behind (or a given-up one) releases them here; a second free
  // does nothing. No device request of this worker can still write into them now.
  FreeWorkBuffers();
  AttachCancelToken(false);
  // The production log's end time, for the flows that do not stamp it themselves. A worker
  // given up has its record stamped by the finish handling.
  if (!givenUp_.load() && rec.Report.EndTime.year == 0) rec.Report.EndTime = plat::LocalNow();

  // The fixture shows the result unless ports wait in the no-reset state.
  // A worker given up at the forced cut-off changes nothing more: the fixture is off and the
  // mask was emptied for it (a later run of the port may already own the bit).
  const bool givenUp = givenUp_.load();
  const bool noResetMode = Settings().MpNoResetCPU != 0 || rec.NoResetCpuOption != 0;
  if (!givenUp && (!noResetMode || NoResetPortMask.load() == 0)) ShowPortIndicator(indicator_, rec.PortIndex + 1, Result == 1);

  // Done comes before the mask bit: the finish handling reads the mask, and a worker whose
  // bit is clear must then be seen as ended, never as one to be given up. From Done on the
  // record is the main window's again: nothing of it is touched afterwards.
  const uint32_t port = rec.PortIndex;
  ByteStore(rec.Busy, 0);
  ByteStore(rec.Done, 1);
  if (!givenUp) ClearRunningPortBit(port);
}

// Stands in for Execute when no thread exists, so it leaves the record as an ended worker would:
// Busy down, Done up, then the mask bit cleared. Without that last step the port would still be
// marked as running.
void InitZyrDiskThread::FailWithoutThread() {
  if (!PortRec) return;
  PortRecord& rec = *PortRec;
  rec.StepCode = step::kInitMemory;
  rec.FailClass = failclass::kMallocMem;
  StatusText = "Create Thread Fail";
  CopyTextField(rec.Report.ResultText, sizeof rec.Report.ResultText, StatusText.c_str());
  ReportProgress(0, StatusText, 0, kProgressRed);
  Result = 0;
  ShowPortIndicator(indicator_, rec.PortIndex + 1, false);
  ByteStore(rec.Busy, 0);
  ByteStore(rec.Done, 1);
  ClearRunningPortBit(rec.PortIndex);
}

// A non-zero answer of a flow becomes 1, which matters because Execute shows a pass only for a
// Result of exactly 1.
uint8_t InitZyrDiskThread::SelectFlow() {
  if (!PortRec) return 0;
  const WorkerFlow flow = ChooseFlow(*PortRec, Settings());
  if (WorkerFlowProc proc = GetWorkerFlow(flow)) return proc(*this) ? 1 : 0;

  // A flow that this build does not carry: the port fails with a plain text.
  StatusText = std::string(WorkerFlowName(flow)) + " not available";
  if (PortRec->FailClass == 0) PortRec->FailClass = failclass::kFwNotSupport;
  CopyTextField(PortRec->Report.ResultText, sizeof PortRec->Report.ResultText, StatusText.c_str());
  ReportProgress(0, StatusText, 0, kProgressRed);
  return 0;
}

void InitZyrDiskThread::ReportProgress(int percent, const std::string& text, int pauseMs, TColor colour) {
  {
    std::lock_guard lock(progressGuard_);
    ProgressColour = colour;
    ProgressPercent = percent;
    progressText_ = text;
  }
  progressAtMs_.store(plat::TickCountMs());
  TThread::Synchronize([this] { SyncProgress(); });
  // A plain wait; a given-up worker is not kept waiting.
  if (pauseMs > 0) {
    plat::NotePause(uint32_t(pauseMs));
    cancel_.WaitFor(std::chrono::milliseconds(pauseMs));
  }
}

void InitZyrDiskThread::ShowStepMessage(const std::string& text, int percent, bool success) {
  if (PortRec && PortRec->HylMPMode) return;
  if (success) ReportProgress(percent, text, 200, kProgressGreen);
  else ReportProgress(percent, text, 50, kProgressRed);
}

uint64_t InitZyrDiskThread::MsSinceProgress() const {
  const uint64_t at = progressAtMs_.load();
  const uint64_t now = plat::TickCountMs();
  return at && now > at ? now - at : 0;
}

std::string InitZyrDiskThread::ProgressText() const {
  std::lock_guard lock(progressGuard_);
  return progressText_;
}

// Copies the values under the lock and draws after letting it go, so the mutex is not held during
// panel calls. On the main page the colour goes to the status text and the gauge stays black; on
// another page both take it.
void InitZyrDiskThread::SyncProgress() {
  if (!PortRec || !PortRec->Panel) return;
  TColor colour;
  int percent;
  std::string text;
  {
    std::lock_guard lock(progressGuard_);
    colour = ProgressColour;
    percent = ProgressPercent;
    text = progressText_;
  }
  PortPanelSink& panel = *PortRec->Panel;
  if (panel.MainPageShown()) {
    panel.SetGauge(kProgressBlack, percent);
    panel.SetStatus(colour, text);
  } else {
    panel.SetOtherPageGauge(colour, percent);
    panel.SetSharedStatus(colour, text);
  }
}

int InitZyrDiskThread::AllocWorkBuffers() {
  if (!PortRec) return 0;
  PortRecord& rec = *PortRec;
  auto allocate = allocateFn.load();
  for (int i = 0; i < kWorkBufferCount; ++i) {
    if (rec.WorkBuffers[i]) continue;
    const size_t size = WorkBufferSize(i, rec.StatusBinSizeMB, rec.RdtResultSizeKB);
    uint8_t* p = allocate(size);
    // The buffers taken before stay until FreeWorkBuffers: the flow's End still reads the
    // final drive information into the status table and dumps it.
    if (!p) return 0;
    if (allocate != DefaultAllocate) std::memset(p, 0, size);  // the default's pages come zeroed
    rec.WorkBuffers[i] = p;
  }
  return 1;
}

void InitZyrDiskThread::FreeWorkBuffers() {
  if (!PortRec) return;
  auto release = releaseFn.load();
  for (uint8_t*& p : PortRec->WorkBuffers) {
    if (!p) continue;
    release(p);
    p = nullptr;
  }
}

// The length is worked out again from the record rather than remembered, so it has to give the
// same value as at allocation. Page clearing applies only to the default allocator's buffers;
// others are overwritten with zeros.
void InitZyrDiskThread::ClearWorkBuffer(int index) {
  if (!PortRec || index < 0 || index >= kWorkBufferCount || !PortRec->WorkBuffers[index]) return;
  const size_t size = WorkBufferSize(index, PortRec->StatusBinSizeMB, PortRec->RdtResultSizeKB);
  if (allocateFn.load() == DefaultAllocate) plat::ClearZeroedPages(PortRec->WorkBuffers[index], size);
  else std::memset(PortRec->WorkBuffers[index], 0, size);
}

int InitZyrDiskThread::InitMemoryStep() {
  if (!PortRec) return 0;
  PortRec->StepCode = step::kInitMemory;
  if (AllocWorkBuffers()) return 1;
  PortRec->FailClass = failclass::kMallocMem;
  ShowStepMessage("Init Memory Fail", 5, false);
  return 0;
}

// FinalResult starts as a failure, so a flow that stops early does not read as passed. StatusText,
// FormatFailText and the report's ResultText are left alone.
void InitZyrDiskThread::ClearFailCodes() {
  if (!PortRec) return;
  PortRec->StepCode = step::kNone;
  PortRec->FailClass = failclass::kNone;
  PortRec->FailDetail = 0;
  PortRec->LibStatus[0] = 0;
  PortRec->LibStatus[1] = 0;
  PortRec->Report.FinalResult = kStepFail;
  PortRec->RdtStatus.StatusCode = 0;
  RdtReadOk = 0;
  RdtKeepPending = 0;
}

// The status bytes are copied because their buffer is released when Execute ends, while LibStatus
// stays in the record. Without a status buffer the old values remain.
void InitZyrDiskThread::CopyLibStatus() {
  if (!PortRec) return;
  const uint8_t* status = PortRec->WorkBuffers[kWbStatusTable];
  if (!status) return;
  PortRec->LibStatus[0] = status[0];
  PortRec->LibStatus[1] = status[1];
}

// FailClass alone decides: zero is a pass. A failure text goes to the report as well as the panel,
// whereas the single-purpose passes in the switch are only shown.
void InitZyrDiskThread::BuildResultText() {
  if (!PortRec) return;
  PortRecord& rec = *PortRec;
  if (rec.FailClass != 0) {
    const std::string text = FailureResultText(rec);
    CopyTextField(rec.Report.ResultText, sizeof rec.Report.ResultText, text.c_str());
    ShowStepMessage(text, 0, false);
    return;
  }
  switch (rec.StepCode) {
    case step::kClearSmart: ShowStepMessage("Clear Smart Pass!", 100, true); return;
    case step::kQc: ShowStepMessage("QC Pass!", 100, true); return;
    case step::kEraseSystemBlock: ShowStepMessage("Erase System Block Pass!", 100, true); return;
    case step::kCheckB1xSameGrade: ShowStepMessage("Check B1x Same Grade Pass!", 100, true); return;
    default: break;
  }
  // The format after the run and the no-reset power cycle show their own pass texts.
  if (rec.FormatOption && !rec.UsbBridgeTester) return;
  const bool noResetMode = Settings().MpNoResetCPU != 0 || rec.NoResetCpuOption != 0;
  if (noResetMode && NoResetPortMask.load() != 0) return;
  const std::string text = WithFormatNote(PassResultText(rec));
  // A passed run whose format failed still shows 100 percent, but in red and with the format's
  // reason on a second line.
  ShowStepMessage(text, 100, FormatFailText.empty());
  CopyTextField(rec.Report.ResultText, sizeof rec.Report.ResultText, text.c_str());
}

std::string InitZyrDiskThread::WithFormatNote(const std::string& passText) const {
  return FormatFailText.empty() ? passText : passText + "\r\n" + FormatFailText;
}

bool InitZyrDiskThread::CheckTimeIsUp() {
  if (!TimeIsUp.load()) return false;
  if (PortRec && stopped_.load()) {
    if (PortRec->FailClass == failclass::kNone) PortRec->FailClass = failclass::kTimerIsUp;
  } else if (PortRec) {
    PortRec->StepCode = step::kTimeOut;
    PortRec->FailClass = failclass::kTimerIsUp;
  }
  return true;
}

void InitZyrDiskThread::ShowResultPanel() {
  TThread::Synchronize([this] { SyncResultPanel(); });
}

void InitZyrDiskThread::SyncResultPanel() {
  if (!PortRec || !PortRec->Panel) return;
  const PortRecord& rec = *PortRec;
  if (rec.FailClass != 0) rec.Panel->SetResultPanel(clRed, clWhite, PanelErrorText(rec.StepCode, rec.FailClass));
  else rec.Panel->SetResultPanel(clLime, clGreen, "Pass");
}

void InitZyrDiskThread::Stop() {
  stopped_.store(true);
  TimeIsUp.store(1);
  cancel_.Cancel();
  Terminate();
}

// The order matters: givenUp_ is up before the cancel can make a request return, so Execute
// already knows to leave indicator and mask alone, and TimeIsUp is up so that the next step guard
// ends the flow. Self-freeing comes last; from then on the pointer may dangle.
void InitZyrDiskThread::GiveUp() {
  givenUp_.store(true);
  TimeIsUp.store(1);
  cancel_.Cancel();
  Terminate();
  SetFreeOnTerminate(true);
}
