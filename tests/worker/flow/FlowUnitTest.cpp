// Pieces of the production flow over a fake pretest library: the information-block end and
// the address lists, the MPISP seal, the bad-block statistics and speed check, the grade
// check, the RDT report kept in the dump, the chain's restore and RDT check, the RDT package
// of the ISP download, the magnification table's file name, the final device-information
// labels, and the run result file of an unattended run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/RdtReport.h"
#include "foundation/Sha256.h"
#include "platform/os/Paths.h"
#include "pretestlib/Qualbox.h"
#include "support/TestSupport.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortPanel.h"
#include "worker/ProductionFlow.h"
#include "worker/RunInputs.h"

namespace fs = std::filesystem;

namespace {

// ---- A fake pretest library ----

struct FakeLibrary {
  // Answer counts a call before it decides whether to fail it, so a failed call is counted too.
  // Reading a name that was not called gives 0, which is how the tests show that a step was
  // skipped.
  std::map<std::string, int> calls;
  // Compared with the name a fake passes to Answer, so it has to be spelled exactly like that
  // ("SetCapacity", not the library's longer name). Empty matches none of them, and the whole
  // library then passes.
  std::string failing;        // the procedure that fails
  uint8_t grades[2048] = {};  // DistinguishGrade's answer
  uint8_t driveInfo[1024] = {};
  // DumpSysBlock hands this out as its first flag byte: 1 plays a drive whose information block
  // was found, 0 one outside ISP mode.
  uint8_t dumpFlags = 0;
  std::vector<uint8_t> report;  // CheckRDTReport's answer
  std::vector<uint8_t> lastIsp;
  uint32_t lastIspSectors = 0;
  std::string rdtHead;  // the first bytes of the RDT area GenInfoBlockBuf was given
  std::string restoredHead;  // the first bytes of the block SaveInfoBlockOnly was given
};
// The library's procedures are plain functions with no place for a context, so they reach the
// running test's state through this pointer. It is set in SetUp and null again after TearDown; a
// fake called outside a FlowUnit test would dereference null.
FakeLibrary* fake = nullptr;

// The common end of the fakes. A failing call gives status byte 1 the value 5, which the tests
// look for again in LibStatus[1] to see that the library's own status reached the record. A
// passing call leaves the status as it was. The fakes fill their outputs before they come here, so
// a procedure told to fail has still written its data.
uint8_t Answer(const char* name, uint8_t* status) {
  ++fake->calls[name];
  if (fake->failing == name) {
    status[0] = 0;
    status[1] = 5;
    return 0;
  }
  return 1;
}

// Each use defines one function whose parameter types have to match the QualboxProcedures member
// it is assigned to, or that assignment does not compile. Parameters a fake has no use for stay
// unnamed.
#define FAKE(name, ...) \
  uint8_t name(__VA_ARGS__)
FAKE(ReadRomVersion, ZyrDrive, uint8_t*, uint32_t, uint8_t* flags, ZyrStatus s) {
  *flags = 1;
  return Answer("ReadRomVersion", s);
}
FAKE(ChkGpio, ZyrDrive, uint8_t*, uint8_t*, uint32_t, ZyrStatus s) { return Answer("ChkGpio", s); }
// Bytes 118 and 67 give the block's start in the dump as 4 x 8 x 512 = 16384, and the "ISP Rev:"
// mark is written right there. SaveInfoOnly reads the same offset back, so the two have to change
// together.
FAKE(DumpSysBlock, ZyrDrive, uint8_t* info, uint8_t* dump, uint8_t*, uint8_t*, uint8_t*, uint8_t* flags, ZyrStatus s) {
  flags[0] = fake->dumpFlags;
  info[118] = 4, info[67] = 8;  // the information block from 16 KB
  std::memcpy(dump + 4 * 8 * 512, "ISP Rev:", 8);
  return Answer("DumpSysBlock", s);
}
FAKE(RefLastBad, ZyrDrive, uint8_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, ZyrStatus s) {
  return Answer("RefLastBad", s);
}
FAKE(Sram, ZyrDrive, ZyrStatus s) { return Answer("Sram", s); }
FAKE(Connectivity, ZyrDrive, const uint8_t*, uint8_t*, uint32_t, ZyrStatus s) { return Answer("Connectivity", s); }
FAKE(ChCeMap, ZyrDrive, uint8_t*, const uint8_t*, uint8_t*, ZyrStatus s) { return Answer("ChCeMap", s); }
// The block count is stored low byte first: 0x00, 0x02 is 0x0200 = 512.
FAKE(TranTable, ZyrDrive, uint8_t*, uint8_t* pt, ZyrStatus s) {
  pt[50] = 0x00, pt[51] = 0x02;  // 512 blocks per plane
  pt[67] = 8;
  return Answer("TranTable", s);
}
FAKE(CardMode, ZyrDrive, const uint8_t*, uint32_t, ZyrStatus s) { return Answer("CardMode", s); }
FAKE(ReadDriveInfo, ZyrDrive, uint8_t* info, uint32_t, ZyrStatus s) {
  std::memcpy(info, fake->driveInfo, 1024);
  return Answer("ReadDriveInfo", s);
}
FAKE(VendorReadDriveInfo, ZyrDrive, uint8_t* info, uint32_t, ZyrStatus s) {
  std::memcpy(info, fake->driveInfo, 1024);
  return Answer("VendorReadDriveInfo", s);
}
FAKE(TranRtc, ZyrDrive, uint8_t*, ZyrStatus s) { return Answer("TranRtc", s); }
FAKE(TranAdj, ZyrDrive, uint8_t*, uint8_t*, uint8_t*, ZyrStatus s) { return Answer("TranAdj", s); }
// With no report set the caller's buffer stays as it was, so a test that wants a certain RDT
// outcome has to fill the report first.
FAKE(CheckRdt, ZyrDrive, uint8_t* report, uint8_t*, uint8_t*, const uint8_t*, ZyrStatus s) {
  if (!fake->report.empty()) std::memcpy(report, fake->report.data(), fake->report.size());
  return Answer("CheckRdt", s);
}
FAKE(ScanErase, ZyrDrive, uint8_t*, uint32_t, uint8_t*, uint32_t, const uint8_t*, ZyrStatus s) {
  return Answer("ScanErase", s);
}
FAKE(ScanOrg, ZyrDrive, uint8_t*, uint32_t, const uint8_t*, ZyrStatus s) { return Answer("ScanOrg", s); }
FAKE(GenBitMap, uint8_t*, uint8_t*, uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint8_t*,
     uint32_t, ZyrStatus s) {
  return Answer("GenBitMap", s);
}
// The table holds 128 bytes per channel and 32 per CE. The 3 therefore belongs to CH0 CE0, and the
// 2, at 128 + 64 + 5, to CH1 CE2; the chain's test expects these sums.
FAKE(CalCount, const uint8_t*, uint32_t, uint8_t* counts, uint32_t, ZyrStatus s) {
  counts[0] = 3, counts[1 * 128 + 2 * 32 + 5] = 2;
  return Answer("CalCount", s);
}
FAKE(SetSystemBlock, ZyrDrive, uint8_t*, uint8_t*, uint8_t*, uint32_t, ZyrStatus s) { return Answer("SetSystemBlock", s); }
FAKE(GenDiff, ZyrDrive, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, ZyrStatus s) {
  return Answer("GenDiff", s);
}
// The capacity summary lies behind the first 512 status bytes, as two little-endian words: 0x0140
// = 320 and 0x0020 = 32. Their difference is the 288 spare blocks the chain's test expects.
FAKE(SetCapacity, ZyrDrive, uint8_t*, uint8_t*, uint8_t*, uint32_t, ZyrStatus s) {
  s[512] = 0x40, s[513] = 0x01, s[514] = 0x20, s[515] = 0x00;
  return Answer("SetCapacity", s);
}
// Keeps the eight bytes at 16 KB, where DumpSysBlock put its mark. They read "ISP Rev:" if the
// block is handed over before the dump is cleared, and zeros if it comes after.
FAKE(SaveInfoOnly, ZyrDrive, const uint8_t* block, uint32_t, uint8_t*, ZyrStatus s) {
  fake->restoredHead.assign(reinterpret_cast<const char*>(block) + 4 * 8 * 512, 8);
  return Answer("SaveInfoOnly", s);
}
FAKE(WriteMpInfo, ZyrDrive, const uint8_t*, uint32_t, uint8_t*, ZyrStatus s) { return Answer("WriteMpInfo", s); }
FAKE(Grade, ZyrDrive, uint8_t* grades, uint32_t, uint8_t*, ZyrStatus s) {
  std::memcpy(grades, fake->grades, sizeof fake->grades);
  return Answer("Grade", s);
}
FAKE(CheckRunMode, ZyrDrive, uint8_t* mode, ZyrStatus s) {
  *mode = 0;
  return Answer("CheckRunMode", s);
}
FAKE(LibraryVersion, char* text, uint8_t) {
  std::snprintf(text, 512, "fake");
  return 1;  // the identity comes from the drive
}
// The offsets are those of the NVMe Identify Controller data: serial number at 4, model at 24,
// firmware revision at 64. The rest of the caller's buffer is left alone.
FAKE(IdentifyDevice, ZyrDrive, uint8_t* id, uint32_t, uint32_t, uint32_t, ZyrStatus s) {
  std::memcpy(id + 4, "SNDRIVE", 7);
  std::memcpy(id + 24, "MODEL-ABCDEFGH", 14);
  std::memcpy(id + 64, "FW000001", 8);
  return Answer("IdentifyDevice", s);
}
// Takes a copy of what was sent, so that a test can look at the bytes after the step has returned
// and its buffer has been reused or freed.
FAKE(DownloadIsp, ZyrDrive, const uint8_t* image, uint32_t sectors, uint8_t*, uint8_t*, ZyrStatus s) {
  fake->lastIsp.assign(image, image + size_t(sectors) * 512);
  fake->lastIspSectors = sectors;
  return Answer("DownloadIsp", s);
}
FAKE(CalcInfoSize, uint32_t* sectors, uint16_t* typeLength, uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t,
     uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ZyrStatus s) {
  *sectors = 8, *typeLength = 16;
  return Answer("CalcInfoSize", s);
}
// The head of the RDT area is taken before the answer, so a test can let this call fail to end the
// step there and still see what it was given.
FAKE(GenInfo, uint8_t*, uint8_t*, uint8_t*, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t, const uint8_t*,
     uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t,
     uint8_t*, uint32_t, uint8_t*, uint32_t, uint8_t* rdt, uint32_t, const uint8_t*, uint32_t, ZyrStatus s) {
  fake->rdtHead.assign(reinterpret_cast<const char*>(rdt), 8);
  return Answer("GenInfo", s);
}
#undef FAKE

// A worker bound to a record, never started; the record shows nothing on a panel.
class FlowUnit : public ::testing::Test {
 protected:
  // The settings, the configuration and the procedure table are globals that outlive a test, so
  // each test starts by setting them back to their defaults. The part number goes into the global
  // configuration before it is copied into the run's inputs; the other way round the run would
  // have none.
  void SetUp() override {
    fake = &lib_;
    SystemIni = SYSTEM_INI{};
    TestProcedure = TestProcedureStruct{};
    std::snprintf(TestProcedure.FlashPartNum, sizeof TestProcedure.FlashPartNum, "Micron_B16A_256Gb_TLC");
    QualboxProc = QualboxProcedures{};
    QualboxProcedures& q = QualboxProc;
    q.ZyrPtestReadRomVersion = ReadRomVersion;
    q.ZyrPtestChkGPIOSetting = ChkGpio;
    q.ZyrPtestDumpSysBlock = DumpSysBlock;
    q.ZyrPtestRefRTLastBad = RefLastBad;
    q.ZyrPtestSramTest = Sram;
    q.ZyrPtestFlashConnectivityTest = Connectivity;
    q.ZyrPtestSetChCeMap = ChCeMap;
    q.ZyrPtestTranDriveSettingTableToParamTable = TranTable;
    q.ZyrPtestSetCardMode = CardMode;
    q.ZyrPtestReadDriveInfo = ReadDriveInfo;
    q.ZyrDataInVendorCmdReadDriveInfo = VendorReadDriveInfo;
    q.ZyrPtestTranRTC = TranRtc;
    q.ZyrPtestTranAdj = TranAdj;
    q.ZyrPtestCheckRDTReport = CheckRdt;
    q.ZyrPtestScanEraseBadBlock = ScanErase;
    q.ZyrPtestScanOrgBadBlock = ScanOrg;
    q.ZyrPtestGenBadBlockBitMap = GenBitMap;
    q.ZyrPtestCalBadBlockCnt = CalCount;
    q.ZyrPtestSetSystemBlockAndBoundaryBlock = SetSystemBlock;
    q.ZyrPtestGenDiffAddrTable = GenDiff;
    q.ZyrPtestSetDiskCapacity = SetCapacity;
    q.ZyrPtestSaveInfoBlockOnly = SaveInfoOnly;
    q.ZyrPtestWriteMpInfo = WriteMpInfo;
    q.ZyrPtestDistinguishGrade = Grade;
    q.ZyrPtestCheckRunMode = CheckRunMode;
    q.ZyrPtestDownloadIsp = DownloadIsp;
    q.ZyrPtestCalculateInfoBlockBufSize = CalcInfoSize;
    q.ZyrPtestGenInfoBlockBuf = GenInfo;

    rec_ = std::make_unique<PortRecord>();
    PortRecord& r = *rec_;
    r.HylMPMode = 1;  // no panel
    // The port number and the serial number set below come back in texts and file names the tests
    // compare, such as "[Port2]", "Disk2" and "Port2_Fail_SN0002_StatusTable.bin".
    r.PortIndex = 2;
    r.LibDrive = &handle_;
    std::snprintf(r.SerialNumber, sizeof r.SerialNumber, "SN0002");
    // Erase scan (Micron maker code) and original-bad scan wanted.
    SetWord(13, 1);
    SetWord(15, 1);
    SetWord(128, 0x2C);
    lib_.driveInfo[16] = 0x0F;
    lib_.driveInfo[17] = 0x01;
    worker_ = std::make_unique<InitZyrDiskThread>(true);
    SetThreadPort(worker_.get(), &r);
    run_->configuration = TestProcedure;
    run_->settings = SystemIni;
    worker_->GiveRun(run_, FlowServices{});
    // The folder in use has to be read before it is replaced, since TearDown puts it back. The
    // three subfolders are made here so that a step that misses a file there misses the file
    // itself, not its folder.
    savedProgram_ = plat::ProgramFolder();
    plat::SetProgramFolder(program_.str());
    fs::create_directories(program_.path() / "Log File");
    fs::create_directories(program_.path() / "RDT File");
    fs::create_directories(program_.path() / "File For Linux Tool");
  }
  // The work buffers go first, while the worker and its record still exist; tests that took none
  // pass through here as well. The fake is let go last, after the procedures that use it are out
  // of the table.
  void TearDown() override {
    worker_->FreeWorkBuffers();
    plat::SetProgramFolder(savedProgram_);
    QualboxProc = QualboxProcedures{};
    fake = nullptr;
  }
  // Word n of the drive setting starts at byte 4 x n, so word 128, the maker code, is byte 512;
  // the grade test changes that byte directly.
  void SetWord(int n, uint32_t v) { std::memcpy(rec_->DriveSetting + 4 * n, &v, 4); }
  PortRecord& R() { return *rec_; }
  InitZyrDiskThread& W() { return *worker_; }
  // The run's inputs the worker was given.
  TestProcedureStruct& Cfg() { return run_->configuration; }
  // The worker holds the same object through its shared pointer, so a test can still change a
  // setting after SetUp has handed the run over.
  SYSTEM_INI& Sys() { return run_->settings; }

