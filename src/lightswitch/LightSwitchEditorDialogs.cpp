#include "lightswitch/LightSwitchEditorDialogs.h"

#include <algorithm>
#include <cstdio>

#include "foundation/TextUtils.h"
#include "lightswitch/DialogInstance.h"
#include "lightswitch/LightSwitchEditorU.h"
#include "lightswitch/LightSwitchFile.h"
#include "platform/ui/ControlFactory.h"

// The three pointers stay null until EnsureDialog makes the form, either from the start-up
// functions or from the accessors at the end.
TFM_LightSwitchCheckBox* FM_LightSwitchCheckBox = nullptr;
TFM_LightSwitchComboBox* FM_LightSwitchComboBox = nullptr;
TFM_LightSwitchTextEdit* FM_LightSwitchTextEdit = nullptr;

// With 41 characters the sum is 296 and the floor of 300 applies; 42 characters give 302. The cap
// of 4000 is applied before the cast, so a very long text cannot overflow the int.
int LightSwitchLayoutWidth(size_t length) {
  const size_t w = 6 * length + 50;
  return w < 300 ? 300 : static_cast<int>(std::min<size_t>(w, 4000));
}

namespace {

constexpr int kLeft = 16;

// Formats come as a word or as a digit, and both spellings must be accepted wherever a format is
// tested.
bool IsHexFormat(const std::string& f) { return f == "hex" || f == "1"; }
bool IsDecFormat(const std::string& f) { return f == "dec" || f == "0"; }
bool IsStrFormat(const std::string& f) { return f == "str" || f == "2"; }

// A number text of the item's format: hexadecimal (at most 16 digits, up to its "h") or
// unsigned decimal (at most 20).
uint64_t NumberOf(const std::string& text, const std::string& format) {
  // Whatever is not one of the two hexadecimal spellings is read as decimal, a string format
  // included. Callers for which that matters test the format first.
  return IsHexFormat(format) ? HexTextToInt64(text.c_str(), 16) : DecTextToUInt64(text.c_str(), 20);
}

// The number written back in the item's format.
std::string FormatNumber(uint64_t v, const std::string& format) {
  // Enough for both forms: 16 hexadecimal digits with the "h", or the 20 digits of the largest
  // 64-bit number.
  char text[32];
  if (IsHexFormat(format))
    std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(v));
  else
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
  return text;
}

void ItemDialogWindow(TForm* form, const char* name, const char* caption, TFormBorderStyle border) {
  form->SetName(name);
  form->SetCaption(caption);
  form->SetBorderStyle(border);
  form->SetBorderIcons(biSystemMenu);
}

// The common controls: the name above, "Item Hide" and "Save" below the main control.
void MakeCommon(TForm* f, TLabel*& name, TCheckBox*& state, TButton*& save, int top) {
  name = MakeLabel(f, f, "LB_ItemName", "", kLeft, 12);
  state = MakeCheck(f, f, "CB_ItemState", "Item Hide", kLeft, top, 120);
  save = MakeButton(f, f, "BTN_Save", "Save", 0, top + 26, 75, 25);
  save->SetDefault(true);
}

// The dialog as wide as its main control allows, "Save" under the control's right edge,
// centred over `over` (the screen when null).
void LayOut(TForm* f, TControl* main, int width, int extra, TButton* save, const TForm* over) {
  // The order matters: the button's left edge follows from the control's new width, and the
  // centring below uses the outer size that results from the client size set here.
  main->SetWidth(width);
  f->SetClientWidth(width + extra);
  save->SetLeft(main->Left() + main->Width() - save->Width());
  f->SetClientHeight(save->Top() + save->Height() + 12);
  if (over)
    f->SetBounds(over->Left() + (over->Width() - f->Width()) / 2, over->Top() + (over->Height() - f->Height()) / 2,
                 f->Width(), f->Height());
  else
    f->SetBounds((Screen->Width() - f->Width()) / 2, (Screen->Height() - f->Height()) / 2, f->Width(), f->Height());
}

bool EditorShowing() { return FM_LightSwitchEditor && FM_LightSwitchEditor->Visible(); }

// Over the editor while it shows, else over the main window.
const TForm* OverWhom() {
  // The test is for visibility, not just existence, because the editor form can exist while it is
  // closed.
  if (EditorShowing()) return FM_LightSwitchEditor;
  return Application ? Application->MainForm() : nullptr;
}

}  // namespace

// ---- Check item ----------------------------------------------------------------------

