// The production flow over the pretest library and its MPISP step.
#include "worker/ProductionFlow.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "config/CommandLine.h"
#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/LinuxExport.h"
#include "firmware/RdtReport.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "platform/os/Clock.h"
#include "platform/os/PauseLedger.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/PortDump.h"
#include "worker/RunInputs.h"
#include "worker/RunState.h"
#include "worker/StepGuards.h"
#include "worker/TraceLog.h"

// ---- Shared helpers of the flow ----

namespace flow {

// Each worker thread has its own instance, so the steps read and write it without a lock. It is
// valid only for the flow now running on that thread, and HostPretestFlow resets it at both ends.
// Code on another thread would see a different, unrelated instance.
RunState& State() {
  thread_local RunState state;
  return state;
}

// For failures of a pretest-library call: the class and detail are stored first, then
// CopyLibStatus is run. Use FailOwn where no library call is to blame.
void FailWith(InitZyrDiskThread& w, uint8_t failClass, uint8_t detail) {
  if (!w.PortRec) return;
  w.PortRec->FailClass = failClass;
  w.PortRec->FailDetail = detail;
  w.CopyLibStatus();
}

// For failures the flow decides itself. The detail and both library status bytes are zeroed so
// that values from an earlier library call are not shown as the cause.
void FailOwn(InitZyrDiskThread& w, uint8_t failClass) {
  if (!w.PortRec) return;
  w.PortRec->FailClass = failClass;
  w.PortRec->FailDetail = 0;
  w.PortRec->LibStatus[0] = 0;
  w.PortRec->LibStatus[1] = 0;
}

void Trace(InitZyrDiskThread& w, const std::string& text) { TraceLine(w, text); }
void TraceInner(InitZyrDiskThread& w, const std::string& text) { TraceLine(w, "       " + text); }
void Show(InitZyrDiskThread& w, const char* text, int percent) { w.ShowStepMessage(text, percent, true); }

// Judged from the settings alone; the port record has its own BriscoMode flag, which FlowSteps
// tests separately.
bool BriscoMode(const SYSTEM_INI& sys) { return sys.Quellon && sys.Brisco && !sys.VariantFolderFound; }
bool SecondGenBigCore1(const SYSTEM_INI& sys) { return sys.SecondGenFirmware && sys.LargeCore1Image; }

// Does nothing without a port record or data, so callers need not check first. The port index and
// serial number are handed on with each dump.
void Dump(InitZyrDiskThread& w, const char* name, const void* data, size_t length, bool passed) {
  if (!w.PortRec || !data) return;
  WritePortDump(name, data, length, w.PortRec->PortIndex, w.PortRec->SerialNumber, passed ? 1 : 0);
}

void DumpMpInfo(InitZyrDiskThread& w, const char* name, const void* block, size_t length, bool passed) {
  if (!w.PortRec || !block) return;
  WritePortMpInfoDump(name, block, length, w.PortRec->PortIndex, w.PortRec->SerialNumber, passed ? 1 : 0);
}

// The size in KB counts only from 160 upwards: 160 gives 163840 bytes and 200 gives 204800, while
// 159 falls back to kRdtReportSize.
size_t RdtCopySize(const PortRecord& r) {
  return r.RdtResultSizeKB >= 160 ? static_cast<size_t>(r.RdtResultSizeKB) * 1024 : kRdtReportSize;
}

uint16_t StatusEntryCount(const PortRecord& r) { return Le16(r.ParamTable + driveinfo::kStatusEntries); }

std::string LinuxToolFile(const char* name) { return ExeFolder() + "File For Linux Tool\\" + name; }

}  // namespace flow

using namespace flow;

