// The firmware-side pretest flow: no pretest library; the drive's own mass-production
// firmware scans the flash, driven over the controller's vendor commands. After each write
// the firmware's status sector is read: a non-zero error code fails the step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/SystemIni.h"
#include "device/IdentifyLayout.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "firmware/FirmwareImageSet.h"
#include "foundation/ByteUtils.h"
#include "platform/os/PauseLedger.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"

using namespace flow;

// ---- Shared helpers ----

namespace cflow {

// The mode is one byte of the flash ID data, so a real mode lies in 0 to 255. The -1 for a missing
// device or a failed read cannot be taken for a byte the drive sent.
int ReadRunMode(InitZyrDiskThread& w) {
  if (!w.PortRec || !w.PortRec->Device) return -1;
  std::vector<uint8_t> id(kFlashIdLength, 0);
  if (w.PortRec->Device->ReadFlashId(id.data(), kFlashIdLength, 0) != 0) return -1;
  return id[kFlashIdRunModeOffset];
}

// The pause is noted in the ledger before it begins, then spent on the worker's cancel token and
// not in a plain sleep. Zero or a negative time does neither.
void Wait(InitZyrDiskThread& w, int ms) {
  if (ms <= 0) return;
  plat::NotePause(uint32_t(ms));
  w.CancelToken().WaitFor(std::chrono::milliseconds(ms));
}

void SetOutcome(InitZyrDiskThread& w, bool passed, const std::string& text) {
  if (!w.PortRec) return;
  w.PortRec->Report.FinalResult = passed ? kStepPass : kStepFail;
  CopyTextField(w.PortRec->Report.ResultText, sizeof w.PortRec->Report.ResultText, text.c_str());
}

}  // namespace cflow

using namespace cflow;

void InstallControllerFlows() {
  SetWorkerFlow(WorkerFlow::FirmwarePretest, &FirmwarePretestFlow);
  SetWorkerFlow(WorkerFlow::SnChanger, &SnChangeFlow);
  SetWorkerFlow(WorkerFlow::SpiByController, &SpiDownloadFwFlow);
  SetWorkerFlow(WorkerFlow::SpiByLibrary, &SpiDownloadLibFlow);
  SetWorkerFlow(WorkerFlow::FirmwareUpdate, &FfuFlow);
  SetWorkerFlow(WorkerFlow::ClearSmart, &ClearSmartFlow);
  SetWorkerFlow(WorkerFlow::DumpSysBlockByController, &DumpSysBlockFwFlow);
  SetWorkerFlow(WorkerFlow::EraseSysBlockByController, &EraseSysBlockFwFlow);
  SetWorkerFlow(WorkerFlow::EraseSysBlockByLibrary, &EraseSysBlockLibFlow);
}

bool BootImageA1(const uint8_t* identify) {
  // The ROM's revision tells the drive's kind: "023x" takes the A1 boot image.
  return identify && std::memcmp(identify + id_ctrl::kFirmwareRevision, "023", 3) == 0;
}

// ---- Packets and the status sector ----

namespace {

constexpr uint32_t kMpispPacket = 0x8000;
constexpr uint32_t kIspPacket = 0x4000;
constexpr uint32_t kDriveSettingRam = 0x40180000;
constexpr size_t kPretestModeByte = 121;  // of the drive setting table
// Offsets in the 512-byte status sector. The two halves of the error code are not adjacent: byte
// 19 lies between them and is not read.
constexpr size_t kStatusOk = 17, kStatusLow = 18, kStatusHigh = 20;

// `format` must hold exactly one integer conversion. The text is cut at 159 characters.
std::string Coded(const char* format, int code) {
  char text[160];
  std::snprintf(text, sizeof text, format, code);
  return text;
}

}  // namespace

