// The vendor command set: command dwords of every operation, data direction and length, and the
// return codes of the two success rules, against a recording backend.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Recorder.h"
#include "device/QN4812.h"
#include "device/StorageDevice.h"
#include "device/VendorCommands.h"

namespace {

// Checks how vendor and admin calls turn into NVMe commands and return codes, using a recorder in
// place of a drive. The fixture adds one fake drive, probes and attaches it, and arms the recorder
// last; the tests then call q_ and compare what landed in storage_.sent. The encoding table feeds
// two parameterized tests, one for dwords and data, one for return codes. The recorder's code,
// type and carry persist, so setting them affects the calls that follow.
class Vendor : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Drive d;
    d.diskNumber = 1;
    d.scsiPort = 4;
    storage_.Add(d);
    ASSERT_TRUE(dev_.ProbePhysicalDrive(1, 0x100));
    ASSERT_TRUE(q_.Attach(&dev_));
    // Set after the probe and the attach because the tests count recorded commands from zero, for
    // example exactly one after a single call.
    storage_.armed = true;
  }
  // Needs at least one recorded command. Fetch it again after another call, since the reference
  // may not outlive a change to the list.
  const fake::Sent& Last() { return storage_.sent.back(); }

  fake::Recorder storage_;
  fake::Installed installed_{storage_};
  StorageDevice dev_;
  QN4817LV q_;
  uint8_t buf_[0x8000] = {};
};

// One row is a call and the command it must produce. Dwords 1 to 9, 11 and 15 have no field
// because the test expects zero there for every row.
struct Encoding {
  const char* name;
  std::function<int(QN4812&, uint8_t*)> call;
  uint8_t opcode;
  uint32_t dw10, dw12, dw13, dw14;
  uint32_t length;  // data moved
  // True for calls that return 1 on success and 0 on failure. The others return 0 on success, so
  // zero means opposite things for the two kinds.
  bool oneOnSuccess;
};

