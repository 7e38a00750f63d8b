// The controller model on its own: flash geometry, bad blocks and pages, addressing, the
// checks of every length and address a command carries, persistence across machine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/controller/Controller.h"
#include "sim/controller/ControllerModel.h"
#include "sim/controller/Sha256.h"
#include "sim/core/Bytes.h"
#include "sim/core/StationConfig.h"
#include "sim/drive/NvmeDrive.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

// One part's line as the flash list holds it. It opens with the six ID bytes, followed by the
// channel count; 1536 is the pages per block and 16384 the page size. Number bases are mixed: page
// counts are decimal, while 8A0, the spare size, is hexadecimal. Tests that rely on 4 channels, 2
// CEs, 2 dies and 2 planes depend on this text.
const char kB16Fields[] =
    "2C A4 64 32 A5 00 4 2 2 3 1536 1400 16384 8A0 2 28 512 16 89 256 01 120 00 30 80 10 60 D0 78 1600 "
    "3800 400 120 300 200 01 10 02 03 8 2 267 02 04 06 08 3000 30000 12 89 8A 8B 8C 8D 05 66 66 55 55 "
    "77 77 88 88 77 77 99 99 00 42";

// Writes the high half of each byte first, in lower case, to match the digests below.
std::string Hex(const uint8_t* d, size_t n) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += k[d[i] >> 4], s += k[d[i] & 15];
  return s;
}

