#pragma once
// Random material from the operating system's secure source.
#include <cstddef>
#include <cstdint>

namespace plat {

// Fills the buffer; never fails (falls back to blocking reads until done).
void SecureRandomBytes(void* buffer, size_t count);
// A value uniform in [0, bound); 0 when bound is 0.
uint32_t SecureRandomBelow(uint32_t bound);

}  // namespace plat
