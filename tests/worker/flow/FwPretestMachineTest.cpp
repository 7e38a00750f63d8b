// The firmware-side pretest flow on the simulated station, no pretest library: a blank drive
// produced by its own firmware, a fault injected at every step with the text it leaves, the
// firmware's error code, the A1/A2 choice, the ISP progress, the eFuse and reset rules; and
// the SPI ROM download over the controller's commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"
#include "worker/PostChecks.h"
#include "worker/flow/FlowStation.h"
#include "worker/flow/FlowProbe.h"

using flowtest::FlowStation;
using flowtest::StationIni;

namespace {

using flowtest::ResultText;
using flowtest::RunMode;
using flowtest::Text;

// A station in the firmware-side pretest mode with the given slots.
bool FwStation(FlowStation& st) {
  if (!st.ReadSettings()) return false;
  SystemIni.EnableFWPretest = 1;
  return st.Bring();
}

TEST(FwPretestMachine, ABlankDriveIsProducedByItsOwnFirmware) {
  FlowStation st(StationIni("0"));
  ASSERT_TRUE(FwStation(st)) << st.Error();
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  PortRecord& r = st.Record(0);
  ASSERT_EQ(ChooseFlow(r, SystemIni), WorkerFlow::FirmwarePretest);
  const uint8_t result = st.Run(0);
  ASSERT_EQ(result, 1) << ResultText(r);
  EXPECT_EQ(ResultText(r).rfind("Pass! Firmware : " + Text(r.IspFwRevision, 8) + " , Pretest Total FBlock Bad:", 0), 0u)
      << ResultText(r);
  EXPECT_EQ(r.Report.FinalResult, kStepPass);
  EXPECT_EQ(r.FailClass, 0);
  for (uint8_t* p : r.WorkBuffers) EXPECT_EQ(p, nullptr);

  QN4817LV& dev = st.Device(0);
  EXPECT_EQ(RunMode(dev), kRunModeIsp);
  uint8_t identify[4096] = {};
  ASSERT_EQ(dev.Identify(identify, 0, true), 1);
  EXPECT_EQ(Text(reinterpret_cast<char*>(identify + 4), 20), Text(r.SerialNumber, 20));
  EXPECT_EQ(Text(reinterpret_cast<char*>(identify + 64), 8), Text(r.FwRevision, 8));
  std::vector<uint8_t> mp(8192);
  ASSERT_EQ(dev.ReadMpInfo(mp.data(), 8192), 0);
  EXPECT_EQ(std::memcmp(mp.data(), r.MpInfo.Bytes, 8192), 0);
}

// One injected fault and the text it ends the flow with.
struct FwFault {
  const char* name;
  const char* slot;  // lines of the slot's section
  void (*tweak)(PortRecord&);
  uint8_t step;
  const char* text;
};

void EfuseOn(PortRecord& r) {
  r.DownloadEfuseKeyOption = 1;
  r.ProgramEfuseKeyOption = 1;
}
void PsidOn(PortRecord& r) {
  r.PsidSetOption = 1;
  std::memcpy(r.Psid, "0123456789ABCDEF0123456789ABCDEF", 32);
}
void FlagOn(PortRecord& r) { r.ProgramProductionKeyOption = 1; }
void QcOn(PortRecord& r) { r.DoQC = 1; }
void NoMpisp2(PortRecord& r) { r.Mpisp2Size = 0; }

const FwFault kFwFaults[] = {
    {"DriveInfo", "Fault1 = vendor:C2/87 status=7/C1 times=1", nullptr, step::kForceRom, "Read DriveInfo fail!"},
    {"NoIspAfterReset", "Fault1 = vendor:C0/01 status=0/0", nullptr, step::kIspMode, "set ISP mode fail!"},
    {"Mpisp", "Fault1 = vendor:C1/88 status=7/C1", nullptr, step::kDownloadMpisp, "Set MPISP mode fail"},
    {"Mpisp2", "", NoMpisp2, step::kDownloadMpisp, "Write MPISP2 fail"},
    {"DriveSetting", "Fault1 = vendor:C1/80 status=7/C1 after=1", nullptr, step::kDownloadMpisp,
     "Write Driving setting table fail"},
    {"PretestCommand", "Fault1 = vendor:C2/90 status=7/C1", nullptr, step::kPretest, "Do pre-test command fail"},
    {"BootIsp", "Fault1 = vendor:C1/95 status=7/C1", nullptr, step::kDownloadIsp, "Download BootISP_A1 fail"},
    {"IspPacket", "Fault1 = vendor:C1/96 status=7/C1 after=3", nullptr, step::kDownloadIsp, "Download ISP fail(0000)"},
    {"MpInfo", "Fault1 = vendor:C1/97 status=7/C1", nullptr, step::kWriteMpInfo, "Write MPInfo fail"},
    {"IndexBlock", "Fault1 = vendor:C0/04 status=7/C1", nullptr, step::kWriteInfoBlock, "Write Index block fail"},
    {"EfuseProgram", "Fault1 = vendor:C0/0C status=7/C1", EfuseOn, step::kWriteEfuse, "Program eFuse Key fail"},
    {"ResetIntoIsp", "Fault1 = vendor:C0/01 status=7/C1", nullptr, step::kResetCpu, "set ISP mode fail!"},
    {"PsidMsid", "Fault1 = vendor:C1/CC status=7/C1", PsidOn, step::kSetPsidMsid, "set PSID/MSID fail!"},
    {"ProductionFlag", "Fault1 = vendor:C0/07 status=7/C1", FlagOn, step::kProductionFlag,
     "Program production flag fail!"},
    {"QcWithoutService", "", QcOn, step::kQc, "QC not available"},
};

void RunFwFaults(size_t first, size_t count) {
  std::string extra, populated;
  for (size_t i = 0; i < count; ++i) {
    extra += "\n[Slot" + std::to_string(i) + "]\n" + kFwFaults[first + i].slot + "\n";
    populated += (i ? "," : "") + std::to_string(i);
  }
  FlowStation st(StationIni(populated, extra));
  ASSERT_TRUE(FwStation(st)) << st.Error();
  std::vector<int> ports;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(st.Prepare(int(i))) << st.Error();
    if (kFwFaults[first + i].tweak) kFwFaults[first + i].tweak(st.Record(int(i)));
    ports.push_back(int(i));
  }
  const std::vector<uint8_t> results = st.RunAll(ports);
  for (size_t i = 0; i < count; ++i) {
    const FwFault& c = kFwFaults[first + i];
    const PortRecord& r = st.Record(int(i));
    SCOPED_TRACE(c.name);
    EXPECT_EQ(results[i], 0);
    EXPECT_EQ(ResultText(r), c.text);
    EXPECT_EQ(r.StepCode, c.step) << ResultText(r);
    // What the end of the run reads: a failure, never a pass.
    EXPECT_EQ(r.Report.FinalResult, kStepFail);
    for (uint8_t* p : r.WorkBuffers) EXPECT_EQ(p, nullptr);
  }
}

