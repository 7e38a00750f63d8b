#pragma once
// "CH-CE-Die Bad Threshold Setting": the erase, program and read failure-count thresholds of
// each of the 16 CE/channel pairs (48 values, 0 = don't care, at most 255), with a sample row
// that resets all pairs at once. The RDT settings dialog fills it when it is shown and saves
// ChCeThresholdValues: the values as last shown or confirmed with OK, which Cancel and the
// window's close button put back into the edits. UI thread only.
#include <array>
#include <cstdint>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Vcl.h"

inline constexpr int kChCeThresholdCount = 48;
// Index of a threshold: kind 0 erase, 1 program, 2 read.
inline constexpr int ChCeThresholdIndex(int kind, int ce, int channel) { return kind * 16 + ce * 4 + channel; }

class TFM_CeChFailCntTh : public TForm {
 public:
  explicit TFM_CeChFailCntTh(TComponent* owner);

  void FormShow(TObject* sender);
  void BTN_SampleResetClick(TObject* sender);
  void BTN_OKClick(TObject* sender);
  void BTN_CancelClick(TObject* sender);
  // The edits' values into ChCeThresholdValues, and back.
  void TakeEditValues();
  void PutValuesIntoEdits();
  // Sets the 48 edits and the values at once (the settings dialog's showing).
  void SetThresholds(const std::array<int32_t, kChCeThresholdCount>& values);

  TLabel* Label1;
  TGroupBox* GB_ThresholdSample;
  TEdit* EDT_SampleErase;
  TEdit* EDT_SampleProgram;
  TEdit* EDT_SampleRead;
  TButton* BTN_SampleReset;
  TGroupBox* GroupBox1;
  TStatusBar* StatusBar1;
  TButton* BTN_OK;
  TButton* BTN_Cancel;
  std::array<TEdit*, kChCeThresholdCount> ThresholdEdits{};  // by ChCeThresholdIndex
  std::array<int32_t, kChCeThresholdCount> ChCeThresholdValues{};
};

extern TFM_CeChFailCntTh* FM_CeChFailCntTh;
// The start-up window table's creator.
void CreateCeChFailCntThDialog(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_CeChFailCntTh& CeChFailCntThDialog();
