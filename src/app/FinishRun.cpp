// The finish handling of a production run: the wait timer follows the workers, passes an
// expired fail time-out on to them and applies the forced cut-off; once RunningPortMask is
// empty it collects every port's result, writes the markers, MES logs, "MicroCode.bin" and
// the production log, keeps each port's summary, powers the fixture off, saves the
// configuration and offers Restart, Stop or the change-device dialog.
#include <chrono>
#include <cstdio>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ChangeDeviceForm.h"
#include "app/Mp4817lvu.h"
#include "config/ConfigFile.h"
#include "config/ConfigList.h"
#include "config/MesLog.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "fixture/FixtureController.h"
#include "fixture/Slotwatch.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/Clock.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "pretestlib/Qualbox.h"
#include "results/PortStatusSnapshot.h"
#include "results/ProductionLog.h"
#include "settings/ParameterPage.h"
#include "station/StationPage.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortPrep.h"
#include "worker/PortOutcome.h"
#include "worker/PortRecord.h"
#include "worker/ProductionFlow.h"
#include "worker/QcCheck.h"
#include "worker/RdtReadFlows.h"
#include "worker/RunState.h"

namespace {

// How long the finish handling lets a given-up worker end after its requests were
// cancelled; its record is read only once it has ended.
constexpr int kGivenUpGraceMs = 3000;
// How long a stopped run's workers are given at each of its three ways of ending them; the
// whole stop stays well inside the ten seconds a stopped unattended run is given.
constexpr int kStopGraceMs = 1500;

}  // namespace

