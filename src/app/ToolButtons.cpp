// The main window's fixture buttons (Power On and Power Off on the Main and RDT pages, Fix
// USB Port, the scan button) and the parameter page's tool controls ("FW Authentication",
// "Gen Linux Bin", the security choice and the PSID panel). The fixture actions never run
// while a run is in progress: the workers use the port device objects they rebuild.
#include <string>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "firmware/LinuxExport.h"
#include "firmware/FwAuthenticationForm.h"
#include "firmware/PsidSettings.h"
#include "fixture/FixtureHost.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "platform/os/Debug.h"
#include "settings/ParameterPage.h"

void TMainForm::InstallToolButtons() {
  auto fixtureAction = [this](void (*action)(const FixtureHost&)) { return [this, action](TObject*) { RunFixtureAction(action); }; };
  BTN_PowerOn->OnClick = fixtureAction(&BTN_PowerOnClick);
  BTN_PowerOff->OnClick = fixtureAction(&BTN_PowerOffClick);
  Button_PowerOnRDTPage->OnClick = fixtureAction(&Button_PowerOnRDTPageClick);
  Button_PowerOffRDTPage->OnClick = fixtureAction(&Button_PowerOffRDTPageClick);
  BTN_FixPort->OnClick = fixtureAction(&BTN_FixPortClick);
  SBT_ScanDevice->OnClick = Handler(this, &TMainForm::SBT_ScanDeviceClick);

  // What the RDT page's Power On asks of the run control.
  FixtureHost& host = fixtureHost_;
  host.rdtReadPowerPending = [this] { return RdtPowerOnPending != 0; };
  host.clearRdtReadPowerPending = [this] { RdtPowerOnPending = 0; };
  host.stopClick = [this] { BTN_StopClick(BTN_Stop); };
  host.linkChangedAtStop = [this] { return TesterLinkChanged != 0; };

  TParameterPage& p = *page_;
  p.Button_FWAuthentication->OnClick = Handler(this, &TMainForm::Button_FWAuthenticationClick);
  p.Button_GenLinuxFile->OnClick = Handler(this, &TMainForm::Button_GenLinuxFileClick);

  // The PSID panel lies over the whole window; the page shows and reads its controls.
  psid_ = std::make_unique<PsidSetPanel>(this, this, PL_FormBase);
  psid_->CurrentConfigName = [this] { return ListText(); };
  p.UsePsidPanel(psid_->CB_PsidSet, psid_->EDT_PsidSet, psid_->EDT_MsidSet, psid_->CB_PsidFromFile);
  p.BTN_SetPSID->OnClick = Handler(psid_.get(), &PsidSetPanel::BTN_SetPSIDClick);
  p.ComboBox_OEMSecurity->OnChange = Handler(this, &TMainForm::ComboBox_OEMSecurityChange);
}

bool TMainForm::RunFixtureAction(const std::function<void(const FixtureHost&)>& action) {
  if (RunInProgress() || rescanInProgress_ || DriveScanInProgress()) {
    plat::DebugOut("Fixture action refused: a run, a drive scan or another fixture action is in progress");
    return false;
  }
  rescanInProgress_ = true;
  action(fixtureHost_);
  rescanInProgress_ = false;
  return true;
}

void TMainForm::SBT_ScanDeviceClick(TObject*) { RescanDrives(); }

void TMainForm::Button_FWAuthenticationClick(TObject*) { ShowFWAuthenticationDialog(); }

// The export alone, with the flash's database entry made current first; refused by the
// export while a run is in progress.
void TMainForm::Button_GenLinuxFileClick(TObject*) {
  CMB_FlashListChange(this);
  GenLinuxBin(ReadExportInputs(), this);
}

void TMainForm::ComboBox_OEMSecurityChange(TObject*) {
  psid_->ComboBox_OEMSecurityChange(page_->ComboBox_OEMSecurity, page_->BTN_SetPSID);
}