bool DownloadMpispPackets(InitZyrDiskThread& w, const uint8_t* image, int32_t length) {
  if (!w.PortRec || !w.PortRec->Device || !image || length <= 0 || length > kMpispCapacity) return false;
  QN4817LV& dev = *w.PortRec->Device;
  uint32_t at = 0;
  // The comparison is strict, so 1 to 0x8000 bytes remain for the last packet, the one sent with
  // the final flag set. An image of 0x10000 bytes sends one packet here at sector 0 and the last
  // at sector 64; with `>=` the last would be an empty one.
  while (uint32_t(length) - at > kMpispPacket) {
    if (dev.DownloadMpispPacket(image + at, kMpispPacket, at / 512, false) != 0) return false;
    at += kMpispPacket;
  }
  // The last packet is a whole one; nothing behind the image goes with it.
  std::vector<uint8_t> last(kMpispPacket, 0);
  std::memcpy(last.data(), image + at, uint32_t(length) - at);
  return dev.DownloadMpispPacket(last.data(), kMpispPacket, at / 512, true) == 0;
}

// The code is put together from two bytes: 0x01 at 20 and 0x2C at 18 give 300, shown as 012C. A
// failed read or a byte 17 other than 0 also gives 0, so 0 means only that no error was reported;
// callers test the command's own result first. This read reports success as 1, where the download
// commands use 0.
int ReadFwStatus(InitZyrDiskThread& w) {
  if (!w.PortRec || !w.PortRec->Device) return 0;
  uint8_t sector[512] = {};
  int code = 0;
  if (w.PortRec->Device->ReadFirmwareStatus(sector, sizeof sector) == 1 && sector[kStatusOk] == 0)
    code = sector[kStatusHigh] * 256 + sector[kStatusLow];
  Dump(w, "FWPtestDbgInfo.bin", sector, sizeof sector, false);
  return code;
}

// Sends the image in 16 KB packets numbered from 0, unlike the MPISP packets, which are addressed
// by sector. The firmware status is read after each packet, and the first error stops the
// transfer. `errorCode` stays 0 when the command itself failed, so a caller can tell that from a
// code of the firmware.
bool DownloadIspPackets(InitZyrDiskThread& w, const uint8_t* image, int32_t length, int* errorCode) {
  if (errorCode) *errorCode = 0;
  if (!w.PortRec || !w.PortRec->Device || !image || length <= 0 || length > kIspImageCapacity) return false;
  QN4817LV& dev = *w.PortRec->Device;
  const uint32_t n = uint32_t(length) / kIspPacket;
  // Starting at `n` makes the first packet report at once. With 100 full packets the step is (100
  // + 19) / 20 = 5, so packets 1, 6, 11 up to 96 report, 20 times from 60 to 79. Rounding the step
  // up keeps the bar below the 80 of the next stage.
  uint32_t counter = n;
  int percent = 60;
  uint32_t at = 0, index = 0;
  auto sent = [&](const uint8_t* data) {
    if (dev.DownloadIspPacket(data, kIspPacket, index) != 0) return false;
    const int code = ReadFwStatus(w);
    if (code != 0) {
      if (errorCode) *errorCode = code;
      return false;
    }
    return true;
  };
  while (uint32_t(length) - at > kIspPacket) {
    if (!sent(image + at)) return false;
    at += kIspPacket;
    ++index;
    if (++counter >= (n + 19) / 20) {
      w.ReportProgress(percent++, "Download ISP", 200, kProgressNavy);
      counter = 0;
    }
  }
  // The rest of the image is padded with zeros to a whole packet, so the send never reads beyond
  // the image.
  std::vector<uint8_t> last(kIspPacket, 0);
  std::memcpy(last.data(), image + at, uint32_t(length) - at);
  return sent(last.data());
}

// ---- The flow ----

namespace {

// The state of one run, handed from step to step. `ok` starts true and only Fail clears it, so one
// failure closes every later step that tests it. It holds references to the worker, its port
// record and the device, which must outlive it.
struct FwPretest {
  InitZyrDiskThread& w;
  PortRecord& r;
  QN4817LV& dev;
  bool ok = true;
  bool bootA1 = false;
  bool buffers = false;
  // Set once this run has written the PSID; the QC stage compares the PSID only then.
  bool psidSet = false;
  // The mode found before the forced reset. It is kept because the pretest mode depends on what
  // the drive was running at the start, which can no longer be read once it is in ROM or MPISP
  // mode.
  int startMode = -1;
  uint8_t info[2048] = {};

