// Production runs with every check after production on, through the real main window
// offscreen: QC, the PCIe lane check, the copy compare and the clean copy compare, the PSID
// set and validated, and the read-back compare of System.ini. Twelve clean drives pass; on a
// second station each port's drive carries one fault and fails with its own text. The panels
// are saved as a picture under the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/StationFixture.h"
#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "platform/os/IniFile.h"
#include "results/PortStatusSnapshot.h"
#include "results/ProductionLog.h"
#include "support/TestSupport.h"
#include "worker/FailureCode.h"
#include "worker/PortRecord.h"

namespace {

namespace fs = std::filesystem;

// Exactly 32 characters long; the pass test compares 32 bytes of the port record with it, so a
// value of another length would no longer match.
constexpr char kPsid[] = "PSID0123456789ABCDEF0123456789AB";

// Reads in binary so that the \r\n line ends survive for the log search below. A file that cannot
// be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Settings and the machine description are plain files in the station folder. SetUp writes the
// common settings and leaves StartWindow to the test, which can first describe its drives and
// override single keys.
class PostChecksRun : public apptest::Station {
 protected:
  void SetUp() override {
    apptest::Station::SetUp();
    // The checks as the operator sets them: the parameter page's boxes saved into the
    // configuration, the PSID panel, System.ini's read-back compare.
    for (const auto& [key, value] : {std::pair{"DoQC", "1"}, {"CheckPCIeLane", "1"}, {"DoCopyCompare", "1"},
                                     {"PCIeLaneIndex", "2"}})
      Config("TESTPROCEDURE", key, value);
    Config("CopyCompare", "ClearCopyCompare", "1");
    Config("CopyCompare", "RangeType", "1");
    Config("CopyCompare", "MB", "8");
    Config("PSID", "PSIDCheck", "1");
    Config("PSID", "PSIDInfo", kPsid);
    Config("PSID", "MSIDInfo", "MSID0123456789AB");
    Config("CID", "Security", "1");  // Opal
    SetKey("FUNCTION", "CheckMPInfoAndInfoBlockData", "1");
    SetKey("OPTION", "ShowSecurity", "1");
    SetKey("OPTION", "ShowSupportPSID", "1");
    SetKey("OPTION", "ShowCheckPCIeLane", "1");
  }
  // The ASSERT leaves just this helper: after a failed write the test is marked failed, but its
  // body carries on.
  void Config(const char* section, const char* key, const std::string& value) {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(ini.WriteString(section, key, value));
  }
  // Twelve populated slots with shared defaults. slotLines lands directly behind [Defaults], so it
  // has to open with its own [SlotN] header; bare keys would become defaults for the whole
  // fixture. An empty string leaves twelve identical drives.
  void Machine(const std::string& slotLines) {
    dir_.Write("machine/Station.ini",
               "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-11\nDriver=Miniport\nSystemLetter=C\n\n"
               "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n" +
                   slotLines);
  }
  // False means either that the start was refused, in which case nothing is waited for, or that
  // the run did not finish within the given seconds. Messages() then tells which boxes came up.
  bool PressStartAndFinish(int seconds = 240) {
    form_->BTN_MultiDeviceStart2Click(form_->BTN_MultiDeviceStart2);
    return form_->RunInProgress() && apptest::RunUntilFinished(*form_, seconds);
  }
  std::string Messages() const {
    std::string all;
    for (const MsgBoxRecord& m : RecentMessages()) all += "[" + m.title + "] " + m.text + "\n";
    return all;
  }
  std::string Status(int port) const { return form_->Ports[size_t(port)].LB_DeviceStatus->Caption(); }
  void Screenshot(const char* name) {
    const fs::path shots = fktest::BuildDir() / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(form_->GrabToPng((shots / name).string()));
  }
  // Files of the station (its settings left out: the configuration keeps the PSID the
  // operator entered) that hold the text.
  std::vector<fs::path> StationFilesHolding(const std::string& text) const {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), dir_.path()).string();
      // rfind with position 0 is a prefix test on the relative path, so it skips the Config and
      // machine folders and also a top-level name that merely begins that way.
      if (rel.rfind("Config", 0) == 0 || rel.rfind("machine", 0) == 0) continue;
      // The search is over raw bytes, so binary dumps are covered as well as text logs.
      if (ReadFile(e.path()).find(text) != std::string::npos) found.push_back(e.path());
    }
    return found;
  }
};

