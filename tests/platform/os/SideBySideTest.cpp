#include "platform/os/SideBySide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