// The low byte of dw12 is the sub-code, and the erase and page rows put their last argument in the
// byte above it: 0xC5 over 0x83 gives 0xC583. WriteFlashPage with 7, 9, 1, 2, 3, 4, 5 packs dw13
// as 0x00090007 and dw14 as 0x05020143; the distinct values make swapped fields show.
// ReadFlashPageRaw orders its arguments differently: after 42 and 5, the 2 goes to the low bits
// and the 1 to bit 8. Rows that move data hold the dword count in dw10, 4096 bytes being 1024.
const Encoding kEncodings[] = {
    {"ResetToRom", [](QN4812& q, uint8_t*) { return q.ResetCpu(1); }, 0xC0, 0, 0x01, 1, 0, 0, false},
    {"ResetPlain", [](QN4812& q, uint8_t*) { return q.ResetCpu(0); }, 0xC0, 0, 0x01, 0, 0, 0, false},
    {"EraseBlock", [](QN4812& q, uint8_t*) { return q.EraseBlock(0x1234, 2, 3, 0x85); }, 0xC0, 0,
     0x8503, 0x1234, 0x0302, 0, false},
    {"WriteIndexBlock", [](QN4812& q, uint8_t*) { return q.WriteIndexBlock(); }, 0xC0, 0, 0x04, 0, 0, 0, false},
    {"ProductionFlag", [](QN4812& q, uint8_t*) { return q.ProgramProductionFlag(); }, 0xC0, 0, 0x07, 0, 0, 0, false},
    {"ProgramEfuseKey", [](QN4812& q, uint8_t*) { return q.ProgramEfuseKey(); }, 0xC0, 0, 0x0C, 0, 0, 0, false},
    {"ClearSmart", [](QN4812& q, uint8_t*) { return q.ClearSmart(); }, 0xC0, 0, 0x0E, 0, 0, 0, false},
    {"WriteRam", [](QN4812& q, uint8_t* b) { return q.WriteRam(b, 4096, 0x40180000); }, 0xC1, 1024, 0x80,
     0x40180000, 8, 4096, false},
    {"WriteFlashPage",
     [](QN4812& q, uint8_t* b) { return q.WriteFlashPage(b, 0x4200, 7, 9, 1, 2, 3, 4, 5, 0xC5); }, 0xC1,
     0x4200 / 4, 0xC583, 9u << 16 | 7, 5u << 24 | 2u << 16 | 1u << 8 | 4u << 4 | 3u, 0x4200, true},
    {"DownloadEfuseKey", [](QN4812& q, uint8_t* b) { return q.DownloadEfuseKey(b, 1024); }, 0xC1, 256, 0x85, 0,
     0, 1024, false},
    {"MpispBlockLast", [](QN4812& q, uint8_t* b) { return q.DownloadMpispBlock(b, 2048, 5, true); }, 0xC1, 512,
     0x88, 5, 1, 2048, false},
    {"MpispPacketLast", [](QN4812& q, uint8_t* b) { return q.DownloadMpispPacket(b, 0x8000, 64, true); }, 0xC1,
     0x2000, 0x80000088, 0x80000040, 0, 0x8000, false},
    {"ProgramSpiRom", [](QN4812& q, uint8_t* b) { return q.ProgramSpiRom(b, 1024); }, 0xC1, 256, 0x94, 1024, 0,
     1024, true},
    {"DownloadBootIsp", [](QN4812& q, uint8_t* b) { return q.DownloadBootIsp(b, 0x8000); }, 0xC1, 0x2000, 0x95,
     0, 0, 0x8000, false},
    {"DownloadIspPacket", [](QN4812& q, uint8_t* b) { return q.DownloadIspPacket(b, 0x4000, 3); }, 0xC1, 0x1000,
     0x96, 3, 0, 0x4000, false},
    {"WriteMpInfo", [](QN4812& q, uint8_t* b) { return q.WriteMpInfo(b, 8192); }, 0xC1, 2048, 0x97, 0, 0, 8192,
     false},
    {"LightSwitchChange", [](QN4812& q, uint8_t* b) { return q.SendLightSwitchChange(b, 1024); }, 0xC1, 256,
     0x97, 0, 0, 1024, false},
    {"SetPsidMsid", [](QN4812& q, uint8_t* b) { return q.SetPsidMsid(b, 512); }, 0xC1, 128, 0xCC, 0, 0, 512,
     false},
    {"ReadFlashId", [](QN4812& q, uint8_t* b) { return q.ReadFlashId(b, 2048, 1); }, 0xC2, 512, 0x40, 1, 0,
     2048, false},
    {"ReadFlashPage",
     [](QN4812& q, uint8_t* b) { return q.ReadFlashPage(b, 0x4200, 2, 0, 1, 0, 2, 1, 1, 0xC1); }, 0xC2,
     0x4200 / 4, 0xC14E, 2, 1u << 24 | 1u << 8 | 1u << 4 | 2u, 0x4200, true},
    {"ReadFlashPageRaw",
     [](QN4812& q, uint8_t* b) { return q.ReadFlashPageRaw(b, 8192, 42, 5, 2, 1, 0, 3, 0x81); }, 0xC2, 2048,
     0x814E, 5u << 16 | 42, 3u << 24 | 1u << 8 | 2u, 8192, false},
    {"ReadRam", [](QN4812& q, uint8_t* b) { return q.ReadRam(b, 512, 0x20000); }, 0xC2, 128, 0x52, 0x20000, 1,
     512, false},
    {"ReadEraseCount", [](QN4812& q, uint8_t* b) { return q.ReadGlobalEraseCount(b, 8192); }, 0xC2, 2048, 0x53,
     0, 0, 8192, false},
    {"ReadMpInfo", [](QN4812& q, uint8_t* b) { return q.ReadMpInfo(b, 8192); }, 0xC2, 2048, 0x58, 0, 0, 8192,
     false},
    {"ReadDriveInfo", [](QN4812& q, uint8_t* b) { return q.ReadDriveInfo(b, 4096); }, 0xC2, 1024, 0x87, 0, 0,
     4096, false},
    {"ReadFirmwareStatus", [](QN4812& q, uint8_t* b) { return q.ReadFirmwareStatus(b, 512); }, 0xC2, 128, 0x88,
     0, 0, 512, true},
    {"DoPretest", [](QN4812& q, uint8_t* b) { return q.DoPretest(b, 1024); }, 0xC2, 256, 0x90, 0, 0, 1024,
     false},
    {"ReadPcieConfig", [](QN4812& q, uint8_t* b) { return q.ReadPcieConfig(b, 512); }, 0xC2, 128, 0x90, 0, 0,
     512, false},
};

