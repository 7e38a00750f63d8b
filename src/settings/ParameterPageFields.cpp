// The parameter page's field handlers: the serial-number mask's triggers, the flash clock
// that moves the PS0 clock lists, the key filters of the identifier, number and decimal
// edits, and the pick-only lists that take no typed key.
#include <initializer_list>
#include <string>

#include "config/FlashType.h"
#include "foundation/TextUtils.h"
#include "settings/EditFilters.h"
#include "settings/ParameterPage.h"

// Connects the page's edits, lists and mask check box to their handlers, and defines those
// handlers. Binding dereferences the control pointers, so the controls must already exist when it
// runs. The mask handlers end in ApplyMaskToSnRange(), and two of them store their new value in
// the record first. A flash clock change is translated by Ps0ClockForFlashClock() into an index
// for two PS0 lists. The key handlers receive the key by reference, so a filter can alter it
// before the control acts on it.
void TParameterPage::BindFieldHandlers() {
  EDT_SNEnd->OnExit = Handler(this, &TParameterPage::EDT_SNEndExit);
  Edit_HexChar->OnChange = Handler(this, &TParameterPage::Edit_HexCharChange);
  CheckBox_AutoDateMask->OnClick = Handler(this, &TParameterPage::CheckBox_AutoDateMaskClick);
  ComboBox_FlashClock->OnChange = Handler(this, &TParameterPage::ComboBox_FlashClockChange);
  // "Set" of the manual driving opens the flash driving dialog, which comes with its own
  // work; until then the button has no handler.

  auto keys = [this](void (TParameterPage::*m)(TObject*, char&)) {
    // Captures the page and the member pointer by value, so the handler stays usable after this
    // function returns, for as long as the page lives.
    return [this, m](TObject* s, char& k) { (this->*m)(s, k); };
  };
  EDT_Oui->OnKeyPress = keys(&TParameterPage::EDT_OuiKeyPress);
  EDT_VsExtId->OnKeyPress = keys(&TParameterPage::EDT_VsExtIdKeyPress);
  Edit_IEEE->OnKeyPress = keys(&TParameterPage::Edit_IEEEKeyPress);
  Edit_EUI64->OnKeyPress = keys(&TParameterPage::Edit_EUI64KeyPress);
  // The GUID edit shares the EUI64 hex filter; only the edits' maximum lengths differ, 32 against
  // 16.
  EDT_Guid->OnKeyPress = keys(&TParameterPage::Edit_EUI64KeyPress);
  for (TEdit* e : {Edit_PciVID, Edit_PciDID, Edit_PciSSVID, Edit_PciSSID, Edit_NVMeVID, Edit_NVMeSSVID})
    e->OnKeyPress = keys(&TParameterPage::Edit_PciVIDKeyPress);
  Edit_SmartTemperatureValue->OnKeyPress = keys(&TParameterPage::Edit_SmartTemperatureValueKeyPress);
  Edit_ManualCapacitySectors->OnKeyPress = keys(&TParameterPage::Edit_ManualCapacitySectorsKeyPress);

  // One pair of handlers serves these edits and finds the edit concerned through the sender. The
  // layout gives each of them a Hint with its limits, so an edit added here needs one too.
  std::initializer_list<TEdit*> decimal = {EDT_SpareRatio, EDT_StaticSlcCnt, EDT_SlcTprog, EDT_TlcTprog,
                                           EDT_PeCycle, EDT_WarningTemp, EDT_CriticalTemp};
  for (TEdit* e : decimal) {
    e->OnKeyPress = keys(&TParameterPage::EDT_DecDigitalKeyPress);
    e->OnExit = Handler(this, &TParameterPage::EDT_DecDigitalExit);
  }
  for (TEdit* e : EDT_TemperatureOffset) {
    e->OnKeyPress = keys(&TParameterPage::EDT_DecDigitalKeyPress);
    e->OnExit = Handler(this, &TParameterPage::EDT_DecDigitalExit);
  }

  for (TComboBox* c : PickOnlyLists()) c->OnKeyPress = keys(&TParameterPage::ComboBox_SNLengthKeyPress);
}

