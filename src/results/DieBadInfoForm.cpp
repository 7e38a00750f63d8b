/*
 * Shows a read-only table of four dies by three kinds, filled by cutting numbers out of a text at
 * fixed offsets behind markers. FormShow hands DieBadInfoText to ShowText, so that text must be in
 * place before the window is shown. ShowText finds the markers and NumberAt reads each number; a
 * change to the text's layout has to be matched by the offsets here.
 */
#include "results/DieBadInfoForm.h"

#include "foundation/TextUtils.h"
#include "platform/ui/ControlFactory.h"
#include "results/RdtResultPage.h"

TFM_DieBadInfo* FM_DieBadInfo = nullptr;

namespace {

const char* const kKinds[] = {"Erase", "Program", "Read"};

// The number over at most n characters from position at of the text (0 past its end); the
// reading stops at the first non-digit.
int NumberAt(const std::string& text, size_t at, int n) {
  // substr throws when the start lies beyond the end, so a text that is cut short is caught here
  // first.
  if (at >= text.size()) return 0;
  const std::string part = text.substr(at, size_t(n));
  const int32_t v = DecTextToInt(part.c_str(), int(part.size()));
  // A negative result of the conversion is shown as 0.
  return v < 0 ? 0 : v;
}

}  // namespace

TFM_DieBadInfo::TFM_DieBadInfo(TComponent* owner) : TForm(owner) {
  SetName("FM_DieBadInfo");
  SetCaption("CH-CE-Die Bad Information");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(248);
  SetClientHeight(242);
  LB_CeCh = MakeLabel(this, this, "LB_CeCh", "CH:0 CE:0", 12, 10);
  GroupBox1 = Named(new TGroupBox(this, this), "GroupBox1");
  GroupBox1->SetCaption(" Threshold ");
  GroupBox1->SetBounds(8, 30, 232, 44);
  LB_FailCntTH = MakeLabel(this, GroupBox1, "LB_FailCntTH", "Erase: 0  Program: 0 Read: 0", 10, 18);
  for (int k = 0; k < 3; ++k) MakeLabel(this, this, "", kKinds[k], 64 + k * 60, 84);
  for (int die = 0; die < 4; ++die) {
    MakeLabel(this, this, "", FormatText("Die%d", die).c_str(), 12, 108 + die * 30);
    for (int k = 0; k < 3; ++k) {
      auto* e = Named(new TEdit(this, this), FormatText("Edit_RDTDie%d%s", die, kKinds[k]).c_str());
      e->SetBounds(60 + k * 60, 104 + die * 30, 54, 22);
      e->SetReadOnly(true);
      DieEdits[size_t(die)][size_t(k)] = e;
    }
  }
  OnShow = Handler(this, &TFM_DieBadInfo::FormShow);
}

void TFM_DieBadInfo::FormShow(TObject*) { ShowText(DieBadInfoText); }

void TFM_DieBadInfo::ShowText(const std::string& text) {
  // The number starts right behind the two letters. In "CE2CH1" the two characters read for the CE
  // are "2C", which gives 2.
  const size_t ce = text.find("CE"), ch = text.find("CH");
  if (ce != std::string::npos && ch != std::string::npos)
    LB_CeCh->SetCaption(FormatText("CH:%d CE:%d", NumberAt(text, ch + 2, 2), NumberAt(text, ce + 2, 2)));
  // Three fields of four characters follow the marker with nothing between them:
  // "Cnt:001000200030" gives 10, 20 and 30.
  const size_t cnt = text.find("Cnt:");
  if (cnt != std::string::npos)
    LB_FailCntTH->SetCaption(FormatText("Erase:%d Program:%d, Read:%d", NumberAt(text, cnt + 4, 4),
                                        NumberAt(text, cnt + 8, 4), NumberAt(text, cnt + 12, 4)));
  for (int die = 0; die < 4; ++die) {
    // The marker is five characters long, and each count takes four plus one separator, so the
    // counts start at 5, 10 and 15. "die1:0003,0000,0012" gives 3, 0 and 12.
    const size_t at = text.find(FormatText("die%d:", die));
    if (at == std::string::npos) continue;
    for (int k = 0; k < 3; ++k)
      DieEdits[size_t(die)][size_t(k)]->SetText(FormatText("%d", NumberAt(text, at + 5 + size_t(k) * 5, 4)));
  }
}

void CreateDieBadInfoDialog(TApplication& app) {
  if (!FM_DieBadInfo) FM_DieBadInfo = new TFM_DieBadInfo(&app);
}

// Uses the same pointer as CreateDieBadInfoDialog, so there is one window whichever is called
// first.
TFM_DieBadInfo& DieBadInfoDialog() {
  if (!FM_DieBadInfo) FM_DieBadInfo = new TFM_DieBadInfo(Application);
  return *FM_DieBadInfo;
}
