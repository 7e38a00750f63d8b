// The SLC namespace split and its percentage texts.
#include <gtest/gtest.h>

#include "config/SlcSplit.h"

namespace {

struct PercentCase {
  const char* text;
  bool valid;
  int32_t percent;
};

TEST(SlcSplit, PercentTexts) {
  // Validity and value are judged apart, so a refused text still yields a number: "150%" is
  // invalid yet gives 100, and "00%" is invalid yet gives 0. Text after the sign is ignored, and a
  // text without a sign falls back to 100.
  const PercentCase cases[] = {
      {"0%", true, 0},       {"5%", true, 5},      {"100%", true, 100},   {"+5%", true, 5},
      {"5 %", true, 5},      {"30%", true, 30},    {"30%abc", true, 30},  {"00%", false, 0},
      {"150%", false, 100},  {"-5%", false, 100},  {"abc%", false, 0},    {"5", false, 100},
      {"30", false, 100},    {"", false, 100},     {"%", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidPercentText(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(PercentFromText(c.text), c.percent) << '"' << c.text << '"';
  }
  EXPECT_FALSE(IsValidPercentText(nullptr));
}

TEST(SlcSplit, IdemaGigabytes) {
  EXPECT_EQ(IdemaGbFromLba(0), 0u);
  EXPECT_EQ(IdemaGbFromLba(97696367), 50u);
  // Above 50 GB a gigabyte counts once its full 1953504 sectors are there; one sector fewer stays
  // at 50.
  EXPECT_EQ(IdemaGbFromLba(97696368 + 1953503), 50u);
  EXPECT_EQ(IdemaGbFromLba(97696368 + 1953504), 51u);
  EXPECT_EQ(IdemaGbFromLba(1000215216), 512u);
  EXPECT_EQ(IdemaGbFromLba(500118192), 256u);
  EXPECT_EQ(IdemaGbFromLba(0xFFFFFFFFu), 2198u);
}

struct SplitCase {
  const char* name;
  uint32_t driveLba;
  int32_t percent;
  uint32_t slc;
  uint32_t normal;
};

TEST(SlcSplit, NamespaceSizes) {
  // The SLC share is divided by three before it becomes sectors. For 512 GB at 30%, 153.6 / 3 =
  // 51.2 GB gives 97696368 + 1.2 * 1953504, cut to a multiple of 8: 100040568.
  const SplitCase cases[] = {
      {"512GB at 30%", 1000215216, 30, 100040568, 700157000},
      {"512GB at 0%", 1000215216, 0, 0, 1000215216},
      {"256GB at 100%", 500118192, 100, 166713664, 0},
      {"256GB at 50%", 500118192, 50, 83357648, 250069680},
  };
  for (const auto& c : cases) {
    // Starting at 1 proves that a zero result was really written.
    uint32_t slc = 1, normal = 1;
    SplitSlcCapacity(c.driveLba, slc, normal, c.percent);
    EXPECT_EQ(slc, c.slc) << c.name;
    EXPECT_EQ(normal, c.normal) << c.name;
    EXPECT_EQ(slc % 8, 0u) << c.name;
    EXPECT_EQ(normal % 8, 0u) << c.name;
  }
}

TEST(SlcSplit, LargestDriveDoesNotWrap) {
  // The largest 32-bit drive keeps a full-size normal namespace; a gigabyte count past
  // it saturates instead of wrapping to a small namespace.
  uint32_t slc = 0, normal = 0;
  SplitSlcCapacity(0xFFFFFFFFu, slc, normal, 0);
  EXPECT_GT(normal, 0xFF000000u);
  EXPECT_EQ(NormalNamespaceLba(100000, 0), 0xFFFFFFF8u);
  // Percentages outside 0..100 are taken as the nearest end.
  EXPECT_EQ(NormalNamespaceLba(512, 150), 0u);
  // A number below zero counts as 0, whereas the text "-5%" reads as 100.
  EXPECT_EQ(SlcNamespaceLba(512, -5), 0u);
}

}  // namespace
