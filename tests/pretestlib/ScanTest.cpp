// The library scan over fake procedures: retries, the lists for the pairing, their failures, the
// count byte the library writes, time-outs and the close of the library's drives.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/MsgBox.h"
#include "platform/os/Paths.h"
#include "pretestlib/Qualbox.h"
#include "support/TestSupport.h"

namespace {

// What the fake library does.
struct Fake {
  // With {0, 0, 3} the first two opens report no drive, and the third and later ones report 3. An
  // empty list reports 0.
  std::vector<uint8_t> counts;  // count written by each open (the last repeats)
  int opens = 0, closes = 0;
  // Open and close report success as 1 and failure as 0, unlike the int32_t results below, where 0
  // is success and the tests use -1 for failure.
  uint8_t openResult = 1;
  uint8_t closeResult = 1;
  std::vector<int> ioctlIndexes, portInfoIndexes, physicalIndexes;
  std::vector<std::pair<int, uint32_t>> timeouts;
  // Per index: location word, port id, results.
  uint32_t word[256] = {};
  uint32_t portId[256] = {};
  int32_t ioctlResult = 0, portInfoResult = 0;
};
// The library's procedures are plain function pointers without a context argument, so the fakes
// can reach their state only through a global.
Fake g;
std::mutex g_lock;  // the scan asks its drives side by side

uint8_t Open(DriveHandleInfo* info, uint8_t* count, uint8_t* status) {
  status[0] = status[1] = 0;
  // Uses the number of opens before this one, so the increment has to follow.
  const uint8_t n = g.counts.empty() ? 0 : g.counts[std::min<size_t>(size_t(g.opens), g.counts.size() - 1)];
  ++g.opens;
  // Only 20 handles exist, so a count of 255 fills them all, while the caller is still told 255.
  // That mismatch is what the clamping test relies on.
  for (int i = 0; i < 20; ++i) info->Handles[i] = i < n ? 0x100u + uint32_t(i) : 0;
  *count = n;
  return g.openResult;
}
uint8_t Close(uint8_t*) {
  ++g.closes;
  return g.closeResult;
}
int32_t Ioctl(int32_t index, void* buffer, uint32_t length, uint32_t code) {
  // Calls may arrive from several threads, and an unguarded push_back would corrupt the list. The
  // order of the recorded indexes is therefore not fixed when more than one drive asks.
  std::lock_guard lock(g_lock);
  g.ioctlIndexes.push_back(index);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not compile
  // in a function that has to return one.
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(code, kCtrlReadLocationWord);
  // The mask keeps a wrong index inside the 256 entries, so a faulty scan fails on the recorded
  // indexes and not by reading out of bounds.
  std::memcpy(buffer, &g.word[index & 0xFF], 4);
  return g.ioctlResult;
}
int32_t PortInfo(int32_t index, uint32_t* id) {
  std::lock_guard lock(g_lock);
  g.portInfoIndexes.push_back(index);
  *id = g.portId[index & 0xFF];
  return g.portInfoResult;
}
int32_t Timeout(int32_t index, uint32_t seconds) {
  g.timeouts.push_back({index, seconds});
  return 0;
}
int32_t Physical(int32_t index) {
  std::lock_guard lock(g_lock);
  g.physicalIndexes.push_back(index);
  return 0;
}

class Scan : public ::testing::Test {
 protected:
  // The scan works on globals, so settings, drive table, fake and procedure table all start
  // afresh. Only the procedures the scan needs are set; the others stay null.
  void SetUp() override {
    g = Fake{};
    SystemIni = SYSTEM_INI{};
    TestProcedure = TestProcedureStruct{};
    LibraryScan = LibraryScanSettings{};
    LibraryDriveTable = DriveHandleInfo{};
    QualboxProc = QualboxProcedures{};
    QualboxProc.ZyrNVMeOpenPCIeDrive = Open;
    QualboxProc.ZyrNVMeClosePCIeDrive = Close;
    QualboxProc.NVMePassThruVendorIOCTL = Ioctl;
    QualboxProc.readPortInfo2 = PortInfo;
    QualboxProc.SetDeviceTimeOutNVMe = Timeout;
    QualboxProc.GetPhysicalId = Physical;
    // The scan looks for its marker file below this root, so a test controls it by writing into
    // the scratch folder.
    plat::SetMachineRoot(machine_.str());
    ClearRecentMessages();
  }
  void TearDown() override { QualboxProc = QualboxProcedures{}; }

  // Returns the message texts in order, so that a comparison also catches an extra message.
  static std::vector<std::string> Texts() {
    std::vector<std::string> t;
    for (const MsgBoxRecord& r : RecentMessages()) t.push_back(r.text);
    return t;
  }
  // Location word of a drive: bytes 0 and 2 make the location id.
  static uint32_t WordFor(uint32_t id) { return (id & 0xFF) | (id >> 8 & 0xFF) << 16 | 0x5500AA00u; }

