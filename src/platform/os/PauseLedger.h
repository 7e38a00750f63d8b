#pragma once
// The fixed pauses the station's flows take, counted per port, so a benchmark can set a run's
// time beside what the flow itself prescribes. A port's worker thread is its owner while a
// PauseOwner lives on it; pauses of other threads count for the station (owner -1) only
// while no port runs, since those overlap the ports' own work.
#include <cstdint>
#include <map>

namespace plat {

void NotePause(uint32_t ms);

class PauseOwner {
 public:
  explicit PauseOwner(int port);
  ~PauseOwner();
  PauseOwner(const PauseOwner&) = delete;
  PauseOwner& operator=(const PauseOwner&) = delete;

 private:
  int previous_;
};

// While one lives on a thread, the pauses noted there are kept in it instead of the ledger:
// items run side by side overlap, so their caller notes only the longest item's pauses.
class PauseTally {
 public:
  PauseTally();
  ~PauseTally();
  PauseTally(const PauseTally&) = delete;
  PauseTally& operator=(const PauseTally&) = delete;
  uint64_t Ms() const { return ms_; }

 private:
  friend void NotePause(uint32_t ms);
  PauseTally* previous_;
  uint64_t ms_ = 0;
};

// Owner -> milliseconds of pauses since the process started.
std::map<int, uint64_t> PauseTotals();

}  // namespace plat