  FakeLibrary lib_;
  uint32_t handle_ = 0xA5000101;
  std::unique_ptr<PortRecord> rec_;
  // Declared after the record it is bound to, so that it is destroyed before it: members go in
  // reverse order of declaration.
  std::unique_ptr<InitZyrDiskThread> worker_;
  std::shared_ptr<RunInputs> run_ = std::make_shared<RunInputs>();
  fktest::ScratchDir program_{"flow-unit"};
  std::string savedProgram_;
};

// ---- Information block end and address lists ----

TEST(FlowInfoBlockEnd, FoundMissingAndAtTheEndOfTheDump) {
  std::vector<uint8_t> dump(kSysBlockDumpSize, 0);
  uint8_t info[1024] = {};
  // The start is byte 118 x byte 67 x 512 = 2 x 16 x 512 = 16384.
  info[118] = 2, info[67] = 16;  // from 16 KB
  std::memcpy(dump.data() + 16384 + 3 * 1024, "ISP Rev:", 8);
  // The end lies 64 KB (0x10000) behind the mark, not at the mark: 16384 + 3072 + 65536 = 84992.
  EXPECT_EQ(FindInfoBlockEnd(dump.data(), info, 0x100000), 16384 + 3 * 1024 + 0x10000);
  // With a limit of 1024 the mark 3072 bytes in is not reached, and the 64 KB are counted from
  // where the search stopped.
  EXPECT_EQ(FindInfoBlockEnd(dump.data(), info, 1024), 16384 + 1024 + 0x10000) << "the search stops at its limit";

  info[118] = 255, info[67] = 255;  // 33 MB: beyond the dump
  EXPECT_EQ(FindInfoBlockEnd(dump.data(), info, 0x100000), kSysBlockDumpSize);

  // A mark in the last 64 KB: the end is never past the dump.
  info[118] = 255, info[67] = 128;  // 0xFF0000
  std::memcpy(dump.data() + 0xFF0000 + 0xC00, "ISP Rev:", 8);
  // The mark is at 0xFF0C00, and 64 KB more would give 0x1000C00, which is past the 16 MB dump;
  // the result is cut to the dump's size.
  EXPECT_EQ(FindInfoBlockEnd(dump.data(), info, 0x100000), kSysBlockDumpSize);
  // No mark up to the end of the dump.
  std::memset(dump.data() + 0xFF0000 + 0xC00, 0, 8);
  // The limit alone would carry the search almost 16 MB past the dump. It has to stop at the
  // dump's last byte, and the end is then the dump's size again.
  EXPECT_EQ(FindInfoBlockEnd(dump.data(), info, 0x1000000), 0xFF0000 + 0x10000);
}

// The list begins with a four-byte count, high byte first, followed by four-byte entries. An
// output of 8192 bytes has room for (8192 - 4) / 4 = 2047 entries, yet the count tells of all 3000
// bits found, so a reader must not take it for the number of entries stored.
TEST(FlowAddressList, EntriesWhileTheyFitAndTheCountOfAll) {
  std::vector<uint8_t> map(0x40000, 0);
  for (int i = 0; i < 750; ++i) map[size_t(i) * 64 + 17] = 0x0F;  // 4 bits each: 3000 bits
  map[0x40000 - 1] = 0xF0;  // high bits are not part of the map
  std::vector<uint8_t> out(8192, 0xEE);
  EXPECT_EQ(BitmapToAddressList(map.data(), map.size(), out.data(), out.size()), 3000u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x00);
  // 3000 is 0x0BB8; the low two bytes of the count hold it.
  EXPECT_EQ(out[2], 0x0B);
  EXPECT_EQ(out[3], 0xB8);
  // Group 0, row 16, column 0, byte 1, bit 0.
  EXPECT_EQ(out[4], 0x00);
  EXPECT_EQ(out[5], 0x00);
  EXPECT_EQ(out[6], 0x10);
  // Byte 17 of the group is row 16 plus byte 1. The byte goes into the high four bits and the bit
  // number into the low four: byte 1, bit 0 gives 0x10.
  EXPECT_EQ(out[7], 0x10);
  // Entry 2047 is the last that fits; group 511 = byte offset 0x7FC0.
  const uint8_t* last = out.data() + 4 + 2046 * 4;
  // Each group adds four entries, so entry index 2046 is in group 2046 / 4 = 511 with remainder 2,
  // hence bit 2. The group number takes the first two bytes, high byte first: 511 is 0x01, 0xFF.
  EXPECT_EQ(last[0], uint8_t(0x7FC0 >> 14));
  EXPECT_EQ(last[1], uint8_t(0x7FC0 >> 6));
  EXPECT_EQ(last[3], 0x12);  // bit 2 of that group's byte 17
}

TEST(FlowMpispSeal, DigestOfTheNamedRangeOrNothing) {
  std::vector<uint8_t> image(kMpispCapacity, 0x5A);
  const uint32_t offset = 0x1000, length = 0x2000;
  // The image names its own sealed range: offset at byte 660, length at 664. The digest goes to
  // bytes 672 to 703, ahead of the range that starts at 0x1000, so writing it does not change what
  // it covers and a second seal gives the same digest.
  std::memcpy(image.data() + 660, &offset, 4);
  std::memcpy(image.data() + 664, &length, 4);
  ASSERT_TRUE(SealMpispImage(image.data(), image.size()));
  uint8_t digest[32];
  Sha256OfBuffer(image.data() + offset, length, digest);
  EXPECT_EQ(std::memcmp(image.data() + 672, digest, 32), 0);

  // A length equal to the capacity, starting at 0x1000, ends 0x1000 bytes past the image. The seal
  // has to refuse it before it writes anything, which the comparison with the earlier copy shows.
  const uint32_t tooLong = kMpispCapacity;
  std::memcpy(image.data() + 664, &tooLong, 4);
  const std::vector<uint8_t> before = image;
  EXPECT_FALSE(SealMpispImage(image.data(), image.size())) << "a range past the image";
  EXPECT_EQ(image, before);
}

// A port reads the run's image until it changes it; the change is the port's alone. The seal
// changes only an image whose digest is not yet right.
TEST(FlowMpispSeal, OnlyAnImageTheSealChangesBecomesThePortsOwn) {
  std::vector<uint8_t> image(kMpispCapacity, 0x5A);
  const uint32_t offset = 0x1000, length = 0x2000;
  std::memcpy(image.data() + 660, &offset, 4);
  std::memcpy(image.data() + 664, &length, 4);
  // Taken before the image is sealed in place; the shared image has bytes of its own, so it keeps
  // the old digest field while the local vector moves on.
  const SharedImage unsealed = MakeSharedImage(image.data(), int64_t(image.size()), kMpispCapacity);
  ASSERT_TRUE(SealMpispImage(image.data(), image.size()));
  const SharedImage sealed = MakeSharedImage(image.data(), int64_t(image.size()), kMpispCapacity);

  PortImage<kMpispCapacity> a, b;
  a.Share(sealed);
  b.Share(sealed);
  // The digest is already right, so the seal succeeds without asking for a writable copy and both
  // ports go on reading the same bytes.
  ASSERT_TRUE(SealMpispImage(a));
  EXPECT_FALSE(a.Owned());
  EXPECT_EQ(a.SharedBytes(), sealed.bytes.get());
  EXPECT_EQ(a.data(), b.data()) << "one copy for both ports";

  // Sharing another image drops the sealed one. Here the digest has to be written, and the port
  // gets its own copy first so that the image other ports read stays as it was.
  b.Share(unsealed);
  ASSERT_TRUE(SealMpispImage(b));
  EXPECT_TRUE(b.Owned());
  EXPECT_EQ(std::memcmp(b.data(), image.data(), image.size()), 0) << "sealed as the image itself would be";
  EXPECT_NE(std::memcmp(unsealed.bytes.get() + 672, image.data() + 672, 32), 0) << "the run's copy unchanged";

  // A copy of a port's image is a copy of its bytes; a reset image reads zeros.
  PortImage<kMpispCapacity> c = b;
  EXPECT_TRUE(c.Owned());
  EXPECT_NE(c.data(), b.data());
  EXPECT_EQ(std::memcmp(c.data(), b.data(), kMpispCapacity), 0);
  c.Reset();
  EXPECT_EQ(c.data()[700], 0);
  EXPECT_EQ(c.data()[kMpispCapacity - 1], 0);
}

// ---- Statistics and speed ----

TEST_F(FlowUnit, BadBlockSumsSpareCountAndSpeed) {
  uint8_t counts[2048] = {};
  uint8_t* row = counts + 1 * 128 + 2 * 32;  // CH1 CE2
  for (int n = 0; n < 32; ++n) row[n] = uint8_t(n);
  SumBadBlocksByChCe(W(), counts);
  // The whole row counts for the CE: 0 + 1 + ... + 31 = 496.
  EXPECT_EQ(R().BadPerChCe[1][2], 31 * 32 / 2);
  // The plane figure takes entries 1, 5, 9 and 13 of the row, each fourth one within its first 16,
  // which gives 28.
  EXPECT_EQ(R().BadPerPlane[1][1][2], 1 + 5 + 9 + 13);
  // Channel and CE exchanged would put the sum here.
  EXPECT_EQ(R().BadPerChCe[2][1], 0);

  // Little-endian words again: 0x0140 - 0x0020 = 320 - 32 = 288.
  const uint8_t summary[64] = {0x40, 0x01, 0x20, 0x00};
  ComputeSpareCount(W(), summary);
  EXPECT_EQ(R().Report.SpareBlocks, 288);

  // 1152 pages x 32 sectors: 18 MB blocks; 3000 -> 6000.
  lib_.driveInfo[72] = 0x80, lib_.driveInfo[73] = 0x04, lib_.driveInfo[67] = 32;
  // The speed is the block's megabytes x 1,000,000 / time: 18,000,000 / 3000 = 6000 and 18,000,000
  // / 4000 = 4500. With a limit of 5000 the first entry passes and the second makes the check fail
  // with class 51. The speeds are stored in the table even though the check fails.
  const uint32_t t = 3000, slow = 4000;
  std::memcpy(R().ProgTimeBuffer + 4 * 9, &t, 4);
  std::memcpy(R().ProgTimeBuffer + 4 * 10, &slow, 4);
  std::memcpy(R().MinProgSpeed, "5000", 4);
  EXPECT_EQ(CheckProgSpeed(W()), 0);
  EXPECT_EQ(R().FailClass, 51);
  uint32_t speed;
  std::memcpy(&speed, R().SpeedTable + 4 * 9, 4);
  EXPECT_EQ(speed, 6000u);
  std::memcpy(&speed, R().SpeedTable + 4 * 10, 4);
  EXPECT_EQ(speed, 4500u);

  R().FailClass = 0;
  std::memset(R().MinProgSpeed, 0, 4);
  // Without a page count the check falls back to 12 MB: 12,000,000 / 3000 = 4000. That is below
  // the 5000 of before, so the pass also shows that a zeroed limit is not compared.
  lib_.driveInfo[72] = lib_.driveInfo[73] = 0;  // no pages per block: 12 MB
  EXPECT_EQ(CheckProgSpeed(W()), 1) << "no limit, no failure";
  std::memcpy(&speed, R().SpeedTable + 4 * 9, 4);
  EXPECT_EQ(speed, 4000u);
}

TEST_F(FlowUnit, TooMuchBadLogStaysInItsFolder) {
  // The serial number becomes part of the log's file name. Its dots and separators must not lead
  // out of "Log File", so the test looks through the whole program folder for files, not just at
  // the path the name function returns.
  std::snprintf(R().SerialNumber, sizeof R().SerialNumber, "..\\..\\x");
  R().BadPerChCe[3][0] = 7;
  WriteTooMuchBadLog(W());
  const std::string path = TooMuchBadLogPath(R());
  EXPECT_EQ(path.find(".."), std::string::npos) << path;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(program_.path()))
    if (e.is_regular_file()) {
      ++files;
      EXPECT_EQ(e.path().parent_path(), program_.path() / "Log File");
    }
  // Exactly one file: the loop above would also be content with no log at all.
  EXPECT_EQ(files, 1);
  // The row is a CE and the columns are the channels, so the 7 of CH3 CE0 stands in the last
  // column of the CE0 row, padded to three digits.
  EXPECT_NE(TooMuchBadText(R()).find("CE0  000     000     000     007     \r\n"), std::string::npos);
}

