#pragma once
// The per-port worker: one thread per started port, created suspended by Start, bound to
// the port's PortRecord and resumed with the others. Its body runs one flow chosen from the
// record's run flags, reports progress to the port's panel through synchronised calls into
// the UI thread, sets the fixture's pass or fail indicator under "ThreadLed" and clears the
// port's bit of RunningPortMask under "ThreadMap".
//
// A worker never reads a window control and never processes window messages; its pauses are
// plain waits. There is no suspension: a worker that must be given up (the forced cut-off)
// is cancelled cooperatively with GiveUp(): its time-is-up flag is set, the cancel token of
// its device requests fires (a hung request returns at once), and it frees itself when it
// ends. Its record and work buffers stay its own until PortWorkerEnded() says so.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/storage/CancelToken.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Threads.h"
#include "worker/FlowServices.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

struct SYSTEM_INI;
struct TestProcedureStruct;
struct RunInputs;
class InitZyrDiskThread;

// Progress colours (Windows colour values, red in the low byte).
inline constexpr TColor kProgressBlack = 0x000000;
inline constexpr TColor kProgressGreen = 0x008000;
inline constexpr TColor kProgressRed = 0x0000FF;
inline constexpr TColor kProgressNavy = 0x800000;
inline constexpr TColor kProgressBlue = 0xFF0000;

// The flows a worker can run; SelectFlow picks one from the run flags.
enum class WorkerFlow : int {
  ReadRdtByController,    // read-RDT-result run over controller commands
  ReadRdtByLibrary,       // read-RDT-result run through the pretest library
  QcOnly,                 // QC-only run
  ClearSmart,             // clear-SMART run
  EraseSysBlockByController,
  EraseSysBlockByLibrary,
  DumpSysBlockByController,
  SnChanger,              // serial-number changer
  FirmwareUpdate,         // firmware update through the standard commands
  SpiByController,        // SPI ROM download over controller commands
  SpiByLibrary,           // SPI ROM download through the pretest library
  FirmwarePretest,        // production flow over the drive's own firmware
  HostPretest,            // production flow over the pretest library
  PassNothingDone,        // firmware-side pretest mode: the run has nothing to do there
  Count,
};

// A flow: 1 pass, 0 fail. Entries are filled by the units that build the flows.
using WorkerFlowProc = uint8_t (*)(InitZyrDiskThread& worker);
void SetWorkerFlow(WorkerFlow flow, WorkerFlowProc proc);
WorkerFlowProc GetWorkerFlow(WorkerFlow flow);
const char* WorkerFlowName(WorkerFlow flow);

// The flow for a record's run flags and the settings (first match wins).
WorkerFlow ChooseFlow(const PortRecord& rec, const SYSTEM_INI& sys);

// Work-buffer allocation seam (tests make an allocation fail).
struct WorkBufferAllocator {
  uint8_t* (*allocate)(size_t size);  // null on failure
  void (*release)(uint8_t* buffer);
};
// An allocator with null members restores the default (operator new, nothrow).
void SetWorkBufferAllocator(const WorkBufferAllocator& allocator);

class InitZyrDiskThread : public TThread {
 public:
  explicit InitZyrDiskThread(bool createSuspended);
  ~InitZyrDiskThread() override;

  // ---- Members of the worker ----
  TColor ProgressColour = kProgressBlack;
  int ProgressPercent = 0;
  int FormatFileSystem = 0;   // 0 FAT32, 1 NTFS, 2 exFAT
  int InfoBlockBytes = 0;
  int InfoBlockSectors = 0;
  PortRecord* PortRec = nullptr;
  uint8_t RdtReadOk = 0;
  uint8_t RdtKeepPending = 0;
  uint8_t InfoBlockFound = 0;
  uint8_t EraseScanDone = 0;
  char TracePath[260] = {};
  char FormatDriveLetter = 0;
  // Why the format step skipped or failed (empty: it did not, or did not run); the result
  // text carries it.
  std::string FormatFailText;
  uint8_t RunModeSeen = 0;
  std::string QcFailText;
  std::string StatusText;
  // Written by the UI thread, read by the worker between its steps.
  std::atomic<uint8_t> TimeIsUp{0};
  // 1 pass, 0 fail; read by the finish handlers after the worker has ended.
  uint8_t Result = 0;
  // The copy compare has written to the drive (read by the forced cut-off).
  std::atomic<uint8_t> CopyCompareRan{0};

