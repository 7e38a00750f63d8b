// The mixed-radix split of a block index by the parameter table's four divisors.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "worker/FlashAddressing.h"

namespace {

// Everything but the four divisors is zero, so a result can depend on nothing else in the table.
std::vector<uint8_t> Table(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  std::vector<uint8_t> t(2048, 0);
  t[paramtable::kDivisorA] = a;
  t[paramtable::kDivisorB] = b;
  t[paramtable::kDivisorC] = c;
  t[paramtable::kDivisorD] = d;
  return t;
}

TEST(BlockToAddress, SplitsTheIndexByTheTablesDivisors) {
  struct Case {
    const char* name;
    uint8_t a, b, c, d;
    uint32_t index;
    FlashBlockAddress want;
  };
  // Expected values are listed as block, d, unit, f, g, h. Index 45 of 16/2/4/2: 16 * 2 = 32
  // indexes make a block, so block 1 with 13 left; 13 / 16 gives 0; 13 / 4 gives 3, remainder 1;
  // and 3 / 2 gives 1, remainder 1.
  const Case cases[] = {
      {"index 0", 4, 2, 2, 2, 0, {0, 0, 0, 0, 0, 0}},
      {"index 13 of 4/2/2/2", 4, 2, 2, 2, 13, {1, 1, 0, 1, 0, 0}},
      {"last unit of a block", 4, 2, 2, 2, 7, {0, 1, 1, 1, 0, 1}},
      // 16 units (4 channels, 2 CEs, 2 dies), 2 planes: the simulated drive's layout.
      {"index 2 of 16/2/4/2", 16, 2, 4, 2, 2, {0, 0, 0, 2, 0, 0}},
      {"index 45 of 16/2/4/2", 16, 2, 4, 2, 45, {1, 0, 3, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> t = Table(c.a, c.b, c.c, c.d);
    FlashBlockAddress got;
    ASSERT_TRUE(BlockToAddress(c.index, t.data(), &got));
    EXPECT_EQ(got.block, c.want.block);
    EXPECT_EQ(got.d, c.want.d);
    EXPECT_EQ(got.unit, c.want.unit);
    EXPECT_EQ(got.f, c.want.f);
    EXPECT_EQ(got.g, c.want.g);
    EXPECT_EQ(got.h, c.want.h);
  }
}

TEST(BlockToAddress, RefusesATableWithAZeroDivisorAndLeavesTheAddress) {
  // Each row zeroes a different divisor, so a check dropped for one of them shows up here instead
  // of as a division by zero.
  const uint8_t zeros[][4] = {{0, 2, 2, 2}, {4, 0, 2, 2}, {4, 2, 0, 2}, {4, 2, 2, 0}};
  for (const auto& z : zeros) {
    const std::vector<uint8_t> t = Table(z[0], z[1], z[2], z[3]);
    FlashBlockAddress got;
    // A marker: index 5 could not give block 77, so any write to the address before the refusal is
    // seen.
    got.block = 77;
    EXPECT_FALSE(BlockToAddress(5, t.data(), &got));
    EXPECT_EQ(got.block, 77u);
  }
  FlashBlockAddress got;
  EXPECT_FALSE(BlockToAddress(5, nullptr, &got));
}

// The buffers are real, so the null device alone must make both reads return false.
TEST(ReadParamTablePage, WithoutDeviceOrBufferReadsNothing) {
  uint8_t out[8192];
  EXPECT_FALSE(ReadParamTablePage(nullptr, out));
  EXPECT_FALSE(ReadMpInfoPage(nullptr, out, out));
}

}  // namespace
