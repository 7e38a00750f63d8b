// NVMe transports, status decoding and the command classes against a small fake backend.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "device/FakeStorage.h"
#include "device/QN4812.h"
#include "device/StorageDevice.h"

namespace {

// One row per transport: the mask, bus and bools set up the probe and the fake drive, and the
// expect fields hold what the probe must report. One of the four bools is true per row.
struct Path {
  const char* name;
  uint32_t mask;
  uint32_t bus;
  bool miniport, inbox, intel, bridge;
  uint32_t expectFlags;
  NvmePath expectPath;
};

// Tests further down pick rows by position: kPaths[0] is the miniport, [1] the inbox driver, [3]
// the bridge. Reordering rows silently changes what those tests run on, so add new ones at the
// end.
const Path kPaths[] = {
    {"miniport", 0x100, 17, true, false, false, false, tflag::kNvmeMini | tflag::kPhysicalDrive,
     NvmePath::kMiniport},
    {"inbox", 0x200, 17, false, true, false, false, tflag::kInbox | tflag::kPhysicalDrive, NvmePath::kInbox},
    {"intel", 0x800, 17, false, false, true, false, tflag::kIntelNvm | tflag::kPhysicalDrive,
     NvmePath::kIntelNvm},
    {"bridge", 0x500, 7, false, false, false, true,
     tflag::kBridgeTunnel | tflag::kInquiry | tflag::kPhysicalDrive, NvmePath::kBridgeTunnel},
};

// The disk number has to match the 1 that the tests pass to ProbePhysicalDrive. A drive behind the
// bridge gets -1 in place of a SCSI port number.
fake::Drive DriveFor(const Path& p) {
  fake::Drive d;
  d.busType = p.bus;
  d.diskNumber = 1;
  d.scsiPort = p.bridge ? -1 : 4;
  d.miniport = p.miniport;
  d.inbox = p.inbox;
  d.intel = p.intel;
  d.bridge = p.bridge;
  return d;
}

// Runs each test body once per row of kPaths. Member order matters: installed_ is built from
// storage_, so storage_ comes first, and dev_ comes last so that it is destroyed while the fake
// backend still exists.
class Transports : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    drive_ = &storage_.Add(DriveFor(GetParam()));
    ASSERT_TRUE(dev_.ProbePhysicalDrive(1, GetParam().mask));
  }
  fake::Storage storage_;
  fake::Installed installed_{storage_};
  fake::Drive* drive_ = nullptr;
  StorageDevice dev_;
};

TEST_P(Transports, ProbeFindsThePathAndIdentity) {
  EXPECT_EQ(dev_.GetTransportFlags(), GetParam().expectFlags);
  EXPECT_EQ(dev_.GetNvmePath(), GetParam().expectPath);
  EXPECT_EQ(dev_.BehindBridge(), GetParam().bridge);
  // Identity strings keep their padding: the serial is the full 20-character Identify field, here
  // 18 characters and two blanks, and the firmware revision is 8 characters wide.
  EXPECT_STREQ(dev_.SerialNumber(), "SN0000000000000001  ");
  EXPECT_EQ(std::string(dev_.ModelNumber()).substr(0, 17), "QN4817LV NVMe SSD");
  EXPECT_STREQ(dev_.FirmwareRevision(), "FW01    ");
  EXPECT_EQ(dev_.GetCapacity(), 1000u);
  EXPECT_FALSE(dev_.IsOpen());
}

TEST_P(Transports, IdentifyRoundTripThroughTheClasses) {
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&dev_));
  uint8_t id[4096] = {};
  EXPECT_EQ(q.Identify(id, 0, true), 1);
  EXPECT_EQ(id[0], 0xAB);
  char model[64];
  q.GetModelNumber(model, sizeof model);
  EXPECT_EQ(std::string(model).substr(0, 17), "QN4817LV NVMe SSD");
  EXPECT_EQ(q.NamespaceSize(), 1000u);
  EXPECT_EQ(q.Eui64()[0], 0xE0);
  EXPECT_EQ(q.PciVendorId(), 0x1FAB);
  EXPECT_FALSE(dev_.IsOpen());
}