// ---- Grade check ----

TEST_F(FlowUnit, GradeCheckSkipsOtherFamiliesAndComparesPopulatedUnits) {
  // This part number passes without a call to the library, which is why the call count is still 0.
  std::snprintf(Cfg().FlashPartNum, sizeof Cfg().FlashPartNum, "Toshiba_bics2_256Gb");
  EXPECT_EQ(CheckSameGrade(W()), 1);
  EXPECT_EQ(lib_.calls["Grade"], 0);

  std::snprintf(Cfg().FlashPartNum, sizeof Cfg().FlashPartNum, "Micron_B16A_256Gb_TLC");
  // The answer's unit entries start at byte 1024, 16 bytes each, in the order channel x 4 + CE.
  // All 16 units get a grade here, also those that are not populated, so that the table below can
  // show theirs being replaced.
  for (int unit = 0; unit < 16; ++unit) std::memset(lib_.grades + 1024 + unit * 16, 0x11, 16);
  EXPECT_EQ(CheckSameGrade(W()), 1);
  // Of the 16 slots, CE0 of each channel keeps its grade and the other 12 are filled with 'X'
  // (0x58) from first to last byte.
  int x = 0;
  for (int ch = 0; ch < 4; ++ch)
    for (int ce = 0; ce < 4; ++ce) {
      const uint8_t* slot = R().GradeTable + ch * 64 + ce * 16;
      if (ce == 0) {
        EXPECT_EQ(slot[0], 0x11);
      } else {
        x += slot[0] == 0x58 && slot[15] == 0x58;
      }
    }
  EXPECT_EQ(x, 12);

  // 8-byte entries for maker 0x89; CH2 differs.
  R().DriveSetting[512] = 0x89;
  for (int unit = 0; unit < 16; ++unit) std::memset(lib_.grades + 1024 + unit * 8, 0x22, 8);
  // Unit 2 x 4 + 0 = 8 is CH2 CE0, and byte 7 is the last of its entry: a difference there is
  // found only if the full eight bytes are compared. The slots in the record stay 16 bytes apart
  // even when the entries are shorter.
  lib_.grades[1024 + (2 * 4 + 0) * 8 + 7] = 0x23;
  EXPECT_EQ(CheckSameGrade(W()), 0);
  EXPECT_EQ(R().FailClass, 57);
  EXPECT_EQ(R().GradeTable[2 * 64 + 7], 0x23);
  EXPECT_EQ(R().GradeTable[3 * 64 + 0], 0x22) << "every slot is filled after the difference";
}