  void Report(const char* text, int percent, int pauseMs = 200) { w.ReportProgress(percent, text, pauseMs, kProgressNavy); }
  // A later failure replaces the text of an earlier one, so a step that must keep the first
  // message has to return or test `ok` before it goes on.
  void Fail(const std::string& text) {
    ok = false;
    w.StatusText = text;
  }
  void Begin(uint8_t stepCode) { r.StepCode = stepCode; }
  // A write whose firmware status must be clear: `failText` for a failed command, the
  // firmware's code in `codeFormat` after it.
  void Checked(int sent, const char* failText, const char* codeFormat) {
    // After a failed command the status sector is not read, so the message carries no firmware
    // code.
    if (sent != 0) return Fail(failText);
    if (const int code = ReadFwStatus(w)) Fail(Coded(codeFormat, code));
  }
};

// Brings the drive into ROM mode, then picks the boot image by the revision that the ROM reports.
// The reset's own result is not used: the mode read back afterwards decides, and a failed read
// (-1) counts as not in ROM.
void IdentifyAndChoose(FwPretest& f) {
  f.startMode = ReadRunMode(f.w);
  int mode = f.startMode;
  if (mode != kRunModeRom) {
    f.Report("Force ROM", 5);
    f.dev.ResetCpu(1);
    Wait(f.w, 500);
    mode = ReadRunMode(f.w);
    if (mode != kRunModeRom) return f.Fail("Reset to ROM mode fail!");
  }
  std::vector<uint8_t> id(id_ctrl::kSize, 0);
  // When Identify fails the && leaves `bootA1` false, and the A2 image and its length are taken.
  f.bootA1 = f.dev.Identify(id.data(), 0, true) == 1 && BootImageA1(id.data());
  f.r.BootIspSize = f.bootA1 ? FirmwareImages.BootIspA1Length : FirmwareImages.BootIspA2Length;
}

void LoadMpisp(FwPretest& f) {
  PortRecord& r = f.r;
  f.Begin(step::kDownloadMpisp);
  r.Report.PretestResult = kStepPass;
  // A negative size would become a huge size_t, so it is raised to 0 first.
  Dump(f.w, "MpIsp.bin", r.Mpisp.data(), size_t(std::max(r.MpispSize, 0)), f.buffers);
  f.Report("Download MPISP", 15, 1200);
  if (!DownloadMpispPackets(f.w, r.Mpisp.data(), r.MpispSize)) f.Fail("Download MPISP fail");
  // The mode is checked even after a failed download; when both fail, this text is the one that
  // remains.
  if (ReadRunMode(f.w) != kRunModeMpisp) f.Fail("Set MPISP mode fail");
  if (!f.ok) return;

  Dump(f.w, "MpIsp2.bin", r.Mpisp2.data(), size_t(std::max(r.Mpisp2Size, 0)), f.buffers);
  f.Report("Write MPISP2", 17, 500);
  // A size out of range sends nothing: kVendorBadLength takes the place of the command's result,
  // so the step fails with the same text as a refused write.
  const bool fits = r.Mpisp2Size > 0 && r.Mpisp2Size <= kMpispCapacity;
  f.Checked(fits ? f.dev.WriteRam(r.Mpisp2.data(), uint32_t(r.Mpisp2Size), 0) : kVendorBadLength, "Write MPISP2 fail",
            "Write MPISP2 fail(%04X)");
  if (!f.ok) return;

  // The firmware's pretest mode: the RDT program, ISP with or without the RDT firmware, other.
  uint8_t mode = 3;
  // The branch looks at the mode from before the reset, since by now the drive runs its MPISP. A
  // drive that began in ROM mode and has no RDT program wanted keeps 3.
  if (r.ProgramRDT) mode = 0;
  else if (f.startMode == kRunModeIsp) mode = IsRdtFirmware(f.info) ? 1 : 2;
  // The byte has to be in the table before the dump and the write below, so that both carry the
  // same mode.
  r.DriveSetting[kPretestModeByte] = mode;
  const size_t settingSize = size_t(std::clamp<int32_t>(r.DriveSettingSize, 0, int32_t(sizeof r.DriveSetting)));
  Dump(f.w, "DriveSetTbl.bin", r.DriveSetting, settingSize, f.buffers);
  f.Report("Write DriveSetting table", 20, 500);
  f.Checked(settingSize ? f.dev.WriteRam(r.DriveSetting, uint32_t(settingSize), kDriveSettingRam) : kVendorBadLength,
            "Write Driving setting table fail", "Write Driving setting table fail(%04X)");
}

// The drive runs its own scan within one command, which is why the timeout is raised to 120 for
// it; the calling flow puts 5 back afterwards, also when this step was skipped. `reply` is not
// evaluated: the verdict comes from the command's result and the status sector.
void RunPretest(FwPretest& f) {
  f.Begin(step::kPretest);
  f.dev.SetTimeout(120);
  f.Report("DoPretest", 30);
  uint8_t reply[1024] = {};
  f.Checked(f.dev.DoPretest(reply, sizeof reply), "Do pre-test command fail", "Pretest error code:(%04X)");
  if (!f.ok) f.r.Report.PretestResult = kStepFail;
}

void InstallIsp(FwPretest& f) {
  PortRecord& r = f.r;
  f.Begin(step::kDownloadIsp);
  r.Report.DlIspResult = kStepPass;
  f.Report("Download BootISP", 50);
  const uint8_t* boot = (f.bootA1 ? r.BootIspImageA1 : r.BootIspImageA2).data();
  const bool bootFits = r.BootIspSize > 0 && r.BootIspSize <= kBootIspCapacity;
  Dump(f.w, "downloadBootISP.bin", boot, bootFits ? size_t(r.BootIspSize) : 0, f.buffers);
  if (!bootFits || f.dev.DownloadBootIsp(boot, uint32_t(r.BootIspSize)) != 0)
    return f.Fail(f.bootA1 ? "Download BootISP_A1 fail" : "Download BootISP_A2 fail");

  f.Report("Download ISP", 60);
  // The sum is taken in 64 bits, because two large int32 sizes could overflow. A negative core
  // size counts as 0, and a total over the capacity becomes 0, which DownloadIspPackets refuses
  // before it sends anything.
  const int64_t cores = int64_t{std::max(r.IspCore0Size, 0)} + std::max(r.IspCore1Size, 0);
  const int32_t length = cores <= kIspImageCapacity ? int32_t(cores) : 0;
  Dump(f.w, "downloadISP.bin", r.IspImage.data(), size_t(length), f.buffers);
  int code = 0;
  if (!DownloadIspPackets(f.w, r.IspImage.data(), length, &code)) return f.Fail(Coded("Download ISP fail(%04X)", code));
  // The length test keeps the start of the dumped page from falling before the image.
  if (!r.ProgramRDT && length >= kCidPageFromCore0End)
    Dump(f.w, "downloadLSinISP.bin", r.IspImage.data() + length - kCidPageFromCore0End, kCidPageSize, f.buffers);

  f.Begin(step::kWriteMpInfo);
  DumpMpInfo(f.w, "FinalMpInfo.bin", r.MpInfo.Bytes, kMpInfoBlockSize, f.buffers);
  f.Report("Write MPInfo", 80);
  f.Checked(f.dev.WriteMpInfo(r.MpInfo.Bytes, kMpInfoBlockSize), "Write MPInfo fail", "Write MPInfo error code:(%04X)");
  if (!f.ok) return;

  f.Begin(step::kWriteInfoBlock);
  f.Report("Write Index block", 85);
  f.Checked(f.dev.WriteIndexBlock(), "Write Index block fail", "Write Index block error code:(%04X)");
}

// The key download runs whatever came before; the irreversible burn only on a drive whose
// installation went through.
void Efuse(FwPretest& f) {
  PortRecord& r = f.r;
  if (!r.DownloadEfuseKeyOption) return;
  // The step code moves on only while the run is good, so a run that failed earlier keeps the code
  // of the step that stopped it.
  if (f.ok) f.Begin(step::kDownloadEfuse);
  f.Report("Download eFuse Key", 88);
  if (f.dev.DownloadEfuseKey(FirmwareImages.EfuseKeyImage, kEfuseKeySize) != 0) return f.Fail("Download eFuse Key fail");
  f.Report("Program eFuse Key", 89);
  if (!r.ProgramEfuseKeyOption || !f.ok) return;
  f.Begin(step::kWriteEfuse);
  if (f.dev.ProgramEfuseKey() != 0) f.Fail("Program eFuse Key fail");
}

void ResetIntoIsp(FwPretest& f) {
  f.Begin(step::kResetCpu);
  f.r.Report.CheckIspResult = kStepPass;
  f.Report("Reset Device", 90);
  // A reset that did not go leaves the drive where it was: no ISP mode either.
  if (f.dev.ResetCpu(0) != 0) return f.Fail("set ISP mode fail!");
  // The mode is read only after this pause, which gives the drive time to restart.
  Wait(f.w, 500);
  f.Begin(step::kIspMode);
  if (ReadRunMode(f.w) != kRunModeIsp) f.Fail("set ISP mode fail!");
  if (!f.ok) f.r.Report.CheckIspResult = kStepFail;
}

// Called after failed runs too, so each stage tests `ok` itself. The order matters: the QC comes
// last and sees what the earlier stages wrote, the PSID among them.
void AfterProduction(FwPretest& f) {
  PortRecord& r = f.r;
  const FlowServices& services = f.w.Services();
  if (f.ok && r.PsidSetOption) {
    f.Begin(step::kSetPsidMsid);
    f.Report("Set PSID/MSID", 92, 1000);
    uint8_t block[512] = {};
    // The command takes one 512-byte block: the PSID first, the MSID directly behind it, zeros
    // after that.
    std::memcpy(block, r.Psid, mpinfo::kPsid.length);
    std::memcpy(block + mpinfo::kPsid.length, r.MsidText, mpinfo::kMsid.length);
    const int sent = f.dev.SetPsidMsid(block, sizeof block);
    std::memset(block, 0, sizeof block);
    if (sent != 0) f.Fail("set PSID/MSID fail!");
    else f.psidSet = true;
  }
  if (f.ok && r.ProgramProductionKeyOption) {
    f.Begin(step::kProductionFlag);
    f.Report("Program production flag", 93);
    if (f.dev.ProgramProductionFlag() != 0) f.Fail("Program production flag fail!");
  }
  // A missing split service fails the run here, whereas a missing format service below merely
  // skips the format.
  if (f.ok && f.w.Settings().ShowSlcNsPercentage && r.SlcNsPercentageOption) {
    f.Report("set SLC Namespace percentage", 92);
    if (!services.slcNamespaceSplit || !services.slcNamespaceSplit(f.w, r.SlcNsPercentageChoice))
      f.Fail("Process SLC namespace fail!");
  }
  // The format returns nothing to this step and leaves `ok` as it is. A format failure shows at
  // the end of the flow, through FormatFailText.
  if (f.ok && r.FormatOption && r.UsbBridgeTester && services.formatTargetDisk) {
    f.Report("Format Target device", 93);
    if (services.reserveFormatLetter) services.reserveFormatLetter(f.w);
    Wait(f.w, 1000);
    services.formatTargetDisk(f.w);
    Wait(f.w, 5000);
  }
  if (f.ok && r.DoQC) {
    f.Begin(step::kQc);
    r.Report.QcResult = kStepPass;
    f.Report("Do QC", 94);
    auto qc = r.ProgramRDT ? services.qcCheckRdtFirmware : services.qcCheck;
    bool passed = qc && qc(f.w);
    bool psidFailed = false;
    // The PSID is compared only after a passed QC, in a run that wrote it and is not an RDT run. A
    // missing validator counts as a mismatch.
    if (passed && !r.ProgramRDT && f.psidSet) {
      psidFailed = !services.validatePsid || !services.validatePsid(f.w, r.Psid);
      if (psidFailed) {
        r.FailClass = failclass::kPsidValidate;
        passed = false;
      }
    }
    if (!qc) r.FailClass = failclass::kFwNotSupport;
    if (!passed) {
      r.Report.QcResult = kStepFail;
      // The QC names the comparison that failed; the PSID check and a missing QC have none.
      f.Fail(!f.w.QcFailText.empty() ? f.w.QcFailText
             : psidFailed            ? std::string("PSID Validate Fail")
             : !qc                   ? std::string("QC not available")
                                     : std::string("QC Fail"));
    }
  }
}

}  // namespace

