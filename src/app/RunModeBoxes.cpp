// The main window's part of the parameter page's behaviour: the edit lock with its password
// dialog, the run-mode boxes whose handlers act on the run control at once, the switch
// boxes that write their System.ini keys the moment they are clicked, and the warning that
// blinks while a key-programming step is chosen.
#include <string>

#include "app/Mp4817lvu.h"
#include "config/SlcSplit.h"
#include "config/SystemIni.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "inspect/SlcNamespace.h"
#include "platform/os/Debug.h"
#include "platform/ui/SystemMessageBox.h"
#include "settings/ParameterPage.h"
#include "settings/PasswordForm.h"

// Connects the main window's handlers to its own controls and to those of the parameter page, so
// page_ must already be set when this runs. Most switch boxes go through SwitchBoxClicked, which
// changes SystemIni in memory, writes the key and then unticks conflicting boxes, whose own
// handlers run in turn. The key-programming boxes only set the warning's caption; its colour and
// visibility come from the timer. The password check guards the edit lock, and a double click on
// Label3 starts the namespace split.
void TMainForm::InstallRunModeBoxes() {
  TParameterPage& p = *page_;
  p.BTN_EditConfig->OnClick = Handler(this, &TMainForm::BTN_EditConfigClick);
  p.CheckBox_DownloadWDMPISP->OnClick = Handler(this, &TMainForm::CheckBox_DownloadWDMPISPClick);
  CheckBox_ClearSmart->OnClick = Handler(this, &TMainForm::CheckBox_ClearSmartClick);
  CheckBox_EraseSysBlock->OnClick = Handler(this, &TMainForm::CheckBox_EraseSysBlockClick);
  CheckBox_OnlyCheckIfSameGrade->OnClick = Handler(this, &TMainForm::CheckBox_OnlyCheckIfSameGradeClick);
  CB_DumpSystemBlock->OnClick = Handler(this, &TMainForm::CB_DumpSystemBlockClick);
  CheckBox_SupportInboxDiver->OnClick = Handler(this, &TMainForm::CheckBox_SupportInboxDiverClick);
  CB_EraseWholeCard->OnClick = Handler(this, &TMainForm::CheckBox_SupportInboxDiverClick);
  // Hooked to the mouse release and not to OnClick, so a SetChecked from code does not run these
  // two handlers.
  p.CB_ProgramEfuseKey->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    CB_ProgramEfuseKeyMouseUp(s, b, sh, x, y);
  };
  p.CB_ProgramProductionKey->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    CB_ProgramProductionKeyMouseUp(s, b, sh, x, y);
  };
  TM_WarningTimer->OnTimer = Handler(this, &TMainForm::TM_WarningTimerTimer);
  Label3->OnDblClick = Handler(this, &TMainForm::Label3DblClick);
  // The configuration list is pick-only like the page's lists.
  CMB_ConfigList->OnKeyPress = [this](TObject* s, char& key) { page_->ComboBox_SNLengthKeyPress(s, key); };
}

// ---- Edit lock ------------------------------------------------------------------------

void TMainForm::ParameterItemEnableOrNot(TObject* sender, int state) { page_->ParameterItemEnableOrNot(sender, state); }

bool TMainForm::CheckPasswordCorrect() {
  TFM_Password& dialog = PasswordDialog();
  dialog.ShowModal();
  const bool accepted = dialog.PasswordAccepted != 0;
  // The flag lives in the dialog object and would outlast this call; clearing it makes the next
  // request need a fresh acceptance, even if that dialog is merely closed.
  dialog.PasswordAccepted = 0;
  if (accepted) return true;
  MessageBox("Password is not correct", "Fail", MB_OK);
  return false;
}

void TMainForm::BTN_EditConfigClick(TObject*) {
  if (CheckPasswordCorrect()) ParameterItemEnableOrNot(this, 1);
}

// ---- Run-mode boxes -------------------------------------------------------------------