// Every record of the mask ended, or the time passed; the workers' last synchronised calls
// run meanwhile.
uint32_t TMainForm::WaitForGivenUpRecords(uint32_t mask, int ms) {
  uint32_t ended = 0;
  const uint64_t until = plat::TickCountMs() + uint64_t(ms);
  for (;;) {
    for (int i = 0; i < kMainPorts; ++i)
      if (((mask >> i) & 1u) && PortWorkerEnded(PortRecords[i])) ended |= 1u << i;
    if (ended == mask || plat::TickCountMs() >= until) return ended;
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

// A stand-in for the record of a port whose given-up worker still runs: only what the main
// window wrote before the worker started, which the worker never changes. The log line and
// the summary are built from it, so nothing reads memory a live thread writes.
PortRecord& StandInRecord(const PortRecord& live) {
  static std::unique_ptr<PortRecord> scratch;
  if (!scratch) scratch = std::make_unique<PortRecord>();
  PortRecord& r = *scratch;
  r = PortRecord{};
  r.PortIndex = live.PortIndex;
  r.SlcTProgSorting = live.SlcTProgSorting;
  r.TlcTProgSorting = live.TlcTProgSorting;
  std::memcpy(r.Psid, live.Psid, sizeof r.Psid);
  std::memcpy(r.Msid, live.Msid, sizeof r.Msid);
  std::memcpy(r.Ppid, live.Ppid, sizeof r.Ppid);
  std::memcpy(r.Guid, live.Guid, sizeof r.Guid);
  std::memcpy(r.SerialNumber, live.SerialNumber, sizeof r.SerialNumber);
  std::memcpy(r.MinProgSpeed, live.MinProgSpeed, sizeof r.MinProgSpeed);
  r.Report.Port = live.Report.Port;
  r.Report.StartTime = live.Report.StartTime;
  std::memcpy(r.Report.ModelName, live.Report.ModelName, sizeof r.Report.ModelName);
  std::memcpy(r.Report.SerialNumber, live.Report.SerialNumber, sizeof r.Report.SerialNumber);
  std::memcpy(r.Report.Ppid, live.Report.Ppid, sizeof r.Report.Ppid);
  std::memcpy(r.Report.Guid, live.Report.Guid, sizeof r.Report.Guid);
  r.Report.EndTime = plat::LocalNow();
  r.Report.FinalResult = kStepFail;
  r.StepCode = step::kTimeOut;
  r.FailClass = failclass::kTimerIsUp;
  return r;
}

std::string RecordText(const char* field, size_t size) { return std::string(field, ::strnlen(field, size)); }

std::string Pass_FirmwareText(const PortRecord& rec) {
  char text[160];
  std::snprintf(text, sizeof text, "Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d",
                rec.IspFwRevision, rec.Report.PretestBad, rec.Report.SpareBlocks);
  return text;
}

bool WritePortMesLog(const PortRecord& rec, const PortOutcome& outcome, const TParameterPage* page,
                     const std::string& station) {
  MesLogInput in;
  in.failed = !outcome.passed;
  in.oldSerial = RecordText(rec.Report.DriveSerial, sizeof rec.Report.DriveSerial);
  in.newSerial = RecordText(rec.Report.SerialNumber, sizeof rec.Report.SerialNumber);
  in.failClass = outcome.failClass;
  in.resultText = outcome.text;
  in.rdtReport = rec.RdtCopy;
  in.rdtReportSize = sizeof rec.RdtCopy;
  in.pretestOptionIndex = page && page->ComboBox_PretestOption ? page->ComboBox_PretestOption->ItemIndex() : -1;
  in.stationText = station;
  return WriteMesLog(in);
}

// What a port of the no-reset read-back answered after the power cycle.
struct NoResetReading {
  int port = 0;
  bool read = false;  // the flash-ID block came back
  std::unique_ptr<uint8_t[]> block;
};

// The flash-ID block of every attached port of the mask, and the controller's identify of
// those in run mode 2, the drives side by side; in port order.
std::vector<NoResetReading> ReadNoResetPorts(uint32_t mask) {
  std::vector<NoResetReading> readings;
  std::vector<QN4817LV*> devices;
  for (int i = 0; i < kMainPorts; ++i) {
    QN4817LV* dev = PortSlotTable[i].device;
    if (!((mask >> i) & 1u) || !dev || !dev->IsAttached()) continue;
    NoResetReading r;
    r.port = i;
    r.block.reset(new uint8_t[4096]());
    readings.push_back(std::move(r));
    devices.push_back(dev);
  }
  RunPerDriveSideBySide(int(readings.size()), [&](int k) {
    NoResetReading& r = readings[size_t(k)];
    QN4817LV& dev = *devices[size_t(k)];
    r.read = dev.ReadFlashId(r.block.get(), 4096, 0) == 0;
    if (r.read && r.block[4] == 2) {
      std::unique_ptr<uint8_t[]> id(new uint8_t[4096]());
      dev.Identify(id.get(), 0, true);
    }
  });
  return readings;
}

// 1 when the drive's marker file could not be written (it goes to the debug log).
int MarkerLost(const std::string& serial, bool passed) {
  if (WritePassFailMarker(serial, passed)) return 0;
  plat::DebugOut("Cannot write the " + std::string(passed ? "pass" : "fail") + " marker of serial number " + serial);
  return 1;
}

}  // namespace

bool TMainForm::GiveUpUnendedWorkers(UnendedPorts& u, int graceMs, bool closeLibrary) {
  uint32_t running = 0;
  for (int i = 0; i < kMainPorts; ++i) {
    InitZyrDiskThread* w = Workers[size_t(i)];
    if (!w || PortWorkerEnded(PortRecords[i])) continue;
    w->GiveUp();
    Workers[size_t(i)] = nullptr;
    running |= 1u << i;
  }
  u.givenUp |= running;
  // A given-up worker may wait inside a pretest-library call that no cancel reaches; closing
  // the library's drives (finish step 6, taken first here) calls those off, so the worker can
  // end and its own record be read.
  bool libraryClosed = false;
  if (running && closeLibrary && !SystemIni.EnableFWPretest) {
    ClosePretestPcieDrives();
    libraryClosed = true;
  }
  const uint32_t ended = running ? WaitForGivenUpRecords(running, graceMs) : 0;
  u.standIn |= running & ~ended;
  return libraryClosed;
}

bool TMainForm::WriteRunRecords(const UnendedPorts& u) {
  const SYSTEM_INI& s = SystemIni;
  bool repeatStopped = false;
  bool microCodeWritten = false;
  LastRunPortMask = 0;
  LastPassPortMask = 0;
  LostRecords = 0;
  std::string lostLines;
  for (int i = 0; i < kMainPorts; ++i) {
    const uint32_t bit = 1u << i;
    InitZyrDiskThread* w = Workers[size_t(i)];
    const bool wasGivenUp = (u.givenUp & bit) != 0;
    if (!w && !wasGivenUp) continue;
    const bool standIn = (u.standIn & bit) != 0;
    PortRecord& rec = standIn ? StandInRecord(PortRecords[i]) : PortRecords[i];
    // The port's one result, decided here; every record below reads it.
    PortOutcome& outcome = PortOutcomes[size_t(i)];
    outcome = (u.mask & bit) ? OutcomeOfUnendedWorker(u.how, rec, u.lastText[size_t(i)])
                             : OutcomeOfEndedWorker(w->Result, rec);
    WriteOutcomeIntoRecord(outcome, rec);
    const std::string serial = RecordText(rec.SerialNumber, sizeof rec.SerialNumber);
    const bool passed = outcome.passed;
    LastRunPortMask |= bit;
    if (passed) LastPassPortMask |= bit;
    StationResultBytes[i].Result = outcome.StationResult();

    if (passed) {
      RunCounters[1] += 1;
      if (s.SaveSNIni) LostRecords += MarkerLost(serial, true);
      if (!microCodeWritten) {
        microCodeWritten = true;
        const int64_t size = int64_t(FirmwareImages.Core0Length) + int64_t(FirmwareImages.Core1Length);
        if (size > 0 && size <= int64_t(rec.IspImage.size())) {
          char path[600];
          std::snprintf(path, sizeof path, "%s%s\\MicroCode.bin", ExeDir.c_str(), "File For Linux Tool");
          if (WriteFileChunked(path, rec.IspImage.data(), uint32_t(size)) == 0)
            plat::DebugOut(std::string("Cannot write ") + path);
        }
      }
    } else {
      if (s.RepeatMPFailStop) repeatStopped = true;
      RunCounters[2] += 1;
      if (s.SaveSNIni) LostRecords += MarkerLost(serial, false);
    }
    if (s.EnabledPeltLog && !rec.ProgramRDT && !WritePortMesLog(rec, outcome, page_.get(), CMB_PeltStation->Text()))
      LostRecords += 1;

    if (u.mask & bit) PanelSinks[size_t(i)].SetStatus(kProgressRed, outcome.text);
    if (!wasGivenUp) {
      // The worker ended: it has cleared its bit and runs no more flow code.
      w->Terminate();
      w->WaitFor();
    } else if (standIn) {
      GivenUpPortMask |= bit;
    }

    if (s.SaveLogFile) {
      if (WriteReportLine(LogFilePath, rec) == 0) {
        LostLogLines += 1;
        LostRecords += 1;
        lostLines += ProductionLogLine(rec, LogColumnsFrom(s));
      }
    }
    StorePortSummary(i, rec);
    if (!wasGivenUp) delete w;
    Workers[size_t(i)] = nullptr;
  }
  if (!lostLines.empty()) {
    // A line that cannot be written is not dropped silently: it goes to the debug log whole
    // and the operator is told.
    plat::DebugOut(std::string("Production log lines not written to ") + LogFilePath + ":\n" + lostLines);
    const std::string text = std::string("Cannot write the production log ") + LogFilePath;
    ShowWarningBox(text.c_str());
  }
  return repeatStopped;
}

void TMainForm::StopRunInProgress() {
  bool running = false;
  for (InitZyrDiskThread* w : Workers)
    if (w) running = true;
  if (!running) return;
  // No tick may finish this run meanwhile: its records are written here.
  TM_WaitInitializeCardFinish->SetEnabled(false);
  TM_FailTimeOut->SetEnabled(false);
  UnendedPorts u;
  u.how = PortOutcome::End::Stopped;
  for (int i = 0; i < kMainPorts; ++i) {
    InitZyrDiskThread* w = Workers[size_t(i)];
    if (!w || PortWorkerEnded(PortRecords[i])) continue;
    u.mask |= 1u << i;
    u.lastText[size_t(i)] = w->ProgressText();
    w->Stop();
  }
  plat::DebugOut("The run is stopped: " + std::to_string(std::popcount(u.mask)) + " port(s) still running");
  // Stopped workers end at their next request or pause. One inside a pretest-library call is
  // released by closing the library's drives, one inside a hung drive by the power-off.
  uint32_t ended = u.mask ? WaitForGivenUpRecords(u.mask, kStopGraceMs) : 0;
  bool libraryClosed = false;
  if (ended != u.mask && !SystemIni.EnableFWPretest) {
    ClosePretestPcieDrives();
    libraryClosed = true;
    ended = WaitForGivenUpRecords(u.mask, kStopGraceMs);
  }
  if (ended != u.mask) {
    TesterPowerOffSequence();
    if (OneSlotTesterPresent) PowerOffOneSlot764Tester();
    WaitForGivenUpRecords(u.mask, kStopGraceMs);
  }
  GiveUpUnendedWorkers(u, 0, !libraryClosed);
  WriteRunRecords(u);
  ShowPassFailCount();
  InitialCardSpendTimeHandle(0);
}

// ---- Run-end handlers ----------------------------------------------------------------

void TMainForm::InstallRunEndHandlers() {
  // The default flow of a port and the others; registering them twice does no harm.
  InstallProductionFlow();
  InstallControllerFlows();
  InstallQcOnlyFlow();
  InstallRdtReadFlows();
  BTN_Restart->OnClick = Handler(this, &TMainForm::BTN_RestartClick);
  BTN_Stop->OnClick = Handler(this, &TMainForm::BTN_StopClick);
  CheckBox_RepeatMP->OnClick = Handler(this, &TMainForm::CheckBox_RepeatMPClick);
  TM_DeviceChangeDialog->OnTimer = Handler(this, &TMainForm::TM_DeviceChangeDialogTimer);
}

bool TMainForm::PortRecordReusable(int port) {
  if (port < 0 || port >= kMainPorts) return false;
  const uint32_t bit = 1u << port;
  if (!(GivenUpPortMask & bit)) return true;
  if (!PortWorkerEnded(PortRecords[port])) return false;
  GivenUpPortMask &= ~bit;
  return true;
}

// ---- Wait timer ----------------------------------------------------------------------

void TMainForm::TM_WaitInitializeCardFinishTimer(TObject*) {
  // The power sequences below let window messages run; a tick arriving meanwhile must not
  // finish the same run a second time.
  if (FinishInProgress) return;
  if (TestProcedure.RdtReadRun) return ReadRDTResultFinishHandle();
  RunAwaitingStop = 1;
  StopDone = 0;
  NormalMPFinishHandle();
}

void TMainForm::SomePortWhileOneErrorHandling() {
  CutOffHandled = 1;
  // The ports still running now are the cut-off's, with what they showed before the power-off
  // broke their calls: a call broken so reports the cut-off, never a failure of its own.
  CutOffPorts = UnendedPorts{};
  CutOffPorts.mask = ReadRunningPortMask();
  CutOffPorts.how = PortOutcome::End::CutOff;
  for (int i = 0; i < kMainPorts; ++i)
    if (((CutOffPorts.mask >> i) & 1u) && Workers[size_t(i)]) CutOffPorts.lastText[size_t(i)] = Workers[size_t(i)]->ProgressText();
  TesterPowerOffSequence();
  if (OneSlotTesterPresent) PowerOffOneSlot764Tester();
  EmptyRunningPortMask();
}

void TMainForm::WaitWhileHaltMarker() {
  const std::string marker = ExeDir + "HaltOnError.dbg";
  const std::string local = plat::ResolvePath(marker);
  std::FILE* f = std::fopen(local.c_str(), "wb");
  if (!f) return;
  std::fclose(f);
  do {
    ProcessMessages();
    PumpDelay(2000);
  } while (plat::PathExists(local) && !WindowClosing);
}

void TMainForm::NormalMPFinishHandle() {
  const FinishScope scope(FinishInProgress);
  const SYSTEM_INI& s = SystemIni;

  // 1. The fail time-out is passed on; the flows check it between their steps.
  if (FailTimeOutFired)
    for (InitZyrDiskThread* w : Workers)
      if (w) w->TimeIsUp.store(1);

  // 2. The forced cut-off, once per run, never while a copy compare writes a drive.
  if (ForceCutOffSeconds != 0 && !CutOffHandled && ElapsedRunSeconds > ForceCutOffSeconds) {
    bool copyCompare = false;
    for (InitZyrDiskThread* w : Workers)
      if (w && w->CopyCompareRan.load()) copyCompare = true;
    if (!copyCompare) {
      Label_DriveCountMismatch->SetVisible(true);
      SomePortWhileOneErrorHandling();
    }
  }
  // A worker that the fail time-out did not end within the grace is inside a call that does
  // not return: it is cut off the same way, with or without a forced cut-off.
  if (FailTimeOutFired && !CutOffHandled && ReadRunningPortMask() != 0 &&
      ElapsedRunSeconds - FailTimeOutSecond >= HungCallGraceSeconds) {
    plat::DebugOut("Fail time-out: a worker still runs " + std::to_string(HungCallGraceSeconds) +
                   " s after it; the ports are cut off");
    Label_DriveCountMismatch->SetVisible(true);
    SomePortWhileOneErrorHandling();
  }
  // Without a fail time-out nothing else ends such a call: a worker silent past the bound
  // is cut off the same way.
  if (!FailTimeOutArmed && HungCallTimeOutSeconds > 0 && !CutOffHandled && ReadRunningPortMask() != 0) {
    for (int i = 0; i < kMainPorts; ++i) {
      InitZyrDiskThread* w = Workers[size_t(i)];
      if (!w || PortWorkerEnded(PortRecords[i]) || w->MsSinceProgress() < uint64_t(HungCallTimeOutSeconds) * 1000u)
        continue;
      plat::DebugOut("Port " + std::to_string(i) + ": its worker has been inside one call for " +
                     std::to_string(HungCallTimeOutSeconds) + " s with the fail time-out off; the ports are cut off");
      Label_DriveCountMismatch->SetVisible(true);
      SomePortWhileOneErrorHandling();
      break;
    }
  }

  // 3. Wait for every worker.
  if (ReadRunningPortMask() != 0) return;

  // 4.
  TM_WaitInitializeCardFinish->SetEnabled(false);

  // 5. Workers that have not ended were cut off: they are given up (time up, their device
  // requests cancelled, freeing themselves at their end; never held, so they cannot keep a
  // named mutex). Their last progress text is taken first, while the worker still exists.
  UnendedPorts unended = CutOffPorts;
  for (int i = 0; i < kMainPorts; ++i) {
    InitZyrDiskThread* w = Workers[size_t(i)];
    if (!w || PortWorkerEnded(PortRecords[i])) continue;
    unended.mask |= 1u << i;
    if (unended.lastText[size_t(i)].empty()) unended.lastText[size_t(i)] = w->ProgressText();
  }
  const bool libraryClosed = GiveUpUnendedWorkers(unended, kGivenUpGraceMs);
  const bool repeatStopped = WriteRunRecords(unended);

  // 6.
  if (!s.EnableFWPretest && !libraryClosed) ClosePretestPcieDrives();
  // 7.
  if (CheckBox_ClearSmart->Checked()) ClearSmartRequested = 1;
  // 8.
  if (HaltOnErrorWait && AutoRunStart) WaitWhileHaltMarker();

  // 9. The ports that finished without a CPU reset are power-cycled and read back.
  if ((s.MpNoResetCPU || CB_MpNoResetCPU->Checked()) && NoResetPortMask.load() != 0) {
    BTN_PowerOffClick(fixtureHost_);
    PumpDelay(100);
    BTN_PowerOnClick(fixtureHost_);
    PumpDelay(7000);
    BTN_InitSystemHddClick(fixtureHost_);  // the finish's own rescan: the run is still in progress
    PumpDelay(2000);
    const std::vector<NoResetReading> readings = ReadNoResetPorts(NoResetPortMask.load());
    for (const NoResetReading& reading : readings) {
      const int i = reading.port;
      PortRecord& rec = PortRecords[i];
      PortPanelControls& panel = PanelSinks[size_t(i)];
      if (!reading.read) {
        panel.SetStatus(kProgressRed, "Read Flash ID fail");
        Ports[size_t(i)].CG_Device->SetProgress(100);
        TesterLedFail(i + 1);
        continue;
      }
      const uint8_t* block = reading.block.get();
      char path[600];
      std::snprintf(path, sizeof path, "%sPort%d_ReadFlashID.bin", ExeDir.c_str(), i);
      WriteBinaryFile(path, block, 2048);
      if (block[4] == 2) {
        panel.SetStatus(kProgressGreen, Pass_FirmwareText(rec));
        Ports[size_t(i)].CG_Device->SetProgress(100);
        char info[200];
        std::snprintf(info, sizeof info, "[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", i + 1, rec.FwRevision,
                      RecordText(rec.ModelName, sizeof rec.ModelName).c_str(),
                      RecordText(rec.SerialNumber, sizeof rec.SerialNumber).c_str());
        Ports[size_t(i)].LB_Device->SetCaption(info);
        Ports[size_t(i)].LB_DeviceMode->SetColor(clBlack);
        Ports[size_t(i)].LB_DeviceMode->Font()->SetColor(clWhite);
        Ports[size_t(i)].LB_DeviceMode->SetCaption("ISP");
        TesterLedPass(i + 1);
      } else {
        panel.SetStatus(kProgressRed, "Fail! ISP can not bring up");
        Ports[size_t(i)].CG_Device->SetProgress(100);
        TesterLedFail(i + 1);
      }
    }
    NoResetPortMask.store(0);
  }

  // 10. The drives of the ports that passed this run get their volume (the USB-bridge
  // tester's workers format their own); a failed port keeps its failure text.
  if (!UsbBridgeTesterMode && page_->CB_Format->Checked() && page_->CB_Format->Visible() && LastPassPortMask) {
    for (const auto& [port, failure] : FormatFinishedDrives(LastPassPortMask)) {
      const std::string pass = Pass_FirmwareText(PortRecords[port]);
      PanelSinks[size_t(port)].SetStatus(failure.empty() ? kProgressGreen : kProgressRed,
                                         failure.empty() ? pass : pass + "\r\n" + failure);
      Ports[size_t(port)].CG_Device->SetProgress(100);
    }
  }

  // 11. Power off.
  if (!(DoNotPowerOffRun || CB_DoNotPowerOff->Checked()) && !s.DownloadMPISP) {
    if (UsbBridgeTesterMode) {
      UsbBridgePowerOffAll();
    } else if (s.UseInboxDriver) {
      TesterPowerOffSequence();
      RescanDevices();
    } else {
      StopNvmeDriverAll();
      TesterPowerOffSequence();
    }
    if (OneSlotTesterPresent) PowerOffOneSlot764Tester();
    ResetDeviceButtons();
  }

  // 12.
  ReportResultToSerial();
  // 13.
  ShowPassFailCount();

  // 14. The configuration from the parameter page.
  ReadParameterPage();
  const std::string configPath = ConfigFilePath(CMB_ConfigList->Text());
  if (!configPath.empty()) SaveConfigIni(configPath, *page_);

  // 15.
  InitialCardSpendTimeHandle(0);

  // The fail time-out of this run ends here, before a repeated run arms its own.
  TM_FailTimeOut->SetEnabled(false);

  // 16. The next step.
  if (s.ShowChangeDeviceDialog) {
    ChangeDeviceDialog().ShowModal();
  } else if (s.VornixMPMode) {
    BTN_Stop->SetCaption("Power On.");
    BTN_Stop->SetLeft(112);
    BTN_Stop->SetVisible(true);
    ProcessMessages();
  } else {
    BTN_Restart->SetVisible(true);
    BTN_Stop->SetVisible(true);
    if (s.HylMPMode && stationPage_) stationPage_->ShowRunEndControls();
  }

  // 17.
  EnableFormBase();
  ClearSmartRunEnded();

  // 20. An unattended run ends the program; it runs once, never repeated.
  if (AutoRunStart) {
    SaveCurrentConfigName("Default.ini");
    FinishInProgress = false;  // every record is written: the close is not put off
    Close();
    if (Application) Application->Terminate();
    return;
  }

  // 18. Repeat, as the last act: the next run's ticks find this finish over.
  if (s.ShowRepeatMP && RepeatMPChecked && !repeatStopped) {
    FinishInProgress = false;
    BTN_RestartClick(BTN_Restart);
  }
}