// ---- RDT report kept in the information block ----

std::vector<uint8_t> MakeReport(uint8_t finish, uint16_t bits) {
  // A report the check accepts starts with "RDT@", has 1 in byte 8 and no error bits in bytes 10
  // and 11 (low byte first). The buffer is as long as a full report, so it can be copied whole
  // into a dump.
  std::vector<uint8_t> r(kRdtReportBytes, 0);
  std::memcpy(r.data(), "RDT@", 4);
  r[8] = finish;
  r[10] = uint8_t(bits), r[11] = uint8_t(bits >> 8);
  return r;
}

TEST_F(FlowUnit, KeptReportIsTakenOnlyFromInsideTheDump) {
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  uint8_t* dump = R().WorkBuffers[kWbSysBlockDump];
  const auto good = MakeReport(1, 0);
  // Report place = byte 67 x byte 191 x 512 of the drive information.
  R().DriveInfo[67] = 16, R().DriveInfo[191] = 100;
  std::memcpy(dump + 16 * 100 * 512, good.data(), good.size());
  EXPECT_EQ(CheckISPReadRDTResultForRefRDTBad(W(), 1), 1);

  // The report is still in the dump, but with 0 passed for the block's presence it is not looked
  // at, and the missing report gives class 44.
  EXPECT_EQ(CheckISPReadRDTResultForRefRDTBad(W(), 0), 0);
  EXPECT_EQ(R().FailClass, 44) << "no report in the information block";

  // A place whose report would run past the 16 MB dump: no report, nothing read.
  R().FailClass = 0;
  R().DriveInfo[67] = 255, R().DriveInfo[191] = 128;  // 0xFF0000
  // A pattern that no report begins with: if it is still there afterwards, nothing was copied from
  // the place past the dump's end.
  std::memset(R().WorkBuffers[kWbRdtReport], 0x77, kRdtReportBytes);
  EXPECT_EQ(CheckISPReadRDTResultForRefRDTBad(W(), 1), 0);
  EXPECT_EQ(R().FailClass, 44);
  EXPECT_EQ(R().WorkBuffers[kWbRdtReport][0], 0x77);

  // A finish byte of 0 or 2 gives class 43, so 1 is not merely "not zero". A finished report with
  // error bits gives 33 and keeps the bits in the record.
  struct {
    uint8_t finish;
    uint16_t bits;
    uint8_t failClass;
  } cases[] = {{0, 0, 43}, {2, 0, 43}, {1, 0x0012, 33}};
  for (const auto& c : cases) {
    R().FailClass = 0;
    R().DriveInfo[67] = 16, R().DriveInfo[191] = 100;
    const auto rep = MakeReport(c.finish, c.bits);
    std::memcpy(dump + 16 * 100 * 512, rep.data(), rep.size());
    EXPECT_EQ(CheckISPReadRDTResultForRefRDTBad(W(), 1), 0);
    EXPECT_EQ(R().FailClass, c.failClass);
    if (c.failClass == 33) {
      EXPECT_EQ(R().RdtErrorBits, 0x0012);
    }
  }
}

