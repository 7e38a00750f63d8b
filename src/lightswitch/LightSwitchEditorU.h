#pragma once
// "LightSwitch Editor": the modal window in which the operator opens a LightSwitch table,
// looks through its tables and items, changes values and shown/hidden states, and creates
// a new dated pair of table and image from the image beside the opened table. The pair
// is also copied to LightSwitch\LS\ and the image to LightSwitch\LightSwitch4817.bin,
// where the firmware loading and the parameter page's "LightSwitch Edit" look for them.
// UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "lightswitch/LightSwitchFile.h"
#include "platform/ui/Vcl.h"

class TFM_LightSwitchEditor : public TForm {
 public:
  explicit TFM_LightSwitchEditor(TComponent* owner);
  ~TFM_LightSwitchEditor() override;

  void FormCreate(TObject* sender);
  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void TM_FormCloseTimer(TObject* sender);
  void LV_LightSwitchEditorDblClick(TObject* sender);
  void BTN_OpenCSVClick(TObject* sender);
  void BTN_AllShowClick(TObject* sender);
  void BTN_AllHideClick(TObject* sender);
  void CMB_ItemFilterChange(TObject* sender);
  void PMU_ItemStateSetPopup(TObject* sender);
  void PMI_ItemHideClick(TObject* sender);  // both menu items: the state is the item's tag
  void BTN_CreateCSVClick(TObject* sender);
  // Files dropped on the window: the first is opened, whatever its extension.
  void WmDropFiles(const std::vector<std::string>& paths);

  void FillLightSwitchList(const LIGHT_SWITCH_DOC* doc);
  void RefreshLightSwitchRow(const LIGHT_SWITCH_EDIT_ITEM& item);
  void AllowFileDropMessages();
  // Reads the table into the document and shows it; on failure the window and the
  // document keep what they held, and the reason is shown.
  bool OpenCsv(const std::string& path);

  // Set by the opener before the window shows: a table's path, or a folder and "*.csv"
  // for the open dialog there; emptied whenever the window closes.
  std::string PresetCsvPath;
  std::string CsvFolder;     // where the open dialog starts
  std::string CloseMessage;  // what the close timer shows; empty for a silent close

  LIGHT_SWITCH_DOC* LightSwitchDoc() const { return doc_.get(); }

  TLabel* Label_Version;
  TEdit* EDT_Version;
  TLabel* Label_ItemFilter;
  TComboBox* CMB_ItemFilter;
  TButton* BTN_AllShow;
  TButton* BTN_AllHide;
  TEdit* EDT_CsvFileName;
  TButton* BTN_OpenCSV;
  TButton* BTN_CreateCSV;
  TListView* LV_LightSwitchEditor;
  TOpenDialog* OpenDialogCSV;
  TTimer* TM_FormClose;
  TPopupMenu* PMU_ItemStateSet;
  TMenuItem* PMI_ItemHide;
  TMenuItem* PMI_ItemShow;

 private:
  // The item of the selected row; nullptr on a table row or without a selection.
  LIGHT_SWITCH_EDIT_ITEM* SelectedItem() const;
  void SetAllStates(int32_t state);
  // After one item changed: the whole list again when the filter may hide it now.
  void AfterItemChange(int32_t stateBefore, const LIGHT_SWITCH_EDIT_ITEM& item);
  bool CreatePair(std::string* error);
  bool EnsureDoc();  // false when the document cannot be allocated
  std::unique_ptr<LIGHT_SWITCH_DOC> doc_;
};

extern TFM_LightSwitchEditor* FM_LightSwitchEditor;
// "LightSwitch Edit": the editor shown on the table of LightSwitch\LS\ (or the open dialog
// there, or in LightSwitch\), with `mainWindow` hidden meanwhile. Without either folder
// the error box "LightSwitch file not found!!" over the main window, and nothing else.
void ShowLightSwitchEditorFor(TForm* mainWindow);
void CreateLightSwitchEditor(TApplication& app);
TFM_LightSwitchEditor& LightSwitchEditor();
