/*
 * Runs the panel in which the PSID and MSID are entered, and stores them in the global
 * TestProcedure and the chosen configuration's ini file. Opening the panel remembers the current
 * entries and disables the form behind it. OK checks the lengths, closes the panel and saves,
 * while the X button puts the remembered entries back and saves nothing. Both ways of closing
 * enable the form again.
 */
#include "firmware/PsidSettings.h"

#include <cstdio>

#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/MsgBox.h"
#include "platform/os/IniFile.h"

namespace {

constexpr char kSection[] = "PSID";
// Where "PSID set" places the panel in the main window's client area.
constexpr int kPanelLeft = 404;
constexpr int kPanelTop = 304;
// Closed: off to the side of the window.
constexpr int kHiddenLeft = -1000;

}  // namespace

// An empty result means both lengths are right. With both wrong, the two sentences are joined by "
// and " and a line break. The 32 and 16 in the texts are written out, so they must be changed
// together with kPsidTextLength and kMsidTextLength.
std::string PsidLengthMessage(const std::string& psid, const std::string& msid) {
  std::string message;
  if (psid.size() != kPsidTextLength) message = "PSID have to be 32 characters";
  if (msid.size() != kMsidTextLength) {
    if (!message.empty()) message += " and \n\r";
    message += "MSID have to be 16 characters";
  }
  return message;
}

// Stores what it is given without checking lengths; the OK handler does that before. False means
// that the file was not written and an error box has been shown.
bool SavePsidSettings(const std::string& configName, bool psidCheck, const std::string& psid,
                      const std::string& msid, bool psidFromFile) {
  // The settings in memory change first, so the running program uses the new values even when the
  // file cannot be written.
  TestProcedure.PSIDCheck = psidCheck ? 1 : 0;
  TestProcedure.PSIDInfo = psid;
  TestProcedure.MSIDInfo = msid;
  TestProcedure.PSIDFromFile = psidFromFile ? 1 : 0;
  const std::string path = ConfigFilePath(configName);
  if (path.empty()) {
    const std::string text = "Unable to write to Config\\" + configName + ".ini";
    ShowErrorBox(text.c_str());
    return false;
  }
  plat::IniFile ini(path);
  // The four values are collected and written by one commit, whose result is the only one looked
  // at for a failed write.
  ini.BeginBatch();
  ini.WriteBool(kSection, "PSIDCheck", psidCheck);
  ini.WriteString(kSection, "PSIDInfo", psid);
  ini.WriteString(kSection, "MSIDInfo", msid);
  ini.WriteBool(kSection, "PSIDFromFile", psidFromFile);
  if (ini.CommitBatch()) return true;
  const std::string text = "Unable to write to " + path;
  ShowErrorBox(text.c_str());
  return false;
}

