#pragma once
// The LightSwitch editor's three item dialogs. The editor puts the item into EditItem and
// shows the dialog modally; "Save" writes the new value and the shown/hidden state into
// that item and closes the dialog; closing it any other way changes nothing. EditItem is
// cleared when the dialog closes.
#include <cstdint>
#include <string>

#include "platform/ui/Vcl.h"

struct LIGHT_SWITCH_EDIT_ITEM;

// The width of a control for a text of `length` characters: 6 a character and 50, at
// least 300.
int LightSwitchLayoutWidth(size_t length);

class TFM_LightSwitchCheckBox : public TForm {
 public:
  explicit TFM_LightSwitchCheckBox(TComponent* owner);
  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void BTN_SaveClick(TObject* sender);

  LIGHT_SWITCH_EDIT_ITEM* EditItem = nullptr;
  TLabel* LB_ItemName;
  TCheckBox* CB_ItemDesc;   // the "on" option's label; ticked: the first option's value
  TCheckBox* CB_ItemState;  // "Item Hide": ticked is state 0
  TButton* BTN_Save;
};

class TFM_LightSwitchComboBox : public TForm {
 public:
  explicit TFM_LightSwitchComboBox(TComponent* owner);
  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void BTN_SaveClick(TObject* sender);

  LIGHT_SWITCH_EDIT_ITEM* EditItem = nullptr;
  TLabel* LB_ItemName;
  TComboBox* CMB_SubItemList;  // every option whole: "raw/label"
  TCheckBox* CB_ItemState;
  TButton* BTN_Save;
};

class TFM_LightSwitchTextEdit : public TForm {
 public:
  explicit TFM_LightSwitchTextEdit(TComponent* owner);
  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void EDT_ItemValueKeyPress(TObject* sender, char& key);
  void BTN_SaveClick(TObject* sender);

  LIGHT_SWITCH_EDIT_ITEM* EditItem = nullptr;
  TLabel* LB_ItemName;
  TEdit* EDT_ItemValue;
  TLabel* LB_ItemType;  // what may be typed
  TCheckBox* CB_ItemState;
  TButton* BTN_Save;
  int InputMode = 0;        // 0 characters, 1 hexadecimal, 2 decimal
  uint64_t InputLimit = 0;  // the largest value the item's width holds
};

extern TFM_LightSwitchCheckBox* FM_LightSwitchCheckBox;
extern TFM_LightSwitchComboBox* FM_LightSwitchComboBox;
extern TFM_LightSwitchTextEdit* FM_LightSwitchTextEdit;
void CreateLightSwitchCheckBox(TApplication& app);
void CreateLightSwitchComboBox(TApplication& app);
void CreateLightSwitchTextEdit(TApplication& app);
TFM_LightSwitchCheckBox& LightSwitchCheckBoxDialog();
TFM_LightSwitchComboBox& LightSwitchComboBoxDialog();
TFM_LightSwitchTextEdit& LightSwitchTextEditDialog();
