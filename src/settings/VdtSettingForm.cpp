#include "settings/VdtSettingForm.h"

#include <cstddef>
#include <cstdio>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "platform/ui/ControlFactory.h"
#include "settings/DialogFile.h"

TFM_VDTSetting* FM_VDTSetting = nullptr;

namespace {

constexpr char kSection[] = "CID";

TComboBox* List(TComponent* o, TWinControl* p, const char* name, int l, int t) {
  auto* c = Named(new TComboBox(o, p), name);
  c->SetStyle(csDropDownList);
  c->SetBounds(l, t, 190, 21);
  return c;
}

}  // namespace

TFM_VDTSetting::TFM_VDTSetting(TComponent* owner) : TForm(owner) {
  SetName("FM_VDTSetting");
  SetCaption("VDT Setting");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(360);
  SetClientHeight(232);

  CheckBox_EnableVDT27 =
      MakeCheck(this, this, "CheckBox_EnableVDT27", "Enable VDT27 (Fsh2) && 23 (Fsh1))", 16, 12, 320);
  Label_VDT27 = MakeLabel(this, this, "Label_VDT27", "VDT27 (Fsh2) Level", 32, 43);
  ComboBox_VDT27 = List(this, this, "ComboBox_VDT27", 150, 40);
  Label_VDT23 = MakeLabel(this, this, "Label_VDT23", "VDT23 (Fsh1) Level", 32, 71);
  ComboBox_VDT23 = List(this, this, "ComboBox_VDT23", 150, 68);
  CheckBox_EnableVDT12 = MakeCheck(this, this, "CheckBox_EnableVDT12", "Enable VDT12(FIO)", 16, 106, 320);
  Label_VDT12 = MakeLabel(this, this, "Label_VDT12", "VDT12 (FIO) Level", 32, 137);
  ComboBox_VDT12 = List(this, this, "ComboBox_VDT12", 150, 134);
  Button_VDTSave = MakeButton(this, this, "Button_VDTSave", "Save", 160, 192, 90, 27);
  Button_Cancel = MakeButton(this, this, "Button_Cancel", "Cancel", 258, 192, 90, 27);

  CheckBox_EnableVDT27->OnClick = Handler(this, &TFM_VDTSetting::CheckBox_EnableVDT27Click);
  CheckBox_EnableVDT12->OnClick = Handler(this, &TFM_VDTSetting::CheckBox_EnableVDT12Click);
  Button_VDTSave->OnClick = Handler(this, &TFM_VDTSetting::Button_VDTSaveClick);
  Button_VDTSave->SetDefault(true);
  Button_Cancel->OnClick = Handler(this, &TFM_VDTSetting::Button_CancelClick);
  Button_Cancel->SetCancel(true);
  OnShow = Handler(this, &TFM_VDTSetting::FormShow);
  OptionInit();
}

// Index 14 of VDT27/VDT23 gives 150 + 140 = 290 and 140 + 140 = 280, hence "14.
// VRR=2.90/VFR=2.80"; index 4 of VDT12 gives 120 and 115, hence "4.  VRR=1.20/VFR=1.15".
std::string TFM_VDTSetting::LevelText(bool vdt12, int index) {
  // In hundredths of a volt, so that the texts carry no rounding of their own.
  const int vrr = vdt12 ? 100 + 5 * index : 150 + 10 * index;
  const int vfr = vdt12 ? 95 + 5 * index : 140 + 10 * index;
  char number[8], text[48];
  std::snprintf(number, sizeof number, "%d.", index);
  // The number is padded to four characters so that one and two digit indexes take the same room,
  // and %02d keeps the zero in 1.05, which would otherwise read 1.5.
  std::snprintf(text, sizeof text, "%-4sVRR=%d.%02d/VFR=%d.%02d", number, vrr / 100, vrr % 100, vfr / 100, vfr % 100);
  return text;
}

void TFM_VDTSetting::OptionInit() {
  for (TComboBox* c : {ComboBox_VDT27, ComboBox_VDT23, ComboBox_VDT12}) {
    c->Items()->Clear();
    for (int i = 0; i < kLevels; ++i) c->Items()->Add(LevelText(c == ComboBox_VDT12, i));
    c->SetItemIndex(0);
  }
}

