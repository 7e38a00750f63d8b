/*
 * Runs numbered items on a thread each, waits for them, and notes only the longest item's pauses
 * for the caller. Each item stores its tally in its own slot and lowers a shared counter; the
 * caller waits for zero, then joins the threads before reading the slots.
 */
#include "platform/os/SideBySide.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/PauseLedger.h"

namespace plat {

void RunSideBySide(int count, const std::function<void(int)>& work,
                   const std::function<void()>& whileWaiting) {
  if (count <= 0) return;
  if (count == 1 && !whileWaiting) {
    work(0);
    return;
  }
  // The items' pauses overlap: the caller's thread notes the longest item's, once.
  std::vector<uint64_t> pauses(size_t(count), 0);
  std::mutex m;
  std::condition_variable done;
  int running = 0;
  std::vector<std::thread> threads;
  threads.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    {
      // Counted before the thread exists, as a quick item could otherwise lower the counter first.
      std::lock_guard<std::mutex> lock(m);
      ++running;
    }
    auto item = [&, i] {
      {
        const PauseTally tally;
        work(i);
        pauses[size_t(i)] = tally.Ms();
      }
      std::lock_guard<std::mutex> lock(m);
      if (--running == 0) done.notify_all();
    };
    try {
      threads.emplace_back(item);
    } catch (const std::system_error&) {
      item();  // no thread to be had: the item still runs, only not side by side
    }
  }
  {
    std::unique_lock<std::mutex> lock(m);
    while (running > 0) {
      if (!whileWaiting) {
        done.wait(lock);
        continue;
      }
      if (done.wait_for(lock, std::chrono::milliseconds(10), [&] { return running == 0; })) break;
      // Unlocked during the callback, so that items can finish and lower the counter meanwhile.
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
  }
  // A zero counter does not mean the threads have ended; they must be joined before the locals
  // they use go away.
  for (std::thread& t : threads) t.join();
  const uint64_t longest = *std::max_element(pauses.begin(), pauses.end());
  // Items pausing 30, 50 and 20 ms add 50 to the caller's account, not 100.
  if (longest > 0) NotePause(uint32_t(std::min<uint64_t>(longest, UINT32_MAX)));
}

}  // namespace plat
