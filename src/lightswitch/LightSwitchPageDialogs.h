#pragma once
// "Option Update": the three dialogs of the main window's LightSwitch page. Each changes
// the value of the page's item (PageItem, set by the page before it shows the dialog
// modally and read back afterwards); the page turns the value of a check or drop item
// back into the label it shows.
#include <cstdint>
#include <string>

#include "platform/ui/Vcl.h"

struct LIGHT_SWITCH_ITEM;

// A check item: "Enable" ticked or not.
class TFM_LightSwtichCheckBoxOption : public TForm {
 public:
  explicit TFM_LightSwtichCheckBoxOption(TComponent* owner);
  void FormShow(TObject* sender);
  void Button_LightSwitchCheckBoxTemplateSaveClick(TObject* sender);

  LIGHT_SWITCH_ITEM* PageItem = nullptr;
  TLabel* Label_LightSwitchCheckBoxTemplate;
  TCheckBox* CheckBox_LightSwitchCheckBoxTemplate;
  TButton* Button_LightSwitchCheckBoxTemplateSave;
};

// A drop item: one of its options' labels.
class TFM_LightSwitchComboboxOption : public TForm {
 public:
  explicit TFM_LightSwitchComboboxOption(TComponent* owner);
  void FormShow(TObject* sender);
  void Button_LightSwitchComboBoxTemplateSaveClick(TObject* sender);
  // Closing the dialog in any way stores the selection it shows (a typed text that names
  // no option keeps the value).
  void FormClose(TObject* sender, TCloseAction& action);

  LIGHT_SWITCH_ITEM* PageItem = nullptr;
  TLabel* Label_LightSwitchComboBoxTemplate;
  TComboBox* ComboBox_LightSwitchComboBoxTemplate;
  TButton* Button_LightSwitchComboBoxTemplateSave;

 private:
  // The option whose label the box shows (typing may name none): its index, or -1.
  int Chosen() const;
  void Store();
  bool stored_ = false;
};

// A text item: hexadecimal digits, characters or a decimal number, as wide as the item.
class TFM_LightSwitchEditOption : public TForm {
 public:
  explicit TFM_LightSwitchEditOption(TComponent* owner);
  void FormShow(TObject* sender);
  void Button_EditTemplateSaveClick(TObject* sender);
  // The typed value fits the item's bit length.
  bool CheckValueOver();
  void Edit_LightSwitchEditTemplateKeyPress(TObject* sender, char& key);

  LIGHT_SWITCH_ITEM* PageItem = nullptr;
  TLabel* Label_LightSwitchEditTemplate;
  TLabel* Label_hex;
  TEdit* Edit_LightSwitchEditTemplate;
  TLabel* Label_TotalBits;
  TLabel* Label_InputType;
  TLabel* Label_MaxInputLength;
  TButton* Button_EditTemplateSave;
};

extern TFM_LightSwtichCheckBoxOption* FM_LightSwtichCheckBoxOption;
extern TFM_LightSwitchComboboxOption* FM_LightSwitchComboboxOption;
extern TFM_LightSwitchEditOption* FM_LightSwitchEditOption;
// The start-up window table's creators.
void CreateLightSwtichCheckBoxOption(TApplication& app);
void CreateLightSwitchComboboxOption(TApplication& app);
void CreateLightSwitchEditOption(TApplication& app);
// The dialogs, created on first use when the start-up table did not create them.
TFM_LightSwtichCheckBoxOption& LightSwtichCheckBoxOptionDialog();
TFM_LightSwitchComboboxOption& LightSwitchComboboxOptionDialog();
TFM_LightSwitchEditOption& LightSwitchEditOptionDialog();
