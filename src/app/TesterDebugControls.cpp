#include "app/TesterDebugControls.h"

#include <cstdio>
#include <string>

#include "app/Mp4817lvu.h"
#include "device/NvmeRecords.h"
#include "fixture/DeviceTables.h"
#include "fixture/OneSlotPower.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "fixture/Slotwatch.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/Debug.h"
#include "platform/ui/ControlFactory.h"

namespace {

// Waits that follow each half of an endurance cycle. The tester loop waits 7000 ms after power off
// and again after power on, 14 s per cycle; the RDT loop waits 15 s and 5 s, 20 s per cycle.
constexpr uint32_t kTestTesterWaitMs = 7000;
constexpr uint32_t kTestRdtReadWaitMs = 15000;
constexpr uint32_t kTestRdtPowerOnWaitMs = 5000;
// Spent inside the button's action, so the Power On button stays disabled for these 5.5 s too.
constexpr uint32_t kBoardPowerOnWaitMs = 5500;
constexpr int kResumeWaitMs = 500;

// The single steps of the debug window, each a thin binding of a button to a fixture operation.
struct DebugStep {
  // A pointer to member lets this constant table say which field of the object receives the
  // created button.
  TButton* TesterDebugControls::*control;
  const char* name;
  const char* caption;
  // A plain function pointer, so a step cannot capture anything; a step that needs no host ignores
  // the argument.
  void (*action)(const FixtureHost& host);
};

// Row order is the order on screen, from the top down. The unary plus turns a captureless lambda
// into the function pointer the row needs.
const DebugStep kDebugSteps[] = {
    {&TesterDebugControls::BTN_InitSystemHdd, "BTN_InitSystemHdd", "Init System HDD", &BTN_InitSystemHddClick},
    {&TesterDebugControls::BTN_DbgPowerOn, "BTN_DbgPowerOn", "Power ON", +[](const FixtureHost& h) { TesterPowerOnSequence(h); }},
    {&TesterDebugControls::BTN_DbgPowerOff, "BTN_DbgPowerOff", "Power OFF", +[](const FixtureHost&) { TesterPowerOffSequence(); }},
    {&TesterDebugControls::BTN_cmdHwRescan, "BTN_cmdHwRescan", "Hw Rescan", +[](const FixtureHost&) { RunDevrigRescan(true); }},
    {&TesterDebugControls::BTN_cmdHwUpdate, "BTN_cmdHwUpdate", "Hw Update",
     +[](const FixtureHost&) { RunDevrigChgProperty(FixtureKind(0)); }},
    {&TesterDebugControls::BTN_cmdDiskUpdate, "BTN_cmdDiskUpdate", "Disk Mgr Rescan", +[](const FixtureHost&) { RunDevrigRestart(); }},
    {&TesterDebugControls::BTN_UpdatePci, "BTN_UpdatePci", "Update PCI Info", +[](const FixtureHost&) { SlotwatchUpdatePciInfo(); }},
    {&TesterDebugControls::BTN_RestorePci, "BTN_RestorePci", "Restore PCI Info", +[](const FixtureHost&) { SlotwatchRestorePciInfo(); }},
    {&TesterDebugControls::BTN_StopNvmeDrv, "BTN_StopNvmeDrv", "Stop NVMe drv", +[](const FixtureHost&) { StopNvmeDriverAll(); }},
    {&TesterDebugControls::BTN_ResumeNvmeDrv, "BTN_ResumeNvmeDrv", "Resume NVMe drv",
     +[](const FixtureHost&) { ResumeNvmeDriverAll(kResumeWaitMs); }},
};

void ProcessMessages() {
  if (Application) Application->ProcessMessages();
}

}  // namespace

// The form's group boxes and test buttons must exist already, since they are dereferenced here.
// The handlers keep this pointer, so the object must live as long as the buttons can be clicked.
TesterDebugControls::TesterDebugControls(TMainForm& form) : form_(form) {
  BuildDebugWindow();
  BuildOneSlotGroups();
  BindTestButtons();
}

// The whole method runs inside the form's gate. The host is dropped because these methods reach
// the fixture through form_.
TNotifyEvent TesterDebugControls::Refusable(void (TesterDebugControls::*action)()) {
  return [this, action](TObject*) { form_.RunFixtureAction([this, action](const FixtureHost&) { (this->*action)(); }); };
}

void TesterDebugControls::Status(const std::string& text) {
  form_.LB_Status1->SetCaption(text);
  // Lets the new caption appear before the caller goes on with a long fixture step.
  ProcessMessages();
}

// ---- "PCIe Tester Debug Window" ----------------------------------------------------------

