// The stand-in pretest and pass-through libraries, loaded by the binding from the station
// folder, on the simulated machine of this process: loading and its errors, the scan of 12
// drives and their pairing with the ports, a whole pretest chain on one drive, injected faults
// and calls from several threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "config/SystemIni.h"
#include "foundation/MsgBox.h"
#include "foundation/Sha256.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "pretestlib/Qualbox.h"
#include "sim/controller/Controller.h"
#include "sim/drive/NvmeDrive.h"
#include "sim/host/Machine.h"
#include "tests/sim/SimRequests.h"
#include "support/TestSupport.h"

namespace {

// Drives the binding's load, scan and procedure calls against one simulated machine that lives for
// a whole suite, while the libraries are freed after each test. A test loads, scans, turns a
// slot's location id into a table index and passes the handle found there to the procedures, which
// report through a return value and a status table. Drive state carries over between tests, so
// those that change firmware or flash work on separate slots. The station text below puts its
// faults on slots 8 to 11, each bound to one procedure or vendor command, so other calls on those
// slots still succeed.
const char kStation[] =
    "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-11\nDriver=Miniport\n"
    "[Defaults]\nCapacity=512GB\n"
    "[Slot9]\nFault1 = lib:ZyrNVMeReadLba corrupt=3 times=1\n"
    "[Slot10]\nFault1 = lib:ZyrPtestScanOrgBadBlock status=80/05 times=1\n"
    "[Slot8]\nFault1 = vendor:C2/90 hang\n"
    "[Slot11]\nFault1 = lib:ZyrPtestSramTest hang\n";

// Created and deleted by the suite set-up and tear-down of StandIn; it holds the station file the
// machine is built from.
fktest::ScratchDir* g_root = nullptr;
// Borrowed from the storage layer, not owned. It is null when the active backend is not the
// simulated machine, which SetUp turns into a test failure.
sim::Machine* g_machine = nullptr;

// A device a program-wide object still holds at the process's end, as the station's own
// objects do: it is closed after the machine library's statics have gone.
struct DeviceClosedAtExit {
  // Stays invalid in normal runs, so the destructor does nothing there; the process-end test opens
  // a device into it.
  plat::DeviceHandle handle = plat::kInvalidDevice;
  // Runs among the static destructors of std::exit; std::_Exit would skip it.
  ~DeviceClosedAtExit() {
    if (handle != plat::kInvalidDevice) plat::CloseDevice(handle);
  }
} g_deviceClosedAtExit;

// One libfabsim.so file per process: the storage layer takes the one this program links (the
// stand-in libraries find it by its name), whatever the program folder is meanwhile.
void UseLinkedMachineLibrary() {
  ::setenv("FABKIT_SIM_LIB", (fktest::BuildDir() / "sim/backend/libfabsim.so").c_str(), 1);
}

// Text of the newest recorded message box, or an empty string when there is none, so it can be
// streamed into any assertion.
std::string LastText() {
  std::vector<MsgBoxRecord> r = RecentMessages();
  return r.empty() ? std::string() : r.back().text;
}

// The result ends in a slash because the program folder is set as a prefix; sub picks a variant
// such as variants/InitFails below the station folder.
std::string StationFolder(const std::string& sub = "") {
  return (fktest::StationDir() / sub).string() + "/";
}

// An image the controller accepts: its digest over bytes 0x400.. at 672, identity at 768.
std::vector<uint8_t> Image(uint32_t bytes, const char* kind, const char* revision, uint8_t fill) {
  // The fill covers the whole image first, then bytes 656 to 855 are cleared, so header bytes not
  // written below are zero rather than fill.
  std::vector<uint8_t> b(bytes, fill);
  std::memset(b.data() + 656, 0, 200);
  // The size must exceed 0x400, or the unsigned length wraps. An image of 0x40000 bytes gives a
  // length of 0x3FC00.
  const uint32_t start = 0x400, length = bytes - start;
  std::memcpy(b.data() + 660, &start, 4);
  std::memcpy(b.data() + 664, &length, 4);
  std::memcpy(b.data() + 768, "FKIMAGE1", 8);
  std::memcpy(b.data() + 776, kind, std::strlen(kind));
  // Eight bytes are copied whatever the text's length, so a revision needs at least eight
  // characters, as "FKISP001" has. The kind before it has 16 bytes of room.
  std::memcpy(b.data() + 792, revision, 8);
  // The digest's 32 bytes end at 704, below the hashed range that starts at 1024, so storing it
  // does not change what it covers. Any later edit from 1024 on makes it stale.
  Sha256OfBuffer(b.data() + start, length, b.data() + 672);
  return b;
}

// Keeps one machine for the suite but resets the binding's global options, scan settings and
// messages before each test. Firmware, flash state and used-up one-time faults stay with the
// drives from test to test.
class StandIn : public ::testing::Test {
 protected:
  // The order matters: the station file, the library path and the machine root must be set before
  // ActiveStorageBackend brings the machine up from them.
  static void SetUpTestSuite() {
    g_root = new fktest::ScratchDir("pretest-machine");
    g_root->Write("Station.ini", kStation);
    UseLinkedMachineLibrary();
    plat::SetMachineRoot(g_root->str());
    // The storage layer brings the machine up first; the stand-in libraries join it.
    g_machine = dynamic_cast<sim::Machine*>(plat::ActiveStorageBackend());
    plat::SetProgramFolder(StationFolder());
  }
  // The libraries have joined the machine, so they are freed before the backend is released, and
  // the folder goes last because the machine is rooted in it.
  static void TearDownTestSuite() {
    FreeQualbox();
    plat::ReleaseStorageBackend();
    delete g_root;
  }
  // A failed assertion here makes the framework skip the test body, so tests may use g_machine
  // without checking it.
  void SetUp() override {
    ASSERT_NE(g_machine, nullptr) << plat::StorageBackendError();
    SystemIni = SYSTEM_INI{};
    LibraryScan = LibraryScanSettings{};
    // Undoes the variant folder an earlier test may have left selected.
    plat::SetProgramFolder(StationFolder());
    ClearRecentMessages();
  }
  // Drives are closed while the library is still loaded, since the close goes through it; freeing
  // first would leave nothing to close them with.
  void TearDown() override {
    ClosePretestPcieDrives();
    FreeQualbox();
  }
  // Packs the PCI address as bus in bits 8 and up, device in bits 3 to 7 and function in bits 0 to
  // 2. Bus 2, device 3, function 1 gives 0x200 | 0x18 | 1 = 0x219.
  static uint32_t LocationIdOfSlot(int slot) {
    const sim::PciAddress& p = g_machine->DriveInSlot(slot)->Config().pci;
    return uint32_t(p.device << 3 | p.function) | uint32_t(p.bus) << 8;
  }
};

TEST_F(StandIn, LoadsWithEveryProcedure) {
  // Options must be set before the load, because they decide which procedures are looked up; with
  // EnCheckProgTime off, ZyrPtestChkProgTime stays null.
  SystemIni.EnCheckProgTime = 1;
  SystemIni.CheckB1xMix = 1;
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  EXPECT_EQ(LoadProcCode, 0);
  EXPECT_EQ(SystemIni.HasRomCodeTag, 1);  // the stand-in's version date is 2024
  // Reads the procedure table as a plain array of pointers, which holds only while its members are
  // all pointer-sized function pointers. A member of another kind would upset the count.
  const void* const* p = reinterpret_cast<const void* const*>(&QualboxProc);
  size_t set = 0;
  for (size_t i = 0; i < sizeof QualboxProc / sizeof(void*); ++i) set += p[i] ? 1 : 0;
  EXPECT_EQ(set, sizeof QualboxProc / sizeof(void*) - 1);  // all but the Brisco count
  // The library is already loaded, so a second resolve is enough to pick up the procedure these
  // options ask for; 0 means nothing was missing.
  SystemIni.Quellon = SystemIni.Brisco = 1;
  EXPECT_EQ(ResolveQualboxProcedures(QualboxLibrary), 0);
  EXPECT_NE(QualboxProc.ZyrPtestCalBadBlockCnt2, nullptr);
  EXPECT_TRUE(RecentMessages().empty());
}

TEST_F(StandIn, LoadErrorsOfTheVariants) {
  struct Case {
    const char* folder;
    // Value for EnCheckProgTime. It decides the NoOptional case: that folder fails with the option
    // on, yet loads in the next test with it off.
    bool checkProgTime;
    int result;
    // Whole text of the last message box, compared exactly, including the \n\r order.
    const char* text;
  };
  const Case cases[] = {
      {"variants/NoRequired", false, 0, "Load DLL API fail,Error Code=15\n\rNull dll_ZyrPtestTranAdj\n"},
      {"variants/NoOptional", true, 0, "Load DLL API fail,Error Code=71\n\rNull dll_ZyrPtestChkProgTime\n"},
      {"variants/InitFails", false, 0, "Init Qualbox fail,Error Code=3"},
      {"variants/NoPortInfo", false, 0, "Load 4812LV DLL API fail,Error Code=82"},
      {"variants/NoSuchFolder", false, 0, "Load DLL fail,Error Code=126"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // The framework calls SetUp once per test, so each case repeats it to start with fresh options
    // and no message from the case before. It also resets the program folder, so the variant has
    // to be chosen after it.
    SetUp();
    SystemIni.EnCheckProgTime = c.checkProgTime;
    plat::SetProgramFolder(StationFolder(c.folder));
    EXPECT_EQ(LoadQualbox(), c.result);
    EXPECT_EQ(LastText(), c.text);
    // Without this a library left by one case would still be loaded when the next one starts.
    FreeQualbox();
  }
}

TEST_F(StandIn, OptionalProceduresMissingLeaveTheirFeaturesOff) {
  // Several procedures are absent here, but the load still returns 1 and leaves their pointers
  // null, so callers have to test a pointer before using it.
  plat::SetProgramFolder(StationFolder("variants/NoOptional"));
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  EXPECT_EQ(QualboxProc.ZyrPtestChangeId, nullptr);
  EXPECT_EQ(QualboxProc.ZyrDataInVendorCmdReadFlashUniqueId, nullptr);
  EXPECT_EQ(QualboxProc.ZyrPtestSaveInfoBlockOnly, nullptr);
  EXPECT_EQ(QualboxProc.ZyrPtestChkProgTime, nullptr);  // its option is off: not looked up
  // The text is kept even though the load succeeded, and it names just one of the missing
  // procedures.
  EXPECT_EQ(QualboxLoadError, "Null dll_ZyrPtestSaveInfoBlockOnly\n");
}

// With EnableFWPretest set, success does not mean that a library is present. Closing the drives is
// still allowed and returns 0, against 1 when there were drives to close.
TEST_F(StandIn, FirmwareSidePretestLoadsNothing) {
  SystemIni.EnableFWPretest = 1;
  EXPECT_EQ(LoadQualbox(), 1);
  EXPECT_FALSE(QualboxLibrary.Loaded());
  EXPECT_FALSE(PassThroughLibrary.Loaded());
  EXPECT_EQ(ClosePretestPcieDrives(), 0);
}

TEST_F(StandIn, ScanOfTwelveDrivesPairsWithThePorts) {
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  ASSERT_EQ(ScanLibraryDevices(1), 1) << LastText();
  ASSERT_EQ(LibraryDriveTable.Count, 12);
  std::vector<uint8_t> status(kStatusTableBytes), id(4096);
  // Two independent paths must agree for each slot: the location id has to lead to the index equal
  // to the slot, and the drive behind that handle has to report the serial number of the simulated
  // drive there.
  for (int slot = 0; slot < 12; ++slot) {
    SCOPED_TRACE(slot);
    const int index = LibraryIndexOfLocationId(LocationIdOfSlot(slot));
    ASSERT_EQ(index, slot);
    uint32_t* handle = LibraryDriveHandle(index);
    ASSERT_NE(handle, nullptr);
    // Asks for 8 sectors, which fill the 4096-byte buffer. In NVMe controller identify data the
    // serial number takes bytes 4 to 23, hence the offset and length below.
    ASSERT_EQ(QualboxProc.ZyrNVMeIdentifyDevice(handle, id.data(), 8, 0, 1, status.data()), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id.data()) + 4, 20).substr(0, 20),
              g_machine->DriveInSlot(slot)->Serial().substr(0, 20));
  }
  // A second scan gives new handles; the old ones no longer reach a drive.
  uint32_t old = LibraryDriveTable.Handles[0];
  // The rescan overwrites the table, which is why the old handle was copied out by value first.
  ASSERT_EQ(ScanLibraryDevices(1), 1);
  EXPECT_NE(LibraryDriveTable.Handles[0], old);
  uint8_t mode = 9;
  // A stale handle is refused with a return of 0 and a status byte, not by a crash or by reaching
  // the drive that now has another handle.
  EXPECT_EQ(QualboxProc.ZyrPtestCheckRunMode(&old, &mode, status.data()), 0);
  EXPECT_EQ(status[0], 0xE2);
}

