// Worker threads: suspended creation, Synchronize from twelve workers while the UI thread
// waits, Terminate, FreeOnTerminate, OnTerminate, and messages sent from threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Debug.h"
#include "platform/ui/Threads.h"
#include "platform/ui/Vcl.h"

namespace {

// A thread whose body is a function of the test.
class TFuncThread : public TThread {
 public:
  TFuncThread(bool suspended, std::function<void(TFuncThread*)> body, std::atomic<bool>* destroyed = nullptr)
      : TThread(suspended), body_(std::move(body)), destroyed_(destroyed) {}
  ~TFuncThread() override {
    if (destroyed_) *destroyed_ = true;
  }
  using TThread::SetReturnValue;
  using TThread::Terminated;

 protected:
  void Execute() override { body_(this); }

 private:
  std::function<void(TFuncThread*)> body_;
  std::atomic<bool>* destroyed_;
};

// Runs the UI loop until done() holds; a bound keeps a broken build from hanging.
template <class F>
bool PumpUntil(F done) {
  for (int i = 0; i < 200000 && !done(); ++i) {
    Application->ProcessMessages();
    std::this_thread::yield();
  }
  return done();
}

TEST(ThreadTest, CreatedSuspendedRunsOnlyOnceResumed) {
  std::atomic<int> runs{0};
  std::atomic<uint32_t> idInside{0};
  TFuncThread t(true, [&](TFuncThread*) {
    ++runs;
    idInside = TThread::CurrentThreadID();
  });
  Application->ProcessMessages();
  EXPECT_FALSE(t.Started());
  EXPECT_EQ(t.ThreadID(), 0u);
  EXPECT_EQ(t.WaitFor(), 0) << "a thread never started is not waited for";
  EXPECT_EQ(runs, 0);
  t.Resume();
  t.Resume();  // no second start
  t.WaitFor();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(t.Finished());
  EXPECT_NE(t.ThreadID(), 0u);
  EXPECT_EQ(idInside, t.ThreadID());
  EXPECT_EQ(TThread::CurrentThreadID(), 0u);
}

TEST(ThreadTest, NotSuspendedStartsFromTheLoopAfterTheCreator) {
  std::atomic<int> runs{0};
  TFuncThread t(false, [&](TFuncThread*) { ++runs; });
  EXPECT_FALSE(t.Started()) << "the object is complete before its body runs";
  ASSERT_TRUE(PumpUntil([&] { return t.Started(); }));
  t.WaitFor();
  EXPECT_EQ(runs, 1);
}

// A thread the system cannot create stays unstarted: nothing waits for it, and a later start
// (the system has threads again) runs it once. A start from the loop that fails is told.
TEST(ThreadTest, AThreadThatCannotBeCreatedStaysUnstartedAndIsNotWaitedFor) {
  std::atomic<int> runs{0};
  {
    TFuncThread t(true, [&](TFuncThread*) { ++runs; });
    TThread::FailNextStarts(1);
    EXPECT_FALSE(t.Start());
    EXPECT_FALSE(t.Started());
    EXPECT_EQ(t.ThreadID(), 0u);
    EXPECT_EQ(t.WaitFor(), 0) << "returns at once";
    EXPECT_TRUE(t.Start());
    t.WaitFor();
    EXPECT_EQ(runs, 1);
  }
  plat::ClearRecentDebugLines();
  TThread::FailNextStarts(1);
  TFuncThread t(false, [&](TFuncThread*) { ++runs; });
  bool told = false;
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& line : plat::RecentDebugLines()) told = told || line.find("could not be created") != std::string::npos;
    return told;
  }));
  EXPECT_FALSE(t.Started());
  EXPECT_EQ(t.WaitFor(), 0);
  EXPECT_EQ(runs, 1);
}

