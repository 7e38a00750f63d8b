#include "station/BarcodeVekForm.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/SystemIni.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "platform/ui/ControlFactory.h"

TFM_BarcodeVek* FM_BarcodeVek = nullptr;

namespace {

// The same bits serve columns_ and entered_, so a port is complete when the two are equal: with SN
// and PPID configured, both read 1 | 4 = 5.
constexpr uint8_t kSnColumn = 1, kPsidColumn = 2, kPpidColumn = 4;

void AddColumn(TListView* list, const char* caption, int width) {
  TListColumn* c = list->Columns()->Add();
  c->SetCaption(caption);
  c->SetWidth(width);
}

// Copies at most rowSize - 1 bytes, 20 for a 21-byte row, and writes no terminator. The row must
// be zeroed beforehand, as FormShow does, or bytes of an older, longer text would remain behind a
// shorter one.
void CopyCell(char* row, size_t rowSize, const std::string& text) {
  std::memcpy(row, text.data(), std::min(text.size(), rowSize - 1));
}

}  // namespace

TFM_BarcodeVek::TFM_BarcodeVek(TComponent* owner) : TForm(owner) {
  SetName("FM_BarcodeVek");
  SetCaption("Barcode Vek");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetPosition(poMainFormCenter);
  SetWidth(640);
  SetHeight(520);

  LB_SN = MakeLabel(this, this, "LB_SN", "SN :", 12, 18);
  LB_SN->Font()->SetStyle(fsBold);
  EDT_BarcodeInput = Named(new TEdit(this, this), "EDT_BarcodeInput");
  EDT_BarcodeInput->SetBounds(62, 14, 220, 24);
  EDT_BarcodeInput->SetMaxLength(20);
  EDT_BarcodeInput->OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { EDT_BarcodeInputKeyDown(s, k, sh); };
  EDT_BarcodeInput->OnChange = Handler(this, &TFM_BarcodeVek::EDT_BarcodeInputChange);
  LB_BarcodeInputLen = MakeLabel(this, this, "LB_BarcodeInputLen", "0", 290, 18);
  CMB_ChangeOption = Named(new TComboBox(this, this), "CMB_ChangeOption");
  CMB_ChangeOption->SetStyle(csDropDownList);
  CMB_ChangeOption->OnChange = Handler(this, &TFM_BarcodeVek::CMB_ChangeOptionChange);
  LV_Barcode = Named(new TListView(this, this), "LV_Barcode");
  LV_Barcode->SetViewStyle(vsReport);
  LV_Barcode->SetGridLines(true);
  LV_Barcode->SetRowSelect(true);
  LV_Barcode->SetReadOnly(true);
  BTN_OK = MakeButton(this, this, "BTN_OK", "OK", 0, 0, 90, 30);
  BTN_OK->OnClick = Handler(this, &TFM_BarcodeVek::BTN_OKClick);
  BTN_OK->SetDefault(true);
  BTN_Reset = MakeButton(this, this, "BTN_Reset", "Reset", 0, 0, 90, 30);
  BTN_Reset->OnClick = Handler(this, &TFM_BarcodeVek::BTN_ResetClick);

  // The columns and the first option from the two options, once.
  AddColumn(LV_Barcode, "Port Number", 90);
  AddColumn(LV_Barcode, "Serial Number", 180);
  firstOption_ = "Input [SN]";
  if (SystemIni.ShowSupportPSID) {
    columns_ |= kPsidColumn;
    AddColumn(LV_Barcode, "PSID", 255);
    firstOption_ += "/[PSID]";
  }
  if (SystemIni.EnablePPID) {
    columns_ |= kPpidColumn;
    AddColumn(LV_Barcode, "PPID", 255);
    firstOption_ += "/[PPID]";
  }
  if ((columns_ & kPsidColumn) && (columns_ & kPpidColumn)) SetWidth(800);
  const int listWidth = Width() - 28;
  LV_Barcode->SetBounds(8, 48, listWidth, 380);
  BTN_OK->SetBounds(listWidth - 93, 436, 90, 30);
  BTN_Reset->SetBounds(BTN_OK->Left() - 108, 436, 90, 30);
  CMB_ChangeOption->SetBounds(listWidth - 289, 14, 200, 24);

  OnShow = Handler(this, &TFM_BarcodeVek::FormShow);
}

