// The one-slot power boards of the simulated machine: numbered before the drives, answering
// INQUIRY as boards and switching their drive's power, with the slot's SCSI faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimRequests.h"
#include "sim/host/Machine.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

using simtest::OpenOrDie;
using simtest::Scsi;

class PowerBoardTest : public ::testing::Test {
 protected:
  fktest::ScratchDir root{"boards"};
  std::unique_ptr<Machine> m;

  // Writes Station.ini with drives in slots 0 and 3 and appends the caller's text, so a test can
  // add sections of its own, such as a [Slot3] with a fault, before the machine is built.
  void Load(const std::string& slots) {
    root.Write("Station.ini", "[Machine]\nFixture=OneSlot\nSlots=13\nPopulated=0,3\n" + slots);
    Machine::Options o;
    o.root = root.str();
    o.programFolder = (fktest::SourceDir() / "kit").string() + "/";
    std::string error;
    m = Machine::Load(o, &error);
    ASSERT_TRUE(m) << error;
  }
  // Joins three vendor bytes at offset 8 with eight product bytes at offset 16, which gives text
  // such as ZYR/QNPWR764. A disk that cannot be opened and an INQUIRY that fails return different
  // texts, so a test can tell them apart.
  std::string Inquiry(int disk) {
    const int64_t h = OpenOrDie(*m, "\\\\.\\PhysicalDrive" + std::to_string(disk));
    if (h <= 0) return "(no disk)";
    uint8_t d[36] = {};
    const simtest::ScsiReply r = Scsi(*m, h, {0x12, 0, 0, 0, 36, 0}, d, sizeof d, true);
    m->Close(h);
    if (r.error || r.status) return "(failed)";
    return std::string(reinterpret_cast<char*>(d) + 8, 3) + "/" + std::string(reinterpret_cast<char*>(d) + 16, 8);
  }
  // Sends the board's 12-byte power command; the tests pass state 0 for off and 1 for on.
  simtest::ScsiReply Power(int disk, uint8_t state, uint8_t sub = 0x52) {
    const int64_t h = OpenOrDie(*m, "\\\\.\\PhysicalDrive" + std::to_string(disk));
    EXPECT_GT(h, 0);
    uint8_t d[36] = {};
    simtest::ScsiReply r = Scsi(*m, h, {0xC0, sub, state, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x08}, d, sizeof d, true);
    m->Close(h);
    return r;
  }
  size_t Disks() { return m->ListDevices(plat::DeviceClass::DiskInterface).size(); }
};

TEST_F(PowerBoardTest, BoardsComeBeforeTheDrivesAndSwitchTheirPower) {
  Load("");
  // System disk, two boards, then the two drives.
  EXPECT_EQ(Inquiry(0).substr(0, 3), "ATA");
  EXPECT_NE(Inquiry(0), "ZYR/QNPWR764");
  EXPECT_EQ(Inquiry(1), "ZYR/QNPWR764");
  EXPECT_EQ(Inquiry(2), "ZYR/QNPWR764");
  EXPECT_EQ(Inquiry(3).substr(0, 3), "NVM");
  EXPECT_EQ(Inquiry(4).substr(0, 3), "NVM");
  ASSERT_EQ(Disks(), 5u);

  // Disks 1 and 2 are the boards of slots 0 and 3, disks 3 and 4 their drives, so switching
  // through disk 2 takes disk 4 away.
  ASSERT_EQ(Power(2, 0x00).status, 0);  // the board of slot 3
  EXPECT_FALSE(m->DriveInSlot(3)->Powered());
  EXPECT_TRUE(m->DriveInSlot(0)->Powered());
  EXPECT_EQ(Disks(), 4u) << "the drive left the bus";
  EXPECT_EQ(Inquiry(4), "(no disk)");
  EXPECT_EQ(Inquiry(2), "ZYR/QNPWR764") << "the board stays";
  ASSERT_EQ(Power(2, 0x01).status, 0);
  EXPECT_TRUE(m->DriveInSlot(3)->Powered());
  EXPECT_EQ(Disks(), 5u);
  // Off and on make two; the INQUIRY commands sent to the same board are not counted.
  EXPECT_EQ(m->BoardInSlot(3)->PowerCommands(), 2);
  EXPECT_EQ(m->BoardInSlot(0)->PowerCommands(), 0);
}

TEST_F(PowerBoardTest, AnUnknownStateOrSubcodeIsRefused) {
  Load("");
  // Status 2 is CHECK CONDITION. A refused command must also stay out of the board's count.
  EXPECT_EQ(Power(1, 0x02).status, 2);
  EXPECT_EQ(Power(1, 0x01, 0x53).status, 2);
  EXPECT_EQ(m->BoardInSlot(0)->PowerCommands(), 0);
}

TEST_F(PowerBoardTest, TheSlotsScsiFaultReachesItsBoard) {
  // The rule's status pair reaches the SCSI host as CHECK CONDITION with sense key 4, a hardware
  // error. It stands in [Slot3], so the board of slot 0 is not touched by it.
  Load("[Slot3]\nFault1 = scsi:C0 status=7/C1\n");
  const simtest::ScsiReply r = Power(2, 0x00);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.senseKey, 4);
  EXPECT_TRUE(m->DriveInSlot(3)->Powered()) << "the failed command switched nothing";
  EXPECT_EQ(Power(1, 0x00).status, 0) << "the other board works";
  EXPECT_FALSE(m->DriveInSlot(0)->Powered());
}

}  // namespace
}  // namespace sim