TEST(FwPretestMachine, EveryStepFailsWithItsText) { RunFwFaults(0, 12); }
TEST(FwPretestMachine, EveryPostProductionStepFailsWithItsText) { RunFwFaults(12, std::size(kFwFaults) - 12); }

TEST(FwPretestMachine, TheFirmwaresErrorCodesAndTheBootChoice) {
  // 0x1234 in the status sector after the pretest; drives whose ROM revision is 0239 and
  // 0240; a drive already running its firmware; a drive missing its device object.
  FlowStation st(StationIni("0,1,2,3", "\n[Slot1]\nVendor.DriveKind = A2\n"
                                       "\n[Slot2]\nFault1 = vendor:C0/01 status=0/0 after=1\n"));
  ASSERT_TRUE(FwStation(st)) << st.Error();
  for (int p = 0; p < 4; ++p) ASSERT_TRUE(st.Prepare(p)) << st.Error();
  const std::vector<uint8_t> first = st.RunAll({0, 1, 2});
  for (int p = 0; p < 3; ++p) EXPECT_EQ(first[size_t(p)], 1) << ResultText(st.Record(p));
  // The ROM revision chose the boot image: A1 for the 0235 ROM, A2 for the 0240 one.
  EXPECT_EQ(st.Record(0).BootIspSize, FirmwareImages.BootIspA1Length);
  EXPECT_EQ(st.Record(1).BootIspSize, FirmwareImages.BootIspA2Length);

  // Produced drives start in ISP mode: they are forced into the ROM first and pass again;
  // one whose reset into the ROM does not take fails there.
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  ASSERT_TRUE(st.Prepare(2)) << st.Error();
  const std::vector<uint8_t> second = st.RunAll({0, 2});
  EXPECT_EQ(second[0], 1) << ResultText(st.Record(0));
  EXPECT_EQ(second[1], 0);
  EXPECT_EQ(ResultText(st.Record(2)), "Reset to ROM mode fail!");
  EXPECT_EQ(st.Record(2).StepCode, step::kForceRom);

  // No device object: nothing is sent.
  st.Record(3).Device = nullptr;
  EXPECT_EQ(st.Run(3), 0);
  EXPECT_EQ(ResultText(st.Record(3)), "Target disk miss!");
}

