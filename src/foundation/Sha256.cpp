/*
 * Computes a SHA-256 digest of a memory buffer, using the x86 SHA instructions when the processor
 * has them and plain C++ otherwise. Digest holds the parts common to both: it sets the initial
 * state, feeds the full 64-byte blocks to the given block function, then pads the remainder and
 * feeds that. The block functions share one contract, updating the eight state words in place, so
 * Digest works with either. Sha256OfBuffer tries the hardware path first and falls back when it
 * reports false.
 */
#include "foundation/Sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define FK_SHA_X86 1
#endif

namespace {

// The hardware path reads K with aligned 16-byte loads, so the alignment must stay.
alignas(64) constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

using BlockFn = void (*)(uint32_t state[8], const uint8_t* data, size_t blocks);

// n must be 1 to 31; a shift by 32 would be undefined.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void BlocksPortable(uint32_t state[8], const uint8_t* data, size_t blocks) {
  uint32_t w[64];
  for (; blocks > 0; --blocks, data += 64) {
    for (int i = 0; i < 16; ++i) {
      // Words are big-endian in the input; building them by shifts gives the same value on any
      // host.
      w[i] = (uint32_t{data[4 * i]} << 24) | (uint32_t{data[4 * i + 1]} << 16) |
             (uint32_t{data[4 * i + 2]} << 8) | uint32_t{data[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef FK_SHA_X86
// The attribute allows these instructions in this function alone, so call it only after
// DetectShaInstructions has returned true.
__attribute__((target("sha,sse4.1,ssse3"))) void BlocksHardware(uint32_t state[8],
                                                                const uint8_t* data,
                                                                size_t blocks) {
  const __m128i kSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The round instruction wants the state as ABEF and CDGH, so it is regrouped here once and put
  // back after the last block.
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));     // DCBA
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));  // HGFE
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                                             // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);                                       // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);                               // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);                                    // CDGH

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefSave = state0, cdghSave = state1;
    __m128i w[4];
#pragma GCC unroll 16
    // Each pass does four rounds, and w is a ring of 16 schedule words: pass 5 uses w[1] with
    // K[20] to K[23].
    for (int i = 0; i < 16; ++i) {
      if (i < 4) {
        w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), kSwap);
      }
      __m128i msg = _mm_add_epi32(w[i % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(&K[4 * i])));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      // Passes 3 to 14 finish the words for the next pass: pass 3 turns w[0] into words 16 to 19.
      // It reads w[(i + 3) % 4] before the msg1 step below overwrites it, so the two steps must
      // keep this order.
      if (i >= 3 && i <= 14) {
        const __m128i t = _mm_alignr_epi8(w[i % 4], w[(i + 3) % 4], 4);
        w[(i + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(i + 1) % 4], t), w[i % 4]);
      }
      // The round instruction takes two words from the low half, so the upper two move down for
      // the second pair.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      if (i >= 1 && i <= 12) w[(i + 3) % 4] = _mm_sha256msg1_epu32(w[(i + 3) % 4], w[i % 4]);
    }
    state0 = _mm_add_epi32(state0, abefSave);
    state1 = _mm_add_epi32(state1, cdghSave);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);     // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);  // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool DetectShaInstructions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Saved now because the next cpuid call overwrites c.
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29));
}
#endif

void Digest(BlockFn blocksFn, const void* data, size_t length, uint8_t digest[32]) {
  uint32_t state[8];
  std::memcpy(state, kInit, sizeof state);
  const auto* p = static_cast<const uint8_t*>(data);
  const size_t full = length / 64;
  if (full) blocksFn(state, p, full);

  uint8_t tail[128] = {};
  const size_t rest = length % 64;
  if (rest) std::memcpy(tail, p + full * 64, rest);
  // The 0x80 marker and the 8-byte length need 9 bytes: a rest of 55 fits one block, 56 needs two.
  // For 3 bytes of input, tail[3] is 0x80 and tail[63] is 24.
  tail[rest] = 0x80;
  const size_t tailLen = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  for (int i = 0; i < 8; ++i) tail[tailLen - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  blocksFn(state, tail, tailLen / 64);

  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<uint8_t>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(state[i]);
  }
}

}  // namespace

namespace sha256 {

bool HardwareAvailable() {
#ifdef FK_SHA_X86
  // A local static is set up once, even with several threads, so the processor is queried a single
  // time.
  static const bool available = DetectShaInstructions();
  return available;
#else
  return false;
#endif
}

void Portable(const void* data, size_t length, uint8_t digest[32]) {
  // A null buffer gives the digest of empty input, whatever the length.
  if (!data) length = 0;
  Digest(BlocksPortable, data, length, digest);
}

bool Hardware(const void* data, size_t length, uint8_t digest[32]) {
#ifdef FK_SHA_X86
  if (!HardwareAvailable()) return false;
  if (!data) length = 0;
  Digest(BlocksHardware, data, length, digest);
  return true;
#else
  (void)data;
  (void)length;
  (void)digest;
  return false;
#endif
}

}  // namespace sha256

void Sha256OfBuffer(const void* data, uint32_t length, uint8_t digest[32]) {
  if (!digest) return;
  if (!sha256::Hardware(data, length, digest)) sha256::Portable(data, length, digest);
}
