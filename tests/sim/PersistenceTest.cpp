// Drive state under load: changed state files are written off the request path, a short time
// after the change, and whatever was changed is on disk once the machine is released or the
// program ends normally.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "SimRequests.h"
#include "sim/core/IniText.h"
#include "sim/core/Persist.h"
#include "sim/core/SaveQueue.h"
#include "sim/host/Machine.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

using simtest::Miniport;
using simtest::OpenOrDie;

class Counted : public Saveable {
 public:
  void Flush() override {
    std::lock_guard lock(mutex);
    ++flushes;
    flushed.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock lock(mutex);
    return flushed.wait_for(lock, std::chrono::seconds(30), [&] { return flushes >= n; });
  }
  std::mutex mutex;
  std::condition_variable flushed;
  int flushes = 0;
};

TEST(SaveQueue, ARunOfChangesIsWrittenOnceAndStopWritesWhatIsLeft) {
  Counted a, b;
  {
    SaveQueue q(std::chrono::milliseconds(1));
    for (int i = 0; i < 100; ++i) q.Mark(&a);  // marked while still pending: one flush
    ASSERT_TRUE(a.WaitFor(1));
    SaveQueue later(std::chrono::hours(1));
    later.Mark(&b);
    later.Mark(&b);
    EXPECT_EQ(b.flushes, 0);
    later.Stop();
    EXPECT_EQ(b.flushes, 1);
    later.Mark(&b);  // after the stop: written at once
    EXPECT_EQ(b.flushes, 2);
    later.Forget(&a);  // not marked: nothing to wait for
  }
  EXPECT_GE(a.flushes, 1);
}

class DeferredSaves : public ::testing::Test {
 protected:
  fktest::ScratchDir root{"persist"};
  std::unique_ptr<Machine> Start(uint32_t delayMs) {
    root.Write("Station.ini", "[Machine]\nPopulated=0-1\n");
    Machine::Options o;
    o.root = root.str();
    o.saveDelayMs = delayMs;
    std::string error;
    auto m = Machine::Load(o, &error);
    EXPECT_TRUE(m) << error;
    return m;
  }
  // Set Features 0x06 on slot 0 through the machine.
  static void SetFeature(Machine& m, uint32_t value) {
    int64_t port = OpenOrDie(m, "\\\\.\\Scsi1:");
    NvmeSqe c;
    c.dw[0] = 0x09;
    c.dw[10] = 0x06;
    c.dw[11] = value;
    EXPECT_TRUE(Miniport(m, port, c, nullptr, 0).Ok());
    m.Close(port);
  }
  std::string OnDisk() {
    IniText s;
    IniText::Load(root.str() + "/drives/Slot00/state.ini", &s);
    return s.Value("Features", "F06");
  }
};

TEST_F(DeferredSaves, AChangeReachesTheDiskAtFlushAndAtRelease) {
  auto m = Start(3600 * 1000);  // the queue's own time never comes in this test
  SetFeature(*m, 7);
  EXPECT_EQ(OnDisk(), "");  // not written on the request path
  EXPECT_EQ(m->Command("flush"), "OK flush");
  EXPECT_EQ(OnDisk(), "7");
  SetFeature(*m, 9);
  EXPECT_EQ(OnDisk(), "7");
  m.reset();  // release
  EXPECT_EQ(OnDisk(), "9");
  m = Start(0);  // written at once
  SetFeature(*m, 11);
  EXPECT_EQ(OnDisk(), "11");
}

TEST_F(DeferredSaves, TheQueueWritesAfterItsDelay) {
  auto m = Start(1);
  SetFeature(*m, 5);
  for (int i = 0; i < 3000 && OnDisk() != "5"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(OnDisk(), "5");
}

TEST_F(DeferredSaves, WhatWasChangedSurvivesANormalExit) {
  root.Write("Station.ini", "[Machine]\nPopulated=0-1\n");
  std::string path = root.str();
  EXPECT_EXIT(
      {
        // The process's machine lives to the end of the program, as libfabsim's does.
        static std::unique_ptr<Machine> m;
        Machine::Options o;
        o.root = path;
        o.saveDelayMs = 3600 * 1000;
        std::string error;
        m = Machine::Load(o, &error);
        if (!m) std::exit(3);
        SetFeature(*m, 42);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(OnDisk(), "42");
}

}  // namespace
}  // namespace sim