TFM_LightSwitchCheckBox::TFM_LightSwitchCheckBox(TComponent* owner) : TForm(owner) {
  ItemDialogWindow(this, "FM_LightSwitchCheckBox", "LightSwitch Enabled/Disabled Set", bsDialog);
  CB_ItemDesc = MakeCheck(this, this, "CB_ItemDesc", "", kLeft, 36, 300);
  MakeCommon(this, LB_ItemName, CB_ItemState, BTN_Save, 62);
  BTN_Save->OnClick = Handler(this, &TFM_LightSwitchCheckBox::BTN_SaveClick);
  OnShow = Handler(this, &TFM_LightSwitchCheckBox::FormShow);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TFM_LightSwitchCheckBox::FormShow(TObject*) {
  if (!EditItem) return;
  const LIGHT_SWITCH_EDIT_ITEM& it = *EditItem;
  LB_ItemName->SetCaption(it.Name);
  CB_ItemState->SetChecked(it.State == 0);
  // "Item Hide" is offered only when the dialog was opened from the visible editor. Save reads the
  // box even when it is not shown, so it must be set from the item first.
  CB_ItemState->SetVisible(EditorShowing());
  // An item without options gives an empty label and an unticked box rather than a read of an
  // option it does not have.
  const std::string on = it.OptionCount > 0 ? it.Options[0] : std::string();
  const size_t slash = on.find('/');
  // "1/Enabled" is shown as "Enabled". A slash at position 5 or later is taken as part of the
  // label, so "Read/Write" keeps its slash only if it stands that far in; here it stands at 4 and
  // "Write" is shown.
  CB_ItemDesc->SetCaption(slash != std::string::npos && slash < 5 ? on.substr(slash + 1) : on);
  // The value and the "on" option compare as numbers of the item's format ("1Fh" is not "1h").
  CB_ItemDesc->SetChecked(it.OptionCount > 0 && NumberOf(it.Value, it.Format) == NumberOf(on, it.Format));
  LayOut(this, CB_ItemDesc, LightSwitchLayoutWidth(it.Name.size()), 50, BTN_Save, OverWhom());
}

void TFM_LightSwitchCheckBox::BTN_SaveClick(TObject*) {
  if (!EditItem) return;
  LIGHT_SWITCH_EDIT_ITEM& it = *EditItem;
  it.State = CB_ItemState->Checked() ? 0 : 1;
  // Ticked stands for option 0 and unticked for option 1.
  const uint32_t option = CB_ItemDesc->Checked() ? 0 : 1;
  // The option is reduced to its number in the item's format, so the label never gets into Value:
  // decimal "1/Enabled" is stored as "1". If the item lacks that option, Value stays as it was,
  // though the state above is still saved.
  if (option < it.OptionCount) it.Value = FormatNumber(NumberOf(it.Options[option], it.Format), it.Format);
  SetModalResult(mrOk);
}

// The item belongs to the caller, so the pointer is dropped here and not freed. ShowModal returns
// after this, so a caller must keep its own pointer to the item.
void TFM_LightSwitchCheckBox::FormClose(TObject*, TCloseAction&) { EditItem = nullptr; }

// ---- Drop item -----------------------------------------------------------------------

TFM_LightSwitchComboBox::TFM_LightSwitchComboBox(TComponent* owner) : TForm(owner) {
  ItemDialogWindow(this, "FM_LightSwitchComboBox", "LIghtSwitch Item Selected", bsSingle);
  CMB_SubItemList = Named(new TComboBox(this, this), "CMB_SubItemList");
  CMB_SubItemList->SetStyle(csDropDownList);
  CMB_SubItemList->SetBounds(kLeft, 36, 300, 21);
  MakeCommon(this, LB_ItemName, CB_ItemState, BTN_Save, 62);
  CB_ItemState->SetVisible(false);
  BTN_Save->OnClick = Handler(this, &TFM_LightSwitchComboBox::BTN_SaveClick);
  OnShow = Handler(this, &TFM_LightSwitchComboBox::FormShow);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TFM_LightSwitchComboBox::FormShow(TObject*) {
  // Cleared before the null test, so that the options of an earlier item do not remain in the
  // list.
  CMB_SubItemList->Items()->Clear();
  if (!EditItem) return;
  const LIGHT_SWITCH_EDIT_ITEM& it = *EditItem;
  LB_ItemName->SetCaption(it.Name);
  // The box is never shown in this dialog, but Save writes State from it. Loading it here is what
  // carries the state through: 0 stays 0, and any other value is saved as 1.
  CB_ItemState->SetChecked(it.State == 0);
  CB_ItemState->SetVisible(false);
  // Only numeric formats are compared. For others, texts without digits could look equal as
  // numbers and select a wrong row.
  const bool number = IsHexFormat(it.Format) || IsDecFormat(it.Format);
  const uint64_t value = NumberOf(it.Value, it.Format);
  size_t longest = it.Name.size();
  int selection = -1;
  const uint32_t n = std::min(it.OptionCount, kLsMaxOptions);
  for (uint32_t i = 0; i < n; ++i) {
    CMB_SubItemList->Items()->Add(it.Options[i]);
    longest = std::max(longest, it.Options[i].size());
    if (number && NumberOf(it.Options[i], it.Format) == value) selection = static_cast<int>(i);  // the last of equal ones
  }
  // If no option equals the value, the index is -1 and the list shows no selection.
  CMB_SubItemList->SetItemIndex(selection);
  LayOut(this, CMB_SubItemList, LightSwitchLayoutWidth(longest), 60, BTN_Save, nullptr);
}

void TFM_LightSwitchComboBox::BTN_SaveClick(TObject*) {
  if (!EditItem) return;
  const int i = CMB_SubItemList->ItemIndex();
  // With nothing selected the text is empty, which has no slash, so Value is kept and only the
  // state is written.
  const std::string chosen = i >= 0 ? CMB_SubItemList->Items()->Get(i) : std::string();
  if (chosen.find('/') != std::string::npos) EditItem->Value = TextBeforeSlash(chosen);
  EditItem->State = CB_ItemState->Checked() ? 0 : 1;
  SetModalResult(mrOk);
}

void TFM_LightSwitchComboBox::FormClose(TObject*, TCloseAction&) { EditItem = nullptr; }

// ---- Text item -----------------------------------------------------------------------

TFM_LightSwitchTextEdit::TFM_LightSwitchTextEdit(TComponent* owner) : TForm(owner) {
  ItemDialogWindow(this, "FM_LightSwitchTextEdit", "LightSwitch TEXT edit", bsDialog);
  EDT_ItemValue = Named(new TEdit(this, this), "EDT_ItemValue");
  EDT_ItemValue->SetBounds(kLeft, 36, 300, 21);
  EDT_ItemValue->OnKeyPress = [this](TObject* s, char& k) { EDT_ItemValueKeyPress(s, k); };
  LB_ItemType = MakeLabel(this, this, "LB_ItemType", "", kLeft, 64);
  MakeCommon(this, LB_ItemName, CB_ItemState, BTN_Save, 84);
  BTN_Save->OnClick = Handler(this, &TFM_LightSwitchTextEdit::BTN_SaveClick);
  OnShow = Handler(this, &TFM_LightSwitchTextEdit::FormShow);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TFM_LightSwitchTextEdit::FormShow(TObject*) {
  // Reset first because the form is reused: without it, a string item opened after a number would
  // still have its keys filtered.
  InputMode = 0;
  if (!EditItem) return;
  const LIGHT_SWITCH_EDIT_ITEM& it = *EditItem;
  LB_ItemName->SetCaption(it.Name);
  CB_ItemState->SetChecked(it.State == 0);
  CB_ItemState->SetVisible(EditorShowing());
  std::string shown = it.Value;
  char type[96];
  if (IsStrFormat(it.Format)) {
    // One character for each 8 bits, so a width of 32 allows 4 characters. A MaxLength of 0 would
    // mean no limit in the VCL, hence the minimum of 1 below.
    const uint32_t chars = it.BitWidth / 8;
    EDT_ItemValue->SetMaxLength(chars > 0 ? static_cast<int>(chars) : 1);
    std::snprintf(type, sizeof type, "String (Total:%ubytes)", chars);
  } else {
    // A shift by 64 is undefined in C++, so full-width items take the maximum directly. A width of
    // 10 gives 1023.
    InputLimit = it.BitWidth >= 64 ? UINT64_MAX : (uint64_t{1} << it.BitWidth) - 1;
    if (IsHexFormat(it.Format)) {
      InputMode = 1;
      const size_t h = shown.find('h');
      // The "h" is taken off for editing, so "1Fh" appears as "1F"; Save puts it back.
      if (h != std::string::npos) shown = shown.substr(0, h);
      // The editor's patcher reads at most 16 digits.
      const uint32_t digits = std::min<uint32_t>((it.BitWidth + 3) / 4, 16);
      // Each digit covers 4 bits, rounded up: a width of 10 gives (10 + 3) / 4 = 3 digits.
      EDT_ItemValue->SetMaxLength(digits > 0 ? static_cast<int>(digits) : 1);
      if (InputLimit <= 0xFFFFFFFFu)
        std::snprintf(type, sizeof type, "Hex number(Range=0h ~ %Xh)", static_cast<unsigned>(InputLimit));
      else
        std::snprintf(type, sizeof type, "Hex number(Range=0h ~ %X%08Xh)", static_cast<unsigned>(InputLimit >> 32),
                      static_cast<unsigned>(InputLimit & 0xFFFFFFFFu));
    } else {
      // Every format that is neither string nor hexadecimal ends up here as decimal.
      InputMode = 2;
      // 20 digits are what the largest 64-bit number needs. Smaller limits are enforced key by key
      // in EDT_ItemValueKeyPress, not by the length.
      EDT_ItemValue->SetMaxLength(20);
      std::snprintf(type, sizeof type, "Decimal number(Range=0 ~ %llu)", static_cast<unsigned long long>(InputLimit));
    }
  }
  EDT_ItemValue->SetText(shown);
  LB_ItemType->SetCaption(type);
  const size_t longest =
      std::max({it.Name.size(), shown.size(), LB_ItemType->Caption().size() + CB_ItemState->Caption().size() + 15});
  LayOut(this, EDT_ItemValue, LightSwitchLayoutWidth(longest), 50, BTN_Save, OverWhom());
}

void TFM_LightSwitchTextEdit::EDT_ItemValueKeyPress(TObject*, char& key) {
  // Setting the key to 0 makes the edit field ignore it.
  if (!EditItem) {
    key = 0;
    return;
  }
  if (InputMode == 1) {
    // Only the characters are filtered in this mode; the length is bounded by the MaxLength set in
    // FormShow.
    FilterHexKey(key);
  } else if (InputMode == 2 && key != 8) {
    // Backspace (8) is let through before the digit test, or typed text could not be erased.
    if (key < '0' || key > '9') {
      key = 0;
      return;
    }
    // The value with the digit appended, without overflowing.
    const std::string text = EDT_ItemValue->Text() + key;
    uint64_t v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') continue;
      const uint64_t d = static_cast<uint64_t>(c - '0');
      // Tests v * 10 + d against the 64-bit maximum without computing it, since the sum itself
      // would wrap and could pass the limit test below.
      if (v > (UINT64_MAX - d) / 10) {
        key = 0;
        return;
      }
      v = v * 10 + d;
    }
    // For an 8-bit item the limit is 255: after "25" the key 5 is accepted, while 6 would make 256
    // and is dropped.
    if (v > InputLimit) key = 0;
  }
}

void TFM_LightSwitchTextEdit::BTN_SaveClick(TObject*) {
  if (!EditItem) return;
  const std::string text = EDT_ItemValue->Text();
  // FormShow removed the "h" from a hexadecimal value, and the other readers of Value expect the
  // item's own format again.
  EditItem->Value = InputMode == 1 ? text + "h" : text;
  EditItem->State = CB_ItemState->Checked() ? 0 : 1;
  SetModalResult(mrOk);
}

void TFM_LightSwitchTextEdit::FormClose(TObject*, TCloseAction&) { EditItem = nullptr; }

// ---- Start-up table ------------------------------------------------------------------

void CreateLightSwitchCheckBox(TApplication& app) { EnsureDialog(FM_LightSwitchCheckBox, &app); }
void CreateLightSwitchComboBox(TApplication& app) { EnsureDialog(FM_LightSwitchComboBox, &app); }
void CreateLightSwitchTextEdit(TApplication& app) { EnsureDialog(FM_LightSwitchTextEdit, &app); }
// The accessors and the start-up functions go through the same pointers, so whichever runs first
// creates the form and later calls return that one.
TFM_LightSwitchCheckBox& LightSwitchCheckBoxDialog() { return EnsureDialog(FM_LightSwitchCheckBox, Application); }
TFM_LightSwitchComboBox& LightSwitchComboBoxDialog() { return EnsureDialog(FM_LightSwitchComboBox, Application); }
TFM_LightSwitchTextEdit& LightSwitchTextEditDialog() { return EnsureDialog(FM_LightSwitchTextEdit, Application); }