TEST_F(PostChecksRun, TwelvePortsPassWithEveryCheckAfterProduction) {
  Machine("");
  TMainForm* f = StartWindow();
  // Bit i stands for port i, so twelve ports give 0xFFF. The test stops here if a drive was not
  // found, since the counts and the loop below assume all twelve.
  ASSERT_EQ(SelectedPortMask, 0xFFFu);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Messages();
  EXPECT_EQ(f->LB_Status_PassFailCount->Caption(), "Total Test:12     Pass:12     Fail:0");
  for (int i = 0; i < kMainPorts; ++i) {
    SCOPED_TRACE(i);
    const PortRecord& r = PortRecords[i];
    EXPECT_EQ(Status(i).rfind("Pass! Firmware : ", 0), 0u) << Status(i);
    EXPECT_EQ(r.Report.QcResult, kStepPass);
    EXPECT_EQ(r.Report.CopyCompareResult, kStepPass);
    EXPECT_EQ(r.Report.ClearCcResult, kStepPass);
    // Four lanes agree with the PCIeLaneIndex of 2 from SetUp, which asks for x4.
    EXPECT_EQ(r.Report.LaneCount, 4);
    EXPECT_EQ(PortStatusSnapshots[i].ResultState, 1);
    EXPECT_EQ(std::string(r.Psid, 32), kPsid) << "the PSID was set and validated";
  }
  // The production log: copy compare, clean copy compare and QC passed on every line.
  const std::string log = ReadFile(plat::ResolvePath(LogFilePath));
  size_t lines = 0;
  // The padding and tabs are part of the match, so a changed column width in the log brings the
  // count below twelve. The closing \r\n ties the last Pass to the end of its line, and ++at steps
  // past the start of a hit to find the next.
  for (size_t at = 0; (at = log.find("\t  Pass       \t  Pass   \t  Pass      \tPass\r\n", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 12u) << log;
  Screenshot("e2e-postchecks-pass.png");
  EXPECT_EQ(StationFilesHolding(kPsid), std::vector<fs::path>{}) << "no log, trace or dump holds the PSID";
}

// One drive per fault, and the text its port shows.
struct FaultCase {
  // Ends with a newline, because the next [SlotN] header is appended right behind it.
  const char* slot;  // the slot's lines of Station.ini
  uint8_t step, failClass;
  // Empty means the port must show what FailureResultText makes of its record after the run.
  const char* text;
};
// The row number is the port number: row 3 gives port 3 a two-lane drive, which fails against the
// configured x4. Rows 1 and 2 reach the same PSID failure by different causes, a corrupted answer
// and a drive without security.
const FaultCase kFaults[] = {
    {"Fault1 = admin:06 corrupt=30\n", step::kQc, failclass::kModelName, "QC Fail(62)/(50)Model Name Fail"},
    {"Fault1 = vendor:C1/CC corrupt times=1\n", step::kQc, failclass::kPsidValidate,
     "QC Fail(62)/(80)PSID Validate Fail"},
    {"Vendor.NoSecurity = 1\n", step::kQc, failclass::kPsidValidate, "QC Fail(62)/(80)PSID Validate Fail"},
    {"Vendor.PcieLanes = 2\n", step::kCheckPcieLane, failclass::kLaneMismatch,
     "Check PCIe Lane Fail(65)/(B0)Lane Mismatch(Current:X2, Q:X4)"},
    {"Vendor.PcieNoAnswer = 1\n", step::kCheckPcieLane, failclass::kFwNotSupport, ""},
    {"Fault1 = vendor:C2/90 status=0/6\n", step::kCheckPcieLane, failclass::kReadPcieConfig, ""},
    {"Fault1 = lib:ZyrNVMeWriteLba status=80/01 after=2 times=6\n", step::kCopyCompare, failclass::kWriteSector,
     ""},
    {"Fault1 = lib:ZyrNVMeReadLba status=80/01 times=6\n", step::kCopyCompare, failclass::kReadSector, ""},
    {"Fault1 = lib:ZyrNVMeReadLba corrupt after=3 times=6\n", step::kCopyCompare, failclass::kCompare,
     "Copy Compare Fail(64)/(A2)Compare Fail"},
    {"Fault1 = lib:ZyrNVMeFormat status=80/01\n", step::kCopyCompare, failclass::kClearCopyCompare,
     "Copy Compare Fail(64)/(A3)Clear Copy Compare Fail"},
    {"Fault1 = vendor:C2/4E corrupt dw14=2 times=1\n", step::kCompareInfoMpInfo, failclass::kMpInfoSignatureMismatch,
     "Compare Info/MPInfo Data Fail(56)/(46)MPInfo Block Singature Mismatch"},
    {"Fault1 = vendor:C2/4E corrupt dw14=1\n", step::kCompareInfoMpInfo, failclass::kInfoLsSignatureMismatch,
     "Compare Info/MPInfo Data Fail(56)/(47)Info LS Singature Mismatch"},
};
// The table is indexed by port: a missing row would be read past its end, and an extra one would
// never run.
static_assert(sizeof kFaults / sizeof kFaults[0] == kMainPorts);

TEST_F(PostChecksRun, OnePortPerInjectedFaultFailsWithItsText) {
  std::string slotLines;
  for (int i = 0; i < kMainPorts; ++i) slotLines += "[Slot" + std::to_string(i) + "]\n" + kFaults[i].slot;
  Machine(slotLines);
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0xFFFu);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0u) << Messages();
  EXPECT_EQ(f->LB_Status_PassFailCount->Caption(), "Total Test:12     Pass:0     Fail:12");
  for (int i = 0; i < kMainPorts; ++i) {
    const FaultCase& c = kFaults[i];
    SCOPED_TRACE(c.slot);
    const PortStatusSnapshot& s = PortStatusSnapshots[i];
    EXPECT_EQ(s.ResultState, 2);
    EXPECT_EQ(s.StepCode, c.step) << Status(i);
    EXPECT_EQ(s.FailClass, c.failClass) << Status(i);
    const std::string text = *c.text ? c.text : FailureResultText(PortRecords[i]);
    EXPECT_EQ(Status(i), text);
  }
  Screenshot("e2e-postchecks-faults.png");
}

