// The main window's part of the LightSwitch page and editor: the page on its tab sheet,
// the configuration list's and the firmware loading's calls into it, and "LightSwitch
// Edit" of the parameter page.
#include "app/Mp4817lvu.h"
#include "lightswitch/LightSwitchEditorU.h"
#include "lightswitch/LightSwitchPage.h"
#include "settings/ParameterPage.h"

void TMainForm::InstallLightSwitchPage() {
  TLightSwitchPage::Window window;
  window.configList = this;
  window.checkPasswordCorrect = [this] { return CheckPasswordCorrect(); };
  lightSwitch_ = std::make_unique<TLightSwitchPage>(this, TS_LightSwitch, std::move(window));
  page_->BTN_LsEditor->OnClick = Handler(this, &TMainForm::BTN_LsEditorClick);
}

void TMainForm::BTN_LsEditorClick(TObject*) { ShowLightSwitchEditorFor(this); }

void TMainForm::LoadLightSwitchCsv(const std::string& csvPath) { lightSwitch_->LoadLightSwitchCsvFrom(csvPath); }
void TMainForm::SaveANewLightSwitchCSVFile(const std::string& configName) {
  (void)lightSwitch_->SaveANewLightSwitchCSVFile(configName);
}
void TMainForm::LoadLightSwitchCsv() { lightSwitch_->LoadLightSwitchCsv(); }
bool TMainForm::BuildLightSwitchBin(bool rdt) { return lightSwitch_->BuildLightSwitchBin(rdt); }