TEST(ThreadTest, TwelveWorkersSynchronizeWhileTheUiThreadWaitsInWaitFor) {
  TForm form(nullptr);
  auto* label = new TLabel(&form, &form);
  int updates = 0;  // touched on the UI thread only
  std::vector<std::unique_ptr<TFuncThread>> workers;
  for (int port = 0; port < 12; ++port) {
    workers.push_back(std::make_unique<TFuncThread>(true, [&, port](TFuncThread* self) {
      for (int step = 0; step <= 100; step += 2) {
        TThread::Synchronize([&] {
          EXPECT_TRUE(Application->IsUiThread());
          label->SetCaption("[Port" + std::to_string(port) + "] " + std::to_string(step) + "%");
          ++updates;
        });
      }
      self->SetReturnValue(port + 100);
    }));
  }
  for (auto& w : workers) w->Resume();
  // Wait for the last first: every other worker is still synchronising meanwhile.
  EXPECT_EQ(workers.back()->WaitFor(), 111);
  for (int port = 0; port < 12; ++port) EXPECT_EQ(workers[port]->WaitFor(), port + 100);
  EXPECT_EQ(updates, 12 * 51);
  EXPECT_EQ(label->Caption().substr(label->Caption().size() - 4), "100%");
}

TEST(ThreadTest, SynchronizeOnTheUiThreadRunsAtOnce) {
  bool ran = false;
  TThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(ThreadTest, TerminateIsSeenByTheBodyAndWaitForReturnsItsValue) {
  std::atomic<bool> running{false};
  TFuncThread t(true, [&](TFuncThread* self) {
    running = true;
    while (!self->Terminated()) std::this_thread::yield();
    self->SetReturnValue(7);
  });
  t.Start();
  while (!running) std::this_thread::yield();
  EXPECT_FALSE(t.Finished());
  t.Terminate();
  EXPECT_TRUE(t.Terminated());
  EXPECT_EQ(t.WaitFor(), 7);
  EXPECT_TRUE(t.Finished());
}

TEST(ThreadTest, OnTerminateRunsOnTheUiThreadBeforeTheThreadCountsAsFinished) {
  bool onUi = false, finishedThen = true;
  TFuncThread t(true, [](TFuncThread*) {});
  t.OnTerminate = [&](TObject* sender) {
    EXPECT_EQ(sender, &t);
    onUi = Application->IsUiThread();
    finishedThen = t.Finished();
  };
  t.Start();
  t.WaitFor();  // OnTerminate waits for the UI thread, which is here
  EXPECT_TRUE(onUi);
  EXPECT_FALSE(finishedThen);
}

TEST(ThreadTest, FreeOnTerminateDeletesTheThreadAfterItsBody) {
  std::atomic<bool> destroyed{false};
  auto* t = new TFuncThread(true, [](TFuncThread*) {}, &destroyed);
  bool terminated = false;
  t->OnTerminate = [&](TObject*) { terminated = true; };
  t->SetFreeOnTerminate(true);
  t->Start();
  EXPECT_TRUE(PumpUntil([&] { return destroyed.load(); }));
  EXPECT_TRUE(terminated);
}

TEST(ThreadTest, AGivenUpWorkerStopsAndFreesItself) {
  // As the finish handling gives up a worker that missed the cut-off: no suspension; it
  // is told to stop, set to free itself and forgotten.
  std::atomic<bool> destroyed{false}, running{false};
  auto* t = new TFuncThread(true, [&](TFuncThread* self) {
    running = true;
    while (!self->Terminated()) std::this_thread::yield();
  }, &destroyed);
  t->Start();
  while (!running) std::this_thread::yield();
  t->SetFreeOnTerminate(true);
  t->Terminate();
  t = nullptr;
  EXPECT_TRUE(PumpUntil([&] { return destroyed.load(); }));
}

TEST(ThreadTest, FreeOnTerminateSetAfterTheEndStillFreesIt) {
  std::atomic<bool> destroyed{false};
  auto* t = new TFuncThread(true, [](TFuncThread*) {}, &destroyed);
  t->Start();
  t->WaitFor();
  t->SetFreeOnTerminate(true);
  t->Terminate();  // still valid until the loop runs
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(PumpUntil([&] { return destroyed.load(); }));
}

TEST(ThreadTest, ExceptionsEndTheBodyQuietlyAndCrossSynchronizeBack) {
  TFuncThread t(true, [](TFuncThread*) {
    try {
      TThread::Synchronize([] { throw std::runtime_error("from the UI thread"); });
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "from the UI thread");
    }
    throw std::runtime_error("body failed");
  });
  t.Start();
  t.WaitFor();
  EXPECT_EQ(t.FatalException(), "body failed");
}

