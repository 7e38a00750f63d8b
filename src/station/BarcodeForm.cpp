#include "station/BarcodeForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "fixture/Slotwatch.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/ui/ControlFactory.h"
#include "station/StationHost.h"

TFM_Barcode* FM_Barcode = nullptr;

namespace {

constexpr int kNarrowWidth = 660;
constexpr int kWideWidth = 830;
constexpr int kPsidLength = 32;

// True for an empty text as well, since all_of holds for an empty range.
bool AllBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

TListColumn* AddColumn(TListView* list, const char* caption, int width) {
  TListColumn* c = list->Columns()->Add();
  c->SetCaption(caption);
  c->SetWidth(width);
  return c;
}

}  // namespace

TFM_Barcode::TFM_Barcode(TComponent* owner) : TForm(owner) {
  SetName("FM_Barcode");
  SetCaption("Barcode");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetPosition(poMainFormCenter);
  SetWidth(kNarrowWidth);
  SetHeight(470);

  Label_SN = MakeLabel(this, this, "Label_SN", "SN:", 12, 18);
  Label_SN->Font()->SetStyle(fsBold);
  Edit_BarcodeInput = Named(new TEdit(this, this), "Edit_BarcodeInput");
  Edit_BarcodeInput->SetBounds(62, 14, 300, 24);
  Edit_BarcodeInput->OnKeyUp = [this](TObject* s, uint16_t& k, TShiftState sh) { Edit_BarcodeInputKeyUp(s, k, sh); };
  Edit_BarcodeInput->OnChange = Handler(this, &TFM_Barcode::Edit_BarcodeInputChange);
  LB_BarcodeInputLen = MakeLabel(this, this, "LB_BarcodeInputLen", "0", 370, 18);
  ComboBox_ChangeOption = Named(new TComboBox(this, this), "ComboBox_ChangeOption");
  ComboBox_ChangeOption->SetStyle(csDropDownList);
  ListView_Barcode = Named(new TListView(this, this), "ListView_Barcode");
  ListView_Barcode->SetViewStyle(vsReport);
  ListView_Barcode->SetGridLines(true);
  ListView_Barcode->SetRowSelect(true);
  ListView_Barcode->SetReadOnly(true);
  AddColumn(ListView_Barcode, "Port Number", 90);
  AddColumn(ListView_Barcode, "Serial Number", 180);
  Button_InputFinish = MakeButton(this, this, "Button_InputFinish", "Finish", 0, 0, 90, 30);
  Button_InputFinish->OnClick = Handler(this, &TFM_Barcode::Button_InputFinishClick);
  Button_Cancel = MakeButton(this, this, "Button_Cancel", "Cancel", 0, 0, 90, 30);
  Button_Cancel->OnClick = Handler(this, &TFM_Barcode::Button_CancelClick);
  Button_Cancel->SetCancel(true);
  // The log-path controls of the design take no part.
  Label_SaveLogPath = MakeLabel(this, this, "Label_SaveLogPath", "Log Path:", 12, 400);
  Edit_BarcodeLogPath = Named(new TEdit(this, this), "Edit_BarcodeLogPath");
  Button_SelectLogPath = MakeButton(this, this, "Button_SelectLogPath", "...", 0, 0, 30, 24);
  for (TControl* c : std::initializer_list<TControl*>{Label_SaveLogPath, Edit_BarcodeLogPath, Button_SelectLogPath})
    c->SetVisible(false);
  PlaceControls(kNarrowWidth);

  OnShow = Handler(this, &TFM_Barcode::FormShow);
}

// At width 660 the list is 632 wide and ends at 640; the option box starts at 382 and is 258 wide,
// so both share that right edge.
void TFM_Barcode::PlaceControls(int width) {
  SetWidth(width);
  const int listWidth = width - 28;
  ComboBox_ChangeOption->SetBounds(listWidth - 250, 14, 258, 24);
  ListView_Barcode->SetBounds(8, 48, listWidth, 330);
  Button_InputFinish->SetBounds(listWidth - 190, 390, 90, 30);
  Button_Cancel->SetBounds(listWidth - 90, 390, 90, 30);
}

