/*
 * Drives a whole simulated station through the calls a station program makes: opening device
 * paths, sending control requests and walking the device tree. A test writes Station.ini into a
 * scratch root, loads a Machine from it and compares the replies with what the ini asked for,
 * faults included. The root outlives the Machine, so loading again shows what was kept on disk.
 * The bridge tests reuse the same fixture with a USB station and wrap NVMe commands in SCSI buffer
 * commands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "SimRequests.h"
#include "sim/host/Machine.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

using simtest::Cdb10;
using simtest::IdentifyCmd;
using simtest::Miniport;
using simtest::OpenOrDie;
using simtest::Scsi;

// Holds the scratch root and the machine loaded from it. The root is declared first, so it is
// destroyed last and the machine can still reach its folder while it shuts down.
class MachineTest : public ::testing::Test {
 protected:
  fktest::ScratchDir root{"machine"};
  std::unique_ptr<Machine> m;

  void Load(const std::string& station) {
    root.Write("Station.ini", station);
    Reload();
  }
  // The old machine must go before the new one loads, because a root in use is refused. The files
  // in the root stay, so the new machine starts from the state the old one left there.
  void Reload() {
    m.reset();
    Machine::Options o;
    o.root = root.str();
    o.programFolder = (fktest::SourceDir() / "kit").string() + "/";
    std::string error;
    m = Machine::Load(o, &error);
    ASSERT_TRUE(m) << error;
  }
  std::string Text(plat::DevNode n, plat::DeviceText t) {
    std::string s;
    m->Text(n, t, &s);
    return s;
  }
};

TEST_F(MachineTest, DefaultStationShowsTwelveDrivesAndTheSystemDisk) {
  std::string station;
  ASSERT_TRUE(ReadWholeFile((fktest::SourceDir() / "sim/machine/Station.ini").string(), &station));
  Load(station);
  auto disks = m->ListDevices(plat::DeviceClass::DiskInterface);
  ASSERT_EQ(disks.size(), 13u);
  EXPECT_EQ(m->LogicalDriveMask(), 1u << 2);
  EXPECT_EQ(m->SystemFolder(), "C:\\Windows");
  // Disk 5 is slot 4: its controller's location text tells bus 7.
  plat::DevNode parent = m->Parent(disks[5]);
  EXPECT_EQ(Text(parent, plat::DeviceText::LocationInfo), "PCI bus 7, device 0, function 0");
  EXPECT_FALSE(Text(parent, plat::DeviceText::Description).empty());
  // The interface path opens the disk that answers its own number.
  int64_t h = OpenOrDie(*m, Text(disks[5], plat::DeviceText::InterfacePath));
  ASSERT_GT(h, 0);
  uint8_t number[12] = {};
  plat::ControlRequest r;
  r.code = plat::IOCTL_STORAGE_GET_DEVICE_NUMBER;
  r.out = number;
  r.outSize = sizeof number;
  uint32_t returned = 0;
  ASSERT_EQ(m->Control(h, r, &returned), 0u);
  // The reply is three dwords: device type, device number, partition number. Offset 4 is therefore
  // the disk number.
  EXPECT_EQ(Le32(number + 4), 5u);
  m->Close(h);
  // The system volume cannot be locked; its disk is SATA.
  h = OpenOrDie(*m, "\\\\.\\C:");
  ASSERT_GT(h, 0);
  plat::ControlRequest lock;
  lock.code = plat::FSCTL_LOCK_VOLUME;
  EXPECT_EQ(m->Control(h, lock, &returned), plat::kErrorAccessDenied);
}

TEST_F(MachineTest, MiniportCarriesIdentifyAndControlRequests) {
  Load("[Machine]\nPopulated=0-1\n[Slot1]\nSerial=ABCD1234\n");
  // Disk 0 is the system disk, so the drive in slot 1 answers as port 2, and below as
  // PhysicalDrive2.
  int64_t port = OpenOrDie(*m, "\\\\.\\Scsi2:");
  ASSERT_GT(port, 0);
  std::vector<uint8_t> id(4096);
  auto rep = Miniport(*m, port, IdentifyCmd(true), id.data(), 4096);
  ASSERT_TRUE(rep.Ok()) << rep.error;
  // Identify Controller keeps the serial number in bytes 4 to 23, padded with blanks.
  EXPECT_EQ(PaddedText(id.data() + 4, 20), "ABCD1234");
  uint8_t loc[4] = {};
  ASSERT_TRUE(Miniport(*m, port, NvmeSqe{}, loc, 4, true, "ZyrCtrl ", 0xE0001C00).Ok());
  // Byte 2 is the bus and byte 0 the device and function, so 0 | 4 << 8 gives 0x0400.
  EXPECT_EQ(loc[0] | loc[2] << 8, 4 << 8);  // bus 4, device 0, function 0
  ASSERT_EQ(Miniport(*m, port, NvmeSqe{}, nullptr, 0, true, "ZyrCtrl ", 0xE0001C10).error, 0u);
  // After control code 0xE0001C10 the port still opens and takes requests, but Identify reports
  // not ready until 0xE0001C14 is sent.
  EXPECT_EQ(Miniport(*m, port, IdentifyCmd(true), id.data(), 4096).error, plat::kErrorNotReady);
  ASSERT_EQ(Miniport(*m, port, NvmeSqe{}, nullptr, 0, true, "ZyrCtrl ", 0xE0001C14).error, 0u);
  EXPECT_TRUE(Miniport(*m, port, IdentifyCmd(true), id.data(), 4096).Ok());
  // A physical drive handle does not take miniport requests.
  int64_t disk = OpenOrDie(*m, "\\\\.\\PhysicalDrive2");
  EXPECT_EQ(Miniport(*m, disk, IdentifyCmd(true), id.data(), 4096).error, plat::kErrorInvalidFunction);
  EXPECT_EQ(OpenOrDie(*m, "\\\\.\\Scsi9:"), -1);
}

// The drive answers in the record's own data area when the record is one buffer; a record in
// two buffers (the reply buffer only as large as the reply) gives the same answers.
TEST_F(MachineTest, MiniportRecordInOneBufferOrTwoGivesTheSameAnswer) {
  // The rule lets two Identify commands through and spoils the third. The count matters here: the
  // plain request below is the first, the two-buffer request the second, and the one that expects
  // a failure the third. An extra Identify in between would shift the fault.
  Load("[Machine]\nPopulated=0\n[Slot0]\nFault1=admin:06 status=0/06 after=2 times=1\n");
  int64_t port = OpenOrDie(*m, "\\\\.\\Scsi1:");
  std::vector<uint8_t> one(4096, 0xEE);
  ASSERT_TRUE(Miniport(*m, port, IdentifyCmd(true), one.data(), 4096).Ok());
  // Builds the request record by hand: a 28-byte header with signature and control code, the
  // 64-byte command at 52, room for the 16-byte completion at 116, then direction, queue and
  // length at 132, 136 and 140, and the data from 152. The total is 153 + length bytes, so a
  // 4096-byte transfer needs 4249.
  auto record = [](const NvmeSqe& c, uint32_t length, bool io) {
    std::vector<uint8_t> rec(153 + length, 0);
    PutLe32(rec.data(), 28);
    std::memcpy(rec.data() + 4, "NvmeMini", 8);
    PutLe32(rec.data() + 16, 0xE0002000);
    std::memcpy(rec.data() + 52, c.dw, 64);
    // The two low bits of an NVMe opcode give the direction: 1 sends data to the drive, 2 brings
    // data back. Identify (0x06) gives 2, a write (0x01) gives 1.
    PutLe32(rec.data() + 132, c.Opcode() & 3);
    PutLe32(rec.data() + 136, io ? 1 : 0);
    PutLe32(rec.data() + 140, length);
    return rec;
  };
  static const plat::CancelToken never;
  // Input and output are separate vectors here, so the machine has to carry the reply across
  // instead of working in one shared record.
  auto send = [&](std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    plat::ControlRequest r;
    r.code = plat::IOCTL_SCSI_MINIPORT;
    r.in = in.data();
    r.inSize = uint32_t(in.size());
    r.out = out.data();
    r.outSize = uint32_t(out.size());
    r.cancel = &never;
    uint32_t returned = 0;
    return m->Control(port, r, &returned);
  };
  std::vector<uint8_t> in = record(IdentifyCmd(true), 4096, false), out(153 + 4096, 0xEE);
  // Fills the input's data area with a marker, so a drive that wrote its answer there instead of
  // into the output would be noticed.
  std::fill(in.begin() + 152, in.end(), 0xEE);
  ASSERT_EQ(send(in, out), 0u);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), out.begin() + 152));
  EXPECT_EQ(std::count(in.begin() + 152, in.end() - 1, 0xEE), 4096);  // the input is left alone
  // An injected status: the data area reads as zeros, as the drive sent nothing.
  std::fill(one.begin(), one.end(), 0xEE);
  auto failed = Miniport(*m, port, IdentifyCmd(true), one.data(), 4096);
  EXPECT_EQ(failed.cqe.StatusCode(), 0x06);
  EXPECT_EQ(std::count(one.begin(), one.end(), 0), 4096);
  // A write whose reply buffer holds only the header, then the blocks read back in one buffer.
  NvmeSqe write;
  // Writes one block at block 9 of namespace 1. Dword 12 holds the block count less one, so
  // leaving it at 0 means one block.
  write.dw[0] = 0x01;
  write.dw[1] = 1;
  write.dw[10] = 9;
  // The record is 153 + 512 = 665 bytes, while the reply has just 153: enough for the completion,
  // with no room for the written data to come back.
  std::vector<uint8_t> w = record(write, 512, true), reply(153, 0);
  for (size_t i = 0; i < 512; ++i) w[152 + i] = uint8_t(i * 7);
  ASSERT_EQ(send(w, reply), 0u);
  // The completion starts at 116 and its dword 3 at 128. Shifting by 17 drops the 16-bit command
  // id and the phase bit, which leaves the status field; 0 is success.
  EXPECT_EQ(Le32(reply.data() + 116 + 12) >> 17, 0u);
  NvmeSqe read = write;
  read.dw[0] = 0x02;
  std::vector<uint8_t> back(512);
  ASSERT_TRUE(Miniport(*m, port, read, back.data(), 512, false).Ok());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), w.begin() + 152));
}

TEST_F(MachineTest, WrittenBlocksAndFirmwareSurviveAReload) {
  Load("[Machine]\nPopulated=0\n");
  std::vector<uint8_t> data(2 * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3);
  int64_t h = OpenOrDie(*m, "\\\\.\\PHYSICALDRIVE1");
  // 0x2A is WRITE(10) and 0x28 below is READ(10), both for two blocks from block 1000, that is
  // 1024 bytes.
  ASSERT_EQ(Scsi(*m, h, Cdb10(0x2A, 1000, 2), data.data(), 1024, false).status, 0);
  int64_t port = OpenOrDie(*m, "\\\\.\\Scsi1:");
  NvmeSqe dl;
  dl.dw[0] = 0x11;
  // The firmware download length counts dwords less one, so 1024 bytes give 255. Dword 11, the
  // offset, stays 0.
  dl.dw[10] = 1024 / 4 - 1;
  std::vector<uint8_t> image(1024, 0xEE);
  ASSERT_TRUE(Miniport(*m, port, dl, image.data(), 1024).Ok());
  NvmeSqe commit;
  commit.dw[0] = 0x10;
  // Bits 3 to 5 hold the commit action and bits 0 to 2 the slot: 3 << 3 | 1 puts the downloaded
  // image into slot 1 and activates it at once.
  commit.dw[10] = 3u << 3 | 1;
  ASSERT_TRUE(Miniport(*m, port, commit, nullptr, 0).Ok());
  // The image is filler, so the revision is set directly; the reload has to bring it back.
  m->DriveInSlot(0)->SetIdentity("", "", "NEWFW001");

  Reload();  // a later run of the station
  h = OpenOrDie(*m, "\\\\.\\PHYSICALDRIVE1");
  std::vector<uint8_t> back(1024);
  auto r = Scsi(*m, h, Cdb10(0x28, 1000, 2), back.data(), 1024, true);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(m->DriveInSlot(0)->FirmwareRevision(), "NEWFW001");
  std::vector<uint8_t> blob;
  // The committed image is kept under its slot number, so slot 1 of the commit above decides the
  // name.
  EXPECT_TRUE(m->DriveInSlot(0)->LoadBlob("firmware-slot1.bin", &blob));
  EXPECT_EQ(blob, image);
}

TEST_F(MachineTest, ASecondMachineOnTheSameRootIsRefused) {
  Load("[Machine]\nPopulated=0\n");
  Machine::Options o;
  o.root = root.str();
  std::string error;
  EXPECT_EQ(Machine::Load(o, &error), nullptr);
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  // Destroying the first machine releases the root, and the same options then load.
  m.reset();
  EXPECT_NE(Machine::Load(o, &error), nullptr) << error;
}

TEST_F(MachineTest, AMalformedStationIsReported) {
  root.Write("Station.ini", "[Machine]\nFixture=Nothing\n");
  Machine::Options o;
  o.root = root.str();
  std::string error;
  EXPECT_EQ(Machine::Load(o, &error), nullptr);
  EXPECT_NE(error.find("Station.ini, line 2"), std::string::npos) << error;
}

TEST_F(MachineTest, InjectedStatusAndDelay) {
  // Two independent rules: the first spoils one Identify and is then used up, the second holds
  // back each READ(10) for 20 milliseconds.
  Load("[Machine]\nPopulated=0\n[Slot0]\nFault1=admin:06 status=0/06 times=1\nFault2=scsi:28 delay=20\n");
  int64_t port = OpenOrDie(*m, "\\\\.\\Scsi1:");
  std::vector<uint8_t> id(4096);
  auto first = Miniport(*m, port, IdentifyCmd(true), id.data(), 4096);
  // The request itself succeeds. An injected status is the drive's answer and arrives in the
  // completion, so callers have to look at both.
  EXPECT_EQ(first.error, 0u);
  EXPECT_EQ(first.cqe.StatusCode(), 0x06);
  EXPECT_TRUE(Miniport(*m, port, IdentifyCmd(true), id.data(), 4096).Ok());
  int64_t h = OpenOrDie(*m, "\\\\.\\PHYSICALDRIVE1");
  std::vector<uint8_t> block(512);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Scsi(*m, h, Cdb10(0x28, 0, 1), block.data(), 512, true).status, 0);
  // Only a lower bound is checked, so a slow computer cannot fail this test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(MachineTest, AHungCommandReturnsOnceCancelled) {
  Load("[Machine]\nPopulated=0\n[Slot0]\nFault1=vendor:C2/90 hang\n");
  int64_t port = OpenOrDie(*m, "\\\\.\\Scsi1:");
  plat::CancelToken token;
  // The rule vendor:C2/90 matches on the opcode in dword 0 and the value 0x90 in dword 12, so both
  // must be set for the command to hang.
  NvmeSqe pretest;
  pretest.dw[0] = 0xC2;
  pretest.dw[12] = 0x90;
  std::vector<uint8_t> reply(1024);
  uint32_t error = 0;
  std::thread worker([&] {
    error = Miniport(*m, port, pretest, reply.data(), 1024, true, "NvmeMini", 0xE0002000, &token).error;
  });
  // Gives the worker time to get its command into the drive, so that the cancel meets it while it
  // hangs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  token.Cancel();
  // The worker writes error and uses token and reply by reference. Joining first makes error
  // readable and keeps those locals alive as long as the thread needs them.
  worker.join();  // returns: the test would hang otherwise
  EXPECT_EQ(error, plat::kErrorOperationAborted);
  // Other commands of the drive still answer.
  std::vector<uint8_t> id(4096);
  EXPECT_TRUE(Miniport(*m, port, IdentifyCmd(true), id.data(), 4096).Ok());
}

TEST_F(MachineTest, AHungCommandEndsAtTheRequestTimeout) {
  Load("[Machine]\nPopulated=0\n[Slot0]\nFault1=scsi:28 hang\n");
  int64_t h = OpenOrDie(*m, "\\\\.\\PHYSICALDRIVE1");
  std::vector<uint8_t> block(512);
  // Nothing cancels this read. The timeout of 1 in the last argument has to end it, and the error
  // differs from that of a cancelled request.
  auto r = Scsi(*m, h, Cdb10(0x28, 0, 1), block.data(), 512, true, nullptr, 1);
  EXPECT_EQ(r.error, plat::kErrorSemTimeout);
}

TEST_F(MachineTest, ADroppedDriveLeavesTheBus) {
  // With after=1 the first C1/96 command is answered and the second takes the drive off the bus.
  Load("[Machine]\nPopulated=0-1\n[Slot1]\nLetter=E\nFault1=vendor:C1/96 drop after=1\n");
  EXPECT_EQ(m->ListDevices(plat::DeviceClass::DiskInterface).size(), 3u);
  // Bit 0 stands for A:, so C: is bit 2 and E: is bit 4, together 0x14.
  EXPECT_EQ(m->LogicalDriveMask(), 1u << 2 | 1u << 4);
  int64_t port = OpenOrDie(*m, "\\\\.\\Scsi2:");
  NvmeSqe isp;
  isp.dw[0] = 0xC1;
  isp.dw[12] = 0x96;
  std::vector<uint8_t> packet(512);
  EXPECT_TRUE(Miniport(*m, port, isp, packet.data(), 512).Ok());
  EXPECT_EQ(Miniport(*m, port, isp, packet.data(), 512).error, plat::kErrorDeviceNotConnected);
  // The drop shows everywhere at once: the disk list goes from 3 to 2, the letter leaves the mask,
  // and neither the disk nor its volume can be opened again.
  EXPECT_EQ(m->ListDevices(plat::DeviceClass::DiskInterface).size(), 2u);
  EXPECT_EQ(m->LogicalDriveMask(), 1u << 2);
  EXPECT_EQ(OpenOrDie(*m, "\\\\.\\PHYSICALDRIVE2"), -1);
  EXPECT_EQ(OpenOrDie(*m, "\\\\.\\E:"), -1);
}

TEST_F(MachineTest, VolumeLockIsHeldByOneHandle) {
  Load("[Machine]\nPopulated=0\n[Slot0]\nLetter=F\n");
  // The letter's case does not matter: both handles reach the same volume, or the second lock
  // below would not be refused.
  int64_t a = OpenOrDie(*m, "\\\\.\\f:"), b = OpenOrDie(*m, "\\\\.\\F:");
  uint32_t returned = 0;
  auto req = [&](int64_t h, uint32_t code) {
    plat::ControlRequest r;
    r.code = code;
    return m->Control(h, r, &returned);
  };
  EXPECT_EQ(req(a, plat::FSCTL_LOCK_VOLUME), 0u);
  EXPECT_EQ(req(b, plat::FSCTL_LOCK_VOLUME), plat::kErrorAccessDenied);
  EXPECT_EQ(req(a, plat::FSCTL_DISMOUNT_VOLUME), 0u);
  // Handle a still holds the lock, so the dismounted volume stays unmounted. The query answers
  // through its error code, with 0 meaning mounted.
  EXPECT_NE(req(a, plat::FSCTL_IS_VOLUME_MOUNTED), 0u);
  // The volume is locked at this point, but by a. An unlock through another handle is refused and
  // leaves a's lock in place.
  EXPECT_EQ(req(b, plat::FSCTL_UNLOCK_VOLUME), plat::kErrorNotLocked);
  m->Close(a);  // closing releases the lock and the volume mounts again
  EXPECT_EQ(req(b, plat::FSCTL_LOCK_VOLUME), 0u);
  EXPECT_EQ(req(b, plat::FSCTL_IS_VOLUME_MOUNTED), 0u);
  uint8_t extents[32] = {};
  plat::ControlRequest r;
  r.code = plat::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS;
  r.out = extents;
  r.outSize = 32;
  ASSERT_EQ(m->Control(b, r, &returned), 0u);
  // The reply starts with the number of extents. The first extent follows at offset 8, after
  // padding, and begins with its disk number: one extent, on disk 1, which is slot 0.
  EXPECT_EQ(Le32(extents), 1u);
  EXPECT_EQ(Le32(extents + 8), 1u);
}

class BridgeTest : public MachineTest {
 protected:
  // Slots 0 and 5 are filled and the system disk comes first, so the drive in slot 5 is disk 2.
  // Disk numbers follow the filled slots in order rather than the slot numbers.
  void SetUp() override { Load("[Machine]\nFixture=UsbBridge\nPopulated=0,5\n[Slot5]\nSerial=BRIDGED5\n"); }

  // One tunnelled NVMe command, as the station's bridge transport sends it.
  bool Tunnel(int64_t h, const NvmeSqe& cmd, uint8_t* data, uint32_t length, NvmeCqe* cqe) {
    // Runs three steps in fixed order, told apart by the buffer id in CDB byte 2. WRITE BUFFER 0
    // sends a 1024-byte block with the command in its first 64 bytes, READ BUFFER 1 is the data
    // phase, and READ BUFFER 2 fetches the completion. True means the command was carried; the
    // caller still has to check the status in cqe.
    std::vector<uint8_t> block(1024, 0);
    std::memcpy(block.data(), cmd.dw, 64);
    PutLe32(block.data() + 64, 10);
    std::vector<uint8_t> wb = {0x3B, 0xFF, 0, 0, 0, 0, 0, 0x04, 0x00, 0};
    if (Scsi(*m, h, wb, block.data(), 1024, false).status != 0) return false;
    std::vector<uint8_t> rb1 = {0x3C, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> scratch(1024);
    // Bit 1 of the opcode marks data coming from the drive. Without it the data phase still runs,
    // into a scratch buffer, and the caller's data is left untouched.
    if (cmd.Opcode() & 2) {
      // CDB bytes 6 to 8 take the length with the high byte first: 4096 becomes 00 10 00.
      rb1[6] = uint8_t(length >> 16), rb1[7] = uint8_t(length >> 8), rb1[8] = uint8_t(length);
      if (Scsi(*m, h, rb1, data, length, true).status != 0) return false;
    } else {
      rb1[7] = 0x04;
      if (Scsi(*m, h, rb1, scratch.data(), 1024, true).status != 0) return false;
    }
    std::vector<uint8_t> rb2 = {0x3C, 0xFF, 2, 0, 0, 0, 0, 0x04, 0x00, 0};
    if (Scsi(*m, h, rb2, scratch.data(), 1024, true).status != 0) return false;
    // The completion counts only if the reply carries its signature and bit 0 of byte 4 is set.
    // The 16 completion bytes then start at offset 8.
    if (std::memcmp(scratch.data(), "NVMe", 4) != 0 || !(scratch[4] & 1)) return false;
    std::memcpy(cqe->dw, scratch.data() + 8, 16);
    return true;
  }
  // Reads or sets one item of the bridge's GPIO interface. Buffer 0 names the item in byte 68,
  // then buffer 1 either brings the answer or takes a block with the value at byte 4. A read
  // returns the bridge's answer, a write the block that was sent.
  std::vector<uint8_t> Gpio(int64_t h, uint8_t item, bool write = false, uint16_t value = 0) {
    std::vector<uint8_t> block(1024, 0);
    block[68] = item;
    std::vector<uint8_t> wb = {0x3B, 0xFF, 0, 0, 0, 0, 0, 0x04, 0x00, 0};
    EXPECT_EQ(Scsi(*m, h, wb, block.data(), 1024, false).status, 0);
    std::vector<uint8_t> reply(1024, 0);
    if (write) {
      std::memcpy(reply.data(), "GPIO", 4);
      PutLe16(reply.data() + 4, value);
      std::vector<uint8_t> wb1 = {0x3B, 0xFF, 1, 0, 0, 0, 0, 0x04, 0x00, 0};
      EXPECT_EQ(Scsi(*m, h, wb1, reply.data(), 1024, false).status, 0);
    } else {
      std::vector<uint8_t> rb1 = {0x3C, 0xFF, 1, 0, 0, 0, 0, 0x02, 0x00, 0};
      // Reads 512 bytes into a zeroed 1024-byte vector, so the second half stays zero and text
      // taken from the reply ends inside the buffer.
      EXPECT_EQ(Scsi(*m, h, rb1, reply.data(), 512, true).status, 0);
    }
    return reply;
  }
};

TEST_F(BridgeTest, TunnelCarriesIdentifyToTheDrive) {
  auto disks = m->ListDevices(plat::DeviceClass::DiskInterface);
  ASSERT_EQ(disks.size(), 3u);
  int64_t h = OpenOrDie(*m, "\\\\.\\PHYSICALDRIVE2");
  std::vector<uint8_t> id(4096);
  NvmeCqe cqe;
  ASSERT_TRUE(Tunnel(h, IdentifyCmd(true), id.data(), 4096, &cqe));
  EXPECT_EQ(cqe.StatusCode(), 0);
  EXPECT_EQ(PaddedText(id.data() + 4, 20), "BRIDGED5");
  // The probe reads capacity and block 0 directly.
  uint8_t cap[32] = {};
  std::vector<uint8_t> rc16 = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};
  ASSERT_EQ(Scsi(*m, h, rc16, cap, 32, true).status, 0);
  // READ CAPACITY(16) gives the address of the last block, high byte first, so the block count is
  // one more.
  EXPECT_EQ(Be64(cap) + 1, 1000215216u);
}

TEST_F(BridgeTest, GpioGivesLocationSerialAndSlotPower) {
  int64_t h = OpenOrDie(*m, "\\\\.\\PHYSICALDRIVE2");
  auto loc = Gpio(h, 6);
  ASSERT_EQ(std::string(reinterpret_cast<char*>(loc.data()), 4), "GPIO");
  ASSERT_EQ(std::string(reinterpret_cast<char*>(loc.data() + 8), 4), "PORT");
  uint32_t portId = Le32(loc.data() + 12);
  // The two low bytes, 04 and 02, agree with the port count and port that the USB tree reports for
  // this drive further down.
  EXPECT_EQ(portId, 0x80A60402u);  // second hub group, 4 ports, port 2
  auto serial = Gpio(h, 7);
  std::string text(reinterpret_cast<char*>(serial.data() + 13));
  EXPECT_EQ(text, m->BridgeInSlot(5)->Serial());
  EXPECT_EQ(Gpio(h, 4)[4], 1);
  Gpio(h, 2, true, 0);  // slot power off
  EXPECT_EQ(Gpio(h, 4)[4], 0);
  std::vector<uint8_t> id(4096);
  NvmeCqe cqe;
  // With the slot off the tunnel gives up, yet the bridge itself still answers: the capacity
  // request below succeeds and reports 0.
  EXPECT_FALSE(Tunnel(h, IdentifyCmd(true), id.data(), 4096, &cqe));
  // Starts with a nonzero first byte, so the zero capacity checked below must have been written by
  // the bridge.
  uint8_t cap[32] = {1};
  std::vector<uint8_t> rc16 = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};
  ASSERT_EQ(Scsi(*m, h, rc16, cap, 32, true).status, 0);
  EXPECT_EQ(Be64(cap), 0u);  // no card
  Gpio(h, 2, true, 1);
  EXPECT_TRUE(Tunnel(h, IdentifyCmd(true), id.data(), 4096, &cqe));
}

TEST_F(BridgeTest, UsbTreeTiesTheDiskToItsHubAndPort) {
  auto hcs = m->ListDevices(plat::DeviceClass::UsbHostController);
  ASSERT_EQ(hcs.size(), 1u);
  EXPECT_EQ(Text(hcs[0], plat::DeviceText::DeviceName), "\\\\.\\HCD0");
  // The controller has a single child, and the two hubs hang below it. This local hides the
  // fixture's folder of the same name.
  auto root = m->Children(hcs[0]);
  ASSERT_EQ(root.size(), 1u);
  auto hubs = m->Children(root[0]);
  ASSERT_EQ(hubs.size(), 2u);
  uint32_t vid = 0, pid = 0, ports = 0;
  ASSERT_TRUE(m->Value(hubs[1], plat::DeviceValue::UsbVendorId, &vid));
  ASSERT_TRUE(m->Value(hubs[1], plat::DeviceValue::UsbProductId, &pid));
  ASSERT_TRUE(m->Value(hubs[1], plat::DeviceValue::UsbPortCount, &ports));
  EXPECT_EQ(vid, 0x2109u);
  // Compares the low twelve bits, leaving the top hex digit of the product id free to differ.
  EXPECT_EQ(pid & 0x0FFF, 0x0817u);
  EXPECT_EQ(ports, 4u);
  auto devs = m->Children(hubs[1]);
  ASSERT_EQ(devs.size(), 1u);
  uint32_t port = 0, serialIndex = 0;
  ASSERT_TRUE(m->Value(devs[0], plat::DeviceValue::UsbPort, &port));
  EXPECT_EQ(port, 2u);
  ASSERT_TRUE(m->Value(devs[0], plat::DeviceValue::UsbSerialIndex, &serialIndex));
  std::vector<uint8_t> desc;
  ASSERT_TRUE(m->UsbStringDescriptor(devs[0], uint8_t(serialIndex), 0x0409, &desc));
  std::string serial;
  // A string descriptor has two header bytes and then UTF-16 text, low byte first. Taking every
  // second byte from offset 2 is enough for a plain ASCII serial.
  for (size_t i = 2; i < desc.size(); i += 2) serial += char(desc[i]);
  EXPECT_EQ(serial, m->BridgeInSlot(5)->Serial());
  // The disk below names the same serial in its instance id, and its parent the port.
  auto disks = m->ListDevices(plat::DeviceClass::DiskInterface);
  std::string inst = Text(disks[2], plat::DeviceText::InstanceId);
  // A result of 0 from rfind with start 0 means the text begins with the prefix.
  EXPECT_EQ(inst.rfind("USBSTOR\\", 0), 0u);
  EXPECT_NE(inst.find("\\" + serial + "&0"), std::string::npos);
  plat::DevNode usb = m->Parent(disks[2]);
  EXPECT_EQ(Text(usb, plat::DeviceText::HardwareId).rfind("USB\\VID_", 0), 0u);
  EXPECT_EQ(Text(usb, plat::DeviceText::LocationInfo), "Port_#0002.Hub_#0002");
}

}  // namespace
}  // namespace sim
