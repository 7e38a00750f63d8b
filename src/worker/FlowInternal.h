#pragma once
// Helpers shared by the units of the production flow (not for other callers).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/SystemIni.h"
#include "firmware/DriveSettingTable.h"
#include "pretestlib/Qualbox.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"

namespace flow {

// What one run of the production flow remembers on its worker's thread.
struct RunState {
  bool mpInfoReadBack = false;  // MpInfoReadBack holds this drive's block, read in this run
  bool psidSet = false;         // the PSID was written in this run
};
RunState& State();

inline ZyrDrive Drive(PortRecord& r) { return static_cast<ZyrDrive>(r.LibDrive); }
inline uint8_t* Status(PortRecord& r) { return r.WorkBuffers[kWbStatusTable]; }
inline uint8_t* Wb(PortRecord& r, int i) { return r.WorkBuffers[i]; }

// A procedure that was not bound counts as a failed call.
template <typename Fn, typename... Args>
uint8_t Call(Fn fn, Args... args) {
  return fn ? fn(args...) : 0;
}
inline bool Ok(uint8_t libraryResult) { return libraryResult == 1; }

// Fail with C, D: class, detail, then the library's status bytes.
void FailWith(InitZyrDiskThread& w, uint8_t failClass, uint8_t detail);
// A failure the flow found itself (no library call failed): class only, detail and status 0.
void FailOwn(InitZyrDiskThread& w, uint8_t failClass);

void Trace(InitZyrDiskThread& w, const std::string& text);
// "       " + text (the chain's and the steps' inner trace lines).
void TraceInner(InitZyrDiskThread& w, const std::string& text);
void Show(InitZyrDiskThread& w, const char* text, int percent);

// Quellon and Brisco on, no variant folder: several dumps are left out.
bool BriscoMode(const SYSTEM_INI& sys);
bool SecondGenBigCore1(const SYSTEM_INI& sys);

void Dump(InitZyrDiskThread& w, const char* name, const void* data, size_t length, bool passed);
void DumpMpInfo(InitZyrDiskThread& w, const char* name, const void* block, size_t length, bool passed);

// RDTResultSize KB when that is 160 or more, else the report's own size.
size_t RdtCopySize(const PortRecord& r);
// The status tables hold n x 64 bytes, n the parameter table's status-entry count.
uint16_t StatusEntryCount(const PortRecord& r);
inline constexpr uint32_t kStatusBufferBytes = 0x40000;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | (uint64_t{Le32(p + 4)} << 32); }
inline void SetLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
// Words of the port's drive setting table the flows read and write, by byte offset.
namespace dset {
// Non-zero: an erase-bad scan, an original-bad scan wanted; no transfer adjust.
inline constexpr size_t kEraseBad = offsetof(DriveSettingTable, EraseBad);
inline constexpr size_t kScanBadCount = offsetof(DriveSettingTable, ScanBadCount);
inline constexpr size_t kTransitionAdjust = offsetof(DriveSettingTable, TransitionAdjust);
inline constexpr size_t kPretestFlag3 = offsetof(DriveSettingTable, PretestFlag3);
// Bit 2: the flash ID must change.
inline constexpr size_t kFlashIdBits = offsetof(DriveSettingTable, FlashIdBits);
// Flash fields 0-5: the flash ID bytes, one per word; field 0 is the maker code.
inline constexpr size_t kFlashId = offsetof(DriveSettingTable, FlashFields);
inline constexpr size_t kFlashMaker = kFlashId;
// Flash field 15: 2 once the ID was changed.
inline constexpr size_t kFlashIdChanged = kFlashId + 4 * 15;
}  // namespace dset
inline uint32_t DsWord(const PortRecord& r, size_t byteOffset) { return Le32(r.DriveSetting + byteOffset); }
inline void SetDsWord(PortRecord& r, size_t byteOffset, uint32_t v) {
  SetLe32(r.DriveSetting + byteOffset, v);
}

// The program folder's "File For Linux Tool\<name>" (station path text).
std::string LinuxToolFile(const char* name);

// The first `length` bytes of a file (fewer when it is shorter); -1 when it cannot be read.
int64_t ReadFilePrefix(const std::string& path, uint8_t* buffer, size_t length);
// The ISP image to send: the package file of the export for the boot variant when present,
// the firmware parameter page placed into it. False when the package is short or the page
// does not lie within the image (nothing sent then).
bool PrepareIspImage(InitZyrDiskThread& w, bool bootA1);

}  // namespace flow