class VendorEncoding : public Vendor, public ::testing::WithParamInterface<Encoding> {};

TEST_P(VendorEncoding, CommandDwordsDirectionAndLength) {
  const Encoding& e = GetParam();
  // The pattern puts 0 at index 0, so a 0x5A found there after a read must have come from the
  // reply.
  for (size_t i = 0; i < sizeof buf_; ++i) buf_[i] = uint8_t(i * 7);
  ASSERT_EQ(e.call(q_, buf_), e.oneOnSuccess ? 1 : 0);
  ASSERT_EQ(storage_.sent.size(), 1u);
  const NvmeCommand& c = Last().cmd;
  EXPECT_EQ(c.Opcode(), e.opcode);
  EXPECT_EQ(c.dw[1], 0u) << "vendor commands carry NSID 0";
  for (int i = 2; i <= 9; ++i) EXPECT_EQ(c.dw[i], 0u) << "dword " << i;
  EXPECT_EQ(c.dw[10], e.dw10);
  EXPECT_EQ(c.dw[11], 0u);
  EXPECT_EQ(c.dw[12], e.dw12);
  EXPECT_EQ(c.dw[13], e.dw13);
  EXPECT_EQ(c.dw[14], e.dw14);
  EXPECT_EQ(c.dw[15], 0u);
  EXPECT_EQ(Last().direction, uint32_t(DirectionOfOpcode(e.opcode)));
  EXPECT_EQ(Last().dataLength, e.length);
  if (e.opcode == 0xC1) {
    ASSERT_EQ(Last().data.size(), e.length);
    EXPECT_EQ(0, std::memcmp(Last().data.data(), buf_, e.length)) << "the caller's data goes out";
  }
  if (e.opcode == 0xC2) {
    EXPECT_EQ(buf_[0], 0x5A) << "the reply comes back into the buffer";
  }
}

