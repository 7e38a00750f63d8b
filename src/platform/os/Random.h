#pragma once
// Random material from the operating system's secure source.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace plat {

// Fills the buffer; never fails (falls back to blocking reads until done).
void SecureRandomBytes(void* buffer, size_t count);
// A value uniform in [0, bound); 0 when bound is 0.
uint32_t SecureRandomBelow(uint32_t bound);

// Test seam: while set, SecureRandomBytes takes its bytes from `source` (golden tests of
// the random filler). An empty function returns to the secure source.
using RandomSource = std::function<void(void* buffer, size_t count)>;
void SetRandomSourceForTest(RandomSource source);

}  // namespace plat
