#pragma once
// Helpers on raw bytes: run-length encoding, random blocks, bit counts and the tests on
// the 1024-byte drive information block.
#include <cstdint>

// (value, count) pairs with counts 1..255, then 0xFF 0x00. Bytes written (terminator
// included); 0 for a missing buffer or a length/capacity below 1; -1 when it would not fit.
int32_t RunLengthEncode(const uint8_t* source, int32_t sourceLength, uint8_t* destination,
                        int32_t capacity);

// n (at most 512) bytes of a shuffled table of i mod 256 with swap positions below r:
// (256, 256) gives a permutation of 0..255, (128, 8) eight different values below 128.
void MakeRandomBlock(int range, int count, uint8_t* destination);

// ones: the 1 bits; else the 0 bits below the highest 1 bit (0 for 0).
int CountBits32(uint32_t mask, bool ones);
// ones: the 1 bits; else the 0 bits among all eight.
int CountBits8(uint8_t value, bool ones);

// Drive information block (1024 bytes): the drive's parameter table as the pretest library
// reads it back. The parameter table the library builds and the system-block information
// of its dump keep the same layout. Byte offsets; 16-bit values are little-endian.
inline constexpr int kDriveInfoSize = 1024;
namespace driveinfo {
inline constexpr uint32_t kChannelMap = 16;  // bit n: channel n populated
inline constexpr uint32_t kCeMap = 17;       // bit n: CE n populated
inline constexpr uint32_t kCardMode = 11;     // bits: interleave, multi-die, SLC, dynamic read
inline constexpr uint32_t kFlashParam = 12;   // bits: TLC, sync, toggle, reliable, multi-plane, ...
inline constexpr uint32_t kFlashOption = 13;  // bits: multi-plane read and program, cache, ONFI, snap
inline constexpr uint32_t kPlanes = 19;
inline constexpr uint32_t kChannels = 20;
inline constexpr uint32_t kCes = 21;
inline constexpr uint32_t kInterleaveChannels = 22;
inline constexpr uint32_t kDiesPerCe = 23;
inline constexpr uint32_t kInfoBlockBlock = 32;  // flash block of the information block
inline constexpr uint32_t kMpInfoBlock = 42;     // flash block of the MP-info block
inline constexpr uint32_t kStatusEntries = 50;  // 16-bit: 64-byte entries of each block status table
inline constexpr uint32_t kTotalBlocks = kStatusEntries;  // the total flash block count, the same word
inline constexpr uint32_t kOriginalBad = 60;    // 16-bit
inline constexpr uint32_t kPretestBad = 62;     // 16-bit
inline constexpr uint32_t kSectorsPerPage = 67;
inline constexpr uint32_t kPageKb = 66;
inline constexpr uint32_t kPageNumber = 70;        // 16-bit
inline constexpr uint32_t kPagesPerBlock = 72;     // 16-bit
inline constexpr uint32_t kOriginalBadPage = 112;  // page of the original-bad status in the information block
inline constexpr uint32_t kInfoBlockPage = 118;    // first page of the information block in the dump
inline constexpr uint32_t kRdtReportPage = 191;    // page of the kept RDT report in the dump
inline constexpr uint32_t kGpioFlags = 208;        // bits 3 and 0
inline constexpr uint32_t kFlashMaker = 240;       // maker code of the flash
inline constexpr uint32_t kIspVersion = 512;       // 16 characters: the real ISP version
inline constexpr uint32_t kRdtFirmwareMark = 518;  // "RDT" while the RDT firmware runs
}  // namespace driveinfo
// Tests of the block; false for a missing block.
bool IsRdtFirmware(const uint8_t* driveInfo);
bool HasDriveInfoBit3(const uint8_t* driveInfo);
bool HasDriveInfoBit0(const uint8_t* driveInfo);
