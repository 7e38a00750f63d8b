#pragma once
// The stand-in pretest library's core (libfabpretest.so), shared by the pretest library
// (libQualbox.so, and its variants) and the pass-through library (libQN4812LVDLL.so), so that
// both see one table of opened drives.
//
// The drives are the simulated machine's (the same instance the station's storage layer uses:
// FabkitStorageBackendAcquire hands out the process's machine). Commands the real library sends
// over its own channel go to the drive as NVMe commands (NvmeDrive::Execute, so the drive's
// vendor faults apply); flash-level steps work on the controller model under the drive's lock.
// The core finds libfabsim.so by its name (the station folder first); a process that maps a
// second copy of it would hold two machines, and the library's open then fails.
//
// Library formats (the library's own):
// - Parameter table (1024 bytes): the drive-information block of the running MPISP (offsets of
//   sim/controller dinfo: 16/17 channel and CE maps, 19 planes, 50 blocks per plane n (16-bit),
//   67 sectors per page, 118 info header pages, 191 report page), plus the library's fields from
//   byte 800: 800 "FKPT", 804 card mode set, 805 RTC done, 806 adjust done, 808 system blocks,
//   812 data blocks (u32), 816 required blocks (u32).
// - Block status tables (0x40000 bytes): 64 bytes per block index 0..n-1 (block within the
//   plane), byte unit * planes + plane: 0 good, 1 factory bad, 2 erase bad, 4 program bad.
// - Bad-block bit map (1024 bytes): bit b (byte b / 8, bit b % 8) = block b is bad in some unit.
// - Count tables (2048 bytes): byte CH * 128 + CE * 32 + 4 * die + plane, one count per unit
//   and plane (saturating at 255).
// - Status table: bytes 0 and 1 the library status (0/0 after success; byte 1 the value the
//   station's status texts explain; byte 0 0x80 for a check of the library, 0xE1 drive gone,
//   0xE2 unknown handle, 0xE3 bad argument, 0xE4 cancelled); bytes 512..575 the flash summary
//   (after a connectivity failure one flag per CH * 4 + CE; after the disk capacity 32 16-bit
//   counts: good data blocks, required data blocks, bad blocks, system blocks, then the bad
//   blocks of every CH * 4 + CE).
// - Injected faults: "lib:<procedure>" rules of the drive (sim/core/Faults.h); status=<b0>/<b1>
//   fails the procedure with those two status bytes; hang waits until the library's drives are
//   closed or reopened, or the drive leaves the bus; corrupt flips one byte of the data of the
//   procedure's first command that moves data (what it read, or what the drive takes of a
//   write).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pretest/QualboxApi.h"
#include "sim/core/Faults.h"

namespace sim {
class NvmeDrive;
class Controller;
}

namespace sim::pretest {

// Version text of the stand-in (16 characters at most).
inline constexpr char kVersionText[] = "2024.03.15 FK01";

struct Failure {
  uint8_t b0 = 0, b1 = 0;
};
inline constexpr uint8_t kLibCheck = 0x80, kGone = 0xE1, kBadHandle = 0xE2, kBadArgument = 0xE3,
                         kCancelled = 0xE4;

// The context one procedure runs in.
struct Call {
  NvmeDrive* drive = nullptr;
  Controller* ctl = nullptr;  // with the drive's lock held
  int index = -1;             // library index
  uint8_t* status = nullptr;
  std::unique_lock<std::recursive_mutex>* lock = nullptr;  // the drive's, released while a command runs
  // A corrupt rule of the procedure: spoils the data of its first command that moves data.
  FaultRule corrupt;
  // A vendor or standard command through the drive's own channel; true when it completed
  // with success (status 0/0 or the production firmware's 7/C0).
  bool Command(uint8_t opcode, uint32_t dw10, uint32_t dw12, uint32_t dw13, uint32_t dw14, uint8_t* data,
               uint32_t length, bool io = false, uint32_t nsid = 0, uint32_t dw11 = 0, uint32_t dw15 = 0);
};

// Runs one procedure on the drive of a handle: checks the handle, applies the procedure's
// injected faults, takes the drive's lock and calls body, which returns the failure (b1 != 0
// or b0 != 0) or {} for success. Writes status bytes 0 and 1; returns 1 on success.
uint8_t RunOnDrive(const char* procedure, ZyrDrive drive, uint8_t* status,
                   const std::function<Failure(Call&)>& body, uint8_t failResult = 0);
// The same for a library index (pass-through library); returns false when the index is unknown.
bool WithIndex(int index, const std::function<void(NvmeDrive&)>& body);

uint8_t OpenDrives(DriveHandleInfo* info, uint8_t* count, uint8_t* status);
uint8_t CloseDrives(uint8_t* status);
int OpenedCount();
// The drive's SCSI port on the machine ("\\.\Scsi<n>:"), -1 when none.
int ScsiPortOf(int index);
uint32_t BridgePortIdOf(int index);  // 0 when the drive is not behind a bridge

// The injected faults of a pass-through procedure on a library index: true when it must fail
// (an unknown index, a status rule, a hang called off, a drive gone).
bool IndexProcedureFails(int index, const char* procedure);

// Command time-out of a library index (the pass-through library sets it).
void SetTimeout(int index, uint32_t seconds);

// Shared by both libraries: the machine as a storage backend (null when it cannot be had).
class MachineAccess;
void* MachineBackend();

}  // namespace sim::pretest
