// The "ID Table" page: its controls, the common sequence of a view, the raw-data refresh
// and the save of a view.
#include "inspect/IdTablePage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "fixture/Slotwatch.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "foundation/TextUtils.h"
#include "inspect/MpInfoRead.h"
#include "inspect/StandardBox.h"
#include "platform/os/Debug.h"
#include "platform/ui/ControlFactory.h"
#include "worker/FlashAddressing.h"

namespace {

constexpr uint32_t kFlashIdBytes = 2048;
constexpr uint32_t kDriveInfoBytes = 1024;
constexpr uint8_t kIspMode = 2;
constexpr uint32_t kAllNamespaces = 0xFFFFFFFFu;
constexpr uint8_t kSmartLog = 0x02, kC6Log = 0xC6;

void SaveFailBox() { StandardBox("Save File Fail!", "Error", MB_OK | MB_ICONERROR); }
void NotIspModeBox() { StandardBox("It's not ISP mode!", "FW Mode Error", MB_OK | MB_ICONERROR); }

// The flash-ID block's run mode is ISP, else the operator is told; both erase-count reads.
bool InIspMode(QN4817LV* dev) {
  std::vector<uint8_t> flashId(kFlashIdBytes, 0);
  if (dev->ReadFlashId(flashId.data(), kFlashIdBytes, 0) != 0) {
    CommandErrorBox("Read Flash ID command fail!");
    return false;
  }
  if (flashId[kFlashIdRunModeOffset] != kIspMode) {
    NotIspModeBox();
    return false;
  }
  return true;
}

// Shared by the views and the bin save. Identify reports success as 1, whereas the other reads
// here report it as 0, so the comparisons can't be made alike. The buffer is resized and zeroed
// first, so its former content is lost even when the command fails. A failure has already been
// shown to the operator when this returns false.
bool ReadIdentify(QN4817LV* dev, bool controller, std::vector<uint8_t>& d) {
  d.assign(kIdentifyBytes, 0);
  if (dev->Identify(d.data(), controller ? 0 : 1, controller) == 1) return true;
  CommandErrorBox(controller ? "Read Identify Controller command fail!" : "Read Identify Namespace command fail!");
  return false;
}

// The buffer's size follows the page asked for and is also the length sent with the command, so
// the two can't differ. The caller supplies the failure text because the view and the save word it
// differently for the C6 page.
bool ReadLogPage(QN4817LV* dev, bool smart, std::vector<uint8_t>& d, const char* failText) {
  d.assign(smart ? kSmartBytes : kC6PageBytes, 0);
  if (dev->GetLogPage(d.data(), smart ? kSmartLog : kC6Log, uint32_t(d.size()), kAllNamespaces) == 0) return true;
  CommandErrorBox(failText);
  return false;
}

TSpeedButton* ViewButton(TComponent* o, TWinControl* p, const char* name, const char* caption, int top) {
  auto* b = Named(new TSpeedButton(o, p), name);
  b->SetCaption(caption);
  b->SetBounds(10, top, 150, 30);
  return b;
}

// The box sits 6 below the given top, so passing a view button's own top places it beside that
// button: 44 gives 50.
TCheckBox* SaveBox(TComponent* o, TWinControl* p, const char* name, int top) {
  return MakeCheck(o, p, name, "", 168, top + 6, 18);
}

// The five save kinds in the order the first ticked box decides; the C6 page when none is.
struct SaveKind {
  int view;
  // Starts with an underscore because it follows the serial number in the proposed file name. When
  // no usable name comes of the two together, the first character is skipped and "_Smart" becomes
  // "Smart".
  const char* suffix;
};
// The order is tied to Button_SaveFileClick: entries 0 to 3 must match its array of boxes index by
// index, and entry 4 is its default.
constexpr SaveKind kSaveKinds[] = {
    {idview::kIdentifyController, "_IdentifyControl"}, {idview::kIdentifyNamespace, "_IdentifyNameSpace"},
    {idview::kSmart, "_Smart"},                        {idview::kEraseCount, "_EraseCount"},
    {idview::kC6Page, "_C6Page"},
};

}  // namespace

