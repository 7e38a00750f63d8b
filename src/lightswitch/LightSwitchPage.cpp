#include "lightswitch/LightSwitchPage.h"

#include <cstdio>
#include <cstring>

#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/Crc16.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "lightswitch/LightSwitchFile.h"
#include "lightswitch/LightSwitchPageDialogs.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "platform/ui/ControlFactory.h"

namespace {

// The format must hold exactly one %s. A result longer than 1023 characters is cut by snprintf.
std::string Fmt(const char* fmt, const std::string& arg) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, arg.c_str());
  return buf;
}

void ErrorBox(const std::string& text) { ShowErrorBox(text.c_str()); }

}  // namespace

TLightSwitchPage::TLightSwitchPage(TComponent* o, TTabSheet* sheet, Window window) : window_(std::move(window)) {
  Label_LightSwitchVer = MakeLabel(o, sheet, "Label_LightSwitchVer", "Version", 8, 12);
  Edit_LightSwitchVer = Named(new TEdit(o, sheet), "Edit_LightSwitchVer");
  Edit_LightSwitchVer->SetBounds(60, 8, 260, 21);
  Edit_LightSwitchVer->SetReadOnly(true);

  ListView_LightSwitch = Named(new TListView(o, sheet), "ListView_LightSwitch");
  ListView_LightSwitch->SetBounds(8, 38, 830, 600);
  ListView_LightSwitch->SetViewStyle(vsReport);
  ListView_LightSwitch->SetReadOnly(true);
  ListView_LightSwitch->SetRowSelect(true);
  for (auto [caption, width] : {std::pair{"Table Name", 105}, {"Item Name", 365}, {"Item Value", 335}}) {
    TListColumn* c = ListView_LightSwitch->Columns()->Add();
    c->SetCaption(caption);
    c->SetWidth(width);
  }
  // The handlers capture this, so the page must stay alive at the same address for as long as its
  // controls can fire events.
  ListView_LightSwitch->OnDblClick = [this](TObject* s) { ListView_LightSwitchDblClick(s); };

  Button_LightSwitchSave = MakeButton(o, sheet, "Button_LightSwitchSave", "Save", 852, 38, 140, 30);
  Button_LightSwitchSave->OnClick = [this](TObject* s) { Button_LightSwitchSaveClick(s); };
  Button_LightSwitchSaveConfigAs =
      MakeButton(o, sheet, "Button_LightSwitchSaveConfigAs", "Save Config As", 852, 76, 140, 30);
  Button_LightSwitchSaveConfigAs->OnClick = [this](TObject* s) { Button_LightSwitchSaveConfigAsClick(s); };
  Button_LightSwitchEditConfig = MakeButton(o, sheet, "Button_LightSwitchEditConfig", "Edit Config", 852, 114, 140, 30);
  Button_LightSwitchEditConfig->OnClick = [this](TObject* s) { Button_LightSwitchEditConfigClick(s); };
  // The page starts locked; "Edit Config" opens the two save buttons.
  LightSwitchPageEnableOrNot(false);
}

void TLightSwitchPage::LightSwitchPageEnableOrNot(bool unlock) {
  Button_LightSwitchSave->SetEnabled(unlock);
  Button_LightSwitchSaveConfigAs->SetEnabled(unlock);
}

std::string TLightSwitchPage::CurrentConfigName() const {
  return window_.configList ? window_.configList->ListText() : std::string();
}

std::string TLightSwitchPage::CsvPathOf(const std::string& configName) {
  if (!IsPlainConfigName(configName)) return {};
  return ExeFolder() + "Config\\" + configName + "_LightSwitch.csv";
}

// ---- Rows ----------------------------------------------------------------------------

void TLightSwitchPage::AddRow(const LightSwitchPageRow& row) {
  TListItem* item = ListView_LightSwitch->Items()->Add();
  item->SetCaption(row.Caption);
  for (const std::string& s : row.SubItems) item->SubItems()->Add(s);
}