// ---- The chain ----

TEST_F(FlowUnit, ChainPassesAndCountsItsTables) {
  // The steps work in the record's work buffers, so a test that calls one directly has to take
  // them itself; TearDown gives them back.
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  EXPECT_EQ(PretestChain(W()), 1) << int(R().FailClass);
  EXPECT_EQ(R().BootIspA1, 1);
  EXPECT_EQ(R().MpInfo.Bytes[4113], 0xAB);
  // The 3 and the 2 come from the fake's count table, and the 288 from its capacity summary.
  EXPECT_EQ(R().BadPerChCe[0][0], 3);
  EXPECT_EQ(R().BadPerChCe[1][2], 2);
  EXPECT_EQ(R().Report.SpareBlocks, 288);
  // Both scans run because SetUp put 1 into words 13 and 15 of the drive setting.
  EXPECT_EQ(lib_.calls["ScanErase"], 1);
  EXPECT_EQ(lib_.calls["ScanOrg"], 1);
  // DumpSysBlock left a mark at 16 KB, so a dump that is all zeros here was really cleared and did
  // not just stay empty.
  const uint8_t* dump = R().WorkBuffers[kWbSysBlockDump];
  EXPECT_TRUE(std::all_of(dump, dump + kSysBlockDumpSize, [](uint8_t b) { return b == 0; }))
      << "the dump is given back once the chain is done with it";
}