int TFM_BarcodeVek::PsidCell() const { return 1; }
// Sub-items do not count the port caption, so SN is cell 0. PPID is cell 2 behind a PSID column
// and moves up to cell 1 without one.
int TFM_BarcodeVek::PpidCell() const { return (columns_ & kPsidColumn) ? 2 : 1; }

void TFM_BarcodeVek::SetEntry(const char* label, int maxLength) {
  LB_SN->SetCaption(label);
  EDT_BarcodeInput->SetMaxLength(maxLength);
}

// Starting from -1 finds the first selected port. With mask 0b101, port 0 leads to 2, and port 2
// leads to 12.
int TFM_BarcodeVek::NextSelectedPort(int port) {
  for (int i = port + 1; i < 12; ++i)
    if ((SelectedPortMask >> i) & 1u) return i;
  return 12;
}

void TFM_BarcodeVek::FormShow(TObject*) {
  std::memset(sn_, 0, sizeof sn_);
  std::memset(psid_, 0, sizeof psid_);
  std::memset(ppid_, 0, sizeof ppid_);
  EDT_BarcodeInput->SetText("");
  SetEntry("SN:", 20);
  CMB_ChangeOption->Items()->Clear();
  CMB_ChangeOption->Items()->Add(firstOption_);
  if (const int first = NextSelectedPort(-1); first < 12) currentPort_ = first;
  TListItems* rows = LV_Barcode->Items();
  rows->Clear();
  const int cells = LV_Barcode->Columns()->Count() - 1;
  // Unselected ports get a blank row too, so that the row index equals the port index wherever
  // rows are read or written.
  for (int i = 0; i < 12; ++i) {
    TListItem* row = rows->Add();
    row->SetCaption(" ");
    for (int c = 0; c < cells; ++c) row->SubItems()->Add("");
    if ((SelectedPortMask >> i) & 1u) {
      const std::string caption = "Port" + std::to_string(i + 1);
      row->SetCaption(caption);
      CMB_ChangeOption->Items()->Add("Update SN " + caption);
    }
  }
  CMB_ChangeOption->SetItemIndex(0);
  BTN_OK->SetEnabled(false);
  EDT_BarcodeInput->SetFocus();
}

void TFM_BarcodeVek::UpdateStringToListView() {
  const std::string text = EDT_BarcodeInput->Text();
  if (text.find_first_not_of(' ') == std::string::npos) {
    ShowErrorBoxWithOwner(this, "Please Input Value, It Cannot be Empty!!");
    EDT_BarcodeInput->SetText("");
    return;
  }
  // Item 0 is the run through all ports; item k above 0 means the k-th selected port, since
  // FormShow adds those items in port order. With mask 0b1010, item 2 counts port 1 as first and
  // port 3 as second, so currentPort_ becomes 3.
  const int k = CMB_ChangeOption->ItemIndex();
  if (k > 0) {
    int nth = 0;
    for (int i = 0; i < 12; ++i)
      if (((SelectedPortMask >> i) & 1u) && ++nth == k) currentPort_ = i;
  } else if (currentPort_ > 11) {
    // Every selected port is already entered, so a further scan is dropped.
    EDT_BarcodeInput->SetText("");
    return;
  }
  BTN_OK->SetEnabled(false);
  TStrings* cells = LV_Barcode->Items()->Item(currentPort_)->SubItems();
  // The label's caption is the state that says which column the text belongs to. It must match the
  // strings given to SetEntry exactly; a caption that is neither "SN:" nor "PSID:" is taken as
  // PPID.
  const std::string label = LB_SN->Caption();
  if (label == "SN:") {
    cells->Put(0, text);
    if (columns_ & kPsidColumn) SetEntry("PSID:", 32);
    else if (columns_ & kPpidColumn) SetEntry("PPID:", 32);
    entered_ |= kSnColumn;
  } else if (label == "PSID:") {
    cells->Put(PsidCell(), text);
    if (columns_ & kPpidColumn) SetEntry("PPID:", 32);
    else SetEntry("SN:", 20);
    entered_ |= kPsidColumn;
  } else {
    cells->Put(PpidCell(), text);
    SetEntry("SN:", 20);
    entered_ |= kPpidColumn;
  }
  // All columns of this port are filled. The run through all ports goes on to the next selected
  // one, while an update of a single port goes straight to 12, which enables OK.
  if (entered_ == columns_) {
    currentPort_ = k > 0 ? 12 : NextSelectedPort(currentPort_);
    if (currentPort_ > 11) BTN_OK->SetEnabled(true);
    entered_ = 0;
  }
  EDT_BarcodeInput->SetText("");
}

