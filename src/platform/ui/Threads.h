#pragma once
// Worker threads of the station. A worker reaches the windows only through Synchronize
// (or Queue, or a message sent to a form): the call runs on the UI thread, from its
// message loop, while the worker waits.
//
// What differs from the original platform's thread class, on purpose:
// - There is no suspension of a running thread (no Suspend). A worker that must be given
//   up is told to stop (Terminate, which its body polls through Terminated()), set to
//   free itself (SetFreeOnTerminate(true)) and forgotten: it ends on its own and deletes
//   itself; its device requests finish first, so the buffers they write stay valid.
// - WaitFor on the UI thread keeps running the calls workers are waiting on (Synchronize
//   and messages sent from threads), so a worker blocked in one always gets through and
//   WaitFor never deadlocks. It runs nothing else meanwhile: no timer, paint or input
//   event re-enters the waiting handler, as on the original platform.
// - A thread created with createSuspended false starts from the message loop, right
//   after the code that created it returns (the body is virtual, so it cannot run before
//   the object is complete); Start() starts it at once. Without an application object
//   only Start() starts it.
// - Delete a thread only after it finished (WaitFor) or when it was never started. The
//   destructor of a running thread waits for it, but by then the derived class's members
//   are gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Classes.h"

class TThread : public TObject {
 public:
  explicit TThread(bool createSuspended);
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread; does nothing when it has started already. False when the system
  // could not create the thread (the object stays unstarted; no exception leaves here).
  bool Start();
  // Start without its answer: for callers that see a failed start through Started().
  void Resume() { (void)Start(); }
  // The next `count` thread creations of the process fail as on a system out of threads
  // (tests of what the callers do then).
  static void FailNextStarts(int count);
  // Asks the body to stop; the body sees it through Terminated().
  void Terminate();
  bool Terminated() const;
  // Waits until the body (and OnTerminate) has run; returns ReturnValue. Returns at once
  // for a thread that never started and when called by the thread itself.
  int WaitFor();
  bool Started() const;
  bool Finished() const;

  // The thread deletes itself when its body and OnTerminate have run. Set on a thread
  // that has already finished, it is deleted from the message loop soon after.
  bool FreeOnTerminate() const;
  void SetFreeOnTerminate(bool v);

  // A number of this thread, unique in the process, 0 before it starts.
  uint32_t ThreadID() const;
  int ReturnValue() const;
  // The text of an exception that ended the body ("" when none did).
  std::string FatalException() const;

  // Runs on the UI thread after the body, before the thread counts as finished.
  TNotifyEvent OnTerminate;

  // Runs fn on the UI thread and waits until it has run; on the UI thread it runs at
  // once. An exception of fn is thrown again in the caller. Without an application the
  // calls run on the calling thread, one at a time.
  static void Synchronize(const std::function<void()>& fn);
  // As Synchronize without waiting (at once on the UI thread).
  static void Queue(std::function<void()> fn);
  // Runs the calls waiting for the UI thread; true when it ran any. The message loop calls
  // it by itself; a UI-thread wait of the station's own may call it.
  static bool CheckSynchronize();
  // ThreadID of the calling thread (0 for threads not started through TThread).
  static uint32_t CurrentThreadID();

  struct State;

 protected:
  // The thread body.
  virtual void Execute() = 0;
  void SetReturnValue(int v);

 private:
  void Run();
  std::shared_ptr<State> s_;
};
