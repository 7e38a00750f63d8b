// The read-RDT-result runs on the simulated station: over the controller's commands (drives
// in the ISP mode with their normal or their RDT firmware, in the ROM, in the MPISP firmware;
// 16 and 32 sectors per page; the extended report with its CRLC logs) and through the pretest
// library (the report from the dump, the library's extraction, each failure code).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "firmware/RdtReport.h"
#include "worker/ControllerFlows.h"
#include "worker/FlashAddressing.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/RdtReadFlows.h"
#include "worker/flow/FlowProbe.h"
#include "worker/flow/FlowStation.h"

namespace fs = std::filesystem;
using flowtest::FlowStation;
using flowtest::ResultText;
using flowtest::RunMode;
using flowtest::StationIni;

namespace {

constexpr size_t kFixed = 0x28000;

std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The test's own serial number per port, so that the ports' files differ.
std::string SerialOf(int port) { return "RDTREAD" + std::to_string(port); }
void NameSerial(FlowStation& st, int port) {
  CopyTextField(st.Record(port).SerialNumber, sizeof st.Record(port).SerialNumber, SerialOf(port).c_str());
}
fs::path ReportFile(FlowStation& st, int port) {
  return st.Program().path() / "RDT File" / (SerialOf(port) + "_RDT.bin");
}

// The MPISP image of the port's record sent in 32 KB packets from the ROM.
bool IntoMpisp(FlowStation& st, int port) {
  QN4817LV& dev = st.Device(port);
  const PortRecord& r = st.Record(port);
  dev.ResetCpu(1);
  if (RunMode(dev) != 0) return false;
  uint32_t at = 0;
  const uint32_t length = uint32_t(r.MpispSize);
  while (length - at > 0x8000) {
    if (dev.DownloadMpispPacket(r.Mpisp + at, 0x8000, at / 512, false) != 0) return false;
    at += 0x8000;
  }
  std::vector<uint8_t> last(0x8000, 0);
  std::memcpy(last.data(), r.Mpisp + at, length - at);
  return dev.DownloadMpispPacket(last.data(), 0x8000, at / 512, true) == 0 && RunMode(dev) == 1;
}

// A report of `pages` pages written into block 0 from the page the drive information names;
// the page after it is written too, with a mark no reader may take. Bytes 4..7 "S1226".
std::vector<uint8_t> WriteReportPages(FlowStation& st, int port, uint32_t pages) {
  QN4817LV& dev = st.Device(port);
  std::vector<uint8_t> info(2048, 0);
  EXPECT_EQ(dev.ReadDriveInfo(info.data(), uint32_t(info.size())), 0);
  const uint32_t p = info[67] * 512u, first = info[191];
  std::vector<uint8_t> report(size_t(pages + 1) * p, 0);
  for (size_t i = 0; i < report.size(); ++i) report[i] = uint8_t(i / p + 1);
  std::memcpy(report.data(), "RDT@", 4);
  const uint8_t version[4] = {0x20, 0x19, 0x12, 0x26};
  std::memcpy(report.data() + 4, version, 4);
  report[8] = 1;
  report[2065] = 0;
  std::vector<uint8_t> page(p + 512, 0);
  for (uint32_t i = 0; i <= pages; ++i) {
    std::memcpy(page.data(), report.data() + size_t(i) * p, p);
    EXPECT_EQ(dev.WriteFlashPage(page.data(), p + 512, 0, uint16_t(first + i), 0, 0, 0, 0, 0, 0xC5), 1) << i;
  }
  report.resize(kFixed);
  return report;
}

std::string WithEightKbPart(const std::string& flashSet) {
  std::string s = flashSet;
  const std::string end = "A10=[END]";
  const size_t at = s.find(end);
  if (at == std::string::npos) return s;
  s.replace(at, end.size(), "A10=Test_8K_TLC\nA11=[END]");
  const std::string b16 = "Micron_B16A_256Gb_TLC=";
  const size_t line = s.find("\n" + b16);
  const size_t stop = s.find('\n', line + 1);
  std::string fields = s.substr(line + 1 + b16.size(), stop - line - 1 - b16.size());
  const size_t page = fields.find(" 16384 ");
  fields.replace(page, 7, " 8192 ");
  s += "\nTest_8K_TLC=" + fields + "\n";
  return s;
}

class RdtReadController : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0 RDT firmware; 1 RDT firmware put into the ROM; 2 into the MPISP firmware; 3 normal
    // firmware with a report kept in block 0; 4 and 5 the extended report; 6 the fourth page
    // read of the RDT block failing; 7 a blank drive of 8 KB pages.
    st_ = std::make_unique<FlowStation>(StationIni(
        "0-7", "\n[Slot4]\nVendor.RdtExtendedKB = 3264\n\n[Slot5]\nVendor.RdtExtendedKB = 3264\n"
               "\n[Slot6]\nFault1 = vendor:C2/4E status=7/C1 dw14=3 after=3 times=1\n"
               "\n[Slot7]\nFlash = Test_8K_TLC\n"));
    const fs::path set = st_->Program().path() / "FlashDB" / "Flash.Set";
    const std::vector<uint8_t> text = FileBytes(set);
    std::ofstream(set, std::ios::binary) << WithEightKbPart(std::string(text.begin(), text.end()));
  }
  std::unique_ptr<FlowStation> st_;
};

