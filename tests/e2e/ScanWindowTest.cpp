// The drive scan through the real main window: the drives are asked side by side while the
// window keeps answering (its timers run), and what the operator clicks meanwhile (Start, a
// rescan, Power Off, closing) is refused plainly instead of working on half-filled tables. A
// drive that hangs at the scan costs the scan its time-outs, is left out and shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/StationFixture.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "platform/os/Debug.h"
#include "platform/ui/ExtCtrls.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Logged(const std::string& text) {
  const std::vector<std::string> lines = plat::RecentDebugLines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class ScanWindow : public apptest::Station {
 protected:
  // A timer of the test's own that ticks every 20 ms and, on its first tick during a scan,
  // does what an operator's clicks would.
  void StartTicking(std::function<void()> firstTickWhileScanning) {
    timer_ = std::make_unique<TTimer>(nullptr);
    timer_->SetInterval(20);
    timer_->OnTimer = [this, act = std::move(firstTickWhileScanning)](TObject*) {
      ++ticks_;
      if (!DriveScanInProgress()) return;
      if (ticksWhileScanning_++ == 0 && act) act();
    };
    timer_->SetEnabled(true);
  }
  std::unique_ptr<TTimer> timer_;
  int ticks_ = 0, ticksWhileScanning_ = 0;
};

TEST_F(ScanWindow, ADriveHungAtTheScanLeavesTheWindowAnsweringAndIsShownLeftOut) {
  // Slot 1's drive never answers its first Identify (the scan's time-out ends it) and fails
  // every later one; slot 3 is empty.
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=PCIe\nSlots=4\nPopulated=0-2\nDriver=Miniport\nSystemLetter=C\n\n"
             "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n"
             "[Slot1]\nFault1 = admin:06 hang times=1\nFault2 = admin:06 status=0/06\n");
  plat::ClearRecentDebugLines();
  bool rescanned = true, closable = true;
  StartTicking([&] {
    rescanned = form_->RescanDrives();
    form_->FormCloseQuery(form_, closable);
  });
  const auto start = Clock::now();
  TMainForm* f = StartWindow();
  const auto took = Clock::now() - start;
  timer_->SetEnabled(false);
  ASSERT_EQ(f->FirstShowDone, 1);
  EXPECT_GT(ticksWhileScanning_, 20) << "the window's timers stood still during the scan";
  EXPECT_FALSE(rescanned);
  EXPECT_FALSE(closable);
  EXPECT_TRUE(Logged("Fixture action refused: a run, a drive scan or another fixture action is in progress"));
  // Bounded: the hung Identify ends at the scan's 10 s time-out, the other drives answer meanwhile.
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_EQ(SelectedPortMask, 0x5u);
  EXPECT_EQ(UnansweredPortMask, 0x2u);
  EXPECT_TRUE(Logged("Scan: PhysicalDrive2 did not answer Identify; left out"));
  EXPECT_EQ(f->Ports[1].LB_DeviceStatus->Caption(), "No Answer: the drive in the slot did not answer at the scan");
  EXPECT_EQ(f->Ports[1].LB_DeviceMode->Caption(), "No Answer");
  EXPECT_EQ(f->Ports[3].LB_DeviceStatus->Caption(), "");
  EXPECT_NE(f->Ports[2].LB_Device->Caption().find("SN:SIM"), std::string::npos);
}

TEST_F(ScanWindow, StartAndPowerOffDuringARescanAreRefusedAndTheTablesComeOutWhole) {
  // Every command of slot 1's drive takes 300 ms: a rescan lasts seconds.
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=PCIe\nSlots=4\nPopulated=0-2\nDriver=Miniport\nSystemLetter=C\n\n"
             "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n"
             "[Slot1]\nFault1 = any delay=300\n");
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  plat::ClearRecentDebugLines();
  bool poweredOff = true;
  StartTicking([&] {
    f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
    poweredOff = f->RunFixtureAction(&BTN_PowerOffClick);
  });
  EXPECT_TRUE(f->RescanDrives());
  timer_->SetEnabled(false);
  EXPECT_GT(ticksWhileScanning_, 5);
  EXPECT_TRUE(Logged("Start refused: the drive scan is in progress"));
  EXPECT_FALSE(poweredOff);
  EXPECT_FALSE(f->RunInProgress());
  for (InitZyrDiskThread* w : f->Workers) EXPECT_EQ(w, nullptr);
  EXPECT_EQ(SelectedPortMask, 0x7u);
  EXPECT_EQ(CountAttachedPorts(), 3);
  EXPECT_EQ(UnansweredPortMask, 0u);
}

}  // namespace
