// The item dialogs of the LightSwitch editor and of the main window's LightSwitch page,
// each on its own: what it shows for an item, what its key filter lets through, and what
// "Save" and its close button leave in the item.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "lightswitch/LightSwitchEditorDialogs.h"
#include "lightswitch/LightSwitchFile.h"
#include "lightswitch/LightSwitchPageDialogs.h"
#include "lightswitch/LightSwitchPageRules.h"

namespace {

using lstest::Screenshot;

// Checks the item dialogs without their parent windows, mostly by calling their handlers directly.
// A test builds an item on the stack, points the dialog at it, calls FormShow to load the
// controls, changes them and calls the save handler, then reads the item back. The dialog
// functions return references to objects reused across cases, so the item pointer must be set
// before FormShow and cleared before the item goes out of scope. Editor items hold numbers as
// integers and raw value texts; page items hold them as text, and their values may be option
// labels.
LIGHT_SWITCH_EDIT_ITEM EditItem(const char* value, const char* format, uint32_t width, const char* kind,
                                std::vector<std::string> options = {}) {
  LIGHT_SWITCH_EDIT_ITEM it;
  it.State = 1;
  it.Name = "Item";
  it.Value = value;
  it.Format = format;
  it.BitWidth = width;
  it.Kind = kind;
  it.OptionCount = static_cast<uint32_t>(options.size());
  for (size_t i = 0; i < options.size(); ++i) it.Options[i] = options[i];
  return it;
}

// Width and option count are texts here, unlike in EditItem, and the options go in through
// SetOption. Both offsets are fixed at zero since the dialogs are tested for value and width.
LIGHT_SWITCH_ITEM PageItem(const char* value, const char* format, const char* width, const char* kind,
                           std::vector<std::string> options = {}) {
  LIGHT_SWITCH_ITEM it;
  it.Name = "Item";
  it.Value = value;
  it.Format = format;
  it.ByteOffset = "000h";
  it.BitOffset = "0";
  it.BitLength = width;
  it.UiType = kind;
  it.OptionCount = std::to_string(options.size());
  for (size_t i = 0; i < options.size(); ++i) it.SetOption(static_cast<int>(i), options[i]);
  return it;
}

// Types the keys one by one through the dialog's key filter into the edit.
template <class Dialog>
std::string Type(Dialog& d, TEdit* edit, const std::string& keys,
                 void (Dialog::*filter)(TObject*, char&)) {
  for (char c : keys) {
    // A local copy is needed because the filter rewrites the key: 0 means refused, and another
    // character may replace the typed one.
    char key = c;
    (d.*filter)(edit, key);
    // Backspace passes the filter unchanged, so the helper removes the last character itself; on
    // an empty edit it does nothing.
    if (key == 8) {
      std::string t = edit->Text();
      if (!t.empty()) t.pop_back();
      edit->SetText(t);
    } else if (key) {
      edit->SetText(edit->Text() + key);
    }
  }
  return edit->Text();
}

class ItemDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRecentMessages();
    // EditorTest assigns this global in its own SetUp. Clearing it here keeps these tests
    // independent of the order in which they run.
    FM_LightSwitchEditor = nullptr;  // the editor is not showing
  }
  // Answers each modal window with OK, so a message box raised by a save cannot block the run.
  TScopedModalAnswerer answer_{[](const TModalRequest&) { return std::optional<TModalResult>(mrOk); }};
};

// ---- The editor's dialogs ---------------------------------------------------------------

