// The per-port result summary: every field copied from the port's record, whole records
// overwritten, the minimum program speed read from its text, and the clearing of all twelve.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "results/PortStatusSnapshot.h"
#include "worker/PortRecord.h"

namespace {

TEST(PortStatusSnapshot, EveryFieldComesFromTheRecord) {
  auto rec = std::make_unique<PortRecord>();
  rec->Report.FinalResult = 2;
  rec->StepCode = 0x30;
  rec->FailClass = 0x0D;
  rec->FailDetail = 0x0F;
  rec->LibStatus[0] = 0x11;
  rec->LibStatus[1] = 0x02;
  rec->TProgFailKind = 2;
  for (int i = 0; i < 64; ++i) rec->FlashSummary[i] = uint8_t(i + 1);
  for (int i = 0; i < 1024; ++i) rec->DriveInfo[i] = uint8_t(i * 7);
  for (int i = 0; i < 1024; ++i) rec->ShallowEraseBuffer[i] = uint8_t(i * 3);
  for (int i = 0; i < 256; ++i) rec->GradeTable[i] = uint8_t(255 - i);
  rec->RdtErrorBits = 0x4001;
  rec->Report.PretestBad = 77;
  rec->Report.SpareBlocks = 88;
  rec->BadPerChCe[3][2] = 19;
  rec->BadPerPlane[1][3][2] = 9;
  const int32_t speed = 345;
  std::memcpy(rec->SpeedTable + (2 * 4 + 1) * 8 * 4, &speed, 4);
  rec->PlaneCount = 2;
  std::memcpy(rec->MinProgSpeed, "120", 3);

  std::memset(&PortStatusSnapshots[5], 0xEE, sizeof PortStatusSnapshots[5]);
  StorePortSummary(5, *rec);
  const PortStatusSnapshot& s = PortStatusSnapshots[5];
  EXPECT_EQ(s.ResultState, 2);
  EXPECT_EQ(s.StepCode, 0x30);
  EXPECT_EQ(s.FailClass, 0x0D);
  EXPECT_EQ(s.FailDetail, 0x0F);
  EXPECT_EQ(s.LibStatus[1], 0x02);
  EXPECT_EQ(s.TProgFailKind, 2);
  EXPECT_EQ(std::memcmp(s.FlashSummary, rec->FlashSummary, 64), 0);
  EXPECT_EQ(std::memcmp(s.DriveInfo, rec->DriveInfo, 512), 0);
  EXPECT_EQ(std::memcmp(s.ShallowEraseResult, rec->ShallowEraseBuffer + 512, 512), 0);
  EXPECT_EQ(std::memcmp(s.GradeTable, rec->GradeTable, 256), 0);
  EXPECT_EQ(s.RdtErrorBits, 0x4001);
  EXPECT_EQ(s.PretestBad, 77);
  EXPECT_EQ(s.SpareBlocks, 88);
  EXPECT_EQ(s.BadPerChCe[3][2], 19);
  EXPECT_EQ(s.BadPerPlane[1][3][2], 9);
  EXPECT_EQ(s.SpeedTable[2][1][0], 345);
  EXPECT_EQ(s.PlaneCount, 2);
  EXPECT_EQ(s.MinProgSpeedMBps, 120);
  // The whole record was overwritten: no byte of the old fill is left.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
  size_t left = 0;
  for (size_t i = 0; i < sizeof s; ++i) left += bytes[i] == 0xEE;
  EXPECT_LT(left, 8u);  // only where the record itself holds 0xEE by chance
  EXPECT_EQ(PortStatusSnapshots[4].ResultState, 0);

  StorePortSummary(12, *rec);  // outside the table: ignored
  ClearPortStatusSnapshots();
  for (const PortStatusSnapshot& p : PortStatusSnapshots) EXPECT_EQ(p.ResultState, 0);
}

TEST(PortStatusSnapshot, MinimumProgramSpeedFromItsText) {
  struct Case {
    const char text[4];
    int32_t value;
  } cases[] = {
      {{'\0'}, 0},
      {{'A', '1', '2', '\0'}, 0},
      {{'4', '5', 'x', 'y'}, 45},
      {{' ', ' ', '7', '\0'}, 7},
      {{'-', '1', '2', '\0'}, -12},
      {{'9', '9', '9', '9'}, 9999},  // four digits without a terminating zero
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalPrefixValue(c.text, 4), c.value) << std::string(c.text, 4);
}

}  // namespace