  // ---- What the worker is given for its run ----
  // Start gives every worker of a run the run's inputs, the flows' services and the
  // fixture's port indicator before it resumes them. The flows read their switches from the
  // run's settings and configuration, never from the records the window may change
  // meanwhile. Not given: empty inputs (every switch off), no services and no indicator.
  void GiveRun(std::shared_ptr<const RunInputs> run, const FlowServices& services,
               PortIndicator indicator = {});
  const RunInputs& Run() const;
  const SYSTEM_INI& Settings() const;
  const TestProcedureStruct& Configuration() const;
  const FlowServices& Services() const { return services_; }

  // ---- Operations ----
  uint8_t SelectFlow();
  void ReportProgress(int percent, const std::string& text, int pauseMs, TColor colour);
  void ShowStepMessage(const std::string& text, int percent, bool success);
  void SyncProgress();  // UI thread

  // The worker's last progress text (the finish handler shows it for a given-up port).
  std::string ProgressText() const;
  // Milliseconds since the worker last reported progress (or began): a worker silent for
  // minutes is inside a call that does not return.
  uint64_t MsSinceProgress() const;

  // Work buffers of the record: 1 when all 16 exist. A failure part-way frees what was
  // taken, so no buffer is left behind; FreeWorkBuffers frees what exists, once.
  int AllocWorkBuffers();
  void FreeWorkBuffers();
  // Zeroes one work buffer the flow is done with, giving its memory back until it is written
  // again (the system-block dump is 16 MB a port and is needed only by the pretest chain).
  void ClearWorkBuffer(int index);
  // The first step of a flow ("Init Memory"): step kInitMemory, the work buffers; on failure
  // kMallocMem and "Init Memory Fail" in red. 1 when the buffers exist.
  int InitMemoryStep();

  // Failure codes.
  void ClearFailCodes();
  void CopyLibStatus();
  void BuildResultText();

  // The format step's letter (DiskFormat.cpp): under "ThreadFormat" the drive behind the USB
  // bridge is power-cycled and the first free letter of the snapshot is taken; sets
  // FormatDriveLetter (0: none free) and FormatFileSystem.
  void ReserveFormatLetter();
  // The pass text with the format's failure added on a line of its own.
  std::string WithFormatNote(const std::string& passText) const;

  // Step guard: true when the run's fail time-out has fired (StepCode F0, FailClass 90).
  bool CheckTimeIsUp();

  // Test-house result panel.
  void ShowResultPanel();
  void SyncResultPanel();  // UI thread

  // The cancel token that rides with the worker's device requests.
  const plat::CancelToken& CancelToken() const { return cancel_; }
  // The forced cut-off (UI thread), after RunningPortMask was emptied: time is up, requests
  // cancelled, the thread asked to stop and set to free itself. It then sets no indicator
  // and leaves the mask alone. Forget the pointer afterwards.
  void GiveUp();
  // The run is stopped (UI thread): requests cancelled, pauses cut short, and the flow ends at
  // its next step check keeping the step it was in, so its record says where it stopped.
  void Stop();
  // Its thread could not be created (UI thread): the port fails as a failed "Init Memory"
  // does (step kInitMemory, kMallocMem, "Create Thread Fail" in red), its indicator shows
  // fail and the worker counts as ended; the run goes on with the other ports.
  void FailWithoutThread();

 protected:
  void Execute() override;

 private:
  void AttachCancelToken(bool on);

  std::shared_ptr<const RunInputs> run_;
  FlowServices services_;
  PortIndicator indicator_;
  plat::CancelToken cancel_;
  std::atomic<bool> givenUp_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<uint64_t> progressAtMs_{0};
  mutable std::mutex progressGuard_;
  std::string progressText_;
};

// Binds a worker to its record (Start, before the worker is resumed).
void SetThreadPort(InitZyrDiskThread* worker, PortRecord* rec);

// The record's worker has run to its end (Done set); its results may be read and the record
// and buffers reused. A worker sets Done before it clears its RunningPortMask bit, so every
// worker whose bit it cleared itself is found ended here.
bool PortWorkerEnded(const PortRecord& rec);
// A worker is between its start and its end on this record.
bool PortWorkerBusy(const PortRecord& rec);
