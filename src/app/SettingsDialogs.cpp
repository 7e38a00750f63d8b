// The main window's side of the parameter page's settings dialogs: the thermal throttling
// dialog it makes and destroys, and the configuration name the dialogs read and write.
#include "app/Mp4817lvu.h"
#include "settings/ParameterPage.h"
#include "settings/ThermalThrottlingForm.h"

void TMainForm::InstallSettingsDialogs() {
  ThermalThrottlingForm = new TFM_ThermalThrottlingSet();
  ThermalThrottlingForm->CentreOver = this;
  ThermalThrottlingForm->CurrentConfigName = [this] { return ListText(); };
  page_->SetThermalDialog(ThermalThrottlingForm->Controls());
  page_->ConfigName = [this] { return ListText(); };
}

void TMainForm::RemoveSettingsDialogs() {
  if (!ThermalThrottlingForm) return;
  if (page_) page_->SetThermalDialog({});
  delete ThermalThrottlingForm;
  ThermalThrottlingForm = nullptr;
}