// Control runs from ROM mode through MPISP and pretest to the ISP installation, then the eFuse,
// the reset into ISP mode and the final stages. A failure skips the steps guarded by `ok`, but
// control still reaches the end, where the buffers are freed and the outcome is stored. Only a
// missing port record or device returns early, before any buffer is allocated.
uint8_t FirmwarePretestFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  w.ClearFailCodes();
  w.StatusText.clear();
  if (!r.Device) {
    w.StatusText = "Target disk miss!";
    w.ReportProgress(100, w.StatusText, 200, kProgressRed);
    SetOutcome(w, false, w.StatusText);
    return 0;
  }
  char serial[32] = {};
  r.Device->GetSerialNumber(serial, sizeof r.Report.DriveSerial);
  // Both calls use the size of the report's field, which therefore must not exceed the 32 bytes of
  // `serial`.
  std::memcpy(r.Report.DriveSerial, serial, sizeof r.Report.DriveSerial);

  FwPretest f{w, r, *r.Device};
  f.dev.SetTimeout(5);
  f.Begin(step::kForceRom);
  // This read has to come before the forced reset, because the data must describe the firmware the
  // drive arrived with; LoadMpisp later asks it whether that was RDT firmware.
  if (f.dev.ReadDriveInfo(f.info, sizeof f.info) != 0) f.Fail("Read DriveInfo fail!");
  else IdentifyAndChoose(f);

  if (f.ok) {
    f.Begin(step::kInitMemory);
    f.Report("Memory Initial", 10);
    f.buffers = w.AllocWorkBuffers() == 1;
    if (!f.buffers) f.Fail("Memory Initial fail");
  }
  if (f.ok) LoadMpisp(f);
  if (f.ok) RunPretest(f);
  f.dev.SetTimeout(5);
  // The package and the parameter page are prepared whatever came before.
  const bool imageReady = PrepareIspImage(w, f.bootA1);
  // An image that could not be prepared is reported only in a run that was good so far, so the
  // message of an earlier failure survives.
  if (f.ok && !imageReady) {
    f.Begin(step::kDownloadIsp);
    f.Fail("Download ISP fail(0000)");
  }
  if (f.ok) InstallIsp(f);
  // InstallIsp sets the pass mark before its first download, and a failure in any of its writes,
  // MP info and index block included, turns it here. It must stand before Efuse, or a failed key
  // download would be booked as a failed ISP.
  if (!f.ok && r.Report.DlIspResult == kStepPass) r.Report.DlIspResult = kStepFail;
  Efuse(f);
  if (f.ok) ResetIntoIsp(f);
  AfterProduction(f);

  if (f.ok) {
    f.Report("Initial card Successful", 100);
    w.StatusText.clear();
    uint8_t info[2048] = {};
    char text[160];
    if (f.dev.ReadDriveInfo(info, sizeof info) == 0) {
      r.Report.OriginalBad = Le16(info + driveinfo::kOriginalBad);
      r.Report.PretestBad = Le16(info + driveinfo::kPretestBad);
      // `%.8s` reads at most 8 characters, so the revision needs no terminator when it fills them.
      std::snprintf(text, sizeof text, "Pass! Firmware : %.8s , Pretest Total FBlock Bad:%d", r.IspFwRevision,
                    int(r.Report.PretestBad));
    } else {
      // Without the drive's information there is no count to show.
      std::snprintf(text, sizeof text, "Pass! Firmware : %.8s , Pretest Total FBlock Bad:?", r.IspFwRevision);
    }
    w.StatusText = w.WithFormatNote(text);
  }
  // A good run with a failed format ends in red, yet the result and the return value still follow
  // `ok` alone.
  w.ReportProgress(100, w.StatusText, 200, f.ok && w.FormatFailText.empty() ? kProgressGreen : kProgressRed);
  w.FreeWorkBuffers();
  Wait(w, 200);
  SetOutcome(w, f.ok, w.StatusText);
  return f.ok ? 1 : 0;
}