TEST_F(RdtReadController, EveryDriveStateReadsItsReport) {
  FlowStation& st = *st_;
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  SystemIni.EnableFWPretest = 1;
  ASSERT_TRUE(st.Bring()) << st.Error();
  // The RDT firmware on 0, 1, 2, 4, 5, 6 (it leaves its report); normal firmware on 3.
  TestProcedure.ProgramRDT = 1;
  ASSERT_TRUE(st.Export()) << st.Error();
  const std::vector<int> rdt = {0, 1, 2, 4, 5, 6};
  for (int p : rdt) ASSERT_TRUE(st.Prepare(p)) << st.Error();
  for (uint8_t r : st.RunAll(rdt)) ASSERT_EQ(r, 1);
  TestProcedure.ProgramRDT = 0;
  ASSERT_TRUE(st.Export()) << st.Error();
  ASSERT_TRUE(st.Prepare(3)) << st.Error();
  ASSERT_EQ(st.Run(3), 1) << ResultText(st.Record(3));

  // The read run's records.
  TestProcedure.RdtReadRun = 1;
  for (int p = 0; p < 8; ++p) {
    // Port 0 asks less than the report: the whole report is read all the same.
    SystemIni.RDTResultSize = p == 4 ? 3424 : p == 5 ? 320 : p == 0 ? 100 : 160;
    SystemIni.SecondGenFirmware = p == 4 || p == 5;
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    NameSerial(st, p);
    ASSERT_EQ(ChooseFlow(st.Record(p), SystemIni), WorkerFlow::ReadRdtByController);
  }
  SystemIni.RDTResultSize = 160;
  SystemIni.SecondGenFirmware = 0;
  // Drive states the test sets up itself.
  ASSERT_TRUE(IntoMpisp(st, 1));
  st.Device(1).ResetCpu(1);
  ASSERT_EQ(RunMode(st.Device(1)), 0);
  ASSERT_TRUE(IntoMpisp(st, 2));
  ASSERT_TRUE(IntoMpisp(st, 7));
  const std::vector<uint8_t> eightKb = WriteReportPages(st, 7, 20);
  st.Device(7).ResetCpu(1);
  ASSERT_EQ(RunMode(st.Device(7)), 0) << "a blank drive stays in its ROM";
  // Port 3: its normal firmware's block 0 gets a report behind the information block, and a
  // mark in RAM that a reset would clear.
  ASSERT_TRUE(IntoMpisp(st, 3));
  const std::vector<uint8_t> kept = WriteReportPages(st, 3, 10);
  st.Device(3).ResetCpu(0);
  ASSERT_EQ(RunMode(st.Device(3)), 2);
  std::vector<uint8_t> mark(512, 0xA5), back(512, 0);
  ASSERT_EQ(st.Device(3).WriteRam(mark.data(), 512, 0x20000000), 0);
  // Port 6: an old good file and an old copy that the failed read must not keep.
  {
    std::ofstream(ReportFile(st, 6), std::ios::binary) << "old good report";
    std::memset(st.Record(6).RdtCopy, 0x55, kFixed);
  }
  const std::vector<uint8_t> results = st.RunAll({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(results, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 1}));

  // 0: the RDT firmware's block read by the scan; its version text from the report.
  for (int p : {0, 1, 2, 4, 5}) {
    SCOPED_TRACE(p);
    const PortRecord& r = st.Record(p);
    EXPECT_TRUE(CheckRDTSignature(r.RdtCopy));
    EXPECT_EQ(flowtest::Text(r.RdtStatus.FirmwareVersion, 8), RdtVersionText(r.RdtCopy));
    EXPECT_EQ(r.RdtStatus.StatusCode, 0);
    EXPECT_EQ(RunMode(st.Device(p)), 2) << "reset at the end into the RDT firmware";
  }
  EXPECT_EQ(fs::file_size(ReportFile(st, 0)), 160u * 1024);
  // 5: byte 2065 is 2 but 320 KB asked: the fixed part and 160 KB of the logs; no CRLC files.
  {
    const std::vector<uint8_t> f = FileBytes(ReportFile(st, 5));
    ASSERT_EQ(f.size(), 320u * 1024);
    EXPECT_EQ(f[kFixed], f[kFixed + 1023]);
    EXPECT_NE(f[kFixed], 0);
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_FALSE(fs::exists(st.Program().path() / "RDT File" / (SerialOf(5) + "_CH" + std::to_string(ch) + "_CRLC_log.bin")));
  }
  // 4: 3424 KB with the second-generation firmware: four logs of 835,584 bytes each.
  {
    const std::vector<uint8_t> f = FileBytes(ReportFile(st, 4));
    ASSERT_EQ(f.size(), 3424u * 1024);
    for (int ch = 0; ch < 4; ++ch) {
      const std::vector<uint8_t> log =
          FileBytes(st.Program().path() / "RDT File" / (SerialOf(4) + "_CH" + std::to_string(ch) + "_CRLC_log.bin"));
      ASSERT_EQ(log.size(), 835584u) << ch;
      EXPECT_TRUE(std::equal(log.begin(), log.end(), f.begin() + long(kFixed + size_t(ch) * 0xCC000))) << ch;
    }
  }
  // 6: a page read failed: the old file stays, the copy is cleared, the port shows why.
  {
    std::ifstream in(ReportFile(st, 6));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old good report");
    const PortRecord& r = st.Record(6);
    EXPECT_TRUE(std::all_of(r.RdtCopy, r.RdtCopy + kFixed, [](uint8_t b) { return b == 0; }));
  }
  // 3: the pages from byte 191 under the normal firmware, with no reset.
  {
    const PortRecord& r = st.Record(3);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), r.RdtCopy));
    ASSERT_EQ(st.Device(3).ReadRam(back.data(), 512, 0x20000000), 0);
    EXPECT_EQ(back, mark) << "the drive was reset";
  }
  // 7: 16 sectors per page, so 20 pages: the page after them is not taken; byte 2065 is not
  // 2, so nothing is read past 0x28000.
  {
    const PortRecord& r = st.Record(7);
    EXPECT_TRUE(std::equal(eightKb.begin(), eightKb.end(), r.RdtCopy));
    EXPECT_EQ(flowtest::Text(r.RdtStatus.FirmwareVersion, 8), "S1226");
    const std::vector<uint8_t> f = FileBytes(ReportFile(st, 7));
    ASSERT_EQ(f.size(), 160u * 1024);
    EXPECT_TRUE(std::equal(eightKb.begin(), eightKb.end(), f.begin()));
  }
}

