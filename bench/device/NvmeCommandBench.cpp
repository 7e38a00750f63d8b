// Host-side cost of one NVMe admin command through the whole stack (record build, control
// request through the storage layer, simulated drive) against a direct call into the same
// simulated drive. Goal: the stack costs at most twice the direct call. Records are the
// thread's reusable ones, as the station's own commands take them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "device/AspiLib.h"
#include "device/QN4812.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "platform/storage/StorageBackend.h"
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

void Direct(benchmark::State& state, uint8_t opcode, uint32_t cdw10, uint32_t length) {
  sim::NvmeDrive drive(OneDrive());
  std::string err;
  drive.Open("", &err);
  std::vector<uint8_t> data(length);
  for (auto _ : state) {
    sim::NvmeSqe sqe;
    sqe.dw[0] = opcode;
    sqe.dw[1] = opcode == 0x02 ? 0xFFFFFFFF : 0;
    sqe.dw[10] = cdw10;
    sim::NvmeOutcome o = drive.Execute(sim::NvmeQueue::Admin, sqe, data.data(), length, sim::ExecContext{});
    benchmark::DoNotOptimize(o);
  }
}

// The machines of the stack benchmarks, one drive each: the PCIe fixture (both drivers, two
// lists) and the USB bridge tester. Only one machine is up at a time; benchmarks run in
// registration order, so each switch happens once.
enum class Path { Miniport, Inbox, Bridge };

StorageDevice* StackDrive(Path path) {
  static std::string root;
  static bool bridgeMachine = false;
  static AspiLib* lists[3] = {};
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

void Stack(benchmark::State& state, Path path, bool keepOpen, uint8_t opcode, uint32_t cdw10,
           uint32_t length) {
  StorageDevice* d = StackDrive(path);
  if (!d) {
    state.SkipWithError(("no drive: " + plat::StorageBackendError()).c_str());
    return;
  }
  if (keepOpen) {
    if (path == Path::Miniport) d->OpenScsiPortOfDevice();
    else d->Open(true);
  }
  for (auto _ : state) {
    NvmeCommandRecord rec(length);
    NvmeCommand& c = rec.Record()->command;
    c.SetOpcode(opcode).SetNsid(opcode == 0x02 ? 0xFFFFFFFF : 0).SetCdw(10, cdw10);
    const bool ok = d->SendNvmeCommand(rec.Record(), length, 0, true, true);
    benchmark::DoNotOptimize(ok);
  }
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

void DeviceLayerOnly(benchmark::State& state, uint8_t opcode, uint32_t cdw10, uint32_t length) {
  NullBackend null;
  plat::UseStorageBackend(&null);
  {
    StorageDevice d;  // never probed: the miniport path
    d.OpenScsiPort(1);
    for (auto _ : state) {
      NvmeCommandRecord rec(length);
      rec.Record()->command.SetOpcode(opcode).SetCdw(10, cdw10);
      const bool ok = d.SendNvmeCommand(rec.Record(), length, 0, true, true);
      benchmark::DoNotOptimize(ok);
    }
    d.Close();
  }
  plat::UseStorageBackend(nullptr);
}

constexpr uint32_t kSmart = (127u << 16) | 2;

void BM_Identify_DeviceLayerOnly(benchmark::State& s) { DeviceLayerOnly(s, 0x06, 1, 4096); }
BENCHMARK(BM_Identify_DeviceLayerOnly);

void BM_Identify_Direct(benchmark::State& s) { Direct(s, 0x06, 1, 4096); }
void BM_Identify_Miniport_Open(benchmark::State& s) { Stack(s, Path::Miniport, true, 0x06, 1, 4096); }
void BM_Identify_Miniport_PerCommandOpen(benchmark::State& s) {
  Stack(s, Path::Miniport, false, 0x06, 1, 4096);
}
void BM_Identify_Inbox_Open(benchmark::State& s) { Stack(s, Path::Inbox, true, 0x06, 1, 4096); }
void BM_Smart_Direct(benchmark::State& s) { Direct(s, 0x02, kSmart, 512); }
void BM_Smart_Miniport_Open(benchmark::State& s) { Stack(s, Path::Miniport, true, 0x02, kSmart, 512); }
// The bridge tunnel: command block, data phase and status block, three requests per command.
void BM_Identify_Bridge_Open(benchmark::State& s) { Stack(s, Path::Bridge, true, 0x06, 1, 4096); }
void BM_Smart_Bridge_Open(benchmark::State& s) { Stack(s, Path::Bridge, true, 0x02, kSmart, 512); }

BENCHMARK(BM_Identify_Direct);
BENCHMARK(BM_Identify_Miniport_Open);
BENCHMARK(BM_Identify_Miniport_PerCommandOpen);
BENCHMARK(BM_Identify_Inbox_Open);
BENCHMARK(BM_Smart_Direct);
BENCHMARK(BM_Smart_Miniport_Open);
BENCHMARK(BM_Identify_Bridge_Open);
BENCHMARK(BM_Smart_Bridge_Open);

}  // namespace