// The lengths exercise the padding. SHA-256 appends at least nine bytes and works in blocks of 64,
// so 0 and 3 bytes fit in one block, while 56 + 9 = 65 spills into a second.
TEST(Sha256, KnownDigests) {
  uint8_t d[32];
  Sha256("", 0, d);
  EXPECT_EQ(Hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256("abc", 3, d);
  EXPECT_EQ(Hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string m = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 56 bytes: two final blocks
  Sha256(m.data(), m.size(), d);
  EXPECT_EQ(Hex(d, 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(FlashGeometry, FromTheFlashListAndRefusingNonsense) {
  FlashGeometry g;
  ASSERT_TRUE(g.FromFields(kB16Fields));
  EXPECT_EQ(g.channels, 4u);
  EXPECT_EQ(g.cesPerChannel, 2u);
  EXPECT_EQ(g.pagesPerBlock, 1536u);
  EXPECT_EQ(g.spareBytes, 0x8A0u);
  // The field list gives 1400 blocks, which two planes share: 700 in each.
  EXPECT_EQ(g.BlocksPerPlane(), 700u);
  FlashGeometry h;
  EXPECT_FALSE(h.FromFields("2C A4 64 32 A5 00 0 2 2 3 1536 1400 16384 8A0 2 28 512 16")) << "no channels";
  EXPECT_FALSE(h.FromFields("2C A4 64 32 A5 00 4 2 2 3 1536 1400 16385 8A0 2 28 512 16")) << "page size";
  EXPECT_FALSE(h.FromFields("2C A4")) << "too few fields";
  // A refused field list must leave the geometry as it was, here the default with its 4 channels;
  // a half-applied parse would show up as 0 channels from the first refused line.
  EXPECT_EQ(h.channels, 4u) << "unchanged";
}

TEST(FlashModel, BadBlocksFollowTheSeed) {
  FlashGeometry g;
  FlashModel a(g, 7), b(g, 7), c(g, 8);
  EXPECT_EQ(a.FactoryBadCount(), b.FactoryBadCount());
  // Different bad-block counts already prove that the seeds matter. Equal counts could still hide
  // different positions, so the loop then compares two planes block by block and stops at the
  // first difference.
  bool differs = a.FactoryBadCount() != c.FactoryBadCount();
  for (uint32_t blk = 0; blk < g.BlocksPerPlane() && !differs; ++blk)
    differs = a.FactoryBad(0, 0, blk) != c.FactoryBad(0, 0, blk) || a.FactoryBad(3, 1, blk) != c.FactoryBad(3, 1, blk);
  EXPECT_TRUE(differs);
  // The blocks below kSystemAreaBlocks must be usable in plane 0 of each unit, whatever the seed,
  // because the controller keeps its firmware and information there.
  for (uint32_t u = 0; u < g.Units(); ++u)
    for (uint32_t blk = 0; blk < FlashModel::kSystemAreaBlocks; ++blk) EXPECT_FALSE(a.Bad(u, 0, blk));
  EXPECT_LE(a.WorstDieBad(), g.maxBadPerDie);
  // The return value is the number of blocks newly marked, so the total has to be the factory
  // count plus this number.
  uint32_t grown = a.FindGrownBad();
  EXPECT_EQ(a.BadCount(), a.FactoryBadCount() + grown);
  a.AddGrownBad(200);
  EXPECT_GT(a.WorstDieBad(), g.maxBadPerDie / 4);
}

TEST(FlashModel, PagesKeepWhatWasProgrammedUntilErased) {
  FlashGeometry g;
  FlashModel f(g, 1);
  PageAddress a;
  // No part of the address is zero, so a lookup that dropped one of them would not be hidden by a
  // default of 0.
  a.channel = 1, a.ce = 1, a.die = 1, a.plane = 1, a.block = 3, a.page = 9;
  std::vector<uint8_t> data(g.pageBytes, 0x3C), spare(512, 0xE1), back(g.pageBytes), sb(512);
  ASSERT_TRUE(f.Program(a, data.data(), data.size(), spare.data(), spare.size()));
  // A page takes one program per erase; a second attempt fails even with the same data.
  EXPECT_FALSE(f.Program(a, data.data(), data.size(), nullptr, 0)) << "programmed since its erase";
  ASSERT_TRUE(f.Read(a, back.data(), back.size(), sb.data(), sb.size()));
  EXPECT_EQ(back, data);
  EXPECT_EQ(sb, spare);
  // Erase works on a whole block, named by unit, plane and block without a page. It raises that
  // block's count by one and makes its pages read as 0xFF.
  const uint32_t before = f.EraseCount(f.UnitOf(a), 1, 3);
  ASSERT_TRUE(f.Erase(f.UnitOf(a), 1, 3));
  EXPECT_EQ(f.EraseCount(f.UnitOf(a), 1, 3), before + 1);
  f.Read(a, back.data(), back.size(), nullptr, 0);
  EXPECT_EQ(back[0], 0xFF);
  PageAddress out = a;
  // Pages count from 0, so pagesPerBlock is the first number outside the block.
  out.page = g.pagesPerBlock;
  EXPECT_FALSE(f.Program(out, data.data(), data.size(), nullptr, 0));
  EXPECT_FALSE(f.Read(out, back.data(), back.size(), nullptr, 0));
}

TEST(FlashModel, SerializedFlashComesBackAndForeignBlobsAreRefused) {
  FlashGeometry g;
  FlashModel f(g, 5);
  std::vector<uint8_t> data(g.pageBytes, 0x11);
  PageAddress a;
  for (a.page = 0; a.page < 100; ++a.page) f.Program(a, data.data(), data.size(), nullptr, 0);
  f.FindGrownBad();
  std::vector<uint8_t> blob = f.Serialize();
  // Stored one by one, the hundred equal pages would need 100 times pageBytes. The limit leaves
  // room for four pages and 200000 bytes of tables, so it fails if sharing of equal pages is lost.
  EXPECT_LT(blob.size(), size_t(4) * g.pageBytes + 200000) << "identical pages are kept once";
  FlashModel g2(g, 5);
  ASSERT_TRUE(g2.Deserialize(blob));
  // Page 42 is one of the hundred programmed above. The bad count also covers the grown blocks,
  // which the seed alone would not bring back.
  a.page = 42;
  EXPECT_TRUE(g2.Programmed(a));
  EXPECT_EQ(g2.BadCount(), f.BadCount());
  // A blob cut in half must be refused, and so must a complete one taken from flash with another
  // page size.
  std::vector<uint8_t> cut(blob.begin(), blob.begin() + long(blob.size() / 2));
  FlashModel g3(g, 5);
  EXPECT_FALSE(g3.Deserialize(cut));
  FlashGeometry other = g;
  other.pageBytes = 8192;
  FlashModel g4(other, 5);
  EXPECT_FALSE(g4.Deserialize(blob));
}

// One drive with the controller model, optionally persisted in a folder.
struct Rig {
  // The order matters: the controller model is attached before Open, so that it is in place when
  // the drive loads its state from the folder, and ControllerOf comes last. The fixed seed gives
  // each Rig with the same geometry the same factory-bad blocks.
  explicit Rig(const std::string& folder = "", const std::string& flashFields = kB16Fields) {
    cfg.id = "Slot00";
    cfg.serial = "SIM00000000000000001";
    cfg.model = "QN4817LV NVMe SSD";
    cfg.firmware = "SIM10000";
    cfg.flashFields = flashFields;
    cfg.blocks = 1000215216;
    cfg.seed = 3;
    drive = std::make_unique<NvmeDrive>(cfg);
    drive->SetVendorHandler(MakeControllerModel(*drive, cfg));
    std::string error;
    EXPECT_TRUE(drive->Open(folder, &error)) << error;
    ctl = ControllerOf(*drive);
  }
  // Sends a vendor command through the admin queue. The same vector is sent and filled with the
  // reply, and its size goes into dw10 in units of 4 bytes, so it should be a multiple of 4; null
  // means no data. The helper checks only that the command was carried and leaves the status to
  // the caller, since many tests expect a refusal.
  NvmeCqe Send(uint8_t op, uint32_t dw12, uint32_t dw13, uint32_t dw14, std::vector<uint8_t>* data) {
    NvmeSqe c;
    c.dw[0] = op;
    c.dw[10] = data ? uint32_t(data->size() / 4) : 0;
    c.dw[12] = dw12, c.dw[13] = dw13, c.dw[14] = dw14;
    NvmeOutcome o = drive->Execute(NvmeQueue::Admin, c, data ? data->data() : nullptr,
                                   data ? uint32_t(data->size()) : 0, ExecContext{});
    EXPECT_TRUE(o.Carried());
    return o.cqe;
  }
  // Vendor commands may also answer success as code C0 of the vendor-specific type 7, so both
  // forms count. Other codes of type 7 are failures.
  static bool Ok(const NvmeCqe& q) {
    return (q.StatusCode() == 0 && q.StatusType() == 0) || (q.StatusCode() == 0xC0 && q.StatusType() == 7);
  }
  DriveConfig cfg;
  std::unique_ptr<NvmeDrive> drive;
  Controller* ctl = nullptr;
};

// Builds an image that passes the controller's digest check. The header at 660 gives the start of
// the digested range, 704, and its length, size - 704; for 0x8000 bytes that is 32064. The digest
// fills bytes 672 to 703 and so stays outside its own range. It must be computed last, because the
// marker, kind and size lie inside the range. kind may have at most 16 characters, and size must
// reach past byte 835.
std::vector<uint8_t> Sealed(uint32_t size, const char* kind) {
  std::vector<uint8_t> b(size, 0x42);
  std::memcpy(b.data() + 768, "FKIMAGE1", 8);
  std::memset(b.data() + 776, 0, 16);
  std::memcpy(b.data() + 776, kind, std::strlen(kind));
  std::memcpy(b.data() + 792, "RT05R100", 8);
  PutLe32(b.data() + 832, size);
  PutLe32(b.data() + 660, 704);
  PutLe32(b.data() + 664, size - 704);
  Sha256(b.data() + 704, size - 704, b.data() + 672);
  return b;
}

TEST(Controller, AddressOfIndexSplitsByTheParameterTableDivisors) {
  Rig r;
  ASSERT_NE(r.ctl, nullptr);
  // 16 units (4 channels x 2 CEs x 2 dies), 2 planes.
  PageAddress a = r.ctl->AddressOfIndex(0, 0);
  EXPECT_EQ(a.block + a.plane + a.channel + a.ce + a.die, 0u);
  // The index is 96 + 16 + 14 = 126. Dividing by 32 gives block 3, remainder 30; by 16 plane 1,
  // remainder 14; 14 modulo 4 is channel 2, and the quotient 3 splits into CE 1 and die 1.
  a = r.ctl->AddressOfIndex(2 * 16 * 3 + 16 + 4 * 3 + 2, 0);  // block 3, plane 1, unit 3, channel 2
  EXPECT_EQ(a.block, 3u);
  EXPECT_EQ(a.plane, 1u);
  EXPECT_EQ(a.channel, 2u);
  EXPECT_EQ(a.ce, 1u);
  EXPECT_EQ(a.die, 1u);
}

TEST(Controller, RomRevisionFollowsTheDriveKindWhenItChanges) {
  Rig r;
  // Reads the firmware revision, bytes 64 to 71 of the Identify Controller data, with a new
  // command each time, so a value kept from an earlier Identify would be noticed.
  auto revision = [&] {
    std::vector<uint8_t> id(4096);
    NvmeSqe c;
    c.dw[0] = 0x06;
    c.dw[10] = 1;
    EXPECT_TRUE(r.drive->Execute(NvmeQueue::Admin, c, id.data(), 4096, ExecContext{}).Carried());
    return std::string(reinterpret_cast<const char*>(id.data() + 64), 8);
  };
  EXPECT_EQ(revision(), "02350100");
  EXPECT_EQ(revision(), "02350100");
  // The change has to show at the next Identify, without a power cycle, and has to be reversible.
  // A drive without a set kind answers like A1.
  r.drive->SetStateValue("DriveKind", "A2");
  EXPECT_EQ(revision(), "02400100");
  r.drive->SetStateValue("DriveKind", "A1");
  EXPECT_EQ(revision(), "02350100");
}

TEST(Controller, CommandsOutsideTheirModeOrWithBadLengthsFailCleanly) {
  Rig r;
  std::vector<uint8_t> b(8192);
  // A new Rig starts in ROM mode. These commands carry a full 8192-byte buffer, so the mode and
  // not the length is what refuses them.
  EXPECT_FALSE(Rig::Ok(r.Send(0xC1, 0x97, 0, 0, &b))) << "no MP-info write in ROM mode";
  EXPECT_FALSE(Rig::Ok(r.Send(0xC2, 0x90, 0, 0, &b))) << "no pretest in ROM mode";
  EXPECT_FALSE(Rig::Ok(r.Send(0xC2, 0x58, 0, 0, &b)));
  ASSERT_TRUE(Rig::Ok(r.Send(0xC2, 0x40, 0, 0, &b)));
  EXPECT_EQ(b[4], 0);
  // Loading this image leaves ROM mode; the refusals that follow then come from lengths and
  // addresses.
  std::vector<uint8_t> mpisp = Sealed(0x8000, "MPISP");
  ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x88, 0, 0, &mpisp)));
  EXPECT_EQ(r.ctl->Mode(), RunMode::Mpisp);
  // 512 bytes are one sector, so a count of 2 asks for more than the buffer has, and 0 asks for
  // nothing.
  std::vector<uint8_t> small(512);
  EXPECT_FALSE(Rig::Ok(r.Send(0xC1, 0x80, 0, 2, &small))) << "more RAM sectors than data";
  EXPECT_FALSE(Rig::Ok(r.Send(0xC1, 0x80, 0, 0, &small))) << "no sectors";
  EXPECT_FALSE(Rig::Ok(r.Send(0xC2, 0x52, 0, 4, &small))) << "RAM read longer than the buffer";
  EXPECT_FALSE(Rig::Ok(r.Send(0xC1, 0x94, 4096, 0, &small))) << "SPI length beyond the data";
  EXPECT_FALSE(Rig::Ok(r.Send(0xC1, 0x97, 0, 0, &small))) << "short MP-info block";
  // 0xFFFF lies far beyond the 700 blocks of a plane.
  EXPECT_FALSE(Rig::Ok(r.Send(0xC2, 0x4E, 0xFFFF, 0, &small))) << "block out of range";
  EXPECT_FALSE(Rig::Ok(r.Send(0xC2, 0x4E, 0, 0x0F, &small))) << "channel out of range";
  std::vector<uint8_t> huge(4096);
  // At 0x4000 bytes per packet this index cannot be turned into an offset in 32 bits. The command
  // still completes well; the refusal has to be read from the status page.
  EXPECT_TRUE(Rig::Ok(r.Send(0xC1, 0x96, 0xFFFFFFFF, 0, &huge))) << "a packet index far out is taken";
  std::vector<uint8_t> status(512);
  ASSERT_TRUE(Rig::Ok(r.Send(0xC2, 0x88, 0, 0, &status)));
  EXPECT_EQ(status[17], 0) << "but the firmware records it as refused, without storing it";
  ASSERT_TRUE(Rig::Ok(r.Send(0xC2, 0x53, 0, 0, &small))) << "an erase-count reply shorter than the blocks";
}

TEST(Controller, IspPacketsInstallOnceTheDigestedRangeChecksOutAndExtendTheImageAfterIt) {
  Rig r;
  std::vector<uint8_t> mpisp = Sealed(0x8000, "MPISP");
  ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x88, 0, 0, &mpisp)));
  // Only the first 0x10000 bytes are digested; the rest of the package follows them.
  std::vector<uint8_t> isp = Sealed(0x10000, "ISP_CORE1");
  isp.resize(0x30000);
  for (size_t i = 0x10000; i < isp.size(); ++i) isp[i] = uint8_t(i * 7);
  // Sends one packet, then reads the status page; byte 17 is 1 if the firmware took the packet.
  // The result is this verdict and not the command status, which is good even for a refused
  // packet.
  auto send = [&](uint32_t i, std::vector<uint8_t> p) {
    EXPECT_TRUE(Rig::Ok(r.Send(0xC1, 0x96, i, 0, &p)));
    std::vector<uint8_t> status(512);
    EXPECT_TRUE(Rig::Ok(r.Send(0xC2, 0x88, 0, 0, &status)));
    return status[17] == 1;
  };
  auto packet = [&](uint32_t i) { return std::vector<uint8_t>(isp.begin() + i * 0x4000, isp.begin() + (i + 1) * 0x4000); };
  // Returns the first n bytes of the block composed from the installed image, so that a test can
  // compare the image byte for byte.
  auto installedStart = [&](size_t n) {
    std::vector<uint8_t> info = r.ctl->ComposeInfoBlock();
    return std::vector<uint8_t>(info.begin(), info.begin() + long(n));
  };
  // Three packets reach 0xC000, short of 0x10000, so nothing can be checked yet; the fourth closes
  // the range and installs the image.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(send(i, packet(i)));
  EXPECT_FALSE(r.ctl->HasInstalledImage()) << "the digested range is not complete yet";
  ASSERT_TRUE(send(3, packet(3)));
  EXPECT_TRUE(r.ctl->HasInstalledImage());
  for (uint32_t i = 4; i < 12; ++i) ASSERT_TRUE(send(i, packet(i)));
  EXPECT_EQ(installedStart(isp.size()), isp) << "the packets behind the range extend the installed image";

  // A packet that changes the digested range is checked again: refused, the image stays.
  std::vector<uint8_t> bad = packet(1);
  // Flips one bit at 0x4005, inside the digested range.
  bad[5] ^= 1;
  EXPECT_FALSE(send(1, bad));
  // Packet 5 is unchanged and was accepted before. It is refused now because the range in front of
  // it no longer matches its digest.
  EXPECT_FALSE(send(5, packet(5))) << "nothing behind a refused range is taken";
  EXPECT_EQ(installedStart(isp.size()), isp);
  EXPECT_TRUE(send(1, packet(1))) << "the range mended checks out again";

  // A new stream starts at packet 0; a wrong digest refuses it and every packet after it.
  std::vector<uint8_t> other = isp;
  // The changed byte is the first of packet 2. Packets 0 to 2 are still accepted, since the digest
  // can be compared only when packet 3 completes the range.
  other[0x8000] ^= 1;
  EXPECT_TRUE(send(0, std::vector<uint8_t>(other.begin(), other.begin() + 0x4000)));
  for (uint32_t i = 1; i < 3; ++i) EXPECT_TRUE(send(i, std::vector<uint8_t>(other.begin() + i * 0x4000, other.begin() + (i + 1) * 0x4000)));
  EXPECT_FALSE(send(3, std::vector<uint8_t>(other.begin() + 0xC000, other.begin() + 0x10000)));
  EXPECT_FALSE(send(4, packet(4)));
  EXPECT_EQ(installedStart(isp.size()), isp) << "the installed image is the last one that checked out";
}

