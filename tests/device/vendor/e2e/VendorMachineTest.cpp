// The vendor command set through the whole stack against the simulated machine's controller:
// ROM -> MPISP download -> pretest -> ISP packets -> MP info and index block -> restart -> ISP
// mode; MP info read back byte for byte; a flash page written and read; namespaces split for
// SLC and joined again; an injected failure per command family with its code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/AspiLib.h"
#include "device/NamespaceCommands.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "foundation/Sha256.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "support/TestSupport.h"

namespace {

// Runs the vendor commands against a simulated two-drive machine described by a Station.ini in a
// scratch folder. A test creates the Machine first, then calls Attach, which scans that machine
// and fills ports_. From ROM a drive takes the MPISP image, then the ISP package, MP info and
// index block, and a restart brings it up in ISP mode. The helpers build images with a digest, and
// RunMode and FirmwareError read back the drive's state, because a successful return code does not
// show that the firmware accepted the data.
class Machine {
 public:
  // An earlier backend is released before the new folders are set. The extra text lands behind the
  // [Defaults] keys, so slot settings need their own section header.
  explicit Machine(const std::string& extra) : root_("vendor-e2e") {
    plat::ReleaseStorageBackend();
    root_.Write("Station.ini",
                "[Machine]\nFixture=PCIe\nSlots=2\nPopulated=0-1\nDriver=Miniport\nSystemLetter=C\n\n"
                "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n"
                "Flash=Micron_B16A_256Gb_TLC\n" + extra);
    plat::SetProgramFolder((fktest::SourceDir() / "kit").string() + "/");
    plat::SetMachineRoot(root_.str());
  }
  ~Machine() { plat::ReleaseStorageBackend(); }

 private:
  fktest::ScratchDir root_;
};

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }

// An image with its digest header over [704, end) and an identity record.
std::vector<uint8_t> Image(uint32_t size, const std::string& kind, const std::string& revision) {
  std::vector<uint8_t> b(size);
  for (uint32_t i = 0; i < size; ++i) b[i] = uint8_t(i * 13 + 7);
  PutText(b, 768, "FKIMAGE1");
  std::memset(b.data() + 776, 0, 16);
  PutText(b, 776, kind);
  PutText(b, 792, revision);
  Put32(b, 832, size);
  return b;
}
// Writes the start and length of the digested range at 660 and 664 and its 32-byte SHA-256 at 672.
// The digest ends right at 704, where the range begins, so it does not cover itself. Call this
// after the last edit: the header fields from 768 on lie inside the range.
void Seal(std::vector<uint8_t>& b, uint32_t end) {
  Put32(b, 660, 704);
  Put32(b, 664, end - 704);
  Sha256OfBuffer(b.data() + 704, end - 704, b.data() + 672);
}

std::vector<uint8_t> Mpisp() {
  auto b = Image(0x30000, "MPISP", "MP00R100");
  Seal(b, uint32_t(b.size()));
  return b;
}

// Core1 followed by core0; the configuration's parameter page carries revision "CFG12345".
std::vector<uint8_t> IspPackage() {
  auto core1 = Image(0x20000, "ISP_CORE1", "FW05R100");
  auto core0 = Image(0x80000, "ISP_CORE0", "FW05R100");
  // The parameter page sits at 0x70000 of core0. It is cleared first so that the filler pattern
  // does not run on behind the revision text.
  std::memset(core0.data() + 0x80000 - 0x10000, 0, 4096);
  PutText(core0, 0x80000 - 0x10000 + 8, "CFG12345");
  // Sealed before core0 is appended, so this digest covers just the 0x20000 bytes of core1. The
  // whole package is 0xA0000 bytes, or 40 packets of 0x4000.
  Seal(core1, uint32_t(core1.size()));
  core1.insert(core1.end(), core0.begin(), core0.end());
  return core1;
}