TEST_P(Transports, LogPageReadsItsData) {
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&dev_));
  uint32_t dw[16] = {};
  dw[0] = 0x02;
  dw[1] = 0xFFFFFFFF;
  // The upper half holds the dword count less one: 127 stands for 128 dwords, or 512 bytes, the
  // size of log. The low byte picks log page 2.
  dw[10] = (127u << 16) | 2;
  uint8_t log[512] = {};
  EXPECT_EQ(q.SendFullCommand(log, sizeof log, dw, true), kFullOk);
  EXPECT_EQ(log[5], 5);
  // The expected data is the byte's offset cut to 8 bits, so offset 300 reads 44. A transfer that
  // stopped after 256 bytes would leave the initial zero here.
  EXPECT_EQ(log[300], uint8_t(300));
}

TEST_P(Transports, InjectedStatusFailsIdentifyWithItsCode) {
  drive_->failOpcode = 0x06;
  drive_->failCode = 0x0B;
  uint8_t id[4096];
  // "IntelNvm" brings no completion back, so its status cannot be seen there.
  if (!GetParam().intel) {
    EXPECT_FALSE(dev_.NvmeIdentify(id, 0, true)) << "a carried command with an error status is no success";
  }
  QN4817LV q;
  // Attach needs a working drive, so the fault is lifted with -1, which matches no opcode, and set
  // again afterwards.
  drive_->failOpcode = -1;
  ASSERT_TRUE(q.Attach(&dev_));
  drive_->failOpcode = 0x06;
  if (!GetParam().intel) {
    EXPECT_EQ(q.Identify(id, 1, false), 0);
  }
  // For the inbox path this test asks just for the failed return value; code and type are compared
  // on the miniport and bridge paths.
  const bool zeroCompletionPath = GetParam().inbox || GetParam().intel;
  if (!zeroCompletionPath) {
    EXPECT_EQ(q.GetStatusCode(), 0x0B);
    EXPECT_EQ(q.GetStatusType(), 0);
  }
}

TEST_P(Transports, ResetGoesBackToTheMiniportOfADriveNotProbed) {
  dev_.ResetDevice();
  EXPECT_EQ(dev_.GetTransportFlags(), 0u);
  // kMiniport is the resting value as well as a real path, so GetNvmePath alone cannot tell a
  // reset device from a probed one; HasNvmePath can.
  EXPECT_EQ(dev_.GetNvmePath(), NvmePath::kMiniport);
  EXPECT_FALSE(dev_.BehindBridge());
  EXPECT_FALSE(dev_.HasNvmePath());
}

TEST_P(Transports, CancelledRequestReturnsPromptly) {
  plat::CancelToken token;
  dev_.SetCancelToken(&token);
  drive_->hang = true;
  // The cancel may land before the request starts or while it hangs; both orders must end with the
  // aborted error.
  std::thread canceller([&] { token.Cancel(); });
  uint8_t id[4096];
  EXPECT_FALSE(dev_.NvmeIdentify(id, 0, true));
  // Join before token goes out of scope: the thread uses it by reference, and destroying a
  // joinable std::thread ends the program.
  canceller.join();
  EXPECT_EQ(dev_.LastError(), plat::kErrorOperationAborted);
  EXPECT_FALSE(dev_.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Paths, Transports, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// One device reached on a given path, probed.
struct Probed {
  // Takes only chip from tweak, and an empty chip keeps the value from DriveFor; other fields set
  // in tweak have no effect. The probe result is stored because gtest's ASSERT macros cannot be
  // used in a constructor, so tests that depend on it check probed.
  explicit Probed(const Path& p, fake::Drive tweak = {}) {
    fake::Drive d = DriveFor(p);
    d.chip = tweak.chip.empty() ? d.chip : tweak.chip;
    drive = &storage.Add(d);
    probed = dev.ProbePhysicalDrive(1, p.mask);
  }
  fake::Storage storage;
  fake::Installed installed{storage};
  fake::Drive* drive;
  StorageDevice dev;
  bool probed = false;
};

// Status code 0xC0 with type 7 means success for a vendor command. The same pair on a standard
// command such as Identify has to count as a failure, so the success rule depends on the kind of
// command.
TEST(VendorCommands, VendorDoneCountsForVendorCommandsNotForIdentify) {
  Probed p(kPaths[0]);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&p.dev));
  uint8_t flash[2048] = {};
  EXPECT_EQ(q.ReadFlashId(flash, sizeof flash, 0), kVendorOk);  // answered 0xC0 / type 7
  EXPECT_EQ(flash[4], 1);
  EXPECT_EQ(std::memcmp(flash + 496, "QN4817", 6), 0);

  p.drive->failOpcode = 0x06;
  p.drive->failCode = 0xC0;
  p.drive->failType = 7;
  uint8_t id[4096];
  EXPECT_EQ(q.Identify(id, 0, true), 0);
  EXPECT_EQ(q.GetStatusCode(), 0xC0);
  EXPECT_EQ(q.GetStatusType(), 7);
}

