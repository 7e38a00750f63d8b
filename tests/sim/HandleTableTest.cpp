/*
 * Checks the handle table through its ids alone. Adding returns a positive id, a lookup or removal
 * by that id fills an entry with the stored kind and target, and an id that was removed fails from
 * then on, even after its slot serves a new handle. The last test runs lookups on a second thread
 * while the main thread adds and removes.
 */
#include "sim/host/HandleTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sim {
namespace {

struct Disk {
  int n = 0;
};
struct Named {};
using Table = HandleTable<Disk, Named>;

TEST(HandleTable, AClosedHandleStaysClosedWhenItsSlotIsTakenAgain) {
  Table t;
  Disk a{1}, b{2};
  int64_t first = t.Add(1, &a, nullptr);
  ASSERT_GT(first, 0);
  Table::Entry e;
  ASSERT_TRUE(t.Lookup(first, &e));
  EXPECT_EQ(e.target, &a);
  EXPECT_EQ(e.kind, 1);
  ASSERT_TRUE(t.Remove(first, &e));
  EXPECT_EQ(e.target, &a);
  EXPECT_FALSE(t.Remove(first, nullptr));
  int64_t second = t.Add(2, &b, nullptr);  // the same slot
  EXPECT_NE(second, first);
  EXPECT_FALSE(t.Lookup(first, &e));
  ASSERT_TRUE(t.Lookup(second, &e));
  EXPECT_EQ(e.target, &b);
  // Ids that were not handed out must fail too: zero, negatives, a neighbour of the live id and
  // one far above the table's size.
  for (int64_t bad : {int64_t(0), int64_t(-1), int64_t(5), second + 1, int64_t(1) << 40})
    EXPECT_FALSE(t.Lookup(bad, &e)) << bad;
}

TEST(HandleTable, HoldsManyHandlesAcrossItsChunks) {
  Table t;
  std::vector<Disk> disks(1000);
  std::vector<int64_t> ids;
  for (auto& d : disks) ids.push_back(t.Add(0, &d, nullptr));
  Table::Entry e;
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(t.Lookup(ids[i], &e)) << i;
    EXPECT_EQ(e.target, &disks[i]);
  }
}

// Lookups from other threads while handles come and go see a handle whole or not at all.
TEST(HandleTable, LookupsBesideOpenAndCloseNeverMixTwoHandles) {
  Table t;
  std::vector<Disk> disks(64);
  for (size_t i = 0; i < disks.size(); ++i) disks[i].n = int(i);
  std::atomic<int64_t> latest{0};
  std::atomic<bool> stop{false}, mixed{false};
  std::thread reader([&] {
    Table::Entry e;
    while (!stop) {
      int64_t id = latest.load();
      // Kind was stored as the low byte of the target's n, and n runs from 0 to 63, so a mismatch
      // means the entry joined two handles. A failed lookup is fine, as the id may be gone
      // already.
      if (id && t.Lookup(id, &e) && e.kind != uint8_t(e.target->n)) mixed = true;
    }
  });
  for (int round = 0; round < 20000; ++round) {
    Disk& d = disks[size_t(round) % disks.size()];
    int64_t id = t.Add(uint8_t(d.n), &d, nullptr);
    latest = id;
    t.Remove(id, nullptr);
  }
  stop = true;
  reader.join();
  EXPECT_FALSE(mixed);
}

}  // namespace
}  // namespace sim
