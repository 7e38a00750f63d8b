#include "platform/ui/Threads.h"

#include <QAbstractEventDispatcher>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/ui/Forms.h"
#include "platform/ui/UiPrivate.h"

namespace {

// One call waiting for the UI thread.
struct Call {
  std::function<void()> fn;
  bool done = false;  // guarded by the hub lock
  std::exception_ptr error;
};

// The calls of every thread for the UI thread, in the order they came. One lock and one
// condition serve the queue, the callers waiting for their calls and the UI thread
// waiting in WaitFor (which must wake for either).
struct Hub {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Call>> calls;
};

Hub& TheHub() {
  static Hub* hub = new Hub;  // never destroyed: threads may still use it at exit
  return *hub;
}

// Without an application there is no UI thread; calls then run one at a time.
std::recursive_mutex& NoUiLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

std::atomic<uint32_t> g_nextThreadId{1};
thread_local uint32_t t_threadId = 0;

// The UI thread's event dispatcher: a worker only wakes it (no allocation, no posted
// event crosses threads); the dispatcher's awake signal then runs the waiting calls.
std::atomic<QAbstractEventDispatcher*> g_dispatcher{nullptr};

bool OnUiThread() { return Application && Application->IsUiThread(); }

void WakeUiThread() {
  if (QAbstractEventDispatcher* d = g_dispatcher.load(std::memory_order_acquire)) {
    d->wakeUp();
  } else {
    Application->Post([] { TThread::CheckSynchronize(); });
  }
}

void RunCall(Call& call) {
  try {
    call.fn();
  } catch (...) {
    call.error = std::current_exception();
  }
}

// Hands a call to the UI thread; waits for it when asked to.
void Enqueue(std::function<void()> fn, bool wait) {
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  Hub& hub = TheHub();
  {
    std::lock_guard<std::mutex> g(hub.lock);
    hub.calls.push_back(call);
    hub.changed.notify_all();  // a UI thread in WaitFor
  }
  WakeUiThread();
  if (!wait) return;
  std::unique_lock<std::mutex> lk(hub.lock);
  hub.changed.wait(lk, [&] { return call->done; });
  lk.unlock();
  if (call->error) std::rethrow_exception(call->error);
}

}  // namespace

void HookThreadsToUiLoop() {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  if (!d) return;
  QObject::connect(d, &QAbstractEventDispatcher::awake, d, [] { TThread::CheckSynchronize(); });
  g_dispatcher.store(d, std::memory_order_release);
}

void UnhookThreadsFromUiLoop() { g_dispatcher.store(nullptr, std::memory_order_release); }

struct TThread::State {
  TThread* self = nullptr;
  std::thread thread;
  std::atomic<bool> terminated{false};
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};  // written under the hub lock
  std::atomic<uint32_t> id{0};
  std::atomic<int> returnValue{0};
  // Guarded by the hub lock.
  bool alive = true;
  bool freeOnTerminate = false;
  bool deletePosted = false;
  std::string fatal;
};

TThread::TThread(bool createSuspended) : s_(std::make_shared<State>()) {
  s_->self = this;
  if (createSuspended || !Application) return;
  // The body is virtual: start once the creating code has returned to the loop.
  std::weak_ptr<State> weak = s_;
  Application->Post([weak] {
    std::shared_ptr<State> s = weak.lock();
    if (!s) return;
    TThread* self = nullptr;
    {
      std::lock_guard<std::mutex> g(TheHub().lock);
      if (s->alive) self = s->self;
    }
    if (self) self->Start();
  });
}

TThread::~TThread() {
  const bool own = s_->started && t_threadId == s_->id;
  if (!own && s_->started && !s_->finished) {
    Terminate();
    WaitFor();
  }
  {
    std::lock_guard<std::mutex> g(TheHub().lock);
    s_->alive = false;
  }
  if (own) {
    s_->thread.detach();
  } else if (s_->thread.joinable()) {
    s_->thread.join();
  }
}

void TThread::Start() {
  std::lock_guard<std::mutex> g(TheHub().lock);
  if (s_->started) return;
  s_->id = g_nextThreadId++;
  s_->thread = std::thread([this] { Run(); });
  s_->started = true;
}

void TThread::Run() {
  t_threadId = s_->id;
  try {
    Execute();
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> g(TheHub().lock);
    s_->fatal = e.what()[0] ? e.what() : "exception";
  } catch (...) {
    std::lock_guard<std::mutex> g(TheHub().lock);
    s_->fatal = "exception";
  }
  if (OnTerminate) {
    try {
      Synchronize([this] { OnTerminate(this); });
    } catch (...) {
    }
  }
  bool freeSelf = false;
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> g(hub.lock);
    s_->finished = true;
    freeSelf = s_->freeOnTerminate;
    hub.changed.notify_all();
  }
  // Nothing of the object may be touched past this point unless it is ours to delete.
  if (freeSelf) delete this;
}