void TMainForm::CheckBox_DownloadWDMPISPClick(TObject*) {
  const SYSTEM_INI& s = SystemIni;
  // Without Quellon, or with ShowDoNotPowerOff set, DoNotPowerOffRun keeps whatever value it had.
  // NormalStopButton reads that flag to skip the power-on and the rescan, as does BTN_RestartClick
  // when the inbox driver is off.
  if (!s.Quellon || s.ShowDoNotPowerOff) return;
  const TParameterPage& p = *page_;
  // The WD MPISP download alone leaves the fixture powered for the next station.
  DoNotPowerOffRun =
      p.CheckBox_DownloadWDMPISP->Checked() && !p.CB_DoPretest->Checked() && !p.CB_ProgramIsp->Checked() ? 1 : 0;
}

// ---- Switch boxes of the main window ----------------------------------------------------

bool TMainForm::WriteSwitchKey(const char* section, const char* key, bool on) {
  const SystemIniWrite w = WriteSystemIniKey(section, key, on ? 1 : 0);
  // A missing file does not undo the caller's change: the setting holds in memory, and the debug
  // line is the trace of it.
  if (w == SystemIniWrite::NoFile)
    plat::DebugOut(std::string("System.ini missing: [") + section + "] " + key + " changed in memory only");
  return w == SystemIniWrite::Written;
}

// The setting parameter refers to the SystemIni field itself, so memory and file get the same
// value. Ticking CheckBox_ClearSmart while CheckBox_EraseSysBlock is ticked stores DoClearSmart as
// 1, then unticks the other box, whose handler stores DoEraseSysBlock as 0. That nested call has
// on false and skips the loop, which ends the chain.
void TMainForm::SwitchBoxClicked(TCheckBox* box, const char* section, const char* key, int32_t& setting,
                                 std::initializer_list<TCheckBox*> excluded) {
  const bool on = box->Checked();
  setting = on ? 1 : 0;
  (void)WriteSwitchKey(section, key, on);
  // Each untick runs that box's own handler, which writes its key as false.
  if (on)
    for (TCheckBox* other : excluded) other->SetChecked(false);
}

void TMainForm::CheckBox_ClearSmartClick(TObject*) {
  SwitchBoxClicked(CheckBox_ClearSmart, "OPTION", "DoClearSmart", SystemIni.DoClearSmart,
                   {CheckBox_EraseSysBlock, CheckBox_OnlyCheckIfSameGrade});
}

void TMainForm::CheckBox_EraseSysBlockClick(TObject*) {
  // Erasing and dumping the system block name each other in their lists, so ticking either one
  // unticks the other.
  SwitchBoxClicked(CheckBox_EraseSysBlock, "FUNCTION", "DoEraseSysBlock", SystemIni.DoEraseSysBlock,
                   {CheckBox_ClearSmart, CheckBox_OnlyCheckIfSameGrade, CB_DumpSystemBlock});
}

void TMainForm::CheckBox_OnlyCheckIfSameGradeClick(TObject*) {
  SwitchBoxClicked(CheckBox_OnlyCheckIfSameGrade, "FUNCTION", "OnlyCheckB1xSameGrade", SystemIni.OnlyCheckB1xSameGrade,
                   {CheckBox_ClearSmart, CheckBox_EraseSysBlock});
}

void TMainForm::CB_DumpSystemBlockClick(TObject*) {
  SwitchBoxClicked(CB_DumpSystemBlock, "FUNCTION", "DoDumpSysBlock", SystemIni.DoDumpSysBlock,
                   {CheckBox_ClearSmart, CheckBox_OnlyCheckIfSameGrade, CheckBox_EraseSysBlock});
}

void TMainForm::CheckBox_SupportInboxDiverClick(TObject*) {
  // Whichever of the two boxes was clicked, the inbox-driver box says the state.
  const bool on = CheckBox_SupportInboxDiver->Checked();
  // Stored before the rescan, so RescanDrives already runs with the new choice in SystemIni. The
  // same field picks the first branch in BTN_RestartClick and BTN_StopClick.
  SystemIni.UseInboxDriver = on ? 1 : 0;
  RescanDrives();
  (void)WriteSwitchKey("FUNCTION", "UseInboxDriver", on);
}

// ---- Key-programming warning ----------------------------------------------------------