// SendVendorCommand and SendFullCommand have separate result codes for the same three outcomes:
// bad arguments, an error status from the drive, and a failed transport.
TEST(VendorCommands, ArgumentAndStatusCodes) {
  Probed p(kPaths[0]);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&p.dev));
  uint8_t buf[512];
  VendorCommandTemplate t;
  t.SetOpcode(0xC2);
  const uint32_t before = p.drive->commands;
  EXPECT_EQ(q.SendVendorCommand(buf, 0, t), kVendorBadLength);
  EXPECT_EQ(q.SendVendorCommand(nullptr, 512, t), kVendorBadLength);
  uint32_t dw[16] = {0xC2};
  EXPECT_EQ(q.SendFullCommand(nullptr, 4, dw, true), kFullBadArguments);
  EXPECT_EQ(p.drive->commands, before) << "nothing is sent for bad arguments";

  p.drive->failOpcode = 0xC1;
  t.SetOpcode(0xC1);
  EXPECT_EQ(q.SendVendorCommand(buf, sizeof buf, t), kVendorErrorStatus);
  dw[0] = 0xC1;
  EXPECT_EQ(q.SendFullCommand(buf, sizeof buf, dw, true), kFullErrorStatus);

  p.drive->hang = true;
  plat::CancelToken token;
  // Cancelled ahead of the call, so the hanging request ends without a second thread.
  token.Cancel();
  p.dev.SetCancelToken(&token);
  EXPECT_EQ(q.SendVendorCommand(buf, sizeof buf, t), kVendorTransportFailure);
  // Type 7 is reported although the transport failed, so a type of 7 alone does not prove that the
  // drive answered.
  EXPECT_EQ(q.GetStatusType(), 7);
  EXPECT_EQ(q.SendFullCommand(buf, sizeof buf, dw, true), kFullTransportFailure);
}

TEST(VendorCommands, DetachedObjectFailsWithTheTransportCode) {
  QN4817LV q;
  uint8_t buf[512];
  VendorCommandTemplate t;
  t.SetOpcode(0xC2);
  EXPECT_EQ(q.SendVendorCommand(buf, sizeof buf, t), kVendorTransportFailure);
  EXPECT_EQ(q.Identify(buf, 0, true), 0);
  EXPECT_EQ(q.GetCapacity(), 0u);
}

TEST(BridgeTunnel, PartialSectorIsPaddedNotCut) {
  Probed p(kPaths[3]);
  ASSERT_TRUE(p.probed);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&p.dev));
  // 700 bytes need two 512-byte sectors, 1024 bytes, so the last 324 are padding and must be zero.
  // Cutting down to whole sectors would send 512 and lose 188 bytes.
  std::vector<uint8_t> data(700);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  VendorCommandTemplate t;
  t.SetOpcode(0xC1).SetCdw(12, 0x97);
  ASSERT_EQ(q.SendVendorCommand(data.data(), uint32_t(data.size()), t), kVendorOk);
  ASSERT_EQ(p.drive->lastWriteLength, 1024u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), p.drive->lastWrite.begin()));
  for (size_t i = 700; i < 1024; ++i) ASSERT_EQ(p.drive->lastWrite[i], 0) << i;
}

