// The CID panel's handlers: the "Modify CID" gate, the VDT "Set" gate, the SMART
// temperature's "Fix", the settings dialogs it opens, and the two pop-up panels over the
// page (temperature offsets, power-state clocks), which keep the values they were opened
// with so that "X" undoes the edits.
#include <initializer_list>
#include <string>

#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "settings/ManualDrivingForm.h"
#include "settings/PageControls.h"
#include "settings/ParameterPage.h"
#include "settings/VdtSettingForm.h"

namespace {

constexpr auto Enable = EnableControls;

int EditNumber(const TEdit* e) {
  const std::string t = e->Text();
  return SignedDecTextToInt(t.c_str(), int(t.size()));
}

}  // namespace

void TParameterPage::BindCidHandlers() {
  CheckBox_ModifyISPCID->OnClick = Handler(this, &TParameterPage::CheckBox_ModifyISPCIDClick);
  CheckBox_ModifyVDT->OnClick = Handler(this, &TParameterPage::CheckBox_ModifyVDTClick);
  ComboBox_SmartTemperature->OnChange = Handler(this, &TParameterPage::ComboBox_SmartTemperatureChange);
  Button_SetVDT->OnClick = Handler(this, &TParameterPage::Button_SetVDTClick);
  BTN_ThermalThrotllingSet->OnClick = Handler(this, &TParameterPage::BTN_ThermalThrotllingSetClick);
  Button_SetManualDriving->OnClick = Handler(this, &TParameterPage::Button_SetManualDrivingClick);
  BTN_TemperatureOffsetSet->OnClick = Handler(this, &TParameterPage::BTN_TemperatureOffsetSetClick);
  BTN_TemperatureOffsetSet_Close->OnClick = Handler(this, &TParameterPage::BTN_TemperatureOffsetSet_CloseClick);
  BTN_TemperatureOffsetSetOK->OnClick = Handler(this, &TParameterPage::BTN_TemperatureOffsetSetOKClick);
  BTN_PowerStateClock->OnClick = Handler(this, &TParameterPage::BTN_PowerStateClockClick);
  BTN_ClockPowerManagementClose->OnClick = Handler(this, &TParameterPage::BTN_ClockPowerManagementCloseClick);
  BTN_ClockPowerManagementOK->OnClick = Handler(this, &TParameterPage::BTN_ClockPowerManagementOKClick);
}

// ---- Gates --------------------------------------------------------------------------

void TParameterPage::CheckBox_ModifyISPCIDClick(TObject*) {
  const SYSTEM_INI& sys = Sys();
  // Without its switch the box is hidden and every save stores 1: filling it from a
  // configuration must not close the panel.
  if (!sys.ShowModifyISPCID) return;
  // A ticked box that is itself disabled counts as off, so the rows below close when the box is
  // locked, not just when it is cleared.
  const bool a = TickedAndEnabled(CheckBox_ModifyISPCID);
  // The identifiers that the WWN choice fixes while it is shown.
  const bool ids = a && !GB_VendorID->Visible();
  Enable({ComboBox_PCIeSpeed, ComboBox_PCIeLane, Label_PCIeSpeed}, a);
  Enable({Edit_IEEE, Label_IEEE, Label_IEEE_Length, Edit_EUI64, Label_EUI64}, ids);
  // The GUID follows the gate alone, while the identifier edits before and after it are held back
  // as long as the vendor group is visible.
  Enable({EDT_Guid, LB_Guid}, a);
  Enable({EDT_Oui, LB_Oui, EDT_ExtId, LB_ExtId, EDT_VsExtId, LB_VsExtId}, ids);
  Enable({LB_OrvoComponentId, EDT_OrvoComponentId, CB_EnThermalThrottle, CB_OutputUART, Label_ASPM,
          ComboBox_ASPMSupport, CB_ASPM_L11Support, CB_ASPM_L12Support, Edit_PciVID, Label_PciVID, Edit_PciDID,
          Label_PciDID, Edit_PciSSVID, Label_PciSSVID, Edit_PciSSID, Label_PciSSID, CheckBox_PreCR,
          BTN_PowerStateClock, ComboBox_PS0SysClock, Label_PS0SysClock, ComboBox_PS0LDPCClock, Label_PS0LDPCClock,
          ComboBox_PS0FlashClock, Label_PS0FlashClock, Label_SmartTemperature, Label_SmartTemperatureRange,
          BTN_TemperatureOffsetSet, ComboBox_MT[0], Label_MT[0], ComboBox_MT[1], Label_MT[1], ComboBox_MT[2],
          Label_MT[2]},
         a);
  Enable({ComboBox_NPSS, Label_NPSS}, a && sys.EnModifyNPSS);
  Enable({CheckBox_DisableHMB, CheckBox_EnableNameSpace, CB_SlcNsPercentage}, a);
  // The list needs its own box ticked as well as the gate, so opening the gate with that box clear
  // leaves the list disabled.
  CMB_SlcNsPercentage->SetEnabled(a && CB_SlcNsPercentage->Checked());
  Enable({Edit_NVMeVID, Label_NVMeVID, Edit_NVMeSSVID, Label_NVMeSSVID, CheckBox_ClockPowerManagement,
          ComboBox_SmartTemperature},
         a);
  if (sys.Quellon)
    Enable({CheckBox_WatchDog, CheckBox_BackgroundGC, CheckBox_CacheRead, CheckBox_CacheProgram, CheckBox_ReadScrub,
            ComboBox_ASIC_Level_SD, Label_ASIC_Level_SD},
           a);
  // With Non TCG (item 0) or no selection this step leaves the security controls in the state they
  // had, whether the gate opens or closes.
  if (sys.ShowSecurity && ComboBox_OEMSecurity->ItemIndex() > 0)
    Enable({ComboBox_OEMSecurity, Label_OEMSecurity, BTN_SetPSID}, a);
  EnableSwitchedRows(a, true, false);  // the FNA boxes are not this gate's
}