TEST_F(ItemDialogs, EditorCheckComparesAndStoresTheOptionAsANumberOfTheItemsFormat) {
  TFM_LightSwitchCheckBox& d = LightSwitchCheckBoxDialog();
  LIGHT_SWITCH_EDIT_ITEM it = EditItem("1h", "hex", 1, "check", {"1h/Enable", "0h/Disable"});
  d.EditItem = &it;
  d.FormShow(nullptr);
  // The caption is the label of the first option, the one that a ticked box stands for.
  EXPECT_EQ(d.CB_ItemDesc->Caption(), "Enable");
  EXPECT_TRUE(d.CB_ItemDesc->Checked());
  EXPECT_FALSE(d.CB_ItemState->Visible()) << "only beside the editor";
  d.CB_ItemDesc->SetChecked(false);
  d.BTN_SaveClick(nullptr);
  EXPECT_EQ(it.Value, "0h");
  // The state box was left unticked, so saving keeps the item shown.
  EXPECT_EQ(it.State, 1);

  // "1Fh" is not "1h"; saving ticked stores the whole raw number.
  LIGHT_SWITCH_EDIT_ITEM wide = EditItem("1h", "hex", 5, "check", {"1Fh/On", "0h/Off"});
  d.EditItem = &wide;
  d.FormShow(nullptr);
  EXPECT_FALSE(d.CB_ItemDesc->Checked());
  d.CB_ItemDesc->SetChecked(true);
  // The state box is not visible here, yet its tick still counts: the save below sets State to 0.
  d.CB_ItemState->SetChecked(true);
  d.BTN_SaveClick(nullptr);
  EXPECT_EQ(wide.Value, "1Fh");
  EXPECT_EQ(wide.State, 0);

  // Decimal options carry no "h", and the number is stored as written: unticking saves "3" from
  // "3/Three".
  LIGHT_SWITCH_EDIT_ITEM dec = EditItem("12", "dec", 8, "check", {"12/Twelve", "3/Three"});
  d.EditItem = &dec;
  d.FormShow(nullptr);
  EXPECT_TRUE(d.CB_ItemDesc->Checked());
  d.CB_ItemDesc->SetChecked(false);
  d.BTN_SaveClick(nullptr);
  EXPECT_EQ(dec.Value, "3");

  // A long name widens the box by the layout rule; "Save" ends under its right edge.
  LIGHT_SWITCH_EDIT_ITEM named = EditItem("1h", "hex", 1, "check", {"123456/Late slash", "0h/Off"});
  named.Name = std::string(100, 'N');
  d.EditItem = &named;
  d.FormShow(nullptr);
  EXPECT_EQ(d.CB_ItemDesc->Caption(), "123456/Late slash");
  EXPECT_EQ(d.CB_ItemDesc->Width(), 650);
  // The client width is the box width of 650 plus 50.
  EXPECT_EQ(d.ClientWidth(), 700);
  EXPECT_EQ(d.BTN_Save->Left() + d.BTN_Save->Width(), d.CB_ItemDesc->Left() + d.CB_ItemDesc->Width());
  // The dialog outlives this test, so it must not keep the address of a local item.
  d.EditItem = nullptr;
}

TEST_F(ItemDialogs, EditorDropSelectsTheLastEqualOptionAndAnEmptySelectionKeepsTheValue) {
  TFM_LightSwitchComboBox& d = LightSwitchComboBoxDialog();
  // Options 0 and 2 both carry "1h". Index 2 is expected, so the search goes on after its first
  // match.
  LIGHT_SWITCH_EDIT_ITEM it = EditItem("1h", "hex", 4, "drop", {"1h/A", "2h/B", "1h/C"});
  d.EditItem = &it;
  d.FormShow(nullptr);
  EXPECT_EQ(d.CMB_SubItemList->ItemIndex(), 2);
  EXPECT_EQ(LightSwitchLayoutWidth(4), 300);
  // No option carries "9h", so the index is -1, and Save must leave the value alone instead of
  // storing an empty one.
  LIGHT_SWITCH_EDIT_ITEM none = EditItem("9h", "hex", 4, "drop", {"1h/A", "2h/B"});
  d.EditItem = &none;
  d.FormShow(nullptr);
  EXPECT_EQ(d.CMB_SubItemList->ItemIndex(), -1);
  d.BTN_SaveClick(nullptr);
  EXPECT_EQ(none.Value, "9h");
  // "7" matches the second option, index 1. Choosing index 2 then stores "30", the part before the
  // slash.
  LIGHT_SWITCH_EDIT_ITEM dec = EditItem("7", "dec", 8, "drop", {"5/Five", "7/Seven", "30/Thirty"});
  d.EditItem = &dec;
  d.FormShow(nullptr);
  EXPECT_EQ(d.CMB_SubItemList->ItemIndex(), 1);
  d.CMB_SubItemList->SetItemIndex(2);
  d.BTN_SaveClick(nullptr);
  EXPECT_EQ(dec.Value, "30");
  d.EditItem = nullptr;
}