// Runs the steps in an order where each feeds the next: the MPISP firmware first, then the tables,
// the bad-block scans, the capacity, the ISP and information block, and last the MP info and
// reset. Moving a step earlier would hand it tables that are still empty.
TEST_F(StandIn, WholePretestChainLeavesTheDriveInIspModeWithItsMpInfo) {
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  ASSERT_EQ(ScanLibraryDevices(1), 1) << LastText();
  // A slot with no fault in the station text, so a failing step comes from the chain itself.
  const int slot = 3;
  uint32_t* drive = LibraryDriveHandle(LibraryIndexOfLocationId(LocationIdOfSlot(slot)));
  ASSERT_NE(drive, nullptr);
  sim::NvmeDrive* simDrive = g_machine->DriveInSlot(slot);
  const QualboxProcedures& q = QualboxProc;

  std::vector<uint8_t> st(kStatusTableBytes), paramTable(1024), driveSetting(6144), seed(8192, 0x11);
  // Work buffers shared between steps and told apart by index: 1 collects the total bad blocks, 2
  // the erase scan, 5 the original scan, 4 the bit map, and 10 to 13 the system-block dump. Index
  // 0 stays empty.
  std::vector<std::vector<uint8_t>> wb(16);
  const size_t sizes[16] = {0, 0x40000, 0x40000, 0x40000, 1024, 0x40000, 0x20000, 0x10000,
                            0x50000, 0x1000, 0x400, 0x1000000, 0x48000, 0x4000, 0x4000, 0x4000};
  for (int i = 0; i < 16; ++i) wb[size_t(i)].assign(sizes[i], 0);
  uint8_t* s = st.data();
  // Starts at a value other than the 1 and 2 checked later, so a call that leaves it unwritten is
  // noticed.
  uint8_t mode = 9;
  // Records a failure with its two status bytes and also returns the result. Steps the rest
  // depends on are wrapped in ASSERT_TRUE and stop the test; the others let the chain run on to
  // show further failures.
  auto ok = [&](uint8_t r, const char* what) {
    EXPECT_EQ(r, 1) << what << " status " << int(s[0]) << "/" << int(s[1]);
    return r == 1;
  };

  ASSERT_TRUE(ok(q.ZyrPtestCheckRunMode(drive, &mode, s), "run mode"));
  std::vector<uint8_t> mpisp = Image(0x40000, "MPISP", "MP00R100", 0x3C);
  // Lengths are passed in 512-byte sectors: 0x40000 bytes are 512 sectors. The run mode becomes 1
  // after this download.
  ASSERT_TRUE(ok(q.ZyrPtestDownloadMpisp(drive, mpisp.data(), uint32_t(mpisp.size() / 512), s), "mpisp"));
  ASSERT_TRUE(ok(q.ZyrPtestCheckRunMode(drive, &mode, s), "run mode"));
  EXPECT_EQ(mode, 1);

  uint8_t reply[512] = {}, romFlags = 0, dumpFlags[17] = {};
  std::vector<uint8_t> connectivity(1024), window(4608), eraseCounts(2048), orgCounts(2048), totalCounts(2048);
  ok(q.ZyrPtestReadRomVersion(drive, reply, 1, &romFlags, s), "rom");
  EXPECT_EQ(romFlags, 1);
  ok(q.ZyrPtestChkGPIOSetting(drive, driveSetting.data(), reply, 1, s), "gpio");
  // Fills the buffers and flags that the next call reads, so the two stay in this order.
  ok(q.ZyrPtestDumpSysBlock(drive, wb[10].data(), wb[11].data(), wb[12].data(), reply, wb[13].data(), dumpFlags, s),
     "dump");
  ok(q.ZyrPtestRefRTLastBad(drive, dumpFlags[0], wb[13].data(), wb[10].data(), wb[11].data(), driveSetting.data(),
                            wb[1].data(), s),
     "last bad");
  ok(q.ZyrPtestSramTest(drive, s), "sram");
  ok(q.ZyrPtestFlashConnectivityTest(drive, driveSetting.data(), connectivity.data(), 2, s), "connectivity");
  ok(q.ZyrPtestSetChCeMap(drive, driveSetting.data(), connectivity.data(), paramTable.data(), s), "ch/ce");
  ok(q.ZyrPtestTranDriveSettingTableToParamTable(drive, driveSetting.data(), paramTable.data(), s), "param");
  std::vector<uint8_t> cardMode(paramTable);
  cardMode.insert(cardMode.end(), seed.begin(), seed.end());
  // The buffer is the 1024-byte parameter table followed by the seed, rounded up to whole sectors:
  // (8192 + 1024 + 511) / 512 = 18.
  ok(q.ZyrPtestSetCardMode(drive, cardMode.data(), uint32_t((seed.size() + 1024 + 511) / 512), s), "card mode");
  ok(q.ZyrPtestTranRTC(drive, paramTable.data(), s), "rtc");
  ok(q.ZyrPtestTranAdj(drive, window.data(), paramTable.data(), driveSetting.data(), s), "adjust");
  ok(q.ZyrPtestScanEraseBadBlock(drive, wb[2].data(), 512, wb[1].data(), 512, driveSetting.data(), s), "erase scan");
  // Combines the separate bad-block tables, so it runs after each scan. The original scan is
  // handed only buffer 5; without the second run the total table and bit map would not take in its
  // result.
  auto bitmap = [&] {
    return q.ZyrPtestGenBadBlockBitMap(paramTable.data(), wb[5].data(), 512, wb[2].data(), 512, wb[3].data(), 512,
                                       wb[1].data(), 512, wb[4].data(), 2, s);
  };
  ok(bitmap(), "bit map");
  ok(q.ZyrPtestCalBadBlockCnt(wb[2].data(), 512, eraseCounts.data(), 4, s), "erase count");
  ok(q.ZyrPtestScanOrgBadBlock(drive, wb[5].data(), 512, driveSetting.data(), s), "org scan");
  ok(bitmap(), "bit map");
  ok(q.ZyrPtestCalBadBlockCnt(wb[5].data(), 512, orgCounts.data(), 4, s), "org count");
  ok(q.ZyrPtestCalBadBlockCnt(wb[1].data(), 512, totalCounts.data(), 4, s), "total count");
  ok(q.ZyrPtestSetSystemBlockAndBoundaryBlock(drive, driveSetting.data(), paramTable.data(), wb[1].data(), 512, s),
     "system block");
  ok(q.ZyrPtestGenDiffAddrTable(drive, driveSetting.data(), paramTable.data(), wb[1].data(), wb[4].data(),
                                wb[6].data(), wb[7].data(), s),
     "diff table");
  ASSERT_TRUE(ok(q.ZyrPtestSetDiskCapacity(drive, driveSetting.data(), paramTable.data(), wb[4].data(), 2, s),
                 "capacity"));

  // What the chain reads next agrees with the drive's flash.
  {
    // Flash is read here past the library, so the drive is locked meanwhile. The enclosing scope
    // releases the lock before the next library call needs the drive.
    auto lock = simDrive->Lock();
    sim::Controller* ctl = sim::ControllerOf(*simDrive);
    ASSERT_NE(ctl, nullptr);
    const sim::FlashModel& flash = ctl->Flash();
    const sim::FlashGeometry& g = flash.Geometry();
    // The two bytes are a little-endian number: 0x34 and 0x12 would read as 0x1234.
    EXPECT_EQ(paramTable[50] | paramTable[51] << 8, int(g.BlocksPerPlane()));
    EXPECT_EQ(paramTable[19], g.planesPerDie);
    uint32_t org = 0, total = 0;
    for (size_t i = 0; i < 512; ++i) org += orgCounts[i], total += totalCounts[i];
    EXPECT_EQ(org, flash.FactoryBadCount());
    EXPECT_EQ(total, flash.BadCount());
    // The bit map has one bit per block number, set when that block is bad in any unit or plane.
    // Block 10, bad in three units, counts once and sits in byte 1, bit 2.
    uint32_t bits = 0, badBlocks = 0;
    for (uint32_t b = 0; b < g.BlocksPerPlane(); ++b) {
      bool any = false;
      for (uint32_t u = 0; u < g.Units(); ++u)
        for (uint32_t p = 0; p < g.planesPerDie; ++p) any = any || flash.Bad(u, p, b);
      badBlocks += any;
      bits += (wb[4][b / 8] >> (b % 8)) & 1;
    }
    EXPECT_EQ(bits, badBlocks);
    // These values were left in the status table by the capacity call, so they are read before
    // another procedure reuses the table.
    const uint16_t data = uint16_t(s[512] | s[513] << 8), required = uint16_t(s[514] | s[515] << 8);
    EXPECT_GT(required, 0);
    EXPECT_GE(data, required);
    EXPECT_EQ(uint16_t(s[516] | s[517] << 8), flash.BadCount());
  }

  // ISP, information block, MP info, reset.
  std::vector<uint8_t> isp = Image(0x30000, "ISP", "FKISP001", 0x5A);
  ASSERT_TRUE(ok(q.ZyrPtestDownloadIsp(drive, isp.data(), uint32_t(isp.size() / 512), paramTable.data(),
                                       driveSetting.data(), s),
                 "isp"));
  uint32_t infoSectors = 0;
  uint16_t typeLength = 0;
  std::vector<uint8_t> aux(1024), boot(0x10000, 0x77);
  // Yields the sizes of the buffers for the next steps: the block in sectors and the length of the
  // type table. It needs the same table lengths that the generating call is given later.
  ASSERT_TRUE(ok(q.ZyrPtestCalculateInfoBlockBufSize(&infoSectors, &typeLength, paramTable.data(), aux.data(),
                                                     uint32_t(boot.size()), 2, uint32_t(seed.size()), 12, 12, 12, 12,
                                                     2, 128, 80, 320, uint32_t(isp.size() / 512), 0, s),
                 "info size"));
  uint32_t infoSectors2 = 0;
  // The longer form takes one more length, 32, and must still arrive at the same size.
  ok(q.ZyrPtestCalculateInfoBlockBufSize2(&infoSectors2, &typeLength, paramTable.data(), aux.data(),
                                          uint32_t(boot.size()), 2, uint32_t(seed.size()), 12, 12, 12, 12, 2, 128, 80,
                                          32, 320, uint32_t(isp.size() / 512), 0, s),
     "info size, longer form");
  EXPECT_EQ(infoSectors2, infoSectors);
  std::vector<uint8_t> info(size_t(infoSectors) * 512), types(size_t(typeLength) + 1);
  // Gathers the image, boot data, seed and bad-block tables of the earlier steps into one buffer,
  // so it can only follow the scans and the size calculation.
  ASSERT_TRUE(ok(q.ZyrPtestGenInfoBlockBuf(types.data(), aux.data(), info.data(), infoSectors, boot.data(),
                                           uint32_t(boot.size()), paramTable.data(), 2, seed.data(),
                                           uint32_t(seed.size()), wb[5].data(), 12, wb[2].data(), 12, wb[3].data(), 12,
                                           wb[1].data(), 12, wb[4].data(), 2, wb[7].data(), 128, wb[9].data(), 80,
                                           wb[8].data(), 320, isp.data(), uint32_t(isp.size() / 512), s),
                 "info block"));
  EXPECT_EQ(std::memcmp(info.data(), isp.data(), isp.size()), 0);
  // The MP-info reference (the parameter page 0x10000 bytes before the image's end) where the
  // firmware of a core0 other than 0xA0000 bytes keeps it, within the part a read-back skipping
  // the header pages reaches.
  ASSERT_GE(info.size(), 0xE0000u + 4096 + size_t(paramTable[118]) * paramTable[67] * 512);
  // With a 0x30000-byte image, the reference page comes from offset 0x20000 of the image and is
  // expected at 0xE0000 of the block. The size check above keeps the comparison inside the buffer.
  EXPECT_EQ(std::memcmp(info.data() + 0xE0000, isp.data() + isp.size() - 0x10000, 4096), 0);
  ASSERT_TRUE(ok(q.ZyrPtestSaveInfoBlock(drive, types.data(), info.data(), infoSectors, paramTable.data(), s),
                 "save info"));
  // Checks what the drive holds against the buffer just saved, before the reset relies on it.
  ASSERT_TRUE(ok(q.ZyrPtestCompareInfoCheckSum(drive, paramTable.data(), info.data(), infoSectors, s), "compare"));
  std::vector<uint8_t> mpInfo(8192);
  // A varying pattern shows up lost or shifted bytes that a constant fill would hide: byte 0 is 7,
  // and byte 20 is 267, stored as 11.
  for (size_t i = 0; i < mpInfo.size(); ++i) mpInfo[i] = uint8_t(i * 13 + 7);
  ASSERT_TRUE(ok(q.ZyrPtestWriteMpInfo(drive, mpInfo.data(), 16, paramTable.data(), s), "mp info"));
  ASSERT_TRUE(ok(q.ZyrPtestResetDrive(drive, 0, s), "reset"));
  ASSERT_TRUE(ok(q.ZyrPtestCheckRunMode(drive, &mode, s), "run mode"));
  // Mode 2, not 1, shows that the reset left the MPISP firmware for the installed one.
  EXPECT_EQ(mode, 2);

  // The MP info read back through the library and in the drive's own store.
  std::vector<uint8_t> back(8192);
  // Opcode 0xC2 with 0x58 reads the 16 sectors back, so the write is checked by a command separate
  // from the one that made it.
  ASSERT_TRUE(ok(q.ZyrNVMePassThrough(drive, back.data(), 16, 0xC2, 0x58, 0, 0, 0, s), "read mp info"));
  EXPECT_EQ(back, mpInfo);
  {
    auto lock = simDrive->Lock();
    EXPECT_EQ(sim::ControllerOf(*simDrive)->MpInfo(), mpInfo);
    EXPECT_EQ(sim::ControllerOf(*simDrive)->InstalledRevision(), "FKISP001");
  }
  // The dump of the installed drive finds the information block and its end marker.
  ok(q.ZyrPtestDownloadMpisp(drive, mpisp.data(), uint32_t(mpisp.size() / 512), s), "mpisp again");
  ok(q.ZyrPtestDumpSysBlock(drive, wb[10].data(), wb[11].data(), wb[12].data(), reply, wb[13].data(), dumpFlags, s),
     "dump again");
  EXPECT_EQ(dumpFlags[0] & 1, 1);
  // The dump keeps the header pages in front, so their size is worked out from the dumped
  // parameter page, with the same two bytes used for the size check above.
  const size_t start = size_t(wb[10][118]) * wb[10][67] * 512;
  // The end marker follows the image, rounded up to 1024 bytes. 0x30000 is already a multiple and
  // stays; 0x30001 would become 0x30400.
  const size_t tail = start + (isp.size() + 1023) / 1024 * 1024;
  EXPECT_EQ(std::memcmp(wb[11].data() + tail, "ISP Rev:FKISP001", 16), 0);
  // Takes the drive out of the MPISP firmware again, as the machine lives on for later tests.
  ok(q.ZyrPtestResetDrive(drive, 0, s), "reset again");
}

