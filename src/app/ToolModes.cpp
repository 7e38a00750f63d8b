// Tool-mode runs and the page set-ups that reduce the window to one tool: "QC" (a QC-only run
// that stays so until "Do FFU"), "Do FFU" (one firmware-update run), and the Clear-SMART
// tool's panel with its own Start, Power On and Power Off. The tool buttons clear the
// in-memory switches of the other single-purpose runs first; System.ini is not written.
#include <initializer_list>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "fixture/PowerSequence.h"
#include "platform/ui/ControlFactory.h"
#include "settings/ParameterPage.h"

namespace {

void ClearToolSwitches() {
  SystemIni.DoClearSmart = 0;
  TestProcedure.RdtReadRun = 0;
  SystemIni.DoEraseSysBlock = 0;
  SystemIni.DoDumpSysBlock = 0;
}

void HideAll(std::initializer_list<TControl*> controls) {
  for (TControl* c : controls)
    if (c) c->SetVisible(false);
}

}  // namespace

void TMainForm::InstallToolModes() {
  Button_QC = MakeButton(this, TS_MultiDevice, "Button_QC", "QC", 5, 583, 150, 64);
  Button_QC->Font()->SetHeight(-22);
  Button_QC->Font()->SetStyle(fsBold);
  Button_QC->SetVisible(false);
  Button_QC->OnClick = Handler(this, &TMainForm::Button_QCClick);
  Button_FFU->OnClick = Handler(this, &TMainForm::Button_FFUClick);

  // Where the configuration list stands, which the Clear-SMART tool hides.
  PL_ClearSmartBtn = Named(new TPanel(this, PL_Control), "PL_ClearSmartBtn");
  PL_ClearSmartBtn->SetBounds(510, 4, 246, 66);
  PL_ClearSmartBtn->SetBevelOuter(bvLowered);
  PL_ClearSmartBtn->SetCaption("");
  PL_ClearSmartBtn->SetVisible(false);
  BTN_ClearSmartStart = MakeButton(this, PL_ClearSmartBtn, "BTN_ClearSmartStart", "Start", 4, 4, 76, 58);
  BTN_ClearSmartPowerOn = MakeButton(this, PL_ClearSmartBtn, "BTN_ClearSmartPowerOn", "Power On", 84, 4, 76, 58);
  BTN_ClearSmartPowerOff = MakeButton(this, PL_ClearSmartBtn, "BTN_ClearSmartPowerOff", "Power Off", 164, 4, 76, 58);
  BTN_ClearSmartStart->OnClick = Handler(this, &TMainForm::BTN_ClearSmartStartClick);
  BTN_ClearSmartPowerOn->OnClick = Handler(this, &TMainForm::BTN_ClearSmartPowerOnClick);
  BTN_ClearSmartPowerOff->OnClick = Handler(this, &TMainForm::BTN_ClearSmartPowerOffClick);
}

// Every later Start stays a QC-only run until "Do FFU" clears it.
void TMainForm::Button_QCClick(TObject*) {
  QcOnlyRun = 1;
  ClearToolSwitches();
  BTN_MultiDeviceStart2Click(BTN_MultiDeviceStart2);
}

// The workers have their copy of the flag in the port records once Start returns.
void TMainForm::Button_FFUClick(TObject*) {
  FfuRun = 1;
  QcOnlyRun = 0;
  ClearToolSwitches();
  BTN_MultiDeviceStart2Click(BTN_MultiDeviceStart2);
  FfuRun = 0;
}

void TMainForm::BTN_ClearSmartStartClick(TObject*) {
  BTN_ClearSmartStart->SetEnabled(false);
  BTN_ClearSmartPowerOff->SetEnabled(false);
  ProcessMessages();
  BTN_MultiDeviceStart2Click(BTN_MultiDeviceStart2);
  // A refused Start leaves the panel as it was, never with every button disabled.
  if (!RunInProgress()) {
    BTN_ClearSmartStart->SetEnabled(true);
    BTN_ClearSmartPowerOff->SetEnabled(true);
  }
}