// The host is stored before the builders run, because BuildFlashMap takes the panel's parent from
// it.
TIdTablePage::TIdTablePage(TComponent* owner, TTabSheet* sheet, IdTableHost host) : host_(std::move(host)) {
  BuildViews(owner, sheet);
  BuildSave(owner, sheet);
  BuildFlashMap(owner);
}

void TIdTablePage::BuildViews(TComponent* o, TTabSheet* s) {
  Label_DiskIndex = MakeLabel(o, s, "Label_DiskIndex", "Disk", 10, 14);
  ComboBox_DiskIndex = Named(new TComboBox(o, s), "ComboBox_DiskIndex");
  ComboBox_DiskIndex->SetStyle(csDropDownList);
  ComboBox_DiskIndex->SetBounds(44, 10, 142, 21);
  ComboBox_DiskIndex->OnChange = Handler(this, &TIdTablePage::ComboBox_DiskIndexChange);

  SpeedButton_IdentifyController = ViewButton(o, s, "SpeedButton_IdentifyController", "  Identify Controller", 44);
  SpeedButton_IdentifyNamespace = ViewButton(o, s, "SpeedButton_IdentifyNamespace", "  Identify NameSpace", 78);
  SpeedButton_GetSmart = ViewButton(o, s, "SpeedButton_GetSmart", "  Get Smart", 112);
  SpeedButton_GetEraseCnt = ViewButton(o, s, "SpeedButton_GetEraseCnt", "  Erase Cnt", 146);
  SpeedButton_GetC6Page = ViewButton(o, s, "SpeedButton_GetC6Page", "  C6 Page", 180);
  SpeedButton_FlashMap = ViewButton(o, s, "SpeedButton_FlashMap", "Flash Map", 214);
  SpeedButton_IdentifyController->OnClick = Handler(this, &TIdTablePage::SpeedButton_IdentifyControllerClick);
  SpeedButton_IdentifyNamespace->OnClick = Handler(this, &TIdTablePage::SpeedButton_IdentifyNamespaceClick);
  SpeedButton_GetSmart->OnClick = Handler(this, &TIdTablePage::SpeedButton_GetSmartClick);
  SpeedButton_GetEraseCnt->OnClick = Handler(this, &TIdTablePage::SpeedButton_GetEraseCntClick);
  SpeedButton_GetC6Page->OnClick = Handler(this, &TIdTablePage::SpeedButton_GetC6PageClick);
  SpeedButton_FlashMap->OnClick = Handler(this, &TIdTablePage::SpeedButton_FlashMapClick);
  Button_GetMPInfo = MakeButton(o, s, "Button_GetMPInfo", "Get MPInfo", 10, 248, 150, 30);
  // Built hidden but with its handler connected, so making it visible is all it takes to use it.
  Button_GetMPInfo->SetVisible(false);
  Button_GetMPInfo->OnClick = Handler(this, &TIdTablePage::Button_GetMPInfoClick);

  ListView_IDTable = Named(new TListView(o, s), "ListView_IDTable");
  ListView_IDTable->SetBounds(200, 8, 976, 652);
  ListView_IDTable->SetViewStyle(vsReport);
  ListView_IDTable->SetGridLines(true);
  ListView_IDTable->SetReadOnly(true);
  ListView_IDTable->SetRowSelect(true);
  TListColumn* item = ListView_IDTable->Columns()->Add();
  item->SetCaption("Item");
  item->SetWidth(310);
  TListColumn* description = ListView_IDTable->Columns()->Add();
  description->SetCaption("Description");
  description->SetAutoSize(true);
  MM_Rawdata = Named(new TMemo(o, s), "MM_Rawdata");
  // Same bounds as the list: the two take turns in one place, and Present decides which of them is
  // visible.
  MM_Rawdata->SetBounds(200, 8, 976, 652);
  MM_Rawdata->SetReadOnly(true);
  MM_Rawdata->SetWordWrap(false);
  MM_Rawdata->Font()->SetName("Courier New");
  MM_Rawdata->SetVisible(false);
  CB_Rawdata = MakeCheck(o, s, "CB_Rawdata", "CB_Rawdata", 10, 290, 150);
  CB_Rawdata->OnClick = Handler(this, &TIdTablePage::CB_RawdataClick);
}

