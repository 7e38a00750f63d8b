#pragma once
// The per-port result summary kept after a run's workers have gone: result, failure code,
// counters and the per-channel/per-CE tables the pretest left in the port's record. The
// status report window reads nothing else. Written only by the finish handling, after every
// worker has cleared its RunningPortMask bit, so no lock is needed (UI thread only).
#include <cstddef>
#include <cstdint>

struct PortRecord;

inline constexpr int kSnapshotPorts = 12;

// Natural layout; the four bytes at the end keep the record at the size the status window
// was written for.
struct PortStatusSnapshot {
  int32_t ResultState;  // 0 no result ("Ready"), 1 pass, 2 fail
  uint8_t StepCode;
  uint8_t FailClass;
  uint8_t FailDetail;
  uint8_t LibStatus[2];
  uint8_t TProgFailKind;  // low two bits: 1 SLC, 2 TLC, otherwise both
  uint8_t FlashSummary[64];
  uint8_t DriveInfo[512];            // byte 16 channel mask, 17 CE mask, 240 flash maker
  uint8_t ShallowEraseResult[512];   // first 128 bytes as [4 CH][4 CE][8]
  uint8_t GradeTable[4][4][16];
  uint16_t RdtErrorBits;
  uint16_t PretestBad;
  uint16_t SpareBlocks;
  int32_t BadPerChCe[4][4];
  int32_t BadPerPlane[4][4][4];      // [plane][CH][CE]
  int32_t SpeedTable[4][4][8];       // SLC program MB/s; first of each eight is shown
  int32_t PlaneCount;
  int32_t MinProgSpeedMBps;
  uint8_t Reserved[4];
};
static_assert(sizeof(PortStatusSnapshot) == 2204);
static_assert(offsetof(PortStatusSnapshot, StepCode) == 4);
static_assert(offsetof(PortStatusSnapshot, FlashSummary) == 10);
static_assert(offsetof(PortStatusSnapshot, DriveInfo) == 74);
static_assert(offsetof(PortStatusSnapshot, ShallowEraseResult) == 586);
static_assert(offsetof(PortStatusSnapshot, GradeTable) == 1098);
static_assert(offsetof(PortStatusSnapshot, RdtErrorBits) == 1354);
static_assert(offsetof(PortStatusSnapshot, BadPerChCe) == 1360);
static_assert(offsetof(PortStatusSnapshot, SpeedTable) == 1680);
static_assert(offsetof(PortStatusSnapshot, MinProgSpeedMBps) == 2196);

// The twelve summaries, indexed by port 0..11; zero at program start.
extern PortStatusSnapshot PortStatusSnapshots[kSnapshotPorts];

// Copies every field from the port's record into summary `port`, overwriting it whole.
// A port outside 0..11 is ignored.
void StorePortSummary(int port, const PortRecord& rec);
// All twelve summaries zero again (Start, every drive rescan, program start).
void ClearPortStatusSnapshots();

// The decimal value of a text of at most `size` characters: leading blanks and a sign,
// then digits up to the first other character; 0 when no digit follows.
int32_t DecimalPrefixValue(const char* text, size_t size);