TEST_F(ItemDialogs, EditorTextShowsWhatMayBeTyped) {
  struct Case {
    const char* format;
    uint32_t width;
    const char* value;
    int mode;
    int maxLength;
    const char* shown;
    const char* type;
  };
  // Mode 1 is hexadecimal, 2 decimal and 0 text; formats "1" and "0" behave like "hex" and "dec".
  // Hexadecimal length is the width divided by four, rounded up and capped at 16: 6 bits give 2
  // digits and 80 bits give 16. Text length is the width in bytes, so 64 bits give 8. Decimal
  // length is 20 for both widths, which leaves the range to the key filter.
  const Case cases[] = {
      {"hex", 6, "3h", 1, 2, "3", "Hex number(Range=0h ~ 3Fh)"},
      {"1", 40, "12h", 1, 10, "12", "Hex number(Range=0h ~ FFFFFFFFFFh)"},
      {"hex", 64, "0h", 1, 16, "0", "Hex number(Range=0h ~ FFFFFFFFFFFFFFFFh)"},
      {"hex", 80, "0h", 1, 16, "0", "Hex number(Range=0h ~ FFFFFFFFFFFFFFFFh)"},
      {"dec", 32, "343", 2, 20, "343", "Decimal number(Range=0 ~ 4294967295)"},
      {"0", 8, "25", 2, 20, "25", "Decimal number(Range=0 ~ 255)"},
      {"str", 64, "FK01", 0, 8, "FK01", "String (Total:8bytes)"},
  };
  TFM_LightSwitchTextEdit& d = LightSwitchTextEditDialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width));
    // The item lives for one pass. The next pass points the dialog at a new one before FormShow
    // reads it.
    LIGHT_SWITCH_EDIT_ITEM it = EditItem(c.value, c.format, c.width, "text");
    d.EditItem = &it;
    d.FormShow(nullptr);
    EXPECT_EQ(d.InputMode, c.mode);
    EXPECT_EQ(d.EDT_ItemValue->MaxLength(), c.maxLength);
    EXPECT_EQ(d.EDT_ItemValue->Text(), c.shown);
    EXPECT_EQ(d.LB_ItemType->Caption(), c.type);
  }
  d.EditItem = nullptr;
}

TEST_F(ItemDialogs, EditorTextKeyFilterKeepsADecimalValueWithinItsWidth) {
  TFM_LightSwitchTextEdit& d = LightSwitchTextEditDialog();
  auto filter = &TFM_LightSwitchTextEdit::EDT_ItemValueKeyPress;
  LIGHT_SWITCH_EDIT_ITEM byte = EditItem("25", "dec", 8, "text");
  d.EditItem = &byte;
  d.FormShow(nullptr);
  // The filter judges the text as it would become: "256" exceeds the 255 of eight bits, so the key
  // is refused, while "255" passes.
  EXPECT_EQ(Type(d, d.EDT_ItemValue, "6", filter), "25");
  EXPECT_EQ(Type(d, d.EDT_ItemValue, "x5", filter), "255");
  d.EDT_ItemValue->SetText("26");
  // With "26" in the edit even a "0" would make 260, so all ten digits are refused.
  EXPECT_EQ(Type(d, d.EDT_ItemValue, "0123456789", filter), "26");
  EXPECT_EQ(Type(d, d.EDT_ItemValue, "\b", filter), "2");
  d.BTN_SaveClick(nullptr);
  EXPECT_EQ(byte.Value, "2");

  // Twenty digits of a 64-bit item: one more would overflow and is refused.
  LIGHT_SWITCH_EDIT_ITEM wide = EditItem("1844674407370955161", "dec", 64, "text");
  d.EditItem = &wide;
  d.FormShow(nullptr);
  EXPECT_EQ(Type(d, d.EDT_ItemValue, "6", filter), "1844674407370955161");
  EXPECT_EQ(Type(d, d.EDT_ItemValue, "5", filter), "18446744073709551615");
  EXPECT_EQ(Type(d, d.EDT_ItemValue, "0", filter), "18446744073709551615");

  // A value of just "h" opens as an empty edit. The filter turns "a" into "A" and drops "g" and
  // "-"; Save puts the "h" back.
  LIGHT_SWITCH_EDIT_ITEM hex = EditItem("h", "hex", 16, "text");
  d.EditItem = &hex;
  d.FormShow(nullptr);
  EXPECT_EQ(Type(d, d.EDT_ItemValue, "a1g-F", filter), "A1F");
  d.BTN_SaveClick(nullptr);
  EXPECT_EQ(hex.Value, "A1Fh");

  d.EditItem = nullptr;
  char key = '1';
  d.EDT_ItemValueKeyPress(nullptr, key);
  EXPECT_EQ(key, 0) << "without an item every key is refused";
}

