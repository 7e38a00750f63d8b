/*
 * Exercises the simulated NVMe drive by handing raw submission entries to Execute and checking the
 * completion, the data buffer and the drive's own state. Most tests share a fixture with an
 * in-memory drive and build commands with a small chaining helper. The fault tests configure their
 * own drives with parsed rules, and the persistence tests open a folder, end the drive and open it
 * again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/core/Bytes.h"
#include "sim/drive/NvmeDrive.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

// The default of 1 << 20 blocks is 512 MiB. Several tests rely on these values: the identity
// strings, the size and the first flash id byte are compared with what the drive reports.
DriveConfig Config(uint64_t blocks = 1 << 20) {
  DriveConfig c;
  c.id = "Slot00";
  c.serial = "SN0001";
  c.model = "QN4817LV Test";
  c.firmware = "FW000001";
  c.blocks = blocks;
  c.flashId[0] = 0x2C;
  return c;
}

// Builds a submission entry from opcode and namespace id. Dw sets one dword and returns the same
// object, so calls can be chained within one expression.
struct Cmd {
  NvmeSqe sqe;
  Cmd(uint8_t op, uint32_t nsid = 0) {
    sqe.dw[0] = op;
    sqe.dw[1] = nsid;
  }
  Cmd& Dw(int n, uint32_t v) {
    sqe.dw[n] = v;
    return *this;
  }
};

class DriveTest : public ::testing::Test {
 protected:
  NvmeDrive drive{Config()};
  // Passes the vector as the command's data buffer, for input and output alike, and its size as
  // the transfer limit. It also fails the test if the drive did not carry the command, as opposed
  // to completing it with an error status.
  NvmeCqe Admin(const Cmd& c, std::vector<uint8_t>* data = nullptr) {
    NvmeOutcome o = drive.Execute(NvmeQueue::Admin, c.sqe, data ? data->data() : nullptr,
                                  data ? uint32_t(data->size()) : 0, ExecContext{});
    EXPECT_TRUE(o.Carried());
    return o.cqe;
  }
  NvmeCqe Io(const Cmd& c, std::vector<uint8_t>* data) {
    return drive.Execute(NvmeQueue::Io, c.sqe, data->data(), uint32_t(data->size()), ExecContext{}).cqe;
  }
  static bool Ok(const NvmeCqe& q) { return q.StatusCode() == 0 && q.StatusType() == 0; }
  // Joins type and code into one number. Generic errors compare as the bare code, and the 0x100 in
  // the expectations below marks status type 1, command specific.
  static uint16_t Status(const NvmeCqe& q) { return uint16_t(q.StatusType() << 8 | q.StatusCode()); }
};

TEST_F(DriveTest, IdentifyReportsIdentityAndNamespaceOne) {
  std::vector<uint8_t> d(4096);
  // Dword 10 selects the structure: 1 is the controller, 0 the namespace named in the command.
  ASSERT_TRUE(Ok(Admin(Cmd(0x06).Dw(10, 1), &d)));
  EXPECT_EQ(PaddedText(d.data() + 4, 20), "SN0001");
  EXPECT_EQ(PaddedText(d.data() + 24, 40), "QN4817LV Test");
  EXPECT_EQ(PaddedText(d.data() + 64, 8), "FW000001");
  EXPECT_EQ(Le16(d.data()), NvmeDrive::kPciVendor);
  ASSERT_TRUE(Ok(Admin(Cmd(0x06, 1), &d)));
  // Size and capacity come first, as two 64-bit block counts.
  EXPECT_EQ(Le64(d.data()), 1u << 20);
  EXPECT_EQ(Le64(d.data() + 8), 1u << 20);
  // Byte 130 holds the block size as a power of two: 2^9 = 512.
  EXPECT_EQ(d[130], 9);  // 512-byte blocks
  EXPECT_NE(Le64(d.data() + 120), 0u);
  EXPECT_EQ(Status(Admin(Cmd(0x06, 9), &d)), kScInvalidNamespace);
}

TEST_F(DriveTest, SmartCountsWhatWasReadAndWritten) {
  std::vector<uint8_t> data(8 * 512, 0x5A), log(512);
  // Dword 12 holds the count less one, so 7 means 8 blocks, which is exactly the 4096 bytes of
  // data.
  ASSERT_TRUE(Ok(Io(Cmd(0x01, 1).Dw(10, 0).Dw(12, 7), &data)));
  ASSERT_TRUE(Ok(Io(Cmd(0x02, 1).Dw(10, 0).Dw(12, 7), &data)));
  // The upper half of dword 10 is the length in dwords less one and the low byte the log page: 127
  // gives 128 dwords, or 512 bytes, of page 2.
  ASSERT_TRUE(Ok(Admin(Cmd(0x02, 0xFFFFFFFF).Dw(10, 127u << 16 | 2), &log)));
  EXPECT_EQ(Le64(log.data() + 48), 1u);  // one unit of 1000 blocks, rounded up
  // Offsets 64 and 80 count host read and write commands, one of each here.
  EXPECT_EQ(Le64(log.data() + 64), 1u);
  EXPECT_EQ(Le64(log.data() + 80), 1u);
  EXPECT_EQ(log[3], 100);
  EXPECT_EQ(Status(Admin(Cmd(0x02).Dw(10, 127u << 16 | 0xC6), &log)), 0x100 | kScInvalidLogPage);
  // A length beyond the buffer is refused rather than overrun.
  EXPECT_EQ(Status(Admin(Cmd(0x02).Dw(10, 255u << 16 | 2), &log)), kScInvalidField);
}

TEST_F(DriveTest, IoOutsideTheNamespaceFails) {
  std::vector<uint8_t> data(2 * 512);
  // Starts at the last valid block and asks for two, so the second lies just past the end.
  EXPECT_EQ(Status(Io(Cmd(0x02, 1).Dw(10, (1 << 20) - 1).Dw(12, 1), &data)), kScLbaOutOfRange);
  EXPECT_EQ(Status(Io(Cmd(0x02, 2).Dw(12, 1), &data)), kScInvalidNamespace);
  std::vector<uint8_t> small(512);
  // Two blocks need 1024 bytes and the buffer has 512.
  EXPECT_EQ(Status(Io(Cmd(0x02, 1).Dw(12, 1), &small)), kScInvalidField);
}

TEST_F(DriveTest, FirmwareDownloadAndCommitInstallTheImage) {
  std::vector<uint8_t> piece(16384, 0xAB);
  ASSERT_TRUE(Ok(Admin(Cmd(0x11).Dw(10, 16384 / 4 - 1).Dw(11, 0), &piece)));
  // Dword 11 is the offset in dwords. 4096 dwords are 16384 bytes, so this piece follows the first
  // without a gap.
  ASSERT_TRUE(Ok(Admin(Cmd(0x11).Dw(10, 16384 / 4 - 1).Dw(11, 16384 / 4), &piece)));
  ASSERT_TRUE(Ok(Admin(Cmd(0x10).Dw(10, 3u << 3 | 2))));
  std::vector<uint8_t> log(512);
  ASSERT_TRUE(Ok(Admin(Cmd(0x02, 0xFFFFFFFF).Dw(10, 127u << 16 | 3), &log)));
  // The low three bits of byte 0 give the active slot. Revisions start at byte 8 with eight bytes
  // per slot, which puts slot 2 at byte 16.
  EXPECT_EQ(log[0] & 7, 2);
  EXPECT_EQ(PaddedText(log.data() + 16, 8), "FW000001");
  // Nothing downloaded since: replacing a slot fails, activating one works.
  EXPECT_EQ(Status(Admin(Cmd(0x10).Dw(10, 3u << 3 | 1))), 0x100 | kScInvalidFirmwareImage);
  EXPECT_TRUE(Ok(Admin(Cmd(0x10).Dw(10, 2u << 3 | 1))));
  // The slot field could hold 5, but the drive does not have that slot.
  EXPECT_EQ(Status(Admin(Cmd(0x10).Dw(10, 2u << 3 | 5))), 0x100 | kScInvalidFirmwareSlot);
}

// The order matters: detach and delete what is there, create the new namespaces, then attach them.
// A created namespace adds nothing to the visible blocks until it is attached.
TEST_F(DriveTest, NamespacesAreRebuiltAsTheSlcSplitDoes) {
  std::vector<uint8_t> data(512, 0x11);
  ASSERT_TRUE(Ok(Io(Cmd(0x01, 1), &data)));
  std::vector<uint8_t> list(4096), zero(4096), create(4096);
  // A controller list starts with its 16-bit entry count, followed by the ids; the zeroed rest
  // names controller 0.
  list[0] = 1;  // one controller, id 0
  ASSERT_TRUE(Ok(Admin(Cmd(0x80, 0xFFFFFFFF))));
  // Opcode 0x15 detaches with 1 in dword 10 and attaches with 0. In the same way 0x0D deletes with
  // 1 and creates with 0.
  ASSERT_TRUE(Ok(Admin(Cmd(0x15, 1).Dw(10, 1), &list)));
  EXPECT_EQ(Status(Admin(Cmd(0x15, 2).Dw(10, 1), &list)), kScInvalidNamespace);
  ASSERT_TRUE(Ok(Admin(Cmd(0x0D, 0xFFFFFFFF).Dw(10, 1), &zero)));
  EXPECT_EQ(drive.VisibleBlocks(), 0u);
  PutLe64(create.data(), 1000);
  PutLe64(create.data() + 8, 1000);
  // This byte travels with the namespace and is found again at the same offset of its Identify
  // data below.
  create[1024] = 1;
  NvmeCqe q = Admin(Cmd(0x0D, 1).Dw(10, 0), &create);
  ASSERT_TRUE(Ok(q));
  // Dword 0 of the completion returns the id the drive gave the new namespace.
  EXPECT_EQ(q.dw[0], 1u);
  create[1024] = 0;
  PutLe64(create.data(), 4000);
  PutLe64(create.data() + 8, 4000);
  ASSERT_TRUE(Ok(Admin(Cmd(0x0D, 2).Dw(10, 0), &create)));
  ASSERT_TRUE(Ok(Admin(Cmd(0x15, 1).Dw(10, 0), &list)));
  ASSERT_TRUE(Ok(Admin(Cmd(0x15, 2).Dw(10, 0), &list)));
  EXPECT_EQ(Status(Admin(Cmd(0x15, 2).Dw(10, 0), &list)), 0x100 | kScNamespaceAlreadyAttached);
  // Counts namespace 1 alone, although 4000 more blocks are attached as namespace 2.
  EXPECT_EQ(drive.VisibleBlocks(), 1000u);
  std::vector<uint8_t> id(4096);
  ASSERT_TRUE(Ok(Admin(Cmd(0x06, 1), &id)));
  EXPECT_EQ(id[1024], 1);
  // The old data went with the deleted namespace.
  ASSERT_TRUE(Ok(Io(Cmd(0x02, 1), &data)));
  EXPECT_EQ(data, std::vector<uint8_t>(512, 0));
  // The drive has 1 << 20 blocks and 5000 are taken, so a namespace of the full size no longer
  // fits.
  PutLe64(create.data(), 1u << 20);
  PutLe64(create.data() + 8, 1u << 20);
  EXPECT_EQ(Status(Admin(Cmd(0x0D).Dw(10, 0), &create)), 0x100 | kScNamespaceInsufficientCapacity);
}

TEST_F(DriveTest, SecurityReceiveAnswersWithWhatWasSent) {
  std::vector<uint8_t> sent(512), got(512);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i);
  // The top byte of dword 10 is the security protocol, the two bytes below it the protocol's own
  // field, and dword 11 the length in bytes. The receive has to name the same protocol and field
  // to get this data back.
  ASSERT_TRUE(Ok(Admin(Cmd(0x81, 1).Dw(10, 1u << 24 | 1u << 8).Dw(11, 512), &sent)));
  ASSERT_TRUE(Ok(Admin(Cmd(0x82, 1).Dw(10, 1u << 24 | 1u << 8).Dw(11, 512), &got)));
  EXPECT_EQ(got, sent);
  ASSERT_TRUE(Ok(Admin(Cmd(0x82).Dw(10, 0).Dw(11, 512), &got)));
  // Protocol 0 lists the supported protocols; bytes 6 and 7 give the list's length, high byte
  // first, so 3 are reported.
  EXPECT_EQ(got[7], 3);
  EXPECT_EQ(Status(Admin(Cmd(0x81).Dw(10, 0x33u << 24).Dw(11, 512), &sent)), kScInvalidField);
}

TEST(DriveFaults, CorruptSpoilsOneByteOfACompletedRead) {
  DriveConfig c = Config();
  FaultRule r;
  ASSERT_TRUE(ParseFaultRule("io:02 corrupt=7 times=1", &r, nullptr));
  c.faults.push_back(r);
  NvmeDrive drive(c);
  std::vector<uint8_t> block(512, 0x5A), back(512);
  NvmeSqe w;
  w.dw[0] = 0x01, w.dw[1] = 1;
  ASSERT_EQ(drive.Execute(NvmeQueue::Io, w, block.data(), 512, ExecContext{}).cqe.StatusCode(), 0);
  NvmeSqe rd = w;
  rd.dw[0] = 0x02;
  ASSERT_EQ(drive.Execute(NvmeQueue::Io, rd, back.data(), 512, ExecContext{}).cqe.StatusCode(), 0);
  // corrupt=7 inverts byte 7 of the data: 0x5A becomes 0xA5. The command still reports success, so
  // comparing the data is what reveals it.
  EXPECT_EQ(back[7], uint8_t(~0x5A));
  back[7] = 0x5A;
  EXPECT_EQ(back, block) << "one byte only";
  ASSERT_EQ(drive.Execute(NvmeQueue::Io, rd, back.data(), 512, ExecContext{}).cqe.StatusCode(), 0);
  EXPECT_EQ(back, block) << "times=1";
}

TEST(DriveFaults, CorruptSpoilsWhatTheDriveTakesOfAWriteAndDw14NarrowsTheRule) {
  DriveConfig c = Config();
  FaultRule w, r;
  // The rule applies to writes with 7 in dword 14. The write to block 4 goes through whole, and
  // the one to block 5 is stored with byte 1 inverted.
  ASSERT_TRUE(ParseFaultRule("io:01 corrupt=1 dw14=7", &w, nullptr));
  ASSERT_TRUE(ParseFaultRule("io:02 status=0/4 dw14=9", &r, nullptr));
  c.faults = {w, r};
  NvmeDrive drive(c);
  std::vector<uint8_t> block(512, 0x11), back(512);
  NvmeSqe wr;
  wr.dw[0] = 0x01, wr.dw[1] = 1, wr.dw[10] = 4;
  ASSERT_EQ(drive.Execute(NvmeQueue::Io, wr, block.data(), 512, ExecContext{}).cqe.StatusCode(), 0);
  wr.dw[10] = 5, wr.dw[14] = 7;
  ASSERT_EQ(drive.Execute(NvmeQueue::Io, wr, block.data(), 512, ExecContext{}).cqe.StatusCode(), 0);
  EXPECT_EQ(block, std::vector<uint8_t>(512, 0x11)) << "the host's buffer stays";
  NvmeSqe rd = wr;
  rd.dw[0] = 0x02, rd.dw[14] = 0, rd.dw[10] = 4;
  ASSERT_EQ(drive.Execute(NvmeQueue::Io, rd, back.data(), 512, ExecContext{}).cqe.StatusCode(), 0);
  EXPECT_EQ(back, block) << "dword 14 was not 7";
  rd.dw[10] = 5;
  ASSERT_EQ(drive.Execute(NvmeQueue::Io, rd, back.data(), 512, ExecContext{}).cqe.StatusCode(), 0);
  // This read matches no rule, so the inverted byte, 0xEE for 0x11, comes from the medium itself.
  EXPECT_EQ(back[1], uint8_t(~0x11));
  rd.dw[14] = 9;
  EXPECT_EQ(drive.Execute(NvmeQueue::Io, rd, back.data(), 512, ExecContext{}).cqe.StatusCode(), 4);
  FaultRule bad;
  // The dword 14 condition is refused for a lib: rule, and so is a value that is not a number.
  EXPECT_FALSE(ParseFaultRule("lib:ZyrNVMeReadLba corrupt dw14=1", &bad, nullptr));
  EXPECT_FALSE(ParseFaultRule("io:02 corrupt dw14=z", &bad, nullptr));
}

TEST_F(DriveTest, VendorCommandsGoToTheRegisteredHandler) {
  std::vector<uint8_t> d(2048);
  // Dword 10 gives the length in dwords: 512 are the 2048 bytes of d.
  ASSERT_TRUE(Ok(Admin(Cmd(0xC2).Dw(10, 512).Dw(12, 0x40), &d)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data() + 496), 6), "QN4817");
  EXPECT_EQ(d[0x10], 0x2C);

  // Shows the handler's contract: returning true means the completion is filled in, returning
  // false leaves the command to the drive, which answers it as an invalid opcode.
  struct Counting : VendorCommandHandler {
    int* seen;
    explicit Counting(int* s) : seen(s) {}
    bool AdminCommand(NvmeDrive&, const NvmeSqe& c, uint8_t*, uint32_t, NvmeCqe* q) override {
      ++*seen;
      if ((c.dw[12] & 0xFF) == 0x99) return false;
      q->SetStatus(7, 0xC0);
      return true;
    }
  };
  int seen = 0;
  // The drive owns the handler from here on, while the handler points at the local seen. No vendor
  // command may reach this drive once the test body has ended.
  drive.SetVendorHandler(std::make_unique<Counting>(&seen));
  NvmeCqe q = Admin(Cmd(0xC0).Dw(12, 0x01), &d);
  EXPECT_EQ(q.StatusType(), 7);
  EXPECT_EQ(q.StatusCode(), 0xC0);
  EXPECT_EQ(Status(Admin(Cmd(0xC0).Dw(12, 0x99))), kScInvalidOpcode);
  // The declined command was offered to the handler as well.
  EXPECT_EQ(seen, 2);
}

TEST(DrivePersistence, StateAndBlocksOutliveTheDrive) {
  fktest::ScratchDir dir("drive");
  std::vector<uint8_t> data(512, 0x42), id(4096);
  {
    NvmeDrive d(Config());
    ASSERT_TRUE(d.Open(dir.str(), nullptr));
    ASSERT_TRUE(d.WriteBlocks(1, 77, 1, data.data()));
    d.SetIdentity("NEWSERIAL", "", "");
    d.Save();
  }
  // The first drive ended with its block above, so this one learns the data and serial from the
  // folder alone.
  NvmeDrive d(Config());
  ASSERT_TRUE(d.Open(dir.str(), nullptr));
  std::vector<uint8_t> back(512);
  ASSERT_TRUE(d.ReadBlocks(1, 77, 1, back.data()));
  EXPECT_EQ(back, data);
  EXPECT_EQ(d.Serial(), "NEWSERIAL");
  EXPECT_TRUE(d.SaveBlob("mpinfo.bin", data));
  // A name that would lead out of the drive's folder is refused.
  EXPECT_FALSE(d.SaveBlob("../escape.bin", data));
}

TEST_F(DriveTest, ClearSmartZeroesTheCounters) {
  std::vector<uint8_t> data(8 * 512, 0x5A), log(512);
  ASSERT_TRUE(Ok(Io(Cmd(0x01, 1).Dw(10, 0).Dw(12, 7), &data)));
  drive.ClearSmart();
  ASSERT_TRUE(Ok(Admin(Cmd(0x02, 0xFFFFFFFF).Dw(10, 127u << 16 | 2), &log)));
  // Looks at the low eight bytes of the counters, among them data units at 32 and 48 and host
  // commands at 64 and 80.
  for (size_t at : {32, 48, 64, 80, 112, 128, 144}) EXPECT_EQ(Le64(log.data() + at), 0u) << at;
}

// Station.ini's Vendor.<key> values reach the drive's state once per new value: what the
// controller consumed stays consumed at the next start, a changed value is taken again.
TEST(DrivePersistence, StationVendorValuesAreTakenWhenNew) {
  fktest::ScratchDir dir("drive-vendor");
  DriveConfig c = Config();
  c.vendorState = {{"ExtraBadBlocks", "40"}, {"DriveKind", "A2"}};
  {
    NvmeDrive d(c);
    EXPECT_EQ(d.StateValue("DriveKind"), "A2");  // also without a folder
    ASSERT_TRUE(d.Open(dir.str(), nullptr));
    EXPECT_EQ(d.StateValue("ExtraBadBlocks"), "40");
    d.SetStateValue("ExtraBadBlocks", "0");  // consumed by the pretest
  }
  {
    NvmeDrive d(c);
    ASSERT_TRUE(d.Open(dir.str(), nullptr));
    EXPECT_EQ(d.StateValue("ExtraBadBlocks"), "0");
    EXPECT_EQ(d.StateValue("DriveKind"), "A2");
  }
  // 41 differs from the 40 taken before, so it replaces the consumed 0. DriveKind is no longer
  // listed and keeps its stored value.
  c.vendorState = {{"ExtraBadBlocks", "41"}};
  NvmeDrive d(c);
  ASSERT_TRUE(d.Open(dir.str(), nullptr));
  EXPECT_EQ(d.StateValue("ExtraBadBlocks"), "41");
  EXPECT_EQ(d.StateValue("DriveKind"), "A2");
}

}  // namespace
}  // namespace sim