std::vector<LightSwitchPageRow> TLightSwitchPage::Rows() const {
  std::vector<LightSwitchPageRow> rows;
  TListItems* items = ListView_LightSwitch->Items();
  for (int i = 0; i < items->Count(); ++i) {
    LightSwitchPageRow row;
    row.Caption = items->Item(i)->Caption();
    row.SubItems = items->Item(i)->SubItems()->ToVector();
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- Loading and saving ----------------------------------------------------------------

void TLightSwitchPage::LoadLightSwitchCsv() {
  const std::string name = CurrentConfigName();
  const std::string path = CsvPathOf(name);
  if (path.empty()) {
    ListView_LightSwitch->Items()->Clear();
    Edit_LightSwitchVer->SetText("");
    ErrorBox(Fmt("%s file not found", ExeFolder() + "Config\\" + name + "_LightSwitch.csv"));
    return;
  }
  LoadLightSwitchCsvFrom(path);
}

void TLightSwitchPage::LoadLightSwitchCsvFrom(const std::string& path) {
  ListView_LightSwitch->Items()->Clear();
  // Without a table there is no version to save under: "Save" then refuses.
  Edit_LightSwitchVer->SetText("");
  std::vector<uint8_t> bytes;
  const std::string file = plat::ResolvePath(path);
  if (!plat::IsRegularFile(file) || !plat::ReadWholeFile(file, bytes)) {
    ErrorBox(Fmt("%s file not found", path));
    return;
  }
  const LightSwitchPageText text = ParseLightSwitchPageText(std::string(bytes.begin(), bytes.end()),
                                                            SystemIni.ShowMostUsedCID ? &TestProcedure : nullptr);
  if (!text.versionOk) {
    ErrorBox("LightSwitch File version is not correct");
    return;
  }
  Edit_LightSwitchVer->SetText(text.version);
  TListItems* items = ListView_LightSwitch->Items();
  items->BeginUpdate();
  for (const LightSwitchPageRow& row : text.rows) AddRow(row);
  items->EndUpdate();
  for (const std::string& problem : text.problems) ErrorBox(problem);
}

bool TLightSwitchPage::SaveLightSwitchCsv(const std::string& path, uint16_t imageCrc) {
  // An empty version means the last load failed or none took place. Writing then would replace a
  // table with an empty one.
  if (Edit_LightSwitchVer->Text().empty()) {
    ErrorBox(Fmt("No LightSwitch table is loaded; %s was not written", path));
    return false;
  }
  const std::vector<LightSwitchPageRow> rows = Rows();
  const std::string text = FormatLightSwitchPageCsv(Edit_LightSwitchVer->Text(), rows, imageCrc);
  // Written whole beside the table and renamed over it: a failed write keeps the old one.
  if (path.empty() || !plat::WriteFileReplace(plat::ResolvePath(path), text.data(), text.size())) {
    ErrorBox(Fmt("%s Cannot Access!\nMaybe you open this file, please close it and try again", path));
    return false;
  }
  // Done after the file is written, so a failed save leaves the configuration record as it was.
  StoreMostUsedCidValues(rows, TestProcedure);
  return true;
}

bool TLightSwitchPage::SaveANewLightSwitchCSVFile() { return SaveANewLightSwitchCSVFile(CurrentConfigName()); }

bool TLightSwitchPage::SaveANewLightSwitchCSVFile(const std::string& configName) {
  // No image is built on this path, hence CRC 0; BuildLightSwitchBin passes the real one. A
  // refused name arrives as an empty path and ends in the "Cannot Access" box.
  return SaveLightSwitchCsv(CsvPathOf(configName), 0);
}

// The leading :: is needed: without it the name would find this class's own method, which takes no
// argument.
bool TLightSwitchPage::SaveANewIniFile() { return window_.configList && ::SaveANewIniFile(*window_.configList); }

// ---- Handlers ------------------------------------------------------------------------

void TLightSwitchPage::Button_LightSwitchSaveClick(TObject*) {
  (void)SaveANewLightSwitchCSVFile();
  // Locked again whether or not the save succeeded, so a further save needs the password once
  // more.
  LightSwitchPageEnableOrNot(false);
}

void TLightSwitchPage::Button_LightSwitchSaveConfigAsClick(TObject*) {
  // A cancelled dialog leaves the current configuration: the table is saved under its name.
  (void)SaveANewIniFile();
  (void)SaveANewLightSwitchCSVFile();
  LightSwitchPageEnableOrNot(false);
}

void TLightSwitchPage::Button_LightSwitchEditConfigClick(TObject*) {
  // Without a password callback the page stays locked.
  if (window_.checkPasswordCorrect && window_.checkPasswordCorrect()) LightSwitchPageEnableOrNot(true);
}

void TLightSwitchPage::ListView_LightSwitchDblClick(TObject*) { EditLightSwitchItem(); }

void TLightSwitchPage::EditLightSwitchItem() {
  TListItem* selected = ListView_LightSwitch->Selected();
  if (!selected) return;
  LightSwitchPageRow row;
  row.Caption = selected->Caption();
  row.SubItems = selected->SubItems()->ToVector();
  // Emptied first, so that a group row, which returns below with just name and value set, keeps no
  // fields of the item edited before.
  PageItem = LIGHT_SWITCH_ITEM{};
  PageItem.Name = row.Sub(lsrow::kName);
  PageItem.Value = row.Sub(lsrow::kValue);
  if (IsLightSwitchGroupRow(row)) return;
  PageItem = LightSwitchItemOfRow(row);
  // The value before the dialog, normally a label. Comparing with it later tells a change from a
  // dialog that was closed.
  const std::string shown = PageItem.Value;

  const int kind = LightSwitchUiType(PageItem.UiType);
  switch (kind) {
    case 0: {
      TFM_LightSwtichCheckBoxOption& d = LightSwtichCheckBoxOptionDialog();
      // The dialog object is reused, so its pointer must be set before ShowModal, whose FormShow
      // reads the item.
      d.PageItem = &PageItem;
      d.ShowModal();
      break;
    }
    case 1: {
      TFM_LightSwitchComboboxOption& d = LightSwitchComboboxOptionDialog();
      d.PageItem = &PageItem;
      d.ShowModal();
      break;
    }
    case 2: {
      TFM_LightSwitchEditOption& d = LightSwitchEditOptionDialog();
      d.PageItem = &PageItem;
      d.ShowModal();
      break;
    }
    default:
      ErrorBox("Unknown UI type");
      return;
  }
  // A dialog left without a change leaves the label shown.
  if (PageItem.Value == shown) return;
  std::string value = PageItem.Value;
  // Check items come back as a raw value such as "1", and so do drop items that are not
  // hexadecimal; the label is looked up by that value. A text item matches neither branch and
  // keeps what was typed.
  if (kind == 0 || (kind == 1 && PageItem.Format.find("hex") == std::string::npos)) {
    value = LightSwitchLabelForValue(row, value);
  } else if (kind == 1) {
    // A hexadecimal drop item comes back as the option's position, not its raw value: "ah" is
    // stripped to "a", read as 10, and gives the label of Options[10].
    const std::string index = StripHexSuffix(value);
    value = LightSwitchLabelOfOption(row, HexTextToInt(index.c_str(), static_cast<int>(index.size())), value);
  }
  selected->SubItems()->Put(lsrow::kValue, value);
}

// ---- The parameter image ---------------------------------------------------------------

bool TLightSwitchPage::BuildLightSwitchBin(bool rdt) {
  // The template is both input and output, so bytes that no row covers carry over from one run to
  // the next.
  const std::string templatePath =
      ExeFolder() + (rdt ? "Firmware\\LightSwitch4817.bin" : "Firmware\\LightSwitch_FromISP.bin");
  uint8_t image[kLightSwitchImageSize] = {};
  // A template shorter than 4096 bytes is accepted, its tail zero, and is written back at full
  // length.
  if (ReadLightSwitchBin(templatePath, image) < 0) {
    ErrorBox(Fmt("Cannot Open %s", templatePath));
    return false;
  }
  std::string error;
  // Patching works on the copy in memory; a row that does not fit leaves both files untouched.
  if (!PatchLightSwitchRows(image, Rows(), &error)) {
    ErrorBox(error);
    return false;
  }
  // Taken after patching, because it has to cover the patched bytes. The table is saved with it
  // before the image is written, so a failed table save leaves the template as it was.
  const uint16_t crc = Crc16(image, kLightSwitchImageSize);
  if (!SaveLightSwitchCsv(CsvPathOf(CurrentConfigName()), crc)) return false;
  if (!WriteBinaryFile(templatePath, image, kLightSwitchImageSize)) {
    ErrorBox(Fmt("Cannot write %s", templatePath));
    return false;
  }
  return true;
}