int TFM_Barcode::ExtraColumns() const {
  return ((columnState_ & kBarcodePpidColumn) ? 1 : 0) + ((columnState_ & kBarcodePsidColumn) ? 1 : 0);
}

void TFM_Barcode::FormShow(TObject*) {
  ListView_Barcode->Items()->Clear();
  enterLatch_ = false;
  currentColumn_ = 0;
  Label_SN->SetCaption("SN:");
  OptionInit();
}

void TFM_Barcode::OptionInit() {
  const SYSTEM_INI& s = SystemIni;
  // 1. Never prepared (or the security choice changed): only the first two columns stay.
  if (columnState_ == 0) {
    TListColumns* cols = ListView_Barcode->Columns();
    cols->Clear();
    AddColumn(ListView_Barcode, "Port Number", 90);
    AddColumn(ListView_Barcode, "Serial Number", 180);
  }
  // 2.
  nextRow_ = 0;
  result_ = 0;
  std::memset(sn_, ' ', sizeof sn_);
  std::memset(ppid_, ' ', sizeof ppid_);
  Edit_BarcodeInput->SetText("");
  Edit_BarcodeInput->SetMaxLength(0);
  Edit_BarcodeInput->SetFocus();
  PlaceControls(kNarrowWidth);
  columnState_ |= kBarcodeColumnsPrepared;

  // 3. The entry options; the extra columns once. The first option names a column only in
  // the showing that adds it.
  ComboBox_ChangeOption->Items()->Clear();
  std::string first = "Input [Serial Number]";
  if (s.EnablePPID && !(columnState_ & kBarcodePpidColumn)) {
    first += "/[PPID]";
    AddColumn(ListView_Barcode, "PPID", 255);
    columnState_ |= kBarcodePpidColumn;
  }
  const int security = host_ ? host_->OemSecurityIndex() : 0;
  if (s.ShowSupportPSID && security > 0 && !(columnState_ & kBarcodePsidColumn)) {
    first += "/[PSID]";
    AddColumn(ListView_Barcode, "PSID", 255);
    columnState_ |= kBarcodePsidColumn;
  }
  ComboBox_ChangeOption->Items()->Add(first);
  if ((columnState_ & kBarcodePpidColumn) && (columnState_ & kBarcodePsidColumn)) PlaceControls(kWideWidth);

  // 4. The ports listed: every port of the mask, on the USB-bridge tester only those with
  // a capacity.
  std::vector<int> listed;
  for (int i = 0; i < 12; ++i) {
    if (!((portMask_ >> i) & 1u)) continue;
    if (UsbBridgeTesterMode) {
      QN4817LV* dev = PortSlotTable[i].device;
      if (!dev || dev->GetCapacity() * 512ull == 0) continue;
    }
    listed.push_back(i);
    ComboBox_ChangeOption->Items()->Add("Update Port " + std::to_string(i));
  }
  ComboBox_ChangeOption->SetItemIndex(0);

  // 5. One row per listed port, its cells empty.
  const int twelve = FixtureKind(0) == 12;
  for (int port : listed) {
    TListItem* row = ListView_Barcode->Items()->Add();
    row->SetCaption("Port " + std::to_string(twelve ? port + 1 : port));
    for (int k = 0; k <= ExtraColumns(); ++k) row->SubItems()->Add("");
  }
  // 6.
  currentColumn_ = 0;
  FollowCurrentColumn();
}

void TFM_Barcode::Edit_BarcodeInputKeyUp(TObject*, uint16_t& key, TShiftState) {
  // The latch lets one Enter release through and swallows one that comes straight after it, such
  // as the release of the Enter that dismissed a message box. The swallowed release, or one of
  // another key, opens the latch again.
  if (key == VK_RETURN && !enterLatch_) {
    UpdateStringToListView();
    enterLatch_ = true;
  } else {
    enterLatch_ = false;
  }
  LB_BarcodeInputLen->SetCaption(std::to_string(Edit_BarcodeInput->Text().size()));
}

void TFM_Barcode::Edit_BarcodeInputChange(TObject*) {
  LB_BarcodeInputLen->SetCaption(std::to_string(Edit_BarcodeInput->Text().size()));
}

