/*
 * Wires four controls of the parameter page to their handlers. The RDT button opens the settings
 * dialog; a mouse release on the keep-result box may clear and lock two boxes; the table check box
 * enables the name field and browse button, which then fills that field with a bare file name.
 */
#include "results/RdtParameterControls.h"

#include "foundation/FileUtils.h"
#include "platform/ui/Dialogs.h"
#include "results/RdtSettingForm.h"
#include "settings/ParameterPage.h"

// The handlers capture this, so the object must live as long as the page can raise these events.
RdtParameterControls::RdtParameterControls(TComponent* owner, TParameterPage& page) : page_(page) {
  OpenDialogMagTable = new TOpenDialog(owner);
  OpenDialogMagTable->SetName("OpenDialogMagTable");
  OpenDialogMagTable->SetDefaultExt("bin");
  OpenDialogMagTable->SetFilter("bin|*.bin");
  page.Button_RDTSet->OnClick = [this](TObject*) { Button_RDTSetClick(); };
  page.CheckBox_KeepRDTResult->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) {
    CheckBox_KeepRDTResultMouseUp();
  };
  page.CB_MagTableFile->OnClick = [this](TObject*) { CB_MagTableFileClick(); };
  page.BTN_LoadMagTable->OnClick = [this](TObject*) { BTN_LoadMagTableClick(); };
}

void RdtParameterControls::Button_RDTSetClick() { RdtSettingDialog().ShowModal(); }

void RdtParameterControls::CheckBox_KeepRDTResultMouseUp() {
  if (!page_.CB_RDT->Checked()) return;
  for (TCheckBox* b : {page_.CheckBox_KeepRDTResult, page_.CB_AutoSaveRDTResult}) {
    b->SetChecked(false);
    b->SetEnabled(false);
  }
}

void RdtParameterControls::CB_MagTableFileClick() {
  const bool on = page_.CB_MagTableFile->Checked();
  page_.EDT_MagTableFile->SetEnabled(on);
  page_.BTN_LoadMagTable->SetEnabled(on);
}

void RdtParameterControls::BTN_LoadMagTableClick() {
  const std::string folder = ExeFolder() + "RDT File\\";
  OpenDialogMagTable->SetInitialDir(folder);
  OpenDialogMagTable->SetFileName(folder + "*.bin");
  // On cancel the field and its hint keep the earlier name.
  if (!OpenDialogMagTable->Execute()) return;
  // Only the file's name: the worker takes it as one name inside "RDT File".
  std::string name = OpenDialogMagTable->FileName();
  // "D:\RDT File\a.bin" becomes "a.bin"; a name without a separator stays whole.
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  page_.EDT_MagTableFile->SetText(name);
  page_.EDT_MagTableFile->SetHint(name);
}
