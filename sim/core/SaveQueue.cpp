/*
 * Delays and gathers saves: Mark queues a part, and one worker thread in Run calls its Flush once
 * the delay has passed. mutex_ guards the list, the stop flag and busy_, and it is released around
 * each Flush. Stop ends the worker and then writes what is still pending.
 */
#include "sim/core/SaveQueue.h"

#include <algorithm>

namespace sim {

SaveQueue::SaveQueue(std::chrono::milliseconds delay) : delay_(delay) {
  thread_ = std::thread([this] { Run(); });
}

SaveQueue::~SaveQueue() { Stop(); }

void SaveQueue::Mark(Saveable* part) {
  {
    std::lock_guard lock(mutex_);
    if (!stop_) {
      // A part already queued keeps its first due time, so steady marking cannot put its save off
      // for ever.
      for (const Pending& p : pending_)
        if (p.part == part) return;
      pending_.push_back({part, Clock::now() + delay_});
      wake_.notify_one();
      return;
    }
  }
  part->Flush();  // the queue has ended: the change is written at once
}

std::vector<Saveable*> SaveQueue::TakeLocked(bool all, Clock::time_point now) {
  std::vector<Saveable*> due;
  auto keep = std::remove_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
    if (!all && p.due > now) return false;
    due.push_back(p.part);
    return true;
  });
  pending_.erase(keep, pending_.end());
  return due;
}

void SaveQueue::FlushAll() {
  std::vector<Saveable*> due;
  {
    std::lock_guard lock(mutex_);
    due = TakeLocked(true, Clock::now());
  }
  for (Saveable* p : due) p->Flush();
}

void SaveQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    stop_ = true;
  }
  wake_.notify_all();
  // Joined before FlushAll, so the worker has finished its current part when the rest is written.
  if (thread_.joinable()) thread_.join();
  FlushAll();
}

void SaveQueue::Forget(Saveable* part) {
  std::unique_lock lock(mutex_);
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.part == part; }),
                 pending_.end());
  // Waits while the worker is writing this part. Calling Forget from that very Flush would never
  // return, since busy_ is cleared only after it.
  idle_.wait(lock, [&] { return busy_ != part; });
}

bool SaveQueue::Stopped() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void SaveQueue::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    // One part at a time, so that Forget can wait for the one being written.
    auto next = std::min_element(pending_.begin(), pending_.end(),
                                 [](const Pending& a, const Pending& b) { return a.due < b.due; });
    if (Clock::time_point due = next->due; due > Clock::now()) {  // a copy: the list may change
      wake_.wait_until(lock, due);
      continue;
    }
    Saveable* p = next->part;
    // Taken off the list before Flush, so a Mark that arrives during the write queues the part
    // again instead of being lost.
    pending_.erase(next);
    busy_ = p;
    lock.unlock();
    p->Flush();
    lock.lock();
    busy_ = nullptr;
    idle_.notify_all();
  }
}

}  // namespace sim