// The boxes repeat the tops of the view buttons, so moving a button in BuildViews means moving its
// box here. Neither radio button is checked at the start, which Button_SaveFileClick treats as a
// bin save.
void TIdTablePage::BuildSave(TComponent* o, TTabSheet* s) {
  CheckBox_IdentifyController = SaveBox(o, s, "CheckBox_IdentifyController", 44);
  CheckBox_IdentifyNamespace = SaveBox(o, s, "CheckBox_IdentifyNamespace", 78);
  CheckBox_GetSamrt = SaveBox(o, s, "CheckBox_GetSamrt", 112);
  CheckBox_GetEraseCnt = SaveBox(o, s, "CheckBox_GetEraseCnt", 146);
  CheckBox_GetC6Page = SaveBox(o, s, "CheckBox_GetC6Page", 180);
  for (TCheckBox* b : {CheckBox_IdentifyController, CheckBox_IdentifyNamespace, CheckBox_GetSamrt,
                       CheckBox_GetEraseCnt, CheckBox_GetC6Page})
    b->OnClick = Handler(this, &TIdTablePage::CheckBox_IdentifyControllerClick);
  RadioGroup_SaveFile = Named(new TGroupBox(o, s), "RadioGroup_SaveFile");
  RadioGroup_SaveFile->SetCaption("Save File Option");
  RadioGroup_SaveFile->SetBounds(10, 320, 176, 70);
  RadioButton_BinFile = Named(new TRadioButton(o, RadioGroup_SaveFile), "RadioButton_BinFile");
  RadioButton_BinFile->SetCaption("Bin File");
  RadioButton_BinFile->SetBounds(12, 20, 150, 19);
  RadioButton_BinFile->OnClick = Handler(this, &TIdTablePage::RadioButton_BinFileClick);
  RadioButton_TextFile = Named(new TRadioButton(o, RadioGroup_SaveFile), "RadioButton_TextFile");
  RadioButton_TextFile->SetCaption("Text File");
  RadioButton_TextFile->SetBounds(12, 42, 150, 19);
  RadioButton_TextFile->OnClick = Handler(this, &TIdTablePage::RadioButton_TextFileClick);
  Button_SaveFile = MakeButton(o, s, "Button_SaveFile", "Save File", 10, 400, 176, 30);
  Button_SaveFile->OnClick = Handler(this, &TIdTablePage::Button_SaveFileClick);
  SaveDialog_IDTable = Named(new TSaveDialog(o), "SaveDialog_IDTable");
  SaveDialog_IDTable->SetFilter("All Files|*.*");
}

// ---- Common sequence ---------------------------------------------------------------------

bool TIdTablePage::Refused(const char* what) const {
  // A host that supplied no callback counts as having no run in progress.
  if (!host_.runInProgress || !host_.runInProgress()) return false;
  // The workers own the drives until the run is over.
  plat::DebugOut(std::string(what) + " refused: a production run is in progress");
  return true;
}

// The port comes from the text of the chosen entry, not from its position in the list, so the
// entries need not be in port order. Callers have to test for null.
QN4817LV* TIdTablePage::ChosenDrive() {
  const int i = ComboBox_DiskIndex->ItemIndex();
  // An empty list or no selection returns without a box; the operator is told only when a valid
  // port has no drive.
  if (ComboBox_DiskIndex->Items()->Count() == 0 || i < 0) return nullptr;
  const int port = PortIndexFromText(ComboBox_DiskIndex->Items()->Get(i), FixtureKind(0));
  // The text may not give a port, and the table below must not be indexed outside 0 to kPortCount
  // - 1.
  if (port < 0 || port >= kPortCount) return nullptr;
  QN4817LV* dev = PortSlotTable[port].device;
  if (!dev) DiskNullBox();
  return dev;
}