namespace {

// A service of another part: missing while the options ask for it, the flow fails.
uint8_t RunService(InitZyrDiskThread& w, uint8_t (*service)(InitZyrDiskThread&)) {
  if (!service) {
    FailOwn(w, failclass::kFwNotSupport);
    return 0;
  }
  // Any nonzero answer becomes 1. On 0 the failure class is left as the service set it, since
  // nothing is recorded here.
  return service(w) ? 1 : 0;
}

std::mutex resultFileGuard;
uint64_t resultFileRun = 0;  // the run whose ports the file holds
bool runFailed = false;

// The format must hold exactly one %s and the value must not be null. The result is cut at 159
// characters, because the buffer also holds the terminator.
std::string Printf(const char* format, const char* value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The steps of the flow; End runs after them whatever they return.
uint8_t FlowSteps(InitZyrDiskThread& w, PortRecord& r) {
  const FlowServices& services = w.Services();
  const SYSTEM_INI& sys = w.Settings();
  PortReport& rep = r.Report;

  Trace(w, "Step0: Init Memory\r\n");
  if (!w.InitMemoryStep()) return 0;
  // A time-out ends the flow here, before the first library call of this function.
  if (w.CheckTimeIsUp()) return 0;

  uint8_t mode = 0;
  if (!Ok(Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &mode, Status(r)))) {
    FailWith(w, failclass::kCheckRunMode, libop::kCheckRunMode);
    return 0;
  }
  w.RunModeSeen = mode;

  if (r.QuellonMode && !r.BriscoMode && r.DownloadWDMPISP) {
    Trace(w, "Step0-1: Download WD MPISP\r\n");
    r.StepCode = step::kDownloadWdMpisp;
    if (!RunService(w, services.downloadWdMpisp)) return 0;
  }

  Trace(w, "Step1: Download MPISP\r\n");
  r.StepCode = step::kDownloadMpisp;
  // Results are set to pass as a step starts and turned to fail on its failing return. This one is
  // set outside the condition, so a port that skips the pretest also reports it as passed.
  rep.PretestResult = kStepPass;
  if (r.DoPretest) {
    // Has to run before PretestChain: it leaves the drive in MPISP mode and fills the MP-info
    // read-back that the chain restores from.
    if (!MpispStep(w)) {
      rep.PretestResult = kStepFail;
      return 0;
    }
    // The drive is left in the MPISP firmware.
    if (sys.DownloadMPISP) return 1;

    Trace(w, "Step2: Do Pretest\r\n");
    r.StepCode = step::kPretest;
    if (!PretestChain(w)) {
      rep.PretestResult = kStepFail;
      return 0;
    }
    // This and the two cases below are complete jobs of their own. They return 1 without reaching
    // the ISP download, the later checks or the device information update.
    if (r.OnlyCheckB1xSameGrade) {
      r.StepCode = step::kCheckB1xSameGrade;
      return 1;
    }
    if (r.DoDumpSysBlock) {
      w.ShowStepMessage("Dump system block complete", 100, true);
      return 1;
    }
    if (r.EraseWholeCard) {
      w.ShowStepMessage("Erase whole card complete", 100, true);
      return 1;
    }
  }

  // Decided once for both comparisons, the one before the CPU reset and the one after the ISP mode
  // check. A run that programs the RDT firmware does neither.
  const bool compareMpInfo = sys.CheckMPInfoAndInfoBlockData && !r.ProgramRDT;
  if (r.ProgramISP) {
    Trace(w, "Step3: Download ISP\r\n");
    r.StepCode = step::kDownloadIsp;
    rep.DlIspResult = kStepPass;
    if (!DownloadIspStep(w)) {
      rep.DlIspResult = kStepFail;
      return 0;
    }
    Trace(w, "Step4: Write Info Block\r\n");
    r.StepCode = step::kWriteInfoBlock;
    if (!InfoBlockStep(w)) {
      rep.DlIspResult = kStepFail;
      return 0;
    }
    Trace(w, "Step5: Write MP Info\r\n");
    r.StepCode = step::kWriteMpInfo;
    if (!WriteMpInfoStep(w)) {
      rep.DlIspResult = kStepFail;
      return 0;
    }
    if (r.DownloadEfuseKeyOption) {
      r.StepCode = step::kDownloadEfuse;
      Trace(w, "Step5.1: Download eFuse Key\r\n");
      w.ShowStepMessage("Download eFuse Key", 88, true);
      // A missing device object is handled like a failed command. The class is set directly,
      // without a copy of the library status, because this command does not go through the pretest
      // library.
      if (!r.Device || r.Device->DownloadEfuseKey(FirmwareImages.EfuseKeyImage, kEfuseKeySize) != 0) {
        r.FailClass = failclass::kDownloadEfuse;
        r.FailDetail = kVendorCommandDetail;
        rep.DlIspResult = kStepFail;
        return 0;
      }
      // Nested on purpose: the key is programmed only after its download in this same run has
      // succeeded.
      if (r.ProgramEfuseKeyOption) {
        r.StepCode = step::kWriteEfuse;
        Trace(w, "Step5.2: Program eFuse Key\r\n");
        w.ShowStepMessage("Program eFuse Key", 88, true);
        if (!r.Device || r.Device->ProgramEfuseKey() != 0) {
          r.FailClass = failclass::kWriteEfuse;
          r.FailDetail = kVendorCommandDetail;
          rep.DlIspResult = kStepFail;
          return 0;
        }
      }
    }
    if (compareMpInfo) {
      Trace(w, "       <3>CompareMPInfoData()\r\n");
      r.StepCode = step::kCompareInfoMpInfo;
      if (!RunService(w, services.compareMpInfoData)) return 0;
    }
    // This return also leaves out everything below it: the reset, the ISP check, PSID/MSID, the
    // production flag, QC, copy compare, formatting and the device information update.
    if (sys.MpNoResetCPU || r.NoResetCpuOption) {
      // The finish handling power-cycles and checks the port later.
      w.ShowStepMessage("Prepare to bring up ISP ", 90, true);
      // The atomic OR adds this port's bit without losing bits that other workers set at the same
      // time; port index 3 adds 0x8. The index must stay below 32 for the shift to be defined.
      NoResetPortMask.fetch_or(1u << r.PortIndex);
      rep.FinalResult = kStepPass;
      return 1;
    }
    Trace(w, "Step6: Reset CPU\r\n");
    r.StepCode = step::kResetCpu;
    if (!ResetCpuStep(w)) {
      rep.DlIspResult = kStepFail;
      return 0;
    }
    Trace(w, "Step7: Check If ISP Mode\r\n");
    r.StepCode = step::kIspMode;
    rep.CheckIspResult = kStepPass;
    if (!CheckIspModeStep(w)) {
      rep.CheckIspResult = kStepFail;
      return 0;
    }
    if (compareMpInfo) {
      Trace(w, "       <2>CheckMPInfoAndInfoBlockData()\r\n");
      r.StepCode = step::kCompareInfoMpInfo;
      if (!RunService(w, services.checkMpInfoAndInfoBlockData)) return 0;
    }
    if (r.PsidSetOption) {
      Trace(w, "Step7.1: Set PSID/MSID\r\n");
      w.ShowStepMessage("Set PSID/MSID", 88, true);
      // Zeroed first, so the bytes behind the two texts are sent as zeros. The PSID starts at byte
      // 0 and the MSID follows it directly; both lengths together must fit into 512 bytes.
      uint8_t block[512] = {};
      // The PSID, then the MSID text.
      std::memcpy(block, r.Psid, mpinfo::kPsid.length);
      std::memcpy(block + mpinfo::kPsid.length, r.MsidText, mpinfo::kMsid.length);
      // Without a device the transport failure value stands in for the answer, so both cases share
      // the failure branch below.
      const int sent = r.Device ? r.Device->SetPsidMsid(block, sizeof block) : kVendorTransportFailure;
      std::memset(block, 0, sizeof block);
      if (sent != 0) {
        r.StepCode = step::kSetPsidMsid;
        // Without a class the port would get the pass text.
        r.FailClass = failclass::kSetPsidMsid;
        r.FailDetail = kVendorCommandDetail;
        rep.DlIspResult = kStepFail;
        return 0;
      }
      // Set only after the drive accepted the block. It makes the QC step validate the PSID, which
      // therefore happens only when DoQC is on and the RDT firmware is not being programmed.
      State().psidSet = true;
    }
    if (r.ProgramProductionKeyOption) {
      r.StepCode = step::kProductionFlag;
      Trace(w, "Step7.2: Program production flag\r\n");
      w.ShowStepMessage("Program production flag", 88, true);
      if (!r.Device || r.Device->ProgramProductionFlag() != 0) {
        r.FailClass = failclass::kProductionFlag;
        r.FailDetail = kVendorCommandDetail;
        rep.DlIspResult = kStepFail;
        return 0;
      }
    }
  }

  if (r.DoQC) {
    Trace(w, "Step8: Do QC\r\n");
    r.StepCode = step::kQc;
    rep.QcResult = kStepPass;
    uint8_t ok;
    if (r.ProgramRDT) {
      ok = RunService(w, services.qcCheckRdtFirmware);
    } else {
      ok = RunService(w, services.qcCheck);
      // Validated only after the normal QC check has passed, so a QC failure keeps its own class
      // instead of being replaced by a PSID class.
      if (ok && State().psidSet) {
        if (!services.validatePsid) {
          FailOwn(w, failclass::kFwNotSupport);
          ok = 0;
        } else if (!services.validatePsid(w, r.Psid)) {
          r.FailClass = failclass::kPsidValidate;
          ok = 0;
        }
      }
    }
    // The single exit for all QC failures; each branch above has to leave its failure class set
    // before it arrives here with 0.
    if (!ok) {
      rep.QcResult = kStepFail;
      return 0;
    }
  }
  if (r.CheckPCIeLane) {
    Trace(w, "Step8.1: Check PCIe Lane\r\n");
    r.StepCode = step::kCheckPcieLane;
    if (!RunService(w, services.checkPcieLane)) return 0;
  }
  if (r.DoCopyCompare) {
    Trace(w, "Step9: Do Copy Compare\r\n");
    r.StepCode = step::kCopyCompare;
    rep.CopyCompareResult = kStepPass;
    if (!RunService(w, services.copyCompare)) {
      rep.CopyCompareResult = kStepFail;
      return 0;
    }
    // The first settings byte asks for the clean pass. With 0 there, ClearCcResult is not touched
    // by this flow.
    if (r.CopyCompareSettings[0] != 0) {
      Trace(w, "Step9-2: Clean Copy Compare\r\n");
      rep.ClearCcResult = kStepPass;
      if (!RunService(w, services.cleanCopyCompare)) {
        rep.ClearCcResult = kStepFail;
        return 0;
      }
    }
  }
  // Optional, unlike the steps run through RunService: when the service is missing the split is
  // skipped and the flow goes on.
  if (sys.ShowSlcNsPercentage && r.SlcNsPercentageOption && services.slcNamespaceSplit) {
    w.ShowStepMessage("set SLC Namespace percentage", 92, true);
    // Over the pretest library the split does not change the flow's result.
    (void)services.slcNamespaceSplit(w, r.SlcNsPercentageChoice);
  }
  // A missing format service skips the whole step, pauses included, and does not fail the port.
  if (r.FormatOption && r.UsbBridgeTester && services.formatTargetDisk) {
    Trace(w, "Step10: Format Target device\r\n");
    w.ShowStepMessage("Wait for Format Target Disk", 93, true);
    if (services.reserveFormatLetter) services.reserveFormatLetter(w);
    w.ShowStepMessage("Formatting Target Disk", 95, true);
    // Each pause is noted with the same number of milliseconds as the sleep that follows, so
    // change the two together.
    plat::NotePause(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    services.formatTargetDisk(w);
    plat::NotePause(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  }
  Trace(w, "Final: Update Device Information\r\n");
  // Runs before FinalResult is set, on the drive as the steps above left it. It returns nothing,
  // so it cannot turn the result to fail here.
  UpdateDeviceInfo(w);
  rep.FinalResult = kStepPass;
  return 1;
}

}  // namespace

// ---- Registration ----

void InstallProductionFlow() { SetWorkerFlow(WorkerFlow::HostPretest, &HostPretestFlow); }

// ---- Run result file ----

void ReportRunResult(uint64_t runNumber, bool pass) {
  std::lock_guard lock(resultFileGuard);
  // The first port of a run to end begins the file anew.
  if (runNumber != resultFileRun) {
    resultFileRun = runNumber;
    runFailed = false;
  }
  if (!pass) runFailed = true;
  const char* text = runFailed ? "Fail" : "Success";
  WriteBinaryFile(ExeFolder() + "InitCardResult.log", text, static_cast<uint32_t>(std::strlen(text)));
}

// ---- The flow ----

uint8_t HostPretestFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  State() = RunState{};

  if (r.Device) {
    char serial[32] = {};
    r.Device->GetSerialNumber(serial, sizeof r.Report.DriveSerial);
    std::memcpy(r.Report.DriveSerial, serial, sizeof r.Report.DriveSerial);
  }
  if (r.EnableDebugLog) {
    OpenTraceLog(w);
    // The PSID is never traced.
    Trace(w, Printf("\r\n*** Device SN:%s ***\r\n", r.SerialNumber));
    Trace(w, Printf("\r\n*** Device PPID:%s ***\r\n", r.Ppid));
  }
  w.ClearFailCodes();

  const uint8_t result = FlowSteps(w, r);

  // End, whatever the result.
  uint8_t* status = Status(r);
  if (status) ReadFinalDriveInfo(w);
  if (r.HylMPMode) w.ShowResultPanel();
  else if (!r.DoDumpSysBlock && !r.EraseWholeCard) w.BuildResultText();
  if (status) Dump(w, "StatusTable.bin", status, kStatusTableDumpSize, result == 1);
  w.FreeWorkBuffers();
  r.Report.EndTime = plat::LocalNow();
  const SYSTEM_INI& sys = w.Settings();
  if (sys.Quellon && !sys.Brisco && !sys.VariantFolderFound && AutoRun.AutoRunMode)
    ReportRunResult(w.Run().runNumber, result == 1);
  State() = RunState{};
  return result;
}

// ---- MPISP step ----

bool SealMpispImage(uint8_t* image, size_t capacity) { return RefreshImageDigest(image, capacity); }

bool SealMpispImage(PortImage<kMpispCapacity>& image) {
  // An image whose digest is already right stays the run's shared one.
  if (CheckImageDigest(image.data(), image.size()) == ImageDigest::Matches) return true;
  return SealMpispImage(image.Writable(), image.size());
}

// Seals the image, reads what is needed from the firmware still running, downloads the MPISP and
// confirms the new mode. The reads must come first, because the download resets a drive found in
// ISP or MPISP mode.
uint8_t MpispStep(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;

  // A seal range outside the image would hash and send bytes that are not the image's.
  if (!SealMpispImage(r.Mpisp)) {
    FailOwn(w, failclass::kDownloadMpisp);
    return 0;
  }
  w.ShowStepMessage("Download MPISP", 0, true);
  TraceInner(w, "<1>ZyrPtestCheckRunMode()\r\n");
  uint8_t mode = 0;
  if (!Ok(Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &mode, Status(r)))) {
    FailWith(w, failclass::kCheckRunMode, libop::kCheckRunMode);
    return 0;
  }
  // Drive information and erase counts are read only from a drive in ISP mode. In any other mode
  // DriveInfo is not refreshed here.
  if (mode == kRunModeIsp) {
    TraceInner(w, "<1.1>ZyrDataInVendorCmdReadGlobEraseCnt()\r\n");
    if (!Ok(Call(QualboxProc.ZyrPtestReadDriveInfo, Drive(r), r.DriveInfo, 2u, Status(r)))) {
      FailWith(w, failclass::kReadDriveInfo, libop::kReadDriveInfo);
      return 0;
    }
    if (!BriscoMode(w.Settings())) Dump(w, "DumpDriveInfo.bin", r.DriveInfo, sizeof r.DriveInfo, true);
    TraceInner(w, "<2>ZyrDataInVendorCmdReadGlobEraseCnt()\r\n");
    // Only the success of this read matters here; the counts themselves are not kept.
    uint8_t eraseCounts[512] = {};
    if (!Ok(Call(QualboxProc.ZyrDataInVendorCmdReadGlobEraseCnt, Drive(r), eraseCounts, 1u, Status(r)))) {
      FailWith(w, failclass::kReadGlobalEraseCount, libop::kReadGlobalEraseCount);
      return 0;
    }
    if (r.PretestOption == 3 || r.KeepRDTResult) w.RdtReadOk = ProbeIspMpInfo(w);
    // Option 3 needs a drive running the RDT firmware. Otherwise it becomes option 2 with pretest
    // flag 3 set and the RDT result check turned off. The test relies on the DriveInfo read just
    // above.
    if (r.PretestOption == 3 && !IsRdtFirmware(r.DriveInfo)) {
      SetDsWord(r, dset::kPretestFlag3, 1);
      r.PretestOption = 2;
      r.CheckRDTResult = 0;
    }
  } else if (r.KeepRDTResult) {
    // The drive is not in ISP mode, so ProbeIspMpInfo is not called; the wish to keep the RDT
    // result is only noted as pending.
    w.RdtKeepPending = 1;
    if (w.Settings().SecondGenFirmware) {
      SetDsWord(r, dset::kPretestFlag3, 1);
      r.PretestOption = 2;
    }
  } else {
    w.RdtKeepPending = 0;
  }

