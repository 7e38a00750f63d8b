#pragma once
// The customer variant's MPISP download ("Step0-1: Download WD MPISP"): the variant's MPISP
// image in chunks of 0x8000 bytes, the check that the drive runs it, a write and two reads of
// the controller RAM through the pretest library (the data read back is not compared), and
// seven 2048-byte vendor pages of the running MPISP saved as the port's dumps
// "WD_MPISP_Data0.bin" .. "WD_MPISP_Data6.bin".
#include <cstdint>

class InitZyrDiskThread;

namespace wdmpisp {
inline constexpr int32_t kChunkBytes = 0x8000;
inline constexpr uint32_t kRamAddress = 0x40040000;
inline constexpr uint32_t kWriteBytes = 0x10000;  // filled with 0x5A
inline constexpr uint32_t kReadBytes = 0x8000;
inline constexpr uint32_t kPageBytes = 2048;
inline constexpr uint8_t kPageOpcode = 0xC2, kPageSubCode = 0xFE;
inline constexpr uint32_t kPages = 7;
}  // namespace wdmpisp

// 1 pass, 0 fail with the FailureCode set.
uint8_t DownloadWdMpisp(InitZyrDiskThread& worker);