TEST(Controller, InstalledFirmwarePersistsAndErasingTheSystemAreaLeavesRom) {
  fktest::ScratchDir dir("ctl-persist");
  {
    // The two blocks are two runs over the same folder. The first Rig is saved and destroyed
    // before the second opens, so what the second sees must have come from disk.
    Rig r(dir.str() + "/");
    std::vector<uint8_t> mpisp = Sealed(0x8000, "MPISP");
    ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x88, 0, 0, &mpisp)));
    std::vector<uint8_t> rdt = Sealed(0x30000, "RDT_CORE1");
    // This image is sealed over its full 0x30000 bytes, so it can check out only with the last of
    // its 12 packets.
    for (uint32_t i = 0; i * 0x4000 < rdt.size(); ++i) {
      std::vector<uint8_t> p(rdt.begin() + i * 0x4000, rdt.begin() + (i + 1) * 0x4000);
      ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x96, i, 0, &p)));
    }
    std::vector<uint8_t> mp(8192, 0x21);
    ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x97, 0, 0, &mp)));
    // C0/04 and then C0/01 follow once the image and the MP-info block are in place; after them
    // the installed RDT firmware runs.
    ASSERT_TRUE(Rig::Ok(r.Send(0xC0, 0x04, 0, 0, nullptr)));
    ASSERT_TRUE(Rig::Ok(r.Send(0xC0, 0x01, 0, 0, nullptr)));
    EXPECT_TRUE(r.ctl->RdtRunning());
    std::vector<uint8_t> info(1024);
    ASSERT_TRUE(Rig::Ok(r.Send(0xC2, 0x87, 0, 0, &info)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.data() + 518), 3), "RDT");
    r.drive->Save();
  }
  {
    Rig r(dir.str() + "/");
    // Switching the power off and on makes the controller boot, which is what shows that the
    // installed image was found.
    r.drive->SetPowered(false);
    r.drive->SetPowered(true);
    EXPECT_EQ(r.ctl->Mode(), RunMode::Isp) << "the next run boots what was installed";
    // The RDT firmware left its report in the RDT block.
    PageAddress a = r.ctl->AddressOfIndex(3, 0);
    std::vector<uint8_t> page(16384);
    r.ctl->Flash().Read(a, page.data(), page.size(), nullptr, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page.data()), 4), "RDT@");
    std::vector<uint8_t> mpisp = Sealed(0x8000, "MPISP");
    // C0/01 is sent with 1 in dw13 ahead of loading MPISP; the 0 used further down starts what is
    // installed.
    ASSERT_TRUE(Rig::Ok(r.Send(0xC0, 0x01, 1, 0, nullptr)));
    ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x88, 0, 0, &mpisp)));
    // Eighty commands: blocks 0 to 19 on each of the four channels, with the block in dw13 and the
    // channel in dw14.
    for (uint32_t b = 0; b < 20; ++b)
      for (uint32_t ch = 0; ch < 4; ++ch) ASSERT_TRUE(Rig::Ok(r.Send(0xC0, 0x8403, b, ch, nullptr)));
    ASSERT_TRUE(Rig::Ok(r.Send(0xC0, 0x01, 0, 0, nullptr)));
    EXPECT_EQ(r.ctl->Mode(), RunMode::Rom) << "the firmware is no longer found";
  }
}

