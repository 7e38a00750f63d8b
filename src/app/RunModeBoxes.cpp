// The main window's part of the parameter page's behaviour: the edit lock with its password
// dialog, and the run-mode boxes whose handlers act on the run control at once.
#include <string>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "platform/ui/SystemMessageBox.h"
#include "settings/ParameterPage.h"
#include "settings/PasswordForm.h"

void TMainForm::InstallRunModeBoxes() {
  TParameterPage& p = *page_;
  p.BTN_EditConfig->OnClick = Handler(this, &TMainForm::BTN_EditConfigClick);
  p.CheckBox_DownloadWDMPISP->OnClick = Handler(this, &TMainForm::CheckBox_DownloadWDMPISPClick);
}

// ---- Edit lock ------------------------------------------------------------------------

void TMainForm::ParameterItemEnableOrNot(TObject* sender, int state) { page_->ParameterItemEnableOrNot(sender, state); }

bool TMainForm::CheckPasswordCorrect() {
  TFM_Password& dialog = PasswordDialog();
  dialog.ShowModal();
  const bool accepted = dialog.PasswordAccepted != 0;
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
  if (!s.Quellon || s.ShowDoNotPowerOff) return;
  const TParameterPage& p = *page_;
  // The WD MPISP download alone leaves the fixture powered for the next station.
  DoNotPowerOffRun =
      p.CheckBox_DownloadWDMPISP->Checked() && !p.CB_DoPretest->Checked() && !p.CB_ProgramIsp->Checked() ? 1 : 0;
}
