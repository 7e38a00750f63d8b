// Digest and CRC throughput on 1 MiB buffers. Goal: the SHA instruction path at 0.8 or
// more of the OpenSSL figure in the same run.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

#include "foundation/Crc16.h"
#include "foundation/Sha256.h"

namespace {

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(1 << 20);
    uint32_t x = 12345;
    for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    return b;
  }();
  return buf;
}

void BM_Sha256Hardware(benchmark::State& state) {
  const auto& buf = Buffer();
  uint8_t d[32];
  if (!sha256::HardwareAvailable()) {
    state.SkipWithError("no SHA instructions");
    return;
  }
  for (auto _ : state) {
    sha256::Hardware(buf.data(), buf.size(), d);
    benchmark::DoNotOptimize(d);
  }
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
  for (auto _ : state) benchmark::DoNotOptimize(Crc16(buf.data(), buf.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

}  // namespace

BENCHMARK(BM_Sha256Hardware);
BENCHMARK(BM_Sha256Portable);
BENCHMARK(BM_Sha256Station);
BENCHMARK(BM_Sha256OpenSsl);
BENCHMARK(BM_Crc16);
