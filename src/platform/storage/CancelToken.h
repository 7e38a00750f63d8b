#pragma once
// A cancel token rides with every device request. A worker that must be given up (the forced
// cut-off) is released by cancelling its token: a request that hangs in the backend returns
// at once with kErrorOperationAborted. Header-only on purpose: the backend library and the
// station share the same object across the library boundary, so both must agree on its code.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void Cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
  }
  // Arms the token again for the next run of the same worker.
  void Reset() {
    std::lock_guard lock(mutex_);
    cancelled_.store(false, std::memory_order_release);
  }
  // Asked on every request: no lock.
  bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Waits until cancelled or the time has passed; true when cancelled.
  bool WaitFor(std::chrono::milliseconds time) const {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, time, [this] { return cancelled_.load(std::memory_order_relaxed); });
  }
  // Waits until cancelled; for a drive that never answers.
  void Wait() const {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return cancelled_.load(std::memory_order_relaxed); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  std::atomic<bool> cancelled_{false};  // written under mutex_, for the waits
};

}  // namespace plat
