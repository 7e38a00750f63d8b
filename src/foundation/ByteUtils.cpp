/*
 * Small stateless helpers on caller-owned buffers and bit masks. The drive information tests
 * accept a null block but read at fixed offsets, so any other pointer must cover the whole block.
 */
#include "foundation/ByteUtils.h"

#include <cstring>

#include "platform/os/Random.h"

int32_t RunLengthEncode(const uint8_t* source, int32_t sourceLength, uint8_t* destination,
                        int32_t capacity) {
  if (!source || !destination || sourceLength < 1 || capacity < 1) return 0;
  int32_t out = 0;
  int32_t i = 0;
  while (i < sourceLength) {
    if (out + 2 > capacity) return -1;
    const uint8_t value = source[i++];
    uint8_t count = 1;
    // A run longer than 255 is split: 300 equal bytes become a pair with 255 and a pair with 45.
    while (i < sourceLength && source[i] == value && count < 255) {
      ++count;
      ++i;
    }
    destination[out++] = value;
    destination[out++] = count;
  }
  // The end mark needs room too. 7 7 7 5 encodes as 7 3 5 1 0xFF 0x00, so capacity 5 gives -1 with
  // the pairs already written. Its count of 0 tells it from a run of 0xFF bytes.
  if (out + 2 > capacity) return -1;
  destination[out++] = 0xFF;
  destination[out++] = 0x00;
  return out;
}

void MakeRandomBlock(int range, int count, uint8_t* destination) {
  if (!destination || count <= 0) return;
  if (count > 512) count = 512;
  uint8_t table[512];
  for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(i % 256);
  // Fisher-Yates over the first `range` positions: every arrangement equally likely.
  for (int i = 0; i < count && range > 0; ++i) {
    int p;
    if (i < range)
      p = i + static_cast<int>(plat::SecureRandomBelow(static_cast<uint32_t>(range - i)));
    else
      p = static_cast<int>(plat::SecureRandomBelow(static_cast<uint32_t>(range)));
    // A range above 512 can draw a position outside the table; such a draw leaves the entry where
    // it is.
    if (p < 512) {
      const uint8_t t = table[i];
      table[i] = table[p];
      table[p] = t;
    }
  }
  std::memcpy(destination, table, static_cast<size_t>(count));
}

int CountBits32(uint32_t mask, bool ones) {
  const int set = __builtin_popcount(mask);
  if (ones) return set;
  // __builtin_clz is undefined for 0, so this must come first. For 0x16 the width is 5 and three
  // bits are set, which leaves 2 zeros; CountBits8 gives 5 for the same value.
  if (mask == 0) return 0;
  const int width = 32 - __builtin_clz(mask);
  return width - set;
}

int CountBits8(uint8_t value, bool ones) {
  const int set = __builtin_popcount(value);
  return ones ? set : 8 - set;
}

bool IsRdtFirmware(const uint8_t* driveInfo) {
  return driveInfo && std::memcmp(driveInfo + driveinfo::kRdtFirmwareMark, "RDT", 3) == 0;
}

bool HasDriveInfoBit3(const uint8_t* driveInfo) {
  return driveInfo && (driveInfo[driveinfo::kGpioFlags] & 0x08);
}
bool HasDriveInfoBit0(const uint8_t* driveInfo) {
  return driveInfo && (driveInfo[driveinfo::kGpioFlags] & 0x01);
}
