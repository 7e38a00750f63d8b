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

// Owner -> milliseconds of pauses since the process started.
std::map<int, uint64_t> PauseTotals();

}  // namespace plat