  // This drive's block or nothing: a failed read must not leave an earlier drive's block
  // for the restore of the chain.
  std::memset(r.MpInfoReadBack, 0, sizeof r.MpInfoReadBack);
  State().mpInfoReadBack = false;
  if (r.Device && r.Device->ReadMpInfo(r.MpInfoReadBack, sizeof r.MpInfoReadBack) == 0) {
    // Tells later steps that the block really came from this drive; zeros in the buffer alone
    // would not show that the read failed.
    State().mpInfoReadBack = true;
    if (!BriscoMode(w.Settings())) {
      DumpMpInfo(w, "DumpMPInfo.bin", r.MpInfoReadBack, sizeof r.MpInfoReadBack, true);
      Dump(w, "DumpLightSwitch.bin", r.MpInfoReadBack, kCidPageSize, true);
      Dump(w, "DumpDriveSettingTable.bin", r.MpInfoReadBack + mpinfo::kDriveSettingCopy.offset,
           mpinfo::kDriveSettingCopy.length, true);
    }
  } else {
    // Cleared a second time because a read that fails part way may already have written some
    // bytes. A failed read does not fail the step.
    std::memset(r.MpInfoReadBack, 0, sizeof r.MpInfoReadBack);
  }

  TraceInner(w, "<3>DownloadMPISPBySmallPacket()\r\n");
  // Sets its own failure class, so nothing is added here. 0x4000 bytes make chunks of 32 units of
  // 512 bytes.
  if (!DownloadMPISPBySmallPacket(w, r.Mpisp.data(), r.MpispSize, 0x4000)) return 0;

