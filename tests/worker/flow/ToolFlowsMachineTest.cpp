// The single-purpose flows on the simulated station, on drives their own firmware produced:
// the serial-number changer, the firmware update through the standard commands, clear
// SMART, the system-block dump and erase (controller commands and pretest library) and the
// SPI download through the pretest library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/SnIndicator.h"
#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "firmware/MpInfoBlock.h"
#include "foundation/FileUtils.h"
#include "platform/os/Paths.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/FlashAddressing.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortDump.h"
#include "worker/ProductionFlow.h"
#include "worker/flow/FlowProbe.h"
#include "worker/flow/FlowStation.h"

namespace fs = std::filesystem;
using flowtest::FlowStation;
using flowtest::StationIni;

namespace {

using flowtest::ResultText;
using flowtest::RunMode;
using flowtest::Text;

struct Identity {
  std::string serial, model, revision;
};
Identity IdentityOf(QN4817LV& dev) {
  uint8_t id[4096] = {};
  if (dev.Identify(id, 0, true) != 1) return {};
  auto field = [&](size_t at, size_t n) {
    std::string s(reinterpret_cast<char*>(id + at), n);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  return {field(4, 20), field(24, 40), field(64, 8)};
}

// The settings read, the machine up (the pretest library loaded when `library`), and the
// given ports produced by their own firmware. The ports' later runs are prepared anew.
void Produce(FlowStation& st, const std::vector<int>& ports, bool library,
             void (*tweak)(FlowStation&) = nullptr) {
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  SystemIni.EnableFWPretest = library ? 0 : 1;
  ASSERT_TRUE(st.Bring()) << st.Error();
  SystemIni.EnableFWPretest = 1;
  ASSERT_TRUE(st.Export()) << st.Error();  // with the second MPISP stage
  for (int p : ports) ASSERT_TRUE(st.Prepare(p)) << st.Error();
  if (tweak) tweak(st);
  const std::vector<uint8_t> results = st.RunAll(ports);
  for (size_t i = 0; i < ports.size(); ++i) ASSERT_EQ(results[i], 1) << ResultText(st.Record(ports[i]));
}

void SetRow(int port, const char* serial, const char* model) {
  std::memset(&SnIndicatorTable[port], 0, sizeof SnIndicatorTable[port]);
  // Fixed fields: a 20-character serial fills its field without a terminator.
  std::memcpy(SnIndicatorTable[port].serial, serial, std::min<size_t>(std::strlen(serial), 20));
  std::memcpy(SnIndicatorTable[port].model, model, std::min<size_t>(std::strlen(model), 40));
}

std::vector<uint8_t> MpInfoOf(QN4817LV& dev) {
  std::vector<uint8_t> b(kMpInfoBlockSize);
  return dev.ReadMpInfo(b.data(), uint32_t(b.size())) == 0 ? b : std::vector<uint8_t>();
}
std::string MpText(const std::vector<uint8_t>& b, const MpInfoField& f) {
  return b.size() >= f.end() ? Text(reinterpret_cast<const char*>(b.data() + f.offset), f.length) : "";
}

TEST(ToolFlowsMachine, TheSerialNumberChangerRewritesTheIdentity) {
  // 0 a new serial and model; 1 a block whose size field reads 0700; 2 a DEFAULT row; 3 no
  // model; 4 a drive in the ROM; 5 a failed drive-information read; 6 run-time drive
  // information without the table; 7 no table under the MPISP firmware either.
  FlowStation st(StationIni("0-7", "\n[Slot5]\nFault1 = vendor:C2/87 status=7/C1 after=2 times=1\n"
                                   "\n[Slot6]\nVendor.IspDriveInfo = NoTable\n"
                                   "\n[Slot7]\nFault1 = vendor:C2/87 status=0/0 after=3 times=2\n"));
  const std::vector<int> produced = {0, 1, 2, 3, 5, 6, 7};
  Produce(st, produced, true, [](FlowStation& s) {
    std::memcpy(s.Record(1).MpInfo.Bytes + mpinfo::kCore0LengthKb.offset, "0700", 4);
  });
  std::vector<Identity> before(8);
  std::vector<std::vector<uint8_t>> blocks(8);
  for (int p : produced) {
    before[size_t(p)] = IdentityOf(st.Device(p));
    blocks[size_t(p)] = MpInfoOf(st.Device(p));
  }

  SystemIni.EnableFWPretest = 0;
  SystemIni.ENSNINDICATOR = 1;
  SetRow(0, "NEWSN000000000000000", "NEW MODEL ZERO");
  SetRow(1, "NEWSN000000000000001", "NEW MODEL ONE");
  SetRow(2, "DEFAULT0001", "NEVER WRITTEN");
  SetRow(3, "NEWSN000000000000003", "");
  SetRow(4, "NEWSN000000000000004", "ROM");
  SetRow(5, "NEWSN000000000000005", "NEW MODEL FIVE");
  SetRow(6, "NEWSN000000000000006", "NEW MODEL SIX");
  SetRow(7, "NEWSN000000000000007", "NEW MODEL SEVEN");
  std::vector<int> all;
  for (int p = 0; p < 8; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    ASSERT_EQ(ChooseFlow(st.Record(p), SystemIni), WorkerFlow::SnChanger);
    all.push_back(p);
  }
  const std::vector<uint8_t> results = st.RunAll(all);
  SystemIni.ENSNINDICATOR = 0;
  std::memset(SnIndicatorTable, 0, sizeof SnIndicatorTable);
  EXPECT_EQ(results, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 1, 0}));

