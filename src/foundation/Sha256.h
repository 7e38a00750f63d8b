#pragma once
// SHA-256 (FIPS 180-4) with all state in the call: any number of threads may hash at once.
#include <cstddef>
#include <cstdint>

// Digest in the standard byte order. Uses the processor's SHA instructions when present.
void Sha256OfBuffer(const void* data, uint32_t length, uint8_t digest[32]);

namespace sha256 {
// The two paths, for tests and benchmarks.
void Portable(const void* data, size_t length, uint8_t digest[32]);
// False (digest untouched) when the processor lacks the SHA instructions.
bool Hardware(const void* data, size_t length, uint8_t digest[32]);
bool HardwareAvailable();
}  // namespace sha256
