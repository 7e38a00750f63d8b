#pragma once
// The dialog "Manual Driving": one flash driving level and flash on-die termination for the
// drive, and per flash channel the control and data driving, the controller's termination
// and the Schmitt window. Every value is the index of its list item, kept in [TESTPROCEDURE]
// of the current configuration file and in TestProcedureStruct. Opened modally by "Set"
// beside the parameter page's "Manual Driving". UI thread only.
#include <functional>
#include <string>

#include "platform/ui/Vcl.h"

class TFM_ManualDriving : public TForm {
 public:
  static constexpr int kChannels = 4;

  explicit TFM_ManualDriving(TComponent* owner);

  TLabel* LB_FlashDriving;
  TComboBox* ComboBox_FlashDriving;
  TLabel* LB_FlashODT;
  TComboBox* CB_FlashODT;
  TComboBox* ComboBox_ControlIODrivingCH[kChannels];
  TComboBox* ComboBox_DataDrivingCH[kChannels];
  TComboBox* ComboBox_ControllerODTCH[kChannels];
  TComboBox* ComboBox_SchmittWindowCH[kChannels];
  TCheckBox* CB_ManualDrivingAllCH;  // hidden
  TButton* Button_SaveManualDriving;
  TButton* Button_Cancel;

  // The lists' items (replacing whatever the lists held).
  void OptionInit();
  void FormShow(TObject* sender);
  // Selects, for every list, the item whose index its key holds (the default when the key
  // is missing); a stored index outside the list leaves the list without a selection.
  void ShowOptionValueFromIniFile(const std::string& path);
  void Button_SaveManualDrivingClick(TObject* sender);
  // The 19 keys and fields in their order; a list without a selection keeps its key and field.
  void WriteOptionToIniFile(const std::string& path);
  void Button_CancelClick(TObject* sender);

  // The current configuration's name (the main window's configuration list); the main
  // window sets it. Unset: [INITIAL] IniName of the settings.
  std::function<std::string()> CurrentConfigName;
  // Set at every showing; empty when the name gives no file inside Config.
  std::string ConfigFilePath;
};

extern TFM_ManualDriving* FM_ManualDriving;
void CreateManualDrivingDialog(TApplication& app);
TFM_ManualDriving& ManualDrivingDialog();
