// The checks after production on the simulated station: QC on a produced drive and one
// mismatch per compared field, the QC-only flow, the copy compare and the clean copy compare,
// the PCIe lane check, the read-back compare of the MP-info and information blocks, the PSID
// validation and the WD MPISP download. Drives are produced once; the later runs of a test
// leave the pretest and the installation off, so that only the checks run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "pretestlib/Qualbox.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortDump.h"
#include "worker/PortPanel.h"
#include "worker/PostChecks.h"
#include "worker/RunState.h"
#include "worker/flow/FlowStation.h"

namespace fs = std::filesystem;
using flowtest::FlowStation;
using flowtest::StationIni;

namespace {

std::string ResultText(const PortRecord& r) {
  return std::string(r.Report.ResultText, strnlen(r.Report.ResultText, sizeof r.Report.ResultText));
}
std::string Why(const FlowStation& st, const PortRecord& r, int port) {
  return ResultText(r) + " step " + std::to_string(r.StepCode) + " class " + std::to_string(r.FailClass) + " qc \"" +
         st.QcFailText(port) + "\"";
}

FlowServices Checks() {
  FlowServices s;
  AddPostProductionChecks(s);
  return s;
}

void SetText(char* field, size_t n, const char* text) {
  std::memset(field, 0, n);
  std::memcpy(field, text, std::min(n - 1, std::strlen(text)));
}

// The station's settings with the checks' switches: every CID field compared, the spare ratio
// of the configuration written into the drive setting table, the flash clock chosen (the
// automatic one the drive setting table gets for this flash is not the one QC expects of it).
bool ReadCheckSettings(FlowStation& st) {
  if (!st.ReadSettings()) return false;
  SystemIni.ShowModifyISPCID = 1;
  SystemIni.ShowSpareRatio = 1;
  TestProcedure.ModifyISPCID = 1;
  TestProcedure.FlashClock = 4;  // 0x10A
  // An EUI-64 whose two orders differ.
  SetText(TestProcedure.IEEE, sizeof TestProcedure.IEEE, "0A1B2C");
  SetText(TestProcedure.ExtID, sizeof TestProcedure.ExtID, "0102030405");
  // The SMART temperature bytes compared too.
  SystemIni.ShowSmartTemperature = 1;
  SetText(TestProcedure.SmartTemperatureValue, sizeof TestProcedure.SmartTemperatureValue, "54");
  TestProcedure.DoQC = 1;
  return true;
}

// A port prepared with the run's inputs as they stand and given the services.
bool PrepareWithChecks(FlowStation& st, int port) {
  if (!st.Prepare(port)) return false;
  st.SetServices(port, Checks());
  return true;
}

// Runs the prepared ports together; true when every one passes.
bool AllPass(FlowStation& st, const std::vector<int>& ports) {
  bool all = true;
  for (uint8_t result : st.RunAll(ports)) all = all && result == 1;
  return all;
}

// Produces the ports' drives with the whole flow and the services; false when one fails.
bool Produce(FlowStation& st, const std::vector<int>& ports) {
  for (int port : ports)
    if (!PrepareWithChecks(st, port)) return false;
  return AllPass(st, ports);
}

// From now on the runs skip the pretest and the installation: the drives stay as produced.
void ChecksOnly() {
  TestProcedure.DoPretest = 0;
  TestProcedure.ProgramISP = 0;
}

// A run of the port with the services (its result).
uint8_t RunPort(FlowStation& st, int port) {
  if (!st.Prepare(port)) {
    ADD_FAILURE() << st.Error() << ": " << (st.Boxes().empty() ? "" : st.Boxes().back());
    return 2;
  }
  st.SetServices(port, Checks());
  return st.Run(port);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- QC ----

// One configuration or switch that differs from what the drive was given.
struct QcCase {
  const char* name;
  std::function<void(RunInputs&)> edit;
  uint8_t failClass;
  const char* text;
};

std::vector<QcCase> QcCases() {
  auto cfg = [](std::function<void(TestProcedureStruct&)> f) {
    return [f](RunInputs& run) { f(run.configuration); };
  };
  auto sys = [](std::function<void(SYSTEM_INI&)> f) { return [f](RunInputs& run) { f(run.settings); }; };
  using C = TestProcedureStruct;
  return {
      {"model", cfg([](C& c) { SetText(c.ModelName, sizeof c.ModelName, "OTHER NVMe SSD"); }), 80,
       "QC:Model Name not match"},
      {"serial", [](RunInputs& r) { r.mpInfo.snStart = "FK000000000000000077"; }, 82, "QC:Serial Number not match"},
      {"serial length without barcode", cfg([](C& c) { c.SNINDEX = 14; }), 81, "QC:Serial Number length wrong"},
      {"revision", cfg([](C& c) { SetText(c.FWRevision, sizeof c.FWRevision, "FK999A00"); }), 83,
       "QC:Fw Revision not match"},
      {"revision of the drive's record", [](RunInputs& r) {
         SetText(r.configuration.FWRevision, sizeof r.configuration.FWRevision, "");
         r.mpInfo.fwRevisionText = "FK999A00";
       },
       83, "QC:Fw Revision not match(original)"},
      {"disk size by size text", cfg([](C& c) { c.DiskSize = "1TB"; }), 85, "QC:disk size not match"},
      {"disk size in sectors", cfg([](C& c) {
         c.CapacityMethod = 2;
         SetText(c.ManualSize, sizeof c.ManualSize, "1000215217");
       }),
       85, "QC:disk size not match"},
      {"disk size in gigabytes", cfg([](C& c) {
         c.CapacityMethod = 3;
         SetText(c.ManualSize, sizeof c.ManualSize, "513");
       }),
       85, "QC:disk size not match"},
      {"disk size by choice", cfg([](C& c) {
         c.CapacityMethod = 4;
         c.DiskSizeIndex = 3;
       }),
       85, "QC:disk size not match"},
      {"EUI64 in order", sys([](SYSTEM_INI& s) {
         s.ChannelFW2 = 1;
         s.UseEui64Ver1 = 0;
       }),
       108, "QC:EUI64 not match"},
      {"PCIe speed", cfg([](C& c) { c.PCIeSpeedIndex = 1; }), 86, "QC:PCIe Speed set wrong"},
      {"PCIe lanes", cfg([](C& c) { c.PCIeLaneIndex = 1; }), 87, "QC:PCIe lane set wrong"},
      {"spare ratio", cfg([](C& c) { c.SpareRatioIndex = 16; }), 88, "QC:Spare ratio not match"},
      {"manual spare ratio", [](RunInputs& r) {
         r.settings.ManualSpareRatio = 1;
         r.configuration.SpareRatio = 7;
       },
       88, "QC:Spare ratio not match"},
      {"form factor", cfg([](C& c) { c.FormFactor = 1; }), 89, "QC:Formfactor not match"},
      {"flash clock", cfg([](C& c) { c.FlashClock = 2; }), 90, "QC:Flash clock set wrong"},
      {"automatic flash clock of this maker", cfg([](C& c) { c.FlashClock = 0; }), 90,
       "QC:B16 Flash clock set wrong"},
      {"PCI VID", cfg([](C& c) { SetText(c.PCIVendorID, sizeof c.PCIVendorID, "1FAC"); }), 91, "QC:PCI VID not match"},
      {"PCI DID", cfg([](C& c) { SetText(c.PCIDeviceID, sizeof c.PCIDeviceID, "4818"); }), 92, "QC:PCI DID not match"},
      {"PCI SSVID", cfg([](C& c) { SetText(c.PCISubsystemVendorID, sizeof c.PCISubsystemVendorID, "4718"); }), 93,
       "QC:PCI SSVID not match"},
      {"PCI SSID", cfg([](C& c) { SetText(c.PCISubSystemID, sizeof c.PCISubSystemID, "481"); }), 94,
       "QC:PCI SSID not match"},
      {"UART", cfg([](C& c) { c.EnOutputUART = 0; }), 95, "QC:UART enable fail"},
      {"PreCR", cfg([](C& c) { c.EnPreCR = 1; }), 96, "QC:PerCR was wrong"},
      {"ASPM", cfg([](C& c) { c.ASPMSupport = 1; }), 97, "QC:ASPM was wrong"},
      {"L1.1", cfg([](C& c) { c.ASPM_L1_1 = 0; }), 98, "QC:L1_1 was wrong"},
      {"L1.2", cfg([](C& c) { c.ASPM_L1_2 = 0; }), 99, "QC:L1_2 was wrong"},
      {"thermal throttle", cfg([](C& c) { c.EnThermalThrottle = 0; }), 100, "QC:Thermal throttle set fail"},
      {"PS0 system clock", cfg([](C& c) { c.PS0SysClock = 1; }), 101, "QC:PS0 system clock set fail"},
      {"PS0 LDPC clock", cfg([](C& c) { c.PS0LDPCClock = 2; }), 102, "QC:PS0 LDPC clock set fail"},
      {"PS0 flash clock", cfg([](C& c) { c.PS0FlashClock = 2; }), 103, "QC:PS0 Flash clock set fail"},
      {"MT1", cfg([](C& c) { c.MT1 = 30; }), 104, "QC:MT1 set fail"},
      {"MT2", cfg([](C& c) { c.MT2 = 30; }), 105, "QC:MT2 set fail"},
      {"MT3", cfg([](C& c) { c.MT3 = 30; }), 106, "QC:MT3 set fail"},
      {"NPSS", cfg([](C& c) { c.NPSS = 1; }), 107, "QC:NPSS set fail"},
      {"HMB", cfg([](C& c) { c.DisableHMB = 1; }), 109, "QC:HMB set fail"},
      {"multi namespace", cfg([](C& c) { c.MultiNameSpace = 1; }), 110, "QC:Enable multi namespace fail"},
      {"NVMe VID", cfg([](C& c) { SetText(c.NVMeVendorID, sizeof c.NVMeVendorID, "1FAX"); }), 111,
       "QC:NVMe VID not match"},
      {"NVMe SSVID", cfg([](C& c) { SetText(c.NVMeSSVID, sizeof c.NVMeSSVID, "4871"); }), 112,
       "QC:NVMe SSVID not match"},
      {"power management", cfg([](C& c) { c.ClockPowerManagement = 0; }), 113, "QC:Power management set fail"},
      {"smart temperature option", cfg([](C& c) { c.SmartTemperatureOption = 1; }), 114,
       "QC:Smart temperature option set fail"},
      {"smart temperature value",
       cfg([](C& c) { SetText(c.SmartTemperatureValue, sizeof c.SmartTemperatureValue, "55"); }), 115,
       "QC:Smart temperature value set fail"},
  };
}

TEST(PostChecksMachine, AProducedDrivePassesQcAndEachFieldThatDiffersFailsItWithItsClassAndText) {
  // Port 1 reports its EUI-64 in order, port 2 took a barcode serial number of 12 characters.
  FlowStation st(StationIni("0-2", "[Slot1]\nVendor.Eui64InOrder = 1\n"));
  ASSERT_TRUE(ReadCheckSettings(st)) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  char barcodes[kPortCount][21];
  std::memset(barcodes, ' ', sizeof barcodes);
  for (auto& row : barcodes) row[20] = '\0';
  std::memcpy(barcodes[2], "BC0000000012", 12);
  ASSERT_TRUE(PrepareWithChecks(st, 0)) << st.Error();
  st.EditInputs([&](RunInputs& r) {
    r.mpInfo.barcode.sn = barcodes;
    r.mpInfo.barcode.given = true;
  });
  ASSERT_TRUE(PrepareWithChecks(st, 2)) << st.Error();
  st.EditInputs({});
  // The drive reporting its EUI-64 in order passes only with the switches that expect it.
  SystemIni.ChannelFW2 = 1;
  SystemIni.UseEui64Ver1 = 0;
  ASSERT_TRUE(PrepareWithChecks(st, 1)) << st.Error();
  SystemIni.ChannelFW2 = 0;
  SystemIni.UseEui64Ver1 = 1;
  ASSERT_TRUE(AllPass(st, {0, 1, 2})) << Why(st, st.Record(0), 0) << "; " << Why(st, st.Record(1), 1) << "; "
                                      << Why(st, st.Record(2), 2);
  EXPECT_EQ(st.Record(0).Report.QcResult, kStepPass);

  // QC-only runs from here: the drives keep what they were given.
  auto qcOnly = [&](int port, std::function<void(RunInputs&)> edit) {
    st.EditInputs([edit](RunInputs& r) {
      r.options.qcRun = true;
      if (edit) edit(r);
    });
    const uint8_t result = RunPort(st, port);
    st.EditInputs({});
    return result;
  };
  ASSERT_EQ(qcOnly(0, nullptr), 1) << Why(st, st.Record(0), 0);
  EXPECT_EQ(ResultText(st.Record(0)), "") << "the pass keeps the report's text";
  EXPECT_EQ(st.Record(0).StepCode, step::kQc);
  EXPECT_EQ(st.Record(0).Report.QcResult, kStepPass);
  EXPECT_EQ(st.Record(0).Report.FinalResult, kStepPass);
  for (const QcCase& c : QcCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qcOnly(0, c.edit), 0);
    const PortRecord& r = st.Record(0);
    EXPECT_EQ(r.FailClass, c.failClass) << Why(st, r, 0);
    EXPECT_EQ(st.QcFailText(0), c.text);
    EXPECT_EQ(r.StepCode, step::kQc);
    EXPECT_EQ(ResultText(r), FailureResultText(r));
    EXPECT_EQ(r.Report.QcResult, kStepFail);
  }

  // Without a configured revision the drive's own record is compared: the revision it got.
  EXPECT_EQ(qcOnly(0, [](RunInputs& r) {
              SetText(r.configuration.FWRevision, sizeof r.configuration.FWRevision, "");
              r.mpInfo.fwRevisionText = "FK100A00";
            }),
            1)
      << Why(st, st.Record(0), 0);

  // The EUI-64 in the other order.
  EXPECT_EQ(qcOnly(1, nullptr), 0);
  EXPECT_EQ(st.Record(1).FailClass, failclass::kEui64) << Why(st, st.Record(1), 1);
  EXPECT_EQ(qcOnly(1, [](RunInputs& r) {
              r.settings.ChannelFW2 = 1;
              r.settings.UseEui64Ver1 = 0;
            }),
            1)
      << Why(st, st.Record(1), 1);

  // The barcode's length: as scanned it passes, a longer one fails although every character
  // the drive holds matches.
  auto withBarcode = [&](const char* row) {
    return [&barcodes, row](RunInputs& r) {
      std::memset(barcodes[2], ' ', 20);
      std::memcpy(barcodes[2], row, std::strlen(row));
      r.mpInfo.barcode.sn = barcodes;
      r.mpInfo.barcode.given = true;
    };
  };
  EXPECT_EQ(qcOnly(2, withBarcode("BC0000000012")), 1) << Why(st, st.Record(2), 2);
  EXPECT_EQ(qcOnly(2, withBarcode("BC0000000012XY")), 0);
  EXPECT_EQ(st.Record(2).FailClass, failclass::kSnLength) << Why(st, st.Record(2), 2);
  EXPECT_EQ(st.QcFailText(2), "QC:Serial Number length wrong");
}

// The drive with the RDT firmware gets the short check: its CID page's RDT loop bytes below
// 0x80 pass; a page read back with either at 0x80 or more fails with its class.
TEST(PostChecksMachine, TheRdtFirmwareQcChecksTheRdtLoopBytesOfItsPage) {
  // The raw page read of the check addresses byte 2 (dword 14 = 2).
  FlowStation st(StationIni("0-2", "[Slot1]\nFault1 = vendor:C2/4E corrupt=3584 dw14=2\n"
                                   "[Slot2]\nFault1 = vendor:C2/4E corrupt=3616 dw14=2\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  TestProcedure.ProgramRDT = 1;
  TestProcedure.DoQC = 1;
  ASSERT_TRUE(st.Bring()) << st.Error();
  for (int port = 0; port < 3; ++port) ASSERT_TRUE(PrepareWithChecks(st, port)) << st.Error();
  const std::vector<uint8_t> results = st.RunAll({0, 1, 2});
  EXPECT_EQ(results[0], 1) << Why(st, st.Record(0), 0);
  const uint8_t expected[] = {0, failclass::kRdtSlcLoopOverMax, failclass::kRdtTlcLoopOverMax};
  for (int port = 1; port < 3; ++port) {
    const PortRecord& r = st.Record(port);
    EXPECT_EQ(results[size_t(port)], 0);
    EXPECT_EQ(r.StepCode, step::kQc) << Why(st, r, port);
    EXPECT_EQ(r.FailClass, expected[port]) << Why(st, r, port);
    EXPECT_EQ(r.Report.QcResult, kStepFail);
    EXPECT_EQ(ResultText(r), FailureResultText(r));
  }
}

// The QC-only flow wants a drive that runs its installed firmware: a drive still in its ROM
// fails with kNotIspMode, a drive whose flash ID cannot be read with kReadFlashId.
TEST(PostChecksMachine, QcOnlyChecksAnInstalledDriveAndRefusesRomAndUnreadableDrives) {
  FlowStation st(StationIni("0-2"));
  ASSERT_TRUE(ReadCheckSettings(st)) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  ASSERT_TRUE(Produce(st, {0})) << Why(st, st.Record(0), 0);
  st.EditInputs([](RunInputs& r) { r.options.qcRun = true; });
  for (int port = 0; port < 3; ++port) ASSERT_TRUE(st.Prepare(port)) << st.Error();
  st.Device(2).Detach();  // gone from its transport: nothing can be read
  const std::vector<uint8_t> results = st.RunAll({0, 1, 2});
  EXPECT_EQ(results[0], 1) << Why(st, st.Record(0), 0);
  EXPECT_EQ(st.Record(0).Report.FinalResult, kStepPass);
  const uint8_t expected[] = {0, failclass::kNotIspMode, failclass::kReadFlashId};
  for (int port = 1; port < 3; ++port) {
    const PortRecord& r = st.Record(port);
    SCOPED_TRACE(port);
    EXPECT_EQ(results[size_t(port)], 0);
    EXPECT_EQ(r.StepCode, step::kQc);
    EXPECT_EQ(r.FailClass, expected[port]) << Why(st, r, port);
    EXPECT_EQ(ResultText(r), FailureResultText(r));
    EXPECT_EQ(ResultText(r).rfind("QC Fail(62)", 0), 0u) << ResultText(r);
    EXPECT_EQ(r.Report.QcResult, kStepFail);
    EXPECT_EQ(r.Report.FinalResult, kStepFail);
  }
}

// The step texts a port's panel showed; one text may set the worker's time-is-up flag, as the
// fail time-out of the window does.
class StatusPanel : public PortPanelSink {
 public:
  std::vector<std::string> texts;
  std::string timeUpAt;  // a text that begins so ends the run's time
  std::function<InitZyrDiskThread*()> worker;

  bool MainPageShown() override { return true; }
  void SetGauge(TColor, int) override {}
  void SetStatus(TColor, const std::string& t) override {
    texts.push_back(t);
    if (!timeUpAt.empty() && t.rfind(timeUpAt, 0) == 0 && worker && worker()) worker()->TimeIsUp = 1;
  }
  bool SetOtherPageGauge(TColor, int) override { return false; }
  void SetSharedStatus(TColor, const std::string&) override {}
  void SetResultPanel(TColor, TColor, const std::string&) override {}
  bool Showed(const std::string& head) const {
    for (const auto& t : texts)
      if (t.rfind(head, 0) == 0) return true;
    return false;
  }
};

std::string Serial(const PortRecord& r) { return std::string(r.SerialNumber, strnlen(r.SerialNumber, 20)); }

// Copy compare over 50 MB (800 chunks), with the clean copy compare after it, and the PCIe
// lane check, on drives produced before: a pass with its progress texts, a read that comes
// back wrong once, one that stays wrong (both fail files), a range past the namespace (nothing
// written), the run's time-out during the read pass, a failing format; lanes as configured,
// fewer lanes, a firmware without the query.
TEST(PostChecksMachine, CopyCompareAndTheLaneCheckOnProducedDrives) {
  FlowStation st(StationIni("0-8",
                            "[Slot1]\nFault1 = lib:ZyrNVMeReadLba corrupt times=1\n"
                            "[Slot2]\nFault1 = lib:ZyrNVMeReadLba corrupt=5 after=10 times=6\n"
                            "[Slot5]\nFault1 = lib:ZyrNVMeFormat status=80/01\n"
                            "[Slot6]\nVendor.PcieLanes = 4\n"
                            "[Slot7]\nVendor.PcieLanes = 2\n"
                            "[Slot8]\nVendor.PcieNoAnswer = 1\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  const std::vector<int> ports = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(Produce(st, ports));

  ChecksOnly();
  std::array<StatusPanel, 9> panels;
  for (int port : ports) {
    st.SetPanel(port, &panels[size_t(port)]);
    TestProcedure.DoCopyCompare = port < 6;
    TestProcedure.CheckPCIeLane = port >= 6;
    TestProcedure.ClearCopyCompare = 1;
    TestProcedure.Pattern = 0;
    TestProcedure.RangeType = 1;
    TestProcedure.MB = port == 3 ? 600 * 1024 : 50;  // 600 GB on a 512 GB drive
    TestProcedure.PCIeLaneIndex = 2;
    ASSERT_TRUE(PrepareWithChecks(st, port)) << st.Error();
  }
  panels[4].timeUpAt = "Copy Compare Read && Compare (0/";
  panels[4].worker = [&] { return st.RunningWorker(4); };
  const std::vector<uint8_t> results = st.RunAll(ports);

  for (int port : {0, 1}) {
    SCOPED_TRACE(port);
    const PortRecord& r = st.Record(port);
    EXPECT_EQ(results[size_t(port)], 1) << Why(st, r, port);
    EXPECT_EQ(r.Report.CopyCompareResult, kStepPass);
    EXPECT_EQ(r.Report.ClearCcResult, kStepPass);
  }
  for (const char* text : {"Copy Compare", "Copy Compare Write (0/800)", "Copy Compare Write (250/800)",
                           "Copy Compare Write (500/800)", "Copy Compare Write (750/800)",
                           "Copy Compare Read && Compare (0/800)", "Copy Compare Read && Compare (250/800)",
                           "Copy Compare Read && Compare (500/800)", "Copy Compare Read && Compare (750/800)",
                           "Clean Copy Compare"})
    EXPECT_TRUE(std::find(panels[0].texts.begin(), panels[0].texts.end(), text) != panels[0].texts.end()) << text;
  EXPECT_FALSE(panels[0].Showed("Copy Compare Write (800/")) << "every 250 chunks";
  // The clean copy compare formatted the namespace: what the compare wrote is gone.
  std::vector<uint8_t> sector(512, 0xEE), status(4096);
  ASSERT_EQ(QualboxProc.ZyrNVMeReadLba(st.Record(0).LibDrive, sector.data(), 1, 1, status.data()), 1);
  EXPECT_EQ(sector, std::vector<uint8_t>(512, 0));

  {
    const PortRecord& r = st.Record(2);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(r.StepCode, step::kCopyCompare);
    EXPECT_EQ(r.FailClass, failclass::kCompare) << Why(st, r, 2);
    EXPECT_EQ(r.Report.CopyCompareResult, kStepFail);
    EXPECT_EQ(r.Report.ClearCcResult, kStepNotRun);
    const fs::path folder = st.ProgramPath("Log File/CopyCompareFail");
    const std::string written = ReadFile(folder / (Serial(r) + "_WriteBuffer.bin"));
    const std::string read = ReadFile(folder / (Serial(r) + "_LBA0x500_ReadBuffer.bin"));
    ASSERT_EQ(written.size(), 65536u);
    ASSERT_EQ(read.size(), 65536u);
    for (size_t i = 0; i < written.size(); ++i)
      ASSERT_EQ(uint8_t(written[i]), uint8_t(i)) << i;
    std::string expected = written;
    expected[5] = char(~expected[5]);
    EXPECT_EQ(read, expected) << "the chunk of LBA 0x500 as read the last time";
  }
  {
    const PortRecord& r = st.Record(3);
    EXPECT_EQ(results[3], 0);
    EXPECT_EQ(r.FailClass, failclass::kWriteSector) << Why(st, r, 3);
    EXPECT_EQ(r.FailDetail, 0);
    EXPECT_FALSE(panels[3].Showed("Copy Compare Write (")) << "nothing written";
  }
  {
    const PortRecord& r = st.Record(4);
    EXPECT_EQ(results[4], 0);
    EXPECT_EQ(r.StepCode, step::kTimeOut) << Why(st, r, 4);
    EXPECT_EQ(r.FailClass, failclass::kTimerIsUp);
    EXPECT_FALSE(panels[4].Showed("Copy Compare Read && Compare (250/"));
  }
  {
    const PortRecord& r = st.Record(5);
    EXPECT_EQ(results[5], 0);
    EXPECT_EQ(r.FailClass, failclass::kClearCopyCompare) << Why(st, r, 5);
    EXPECT_EQ(r.Report.CopyCompareResult, kStepPass);
    EXPECT_EQ(r.Report.ClearCcResult, kStepFail);
  }

  EXPECT_EQ(results[6], 1) << Why(st, st.Record(6), 6);
  EXPECT_EQ(st.Record(6).Report.LaneCount, 4);
  EXPECT_EQ(results[7], 0);
  EXPECT_EQ(st.Record(7).StepCode, step::kCheckPcieLane);
  EXPECT_EQ(st.Record(7).FailClass, failclass::kLaneMismatch);
  EXPECT_EQ(st.Record(7).Report.LaneCount, 2);
  EXPECT_EQ(ResultText(st.Record(7)), "Check PCIe Lane Fail(65)/(B0)Lane Mismatch(Current:X2, Q:X4)");
  EXPECT_EQ(results[8], 0);
  EXPECT_EQ(st.Record(8).FailClass, failclass::kFwNotSupport) << Why(st, st.Record(8), 8);
}

// The port's dump files of a name, anywhere below "TestResult".
std::vector<fs::path> Dumps(const FlowStation& st, const std::string& name) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(st.ProgramPath("TestResult")))
    if (e.path().filename().string().find(name) != std::string::npos) found.push_back(e.path());
  return found;
}

// The read-back compare of System.ini CheckMPInfoAndInfoBlockData: the MP-info block's page
// before the reset, and after it that page again and both copies of the information block
// (page reads of address byte 2, 0 and 1), each at its reference place.
TEST(PostChecksMachine, TheReadBackCompareFindsEachCorruptedCopy) {
  FlowStation st(StationIni("0-3", "[Slot1]\nFault1 = vendor:C2/4E corrupt dw14=2 times=1\n"
                                   "[Slot2]\nFault1 = vendor:C2/4E corrupt dw14=0\n"
                                   "[Slot3]\nFault1 = vendor:C2/4E corrupt dw14=1\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  SystemIni.CheckMPInfoAndInfoBlockData = 1;
  ASSERT_TRUE(st.Bring()) << st.Error();
  for (int port = 0; port < 4; ++port) ASSERT_TRUE(PrepareWithChecks(st, port)) << st.Error();
  const std::vector<uint8_t> results = st.RunAll({0, 1, 2, 3});

  EXPECT_EQ(results[0], 1) << Why(st, st.Record(0), 0);
  EXPECT_EQ(st.Record(0).Report.CheckIspResult, kStepPass);
  // The kit's core0 image is 0xA0000 bytes: the reference lies at 0x90000, within the block.
  EXPECT_EQ(st.Record(0).IspCore0Size, 0xA0000);
  EXPECT_GE(size_t(st.InfoBlockSectors(0)) * 512, 0x90000u + 8);

  const PortRecord& mp = st.Record(1);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(mp.StepCode, step::kCompareInfoMpInfo);
  EXPECT_EQ(mp.FailClass, failclass::kMpInfoSignatureMismatch) << Why(st, mp, 1);
  EXPECT_EQ(mp.Report.CheckIspResult, kStepNotRun) << "before the reset";
  const auto mpDumps = Dumps(st, "Port1_Fail_" + Serial(mp) + "_ReadBackMPInfoBlock.bin");
  ASSERT_EQ(mpDumps.size(), 1u);
  EXPECT_EQ(fs::file_size(mpDumps[0]), 1024u);

  for (int port : {2, 3}) {
    SCOPED_TRACE(port);
    const PortRecord& r = st.Record(port);
    EXPECT_EQ(results[size_t(port)], 0);
    EXPECT_EQ(r.StepCode, step::kCompareInfoMpInfo);
    EXPECT_EQ(r.FailClass, failclass::kInfoLsSignatureMismatch) << Why(st, r, port);
    EXPECT_EQ(r.Report.CheckIspResult, kStepPass) << "after the reset";
    const std::string head = "Port" + std::to_string(port) + "_Fail_" + Serial(r) + "_ReadBackInfoBlockCore0_";
    const auto first = Dumps(st, head + "1st.bin"), second = Dumps(st, head + "2nd.bin");
    // The second copy is read only after the first one matched.
    EXPECT_EQ(first.size(), port == 2 ? 1u : 0u);
    EXPECT_EQ(second.size(), port == 3 ? 1u : 0u);
    for (const auto& d : port == 2 ? first : second)
      EXPECT_EQ(fs::file_size(d), size_t(st.InfoBlockSectors(port)) * 512);
  }
}

// A failed read does not end the MP-info compare: after the drive information that cannot be
// read, the page is still read and compared (here it comes back spoilt), and the last
// failure's class stays.
TEST(PostChecksMachine, TheMpInfoCompareGoesOnAfterAFailedReadAndKeepsTheLastClass) {
  FlowStation st(StationIni("0", "[Slot0]\nFault1 = vendor:C2/87 status=7/C1 times=1\n"
                                 "Fault2 = vendor:C2/4E corrupt dw14=2 times=1\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  SystemIni.CheckMPInfoAndInfoBlockData = 1;
  ASSERT_TRUE(st.Bring()) << st.Error();
  ASSERT_TRUE(PrepareWithChecks(st, 0)) << st.Error();
  EXPECT_EQ(st.Run(0), 0);
  const PortRecord& r = st.Record(0);
  EXPECT_EQ(r.StepCode, step::kCompareInfoMpInfo);
  EXPECT_EQ(r.FailClass, failclass::kMpInfoSignatureMismatch) << Why(st, r, 0);
  const auto dumps = Dumps(st, "Port0_Fail_" + Serial(r) + "_ReadBackMPInfoBlock.bin");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(fs::file_size(dumps[0]), 1024u);
}

// Every file below a folder that holds the text.
std::vector<fs::path> FilesHolding(const fs::path& folder, const std::string& text) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && ReadFile(e.path()).find(text) != std::string::npos) found.push_back(e.path());
  return found;
}

// The PSID the drive was given is checked with a session of the PSID authority after QC: the
// drive's own PSID passes; a PSID the drive took with one byte spoilt fails with code 108 and
// no end of session is sent; a drive without the security commands fails with code 105 and is
// sent none. No file of the station holds the PSID.
TEST(PostChecksMachine, ThePsidIsValidatedWithAPsidSessionAndStaysOutOfEveryFile) {
  static constexpr char kPsid[] = "0123456789ABCDEF0123456789ABCDEF";
  FlowStation st(StationIni("0-2", "[Slot1]\nFault1 = vendor:C1/CC corrupt times=1\n"
                                   "[Slot2]\nVendor.NoSecurity = 1\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  TestProcedure.DoQC = 1;
  SystemIni.ShowSupportPSID = 1;
  ASSERT_TRUE(st.Bring()) << st.Error();
  st.EditInputs([](RunInputs& r) {
    r.options.psidSetButtonVisible = true;
    r.options.psidSetChecked = true;
    r.options.oemSecurityIndex = 1;
    r.options.msidText = "MSID0123456789AB";
    r.mpInfo.psidText = kPsid;
    r.mpInfo.msidText = "MSID0123456789AB";
  });
  for (int port = 0; port < 3; ++port) ASSERT_TRUE(PrepareWithChecks(st, port)) << st.Error();
  ASSERT_EQ(std::string(st.Record(0).Psid, 32), kPsid);
  const std::vector<uint8_t> results = st.RunAll({0, 1, 2});
  EXPECT_EQ(results[0], 1) << Why(st, st.Record(0), 0);

  // What the drive answers last on the session's ComID.
  auto lastAnswer = [&](int port) {
    std::vector<uint8_t> reply(512, 0xEE);
    EXPECT_EQ(st.Device(port).SecurityReceive(reply.data(), 0x0888, 1, 512, 0), 0);
    return reply;
  };
  EXPECT_EQ(lastAnswer(0)[56], 0xFA) << "the session was closed";
  const struct {
    int port;
    const char* codeText;
  } failing[] = {{1, "(6Ch)PSID Result Fail"}, {2, "(69h)Security S/R Unsupport"}};
  for (const auto& f : failing) {
    SCOPED_TRACE(f.port);
    const PortRecord& r = st.Record(f.port);
    EXPECT_EQ(results[size_t(f.port)], 0);
    EXPECT_EQ(r.StepCode, step::kQc);
    EXPECT_EQ(r.FailClass, failclass::kPsidValidate) << Why(st, r, f.port);
    EXPECT_EQ(ResultText(r), "QC Fail(62)/(80)PSID Validate Fail");
    EXPECT_EQ(FilesHolding(st.ProgramPath("Log File/Trace"), f.codeText).size(), 1u) << "the code's text is traced";
  }
  const std::vector<uint8_t> rejected = lastAnswer(1);
  EXPECT_EQ(rejected[56], 0xF8) << "the start-session reply stays the last answer: no end of session";
  EXPECT_EQ(rejected[89], 0x01);
  EXPECT_EQ(lastAnswer(2), std::vector<uint8_t>(512, 0)) << "no security command";

  EXPECT_EQ(FilesHolding(st.Program().path(), kPsid), std::vector<fs::path>{});
}

// The customer variant's MPISP download before the production steps: the image, the drive in
// its MPISP, the RAM written and read, seven vendor pages dumped; a drive that does not report
// the MPISP afterwards is left alone (no RAM access); a failing fifth page read leaves the
// dumps of the four pages before it.
TEST(PostChecksMachine, TheWdMpispDownloadChecksTheRamAndDumpsSevenPages) {
  const std::string toshiba = "Flash = Toshiba_bics4_512Gb_TLC\n";
  FlowStation st(StationIni("0-2", "[Slot0]\n" + toshiba +
                                       "[Slot1]\n" + toshiba +
                                       "Fault1 = lib:ZyrPtestCheckRunMode corrupt=4 after=1 times=1\n"
                                       "[Slot2]\n" + toshiba +
                                       "Fault1 = lib:ZyrNVMePassThrough status=80/01 after=4 times=1\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  SetText(TestProcedure.FlashPartNum, sizeof TestProcedure.FlashPartNum, "Toshiba_bics4_512Gb_TLC");
  SystemIni.Quellon = 1;
  SystemIni.Brisco = 0;
  SystemIni.VariantFolderFound = 0;  // as the settings are read with the customer variant on
  TestProcedure.DownloadWDMPISP = 1;
  ChecksOnly();
  ASSERT_TRUE(st.Bring()) << st.Error();
  for (int port = 0; port < 3; ++port) ASSERT_TRUE(PrepareWithChecks(st, port)) << st.Error();
  ASSERT_GT(st.Record(0).CustomerMpispSize, 0);
  const std::vector<uint8_t> results = st.RunAll({0, 1, 2});

  auto ram = [&](int port) {
    std::vector<uint8_t> b(512, 0xEE);
    EXPECT_EQ(st.Device(port).ReadRam(b.data(), 512, 0x40040000), 0);
    return b;
  };
  auto pageDumps = [&](int port) {
    std::vector<int> pages;
    for (int p = 0; p < 7; ++p) {
      const auto d = Dumps(st, "Port" + std::to_string(port) + "_WD_MPISP_Data" + std::to_string(p) + ".bin");
      if (d.empty()) continue;
      pages.push_back(p);
      const std::string bytes = ReadFile(d[0]);
      EXPECT_EQ(bytes.size(), 2048u);
      EXPECT_EQ(uint8_t(bytes[1]), uint8_t(p * 16 + 1)) << "page " << p;
    }
    return pages;
  };

  EXPECT_EQ(results[0], 1) << Why(st, st.Record(0), 0);
  EXPECT_EQ(pageDumps(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ram(0), std::vector<uint8_t>(512, 0x5A));

  const PortRecord& notMpisp = st.Record(1);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(notMpisp.StepCode, step::kDownloadWdMpisp);
  EXPECT_EQ(notMpisp.FailClass, failclass::kNotMpisp) << Why(st, notMpisp, 1);
  EXPECT_EQ(notMpisp.FailDetail, libop::kCheckRunMode);
  EXPECT_EQ(pageDumps(1), std::vector<int>{});
  EXPECT_EQ(ram(1), std::vector<uint8_t>(512, 0)) << "no RAM access";

  const PortRecord& page4 = st.Record(2);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(page4.StepCode, step::kDownloadWdMpisp);
  EXPECT_EQ(page4.FailClass, failclass::kWdMpispFunctionTest) << Why(st, page4, 2);
  EXPECT_EQ(page4.FailDetail, libop::kNvmePassthrough);
  EXPECT_EQ(page4.LibStatus[0], 0x80);
  EXPECT_EQ(page4.LibStatus[1], 0x01);
  EXPECT_EQ(pageDumps(2), (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