TEST_P(VendorEncoding, ReturnCodesOfBothRules) {
  const Encoding& e = GetParam();
  struct Status {
    uint8_t code, type;
    bool carried, ok;
  };
  // Code 0xC0 of type 7 counts as success beside 0/0, while 0xC1 of the same type does not, so the
  // type alone is not enough. The last row has a zero status but was not carried, and must still
  // fail.
  const Status statuses[] = {{0, 0, true, true}, {0xC0, 7, true, true}, {0x02, 0, true, false},
                             {0xC1, 7, true, false}, {0, 0, false, false}};
  for (const Status& s : statuses) {
    storage_.code = s.code, storage_.type = s.type, storage_.carry = s.carried;
    int r = e.call(q_, buf_);
    int expect = s.ok ? kVendorOk : (s.carried ? kVendorErrorStatus : kVendorTransportFailure);
    // Rows of the 1/0 rule fold both failures into 0, so a refused and an uncarried command look
    // the same to the caller.
    if (e.oneOnSuccess) expect = s.ok ? 1 : 0;
    EXPECT_EQ(r, expect) << "status " << int(s.code) << "/" << int(s.type) << " carried " << s.carried;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VendorEncoding, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VendorTable, RowsFollowTheOperationsAndSubCodesAreShared) {
  for (size_t i = 0; i < size_t(VendorOp::Count); ++i) EXPECT_EQ(size_t(kVendorCommandTable[i].op), i);
  // Two sub-codes mean two things by run mode: 0x90 read and 0x97 write.
  EXPECT_EQ(VendorSpec(VendorOp::DoPretest).subCode, VendorSpec(VendorOp::ReadPcieConfig).subCode);
  EXPECT_EQ(VendorSpec(VendorOp::WriteMpInfo).subCode, VendorSpec(VendorOp::SendLightSwitchChange).subCode);
  // Here dw10 holds the fourth parameter, 30, and not a dword count, as the command moves no data.
  NvmeCommand c = EncodeVendorCommand(VendorOp::SetSlcPercentage, 0, VendorParams{0, 0, 0, 30});
  EXPECT_EQ(c.Opcode(), 0xC0);
  EXPECT_EQ(c.dw[10], 30u);
  EXPECT_EQ(c.dw[12], 0u);
}

TEST_F(Vendor, BufferAndLengthMustAgree) {
  VendorCommandTemplate t = EncodeVendorCommand(VendorOp::ReadMpInfo, 0);
  EXPECT_EQ(q_.SendVendorCommand(buf_, 0, t), kVendorBadLength);
  EXPECT_EQ(q_.SendVendorCommand(nullptr, 512, t), kVendorBadLength);
  EXPECT_TRUE(storage_.sent.empty());
}

TEST_F(Vendor, MpispChunksExactAndOneByteOver) {
  std::vector<uint8_t> image(3 * 16384 + 1, 0xAB);
  EXPECT_EQ(q_.DownloadMpispChunked(image.data(), 3 * 16384, 32, 0), 0);
  ASSERT_EQ(storage_.sent.size(), 3u);
  EXPECT_EQ(storage_.sent[0].cmd.dw[13], 0u);
  EXPECT_EQ(storage_.sent[1].cmd.dw[13], 32u);
  // Chunk numbers advance by 32 sectors of 512 bytes, giving 0, 32 and 64, and the final one has
  // the last-chunk flag ORed in. An exact multiple must not add an empty fourth chunk.
  EXPECT_EQ(storage_.sent[2].cmd.dw[13], 64u | kMpispLastChunk);
  for (const auto& s : storage_.sent) EXPECT_EQ(s.cmd.dw[12], 0x80000088u);

  storage_.sent.clear();
  EXPECT_EQ(q_.DownloadMpispChunked(image.data(), uint32_t(image.size()), 32, 8), 0);
  ASSERT_EQ(storage_.sent.size(), 4u);
  EXPECT_EQ(storage_.sent[3].cmd.dw[13], (8u + 96u) | kMpispLastChunk);
  EXPECT_EQ(storage_.sent[3].dataLength, 512u) << "the last byte goes as one padded sector";
  EXPECT_EQ(storage_.sent[3].data[0], 0xAB);
  EXPECT_EQ(storage_.sent[3].data[1], 0x00);
}

TEST_F(Vendor, MpispShorterThanAChunkIsOneBlock) {
  std::vector<uint8_t> image(1000, 1);
  EXPECT_EQ(q_.DownloadMpispChunked(image.data(), 1000, 32, 0), 0);
  ASSERT_EQ(storage_.sent.size(), 1u);
  // Without bit 31 this is the block form, as opposed to the packet form 0x80000088. Its dw14
  // stays 0, so the block goes out without the last mark that DownloadMpispBlock can set.
  EXPECT_EQ(storage_.sent[0].cmd.dw[12], 0x88u);
  EXPECT_EQ(storage_.sent[0].cmd.dw[13], 0u);
  EXPECT_EQ(storage_.sent[0].cmd.dw[14], 0u);
}

TEST_F(Vendor, MpispChunkedStopsAtTheFirstRefusedChunkAndRefusesZeroChunks) {
  std::vector<uint8_t> image(4 * 16384, 1);
  storage_.code = 0x02;
  EXPECT_EQ(q_.DownloadMpispChunked(image.data(), uint32_t(image.size()), 32, 0), kVendorErrorStatus);
  EXPECT_EQ(storage_.sent.size(), 1u);
  storage_.sent.clear();
  EXPECT_EQ(q_.DownloadMpispChunked(image.data(), uint32_t(image.size()), 0, 0), kVendorBadLength);
  EXPECT_TRUE(storage_.sent.empty());
}

TEST_F(Vendor, IdentifyCountsOnlyTheStandardSuccess) {
  uint8_t id[4096];
  // The status stays set for both calls, so the two success rules alone explain the results. Mind
  // that 0 means failure from Identify and success from ReadDriveInfo.
  storage_.code = 0xC0, storage_.type = 7;
  EXPECT_EQ(q_.Identify(id, 0, true), 0);
  EXPECT_EQ(q_.ReadDriveInfo(buf_, 1024), 0) << "while a vendor command takes it as success";
}

TEST_F(Vendor, AdminHelpers) {
  EXPECT_EQ(q_.GetLogPage(buf_, 2, 512, 0xFFFFFFFF), 0);
  EXPECT_EQ(Last().cmd.Opcode(), 0x02);
  EXPECT_EQ(Last().cmd.dw[1], 0xFFFFFFFFu);
  EXPECT_EQ(Last().cmd.dw[10], 127u << 16 | 2u);
  EXPECT_EQ(Last().cmd.dw[11], 0u);
  // 0x40004 bytes are 0x10001 dwords, or 0x10000 as the zero-based count. That exceeds 16 bits, so
  // dw10 gets the low half, 0, and dw11 gets 1.
  std::vector<uint8_t> big(0x40004);
  EXPECT_EQ(q_.GetLogPage(big.data(), 0xC6, uint32_t(big.size()), 0xFFFFFFFF), 0);
  EXPECT_EQ(Last().cmd.dw[10], (0x10000u & 0xFFFF) << 16 | 0xC6u);
  EXPECT_EQ(Last().cmd.dw[11], 1u);
  EXPECT_EQ(q_.GetLogPage(buf_, 2, 2, 0), kAdminNoBuffer) << "less than a dword";
  EXPECT_EQ(q_.SecuritySend(buf_, 0x0888, 1, 512, 1), 0);
  EXPECT_EQ(Last().cmd.Opcode(), 0x81);
  EXPECT_EQ(Last().cmd.dw[10], 1u << 24 | 0x0888u << 8);
  EXPECT_EQ(Last().cmd.dw[11], 512u);
  EXPECT_EQ(q_.SecurityReceive(buf_, 0x0888, 1, 512, 1), 0);
  EXPECT_EQ(Last().cmd.Opcode(), 0x82);
  EXPECT_EQ(q_.FormatNvm(1), kFullOk);
  EXPECT_EQ(Last().cmd.Opcode(), 0x80);
  EXPECT_EQ(Last().cmd.dw[1], 1u);
  EXPECT_EQ(Last().cmd.dw[10], 0u);
  storage_.code = 0x02;
  EXPECT_EQ(q_.GetLogPage(buf_, 2, 512, 0), kAdminErrorStatus);
  EXPECT_EQ(q_.FormatNvm(1), kFullErrorStatus);
  // The code 0x02 is still set, yet a command that was not carried reports the transport failure
  // instead.
  storage_.carry = false;
  EXPECT_EQ(q_.SecuritySend(buf_, 0, 1, 512, 1), kAdminTransportFailure);
}

TEST(FirmwareStatus, ErrorCodeFromTheSector) {
  uint8_t s[512] = {};
  uint16_t code = 1;
  // With byte 17 at 0 the code is taken from byte 18 (low) and byte 20 (high), byte 19 being
  // skipped.
  s[17] = 0, s[18] = 0x34, s[20] = 0x12;
  ASSERT_TRUE(FirmwareStatusError(s, 512, &code));
  EXPECT_EQ(code, 0x1234);
  // Bytes 18 and 20 keep their values, but a 1 here makes the code 0, which still counts as
  // decoded.
  s[17] = 1;
  ASSERT_TRUE(FirmwareStatusError(s, 512, &code));
  EXPECT_EQ(code, 0);
  // Twenty bytes end at index 19, short of the high half at index 20.
  EXPECT_FALSE(FirmwareStatusError(s, 20, &code));
}

}  // namespace