void TFM_VDTSetting::FormShow(TObject*) {
  // Resolved at each showing, since the one dialog object outlives a change of configuration.
  ConfigFilePath = DialogConfigPath("Config", CurrentConfigName ? CurrentConfigName() : SystemIni.IniName.str());
  ShowVDTSettingFromIniFile(ConfigFilePath);
}

void TFM_VDTSetting::ShowVDTSettingFromIniFile(const std::string& path) {
  plat::IniFile ini(path);
  // A key missing from the file falls back to the default given here: both switches on, VDT27 at
  // 2.90/2.80 V, VDT23 at 2.80/2.70 V and VDT12 at 1.20/1.15 V.
  CheckBox_EnableVDT27->SetChecked(ini.ReadBool(kSection, "VDT27_23Enable", true));
  // Called directly so that the lists match the box even when SetChecked changes nothing and no
  // click follows.
  CheckBox_EnableVDT27Click(CheckBox_EnableVDT27);
  ComboBox_VDT27->SetItemIndex(ini.ReadInteger(kSection, "VDT27Level", 14));
  ComboBox_VDT23->SetItemIndex(ini.ReadInteger(kSection, "VDT23Level", 13));
  CheckBox_EnableVDT12->SetChecked(ini.ReadBool(kSection, "VDT12Enable", true));
  CheckBox_EnableVDT12Click(CheckBox_EnableVDT12);
  ComboBox_VDT12->SetItemIndex(ini.ReadInteger(kSection, "VDT12Level", 4));
}

void TFM_VDTSetting::CheckBox_EnableVDT27Click(TObject*) {
  const bool on = CheckBox_EnableVDT27->Checked();
  ComboBox_VDT27->SetEnabled(on);
  ComboBox_VDT23->SetEnabled(on);
}

void TFM_VDTSetting::CheckBox_EnableVDT12Click(TObject*) { ComboBox_VDT12->SetEnabled(CheckBox_EnableVDT12->Checked()); }

void TFM_VDTSetting::Button_VDTSaveClick(TObject*) {
  WriteOptionToIniFile(ConfigFilePath);
  SetModalResult(mrOk);
}

void TFM_VDTSetting::WriteOptionToIniFile(const std::string& path) {
  plat::IniFile file(path);
  // An empty path reaches the helpers as a null file pointer, while the record is still passed to
  // them.
  plat::IniFile* ini = path.empty() ? nullptr : &file;
  TestProcedureStruct& rec = TestProcedure;
  // Each call pairs a key with the offset of its field, so a new setting needs both here and a
  // matching read in ShowVDTSettingFromIniFile.
  SaveBoxState(ini, kSection, "VDT27_23Enable", CheckBox_EnableVDT27, rec, offsetof(TestProcedureStruct, VDT27_23Enable));
  SaveItemIndex(ini, kSection, "VDT27Level", ComboBox_VDT27, rec, offsetof(TestProcedureStruct, VDT27Level));
  SaveItemIndex(ini, kSection, "VDT23Level", ComboBox_VDT23, rec, offsetof(TestProcedureStruct, VDT23Level));
  SaveBoxState(ini, kSection, "VDT12Enable", CheckBox_EnableVDT12, rec, offsetof(TestProcedureStruct, VDT12Enable));
  SaveItemIndex(ini, kSection, "VDT12Level", ComboBox_VDT12, rec, offsetof(TestProcedureStruct, VDT12Level));
}

void TFM_VDTSetting::Button_CancelClick(TObject*) { Close(); }

void CreateVDTSettingDialog(TApplication& app) {
  // An existing dialog is kept, whichever of the two creators ran first, so pointers to it stay
  // valid.
  if (!FM_VDTSetting) FM_VDTSetting = new TFM_VDTSetting(&app);
}

TFM_VDTSetting& VDTSettingDialog() {
  if (!FM_VDTSetting) FM_VDTSetting = new TFM_VDTSetting(Application);
  return *FM_VDTSetting;
}