std::vector<uint8_t> MpInfoBlock() {
  std::vector<uint8_t> b(8192);
  // Mixing in the high byte of the index makes neighbouring 256-byte stretches differ, so
  // misplaced parts show up in the compare.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i ^ (i >> 8));
  PutText(b, 4608, "SNE2E000000000000001");
  PutText(b, 4640, "FABKIT E2E MODEL                        ");
  return b;
}

// Takes the mode from byte 4 of the flash ID reply. It uses EXPECT because googletest's ASSERT
// macros need a void function, so a failed read is recorded and the function still returns.
uint8_t RunMode(QN4812& q) {
  uint8_t id[2048] = {};
  EXPECT_EQ(q.ReadFlashId(id, sizeof id, 0), 0);
  EXPECT_EQ(0, std::memcmp(id + 496, "QN4817", 6));
  return id[4];
}

uint16_t FirmwareError(QN4812& q) {
  uint8_t s[512] = {};
  // Starts nonzero so that a decode that writes nothing is not taken for success by the callers,
  // which test for 0.
  uint16_t code = 0xFFFF;
  EXPECT_EQ(q.ReadFirmwareStatus(s, sizeof s), 1);
  FirmwareStatusError(s, sizeof s, &code);
  return code;
}

// Sends the image in 32 KiB packets and stops at the first refusal. The size must be a multiple of
// 0x8000, as each packet reads that much. For 0x30000 bytes six packets go out, the last from
// 0x28000 as sector 320 with the last-chunk flag.
bool DownloadMpisp(QN4812& q, const std::vector<uint8_t>& image) {
  for (uint32_t at = 0; at < image.size(); at += 0x8000) {
    bool last = at + 0x8000 >= image.size();
    uint32_t sector = at / 512 | (last ? kMpispLastChunk : 0);
    if (q.DownloadMpispPacket(image.data() + at, 0x8000, sector, last) != 0) return false;
  }
  return true;
}

class VendorMachine : public ::testing::Test {
 protected:
  // Keeps the first two listed devices that attach; n moves on only after a success, so refused
  // devices leave no gap in ports_. The closing ASSERT returns from this function, not from the
  // calling test.
  void Attach() {
    ScanMainList(list_, false);
    int n = 0;
    for (int i = 0; i < list_.GetCount() && n < 2; ++i)
      if (ports_[n].Attach(list_.GetDevice(i))) ++n;
    ASSERT_EQ(n, 2);
  }
  AspiLib list_;
  QN4817LV ports_[2];
};