// The B16 part with another page count per block.
std::string B16WithPagesPerBlock(uint32_t pages) {
  // The search text includes the blanks on both sides, so it matches a whole field, and the blanks
  // are put back around the new number. If the field list lost its 1536, find would return npos
  // and replace would throw.
  std::string f = kB16Fields;
  const std::string from = " 1536 ";
  return f.replace(f.find(from), from.size(), " " + std::to_string(pages) + " ");
}

TEST(Controller, TheInformationAreaHoldsTheRdtPackageAndKeepsTheOriginalBadTableAndTheReport) {
  Rig r;
  std::vector<uint8_t> mpisp = Sealed(0x8000, "MPISP");
  ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x88, 0, 0, &mpisp)));
  // The RDT package as the station sends it: core0 640 KB + core1 128 KB.
  std::vector<uint8_t> rdt = Sealed(0xA0000 + 0x20000, "RDT_CORE1");
  ASSERT_EQ(r.ctl->InstallIspImage(rdt), 0);
  // The extra 2048 bytes make the block end inside a 49th page, so a partly filled last page is
  // written as well.
  std::vector<uint8_t> block(rdt.size() + 2048, 0x5A);
  std::memcpy(block.data(), rdt.data(), rdt.size());
  ASSERT_EQ(r.ctl->WriteInfoBlock(block), 0) << "room for " << r.ctl->InfoAreaBytes();

  const uint32_t p = r.ctl->Flash().Geometry().pageBytes;
  const uint32_t reportPage = r.ctl->ReportPage(), tablePage = r.ctl->OriginalBadPage();
  // DriveInfo reports the page number in a single byte, so it cannot exceed 255 even though a
  // block has 1536 pages.
  EXPECT_LE(reportPage, 255u);
  // Rounds the report size up to whole pages; the report must end within the block it starts in.
  EXPECT_LE(reportPage + (Controller::kRdtReportBytes + p - 1) / p, r.ctl->Flash().Geometry().pagesPerBlock);
  const std::vector<uint8_t> table = r.ctl->OriginalBadTable();
  // The table of original bad blocks must end before the report begins, otherwise one would
  // overwrite the other.
  EXPECT_LE(uint64_t(tablePage) * p + table.size(), uint64_t(reportPage) * p);
  const std::vector<uint8_t> info = r.ctl->DriveInfo();
  EXPECT_EQ(info[dinfo::kReportPage], reportPage);
  EXPECT_EQ(info[dinfo::kOriginalBadPage], tablePage);

  // Both copies hold the block and, at its page, the table of the factory-bad blocks.
  for (uint32_t copy = 0; copy < 2; ++copy) {
    // Collects whole pages until the table is covered, then cuts off the rest of the last page.
    // Copies 0 and 1 are address indexes, which differ in the channel: the same block on channels
    // 0 and 1.
    std::vector<uint8_t> page(p), kept;
    for (uint32_t i = 0; kept.size() < table.size(); ++i) {
      ASSERT_TRUE(r.ctl->Flash().Read(r.ctl->AddressOfIndex(copy, tablePage + i), page.data(), p, nullptr, 0));
      kept.insert(kept.end(), page.begin(), page.end());
    }
    kept.resize(table.size());
    EXPECT_EQ(kept, table) << "copy " << copy;
    // The package starts right after the header pages, so this page must equal its first 16384
    // bytes.
    ASSERT_TRUE(r.ctl->Flash().Read(r.ctl->AddressOfIndex(copy, Controller::kInfoHeaderPages), page.data(), p,
                                    nullptr, 0));
    EXPECT_EQ(std::memcmp(page.data(), rdt.data(), p), 0);
  }
  // The table marks a factory-bad block with a byte of 1. The count must match the flash model,
  // and must not be 0, or an empty table would pass too.
  size_t marked = 0;
  for (uint8_t b : table) marked += b == 1;
  EXPECT_EQ(marked, r.ctl->Flash().FactoryBadCount());
  EXPECT_GT(marked, 0u);

  // The RDT firmware leaves its report at the report page of the first copy.
  ASSERT_TRUE(Rig::Ok(r.Send(0xC0, 0x01, 0, 0, nullptr)));
  ASSERT_TRUE(r.ctl->RdtRunning());
  std::vector<uint8_t> page(p);
  r.ctl->Flash().Read(r.ctl->AddressOfIndex(0, reportPage), page.data(), p, nullptr, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page.data()), 4), "RDT@");
  EXPECT_EQ(page[8], 1) << "finished";
}