void TMainForm::CB_ProgramEfuseKeyMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
  TParameterPage& p = *page_;
  // Programming the eFuse key requires its download, so the download box is ticked and then locked
  // against unticking.
  if (p.CB_ProgramEfuseKey->Checked()) {
    if (!p.CB_DownloadEfuseKey->Checked()) p.CB_DownloadEfuseKey->SetChecked(true);
    p.CB_DownloadEfuseKey->SetEnabled(false);
  } else {
    // Only the lock is lifted; the download box keeps its tick, even one that was set here.
    p.CB_DownloadEfuseKey->SetEnabled(true);
  }
  RefreshSecurityKeyWarning();
}

void TMainForm::CB_ProgramProductionKeyMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
  RefreshSecurityKeyWarning();
}

void TMainForm::RefreshSecurityKeyWarning() {
  const TParameterPage& p = *page_;
  // A box that is ticked but hidden does not count towards the text; with neither counted the
  // caption becomes empty.
  const bool production = p.CB_ProgramProductionKey->Checked() && p.CB_ProgramProductionKey->Visible();
  const bool efuse = p.CB_ProgramEfuseKey->Checked() && p.CB_ProgramEfuseKey->Visible();
  const char* text = production && efuse ? "Warning:Production/eFuse Key program active"
                     : production        ? "Warning:Production Key program active"
                     : efuse             ? "Warning:eFuse Key program active"
                                         : "";
  p.LB_WarningSecurityKeyProgram->SetCaption(text);
}

void TMainForm::TM_WarningTimerTimer(TObject*) {
  // Returns before the counter moves, so the colour cycle pauses while that label is shown and
  // later resumes at the same tick.
  if (Label_DoNotCheckB1xMix->Visible()) return;
  const int t = WarningTickCount++;
  TLabel* label = page_->LB_WarningSecurityKeyProgram;
  // Red, maroon and purple, fifteen ticks each; in the n-th cycle of 45 the phase n mod 3 blinks.
  static constexpr TColor kPhaseColours[3] = {clRed, clMaroon, clPurple};
  // At tick 65, 65 % 45 is 20 and 20 / 15 gives phase 1, maroon.
  const int phase = (t % 45) / 15;
  label->Font()->SetColor(kPhaseColours[phase]);
  const TParameterPage& p = *page_;
  const bool active =
      SystemIni.ShowEfuseSecurity && (p.CB_ProgramEfuseKey->Checked() || p.CB_ProgramProductionKey->Checked());
  // Tick 65 lies in cycle 65 / 45 = 1, which matches phase 1, so the label blinks: hidden at 65,
  // shown at 66. At tick 50 the phase is 0 in cycle 1, so it stays lit. The whole pattern repeats
  // after 135 ticks.
  const bool blinking = (t / 45) % 3 == phase;
  if (active)
    label->SetVisible(!blinking || t % 2 == 0);
  else if (label->Visible())
    label->SetVisible(false);
}

// ---- Manual SLC namespace split -------------------------------------------------------

void TMainForm::Label3DblClick(TObject*) {
  // The workers use the port device objects; the split waits until the run has ended.
  if (RunInProgress()) {
    ShowWarningBox("SLC namespace split refused: a run is in progress");
    return;
  }
  // Read once before the loop, so every port confirmed in this pass gets the same percentage.
  const int percent = PercentFromText(page_->CMB_SlcNsPercentage->Text().c_str());
  for (int i = 0; i < kMainPorts; ++i) {
    // Bit i of SinglePortMask selects port index i; a mask of 5 takes indexes 0 and 2.
    if (!((SinglePortMask >> i) & 1u)) continue;
    const std::string question = "Rebuild the namespaces of port " + std::to_string(ShownPortNumber(i)) + " with " +
                                 std::to_string(percent) + "% SLC?\r\nEvery namespace of the drive and its data are removed.";
    // Any answer but Yes skips this port alone, and the remaining selected ports are still asked
    // about.
    if (MessageBox(question, "SLC NS Percentage", MB_YESNO | MB_ICONQUESTION) != IDYES) continue;
    // A failure is shown and the loop goes on, so one bad drive does not stop the others.
    if (!setSlcNSPercentage(PortSlotTable[i], percent, SystemIni)) {
      const std::string text = "setSlcNSPercentage Fail: " + std::to_string(i);
      ShowErrorBox(text.c_str());
    }
  }
}
