/*
 * Builds the manual driving dialog and moves its list indices between the controls, the
 * configuration file and the global record. The constructor makes the controls and then runs
 * OptionInit, which collects the per-channel lists by name and gives them their items. Showing the
 * form works out the file path and loads the stored indices, so the lists must be filled by then.
 * Save writes to the path found at that showing and closes with mrOk, while Cancel closes without
 * writing.
 */
#include "settings/ManualDrivingForm.h"

#include <cstddef>
#include <cstdio>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "platform/ui/ControlFactory.h"
#include "settings/DialogFile.h"

TFM_ManualDriving* FM_ManualDriving = nullptr;

namespace {

constexpr char kSection[] = "TESTPROCEDURE";
constexpr int kDrivingItems = 13;  // 0x33 .. 0xFF in steps of 0x11
constexpr int kControllerOdtItems = 16;
constexpr int kSchmittItems = 4;

// A key missing from the file gives these (the items 0x77, 0x77, 0x0 and 0x1).
constexpr int kDefControlIO = 4;
constexpr int kDefData = 4;
constexpr int kDefControllerOdt = 0;
constexpr int kDefSchmitt = 1;

// The name is what OptionInit later searches for, so a list made here without its exact stem and
// channel number would not be found. The drop-down style permits a choice among the items but no
// typed text.
TComboBox* List(TComponent* o, TWinControl* p, const std::string& name, int l, int t, int w) {
  auto* c = new TComboBox(o, p);
  c->SetName(name);
  c->SetStyle(csDropDownList);
  c->SetBounds(l, t, w, 21);
  return c;
}

// Joins stem and channel number, for control names as well as file keys: "DataDrivingCH" and 2
// give "DataDrivingCH2".
std::string Key(const char* stem, int ch) { return stem + std::to_string(ch); }

}  // namespace

// The lists must all exist before OptionInit runs at the end, because it looks them up among this
// form's components and fills them.
TFM_ManualDriving::TFM_ManualDriving(TComponent* owner) : TForm(owner) {
  SetName("FM_ManualDriving");
  SetCaption("Manual Driving");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(470);
  SetClientHeight(250);

  LB_FlashDriving = MakeLabel(this, this, "LB_FlashDriving", "Flash Driving", 16, 19);
  ComboBox_FlashDriving = List(this, this, "ComboBox_FlashDriving", 130, 16, 120);
  LB_FlashODT = MakeLabel(this, this, "LB_FlashODT", "Flash ODT", 16, 47);
  CB_FlashODT = List(this, this, "CB_FlashODT", 130, 44, 120);
  CB_ManualDrivingAllCH = MakeCheck(this, this, "CB_ManualDrivingAllCH", "All CH", 270, 16, 70);
  CB_ManualDrivingAllCH->SetVisible(false);

  const char* rows[4] = {"Control IO Driving", "Data/DQS Driving", "Controller ODT", "Schmitt Window"};
  const char* stems[4] = {"ComboBox_ControlIODrivingCH", "ComboBox_DataDrivingCH", "ComboBox_ControllerODTCH",
                          "ComboBox_SchmittWindowCH"};
  for (int r = 0; r < 4; ++r)
    MakeLabel(this, this, ("Label_Row" + std::to_string(r)).c_str(), rows[r], 16, 107 + 28 * r);
  for (int ch = 0; ch < kChannels; ++ch) {
    // Columns are 82 apart and the lists 76 wide, so channel 3 starts at 376 and ends at 452,
    // inside the client width of 470.
    const int x = 130 + 82 * ch;
    char caption[8];
    std::snprintf(caption, sizeof caption, "CH%d", ch);
    MakeLabel(this, this, ("Label_CH" + std::to_string(ch)).c_str(), caption, x + 24, 82);
    // Made here, found by name in OptionInit as the lists of a column.
    for (int r = 0; r < 4; ++r) List(this, this, Key(stems[r], ch), x, 104 + 28 * r, 76);
  }
  Button_SaveManualDriving = MakeButton(this, this, "Button_SaveManualDriving", "Save", 270, 214, 90, 27);
  Button_SaveManualDriving->OnClick = Handler(this, &TFM_ManualDriving::Button_SaveManualDrivingClick);
  Button_SaveManualDriving->SetDefault(true);
  Button_Cancel = MakeButton(this, this, "Button_Cancel", "Cancel", 370, 214, 90, 27);
  Button_Cancel->OnClick = Handler(this, &TFM_ManualDriving::Button_CancelClick);
  Button_Cancel->SetCancel(true);
  OnShow = Handler(this, &TFM_ManualDriving::FormShow);
  OptionInit();
}