void TParameterPage::CheckBox_ModifyVDTClick(TObject*) { Button_SetVDT->SetEnabled(TickedAndEnabled(CheckBox_ModifyVDT)); }

void TParameterPage::ComboBox_SmartTemperatureChange(TObject*) {
  // A disabled list leaves the value edit untouched. Otherwise item 1, Fix, is the one choice that
  // takes a typed value; Default (0) and Clamp (2) lock the edit.
  if (!ComboBox_SmartTemperature->Enabled()) return;
  Edit_SmartTemperatureValue->SetEnabled(ComboBox_SmartTemperature->ItemIndex() == 1);
}

// ---- Settings dialogs -----------------------------------------------------------------

void TParameterPage::Button_SetVDTClick(TObject*) {
  TFM_VDTSetting& d = VDTSettingDialog();
  if (ConfigName) d.CurrentConfigName = ConfigName;
  d.ShowModal();
}

void TParameterPage::Button_SetManualDrivingClick(TObject*) {
  TFM_ManualDriving& d = ManualDrivingDialog();
  // Set before ShowModal, because the dialog's FormShow calls it to work out which file to load.
  // With ConfigName unset the dialog keeps what it has, and falls back to SystemIni.IniName if
  // that is nothing.
  if (ConfigName) d.CurrentConfigName = ConfigName;
  d.ShowModal();
}

void TParameterPage::BTN_ThermalThrotllingSetClick(TObject*) {
  // Without a form the button does nothing.
  if (thermal_.form) thermal_.form->ShowModal();
}

// ---- Temperature offset panel ---------------------------------------------------------

void TParameterPage::BTN_TemperatureOffsetSetClick(TObject*) {
  PL_TemperatureOffsetSet->SetTop(456);
  PL_TemperatureOffsetSet->SetLeft(kTemperaturePanelLeft);
  PL_TemperatureOffsetSet->BringToFront();
  PL_TemperatureOffsetSet->SetVisible(true);
  for (int i = 0; i < 6; ++i) TemperatureOffsetSnapshot[i] = EditNumber(EDT_TemperatureOffset[i]);
}

void TParameterPage::BTN_TemperatureOffsetSet_CloseClick(TObject*) {
  PL_TemperatureOffsetSet->SetVisible(false);
  for (int i = 0; i < 6; ++i) EDT_TemperatureOffset[i]->SetText(std::to_string(TemperatureOffsetSnapshot[i]));
}