PsidSetPanel::PsidSetPanel(TComponent* owner, TWinControl* parent, TWinControl* formBase) : formBase_(formBase) {
  PL_PsidSet = new TPanel(owner, parent);
  PL_PsidSet->SetName("PL_PsidSet");
  PL_PsidSet->SetCaption("");
  // Closed means both invisible and moved off to the left; opening has to undo both.
  PL_PsidSet->SetBounds(kHiddenLeft, kPanelTop, 377, 153);
  PL_PsidSet->SetVisible(false);

  PL_PsidSetTitle = new TPanel(owner, PL_PsidSet);
  PL_PsidSetTitle->SetName("PL_PsidSetTitle");
  PL_PsidSetTitle->SetCaption("PSID  Set");
  PL_PsidSetTitle->SetAlign(alTop);
  PL_PsidSetTitle->SetHeight(25);
  PL_PsidSetTitle->SetColor(clActiveCaption);
  PL_PsidSetTitle->Font()->SetColor(clWhite);
  PL_PsidSetTitle->Font()->SetStyle(fsBold);

  BTN_PsidSetClose = new TButton(owner, PL_PsidSetTitle);
  BTN_PsidSetClose->SetName("BTN_PsidSetClose");
  BTN_PsidSetClose->SetCaption("X");
  BTN_PsidSetClose->SetBounds(350, 2, 21, 21);
  BTN_PsidSetClose->SetParentFont(false);  // not the title's white
  BTN_PsidSetClose->Font()->SetColor(clBlack);

  CB_PsidSet = new TCheckBox(owner, PL_PsidSet);
  CB_PsidSet->SetName("CB_PsidSet");
  CB_PsidSet->SetCaption("PSID enable");
  CB_PsidSet->SetBounds(12, 34, 120, 17);
  CB_PsidFromFile = new TCheckBox(owner, PL_PsidSet);
  CB_PsidFromFile->SetName("CB_PsidFromFile");
  CB_PsidFromFile->SetCaption("Load PSID from file");
  CB_PsidFromFile->SetBounds(160, 34, 160, 17);
  CB_PsidFromFile->SetVisible(false);  // shown with EnableLoadPSID

  LB_PsidSet = new TLabel(owner, PL_PsidSet);
  LB_PsidSet->SetName("LB_PsidSet");
  LB_PsidSet->SetCaption("PSID");
  LB_PsidSet->SetLeft(12);
  LB_PsidSet->SetTop(66);
  EDT_PsidSet = new TEdit(owner, PL_PsidSet);
  EDT_PsidSet->SetName("EDT_PsidSet");
  EDT_PsidSet->SetBounds(52, 62, 274, 21);
  // Limits typing to the full length, which leaves text that is too short for the OK button to
  // catch.
  EDT_PsidSet->SetMaxLength(static_cast<int>(kPsidTextLength));
  // The PSID shows as asterisks, so the counter beside the field is the user's way to see how much
  // was typed. The MSID stays readable.
  EDT_PsidSet->SetPasswordChar('*');
  LB_PsidSet2 = new TLabel(owner, PL_PsidSet);
  LB_PsidSet2->SetName("LB_PsidSet2");
  LB_PsidSet2->SetCaption("(32)");
  LB_PsidSet2->SetLeft(334);
  LB_PsidSet2->SetTop(66);

  LB_MsidSet = new TLabel(owner, PL_PsidSet);
  LB_MsidSet->SetName("LB_MsidSet");
  LB_MsidSet->SetCaption("MSID");
  LB_MsidSet->SetLeft(12);
  LB_MsidSet->SetTop(94);
  EDT_MsidSet = new TEdit(owner, PL_PsidSet);
  EDT_MsidSet->SetName("EDT_MsidSet");
  EDT_MsidSet->SetBounds(52, 90, 274, 21);
  EDT_MsidSet->SetMaxLength(static_cast<int>(kMsidTextLength));
  LB_MsidSet2 = new TLabel(owner, PL_PsidSet);
  LB_MsidSet2->SetName("LB_MsidSet2");
  LB_MsidSet2->SetCaption("(16)");
  LB_MsidSet2->SetLeft(334);
  LB_MsidSet2->SetTop(94);

  BTN_PsidSet = new TButton(owner, PL_PsidSet);
  BTN_PsidSet->SetName("BTN_PsidSet");
  BTN_PsidSet->SetCaption("OK");
  BTN_PsidSet->SetBounds(296, 120, 75, 25);

  // Connected last, when all the controls exist, because the handlers reach across several of
  // them.
  CB_PsidSet->OnClick = Handler(this, &PsidSetPanel::CB_PsidSetClick);
  EDT_PsidSet->OnChange = Handler(this, &PsidSetPanel::EDT_PsidSetChange);
  EDT_MsidSet->OnChange = Handler(this, &PsidSetPanel::EDT_MsidSetChange);
  BTN_PsidSet->OnClick = Handler(this, &PsidSetPanel::BTN_PsidSetClick);
  BTN_PsidSetClose->OnClick = Handler(this, &PsidSetPanel::BTN_PsidSetCloseClick);
}

// Entry 0 and no selection (-1) both disable the button; entries from 1 up enable it. The barcode
// callback is optional and runs on each change, whatever was chosen.
void PsidSetPanel::ComboBox_OEMSecurityChange(TComboBox* security, TButton* setPsid) {
  if (setPsid && security) setPsid->SetEnabled(security->ItemIndex() > 0);
  if (ClearBarcodeColumnState) ClearBarcodeColumnState();
}