// Clears each list before adding, so a repeated call does not double the items. The order of the
// items is the stored format: a saved index means the item at that position, and inserting one in
// the middle would change the meaning of existing configurations.
void TFM_ManualDriving::OptionInit() {
  auto fill = [](TComboBox* c, std::initializer_list<const char*> items) {
    c->Items()->Clear();
    for (const char* s : items) c->Items()->Add(s);
  };
  fill(ComboBox_FlashDriving, {"Under Driving", "Default", "Over Driving", "Super Driving"});
  fill(CB_FlashODT, {"0: disable", "1: 150 Ohms", "2: 100 Ohms", "3: 75  Ohms", "4: 50  Ohms"});
  for (int ch = 0; ch < kChannels; ++ch) {
    char name[40];
    // The formats must match the names given in the constructor, since the list found is used at
    // once. The longest name, "ComboBox_ControlIODrivingCH3", has 28 characters and fits the
    // buffer.
    auto find = [&](const char* format) {
      std::snprintf(name, sizeof name, format, ch);
      auto* c = dynamic_cast<TComboBox*>(FindComponent(name));
      c->Items()->Clear();
      return c;
    };
    ComboBox_ControlIODrivingCH[ch] = find("ComboBox_ControlIODrivingCH%d");
    ComboBox_DataDrivingCH[ch] = find("ComboBox_DataDrivingCH%d");
    ComboBox_ControllerODTCH[ch] = find("ComboBox_ControllerODTCH%d");
    ComboBox_SchmittWindowCH[ch] = find("ComboBox_SchmittWindowCH%d");
    char text[8];
    for (int i = 0; i < kDrivingItems; ++i) {
      // Item 4 is 0x33 + 4 * 0x11 = 0x77, and the last one, item 12, is 0xFF.
      std::snprintf(text, sizeof text, "0x%.2X", 0x33 + 0x11 * i);
      ComboBox_ControlIODrivingCH[ch]->Items()->Add(text);
      ComboBox_DataDrivingCH[ch]->Items()->Add(text);
    }
    for (int i = 0; i < kControllerOdtItems; ++i) {
      std::snprintf(text, sizeof text, "0x%X", i);
      ComboBox_ControllerODTCH[ch]->Items()->Add(text);
    }
    for (int i = 0; i < kSchmittItems; ++i) {
      std::snprintf(text, sizeof text, "0x%X", i);
      ComboBox_SchmittWindowCH[ch]->Items()->Add(text);
    }
  }
  LB_FlashODT->SetVisible(true);
  CB_FlashODT->SetVisible(true);
}

// The path is worked out anew at every showing, so a configuration chosen since the last one is
// picked up. The name comes from the callback when it is set, otherwise from the settings.
void TFM_ManualDriving::FormShow(TObject*) {
  ConfigFilePath = DialogConfigPath("Config", CurrentConfigName ? CurrentConfigName() : SystemIni.IniName.str());
  ShowOptionValueFromIniFile(ConfigFilePath);
}

void TFM_ManualDriving::ShowOptionValueFromIniFile(const std::string& path) {
  // No file (or no usable name): every key is missing and shows its default.
  plat::IniFile ini(path);
  auto show = [&](TComboBox* c, const std::string& key, int def) { c->SetItemIndex(ini.ReadInteger(kSection, key, def)); };
  show(ComboBox_FlashDriving, "FlashDriving", 0);
  show(CB_FlashODT, "FlashODT", 0);
  for (int ch = 0; ch < kChannels; ++ch) {
    show(ComboBox_ControlIODrivingCH[ch], Key("ControlIODrivingCH", ch), kDefControlIO);
    show(ComboBox_DataDrivingCH[ch], Key("DataDrivingCH", ch), kDefData);
    show(ComboBox_ControllerODTCH[ch], Key("ControllerODTCH", ch), kDefControllerOdt);
    show(ComboBox_SchmittWindowCH[ch], Key("SchmittWindowCH", ch), kDefSchmitt);
  }
  CB_ManualDrivingAllCH->SetChecked(ini.ReadBool(kSection, "AllCH", false));
}

void TFM_ManualDriving::Button_SaveManualDrivingClick(TObject*) {
  WriteOptionToIniFile(ConfigFilePath);
  SetModalResult(mrOk);
}

// Takes the values from the controls, not from what was loaded, and updates the global record
// along with the file.
void TFM_ManualDriving::WriteOptionToIniFile(const std::string& path) {
  plat::IniFile file(path);
  // With an empty path a null pointer is passed on, so no file is written while the record still
  // receives the values.
  plat::IniFile* ini = path.empty() ? nullptr : &file;
  TestProcedureStruct& rec = TestProcedure;
  SaveBoxState(ini, kSection, "AllCH", CB_ManualDrivingAllCH, rec, offsetof(TestProcedureStruct, AllCH));
  SaveItemIndex(ini, kSection, "FlashDriving", ComboBox_FlashDriving, rec, offsetof(TestProcedureStruct, FlashDriving));
  SaveItemIndex(ini, kSection, "FlashODT", CB_FlashODT, rec, offsetof(TestProcedureStruct, FlashODT));
  // One entry describes a row of four lists: the key stem, the array of lists and the offset of
  // the row's first field.
  struct Row {
    const char* stem;
    TComboBox* const* lists;
    size_t offset;
  } rows[] = {
      {"ControlIODrivingCH", ComboBox_ControlIODrivingCH, offsetof(TestProcedureStruct, ControlIODrivingCH)},
      {"DataDrivingCH", ComboBox_DataDrivingCH, offsetof(TestProcedureStruct, DataDrivingCH)},
      {"ControllerODTCH", ComboBox_ControllerODTCH, offsetof(TestProcedureStruct, ControllerODTCH)},
      {"SchmittWindowCH", ComboBox_SchmittWindowCH, offsetof(TestProcedureStruct, SchmittWindowCH)},
  };
  // The channels of a row are consecutive 32-bit fields, so channel 2 is stored 8 bytes after the
  // row's offset.
  for (const Row& r : rows)
    for (int ch = 0; ch < kChannels; ++ch)
      SaveItemIndex(ini, kSection, Key(r.stem, ch), r.lists[ch], rec, r.offset + 4 * size_t(ch));
}

void TFM_ManualDriving::Button_CancelClick(TObject*) { Close(); }

void CreateManualDrivingDialog(TApplication& app) {
  if (!FM_ManualDriving) FM_ManualDriving = new TFM_ManualDriving(&app);
}

// Creates the dialog on first use if CreateManualDrivingDialog has not run; both share the one
// global instance.
TFM_ManualDriving& ManualDrivingDialog() {
  if (!FM_ManualDriving) FM_ManualDriving = new TFM_ManualDriving(Application);
  return *FM_ManualDriving;
}