void TThread::Terminate() { s_->terminated = true; }
bool TThread::Terminated() const { return s_->terminated; }
bool TThread::Started() const { return s_->started; }
bool TThread::Finished() const { return s_->finished; }
uint32_t TThread::ThreadID() const { return s_->id; }
int TThread::ReturnValue() const { return s_->returnValue; }
void TThread::SetReturnValue(int v) { s_->returnValue = v; }
uint32_t TThread::CurrentThreadID() { return t_threadId; }

std::string TThread::FatalException() const {
  std::lock_guard<std::mutex> g(TheHub().lock);
  return s_->fatal;
}

bool TThread::FreeOnTerminate() const {
  std::lock_guard<std::mutex> g(TheHub().lock);
  return s_->freeOnTerminate;
}

void TThread::SetFreeOnTerminate(bool v) {
  bool deleteNow = false;
  {
    std::lock_guard<std::mutex> g(TheHub().lock);
    s_->freeOnTerminate = v;
    // Already through its end: nobody else will free it.
    if (v && s_->finished && !s_->deletePosted) {
      s_->deletePosted = true;
      deleteNow = true;
    }
  }
  if (!deleteNow) return;
  if (Application) {
    std::weak_ptr<State> weak = s_;
    Application->Post([weak] {
      std::shared_ptr<State> s = weak.lock();
      if (!s) return;
      TThread* self = nullptr;
      {
        std::lock_guard<std::mutex> g(TheHub().lock);
        if (s->alive && s->freeOnTerminate) self = s->self;
      }
      delete self;
    });
  } else {
    delete this;
  }
}

int TThread::WaitFor() {
  // A thread that frees itself may be gone when the wait ends; its state is not.
  const std::shared_ptr<State> s = s_;
  if (!s->started || t_threadId == s->id) return s->returnValue;
  Hub& hub = TheHub();
  std::unique_lock<std::mutex> lk(hub.lock);
  if (!OnUiThread()) {
    hub.changed.wait(lk, [&] { return s->finished.load(); });
    return s->returnValue;
  }
  while (!s->finished) {
    if (!hub.calls.empty()) {
      std::shared_ptr<Call> call = hub.calls.front();
      hub.calls.pop_front();
      lk.unlock();
      RunCall(*call);
      lk.lock();
      call->done = true;
      hub.changed.notify_all();
      continue;
    }
    hub.changed.wait(lk);
  }
  return s->returnValue;
}

void TThread::Synchronize(const std::function<void()>& fn) {
  if (!fn) return;
  if (!Application) {
    std::lock_guard<std::recursive_mutex> g(NoUiLock());
    fn();
    return;
  }
  if (OnUiThread()) {
    fn();
    return;
  }
  Enqueue(fn, true);
}

void TThread::Queue(std::function<void()> fn) {
  if (!fn) return;
  if (!Application) {
    std::lock_guard<std::recursive_mutex> g(NoUiLock());
    fn();
    return;
  }
  if (OnUiThread()) {
    fn();
    return;
  }
  Enqueue(std::move(fn), false);
}

bool TThread::CheckSynchronize() {
  if (!OnUiThread()) return false;
  Hub& hub = TheHub();
  bool ran = false;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard<std::mutex> g(hub.lock);
      if (hub.calls.empty()) return ran;
      call = hub.calls.front();
      hub.calls.pop_front();
    }
    RunCall(*call);
    ran = true;
    std::lock_guard<std::mutex> g(hub.lock);
    call->done = true;
    hub.changed.notify_all();
  }
}

// ---------------------------------------------------------------- messages from threads

namespace {

void DispatchIfLive(TForm* form, TMessage& m) {
  if (form && ControlAccess::IsLiveForm(form)) form->Dispatch(m);
}

}  // namespace

intptr_t TApplication::SendMessageFromThread(TForm* form, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  TMessage m{msg, wparam, lparam, 0};
  TThread::Synchronize([&] { DispatchIfLive(form, m); });
  return m.Result;
}

void TApplication::PostMessageFromThread(TForm* form, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  TMessage m{msg, wparam, lparam, 0};
  auto post = [form, m]() mutable { DispatchIfLive(form, m); };
  if (IsUiThread()) {
    Post(post);  // posted: handled later, from the loop
  } else {
    TThread::Queue(post);
  }
}