TEST(BridgeTunnel, StatusBlockWithoutSignatureFails) {
  Probed p(kPaths[3]);
  ASSERT_TRUE(p.probed);
  // Set after the probe so that just the Identify below meets the bad block. Without its signature
  // the block proves nothing about the command, so the result has to be failure.
  p.drive->statusBlockBad = true;
  uint8_t id[4096];
  EXPECT_FALSE(p.dev.NvmeIdentify(id, 0, true));
}

TEST(BridgeTunnel, SlotPowerAndLocation) {
  Probed p(kPaths[3]);
  ASSERT_TRUE(p.probed);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&p.dev));
  // Static because the hook is a lambda without captures, which cannot reach a local vector;
  // cleared because the vector outlives one run of the test.
  static std::vector<uint32_t> waits;
  waits.clear();
  SetDeviceWaitHook([](uint32_t ms) { waits.push_back(ms); return true; });
  EXPECT_TRUE(q.BridgePowerOn(0));
  EXPECT_TRUE(q.BridgePowerOff(true, 1));
  // The hook is shared state, so it is taken off before the remaining checks. EXPECT rather than
  // ASSERT is used while it is set, so this line is reached after a failed check too.
  SetDeviceWaitHook(nullptr);
  EXPECT_EQ(waits, (std::vector<uint32_t>{5000, 1}));
  EXPECT_EQ(p.drive->gpioWrites, (std::vector<uint32_t>{0x20001, 0x50000, 0x20000}));

  uint32_t portId = 0;
  EXPECT_FALSE(q.ReadBridgePort(&portId));  // answered, but neither "PORT" nor an id
  EXPECT_EQ(portId, 0u);
  EXPECT_EQ(p.dev.GetLocation() & 0xFF, 3u);
  p.drive->bridgePortId = 0x80A60102;
  EXPECT_TRUE(q.ReadBridgePort(&portId));
  EXPECT_EQ(portId, 0x80A60102u);
}

// The chip signature decides which class accepts the drive. A refusal by QN4817LV leaves the
// object detached, with a null device and a namespace size of 0, while the older class accepts the
// same device.
TEST(Attach, SignatureDecides) {
  fake::Drive other;
  other.chip = "QN4812";
  Probed p(kPaths[0], other);
  ASSERT_TRUE(p.probed);
  QN4817LV q;
  EXPECT_FALSE(q.Attach(&p.dev));
  EXPECT_EQ(q.Device(), nullptr);
  EXPECT_EQ(q.NamespaceSize(), 0u);
  QN4812LV older;
  EXPECT_TRUE(older.Attach(&p.dev));
  char name[50];
  older.GetAttachedDriveName(name, sizeof name);
  EXPECT_STREQ(name, "PHYSICALDRIVE1");
}

// Behind the bridge Attach succeeds even when opcode 0xC2 fails, so a caller can hold an attached
// object without an identity. The serial is then an empty string, written over the "x" put there
// beforehand.
TEST(Attach, SilentBridgeDriveAttachesWithEmptyIdentity) {
  Probed p(kPaths[3]);
  ASSERT_TRUE(p.probed);
  p.drive->failOpcode = 0xC2;
  QN4817LV q;
  EXPECT_TRUE(q.Attach(&p.dev));
  char serial[32] = "x";
  q.GetSerialNumber(serial, sizeof serial);
  EXPECT_STREQ(serial, "");
}

TEST(Attach, TransportGateOfQN4812) {
  fake::Storage s;
  fake::Installed in(s);
  StorageDevice none;  // never probed: no NVMe path
  QN4812 q;
  EXPECT_FALSE(q.Attach(&none));
  QN4817LV lv;
  EXPECT_FALSE(lv.Attach(&none));  // tried, and fails at the flash-ID read
}

