/*
 * Keeps the table of opened drives and runs the library's procedures on them, by handle through
 * RunOnDrive or by table index through the smaller helpers. OpenDrives must fill the table first;
 * until then handles and indexes find nothing. A procedure looks its drive up under the shared
 * table lock, registers a LiveCall and lets go of the table before its faults are applied.
 * OpenDrives and CloseDrives cancel the registered calls and then take the table exclusively, and
 * a background thread cancels calls whose drive has left the bus.
 */
#include "sim/pretest/PretestCore.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "platform/storage/StorageBackend.h"
#include "sim/controller/Controller.h"
#include "sim/core/Faults.h"
#include "sim/drive/NvmeDrive.h"
#include "sim/host/Machine.h"

extern "C" plat::StorageBackend* FabkitStorageBackendAcquire(const char* machineRoot, const char* programFolder,
                                                             char* error, size_t errorSize);
extern "C" void FabkitStorageBackendRelease(plat::StorageBackend* backend);

namespace sim::pretest {
namespace {

// One row of the table. Its position after sorting is the library index, and timeout goes into the
// context of later calls; reopening resets it to 0.
struct Opened {
  NvmeDrive* drive = nullptr;
  int slot = 0;
  uint32_t handle = 0;
  uint32_t timeout = 0;
};

// A procedure in progress, so that a hang can be called off.
struct Live {
  NvmeDrive* drive = nullptr;
  plat::CancelToken token;
};

struct State {
  std::shared_mutex lock;  // the table; procedures hold it shared
  std::vector<Opened> opened;
  uint32_t generation = 0;
  plat::StorageBackend* machine = nullptr;  // one count of the process's machine while drives are open

  // Where both locks are held, the table lock is taken first, as in RunOnDrive; taking them the
  // other way round could deadlock.
  std::mutex liveLock;
  std::list<std::shared_ptr<Live>> live;
  std::condition_variable liveChanged;
  bool watcher = false;
};

State& S() {
  static State* s = new State;  // never destroyed: procedures may run while the process ends
  return *s;
}

std::string ProgramFolder() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string p(path, size_t(n));
  return p.substr(0, p.rfind('/') + 1);
}

std::string MachineRoot() {
  if (const char* env = std::getenv("FABKIT_MACHINE"); env && *env) {
    std::string r = env;
    if (r.back() != '/') r += '/';
    return r;
  }
  return ProgramFolder() + "machine/";
}

// Watches the procedures in progress: one whose drive left the bus is called off.
void Watch() {
  State& s = S();
  for (;;) {
    std::vector<std::shared_ptr<Live>> now;
    {
      std::unique_lock lock(s.liveLock);
      s.liveChanged.wait_for(lock, std::chrono::milliseconds(20));
      // The copied pointers keep each Live alive even if its call returns and leaves the list
      // before the check below.
      now.assign(s.live.begin(), s.live.end());
    }
    // Outside the list's lock: asking a drive waits for its own lock.
    for (const auto& l : now)
      if (!l->drive->Present()) l->token.Cancel();
  }
}

class LiveCall {
 public:
  explicit LiveCall(NvmeDrive* drive) : live_(std::make_shared<Live>()) {
    live_->drive = drive;
    State& s = S();
    std::lock_guard lock(s.liveLock);
    s.live.push_back(live_);
    if (!s.watcher) {
      s.watcher = true;
      std::thread(Watch).detach();
    }
  }
  ~LiveCall() {
    State& s = S();
    std::lock_guard lock(s.liveLock);
    s.live.remove(live_);
  }
  const plat::CancelToken* Token() const { return &live_->token; }

 private:
  std::shared_ptr<Live> live_;
};

void CancelAll() {
  State& s = S();
  std::lock_guard lock(s.liveLock);
  for (const auto& l : s.live) l->token.Cancel();
}

// Initial-exec: a dlopen'ed library's dynamic TLS block is misread by the leak checker's
// stop-the-world scan (it guesses the block's bounds from the allocator's header).
__attribute__((tls_model("initial-exec"))) thread_local const ExecContext* t_ctx = nullptr;

// The files named libfabsim.so mapped into the process. More than one means two machines: the
// station's drives and the library's would not be the same.
std::set<std::string> MachineLibraryFiles() {
  std::set<std::string> files;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        const size_t slash = name.rfind('/');
        if (name.substr(slash == std::string::npos ? 0 : slash + 1) == "libfabsim.so") {
          char real[4096];
          // Resolving the path makes one file reached through two links count once; if realpath
          // fails, the name itself is kept.
          static_cast<std::set<std::string>*>(data)->insert(realpath(name.c_str(), real) ? real : name);
        }
        return 0;
      },
      &files);
  return files;
}

}  // namespace

void* MachineBackend() { return S().machine; }