void TesterDebugControls::BuildDebugWindow() {
  TGroupBox* g = form_.GroupBox_TesterDebugSection;
  int top = g->CaptionHeight() + 4;
  for (const DebugStep& step : kDebugSteps) {
    TButton* b = MakeButton(&form_, g, step.name, step.caption, 10, top, 118, 28);
    void (*action)(const FixtureHost&) = step.action;
    b->OnClick = [this, action](TObject*) { form_.RunFixtureAction(action); };
    this->*step.control = b;
    top += 31;
  }
  Button_GetMPS = MakeButton(&form_, g, "Button_GetMPS", "Get MPS", 10, top + 4, 118, 28);
  Button_GetMPS->OnClick = Refusable(&TesterDebugControls::ShowMaxPayloadSize);
  Label_MPS = MakeLabel(&form_, g, "Label_MPS", "MPS:", 12, top + 40);
}

// Asks each attached drive in port order and skips one whose request fails. Each answer gets its
// own debug line but they share one label, which ends up showing the last port that answered. With
// no answer the caption stays as it was.
void TesterDebugControls::ShowMaxPayloadSize() {
  for (int i = 0; i < kPortCount; ++i) {
    QN4817LV& d = DeviceObject(i);
    if (!d.IsAttached()) continue;
    uint8_t answer[4] = {};
    if (d.MiniportControl(answer, sizeof answer, kCtrlGetMaxPayload) != 0) continue;
    char text[64];
    std::snprintf(text, sizeof text, "[Fabkit]:DataMaxPayloadSize = 0x%X", answer[0]);
    plat::DebugOut(text);
    std::snprintf(text, sizeof text, "MPS: 0x%X", answer[0]);
    Label_MPS->SetCaption(text);
  }
}

// ---- One-slot power boards ---------------------------------------------------------------

void TesterDebugControls::BuildOneSlotGroups() {
  // Unlike DebugStep, the action is a method, because these handlers need their own button to
  // disable it.
  struct Step {
    TButton* TesterDebugControls::*control;
    const char* name;
    const char* caption;
    void (TesterDebugControls::*action)();
  };
  const Step steps[] = {
      {&TesterDebugControls::Button_StopNVMeDriver, "Button_StopNVMeDriver", "Stop NVMe",
       &TesterDebugControls::Button_StopNVMeDriverClick},
      {&TesterDebugControls::Button_PowerOffOneSlot764, "Button_PowerOffOneSlot764", "Power Off",
       &TesterDebugControls::Button_PowerOffOneSlot764Click},
      {&TesterDebugControls::Button_PowerOnOneSlot764, "Button_PowerOnOneSlot764", "Power On",
       &TesterDebugControls::Button_PowerOnOneSlot764Click},
      {&TesterDebugControls::Button_ResumeNVMe, "Button_ResumeNVMe", "Resume NVMe",
       &TesterDebugControls::Button_ResumeNVMeClick},
  };
  int top = 20;
  for (const Step& s : steps) {
    TButton* b = MakeButton(&form_, form_.GroupBox_OneSlot764Tester, s.name, s.caption, 10, top, 118, 30);
    b->OnClick = Refusable(s.action);
    this->*s.control = b;
    top += 36;
  }

  TGroupBox* op = form_.GroupBox_OneSlotPower;
  Button_OneSlot764PowerOn = MakeButton(&form_, op, "Button_OneSlot764PowerOn", "Power On", 6, 22, 72, 38);
  Button_OneSlot764PowerOn->OnClick = Refusable(&TesterDebugControls::Button_OneSlot764PowerOnClick);
  Button_OneSlot764PowerOff = MakeButton(&form_, op, "Button_OneSlot764PowerOff", "Power Off", 82, 22, 72, 38);
  Button_OneSlot764PowerOff->OnClick = Refusable(&TesterDebugControls::Button_OneSlot764PowerOffClick);
}

// Runs inside the gate taken by Refusable, so the other fixture buttons may look enabled yet are
// refused meanwhile. The button must have been built before.
void TesterDebugControls::WhileDisabled(TButton* button, void (*action)()) {
  button->SetEnabled(false);
  action();
  button->SetEnabled(true);
}

void TesterDebugControls::Button_StopNVMeDriverClick() { WhileDisabled(Button_StopNVMeDriver, &StopNvmeDriverAll); }

void TesterDebugControls::Button_PowerOffOneSlot764Click() {
  WhileDisabled(Button_PowerOffOneSlot764, +[] { SwitchOneSlotBoards(false); });
}

void TesterDebugControls::Button_PowerOnOneSlot764Click() {
  WhileDisabled(Button_PowerOnOneSlot764, +[] {
    SwitchOneSlotBoards(true);
    PumpDelay(kBoardPowerOnWaitMs);
  });
}

