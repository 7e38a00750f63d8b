/*
 * Checks the byte helpers with small fixed inputs: run-length encoding into a bounded buffer,
 * random blocks of distinct values, bit counts and flags in a drive info block. Each test stands
 * alone and calls the functions directly, including with null or empty input where that has a
 * defined result.
 */
#include "foundation/ByteUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

TEST(RunLengthEncode, PairsAndTerminator) {
  // The output is value and count pairs closed by 0xFF 0x00. A count ends at 255, so 300 equal
  // bytes become 255 + 45. A run of real 0xFF bytes has a count of at least 1 and cannot look like
  // the terminator.
  const struct {
    const char* name;
    std::vector<uint8_t> in;
    int32_t capacity;
    int32_t result;
    std::vector<uint8_t> out;
  } cases[] = {
      {"example", {5, 5, 5, 7}, 64, 6, {5, 3, 7, 1, 0xFF, 0x00}},
      {"300 equal", std::vector<uint8_t>(300, 9), 64, 6, {9, 255, 9, 45, 0xFF, 0x00}},
      {"255 then one", std::vector<uint8_t>(256, 0xFF), 64, 6, {0xFF, 255, 0xFF, 1, 0xFF, 0x00}},
      {"single, terminator does not fit", {1}, 3, -1, {}},
      {"single, fits exactly", {1}, 4, 4, {1, 1, 0xFF, 0x00}},
      {"pair does not fit", {1, 2}, 3, -1, {}},
  };
  for (const auto& c : cases) {
    // The extra bytes hold 0xEE, and the first one past the capacity must keep it.
    std::vector<uint8_t> out(static_cast<size_t>(c.capacity) + 8, 0xEE);
    const int32_t r = RunLengthEncode(c.in.data(), static_cast<int32_t>(c.in.size()), out.data(), c.capacity);
    EXPECT_EQ(r, c.result) << c.name;
    if (r > 0) {
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + r), c.out) << c.name;
    }
    EXPECT_EQ(out[static_cast<size_t>(c.capacity)], 0xEE) << c.name << ": wrote past the capacity";
  }
}

TEST(RunLengthEncode, MissingOrEmptyGivesZero) {
  uint8_t in[1] = {1}, out[8];
  EXPECT_EQ(RunLengthEncode(nullptr, 1, out, 8), 0);
  EXPECT_EQ(RunLengthEncode(in, 1, nullptr, 8), 0);
  EXPECT_EQ(RunLengthEncode(in, 0, out, 8), 0);
  EXPECT_EQ(RunLengthEncode(in, 1, out, 0), 0);
}

TEST(MakeRandomBlock, PermutationAndDistinctValues) {
  uint8_t block[256];
  // 256 distinct values below 256 must contain every byte value once.
  MakeRandomBlock(256, 256, block);
  std::vector<uint8_t> sorted(block, block + 256);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);

  for (int round = 0; round < 50; ++round) {
    uint8_t eight[8];
    MakeRandomBlock(128, 8, eight);
    std::set<uint8_t> seen(eight, eight + 8);
    EXPECT_EQ(seen.size(), 8u);
    for (uint8_t v : eight) EXPECT_LT(v, 128);
  }

  uint8_t a[32], b[32];
  MakeRandomBlock(256, 32, a);
  MakeRandomBlock(256, 32, b);
  EXPECT_FALSE(std::equal(a, a + 32, b));  // same second, different blocks
}

TEST(BitCounts, OnesAndZeros) {
  EXPECT_EQ(CountBits32(0x00F0, true), 4);
  EXPECT_EQ(CountBits32(0x00F0, false), 4);
  EXPECT_EQ(CountBits32(0, true), 0);
  EXPECT_EQ(CountBits32(0, false), 0);
  // The 32-bit form counts zeros only below the highest set bit, so this gives 31 and an input of
  // 0 gives 0. The 8-bit form counts over all eight bits: 0x00 gives 8.
  EXPECT_EQ(CountBits32(0x80000000u, false), 31);
  EXPECT_EQ(CountBits32(0xFFFFFFFFu, true), 32);
  EXPECT_EQ(CountBits8(0xF0, false), 4);
  EXPECT_EQ(CountBits8(0xF0, true), 4);
  EXPECT_EQ(CountBits8(0x00, false), 8);
}

TEST(DriveInfo, Tests) {
  uint8_t info[kDriveInfoSize] = {};
  EXPECT_FALSE(IsRdtFirmware(info));
  info[518] = 'R';
  info[519] = 'D';
  info[520] = 'T';
  EXPECT_TRUE(IsRdtFirmware(info));
  info[208] = 0x08;
  EXPECT_TRUE(HasDriveInfoBit3(info));
  EXPECT_FALSE(HasDriveInfoBit0(info));
  info[208] = 0x01;
  EXPECT_FALSE(HasDriveInfoBit3(info));
  EXPECT_TRUE(HasDriveInfoBit0(info));
  EXPECT_FALSE(IsRdtFirmware(nullptr));
  EXPECT_FALSE(HasDriveInfoBit0(nullptr));
}

}  // namespace
