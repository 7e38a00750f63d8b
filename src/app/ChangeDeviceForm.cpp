/*
 * Asks the operator for Restart or Stop and keeps the answer after the dialog has closed. Buttons
 * and keys both end in Choose, which records the answer, enables the main window's timer and
 * closes the form. One instance is reused through FM_MPFinishPopChangeDevice, so each showing
 * begins by clearing the previous answer.
 */
#include "app/ChangeDeviceForm.h"

#include "app/Mp4817lvu.h"

TFM_MPFinishPopChangeDevice* FM_MPFinishPopChangeDevice = nullptr;

TFM_MPFinishPopChangeDevice::TFM_MPFinishPopChangeDevice(TComponent* owner) : TForm(owner) {
  SetName("FM_MPFinishPopChangeDevice");
  SetCaption("Initial Device Finish");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biMinimize);
  SetPosition(poMainFormCenter);
  // The form sees key presses ahead of the focused button, which FormKeyDown relies on since a
  // button has the focus from the start.
  SetKeyPreview(true);
  SetClientWidth(330);
  SetClientHeight(190);

  GroupBox_ChangeDeviceStep = new TGroupBox(this, this);
  GroupBox_ChangeDeviceStep->SetName("GroupBox_ChangeDeviceStep");
  GroupBox_ChangeDeviceStep->SetCaption("Change Device Step");
  GroupBox_ChangeDeviceStep->SetBounds(8, 8, 314, 110);
  const char* lines[] = {"1. Remove Devices", "2. Plug-in Devices", "3. Push \"Restart\" or Input Enter Key"};
  // Same order as the texts above: index i picks the text, the member that receives the label and
  // the top, 24, 50 or 76.
  TLabel** labels[] = {&Label_Step1, &Label_Step2, &Label_Step3};
  for (int i = 0; i < 3; ++i) {
    TLabel* l = new TLabel(this, GroupBox_ChangeDeviceStep);
    l->SetName("Label_Step" + std::to_string(i + 1));
    l->SetCaption(lines[i]);
    l->SetLeft(16);
    l->SetTop(24 + i * 26);
    *labels[i] = l;
  }

  Button_Restart = new TButton(this, this);
  Button_Restart->SetName("Button_Restart");
  Button_Restart->SetCaption("Restart");
  Button_Restart->SetBounds(40, 132, 110, 44);
  Button_Restart->OnClick = Handler(this, &TFM_MPFinishPopChangeDevice::Button_RestartClick);
  Stop = new TButton(this, this);
  Stop->SetName("Stop");
  Stop->SetCaption("Stop");
  Stop->SetBounds(180, 132, 110, 44);
  Stop->OnClick = Handler(this, &TFM_MPFinishPopChangeDevice::StopClick);

  OnShow = Handler(this, &TFM_MPFinishPopChangeDevice::FormShow);
  OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) { FormKeyDown(s, key, shift); };
}

void TFM_MPFinishPopChangeDevice::FormShow(TObject*) {
  // Both flags at 0 mean that nothing has been chosen yet in this showing.
  restartChosen_ = 0;
  stopChosen_ = 0;
  Button_Restart->SetFocus();
}

void TFM_MPFinishPopChangeDevice::Choose(bool stop) {
  // Exactly one flag ends up set. Both are written before the timer is enabled, so a tick finds
  // the answer complete.
  restartChosen_ = stop ? 0 : 1;
  stopChosen_ = stop ? 1 : 0;
  if (MainForm) MainForm->TM_DeviceChangeDialog->SetEnabled(true);
  Close();
}

void TFM_MPFinishPopChangeDevice::Button_RestartClick(TObject*) { Choose(false); }
void TFM_MPFinishPopChangeDevice::StopClick(TObject*) { Choose(true); }

void TFM_MPFinishPopChangeDevice::FormKeyDown(TObject*, uint16_t& key, TShiftState) {
  // 13 is Enter and 27 is Escape; other keys leave the dialog open.
  if (key == 13) Choose(false);
  else if (key == 27) Choose(true);
}

void CreateMPFinishPopChangeDevice(TApplication& app) {
  if (!FM_MPFinishPopChangeDevice) FM_MPFinishPopChangeDevice = new TFM_MPFinishPopChangeDevice(&app);
}

TFM_MPFinishPopChangeDevice& ChangeDeviceDialog() {
  if (!FM_MPFinishPopChangeDevice) FM_MPFinishPopChangeDevice = new TFM_MPFinishPopChangeDevice(Application);
  return *FM_MPFinishPopChangeDevice;
}