// ---- Through the pretest library ----

// A report written into the RDT block (drive information byte 35) of a drive in the MPISP
// firmware, where the library's extraction finds it.
std::vector<uint8_t> WriteRdtBlock(FlowStation& st, int port) {
  QN4817LV& dev = st.Device(port);
  std::vector<uint8_t> info(2048, 0);
  EXPECT_EQ(dev.ReadDriveInfo(info.data(), 2048), 0);
  FlashBlockAddress a;
  EXPECT_TRUE(BlockToAddress(info[35], info.data(), &a));
  const uint32_t p = info[67] * 512u;
  std::vector<uint8_t> report(kFixed, 0x3C);
  std::memcpy(report.data(), "RDT@", 4);
  report[8] = 1;
  std::vector<uint8_t> page(p + 512, 0);
  for (uint32_t i = 0; i * p < kFixed; ++i) {
    std::memcpy(page.data(), report.data() + size_t(i) * p, p);
    EXPECT_EQ(dev.WriteFlashPage(page.data(), p + 512, uint16_t(a.block), uint16_t(i), uint8_t(a.d), 0, uint8_t(a.f),
                                 uint8_t(a.g), uint8_t(a.h), 0xC5),
              1);
  }
  return report;
}

struct LibCase {
  const char* name;
  const char* fault;
  uint8_t code;
  uint8_t detail;
  const char* text;
};
// Blank drives in their ROM: the MPISP download, the dump (no information block), the
// extraction, the reset; each fails once where its rule says. The last one's RDT block holds
// a report, so that only its reset fails.
const LibCase kLibCases[] = {
    {"Download", "vendor:C1/88 status=7/C1", 4, 0, "Download MPISP Fail(0x"},
    {"NotMpisp", "lib:ZyrPtestCheckRunMode status=00/05 after=1", 5, 0, "Not MPISP Mode"},
    {"InfoNotIsp", "lib:ZyrDataInVendorCmdReadDriveInfo status=12/34", 38, 0,
     "Read Drive Info in not ISP mode Fail(0x12/0x34)"},
    {"Dump", "lib:ZyrPtestDumpSysBlock status=00/05", 38, 0, "Dump SysBlock Fail(0x00/0x05)"},
    {"Gpio", "lib:ZyrPtestChkGPIOSetting status=00/06", 6, 0, "Check GPIO Setting Fail(0x00/0x06)"},
    {"Connectivity", "lib:ZyrPtestFlashConnectivityTest status=00/08", 8, 0,
     "Check Flash Connectivity Fail(0x00/0x08)"},
    {"ChCeMap", "lib:ZyrPtestSetChCeMap status=00/09", 9, 0, "Gen CH/CE Map Fail(0x00/0x09)"},
    {"ToParam", "lib:ZyrPtestTranDriveSettingTableToParamTable status=00/0A", 10, 0,
     "Gen Database to Parameter Fail(0x00/0x0A)"},
    {"CardMode", "lib:ZyrPtestSetCardMode status=00/0B", 11, 0, "Set Card Mode Fail(0x00/0x0B)"},
    {"TranAdj", "lib:ZyrPtestTranAdj status=00/0C", 12, 0, "Tran Adj Fail(0x00/0x0C)"},
    {"ReportCheck", "lib:ZyrPtestCheckRDTReport status=00/09", 32, 9, ""},
    {"Reset", "lib:ZyrPtestResetDrive status=00/1D", 29, 0, "Reset CPU Fail(0x00/0x1D)"},
};

