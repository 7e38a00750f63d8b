#pragma once
// "Initial Device Finish": shown modally at the end of a run when [OPTION]
// ShowChangeDeviceDialog is on. It tells the operator to swap the drives and records the
// choice, Restart or Stop; the main window carries it out by its one-shot timer after the
// dialog has closed, so the finish handling is never re-entered from inside itself.
#include "platform/ui/Vcl.h"

class TFM_MPFinishPopChangeDevice : public TForm {
 public:
  explicit TFM_MPFinishPopChangeDevice(TComponent* owner);

  void FormShow(TObject* sender);
  void Button_RestartClick(TObject* sender);
  void StopClick(TObject* sender);
  void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  bool IsStopChosen() const { return stopChosen_ != 0; }
  bool IsRestartChosen() const { return restartChosen_ != 0; }

  TGroupBox* GroupBox_ChangeDeviceStep;
  TLabel* Label_Step1;
  TLabel* Label_Step2;
  TLabel* Label_Step3;
  TButton* Button_Restart;
  TButton* Stop;

 private:
  void Choose(bool stop);
  uint8_t restartChosen_ = 0;
  uint8_t stopChosen_ = 0;
};

extern TFM_MPFinishPopChangeDevice* FM_MPFinishPopChangeDevice;
// The start-up window table's creator (entry 14).
void CreateMPFinishPopChangeDevice(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_MPFinishPopChangeDevice& ChangeDeviceDialog();