TEST(Controller, TheInformationAreaIsBoundedByTheBlock) {
  // The sizes run from a normal block over 300, still above the one-byte limit of 255, down to
  // blocks too small for the full layout.
  for (uint32_t pages : {1536u, 300u, 16u, 8u, 3u, 2u}) {
    SCOPED_TRACE(pages);
    Rig r("", B16WithPagesPerBlock(pages));
    ASSERT_EQ(r.ctl->Flash().Geometry().pagesPerBlock, pages);
    std::vector<uint8_t> mpisp = Sealed(0x8000, "MPISP");
    ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x88, 0, 0, &mpisp)));
    const uint32_t reportPage = r.ctl->ReportPage(), tablePage = r.ctl->OriginalBadPage();
    EXPECT_LE(reportPage, std::min(pages, 255u));
    EXPECT_LE(tablePage, reportPage);
    const uint64_t room = r.ctl->InfoAreaBytes();
    // The room is the run of pages between the header and the table. The comparison comes first
    // because the subtraction is unsigned: with no page between them it would wrap to a huge
    // number instead of giving 0.
    EXPECT_EQ(room, tablePage > Controller::kInfoHeaderPages
                        ? uint64_t(tablePage - Controller::kInfoHeaderPages) * 16384
                        : 0u);
    // Exactly the room must fit, including an empty block where the room is 0, and a single byte
    // more must be refused.
    EXPECT_EQ(r.ctl->WriteInfoBlock(std::vector<uint8_t>(size_t(room), 0x11)), 0);
    EXPECT_EQ(r.ctl->WriteInfoBlock(std::vector<uint8_t>(size_t(room) + 1, 0x11)), Controller::kErrProgram);
  }
}

