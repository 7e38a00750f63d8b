#pragma once
// The main window's fixture bring-up controls: the "PCIe Tester Debug Window" (single steps of
// the fixture handling and "Get MPS"), the one-slot power groups ("1 Slot Tester Power" for the
// operator, "One Slot 764 Tester" for debugging) and the endurance loops "Test Tester" and
// "Test RDT Tester" with "Stop Test Tester". The buttons act on drives from the UI thread, so
// each is refused while a run is in progress or another fixture action pumps messages.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Vcl.h"

class TMainForm;
struct FixtureHost;

class TesterDebugControls {
 public:
  explicit TesterDebugControls(TMainForm& form);

  // ---- "PCIe Tester Debug Window" (GroupBox_TesterDebugSection) ----
  void ShowMaxPayloadSize();
  TButton* BTN_InitSystemHdd;
  TButton* BTN_DbgPowerOn;
  TButton* BTN_DbgPowerOff;
  TButton* BTN_cmdHwRescan;
  TButton* BTN_cmdHwUpdate;
  TButton* BTN_cmdDiskUpdate;
  TButton* BTN_UpdatePci;
  TButton* BTN_RestorePci;
  TButton* BTN_StopNvmeDrv;
  TButton* BTN_ResumeNvmeDrv;
  TButton* Button_GetMPS;
  TLabel* Label_MPS;

  // ---- "One Slot 764 Tester" (the main window's GroupBox_OneSlot764Tester): each button
  // disabled while its action runs ----
  void Button_StopNVMeDriverClick();
  void Button_PowerOffOneSlot764Click();
  void Button_PowerOnOneSlot764Click();
  void Button_ResumeNVMeClick();
  TButton* Button_StopNVMeDriver;
  TButton* Button_PowerOffOneSlot764;
  TButton* Button_PowerOnOneSlot764;
  TButton* Button_ResumeNVMe;

  // ---- "1 Slot Tester Power" (the main window's GroupBox_OneSlotPower) ----
  void Button_OneSlot764PowerOnClick();
  void Button_OneSlot764PowerOffClick();
  TButton* Button_OneSlot764PowerOn;
  TButton* Button_OneSlot764PowerOff;

  // ---- The main window's test buttons ----
  void Button_TestTesterClick();
  void Button_TestRDTPowerOnOffClick();
  void CheckBox_StopTestTesterClick();

 private:
  void BuildDebugWindow();
  void BuildOneSlotGroups();
  void BindTestButtons();
  // OnClick of a control: the action, refused while a run or another fixture action runs.
  TNotifyEvent Refusable(void (TesterDebugControls::*action)());
  void WhileDisabled(TButton* button, void (*action)());
  // first, its wait, then second and its wait, until "Stop Test Tester" (tested before each
  // cycle) or a run that started meanwhile.
  using LoopStep = std::function<void()>;
  void RunTestLoop(const LoopStep& first, uint32_t firstWaitMs, const LoopStep& second, uint32_t secondWaitMs);
  bool TestLoopEnds(bool flagToo) const;
  void Status(const std::string& text);

  TMainForm& form_;
  bool stopTestTester_ = false;
};
