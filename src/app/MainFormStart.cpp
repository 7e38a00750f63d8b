// Start-up and close of the main window: the creation handler (image buffers, pretest
// libraries, parameter page), the first showing (configuration, fixture, drive scan, port
// records, named mutexes), the timers of the shell, and the close that ends every worker
// before the libraries go.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/AboutForm.h"
#include "app/Mp4817lvu.h"
#include "config/CommandLine.h"
#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "firmware/FirmwareImageSet.h"
#include "fixture/FixtureController.h"
#include "fixture/OneSlotPower.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "fixture/Slotwatch.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/Debug.h"
#include "pretestlib/Qualbox.h"
#include "results/Errorcodedefineform.h"
#include "results/ProductionLog.h"
#include "settings/ParameterPage.h"
#include "station/Tcpipu.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

namespace {

bool ImageBuffersPresent() {
  return FirmwareImages.IspPackage && FirmwareImages.Core0A1Image && FirmwareImages.Core0A2Image;
}

void EndProgram(TForm* form) {
  form->Close();
  if (Application) Application->Terminate();
}

}  // namespace

void TMainForm::FormCreate(TObject*) {
  // Without its image buffers the program cannot run: the first showing closes it.
  if (!AllocateImageBuffers(FirmwareImages)) ShowErrorBox("Image Buffer Memory Init Fail");
  FirstShowDone = 0;
  PC_Main->SetActivePage(TS_MultiDevice);
  if (LoadQualbox() == 1) {
    ShowMainCaption();
    ParameterPageInit();
    InitLogFileName();
    DependSystemIniToUpdateUIorOption(this);
    InitPageShowOrHideOption(this);
    ShowPassFailCount();
    InitClearSmartCheckBox();
  } else {
    // LoadQualbox has shown the failure and its code.
    InitFailed = 1;
  }
}

void TMainForm::FormShow(TObject*) {
  std::string serverFailure;
  if (SystemIni.EnableFerrantTcpIp && FerrantTcpIpForm) serverFailure = FerrantTcpIpForm->ActivateServer();
  // Nothing is set up, and no automatic run starts, for a program that cannot run.
  if (InitFailed || CommandLineRefused || !ImageBuffersPresent()) {
    EndProgram(this);
    return;
  }
  PL_Status1->SetTop(8);
  PL_Status2->SetTop(PL_Status1->Top());
  PL_Status3->SetTop(PL_Status1->Top());

  if (!FirstShowDone) {
    SelectedPortMask = 0;
    SinglePortMask = 0;
    OneSlotTesterPresent = 0;
    LoadConfigList(*this);
    UpdateParameterPageUI(this);

    ReleaseFixture();
    DetectTesters();
    ScanAndMapDevices(fixtureHost_);
    SetPortButtonGroups();
    RefreshPortPanels();
    DiskArrayInit();

    if (!IsFixturePresent()) {
      if (SystemIni.ForceShowPowerOnOff) {
        BTN_PowerOff->SetEnabled(true);
        Button_PowerOffRDTPage->SetEnabled(true);
      } else if (UsbBridgeTesterMode) {
        GroupBox_PCIeTesterPower->SetCaption("USB Bridge Tester Power");
        GroupBox_PCIeTesterPowerRDTPage->SetCaption("USB Bridge Tester Power");
      } else {
        GroupBox_PCIeTesterPower->SetCaption("PCIe Tester Power");
        GroupBox_PCIeTesterPowerRDTPage->SetCaption("PCIe Tester Power");
        BTN_PowerOff->SetEnabled(false);
        Button_PowerOffRDTPage->SetEnabled(false);
      }
      if (ProbeOneSlotTesters()) {
        GroupBox_OneSlotPower->SetVisible(true);
        OneSlotTesterPresent = OneSlotTesterMode = 1;
        ShowTesterType(fixtureHost_);
      }
    }

    BindPortRecords();
    EmptyRunningPortMask();
    CreateNamedMutexes();
    FirstShowDone = 1;
    TM_SystemInit->SetEnabled(true);
  }
  EnableFormBase();
  // The line host cannot reach a server that does not listen: the operator sees why.
  if (!serverFailure.empty()) LB_Status1->SetCaption(serverFailure);

  if (AutoRunStart) {
    if (SelectedPortMask != 0) {
      BTN_MultiDeviceStart2Click(BTN_MultiDeviceStart2);
    } else {
      ShowErrorBox("There is no device!It will close AP!");
      SaveCurrentConfigName("Default.ini");
      EndProgram(this);
      return;
    }
  }
}