void PsidSetPanel::BTN_SetPSIDClick(TObject* sender) {
  PL_PsidSet->SetLeft(kPanelLeft);
  PL_PsidSet->SetTop(kPanelTop);
  // The handlers are called directly, so that the enabled fields and the counters match entries
  // that were set while the panel was closed. They ignore `sender`.
  CB_PsidSetClick(sender);
  EDT_PsidSetChange(sender);
  EDT_MsidSetChange(sender);
  // Remembered before the panel is shown, for BTN_PsidSetCloseClick to restore. Taken any later,
  // it could already contain the user's edits.
  savedCheck_ = CB_PsidSet->Checked();
  savedPsid_ = EDT_PsidSet->Text();
  savedMsid_ = EDT_MsidSet->Text();
  // Makes the panel act like a modal dialog. A new way of closing it must enable the form again,
  // or the main window stays locked.
  if (formBase_) formBase_->SetEnabled(false);
  PL_PsidSet->SetVisible(true);
  PL_PsidSet->BringToFront();
}

// Unticking only greys the fields out. Their text stays, is still saved by OK, and is there again
// when the box is ticked.
void PsidSetPanel::CB_PsidSetClick(TObject*) {
  const bool on = CB_PsidSet->Checked();
  for (TControl* c : std::initializer_list<TControl*>{CB_PsidFromFile, LB_PsidSet, EDT_PsidSet, LB_PsidSet2, LB_MsidSet,
                                                      EDT_MsidSet, LB_MsidSet2})
    c->SetEnabled(on);
}

// Shows the current length against the 32 needed: "(31)" means that one character is missing.
void PsidSetPanel::EDT_PsidSetChange(TObject*) {
  LB_PsidSet2->SetCaption("(" + std::to_string(EDT_PsidSet->Text().size()) + ")");
}

void PsidSetPanel::EDT_MsidSetChange(TObject*) {
  LB_MsidSet2->SetCaption("(" + std::to_string(EDT_MsidSet->Text().size()) + ")");
}

void PsidSetPanel::BTN_PsidSetClick(TObject*) {
  // Lengths count only while PSID is enabled; with the box unticked, OK accepts empty or short
  // fields. After an error the panel stays open with its entries, and nothing is saved.
  if (CB_PsidSet->Checked()) {
    const std::string message = PsidLengthMessage(EDT_PsidSet->Text(), EDT_MsidSet->Text());
    if (!message.empty()) {
      ShowErrorBox(message.c_str());
      return;
    }
  }
  PL_PsidSet->SetVisible(false);
  PL_PsidSet->SetLeft(kHiddenLeft);
  if (formBase_) formBase_->SetEnabled(true);
  // The configuration chosen in the window comes first; without that callback the name in
  // SystemIni is used. The panel is already closed here, so a failed save shows its box but does
  // not bring the panel back.
  SavePSIDtoCnfg(CurrentConfigName ? CurrentConfigName() : SystemIni.IniName.str());
}

// Neither TestProcedure nor the ini file is touched. Enabled fields and counters need no care
// here, since the next opening works them out again.
void PsidSetPanel::BTN_PsidSetCloseClick(TObject*) {
  CB_PsidSet->SetChecked(savedCheck_);
  EDT_PsidSet->SetText(savedPsid_);
  EDT_MsidSet->SetText(savedMsid_);
  PL_PsidSet->SetVisible(false);
  PL_PsidSet->SetLeft(kHiddenLeft);
  if (formBase_) formBase_->SetEnabled(true);
}

// The result can be dropped because SavePsidSettings reports its own failures. The file option is
// read from its box even while that box is hidden.
void PsidSetPanel::SavePSIDtoCnfg(const std::string& configName) {
  SavePsidSettings(configName, CB_PsidSet->Checked(), EDT_PsidSet->Text(), EDT_MsidSet->Text(),
                   CB_PsidFromFile->Checked());
}