// The refused text is removed so that the next scan does not get appended to it; the cursor stays
// where it was.
void TFM_Barcode::Refuse(const char* text) {
  ShowErrorBox(text);
  Edit_BarcodeInput->SetText("");
}

// Sets the label and length limit for the cell at the cursor. The label is more than display:
// UpdateStringToListView picks its checks by how the label starts, so this must run after each
// cursor move.
void TFM_Barcode::FollowCurrentColumn() {
  const bool ppidColumn = (columnState_ & kBarcodePpidColumn) != 0;
  if (currentColumn_ == 0) {
    Label_SN->SetCaption("SN:");
    Edit_BarcodeInput->SetMaxLength(0);
  } else if (currentColumn_ == 1 && ppidColumn) {
    Label_SN->SetCaption("PPID:");
    Edit_BarcodeInput->SetMaxLength(0);
  } else {
    // Reached by column 2 when both extra columns exist, and by column 1 when there is a PSID
    // column but no PPID column.
    Label_SN->SetCaption("PSID:");
    Edit_BarcodeInput->SetMaxLength(kPsidLength);
  }
}

void TFM_Barcode::UpdateStringToListView() {
  const std::string text = Edit_BarcodeInput->Text();
  const std::string label = Label_SN->Caption();
  // 1., 2.
  if (text.empty() || AllBlank(text)) return Refuse("Please Input Value, It Cannot be Empty!!");
  if (StartsWith(label, "SN") && text.size() > 20) return Refuse("SN Length can't over 20");
  if (StartsWith(label, "PPID") && int(text.size()) != SystemIni.SizeOfPPID) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "PPID length should be %d", SystemIni.SizeOfPPID);
    return Refuse(msg);
  }
  // 3. 0: the next row in order; k > 0: row k - 1.
  const int k = ComboBox_ChangeOption->ItemIndex();
  TListItems* rows = ListView_Barcode->Items();
  const int cell = currentColumn_;  // sub-item 0 the serial number, then PPID and/or PSID
  // 4. A value is in one row only; a PPID is never a serial number.
  for (int r = 0; r < rows->Count(); ++r) {
    TListItem* row = rows->Item(r);
    // With a port chosen, its own row is left out, so entering the same value again for that port
    // is accepted: k = 3 skips row 2. In sequential entry all rows are compared.
    if (row->SubItems()->Get(cell) == text && (k <= 0 || r != k - 1)) {
      if (StartsWith(label, "SN")) return Refuse("Input SN was Already in List!!");
      if (StartsWith(label, "PPID")) return Refuse("Input PPID was Already in List!!");
      return Refuse("Input PSID was Already in List!!");
    }
    if (StartsWith(label, "PPID") && row->SubItems()->Get(0) == text)
      return Refuse("Input PPID and SN can't be same value!");
  }
  // 5.
  if (k > 0) {
    if (k - 1 < rows->Count()) rows->Item(k - 1)->SubItems()->Put(cell, text);
  } else if (nextRow_ < rows->Count()) {
    rows->Item(nextRow_)->SubItems()->Put(cell, text);
  } else {
    // Refused like the others: the next scan must not land behind this one in the edit.
    ShowWarningBox("Input SN is Over Port Number");
    Edit_BarcodeInput->SetText("");
    return;
  }
  // 6.
  if (ExtraColumns() == 0) {
    // Without extra columns one value completes a row.
    nextRow_ += 1;
  } else if (++currentColumn_ >= 1 + ExtraColumns()) {
    // With both extra columns the cursor runs 0, 1, 2 on the same row; the third value raises it
    // to 3, which completes the row and starts the next at its serial number.
    nextRow_ += 1;
    currentColumn_ = 0;
  }
  FollowCurrentColumn();
  // 7.
  Edit_BarcodeInput->SetText("");
}

