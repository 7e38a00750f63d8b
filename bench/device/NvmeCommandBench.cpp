// Host-side cost of one NVMe command through the whole stack (record build, control request
// through the storage layer, simulated drive) against a direct call into the same simulated
// drive. Records are the thread's reusable ones, as the station's own commands take them.
// Goal: with the port opened per command, as most of the station's commands are sent, the
// stack costs at most twice the direct call, for Identify, SMART and a 16 KiB read; measured
// as the thread's processor time, the two alternating, the median of the rounds' ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "device/AspiLib.h"
#include "device/QN4812.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "platform/storage/StorageBackend.h"
#include "sim/controller/ControllerModel.h"
#include "sim/drive/NvmeDrive.h"

namespace {

sim::DriveConfig OneDrive() {
  sim::DriveConfig c;
  c.id = "Slot00";
  c.model = "QN4817LV NVMe SSD 512GB";
  c.serial = "BENCH0000000000001";
  c.firmware = "SIM10000";
  c.blocks = 1000215216;
  return c;
}

// One command kind: Identify and SMART on the admin queue, the 16 KiB read on the I/O queue.
struct Kind {
  uint8_t opcode;
  uint32_t cdw10;
  uint32_t length;
  bool admin = true;
  uint32_t nsid() const { return admin ? (opcode == 0x02 ? 0xFFFFFFFF : 0) : 1; }
  uint32_t cdw12() const { return admin ? 0 : length / 512 - 1; }
};

void DirectOnce(sim::NvmeDrive& drive, const Kind& k, uint8_t* data) {
  sim::NvmeSqe sqe;
  sqe.dw[0] = k.opcode;
  sqe.dw[1] = k.nsid();
  sqe.dw[10] = k.cdw10;
  sqe.dw[12] = k.cdw12();
  sim::NvmeOutcome o =
      drive.Execute(k.admin ? sim::NvmeQueue::Admin : sim::NvmeQueue::Io, sqe, data, k.length, sim::ExecContext{});
  benchmark::DoNotOptimize(o);
}

// The drive as the machine builds it, its controller model behind it: the same work the stack
// reaches at the bottom (the model adds to Identify what the running firmware reports).
sim::NvmeDrive& DirectDrive() {
  static sim::NvmeDrive* drive = [] {
    auto* d = new sim::NvmeDrive(OneDrive());
    d->SetVendorHandler(sim::MakeControllerModel(*d, d->Config()));
    std::string err;
    d->Open("", &err);
    return d;
  }();
  return *drive;
}

void Direct(benchmark::State& state, const Kind& k) {
  std::vector<uint8_t> data(k.length);
  for (auto _ : state) DirectOnce(DirectDrive(), k, data.data());
}

// The machines of the stack benchmarks, one drive each: the PCIe fixture (both drivers, two
// lists) and the USB bridge tester. Only one machine is up at a time; benchmarks run in
// registration order, so each switch happens once.
enum class Path { Miniport, Inbox, Bridge };

// The machine folder of the stack benchmarks and the device lists on it.
struct ScratchRoot {
  std::string path;
  AspiLib* lists[3] = {};
};
ScratchRoot g_scratch;

// Before the program ends (the machine's library is still whole then): the machine and its folder go.
void ReleaseStackDrives() {
  for (AspiLib*& l : g_scratch.lists) {
    delete l;
    l = nullptr;
  }
  plat::ReleaseStorageBackend();
  if (!g_scratch.path.empty()) std::filesystem::remove_all(g_scratch.path);
  g_scratch.path.clear();
}

StorageDevice* StackDrive(Path path) {
  static std::string& root = g_scratch.path;
  static bool bridgeMachine = false;
  static AspiLib* (&lists)[3] = g_scratch.lists;
  const bool wantBridge = path == Path::Bridge;
  if (root.empty() || bridgeMachine != wantBridge) {
    for (AspiLib*& l : lists) {
      delete l;
      l = nullptr;
    }
    plat::ReleaseStorageBackend();
    if (!root.empty()) std::filesystem::remove_all(root);
    const std::string tag = std::to_string(getpid()) + (wantBridge ? "-bridge" : "");
    root = (std::filesystem::temp_directory_path() / ("fabkit-bench-device-" + tag)).string() + "/";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::ofstream(root + "Station.ini") << "[Machine]\nFixture=" << (wantBridge ? "UsbBridge" : "PCIe")
                                        << "\nSlots=1\nPopulated=0\nDriver="
                                        << (wantBridge ? "Miniport" : "Both")
                                        << "\nSystemLetter=C\n[Defaults]\nCapacity=512GB\n";
    plat::SetMachineRoot(root);
    bridgeMachine = wantBridge;
  }
  AspiLib*& list = lists[int(path)];
  if (!list) {
    list = new AspiLib;
    ScanMainList(*list, path == Path::Inbox);
  }
  const uint32_t nvme = tflag::kNvmeMini | tflag::kInbox | tflag::kBridgeTunnel;
  for (int i = 0; i < list->GetCount(); ++i) {
    StorageDevice* d = list->GetDevice(i);
    if (d->GetTransportFlags() & nvme) return d;
  }
  return nullptr;
}

bool StackOnce(StorageDevice* d, const Kind& k) {
  NvmeCommandRecord rec(k.length);
  NvmeCommand& c = rec.Record()->command;
  c.SetOpcode(k.opcode).SetNsid(k.nsid()).SetCdw(10, k.cdw10).SetCdw(12, k.cdw12());
  const bool ok = d->SendNvmeCommand(rec.Record(), k.length, 0, k.admin, true);
  benchmark::DoNotOptimize(ok);
  return ok;
}

void Stack(benchmark::State& state, Path path, bool keepOpen, const Kind& k) {
  StorageDevice* d = StackDrive(path);
  if (!d) {
    state.SkipWithError(("no drive: " + plat::StorageBackendError()).c_str());
    return;
  }
  if (keepOpen) {
    if (path == Path::Miniport) d->OpenScsiPortOfDevice();
    else d->Open(true);
  }
  for (auto _ : state) StackOnce(d, k);
  if (keepOpen) d->Close();
}

// A backend that answers every request at once: the device layer's own share of the cost.
class NullBackend : public plat::StorageBackend {
 public:
  uint32_t Open(const std::string&, int64_t* h) override { *h = 1; return 0; }
  uint32_t Close(int64_t) override { return 0; }
  uint32_t Control(int64_t, const plat::ControlRequest& r, uint32_t* returned) override {
    *returned = r.outSize;
    return 0;
  }
  std::vector<plat::DevNode> ListDevices(plat::DeviceClass) override { return {}; }
  plat::DevNode Parent(plat::DevNode) override { return 0; }
  std::vector<plat::DevNode> Children(plat::DevNode) override { return {}; }
  bool Text(plat::DevNode, plat::DeviceText, std::string*) override { return false; }
  bool Value(plat::DevNode, plat::DeviceValue, uint32_t*) override { return false; }
  bool UsbStringDescriptor(plat::DevNode, uint8_t, uint16_t, std::vector<uint8_t>*) override { return false; }
  uint32_t LogicalDriveMask() override { return 0; }
  std::string SystemFolder() override { return ""; }
};

void DeviceLayerOnly(benchmark::State& state, const Kind& k) {
  NullBackend null;
  plat::UseStorageBackend(&null);
  {
    StorageDevice d;  // never probed: the miniport path
    d.OpenScsiPort(1);
    for (auto _ : state) {
      NvmeCommandRecord rec(k.length);
      rec.Record()->command.SetOpcode(k.opcode).SetCdw(10, k.cdw10);
      const bool ok = d.SendNvmeCommand(rec.Record(), k.length, 0, true, true);
      benchmark::DoNotOptimize(ok);
    }
    d.Close();
  }
  plat::UseStorageBackend(nullptr);
}

constexpr uint32_t kSmart = (127u << 16) | 2;
const Kind kIdentify{0x06, 1, 4096};
const Kind kSmartLog{0x02, kSmart, 512};
const Kind kRead16K{0x02, 0, 16384, false};

void BM_Identify_DeviceLayerOnly(benchmark::State& s) { DeviceLayerOnly(s, kIdentify); }
BENCHMARK(BM_Identify_DeviceLayerOnly);

void BM_Identify_Direct(benchmark::State& s) { Direct(s, kIdentify); }
void BM_Identify_Miniport_Open(benchmark::State& s) { Stack(s, Path::Miniport, true, kIdentify); }
void BM_Identify_Miniport_PerCommandOpen(benchmark::State& s) { Stack(s, Path::Miniport, false, kIdentify); }
void BM_Identify_Inbox_Open(benchmark::State& s) { Stack(s, Path::Inbox, true, kIdentify); }
void BM_Smart_Direct(benchmark::State& s) { Direct(s, kSmartLog); }
void BM_Smart_Miniport_Open(benchmark::State& s) { Stack(s, Path::Miniport, true, kSmartLog); }
void BM_Smart_Miniport_PerCommandOpen(benchmark::State& s) { Stack(s, Path::Miniport, false, kSmartLog); }
void BM_Read16K_Direct(benchmark::State& s) { Direct(s, kRead16K); }
void BM_Read16K_Miniport_PerCommandOpen(benchmark::State& s) { Stack(s, Path::Miniport, false, kRead16K); }
// The bridge tunnel: command block, data phase and status block, three requests per command.
void BM_Identify_Bridge_Open(benchmark::State& s) { Stack(s, Path::Bridge, true, kIdentify); }
void BM_Smart_Bridge_Open(benchmark::State& s) { Stack(s, Path::Bridge, true, kSmartLog); }

BENCHMARK(BM_Identify_Direct);
BENCHMARK(BM_Identify_Miniport_Open);
BENCHMARK(BM_Identify_Miniport_PerCommandOpen);
BENCHMARK(BM_Identify_Inbox_Open);
BENCHMARK(BM_Smart_Direct);
BENCHMARK(BM_Smart_Miniport_Open);
BENCHMARK(BM_Smart_Miniport_PerCommandOpen);
BENCHMARK(BM_Read16K_Direct);
BENCHMARK(BM_Read16K_Miniport_PerCommandOpen);
BENCHMARK(BM_Identify_Bridge_Open);
BENCHMARK(BM_Smart_Bridge_Open);

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The stack with the port opened per command over the direct call, alternating in rounds.
double StackOverDirect(const Kind& k) {
  StorageDevice* d = StackDrive(Path::Miniport);
  if (!d || !StackOnce(d, k)) return -1;
  std::vector<uint8_t> data(k.length);
  constexpr int kCommands = 20000;
  std::vector<double> ratios;
  for (int round = 0; round < 15; ++round) {
    double direct = 0, stack = 0;
    for (int half = 0; half < 2; ++half) {
      const bool directFirst = round % 2 == 0;
      const double t0 = ThreadSeconds();
      if ((half == 0) == directFirst)
        for (int i = 0; i < kCommands; ++i) DirectOnce(DirectDrive(), k, data.data());
      else
        for (int i = 0; i < kCommands; ++i) StackOnce(d, k);
      ((half == 0) == directFirst ? direct : stack) = ThreadSeconds() - t0;
    }
    ratios.push_back(stack / direct);
  }
  std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n");
  for (const auto& [name, kind] : {std::pair{"Identify", kIdentify}, {"SMART", kSmartLog}, {"16 KiB read", kRead16K}}) {
    const double r = StackOverDirect(kind);
    std::printf("GOAL (b) %s through the stack, port opened per command / direct call: %.2f (goal <= 2): %s\n", name,
                r, r > 0 && r <= 2 ? "met" : "NOT met");
  }
  ReleaseStackDrives();
  return 0;
}