  // New identity in Identify and in both copies of the block; the panel's label.
  EXPECT_EQ(ResultText(st.Record(0)), "SN=NEWSN000000000000000,ModelName=NEW MODEL ZERO, set accomplished");
  Identity now = IdentityOf(st.Device(0));
  EXPECT_EQ(now.serial, "NEWSN000000000000000");
  EXPECT_EQ(now.model, "NEW MODEL ZERO");
  EXPECT_EQ(now.revision, before[0].revision);
  std::vector<uint8_t> b = MpInfoOf(st.Device(0));
  EXPECT_EQ(MpText(b, mpinfo::kSerialNumber), "NEWSN000000000000000");
  EXPECT_EQ(MpText(b, mpinfo::kModelName), "NEW MODEL ZERO");
  EXPECT_EQ(MpText(b, mpinfo::kCidSerialNumber), "NEWSN000000000000000");
  EXPECT_EQ(st.LabelsOf(0).info, "[Port1]FW Rev:" + now.revision + "\rMN:" + now.model + std::string(40 - now.model.size(), ' ') +
                                     "\rSN:NEWSN000000000000000");
  EXPECT_EQ(Text(st.Record(0).SerialNumber, 20), "NEWSN000000000000000") << "the port's files carry the new number";
  EXPECT_EQ(st.Record(0).Report.FinalResult, kStepPass);

  // 0700: no change command (the parameter page keeps its serial), the MP-info page changes.
  b = MpInfoOf(st.Device(1));
  EXPECT_EQ(MpText(b, mpinfo::kSerialNumber), "NEWSN000000000000001");
  EXPECT_EQ(MpText(b, mpinfo::kCidSerialNumber), MpText(blocks[1], mpinfo::kCidSerialNumber));
  EXPECT_EQ(IdentityOf(st.Device(1)).serial, "NEWSN000000000000001");

  // DEFAULT: nothing changes.
  EXPECT_EQ(ResultText(st.Record(2)), "sn is default, no change anything");
  EXPECT_EQ(IdentityOf(st.Device(2)).serial, before[2].serial);
  EXPECT_EQ(MpInfoOf(st.Device(2)), blocks[2]);

  // No model: the serial changes, the model stays.
  now = IdentityOf(st.Device(3));
  EXPECT_EQ(now.serial, "NEWSN000000000000003");
  EXPECT_EQ(now.model, before[3].model);
  EXPECT_EQ(MpText(MpInfoOf(st.Device(3)), mpinfo::kModelName), MpText(blocks[3], mpinfo::kModelName));

  EXPECT_EQ(ResultText(st.Record(4)), "SN Changer have to device start from ISP mode!");
  EXPECT_EQ(RunMode(st.Device(4)), kRunModeRom);

  // The failed read: the change command still went, then the flow stopped in ISP mode.
  EXPECT_EQ(ResultText(st.Record(5)), "Read DriveInfo fail!");
  EXPECT_EQ(RunMode(st.Device(5)), kRunModeIsp);
  EXPECT_EQ(IdentityOf(st.Device(5)).serial, "NEWSN000000000000005");
  EXPECT_EQ(st.Record(5).Report.FinalResult, kStepFail);

  // The table comes from the MPISP firmware, not from the run-time firmware's information.
  EXPECT_EQ(IdentityOf(st.Device(6)).serial, "NEWSN000000000000006") << ResultText(st.Record(6));

