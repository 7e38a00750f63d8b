#pragma once
// "RDT Setting": the reliability-test parameters of the current configuration, section [RDT]
// of Config\<name>.ini. Read whenever the dialog is shown; Save writes the keys (one write of
// the whole file) and the matching TestProcedureStruct fields, so the next run uses them
// without reloading the configuration; Cancel writes nothing. Optional rows follow their
// System.ini switches, stacked from the top in two columns. UI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Vcl.h"

class TFM_RDTSetting : public TForm {
 public:
  explicit TFM_RDTSetting(TComponent* owner);

  void FormShow(TObject* sender);
  void BTN_SaveClick(TObject* sender);
  void BTN_CancelClick(TObject* sender);
  void BTN_CeChFailCntThClick(TObject* sender);
  // "SLC tProg", "TLC tProg", "SLC tBERS", "TLC tBERS": both loop bases and lists anew.
  void TProgOrTBersClick(TObject* sender);
  void CheckBox_RDTProgramClick(TObject* sender);
  void EraseOrReadClick(TObject* sender);  // the erase-disturbance rule

  // The loop list's item for a stored loop v with base b (the rule of the two loop lists).
  static int LoopItemIndex(int v, int base);
  // The number a loop list shows ("Disable": 0); -1 without a selection.
  static int LoopListValue(const TComboBox* list);

  // The configuration's name (the main window's list); the program folder comes first.
  std::function<std::string()> CurrentConfigName;
  std::string RdtSettingsPath;
  int SlcLoopBase = 0;
  int TlcLoopBase = 0;

  TGroupBox* GB_TestOption;
  TComboBox* ComboBox_RDTReferenceMode;
  TComboBox* ComboBox_RDTSLCLoop;
  TComboBox* ComboBox_RDTTLCLoop;
  TComboBox* ComboBox_RDT_SLC_ECCTH;
  TComboBox* ComboBox_RDT_TLC_ECCTH;
  TComboBox* ComboBox_RDTTemperatureTH;
  TComboBox* ComboBox_RDTTotalFailTH;
  TComboBox* ComboBox_RDTEraseFailTH;
  TComboBox* ComboBox_RDTProgramFailTH;
  TComboBox* ComboBox_RDTReadFailTH;
  TRadioGroup* RadioGroup_RDTReadWriteSeq;
  TGroupBox* GB_TestMode;
  TCheckBox* CheckBox_RDTErase;
  TCheckBox* CheckBox_RDTProgram;
  TCheckBox* CheckBox_RDTRead;
  TCheckBox* CB_EraseDisturbance;
  // Optional rows, left column.
  TCheckBox* CheckBox_EnableWDBist;
  TPanel* PL_DisableThermal;
  TCheckBox* CB_DisableThermalThrottle;
  TEdit* EDT_DisableRDTThermalThrottle;
  TPanel* PL_BypassReadLoop;
  TCheckBox* CB_BypassReadLoop;
  TEdit* EDT_BypassReadLoop;
  TGroupBox* GB_tProg;
  TCheckBox* CB_SlcTProg;
  TCheckBox* CB_TlcTProg;
  TEdit* EDT_SlcBlkNum;
  TEdit* EDT_TlcBlkNum;
  TEdit* EDT_SlctProgTH;
  TEdit* EDT_TlctProgTH;
  TGroupBox* GB_tBers;
  TCheckBox* CB_SlcTBers;
  TCheckBox* CB_TlcTBers;
  TEdit* EDT_SlctBersTH;
  TEdit* EDT_TlctBersTH;
  TGroupBox* GB_TestBlockCount;
  TEdit* Edit_RDTTestBlockCount;
  // Optional rows, right column.
  TCheckBox* CB_RetryEnable;
  TCheckBox* CB_RdtTestModeB4;
  TPanel* PL_SlcDelayMin;
  TEdit* EDT_SlcDelayMin;
  TPanel* PL_TlcDelayMin;
  TEdit* EDT_TlcDelayMin;
  TPanel* PL_ProgTimeOutRatio;
  TEdit* EDT_ProgTimeOutRatio;
  TPanel* PL_BserTimeOutRatio;
  TEdit* EDT_BserTimeOutRatio;
  TButton* BTN_CeChFailCntTh;
  TButton* BTN_Save;
  TButton* BTN_Cancel;

 private:
  void BuildLists();
  void StackOptionalRows();
  void RebuildLoopLists(int slcValue, int tlcValue);
  // The values the lists without a selection keep on Save, as read from the file.
  std::array<int, 10> listValuesRead_{};
};

extern TFM_RDTSetting* FM_RDTSetting;
// The start-up window table's creator.
void CreateRdtSettingDialog(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_RDTSetting& RdtSettingDialog();