// ---- The page's dialogs -----------------------------------------------------------------

TEST_F(ItemDialogs, PageCheckOpensByTheShownLabelAndSavesInTheItemsFormat) {
  TFM_LightSwtichCheckBoxOption& d = LightSwtichCheckBoxOptionDialog();
  EXPECT_EQ(d.Caption(), "Option Update");
  // This is the caption before an item has been loaded.
  EXPECT_EQ(d.CheckBox_LightSwitchCheckBoxTemplate->Caption(), "Enable");
  // A page item holds the shown label, not the number, so "Enabled" has to be recognised as the
  // first option. Saving writes the number form: "0h" for the unticked box.
  LIGHT_SWITCH_ITEM it = PageItem("Enabled", "hex", "1", "check", {"1h/Enabled", "0h/Disable"});
  d.PageItem = &it;
  d.FormShow(nullptr);
  EXPECT_EQ(d.Label_LightSwitchCheckBoxTemplate->Caption(), "Item");
  EXPECT_TRUE(d.CheckBox_LightSwitchCheckBoxTemplate->Checked());
  d.CheckBox_LightSwitchCheckBoxTemplate->SetChecked(false);
  d.Button_LightSwitchCheckBoxTemplateSaveClick(nullptr);
  EXPECT_EQ(it.Value, "0h");
  // The label of the second option opens unticked. Ticking saves "1" without an "h" because the
  // format is decimal.
  LIGHT_SWITCH_ITEM dec = PageItem("Disable", "dec", "1", "check", {"1/Enable", "0/Disable"});
  d.PageItem = &dec;
  d.FormShow(nullptr);
  EXPECT_FALSE(d.CheckBox_LightSwitchCheckBoxTemplate->Checked());
  d.CheckBox_LightSwitchCheckBoxTemplate->SetChecked(true);
  d.Button_LightSwitchCheckBoxTemplateSaveClick(nullptr);
  EXPECT_EQ(dec.Value, "1");
  // The picture is taken while the local item still exists; the pointer is cleared after hiding.
  d.Show();
  EXPECT_TRUE(d.GrabToPng(Screenshot("TFM_LightSwtichCheckBoxOption.png")));
  d.Hide();
  d.PageItem = nullptr;
}

TEST_F(ItemDialogs, PageDropStoresTheIndexForHexAndTheRawPartOtherwise) {
  TFM_LightSwitchComboboxOption& d = LightSwitchComboboxOptionDialog();
  LIGHT_SWITCH_ITEM hex = PageItem("Gen1", "hex", "4", "drop", {"1h/Gen1", "2h/Gen2", "3h/Gen3"});
  d.PageItem = &hex;
  d.FormShow(nullptr);
  EXPECT_EQ(d.ComboBox_LightSwitchComboBoxTemplate->Items()->ToVector(),
            (std::vector<std::string>{"Gen1", "Gen2", "Gen3"}));
  EXPECT_EQ(d.ComboBox_LightSwitchComboBoxTemplate->ItemIndex(), 0);
  // A hexadecimal item stores the position in the list: index 2 gives "2h", although the chosen
  // option reads "3h/Gen3".
  d.ComboBox_LightSwitchComboBoxTemplate->SetItemIndex(2);
  d.Button_LightSwitchComboBoxTemplateSaveClick(nullptr);
  EXPECT_EQ(hex.Value, "2h");

  LIGHT_SWITCH_ITEM dec = PageItem("Five", "dec", "8", "drop", {"5/Five", "12/Twelve", "30/Thirty"});
  d.PageItem = &dec;
  d.FormShow(nullptr);
  // A decimal item stores the part before the slash instead, so the same index gives "30" from
  // "30/Thirty".
  d.ComboBox_LightSwitchComboBoxTemplate->SetItemIndex(2);
  d.Button_LightSwitchComboBoxTemplateSaveClick(nullptr);
  EXPECT_EQ(dec.Value, "30");

  // An exact label comes before one that only holds the shown text.
  LIGHT_SWITCH_ITEM l1 = PageItem("L1", "hex", "2", "drop", {"0h/L1 off", "2h/L1"});
  d.PageItem = &l1;
  d.FormShow(nullptr);
  EXPECT_EQ(d.ComboBox_LightSwitchComboBoxTemplate->ItemIndex(), 1);
  d.Show();
  EXPECT_TRUE(d.GrabToPng(Screenshot("TFM_LightSwitchComboboxOption.png")));
  d.Hide();
  d.PageItem = nullptr;
}