TEST(ThreadTest, QueueDoesNotWaitAndRunsFromTheLoop) {
  std::atomic<bool> queued{false};
  bool ran = false;
  TFuncThread t(true, [&](TFuncThread*) {
    TThread::Queue([&] { ran = Application->IsUiThread(); });
    queued = true;
  });
  t.Start();
  // The worker ends without the UI thread running anything.
  while (!t.Finished()) std::this_thread::yield();
  EXPECT_TRUE(queued);
  t.WaitFor();
  EXPECT_TRUE(PumpUntil([&] { return ran; }));
}

TEST(ThreadTest, SynchronizeWakesAUiThreadSleepingInItsLoop) {
  // A modal window's loop sleeps until something happens; the worker's call must wake it.
  TForm dialog(nullptr);
  TScopedModalAnswerer none(nullptr);
  TFuncThread t(true, [&](TFuncThread*) {
    for (int i = 0; i < 3; ++i) {
      TThread::Synchronize([&] { dialog.SetCaption("step " + std::to_string(i)); });
    }
    TThread::Synchronize([&] { dialog.SetModalResult(mrOk); });
  });
  dialog.OnShow = [&](TObject*) { t.Start(); };
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(dialog.Caption(), "step 2");
  t.WaitFor();
}

TEST(HandOffTest, TwelveThreadsPostInOrderIntoANestedModalLoop) {
  // The modal loop is opened from a posted call, so it runs inside the loop's own pass
  // over the queue: the calls of the workers must still reach it.
  constexpr int kThreads = 12, kCalls = 1000;
  TForm dialog(nullptr);
  TScopedModalAnswerer none(nullptr);
  // UI thread only: the calls and the checks after the loop.
  std::vector<int> next(kThreads, 0);
  int total = 0, outOfOrder = 0, outsideModal = 0;
  std::vector<std::unique_ptr<TFuncThread>> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.push_back(std::make_unique<TFuncThread>(true, [&, t](TFuncThread*) {
      for (int i = 0; i < kCalls; ++i) {
        auto call = [&, t, i] {
          if (next[t] != i) ++outOfOrder;
          next[t] = i + 1;
          if (!dialog.Modal()) ++outsideModal;
          if (++total == kThreads * kCalls) dialog.SetModalResult(mrOk);
        };
        // Posts and queued calls share one queue and one order.
        if (i % 2 == 0) {
          Application->Post(call);
        } else {
          TThread::Queue(call);
        }
      }
    }));
  }
  dialog.OnShow = [&](TObject*) {
    for (auto& w : workers) w->Start();
  };
  TModalResult result = mrNone;
  Application->Post([&] { result = dialog.ShowModal(); });
  ASSERT_TRUE(PumpUntil([&] { return result != mrNone; }));
  EXPECT_EQ(result, mrOk);
  for (auto& w : workers) w->WaitFor();
  Application->ProcessMessages();
  EXPECT_EQ(total, kThreads * kCalls) << "every call once";
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(outsideModal, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kCalls);
}