TEST(Identity, ModelNumberCopiesAreBounded) {
  Probed p(kPaths[0]);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&p.dev));
  char big[100];
  // The fill makes each written byte visible. Asked for 100 bytes, the copy may touch bytes 0 to
  // 63, the last being the terminator, and must leave byte 64 alone.
  std::memset(big, 'z', sizeof big);
  q.GetModelNumber(big, sizeof big);
  EXPECT_EQ(big[63], 0);
  EXPECT_EQ(big[64], 'z') << "n is limited to 64";
  char none[1] = {'q'};
  q.GetModelNumber(none, 0);
  EXPECT_EQ(none[0], 'q') << "n = 0 copies nothing";
  q.GetModelNumber(none, 1);
  EXPECT_EQ(none[0], 0);
}

TEST(Firmware, DownloadAndCommitCodes) {
  Probed p(kPaths[0]);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&p.dev));
  const uint32_t before = p.drive->commands;
  // An 8 in either argument is refused with -1 before sending; the command counter compared below
  // covers these calls as well as the bad downloads.
  EXPECT_EQ(q.CommitFirmware(8, 1), -1);
  EXPECT_EQ(q.CommitFirmware(3, 8), -1);
  std::vector<uint8_t> img(16384, 0x5A);
  EXPECT_EQ(q.DownloadFirmwareImage(nullptr, 16384, 0), 254);
  EXPECT_EQ(q.DownloadFirmwareImage(img.data(), 0, 0), 254);
  EXPECT_EQ(q.DownloadFirmwareImage(img.data(), 3, 0), 254) << "not a whole number of dwords";
  EXPECT_EQ(p.drive->commands, before);
  EXPECT_EQ(q.DownloadFirmwareImage(img.data(), 16384, 16384), 0);
  EXPECT_EQ(q.CommitFirmware(3, 1), 0);
  p.drive->failOpcode = 0x10;
  EXPECT_EQ(q.CommitFirmware(3, 1), 129);
}

// The byte offset must reach the driver unchanged: 32768 is the place after two blocks of 16384.
// One commit has to cause exactly one activation.
TEST(Firmware, InboxActivatesSlotOneAndDownloadsAtTheOffset) {
  Probed p(kPaths[1]);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&p.dev));
  std::vector<uint8_t> img(16384, 1);
  EXPECT_EQ(q.DownloadFirmwareImage(img.data(), 16384, 32768), 0);
  EXPECT_EQ(p.drive->firmwareOffset, 32768u);
  EXPECT_EQ(q.CommitFirmware(3, 2), 0);
  EXPECT_EQ(p.drive->firmwareActivations, 1u);
}

TEST(Inbox, UnsupportedOpcodeIsNotSent) {
  Probed p(kPaths[1]);
  // The log grows with requests that reach the backend, so an unchanged size shows that
  // StorageDevice itself refused the opcode.
  const size_t before = p.storage.log.size();
  NvmeRecordBuffer rec(4096);
  rec.Record()->command.SetOpcode(0x0D);
  EXPECT_FALSE(p.dev.SendNvmeCommand(rec.Record(), 4096, 0, true, true));
  EXPECT_EQ(p.storage.log.size(), before);
  for (uint8_t op : {0xC0, 0xC1, 0xC2}) {
    NvmeRecordBuffer r(512);
    r.Record()->command.SetOpcode(op);
    EXPECT_TRUE(p.dev.SendNvmeCommand(r.Record(), 512, 0, true, true)) << int(op);
    EXPECT_EQ(p.storage.log.back().code, plat::IOCTL_STORAGE_PROTOCOL_COMMAND);
  }
}

TEST(Control, MiniportRequestsAndOtherPaths) {
  Probed mini(kPaths[0]);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(&mini.dev));
  EXPECT_EQ(q.GetLocationId(), 0x0300u);  // bus 3, device 0, function 0
  uint8_t mps[4] = {};
  EXPECT_EQ(q.MiniportControl(mps, 4, kCtrlGetMaxPayload), 0);
  EXPECT_EQ(q.MiniportControl(nullptr, 4, kCtrlGetMaxPayload), -2);
  EXPECT_TRUE(mini.dev.SendControlRequest(kCtrlStopDriver));

  Probed inbox(kPaths[1]);
  QN4817LV qi;
  ASSERT_TRUE(qi.Attach(&inbox.dev));
  // Known contents show that the call leaves the buffer alone. It returns 0 here, as it does on
  // success, so the return value does not tell a caller whether the buffer was filled.
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const size_t before = inbox.storage.log.size();
  EXPECT_EQ(qi.MiniportControl(buf, 8, kCtrlGetPciId), 0);
  EXPECT_EQ(buf[0], 1) << "no effect on the inbox path";
  EXPECT_EQ(inbox.storage.log.size(), before);
}