TEST_F(ItemDialogs, PageDropClosedByItsButtonStoresTheSelectionShown) {
  TFM_LightSwitchComboboxOption& d = LightSwitchComboboxOptionDialog();
  struct Case {
    const char* name;
    const char* value;
    std::function<void(TComboBox*)> act;
    const char* stored;
  };
  const Case cases[] = {
      {"another option chosen", "Gen1", [](TComboBox* b) { b->SetItemIndex(1); }, "1h"},
      {"left as shown", "Gen3", [](TComboBox*) {}, "2h"},
      {"a value no option names shows option 0", "7h", [](TComboBox*) {}, "0h"},
      {"typed text that names no option", "Gen1", [](TComboBox* b) { b->SetText("Gen9"); }, "Gen1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LIGHT_SWITCH_ITEM it = PageItem(c.value, "hex", "4", "drop", {"1h/Gen1", "2h/Gen2", "3h/Gen3"});
    d.PageItem = &it;
    TScopedModalAnswerer close([&](const TModalRequest& r) -> std::optional<TModalResult> {
      if (r.className != "TFM_LightSwitchComboboxOption") return mrOk;
      c.act(d.ComboBox_LightSwitchComboBoxTemplate);
      return mrCancel;  // the window's close button
    });
    d.ShowModal();
    EXPECT_EQ(it.Value, c.stored);
  }
  d.PageItem = nullptr;
}

TEST_F(ItemDialogs, PageTextLimitsTheLengthAndRefusesEmptyAndTooLargeValues) {
  TFM_LightSwitchEditOption& d = LightSwitchEditOptionDialog();
  // Lengths are rounded up: 6 bits need 2 hexadecimal digits and 13 bits need 2 characters.
  // Decimal length is the digit count of the largest value, 3 for 255 and 10 for 4294967295; a
  // 40-bit item gets length 0 and an empty range.
  struct Case {
    const char* format;
    const char* width;
    int maxLength;
    bool hexLabel;
    const char* type;
    const char* range;
  };
  const Case cases[] = {
      {"hex", "12", 3, true, "", "3"},         {"hex", "16", 4, true, "", "4"},
      {"hex", "6", 2, true, "", "2"},          {"str", "13", 2, false, "String", "2"},
      {"dec", "8", 3, false, "Decimal", "0~255"}, {"dec", "32", 10, false, "Decimal", "0~4294967295"},
      {"dec", "40", 0, false, "Decimal", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.width);
    LIGHT_SWITCH_ITEM it = PageItem("1", c.format, c.width, "text");
    d.PageItem = &it;
    d.FormShow(nullptr);
    EXPECT_EQ(d.Edit_LightSwitchEditTemplate->MaxLength(), c.maxLength);
    EXPECT_EQ(d.Label_hex->Visible(), c.hexLabel);
    EXPECT_EQ(d.Label_InputType->Visible(), !c.hexLabel);
    // The type caption is compared only where that label shows; hexadecimal items show Label_hex
    // instead.
    if (!c.hexLabel) {
      EXPECT_EQ(d.Label_InputType->Caption(), c.type);
    }
    EXPECT_EQ(d.Label_MaxInputLength->Caption(), c.range);
    EXPECT_EQ(d.Label_TotalBits->Caption(), std::string("(Total ") + c.width + " bits)");
  }

  struct Save {
    const char* format;
    const char* width;
    const char* typed;
    const char* box;  // nullptr: saved
    const char* value;
  };
  // The 64-bit limit is the signed maximum: 7FFFFFFFFFFFFFFF is saved and 8000000000000000 is
  // refused. Twenty nines are refused at 64 bits but stored at 72. A refused or empty input leaves
  // "old" in the item.
  const Save saves[] = {
      {"dec", "8", "256", "Input Value > Max Support, Please Modify!!", "old"},
      {"dec", "8", "255", nullptr, "255"},
      {"dec", "8", "", "Please Input Value, It Cannot be Empty!!", "old"},
      {"hex", "8", "FF", nullptr, "FFh"},
      {"hex", "64", "8000000000000000", "Input Value > Max Support, Please Modify!!", "old"},
      {"hex", "64", "7FFFFFFFFFFFFFFF", nullptr, "7FFFFFFFFFFFFFFFh"},
      {"dec", "64", "99999999999999999999", "Input Value > Max Support, Please Modify!!", "old"},
      {"dec", "72", "99999999999999999999", nullptr, "99999999999999999999"},
      {"str", "16", "AB", nullptr, "AB"},
  };
  for (const Save& s : saves) {
    SCOPED_TRACE(std::string(s.format) + " " + s.width + " " + s.typed);
    LIGHT_SWITCH_ITEM it = PageItem("old", s.format, s.width, "text");
    d.PageItem = &it;
    d.FormShow(nullptr);
    // The text is set directly, past the key filter, so that too large a value reaches the check
    // in Save.
    d.Edit_LightSwitchEditTemplate->SetText(s.typed);
    // The dialog is shared between passes, so the result of an earlier save is cleared first;
    // otherwise mrOk could survive into a refused case.
    d.SetModalResult(mrNone);
    ClearRecentMessages();
    d.Button_EditTemplateSaveClick(nullptr);
    EXPECT_EQ(it.Value, s.value);
    if (s.box) {
      // A fatal check, because the next line reads element 0.
      ASSERT_EQ(RecentMessages().size(), 1u);
      EXPECT_EQ(RecentMessages()[0].text, s.box);
      EXPECT_EQ(d.ModalResult(), mrNone) << "the dialog stays open";
    } else {
      EXPECT_TRUE(RecentMessages().empty());
      EXPECT_EQ(d.ModalResult(), mrOk);
    }
  }
  d.SetModalResult(mrNone);

  // Key filter: hexadecimal digits or decimal digits, Enter moves on; text takes anything.
  auto filter = &TFM_LightSwitchEditOption::Edit_LightSwitchEditTemplateKeyPress;
  // Unlike the editor's filter, this one keeps the case typed, so "a" stays "a". Enter comes back
  // as 0 and adds nothing to the text.
  LIGHT_SWITCH_ITEM hex = PageItem("h", "hex", "16", "text");
  d.PageItem = &hex;
  d.FormShow(nullptr);
  EXPECT_EQ(Type(d, d.Edit_LightSwitchEditTemplate, "a9g\rF", filter), "a9F");
  LIGHT_SWITCH_ITEM dec = PageItem("", "dec", "16", "text");
  d.PageItem = &dec;
  d.FormShow(nullptr);
  EXPECT_EQ(Type(d, d.Edit_LightSwitchEditTemplate, "1a2\r3", filter), "123");
  LIGHT_SWITCH_ITEM str = PageItem("", "str", "32", "text");
  d.PageItem = &str;
  d.FormShow(nullptr);
  EXPECT_EQ(Type(d, d.Edit_LightSwitchEditTemplate, "a-Z!", filter), "a-Z!");
  // The hexadecimal item is loaded again for the picture; it is still in scope, as the pointer
  // requires.
  d.PageItem = &hex;
  d.FormShow(nullptr);
  d.Show();
  EXPECT_TRUE(d.GrabToPng(Screenshot("TFM_LightSwitchEditOption.png")));
  d.Hide();
  d.PageItem = nullptr;
}

}  // namespace
