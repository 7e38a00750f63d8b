/*
 * Hashes a buffer with one OpenSSL call, giving empty input a valid pointer.
 */
#include "sim/controller/Sha256.h"

#include <openssl/sha.h>

namespace sim {

void Sha256(const void* data, size_t length, uint8_t out[32]) {
  static const uint8_t kNothing = 0;
  SHA256(length ? static_cast<const unsigned char*>(data) : &kNothing, length, out);
}

}  // namespace sim