void TFM_Barcode::Button_InputFinishClick(TObject*) {
  const bool ppidColumn = (columnState_ & kBarcodePpidColumn) != 0;
  const bool psidColumn = (columnState_ & kBarcodePsidColumn) != 0;
  // The PSID follows the PPID when there is one, and otherwise takes its place.
  const int psidCell = ppidColumn ? 2 : 1;
  TListItems* rows = ListView_Barcode->Items();
  // All rows are checked before the copying starts, so a refusal leaves the buffers unchanged and
  // the dialog open.
  for (int r = 0; r < rows->Count(); ++r) {
    TStrings* cells = rows->Item(r)->SubItems();
    const char* refusal = nullptr;
    if (cells->Get(0).empty()) refusal = "Please Check Whether Inputted SN!!";
    else if (ppidColumn && cells->Get(1).empty()) refusal = "Please Check Whether Inputted PPID!!";
    else if (psidColumn && cells->Get(psidCell).empty()) refusal = "Please Check Whether Inputted PSID!!";
    else if (psidColumn && int(cells->Get(psidCell).size()) < kPsidLength) refusal = "Please Check PSID Length!!";
    if (refusal) {
      ShowErrorBox(refusal);
      Edit_BarcodeInput->SetFocus();
      return;
    }
  }
  for (int r = 0; r < rows->Count(); ++r) {
    TListItem* row = rows->Item(r);
    const int port = PortIndexFromText(row->Caption(), FixtureKind(0));
    // The index comes from parsed text, so a value outside the twelve ports is skipped before it
    // can address the buffers.
    if (port < 0 || port >= 12) continue;
    // The serial number over the blanks: at the start, or ending at the configured length.
    const std::string sn = row->SubItems()->Get(0).substr(0, 20);
    size_t at = 0;
    if (SystemIni.BarcodeSNRightJustify) {
      const size_t end = size_t(std::clamp<int32_t>(TestProcedure.SnLength, 0, 20));
      // With a configured length of 12 and a number of 8 characters, at is 4: positions 4 to 11
      // hold the number and blanks stay before it. A number longer than the configured length
      // starts at 0.
      at = end > sn.size() ? end - sn.size() : 0;
    }
    std::memcpy(sn_[port] + at, sn.data(), std::min(sn.size(), 20 - at));
    sn_[port][20] = 0;
    if (ppidColumn) {
      const std::string ppid = row->SubItems()->Get(1).substr(0, 32);
      // A PPID shorter than 32 characters keeps the blanks from OptionInit behind it.
      std::memcpy(ppid_[port], ppid.data(), ppid.size());
      ppid_[port][32] = 0;
    }
    if (psidColumn) {
      const std::string psid = row->SubItems()->Get(psidCell).substr(0, 32);
      std::memcpy(psid_[port], psid.data(), psid.size());
      psid_[port][32] = 0;
      if (host_) host_->TickPsidSet();
    }
  }
  currentColumn_ = 0;
  Label_SN->SetCaption("SN:");
  // Set only after the rows are copied, so a caller that sees 1 finds the buffers filled.
  result_ = 1;
  Close();
}

void TFM_Barcode::Button_CancelClick(TObject*) {
  result_ = 0;
  currentColumn_ = 0;
  Label_SN->SetCaption("SN:");
  Close();
}

// The table must have twelve rows. Only 20 characters are copied to each, so the last byte of a
// row keeps the caller's value and the caller has to supply the terminator.
void TFM_Barcode::GetSerialNumbers(char (*table)[21]) const {
  for (int i = 0; i < 12; ++i) std::memcpy(table[i], sn_[i], 20);
}

// As with the serial numbers, the 33rd byte of each row is left to the caller; a port without a
// row yields 32 blanks.
void TFM_Barcode::GetPpids(char (*table)[33]) const {
  for (int i = 0; i < 12; ++i) std::memcpy(table[i], ppid_[i], 32);
}

void TFM_Barcode::GetPsids(char (*table)[33]) const {
  for (int i = 0; i < 12; ++i) std::memcpy(table[i], psid_[i], 32);
}

void CreateBarcodeDialog(TApplication& app) {
  // Keeps a dialog that BarcodeDialog has already made, so its column state and results are not
  // lost.
  if (!FM_Barcode) FM_Barcode = new TFM_Barcode(&app);
}

TFM_Barcode& BarcodeDialog() {
  if (!FM_Barcode) FM_Barcode = new TFM_Barcode(Application);
  return *FM_Barcode;
}
