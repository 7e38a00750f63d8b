// Restart and Stop after a finished run: the fixture powered on again, the drives rescanned
// (which selects every port with a drive), then the next run or the idle window; the
// change-device dialog's choice carried out by a one-shot timer once the dialog has closed.
#include <string>

#include "app/ChangeDeviceForm.h"
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "fixture/FixtureController.h"
#include "fixture/OneSlotPower.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "fixture/Slotwatch.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/Clock.h"
#include "platform/os/Debug.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

namespace {

// The wait for workers given up at the forced cut-off: their requests are cancelled, so they
// end quickly; the rescan must not re-attach a device object one of them still uses.
constexpr int kGivenUpEndMs = 10000;

void ProcessMessages() {
  if (Application) Application->ProcessMessages();
}

void Status(TMainForm& f, const std::string& text) {
  f.LB_Status1->SetCaption(text);
  ProcessMessages();
}

void HideRestartAndStop(TMainForm& f) {
  f.BTN_Restart->SetVisible(false);
  f.BTN_Stop->SetVisible(false);
}

// The PCIe fixture powered on again after a run and the drivers the run stopped restored.
void PowerOnAndRestoreDrivers(TMainForm& f, const FixtureHost& host) {
  SetAllTesterLeds();
  TesterPowerOnSequence(host);
  Status(f, "Driver restore");
  SlotwatchRestorePciInfo();
  ResumeNvmeDriverAll(500);
  SlotwatchUpdatePciInfo();
}

// The power buttons of the idle window, with Start shown or not.
void ShowPowerButtons(TMainForm& f, bool start) {
  const SYSTEM_INI& s = SystemIni;
  f.BTN_PowerOn->SetVisible(true);
  f.BTN_PowerOff->SetVisible(true);
  f.GroupBox_PCIeTesterPower->SetVisible(true);
  if (s.ShowFFU) f.Button_FFU->SetVisible(true);
  f.BTN_MultiDeviceStart2->SetVisible(start);
  f.BTN_FixPort->SetVisible(s.FixPortEnable != 0);
}

void WaitForGivenUpWorkers(TMainForm& form) {
  if (!form.GivenUpPortMask) return;
  const uint64_t until = plat::TickCountMs() + kGivenUpEndMs;
  for (;;) {
    bool all = true;
    for (int i = 0; i < kMainPorts; ++i)
      if (!form.PortRecordReusable(i)) all = false;
    if (all || plat::TickCountMs() >= until) break;
    ProcessMessages();
    PumpDelay(20);
  }
  if (form.GivenUpPortMask)
    plat::DebugOut("Workers given up at the forced cut-off still run; their ports stay out of the next run");
}

}  // namespace

void TMainForm::CheckBox_RepeatMPClick(TObject*) { RepeatMPChecked = CheckBox_RepeatMP->Checked() ? 1 : 0; }

void TMainForm::BTN_RestartClick(TObject*) {
  const SYSTEM_INI& s = SystemIni;
  NoResetPortMask.store(0);
  WaitForGivenUpWorkers(*this);
  if (s.UseInboxDriver) {
    HideRestartAndStop(*this);
    BTN_MultiDeviceStart2->SetVisible(true);
    SetAllTesterLeds();
    if (UsbBridgeTesterMode) UsbBridgePowerOnAll(s.BridgePowerOnDelay);
    BTN_PowerOnClick(fixtureHost_);
  } else if (DoNotPowerOffRun || CB_DoNotPowerOff->Checked()) {
    HideRestartAndStop(*this);
  } else {
    ClearPortPanels();
    Status(*this, "Wait tester power on");
    if (OneSlotTesterPresent) {
      // The boards are gone: no run, and Restart and Stop stay as they were.
      if (!ProbeOneSlotTesters()) {
        OneSlotTesterPresent = 0;
        Status(*this, "");
        ShowErrorBox("Cannot find 1 slot tester 764");
        return;
      }
      HideRestartAndStop(*this);
      ProcessMessages();
      PowerOnOneSlot764Tester();
    } else {
      HideRestartAndStop(*this);
      if (UsbBridgeTesterMode) {
        UsbBridgePowerOnAll(s.BridgePowerOnDelay);
        RescanDevices();
      } else {
        PowerOnAndRestoreDrivers(*this, fixtureHost_);
      }
      Status(*this, "Rescan target device");
    }
    ScanAndMapDevices(fixtureHost_);
    RefreshPortPanels();
  }
  Status(*this, "");
  ShowPowerButtons(*this, false);
  ReadSettingSet();
  BTN_MultiDeviceStart2Click(BTN_MultiDeviceStart2);
}

void TMainForm::BTN_StopClick(TObject*) {
  const SYSTEM_INI& s = SystemIni;
  WaitForGivenUpWorkers(*this);
  if (s.UseInboxDriver) {
    HideRestartAndStop(*this);
    SetAllTesterLeds();
    BTN_PowerOnClick(fixtureHost_);
    StopDone = 1;
    RunAwaitingStop = 0;
    EnableDevicePanel();
    LB_Status1->SetCaption("");
    ShowPowerButtons(*this, true);
    EnableFormBase();
  } else if (RdtPowerOnPending) {
    TesterLinkChanged = 0;
    if (CheckTesterLinkChange(fixtureHost_)) {
      TesterLinkChanged = 1;
      DeviceChangeStopButton();
    } else {
      NormalStopButton();
    }
  } else {
    NormalStopButton();
  }
  ReadSettingSet();
}

void TMainForm::NormalStopButton() {
  const SYSTEM_INI& s = SystemIni;
  if (DoNotPowerOffRun || CB_DoNotPowerOff->Checked()) {
    HideRestartAndStop(*this);
    if (OneSlotTesterPresent) GroupBox_OneSlotPower->SetVisible(true);
  } else {
    StopDone = 1;
    RunAwaitingStop = 0;
    Status(*this, "Wait tester power on");
    HideRestartAndStop(*this);
    ClearPortPanels();
    if (OneSlotTesterPresent) {
      PowerOnOneSlot764Tester();
      ScanAndMapDevices(fixtureHost_);
      RefreshPortPanels();
      GroupBox_OneSlotPower->SetVisible(true);
    } else {
      if (UsbBridgeTesterMode) {
        UsbBridgePowerOnAll(s.BridgePowerOnDelay);
      } else {
        PowerOnAndRestoreDrivers(*this, fixtureHost_);
      }
      Status(*this, "Rescan target device");
      RescanDevices();
      PumpDelay(500);
      ScanAndMapDevices(fixtureHost_);
      RefreshPortPanels();
    }
    EnableDevicePanel();
  }
  Status(*this, "");
  ShowPowerButtons(*this, true);
  EnableFormBase();
}

void TMainForm::DeviceChangeStopButton() {
  BTN_PowerOffClick(fixtureHost_);
  Button_PowerOnRDTPage->SetEnabled(false);
  PumpDelay(2000);
  Button_PowerOnRDTPage->SetCaption("Power On");
  BTN_PowerOnClick(fixtureHost_);
}

void TMainForm::TM_DeviceChangeDialogTimer(TObject*) {
  TM_DeviceChangeDialog->SetEnabled(false);
  if (ChangeDeviceDialog().IsStopChosen())
    BTN_StopClick(BTN_Stop);
  else
    BTN_RestartClick(BTN_Restart);
}