  // Without a table nothing is erased: the block is the produced one.
  EXPECT_EQ(ResultText(st.Record(7)), "!!write mpinfo fail!!");
  EXPECT_EQ(RunMode(st.Device(7)), kRunModeMpisp);
  b = MpInfoOf(st.Device(7));
  EXPECT_EQ(MpText(b, mpinfo::kSerialNumber), MpText(blocks[7], mpinfo::kSerialNumber));
}

TEST(ToolFlowsMachine, FirmwareUpdateThroughTheStandardCommands) {
  // 0 the update; 1 a RAM read that fails; 2 a third piece refused; 3 a file too short, then
  // none: the port's prepared ISP package goes.
  FlowStation st(StationIni("0-3", "\n[Slot1]\nFault1 = vendor:C2/52 status=7/C1 times=1\n"
                                   "\n[Slot2]\nFault1 = admin:11 status=0/6 after=2 times=1\n"));
  Produce(st, {0, 1, 2, 3}, true);
  SystemIni.EnableFWPretest = 0;
  const std::string patch = st.ProgramPath("File For Linux Tool/MicroCodePatch.bin");
  fs::remove(patch);
  for (int p = 0; p < 4; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    st.Record(p).FfuRun = 1;
    ASSERT_EQ(ChooseFlow(st.Record(p), SystemIni), WorkerFlow::FirmwareUpdate);
  }
  const std::string old = IdentityOf(st.Device(3)).revision;
  std::ofstream(patch, std::ios::binary).write("short", 5);
  EXPECT_EQ(st.Run(3), 0);
  EXPECT_EQ(ResultText(st.Record(3)), "FFU image file too short");
  EXPECT_EQ(IdentityOf(st.Device(3)).revision, old);
  fs::remove(patch);
  EXPECT_EQ(st.Run(3), 1);
  EXPECT_EQ(ResultText(st.Record(3)), "FFU Pass");
  EXPECT_EQ(IdentityOf(st.Device(3)).revision, old) << "the package it was produced with";

  // The update: the installed package with a new revision in its parameter page.
  const uint32_t length = uint32_t(FwImageSizes[kFwCore0] + FwImageSizes[kFwCore1]);
  std::vector<uint8_t> image(length);
  ASSERT_EQ(ReadFileToBuffer(ExeFolder() + "File For Linux Tool\\4817LV_ISP_Package.bin", image.data(), length),
            int32_t(length));
  std::memcpy(image.data() + length - 0x10000, st.Record(0).MpInfo.Bytes, kCidPageSize);
  std::memcpy(image.data() + length - 0x10000 + 8, "FFU2R200", 8);
  ASSERT_TRUE(SealMpispImage(image.data(), image.size()));
  std::ofstream(patch, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(length));

  const std::vector<uint8_t> results = st.RunAll({0, 1, 2});
  EXPECT_EQ(results, (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(ResultText(st.Record(0)), "FFU Pass");
  EXPECT_EQ(IdentityOf(st.Device(0)).revision, "FFU2R200");
  st.Device(0).ResetCpu(0);  // a restart boots what was committed
  EXPECT_EQ(IdentityOf(st.Device(0)).revision, "FFU2R200");
  EXPECT_EQ(ResultText(st.Record(1)), "Patch RAM 0x20058 fail(Read RAM)");
  // The RAM read failed before any write: the patch is not there.
  uint8_t ram[512] = {};
  ASSERT_EQ(st.Device(1).ReadRam(ram, sizeof ram, 0x20000), 0);
  EXPECT_EQ(ram[0x59], 0);
  EXPECT_EQ(ResultText(st.Record(2)), "Download FW Image Fail");
  EXPECT_EQ(IdentityOf(st.Device(2)).revision, IdentityOf(st.Device(3)).revision);
  for (int p = 1; p < 3; ++p) EXPECT_EQ(st.Record(p).Report.FinalResult, kStepFail) << p;

  // A commit of an image that fails the drive's check is refused.
  InitZyrDiskThread w(true);
  SetThreadPort(&w, &st.Record(3));
  std::memset(st.Record(3).IspImage.Writable(), 0x5A, 0x8000);
  EXPECT_TRUE(DownloadFwImagePieces(w, 0x8000)) << "two pieces of 0x4000";
  EXPECT_FALSE(ActivateFirmware(w));
  EXPECT_EQ(IdentityOf(st.Device(3)).revision, old);
}

TEST(ToolFlowsMachine, ClearSmartChecksTheFirmwaresVersion) {
  FlowStation st(StationIni("0-4", "\n[Slot0]\nVendor.IspVersion = Q1026\n\n[Slot1]\nVendor.IspVersion = Q1027\n"
                                   "\n[Slot2]\nVendor.IspVersion = X1000\n\n[Slot3]\nVendor.IspVersion = QABCD\n"));
  Produce(st, {0, 1, 2, 3}, true);
  SystemIni.EnableFWPretest = 0;
  std::vector<int> all;
  for (int p = 0; p < 5; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    st.Record(p).DoClearSmart = 1;
    all.push_back(p);
  }
  const std::vector<uint8_t> results = st.RunAll(all);
  EXPECT_EQ(results, (std::vector<uint8_t>{0, 1, 1, 0, 0}));
  EXPECT_EQ(ResultText(st.Record(0)), "Clear Smart Fail(70)/(2F)FW Not Support");
  EXPECT_EQ(ResultText(st.Record(3)), "Clear Smart Fail(70)/(2F)FW Not Support");
  EXPECT_EQ(st.Record(4).FailClass, failclass::kNotIspMode) << "a drive in the ROM";
  for (int p : {1, 2}) {
    EXPECT_EQ(st.Record(p).FailClass, 0) << p;
    EXPECT_EQ(st.Record(p).Report.FinalResult, kStepPass) << p;
  }
}

TEST(ToolFlowsMachine, SystemBlockDumpAndEraseOverTheControllersCommands) {
  // 0, 1 produced; 2 in the ROM; 3 without a table in its run-time information; 4 whose
  // erase does not take.
  FlowStation st(StationIni("0-4", "\n[Slot3]\nVendor.IspDriveInfo = NoTable\n"
                                   "\n[Slot4]\nFault1 = vendor:C0/03 status=0/0\n"));
  Produce(st, {0, 1, 3, 4}, false);
  for (int p = 0; p < 5; ++p) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    st.Record(p).DoDumpSysBlock = 1;
  }
  ASSERT_EQ(ChooseFlow(st.Record(0), SystemIni), WorkerFlow::DumpSysBlockByController);
  EXPECT_EQ(st.RunAll({0, 2, 3}), (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(ResultText(st.Record(0)), "Dump system block complete......");
  EXPECT_EQ(RunMode(st.Device(0)), kRunModeIsp);
  // The ROM gives no MP-info block: the dump ends there, before its ROM-mode check.
  EXPECT_EQ(ResultText(st.Record(2)), "Dump System block Read MPInfo fail!");
  EXPECT_EQ(ResultText(st.Record(3)), "Can't dump System block without parameter table");
  EXPECT_EQ(RunMode(st.Device(3)), kRunModeIsp) << "normal reset out of the MPISP";
  const fs::path dump = fs::path(plat::ResolvePath(PortDumpFolder)) / "Port0_DumpSysInfoBlock_FWPtest.bin";
  ASSERT_TRUE(fs::exists(dump));
  std::ifstream in(dump, std::ios::binary);
  std::vector<char> head(15);
  in.read(head.data(), 15);
  EXPECT_EQ(std::string(head.data(), 15), "QN4817INFOBLOCK") << "the information block's pages";

  flowtest::PanelLog panel;
  for (int p : {0, 1, 3, 4}) {
    ASSERT_TRUE(st.Prepare(p)) << st.Error();
    st.Record(p).DoEraseSysBlock = 1;
  }
  st.Record(3).Panel = &panel;
  ASSERT_EQ(ChooseFlow(st.Record(0), SystemIni), WorkerFlow::EraseSysBlockByController);
  EXPECT_EQ(st.RunAll({0, 3, 4}), (std::vector<uint8_t>{1, 1, 0}));
  st.Record(3).Panel = nullptr;
  EXPECT_EQ(ResultText(st.Record(0)), "Erase system block complete......");
  EXPECT_EQ(RunMode(st.Device(0)), kRunModeRom);
  // Without a table: 20 blocks of 4 units, progress after every third erase from 50.
  const std::vector<int> percents = panel.Percents("Erase System Block....");
  ASSERT_EQ(percents.size(), 1u + 80 / 3);
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_EQ(percents[i], 50 + int(i) - 1);
  EXPECT_EQ(ResultText(st.Record(4)), "Erase System block unsuccess......");
  EXPECT_EQ(st.Record(4).Report.FinalResult, kStepFail);

  // The erased drive is produced again.
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  EXPECT_EQ(st.Run(0), 1) << ResultText(st.Record(0));
}

TEST(ToolFlowsMachine, TheDumpLeavesABlockThatHoldsNoInformationBlock) {
  FlowStation st(StationIni("0"));
  Produce(st, {0}, false);
  // The first candidate block rewritten under the MPISP firmware: its page 2 marks the block
  // as holding no information block.
  QN4817LV& dev = st.Device(0);
  PortRecord& r = st.Record(0);
  InitZyrDiskThread w(true);
  SetThreadPort(&w, &r);
  dev.ResetCpu(1);
  ASSERT_TRUE(DownloadMpispPackets(w, r.Mpisp, r.MpispSize));
  std::vector<uint8_t> table(2048);
  ASSERT_EQ(dev.ReadDriveInfo(table.data(), 2048), 0);
  FlashBlockAddress a;
  ASSERT_TRUE(BlockToAddress(table[paramtable::kSystemBlockIndices], table.data(), &a));
  const uint32_t sectors = table[67];
  ASSERT_EQ(dev.EraseBlock(uint16_t(a.block), uint8_t(a.f), 0, 0x84), 0);
  std::vector<uint8_t> page((sectors + 1) * 512, 0);
  std::memcpy(page.data(), "ABANDONED BLOCK", 15);
  for (uint16_t p = 0; p < 8; ++p) {
    page[sectors * 512] = 0xE1;
    page[sectors * 512 + 32] = p == 2 ? 1 : 0;
    ASSERT_EQ(dev.WriteFlashPage(page.data(), uint32_t(page.size()), uint16_t(a.block), p, uint8_t(a.d), 0,
                                 uint8_t(a.f), uint8_t(a.g), uint8_t(a.h), 0xC5),
              1);
  }
  dev.ResetCpu(0);
  ASSERT_EQ(RunMode(dev), kRunModeIsp);

  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  r.DoDumpSysBlock = 1;
  EXPECT_EQ(st.Run(0), 1) << ResultText(r);
  // The dump is the next candidate's, read from its first page.
  std::ifstream in(fs::path(plat::ResolvePath(PortDumpFolder)) / "Port0_DumpSysInfoBlock_FWPtest.bin", std::ios::binary);
  std::vector<char> head(15);
  in.read(head.data(), 15);
  EXPECT_EQ(std::string(head.data(), 15), "QN4817INFOBLOCK");
}

TEST(ToolFlowsMachine, EraseAndSpiDownloadThroughThePretestLibrary) {
  FlowStation st(StationIni("0-3", "\n[Slot1]\nFault1 = vendor:C0/03 status=0/0\n"
                                   "\n[Slot3]\nFault1 = lib:ZyrDataOutVendorCmdProgSpiRom status=00/05\n"));
  Produce(st, {0, 1}, true);
  SystemIni.EnableFWPretest = 0;
  for (int p = 0; p < 4; ++p) ASSERT_TRUE(st.Prepare(p)) << st.Error();
  st.Record(0).DoEraseSysBlock = st.Record(1).DoEraseSysBlock = 1;
  st.Record(2).DownloadSPI = st.Record(3).DownloadSPI = 1;
  ASSERT_EQ(ChooseFlow(st.Record(0), SystemIni), WorkerFlow::EraseSysBlockByLibrary);
  ASSERT_EQ(ChooseFlow(st.Record(2), SystemIni), WorkerFlow::SpiByLibrary);
  EXPECT_EQ(st.RunAll({0, 1, 2, 3}), (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(RunMode(st.Device(0)), kRunModeRom);
  EXPECT_EQ(st.Record(0).Report.FinalResult, kStepPass);
  // Still booting after the erase: the run mode is not the ROM's.
  EXPECT_EQ(st.Record(1).FailClass, failclass::kCheckRunMode);
  EXPECT_EQ(st.Record(1).FailDetail, libop::kCheckRunMode);
  EXPECT_EQ(ResultText(st.Record(1)), FailureResultText(st.Record(1)));
  EXPECT_EQ(ResultText(st.Record(2)), "Download SPI Pass");
  // A failed programming keeps no class, yet reads as the failure it is.
  EXPECT_EQ(ResultText(st.Record(3)), "Download SPI Fail");
  EXPECT_EQ(st.Record(3).FailClass, 0);
  EXPECT_EQ(st.Record(3).FailDetail, libop::kProgramSpi);
  EXPECT_EQ(st.Record(3).LibStatus[1], 5);
  EXPECT_EQ(st.Record(3).Report.FinalResult, kStepFail);
  EXPECT_EQ(st.Record(3).StepCode, step::kDownloadMpisp);
}

}  // namespace
