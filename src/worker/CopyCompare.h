#pragma once
// Checks after production over the pretest library and the controller: the copy compare
// (a pattern written over a range of LBAs of namespace 1 and read back, chunk by chunk),
// the clean copy compare (the namespace formatted again) and the PCIe lane check.
#include <cstddef>
#include <cstdint>
#include <string>

class InitZyrDiskThread;

namespace copycompare {
inline constexpr uint32_t kChunkSectors = 128;
inline constexpr size_t kChunkBytes = kChunkSectors * 512;  // the pattern and the read buffer
inline constexpr int kRetries = 5;
inline constexpr int kRetryWaitMs = 5;
inline constexpr uint64_t kProgressEvery = 250;  // chunks between two progress texts
// The library addresses LBAs in 32 bits.
inline constexpr uint64_t kLbaReach = uint64_t{1} << 32;
// The fail files' folder beside the program.
inline constexpr char kFailFolder[] = "Log File\\CopyCompareFail";
}  // namespace copycompare

// The [CopyCompare] values of the port record, in their order.
struct CopyCompareSettingsView {
  int32_t clearAfter = 0, pattern = 0, rangeType = 0, percentage = 0, mb = 0;
  static CopyCompareSettingsView Of(const int32_t (&values)[5]) {
    return {values[0], values[1], values[2], values[3], values[4]};
  }
};

// The sectors to test and the whole chunks among them. False when the range does not lie
// within the namespace of `nsze` sectors and the library's LBA reach (or is negative): then
// nothing may be written.
struct CopyCompareRange {
  uint64_t sectors = 0;
  uint64_t chunks = 0;
};
bool CopyCompareRangeOf(const CopyCompareSettingsView& settings, uint64_t nsze, CopyCompareRange* out);

// The pattern buffer: 0 incrementing bytes, 1 to 6 one byte value each, 7 the low bytes of
// the C library's sample generator from seed 1 (the check's own, so workers do not share
// one), any other value zeros.
void FillCopyComparePattern(int32_t pattern, uint8_t* buffer, size_t length);

// "<program folder>Log File\CopyCompareFail\<serial>_WriteBuffer.bin" and
// "...\<serial>_LBA0x<lba>_ReadBuffer.bin"; the drive's serial number goes through
// SafeFileNamePart.
std::string CopyCompareWriteFile(const char* serial, size_t length);
std::string CopyCompareReadFile(const char* serial, size_t length, uint32_t lba);

// 1 pass, 0 fail with the FailureCode set (a time-out of the run: step F0, class 90).
uint8_t CopyCompare(InitZyrDiskThread& worker);
uint8_t CleanCopyCompare(InitZyrDiskThread& worker);
// The lane count of the PCIe link (kept in the report) against 2 to the power PCIeLaneIndex.
uint8_t CheckPcieLane(InitZyrDiskThread& worker);
