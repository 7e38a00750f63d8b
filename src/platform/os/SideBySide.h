#pragma once
// Work that is per drive and independent (a probe, an attach, a power-off) runs side by side,
// one thread per item, so twelve slow drives cost the time of the slowest one instead of the
// sum. The caller's thread waits; when it is the UI thread it passes whileWaiting so the
// window keeps answering. An item whose thread cannot be created runs on the caller's thread.
#include <functional>

namespace plat {

// Runs work(0) .. work(count - 1), each on its own thread, and returns when all have ended.
// whileWaiting, when given, is called on the caller's thread about every 10 ms meanwhile.
void RunSideBySide(int count, const std::function<void(int)>& work,
                   const std::function<void()>& whileWaiting = {});

}  // namespace plat