TEST(FwPretestMachine, ThePretestsErrorCodeIsShown) {
  // Status byte 17 = 0, byte 18 = 0x34, byte 20 = 0x12 after the pretest.
  FlowStation st(StationIni("0", "\n[Slot0]\nVendor.PretestError = 1234\n"));
  ASSERT_TRUE(FwStation(st)) << st.Error();
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  EXPECT_EQ(st.Run(0), 0);
  EXPECT_EQ(ResultText(st.Record(0)), "Pretest error code:(1234)");
  EXPECT_EQ(st.Record(0).StepCode, step::kPretest);
  EXPECT_EQ(st.Record(0).Report.PretestResult, kStepFail);
}

TEST(FwPretestMachine, TheEfuseKeyIsBurnedOnlyIntoAnInstalledDrive) {
  // Both drives fail their ISP download; the key goes down to both, the irreversible burn
  // to neither. A third drive passes and is burned.
  FlowStation st(StationIni("0,1,2", "\n[Slot0]\nFault1 = vendor:C1/96 status=7/C1\n"
                                     "\n[Slot1]\nFault1 = vendor:C1/95 status=7/C1\n"));
  ASSERT_TRUE(FwStation(st)) << st.Error();
  for (int p = 0; p < 3; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    EfuseOn(st.Record(p));
  }
  const std::vector<uint8_t> results = st.RunAll({0, 1, 2});
  EXPECT_EQ(results, (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(ResultText(st.Record(0)), "Download ISP fail(0000)");
  EXPECT_EQ(ResultText(st.Record(1)), "Download BootISP_A1 fail");
  EXPECT_EQ(st.Record(0).StepCode, step::kDownloadIsp) << "the failing step, not the key download after it";
  // The drives tell what they hold.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(flowtest::DriveFile(st, p, "ctl-efuse.bin").empty(), p < 2) << p;
}

TEST(FwPretestMachine, IspProgressForFortyFivePackets) {
  FlowStation st(StationIni("0"));
  ASSERT_TRUE(FwStation(st)) << st.Error();
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  PortRecord& r = st.Record(0);
  // The drive in MPISP mode, ready for ISP packets.
  QN4817LV& dev = st.Device(0);
  dev.ResetCpu(1);
  InitZyrDiskThread w(true);
  SetThreadPort(&w, &r);
  ASSERT_TRUE(DownloadMpispPackets(w, r.Mpisp, r.MpispSize));
  ASSERT_EQ(RunMode(dev), kRunModeMpisp);
  flowtest::PanelLog panel;
  r.Panel = &panel;
  int code = -1;
  std::vector<uint8_t> image(0x4000 * 45, 0x5A);
  std::memcpy(r.IspImage.Writable(), image.data(), image.size());
  EXPECT_TRUE(DownloadIspPackets(w, r.IspImage, int32_t(image.size()), &code));
  EXPECT_EQ(code, 0);
  // After packet 1, then after every third one: 60, 61, ... 74.
  const std::vector<int> percents = panel.Percents("Download ISP");
  ASSERT_EQ(percents.size(), 15u);
  for (size_t i = 0; i < percents.size(); ++i) EXPECT_EQ(percents[i], 60 + int(i));
  r.Panel = nullptr;
  dev.ResetCpu(0);
}

TEST(FwPretestMachine, QcAndThePsidCheckAfterProduction) {
  // 0 QC passes and the PSID checks out; 1 the PSID session is refused after a passing QC.
  FlowStation st(StationIni("0,1", "\n[Slot1]\nFault1 = admin:82 status=0/6\n"));
  ASSERT_TRUE(FwStation(st)) << st.Error();
  FlowServices services;
  AddPostProductionChecks(services);
  for (int p = 0; p < 2; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    QcOn(st.Record(p));
    PsidOn(st.Record(p));
    std::memcpy(st.Record(p).MsidText, "MSID0123456789AB", 16);
    st.SetServices(p, services);
  }
  const std::vector<uint8_t> results = st.RunAll({0, 1});
  EXPECT_EQ(results[0], 1) << ResultText(st.Record(0));
  EXPECT_EQ(st.Record(0).Report.QcResult, kStepPass);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(ResultText(st.Record(1)), "PSID Validate Fail");
  EXPECT_EQ(st.Record(1).FailClass, failclass::kPsidValidate);
  EXPECT_EQ(st.Record(1).StepCode, step::kQc);
  EXPECT_EQ(st.Record(1).Report.QcResult, kStepFail);
}

// ---- SPI ROM download over the controller's commands ----

TEST(FwPretestMachine, SpiRomDownloadOverTheControllersCommands) {
  FlowStation st(StationIni("0,1,2,3", "\n[Slot3]\nFault1 = vendor:C1/88 status=0/0\n"));
  ASSERT_TRUE(FwStation(st)) << st.Error();
  for (int p = 0; p < 4; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    st.Record(p).DownloadSPI = 1;
    ASSERT_EQ(ChooseFlow(st.Record(p), SystemIni), WorkerFlow::SpiByController);
  }
  // Port 1 starts out in ISP mode: it is reset into the ROM first; port 0 is in the ROM.
  ASSERT_TRUE(st.Prepare(1));
  st.Record(1).DownloadSPI = 0;
  ASSERT_EQ(st.Run(1), 1);
  st.Record(1).DownloadSPI = 1;
  flowtest::PanelLog panels[4];
  for (int p = 0; p < 4; ++p) st.Record(p).Panel = &panels[p];
  st.Record(2).Device = nullptr;  // no flash-ID answer
  const std::vector<uint8_t> results = st.RunAll({0, 1, 2, 3});
  EXPECT_EQ(results, (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(ResultText(st.Record(0)), "Download SPI Pass......");
  EXPECT_FALSE(panels[0].Shown("Reset to ROM mode......")) << "a drive in the ROM skips the reset";
  EXPECT_TRUE(panels[1].Shown("Reset to ROM mode......"));
  EXPECT_EQ(ResultText(st.Record(2)), "Download SPI Read Flash ID fail!");
  // The MPISP never started: the drive stays in the ROM and gets no normal reset.
  EXPECT_EQ(ResultText(st.Record(3)), "Download SPI Set MPISP mode fail");
  EXPECT_EQ(RunMode(st.Device(3)), kRunModeRom);
  EXPECT_EQ(st.Record(3).Report.FinalResult, kStepFail);
  for (int p = 0; p < 4; ++p) st.Record(p).Panel = nullptr;
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(st.Record(p).Report.FinalResult, kStepPass);
    EXPECT_EQ(flowtest::DriveFile(st, p, "ctl-spirom.bin"),
              flowtest::Bytes(st.Record(p).SpiImage, size_t(st.Record(p).SpiImageSize)));
  }
}

}  // namespace