// Sends one command and returns true for status type 0 code 0 or type 7 code 0xC0. The drive lock
// must be held on entry when lock is set. It is let go during execution, so drive state read
// before the call may have changed afterwards.
bool Call::Command(uint8_t opcode, uint32_t dw10, uint32_t dw12, uint32_t dw13, uint32_t dw14, uint8_t* data,
                   uint32_t length, bool io, uint32_t nsid, uint32_t dw11, uint32_t dw15) {
  NvmeSqe c;
  c.dw[0] = opcode;
  c.dw[1] = nsid;
  c.dw[10] = dw10;
  c.dw[11] = dw11;
  c.dw[12] = dw12;
  c.dw[13] = dw13;
  c.dw[14] = dw14;
  c.dw[15] = dw15;
  static const ExecContext none;
  // A corrupt rule of the procedure on a write: the drive takes a copy with one byte flipped.
  std::vector<uint8_t> spoilt;
  // Bit 0 of an NVMe opcode means data to the device, bit 1 data to the host. A write (0x01) is
  // spoilt in a copy, leaving the caller's data as it was; a read (0x02) is spoilt in the caller's
  // buffer after success. Resetting the rule limits it to one transfer.
  if ((opcode & 1) && data && length && corrupt.action == FaultAction::Corrupt) {
    spoilt.assign(data, data + length);
    CorruptData(corrupt, spoilt.data(), length);
    corrupt = FaultRule{};
    data = spoilt.data();
  }
  // The drive takes its own lock after its faults: a hanging command must not hold it, or the
  // slot could not be powered off to call the hang off.
  if (lock) lock->unlock();
  NvmeOutcome o = drive->Execute(io ? NvmeQueue::Io : NvmeQueue::Admin, c, data, length, t_ctx ? *t_ctx : none);
  if (lock) lock->lock();
  if (!o.Carried()) return false;
  const uint8_t type = o.cqe.StatusType(), code = o.cqe.StatusCode();
  const bool ok = (type == 0 && code == 0) || (type == 7 && code == 0xC0);
  if (ok && (opcode & 2) && corrupt.action == FaultAction::Corrupt) {
    CorruptData(corrupt, data, length);
    corrupt = FaultRule{};
  }
  return ok;
}

// Finds the drive, applies the procedure's fault rule, then locks the drive and calls body.
// Returns 1 when both status bytes are zero, failResult otherwise. A null status is replaced by a
// local pair, so body can write through call.status either way.
uint8_t RunOnDrive(const char* procedure, ZyrDrive handle, uint8_t* status, const std::function<Failure(Call&)>& body,
                   uint8_t failResult) {
  uint8_t spare[2] = {};
  uint8_t* st = status ? status : spare;
  auto finish = [&](Failure f) -> uint8_t {
    st[0] = f.b0;
    st[1] = f.b1;
    return (f.b0 || f.b1) ? failResult : 1;
  };
  if (!handle) return finish({kBadArgument, 0});
  State& s = S();
  std::shared_lock table(s.lock);
  int index = -1;
  // OpenDrives fills unused entries with handle 0, so zero must match nothing.
  for (size_t i = 0; i < s.opened.size(); ++i)
    if (*handle != 0 && s.opened[i].handle == *handle) index = int(i);
  if (index < 0) return finish({kBadHandle, 0});
  NvmeDrive* drive = s.opened[size_t(index)].drive;

  LiveCall live(drive);
  ExecContext ctx = ExecContext::With(live.Token(), s.opened[size_t(index)].timeout);
  table.unlock();  // a hang must not keep the drives from being closed
  TransportError err = TransportError::None;
  FaultRule f = drive->ApplyFault({CommandKind::Library, LibraryProcedureCode(procedure), -1}, ctx, &err);
  if (err == TransportError::Gone) return finish({kGone, 0});
  if (err != TransportError::None) return finish({kCancelled, 0});
  if (f.action == FaultAction::Status) return finish({f.statusType, f.statusCode});

  auto driveLock = drive->Lock();
  // The drive may have left the bus during a delay or while its lock was awaited.
  if (!drive->Present()) return finish({kGone, 0});
  Controller* ctl = ControllerOf(*drive);
  if (!ctl) return finish({kBadArgument, 0});
  Call call;
  call.drive = drive;
  call.ctl = ctl;
  call.index = index;
  call.status = st;
  call.lock = &driveLock;
  call.corrupt = f;
  // Saved and restored rather than cleared, so a nested call on this thread gives the outer one
  // its context back.
  const ExecContext* before = t_ctx;
  t_ctx = &ctx;
  Failure r = body(call);
  t_ctx = before;
  return finish(r);
}

// The shared table lock is held while body runs, so the drives cannot be closed under it. Body
// must not call SetTimeout, OpenDrives or CloseDrives: they want the lock exclusively and would
// deadlock.
bool WithIndex(int index, const std::function<void(NvmeDrive&)>& body) {
  State& s = S();
  std::shared_lock table(s.lock);
  if (index < 0 || size_t(index) >= s.opened.size()) return false;
  body(*s.opened[size_t(index)].drive);
  return true;
}