TEST_F(StandIn, InjectedFaultsFailOrHangTheProcedure) {
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  ASSERT_EQ(ScanLibraryDevices(1), 1) << LastText();
  std::vector<uint8_t> st(kStatusTableBytes), org(0x40000), driveSetting(6144);
  uint32_t* faulty = LibraryDriveHandle(LibraryIndexOfLocationId(LocationIdOfSlot(10)));
  ASSERT_NE(faulty, nullptr);
  // The station's status=80/05 appears as the first two status bytes, along with a return of 0.
  EXPECT_EQ(QualboxProc.ZyrPtestScanOrgBadBlock(faulty, org.data(), 512, driveSetting.data(), st.data()), 0);
  EXPECT_EQ(st[0], 0x80);
  EXPECT_EQ(st[1], 0x05);

  // A hang ends when the drive leaves the bus (the forced cut-off powers the slot off).
  uint32_t* hung = LibraryDriveHandle(LibraryIndexOfLocationId(LocationIdOfSlot(11)));
  ASSERT_NE(hung, nullptr);
  // The hung call works on its own copy of the handle, so the closing of the drives further down
  // cannot change it underneath. The copy and the status table are declared before the futures and
  // so outlive the threads using them.
  uint32_t handle = *hung;
  std::vector<uint8_t> st2(kStatusTableBytes);
  auto call = std::async(std::launch::async, [&] { return QualboxProc.ZyrPtestSramTest(&handle, st2.data()); });
  // A timeout is the wanted result: it shows that the call really hangs and did not merely fail at
  // once.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  g_machine->DriveInSlot(11)->SetPowered(false);
  // Bounded, so that a hang which does not end is reported as a failure instead of blocking in
  // get().
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(call.get(), 0);
  EXPECT_NE(st2[0], 0);
  // Power must be back for the second hang to start; its fault has no times limit and so applies
  // again.
  g_machine->DriveInSlot(11)->SetPowered(true);

  // ... and when the library's drives are closed.
  auto again = std::async(std::launch::async, [&] { return QualboxProc.ZyrPtestSramTest(&handle, st2.data()); });
  EXPECT_EQ(again.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(ClosePretestPcieDrives(), 1);
  ASSERT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(again.get(), 0);
  // The handles in the table have just been closed, so the table is marked empty.
  LibraryDriveTable.Count = 0;
}

TEST_F(StandIn, TheInformationBlockKeepsTheMpInfoReferenceWhereTheCore0SizeSaysAndReadsCanBeCorrupted) {
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  ASSERT_EQ(ScanLibraryDevices(1), 1) << LastText();
  // Slot 9 carries the corrupt-read fault used at the end of this test.
  uint32_t* drive = LibraryDriveHandle(LibraryIndexOfLocationId(LocationIdOfSlot(9)));
  ASSERT_NE(drive, nullptr);
  std::vector<uint8_t> st(kStatusTableBytes), paramTable(1024), driveSetting(6144), aux(1024), seed(8192);
  uint8_t* s = st.data();
  std::vector<uint8_t> mpisp = Image(0x40000, "MPISP", "MP00R100", 0x3C);
  ASSERT_EQ(QualboxProc.ZyrPtestDownloadMpisp(drive, mpisp.data(), 512, s), 1);
  ASSERT_EQ(QualboxProc.ZyrPtestTranDriveSettingTableToParamTable(drive, driveSetting.data(), paramTable.data(), s), 1);
  std::vector<uint8_t> isp = Image(0xC0000, "ISP", "FKISP002", 0x5A);  // core0 0xA0000, core1 0x20000
  // Marks the page 0x10000 bytes before the end: 0xC0000 - 0x10000 = 0xB0000. This makes the
  // digest stale, which does not matter here, as the image is only placed in the information block
  // and not downloaded.
  std::memset(isp.data() + 0xB0000, 0xC1, 4096);
  uint32_t sectors = 0;
  uint16_t types = 0;
  // The two parts of the image are given separately: 0xA0000 / 512 = 1280 sectors and 0x20000 /
  // 512 = 256. The first is what moves the reference page.
  ASSERT_EQ(QualboxProc.ZyrPtestCalculateInfoBlockBufSize(&sectors, &types, paramTable.data(), aux.data(), 0x10000, 2,
                                                          8192, 12, 12, 12, 12, 2, 128, 80, 320, 0xA0000 / 512,
                                                          0x20000 / 512, s),
            1);
  std::vector<uint8_t> info(size_t(sectors) * 512), typeTable(size_t(types) + 1), boot(0x10000);
  std::vector<std::vector<uint8_t>> wb(8, std::vector<uint8_t>(0x40000));
  ASSERT_EQ(QualboxProc.ZyrPtestGenInfoBlockBuf(typeTable.data(), aux.data(), info.data(), sectors, boot.data(), 0x10000,
                                                paramTable.data(), 2, seed.data(), 8192, wb[0].data(), 12, wb[1].data(),
                                                12, wb[2].data(), 12, wb[3].data(), 12, wb[4].data(), 2, wb[5].data(),
                                                128, wb[6].data(), 80, wb[7].data(), 320, isp.data(),
                                                uint32_t(isp.size() / 512), s),
            1);
  // Expected at 0x90000 here, against 0xE0000 for the smaller image in the chain test. The first
  // and last bytes of the page are checked.
  EXPECT_EQ(info[0x90000], 0xC1);
  EXPECT_EQ(info[0x90000 + 4095], 0xC1);

  // A read of this drive comes back once with one byte flipped.
  std::vector<uint8_t> data(4096, 0x66), back(4096);
  ASSERT_EQ(QualboxProc.ZyrNVMeWriteLba(drive, data.data(), 8, 8, s), 1);
  ASSERT_EQ(QualboxProc.ZyrNVMeReadLba(drive, back.data(), 8, 8, s), 1);
  // corrupt=3 inverts byte 3, so 0x66 comes back as 0x99. Putting that byte right then proves that
  // the rest of the read was untouched.
  EXPECT_EQ(back[3], uint8_t(~0x66));
  back[3] = 0x66;
  EXPECT_EQ(back, data);
  // The fault has times=1 and was used up by the first read, so the same read now matches; the
  // stored data was never changed.
  ASSERT_EQ(QualboxProc.ZyrNVMeReadLba(drive, back.data(), 8, 8, s), 1);
  EXPECT_EQ(back, data);
}

TEST_F(StandIn, FlashStateGivesTheChainsFailureCodes) {
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  ASSERT_EQ(ScanLibraryDevices(1), 1) << LastText();
  // A slot without station faults; the failures come from the drive's state. The added bad blocks
  // stay on it, so the chain test uses another slot.
  const int slot = 6;
  uint32_t* drive = LibraryDriveHandle(LibraryIndexOfLocationId(LocationIdOfSlot(slot)));
  ASSERT_NE(drive, nullptr);
  std::vector<uint8_t> st(kStatusTableBytes), paramTable(1024), driveSetting(6144), table(1024);
  std::vector<uint8_t> erase(0x40000), total(0x40000), bitMap(1024);
  uint8_t* s = st.data();
  std::vector<uint8_t> mpisp = Image(0x40000, "MPISP", "MP00R100", 0x3C);

  // Not in the MPISP firmware: the drive-setting step cannot find the flash type.
  EXPECT_EQ(QualboxProc.ZyrPtestTranDriveSettingTableToParamTable(drive, driveSetting.data(), paramTable.data(), s), 0);
  EXPECT_EQ(s[1], 3);
  ASSERT_EQ(QualboxProc.ZyrPtestDownloadMpisp(drive, mpisp.data(), 512, s), 1);

  // A flash database id that differs from the drive's: status 18 and every die flagged.
  for (int i = 0; i < 6; ++i) driveSetting[size_t(128 + i) * 4] = uint8_t(0x98 + i);
  EXPECT_EQ(QualboxProc.ZyrPtestFlashConnectivityTest(drive, driveSetting.data(), table.data(), 2, s), 0);
  EXPECT_EQ(s[0], 0x80);
  EXPECT_EQ(s[1], 18);
  EXPECT_EQ(s[512], 1);

  // More bad blocks than a die may have: the disk capacity fails with "Too much Bad Block".
  g_machine->DriveInSlot(slot)->SetStateValue("ExtraBadBlocks", "3000");
  ASSERT_EQ(QualboxProc.ZyrPtestTranDriveSettingTableToParamTable(drive, driveSetting.data(), paramTable.data(), s), 1);
  // The scan has to run after the bad blocks were added; the capacity step afterwards reports
  // their number.
  ASSERT_EQ(QualboxProc.ZyrPtestScanEraseBadBlock(drive, erase.data(), 512, total.data(), 512, driveSetting.data(), s),
            1);
  EXPECT_EQ(QualboxProc.ZyrPtestSetDiskCapacity(drive, driveSetting.data(), paramTable.data(), bitMap.data(), 2, s), 0);
  EXPECT_EQ(s[1], 1);
  // A lower bound, because the drive may have bad blocks beyond the 3000 added. 3000 is 0x0BB8,
  // stored as 0xB8 then 0x0B.
  EXPECT_GE(uint16_t(s[516] | s[517] << 8), 3000);
}

TEST_F(StandIn, WorkersAndTheUiThreadCallAtTheSameTime) {
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  ASSERT_EQ(ScanLibraryDevices(1), 1) << LastText();
  std::vector<std::thread> workers;
  // Counted from eleven threads, hence atomic. The total is compared once, after the join.
  std::atomic<int> failures{0};
  for (int slot = 0; slot < 10; ++slot) {
    uint32_t* h = LibraryDriveHandle(LibraryIndexOfLocationId(LocationIdOfSlot(slot)));
    ASSERT_NE(h, nullptr);
    // Each worker has its own buffers but holds a pointer into the shared drive table, so no scan
    // may replace the handles while the workers run.
    workers.emplace_back([h, &failures] {
      std::vector<uint8_t> st(kStatusTableBytes), info(1024);
      for (int i = 0; i < 50; ++i) {
        uint8_t mode = 0;
        if (QualboxProc.ZyrPtestCheckRunMode(h, &mode, st.data()) != 1) ++failures;
        if (QualboxProc.ZyrPtestReadDriveInfo(h, info.data(), 2, st.data()) != 1) ++failures;
      }
    });
  }
  std::vector<uint8_t> st(kStatusTableBytes), id(4096);
  // Drive 0 is also in use by the first worker, so this covers two threads on one drive as well as
  // threads on different drives.
  for (int i = 0; i < 50; ++i)
    if (QualboxProc.ZyrNVMeIdentifyDevice(LibraryDriveHandle(0), id.data(), 8, 0, 1, st.data()) != 1) ++failures;
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(failures, 0);
}

// The process ends while the library still holds its drives and a request hangs inside the
// machine: the machine outlives every user (the loader finalises the libraries after the
// machine's own statics), its state is written, nothing crashes.
TEST_F(StandIn, ProcessEndsCleanlyWithTheDrivesOpenAndARequestHung) {
  // The threadsafe style runs the program anew for the child, which builds its own machine through
  // SetUp instead of inheriting a forked copy. Exit codes 3, 4 and 5 tell which preparation step
  // failed, and only a complete std::exit gives 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (LoadQualbox() != 1 || ScanLibraryDevices(1) != 1) std::_Exit(3);
        std::vector<uint8_t> st(kStatusTableBytes);
        uint8_t mode = 0;
        if (QualboxProc.ZyrPtestCheckRunMode(LibraryDriveHandle(0), &mode, st.data()) != 1) std::_Exit(4);
        g_deviceClosedAtExit.handle = plat::OpenDevice("\\\\.\\PhysicalDrive1");
        if (g_deviceClosedAtExit.handle == plat::kInvalidDevice) std::_Exit(5);
        const int64_t port = simtest::OpenOrDie(*g_machine, "\\\\.\\Scsi9:");
        std::thread([port] {
          sim::NvmeSqe pretest;
          // Opcode 0xC2 with 0x90 in dword 12 matches the vendor:C2/90 hang in the station text,
          // so this request does not return. It runs on a detached thread to let the main thread
          // go on to std::exit.
          pretest.dw[0] = 0xC2;
          pretest.dw[12] = 0x90;
          std::vector<uint8_t> reply(1024);
          // Never fired nor freed: the request is still waiting on it while the process ends.
          const auto* never = new plat::CancelToken;
          simtest::Miniport(*g_machine, port, pretest, reply.data(), 1024, true, "NvmeMini", 0xE0002000, never);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// A USB-bridge tester: the pass-through library names each drive by its bridge port id.
class BridgeStandIn : public ::testing::Test {
 protected:
  // Follows the same order as the StandIn set-up, with a root of its own, so this machine is built
  // from the bridge station. Its predecessor must have been released first.
  static void SetUpTestSuite() {
    root_ = new fktest::ScratchDir("pretest-bridge");
    root_->Write("Station.ini", "[Machine]\nFixture=UsbBridge\nSlots=4\nPopulated=0-3\n[Defaults]\nCapacity=512GB\n");
    UseLinkedMachineLibrary();
    plat::SetMachineRoot(root_->str());
    machine_ = dynamic_cast<sim::Machine*>(plat::ActiveStorageBackend());
    plat::SetProgramFolder(StationFolder());
  }
  // There is no per-test tear-down in this fixture, so closing the drives and freeing the
  // libraries happen here, before the machine goes.
  static void TearDownTestSuite() {
    ClosePretestPcieDrives();
    FreeQualbox();
    plat::ReleaseStorageBackend();
    delete root_;
  }
  static fktest::ScratchDir* root_;
  static sim::Machine* machine_;
};
fktest::ScratchDir* BridgeStandIn::root_ = nullptr;
sim::Machine* BridgeStandIn::machine_ = nullptr;

TEST_F(BridgeStandIn, PortIdTextsPairTheBridgeDrives) {
  ASSERT_NE(machine_, nullptr) << plat::StorageBackendError();
  // Done by hand because this fixture has no SetUp; options left by the other suite would
  // otherwise affect the load.
  SystemIni = SYSTEM_INI{};
  ClearRecentMessages();
  LibraryScan = LibraryScanSettings{};
  // Must be set before the scan, which then identifies drives by bridge port id instead of PCI
  // location.
  LibraryScan.usbBridgeTesterMode = true;
  ASSERT_EQ(LoadQualbox(), 1) << LastText();
  ASSERT_EQ(ScanLibraryDevices(1), 1) << LastText();
  ASSERT_EQ(LibraryDriveTable.Count, 4);
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    char text[20] = {};
    // The lookup compares text, so the form matters: eight upper-case hex digits with leading
    // zeros, as 0x1A2B becomes "00001A2B".
    std::snprintf(text, sizeof text, "%08X", machine_->BridgeInSlot(slot)->PortId());
    EXPECT_EQ(LibraryIndexOfLocationText(text), slot);
  }
}

}  // namespace
