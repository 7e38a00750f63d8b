// The hand-off to the UI thread when the application object goes: a program of its own,
// as it makes and destroys the one application object itself.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/ui/Threads.h"
#include "platform/ui/Vcl.h"

namespace {

class TFuncThread : public TThread {
 public:
  TFuncThread(std::function<void()> body, std::atomic<bool>* destroyed = nullptr)
      : TThread(true), body_(std::move(body)), destroyed_(destroyed) {}
  ~TFuncThread() override {
    if (destroyed_) *destroyed_ = true;
  }

 protected:
  void Execute() override { body_(); }

 private:
  std::function<void()> body_;
  std::atomic<bool>* destroyed_;
};

TEST(AppExitTest, CallsLeftAtExitAreDroppedDeletionsRunAndAWaitingWorkerGoesOn) {
  char name[] = "station";
  char* argv[] = {name, nullptr};
  auto app = std::make_unique<TApplication>(1, argv);

  // Posted before any loop ran: the first pass of a loop runs it.
  bool early = false;
  app->Post([&] { early = true; });
  app->ProcessMessages();
  EXPECT_TRUE(early);

  // A finished thread set to free itself waits for the loop to delete it: that still happens.
  std::atomic<bool> destroyed{false};
  auto* freed = new TFuncThread([] {}, &destroyed);
  freed->Start();
  freed->WaitFor();
  freed->SetFreeOnTerminate(true);
  EXPECT_FALSE(destroyed);

  // Left in the queue at exit: dropped, and what the calls hold is freed with them.
  auto postedToken = std::make_shared<int>(1);
  auto queuedToken = std::make_shared<int>(2);
  const std::weak_ptr<int> posted = postedToken, queued = queuedToken;
  bool postedRan = false;
  app->Post([token = std::move(postedToken), &postedRan] { postedRan = true; });
  std::atomic<bool> queuedRan{false};
  TFuncThread queuer([token = std::move(queuedToken), &queuedRan]() mutable {
    TThread::Queue([token = std::move(token), &queuedRan] { queuedRan = true; });
  });
  queuer.Start();
  while (!queuer.Finished()) std::this_thread::yield();  // WaitFor would run its call

  // A worker waiting for the UI thread is let go instead of waiting for ever.
  std::atomic<bool> asked{false}, returned{false};
  TFuncThread waiter([&] {
    asked = true;
    TThread::Synchronize([] {});
    returned = true;
  });
  waiter.Start();
  while (!asked) std::this_thread::yield();

  app.reset();
  EXPECT_EQ(Application, nullptr);
  waiter.WaitFor();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(destroyed) << "the deletion still ran";
  EXPECT_FALSE(postedRan);
  EXPECT_FALSE(queuedRan);
  EXPECT_TRUE(posted.expired()) << "the dropped post freed what it held";
  EXPECT_TRUE(queued.expired());
}

}  // namespace
