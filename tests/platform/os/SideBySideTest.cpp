#include "platform/os/SideBySide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/PauseLedger.h"

TEST(SideBySide, EveryItemRunsOnceAndAllOverlap) {
  // Each item waits until all twelve have started: the call returns only if they truly overlap.
  constexpr int kItems = 12;
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  std::vector<int> runs(kItems, 0);
  plat::RunSideBySide(kItems, [&](int i) {
    std::unique_lock<std::mutex> lock(m);
    ++runs[size_t(i)];
    ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return started == kItems; });
  });
  for (int r : runs) EXPECT_EQ(r, 1);
}

TEST(SideBySide, TheWaitingThreadKeepsItsWorkGoingUntilTheLastItemEnds) {
  std::atomic<bool> release{false};
  std::atomic<int> pumps{0};
  std::atomic<int> ended{0};
  plat::RunSideBySide(
      3,
      [&](int) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ended;
      },
      [&] {
        if (++pumps == 5) release = true;  // the waiting side is what lets the items end
      });
  EXPECT_EQ(ended, 3);
  EXPECT_GE(pumps, 5);
}

TEST(SideBySide, NothingToDoReturnsAtOnce) {
  int calls = 0;
  plat::RunSideBySide(0, [&](int) { ++calls; }, [&] { ++calls; });
  plat::RunSideBySide(-2, [&](int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(SideBySide, OverlappingPausesCountOnceAtTheLongestItems) {
  // Three items pausing 100, 300 and 200 ms side by side take 300 ms, not 600.
  const auto before = plat::PauseTotals();
  const uint64_t was = before.count(-1) ? before.at(-1) : 0;
  plat::RunSideBySide(3, [](int i) {
    const uint32_t ms[] = {100, 300, 200};
    plat::NotePause(ms[i]);
  });
  EXPECT_EQ(plat::PauseTotals().at(-1) - was, 300u);

  plat::NotePause(40);  // outside, the thread's own pauses count as before
  EXPECT_EQ(plat::PauseTotals().at(-1) - was, 340u);
}
