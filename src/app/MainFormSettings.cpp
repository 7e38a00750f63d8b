// The main window's part of the program-wide settings and the configuration files: the
// controls the settings reading switches (station group, vendor group, BETA label, tabs,
// thermal and clock buttons, CID caption), "Enable Log" and "Don't Power Off", the
// configuration buttons of the parameter page with their file dialogs and the import of a
// configuration from elsewhere, and the port labels the final device information refreshes.
#include <string>

#include "app/Mp4817lvu.h"
#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "platform/os/Paths.h"
#include "platform/ui/Dialogs.h"
#include "settings/ParameterPage.h"

// ---- Port labels of the final device information ----------------------------------

void PortLabelControls::SetInfoText(const std::string& text) {
  if (infoLabel) infoLabel->SetCaption(text);
}

void PortLabelControls::SetDiskCaption(const std::string& text) {
  if (diskButton) diskButton->SetCaption(text);
}

void PortLabelControls::SetModeText(TColor colour, const std::string& text) {
  if (!modeLabel) return;
  // As the panel refresh shows a mode: the colour behind white text, or window text on
  // the button face.
  modeLabel->SetAlignment(taCenter);
  modeLabel->SetCaption("");
  modeLabel->SetColor(colour);
  modeLabel->Font()->SetColor(colour == clBtnFace ? clWindowText : clWhite);
  modeLabel->SetCaption(text);
}

void TMainForm::BindPortLabels() {
  for (int i = 0; i < kMainPorts; ++i) {
    const PortPanelView& v = Ports[size_t(i)];
    PortLabelControls& sink = LabelSinks[size_t(i)];
    sink.infoLabel = v.LB_Device;
    sink.diskButton = v.SBT_Device;
    sink.modeLabel = v.LB_DeviceMode;
    SetDeviceLabelSink(uint32_t(i), &sink);
  }
}

void TMainForm::UnbindPortLabels() {
  for (int i = 0; i < kMainPorts; ++i)
    if (GetDeviceLabelSink(uint32_t(i)) == &LabelSinks[size_t(i)]) SetDeviceLabelSink(uint32_t(i), nullptr);
}

// ---- Controls and handlers ---------------------------------------------------------

void TMainForm::BuildSettingsControls() {
  GB_PeltStation = new TGroupBox(this, PL_Control);
  GB_PeltStation->SetName("GB_PeltStation");
  GB_PeltStation->SetCaption("Station");
  GB_PeltStation->SetBounds(4, 72, 336, 38);
  GB_PeltStation->SetVisible(false);
  CMB_PeltStation = new TComboBox(this, GB_PeltStation);
  CMB_PeltStation->SetName("CMB_PeltStation");
  CMB_PeltStation->SetStyle(csDropDownList);
  CMB_PeltStation->SetBounds(60, 12, 200, 21);
  for (const char* name : kPeltStationNames) CMB_PeltStation->Items()->Add(name);
  CMB_PeltStation->OnChange = Handler(this, &TMainForm::CMB_PeltStationChange);

  Label_Beta = new TLabel(this, PL_Control);
  Label_Beta->SetName("Label_Beta");
  Label_Beta->SetCaption("BETA");
  Label_Beta->SetLeft(1010);
  Label_Beta->SetTop(76);
  Label_Beta->Font()->SetColor(clRed);
  Label_Beta->Font()->SetStyle(fsBold);
  Label_Beta->SetVisible(false);

  SD_SaveBinFile = new TSaveDialog(this);
  SD_SaveBinFile->SetName("SD_SaveBinFile");
  SD_SaveBinFile->SetFilter("ini|*.ini");
  LoadConfigOpenDialog = new TOpenDialog(this);
  LoadConfigOpenDialog->SetName("LoadConfigOpenDialog");
  LoadConfigOpenDialog->SetDefaultExt(".ini");
  LoadConfigOpenDialog->SetFilter("ini|*.ini|*.*|*.*");

  CB_EnableLog->OnClick = Handler(this, &TMainForm::CB_EnableLogClick);
  CB_DoNotPowerOff->OnClick = Handler(this, &TMainForm::CB_DoNotPowerOffClick);
  TParameterPage& p = *page_;
  p.BTN_ConfigSave->OnClick = Handler(this, &TMainForm::BTN_ConfigSaveClick);
  p.BTN_ConfigSaveAs->OnClick = Handler(this, &TMainForm::BTN_ConfigSaveAsClick);
  p.CheckBox_LoadConfigFrom->OnClick = Handler(this, &TMainForm::CheckBox_LoadConfigFromClick);
  p.Button_LoadConfigFile->OnClick = Handler(this, &TMainForm::Button_LoadConfigFileClick);
  p.Button_LoadConfigFile->SetEnabled(false);  // until "Load Config From" is ticked
}

