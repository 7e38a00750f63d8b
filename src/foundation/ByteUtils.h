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

// Drive information block (1024 bytes) tests; false for a missing block.
inline constexpr int kDriveInfoSize = 1024;
bool IsRdtFirmware(const uint8_t* driveInfo);
bool HasDriveInfoBit3(const uint8_t* driveInfo);
bool HasDriveInfoBit0(const uint8_t* driveInfo);