void TMainForm::BTN_ClearSmartPowerOnClick(TObject*) {
  BTN_ClearSmartPowerOn->SetEnabled(false);
  BTN_ClearSmartStart->SetCaption("Start");
  BTN_ClearSmartStart->SetEnabled(false);
  ProcessMessages();
  RunFixtureAction(&BTN_PowerOnClick);
  BTN_ClearSmartPowerOff->SetEnabled(true);
  BTN_ClearSmartStart->SetEnabled(true);
}

void TMainForm::BTN_ClearSmartPowerOffClick(TObject*) {
  BTN_ClearSmartPowerOff->SetEnabled(false);
  BTN_ClearSmartStart->SetEnabled(false);
  ProcessMessages();
  RunFixtureAction(&BTN_PowerOffClick);
  BTN_ClearSmartPowerOn->SetEnabled(true);
}

void TMainForm::ClearSmartRunEnded() {
  if (PL_ClearSmartBtn && PL_ClearSmartBtn->Visible()) BTN_ClearSmartPowerOff->SetEnabled(true);
}

void TMainForm::ClearSmartToolInit() {
  for (TTabSheet* t : {TS_Parameter, TS_RDT, TS_IDTable}) t->SetTabVisible(false);
  HideAll({Label_ConfigList, CMB_ConfigList, CB_EnableLog, Edit_InitialCardTime});
  CheckBox_ClearSmart->SetVisible(true);
  CheckBox_ClearSmart->SetChecked(true);
  CheckBox_ClearSmart->SetEnabled(false);
  PL_ClearSmartBtn->SetVisible(true);
  ProcessMessages();
}

void TMainForm::IndependentQCToolInit() {
  Button_QC->SetBounds(5, 583, Button_QC->Width(), Button_QC->Height());
  Button_QC->SetVisible(true);
  Button_QC->BringToFront();
  TS_MultiDevice->SetCaption("QC");
  TS_Parameter->SetCaption("QC Setting");
  TParameterPage& p = *page_;
  p.GroupBox_PretestOption->SetTop(20);
  for (TTabSheet* t : {TS_RDT, TS_IDTable}) t->SetTabVisible(false);
  HideAll({BTN_MultiDeviceStart2,
        p.Label_FlashSelect, p.CMB_FlashList, p.BTN_AutoSelectFlash,
        p.Label_FailTimeout, p.Edit_FailTimeOut, p.Label_FailTimeoutSecs,
        p.GroupBox_GenLinux,
        p.CB_DoPretest, p.Label_PretestOption, p.ComboBox_PretestOption,
        p.CheckBox_TestWritePerformance, p.Label_MinSpeed, p.Edit_WritePerformanceRequire, p.Label_MBPerSecond,
        p.CheckBox_EnableE2E,
        p.CB_ManualDriving, p.Button_SetManualDriving,
        p.CB_RDT, p.CB_ChkRDTMode, p.Button_RDTSet, p.CheckBox_KeepRDTResult, p.CB_AutoSaveRDTResult,
        p.CB_DownloadSPI, p.CB_ProgramIsp, p.CheckBox_QC, p.CheckBox_DownloadWDMPISP,
        p.CheckBox_Enable4KChunk, p.CheckBox_WholeCardSLC,
        p.CheckBox_DoCopyCompare, p.CheckBox_CCCleanCopyCompare, p.Label_CCPattern, p.ComboBox_CCPattern,
        p.RadioButton_CCRangeByPercent, p.TrackBar_CCRangeByPercent, p.Label_CCRangeByPercent,
        p.RadioButton_CCRangeByMB, p.TrackBar_CCRangeByMB, p.Label_CCRangeByMB});
  ProcessMessages();
}

void TMainForm::TesterPowerOnOffToolInit() {
  for (TTabSheet* t : {TS_Parameter, TS_RDT, TS_IDTable}) t->SetTabVisible(false);
  HideAll({Label_ConfigList, CMB_ConfigList, CB_EnableLog, Edit_InitialCardTime, BTN_MultiDeviceStart2});
  ProcessMessages();
}
