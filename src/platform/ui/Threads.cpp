#include "platform/ui/Threads.h"

#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/os/Debug.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UiPrivate.h"

namespace {

// Whether there is a UI thread to hand calls to. Worker threads ask this, never the
// application object, which the UI thread may be destroying meanwhile.
enum class HubState {
  NoUi,    // no application yet: calls run on the calling thread
  Open,    // the application's loops take calls
  Closed,  // the application has gone: calls are dropped
};

// What became of a call handed over.
enum class Handed { Taken, NoUi, Dropped };

// One call waiting for the UI thread.
struct Call {
  std::function<void()> fn;
  UiCallKind kind = UiCallKind::Posted;
  bool done = false;  // guarded by the hub lock
  std::exception_ptr error;
};

// The one hand-off from any thread to the UI thread: the calls in the order they came,
// under our own lock, so the sanitizer sees every hand-off. The UI thread is only woken
// through a file descriptor (no data passes through the toolkit's queue). One lock and one
// condition serve the queue, the callers waiting for their calls and the UI thread
// waiting in WaitFor (which must wake for either).
struct Hub {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Call>> calls;
  int wakeFd = -1;           // eventfd the UI loop watches; -1 while none is hooked
  bool wakePending = false;  // the descriptor holds a signal the UI thread has not read
  HubState state = HubState::NoUi;
  // UI thread only.
  QSocketNotifier* notifier = nullptr;
  QTimer* poll = nullptr;  // only when no descriptor could be had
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

// The thread that made the application (it stays the UI thread while the application goes).
std::atomic<std::thread::id> g_uiThread{};

bool OnUiThread() { return g_uiThread.load(std::memory_order_acquire) == std::this_thread::get_id(); }

// With the hub lock held. The descriptor stays readable while calls wait, so every loop
// of the UI thread (nested modal loops included) keeps coming back for them.
void SignalLocked(Hub& hub) {
  if (hub.wakePending || hub.wakeFd < 0) return;
  const uint64_t one = 1;
  if (write(hub.wakeFd, &one, sizeof one) == sizeof one) hub.wakePending = true;
}

// With the hub lock held, once the queue is empty.
void ClearSignalLocked(Hub& hub) {
  if (!hub.wakePending || hub.wakeFd < 0) return;
  uint64_t count = 0;
  if (read(hub.wakeFd, &count, sizeof count) == sizeof count || errno == EAGAIN) hub.wakePending = false;
}

void RunCall(Call& call) {
  try {
    call.fn();
  } catch (...) {
    call.error = std::current_exception();
  }
}

// After a call ran or was dropped, on the UI thread: its closure goes here, then a caller
// waiting for it goes on.
void FinishCall(Hub& hub, Call& call) {
  std::function<void()> fn = std::move(call.fn);
  fn = nullptr;
  std::lock_guard<std::mutex> g(hub.lock);
  call.done = true;
  if (call.kind == UiCallKind::Waited) hub.changed.notify_all();
}

bool FromThread(UiCallKind kind) { return kind == UiCallKind::Waited || kind == UiCallKind::Queued; }

// With the hub lock held: the oldest call (only those of threads when asked).
std::shared_ptr<Call> TakeLocked(Hub& hub, bool threadCallsOnly) {
  for (auto it = hub.calls.begin(); it != hub.calls.end(); ++it) {
    if (threadCallsOnly && !FromThread((*it)->kind)) continue;
    std::shared_ptr<Call> call = std::move(*it);
    hub.calls.erase(it);
    return call;
  }
  return nullptr;
}

// Hands a call to the UI thread; a Waited call is waited for. Without a UI thread the
// call is given back untouched (NoUi); once the application has gone it is dropped.
Handed Enqueue(std::function<void()>& fn, UiCallKind kind) {
  Hub& hub = TheHub();
  std::unique_lock<std::mutex> lk(hub.lock);
  if (hub.state == HubState::NoUi) return Handed::NoUi;
  if (hub.state == HubState::Closed) {
    lk.unlock();
    fn = nullptr;
    return Handed::Dropped;
  }
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  call->kind = kind;
  hub.calls.push_back(call);
  SignalLocked(hub);
  hub.changed.notify_all();  // a UI thread in WaitFor
  if (kind != UiCallKind::Waited) return Handed::Taken;
  hub.changed.wait(lk, [&] { return call->done; });
  lk.unlock();
  if (call->error) std::rethrow_exception(call->error);
  return Handed::Taken;
}

// Synchronize and Queue: at once on the UI thread, on the calling thread (one at a time)
// without one, else through the queue.
void RunOrHand(std::function<void()> fn, UiCallKind kind) {
  if (!fn) return;
  if (OnUiThread()) {
    fn();
    return;
  }
  if (Enqueue(fn, kind) == Handed::NoUi) {
    std::lock_guard<std::recursive_mutex> g(NoUiLock());
    fn();
  }
}

// The UI loop's side: runs what waits, oldest first. A call may open a nested loop, which
// comes back here for the rest. The calls posted while this runs wait for the next pass,
// so a call that posts itself again cannot keep the loop from its other events.
void DrainFromLoop() {
  Hub& hub = TheHub();
  size_t budget = 0;
  {
    std::lock_guard<std::mutex> g(hub.lock);
    budget = hub.calls.size();
  }
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard<std::mutex> g(hub.lock);
      if (hub.calls.empty()) {
        ClearSignalLocked(hub);
        return;
      }
      if (budget == 0) return;  // still signalled: the loop comes back after its events
      --budget;
      call = TakeLocked(hub, false);
    }
    RunCall(*call);
    FinishCall(hub, *call);
  }
}

}  // namespace

