#pragma once
// "CH-CE-Die Bad Information": the detail of one judged cell of the RDT page's CH/CE grid
// (its CE and channel, the three thresholds, and each die's erase, program and read failure
// counts), laid out as a table from the cell's hint text. UI thread only.
#include <array>
#include <string>

#include "platform/ui/StdCtrls.h"
#include "platform/ui/Vcl.h"

class TFM_DieBadInfo : public TForm {
 public:
  explicit TFM_DieBadInfo(TComponent* owner);

  // Fills the controls from DieBadInfoText; a part the text lacks leaves its controls.
  void FormShow(TObject* sender);
  void ShowText(const std::string& text);

  TLabel* LB_CeCh;
  TGroupBox* GroupBox1;
  TLabel* LB_FailCntTH;
  // [die][kind]: erase, program, read.
  std::array<std::array<TEdit*, 3>, 4> DieEdits{};
};

extern TFM_DieBadInfo* FM_DieBadInfo;
// The start-up window table's creator.
void CreateDieBadInfoDialog(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_DieBadInfo& DieBadInfoDialog();