TEST(RdtReadLibrary, EachFailureHasItsCodeAndText) {
  std::string extra;
  constexpr int n = sizeof kLibCases / sizeof kLibCases[0];
  for (int i = 0; i < n; ++i)
    extra += "\n[Slot" + std::to_string(i) + "]\nFault1 = " + kLibCases[i].fault + "\n";
  FlowStation st(StationIni("0-11", extra));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  SystemIni.EnableFWPretest = 0;
  SystemIni.ReadRDTByMP = 0;
  SystemIni.StatusBinSize = 0;
  ASSERT_TRUE(st.Bring()) << st.Error();
  TestProcedure.RdtReadRun = 1;
  std::vector<int> ports;
  for (int p = 0; p < n; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    NameSerial(st, p);
    ASSERT_EQ(ChooseFlow(st.Record(p), SystemIni), WorkerFlow::ReadRdtByLibrary);
    ports.push_back(p);
  }
  ASSERT_TRUE(IntoMpisp(st, n - 1));
  WriteRdtBlock(st, n - 1);
  st.Device(n - 1).ResetCpu(1);
  const std::vector<uint8_t> results = st.RunAll(ports);
  for (int i = 0; i < n; ++i) {
    const LibCase& c = kLibCases[i];
    SCOPED_TRACE(c.name);
    const PortRecord& r = st.Record(i);
    EXPECT_EQ(results[size_t(i)], 0) << "no pass without a report";
    EXPECT_EQ(r.RdtStatus.StatusCode, c.code);
    EXPECT_EQ(r.RdtStatus.DetailCode, c.detail);
    EXPECT_EQ(flowtest::Text(r.RdtStatus.FailureText, 64).rfind(c.text, 0), 0u) << r.RdtStatus.FailureText;
    EXPECT_EQ(r.FailClass, 0) << "the read keeps no failure class";
    if (i != n - 1) {
      EXPECT_TRUE(std::all_of(r.RdtCopy, r.RdtCopy + kFixed, [](uint8_t b) { return b == 0; }));
      EXPECT_FALSE(fs::exists(ReportFile(st, i)));
    }
  }
  // The status dump is named by the last library call, the reset: the serial number only
  // where the reset failed; 1,024,000 bytes for StatusBinSize 0.
  const fs::path dbg = st.Program().path() / "RDT File" / "DBG";
  EXPECT_EQ(fs::file_size(dbg / (SerialOf(n - 1) + "_Fail_Status.bin")), 1024000u);
  EXPECT_FALSE(fs::exists(dbg / (SerialOf(4) + "_Fail_Status.bin")));
  EXPECT_EQ(fs::file_size(dbg / "Status.bin"), 1024000u);
}