// The views call this only after their reads have succeeded, so a failed command leaves the
// display and IdTableLastView as they were. The row builder runs only for the decoded form; the
// dump works from the bytes alone. Neither the buffer nor the builder is kept after the call.
void TIdTablePage::Present(int view, const uint8_t* data, size_t length,
                           const std::function<IdTableRows()>& rows) {
  ListView_IDTable->Items()->Clear();
  IdTableLastView = view;
  if (CB_Rawdata->Checked()) {
    std::string text;
    for (const std::string& line : HexDumpLines(data, length)) text += line + "\r\n";
    MM_Rawdata->Lines()->SetText(text);
    MM_Rawdata->SetScrollBars(ssBoth);
    MM_Rawdata->SetVisible(true);
    ListView_IDTable->SetVisible(false);
    return;
  }
  TListItems* items = ListView_IDTable->Items();
  // Holds back repainting while the rows are added; it must be paired with EndUpdate, or the list
  // would stay frozen.
  items->BeginUpdate();
  for (const IdTableRow& r : rows()) {
    TListItem* item = items->Add();
    item->SetCaption(r.caption);
    // The value is the item's first subitem, and ListRows reads it back from that position.
    item->SubItems()->Add(r.value);
  }
  items->EndUpdate();
  ListView_IDTable->SetVisible(true);
  MM_Rawdata->SetVisible(false);
}

// The row builder captures the local buffer by reference, which works because Present calls it
// before returning. It must not be stored for later use.
bool TIdTablePage::ViewIdentify(QN4817LV* dev, bool controller) {
  std::vector<uint8_t> d;
  if (!ReadIdentify(dev, controller, d)) return false;
  Present(controller ? idview::kIdentifyController : idview::kIdentifyNamespace, d.data(), d.size(),
          [&] { return controller ? IdentifyControllerRows(d.data()) : IdentifyNameSpaceRows(d.data()); });
  return true;
}

// Expects the SMART or the C6 view: whatever is not SMART is read and decoded as the C6 page, but
// recorded under the number passed in.
bool TIdTablePage::ViewLogPage(QN4817LV* dev, int view) {
  const bool smart = view == idview::kSmart;
  std::vector<uint8_t> d;
  if (!ReadLogPage(dev, smart, d, smart ? "Read Smart command fail!" : "Read C6 Page command fail!")) return false;
  Present(view, d.data(), d.size(), [&] { return smart ? SmartRows(d.data()) : C6PageRows(d.data()); });
  return true;
}

// Needs three commands in turn: the flash-ID block for the run mode, the drive information for the
// number of blocks, then the counts. The first failure ends the sequence with its own box, before
// anything on the page has changed.
bool TIdTablePage::ViewEraseCount(QN4817LV* dev) {
  std::vector<uint8_t> info(kDriveInfoBytes, 0), counts(kEraseCountBytes, 0);
  if (!InIspMode(dev)) return false;
  if (dev->ReadDriveInfo(info.data(), kDriveInfoBytes) != 0) {
    CommandErrorBox("Read Drive Info command fail!");
    return false;
  }
  // The total is stored low byte first: 0x34 followed by 0x02 gives 0x0234, which is 564 blocks.
  // It goes to the row builder only; the hex dump covers the whole reply.
  const uint32_t blocks = uint32_t(info[driveinfo::kTotalBlocks] | info[driveinfo::kTotalBlocks + 1] << 8);
  if (dev->ReadGlobalEraseCount(counts.data(), kEraseCountBytes) != 0) {
    CommandErrorBox("Read Global Erase Count command fail!");
    return false;
  }
  Present(idview::kEraseCount, counts.data(), counts.size(),
          [&] { return EraseCountRows(counts.data(), counts.size(), blocks); });
  return true;
}

