// Byte layouts of the request encoders, the direction rule and the success rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/NvmeCommand.h"
#include "device/NvmeEncoders.h"
#include "device/NvmeRecords.h"
#include "device/ScsiRecords.h"

namespace {

uint32_t Le32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
uint64_t Le64(const uint8_t* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }

struct CdbCase {
  const char* name;
  ScsiCdb cdb;
  std::vector<uint8_t> expect;  // the first cdb.length bytes
};

TEST(ScsiCdbs, EveryBuiltCommandHasItsBytes) {
  const CdbCase cases[] = {
      {"ReadCapacity16", CdbReadCapacity16(), {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}},
      {"Inquiry", CdbInquiry(), {0x12, 0, 0, 0, 56, 0}},
      {"VendorInquiry", CdbVendorInquiry(), {0x12, 0, 0, 0x55, 0x2E, 0}},
      {"Read10", CdbRead10(0x01020304, 0x0506), {0x28, 0x04, 1, 2, 3, 4, 0, 5, 6, 0}},
      {"Write10 lun 3", CdbWrite10(3, 0xA0B0C0D0, 1), {0x2A, 0x64, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0, 1, 0}},
      {"ReadBuffer", CdbReadBuffer(0xFF, 2, 1024), {0x3C, 0xFF, 2, 0, 0, 0, 0x00, 0x04, 0x00, 0}},
      {"WriteBuffer 4 KiB", CdbWriteBuffer(0xFF, 1, 8 * 512), {0x3B, 0xFF, 1, 0, 0, 0, 0x00, 0x10, 0x00, 0}},
      {"SatIdentify", CdbSatIdentify(), {0x85, 0x08, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xE0, 0xEC, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.cdb.length, c.expect.size());
    EXPECT_EQ(std::vector<uint8_t>(c.cdb.bytes, c.cdb.bytes + c.cdb.length), c.expect);
  }
}

TEST(SatPassThrough, ProtocolAndDirectionBytes) {
  struct Case { const char* name; uint16_t flags; uint8_t byte1, byte2; };
  const Case cases[] = {
      {"data in PIO", kAtaDataIn, 0x08, 0x2E},
      {"data in DMA", kAtaDataIn | kAtaUseDma, 0x15, 0x2E},
      {"data out PIO", kAtaDataOut, 0x0A, 0x26},
      {"data out DMA", kAtaDataOut | kAtaUseDma, 0x16, 0x26},
      {"no data", 0, 0x06, 0x20},
      {"48-bit data in", kAtaDataIn | kAta48Bit, 0x09, 0x2E},
      {"48-bit no data", kAta48Bit, 0x07, 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AtaRequest r;
    r.flags = c.flags;
    const ScsiCdb cdb = CdbSatPassThrough(r);
    EXPECT_EQ(cdb.bytes[0], 0x85);
    EXPECT_EQ(cdb.bytes[1], c.byte1);
    EXPECT_EQ(cdb.bytes[2], c.byte2);
  }
}

TEST(SatPassThrough, TaskFileGoesPreviousThenCurrentOnlyFor48Bit) {
  AtaRequest r;
  r.flags = kAtaDataIn;
  r.current = {0x11, 0x12, 0x13, 0x14, 0x15, 0xE0, 0x25, 0};
  r.previous = {0x21, 0x22, 0x23, 0x24, 0x25, 0, 0, 0};
  ScsiCdb c = CdbSatPassThrough(r);
  EXPECT_EQ(std::vector<uint8_t>(c.bytes + 3, c.bytes + 15),
            (std::vector<uint8_t>{0, 0x11, 0, 0x12, 0, 0x13, 0, 0x14, 0, 0x15, 0xE0, 0x25}));
  r.flags |= kAta48Bit;
  c = CdbSatPassThrough(r);
  EXPECT_EQ(std::vector<uint8_t>(c.bytes + 3, c.bytes + 15),
            (std::vector<uint8_t>{0x21, 0x11, 0x22, 0x12, 0x23, 0x13, 0x24, 0x14, 0x25, 0x15, 0xE0, 0x25}));
}

TEST(SatPassThrough, ReturnedRegistersComeFromTheStatusDescriptor) {
  uint8_t sense[32] = {};
  sense[11] = 0x04; sense[13] = 0x07; sense[20] = 0xE0; sense[21] = 0x51;
  AtaTaskFile tf;
  SatTaskFileFromSense(sense, tf);
  EXPECT_EQ(tf.features, 0x04);
  EXPECT_EQ(tf.count, 0x07);
  EXPECT_EQ(tf.device, 0xE0);
  EXPECT_EQ(tf.command, 0x51);
}

TEST(AtaRequests, IdentifyAndReadSectors) {
  const AtaRequest id = AtaIdentifyRequest();
  EXPECT_EQ(id.flags, kAtaDataIn);
  EXPECT_EQ(id.current.count, 1);
  EXPECT_EQ(id.current.device, 0xE0);
  EXPECT_EQ(id.current.command, 0xEC);

  const AtaRequest dma = AtaReadSectorsRequest(0x0ABCDEF1, 8, true);
  EXPECT_EQ(dma.flags, kAtaDataIn | kAtaUseDma);
  EXPECT_EQ(dma.current.command, 0xC8);
  EXPECT_EQ(dma.current.lbaLow, 0xF1);
  EXPECT_EQ(dma.current.lbaMid, 0xDE);
  EXPECT_EQ(dma.current.lbaHigh, 0xBC);
  EXPECT_EQ(dma.current.device, 0xEA);  // 0xE0 | LBA bits 24-27
  EXPECT_EQ(dma.current.count, 8);

  const AtaRequest pio = AtaReadSectorsRequest(0, 1, false);
  EXPECT_EQ(pio.flags, kAtaDataIn | kAtaNoMultiple);
  EXPECT_EQ(pio.current.command, 0x20);
}

TEST(NvmeRules, DirectionFollowsOpcodeBits) {
  struct Case { uint8_t op; NvmeDirection dir; };
  const Case cases[] = {
      {0x06, NvmeDirection::FromDevice}, {0x02, NvmeDirection::FromDevice},
      {0x11, NvmeDirection::ToDevice},   {0x10, NvmeDirection::None},
      {0xC0, NvmeDirection::None},       {0xC1, NvmeDirection::ToDevice},
      {0xC2, NvmeDirection::FromDevice}, {0x81, NvmeDirection::ToDevice},
      {0x82, NvmeDirection::FromDevice}, {0x0D, NvmeDirection::ToDevice},
      {0x15, NvmeDirection::ToDevice},   {0x80, NvmeDirection::None},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectionOfOpcode(c.op), c.dir) << int(c.op);
}

TEST(NvmeRules, TwoSuccessRules) {
  struct Case { const char* name; bool carried; uint8_t code, type; bool admin, vendor; };
  const Case cases[] = {
      {"plain success", true, 0, 0, true, true},
      {"vendor done", true, 0xC0, 7, false, true},
      {"0xC0 with type 0", true, 0xC0, 0, false, false},
      {"code 0 with type 7", true, 0, 7, false, false},
      {"invalid field", true, 0x02, 0, false, false},
      {"not carried", false, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NvmeCompletion cqe;
    cqe.SetStatus(c.code, c.type);
    const NvmeResult r = ResultOf(c.carried, cqe);
    EXPECT_EQ(r.AdminSuccess(), c.admin);
    EXPECT_EQ(r.VendorSuccess(), c.vendor);
  }
}

TEST(NvmeRules, StatusSitsInBits17To27OfDword3) {
  NvmeCompletion cqe;
  cqe.SetStatus(0xC0, 7);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&cqe);
  // Record bytes 130-131 (completion bytes 14-15): code = word >> 1, type = byte 15 >> 1 & 7.
  const uint16_t w = uint16_t(b[14] | b[15] << 8);
  EXPECT_EQ((w >> 1) & 0xFF, 0xC0);
  EXPECT_EQ((b[15] >> 1) & 7, 7);
  EXPECT_EQ(cqe.StatusCode(), 0xC0);
  EXPECT_EQ(cqe.StatusType(), 7);
}

TEST(NvmeCommands, IdentifyFirmwareDownloadAndCommit) {
  const NvmeCommand ctrl = IdentifyCommand(5, true);
  EXPECT_EQ(ctrl.Opcode(), 0x06);
  EXPECT_EQ(ctrl.Nsid(), 0u);
  EXPECT_EQ(ctrl.Cdw(10), 1u);
  const NvmeCommand ns = IdentifyCommand(1, false);
  EXPECT_EQ(ns.Nsid(), 1u);
  EXPECT_EQ(ns.Cdw(10), 0u);
  const NvmeCommand dl = FirmwareDownloadCommand(16384, 32768);
  EXPECT_EQ(dl.Opcode(), 0x11);
  EXPECT_EQ(dl.Cdw(10), 4095u);
  EXPECT_EQ(dl.Cdw(11), 8192u);
  const NvmeCommand cm = FirmwareCommitCommand(3, 1);
  EXPECT_EQ(cm.Opcode(), 0x10);
  EXPECT_EQ(cm.Cdw(10), 0x19u);  // slot 1, action 3 << 3, bit 31 clear
}

TEST(NvmeMiniRecord, SizesByDirectionAndControlRequests) {
  struct Case { const char* name; uint8_t op; bool ctrl; uint32_t in, out, dir; };
  const uint32_t n = 4096;
  const Case cases[] = {
      {"to device", 0xC1, false, n + 153, 153, 1},
      {"from device", 0xC2, false, 153, n + 153, 2},
      {"no data", 0xC0, false, 153, 153, 0},
      {"control request", 0, true, n + 153, n + 153, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NvmeRecordBuffer buf(n);
    ASSERT_TRUE(buf.Ok());
    NvmePassThroughRecord& r = *buf.Record();
    r.command.SetOpcode(c.op);
    if (c.ctrl) {
      SetSignature(r.srb.signature, kSigZyrCtrl);
      r.srb.controlCode = kCtrlGetLocation;
    }
    uint32_t in = 0, out = 0;
    PrepareNvmeMiniRecord(r, n, 0, true, 10, in, out);
    EXPECT_EQ(in, c.in);
    EXPECT_EQ(out, c.out);
    const uint8_t* b = buf.Bytes();
    EXPECT_EQ(Le32(b + 0), 28u);
    EXPECT_EQ(std::memcmp(b + 4, c.ctrl ? "ZyrCtrl " : "NvmeMini", 8), 0);
    EXPECT_EQ(Le32(b + 12), 10u);
    EXPECT_EQ(Le32(b + 16), c.ctrl ? kCtrlGetLocation : kNvmeMiniCommandCode);
    EXPECT_EQ(Le32(b + 24), n + 125);
    EXPECT_EQ(Le32(b + 132), c.dir);
    EXPECT_EQ(Le32(b + 136), 0u);
    EXPECT_EQ(Le32(b + 140), n);
    EXPECT_EQ(Le32(b + 148), c.out);
  }
}

TEST(NvmeMiniRecord, IoQueueAndMetaData) {
  NvmeRecordBuffer buf(512 + 64);
  NvmePassThroughRecord& r = *buf.Record();
  r.command.SetOpcode(0x02);
  uint32_t in = 0, out = 0;
  PrepareNvmeMiniRecord(r, 512, 64, false, 7, in, out);
  EXPECT_EQ(r.queue, 1u);
  EXPECT_EQ(r.dataLength, 576u);
  EXPECT_EQ(r.metaDataLength, 64u);
  EXPECT_EQ(r.srb.length, 512u + 64 + 125);
}

TEST(IntelNvm, RequestLayout) {
  NvmeCommand cmd;
  cmd.SetOpcode(0xC1).SetNsid(0x11223344);
  for (int i = 10; i <= 15; ++i) cmd.SetCdw(i, 0xA0 + i);
  cmd.SetCdw(5, 0xDEAD);  // dwords 2 to 9 are never sent
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RequestBuffer b;
  ASSERT_TRUE(BuildIntelNvmRequest(cmd, data, 8, true, 3, 15, b));
  ASSERT_EQ(b.Size(), 8u + 164);
  const uint8_t* p = b.Data();
  EXPECT_EQ(Le32(p + 0), 28u);
  EXPECT_EQ(std::memcmp(p + 4, "IntelNvm", 8), 0);
  EXPECT_EQ(Le32(p + 12), 15u);
  EXPECT_EQ(Le32(p + 16), 0xF0002808u);
  EXPECT_EQ(Le32(p + 24), 8u + 136);
  EXPECT_EQ(p[28], 1);
  EXPECT_EQ(p[29], 3);
  EXPECT_EQ(Le32(p + 32), 0xC1u);
  EXPECT_EQ(Le32(p + 36), 0x11223344u);
  for (int i = 40; i < 72; ++i) EXPECT_EQ(p[i], 0) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Le32(p + 72 + 4 * i), 0xAAu + i);
  EXPECT_EQ(Le32(p + 96), 0u);
  EXPECT_EQ(Le32(p + 116), 164u);
  EXPECT_EQ(Le32(p + 120), 8u);
  EXPECT_EQ(std::memcmp(p + 164, data, 8), 0);

  NvmeCommand rd;
  rd.SetOpcode(0x02);
  ASSERT_TRUE(BuildIntelNvmRequest(rd, data, 8, false, 0, 15, b));
  EXPECT_EQ(Le32(b.Data() + 96), 1u);
  EXPECT_EQ(b.Data()[164], 0);  // read data are not copied in
}

TEST(Inbox, RoutesByOpcode) {
  struct Case { uint8_t op; bool admin; InboxRoute route; };
  const Case cases[] = {
      {0xC0, true, InboxRoute::ProtocolCommand}, {0xC1, true, InboxRoute::ProtocolCommand},
      {0xC2, true, InboxRoute::ProtocolCommand}, {0x80, false, InboxRoute::ProtocolCommand},
      {0x80, true, InboxRoute::Unsupported},     {0x10, true, InboxRoute::FirmwareActivate},
      {0x11, true, InboxRoute::FirmwareDownload}, {0x02, true, InboxRoute::PropertyQuery},
      {0x06, true, InboxRoute::PropertyQuery},   {0x0D, true, InboxRoute::Unsupported},
      {0x15, true, InboxRoute::Unsupported},     {0x81, true, InboxRoute::Unsupported},
  };
  for (const auto& c : cases) EXPECT_EQ(RouteInbox(c.op, c.admin), c.route) << int(c.op);
}

TEST(Inbox, ProtocolCommandLayout) {
  NvmeCommand cmd;
  cmd.SetOpcode(0xC1).SetCdw(12, 0x97);
  const uint8_t data[4] = {9, 8, 7, 6};
  RequestBuffer b;
  ASSERT_TRUE(BuildProtocolCommand(cmd, data, 4, true, 30, b));
  ASSERT_EQ(b.Size(), 4u + 212);
  const uint8_t* p = b.Data();
  EXPECT_EQ(Le32(p + 0), 1u);
  EXPECT_EQ(Le32(p + 4), 84u);
  EXPECT_EQ(Le32(p + 8), 3u);
  EXPECT_EQ(Le32(p + 12), 0x80000000u);
  EXPECT_EQ(Le32(p + 24), 64u);
  EXPECT_EQ(Le32(p + 28), 64u);
  EXPECT_EQ(Le32(p + 32), 4u);   // to device
  EXPECT_EQ(Le32(p + 36), 0u);   // from device
  EXPECT_EQ(Le32(p + 40), 30u);
  EXPECT_EQ(Le32(p + 44), 144u);
  EXPECT_EQ(Le32(p + 48), 208u);
  EXPECT_EQ(Le32(p + 52), 0u);
  EXPECT_EQ(Le32(p + 56), 1u);
  EXPECT_EQ(Le32(p + 80), 0xC1u);
  EXPECT_EQ(Le32(p + 80 + 48), 0x97u);
  EXPECT_EQ(std::memcmp(p + 208, data, 4), 0);

  NvmeCommand rd;
  rd.SetOpcode(0xC2);
  ASSERT_TRUE(BuildProtocolCommand(rd, nullptr, 512, false, 30, b));
  EXPECT_EQ(Le32(b.Data() + 32), 0u);
  EXPECT_EQ(Le32(b.Data() + 36), 512u);
  EXPECT_EQ(Le32(b.Data() + 48), 0u);
  EXPECT_EQ(Le32(b.Data() + 52), 208u);
  EXPECT_EQ(Le32(b.Data() + 56), 2u);
  // The reply: read data from 208, completion from the error-info area.
  b.Data()[208] = 0x5A;
  NvmeCompletion done;
  done.SetStatus(0xC0, 7);
  std::memcpy(b.Data() + 144, &done, 16);
  uint8_t out[512] = {};
  NvmeCompletion cqe;
  ReadProtocolCommandReply(b, rd, out, 512, cqe);
  EXPECT_EQ(out[0], 0x5A);
  EXPECT_EQ(cqe.StatusCode(), 0xC0);
  EXPECT_EQ(cqe.StatusType(), 7);
}

TEST(Inbox, PropertyQueries) {
  struct Case { const char* name; NvmeCommand cmd; uint32_t prop, type, value, sub; };
  NvmeCommand idCtrl = IdentifyCommand(0, true);
  NvmeCommand idNs = IdentifyCommand(1, false);
  NvmeCommand log;
  log.SetOpcode(0x02).SetCdw(10, (127u << 16) | 0xC6).SetCdw(12, 0x55);
  const Case cases[] = {
      {"identify controller", idCtrl, 49, 1, 1, 0},
      {"identify namespace", idNs, 50, 1, 0, 1},
      {"log page", log, 49, 2, 0xC6, 0x55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestBuffer b;
    ASSERT_TRUE(BuildPropertyQuery(c.cmd, 4096, b));
    ASSERT_EQ(b.Size(), 4096u + 52);
    const uint8_t* p = b.Data();
    EXPECT_EQ(Le32(p + 0), c.prop);
    EXPECT_EQ(Le32(p + 4), 0u);
    EXPECT_EQ(Le32(p + 8), 3u);
    EXPECT_EQ(Le32(p + 12), c.type);
    EXPECT_EQ(Le32(p + 16), c.value);
    EXPECT_EQ(Le32(p + 20), c.sub);
    EXPECT_EQ(Le32(p + 24), 40u);
    EXPECT_EQ(Le32(p + 28), 4096u);
  }
}

TEST(Inbox, FirmwareRequests) {
  const StorageFirmwareActivate a = BuildFirmwareActivate();
  EXPECT_EQ(a.version, 16u);
  EXPECT_EQ(a.size, 16u);
  EXPECT_EQ(a.flags, 1u);
  EXPECT_EQ(a.slot, 1);
  const StorageFirmwareInfoQuery q = BuildFirmwareInfoQuery();
  EXPECT_EQ(q.version, 16u);
  EXPECT_EQ(q.flags, 1u);

  const uint8_t image[16] = {0xAB};
  RequestBuffer b;
  ASSERT_TRUE(BuildFirmwareDownload(FirmwareDownloadCommand(16, 0x8000), image, 16, b));
  ASSERT_EQ(b.Size(), 16u + 40);
  const uint8_t* p = b.Data();
  EXPECT_EQ(Le32(p + 0), 40u);
  EXPECT_EQ(Le32(p + 4), 56u);
  EXPECT_EQ(Le32(p + 8), 1u);
  EXPECT_EQ(p[12], 1);
  EXPECT_EQ(Le64(p + 16), 0x8000u);
  EXPECT_EQ(Le64(p + 24), 16u);
  EXPECT_EQ(p[32], 0xAB);
}

TEST(BridgeTunnel, CommandBlockAndStatusBlock) {
  NvmeCommand cmd = IdentifyCommand(0, true);
  BridgeCommandBlock blk;
  BuildBridgeCommandBlock(cmd, 10, false, blk);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&blk);
  EXPECT_EQ(p[0], 0x06);
  EXPECT_EQ(Le32(p + 40), 1u);  // CNS in dword 10
  EXPECT_EQ(Le32(p + 64), 10u);
  EXPECT_EQ(p[68], 1);
  for (size_t i = 69; i < sizeof blk; ++i) ASSERT_EQ(p[i], 0) << i;

  uint8_t status[1024] = {};
  NvmeCompletion cqe;
  EXPECT_FALSE(ParseBridgeStatus(status, cqe));
  std::memcpy(status, "NVMe", 4);
  EXPECT_FALSE(ParseBridgeStatus(status, cqe)) << "bit 0 of byte 4 clear";
  status[4] = 1;
  status[8 + 14] = 0x80;  // code 0xC0 ...
  status[8 + 15] = 0x0F;  // ... type 7
  ASSERT_TRUE(ParseBridgeStatus(status, cqe));
  EXPECT_EQ(cqe.StatusCode(), 0xC0);
  EXPECT_EQ(cqe.StatusType(), 7);
}

TEST(BridgeTunnel, SectorsRoundUp) {
  EXPECT_EQ(BridgeSectors(0), 0u);
  EXPECT_EQ(BridgeSectors(1), 1u);
  EXPECT_EQ(BridgeSectors(512), 1u);
  EXPECT_EQ(BridgeSectors(513), 2u);
  EXPECT_EQ(BridgeSectors(4096), 8u);
}

TEST(BridgeGpio, Blocks) {
  uint8_t a[1024], b[1024];
  BuildGpioItemBlock(6, 12, a);
  EXPECT_EQ(Le32(a + 64), 12u);
  EXPECT_EQ(a[68], 6);
  BuildGpioValueBlock(0x0201, b);
  EXPECT_EQ(std::memcmp(b, "GPIO", 4), 0);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[5], 2);
  EXPECT_TRUE(IsGpioReply(b));
  EXPECT_FALSE(IsGpioReply(a));
}

}  // namespace