TEST(Controller, TheRdtReportFollowsTheDriveState) {
  Rig r;
  std::vector<uint8_t> report = r.ctl->RdtReport();
  EXPECT_EQ(report[8], 1) << "finished";
  EXPECT_EQ(Le16(report.data() + 10), 0) << "passed";
  // State values are read anew for each report. The error bits are given in hexadecimal and land
  // in the 16-bit word at offset 10.
  r.drive->SetStateValue("RdtUnfinished", "1");
  r.drive->SetStateValue("RdtErrorBits", "0x4010");
  report = r.ctl->RdtReport();
  EXPECT_EQ(report[8], 0);
  EXPECT_EQ(Le16(report.data() + 10), 0x4010);
  // A value of 0 must count as not set; the mere presence of the key does not make the report
  // unfinished.
  r.drive->SetStateValue("RdtUnfinished", "0");
  EXPECT_EQ(r.ctl->RdtReport()[8], 1);
}

TEST(Controller, TheRdtReportCarriesBadBlockEntriesInsideTheGeometry) {
  Rig r;
  EXPECT_EQ(Le16(r.ctl->RdtReport().data() + 32), 0) << "no entries unless asked";
  r.drive->SetStateValue("RdtBadEntries", "45");
  const std::vector<uint8_t> report = r.ctl->RdtReport();
  const FlashGeometry& g = r.ctl->Flash().Geometry();
  EXPECT_EQ(Le16(report.data() + 32), 45);
  int counts[4] = {}, modes[3] = {}, timeOuts = 0;
  for (int i = 0; i < 45; ++i) {
    // Entries are 32 bytes each and start at 0x8000, so entry 2 is at 0x8040.
    const uint8_t* e = report.data() + 0x8000 + i * 32;
    // Types 0 to 2 have counters of their own; other types go into the fourth. For the modes the
    // index 1 also collects unexpected values, which is why only 0 and 2 are checked afterwards.
    ++counts[e[1] < 3 ? e[1] : 3];
    ++modes[e[2] < 3 ? e[2] : 1];
    // Two numbers share a byte: the channel is in the upper half and the CE in the lower, so 0x31
    // is channel 3, CE 1. The next byte holds die and plane in the same way.
    EXPECT_LT(uint32_t(e[3] >> 4), g.channels) << i;
    EXPECT_LT(uint32_t(e[3] & 0x0F), g.cesPerChannel) << i;
    EXPECT_LT(uint32_t(e[4] >> 4), g.diesPerCe) << i;
    EXPECT_LT(uint32_t(e[4] & 0x0F), g.planesPerDie) << i;
    EXPECT_LT(Le16(e + 8), g.pagesPerBlock) << i;
    timeOuts += e[15] != 0;
  }
  EXPECT_EQ(counts[3], 1) << "one fail type the station does not know";
  // The report's own counters must agree with its entries. With one entry of unknown type they add
  // up to 44, not 45.
  EXPECT_EQ(Le16(report.data() + 34), counts[0]);
  EXPECT_EQ(Le16(report.data() + 36), counts[1]);
  EXPECT_EQ(Le16(report.data() + 38), counts[2]);
  EXPECT_GT(modes[0], 0);
  EXPECT_GT(modes[2], 0);
  EXPECT_GT(timeOuts, 0);
  EXPECT_LT(Le16(report.data() + 14), 3600);
  EXPECT_NE(report[48], 0) << "highest ECC of CE0 CH0 die 0";
  // Each CE has 16 bytes in this table, so CE3 begins at 48 + 48 = 96. The geometry has two CEs,
  // and its place must stay 0.
  EXPECT_EQ(report[48 + 3 * 16], 0) << "CE3 is outside the geometry";
  EXPECT_NE(report[656], 0);
  EXPECT_NE(Le16(report.data() + 3872), 0);
  EXPECT_NE(Le16(report.data() + 3936), 0);
  // The count is cut to the space available: 4096 entries of 32 bytes take 0x20000 bytes after the
  // offset 0x8000.
  r.drive->SetStateValue("RdtBadEntries", "9999");
  EXPECT_EQ(Le16(r.ctl->RdtReport().data() + 32), 4096) << "as many as the report holds";
}