// Procedures that take no drive handle cannot fail on the simulated drives: here.
struct ChainFault {
  const char* procedure;
  uint8_t failClass, detail;
};
class ChainFaults : public FlowUnit, public ::testing::WithParamInterface<ChainFault> {};

TEST_P(ChainFaults, FailWithTheirCodes) {
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  lib_.failing = GetParam().procedure;
  EXPECT_EQ(PretestChain(W()), 0);
  // Class and detail name the step that failed, while the 5 below is the library's own status, set
  // by Answer and passed on unchanged.
  EXPECT_EQ(R().FailClass, GetParam().failClass);
  EXPECT_EQ(R().FailDetail, GetParam().detail);
  EXPECT_EQ(R().LibStatus[1], 5);
}
INSTANTIATE_TEST_SUITE_P(NoHandle, ChainFaults,
                         ::testing::Values(ChainFault{"GenBitMap", 14, 16}, ChainFault{"CalCount", 15, 17}),
                         [](const auto& info) { return std::string(info.param.procedure); });

TEST_F(FlowUnit, ChainRdtCheckFindsAnUnfinishedReport) {
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  R().CheckRDTResult = 1;
  // Finish byte 0: the library's call itself passes, and it is the content of the report that
  // fails the step. The 2B in the result text is class 43 in hexadecimal.
  lib_.report = MakeReport(0, 0);
  EXPECT_EQ(PretestChain(W()), 0);
  EXPECT_EQ(R().StepCode, step::kCheckRdt);
  EXPECT_EQ(R().FailClass, 43);
  EXPECT_EQ(FailureResultText(R()), "CheckRDT Fail(31)/(2B)RDT Not Finish");
}

TEST_F(FlowUnit, KeptReportFailureIsNotCarriedIntoAPassingRun) {
  // A drive outside ISP mode with KeepRDTResult: the dump holds no report, the RDT check of
  // the chain then decides, and its pass leaves no failure code behind.
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  // Asks for the report kept in the dump first. That attempt finds none, which alone would mean
  // class 44; the test wants this code gone once CheckRdt has delivered a finished report.
  R().KeepRDTResult = 1;
  W().RdtKeepPending = 1;
  lib_.dumpFlags = 0;
  lib_.report = MakeReport(1, 0);
  EXPECT_EQ(PretestChain(W()), 1);
  EXPECT_EQ(R().FailClass, 0);
  EXPECT_EQ(lib_.calls["CheckRdt"], 1);
}