// Copies the pointers as they are at the time of the call, so call it only after the controls are
// built.
std::vector<TComboBox*> TParameterPage::PickOnlyLists() const {
  std::vector<TComboBox*> lists = {CMB_UpdateSN,          ComboBox_CapacityMethod, ComboBox_DiskSize,
                                   ComboBox_SNLength,     ComboBox_InternalIntv,   ComboBox_ExternalIntv,
                                   ComboBox_SpareRatio,   ComboBox_PCIeSpeed,      ComboBox_PCIeLane,
                                   ComboBox_PretestOption, ComboBox_FormFactor,    ComboBox_ScanBadCount,
                                   ComboBox_FlashClock,   ComboBox_CCPattern,      CMB_FlashList,
                                   ComboBox_MT[0],        ComboBox_MT[1],          ComboBox_MT[2],
                                   ComboBox_PS0SysClock,  ComboBox_PS0LDPCClock,   ComboBox_PS0FlashClock,
                                   ComboBox_ASPMSupport,  ComboBox_SmartTemperature, ComboBox_ASIC_Level_SD,
                                   ComboBox_NPSS,         ComboBox_OEMSecurity};
  for (TComboBox* c : ClockPanelLists()) lists.push_back(c);
  return lists;
}

// ---- Serial-number mask triggers ------------------------------------------------------

void TParameterPage::EDT_SNEndExit(TObject*) { ApplyMaskToSnRange(); }

// The cut to three characters matches the edit's maximum length, and an empty text simply stores
// an empty string. The record is written first, so it already holds the new text when the mask is
// applied.
void TParameterPage::Edit_HexCharChange(TObject*) {
  SetCfgText(Rec().HexChar, Edit_HexChar->Text().substr(0, 3));
  ApplyMaskToSnRange();
}

void TParameterPage::CheckBox_AutoDateMaskClick(TObject*) {
  const bool on = CheckBox_AutoDateMask->Checked();
  Rec().EnableAutoDateMask = on ? 1 : 0;
  for (TControl* c : std::initializer_list<TControl*>{Edit_MaskStartPos, Label_MaskStart, Edit_MaskEndPos,
                                                      Label_MaskEnd, Edit_HexChar, Label_HexChar})
    c->SetEnabled(on);
  ApplyMaskToSnRange();
}

// ---- Flash clock ----------------------------------------------------------------------

int Ps0ClockForFlashClock(int flashType, int flashClockIndex) {
  // Input and result index different lists: position 1 (40 MHz) becomes 9, while position 3 (200
  // MHz) stays 3. Only position 0 depends on the flash type: type 12 gives 1, type 5 gives 2.
  switch (flashClockIndex) {
    case 0:
      switch (flashType) {
        case 0: case 1: case 12: case 13: case 14: case 16: return 1;  // 325 MHz
        default: return 2;                                             // 266 MHz
      }
    case 1: return 9;  // 40 MHz
    case 2: return 6;  // 100 MHz
    case 3: return 3;  // 200 MHz
    case 4: return 2;  // 266 MHz
    // Positions 5 and 6 both give 1, so the flash clock cannot be recovered from the PS0 index.
    case 5:
    case 6: return 1;  // 325 MHz
    case 7: return 0;  // 400 MHz
    default: return -1;
  }
}

// A position outside 0 to 7, such as -1 for no selection, yields -1 and leaves both lists as they
// were. The PS0 system clock list is not touched.
void TParameterPage::ComboBox_FlashClockChange(TObject*) {
  const int c = Ps0ClockForFlashClock(ClassifyFlash(CMB_FlashList->Text()), ComboBox_FlashClock->ItemIndex());
  if (c < 0) return;
  ComboBox_PS0LDPCClock->SetItemIndex(c);
  ComboBox_PS0FlashClock->SetItemIndex(c);
}

// ---- Key filters ----------------------------------------------------------------------

void TParameterPage::EDT_OuiKeyPress(TObject*, char& key) {
  // Enter is tested before the filter runs, because the filter may change the key.
  if (key == '\r' && !Sys().ManualExtID) UpdateExtID();
  FilterHexKey(key);
}
void TParameterPage::EDT_VsExtIdKeyPress(TObject*, char& key) { FilterHexKey(key); }
void TParameterPage::Edit_IEEEKeyPress(TObject*, char& key) { FilterHexKey(key); }
void TParameterPage::Edit_EUI64KeyPress(TObject*, char& key) { FilterHexKey(key); }
void TParameterPage::Edit_PciVIDKeyPress(TObject*, char& key) { FilterHexKey(key); }
void TParameterPage::Edit_SmartTemperatureValueKeyPress(TObject*, char& key) { FilterDigitKey(key); }
void TParameterPage::Edit_ManualCapacitySectorsKeyPress(TObject*, char& key) { FilterDigitKey(key); }
// Setting the key to 0 discards it. Despite its name, this serves each list from PickOnlyLists().
void TParameterPage::ComboBox_SNLengthKeyPress(TObject*, char& key) { key = 0; }

void TParameterPage::EDT_DecDigitalKeyPress(TObject* sender, char& key) {
  DecDigitalKeyPress(dynamic_cast<TEdit*>(sender), key);
}
void TParameterPage::EDT_DecDigitalExit(TObject* sender) { DecDigitalExit(dynamic_cast<TEdit*>(sender)); }