// A drive brought up in the installed firmware with an MP-info block and a PSID.
void BringUpIsp(Rig& r, const std::string& psid) {
  // The steps depend on each other: the MPISP image comes first, then the firmware and the MP-info
  // block, then the restart into the installed firmware. The IDs are sent last, once Mode() is
  // Isp. psid must have at least 32 characters, because 32 bytes are copied from it.
  std::vector<uint8_t> mpisp = Sealed(0x8000, "MPISP");
  ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x88, 0, 0, &mpisp)));
  ASSERT_EQ(r.ctl->InstallIspImage(Sealed(0xC0000, "ISP_CORE1")), 0);
  std::vector<uint8_t> mp(8192, 0);
  // Places 0x11 to 0x18 where the firmware takes the namespace's EUI-64 from; distinct values make
  // a changed byte order visible.
  for (int i = 0; i < 8; ++i) mp[4704 + i] = uint8_t(0x11 + i);
  ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x97, 0, 0, &mp)));
  ASSERT_TRUE(Rig::Ok(r.Send(0xC0, 0x04, 0, 0, nullptr)));
  ASSERT_TRUE(Rig::Ok(r.Send(0xC0, 0x01, 0, 0, nullptr)));
  ASSERT_EQ(r.ctl->Mode(), RunMode::Isp);
  std::vector<uint8_t> ids(512, 0);
  std::memcpy(ids.data(), psid.data(), 32);
  std::memcpy(ids.data() + 32, "MSID0123456789AB", 16);
  ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0xCC, 0, 0, &ids)));
}

// Unlike Rig::Send, this sets the namespace and leaves dw10 and dw11 to the caller, as standard
// commands need. data must not be null, and whether the command was carried is not checked.
NvmeCqe Admin(Rig& r, uint8_t op, uint32_t nsid, uint32_t dw10, uint32_t dw11, std::vector<uint8_t>* data) {
  NvmeSqe c;
  c.dw[0] = op, c.dw[1] = nsid, c.dw[10] = dw10, c.dw[11] = dw11;
  return r.drive->Execute(NvmeQueue::Admin, c, data->data(), uint32_t(data->size()), ExecContext{}).cqe;
}

TEST(Controller, TheInstalledFirmwareGivesTheNamespaceTheEui64OfItsMpInfo) {
  Rig r;
  std::vector<uint8_t> id(4096);
  ASSERT_TRUE(Rig::Ok(Admin(r, 0x06, 1, 0, 0, &id)));
  // Keeps the EUI-64 from before the bring-up, bytes 120 to 127 of the namespace data, for the
  // comparison further down.
  const std::vector<uint8_t> before(id.begin() + 120, id.begin() + 128);
  BringUpIsp(r, std::string(32, 'P'));
  ASSERT_TRUE(Rig::Ok(Admin(r, 0x06, 1, 0, 0, &id)));
  // The eight bytes split into three and five, and each group is turned round: 11 12 13 becomes 13
  // 12 11, and 14 to 18 becomes 18 to 14.
  EXPECT_EQ(std::vector<uint8_t>(id.begin() + 120, id.begin() + 128),
            (std::vector<uint8_t>{0x13, 0x12, 0x11, 0x18, 0x17, 0x16, 0x15, 0x14}))
      << "each half reversed";
  r.drive->SetStateValue("Eui64InOrder", "1");
  ASSERT_TRUE(Rig::Ok(Admin(r, 0x06, 1, 0, 0, &id)));
  EXPECT_EQ(std::vector<uint8_t>(id.begin() + 120, id.begin() + 128),
            (std::vector<uint8_t>{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}));
  EXPECT_NE(before, std::vector<uint8_t>(id.begin() + 120, id.begin() + 128)) << "the drive's own before";

  ASSERT_TRUE(Rig::Ok(Admin(r, 0x06, 0, 1, 0, &id)));
  // Bit 0 of byte 256 in the controller data announces Security Send and Security Receive.
  EXPECT_EQ(id[256] & 1, 1) << "security commands offered";
  r.drive->SetStateValue("NoSecurity", "1");
  ASSERT_TRUE(Rig::Ok(Admin(r, 0x06, 0, 1, 0, &id)));
  EXPECT_EQ(id[256] & 1, 0);
}

// The start-session packet with a challenge and the PSID authority, as the station sends it.
std::vector<uint8_t> StartSession(const std::string& challenge) {
  // The ComID 0x0888 goes into bytes 4 and 5 and the tokens start at 56. The 35 bytes of head end
  // at 91 with a token announcing 32 bytes, the challenge fills 91 to 122, and tail follows at
  // 123. The challenge must therefore have 32 characters; another length would need a different
  // token and offset.
  std::vector<uint8_t> p(512, 0);
  p[4] = 0x08, p[5] = 0x88;
  const uint8_t head[] = {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x02, 0xF0, 0x01,
                          0xA8, 0, 0, 2, 5, 0, 0, 0, 1, 0x01, 0xF2, 0x00, 0xD0, 0x20};
  std::memcpy(p.data() + 56, head, sizeof head);
  std::memcpy(p.data() + 91, challenge.data(), 32);
  const uint8_t tail[] = {0xF3, 0xF2, 0x03, 0xA8, 0, 0, 0, 9, 0, 1, 0xFF, 0x01, 0xF3, 0xF1, 0xF9, 0xF0, 0, 0, 0, 0xF1};
  std::memcpy(p.data() + 123, tail, sizeof tail);
  return p;
}

