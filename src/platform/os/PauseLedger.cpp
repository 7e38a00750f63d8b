/*
 * Adds up pause milliseconds per owner in one mutex-guarded map; thread-local state decides
 * whether a pause goes to the thread's innermost tally or to its owner. Owners and tallies save
 * the previous value and restore it, so they must end in reverse order on the thread that made
 * them.
 */
#include "platform/os/PauseLedger.h"

#include <atomic>
#include <mutex>

namespace plat {
namespace {

std::mutex g_lock;
std::map<int, uint64_t> g_totals;
std::atomic<int> g_portsRunning{0};
thread_local int t_owner = -1;
thread_local PauseTally* t_tally = nullptr;

}  // namespace

void NotePause(uint32_t ms) {
  if (t_tally) {
    t_tally->ms_ += ms;
    return;
  }
  if (t_owner < 0 && g_portsRunning.load(std::memory_order_relaxed) > 0) return;
  std::lock_guard lock(g_lock);
  g_totals[t_owner] += ms;
}

PauseOwner::PauseOwner(int port) : previous_(t_owner) {
  t_owner = port;
  g_portsRunning.fetch_add(1, std::memory_order_relaxed);
}

PauseOwner::~PauseOwner() {
  g_portsRunning.fetch_sub(1, std::memory_order_relaxed);
  t_owner = previous_;
}

PauseTally::PauseTally() : previous_(t_tally) { t_tally = this; }

PauseTally::~PauseTally() { t_tally = previous_; }

std::map<int, uint64_t> PauseTotals() {
  std::lock_guard lock(g_lock);
  return g_totals;
}

}  // namespace plat