TEST_F(VendorMachine, ProductionRoundTripFromRomToIsp) {
  Machine m("");
  ASSERT_NE(plat::ActiveStorageBackend(), nullptr) << plat::StorageBackendError();
  Attach();
  QN4817LV& q = ports_[0];
  ASSERT_EQ(RunMode(q), kRunModeRom) << "a drive without firmware runs its ROM";
  uint8_t id[4096] = {};
  ASSERT_EQ(q.Identify(id, 0, true), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 64), 3), "023") << "ROM revision of an A1 drive";

  ASSERT_TRUE(DownloadMpisp(q, Mpisp()));
  ASSERT_EQ(RunMode(q), kRunModeMpisp);
  std::vector<uint8_t> info(2048);
  ASSERT_EQ(q.ReadDriveInfo(info.data(), 2048), 0);
  ASSERT_EQ(0, std::memcmp(info.data(), "QN4817PARA", 10));
  EXPECT_EQ(info[67], 32) << "sectors per 16 KB page";
  EXPECT_EQ(info[16], 0x0F);

  uint8_t pretest[1024];
  ASSERT_EQ(q.DoPretest(pretest, sizeof pretest), 0);
  // DoPretest returning 0 tells that the command went through; the firmware's own result is read
  // from the status sector.
  EXPECT_EQ(FirmwareError(q), 0);

  std::vector<uint8_t> isp = IspPackage();
  for (uint32_t i = 0; i * 0x4000 < isp.size(); ++i) {
    ASSERT_EQ(q.DownloadIspPacket(isp.data() + i * 0x4000, 0x4000, i), 0);
    ASSERT_EQ(FirmwareError(q), 0) << "packet " << i;
  }
  std::vector<uint8_t> mp = MpInfoBlock();
  ASSERT_EQ(q.WriteMpInfo(mp.data(), 8192), 0);
  ASSERT_EQ(FirmwareError(q), 0);
  ASSERT_EQ(q.WriteIndexBlock(), 0);
  ASSERT_EQ(FirmwareError(q), 0);

  std::vector<uint8_t> back(8192);
  ASSERT_EQ(q.ReadMpInfo(back.data(), 8192), 0);
  EXPECT_EQ(back, mp) << "what was written is what is read";

  ASSERT_EQ(q.ResetCpu(0), 0);
  ASSERT_EQ(RunMode(q), kRunModeIsp);
  ASSERT_EQ(q.Identify(id, 0, true), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 4), 20), "SNE2E000000000000001");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 24), 16), "FABKIT E2E MODEL");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 64), 8), "CFG12345");
  std::fill(back.begin(), back.end(), 0);
  ASSERT_EQ(q.ReadMpInfo(back.data(), 8192), 0);
  EXPECT_EQ(back, mp) << "the MP info survives the restart";
  ASSERT_EQ(q.ReadDriveInfo(info.data(), 1024), 0);
  EXPECT_EQ(info[512], 'Q');

  uint8_t pcie[512];
  // ReadPcieConfig shares sub-code 0x90 with DoPretest, so it belongs after the restart into ISP
  // mode.
  ASSERT_EQ(q.ReadPcieConfig(pcie, sizeof pcie), 0);
  EXPECT_EQ((pcie[130] >> 4) & 7, 4);

  // The raw read of the MP-info block page that the read-back compare uses.
  std::vector<uint8_t> raw(1024);
  // The block number comes from byte 42 of the drive info last read, which was in ISP mode.
  ASSERT_EQ(q.ReadFlashPageRaw(raw.data(), 1024, info[42], 0, 2, 0, 0, 0, 0x81), 0);
  EXPECT_EQ(0, std::memcmp(raw.data(), mp.data(), 1024));

  // A restart into ROM and back boots the installed firmware again.
  ASSERT_EQ(q.ResetCpu(1), 0);
  EXPECT_EQ(RunMode(q), kRunModeRom);
  ASSERT_EQ(q.ResetCpu(0), 0);
  EXPECT_EQ(RunMode(q), kRunModeIsp);
}

TEST_F(VendorMachine, RejectsAnImageWhoseDigestDoesNotCheckOut) {
  Machine m("");
  ASSERT_NE(plat::ActiveStorageBackend(), nullptr) << plat::StorageBackendError();
  Attach();
  QN4817LV& q = ports_[0];
  std::vector<uint8_t> bad = Mpisp();
  // Byte 5000 lies past 704, inside the digested range.
  bad[5000] ^= 1;
  EXPECT_FALSE(DownloadMpisp(q, bad));
  EXPECT_EQ(RunMode(q), kRunModeRom);
  ASSERT_TRUE(DownloadMpisp(q, Mpisp()));
  std::vector<uint8_t> isp = IspPackage();
  // Falls in the digested range of core1 and in the first packet, which ends at 16384.
  isp[9000] ^= 1;
  uint16_t last = 0;
  for (uint32_t i = 0; i * 0x4000 < isp.size(); ++i) {
    // The command itself still returns 0 for a broken package; the error appears in the status
    // sector, so that is read after each packet.
    ASSERT_EQ(q.DownloadIspPacket(isp.data() + i * 0x4000, 0x4000, i), 0);
    last = FirmwareError(q);
    if (last) break;
  }
  EXPECT_NE(last, 0) << "the firmware reports the broken package in its status sector";
  ASSERT_EQ(q.ResetCpu(0), 0);
  EXPECT_EQ(RunMode(q), kRunModeRom) << "nothing installed, nothing to boot";
}