void TFM_BarcodeVek::EDT_BarcodeInputKeyDown(TObject*, uint16_t& key, TShiftState) {
  // After a Return has been taken, the next key only clears the latch, so a second Return right
  // behind it is ignored. The characters of the next scan clear it before that scan's own Return
  // arrives.
  if (key == VK_RETURN && !latch_) {
    UpdateStringToListView();
    latch_ = true;
  } else {
    latch_ = false;
  }
  LB_BarcodeInputLen->SetCaption(std::to_string(EDT_BarcodeInput->Text().size()));
}

void TFM_BarcodeVek::EDT_BarcodeInputChange(TObject*) {
  LB_BarcodeInputLen->SetCaption(std::to_string(EDT_BarcodeInput->Text().size()));
}

void TFM_BarcodeVek::CMB_ChangeOptionChange(TObject*) {
  EDT_BarcodeInput->SetText("");
  SetEntry("SN:", 20);
  // Reset together with the label: a half-entered port starts over at its serial number.
  entered_ = 0;
  EDT_BarcodeInput->SetFocus();
}

void TFM_BarcodeVek::BTN_ResetClick(TObject* sender) {
  currentPort_ = 0;
  latch_ = false;
  FormShow(sender);
}

void TFM_BarcodeVek::BTN_OKClick(TObject*) {
  // The dialog closes either way; the tables are filled only when the entry is complete.
  // Unselected ports have empty cells, so their rows stay zero.
  ready_ = currentPort_ >= 12;
  if (ready_) {
    for (int i = 0; i < 12; ++i) {
      TStrings* cells = LV_Barcode->Items()->Item(i)->SubItems();
      CopyCell(sn_[i], sizeof sn_[i], cells->Get(0));
      if (columns_ & kPpidColumn) CopyCell(ppid_[i], sizeof ppid_[i], cells->Get(PpidCell()));
      if (columns_ & kPsidColumn) CopyCell(psid_[i], sizeof psid_[i], cells->Get(PsidCell()));
    }
  }
  Close();
}

// A null buffer also returns the needed size, 12 * 21 = 252, so a caller can ask for the size
// first. The tables are copied whole, including the zero rows of unselected ports.
int TFM_BarcodeVek::GotBarcodeSN(void* buffer, int size) const {
  if (size < kBarcodeVekSnTableSize || !buffer) return kBarcodeVekSnTableSize;
  std::memcpy(buffer, sn_, kBarcodeVekSnTableSize);
  return 0;
}

int TFM_BarcodeVek::GotBarcodePSID(void* buffer, int size) const {
  if (size < kBarcodeVekIdTableSize || !buffer) return kBarcodeVekIdTableSize;
  std::memcpy(buffer, psid_, kBarcodeVekIdTableSize);
  return 0;
}

int TFM_BarcodeVek::GotBarcodePPID(void* buffer, int size) const {
  if (size < kBarcodeVekIdTableSize || !buffer) return kBarcodeVekIdTableSize;
  std::memcpy(buffer, ppid_, kBarcodeVekIdTableSize);
  return 0;
}

void CreateBarcodeVekDialog(TApplication& app) {
  if (!FM_BarcodeVek) FM_BarcodeVek = new TFM_BarcodeVek(&app);
}
