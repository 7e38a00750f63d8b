/*
 * Copies what the status report needs from a port's worker record into a static array, so that it
 * outlasts the record. StorePortSummary fills one element per call and ClearPortStatusSnapshots
 * zeroes them all.
 */
#include "results/PortStatusSnapshot.h"

#include <cstring>

#include "worker/PortRecord.h"

PortStatusSnapshot PortStatusSnapshots[kSnapshotPorts];

// The copies below take their length from the destination; these checks stop the build if a record
// field no longer matches or becomes too short.
static_assert(sizeof(PortRecord::SpeedTable) == sizeof(PortStatusSnapshot::SpeedTable));
static_assert(sizeof(PortRecord::GradeTable) == sizeof(PortStatusSnapshot::GradeTable));
static_assert(sizeof(PortRecord::BadPerPlane) == sizeof(PortStatusSnapshot::BadPerPlane));
static_assert(sizeof(PortRecord::ShallowEraseBuffer) >= 512 + sizeof(PortStatusSnapshot::ShallowEraseResult));
static_assert(sizeof(PortRecord::DriveInfo) >= sizeof(PortStatusSnapshot::DriveInfo));

int32_t DecimalPrefixValue(const char* text, size_t size) {
  if (!text) return 0;
  size_t i = 0;
  while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Steps over either sign, but only '-' makes the value negative: " -12MB" gives -12 and "+7"
  // gives 7.
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // 64 bits wide, so that one more digit on a value already held at INT32_MAX cannot overflow
  // before it is limited again.
  int64_t value = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // the field holds four characters; never overflows
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void StorePortSummary(int port, const PortRecord& rec) {
  if (port < 0 || port >= kSnapshotPorts) return;
  PortStatusSnapshot& s = PortStatusSnapshots[port];
  s.ResultState = rec.Report.FinalResult;
  s.StepCode = rec.StepCode;
  s.FailClass = rec.FailClass;
  s.FailDetail = rec.FailDetail;
  std::memcpy(s.LibStatus, rec.LibStatus, sizeof s.LibStatus);
  s.TProgFailKind = rec.TProgFailKind;
  std::memcpy(s.FlashSummary, rec.FlashSummary, sizeof s.FlashSummary);
  std::memcpy(s.DriveInfo, rec.DriveInfo, sizeof s.DriveInfo);
  // The results start 512 bytes into the record's buffer, which the size check above allows for.
  std::memcpy(s.ShallowEraseResult, rec.ShallowEraseBuffer + 512, sizeof s.ShallowEraseResult);
  std::memcpy(s.GradeTable, rec.GradeTable, sizeof s.GradeTable);
  s.RdtErrorBits = rec.RdtErrorBits;
  s.PretestBad = rec.Report.PretestBad;
  s.SpareBlocks = rec.Report.SpareBlocks;
  std::memcpy(s.BadPerChCe, rec.BadPerChCe, sizeof s.BadPerChCe);
  std::memcpy(s.BadPerPlane, rec.BadPerPlane, sizeof s.BadPerPlane);
  std::memcpy(s.SpeedTable, rec.SpeedTable, sizeof s.SpeedTable);
  s.PlaneCount = static_cast<int32_t>(rec.PlaneCount);
  // Passing the field's size keeps the read inside it even when the text fills it without a
  // terminating zero.
  s.MinProgSpeedMBps = DecimalPrefixValue(rec.MinProgSpeed, sizeof rec.MinProgSpeed);
  std::memset(s.Reserved, 0, sizeof s.Reserved);
}

void ClearPortStatusSnapshots() { std::memset(PortStatusSnapshots, 0, sizeof PortStatusSnapshots); }