bool PostToUiThread(std::function<void()> fn, UiCallKind kind) {
  if (!fn) return true;
  return Enqueue(fn, kind == UiCallKind::Waited ? UiCallKind::Queued : kind) != Handed::NoUi;
}

void HookThreadsToUiLoop() {
  Hub& hub = TheHub();
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::lock_guard<std::mutex> g(hub.lock);
  hub.state = HubState::Open;
  g_uiThread.store(std::this_thread::get_id(), std::memory_order_release);
  hub.wakePending = false;
  hub.wakeFd = fd;
  if (fd >= 0) {
    hub.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(hub.notifier, &QSocketNotifier::activated, [] { DrainFromLoop(); });
  } else {
    // No descriptor to be had: look for calls every few milliseconds instead.
    hub.poll = new QTimer;
    hub.poll->setInterval(10);
    QObject::connect(hub.poll, &QTimer::timeout, [] { DrainFromLoop(); });
    hub.poll->start();
  }
}

void UnhookThreadsFromUiLoop() {
  Hub& hub = TheHub();
  std::deque<std::shared_ptr<Call>> left;
  QSocketNotifier* notifier = nullptr;
  QTimer* poll = nullptr;
  int fd = -1;
  {
    std::lock_guard<std::mutex> g(hub.lock);
    hub.state = HubState::Closed;
    left.swap(hub.calls);
    notifier = hub.notifier;
    poll = hub.poll;
    fd = hub.wakeFd;
    hub.notifier = nullptr;
    hub.poll = nullptr;
    hub.wakeFd = -1;
    hub.wakePending = false;
  }
  delete notifier;
  delete poll;
  if (fd >= 0) close(fd);
  // Deletions still run, so nothing is left behind; everything else is dropped, and a
  // caller waiting for its call goes on without it.
  for (const std::shared_ptr<Call>& call : left) {
    if (call->kind == UiCallKind::RunAtClose) RunCall(*call);
    FinishCall(hub, *call);
  }
}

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
  if (createSuspended) return;
  // The body is virtual: start once the creating code has returned to the loop.
  std::weak_ptr<State> weak = s_;
  PostToUiThread(
      [weak] {
        std::shared_ptr<State> s = weak.lock();
        if (!s) return;
        TThread* self = nullptr;
        {
          std::lock_guard<std::mutex> g(TheHub().lock);
          if (s->alive) self = s->self;
        }
        // Nobody waits on a start the creator never asked for: a failed one is only told.
        if (self && !self->Start()) plat::DebugOut("A thread could not be created; it does not run");
      },
      UiCallKind::Posted);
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

namespace {
std::atomic<int> g_failingStarts{0};
}  // namespace

void TThread::FailNextStarts(int count) { g_failingStarts.store(count > 0 ? count : 0); }

bool TThread::Start() {
  std::lock_guard<std::mutex> g(TheHub().lock);
  if (s_->started) return true;
  for (int n = g_failingStarts.load(); n > 0;)
    if (g_failingStarts.compare_exchange_weak(n, n - 1)) return false;
  s_->id = g_nextThreadId++;
  try {
    s_->thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    s_->id = 0;
    return false;  // out of threads or memory: the caller fails what needed the thread
  }
  s_->started = true;
  return true;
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
  std::weak_ptr<State> weak = s_;
  const bool posted = PostToUiThread(
      [weak] {
        std::shared_ptr<State> s = weak.lock();
        if (!s) return;
        TThread* self = nullptr;
        {
          std::lock_guard<std::mutex> g(TheHub().lock);
          if (s->alive && s->freeOnTerminate) self = s->self;
        }
        delete self;
      },
      UiCallKind::RunAtClose);
  if (!posted) delete this;  // no application: no loop will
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
  // Only the calls of threads run meanwhile: posted calls wait for the loop.
  while (!s->finished) {
    if (std::shared_ptr<Call> call = TakeLocked(hub, true)) {
      lk.unlock();
      RunCall(*call);
      FinishCall(hub, *call);
      lk.lock();
      continue;
    }
    hub.changed.wait(lk);
  }
  return s->returnValue;
}

void TThread::Synchronize(const std::function<void()>& fn) { RunOrHand(fn, UiCallKind::Waited); }

void TThread::Queue(std::function<void()> fn) { RunOrHand(std::move(fn), UiCallKind::Queued); }

bool TThread::CheckSynchronize() {
  if (!OnUiThread()) return false;
  Hub& hub = TheHub();
  bool ran = false;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard<std::mutex> g(hub.lock);
      call = TakeLocked(hub, true);
    }
    if (!call) return ran;
    RunCall(*call);
    FinishCall(hub, *call);
    ran = true;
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
