#include "settings/ThermalThrottlingForm.h"

#include <cstddef>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/TextUtils.h"
#include "platform/ui/ControlFactory.h"
#include "settings/DialogFile.h"
#include "settings/EditFilters.h"

namespace {
constexpr char kSection[] = "CID";
}

TFM_ThermalThrottlingSet::TFM_ThermalThrottlingSet() : TForm(nullptr) {
  SetName("FM_ThermalThrottlingSet");
  SetCaption("Thermal Throttling Threshold Set");
  SetBorderStyle(bsDialog);
  SetPosition(poDesigned);
  SetClientWidth(330);
  SetClientHeight(160);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    const int y = 16 + 34 * i;
    LB_MT[i] = MakeLabel(this, this, ("LB_MT" + n).c_str(), ("MT" + n).c_str(), 16, y + 3);
    CMB_MT[i] = Named(new TComboBox(this, this), ("CMB_MT" + n).c_str());
    CMB_MT[i]->SetStyle(csDropDownList);
    CMB_MT[i]->SetBounds(52, y, 80, 21);
    LB_MTDelta[i] = MakeLabel(this, this, ("LB_MT" + n + "Delta").c_str(), ("MT" + n + " Delta").c_str(), 150, y + 3);
    EDT_MTDelta[i] = Named(new TEdit(this, this), ("EDT_MT" + n + "Delta").c_str());
    EDT_MTDelta[i]->SetBounds(214, y, 40, 21);
    EDT_MTDelta[i]->SetMaxLength(2);
    EDT_MTDelta[i]->SetText("0");
    EDT_MTDelta[i]->SetHint("99,1");
    EDT_MTDelta[i]->OnExit = Handler(this, &TFM_ThermalThrottlingSet::EDT_MT1DeltaExit);
    EDT_MTDelta[i]->OnKeyPress = [this](TObject* s, char& k) { EDT_MT1DeltaKeyPress(s, k); };
    MakeLabel(this, this, ("LB_MT" + n + "Range").c_str(), "(1~99)", 262, y + 3);
  }
  Save = MakeButton(this, this, "Save", "Save", 226, 120, 90, 27);
  Save->OnClick = Handler(this, &TFM_ThermalThrottlingSet::SaveClick);
  Save->SetDefault(true);
  OnShow = Handler(this, &TFM_ThermalThrottlingSet::FormShow);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

// The controls stay owned by this form, so the pointers handed out are valid only as long as it
// lives.
ThermalDialogControls TFM_ThermalThrottlingSet::Controls() {
  ThermalDialogControls c;
  for (int i = 0; i < 3; ++i) {
    c.CMB_MT[i] = CMB_MT[i];
    c.EDT_MTDelta[i] = EDT_MTDelta[i];
  }
  c.form = this;
  return c;
}

void TFM_ThermalThrottlingSet::FormShow(TObject*) {
  if (CentreOver) {
    // Half the size difference is added to the other window's origin: a height of 600 at top 100
    // and a dialog height of 200 give 200 + 100 = 300.
    SetTop((CentreOver->Height() - Height()) / 2 + CentreOver->Top());
    SetLeft((CentreOver->Width() - Width()) / 2 + CentreOver->Left());
  }
  for (int i = 0; i < 3; ++i) {
    // A list without a selection gives -1 here, and FormClose restores that too.
    keptIndex_[i] = CMB_MT[i]->ItemIndex();
    keptText_[i] = EDT_MTDelta[i]->Text();
  }
  ThermalRestorePending = true;
}

void TFM_ThermalThrottlingSet::SaveClick(TObject*) {
  TestProcedureStruct& rec = TestProcedure;
  // The offsets let the loops reach three separate fields by index, so their order must stay that
  // of the keys MT1 to MT3.
  const size_t mt[3] = {offsetof(TestProcedureStruct, MT1), offsetof(TestProcedureStruct, MT2),
                        offsetof(TestProcedureStruct, MT3)};
  const size_t delta[3] = {offsetof(TestProcedureStruct, MT1Delta), offsetof(TestProcedureStruct, MT2Delta),
                           offsetof(TestProcedureStruct, MT3Delta)};
  // The folder as the station names it; the path's case-insensitive match finds Config.
  const std::string path =
      DialogConfigPath("config", CurrentConfigName ? CurrentConfigName() : SystemIni.IniName.str());
  plat::IniFile file(path);
  // Without a usable path the helpers get a null pointer instead of a file object with an empty
  // name.
  plat::IniFile* ini = path.empty() ? nullptr : &file;
  // An empty list (the levels some stations keep on the page) leaves its level as it was.
  for (int i = 0; i < 3; ++i)
    SaveItemIndex(ini, kSection, "MT" + std::to_string(i + 1), CMB_MT[i], rec, mt[i]);
  for (int i = 0; i < 3; ++i) {
    const std::string t = EDT_MTDelta[i]->Text();
    SaveValue(ini, kSection, "MT" + std::to_string(i + 1) + "Delta", SignedDecTextToInt(t.c_str(), int(t.size())),
              rec, delta[i]);
  }
  // Cleared before the dialog closes, because FormClose would otherwise put the old values back
  // over the ones just saved.
  ThermalRestorePending = false;
  if (Modal())
    SetModalResult(mrOk);
  else
    Close();
}

void TFM_ThermalThrottlingSet::FormClose(TObject*, TCloseAction&) {
  if (!ThermalRestorePending) return;
  for (int i = 0; i < 3; ++i) {
    CMB_MT[i]->SetItemIndex(keptIndex_[i]);
    EDT_MTDelta[i]->SetText(keptText_[i]);
  }
  ThermalRestorePending = false;
}

void TFM_ThermalThrottlingSet::EDT_MT1DeltaExit(TObject* sender) { DecDigitalExit(dynamic_cast<TEdit*>(sender)); }

void TFM_ThermalThrottlingSet::EDT_MT1DeltaKeyPress(TObject* sender, char& key) {
  DecDigitalKeyPress(dynamic_cast<TEdit*>(sender), key);
}
