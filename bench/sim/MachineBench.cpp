// The simulated machine's share of a request: one miniport record carried by Machine::Control
// against the same command handed straight to the drive (same controller model), and twelve
// drives written at once by twelve threads, the load of a full production run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/storage/StorageCodes.h"
#include "sim/controller/ControllerModel.h"
#include "sim/core/Bytes.h"
#include "sim/host/Machine.h"

namespace {

constexpr uint32_t kHeader = 152;

// The machine and its folder, which goes with it when the benchmark ends.
struct ScratchMachine {
  std::string root;
  std::unique_ptr<sim::Machine> machine;
  ~ScratchMachine() {
    machine.reset();
    if (!root.empty()) std::filesystem::remove_all(root);
  }
};

sim::Machine& TheMachine() {
  static ScratchMachine scratch;
  static std::unique_ptr<sim::Machine>& machine = scratch.machine = [] {
    std::string root =
        (std::filesystem::temp_directory_path() / ("fabkit-bench-sim-" + std::to_string(getpid()))).string() + "/";
    scratch.root = root;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::ofstream(root + "Station.ini") << "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-11\nDriver=Miniport\n";
    sim::Machine::Options o;
    o.root = root;
    o.vendorFactories = {sim::MakeControllerModel};
    std::string error;
    auto m = sim::Machine::Load(o, &error);
    if (!m) std::fprintf(stderr, "machine: %s\n", error.c_str());
    return m;
  }();
  return *machine;
}

sim::NvmeSqe Command(uint8_t op, uint32_t nsid, uint32_t cdw10) {
  sim::NvmeSqe c;
  c.dw[0] = op;
  c.dw[1] = nsid;
  c.dw[10] = cdw10;
  return c;
}

// One record buffer, in and out, as the station sends it.
struct Record {
  std::vector<uint8_t> bytes;
  Record(const sim::NvmeSqe& c, uint32_t length, bool io = false) : bytes(kHeader + length + 1, 0) {
    sim::PutLe32(bytes.data(), 28);
    std::memcpy(bytes.data() + 4, "NvmeMini", 8);
    sim::PutLe32(bytes.data() + 12, 60);
    sim::PutLe32(bytes.data() + 16, 0xE0002000);
    sim::PutLe32(bytes.data() + 24, length + 125);
    std::memcpy(bytes.data() + 52, c.dw, 64);
    sim::PutLe32(bytes.data() + 132, (c.Opcode() & 1) ? 1 : 2);
    sim::PutLe32(bytes.data() + 136, io ? 1 : 0);
    sim::PutLe32(bytes.data() + 140, length);
  }
  plat::ControlRequest Request(const plat::CancelToken* never) {
    plat::ControlRequest r;
    r.code = plat::IOCTL_SCSI_MINIPORT;
    r.in = r.out = bytes.data();
    r.inSize = r.outSize = uint32_t(bytes.size());
    r.cancel = never;
    return r;
  }
};

void Direct(benchmark::State& state, sim::NvmeQueue q, const sim::NvmeSqe& c, uint32_t length) {
  sim::NvmeDrive* d = TheMachine().DriveInSlot(0);
  std::vector<uint8_t> data(length);
  for (auto _ : state) {
    sim::NvmeOutcome o = d->Execute(q, c, data.data(), length, sim::ExecContext{});
    benchmark::DoNotOptimize(o);
  }
}

void ThroughMachine(benchmark::State& state, const sim::NvmeSqe& c, uint32_t length, bool io) {
  sim::Machine& m = TheMachine();
  int64_t h = 0;
  if (m.Open("\\\\.\\Scsi1:", &h)) {
    state.SkipWithError("no drive");
    return;
  }
  static const plat::CancelToken never;
  Record rec(c, length, io);
  plat::ControlRequest r = rec.Request(&never);
  for (auto _ : state) {
    uint32_t returned = 0;
    uint32_t e = m.Control(h, r, &returned);
    benchmark::DoNotOptimize(e);
  }
  m.Close(h);
}

const sim::NvmeSqe kIdentify = Command(0x06, 0, 1);
const sim::NvmeSqe kSmart = Command(0x02, 0xFFFFFFFF, 127u << 16 | 2);

void BM_Identify_Drive(benchmark::State& s) { Direct(s, sim::NvmeQueue::Admin, kIdentify, 4096); }
void BM_Identify_Machine(benchmark::State& s) { ThroughMachine(s, kIdentify, 4096, false); }
void BM_Smart_Drive(benchmark::State& s) { Direct(s, sim::NvmeQueue::Admin, kSmart, 512); }
void BM_Smart_Machine(benchmark::State& s) { ThroughMachine(s, kSmart, 512, false); }
BENCHMARK(BM_Identify_Drive);
BENCHMARK(BM_Identify_Machine);
BENCHMARK(BM_Smart_Drive);
BENCHMARK(BM_Smart_Machine);

// Twelve threads, each writing 64 KiB blocks to its own drive through the machine; the time per
// write should not grow with the number of drives written at once.
void BM_Write64K_PerDrive(benchmark::State& state) {
  sim::Machine& m = TheMachine();
  int slot = state.thread_index();
  int64_t h = 0;
  if (m.Open("\\\\.\\Scsi" + std::to_string(1 + slot) + ":", &h)) {
    state.SkipWithError("no drive");
    return;
  }
  static const plat::CancelToken never;
  uint32_t lba = 0;
  for (auto _ : state) {
    sim::NvmeSqe c = Command(0x01, 1, lba);
    c.dw[12] = 127;  // 128 blocks
    Record rec(c, 128 * 512, true);
    std::memset(rec.bytes.data() + kHeader, int(lba & 0xFF), 128 * 512);
    plat::ControlRequest r = rec.Request(&never);
    uint32_t returned = 0;
    benchmark::DoNotOptimize(m.Control(h, r, &returned));
    lba = (lba + 128) % (1u << 20);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 128 * 512);
  m.Close(h);
}
BENCHMARK(BM_Write64K_PerDrive)->Threads(1)->Threads(12)->UseRealTime();

// Twelve threads, each changing its own drive's saved state (Set Features) through the machine:
// a change must not cost a file write on the request path, nor wait for another drive's save.
void BM_StateChange_PerDrive(benchmark::State& state) {
  sim::Machine& m = TheMachine();
  int slot = state.thread_index();
  int64_t h = 0;
  if (m.Open("\\\\.\\Scsi" + std::to_string(1 + slot) + ":", &h)) {
    state.SkipWithError("no drive");
    return;
  }
  static const plat::CancelToken never;
  uint32_t value = 0;
  for (auto _ : state) {
    sim::NvmeSqe c = Command(0x09, 0, 0x06);
    c.dw[11] = ++value & 1;
    Record rec(c, 0);
    plat::ControlRequest r = rec.Request(&never);
    uint32_t returned = 0;
    benchmark::DoNotOptimize(m.Control(h, r, &returned));
  }
  m.Close(h);
}
BENCHMARK(BM_StateChange_PerDrive)->Threads(1)->Threads(12)->UseRealTime();

}  // namespace
