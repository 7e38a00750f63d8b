/*
 * Checks that a port's RDT report, thresholds and status can be stored and read back by port
 * number. Each store goes through StorePort with a record filled with one marked byte value, and
 * the result is read through the accessors or CopyShown. Report and threshold slots need their
 * Allocate calls first; the status is kept without them.
 */
#include "results/RdtResultStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

std::unique_ptr<PortRecord> RecordWith(uint8_t mark) {
  auto rec = std::make_unique<PortRecord>();
  std::memset(rec->RdtCopy, mark, sizeof rec->RdtCopy);
  // One above the report's mark, so a byte tells which of the two blocks it came from.
  std::memset(rec->RdtChCeThresholds, mark + 1, sizeof rec->RdtChCeThresholds);
  rec->RdtStatus.StatusCode = mark;
  std::strcpy(rec->RdtStatus.FailureText, "text");
  return rec;
}

TEST(RdtResultStore, WithoutSlotsOnlyTheStatusIsKept) {
  RdtResultStore store;
  EXPECT_EQ(store.Report(0), nullptr);
  store.StorePort(2, *RecordWith(7));
  EXPECT_EQ(store.Status(2).StatusCode, 7);
  std::unique_ptr<uint8_t[]> shown(new uint8_t[kRdtShownBufferBytes]);
  std::memset(shown.get(), 0xEE, kRdtShownBufferBytes);
  ASSERT_TRUE(store.CopyShown(2, shown.get()));
  // With no slots the copy still succeeds and zeroes the whole buffer, so the 0xEE fill must be
  // gone.
  for (size_t i = 0; i < kRdtShownBufferBytes; ++i) ASSERT_EQ(shown[i], 0) << i;
}

TEST(RdtResultStore, SlotsHoldTheirPortAndClearEmptiesAll) {
  RdtResultStore store;
  ASSERT_TRUE(store.AllocateReports());
  ASSERT_TRUE(store.AllocateThresholds());
  store.StorePort(11, *RecordWith(0x5A));
  EXPECT_EQ(store.Report(11)[0], 0x5A);
  EXPECT_EQ(store.Report(11)[kRdtReportSize - 1], 0x5A);
  EXPECT_EQ(store.Report(10)[kRdtReportSize - 1], 0) << "the slot before is untouched";
  EXPECT_EQ(store.Thresholds(11)[47], 0x5B);
  EXPECT_STREQ(store.Status(11).FailureText, "text");

  std::unique_ptr<uint8_t[]> shown(new uint8_t[kRdtShownBufferBytes]);
  ASSERT_TRUE(store.CopyShown(11, shown.get()));
  EXPECT_EQ(shown[kRdtReportSize - 1], 0x5A);
  // The thresholds follow the report directly, at offset kRdtReportSize.
  EXPECT_EQ(shown[kRdtReportSize], 0x5B);

  store.Clear();
  EXPECT_EQ(store.Report(11)[0], 0);
  EXPECT_EQ(store.Report(11)[kRdtReportSize - 1], 0);
  EXPECT_EQ(store.Thresholds(11)[0], 0);
  EXPECT_EQ(store.Status(11).StatusCode, 0);

  store.StorePort(11, *RecordWith(0x33));  // a cleared slot takes the next read
  EXPECT_EQ(store.Report(11)[kRdtReportSize / 2], 0x33);
  store.Clear();
  EXPECT_EQ(store.Report(11)[kRdtReportSize / 2], 0);
}

TEST(RdtResultStore, PortsOutsideTheTwelveAreRefused) {
  RdtResultStore store;
  ASSERT_TRUE(store.AllocateReports());
  for (int port : {-1, 12, 99}) {
    EXPECT_EQ(store.Report(port), nullptr) << port;
    EXPECT_FALSE(store.CopyShown(port, nullptr)) << port;
    store.StorePort(port, *RecordWith(1));  // nothing happens
  }
  EXPECT_EQ(store.Status(0).StatusCode, 0);
}

TEST(RdtResultStore, ThresholdCellsByCeAndChannel) {
  RdtChCeThresholds t{};
  t.Read[RdtThresholdIndex(2, 1)] = 9;
  // The Read cells start at byte 32 with four channels to a CE, so CE 2, channel 1 is byte 32 + 8
  // + 1 = 41.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t)[32 + 2 * 4 + 1], 9);
}

}  // namespace
