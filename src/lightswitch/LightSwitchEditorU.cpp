#include "lightswitch/LightSwitchEditorU.h"

#include <cstdio>
#include <new>
#include <set>

#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "lightswitch/DialogInstance.h"
#include "lightswitch/LightSwitchEditorDialogs.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "platform/ui/ControlFactory.h"

// Null until EnsureDialog creates the form, and set back to null by the destructor.
TFM_LightSwitchEditor* FM_LightSwitchEditor = nullptr;

namespace {

// Hidden sub-items of every row, behind the three shown ones.
constexpr int kSubState = 0;
// These are indexes into SubItems, which starts at the second column because the first is the
// row's caption. Index 2 is thus the fourth column, "Item Value".
constexpr int kSubValue = 2;
constexpr int kSubTable = 3;  // from 1
// The 0 of a table row is what makes SelectedItem refuse it, so double clicks and the menu do
// nothing there.
constexpr int kSubItem = 4;   // from 1; 0 on a table row

// The filter values are the positions of the entries in CMB_ItemFilter, whose index is used
// directly. The two orders must stay the same.
constexpr int kFilterAll = 0;
constexpr int kFilterShown = 1;
constexpr int kFilterHidden = 2;

// The largest image CreatePair accepts, and the size of the buffer it patches.
constexpr uint32_t kSourceImageCapacity = 8192;
// The folders of one day are numbered 0000 to 0999.
constexpr int kDatedFolders = 1000;

// The arguments go straight to snprintf, so a std::string has to be passed as c_str(). A result
// longer than 599 characters is cut off.
std::string Fmt(const char* fmt, auto... args) {
  char buf[600];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

bool IsHexFormat(const std::string& f) { return f == "hex" || f == "1"; }
bool IsTextKind(const std::string& k) { return k == "text" || k == "2"; }

std::string StateText(int32_t state) { return state == 1 ? "Show" : "Hide"; }

// States other than 0 and 1 pass only the "All Item" filter, as neither of the other two matches
// them.
bool Passes(int filter, int32_t state) {
  return filter == kFilterAll || (filter == kFilterShown && state == 1) || (filter == kFilterHidden && state == 0);
}

// The value as the list shows it: a text item's text, else the label of its option.
std::string ShownValue(const LIGHT_SWITCH_EDIT_ITEM& it) {
  if (IsTextKind(it.Kind)) return it.Value;
  const bool hex = IsHexFormat(it.Format);
  // Value and options are compared as numbers, not as texts, so "01" finds the option "1/Enabled"
  // and the list shows "Enabled".
  auto number = [hex](const std::string& t) { return hex ? HexTextToInt64(t.c_str(), 5) : DecTextToUInt64(t.c_str(), 5); };
  const uint64_t value = number(it.Value);
  for (uint32_t i = 0; i < it.OptionCount && i < kLsMaxOptions; ++i) {
    const std::string& option = it.Options[i];
    const size_t slash = option.find('/');
    if (slash != std::string::npos && number(option) == value) return option.substr(slash + 1);
  }
  // No option matches, so the value cell stays empty.
  return {};
}

// "<folder>\<name>.csv" -> "<folder>\<name>.bin"; the name without folder and extension.
std::string WithExtension(const std::string& path, const char* ext) {
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name: "v1.2\table" becomes "v1.2\table.bin"
  // and is not cut at the folder's dot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}
std::string BareName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return NameWithoutExt(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The error text is optional and is written only on failure.
bool WriteWhole(const std::string& path, const void* data, size_t length, std::string* error) {
  if (plat::WriteFileReplace(plat::ResolvePath(path), data, length)) return true;
  if (error) *error = "Cannot write " + path;
  return false;
}

// Deletes every file below the folder except those kept; false when one stays.
bool DeleteFilesExcept(const std::string& folder, const std::set<std::string>& keep) {
  bool ok = true;
  for (const plat::DirEntry& e : plat::ListDirectory(folder)) {
    // The kept paths are compared as plain text with this join, so they must use the same folder
    // spelling and a single "/". The folder is expected without a slash at its end.
    const std::string path = folder + "/" + e.name;
    // In both branches the deletion stands left of "&& ok", so one failure does not keep the
    // remaining files from being tried. Subfolders are emptied but not removed.
    if (e.isDirectory)
      ok = DeleteFilesExcept(path, keep) && ok;
    else if (!keep.count(path))
      ok = plat::RemoveFile(path) && ok;
  }
  return ok;
}

}  // namespace

// Builds the controls in code and connects their handlers. No document is allocated here; that
// waits for EnsureDoc.
TFM_LightSwitchEditor::TFM_LightSwitchEditor(TComponent* owner) : TForm(owner) {
  SetName("FM_LightSwitchEditor");
  SetCaption("LightSwitch Editor");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poMainFormCenter);
  SetClientWidth(988);
  SetClientHeight(651);
  auto hint = [](TControl* c, const char* text) {
    c->SetHint(text);
    c->SetShowHint(true);
  };

  Label_Version = MakeLabel(this, this, "Label_Version", "Version :", 12, 16);
  EDT_Version = Named(new TEdit(this, this), "EDT_Version");
  EDT_Version->SetBounds(72, 12, 220, 21);
  EDT_Version->SetReadOnly(true);
  hint(EDT_Version, "CSV file version");
  Label_ItemFilter = MakeLabel(this, this, "Label_ItemFilter", "Item Filter:", 312, 16);
  CMB_ItemFilter = Named(new TComboBox(this, this), "CMB_ItemFilter");
  CMB_ItemFilter->SetStyle(csDropDownList);
  CMB_ItemFilter->SetBounds(382, 12, 120, 21);
  // The order must match kFilterAll, kFilterShown and kFilterHidden.
  for (const char* f : {"All Item", "Show Only", "Hide Only"}) CMB_ItemFilter->Items()->Add(f);
  CMB_ItemFilter->SetItemIndex(kFilterAll);
  hint(CMB_ItemFilter, "Set display filter");
  CMB_ItemFilter->OnChange = Handler(this, &TFM_LightSwitchEditor::CMB_ItemFilterChange);
  BTN_AllShow = MakeButton(this, this, "BTN_AllShow", "All Show", 520, 10, 90, 25);
  hint(BTN_AllShow, "Set All item to show");
  BTN_AllShow->OnClick = Handler(this, &TFM_LightSwitchEditor::BTN_AllShowClick);
  BTN_AllHide = MakeButton(this, this, "BTN_AllHide", "All Hide", 618, 10, 90, 25);
  hint(BTN_AllHide, "Set All item to hide");
  BTN_AllHide->OnClick = Handler(this, &TFM_LightSwitchEditor::BTN_AllHideClick);

  EDT_CsvFileName = Named(new TEdit(this, this), "EDT_CsvFileName");
  EDT_CsvFileName->SetBounds(12, 44, 834, 21);
  EDT_CsvFileName->SetReadOnly(true);
  hint(EDT_CsvFileName, "CSV file location");
  BTN_OpenCSV = MakeButton(this, this, "BTN_OpenCSV", "...", 852, 42, 32, 25);
  hint(BTN_OpenCSV, "Load CSV file or drag & drop CSV to Form");
  BTN_OpenCSV->OnClick = Handler(this, &TFM_LightSwitchEditor::BTN_OpenCSVClick);
  BTN_CreateCSV = MakeButton(this, this, "BTN_CreateCSV", "Create", 892, 42, 84, 25);
  hint(BTN_CreateCSV, "create new Csv/Bin");
  BTN_CreateCSV->OnClick = Handler(this, &TFM_LightSwitchEditor::BTN_CreateCSVClick);

  PMU_ItemStateSet = Named(new TPopupMenu(this), "PMU_ItemStateSet");
  PMI_ItemHide = Named(new TMenuItem(this), "PMI_ItemHide");
  PMI_ItemHide->SetCaption("Hide");
  // The tags of the two menu entries are the State values that PMI_ItemHideClick writes, which
  // lets one handler serve both.
  PMI_ItemHide->SetTag(0);
  PMI_ItemShow = Named(new TMenuItem(this), "PMI_ItemShow");
  PMI_ItemShow->SetCaption("Show");
  PMI_ItemShow->SetTag(1);
  for (TMenuItem* m : {PMI_ItemHide, PMI_ItemShow}) {
    PMU_ItemStateSet->Items()->Add(m);
    m->OnClick = Handler(this, &TFM_LightSwitchEditor::PMI_ItemHideClick);
  }
  PMU_ItemStateSet->OnPopup = Handler(this, &TFM_LightSwitchEditor::PMU_ItemStateSetPopup);

  LV_LightSwitchEditor = Named(new TListView(this, this), "LV_LightSwitchEditor");
  LV_LightSwitchEditor->SetBounds(12, 76, 964, 563);
  LV_LightSwitchEditor->SetViewStyle(vsReport);
  LV_LightSwitchEditor->SetGridLines(true);
  LV_LightSwitchEditor->SetReadOnly(true);
  LV_LightSwitchEditor->SetRowSelect(true);
  LV_LightSwitchEditor->SetPopupMenu(PMU_ItemStateSet);
  // Four columns show the caption and sub-items 0 to 2. Sub-items 3 and 4 have no column, which is
  // what keeps the table and item numbers out of sight.
  for (auto [caption, width] : {std::pair{"Table Name", 100}, {"Item State", 80}, {"Item Name", 320},
                                {"Item Value", 450}}) {
    TListColumn* c = LV_LightSwitchEditor->Columns()->Add();
    c->SetCaption(caption);
    c->SetWidth(width);
  }
  LV_LightSwitchEditor->OnDblClick = Handler(this, &TFM_LightSwitchEditor::LV_LightSwitchEditorDblClick);

  OpenDialogCSV = Named(new TOpenDialog(this), "OpenDialogCSV");
  OpenDialogCSV->SetFilter("csv|*.csv");
  // Closes the form shortly after FormShow asked for it, so that Close is not called while the
  // form is still being shown.
  TM_FormClose = Named(new TTimer(this), "TM_FormClose");
  TM_FormClose->SetEnabled(false);
  TM_FormClose->SetInterval(100);
  TM_FormClose->OnTimer = Handler(this, &TFM_LightSwitchEditor::TM_FormCloseTimer);

  OnShow = Handler(this, &TFM_LightSwitchEditor::FormShow);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  OnDropFiles = [this](TObject*, const std::vector<std::string>& paths) { WmDropFiles(paths); };
  FormCreate(this);
}

TFM_LightSwitchEditor::~TFM_LightSwitchEditor() {
  // Without this, EnsureDialog would go on handing out the destroyed form.
  if (FM_LightSwitchEditor == this) FM_LightSwitchEditor = nullptr;
}

void TFM_LightSwitchEditor::AllowFileDropMessages() { SetAcceptFiles(true); }

void TFM_LightSwitchEditor::FormCreate(TObject*) {
  AllowFileDropMessages();
}

// The document is large and most runs never open the editor: it is allocated when first needed.
bool TFM_LightSwitchEditor::EnsureDoc() {
  // The nothrow form gives null when memory is short, which callers see as a false result instead
  // of an exception.
  if (!doc_) {
    doc_.reset(new (std::nothrow) LIGHT_SWITCH_DOC());
    ResetLightSwitchDoc(doc_.get());
  }
  return doc_ != nullptr;
}

void TFM_LightSwitchEditor::FormShow(TObject*) {
  // The same form is shown again and again, so the traces of the last session are cleared first.
  // The empty file name also serves as the test further down.
  EDT_Version->SetText("");
  EDT_CsvFileName->SetText("");
  LV_LightSwitchEditor->Items()->Clear();
  CMB_ItemFilter->SetItemIndex(kFilterAll);
  if (!EnsureDoc()) {
    CloseMessage = "Light switch buffer allocate fail";
    TM_FormClose->SetEnabled(true);
    return;
  }
  // Without a preset the form opens empty, and the user picks or drops a file.
  if (PresetCsvPath.empty()) {
    CsvFolder = ExeFolder();
    return;
  }
  // Splits the preset into a folder that keeps its slash and a bare name: "LS\a.csv" becomes "LS\"
  // and "a.csv". BTN_OpenCSVClick joins the two again.
  const size_t slash = PresetCsvPath.find_last_of("\\/");
  CsvFolder = slash == std::string::npos ? std::string() : PresetCsvPath.substr(0, slash + 1);
  PresetCsvPath = slash == std::string::npos ? PresetCsvPath : PresetCsvPath.substr(slash + 1);
  // A tag of 1 tells the click handler that the call comes from here and not from the user.
  BTN_OpenCSV->SetTag(1);
  BTN_OpenCSVClick(BTN_OpenCSV);
  // OpenCsv fills this field only after a successful read, so an empty text means a failed read or
  // a cancelled file dialog.
  if (EDT_CsvFileName->Text().empty()) {
    // Nothing was opened: the window closes without a word.
    CloseMessage.clear();
    TM_FormClose->SetEnabled(true);
  }
}

void TFM_LightSwitchEditor::TM_FormCloseTimer(TObject*) {
  // Stopped first: the message box below is modal, and the timer would otherwise fire again while
  // it is open.
  TM_FormClose->SetEnabled(false);
  if (!CloseMessage.empty()) ShowEditorErrorBox(this, "Light switch buffer allocate fail");
  Close();
}

// The preset holds for one showing only; the next one starts without it unless the caller sets it
// again.
void TFM_LightSwitchEditor::FormClose(TObject*, TCloseAction&) { PresetCsvPath.clear(); }

bool TFM_LightSwitchEditor::OpenCsv(const std::string& path) {
  if (!EnsureDoc()) return false;
  // Read into a document of its own, so a file that cannot be read leaves the shown one.
  std::unique_ptr<LIGHT_SWITCH_DOC> read(new (std::nothrow) LIGHT_SWITCH_DOC());
  if (!read) {
    ShowEditorErrorBox(this, "Light switch buffer allocate fail");
    return false;
  }
  std::string error;
  if (!ReadLightSwitchCsv(path, read.get(), &error, this)) {
    ShowEditorErrorBox(this, "Cannot open " + path + (error.empty() ? std::string() : ": " + error));
    return false;
  }
  doc_.swap(read);
  FillLightSwitchList(doc_.get());
  // Shown as this machine names it, one kind of separator throughout.
  EDT_CsvFileName->SetText(plat::ResolvePath(doc_->Path));
  return true;
}

void TFM_LightSwitchEditor::BTN_OpenCSVClick(TObject*) {
  const bool preset = BTN_OpenCSV->Tag() == 1;
  // Cleared at once, so that the next real click is not taken for a preset call.
  BTN_OpenCSV->SetTag(0);
  // The name "*.csv" means that a folder is known but no file; the dialog then opens in that
  // folder.
  if (preset && PresetCsvPath != "*.csv") {
    OpenCsv(CsvFolder + PresetCsvPath);
    return;
  }
  OpenDialogCSV->SetFileName("*.csv");
  OpenDialogCSV->SetInitialDir(plat::ResolvePath(preset ? CsvFolder : ExeFolder() + "LightSwitch"));
  if (OpenDialogCSV->Execute()) OpenCsv(OpenDialogCSV->FileName());
}

void TFM_LightSwitchEditor::WmDropFiles(const std::vector<std::string>& paths) {
  // If several files are dropped, only the first is opened.
  if (!paths.empty()) OpenCsv(paths.front());
}

void TFM_LightSwitchEditor::FillLightSwitchList(const LIGHT_SWITCH_DOC* doc) {
  TListItems* rows = LV_LightSwitchEditor->Items();
  // Holds back repainting while the rows are rebuilt; the matching EndUpdate must be reached on
  // every path, so there is no return in between.
  rows->BeginUpdate();
  rows->Clear();
  // An index of -1, for no selection, counts as "All Item".
  const int filter = CMB_ItemFilter->ItemIndex() < 0 ? kFilterAll : CMB_ItemFilter->ItemIndex();
  if (doc) {
    // The version is the header up to its first comma; without a comma, find gives npos and substr
    // takes the whole header.
    EDT_Version->SetText(doc->Header.substr(0, doc->Header.find(',')));
    // Bounded by the array capacity as well as by the count the document states.
    for (uint32_t t = 0; t < doc->TableCount && t < kLsMaxTables; ++t) {
      const LIGHT_SWITCH_TABLE& table = doc->Tables[t];
      const uint32_t items = std::min(table.ItemCount, kLsMaxItems);
      // A table whose items are all filtered out gets no heading row. With "All Item" even a table
      // without items is listed.
      bool any = filter == kFilterAll;
      for (uint32_t i = 0; i < items && !any; ++i) any = Passes(filter, table.Items[i].State);
      if (!any) continue;
      TListItem* row = rows->Add();
      row->SetCaption(table.Name);
      // The order follows the kSub indexes: empty state, item count in the name column, offset in
      // the value column, then the hidden table number and 0 for the item.
      for (const std::string& s : {std::string(), "ItemCount:" + std::to_string(table.ItemCount),
                                   Fmt("Table Offset:%3Xh", table.Offset), std::to_string(t + 1), std::string("0")})
        row->SubItems()->Add(s);
      for (uint32_t i = 0; i < items; ++i) {
        const LIGHT_SWITCH_EDIT_ITEM& it = table.Items[i];
        // The item number below is the position in the table, not in the filtered list, so it
        // stays right when rows are skipped.
        if (!Passes(filter, it.State)) continue;
        TListItem* r = rows->Add();
        for (const std::string& s :
             {StateText(it.State), it.Name, ShownValue(it), std::to_string(t + 1), std::to_string(i + 1)})
          r->SubItems()->Add(s);
      }
    }
  }
  rows->EndUpdate();
}

// Rewrites just the two cells an edit can change and leaves the other rows alone. It works on the
// selected row, so the item passed must be the one selected.
void TFM_LightSwitchEditor::RefreshLightSwitchRow(const LIGHT_SWITCH_EDIT_ITEM& item) {
  TListItem* row = LV_LightSwitchEditor->Selected();
  if (!row) return;
  row->SubItems()->Put(kSubState, StateText(item.State));
  row->SubItems()->Put(kSubValue, ShownValue(item));
}

// Table 2, item 3 in the hidden sub-items gives Tables[1].Items[2]. The pointer leads into doc_
// itself, so changes through it are changes to the document, and it ends when OpenCsv replaces the
// document.
LIGHT_SWITCH_EDIT_ITEM* TFM_LightSwitchEditor::SelectedItem() const {
  TListItem* row = LV_LightSwitchEditor->Selected();
  if (!row || !doc_) return nullptr;
  const int32_t t = SignedDecTextToInt(row->SubItems()->Get(kSubTable).c_str(), 8);
  const int32_t i = SignedDecTextToInt(row->SubItems()->Get(kSubItem).c_str(), 8);
  // The numbers are checked before 1 is subtracted, so neither a table row nor an unreadable
  // number can become a huge index.
  if (t < 1 || i < 1 || static_cast<uint32_t>(t) > doc_->TableCount || static_cast<uint32_t>(t) > kLsMaxTables)
    return nullptr;
  LIGHT_SWITCH_TABLE& table = doc_->Tables[size_t(t - 1)];
  if (static_cast<uint32_t>(i) > std::min(table.ItemCount, kLsMaxItems)) return nullptr;
  return &table.Items[size_t(i - 1)];
}

void TFM_LightSwitchEditor::AfterItemChange(int32_t stateBefore, const LIGHT_SWITCH_EDIT_ITEM& item) {
  // With a filter on, a changed state can mean that the row no longer belongs in the list: under
  // "Show Only", an item just hidden has to go. A change of value alone never needs the full
  // refill.
  if (CMB_ItemFilter->ItemIndex() > kFilterAll && item.State != stateBefore)
    FillLightSwitchList(doc_.get());
  else
    RefreshLightSwitchRow(item);
}

void TFM_LightSwitchEditor::LV_LightSwitchEditorDblClick(TObject*) {
  LIGHT_SWITCH_EDIT_ITEM* item = SelectedItem();
  if (!item) return;
  // Taken before the dialog opens, because Save writes straight into the item.
  const int32_t before = item->State;
  const std::string& k = item->Kind;
  // The kind is given as a word or a digit, like the format, and decides which dialog opens.
  if (k == "check" || k == "0") {
    TFM_LightSwitchCheckBox& d = LightSwitchCheckBoxDialog();
    d.EditItem = item;
    d.ShowModal();
  } else if (k == "drop" || k == "1") {
    TFM_LightSwitchComboBox& d = LightSwitchComboBoxDialog();
    d.EditItem = item;
    d.ShowModal();
  } else if (k == "text" || k == "2") {
    TFM_LightSwitchTextEdit& d = LightSwitchTextEditDialog();
    d.EditItem = item;
    d.ShowModal();
  } else {
    return;
  }
  // Also reached after a cancelled dialog; the item is then unchanged and its row gets the same
  // texts again.
  AfterItemChange(before, *item);
}

// Works on the document and not on the rows, so items that the current filter leaves out are
// changed too.
void TFM_LightSwitchEditor::SetAllStates(int32_t state) {
  if (!doc_) return;
  for (uint32_t t = 0; t < doc_->TableCount && t < kLsMaxTables; ++t)
    for (LIGHT_SWITCH_EDIT_ITEM& it : doc_->Tables[t].Items) it.State = state;
  FillLightSwitchList(doc_.get());
}

void TFM_LightSwitchEditor::BTN_AllShowClick(TObject*) { SetAllStates(1); }
void TFM_LightSwitchEditor::BTN_AllHideClick(TObject*) { SetAllStates(0); }
// The document may still be null here; FillLightSwitchList then just empties the list.
void TFM_LightSwitchEditor::CMB_ItemFilterChange(TObject*) { FillLightSwitchList(doc_.get()); }

void TFM_LightSwitchEditor::PMU_ItemStateSetPopup(TObject*) {
  const LIGHT_SWITCH_EDIT_ITEM* item = SelectedItem();
  // Only the entry that would change something is enabled. Without a selected item, or on a table
  // row, both are greyed.
  PMI_ItemHide->SetEnabled(item && item->State != 0);
  PMI_ItemShow->SetEnabled(item && item->State == 0);
}

void TFM_LightSwitchEditor::PMI_ItemHideClick(TObject* sender) {
  LIGHT_SWITCH_EDIT_ITEM* item = SelectedItem();
  // The new state is in the tag of the menu entry, so a sender of another type is ignored.
  auto* menu = dynamic_cast<TMenuItem*>(sender);
  if (!item || !menu) return;
  const int32_t before = item->State;
  item->State = menu->Tag();
  AfterItemChange(before, *item);
}

// Writes the edited document in two stages: first into a new dated folder, then into the LS folder
// and the common image. An early failure thus leaves the LS folder's files alone. Returns false
// with the reason in error, which must not be null.
bool TFM_LightSwitchEditor::CreatePair(std::string* error) {
  // The day in the folder name is the UTC day, which can differ from the local one.
  const plat::LocalTime day = plat::UtcNow();
  const std::string base = ExeFolder() + "LightSwitch\\";
  const std::string ls = base + "LS\\";
  if (!CreateFolderPath(ls)) {
    *error = "Cannot create " + ls;
    return false;
  }
  std::string name;
  // Takes the lowest free number of the day. An existing folder is skipped and never written into.
  for (int n = 0; n < kDatedFolders && name.empty(); ++n) {
    const std::string candidate = Fmt("LightSwitch_%04d%02d%02d_%04d", day.year, day.month, day.day, n);
    if (plat::PathExists(plat::ResolvePath(base + candidate))) continue;
    if (!CreateFolderPath(base + candidate)) {
      *error = "Cannot create " + base + candidate;
      return false;
    }
    name = candidate;
  }
  if (name.empty()) {
    *error = Fmt("All %d LightSwitch folders of %04d%02d%02d exist already; nothing was written", kDatedFolders,
                 day.year, day.month, day.day);
    return false;
  }
  const std::string opened = EDT_CsvFileName->Text();
  const std::string source = WithExtension(opened, ".bin");
  // The last five characters of the folder name are its number with the underscore, so "Table.csv"
  // saved in folder 0003 becomes "Table_0003.csv".
  const std::string stem = base + name + "\\" + BareName(opened) + name.substr(name.size() - 5);
  const int64_t size = plat::FileSize(plat::ResolvePath(source));
  if (opened.empty() || size < 0) return true;  // no image beside the table: the dated folder only
  // Checked before the read, as the buffer below has a fixed size.
  if (size > static_cast<int64_t>(kSourceImageCapacity)) {
    *error = Fmt("%s has %lld bytes, more than %u", source.c_str(), static_cast<long long>(size), kSourceImageCapacity);
    return false;
  }
  // The buffer has the full capacity whatever the file's size, and the part behind a shorter image
  // is zero. Only the original length is written out again.
  std::vector<uint8_t> image(kSourceImageCapacity, 0);
  if (ReadFileToBuffer(source, image.data(), kSourceImageCapacity) != size) {
    *error = "Cannot Open " + source;
    return false;
  }
  // The image is patched in memory; the source file is only read. A failure here leaves the new
  // dated folder empty.
  if (!ApplyLightSwitchToImage(doc_.get(), image.data(), error)) return false;
  const std::string text = FormatLightSwitchCsv(*doc_);
  const size_t length = static_cast<size_t>(size);
  if (!WriteWhole(stem + ".csv", text.data(), text.size(), error) ||
      !WriteWhole(stem + ".bin", image.data(), length, error))
    return false;

  // The LS folder gets the new pair beside the old one first; the old goes only when the
  // new pair and the editor's image are all in place.
  const std::string lsCsv = ls + name + ".csv", lsBin = ls + name + ".bin";
  // The || stops at the first write that fails, so the common image is written only once both LS
  // files are in place.
  if (!WriteWhole(lsCsv, text.data(), text.size(), error) || !WriteWhole(lsBin, image.data(), length, error) ||
      !WriteWhole(base + "LightSwitch4817.bin", image.data(), length, error)) {
    // Both names are removed, whichever write failed, so that no half pair remains in the LS
    // folder.
    plat::RemoveFile(plat::ResolvePath(lsCsv));
    plat::RemoveFile(plat::ResolvePath(lsBin));
    *error += "; LightSwitch\\LS\\ keeps its previous files";
    return false;
  }
  const std::string lsFolder = plat::ResolvePath(ls);
  // DeleteFilesExcept adds its own "/". With a second one the paths would not equal the kept ones,
  // and the new pair would be deleted along with the old files.
  const std::string folder = lsFolder.back() == '/' ? lsFolder.substr(0, lsFolder.size() - 1) : lsFolder;
  if (!DeleteFilesExcept(folder, {plat::ResolvePath(lsCsv), plat::ResolvePath(lsBin)})) {
    *error = "Cannot delete every earlier file in " + ls;
    return false;
  }
  return true;
}

void TFM_LightSwitchEditor::BTN_CreateCSVClick(TObject*) {
  std::string error;
  if (EnsureDoc() && !CreatePair(&error)) ShowEditorErrorBox(this, error);
  // The form closes after a failure as well, once the error box has been answered.
  Close();
}

void ShowLightSwitchEditorFor(TForm* mainWindow) {
  std::string folder = ExeFolder() + "LightSwitch\\LS\\";
  // The LS subfolder is preferred, with its parent as the fallback. Only if both are missing does
  // the function give up, before the main window is hidden.
  if (!plat::IsDirectory(plat::ResolvePath(folder))) folder = ExeFolder() + "LightSwitch\\";
  if (!plat::IsDirectory(plat::ResolvePath(folder))) {
    ShowErrorBoxWithOwner(mainWindow, "LightSwitch file not found!!");
    return;
  }
  TFM_LightSwitchEditor& editor = LightSwitchEditor();
  editor.CsvFolder = folder;
  const std::string pair = FindLightSwitchPair();
  // Without a pair the preset ends in "*.csv", which BTN_OpenCSVClick answers with the file dialog
  // instead of opening a file.
  editor.PresetCsvPath = pair.empty() ? ParentFolderPath(folder) + "\\*.csv" : WithExtension(pair, ".csv");
  // The main window is hidden only while the editor runs: ShowModal blocks until it closes, and
  // the window is then shown again.
  if (mainWindow) mainWindow->Hide();
  editor.ShowModal();
  if (mainWindow) mainWindow->Show();
}

// Creating the form at start-up is optional, as the accessor below makes it on first use.
void CreateLightSwitchEditor(TApplication& app) { EnsureDialog(FM_LightSwitchEditor, &app); }
TFM_LightSwitchEditor& LightSwitchEditor() { return EnsureDialog(FM_LightSwitchEditor, Application); }