TEST(AtaOnly, NvmeCommandIsNotSent) {
  fake::Storage s;
  fake::Installed in(s);
  fake::Drive d;
  d.busType = 11;
  d.diskNumber = 0;
  d.scsiPort = 1;
  fake::Drive& dr = s.Add(d);
  StorageDevice dev;
  ASSERT_TRUE(dev.ProbePhysicalDrive(0, probe::kAtaBus));
  EXPECT_EQ(dev.GetTransportFlags(), tflag::kAta | tflag::kPhysicalDrive);
  EXPECT_EQ(dev.GetNvmePath(), NvmePath::kNone);
  NvmeRecordBuffer rec(4096);
  rec.Record()->command = IdentifyCommand(0, true);
  EXPECT_FALSE(dev.SendNvmeCommand(rec.Record(), 4096, 0, true, true));
  EXPECT_EQ(dr.commands, 0u);
}

TEST(Probe, UsbDriveWithoutTheBridgeGpioKeepsNoTunnel) {
  fake::Storage s;
  fake::Installed in(s);
  fake::Drive d = DriveFor(kPaths[3]);
  d.bridge = false;  // answers INQUIRY, not the bridge's GPIO probe
  s.Add(d);
  StorageDevice dev;
  // A probe that gets only partway must leave nothing behind: no flags, no bridge, and the same
  // path value as a reset device.
  EXPECT_FALSE(dev.ProbePhysicalDrive(1, kPaths[3].mask));
  EXPECT_EQ(dev.GetTransportFlags(), 0u);
  EXPECT_FALSE(dev.BehindBridge());
  EXPECT_EQ(dev.GetNvmePath(), NvmePath::kMiniport);
  char serial[30] = "x";
  EXPECT_FALSE(dev.ReadBridgeSerial(serial)) << "only a drive behind the bridge has its serial";
}

TEST(Probe, SleepingMiniportIsResumedOnceByDriveNumber) {
  fake::Storage s;
  fake::Installed in(s);
  fake::Drive d = DriveFor(kPaths[0]);
  // The probe has to resume the miniport, wait 1000 ms and go on to find the usual flags. A single
  // entry in waits shows that this happens once.
  d.miniportAsleep = true;
  s.Add(d);
  static std::vector<uint32_t> waits;
  waits.clear();
  SetDeviceWaitHook([](uint32_t ms) { waits.push_back(ms); return true; });
  StorageDevice dev;
  EXPECT_TRUE(dev.ProbePhysicalDrive(1, 0x100));
  SetDeviceWaitHook(nullptr);
  EXPECT_EQ(dev.GetTransportFlags(), tflag::kNvmeMini | tflag::kPhysicalDrive);
  EXPECT_EQ(waits, std::vector<uint32_t>{1000});
  EXPECT_FALSE(dev.ProbePhysicalDrive(1, 0x100)) << "a probed device is not probed again";
}

TEST(Scsi, NoScsiPathGivesStatus130) {
  fake::Storage s;
  fake::Installed in(s);
  StorageDevice dev;
  ScsiRequestBlock r;
  r.SetCdb(CdbInquiry());
  EXPECT_FALSE(dev.ExecuteSrb(r, true));
  EXPECT_EQ(r.status, kSrbNoScsiPath);
  r.commandKind = 0;
  EXPECT_FALSE(dev.ExecuteSrb(r, true)) << "checked before the command kind";
}

}  // namespace