  fktest::ScratchDir machine_{"pretest-scan"};
};

TEST_F(Scan, TwelveDrivesPairWithTheirPorts) {
  g.counts = {12};
  // Drive 0 has id 0x0308: 0x08 goes to byte 0 and 0x03 to byte 2, giving the word 0x5503AA08. The
  // filler in bytes 1 and 3 must not show up in the id.
  for (int i = 0; i < 12; ++i) g.word[i] = WordFor(0x0300u + uint32_t(i) * 0x100u + 0x08u);
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  // The library's drives are closed once during the scan, yet the table keeps its count and
  // handles, which the checks below read.
  EXPECT_EQ(g.closes, 1);
  EXPECT_EQ(g.opens, 1);
  EXPECT_EQ(LibraryDriveTable.Count, 12);
  for (int i = 0; i < 12; ++i) {
    const uint32_t id = 0x0308u + uint32_t(i) * 0x100u;
    EXPECT_EQ(LibraryLocationList[i], id);
    EXPECT_EQ(LibraryIndexOfLocationId(id), i);
    ASSERT_NE(LibraryDriveHandle(i), nullptr);
    EXPECT_EQ(*LibraryDriveHandle(i), 0x100u + uint32_t(i));
  }
  EXPECT_EQ(LibraryDriveHandle(12), nullptr);
  EXPECT_EQ(LibraryIndexOfLocationId(0), -1);  // a location id of 0 never matches
  EXPECT_EQ(g.physicalIndexes.size(), 12u);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(Scan, RetriesWhileTheFirstOpenFindsNoDrive) {
  g.counts = {0, 0, 3};
  for (int i = 0; i < 3; ++i) g.word[i] = WordFor(0x0400u + uint32_t(i));
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  EXPECT_EQ(g.opens, 3);
  EXPECT_EQ(LibraryDriveTable.Count, 3);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(Scan, NoDriveAfterSixOpens) {
  g.counts = {0};
  EXPECT_EQ(ScanLibraryDevices(1), 0);
  // The first open and five retries.
  EXPECT_EQ(g.opens, 6);
  EXPECT_EQ(Texts(), std::vector<std::string>{"DLL Scan No Device Fail"});
  ClearRecentMessages();
  g.opens = 0;
  // With 0 as the argument the scan fails in the same way but shows no message.
  EXPECT_EQ(ScanLibraryDevices(0), 0);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(Scan, FailedOpenIsShownWhateverShowErrors) {
  g.openResult = 0;
  EXPECT_EQ(ScanLibraryDevices(0), 0);
  // A failed open ends the scan at once; only a successful open that finds no drive is repeated.
  EXPECT_EQ(g.opens, 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"ZyrNVMeOpenPCIeDrive Scan Device Fail"});
}

TEST_F(Scan, DuplicateLocationLeavesTheSecondEntryEmpty) {
  g.counts = {3};
  g.word[0] = WordFor(0x0500);
  g.word[1] = WordFor(0x0500);
  g.word[2] = WordFor(0x0600);
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  EXPECT_EQ(LibraryLocationList[0], 0x0500u);
  // The duplicate is blanked and not removed, so the third drive keeps index 2 and the list stays
  // in step with the library's own indexes.
  EXPECT_EQ(LibraryLocationList[1], 0u);
  EXPECT_EQ(LibraryLocationList[2], 0x0600u);
  EXPECT_EQ(LibraryIndexOfLocationId(0x0500), 0);
}

TEST_F(Scan, CountBeyondTheHandleTableIsClamped) {
  // The library writes up to 255: nothing reads past the 20 handles or the 24-entry lists.
  g.counts = {255};
  // The ids run from 0x0100 to 0x01FE, all different and none 0, so no entry is emptied as a
  // duplicate.
  for (int i = 0; i < 255; ++i) g.word[i] = WordFor(0x0100u + uint32_t(i));
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  EXPECT_EQ(g.ioctlIndexes.size(), 20u);
  for (int i : g.ioctlIndexes) EXPECT_LT(i, 20);
  for (int i = 20; i < kLibraryListEntries; ++i) EXPECT_EQ(LibraryLocationList[i], 0u);
  EXPECT_EQ(LibraryDriveHandle(20), nullptr);
  EXPECT_NE(LibraryDriveHandle(19), nullptr);
  // Physical ids are asked for 12 drives at most, even with 20 handles in use.
  EXPECT_EQ(g.physicalIndexes.size(), 12u);

  LibraryScan.usbBridgeTesterMode = true;
  // Cleared so that the sizes below count the second scan alone.
  g.portInfoIndexes.clear();
  g.timeouts.clear();
  for (int i = 0; i < 255; ++i) g.portId[i] = 0x80A50000u + uint32_t(i);
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  EXPECT_EQ(g.portInfoIndexes.size(), 20u);
  EXPECT_EQ(g.timeouts.size(), 20u);
}

TEST_F(Scan, FailedLocationReadFailsTheScan) {
  g.counts = {2};
  g.ioctlResult = -1;
  EXPECT_EQ(ScanLibraryDevices(1), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"DLL Map Device Location Fail"});
  // The failed drive leaves 0 in the list, a value that no lookup matches.
  EXPECT_EQ(LibraryLocationList[0], 0u);
}

TEST_F(Scan, BridgeStationReadsPortIdsAndSetsTimeouts) {
  LibraryScan.usbBridgeTesterMode = true;
  g.counts = {3};
  g.portId[0] = 0x80A50001u;
  g.portId[1] = 0x12340002u;  // outside the accepted range: asked through the control code
  // On this path the control code's answer is taken as the whole port id, not as a word with the
  // location in bytes 0 and 2, so WordFor is not used.
  g.word[1] = 0x80A60003u;
  g.portId[2] = 0x80A70004u;
  std::strcpy(TestProcedure.FailTimeOut, "0");
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  EXPECT_STREQ(LibraryPortIdTexts[0], "80A50001");
  EXPECT_STREQ(LibraryPortIdTexts[1], "80A60003");
  EXPECT_STREQ(LibraryPortIdTexts[2], "80A70004");
  // Drives 0 and 2 gave acceptable ids, so only drive 1 needed the second request.
  EXPECT_EQ(g.ioctlIndexes, std::vector<int>{1});
  char text[20] = "80A60003";
  EXPECT_EQ(LibraryIndexOfLocationText(text), 1);
  char empty[20] = {};
  // An empty text finds nothing, so a drive without a port id cannot be matched by accident.
  EXPECT_EQ(LibraryIndexOfLocationText(empty), -1);
  ASSERT_EQ(g.timeouts.size(), 3u);
  EXPECT_EQ(g.timeouts[0].second, 15u);  // FailTimeOut 0: 15 seconds

  std::strcpy(TestProcedure.FailTimeOut, "3");
  g.timeouts.clear();
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  EXPECT_EQ(g.timeouts[0].second, 10u);  // raised to 10
}

TEST_F(Scan, FixedPortOrderFileMasksThePortIds) {
  LibraryScan.usbBridgeTesterMode = true;
  machine_.Write("C/FixUsbPort.set", "x");
  g.counts = {1};
  g.portId[0] = 0x80A50001u;
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  // With the file present the top byte is cleared: 0x80A50001 becomes 0x00A50001.
  EXPECT_STREQ(LibraryPortIdTexts[0], "00A50001");
  // While the port order is being fixed the full id is kept, even though the file is still there.
  LibraryScan.fixPortInProgress = true;
  EXPECT_EQ(ScanLibraryDevices(1), 1);
  EXPECT_STREQ(LibraryPortIdTexts[0], "80A50001");
}

TEST_F(Scan, UnreadablePortIdFailsTheScan) {
  LibraryScan.usbBridgeTesterMode = true;
  g.counts = {2};
  g.portId[0] = 0x80A50001u;
  // Outside the accepted range, so the scan turns to the control code, which fails here as well.
  g.portId[1] = 0x1u;
  g.ioctlResult = -1;
  EXPECT_EQ(ScanLibraryDevices(1), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"DLL Read Port ID Fail"});
  // Drive 0 was read successfully, and its text stays although the scan as a whole fails.
  EXPECT_STREQ(LibraryPortIdTexts[0], "80A50001");
}

TEST_F(Scan, CloseDoesNothingWithoutDrivesAndReportsAFailedClose) {
  EXPECT_EQ(ClosePretestPcieDrives(), 0);
  EXPECT_EQ(g.closes, 0);
  // A count above 0 is enough for the close to call the library; no open has to come first.
  LibraryDriveTable.Count = 2;
  g.closeResult = 0;
  // The result is 0 here as it is with no drives, so only the message tells a failed close apart.
  EXPECT_EQ(ClosePretestPcieDrives(), 0);
  EXPECT_EQ(g.closes, 1);
  ASSERT_EQ(RecentMessages().size(), 1u);
  EXPECT_EQ(RecentMessages()[0].title, "ZyrNVMeClosePCIeDrive Error");
  EXPECT_EQ(RecentMessages()[0].text, "ZyrNVMeClosePCIeDrive Fail");
}

}  // namespace
