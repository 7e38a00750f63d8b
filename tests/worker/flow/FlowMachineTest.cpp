// The production flow over the stand-in pretest library on the simulated station: a blank
// drive produced end to end, a fault injected at every step the chain and the installation
// can fail at, a drive with too many bad blocks, a drive with mixed grades, and RDT reports
// that pass, are unfinished, failed or too slow.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/LinuxExport.h"
#include "firmware/MpInfoBlock.h"
#include "pretestlib/Qualbox.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortPrep.h"
#include "worker/RunState.h"
#include "worker/flow/FlowStation.h"

namespace fs = std::filesystem;
using flowtest::FlowStation;
using flowtest::StationIni;

namespace {

// Takes a fixed-width field that may fill all n bytes without a terminator: strnlen stops at the
// first NUL or at n, so a 20-character serial number in a 20-byte field is read whole and nothing
// beyond it is touched.
std::string Text(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }

std::string ResultText(const PortRecord& r) { return Text(r.Report.ResultText, sizeof r.Report.ResultText); }

// A text appended in text mode as the station keeps it: every line feed stored as CR LF.
std::string OnDisk(const std::string& text) {
  // Works character by character: "a\nb" (3 bytes) becomes "a\r\nb" (4 bytes). A carriage return
  // already in the text is copied as it is, so "\r\n" would come out as "\r\r\n".
  std::string disk;
  for (char ch : text) {
    if (ch == '\n') disk += '\r';
    disk += ch;
  }
  return disk;
}

// Preparation works on the run's inputs only and gives back what it decided: the serial
// number each port took and the next one, which Start hands to the next port.
TEST(FlowMachine, PreparationGivesBackTheSerialNumbersItTook) {
  FlowStation st(StationIni("0,1"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  // One set of inputs serves both ports, as in a real Start: port 0's inputs are the base and only
  // the panel entry of port 1 is taken over from its own.
  RunInputs run = st.Inputs(0);
  run.ports[1] = st.Inputs(1).ports[1];
  // The start number ends in 9 so that the first step has to carry: ...09, then ...10, then ...11.
  // The mask has the fixed prefix FK and 18 counting places, 20 characters in all, the width of
  // the serial number field.
  run.mpInfo.snStart = "FK000000000000000009";
  run.mpInfo.snMask = "FK##################";
  // The global is changed after the inputs were taken. The model name check in the loop compares
  // with run.configuration, so it fails if preparation reads the live global instead of its
  // inputs.
  std::snprintf(TestProcedure.ModelName, sizeof TestProcedure.ModelName, "edited after the Start read");
  // One ledger lives through all the calls of this test. It is what lets the repeated number
  // further down be recognised; a fresh ledger per port would have nothing to compare with.
  SerialLedger ledger;
  std::string next = run.mpInfo.snStart;
  for (int port = 0; port < 2; ++port) {
    PortRecord& rec = st.Record(port);
    BindPortRecord(rec, uint32_t(port), nullptr, nullptr, nullptr);
    SetPortOptionFlags(rec, run);
    // Chains the ports: the number handed back for port 0 becomes the start number of port 1.
    // Without this line both would ask for ...09 and the second would be a duplicate.
    run.mpInfo.snStart = next;
    const PortPreparation prep = InitPortParameters(rec, run, ledger);
    ASSERT_EQ(prep.result, kMpInfoReady) << (st.Boxes().empty() ? "" : st.Boxes().back());
    EXPECT_EQ(prep.serialNumber, port == 0 ? "FK000000000000000009" : "FK000000000000000010");
    EXPECT_EQ(prep.serialNumber, Text(rec.SerialNumber, 20));
    EXPECT_EQ(Text(rec.ModelName, sizeof rec.ModelName), Text(run.configuration.ModelName, sizeof run.configuration.ModelName));
    next = prep.nextSnStart;
  }
  EXPECT_EQ(next, "FK000000000000000011");

  // The same start serial number again within the Start: refused for the whole Start.
  run.mpInfo.snStart = "FK000000000000000010";
  // Number ...10 went to port 1 in the loop and the ledger still holds it. The result is the one
  // that stops the whole Start, and the serial number comes back empty so that no caller can take
  // a refused number for a granted one.
  const PortPreparation again = InitPortParameters(st.Record(0), run, ledger);
  EXPECT_EQ(again.result, kMpInfoStopStart);
  EXPECT_EQ(again.serialNumber, "");

  // The rule that keeps the drive's own serial number takes it from the port's label.
  run.configuration.SNRULE = 2;
  // The caption holds several fields separated by carriage returns; the serial number is the part
  // after "SN:". The start number is still the ...10 refused above, which does no harm here
  // because this rule does not draw from the count.
  run.ports[1].labelCaption = "[Port2]FW Rev:SIM10000\rMN:QN4817LV\rSN:OWN0000000000000042";
  const PortPreparation own = InitPortParameters(st.Record(1), run, ledger);
  ASSERT_EQ(own.result, kMpInfoReady);
  EXPECT_EQ(own.serialNumber, "OWN0000000000000042");
  EXPECT_EQ(own.nextSnStart, run.mpInfo.snStart) << "not counted";
}

// The ports of a run read one copy of the images; the run-time firmware, whose CID page
// carries the drive's own serial number, is each port's own, and each drive gets its own.
TEST(FlowMachine, PortsShareTheRunsImagesAndOwnOnlyTheOnesTheyChange) {
  FlowStation st(StationIni("0,1"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  // One shared copy is made before either port is prepared and handed to both through the inputs.
  // The pointer comparisons below depend on both ports getting this same object.
  const std::shared_ptr<const SharedFirmware> shared = ShareFirmware(FirmwareImages);
  const char* serials[2] = {"FK000000000000000021", "FK000000000000000042"};
  for (int port = 0; port < 2; ++port) {
    // The serial number is captured by value, so the edit does not depend on the loop variable.
    // The shared images are captured by reference, which holds because they outlive the loop.
    st.EditInputs([&shared, serial = serials[port]](RunInputs& run) {
      run.mpInfo.firmware = shared;
      run.mpInfo.snStart = serial;
      run.mpInfo.snMask = "FK##################";
    });
    ASSERT_TRUE(st.Prepare(port)) << st.Error();
  }
  const PortRecord& a = st.Record(0);
  const PortRecord& b = st.Record(1);
  // Compares addresses, not contents: a port with a private copy of identical bytes must fail
  // here, since the point is that memory is not duplicated per port.
  auto sharedByBoth = [&](const auto& ia, const auto& ib, const SharedImage& image, const char* name) {
    EXPECT_EQ(ia.SharedBytes(), image.bytes.get()) << name;
    EXPECT_EQ(ib.SharedBytes(), image.bytes.get()) << name;
  };
  // Called before and after the run, to show that the flow itself does not make a port copy these
  // four images. MPISP is left out because sealing may change it during the run; it is checked
  // separately.
  auto unchanged = [&] {
    sharedByBoth(a.BootIspImageA1, b.BootIspImageA1, shared->bootIspA1, "BootISP A1");
    sharedByBoth(a.BootIspImageA2, b.BootIspImageA2, shared->bootIspA2, "BootISP A2");
    sharedByBoth(a.Mpisp2, b.Mpisp2, shared->mpisp2, "MPISP2");
    sharedByBoth(a.SpiImage, b.SpiImage, shared->spiImage, "SPI");
  };
  unchanged();
  sharedByBoth(a.Mpisp, b.Mpisp, shared->mpisp, "MPISP");

  // The run-time firmware: the shared bytes with the port's CID page, and nothing else changed.
  const FirmwareImageSet& set = FirmwareImages;
  const size_t length = size_t(set.IspPackageLength);
  // Core 1 comes first in the package and core 0 follows it, so the sum of both sizes is the end
  // of core 0; the CID page lies a fixed distance back from there.
  const size_t cid = size_t(FwImageSizes[kFwCore1]) + size_t(FwImageSizes[kFwCore0]) - kCidPageFromCore0End;
  // Must stop the test when it fails: the last comparison below uses length - cid - kPageSize,
  // which is unsigned and would wrap to a huge size if the page reached past the package.
  ASSERT_LE(cid + kPageSize, length);
  const uint8_t* base = shared->ispPackage.bytes.get();
  EXPECT_EQ(std::memcmp(base, set.IspPackage, length), 0) << "the run's copy is the set's";
  // Three comparisons cover the whole package: the page itself against the port's own MP-info
  // block, then everything before it and everything after it against the shared bytes.
  for (const PortRecord* r : {&a, &b}) {
    EXPECT_TRUE(r->IspImage.Owned());
    EXPECT_EQ(std::memcmp(r->IspImage.data() + cid, r->MpInfo.CidPage(), kPageSize), 0);
    EXPECT_EQ(std::memcmp(r->IspImage.data(), base, cid), 0);
    EXPECT_EQ(std::memcmp(r->IspImage.data() + cid + kPageSize, base + cid + kPageSize, length - cid - kPageSize), 0);
  }
  // The two ports were given different serial numbers, so equal pages would mean that one port
  // carries the other's identity.
  EXPECT_NE(std::memcmp(a.IspImage.data() + cid, b.IspImage.data() + cid, kPageSize), 0);

  EXPECT_EQ(st.RunAll({0, 1}), (std::vector<uint8_t>{1, 1})) << ResultText(a) << " / " << ResultText(b);
  unchanged();
  // Two outcomes are right. If the shared MPISP already has a matching digest, nothing needs
  // changing and both ports go on sharing it; otherwise the ports no longer have to share, but the
  // sealed contents must still be the same.
  if (CheckImageDigest(shared->mpisp.bytes.get(), kMpispCapacity) == ImageDigest::Matches)
    sharedByBoth(a.Mpisp, b.Mpisp, shared->mpisp, "MPISP sealed already");
  else
    EXPECT_EQ(std::memcmp(a.Mpisp.data(), b.Mpisp.data(), kMpispCapacity), 0) << "both sealed alike";
  for (int port = 0; port < 2; ++port) {
    // Reads back from the drives after both ran at the same time, to prove that the identities did
    // not cross over. In the NVMe Identify Controller data the serial number is the 20 bytes from
    // offset 4.
    uint8_t identify[4096] = {};
    ASSERT_EQ(st.Device(port).Identify(identify, 0, true), 1);
    EXPECT_EQ(Text(reinterpret_cast<char*>(identify + 4), 20), serials[port]);
    std::vector<uint8_t> mpInfo(kMpInfoBlockSize);
    ASSERT_EQ(st.Device(port).ReadMpInfo(mpInfo.data(), uint32_t(mpInfo.size())), 0);
    EXPECT_EQ(std::memcmp(mpInfo.data(), st.Record(port).MpInfo.Bytes, kMpInfoBlockSize), 0) << port;
  }
}

TEST(FlowMachine, ABlankDriveIsProducedEndToEnd) {
  FlowStation st(StationIni("0"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  // The result is kept and asserted with the step and the failure class in the message, since the
  // record says where a failed run stopped. The checks below make sense only for a drive that was
  // produced.
  const uint8_t result = st.Run(0);
  const PortRecord& r = st.Record(0);
  ASSERT_EQ(result, 1) << ResultText(r) << " step " << int(r.StepCode) << " class " << int(r.FailClass);
  EXPECT_EQ(r.FailClass, 0);
  EXPECT_EQ(ResultText(r).rfind("Pass! Firmware : ", 0), 0u) << ResultText(r);
  EXPECT_EQ(r.Report.PretestResult, kStepPass);
  EXPECT_EQ(r.Report.DlIspResult, kStepPass);
  EXPECT_EQ(r.Report.CheckIspResult, kStepPass);
  EXPECT_EQ(r.Report.FinalResult, kStepPass);
  // The worker gives its work buffers back before it ends, so every pointer in the record must be
  // null; one left set would be a leak or a dangling pointer for the port's next run.
  for (uint8_t* p : r.WorkBuffers) EXPECT_EQ(p, nullptr);

  // The drive runs the installed firmware with its MP-info block and identity.
  QN4817LV& dev = st.Device(0);
  uint8_t id[kFlashIdLength] = {};
  ASSERT_EQ(dev.ReadFlashId(id, sizeof id, 0), 0);
  // Shows that the drive has really left its earlier mode: the run mode byte in the flash ID
  // answer must be that of the installed firmware, not of the ROM or MPISP.
  EXPECT_EQ(id[kFlashIdRunModeOffset], kRunModeIsp);
  uint8_t identify[4096] = {};
  ASSERT_EQ(dev.Identify(identify, 0, true), 1);
  EXPECT_EQ(Text(reinterpret_cast<char*>(identify + 4), 20), Text(r.SerialNumber, 20));
  // In the Identify Controller data the firmware revision is the 8 bytes from offset 64. The field
  // has no terminator, hence the bounded Text on both sides.
  EXPECT_EQ(Text(reinterpret_cast<char*>(identify + 64), 8), Text(r.FwRevision, 8));
  std::vector<uint8_t> mpInfo(kMpInfoBlockSize);
  ASSERT_EQ(dev.ReadMpInfo(mpInfo.data(), uint32_t(mpInfo.size())), 0);
  // The serial number is compared on its own before the whole block, so that a wrong identity
  // shows up as such and not just as some differing byte.
  EXPECT_EQ(std::memcmp(mpInfo.data() + mpinfo::kSerialNumber.offset, r.MpInfo.Bytes + mpinfo::kSerialNumber.offset,
                        mpinfo::kSerialNumber.length),
            0);
  EXPECT_EQ(std::memcmp(mpInfo.data(), r.MpInfo.Bytes, kMpInfoBlockSize), 0) << "the block as it was written";

  // The labels of the port panel.
  const auto& labels = st.LabelsOf(0);
  EXPECT_NE(labels.info.find("SN:" + Text(r.SerialNumber, 20)), std::string::npos) << labels.info;
  // Ports count from 0 in the code and from 1 on the panel, so port 0 shows as [Port1].
  EXPECT_EQ(labels.info.rfind("[Port1]FW Rev:", 0), 0u) << labels.info;
  EXPECT_EQ(labels.mode, "ISP");
  EXPECT_NE(labels.disk.find("Disk1:512GB"), std::string::npos) << labels.disk;
  // The message is evaluated only when the expectation fails, that is when there is at least one
  // box, so front() is never called on an empty list.
  EXPECT_TRUE(st.Boxes().empty()) << st.Boxes().front();
}

// The encoded data-type table has its room before the PSID mask: a table whose encoding
// would reach the mask fails the installation and the mask the builder wrote stays.
PFN_ZyrPtestGenInfoBlockBuf g_genInfoBlock = nullptr;
uint8_t GenInfoBlockWithManyTypes(uint8_t* typeTable, uint8_t* paramAux, uint8_t* infoBlock, uint32_t infoSectors,
                                  const uint8_t* boot, uint32_t bootSize, uint8_t* paramTable, uint32_t v2,
                                  const uint8_t* seed, uint32_t seedSize, uint8_t* orgStatus, uint32_t s1,
                                  uint8_t* eraseStatus, uint32_t s2, uint8_t* programStatus, uint32_t s3,
                                  uint8_t* totalStatus, uint32_t s4, uint8_t* bitMap, uint32_t v2b, uint8_t* totalDiff,
                                  uint32_t v128, uint8_t* wb9, uint32_t v80, uint8_t* rdt, uint32_t rdtSectors,
                                  const uint8_t* isp, uint32_t ispSectors, ZyrStatus status) {
  // The real builder runs first and with unchanged arguments, so that all its other outputs are
  // genuine; changing the table before it would let the builder overwrite the change. Alternating
  // 1, 2, 1, 2 then makes neighbouring entries differ, so no two of them can join into one run.
  const uint8_t ok = g_genInfoBlock(typeTable, paramAux, infoBlock, infoSectors, boot, bootSize, paramTable, v2, seed,
                                    seedSize, orgStatus, s1, eraseStatus, s2, programStatus, s3, totalStatus, s4,
                                    bitMap, v2b, totalDiff, v128, wb9, v80, rdt, rdtSectors, isp, ispSectors, status);
  // 20 more runs: an encoding of about 54 bytes, past the room before the mask (40) but
  // within the 64 bytes the field once had.
  for (uint32_t i = 0; i < 20 && i < infoSectors; ++i) typeTable[i] = uint8_t(1 + i % 2);
  return ok;
}

TEST(FlowMachine, ADataTypeTableReachingThePsidMaskFailsTheInstallation) {
  FlowStation st(StationIni("0"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  PortRecord& r = st.Record(0);
  uint8_t mask[mpinfo::kPsidMask.length];
  // The mask is copied after Prepare and before the run, because the check at the end needs the
  // bytes as the builder left them.
  std::memcpy(mask, r.MpInfo.Bytes + mpinfo::kPsidMask.offset, sizeof mask);
  // The real pointer has to be saved before the replacement is installed, as the wrapper calls
  // through it; the assertion keeps a null from being called on the worker's thread.
  g_genInfoBlock = QualboxProc.ZyrPtestGenInfoBlockBuf;
  ASSERT_NE(g_genInfoBlock, nullptr);
  QualboxProc.ZyrPtestGenInfoBlockBuf = GenInfoBlockWithManyTypes;
  const uint8_t result = st.Run(0);
  // Put back straight after the run and before the checks, so that a failed expectation cannot
  // leave the wrapper in the global table for later tests.
  QualboxProc.ZyrPtestGenInfoBlockBuf = g_genInfoBlock;
  EXPECT_EQ(result, 0) << ResultText(r);
  EXPECT_EQ(r.FailClass, failclass::kGenInfoBlock) << ResultText(r);
  EXPECT_EQ(std::memcmp(r.MpInfo.Bytes + mpinfo::kPsidMask.offset, mask, sizeof mask), 0);
}

}  // namespace

namespace {

// One injected fault and where it must end the flow.
struct FaultCase {
  const char* name;
  const char* fault;        // the slot's fault line ("" none)
  void (*tweak)(PortRecord&);  // options of the run (null none)
  // Expected StepCode, FailClass, FailDetail and LibStatus[1]. The result text prints them in hex:
  // for ReadRomVersion step 0x30, class 35, detail 4 and status 5 give "(30)/(23/04.05)". The
  // status is the second number of the fault's "status=00/05"; for the vendor command faults it
  // stays 0.
  uint8_t step, failClass, detail, status1;
  const char* text;         // the whole result text ("" when only the prefix is checked)
};

// Both texts are copied without a terminator, as fixed fields of 32 and 16 characters. The option
// makes the run send the command on which the PsidMsid case puts its fault.
void PsidOn(PortRecord& r) {
  r.PsidSetOption = 1;
  std::memcpy(r.Psid, "0123456789ABCDEF0123456789ABCDEF", 32);
  std::memcpy(r.MsidText, "MSID0123456789AB", 16);
}
// The option is a negative one: 0 turns the check on. The FlashConfigurationRead fault is on the
// library call this check makes.
void CheckFlashConfiguration(PortRecord& r) { r.DoNotCheckFlashConfiguration = 0; }
void EfuseOn(PortRecord& r) { r.DownloadEfuseKeyOption = 1; }
// Turns on programming together with the download, so the run can get past step 0x52 and fail at
// 0x53, where the EfuseProgram case expects it.
void EfuseProgramOn(PortRecord& r) {
  r.DownloadEfuseKeyOption = 1;
  r.ProgramEfuseKeyOption = 1;
}
void ProductionFlagOn(PortRecord& r) { r.ProgramProductionKeyOption = 1; }

// The order matters: the tests at the end take slices by index, 0 to 11, 12 to 17 and 18 to the
// last. A case put in the middle moves the later ones across these borders.
const FaultCase kFaults[] = {
    {"ReadRomVersion", "lib:ZyrPtestReadRomVersion status=00/05", nullptr, 0x30, 35, 4, 5,
     "Pretest Fail(30)/(23/04.05)Check IC Rom Fail"},
    {"GpioSetting", "lib:ZyrPtestChkGPIOSetting status=00/05", nullptr, 0x30, 6, 5, 5, ""},
    {"DumpSysBlock", "lib:ZyrPtestDumpSysBlock status=00/05", nullptr, 0x30, 38, 31, 5, ""},
    {"RefLastBad", "lib:ZyrPtestRefRTLastBad status=00/05", nullptr, 0x30, 32, 32, 5, ""},
    {"SramTest", "lib:ZyrPtestSramTest status=00/05", nullptr, 0x30, 7, 6, 5, ""},
    {"FlashConnectivity", "lib:ZyrPtestFlashConnectivityTest status=00/03", nullptr, 0x30, 8, 7, 3,
     "Pretest Fail(30)/(08/07.03)DLL not Support the Nand Now"},
    {"ChCeMap", "lib:ZyrPtestSetChCeMap status=00/05", nullptr, 0x30, 9, 8, 5, ""},
    {"DriveTableToParam", "lib:ZyrPtestTranDriveSettingTableToParamTable status=00/05", nullptr, 0x30, 10, 9, 5, ""},
    {"CardMode", "lib:ZyrPtestSetCardMode status=00/05", nullptr, 0x30, 11, 10, 5, ""},
    {"FlashConfigurationRead", "lib:ZyrPtestReadDriveInfo status=00/05", CheckFlashConfiguration, 0x30, 37, 29, 5,
     ""},
    {"TranRtc", "lib:ZyrPtestTranRTC status=00/05", nullptr, 0x30, 31, 11, 5, ""},
    {"TranAdj", "lib:ZyrPtestTranAdj status=00/05", nullptr, 0x30, 12, 13, 5, ""},
    {"ScanEraseBad", "lib:ZyrPtestScanEraseBadBlock status=00/05", nullptr, 0x30, 13, 15, 5, ""},
    {"ScanOrgBad", "lib:ZyrPtestScanOrgBadBlock status=00/05", nullptr, 0x30, 16, 18, 5, ""},
    {"SetSystemBlock", "lib:ZyrPtestSetSystemBlockAndBoundaryBlock status=00/05", nullptr, 0x30, 19, 19, 5, ""},
    {"GenDiffAddr", "lib:ZyrPtestGenDiffAddrTable status=00/05", nullptr, 0x30, 20, 20, 5, ""},
    {"SetDiskCapacity", "lib:ZyrPtestSetDiskCapacity status=00/05", nullptr, 0x30, 21, 21, 5,
     "Pretest Fail(30)/(15/15.05)Set Disk Size Fail"},
    {"MpispDownload", "vendor:C1/88 status=0/6", nullptr, 0x20, 4, 0, 0,
     "Download MPISP Fail(20)/(04/00.00)Download MPISP Fail"},
    {"DownloadIsp", "lib:ZyrPtestDownloadIsp status=00/05", nullptr, 0x40, 22, 22, 5,
     "Download ISP Fail(40)/(16/16.05)Download ISP Fail"},
    {"SaveInfoBlock", "lib:ZyrPtestSaveInfoBlock status=00/05", nullptr, 0x50, 27, 25, 5, ""},
    {"InfoChecksum", "lib:ZyrPtestCompareInfoCheckSum status=00/05", nullptr, 0x50, 40, 33, 5, ""},
    {"WriteMpInfo", "lib:ZyrPtestWriteMpInfo status=00/05", nullptr, 0x51, 28, 26, 5,
     "Write MPInfo Fail(51)/(1C/1A.05)Write MPInfo Fail"},
    {"ResetDrive", "lib:ZyrPtestResetDrive status=00/05", nullptr, 0x60, 29, 27, 5,
     "Reset CPU Fail(60)/(1D/1B.05)Reset CPU Fail\r\n<MPISP -> ISP run fail>"},
    {"IspModeCheck", "lib:ZyrPtestCheckRunMode status=00/05 after=3", nullptr, 0x61, 30, 1, 5, ""},
    {"EfuseDownload", "vendor:C1/85 status=0/6", EfuseOn, 0x52, 66, 0xF0, 0, "Download eFuse Fail(52)"},
    {"EfuseProgram", "vendor:C0/0C status=0/6", EfuseProgramOn, 0x53, 67, 0xF0, 0, "Write eFuse Fail(53)"},
    {"PsidMsid", "vendor:C1/CC status=0/6", PsidOn, 0x66, failclass::kSetPsidMsid, 0xF0, 0,
     "Set PSID/MSID Fail(66)(74/F0.00)"},
    {"ProductionFlag", "vendor:C0/07 status=0/6", ProductionFlagOn, 0x54, 68, 0xF0, 0,
     "Write production flag Fail(54)"},
};

// Up to twelve cases on one station, one per slot, all ports at once.
void RunFaultCases(size_t first, size_t count) {
  std::string extra;
  std::string populated;
  for (size_t i = 0; i < count; ++i) {
    const FaultCase& c = kFaults[first + i];
    // Slot i holds case first + i, so the port number, the slot number and the offset in the slice
    // are the same everywhere below. In the second slice, slot 3 holds case 15, GenDiffAddr.
    extra += "\n[Slot" + std::to_string(i) + "]\n";
    if (*c.fault) extra += std::string("Fault1 = ") + c.fault + "\n";
    // Builds the comma-separated list without a leading comma: three cases give "0,1,2".
    populated += (i ? "," : "") + std::to_string(i);
  }
  FlowStation st(StationIni(populated, extra));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  std::vector<int> ports;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(st.Prepare(int(i))) << st.Error();
    // Changes the prepared record before the workers start. The options belong to single cases, so
    // they are set per port and not in the station settings, which would reach all slots.
    if (kFaults[first + i].tweak) kFaults[first + i].tweak(st.Record(int(i)));
    ports.push_back(int(i));
  }
  const std::vector<uint8_t> results = st.RunAll(ports);
  for (size_t i = 0; i < count; ++i) {
    const FaultCase& c = kFaults[first + i];
    const PortRecord& r = st.Record(int(i));
    // All cases of a slice run on one station, so the name is needed to tell which of them a
    // failed expectation belongs to.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(results[i], 0) << ResultText(r);
    EXPECT_EQ(r.StepCode, c.step) << ResultText(r);
    EXPECT_EQ(r.FailClass, c.failClass) << ResultText(r);
    EXPECT_EQ(r.FailDetail, c.detail) << ResultText(r);
    EXPECT_EQ(r.LibStatus[1], c.status1);
    EXPECT_EQ(r.Report.FinalResult, kStepFail);
    if (*c.text) {
      EXPECT_EQ(ResultText(r), c.text);
    } else {
      // Without a literal text the case still checks that the text kept in the report is the one
      // built from the record's final codes, so a text written before the codes were settled would
      // be noticed.
      EXPECT_EQ(ResultText(r), FailureResultText(r));
    }
    EXPECT_EQ(ResultText(r).rfind(StepCodeText(c.step), 0), 0u) << ResultText(r);
    // A run that stops at any of these steps must still pass through the release of its buffers,
    // just like one that passes.
    for (uint8_t* p : r.WorkBuffers) EXPECT_EQ(p, nullptr);
  }
}

constexpr size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];

// One station per test (each test runs in a process of its own under ctest).
TEST(FlowMachineFaults, ChainSteps) { RunFaultCases(0, 12); }
TEST(FlowMachineFaults, ChainAndMpispSteps) { RunFaultCases(12, 6); }
// Takes whatever follows the first 18 cases, 10 at present, so a case added at the end of the
// table is run without changing this line.
TEST(FlowMachineFaults, InstallationSteps) { RunFaultCases(18, kFaultCount - 18); }
// A station has twelve ports, and this slice grows with the table. When it no longer fits, the
// build stops here and the slice has to be split.
static_assert(sizeof kFaults / sizeof kFaults[0] - 18 <= 12);

}  // namespace

namespace {

// The QC step is a service the worker is given: given, the flow runs it; missing while the
// run asks for QC, the port fails instead of passing unseen.
std::atomic<int> qcCalls{0};
// Called on a worker's thread, which is why the counter is atomic. The 1 means that QC passed.
uint8_t CountingQc(InitZyrDiskThread&) {
  ++qcCalls;
  return 1;
}

TEST(FlowMachine, QcRunsTheServiceTheWorkerIsGiven) {
  FlowStation st(StationIni("0,1"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  for (int port = 0; port < 2; ++port) {
    ASSERT_TRUE(st.Prepare(port)) << st.Error();
    st.Record(port).DoQC = 1;
  }
  FlowServices services;
  services.qcCheck = CountingQc;
  // Both ports ask for QC but only port 0 gets the service, so one run shows both behaviours side
  // by side.
  st.SetServices(0, services);
  qcCalls = 0;
  const auto results = st.RunAll({0, 1});
  EXPECT_EQ(results[0], 1) << ResultText(st.Record(0));
  EXPECT_EQ(st.Record(0).Report.QcResult, kStepPass);
  // Exactly one call: port 1 must not reach the service of port 0.
  EXPECT_EQ(qcCalls.load(), 1);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(st.Record(1).StepCode, step::kQc);
  EXPECT_EQ(st.Record(1).FailClass, failclass::kFwNotSupport);
}

TEST(FlowMachine, TooManyBadBlocksFailTheCapacityStepAndLeaveTheTable) {
  FlowStation st(StationIni("0", "\n[Slot0]\nVendor.ExtraBadBlocks = 6000\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  EXPECT_EQ(st.Run(0), 0);
  const PortRecord& r = st.Record(0);
  EXPECT_EQ(r.StepCode, step::kPretest);
  // Class and detail are both 21, hex 15, which gives the "(15/15." below. They are the codes of
  // the injected SetDiskCapacity fault, but here the library reaches the failure from the drive's
  // real block count, so the status after the dot is left open.
  EXPECT_EQ(r.FailClass, 21);
  EXPECT_EQ(r.FailDetail, 21);
  EXPECT_EQ(ResultText(r).rfind("Pretest Fail(30)/(15/15.", 0), 0u) << ResultText(r);
  EXPECT_EQ(r.Report.PretestResult, kStepFail);
  // Not run, as opposed to failed: the flow stopped before the firmware download, and the report
  // must keep the two apart.
  EXPECT_EQ(r.Report.DlIspResult, kStepNotRun);
  int total = 0;
  for (auto& row : r.BadPerChCe)
    for (int v : row) total += v;
  EXPECT_GT(total, 0);
  // The per-unit table of the failed drive, in the "Log File" folder.
  const std::string log = st.Program().Read("Log File/Port0_" + Text(r.SerialNumber, 20) + "_TooMuchBad.txt");
  // The expected text is built from the same record and converted with OnDisk, since the file
  // holds CR LF; without the conversion the comparison would fail at the first line end.
  EXPECT_EQ(log, OnDisk(TooMuchBadText(r)));
  EXPECT_NE(log.find("Each CH/CE Total Physical Bad Block :"), std::string::npos);
}

TEST(FlowMachine, MixedGradesFailTheGradeCheckWithEveryEntryKept) {
  FlowStation st(StationIni("0,1", "\n[Slot0]\nVendor.MixedGrade = 1\n[Slot1]\n"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  SystemIni.CheckB1xMix = 1;  // binds the grade procedure and runs the check
  ASSERT_TRUE(st.Bring()) << st.Error();
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  ASSERT_TRUE(st.Prepare(1)) << st.Error();
  // Port 1 runs the grade check alone, so it ends with a pass at the step kCheckB1xSameGrade and
  // not at the end of production.
  st.Record(1).OnlyCheckB1xSameGrade = 1;
  const auto results = st.RunAll({0, 1});

  const PortRecord& mixed = st.Record(0);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(mixed.StepCode, step::kPretest);
  EXPECT_EQ(mixed.FailClass, 57);
  EXPECT_EQ(ResultText(mixed), "Pretest Fail(30)/(39)B1x Mixed Different Grade Fail");
  // Populated units carry their entries, the others read X.
  int entries = 0, blanks = 0;
  for (int unit = 0; unit < 16; ++unit) {
    // Sixteen slots of 16 bytes, four to a row of 64. Unit 6 is row 1, column 2, so it starts at
    // 64 + 32 = 96.
    const uint8_t* slot = mixed.GradeTable + (unit / 4) * 64 + (unit % 4) * 16;
    // 0x58 is the letter X. The first and the last byte are looked at, so a slot counts as blank
    // only if the fill reaches both ends.
    if (slot[0] == 0x58 && slot[15] == 0x58) ++blanks;
    else ++entries;
  }
  // More than one entry must be there although the check failed: the table is kept for finding the
  // odd unit, which takes the others to compare with.
  EXPECT_GT(entries, 1);
  EXPECT_EQ(entries + blanks, 16);

  const PortRecord& same = st.Record(1);
  EXPECT_EQ(results[1], 1) << ResultText(same);
  EXPECT_EQ(same.StepCode, step::kCheckB1xSameGrade);
  EXPECT_EQ(same.FailClass, 0);
}

// Run 1 installs the RDT firmware, which leaves its report; run 2 checks it.
struct RdtCase {
  const char* name;
  const char* vendor;  // the slot's Vendor. lines
  void (*tweak)(PortRecord&);
  // 0 stands for a port that must pass; the expected worker result is derived from it.
  uint8_t failClass;
  // Here an empty text means that the result text is not compared at all.
  const char* text;
};

void SlcTooSlow(PortRecord& r) {
  r.CheckTProg = 1;
  r.SlcTProgSorting = 1;
  r.SlcTProgTime = 200;  // the drive's SLC times are 300 and more
}
void TlcTooSlow(PortRecord& r) {
  r.CheckTProg = 1;
  r.TlcTProgSorting = 1;
  // The limit has to lie below the TLC program times of the simulated drive, or the port would
  // pass and the case would fail.
  r.TlcTProgTime = 1000;
}

const RdtCase kRdtCases[] = {
    {"Pass", "", nullptr, 0, ""},
    {"Unfinished", "Vendor.RdtUnfinished = 1\n", nullptr, 43, "CheckRDT Fail(31)/(2B)RDT Not Finish"},
    {"ErrorBits", "Vendor.RdtErrorBits = 0x0050\n", nullptr, 33, "CheckRDT Fail(31)/(21)RDT Result Fail"},
    {"SlcTooSlow", "", SlcTooSlow, 65, "CheckRDT Fail(31)/(41)RDT Check SLC tProg Fail"},
    {"TlcTooSlow", "", TlcTooSlow, 65, "CheckRDT Fail(31)/(41)RDT Check TLC tProg Fail"},
};

TEST(FlowMachine, RdtReportsAreCheckedForPassAndProgramTimes) {
  std::string extra, populated;
  constexpr int n = sizeof kRdtCases / sizeof kRdtCases[0];
  for (int i = 0; i < n; ++i) {
    extra += "\n[Slot" + std::to_string(i) + "]\n" + kRdtCases[i].vendor;
    populated += (i ? "," : "") + std::to_string(i);
  }
  FlowStation st(StationIni(populated, extra));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  TestProcedure.ProgramRDT = 1;
  ASSERT_TRUE(st.Bring()) << st.Error();
  std::vector<int> ports;
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(st.Prepare(i)) << st.Error();
    ports.push_back(i);
  }
  const auto installed = st.RunAll(ports);
  // An assertion, not an expectation: the second run checks the reports that this one leaves on
  // the drives, so without them its results would say nothing.
  for (int i = 0; i < n; ++i) ASSERT_EQ(installed[i], 1) << "the RDT firmware installed: " << ResultText(st.Record(i));

  // Turns the station from installing to checking. ProgramISP is cleared too, so that the second
  // run does not go on to install the normal firmware after the check.
  TestProcedure.ProgramRDT = 0;
  TestProcedure.CheckRDTResult = 1;
  TestProcedure.ProgramISP = 0;
  SystemIni.ShowAutoSaveRDTResult = 1;
  ASSERT_TRUE(st.Export()) << st.Error();  // the next Start exports for the changed settings
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(st.Prepare(i)) << st.Error() << (st.Boxes().empty() ? "" : ": " + st.Boxes().back());
    st.Record(i).AutoSaveRDTResult = 1;
    // Applied after the second Prepare. The limits are wanted in the checking run only, since the
    // run that installed the RDT firmware had to pass on all slots.
    if (kRdtCases[i].tweak) kRdtCases[i].tweak(st.Record(i));
  }
  const auto results = st.RunAll(ports);
  for (int i = 0; i < n; ++i) {
    const RdtCase& c = kRdtCases[i];
    const PortRecord& r = st.Record(i);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.FailClass, c.failClass) << ResultText(r);
    EXPECT_EQ(results[i], c.failClass ? 0 : 1) << ResultText(r);
    if (*c.text) {
      EXPECT_EQ(ResultText(r), c.text);
    }
    if (c.failClass == 33) {
      EXPECT_EQ(r.RdtErrorBits, 0x0050);
    }
    // Both slow cases end with class 65, so the class cannot tell them apart; the kind does, 1 for
    // SLC and 2 for TLC. Comparing the function pointer picks out the case.
    if (c.tweak == SlcTooSlow) {
      EXPECT_EQ(r.TProgFailKind, 1);
    }
    if (c.tweak == TlcTooSlow) {
      EXPECT_EQ(r.TProgFailKind, 2);
    }
    // The report and its text form, named by the drive's serial number.
    char serial[21] = {};
    // Asks the drive itself for the number. The buffer has a 21st byte set to zero, which ends the
    // string after 20 characters; the padding spaces are then cut off because the file name does
    // not have them.
    st.Device(i).GetSerialNumber(serial, 20);
    std::string sn(serial);
    while (!sn.empty() && sn.back() == ' ') sn.pop_back();
    const std::string text = st.Program().Read("RDT File/" + sn + "_RDT.txt");
    // Only the error bits case reads "RDT Fail" in its first line. The unfinished and the too slow
    // drives fail their ports, yet their saved text says "RDT Pass", so this line alone does not
    // tell whether the port passed.
    EXPECT_EQ(text.rfind(c.failClass == 33 ? "RDT Result ==> RDT Fail\r\n" : "RDT Result ==> RDT Pass\r\n", 0), 0u)
        << text.substr(0, 80);
    EXPECT_TRUE(fs::exists(st.Program().path() / "RDT File" / (Text(r.SerialNumber, 20) + "_RDT.bin")));
  }
}

}  // namespace