void TMainForm::BindPortRecords() {
  BindPortLabels();
  for (int i = 0; i < kMainPorts; ++i) {
    PortPanelView& v = Ports[size_t(i)];
    PortPanelControls& sink = PanelSinks[size_t(i)];
    sink.mainPageShown = [this] { return MainPageActive(); };
    TGauge* gauge = v.CG_Device;
    sink.gauge = [gauge](TColor colour, int percent) {
      gauge->SetForeColor(colour);
      gauge->SetProgress(percent);
    };
    sink.statusLabel = v.LB_DeviceStatus;
    sink.sharedStatusLabel = LB_Status2;
    // The test-house mode's result panels of ports 0..7 on the station page.
    const std::string n = std::to_string(i);
    sink.resultPanel = SystemIni.HylMPMode ? dynamic_cast<TPanel*>(FindComponent("Panel_Port" + n)) : nullptr;
    sink.panelStatusLabel =
        SystemIni.HylMPMode ? dynamic_cast<TLabel*>(FindComponent("Label_PanelDeviceStatus" + n)) : nullptr;
    BindPortRecord(PortRecords[i], uint32_t(i), &PortSlotTable[i], &sink, &LabelSinks[size_t(i)]);
    Workers[size_t(i)] = nullptr;
  }
}

void TMainForm::CreateNamedMutexes() {
  if (!ThreadMapMutex) ThreadMapMutex = plat::CreateMutex(kThreadMapMutexName, false);
  if (!ThreadLedMutex) ThreadLedMutex = plat::CreateMutex(kThreadLedMutexName, false);
  if (!ThreadFormatMutex) ThreadFormatMutex = plat::CreateMutex(kThreadFormatMutexName, false);
}

void TMainForm::CloseNamedMutexes() {
  for (plat::MutexHandle* h : {&ThreadMapMutex, &ThreadLedMutex, &ThreadFormatMutex}) {
    if (*h) plat::CloseMutex(*h);
    *h = nullptr;
  }
}

void TMainForm::TM_SystemInitTimer(TObject*) {
  TM_SystemInit->SetEnabled(false);
  if (!IsFixturePresent()) ReleaseFixture();
}

void TMainForm::TM_ClearStatusTimer(TObject*) {
  LB_Status1->SetCaption("");
  TM_ClearStatus->SetEnabled(false);
}

void TMainForm::FormCloseQuery(TObject*, bool& canClose) {
  if (WindowClosing) {
    canClose = false;
    return;
  }
  // A Start, a finish handling or a drive scan lets window messages run: the close comes
  // after it, so the run's records are written whole and nothing is freed under it.
  const bool busy = startInProgress_ || FinishInProgress || DriveScanInProgress();
  if (!busy && BTN_8PortReadRdt->Enabled()) return;
  canClose = false;
  if (busy || StopAsked) CloseWhenIdle();
}

void TMainForm::CloseWhenIdle() {
  if (!TM_CloseWhenIdle) {
    TM_CloseWhenIdle = new TTimer(this);
    TM_CloseWhenIdle->SetInterval(100);
    TM_CloseWhenIdle->OnTimer = [this](TObject*) {
      TM_CloseWhenIdle->SetEnabled(false);
      Close();
    };
  }
  TM_CloseWhenIdle->SetEnabled(true);
}

void TMainForm::CloseForStop(int signalNumber) {
  plat::DebugOut("Stop asked (signal " + std::to_string(signalNumber) +
                 "): the run in progress is stopped, its records written, and the program ends");
  StopAsked = 1;
  Close();
}

void TMainForm::FormClose(TObject*, TCloseAction&) {
  if (WindowClosing) return;  // closed once already
  WindowClosing = 1;
  if (TM_CloseWhenIdle) TM_CloseWhenIdle->SetEnabled(false);
  if (FerrantTcpIpForm) FerrantTcpIpForm->DeactivateServer();
  // A run stopped mid-way keeps the records of its drives: every port gets what its finish
  // would have written before anything is freed.
  StopRunInProgress();
  // Workers still running are cancelled and waited for: they call into the libraries and
  // write into the image buffers that are freed below.
  CancelAndWaitForWorkers();
  // A run that was finished but never followed by Stop, or a read run that left the fixture
  // stopped: the fixture is powered again first.
  const auto powerAgain = [this] {
    if (SystemIni.UseInboxDriver)
      BTN_PowerOnClick(fixtureHost_);
    else
      BTN_StopClick(this);
  };
  if (RunAwaitingStop && !StopDone) powerAgain();
  if (SystemIni.ReadRDTThenPowerOff && RdtPowerOnPending) powerAgain();
  TM_WaitInitializeCardFinish->SetEnabled(false);
  TM_InitialCardSpendTime->SetEnabled(false);
  TM_FailTimeOut->SetEnabled(false);
  FreeQualbox();
  FreeImageBuffers(FirmwareImages);
  RemoveStationLinks();
  RemoveSettingsDialogs();
  if (IsFixturePresent()) ReleaseFixture();
}