void TesterDebugControls::Button_ResumeNVMeClick() {
  WhileDisabled(Button_ResumeNVMe, +[] { ResumeNvmeDriverAll(kResumeWaitMs); });
}

// Mode and board list are reset before probing, so a failed probe leaves mode 0 and no boards from
// an earlier attempt. The buttons change only after a board was found.
void TesterDebugControls::Button_OneSlot764PowerOnClick() {
  OneSlotTesterMode = 0;
  ClearOneSlotBoards();
  Status("wait Tester power on!!");
  if (!ProbeOneSlotTesters()) {
    Status("");
    ShowErrorBox("Cannot find 1 slot tester 764");
    return;
  }
  OneSlotTesterMode = 1;
  Button_OneSlot764PowerOn->SetEnabled(false);
  form_.PowerOnOneSlot764Tester();
  RunDevrigChgProperty(FixtureKind(0));
  // Called directly with the host: this click already holds the gate, and a nested
  // RunFixtureAction would be refused.
  BTN_InitSystemHddClick(form_.FixtureSide());
  // Power Off and Start are released last, when power-on and device set-up have returned.
  Button_OneSlot764PowerOff->SetEnabled(true);
  form_.BTN_MultiDeviceStart2->SetEnabled(true);
  Status("");
}

void TesterDebugControls::Button_OneSlot764PowerOffClick() {
  Status("wait Tester power off");
  // Start is locked before the power goes, so that no run can be started from it on drives that
  // are losing power.
  form_.BTN_MultiDeviceStart2->SetEnabled(false);
  Button_OneSlot764PowerOff->SetEnabled(false);
  form_.PowerOffOneSlot764Tester();
  form_.ClearPortPanels();
  Button_OneSlot764PowerOn->SetEnabled(true);
  Status("");
}

// ---- Endurance loops ---------------------------------------------------------------------

void TesterDebugControls::BindTestButtons() {
  form_.Button_TestTester->OnClick = Refusable(&TesterDebugControls::Button_TestTesterClick);
  form_.Button_TestRDTPowerOnOff->OnClick = Refusable(&TesterDebugControls::Button_TestRDTPowerOnOffClick);
  // Bound without Refusable: the loop it has to stop is itself a running fixture action, so the
  // gate would refuse the click.
  form_.CheckBox_StopTestTester->OnClick = [this](TObject*) { CheckBox_StopTestTesterClick(); };
}

// The loop ends at the stop flag; also when a run has started meanwhile (its drives must keep
// their power) or the window is closing.
bool TesterDebugControls::TestLoopEnds(bool flagToo) const {
  return (flagToo && stopTestTester_) || form_.RunInProgress() || form_.WindowClosing;
}

void TesterDebugControls::RunTestLoop(const LoopStep& first, uint32_t firstWaitMs, const LoopStep& second,
                                      uint32_t secondWaitMs) {
  stopTestTester_ = false;
  form_.Button_TestTester->SetEnabled(false);
  form_.Button_TestRDTPowerOnOff->SetEnabled(false);
  while (!TestLoopEnds(true)) {
    first();
    PumpDelay(firstWaitMs);
    if (TestLoopEnds(false)) break;  // the stop flag lets the second step and its wait run
    second();
    PumpDelay(secondWaitMs);
  }
  form_.Button_TestTester->SetEnabled(true);
  form_.Button_TestRDTPowerOnOff->SetEnabled(true);
}

void TesterDebugControls::Button_TestTesterClick() {
  RunTestLoop([this] { BTN_PowerOffClick(form_.FixtureSide()); }, kTestTesterWaitMs,
              [this] { BTN_PowerOnClick(form_.FixtureSide()); }, kTestTesterWaitMs);
}

void TesterDebugControls::Button_TestRDTPowerOnOffClick() {
  // A read run that "Show Result" started and that is still under way after the wait keeps
  // its drives powered: the loop ends there.
  RunTestLoop([this] { form_.Button_ShowRDTResultClick(form_.Button_ShowRDTResult); }, kTestRdtReadWaitMs,
              [this] { Button_PowerOnRDTPageClick(form_.FixtureSide()); }, kTestRdtPowerOnWaitMs);
}

void TesterDebugControls::CheckBox_StopTestTesterClick() {
  // Clearing the tick neither withdraws a stop nor restarts a loop.
  if (!form_.CheckBox_StopTestTester->Checked()) return;
  stopTestTester_ = true;
  // The loop may still be finishing its cycle here; a click on either button is then refused by
  // the gate, which the loop holds until it returns.
  form_.Button_TestTester->SetEnabled(true);
  form_.Button_TestRDTPowerOnOff->SetEnabled(true);
}