TEST(HandOffTest, WaitForRunsTheCallsOfThreadsButNotPostedOnes) {
  bool posted = false;
  Application->Post([&] { posted = true; });
  int synced = 0;
  TFuncThread t(true, [&](TFuncThread*) {
    for (int i = 0; i < 5; ++i) TThread::Synchronize([&] { ++synced; });
  });
  t.Start();
  t.WaitFor();
  EXPECT_EQ(synced, 5);
  EXPECT_FALSE(posted) << "WaitFor runs nothing else meanwhile";
  EXPECT_FALSE(TThread::CheckSynchronize()) << "nothing of threads is left";
  EXPECT_FALSE(posted);
  Application->ProcessMessages();
  EXPECT_TRUE(posted);
}

TEST(HandOffTest, ACallThatPostsItselfAgainLeavesTheLoopItsTurn) {
  std::atomic<bool> stop{false};
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    if (!stop) Application->Post(again);
  };
  Application->Post(again);
  Application->ProcessMessages();  // returns although the queue never empties
  EXPECT_GE(runs, 1);
  stop = true;
  Application->ProcessMessages();
  const int settled = runs;
  Application->ProcessMessages();
  EXPECT_EQ(runs, settled);
}

// ----------------------------------------------------------------- messages from threads

constexpr uint32_t WM_RS232Receive = 1025;

class TFM_Station : public TForm {
 public:
  explicit TFM_Station(TComponent* owner) : TForm(owner) {}
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_RS232Receive) {
      HandleReceive(m);
    } else {
      TForm::Dispatch(m);
    }
  }
  void HandleReceive(TMessage& m) {
    EXPECT_TRUE(Application->IsUiThread());
    received.push_back(std::string(reinterpret_cast<const char*>(m.WParam), static_cast<size_t>(m.LParam)));
    m.Result = static_cast<intptr_t>(received.size());
  }
  std::vector<std::string> received;
};

TEST(ThreadMessageTest, ReaderWaitsUntilTheFormHandledItsText) {
  TFM_Station form(nullptr);
  int others = 0;
  form.OnMessage = [&](TObject*, TMessage& m) {
    if (m.Msg == WM_USER + 7) ++others;
  };
  std::vector<intptr_t> results;
  TFuncThread reader(true, [&](TFuncThread*) {
    for (const char* line : {"SCAN", "START_TEST 101"}) {
      char buffer[65] = {};
      std::strncpy(buffer, line, 64);
      // The buffer lives on this thread's stack: only a waiting send keeps it valid.
      results.push_back(Application->SendMessageFromThread(&form, WM_RS232Receive, reinterpret_cast<uintptr_t>(buffer),
                                                           static_cast<intptr_t>(std::strlen(buffer))));
      std::memset(buffer, 'x', 64);
    }
    Application->SendMessageFromThread(&form, WM_USER + 7, 0, 0);
  });
  reader.Start();
  reader.WaitFor();  // the UI thread handles the sends while it waits
  EXPECT_EQ(form.received, (std::vector<std::string>{"SCAN", "START_TEST 101"}));
  EXPECT_EQ(results, (std::vector<intptr_t>{1, 2}));
  EXPECT_EQ(others, 1);
}

TEST(ThreadMessageTest, PostedMessagesArriveLaterAndDeletedFormsGetNothing) {
  auto* form = new TFM_Station(nullptr);
  const char text[] = "CLOSE_AP";
  TFuncThread poster(true, [&](TFuncThread*) {
    Application->PostMessageFromThread(form, WM_RS232Receive, reinterpret_cast<uintptr_t>(text), 8);
  });
  poster.Start();
  poster.WaitFor();
  EXPECT_TRUE(PumpUntil([&] { return form->received.size() == 1; }));
  EXPECT_EQ(form->received[0], "CLOSE_AP");
  TForm* gone = form;
  delete form;
  intptr_t result = -1;
  TFuncThread sender(true, [&](TFuncThread*) {
    result = Application->SendMessageFromThread(gone, WM_RS232Receive, reinterpret_cast<uintptr_t>(text), 8);
  });
  sender.Start();
  sender.WaitFor();
  EXPECT_EQ(result, 0);
}

}  // namespace