// Reads the block in one of two ways, depending on the firmware the drive is running. The dump
// shows the block from its first byte, while the rows are decoded from kMpInfoShownOffset onward.
bool TIdTablePage::ViewMpInfo(QN4817LV* dev) {
  std::vector<uint8_t> info(paramtable::kTableReadLength, 0), block(kMpInfoReadBytes, 0);
  // The firmware test is made only if the drive information was read. When that read fails no box
  // appears and the ordinary MP-info command is tried instead.
  const bool rdt = dev->ReadDriveInfo(info.data(), uint32_t(info.size())) == 0 && IsRdtFirmware(info.data());
  MpInfoReadResult r = MpInfoReadResult::Failed;
  if (rdt)
    r = ReadMpInfoUnderRdt(dev, block.data(), host_.window);
  else if (dev->ReadMpInfo(block.data(), kMpInfoReadBytes) == 0)
    r = MpInfoReadResult::Read;
  if (r != MpInfoReadResult::Read) {
    // A zero block shown as the drive's would be taken for its data.
    if (r == MpInfoReadResult::Failed) CommandErrorBox("Read MPInfo command fail!");
    // A result that is neither Read nor Failed ends here without a box from this method.
    return false;
  }
  Present(idview::kMpInfo, block.data(), block.size(),
          [&] { return MpInfoRows(block.data() + kMpInfoShownOffset); });
  return true;
}

// The run check comes first, so no drive is looked up or sent a command during a run. A view
// number without a case, such as kNone, gives false and leaves the page unchanged.
bool TIdTablePage::ShowView(int view) {
  if (Refused("The ID Table view")) return false;
  QN4817LV* dev = ChosenDrive();
  if (!dev) return false;
  switch (view) {
    case idview::kIdentifyController: return ViewIdentify(dev, true);
    case idview::kIdentifyNamespace: return ViewIdentify(dev, false);
    case idview::kSmart:
    case idview::kC6Page: return ViewLogPage(dev, view);
    case idview::kEraseCount: return ViewEraseCount(dev);
    case idview::kMpInfo: return ViewMpInfo(dev);
    default: return false;
  }
}

void TIdTablePage::SpeedButton_IdentifyControllerClick(TObject*) { ShowView(idview::kIdentifyController); }
void TIdTablePage::SpeedButton_IdentifyNamespaceClick(TObject*) { ShowView(idview::kIdentifyNamespace); }
void TIdTablePage::SpeedButton_GetSmartClick(TObject*) { ShowView(idview::kSmart); }
void TIdTablePage::SpeedButton_GetEraseCntClick(TObject*) { ShowView(idview::kEraseCount); }
void TIdTablePage::SpeedButton_GetC6PageClick(TObject*) { ShowView(idview::kC6Page); }
void TIdTablePage::Button_GetMPInfoClick(TObject*) { ShowView(idview::kMpInfo); }
void TIdTablePage::ComboBox_DiskIndexChange(TObject*) {}

// No buffer is kept from the last view, so changing the form sends its commands to the drive
// again. Before the first view IdTableLastView is -1, below every view number, and the click does
// nothing.
void TIdTablePage::CB_RawdataClick(TObject*) {
  // The last view again, for the port now chosen, in the form the box now asks for.
  if (IdTableLastView > 0) ShowView(IdTableLastView);
}

// ---- Save ------------------------------------------------------------------------------

void TIdTablePage::CheckBox_IdentifyControllerClick(TObject* sender) {
  // One handler serves all five boxes, so the sender tells which was clicked. Ticking one clears
  // the other four; unticking changes nothing else, so having none ticked is a valid state. Should
  // clearing a box raise its own click, that call ends at the test below because the box is no
  // longer checked.
  auto* clicked = dynamic_cast<TCheckBox*>(sender);
  if (!clicked || !clicked->Checked()) return;
  for (TCheckBox* b : {CheckBox_IdentifyController, CheckBox_IdentifyNamespace, CheckBox_GetSamrt,
                       CheckBox_GetEraseCnt, CheckBox_GetC6Page})
    if (b != clicked) b->SetChecked(false);
}

void TIdTablePage::RadioButton_BinFileClick(TObject*) {
  // The test keeps the pair from clearing each other: a click raised by being cleared finds this
  // button unchecked and stops.
  if (RadioButton_BinFile->Checked()) RadioButton_TextFile->SetChecked(false);
}
void TIdTablePage::RadioButton_TextFileClick(TObject*) {
  if (RadioButton_TextFile->Checked()) RadioButton_BinFile->SetChecked(false);
}

