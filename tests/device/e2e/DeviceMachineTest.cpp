// The drive scan and the NVMe command classes on the simulated machine: the default PCIe
// fixture with 12 drives through the maker's miniport, the same fixture through the inbox
// driver, the USB bridge tester, and drives with injected faults.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "device/AspiLib.h"
#include "device/QN4812.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "support/TestSupport.h"

namespace {

// A machine root with its own Station.ini; the backend is loaded on first use and released
// (state saved) at the end.
class Machine {
 public:
  // Order matters: a backend left from an earlier test is released first so that it cannot serve
  // this machine, and Station.ini is written before the root is set, so it is there when the
  // backend is loaded.
  explicit Machine(const std::string& stationIni) : root_("device-e2e") {
    plat::ReleaseStorageBackend();
    root_.Write("Station.ini", stationIni);
    plat::SetProgramFolder((fktest::SourceDir() / "kit").string() + "/");
    plat::SetMachineRoot(root_.str());
  }
  // The destructor body runs before root_ is destroyed, so the scratch folder still exists when
  // the backend saves its state.
  ~Machine() { plat::ReleaseStorageBackend(); }
  bool Up() const { return plat::ActiveStorageBackend() != nullptr; }

 private:
  fktest::ScratchDir root_;
};

// Text in extra lands directly after the [Defaults] section. Settings for one slot must therefore
// open their own section, as the fault tests do with "[Slot0]"; bare keys would become defaults.
std::string Station(const std::string& fixture, const std::string& driver, const std::string& extra = "") {
  return "[Machine]\nFixture=" + fixture + "\nSlots=12\nPopulated=0-11\nDriver=" + driver +
         "\nSystemLetter=C\n\n[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\n"
         "Capacity=512GB\n" + extra;
}

// The driver text configures the simulated machine and inbox tells ScanMainList which way to scan,
// so the two have to agree within a row.
struct Case {
  const char* name;
  const char* fixture;
  const char* driver;
  bool inbox;
  uint32_t flags;
};

const Case kCases[] = {
    {"PcieMiniport", "PCIe", "Miniport", false, tflag::kNvmeMini | tflag::kPhysicalDrive},
    {"PcieInbox", "PCIe", "Inbox", true, tflag::kInbox | tflag::kPhysicalDrive},
    {"UsbBridge", "UsbBridge", "Miniport", false,
     tflag::kBridgeTunnel | tflag::kInquiry | tflag::kPhysicalDrive},
};

class StationScan : public ::testing::TestWithParam<Case> {};

TEST_P(StationScan, FindsTwelveDrivesWithTransportIdentityAndLocation) {
  const Case& c = GetParam();
  Machine m(Station(c.fixture, c.driver));
  ASSERT_TRUE(m.Up()) << plat::StorageBackendError();
  AspiLib list;
  ScanMainList(list, c.inbox);

  int drives = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    StorageDevice* d = list.GetDevice(i);
    // Skips the system disk and entries without a command transport: masking out kPhysicalDrive
    // and kVolume leaves 0 for an entry that has no other flag.
    if (d->IsSystemDisk() || !(d->GetTransportFlags() & ~(tflag::kPhysicalDrive | tflag::kVolume)))
      continue;
    SCOPED_TRACE(d->ShortName());
    EXPECT_EQ(d->GetTransportFlags(), c.flags);
    EXPECT_EQ(std::string(d->ModelNumber()).substr(0, 24), "QN4817LV NVMe SSD 512GB ");
    EXPECT_NE(d->SerialNumber()[0], 0);
    EXPECT_GT(d->GetCapacity(), 0u);
    if (c.flags & tflag::kBridgeTunnel) {
      EXPECT_EQ(d->UsbInfo().behindBridgeHub, 1);
      EXPECT_NE(d->UsbInfo().port, 0u);
    } else {
      // The upper 16 bits hold the PCI bus. drives counts the ones already accepted, so the list
      // must follow slot order: the first is on bus 3, the twelfth on bus 14.
      EXPECT_EQ(d->GetLocation() >> 16, uint32_t(3 + drives)) << "PCI bus 3 + slot";
    }
    ++drives;
  }
  EXPECT_EQ(drives, 12);
}

TEST_P(StationScan, IdentifyAndSmartRoundTripOnEveryDrive) {
  const Case& c = GetParam();
  Machine m(Station(c.fixture, c.driver));
  ASSERT_TRUE(m.Up()) << plat::StorageBackendError();
  AspiLib list;
  ScanMainList(list, c.inbox);
  int checked = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    StorageDevice* d = list.GetDevice(i);
    if (!(d->GetTransportFlags() & (tflag::kNvmeMini | tflag::kInbox | tflag::kBridgeTunnel))) continue;
    SCOPED_TRACE(d->ShortName());
    uint8_t id[4096] = {};
    ASSERT_TRUE(d->NvmeIdentify(id, 0, true));
    // Identify data holds the 20-byte serial number at offset 4, blanks included.
    EXPECT_EQ(std::memcmp(id + 4, d->SerialNumber(), 20), 0);

    NvmeRecordBuffer rec(512);
    NvmeCommand& cmd = rec.Record()->command;
    cmd.SetOpcode(nvme_op::kGetLogPage).SetNsid(0xFFFFFFFF).SetCdw(10, (127u << 16) | 2);
    ASSERT_TRUE(d->SendNvmeCommand(rec.Record(), 512, 0, true, true));
    // SendNvmeCommand tells whether the command went through; the drive's own verdict is in the
    // completion, so it is decoded and checked as well.
    EXPECT_TRUE(ResultOf(true, rec.Record()->completion).AdminSuccess());
    ++checked;
  }
  EXPECT_EQ(checked, 12);
}

