// The longest time the window's message loop went without a pass, measured by a 1 ms timer:
// every pass that serves the timer ends a stall.
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/ui/ExtCtrls.h"

namespace fkbench {

class LoopStallMeter {
 public:
  using Clock = std::chrono::steady_clock;

  LoopStallMeter() : tick_(nullptr) {
    tick_.SetInterval(1);
    tick_.OnTimer = [this](TObject*) { Pass(); };
    tick_.SetEnabled(true);
  }

  // Starts measuring anew from now.
  void Restart() {
    last_ = Clock::now();
    longest_ = 0;
  }

  // Ends the stall running now (a pass the caller makes itself) and gives the longest, in ms.
  double Longest() {
    Pass();
    return longest_;
  }

 private:
  void Pass() {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }

  TTimer tick_;
  Clock::time_point last_ = Clock::now();
  double longest_ = 0;
};

}  // namespace fkbench
