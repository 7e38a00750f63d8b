#pragma once
// The dialog "Thermal Throttling Threshold Set": the three thermal throttling stages MT1 ..
// MT3, each a level list (item i is 50 + i degrees; the parameter page set-up fills the
// lists) and a delta of 1 to 99. Save stores them in TestProcedureStruct and [CID] of the
// current configuration file; any other close puts the controls back as they were shown.
// Made by the main window without owner and destroyed by its close. UI thread only.
#include <functional>
#include <string>

#include "platform/ui/Vcl.h"
#include "settings/ParameterPage.h"

class TFM_ThermalThrottlingSet : public TForm {
 public:
  TFM_ThermalThrottlingSet();

  TLabel* LB_MT[3];
  TComboBox* CMB_MT[3];  // CMB_MT1 .. CMB_MT3
  TLabel* LB_MTDelta[3];
  TEdit* EDT_MTDelta[3];  // EDT_MT1Delta .. EDT_MT3Delta, hint "99,1"
  TButton* Save;

  void FormShow(TObject* sender);
  void SaveClick(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  // The delta edits' filters, the parameter page's decimal ones.
  void EDT_MT1DeltaExit(TObject* sender);
  void EDT_MT1DeltaKeyPress(TObject* sender, char& key);

  // The lists and edits the parameter page binds.
  ThermalDialogControls Controls();

  // The window the dialog is centred over, and the current configuration's name (the main
  // window's configuration list). Unset: no centring, [INITIAL] IniName of the settings.
  TForm* CentreOver = nullptr;
  std::function<std::string()> CurrentConfigName;

  bool ThermalRestorePending = false;

 private:
  int keptIndex_[3] = {-1, -1, -1};
  std::string keptText_[3];
};
