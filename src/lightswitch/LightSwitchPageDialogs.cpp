#include "lightswitch/LightSwitchPageDialogs.h"

#include <cstdio>

#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "lightswitch/DialogInstance.h"
#include "lightswitch/LightSwitchPageRules.h"
#include "platform/ui/ControlFactory.h"

// Null until the start-up table or the first use creates the dialog; afterwards the same object
// serves later edits.
TFM_LightSwtichCheckBoxOption* FM_LightSwtichCheckBoxOption = nullptr;
TFM_LightSwitchComboboxOption* FM_LightSwitchComboboxOption = nullptr;
TFM_LightSwitchEditOption* FM_LightSwitchEditOption = nullptr;

namespace {

// Hexadecimal is tested first and wins when a format holds both words. A format with neither "hex"
// nor "str" is treated as decimal throughout the dialogs.
bool IsHex(const LIGHT_SWITCH_ITEM& item) { return item.Format.find("hex") != std::string::npos; }
bool IsStr(const LIGHT_SWITCH_ITEM& item) { return !IsHex(item) && item.Format.find("str") != std::string::npos; }

void OptionUpdateWindow(TForm* form, const char* name, int width, int height) {
  form->SetName(name);
  form->SetCaption("Option Update");
  form->SetBorderStyle(bsSingle);
  form->SetBorderIcons(biSystemMenu | biMinimize);
  form->SetPosition(poMainFormCenter);
  form->SetClientWidth(width);
  form->SetClientHeight(height);
}

// The decimal or hexadecimal text as a 64-bit number, up to its first other character;
// false when it does not fit 64 bits.
bool Read64(const std::string& text, bool hex, uint64_t* value) {
  // Text that is empty or starts with another character gives 0 and counts as read.
  uint64_t v = 0;
  const uint64_t base = hex ? 16 : 10;
  for (char c : text) {
    uint64_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint64_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<uint64_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<uint64_t>(c - 'A' + 10);
    else
      break;
    // Tested before multiplying, since the product itself could wrap. For hexadecimal "1" followed
    // by sixteen zeros, v is 2^60 at the last digit while the limit is 2^60 - 1, so the text is
    // refused.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  *value = v;
  return true;
}

// A negative length counts as 0, which keeps the digit and shift arithmetic below out of negative
// numbers.
int BitLength(const LIGHT_SWITCH_ITEM& item) {
  const int w = SignedDecTextToInt(item.BitLength.c_str(), 16);
  return w < 0 ? 0 : w;
}

}  // namespace

// ---- Check item ----------------------------------------------------------------------

TFM_LightSwtichCheckBoxOption::TFM_LightSwtichCheckBoxOption(TComponent* owner) : TForm(owner) {
  OptionUpdateWindow(this, "FM_LightSwtichCheckBoxOption", 330, 112);
  Label_LightSwitchCheckBoxTemplate = MakeLabel(this, this, "Label_LightSwitchCheckBoxTemplate", "", 16, 14);
  CheckBox_LightSwitchCheckBoxTemplate =
      MakeCheck(this, this, "CheckBox_LightSwitchCheckBoxTemplate", "Enable", 16, 42, 200);
  Button_LightSwitchCheckBoxTemplateSave =
      MakeButton(this, this, "Button_LightSwitchCheckBoxTemplateSave", "Save", 232, 72, 80, 27);
  Button_LightSwitchCheckBoxTemplateSave->OnClick =
      Handler(this, &TFM_LightSwtichCheckBoxOption::Button_LightSwitchCheckBoxTemplateSaveClick);
  Button_LightSwitchCheckBoxTemplateSave->SetDefault(true);
  OnShow = Handler(this, &TFM_LightSwtichCheckBoxOption::FormShow);
}

// The test is for the word "Enable" with its capital, anywhere in the label; "Disable" does not
// contain it.
void TFM_LightSwtichCheckBoxOption::FormShow(TObject*) {
  if (!PageItem) return;
  Label_LightSwitchCheckBoxTemplate->SetCaption(PageItem->Name);
  // The page shows a check item by its label.
  CheckBox_LightSwitchCheckBoxTemplate->SetChecked(PageItem->Value.find("Enable") != std::string::npos);
}

void TFM_LightSwtichCheckBoxOption::Button_LightSwitchCheckBoxTemplateSaveClick(TObject*) {
  if (PageItem) {
    const bool on = CheckBox_LightSwitchCheckBoxTemplate->Checked();
    // Stores the raw value, "1" or "1h", and not the label. The page looks the label up from it
    // afterwards.
    PageItem->Value = std::string(on ? "1" : "0") + (IsHex(*PageItem) ? "h" : "");
  }
  // Ends ShowModal. Closing the window by its title bar skips this handler and leaves the value
  // unchanged.
  SetModalResult(mrOk);
}

// ---- Drop item -----------------------------------------------------------------------

TFM_LightSwitchComboboxOption::TFM_LightSwitchComboboxOption(TComponent* owner) : TForm(owner) {
  OptionUpdateWindow(this, "FM_LightSwitchComboboxOption", 330, 112);
  Label_LightSwitchComboBoxTemplate = MakeLabel(this, this, "Label_LightSwitchComboBoxTemplate", "", 16, 14);
  ComboBox_LightSwitchComboBoxTemplate = Named(new TComboBox(this, this), "ComboBox_LightSwitchComboBoxTemplate");
  ComboBox_LightSwitchComboBoxTemplate->SetBounds(16, 40, 296, 21);
  Button_LightSwitchComboBoxTemplateSave =
      MakeButton(this, this, "Button_LightSwitchComboBoxTemplateSave", "Save", 232, 72, 80, 27);
  Button_LightSwitchComboBoxTemplateSave->OnClick =
      Handler(this, &TFM_LightSwitchComboboxOption::Button_LightSwitchComboBoxTemplateSaveClick);
  Button_LightSwitchComboBoxTemplateSave->SetDefault(true);
  OnShow = Handler(this, &TFM_LightSwitchComboboxOption::FormShow);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TFM_LightSwitchComboboxOption::FormShow(TObject*) {
  TComboBox* box = ComboBox_LightSwitchComboBoxTemplate;
  box->Items()->Clear();
  stored_ = false;
  int shown = -1;
  if (!PageItem) return;
  Label_LightSwitchComboBoxTemplate->SetCaption(PageItem->Name);
  int contains = -1;
  for (int i = 0; i < PageItem->OptionsUsed(); ++i) {
    const std::string option = PageItem->Options[i];
    box->Items()->Add(TextAfterSlash(option));
    // The page shows the label: the option of that label, else the first that holds it.
    if (shown < 0 && TextAfterSlash(option) == PageItem->Value) shown = i;
    if (contains < 0 && option.find(PageItem->Value) != std::string::npos) contains = i;
  }
  if (shown < 0) shown = contains >= 0 ? contains : 0;
  if (box->Items()->Count() == 0) shown = -1;
  box->SetItemIndex(shown);
}

int TFM_LightSwitchComboboxOption::Chosen() const {
  const TComboBox* box = ComboBox_LightSwitchComboBoxTemplate;
  const int i = box->ItemIndex();
  // The index counts only while its label is still the text in the box. Keeping it first also
  // preserves the selected one of two options with equal labels; typed text finds the first.
  if (i >= 0 && box->Items()->Get(i) == box->Text()) return i;
  for (int k = 0; k < box->Items()->Count(); ++k)
    if (box->Items()->Get(k) == box->Text()) return k;
  return -1;
}

void TFM_LightSwitchComboboxOption::Store() {
  const int i = Chosen();
  if (!PageItem || i < 0 || i >= PageItem->OptionsUsed()) return;  // a typed text that names no option
  // The stored form depends on the format: for the third option, "5/Slow", a hexadecimal item gets
  // its position "2h" and other items get the raw text "5". The page's EditLightSwitchItem makes
  // the same distinction, so the two must change together.
  if (IsHex(*PageItem)) {
    char text[16];
    std::snprintf(text, sizeof text, "%xh", static_cast<unsigned>(i));
    PageItem->Value = text;
  } else {
    PageItem->Value = TextBeforeSlash(PageItem->Options[i]);
  }
  stored_ = true;
}

void TFM_LightSwitchComboboxOption::Button_LightSwitchComboBoxTemplateSaveClick(TObject*) {
  Store();
  // Set even when Store found no option, and before the modal result closes the form, so that
  // FormClose does not store a second time.
  stored_ = true;
  SetModalResult(mrOk);
}

void TFM_LightSwitchComboboxOption::FormClose(TObject*, TCloseAction&) {
  // Closed in any way: the selection shown is stored.
  if (!stored_) Store();
}

// ---- Text item -----------------------------------------------------------------------

TFM_LightSwitchEditOption::TFM_LightSwitchEditOption(TComponent* owner) : TForm(owner) {
  OptionUpdateWindow(this, "FM_LightSwitchEditOption", 360, 130);
  Label_LightSwitchEditTemplate = MakeLabel(this, this, "Label_LightSwitchEditTemplate", "", 16, 14);
  Label_hex = MakeLabel(this, this, "Label_hex", "0x", 16, 45);
  Edit_LightSwitchEditTemplate = Named(new TEdit(this, this), "Edit_LightSwitchEditTemplate");
  Edit_LightSwitchEditTemplate->SetBounds(36, 42, 200, 21);
  Edit_LightSwitchEditTemplate->OnKeyPress = [this](TObject* s, char& k) { Edit_LightSwitchEditTemplateKeyPress(s, k); };
  Label_TotalBits = MakeLabel(this, this, "Label_TotalBits", "", 248, 45);
  Label_InputType = MakeLabel(this, this, "Label_InputType", "", 16, 76);
  Label_MaxInputLength = MakeLabel(this, this, "Label_MaxInputLength", "", 80, 76);
  Button_EditTemplateSave = MakeButton(this, this, "Button_EditTemplateSave", "Save", 262, 92, 80, 27);
  Button_EditTemplateSave->OnClick = Handler(this, &TFM_LightSwitchEditOption::Button_EditTemplateSaveClick);
  Button_EditTemplateSave->SetDefault(true);
  OnShow = Handler(this, &TFM_LightSwitchEditOption::FormShow);
}

void TFM_LightSwitchEditOption::FormShow(TObject*) {
  if (!PageItem) return;
  TEdit* edit = Edit_LightSwitchEditTemplate;
  Label_LightSwitchEditTemplate->SetCaption(PageItem->Name);
  // The clamped width is for the arithmetic; the label below shows the number as the item holds
  // it.
  const int w = BitLength(*PageItem);
  char text[64];
  std::snprintf(text, sizeof text, "(Total %d bits)", SignedDecTextToInt(PageItem->BitLength.c_str(), 16));
  Label_TotalBits->SetCaption(text);
  if (IsHex(*PageItem)) {
    Label_hex->SetVisible(true);
    Label_InputType->SetVisible(false);
    // Two digits for a whole byte, one more for 1 to 4 bits left over, two more for 5 to 7. So 12
    // bits allow 3 digits and 14 bits allow 4.
    const int rest = w % 8;
    const int digits = 2 * (w / 8) + (rest >= 1 && rest <= 4 ? 1 : rest >= 5 ? 2 : 0);
    // At least 1, because a maximum length of 0 means no limit to an edit control.
    edit->SetMaxLength(digits > 0 ? digits : 1);
    Label_MaxInputLength->SetCaption(std::to_string(digits));
    // The "0x" label stands for the base while editing, so the suffix is taken off here and put
    // back on saving.
    edit->SetText(StripHexSuffix(PageItem->Value));
    return;
  }
  Label_hex->SetVisible(false);
  Label_InputType->SetVisible(true);
  // Rounded up to whole bytes: 12 bits give 2, so a decimal item gets five digits and the range
  // "0~65535". The exact limit of 4095 is left to CheckValueOver.
  const int bytes = (w + 7) / 8;
  if (IsStr(*PageItem)) {
    Label_InputType->SetCaption("String");
    edit->SetMaxLength(bytes > 0 ? bytes : 1);
    Label_MaxInputLength->SetCaption(std::to_string(bytes));
  } else {
    Label_InputType->SetCaption("Decimal");
    static const struct {
      int length;
      const char* range;
    } kDecimal[] = {{0, ""}, {3, "0~255"}, {5, "0~65535"}, {8, "0~16777215"}, {10, "0~4294967295"}};
    // The table is indexed by byte count. Other counts take entry 0: no length limit and no range
    // shown, as for 40 bits, which are 5 bytes.
    const auto& d = bytes >= 1 && bytes <= 4 ? kDecimal[bytes] : kDecimal[0];
    edit->SetMaxLength(d.length);
    Label_MaxInputLength->SetCaption(d.range);
  }
  edit->SetText(PageItem->Value);
}

void TFM_LightSwitchEditOption::Edit_LightSwitchEditTemplateKeyPress(TObject*, char& key) {
  // Strings accept any key, Enter included.
  if (!PageItem || IsStr(*PageItem)) return;
  if (key == '\r') {
    // A key set to 0 is discarded. Enter moves on to the button and does not save by itself.
    key = 0;
    Button_EditTemplateSave->SetFocus();
    return;
  }
  if (IsHex(*PageItem)) {
    // The letters a to f pass here; the remaining keys go through the same filter as decimal
    // input.
    if (!((key >= 'a' && key <= 'f') || (key >= 'A' && key <= 'F'))) FilterDigitKey(key);
    return;
  }
  FilterDigitKey(key);
}

// True means the value fits, although the name suggests the opposite.
bool TFM_LightSwitchEditOption::CheckValueOver() {
  if (!PageItem) return false;
  const int w = BitLength(*PageItem);
  // Not compared as numbers: a string is limited by the edit's maximum length, and a width above
  // 64 exceeds what Read64 can hold.
  if (IsStr(*PageItem) || w > 64) return true;
  uint64_t v = 0;
  if (!Read64(Edit_LightSwitchEditTemplate->Text(), IsHex(*PageItem), &v)) return false;
  // A width of 64 keeps the old bound of 2^63.
  const uint64_t bound = w >= 63 ? (uint64_t{1} << 63) : (uint64_t{1} << w);
  // The bound itself is excluded: 12 bits give 4096, so 4095 passes and 4096 does not. Width 0
  // gives 1 and admits just 0.
  return v < bound;
}

// A refusal sets no modal result, so the dialog stays open with the typed text for correction.
void TFM_LightSwitchEditOption::Button_EditTemplateSaveClick(TObject*) {
  if (!PageItem) return;
  const std::string text = Edit_LightSwitchEditTemplate->Text();
  if (text.empty()) {
    ShowErrorBoxWithOwner(this, "Please Input Value, It Cannot be Empty!!");
    return;
  }
  if (!CheckValueOver()) {
    ShowErrorBoxWithOwner(this, "Input Value > Max Support, Please Modify!!");
    return;
  }
  PageItem->Value = IsHex(*PageItem) ? text + "h" : text;
  SetModalResult(mrOk);
}

// ---- Start-up table ------------------------------------------------------------------

void CreateLightSwtichCheckBoxOption(TApplication& app) { EnsureDialog(FM_LightSwtichCheckBoxOption, &app); }
// Creator and accessor of a dialog pass the same global pointer, so the start-up table and the
// page share one object.
void CreateLightSwitchComboboxOption(TApplication& app) { EnsureDialog(FM_LightSwitchComboboxOption, &app); }
void CreateLightSwitchEditOption(TApplication& app) { EnsureDialog(FM_LightSwitchEditOption, &app); }
TFM_LightSwtichCheckBoxOption& LightSwtichCheckBoxOptionDialog() {
  return EnsureDialog(FM_LightSwtichCheckBoxOption, Application);
}
TFM_LightSwitchComboboxOption& LightSwitchComboboxOptionDialog() {
  return EnsureDialog(FM_LightSwitchComboboxOption, Application);
}
TFM_LightSwitchEditOption& LightSwitchEditOptionDialog() { return EnsureDialog(FM_LightSwitchEditOption, Application); }