void TMainForm::ApplySystemIniUiSwitches(const SystemIniUiSwitches& ui) {
  TParameterPage& p = *page_;
  GB_PeltStation->SetVisible(ui.showPeltStation);
  if (ui.showPeltStation) CMB_PeltStation->SetItemIndex(ui.peltStationIndex);
  if (ui.cidGroupLightSwitchCaption) p.GroupBox_CID->SetCaption(kCidLightSwitchCaption);
  if (ui.vendorIdRadio != 0) {
    p.GB_VendorID->SetVisible(true);
    (ui.vendorIdRadio == 1 ? p.RB_Tamsel : p.RB_Kardel)->SetChecked(true);
  }
  // Only in a System.ini that exists; without one these stay as the window was built.
  if (ui.systemIniFound) {
    TS_8PortRdtInfo->SetTabVisible(ui.show8PortRdtTab);
    p.BTN_ThermalThrotllingSet->SetVisible(ui.showThermalThrottlingButton);
    p.PL_ThermalThrotllingSet->SetVisible(!ui.showThermalThrottlingButton);
    p.BTN_PowerStateClock->SetVisible(ui.showPowerStateClockButton);
    p.PL_SetPowerClock->SetVisible(!ui.showPowerStateClockButton);
  }
  Label_Beta->SetVisible(ui.showBetaLabel);
}

void TMainForm::DependSystemIniToUpdateUIorOption(TObject*) {
  const SYSTEM_INI& s = SystemIni;
  CB_EnableLog->SetChecked(s.SaveLogFile != 0);
  CB_DoNotPowerOff->SetVisible(s.ShowDoNotPowerOff != 0);
  // An imported configuration is refreshed from its outside file at every start.
  if (s.IsLoadConfigFrom && CopyImportedConfig()) LoadConfigList(*this);
}

void TMainForm::CB_EnableLogClick(TObject*) { (void)SetSaveLogFile(CB_EnableLog->Checked()); }

void TMainForm::CB_DoNotPowerOffClick(TObject*) {
  DoNotPowerOffRun = CB_DoNotPowerOff->Checked() ? 1 : 0;
  (void)WriteDoNotPowerOff(DoNotPowerOffRun != 0);
}

void TMainForm::CMB_PeltStationChange(TObject*) {
  if (CMB_PeltStation->ItemIndex() >= 0) (void)WritePeltStation(CMB_PeltStation->ItemIndex());
}

void TMainForm::BTN_ConfigSaveClick(TObject*) {
  if (RunInProgress()) return;  // the page is saved by the finish of the run
  SaveCurrentConfig(*this);
}

void TMainForm::BTN_ConfigSaveAsClick(TObject*) {
  if (RunInProgress()) return;
  SaveConfigAs(*this);
}

void TMainForm::CheckBox_LoadConfigFromClick(TObject*) { SetLoadConfigFrom(*this); }

void TMainForm::Button_LoadConfigFileClick(TObject*) {
  if (RunInProgress()) return;  // the workers hold copies; the page follows after the run
  PickImportConfigFile(*this);
}

// ---- ConfigListUi: file dialogs and import controls ----------------------------------

bool TMainForm::AskSaveAsFileName(std::string& fileName) {
  SD_SaveBinFile->SetInitialDir(plat::ResolvePath("Config\\"));
  SD_SaveBinFile->SetFileName("");
  if (!SD_SaveBinFile->Execute()) return false;
  fileName = SD_SaveBinFile->FileName();
  return true;
}

bool TMainForm::AskImportFile(std::string& path) {
  if (!LoadConfigOpenDialog->Execute()) return false;
  path = LoadConfigOpenDialog->FileName();
  return true;
}

bool TMainForm::LoadConfigFromChecked() const { return page_->CheckBox_LoadConfigFrom->Checked(); }
void TMainForm::SetLoadConfigFromChecked(bool on) { page_->CheckBox_LoadConfigFrom->SetChecked(on); }

void TMainForm::EnableImportControls(bool ticked) {
  page_->Button_LoadConfigFile->SetEnabled(ticked);
  CMB_ConfigList->SetEnabled(!ticked);
}

std::string TMainForm::ConfigPathText() const { return page_->Edit_ConfigPath->Text(); }
void TMainForm::SetConfigPathText(const std::string& text) { page_->Edit_ConfigPath->SetText(text); }