TEST_F(FlowUnit, RestoreWritesNoMpInfoOfAnotherDrive) {
  // The earlier drive's block is still in the record; this run's read fails (no device).
  std::memset(R().MpInfoReadBack, 0xAB, sizeof R().MpInfoReadBack);
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  R().MpispSize = 0x1000;
  EXPECT_EQ(MpispStep(W()), 0);
  EXPECT_EQ(R().FailClass, 48) << "no drive to read the flash ID of";
  // ASSERT ends the test at the first byte left over, instead of reporting each byte of the block.
  for (uint8_t b : R().MpInfoReadBack) ASSERT_EQ(b, 0);

  // The chain fails after the erase scan on a drive whose information block was found.
  Sys().EnableRestoreInfo = 1;
  lib_.dumpFlags = 1;
  lib_.failing = "SetCapacity";
  // The first half left class 48 in the record; cleared, so that the 21 below can only come from
  // the failed capacity call.
  R().FailClass = 0;
  EXPECT_EQ(PretestChain(W()), 0);
  EXPECT_EQ(R().FailClass, 21);
  EXPECT_EQ(lib_.calls["SaveInfoOnly"], 1) << "the information block of this run goes back";
  EXPECT_EQ(lib_.restoredHead, "ISP Rev:") << "the restore reads the dump before it is cleared";
  // Cleared after the restore: the mark's first byte is gone from the dump, although the library
  // was given it.
  EXPECT_EQ(R().WorkBuffers[kWbSysBlockDump][4 * 8 * 512], 0);
  EXPECT_EQ(lib_.calls["WriteMpInfo"], 0) << "no MP-info block was read off this drive";
  EXPECT_TRUE(fs::exists(plat::ResolvePath(TooMuchBadLogPath(R())))) << TooMuchBadLogPath(R());
}

// ---- ISP download with the RDT firmware ----

TEST_F(FlowUnit, RdtPackageIsSentWholeOrTheStepFails) {
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  // The image sizes are globals that SetUp does not reset, so the test keeps them and puts them
  // back for the tests that follow.
  const int32_t saved[4] = {FwImageSizes[0], FwImageSizes[1], FwImageSizes[2], FwImageSizes[3]};
  FwImageSizes[kFwCore0] = 0x20000, FwImageSizes[kFwCore1] = 0x10000;
  FwImageSizes[kFwRdtCore0] = 0x30000, FwImageSizes[kFwRdtCore1] = 0x8000;
  R().ProgramRDT = 1;
  R().IspCore0Size = 0x20000, R().IspCore1Size = 0x10000;
  // The ordinary image is filled with 0x11 so that any of it left in what is sent would show among
  // the package's bytes.
  std::memset(R().IspImage.Writable(), 0x11, 0x30000);  // the ISP image of the preparation
  const fs::path package = program_.path() / "File For Linux Tool" / "4817LV_RDT_Package.bin";

  EXPECT_EQ(DownloadIspStep(W()), 0) << "no RDT package";
  EXPECT_EQ(R().FailClass, 22);
  EXPECT_EQ(lib_.calls["DownloadIsp"], 0);

  // 0x30000 bytes would do for the ordinary images (0x20000 + 0x10000) but not for the RDT ones
  // (0x30000 + 0x8000 = 0x38000). The step has to measure the package against the RDT sizes and
  // send nothing.
  program_.Write("File For Linux Tool/4817LV_RDT_Package.bin", std::string(0x30000, '\x22'));
  R().FailClass = 0;
  EXPECT_EQ(DownloadIspStep(W()), 0) << "a package shorter than the RDT images";
  EXPECT_EQ(R().FailClass, 22);
  EXPECT_EQ(lib_.calls["DownloadIsp"], 0);

  program_.Write("File For Linux Tool/4817LV_RDT_Package.bin", std::string(0x38000, '\x33'));
  R().FailClass = 0;
  EXPECT_EQ(DownloadIspStep(W()), 1) << int(R().FailClass);
  // 0x38000 / 512 = 448 sectors, the length of both RDT images together.
  EXPECT_EQ(lib_.lastIspSectors, 0x38000u / 512);
  ASSERT_EQ(lib_.lastIsp.size(), 0x38000u);
  EXPECT_EQ(lib_.lastIsp.front(), 0x33);
  EXPECT_EQ(lib_.lastIsp.back(), 0x33) << "every byte sent is the package's";
  for (int i = 0; i < 4; ++i) FwImageSizes[i] = saved[i];
  EXPECT_TRUE(fs::exists(package));
}

// ---- RDT magnification table ----

TEST_F(FlowUnit, ATypedMagTableNameStaysOneFileInsideTheRdtFolder) {
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  // The file the typed name would reach if it were used as a path from "RDT File". The two files
  // differ in their first eight bytes, so the head the fake keeps tells which one was read.
  program_.Write("x.bin", "OUTSIDE!");
  program_.Write("RDT File/.__x.bin", "INSIDE!!");
  R().MagTableFileOption = 1;
  // Read as one file name, the first dot stays and the second dot and the backslash each become an
  // underscore: "..\x.bin" turns into ".__x.bin".
  std::snprintf(R().MagTableFileName, sizeof R().MagTableFileName, "..\\x.bin");
  lib_.failing = "GenInfo";  // the step ends once the area is handed over
  EXPECT_EQ(InfoBlockStep(W()), 0);
  ASSERT_EQ(lib_.calls["GenInfo"], 1);
  EXPECT_EQ(lib_.rdtHead, "INSIDE!!") << "the name read as one file name part of \"RDT File\"";
}

// ---- Final device information ----

struct DeviceInfoStop {
  // One case: the call that fails, the three label texts expected afterwards, and the codes and
  // original-bad count left in the record.
  const char* failing;  // "" none
  const char* info;
  const char* disk;
  const char* mode;
  uint8_t failClass, detail;
  uint16_t originalBad;
};
class DeviceInfoStops : public FlowUnit, public ::testing::WithParamInterface<DeviceInfoStop> {};