TEST(Controller, TheTperOpensAPsidSessionOnlyForTheDrivesPsid) {
  Rig r;
  const std::string psid = "0123456789ABCDEF0123456789ABCDEF";
  BringUpIsp(r, psid);
  // Protocol 1 in the top byte and the ComID in the middle two give 0x01088800. The ComID must
  // match the one inside the packet.
  const uint32_t field = 1u << 24 | 0x0888u << 8;
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right);
    std::vector<uint8_t> sent = StartSession(right ? psid : std::string(32, 'X')), reply(512);
    // Send and receive form a pair: the first hands over the packet and the second fetches the
    // answer. Both commands succeed even with the wrong PSID, since the refusal is inside the
    // reply.
    ASSERT_TRUE(Rig::Ok(Admin(r, 0x81, 0, field, 512, &sent)));
    ASSERT_TRUE(Rig::Ok(Admin(r, 0x82, 0, field, 512, &reply)));
    // The status list is five bytes at offset 88, and its second byte is 0 for an opened session
    // or 1 for a refused one.
    const uint8_t status[] = {0xF0, uint8_t(right ? 0 : 1), 0, 0, 0xF1};
    EXPECT_EQ(std::memcmp(reply.data() + 88, status, 5), 0);
    EXPECT_EQ(Be32(reply.data() + 77), 1u) << "the host's session number";
    EXPECT_NE(Be32(reply.data() + 82), 0u);
    // The reply must not contain the drive's PSID, in the refused case as well.
    EXPECT_EQ(std::search(reply.begin(), reply.end(), psid.begin(), psid.end()), reply.end());
  }
  // Any other packet (the end of the session) comes back as it was sent.
  std::vector<uint8_t> end(512, 0), back(512);
  end[4] = 0x08, end[5] = 0x88, end[56] = 0xFA;
  ASSERT_TRUE(Rig::Ok(Admin(r, 0x81, 0, field, 512, &end)));
  ASSERT_TRUE(Rig::Ok(Admin(r, 0x82, 0, field, 512, &back)));
  EXPECT_EQ(back, end);
}

TEST(Controller, DriveInformationTakesTheVendorBlockCountAndMasks) {
  Rig r;
  std::vector<uint8_t> mpisp = Sealed(0x8000, "MPISP");
  ASSERT_TRUE(Rig::Ok(r.Send(0xC1, 0x88, 0, 0, &mpisp)));
  std::vector<uint8_t> info = r.ctl->DriveInfo();
  // One bit per unit present: four channels give 0x0F and two CEs give 0x03.
  EXPECT_EQ(info[dinfo::kChannelMap], 0x0F);
  EXPECT_EQ(info[dinfo::kCeMap], 0x03);
  EXPECT_EQ(Le16(info.data() + dinfo::kTotalBlocks), 700);
  // State values replace what the geometry yields, at the next DriveInfo call. They may be
  // hexadecimal or decimal, and 5000 blocks are reported as given although the flash has 700 per
  // plane.
  r.drive->SetStateValue("ChannelMask", "0x03");
  r.drive->SetStateValue("CeMask", "1");
  r.drive->SetStateValue("TotalBlocks", "5000");
  info = r.ctl->DriveInfo();
  EXPECT_EQ(info[dinfo::kChannelMap], 0x03);
  EXPECT_EQ(info[dinfo::kCeMap], 0x01);
  EXPECT_EQ(Le16(info.data() + dinfo::kTotalBlocks), 5000);
}

TEST(Controller, C6PageCountsTheHostTraffic) {
  Rig r;
  // Write 64 blocks and read 16 through the namespace commands.
  std::vector<uint8_t> data(64 * 512, 0x5A);
  // The write comes first and the read reuses its buffer; the different sizes, 64 and 16, keep the
  // two counters from being mistaken for each other.
  ASSERT_TRUE(r.drive->WriteBlocks(1, 0, 64, data.data()));
  ASSERT_TRUE(r.drive->ReadBlocks(1, 0, 16, data.data()));
  std::vector<uint8_t> page(1024, 0);
  ASSERT_TRUE(r.ctl->LogPage(0xC6, page.data(), uint32_t(page.size())));
  // Pins the drive's counters to known numbers first. Otherwise the page could agree with the
  // drive because both were 0.
  ASSERT_EQ(r.drive->BlocksWritten(), 64u);
  ASSERT_EQ(r.drive->BlocksRead(), 16u);
  EXPECT_EQ(Le64(page.data() + 96), r.drive->BlocksWritten());
  EXPECT_EQ(Le64(page.data() + 104), r.drive->BlocksRead());
  // The written blocks are also split over two counters, which must add up to the same 64.
  EXPECT_EQ(Le64(page.data() + 240) + Le64(page.data() + 248), r.drive->BlocksWritten());
  EXPECT_EQ(Le64(page.data() + 592), 1u);
  EXPECT_LE(Le64(page.data() + 600), 99u);
  EXPECT_EQ(Le32(page.data() + 624), 3000u);
}

}  // namespace
}  // namespace sim