namespace {

TEST(CommandRecord, ReusedBufferGetsAFreshHeaderAndANestedOneItsOwn) {
  uint8_t* first = nullptr;
  {
    NvmeCommandRecord r(4096);
    ASSERT_TRUE(r.Ok());
    first = r.Bytes();
    // Dirties the whole record before it is released, so leftovers would show in the next record
    // on this thread.
    std::memset(r.Bytes(), 0xAA, r.Size());
  }
  NvmeCommandRecord again(512);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.Bytes(), first) << "the thread's buffer is used again";
  EXPECT_EQ(again.Size(), 512u + NvmeCommandRecord::kExtra);
  const std::vector<uint8_t> zeros(NvmeCommandRecord::kExtra, 0);
  EXPECT_EQ(std::vector<uint8_t>(again.Bytes(), again.Bytes() + zeros.size()), zeros);
  EXPECT_EQ(again.Bytes()[again.Size() - 1], 0);
  NvmeCommandRecord nested(512, true);
  ASSERT_TRUE(nested.Ok());
  // The record named again still holds the thread's buffer, so a second live record needs memory
  // of its own or the two would overwrite each other.
  EXPECT_NE(nested.Bytes(), first);
  const std::vector<uint8_t> all(nested.Size(), 0);
  EXPECT_EQ(std::vector<uint8_t>(nested.Bytes(), nested.Bytes() + nested.Size()), all);
}

TEST(CommandRecord, ThreadBufferGrowsWithItsDataOnALineAndGoesWithItsThread) {
  // On a thread of its own: the buffer it grows is freed when the thread ends (the leak checker
  // of the address-checked build sees it otherwise).
  std::thread t([] {
    for (size_t n : {size_t(512), size_t(4096), size_t(70000), size_t(300000)}) {
      NvmeCommandRecord r(n);
      ASSERT_TRUE(r.Ok()) << n;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(r.Data()) % 64, 0u) << n;
      // The whole record is the caller's: an overrun shows in the address-checked build.
      std::memset(r.Bytes(), 0x5A, r.Size());
    }
    NvmeCommandRecord small(512);
    ASSERT_TRUE(small.Ok());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small.Data()) % 64, 0u);
    // The large records left 0x5A in the buffer. Size() follows this request and not the buffer's
    // capacity, so the zero has to be at the small record's own end.
    EXPECT_EQ(small.Bytes()[small.Size() - 1], 0);
  });
  t.join();
}

// A miniport that answers data-in commands with fewer bytes than asked.
class ShortReplyBackend : public plat::StorageBackend {
 public:
  uint32_t reply = 0;  // data bytes written and returned
  uint32_t Open(const std::string&, int64_t* h) override { *h = 1; return 0; }
  uint32_t Close(int64_t) override { return 0; }
  // Writes reply bytes of 0x5C behind the header and returns the header size plus that count. The
  // rest of the caller's buffer stays as it was, so the returned size is what tells where real
  // data ends.
  uint32_t Control(int64_t, const plat::ControlRequest& r, uint32_t* returned) override {
    uint8_t* out = static_cast<uint8_t*>(r.out);
    std::memset(out + sizeof(NvmePassThroughRecord), 0x5C, reply);
    *returned = uint32_t(sizeof(NvmePassThroughRecord)) + reply;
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

TEST(CommandRecord, ShortMiniportReplyShowsNoEarlierData) {
  ShortReplyBackend b;
  plat::UseStorageBackend(&b);
  {
    StorageDevice d;
    d.OpenScsiPort(1);
    // The full reply leaves 0x5C throughout id. The 100-byte reply after it may supply bytes 0 to
    // 99, and bytes 100 to 4095 must read as zero instead of showing the first reply again.
    b.reply = 4096;
    uint8_t id[4096];
    ASSERT_TRUE(d.NvmeIdentify(id, 0, true));
    EXPECT_EQ(id[4095], 0x5C);
    b.reply = 100;
    ASSERT_TRUE(d.NvmeIdentify(id, 0, true));
    EXPECT_EQ(id[99], 0x5C);
    EXPECT_EQ(id[100], 0) << "past the reply";
    EXPECT_EQ(id[4095], 0);
    d.Close();
  }
  plat::UseStorageBackend(nullptr);
}

}  // namespace