struct LabelsSeen : DeviceLabelSink {
  // A starting text of its own tells a label that was not set from one that was set to an empty
  // text.
  std::string info = "untouched", disk = "untouched", mode = "untouched";
  void SetInfoText(const std::string& t) override { info = t; }
  void SetDiskCaption(const std::string& t) override { disk = t; }
  void SetModeText(TColor, const std::string& t) override { mode = t; }
};

// A failed call leaves the labels after it as they were and sets its own failure code.
TEST_P(DeviceInfoStops, LabelsUpToTheFailedCall) {
  const DeviceInfoStop& c = GetParam();
  // SetUp leaves these two procedures out, so the other tests run without them.
  QualboxProc.ZYRGetQualboxDllVersion = LibraryVersion;
  QualboxProc.ZyrNVMeIdentifyDevice = IdentifyDevice;
  ASSERT_EQ(W().AllocWorkBuffers(), 1);
  lib_.failing = c.failing;
  // The original-bad count, low byte first: 0x1234. It is expected in the record in the cases
  // where ReadDriveInfo passes.
  lib_.driveInfo[60] = 0x34, lib_.driveInfo[61] = 0x12;
  lib_.driveInfo[62] = 0x07;
  LabelsSeen labels;
  R().Labels = &labels;
  UpdateDeviceInfo(W());
  // The labels are a local of this test, so the record must not keep pointing at them.
  R().Labels = nullptr;
  EXPECT_EQ(R().StepCode, step::kUpdateDeviceInfo);
  EXPECT_EQ(labels.info, c.info);
  EXPECT_EQ(labels.disk, c.disk);
  EXPECT_EQ(labels.mode, c.mode);
  EXPECT_EQ(R().FailClass, c.failClass);
  EXPECT_EQ(R().FailDetail, c.detail);
  EXPECT_EQ(R().LibStatus[1], c.failClass ? 5 : 0);
  EXPECT_EQ(R().Report.OriginalBad, c.originalBad);
}
// The calls come in the order IdentifyDevice, ReadDriveInfo, CheckRunMode, and each failing case
// keeps what was set before it. When IdentifyDevice fails the information text is empty rather
// than untouched, since it is blanked before the call. The disk caption has room for the first ten
// characters of the model.
INSTANTIATE_TEST_SUITE_P(
    FinalStep, DeviceInfoStops,
    ::testing::Values(
        DeviceInfoStop{"", "[Port2]FW Rev:FW000001\rMN:MODEL-ABCDEFGH\rSN:SNDRIVE", "MODEL-ABCD\n\rDisk2:0GB\n\r ",
                       "ROM", 0, 0, 0x1234},
        DeviceInfoStop{"IdentifyDevice", "", "untouched", "untouched", 36, 28, 0},
        DeviceInfoStop{"ReadDriveInfo", "[Port2]FW Rev:FW000001\rMN:MODEL-ABCDEFGH\rSN:SNDRIVE", "untouched",
                       "untouched", 37, 29, 0},
        DeviceInfoStop{"CheckRunMode", "[Port2]FW Rev:FW000001\rMN:MODEL-ABCDEFGH\rSN:SNDRIVE",
                       "MODEL-ABCD\n\rDisk2:0GB\n\r ", "untouched", 2, 1, 0x1234}),
    [](const auto& info) { return *info.param.failing ? std::string(info.param.failing) : std::string("None"); });

// ---- A failed allocation part way ----

// The buffers taken before the failure stay to the End: it reads the final drive information
// into the status table and dumps the table in its fail form.
TEST_F(FlowUnit, AFailedAllocationStillEndsWithTheFinalDriveInformationAndTheStatusTable) {
  // Static, because a lambda that is to become a plain function pointer can capture nothing. It is
  // set to 0 separately because a static keeps its value when the test is repeated in one process.
  static int allocations;
  allocations = 0;
  // The count starts at 0, so the sixth request fails and the five buffers taken before it stay in
  // the record. The second function has to match the first: what new[] gave is released with
  // delete[].
  SetWorkBufferAllocator({[](size_t size) -> uint8_t* { return allocations++ == 5 ? nullptr : new uint8_t[size]; },
                          [](uint8_t* p) { delete[] p; }});
  const std::string savedFolder = PortDumpFolder;
  PortDumpFolder = program_.str() + "Dumps";
  fs::create_directories(program_.path() / "Dumps" / "Fail");
  EXPECT_EQ(HostPretestFlow(W()), 0);
  // Put back only after the flow has ended, as the buffers have to be released by the pair that
  // allocated them. TearDown then finds none left.
  SetWorkBufferAllocator({nullptr, nullptr});
  PortDumpFolder = savedFolder;
  EXPECT_EQ(R().StepCode, step::kInitMemory);
  EXPECT_EQ(R().FailClass, failclass::kMallocMem);
  EXPECT_EQ(lib_.calls["ReadDriveInfo"], 1) << "the final drive information";
  EXPECT_EQ(lib_.calls["CheckRunMode"], 0) << "no step after the allocation";
  EXPECT_EQ(fs::file_size(program_.path() / "Dumps" / "Fail" / "Port2_Fail_SN0002_StatusTable.bin"), 1024000u);
  for (uint8_t* p : R().WorkBuffers) EXPECT_EQ(p, nullptr) << "freed at the End";
}

// ---- Run result file ----

TEST_F(FlowUnit, RunResultFileSaysFailWhenAnyPortOfTheRunFailed) {
  // Twelve ports report at once and one of them, number 5, fails. Whatever order they arrive in,
  // the file has to end up as "Fail".
  std::vector<std::thread> workers;
  for (int i = 0; i < 12; ++i) workers.emplace_back([i] { ReportRunResult(7, i != 5); });
  for (auto& t : workers) t.join();
  // A late pass must not overwrite the failure recorded earlier in the same run.
  ReportRunResult(7, true);  // the last to end passed
  EXPECT_EQ(program_.Read("InitCardResult.log"), "Fail");

  // The next run's first port begins the file anew.
  ReportRunResult(8, true);
  // The second pass of run 8 shows that the file follows the run number: the failure of run 7 no
  // longer counts.
  ReportRunResult(8, true);
  EXPECT_EQ(program_.Read("InitCardResult.log"), "Success");
}

}  // namespace
