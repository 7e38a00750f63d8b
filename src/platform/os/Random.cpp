/*
 * Fills buffers from the test source if one is set, otherwise from getrandom, going on after short
 * reads until the count is met. If getrandom fails for good, the rest comes from /dev/urandom, or
 * from a clock-seeded mixer if that fails too. Bounded values draw through the same path, so a
 * test source drives them as well.
 */
#include "platform/os/Random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <utility>

namespace plat {
namespace {

// On false the buffer may be partly filled; the caller then overwrites the whole range it passed
// in.
bool FromDevice(uint8_t* p, size_t count) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (count > 0) {
    ssize_t n = ::read(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    count -= static_cast<size_t>(n);
  }
  ::close(fd);
  return count == 0;
}

// Last resort when the kernel gives nothing: better than stopping the station.
void Scramble(uint8_t* p, size_t count) {
  static std::atomic<uint64_t> state{0};
  uint64_t x = state.fetch_add(0x9E3779B97F4A7C15ull) ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (size_t i = 0; i < count; ++i) {
    x += 0x9E3779B97F4A7C15ull;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    p[i] = static_cast<uint8_t>(z ^ (z >> 31));
  }
}

RandomSource& TestSource() {
  static RandomSource source;
  return source;
}

}  // namespace

void SetRandomSourceForTest(RandomSource source) { TestSource() = std::move(source); }

void SecureRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  if (const RandomSource& test = TestSource()) {
    test(p, count);
    return;
  }
  while (count > 0) {
    ssize_t n = ::getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!FromDevice(p, count)) Scramble(p, count);
      return;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
}

uint32_t SecureRandomBelow(uint32_t bound) {
  if (bound == 0) return 0;
  // Reject the top values that would make the remainder uneven.
  const uint64_t span = uint64_t{1} << 32;
  // The largest multiple of bound within 2^32. For bound 10 it is 4294967290, so the six values
  // from there up are drawn again; for a power of two it is 2^32 itself, which needs 64 bits, and
  // nothing is rejected.
  const uint64_t limit = span - span % bound;
  for (;;) {
    uint32_t r;
    SecureRandomBytes(&r, sizeof r);
    if (r < limit) return r % bound;
  }
}

}  // namespace plat