TEST_P(StationScan, TwelvePortObjectsAttachInListOrder) {
  const Case& c = GetParam();
  Machine m(Station(c.fixture, c.driver));
  ASSERT_TRUE(m.Up()) << plat::StorageBackendError();
  AspiLib list;
  ScanMainList(list, c.inbox);
  QN4817LV ports[12];
  int next = 0;
  // next moves on only after a successful Attach. A refused list entry, such as one that is not a
  // matching drive, leaves the same object to be tried on the next entry.
  for (int i = 0; i < list.GetCount() && next < 12; ++i)
    if (ports[next].Attach(list.GetDevice(i))) ++next;
  // Fatal, because the loop below calls through Device() on all twelve objects.
  ASSERT_EQ(next, 12);
  for (auto& p : ports) {
    char serial[32] = {};
    p.GetSerialNumber(serial, sizeof serial);
    EXPECT_STREQ(serial, p.Device()->SerialNumber());
    EXPECT_GT(p.NamespaceSize(), 0u);
    EXPECT_NE(p.GetLocationId(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, StationScan, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Looks for the miniport flag alone, so it returns null on an inbox or bridge station; callers
// check for that.
StorageDevice* FirstDrive(AspiLib& list) {
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetDevice(i)->GetTransportFlags() & tflag::kNvmeMini) return list.GetDevice(i);
  return nullptr;
}

TEST(StationFaults, InjectedStatusFailsTheCommandWithItsCode) {
  // The fault hits admin opcode 02, Get Log Page, with type 0 and code 0B, the values read back
  // below. Identify stays unharmed, so the scan still finds the drive.
  Machine m(Station("PCIe", "Miniport", "\n[Slot0]\nFault1 = admin:02 status=0/0B\n"));
  ASSERT_TRUE(m.Up()) << plat::StorageBackendError();
  AspiLib list;
  ScanMainList(list, false);
  StorageDevice* d = FirstDrive(list);
  ASSERT_NE(d, nullptr);
  // The older class keeps the device it was offered even when the signature check fails,
  // so the command path can be judged on its own.
  QN4812LV obj;
  obj.Attach(d);
  ASSERT_EQ(obj.Device(), d);
  uint32_t dw[16] = {};
  dw[0] = nvme_op::kGetLogPage;
  dw[1] = 0xFFFFFFFF;
  dw[10] = (127u << 16) | 2;
  uint8_t log[512];
  EXPECT_EQ(obj.SendFullCommand(log, sizeof log, dw, true), kFullErrorStatus);
  EXPECT_EQ(obj.GetStatusCode(), 0x0B);
  EXPECT_EQ(obj.GetStatusType(), 0);
}

TEST(StationFaults, StatusOnIdentifyAndAnUnansweredDriveThatIsCancelled) {
  // With after=1 the first Identify passes, which the scan uses up, and the next one fails. Slot 1
  // hangs on Get Log Page alone, so the scan can finish before the cancel is tried.
  Machine m(Station("PCIe", "Miniport",
                    "\n[Slot0]\nFault1 = admin:06 status=0/0B after=1\n"
                    "\n[Slot1]\nFault1 = admin:02 hang\n"));
  ASSERT_TRUE(m.Up()) << plat::StorageBackendError();
  AspiLib list;
  ScanMainList(list, false);
  StorageDevice* first = nullptr;
  StorageDevice* second = nullptr;
  for (int i = 0; i < list.GetCount(); ++i) {
    StorageDevice* d = list.GetDevice(i);
    if (!(d->GetTransportFlags() & tflag::kNvmeMini)) continue;
    if (!first) first = d;
    else if (!second) second = d;
  }
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  uint8_t id[4096];
  EXPECT_FALSE(first->NvmeIdentify(id, 0, true)) << "the second Identify carries status 0B";

  plat::CancelToken token;
  second->SetCancelToken(&token);
  std::thread canceller([&] { token.Cancel(); });
  NvmeRecordBuffer rec(512);
  rec.Record()->command.SetOpcode(nvme_op::kGetLogPage).SetNsid(0xFFFFFFFF).SetCdw(10, (127u << 16) | 2);
  EXPECT_FALSE(second->SendNvmeCommand(rec.Record(), 512, 0, true, true));
  canceller.join();
  EXPECT_EQ(second->LastError(), plat::kErrorOperationAborted);
  // token is declared after list and so is destroyed first; the device must not keep a pointer to
  // it.
  second->SetCancelToken(nullptr);
}

}  // namespace
