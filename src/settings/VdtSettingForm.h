#pragma once
// The dialog "VDT Setting": the switch and levels of the controller's voltage detectors
// VDT27/VDT23 and VDT12, kept as item indexes in [CID] of the current configuration file
// and in TestProcedureStruct. Opened modally by "Set" beside the parameter page's "Modify
// VDT". UI thread only.
#include <functional>
#include <string>

#include "platform/ui/Vcl.h"

class TFM_VDTSetting : public TForm {
 public:
  static constexpr int kLevels = 16;

  explicit TFM_VDTSetting(TComponent* owner);

  TCheckBox* CheckBox_EnableVDT27;
  TLabel* Label_VDT27;
  TComboBox* ComboBox_VDT27;
  TLabel* Label_VDT23;
  TComboBox* ComboBox_VDT23;
  TCheckBox* CheckBox_EnableVDT12;
  TLabel* Label_VDT12;
  TComboBox* ComboBox_VDT12;
  TButton* Button_VDTSave;
  TButton* Button_Cancel;

  // The three level lists' texts, index 0 chosen.
  void OptionInit();
  void FormShow(TObject* sender);
  void ShowVDTSettingFromIniFile(const std::string& path);
  void CheckBox_EnableVDT27Click(TObject* sender);
  void CheckBox_EnableVDT12Click(TObject* sender);
  void Button_VDTSaveClick(TObject* sender);
  // The five keys and fields in their order; a level list without a selection keeps its
  // key and field. A disabled level list still saves its selection.
  void WriteOptionToIniFile(const std::string& path);
  void Button_CancelClick(TObject* sender);

  // The level text of index i: VDT27/VDT23 from 1.50/1.40 V in steps of 0.10, VDT12 from
  // 1.00/0.95 V in steps of 0.05.
  static std::string LevelText(bool vdt12, int index);

  // The current configuration's name (the main window's configuration list); the main
  // window sets it. Unset: [INITIAL] IniName of the settings.
  std::function<std::string()> CurrentConfigName;
  // Set at every showing; empty when the name gives no file inside Config.
  std::string ConfigFilePath;
};

extern TFM_VDTSetting* FM_VDTSetting;
void CreateVDTSettingDialog(TApplication& app);
TFM_VDTSetting& VDTSettingDialog();