  Dump(w, "downloadMPISP.bin", r.Mpisp.data(), r.MpispSize > 0 ? static_cast<size_t>(r.MpispSize) : 0, true);
  TraceInner(w, "<4>ZyrPtestCheckRunMode()\r\n");
  // Reset so that the answer from before the download cannot pass for the new one if the call
  // fails without writing a mode.
  mode = 0;
  const uint8_t res = Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &mode, Status(r));
  // Both the mode and the call's result must be right. The right mode with a failed call is
  // recorded as kCheckRunMode; any other mode is kNotMpisp, even if the call failed too.
  if (mode == kRunModeMpisp && Ok(res)) return 1;
  if (mode == kRunModeMpisp) FailWith(w, failclass::kCheckRunMode, libop::kCheckRunMode);
  else FailWith(w, failclass::kNotMpisp, libop::kCheckRunMode);
  return 0;
}

uint8_t DownloadMPISPBySmallPacket(InitZyrDiskThread& w, const uint8_t* image, int32_t length, int32_t chunkSize) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  std::vector<uint8_t> flashId(kFlashIdLength);
  if (!r.Device || r.Device->ReadFlashId(flashId.data(), kFlashIdLength, 0) != 0) {
    r.FailClass = failclass::kReadFlashId;
    return 0;
  }
  const uint8_t runMode = flashId[kFlashIdRunModeOffset];
  // The run mode is taken from a byte of the flash-ID answer. In any other mode the image is sent
  // without a reset.
  if (runMode == kRunModeMpisp || runMode == kRunModeIsp) r.Device->ResetCpu(1);

  // Only the image slot is sent, never bytes behind it.
  if (!image || length <= 0 || length > kMpispCapacity) {
    r.FailClass = failclass::kDownloadMpisp;
    return 0;
  }
  // Copies the full capacity although only length bytes are to be sent, so image must point to
  // kMpispCapacity readable bytes, whatever the length.
  std::vector<uint8_t> send(image, image + kMpispCapacity);
  // The device takes the chunk size in units of 512 bytes, so 0x4000 becomes 32. The division
  // drops any remainder; pass a multiple of 512.
  if (chunkSize <= 0) chunkSize = 0x4000;
  if (r.Device->DownloadMpispChunked(send.data(), static_cast<uint32_t>(length), static_cast<uint32_t>(chunkSize) / 512,
                                     0) != 0) {
    r.FailClass = failclass::kDownloadMpisp;
    return 0;
  }
  return 1;
}

void WriteRDTReportTextOfDevice(QN4817LV* device, const uint8_t* report, const char* extraLine) {
  if (!device || !report) return;
  // One byte more than is asked for, so the zeroed last byte always ends the text.
  char serial[21] = {};
  device->GetSerialNumber(serial, 20);
  WriteRDTReportText(serial, report, extraLine);
}