// Takes the rows from the list control, not from the drive. Each item must have at least one
// subitem, which Present ensures by adding the value with the caption.
IdTableRows TIdTablePage::ListRows() const {
  IdTableRows rows;
  TListItems* items = ListView_IDTable->Items();
  for (int i = 0; i < items->Count(); ++i) {
    TListItem* it = items->Item(i);
    rows.push_back({it->Caption(), it->SubItems()->Get(0)});
  }
  return rows;
}

// Sends no command: the text is whatever the list holds at the time. Unlike SaveBin it shows no
// box when writing fails, so the caller has to.
bool TIdTablePage::SaveListViewString(const std::string& path) {
  const std::string text = RowsText(ListRows());
  return WriteBinaryFile(path, text.data(), uint32_t(text.size())) == 1;
}

// Reads the data from the drive again and writes the bytes as received, without using what the
// page shows. Failed reads and a failed write are reported here, so the caller just stops on
// false.
bool TIdTablePage::SaveBin(QN4817LV* dev, int kind, const std::string& path) {
  std::vector<uint8_t> d;
  switch (kind) {
    case idview::kIdentifyController:
    case idview::kIdentifyNamespace:
      if (!ReadIdentify(dev, kind == idview::kIdentifyController, d)) return false;
      break;
    case idview::kSmart:
      if (!ReadLogPage(dev, true, d, "Read Smart command fail!")) return false;
      break;
    case idview::kC6Page:
      if (!ReadLogPage(dev, false, d, "Read Page C6 command fail!")) return false;
      break;
    case idview::kEraseCount: {
      // The same mode check as in the view. It comes before the file is written, so a drive in
      // another mode leaves no file behind.
      if (!InIspMode(dev)) return false;
      // The whole reply the view shows: 4096 entries of two bytes.
      d.assign(kEraseCountBytes, 0);
      if (dev->ReadGlobalEraseCount(d.data(), kEraseCountBytes) != 0) {
        CommandErrorBox("Read Erase Count command fail!");
        return false;
      }
      break;
    }
    // The MP-info view has no entry in kSaveKinds and ends here if passed in.
    default: return false;
  }
  if (WriteBinaryFile(path, d.data(), uint32_t(d.size())) == 1) return true;
  SaveFailBox();
  return false;
}

void TIdTablePage::Button_SaveFileClick(TObject*) {
  if (ComboBox_DiskIndex->Items()->Count() == 0 || Refused("The ID Table save")) return;
  QN4817LV* dev = ChosenDrive();
  if (!dev) return;
  char serial[21] = {};
  dev->GetSerialNumber(serial, sizeof serial);
  const std::string sn(serial, ::strnlen(serial, 20));
  const bool text = RadioButton_TextFile->Checked();
  SaveDialog_IDTable->SetDefaultExt(text ? "txt" : "bin");
  const TCheckBox* boxes[] = {CheckBox_IdentifyController, CheckBox_IdentifyNamespace, CheckBox_GetSamrt,
                              CheckBox_GetEraseCnt};
  SaveKind kind = kSaveKinds[4];
  for (size_t i = 0; i < 4; ++i)
    if (boxes[i]->Checked()) {
      kind = kSaveKinds[i];
      break;
    }
  // The serial number comes from the drive: the proposed name stays a name.
  SaveDialog_IDTable->SetFileName(SafeFileNamePart(sn + kind.suffix).value_or(kind.suffix + 1));
  if (!SaveDialog_IDTable->Execute()) return;
  const std::string path = SaveDialog_IDTable->FileName();
  if (text) {
    // A view whose command failed leaves the previous view's rows: nothing of it is saved.
    if (!ShowView(kind.view)) return;
    if (!SaveListViewString(path)) {
      SaveFailBox();
      return;
    }
  } else if (!SaveBin(dev, kind.view, path)) {
    return;
  }
  StandardBox("Save File Success", "Success", MB_OK);
}