TEST_F(VendorMachine, FlashPageWrittenAndRead) {
  Machine m("");
  ASSERT_NE(plat::ActiveStorageBackend(), nullptr) << plat::StorageBackendError();
  Attach();
  QN4817LV& q = ports_[1];
  ASSERT_TRUE(DownloadMpisp(q, Mpisp()));
  std::vector<uint8_t> page(0x4200);
  for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 3);
  ASSERT_EQ(q.EraseBlock(5, 1, 0, 0x85), 0);
  ASSERT_EQ(q.WriteFlashPage(page.data(), 0x4200, 5, 7, 1, 0, 1, 0, 0, 0xC5), 1);
  EXPECT_EQ(q.WriteFlashPage(page.data(), 0x4200, 5, 7, 1, 0, 1, 0, 0, 0xC5), 0) << "no second program";
  std::vector<uint8_t> back(0x4200);
  ASSERT_EQ(q.ReadFlashPage(back.data(), 0x4200, 5, 7, 1, 0, 1, 0, 0, 0xC1), 1);
  EXPECT_EQ(back, page) << "data and spare";
  ASSERT_EQ(q.ReadFlashPage(back.data(), 0x4200, 5, 8, 1, 0, 1, 0, 0, 0xC1), 1);
  EXPECT_EQ(back[0], 0xFF) << "an erased page";
  EXPECT_EQ(q.ReadFlashPage(back.data(), 0x4200, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xC1), 0) << "out of range";
  std::vector<uint8_t> counts(8192);
  ASSERT_EQ(q.ReadGlobalEraseCount(counts.data(), 8192), 0);
}

TEST_F(VendorMachine, NamespacesSplitForSlcAndJoinedAgain) {
  Machine m("");
  ASSERT_NE(plat::ActiveStorageBackend(), nullptr) << plat::StorageBackendError();
  Attach();
  QN4817LV& q = ports_[0];
  ASSERT_TRUE(DownloadMpisp(q, Mpisp()));
  std::vector<uint8_t> isp = IspPackage();
  for (uint32_t i = 0; i * 0x4000 < isp.size(); ++i) q.DownloadIspPacket(isp.data() + i * 0x4000, 0x4000, i);
  std::vector<uint8_t> mp = MpInfoBlock();
  q.WriteMpInfo(mp.data(), 8192);
  q.WriteIndexBlock();
  q.ResetCpu(0);
  ASSERT_EQ(RunMode(q), kRunModeIsp);

  uint8_t ns[4096];
  ASSERT_EQ(q.Identify(ns, 1, false), 1);
  // Takes the low half of the 64-bit capacity at byte 8; the later checks read the namespace size
  // at byte 0.
  uint32_t total = 0;
  std::memcpy(&total, ns + 8, 4);
  std::vector<uint8_t> info(4096);
  ASSERT_EQ(q.ReadDriveInfo(info.data(), 4096), 0);
  uint32_t granularity = 0;
  std::memcpy(&granularity, info.data() + 76, 4);
  ASSERT_NE(granularity, 0u);

  // Replaces the namespaces in the order format, detach, delete, set the share, create, attach.
  // With 0 percent a single normal namespace takes the whole capacity; with 30, namespace 1 gets
  // the SLC part and namespace 2 the rest.
  auto rebuild = [&](uint32_t percent) {
    FormatAllNamespaces(&q);
    DetachNamespace(&q, 1);
    // The result is not checked, because namespace 2 is missing when the previous layout had one
    // namespace.
    DetachNamespace(&q, 2);
    EXPECT_EQ(DeleteAllNamespaces(&q), 1);
    uint32_t slc = 0, normal = 0;
    SplitNamespaceSize(total, &slc, &normal, percent, granularity);
    EXPECT_EQ(SetSlcNamespacePercentage(&q, percent), 1);
    uint8_t s[4096];
    BuildNamespaceStructure(s, percent ? slc : normal, percent != 0);
    EXPECT_EQ(CreateNamespace(&q, 1, s, sizeof s), 1);
    EXPECT_EQ(AttachNamespace(&q, 1), 1);
    if (percent && normal) {
      BuildNamespaceStructure(s, normal, false);
      EXPECT_EQ(CreateNamespace(&q, 2, s, sizeof s), 1);
      EXPECT_EQ(AttachNamespace(&q, 2), 1);
    }
    return std::make_pair(slc, normal);
  };
  auto [slc, normal] = rebuild(30);
  ASSERT_EQ(q.Identify(ns, 1, false), 1);
  uint64_t n1 = 0;
  std::memcpy(&n1, ns, 8);
  EXPECT_EQ(n1, slc);
  EXPECT_EQ(ns[1024], 1) << "namespace 1 runs as SLC";
  ASSERT_EQ(q.Identify(ns, 2, false), 1);
  uint64_t n2 = 0;
  std::memcpy(&n2, ns, 8);
  EXPECT_EQ(n2, normal);

  rebuild(0);
  ASSERT_EQ(q.Identify(ns, 1, false), 1);
  std::memcpy(&n1, ns, 8);
  EXPECT_EQ(n1, total) << "joined again into one normal namespace";
  EXPECT_EQ(ns[1024], 0);
  EXPECT_EQ(SetSlcNamespacePercentage(&q, 101), 0) << "a share above 100 is refused";
}