// QC's capacity rule and the lane check at their edges, on the drives themselves: the
// configuration asks for 256GB (500,118,192 sectors by the IDEMA rule) and an x2 link.
TEST_F(PostChecksRun, CapacityAndLaneWidthPassOnlyAtTheirConfiguredValue) {
  Config("TESTPROCEDURE", "CapacityMethod", "1");
  // 97,696,368 + 1,953,504 x (256 - 50) = 500,118,192 sectors, the figure the cases stand on.
  Config("TESTPROCEDURE", "DiskSize", "256GB");
  // Index 1 asks for x2, where SetUp's index 2 asked for x4.
  Config("TESTPROCEDURE", "PCIeLaneIndex", "1");
  struct Case {
    const char* slot;
    uint8_t step, failClass;  // 0, 0: the drive passes
  };
  // Each failing row departs from the passing one in a single value: one sector too few, one lane,
  // four lanes. The lane rows keep the right capacity so that QC lets them through to the lane
  // check.
  const Case cases[] = {
      {"Capacity = 500118192\nVendor.PcieLanes = 2\n", 0, 0},
      {"Capacity = 500118191\nVendor.PcieLanes = 2\n", step::kQc, failclass::kDiskSize},
      {"Capacity = 500118192\nVendor.PcieLanes = 1\n", step::kCheckPcieLane, failclass::kLaneMismatch},
      {"Capacity = 500118192\nVendor.PcieLanes = 4\n", step::kCheckPcieLane, failclass::kLaneMismatch},
  };
  std::string slotLines;
  for (size_t i = 0; i < std::size(cases); ++i) slotLines += "[Slot" + std::to_string(i) + "]\n" + cases[i].slot;
  // Written directly because Machine() populates twelve slots and sets a 512GB default; here four
  // slots are filled and each names its own capacity.
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-3\nDriver=Miniport\nSystemLetter=C\n\n"
             "[Defaults]\nModel=QN4817LV NVMe SSD 256GB\nFirmware=SIM10000\n\n" +
                 slotLines);
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0xFu);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x1u) << Messages();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.slot);
    const PortStatusSnapshot& s = PortStatusSnapshots[i];
    EXPECT_EQ(s.ResultState, c.failClass ? 2 : 1) << Status(int(i));
    EXPECT_EQ(s.FailClass, c.failClass) << Status(int(i));
    // The step of a passing case is a filler 0, not an expected code, so it is compared for
    // failures alone.
    if (c.failClass) EXPECT_EQ(s.StepCode, c.step) << Status(int(i));
  }
  EXPECT_EQ(Status(2), "Check PCIe Lane Fail(65)/(B0)Lane Mismatch(Current:X1, Q:X2)");
  // A wider link than configured is refused just like a narrower one.
  EXPECT_EQ(Status(3), "Check PCIe Lane Fail(65)/(B0)Lane Mismatch(Current:X4, Q:X2)");
}

}  // namespace
