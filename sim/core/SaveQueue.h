#pragma once
// Deferred saving of the machine's state files. A drive that changed marks itself here instead
// of writing its files on the request path; one thread writes each marked part a short time
// after its first change (so a run of commands costs one save), outside the part's own lock.
// Stop (the machine's release) writes everything still marked before it returns.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

// A part with state files: Flush writes what changed since the last flush.
class Saveable {
 public:
  virtual ~Saveable() = default;
  virtual void Flush() = 0;
};

class SaveQueue {
 public:
  explicit SaveQueue(std::chrono::milliseconds delay);
  ~SaveQueue();  // Stop()
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // The part changed; it is flushed once the delay has passed (at once after Stop).
  void Mark(Saveable* part);
  // Flushes every marked part now, from the calling thread.
  void FlushAll();
  // The part goes away: it is no longer marked, and a flush of it in progress has ended.
  void Forget(Saveable* part);
  // Flushes what is marked and ends the thread; later marks are flushed by the caller of Mark.
  void Stop();
  bool Stopped() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Saveable* part;
    Clock::time_point due;
  };
  void Run();
  std::vector<Saveable*> TakeLocked(bool all, Clock::time_point now);

  const std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the thread: a mark or the stop
  std::condition_variable idle_;  // Forget: the thread finished a flush
  std::vector<Pending> pending_;
  bool stop_ = false;
  Saveable* busy_ = nullptr;  // being flushed by the thread
  std::thread thread_;
};

}  // namespace sim
