#pragma once
// SHA-256 for the machine's own checks of firmware digests and sealed commands, through the
// system's crypto library; the simulated machine does not use the station's code.
#include <cstddef>
#include <cstdint>

namespace sim {

void Sha256(const void* data, size_t length, uint8_t out[32]);

}  // namespace sim