void TMainForm::CancelAndWaitForWorkers() {
  for (InitZyrDiskThread* w : Workers) {
    if (!w) continue;
    w->TimeIsUp.store(1);
    // The token is the worker's own; firing it makes a hung device request return.
    const_cast<plat::CancelToken&>(w->CancelToken()).Cancel();
    w->Terminate();
  }
  for (size_t i = 0; i < Workers.size(); ++i) {
    InitZyrDiskThread* w = Workers[i];
    if (!w) continue;
    // A suspended worker must run to see its stop. One whose thread could not be created has
    // ended already (its bit is clear) and is never run late; one that gets no thread now
    // ends as such. WaitFor returns at once for a worker that never ran.
    const bool owesItsEnd = w->PortRec && ((ReadRunningPortMask() >> w->PortRec->PortIndex) & 1u);
    if (!w->Started() && owesItsEnd && !w->Start()) w->FailWithoutThread();
    w->WaitFor();
    delete w;
    Workers[i] = nullptr;
  }
}

void TMainForm::FormKeyDown(TObject*, uint16_t& key, TShiftState shift) {
  if (!((shift & ssShift) && (shift & ssCtrl))) return;
  if (key == 'D') {
    SetClientWidth(ClientWidth() < 1193 ? 1330 : 1192);
    GroupBox_TesterDebugSection->SetVisible(ClientWidth() == 1330);
  } else if (key == 'M') {
    Button_GetMPInfo->SetVisible(true);
  }
}

void TMainForm::MI_AboutClick(TObject*) { AboutDialog().ShowModal(); }

void TMainForm::MI_ErrorCodeDefineClick(TObject*) { ErrorCodeDefineWindow().ShowModal(); }

void TMainForm::Dispatch(TMessage& message) {
  if (message.Msg == kRs232Message) {
    HandleReceviceRS232(message);
    return;
  }
  TForm::Dispatch(message);
}

// ---- Shell timers of a run ----------------------------------------------------------

void TMainForm::InitialCardSpendTimeHandle(int start) {
  if (start == 1) {
    ElapsedRunSeconds = 0;
    TM_InitialCardSpendTime->SetEnabled(true);
    Edit_InitialCardTime->SetText("");
  } else {
    TM_InitialCardSpendTime->SetEnabled(false);
    char text[64];
    std::snprintf(text, sizeof text, "%.2d hrs, %.2d mins, %.2d secs", ElapsedRunSeconds / 3600,
                  (ElapsedRunSeconds / 60) % 60, ElapsedRunSeconds % 60);
    Edit_InitialCardTime->SetText(text);
  }
}

void TMainForm::TM_InitialCardSpendTimeTimer(TObject*) {
  ElapsedRunSeconds += 1;
  Edit_InitialCardTime->SetText(std::to_string(ElapsedRunSeconds) + " Secs");
  if (Application) Application->ProcessMessages();
}

void TMainForm::FailTimeOutInit() {
  FailTimeOutFired = 0;
  FailTimeOutArmed = 0;
  FailTimeOutSecond = 0;
  TM_FailTimeOut->SetEnabled(false);
  const std::string t(TestProcedure.FailTimeOut, ::strnlen(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut));
  const int seconds = SignedDecTextToInt(t.c_str(), int(t.size()));
  if (seconds != 0) {
    TM_FailTimeOut->SetInterval(unsigned(seconds) * 1000u + 2000u);
    TM_FailTimeOut->SetEnabled(true);
    FailTimeOutArmed = 1;
  }
}

void TMainForm::TM_FailTimeOutTimer(TObject*) {
  TM_FailTimeOut->SetEnabled(false);
  FailTimeOutFired = 1;
  FailTimeOutSecond = ElapsedRunSeconds;
}

void TMainForm::ShowPassFailCount() {
  char text[96];
  std::snprintf(text, sizeof text, "Total Test:%d     Pass:%d     Fail:%d", RunCounters[0], RunCounters[1],
                RunCounters[2]);
  LB_Status_PassFailCount->SetCaption(text);
}

// The wait timer and the finish handling are in FinishRun.cpp.