TEST_F(VendorMachine, InjectedFailurePerCommandFamily) {
  // A rule names opcode and sub-code in hex, then the status type before the code: 7/C1 comes back
  // as type 7, code 0xC1.
  Machine m("\n[Slot0]\nFault1 = vendor:C0/01 status=7/C1 times=1\nFault2 = vendor:C1/88 status=0/06 times=1\n"
            "Fault3 = vendor:C2/87 status=1/0A times=1\nFault4 = admin:0D status=1/15 times=1\n"
            "Fault5 = vendor:C2/4E status=0/04 after=0 times=1\n");
  ASSERT_NE(plat::ActiveStorageBackend(), nullptr) << plat::StorageBackendError();
  Attach();
  QN4817LV& q = ports_[0];
  EXPECT_EQ(q.ResetCpu(1), kVendorErrorStatus);
  EXPECT_EQ(q.GetStatusCode(), 0xC1);
  EXPECT_EQ(q.GetStatusType(), 7);
  std::vector<uint8_t> image = Mpisp();
  // The packet form sends 0x80000088 in dw12, and the C1/88 rule still matches it.
  EXPECT_EQ(q.DownloadMpispPacket(image.data(), 0x8000, 0, false), kVendorErrorStatus);
  EXPECT_EQ(q.GetStatusCode(), 0x06);
  uint8_t info[1024];
  EXPECT_EQ(q.ReadDriveInfo(info, sizeof info), kVendorErrorStatus);
  EXPECT_EQ(q.GetStatusType(), 1);
  EXPECT_EQ(q.GetStatusCode(), 0x0A);
  EXPECT_EQ(DeleteAllNamespaces(&q), 0);
  EXPECT_EQ(q.GetStatusCode(), 0x15);
  ASSERT_TRUE(DownloadMpisp(q, image)) << "each fault fires once";
  std::vector<uint8_t> page(0x4200);
  EXPECT_EQ(q.ReadFlashPage(page.data(), 0x4200, 5, 0, 0, 0, 0, 0, 0, 0xC1), 0) << "1/0 rule";
  EXPECT_EQ(q.GetStatusCode(), 0x04);
  EXPECT_EQ(q.ReadFlashPage(page.data(), 0x4200, 5, 0, 0, 0, 0, 0, 0, 0xC1), 1);
}

}  // namespace