// True tells the caller to give up: the index is unknown, the fault step ended in a transport
// error, or a Status rule matched. The procedure's own work is left to the caller.
bool IndexProcedureFails(int index, const char* procedure) {
  NvmeDrive* drive = nullptr;
  uint32_t timeout = 0;
  {
    State& s = S();
    std::shared_lock table(s.lock);
    if (index < 0 || size_t(index) >= s.opened.size()) return true;
    drive = s.opened[size_t(index)].drive;
    timeout = s.opened[size_t(index)].timeout;
  }
  LiveCall live(drive);
  ExecContext ctx = ExecContext::With(live.Token(), timeout);
  TransportError err = TransportError::None;
  FaultRule f = drive->ApplyFault({CommandKind::Library, LibraryProcedureCode(procedure), -1}, ctx, &err);
  return err != TransportError::None || f.action == FaultAction::Status;
}

// The table is emptied before the machine is checked, so a failed open leaves no drive open and
// the earlier handles are dead either way.
uint8_t OpenDrives(DriveHandleInfo* info, uint8_t* count, uint8_t* status) {
  uint8_t spare[2] = {};
  uint8_t* st = status ? status : spare;
  if (!info || !count) {
    st[0] = kBadArgument, st[1] = 0;
    return 0;
  }
  CancelAll();
  State& s = S();
  std::unique_lock table(s.lock);
  s.opened.clear();
  if (const std::set<std::string> files = MachineLibraryFiles(); files.size() > 1) {
    std::fprintf(stderr, "pretest library: %zu simulated machine libraries in one process (%s, ...)\n",
                 files.size(), files.begin()->c_str());
    st[0] = kGone, st[1] = 0;
    return 0;
  }
  if (!s.machine) {
    char why[512] = {};
    s.machine = FabkitStorageBackendAcquire(MachineRoot().c_str(), ProgramFolder().c_str(), why, sizeof why);
  }
  auto* machine = dynamic_cast<Machine*>(s.machine);
  if (!machine) {
    st[0] = kGone, st[1] = 0;
    return 0;
  }
  ++s.generation;
  for (NvmeDrive* d : machine->Drives()) {
    if (s.opened.size() >= size_t(kLibraryMaxDrives)) break;
    // Skipped drives get no row, so an index is not a slot: with just slots 1 and 4 usable, index
    // 0 is slot 1 and index 1 is slot 4.
    if (!d->Present() || !ControllerOf(*d)) continue;
    Opened o;
    o.drive = d;
    o.slot = d->Config().slot;
    // In generation 2 the first drive gets 0xA5000000 | 0x200 | 1 = 0xA5000201. The generation
    // makes handles from an earlier open unknown to RunOnDrive, until its low 16 bits repeat.
    o.handle = 0xA5000000u | (s.generation & 0xFFFFu) << 8 | uint32_t(s.opened.size() + 1);
    s.opened.push_back(o);
  }
  std::sort(s.opened.begin(), s.opened.end(), [](const Opened& a, const Opened& b) { return a.slot < b.slot; });
  for (int i = 0; i < kLibraryMaxDrives; ++i) info->Handles[i] = size_t(i) < s.opened.size() ? s.opened[size_t(i)].handle : 0;
  std::memcpy(info->LibraryData1, "FKPT", 4);
  *count = uint8_t(s.opened.size());
  st[0] = st[1] = 0;
  return 1;
}

uint8_t CloseDrives(uint8_t* status) {
  CancelAll();
  State& s = S();
  std::unique_lock table(s.lock);
  s.opened.clear();
  // Released after the table is emptied and under the exclusive lock, so no lookup can find a
  // drive of a machine already given back.
  if (s.machine) FabkitStorageBackendRelease(s.machine);
  s.machine = nullptr;
  if (status) status[0] = status[1] = 0;
  return 1;
}

int OpenedCount() {
  State& s = S();
  std::shared_lock table(s.lock);
  return int(s.opened.size());
}

int ScsiPortOf(int index) {
  State& s = S();
  std::shared_lock table(s.lock);
  if (index < 0 || size_t(index) >= s.opened.size()) return -1;
  auto* machine = dynamic_cast<Machine*>(s.machine);
  if (!machine || machine->Config().fixture == FixtureKind::UsbBridge) return -1;
  // Port 0 belongs to the system disk, so slot 0 is on port 1 and slot 3 on port 4.
  return 1 + s.opened[size_t(index)].slot;  // the machine's miniport port of a PCIe drive
}

uint32_t BridgePortIdOf(int index) {
  State& s = S();
  std::shared_lock table(s.lock);
  if (index < 0 || size_t(index) >= s.opened.size()) return 0;
  auto* machine = dynamic_cast<Machine*>(s.machine);
  if (!machine || machine->Config().fixture != FixtureKind::UsbBridge) return 0;
  UsbBridge* bridge = machine->BridgeInSlot(s.opened[size_t(index)].slot);
  return bridge ? bridge->PortId() : 0;
}

// Affects later calls: each copies the timeout into its context at the start, so one in progress
// keeps its old value. An unknown index is ignored.
void SetTimeout(int index, uint32_t seconds) {
  State& s = S();
  std::unique_lock table(s.lock);
  if (index >= 0 && size_t(index) < s.opened.size()) s.opened[size_t(index)].timeout = seconds;
}

}  // namespace sim::pretest