TEST(RdtReadLibrary, ReportFromTheDumpOrExtractedByTheLibrary) {
  // 0 normal firmware with a report in its information block (an extraction would fail);
  // 1 normal firmware whose drive information cannot be read; 2 a blank drive whose RDT
  // block holds a report; 3 a blank drive without one.
  FlowStation st(StationIni("0-3", "\n[Slot0]\nFault1 = lib:ZyrPtestCheckRDTReport status=00/07\n"
                                   "\n[Slot1]\nFault1 = lib:ZyrDataInVendorCmdReadDriveInfo status=00/25 after=0\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  SystemIni.EnableFWPretest = 0;  // the library loaded
  ASSERT_TRUE(st.Bring()) << st.Error();
  SystemIni.EnableFWPretest = 1;  // the drives produced by their own firmware
  ASSERT_TRUE(st.Export()) << st.Error();
  ASSERT_TRUE(st.Prepare(0) && st.Prepare(1)) << st.Error();
  for (uint8_t r : st.RunAll({0, 1})) ASSERT_EQ(r, 1) << "produced by their own firmware";
  SystemIni.EnableFWPretest = 0;
  SystemIni.ReadRDTByMP = 0;
  SystemIni.StatusBinSize = 2;
  SystemIni.EnableReadFlashUidInRDT = 1;
  ASSERT_TRUE(st.Export()) << st.Error();
  TestProcedure.RdtReadRun = 1;
  for (int p = 0; p < 4; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    NameSerial(st, p);
  }
  ASSERT_TRUE(IntoMpisp(st, 0));
  const std::vector<uint8_t> kept = WriteReportPages(st, 0, 10);
  st.Device(0).ResetCpu(0);
  ASSERT_EQ(RunMode(st.Device(0)), 2);
  ASSERT_TRUE(IntoMpisp(st, 2));
  const std::vector<uint8_t> block = WriteRdtBlock(st, 2);
  st.Device(2).ResetCpu(1);

  const std::vector<uint8_t> results = st.RunAll({0, 1, 2, 3});
  EXPECT_EQ(results, (std::vector<uint8_t>{1, 0, 1, 0}));
  // 0: from the dump, no extraction (its check would have failed), code 0, the drive reset.
  EXPECT_EQ(st.Record(0).RdtStatus.StatusCode, 0);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), st.Record(0).RdtCopy));
  const std::vector<uint8_t> file = FileBytes(ReportFile(st, 0));
  ASSERT_GE(file.size(), kFixed);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), file.begin()));
  EXPECT_TRUE(fs::exists(st.Program().path() / "TestResult")) << "the information block dumped";
  // 1: the ISP drive's information not read.
  EXPECT_EQ(st.Record(1).RdtStatus.StatusCode, 37);
  EXPECT_STREQ(st.Record(1).RdtStatus.FailureText, "Read Drive Info Fail(0x00/0x25)");
  // 2: extracted by the library; the version text from the drive information.
  EXPECT_EQ(st.Record(2).RdtStatus.StatusCode, 0);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), st.Record(2).RdtCopy));
  // 3: the library finds no report: code 32 with "Cannot Find RDT Block".
  EXPECT_EQ(st.Record(3).RdtStatus.StatusCode, 32);
  EXPECT_EQ(st.Record(3).RdtStatus.DetailCode, 2);
  // StatusBinSize 2: 2,097,152 bytes.
  EXPECT_EQ(fs::file_size(st.Program().path() / "RDT File" / "DBG" / "Status.bin"), 2097152u);
  SystemIni.StatusBinSize = 0;
  // The flash unique ids as the page lists them: 32-byte entries, entry CE x 4 + channel, the
  // id in the first 16 bytes; the simulated drive has 4 channels of 2 CEs.
  SystemIni.EnableReadFlashUidInRDT = 0;
  const uint8_t* ids = st.Record(2).FlashUniqueIds;
  for (int entry = 0; entry < 16; ++entry) {
    SCOPED_TRACE(entry);
    const uint8_t* e = ids + entry * 32;
    EXPECT_EQ(std::any_of(e, e + 16, [](uint8_t b) { return b != 0; }), entry < 8);
    EXPECT_TRUE(std::all_of(e + 16, e + 32, [](uint8_t b) { return b == 0; }));
  }
  EXPECT_TRUE(std::all_of(ids + 16 * 32, ids + sizeof st.Record(2).FlashUniqueIds, [](uint8_t b) { return b == 0; }));
}

}  // namespace
