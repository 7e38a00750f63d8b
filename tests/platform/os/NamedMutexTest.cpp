// Named mutexes: one name one mutex, recursive per owning thread, timed waits, release
// only by the owner, and mutual exclusion under twelve threads.
#include "platform/os/NamedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// MutexAlreadyExisted tells about the latest CreateMutex call, so each check reads it before the
// next create overwrites the answer.
TEST(NamedMutex, OneNameIsOneMutexUntilItsLastHandleCloses) {
  plat::MutexHandle a = plat::CreateMutex("ThreadMap");
  EXPECT_FALSE(plat::MutexAlreadyExisted());
  plat::MutexHandle b = plat::CreateMutex("ThreadMap");
  EXPECT_TRUE(plat::MutexAlreadyExisted());
  EXPECT_EQ(a, b);
  plat::MutexHandle other = plat::CreateMutex("threadmap");
  EXPECT_NE(other, a) << "names match case and all";
  plat::MutexHandle unnamed1 = plat::CreateMutex(""), unnamed2 = plat::CreateMutex("");
  EXPECT_NE(unnamed1, unnamed2);
  // The list holds the same handle twice, as a and b are equal, and both closes are needed: every
  // create counts as one opening. Only after the second close is the name free, which the create
  // below shows by reporting a new mutex.
  for (auto h : {a, b, other, unnamed1, unnamed2}) plat::CloseMutex(h);
  plat::MutexHandle again = plat::CreateMutex("ThreadMap");
  EXPECT_FALSE(plat::MutexAlreadyExisted());
  plat::CloseMutex(again);
}

TEST(NamedMutex, OwnerTakesItAgainAndReleasesAsOftenOthersWaitOrTimeOut) {
  plat::MutexHandle m = plat::CreateMutex("ThreadLed");
  ASSERT_EQ(plat::WaitForSingleObject(m, plat::kInfinite), plat::kWaitObject0);
  ASSERT_EQ(plat::WaitForSingleObject(m, 0), plat::kWaitObject0);
  uint32_t seen = 0;
  // The thread is joined before seen is read, so a plain integer is enough to bring the result
  // back.
  std::thread([&] { seen = plat::WaitForSingleObject(m, 0); }).join();
  EXPECT_EQ(seen, plat::kWaitTimeout);
  std::thread([&] {
    seen = plat::WaitForSingleObject(m, 20);
    EXPECT_FALSE(plat::ReleaseMutex(m)) << "a thread that does not own it cannot release it";
  }).join();
  EXPECT_EQ(seen, plat::kWaitTimeout);
  // Two waits succeeded above, so the hold count goes 2, 1, 0 over two releases, and the third
  // release fails because nobody owns the mutex any more.
  EXPECT_TRUE(plat::ReleaseMutex(m));
  std::thread([&] { seen = plat::WaitForSingleObject(m, 0); }).join();
  EXPECT_EQ(seen, plat::kWaitTimeout) << "still held once";
  EXPECT_TRUE(plat::ReleaseMutex(m));
  EXPECT_FALSE(plat::ReleaseMutex(m));
  std::thread([&] {
    seen = plat::WaitForSingleObject(m, 0);
    plat::ReleaseMutex(m);
  }).join();
  EXPECT_EQ(seen, plat::kWaitObject0);
  EXPECT_EQ(plat::WaitForSingleObject(nullptr, 0), plat::kWaitFailed);
  EXPECT_FALSE(plat::ReleaseMutex(nullptr));
  plat::CloseMutex(m);
}

TEST(NamedMutex, InitialOwnerHoldsItAtOnce) {
  plat::MutexHandle m = plat::CreateMutex("ThreadFormat", true);
  uint32_t seen = 0;
  std::thread([&] { seen = plat::WaitForSingleObject(m, 0); }).join();
  EXPECT_EQ(seen, plat::kWaitTimeout);
  EXPECT_TRUE(plat::ReleaseMutex(m));
  plat::CloseMutex(m);
}

TEST(NamedMutex, TwelveWorkersClearTheirBitsUnderTheMutex) {
  // As the workers clear their bits of the running-port mask: a plain read-modify-write
  // that only the mutex makes safe.
  plat::MutexHandle m = plat::CreateMutex("ThreadMap");
  // Bits 0 to 11 stand for the twelve ports, and the mask must be 0 once each worker has cleared
  // its own.
  uint32_t mask = 0xFFF;
  int inside = 0, maxInside = 0;
  std::vector<std::thread> workers;
  for (int port = 0; port < 12; ++port) {
    workers.emplace_back([&, port] {
      plat::MutexHandle h = plat::CreateMutex("ThreadMap");
      for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(plat::WaitForSingleObject(h, plat::kInfinite), plat::kWaitObject0);
        maxInside = std::max(maxInside, ++inside);
        const uint32_t v = mask;
        // Rounds 0 to 198 write back the value they read. Without the mutex, such a write could
        // bring back a bit that another worker had just cleared, for example 0xFFF over 0xFFE.
        mask = round == 199 ? v & ~(1u << port) : v;
        --inside;
        plat::ReleaseMutex(h);
      }
      plat::CloseMutex(h);
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(maxInside, 1);
  plat::CloseMutex(m);
}

}  // namespace