void TParameterPage::BTN_TemperatureOffsetSetOKClick(TObject*) {
  int a[6];
  // All six edits are read before any pair is compared, so the check works on one consistent set.
  for (int i = 0; i < 6; ++i) a[i] = EditNumber(EDT_TemperatureOffset[i]);
  // From the last pair up: A(n+1) may not be greater than A(n).
  for (int n = 5; n >= 1; --n) {
    // With 10, 8, 9, 5, 4, 3 the pairs from the end pass until n = 2, where 8 < 9 fails: the
    // message names A3 and A2, all six edits return to the snapshot and the panel stays open.
    // Equal neighbours pass.
    if (a[n - 1] < a[n]) {
      const std::string text = "Normalization A" + std::to_string(n + 1) +
                               " Theta Jc can't greater than Normalization A" + std::to_string(n) + " Theta Jc";
      ShowErrorBox(text.c_str());
      for (int i = 0; i < 6; ++i) EDT_TemperatureOffset[i]->SetText(std::to_string(TemperatureOffsetSnapshot[i]));
      return;
    }
  }
  PL_TemperatureOffsetSet->SetVisible(false);
}

// ---- Power-state clock panel ----------------------------------------------------------

std::vector<TComboBox*> TParameterPage::ClockPanelLists() const {
  // The order is a contract with PowerStateClockSnapshot: slots 0, 1 and 2 are the PS0 system,
  // LDPC and flash clocks, which the close handler picks by number, and the lists of the other
  // states follow. The snapshot needs a slot for each list returned here.
  std::vector<TComboBox*> lists = {ComboBox_PS0SysClock_B, ComboBox_PS0LDPCClock_B, ComboBox_PS0FlashClock_B};
  for (const auto& ps : ComboBox_PSClock)
    for (TComboBox* c : ps) lists.push_back(c);
  return lists;
}

void TParameterPage::BTN_PowerStateClockClick(TObject*) {
  PL_ClockPowerManagement->SetTop(328);
  PL_ClockPowerManagement->SetLeft(288);
  PL_ClockPowerManagement->BringToFront();
  PL_ClockPowerManagement->SetVisible(true);
  // The PS0 choices come from the page before the snapshot is taken, so slots 0 to 2 hold the
  // page's values and not an earlier state of the panel.
  ComboBox_PS0SysClock_B->SetItemIndex(ComboBox_PS0SysClock->ItemIndex());
  ComboBox_PS0LDPCClock_B->SetItemIndex(ComboBox_PS0LDPCClock->ItemIndex());
  ComboBox_PS0FlashClock_B->SetItemIndex(ComboBox_PS0FlashClock->ItemIndex());
  const std::vector<TComboBox*> lists = ClockPanelLists();
  for (size_t i = 0; i < lists.size(); ++i) PowerStateClockSnapshot[i] = lists[i]->ItemIndex();
}

void TParameterPage::BTN_ClockPowerManagementCloseClick(TObject*) {
  PL_ClockPowerManagement->SetVisible(false);
  const std::vector<TComboBox*> lists = ClockPanelLists();
  for (size_t i = 0; i < lists.size(); ++i) lists[i]->SetItemIndex(PowerStateClockSnapshot[i]);
  // The page's own PS0 lists go back to the same slots, so both sets agree after an undo.
  ComboBox_PS0SysClock->SetItemIndex(PowerStateClockSnapshot[0]);
  ComboBox_PS0LDPCClock->SetItemIndex(PowerStateClockSnapshot[1]);
  ComboBox_PS0FlashClock->SetItemIndex(PowerStateClockSnapshot[2]);
}

void TParameterPage::BTN_ClockPowerManagementOKClick(TObject*) {
  PL_ClockPowerManagement->SetVisible(false);
  // Just the PS0 lists have a twin on the page to update. The other power states are chosen in the
  // panel alone, and ReadParameterPage reads them from its lists.
  ComboBox_PS0SysClock->SetItemIndex(ComboBox_PS0SysClock_B->ItemIndex());
  ComboBox_PS0LDPCClock->SetItemIndex(ComboBox_PS0LDPCClock_B->ItemIndex());
  ComboBox_PS0FlashClock->SetItemIndex(ComboBox_PS0FlashClock_B->ItemIndex());
}
