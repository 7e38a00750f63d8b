// Digest and CRC throughput on 1 MiB buffers. Goal: the station's own SHA-256 at 0.9 or more
// of the crypto library's throughput, the two measured in the same run in alternating order
// (the median of the rounds' ratios), so a busy machine slows both alike.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "foundation/Crc16.h"
#include "foundation/Sha256.h"

namespace {

// The buffer is filled once, on the first call, and then shared read-only. Callers fetch it before
// their timed loops, so the fill is not counted.
const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(1 << 20);
    uint32_t x = 12345;
    // The unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same bytes in every
    // process. Bits 16 to 23 are kept because the low bits of such a generator repeat quickly: the
    // first step gives x = 0xD3DC167E, so the first byte is 0xDC.
    for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    return b;
  }();
  return buf;
}

void BM_Sha256Hardware(benchmark::State& state) {
  const auto& buf = Buffer();
  uint8_t d[32];
  // This must come before the loop: the direct call below would run instructions the processor may
  // not have.
  if (!sha256::HardwareAvailable()) {
    state.SkipWithError("no SHA instructions");
    return;
  }
  for (auto _ : state) {
    sha256::Hardware(buf.data(), buf.size(), d);
    benchmark::DoNotOptimize(d);
  }
  // Iterations times 1 MiB, multiplied in 64 bits; the library divides by the elapsed time to
  // report a rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

void BM_Sha256Portable(benchmark::State& state) {
  const auto& buf = Buffer();
  uint8_t d[32];
  for (auto _ : state) {
    sha256::Portable(buf.data(), buf.size(), d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

void BM_Sha256Station(benchmark::State& state) {
  const auto& buf = Buffer();
  uint8_t d[32];
  for (auto _ : state) {
    Sha256OfBuffer(buf.data(), static_cast<uint32_t>(buf.size()), d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

void BM_Sha256OpenSsl(benchmark::State& state) {
  const auto& buf = Buffer();
  uint8_t d[32];
  for (auto _ : state) {
    SHA256(buf.data(), buf.size(), d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

void BM_Crc16(benchmark::State& state) {
  const auto& buf = Buffer();
  // The checksum is handed to DoNotOptimize because an unused result could let the compiler drop
  // the work.
  for (auto _ : state) benchmark::DoNotOptimize(Crc16(buf.data(), buf.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

BENCHMARK(BM_Sha256Hardware);
BENCHMARK(BM_Sha256Portable);
BENCHMARK(BM_Sha256Station);
BENCHMARK(BM_Sha256OpenSsl);
BENCHMARK(BM_Crc16);

// Seconds for `reps` digests of the buffer.
template <class F>
double Timed(F digest, int reps) {
  // Taken before the clock starts, so a first call that has to fill the buffer does not distort
  // the timing.
  const auto& buf = Buffer();
  uint8_t d[32];
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    digest(buf.data(), buf.size(), d);
    benchmark::DoNotOptimize(d);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double StationOverLibrary() {
  // Both wrappers share one signature so that Timed treats them alike. The station's digest takes
  // a 32-bit length, which 1 MiB fits.
  auto station = [](const uint8_t* p, size_t n, uint8_t* d) { Sha256OfBuffer(p, uint32_t(n), d); };
  auto library = [](const uint8_t* p, size_t n, uint8_t* d) { SHA256(p, n, d); };
  std::vector<double> ratios;
  for (int round = 0; round < 21; ++round) {
    double s = 0, l = 0;
    // Even rounds time the station first and odd rounds the library, so neither side always gets
    // the warmer cache or the later slot.
    if (round % 2) {
      l = Timed(library, 20);
      s = Timed(station, 20);
    } else {
      s = Timed(station, 20);
      l = Timed(library, 20);
    }
    // Both sides digest the same 20 MiB, so the inverse ratio of times is the ratio of
    // throughputs: l = 9 ms and s = 10 ms give 0.9.
    ratios.push_back(l / s);  // the station's throughput over the library's
  }
  // Only the middle element has to be in place: with 21 ratios that is index 10, with ten on
  // either side.
  std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Measured apart from the registered benchmarks, so a benchmark filter on the command line does
  // not remove the goal figure.
  const double r = StationOverLibrary();
  std::printf("\nGOAL (e) station SHA-256 / crypto library, alternating, median of 21: %.3f (goal >= 0.9): %s\n", r,
              r >= 0.9 ? "met" : "NOT met");
  // A missed goal shows only in the printed text; the exit code is 0 either way.
  return 0;
}

