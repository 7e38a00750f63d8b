#include "results/CeChFailCntThForm.h"

#include "foundation/TextUtils.h"
#include "platform/ui/ControlFactory.h"
#include "settings/EditFilters.h"

TFM_CeChFailCntTh* FM_CeChFailCntTh = nullptr;

namespace {

// The order is the kind argument of ChCeThresholdIndex. The words also become part of the edits'
// component names, such as EDT_SampleErase, so rewording a caption here renames controls.
const char* const kKindNames[] = {"Erase", "Program", "Read"};
constexpr TColor kNavy = clNavy;

TEdit* NumberEdit(TComponent* o, TWinControl* p, const std::string& name, int l, int t) {
  auto* e = Named(new TEdit(o, p), name.c_str());
  e->SetBounds(l, t, 48, 21);
  e->SetText("0");
  e->SetHint("255");
  e->OnKeyPress = [e](TObject*, char& key) { DecDigitalKeyPress(e, key); };
  e->OnExit = [e](TObject*) { DecDigitalExit(e); };
  return e;
}

int32_t EditValue(const TEdit* e) {
  const std::string t = e->Text();
  return SignedDecTextToInt(t.c_str(), int(t.size()));
}

}  // namespace

TFM_CeChFailCntTh::TFM_CeChFailCntTh(TComponent* owner) : TForm(owner) {
  SetName("FM_CeChFailCntTh");
  SetCaption("CH-CE-Die Bad Threshold Setting");
  SetBorderStyle(bsDialog);
  SetClientWidth(839);
  SetClientHeight(549);
  Font()->SetName("Tahoma");
  Font()->SetColor(kNavy);
  Label1 = MakeLabel(this, this, "Label1", "Note: Erase/Program/Read threshold must between 0~255  (0:Don't care.)",
                     12, 8);
  GB_ThresholdSample = Named(new TGroupBox(this, this), "GB_ThresholdSample");
  GB_ThresholdSample->SetCaption(" Reset CE-CH Threshold ");
  GB_ThresholdSample->SetBounds(8, 28, 823, 52);
  TEdit** samples[] = {&EDT_SampleErase, &EDT_SampleProgram, &EDT_SampleRead};
  for (int k = 0; k < 3; ++k) {
    MakeLabel(this, GB_ThresholdSample, "", kKindNames[k], 12 + k * 150, 22);
    *samples[k] = NumberEdit(this, GB_ThresholdSample, std::string("EDT_Sample") + kKindNames[k], 72 + k * 150, 18);
  }
  BTN_SampleReset = MakeButton(this, GB_ThresholdSample, "BTN_SampleReset", "Reset", 470, 16, 75, 25);
  BTN_SampleReset->OnClick = Handler(this, &TFM_CeChFailCntTh::BTN_SampleResetClick);

  GroupBox1 = Named(new TGroupBox(this, this), "GroupBox1");
  GroupBox1->SetCaption(" CE/CH Threshold ");
  GroupBox1->SetBounds(8, 86, 823, 384);
  for (int ce = 0; ce < 4; ++ce)
    for (int h = 0; h < 4; ++h) {
      auto* g = Named(new TGroupBox(this, GroupBox1), FormatText("GB_CE%dCH%d", ce, h).c_str());
      g->SetCaption(FormatText(" CE%d / CH%d ", ce, h));
      g->SetBounds(8 + h * 203, 18 + ce * 90, 197, 84);
      for (int k = 0; k < 3; ++k) {
        MakeLabel(this, g, "", kKindNames[k], 8, 16 + k * 22);
        ThresholdEdits[size_t(ChCeThresholdIndex(k, ce, h))] =
            NumberEdit(this, g, FormatText("EDT_%sCE%dCH%d", kKindNames[k], ce, h), 70, 12 + k * 22);
      }
    }
  BTN_OK = MakeButton(this, this, "BTN_OK", "OK", 650, 484, 80, 30);
  BTN_Cancel = MakeButton(this, this, "BTN_Cancel", "Cancel", 740, 484, 80, 30);
  BTN_OK->OnClick = Handler(this, &TFM_CeChFailCntTh::BTN_OKClick);
  BTN_OK->SetDefault(true);
  BTN_Cancel->OnClick = Handler(this, &TFM_CeChFailCntTh::BTN_CancelClick);
  BTN_Cancel->SetCancel(true);
  StatusBar1 = Named(new TStatusBar(this, this), "StatusBar1");
  for (int w : {300, 300, 50}) StatusBar1->Panels()->Add()->SetWidth(w);
  OnShow = Handler(this, &TFM_CeChFailCntTh::FormShow);
  // The window's own close button is a Cancel: the screen never keeps thresholds that the
  // settings dialog's Save would not write.
  OnClose = [this](TObject*, TCloseAction&) {
    if (ModalResult() != mrOk) PutValuesIntoEdits();
  };
}

void TFM_CeChFailCntTh::FormShow(TObject*) {
  // Centres the window over the main form; with no application or main form it stays where it is.
  if (TForm* main = Application ? Application->MainForm() : nullptr) {
    SetTop((main->Height() - Height()) / 2 + main->Top());
    SetLeft((main->Width() - Width()) / 2 + main->Left());
  }
  // This snapshot is what a later Cancel returns to.
  TakeEditValues();
}

void TFM_CeChFailCntTh::TakeEditValues() {
  // The edit array starts out as null pointers; a slot without an edit keeps its old value.
  for (int i = 0; i < kChCeThresholdCount; ++i)
    if (ThresholdEdits[size_t(i)]) ChCeThresholdValues[size_t(i)] = EditValue(ThresholdEdits[size_t(i)]);
}

void TFM_CeChFailCntTh::PutValuesIntoEdits() {
  for (int i = 0; i < kChCeThresholdCount; ++i)
    if (ThresholdEdits[size_t(i)]) ThresholdEdits[size_t(i)]->SetText(FormatText("%d", ChCeThresholdValues[size_t(i)]));
}

void TFM_CeChFailCntTh::SetThresholds(const std::array<int32_t, kChCeThresholdCount>& values) {
  ChCeThresholdValues = values;
  PutValuesIntoEdits();
}

// Copies the sample texts into the edits only, so Cancel can still undo a reset. The erase sample,
// for example, goes to indexes 0 to 15.
void TFM_CeChFailCntTh::BTN_SampleResetClick(TObject*) {
  const TEdit* samples[] = {EDT_SampleErase, EDT_SampleProgram, EDT_SampleRead};
  for (int k = 0; k < 3; ++k)
    for (int ce = 0; ce < 4; ++ce)
      for (int h = 0; h < 4; ++h) ThresholdEdits[size_t(ChCeThresholdIndex(k, ce, h))]->SetText(samples[k]->Text());
}

// The values must be taken before the result is set, since after mrOk nothing else stores them.
void TFM_CeChFailCntTh::BTN_OKClick(TObject*) {
  TakeEditValues();
  SetModalResult(mrOk);
}

void TFM_CeChFailCntTh::BTN_CancelClick(TObject*) {
  PutValuesIntoEdits();
  SetModalResult(mrCancel);
}

void CreateCeChFailCntThDialog(TApplication& app) {
  if (!FM_CeChFailCntTh) FM_CeChFailCntTh = new TFM_CeChFailCntTh(&app);
}

// Shares the null test and the global pointer with CreateCeChFailCntThDialog, so whichever runs
// first makes the one instance.
TFM_CeChFailCntTh& CeChFailCntThDialog() {
  if (!FM_CeChFailCntTh) FM_CeChFailCntTh = new TFM_CeChFailCntTh(Application);
  return *FM_CeChFailCntTh;
}
