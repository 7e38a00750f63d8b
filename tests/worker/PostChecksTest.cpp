// The pieces of the checks after production that need no drive: the QC comparisons over
// blocks read back (text rules, capacity rule, flash clock by maker, values outside the fixed
// tables, identifiers that are no four hexadecimal digits), the copy-compare range, patterns
// and fail-file names, the TCG packets of the PSID session and its texts, and the read plan
// of the information block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/MpInfoBlock.h"
#include "foundation/ByteUtils.h"
#include "worker/CopyCompare.h"
#include "worker/FailureCode.h"
#include "worker/PsidValidation.h"
#include "worker/QcCheck.h"
#include "worker/ReadBackCompare.h"
#include "worker/WorkerTestSupport.h"

namespace {

// Checks the parts of the post-production checks that work on memory alone. The QC tests build a
// configuration and the blocks of a drive that satisfies it, change one side and look at the
// failure class and text that come back. The copy-compare tests cover how much is tested, what is
// written and where failures are saved; the PSID tests compare whole packets byte by byte, and the
// last test covers the plan for reading the information block. Small helpers write text fields and
// little-endian numbers into the raw blocks.
void SetText(char* field, size_t n, const char* text) {
  // Zeroing the whole field first removes a longer text from an earlier call; copying at most n -
  // 1 characters keeps the last byte as terminator.
  std::memset(field, 0, n);
  std::memcpy(field, text, std::min(n - 1, std::strlen(text)));
}
// Low byte first: 500 is 0x01F4 and is stored as F4 01. Bits above 16 are dropped.
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

TEST(QcText, BlanksArePaddingNeverAValueOfTheirOwn) {
  struct Case {
    const char* drive;
    const char* expected;
    bool matches;
  } cases[] = {
      {"ABC      ", "ABCDEF\0\0\0", true},   // the drive's blanks pass any expected character
      {"ABCDEF   ", "ABC\0\0\0\0\0\0", false},  // the drive holds more than asked
      {"ABD      ", "ABC\0\0\0\0\0\0", false},
      {"         ", "X\0\0\0\0\0\0\0\0", false},  // nothing on the drive
      {"         ", "\0\0\0\0\0\0\0\0\0", true},
      {"         ", "         ", true},
  };
  // The length 9 is passed explicitly because the expected texts contain zero bytes, at which a C
  // string would end. The message prints them only up to the first zero.
  for (const Case& c : cases) EXPECT_EQ(QcTextMatches(c.drive, c.expected, 9), c.matches) << c.drive << "|" << c.expected;
}

// For methods 1 and 3 the sectors are 97696368 + 1953504 * (GB - 50): 256 GB gives 97696368 +
// 1953504 * 206 = 500118192. Method 1 reads a size with its unit, so "512" alone gives 0; 1 TB
// counts as 1024 GB. Method 2 takes the sector count itself, and method 4 picks one of four fixed
// counts. An unknown method or a choice outside 0 to 3 gives 0.
TEST(QcDiskSize, TheIdemaRuleByCapacityMethodIn64Bits) {
  TestProcedureStruct cfg{};
  struct Case {
    int32_t method;
    const char* diskSize;
    const char* manual;
    int32_t choice;
    uint64_t sectors;
  } cases[] = {
      {0, "256GB", "", 0, 0},
      {1, "256GB", "", 0, 500118192},
      {1, "512GB", "", 0, 1000215216},
      {1, "1TB", "", 0, 97696368ull + 1953504ull * (1024 - 50)},
      {1, "128TB", "", 0, 97696368ull + 1953504ull * (128 * 1024 - 50)},  // beyond 32 bits
      {1, "512", "", 0, 0},
      {2, "", "1000215216", 0, 1000215216},
      {3, "", "256", 0, 500118192},
      {4, "", "", 0, 159231744},
      {4, "", "", 1, 317465568},
      {4, "", "", 2, 634909968},
      {4, "", "", 3, 1269798768},
      {4, "", "", 4, 0},
      {4, "", "", -1, 0},
      {7, "256GB", "", 0, 0},
  };
  // One configuration serves all rows, so each round sets all four inputs and nothing of the row
  // before can decide the result.
  for (const Case& c : cases) {
    cfg.CapacityMethod = c.method;
    cfg.DiskSize = c.diskSize;
    SetText(cfg.ManualSize, sizeof cfg.ManualSize, c.manual);
    cfg.DiskSizeIndex = c.choice;
    EXPECT_EQ(QcExpectedSectors(cfg), c.sectors) << c.method << " " << c.diskSize << c.manual << " " << c.choice;
  }
}

// Blocks read back from a drive that holds what the configuration asks for, every CID field
// compared.
class QcCompare : public ::testing::Test {
 protected:
  // Configuration and blocks are two forms of the same drive and must be changed together: each
  // choice in cfg has its counterpart in ic, ns or mi, often under another number. If one pair
  // stops agreeing, the tests that expect failure class 0 fail.
  void SetUp() override {
    SetText(cfg.ModelName, sizeof cfg.ModelName, "FABKIT NVMe");
    SetText(cfg.FWRevision, sizeof cfg.FWRevision, "FK100A00");
    cfg.SNINDEX = 16;
    cfg.CapacityMethod = 1;
    cfg.DiskSize = "256GB";
    // Switches on the comparison of the CID fields. With ModifyISPCID at 0 the MP-info page may
    // differ without a failure.
    cfg.ModifyISPCID = 1;
    sys.ShowModifyISPCID = 1;
    cfg.FormFactor = 2;
    cfg.FlashClock = 4;
    cfg.SpareRatioIndex = 7;
    cfg.PCIeSpeedIndex = 2;
    cfg.PCIeLaneIndex = 2;
    // Each field holds four hexadecimal digits and a terminator. "1A2B" is the number 0x1A2B,
    // which the page below holds as 2B 1A.
    for (char* id : {cfg.PCIVendorID, cfg.PCIDeviceID, cfg.PCISubsystemVendorID, cfg.PCISubSystemID,
                     cfg.NVMeVendorID, cfg.NVMeSSVID})
      SetText(id, 5, "1A2B");
    // The clocks are choices, not frequencies: 3, 4 and 5 here stand against 500, 166 and 133 in
    // the page.
    cfg.PS0SysClock = 3;
    cfg.PS0LDPCClock = 4;
    cfg.PS0FlashClock = 5;
    cfg.MT1 = cfg.MT2 = cfg.MT3 = 30;
    cfg.NPSS = 5;
    cfg.ASPMSupport = 2;
    std::memcpy(rec->SerialNumber, "FK000000000000000001", 20);

    uint8_t* c = ic.data();
    // In the NVMe identify data the serial number takes bytes 4 to 23 and the model name bytes 24
    // to 63, both padded with blanks. The 60 blanks cover both, so the texts copied next need no
    // padding of their own.
    std::memset(c + 4, ' ', 60);
    std::memcpy(c + 4, "FK000000000000000001", 20);
    std::memcpy(c + 24, "FABKIT NVMe", 11);
    std::memcpy(c + 64, "FK100A00", 8);
    // The namespace size is a 64-bit field at offset 0. Its upper four bytes stay zero from the
    // vector, and 500118192 is what capacity method 1 gives for 256GB.
    PutLe32(ns.data(), 500118192);
    uint8_t* m = mi.data();
    using namespace mpinfo;
    for (uint32_t at : {kCidPciVendorId, kCidPciDeviceId, kCidPciSubsystemVendorId, kCidPciSubsystemId, kCidNvmeVendorId,
                        kCidNvmeSubsystemVendorId})
      m[at] = 0x2B, m[at + 1] = 0x1A;
    // One byte holds both link values: speed choice 2 as 3 in the low four bits, and lane choice 2
    // as 2^2 = 4 lanes in the high four bits, together 0x43.
    m[kCidPcieLink] = 3 | (4 << 4);
    // The ASPM choice sits two bits up in its byte, so 2 is stored as 8.
    m[kCidAspm] = 2 << 2;
    PutLe32(m + kDriveSettingCopy.offset, 0x10A);     // flash clock
    PutLe32(m + kDriveSettingCopy.offset + 8, 5);     // form factor code of choice 2
    PutLe32(m + kDriveSettingCopy.offset + 28, 7);    // spare ratio
    PutLe16(m + kCidPs0SysClock, 500);
    PutLe16(m + kCidPs0LdpcClock, 166);
    PutLe16(m + kCidPs0FlashClock, 133);
    m[kCidMt1] = m[kCidMt2] = m[kCidMt3] = 80;
    m[kCidNpss] = 4;
  }
  // The disk size check is handed in as a callback, which lets a test choose its answer without a
  // drive: 1 passes, 0 is a wrong size and -1 a failed identify.
  QcOutcome Compare(int diskSize = 1) {
    return CompareQcReadBack({ic.data(), ns.data(), di.data(), mi.data()}, cfg, sys, *rec,
                             [diskSize] { return diskSize; });
  }
  TestProcedureStruct cfg{};
  SYSTEM_INI sys{};
  std::unique_ptr<PortRecord> rec = wtest::NewRecord();
  // Zero-filled blocks, new for each test; a test may overwrite single bytes without putting them
  // back.
  std::vector<uint8_t> ic = std::vector<uint8_t>(4096), ns = std::vector<uint8_t>(4096), di = std::vector<uint8_t>(1024),
                       mi = std::vector<uint8_t>(8192);
};

TEST_F(QcCompare, ADriveAsConfiguredPassesAndTheDiskSizeCheckDecidesItsPlace) {
  EXPECT_EQ(Compare().failClass, 0) << Compare().text;
  EXPECT_EQ(Compare(0).failClass, failclass::kDiskSize);
  EXPECT_EQ(Compare(-1).failClass, failclass::kIdentify);
  EXPECT_EQ(Compare(-1).text, "QC:IdentifyNamespace fail");
  cfg.MultiNameSpace = 1;
  mi[mpinfo::kCidHostMemory] = 2;
  EXPECT_EQ(Compare(0).failClass, 0) << "split namespaces are not measured";
  // Without the CID switches nothing of the page is compared.
  mi[mpinfo::kCidPcieLink] = 0;
  // The zeroed link byte makes both speed and lanes wrong; the speed is the one reported.
  EXPECT_EQ(Compare().failClass, failclass::kPcieSpeed);
  cfg.ModifyISPCID = 0;
  EXPECT_EQ(Compare().failClass, 0);
}

// Each row spoils one choice and expects the failure class of that same field. A choice outside
// its table, negative ones included, must end as an ordinary mismatch and not as a read beyond the
// table.
TEST_F(QcCompare, ValuesOutsideTheFixedTablesAndIdsThatAreNoFourHexDigitsAreMismatches) {
  struct Case {
    const char* name;
    std::function<void(TestProcedureStruct&, SYSTEM_INI&)> edit;
    uint8_t failClass;
  } cases[] = {
      {"form factor 6", [](auto& c, auto&) { c.FormFactor = 6; }, failclass::kFormFactor},
      {"form factor -1", [](auto& c, auto&) { c.FormFactor = -1; }, failclass::kFormFactor},
      {"flash clock 9", [](auto& c, auto&) { c.FlashClock = 9; }, failclass::kFlashClock},
      {"PS0 system clock 13", [](auto& c, auto&) { c.PS0SysClock = 13; }, failclass::kPs0SysClock},
      {"PS0 LDPC clock 11", [](auto& c, auto&) { c.PS0LDPCClock = 11; }, failclass::kPs0LdpcClock},
      {"PS0 flash clock -1", [](auto& c, auto&) { c.PS0FlashClock = -1; }, failclass::kPs0FlashClock},
      {"NPSS 6", [](auto& c, auto&) { c.NPSS = 6; }, failclass::kNumOfPowerState},
      {"lanes 2^3", [](auto& c, auto&) { c.PCIeLaneIndex = 3; }, failclass::kPcieLane},
      {"lanes 2^-1", [](auto& c, auto&) { c.PCIeLaneIndex = -1; }, failclass::kPcieLane},
      {"Brisco spare ratio 6",
       [](auto& c, auto& s) {
         s.Quellon = s.Brisco = 1;
         c.SpareRatioIndex = 6;
       },
       failclass::kSpareRatio},
      {"VID of three digits", [](auto& c, auto&) { SetText(c.PCIVendorID, 5, "A2B"); }, failclass::kPciVid},
      {"VID with a letter beyond F", [](auto& c, auto&) { SetText(c.PCIVendorID, 5, "1G2B"); }, failclass::kPciVid},
      {"NVMe SSVID empty", [](auto& c, auto&) { SetText(c.NVMeSSVID, 5, ""); }, failclass::kNvmeSsvid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved before the edit and restored after it, so each row differs from the matching drive by
    // its own edit alone. Without this the first failure would hide the later ones.
    TestProcedureStruct savedCfg = cfg;
    SYSTEM_INI savedSys = sys;
    c.edit(cfg, sys);
    EXPECT_EQ(Compare().failClass, c.failClass) << Compare().text;
    cfg = savedCfg;
    sys = savedSys;
  }
  // The Brisco table inside its range.
  sys.Quellon = sys.Brisco = 1;
  // With Quellon and Brisco set, the spare ratio choice is looked up: 5 stands for 96. Without
  // them the drive holds the choice itself, 7 for 7 in SetUp.
  cfg.SpareRatioIndex = 5;
  PutLe32(mi.data() + mpinfo::kDriveSettingCopy.offset + 28, 96);
  EXPECT_EQ(Compare().failClass, 0) << Compare().text;
  PutLe32(mi.data() + mpinfo::kDriveSettingCopy.offset + 28, 64);
  EXPECT_EQ(Compare().text, "QC:Spare ratio not match(Brisco)");
}

TEST_F(QcCompare, TheAutomaticFlashClockFollowsTheMakerAndThePartName) {
  // Choice 0 leaves the clock to the maker byte and the part name, in place of the fixed choice 4
  // from SetUp.
  cfg.FlashClock = 0;
  struct Case {
    uint8_t maker;
    const char* part;
    bool brisco;
    uint32_t clock;
    const char* text;
  } cases[] = {
      {0x2C, "Micron_B16A_1V8_256Gb", false, 0x10A, "QC:B16 Flash clock set wrong"},
      {0x89, "Intel_B27A_512Gb", false, 0x145, "QC:B27 Flash clock set wrong"},
      {0x2C, "Micron_B17A_512Gb", false, 0x14D, "QC:B17 Flash clock set wrong"},
      {0x2C, "Micron_B16A_256Gb", false, 0x145, "QC:B16 Flash clock set wrong"},
      {0x98, "Toshiba_bics3_256Gb", true, 0x14D, "QC:BiCS4 Flash clock set wrong"},
      {0x45, "Sandisk_bics4_512Gb", false, 0x14D, "QC:BiCS4 Flash clock set wrong"},
      {0x98, "Toshiba_bics3_256Gb", false, 0x10A, "QC:BiCS3 Flash clock set wrong"},
      {0xAD, "Hynix_V4_512Gb", false, 0x10A, "QC:Hynix Flash clock set wrong"},
      {0xEC, "Samsung_V5_512Gb", false, 0x10A, "QC:Samsung Flash clock set wrong"},
      {0x01, "Other_512Gb", false, 0xC8, "QC:default Flash clock set wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    di[driveinfo::kFlashMaker] = c.maker;
    rec->BriscoMode = c.brisco;
    // The part names differ in length. Without the clearing, "Intel_B27A_512Gb" would keep the
    // last five characters of the 21-character name before it.
    std::memset(mi.data() + mpinfo::kFlashPartName.offset, 0, mpinfo::kFlashPartName.length);
    std::memcpy(mi.data() + mpinfo::kFlashPartName.offset, c.part, std::strlen(c.part));
    PutLe32(mi.data() + mpinfo::kDriveSettingCopy.offset, c.clock);
    EXPECT_EQ(Compare().failClass, 0) << Compare().text;
    // One above the right clock forces the failure, and its text names the branch taken. The clock
    // alone could not tell, since 0x10A is shared by four of the rows' texts.
    PutLe32(mi.data() + mpinfo::kDriveSettingCopy.offset, c.clock + 1);
    const QcOutcome out = Compare();
    EXPECT_EQ(out.failClass, failclass::kFlashClock);
    EXPECT_EQ(out.text, c.text);
  }
}

// A chunk is 128 sectors: 50 MB are 50 * 2048 = 102400 sectors, or 800 chunks. One percent of
// 1000215216 is 10002152 sectors after rounding down, which holds 78141 whole chunks. Exactly 2^32
// sectors still fit, because the last LBA is then 2^32 - 1.
TEST(CopyCompareRange, SectorsAndChunksIn64BitsWithinTheNamespaceAndTheLbaReach) {
  struct Case {
    int32_t rangeType, percentage, mb;
    uint64_t nsze;
    bool fits;
    uint64_t sectors, chunks;
  } cases[] = {
      {1, 0, 50, 1000215216, true, 102400, 800},
      {0, 1, 0, 1000215216, true, 10002152, 78141},  // 104 sectors are not tested
      {1, 0, 4096, 1000215216, true, 8388608, 65536},  // 4 GB no longer wraps
      {1, 0, 600 * 1024, 1000215216, false, 0, 0},     // past the namespace
      {0, 101, 0, 1000215216, false, 0, 0},
      {0, -1, 0, 1000215216, false, 0, 0},
      {1, 0, -5, 1000215216, false, 0, 0},
      {0, 100, 0, (uint64_t{1} << 32) + 256, false, 0, 0},  // past the library's 32-bit LBAs
      {0, 100, 0, uint64_t{1} << 32, true, uint64_t{1} << 32, uint64_t{1} << 25},
      {1, 0, 0, 1000, true, 0, 0},
  };
  for (const Case& c : cases) {
    CopyCompareRange r;
    // The third value selects the kind of range: 0 uses the percentage, 1 the size in MB. The
    // value not selected is 0 in every row.
    EXPECT_EQ(CopyCompareRangeOf({1, 0, c.rangeType, c.percentage, c.mb}, c.nsze, &r), c.fits)
        << c.rangeType << "/" << c.percentage << "/" << c.mb;
    // A refused range has no result to compare, so r is read only when the call accepted it.
    if (!c.fits) continue;
    EXPECT_EQ(r.sectors, c.sectors);
    EXPECT_EQ(r.chunks, c.chunks);
  }
}

TEST(CopyComparePattern, EachPatternAndTheOwnGenerator) {
  std::vector<uint8_t> b(copycompare::kChunkBytes);
  FillCopyComparePattern(0, b.data(), b.size());
  // Pattern 0 counts up through the byte values and starts again after 256 bytes.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[255], 255);
  EXPECT_EQ(b[256], 0);
  // Indexed by pattern number. Entries 0 and 7 only keep the positions, as those patterns are not
  // constant fills and the loop leaves them out.
  const uint8_t fills[] = {0x00, 0x00, 0xFF, 0x55, 0xAA, 0x5A, 0xA5, 0x00, 0x00};
  for (int p : {1, 2, 3, 4, 5, 6, 8}) {
    FillCopyComparePattern(p, b.data(), b.size());
    EXPECT_EQ(b, std::vector<uint8_t>(b.size(), fills[p])) << p;
  }
  // The low bytes of 16838, 5758, 10113, 17515: the C standard's sample generator from seed 1,
  // the same for every check.
  FillCopyComparePattern(7, b.data(), b.size());
  // 16838 is 0x41C6, so its low byte is C6; 5758 is 0x167E, 10113 is 0x2781 and 17515 is 0x446B.
  EXPECT_EQ(b[0], 0xC6);
  EXPECT_EQ(b[1], 0x7E);
  EXPECT_EQ(b[2], 0x81);
  EXPECT_EQ(b[3], 0x6B);
  // A second fill must give the same bytes, so the generator has to restart from its seed on each
  // call; otherwise data written and data expected later would differ.
  std::vector<uint8_t> again(b.size());
  FillCopyComparePattern(7, again.data(), again.size());
  EXPECT_EQ(again, b);
}

// The size is tested first, because the unsigned subtraction would wrap for a string shorter than
// the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(CopyCompareFiles, NamedAfterTheDrivesSerialNumberWithinTheirFolder) {
  const std::string folder = "Log File\\CopyCompareFail\\";
  // The serial number comes as 20 characters padded with blanks, and the padding must not reach
  // the file name.
  EXPECT_TRUE(EndsWith(CopyCompareWriteFile("FK0001              ", 20), folder + "FK0001_WriteBuffer.bin"));
  EXPECT_TRUE(EndsWith(CopyCompareReadFile("FK0001              ", 20, 0x500), folder + "FK0001_LBA0x500_ReadBuffer.bin"));
  // A serial number from the drive never leaves the folder.
  const std::string odd = CopyCompareWriteFile("..\\..\\evil:name?", 16);
  ASSERT_TRUE(EndsWith(odd, "_WriteBuffer.bin")) << odd;
  // Takes only what follows the folder, since the path in front of it contains separators of its
  // own.
  const std::string part = odd.substr(odd.rfind(folder) + folder.size());
  EXPECT_EQ(part.find(".."), std::string::npos) << part;
  EXPECT_EQ(part.find_first_of("\\/:?"), std::string::npos) << part;
  // A serial number of blanks alone becomes a single "_", which with the "_WriteBuffer.bin" that
  // follows gives two.
  EXPECT_TRUE(EndsWith(CopyCompareWriteFile("                    ", 20), folder + "__WriteBuffer.bin"));
}

// Two upper-case digits per byte without separators, so the expected text can be split into
// literals field by field.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += std::string{d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

TEST(PsidPackets, TheStartAndEndOfTheSessionByteForByte) {
  uint8_t p[512];
  // Filled with a non-zero byte so that anything the builder leaves unwritten shows up, above all
  // in the tail that must be zero.
  std::memset(p, 0xEE, sizeof p);
  BuildStartSessionPacket("0123456789ABCDEF0123456789ABCDEF", p);
  // The three lengths nest. The payload runs from byte 56 to 142, 87 bytes or 0x57; padded to 88
  // and with its 12-byte header it makes 100 or 0x64; another 24-byte header makes 124 or 0x7C.
  EXPECT_EQ(Hex(p, 56),
            "00000000" "0888" "00000000000000000000" "0000007C" "0000000000000000000000000000000000000000"
            "00000064" "0000000000000000" "00000057");
  EXPECT_EQ(Hex(p + 56, 35), "F8" "A8" "00000000000000FF" "A8" "000000000000FF02" "F0" "01" "A8" "0000020500000001"
                            "01" "F2" "00" "D020");
  // The two bytes D0 20 before this announce 32 bytes of data, so the PSID fills bytes 91 to 122.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p) + 91, 32), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(Hex(p + 123, 20), "F3" "F2" "03" "A8" "000000090001FF01" "F3" "F1" "F9" "F0000000F1");
  EXPECT_EQ(Hex(p + 127, 8), "000000090001FF01") << "the PSID authority";
  for (size_t i = 143; i < sizeof p; ++i) ASSERT_EQ(p[i], 0) << i;

  const uint8_t tper[4] = {0, 0, 0x10, 0x01}, host[4] = {0, 0, 0, 1};
  // Built over the start packet still in p, so the zero check from byte 57 also proves that the
  // longer packet is gone. The payload is the single byte FA, padded to 4: 12 + 4 = 0x10 and 24 +
  // 16 = 0x28.
  BuildEndSessionPacket(tper, host, p);
  EXPECT_EQ(Hex(p, 57), "00000000" "0888" "00000000000000000000" "00000028" "00001001" "00000001"
                        "000000000000000000000000" "00000010" "0000000000000000" "00000001" "FA");
  for (size_t i = 57; i < sizeof p; ++i) ASSERT_EQ(p[i], 0) << i;
}

// The flag tells the opening of the session from its closing. The same code then gives another
// text, as for 6Ah, 6Bh and 6Ch; a pass gives an empty one.
TEST(PsidPackets, CodeTextsNameTheCodeInHexadecimal) {
  EXPECT_EQ(PsidResultText(psidcheck::kPassed, false), "");
  EXPECT_EQ(PsidResultText(psidcheck::kIdentifyFailed, false), "(68h)Identify Cntrl Cmd Fail");
  EXPECT_EQ(PsidResultText(psidcheck::kSecurityUnsupported, false), "(69h)Security S/R Unsupport");
  EXPECT_EQ(PsidResultText(psidcheck::kSendFailed, false), "(6Ah)Start Session SECS Fail");
  EXPECT_EQ(PsidResultText(psidcheck::kSendFailed, true), "(6Ah)Close Session SECS Fail");
  EXPECT_EQ(PsidResultText(psidcheck::kReceiveFailed, false), "(6Bh)Start Session SECR Fail");
  EXPECT_EQ(PsidResultText(psidcheck::kReceiveFailed, true), "(6Bh)Close Session SECR Fail");
  EXPECT_EQ(PsidResultText(psidcheck::kResultFailed, false), "(6Ch)PSID Result Fail");
  EXPECT_EQ(PsidResultText(psidcheck::kResultFailed, true), "(6Ch)Close Session Fail");
}

TEST(InfoBlockRead, TheReferencePlaceAndThePagesOfTheBlock) {
  // Of these sizes only exactly 0xA0000 puts the reference at 0x90000; one byte more or a smaller
  // size gives 0xE0000.
  EXPECT_EQ(InfoBlockMpInfoOffset(0xA0000), 0x90000u);
  EXPECT_EQ(InfoBlockMpInfoOffset(0xA0001), 0xE0000u);
  EXPECT_EQ(InfoBlockMpInfoOffset(0x80000), 0xE0000u);

  uint8_t table[1024] = {};
  table[driveinfo::kSectorsPerPage] = 64;  // 32 KB pages are read 16 KB at a time
  table[driveinfo::kInfoBlockPage] = 2;
  // 64 sectors are 32 KB, limited to 0x4000 bytes per read. 0xC0400 bytes are 48 such reads with
  // 0x400 left over, which need a read of their own.
  InfoBlockReadPlan plan = PlanInfoBlockRead(table, 0xC0400, 0xA0000);
  EXPECT_EQ(plan.failClass, 0);
  EXPECT_EQ(plan.pageBytes, 0x4000u);
  EXPECT_EQ(plan.pages, 49u);  // 48 whole pages and one of 1 KB
  EXPECT_EQ(plan.first, 2u);
  EXPECT_EQ(plan.reference, 0x90000u);
  table[driveinfo::kSectorsPerPage] = 8;
  EXPECT_EQ(PlanInfoBlockRead(table, 0xC0400, 0xA0000).pageBytes, 0x1000u);
  // The reference's 8 bytes must lie within the block.
  EXPECT_EQ(PlanInfoBlockRead(table, 0x90008, 0xA0000).failClass, 0);
  // The reference ends at 0x90000 + 8 = 0x90008, so a block of 0x90007 bytes is one byte short.
  EXPECT_EQ(PlanInfoBlockRead(table, 0x90007, 0xA0000).failClass, failclass::kInfoLsSignatureMismatch);
  // With 0xB0000 the reference place lies beyond the 0xC0400 bytes of the block.
  EXPECT_EQ(PlanInfoBlockRead(table, 0xC0400, 0xB0000).failClass, failclass::kInfoLsSignatureMismatch);
  // No page size can be formed from zero sectors, so the plan must report a failure before it
  // divides by one.
  table[driveinfo::kSectorsPerPage] = 0;
  EXPECT_EQ(PlanInfoBlockRead(table, 0xC0400, 0xA0000).failClass, failclass::kReadDriveInfo);
}

}  // namespace
