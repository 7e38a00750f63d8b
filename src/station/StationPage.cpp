#include "station/StationPage.h"

#include <cstdio>
#include <memory>
#include <new>

#include "config/SystemIni.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/Debug.h"
#include "platform/ui/ControlFactory.h"
#include "station/StationHost.h"

namespace {

constexpr int kComPortItems = 25;
const char* const kParityItems[] = {"No Parity", "Odd Parity", "Even Parity"};

void ProcessMessages() {
  if (Application) Application->ProcessMessages();
}

void SetLabel(TLabel* label, TColor colour, const std::string& text) {
  label->Font()->SetColor(colour);
  label->SetCaption(text);
}

}  // namespace

StationPage::StationPage(TComponent* o, TTabSheet* page, TForm* target, StationHost* host, StationResultSlot* results)
    : page_(page), target_(target), host_(host), results_(results) {
  for (int i = 0; i < kStationPanelPorts; ++i) {
    const std::string n = std::to_string(i);
    TPanel* p = Named(new TPanel(o, page), ("Panel_Port" + n).c_str());
    // Four panels to a row: port 5 lands in column 1, row 1, at (4 + 295, 4 + 184) = (299, 188).
    p->SetBounds(4 + (i % 4) * 295, 4 + (i / 4) * 184, 291, 180);
    p->SetBevelOuter(bvRaised);
    p->SetCaption("");
    Panel_Port[size_t(i)] = p;
    Label_PanelDevice[size_t(i)] = MakeLabel(o, p, ("Label_PanelDevice" + n).c_str(), ("[" + n + "]").c_str(), 8, 6);
    Label_PanelDevice[size_t(i)]->Font()->SetStyle(fsBold);
    TLabel* status = Named(new TLabel(o, p), ("Label_PanelDeviceStatus" + n).c_str());
    status->SetAutoSize(false);
    status->SetAlignment(taCenter);
    status->SetLayout(tlCenter);
    status->SetBounds(6, 40, 279, 90);
    status->Font()->SetHeight(-32);
    status->Font()->SetStyle(fsBold);
    status->SetTransparent(true);
    Label_PanelDeviceStatus[size_t(i)] = status;
    TLabel* sn = Named(new TLabel(o, p), ("Label_PanelDeviceSN" + n).c_str());
    sn->SetAutoSize(false);
    sn->SetAlignment(taCenter);
    sn->SetBounds(6, 146, 279, 24);
    sn->Font()->SetHeight(-16);
    sn->SetTransparent(true);
    Label_PanelDeviceSN[size_t(i)] = sn;
    // Comes last in the loop, because ClearPanel uses the panel and both labels through the arrays
    // filled above.
    ClearPanel(i);
  }

  PL_HylControl = Named(new TPanel(o, page), "PL_HylControl");
  PL_HylControl->SetBounds(0, 372, 1184, 300);
  PL_HylControl->SetBevelOuter(bvNone);
  PL_HylControl->SetCaption("");
  TWinControl* c = PL_HylControl;
  Button_HylStart = MakeButton(o, c, "Button_HylStart", "Start", 10, 6, 150, 64);
  Button_HylStart->Font()->SetHeight(-22);
  Button_HylStart->Font()->SetStyle(fsBold);
  // Restart and Stop together cover the area of Start, from 10 to 160, so the two sets of buttons
  // must not be visible at the same time.
  Button_HylRestart = MakeButton(o, c, "Button_HylRestart", "Restart", 10, 6, 72, 64);
  Button_HylStop = MakeButton(o, c, "Button_HylStop", "Stop", 88, 6, 72, 64);
  Button_HylRestart->SetVisible(false);
  Button_HylStop->SetVisible(false);
  GroupBox_HylTesterPower = Named(new TGroupBox(o, c), "GroupBox_HylTesterPower");
  GroupBox_HylTesterPower->SetCaption("PCIe Tester Power");
  GroupBox_HylTesterPower->SetBounds(170, 0, 178, 70);
  Button_HylPowerOn = MakeButton(o, GroupBox_HylTesterPower, "Button_HylPowerOn", "Power On", 8, 22, 78, 38);
  Button_HylPowerOff = MakeButton(o, GroupBox_HylTesterPower, "Button_HylPowerOff", "Power Off", 92, 22, 78, 38);

  GroupBox_RS232Option = Named(new TGroupBox(o, c), "GroupBox_RS232Option");
  GroupBox_RS232Option->SetCaption("RS232 Option");
  GroupBox_RS232Option->SetBounds(10, 85, 700, 92);
  GroupBox_RS232Option->SetVisible(false);
  TWinControl* g = GroupBox_RS232Option;
  CheckBox_EnableRS232 = MakeCheck(o, g, "CheckBox_EnableRS232", "Enable RS232", 10, 24, 110);
  MakeLabel(o, g, "Label_RS232COMPort", "COM Port:", 130, 26);
  ComboBox_COMPort = Named(new TComboBox(o, g), "ComboBox_COMPort");
  ComboBox_COMPort->SetStyle(csDropDownList);
  ComboBox_COMPort->SetBounds(196, 22, 90, 21);
  MakeLabel(o, g, "Label_RS232Parity", "Parity:", 300, 26);
  ComboBox_RS232Parity = Named(new TComboBox(o, g), "ComboBox_RS232Parity");
  ComboBox_RS232Parity->SetStyle(csDropDownList);
  ComboBox_RS232Parity->SetBounds(346, 22, 110, 21);
  MakeLabel(o, g, "Label_RS232BaudRate", "Baud Rate: 9600", 470, 26);
  Label_RS232CurrentStatus = MakeLabel(o, g, "Label_RS232CurrentStatus", "Standby", 10, 58);
  Label_RS232CurrentStatus->Font()->SetStyle(fsBold);
  MakeLabel(o, g, "Label_RS232Rcv", "Rcv:", 130, 58);
  Edit_RS232RcvString = Named(new TEdit(o, g), "Edit_RS232RcvString");
  Edit_RS232RcvString->SetBounds(196, 54, 490, 21);
  Edit_RS232RcvString->SetReadOnly(true);

  // The handlers are connected once every control they touch exists.
  Button_HylStart->OnClick = Handler(this, &StationPage::Button_HylStartClick);
  Button_HylPowerOn->OnClick = Handler(this, &StationPage::Button_HylPowerOnClick);
  Button_HylPowerOff->OnClick = Handler(this, &StationPage::Button_HylPowerOffClick);
  Button_HylRestart->OnClick = Handler(this, &StationPage::Button_HylRestartClick);
  Button_HylStop->OnClick = Handler(this, &StationPage::Button_HylStopClick);
  CheckBox_EnableRS232->OnClick = Handler(this, &StationPage::CheckBox_EnableRS232Click);
  ComboBox_COMPort->OnChange = Handler(this, &StationPage::ComboBox_COMPortChange);
  ComboBox_RS232Parity->OnChange = Handler(this, &StationPage::ComboBox_RS232ParityChange);
}

StationPage::~StationPage() {
  // Expires the weak pointer held by a close that RunFinished has posted, so that callback returns
  // without touching the destroyed page.
  alive_.reset();
  // The controls belong to the main window; only the port and the reader are the page's.
  CheckBox_EnableRS232->OnClick = nullptr;
  // If a text is being handled, the reader is left to end by itself; otherwise this waits for it
  // before the members go.
  RS232RelatedHandleFree();
}

// ---- RS232 settings and the port ---------------------------------------------------

void StationPage::RS232SettingInit() {
  // The lists are cleared first, so a repeated call does not double their items.
  ComboBox_COMPort->Items()->Clear();
  for (int i = 0; i < kComPortItems; ++i) {
    char item[16];
    std::snprintf(item, sizeof item, "COM %d", i);
    ComboBox_COMPort->Items()->Add(item);
  }
  ComboBox_COMPort->SetItemIndex(0);
  ComboBox_RS232Parity->Items()->Clear();
  for (const char* p : kParityItems) ComboBox_RS232Parity->Items()->Add(p);
  ComboBox_RS232Parity->SetItemIndex(0);
  GroupBox_RS232Option->SetLeft(10);
  GroupBox_RS232Option->SetTop(85);
  GroupBox_RS232Option->SetVisible(true);
}

void StationPage::HylPageInit() {
  RS232SettingInit();
  page_->SetCaption("Main");
  // The two boxes must be set before the tick below, because the click handler reads the port and
  // the parity from them, not from SystemIni.
  ComboBox_COMPort->SetItemIndex(SystemIni.ComportIndex);
  ComboBox_RS232Parity->SetItemIndex(SystemIni.RS232Parity);
  // Ticking it from code runs its click handler, which opens the port.
  if (SystemIni.EnableUART) CheckBox_EnableRS232->SetChecked(true);
}

void StationPage::SetStatus(TColor colour, const char* text) { SetLabel(Label_RS232CurrentStatus, colour, text); }

void StationPage::CheckBox_EnableRS232Click(TObject*) {
  const bool ticked = CheckBox_EnableRS232->Checked();
  if (ticked) {
    RS232RelatedHandleFree();  // a port opened before goes first
    // The name has the device form \\.\COMn, which Windows needs for ports from COM10 upwards;
    // item 9 gives \\.\COM10.
    char name[32];
    // Item k opens COM k + 1.
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", ComboBox_COMPort->ItemIndex() + 1);
    const plat::SerialHandle h = OpenComPort(name, ComboBox_RS232Parity->ItemIndex());
    if (h != plat::kInvalidSerial) {
      comPort_ = h;
      SetStatus(clGreen, "Connected");
      reader_ = new (std::nothrow) RS232Thread();
      if (reader_) {
        // Handle and target go in before Start, since the reader uses both as soon as it runs.
        reader_->SetComHandle(comPort_);
        reader_->SetTargetWindow(target_);
        if (!reader_->Start()) {  // never ran: nothing to wait for
          delete reader_;
          reader_ = nullptr;
        }
      }
      if (!reader_) ShowErrorBox("Create RS232 Thread Fail");  // the port stays open; a new tick tries again
    } else {
      SetStatus(clRed, "Connect Fail");
    }
  } else {
    RS232RelatedHandleFree();
    SetStatus(clBlack, "Standby");
    Edit_RS232RcvString->SetText("");
  }
  // The wish is stored, not the outcome: after a failed connect the setting stays 1, and
  // HylPageInit tries the port again at its next call.
  SystemIni.EnableUART = ticked ? 1 : 0;
  (void)WriteSystemIniKey("RS232", "EnableUART", ticked ? 1 : 0);
  ProcessMessages();
}

void StationPage::ComboBox_COMPortChange(TObject*) {
  SystemIni.ComportIndex = ComboBox_COMPort->ItemIndex();
  (void)WriteSystemIniKey("RS232", "ComportIndex", SystemIni.ComportIndex);
}

void StationPage::ComboBox_RS232ParityChange(TObject*) {
  SystemIni.RS232Parity = ComboBox_RS232Parity->ItemIndex();
  (void)WriteSystemIniKey("RS232", "RS232Parity", SystemIni.RS232Parity);
}

void StationPage::RS232RelatedHandleFree() {
  if (reader_) {
    // The reader never waits for its texts' handling, so it ends within its read's time-out
    // even when one of its texts is on the stack below; what it read meanwhile is dropped.
    reader_->StopHanding();
    reader_->Terminate();
    reader_->WaitFor();
    delete reader_;
    reader_ = nullptr;
  }
  if (comPort_ != plat::kInvalidSerial) plat::CloseSerialPort(comPort_);
  comPort_ = plat::kInvalidSerial;
}

// ---- The controller's texts -----------------------------------------------------------

void StationPage::HandleReceviceRS232(const char* data, int size) {
  const std::string text(data ? data : "", data && size > 0 ? size_t(size) : 0);
  Edit_RS232RcvString->SetText("");
  char line[160];
  std::snprintf(line, sizeof line, "[MainForm RS232]Receive:%s, Size:%d", text.c_str(), size);
  plat::DebugOut(line);
  Edit_RS232RcvString->SetText(text);
  ProcessMessages();

  switch (Rs232CommandOf(text)) {
    case Rs232Command::Scan:
      if (host_->RunInProgress()) {
        plat::DebugOut("[MainForm RS232]SCAN refused: a run is in progress");
        return;
      }
      if (scanning_) {
        // A SCAN waiting in a box below: its rescan is not re-entered.
        plat::DebugOut("[MainForm RS232]SCAN refused: a scan is under way");
        return;
      }
      scanning_ = true;
      host_->PressScan();
      scanning_ = false;
      SendComText(comPort_, "SCAN_READY");
      return;
    case Rs232Command::StartTest: {
      if (host_->RunInProgress()) {
        // The running run's results stay as they are for its result line.
        plat::DebugOut("[MainForm RS232]START_TEST refused: a run is in progress");
        return;
      }
      if (scanning_) {
        plat::DebugOut("[MainForm RS232]START_TEST refused: a scan is under way");
        return;
      }
      if (const std::string why = host_->LinkStartRefusal(); !why.empty()) {
        plat::DebugOut("[MainForm RS232]START_TEST refused: " + why);
        return;
      }
      portCount_ = 0;
      for (int i = 0; i < kStationPorts; ++i) results_[i] = StationResultSlot{};
      const std::string ports = StartTestPortCharacters(text);
      portCount_ = int(ports.size());
      for (int i = 0; i < portCount_; ++i) {
        const uint32_t bit = 1u << i;
        if (ports[size_t(i)] == '1') {
          if (SelectedPortMask & bit) results_[i].Requested = 1;
        } else {
          SelectedPortMask &= ~bit;
        }
      }
      host_->PressStart();
      return;
    }
    case Rs232Command::CloseAp:
      if (host_->RunInProgress()) {
        // The workers are never cut off mid-write: the program closes after the finish.
        plat::DebugOut("[MainForm RS232]CLOSE_AP: the program closes after the run's finish handling");
        closePending_ = true;
        return;
      }
      closePending_ = true;
      RunFinished();
      return;
    case Rs232Command::None:
      return;  // only shown
  }
}

// Does nothing unless CLOSE_AP has asked for a close, so it can be called after any run.
void StationPage::RunFinished() {
  if (!closePending_ || !Application) return;
  // Closed from the loop: the reader waits in its send while its text is handled here, and
  // the close ends the reader.
  std::weak_ptr<bool> alive = alive_;
  Application->Post([this, alive] {
    // Everything is checked again here, because the page may be gone, the close done or a new run
    // started between the post and this callback.
    if (alive.expired() || !closePending_) return;
    if (host_->RunInProgress()) return;  // a repeated run: the next finish asks again
    // Cleared before the close, so a second callback already in the queue does not close the
    // program again.
    closePending_ = false;
    host_->CloseProgram();
  });
}

void StationPage::ReportResultToSerial() {
  // Covers the ports named by the last accepted START_TEST. Before the first one portCount_
  // decides alone, and a count of 0 gives just "00 ".
  SendComText(comPort_, StationResultLine(results_, portCount_));
}

// ---- Buttons and panels ---------------------------------------------------------------

void StationPage::Button_HylStartClick(TObject*) {
  // Hidden before the call, since the Start handler lets window messages run and a second click
  // could otherwise get in.
  Button_HylStart->SetVisible(false);
  GroupBox_HylTesterPower->SetVisible(false);
  host_->PressStart();
}

void StationPage::Button_HylPowerOnClick(TObject*) {
  // The pressed button goes off before the host is called and the opposite one comes on after it
  // returns, so clicks alternate between on and off.
  Button_HylPowerOn->SetEnabled(false);
  host_->PressPowerOn();
  Button_HylPowerOff->SetEnabled(true);
}

void StationPage::Button_HylPowerOffClick(TObject*) {
  Button_HylPowerOff->SetEnabled(false);
  host_->PressPowerOff();
  Button_HylPowerOn->SetEnabled(true);
}

void StationPage::Button_HylRestartClick(TObject*) {
  Button_HylRestart->SetVisible(false);
  Button_HylStop->SetVisible(false);
  host_->PressRestart();
}

void StationPage::Button_HylStopClick(TObject*) {
  Button_HylRestart->SetVisible(false);
  Button_HylStop->SetVisible(false);
  host_->PressStop();
  // Start comes back only after PressStop has returned, in the place that Restart and Stop have
  // just left.
  ShowStartControls();
}

void StationPage::ShowStartControls() {
  Button_HylStart->SetVisible(true);
  GroupBox_HylTesterPower->SetVisible(true);
}

void StationPage::ShowRunEndControls() {
  Button_HylRestart->SetVisible(true);
  Button_HylStop->SetVisible(true);
}

// Puts back the placeholder texts and the plain colour. A port outside the panels is ignored, so
// callers may pass a port that has none.
void StationPage::ClearPanel(int port) {
  if (port < 0 || port >= kStationPanelPorts) return;
  SetLabel(Label_PanelDeviceStatus[size_t(port)], clBlack, "Status");
  SetLabel(Label_PanelDeviceSN[size_t(port)], clBlack, "SN");
  Panel_Port[size_t(port)]->SetColor(clBtnFace);
}

// An absent port gets empty labels, not the placeholders of ClearPanel. The panel's colour is left
// as it was in both cases, and so is the serial label's.
void StationPage::ShowPortPresent(int port, bool present, const std::string& serial) {
  if (port < 0 || port >= kStationPanelPorts) return;
  if (present) {
    SetLabel(Label_PanelDeviceStatus[size_t(port)], clGreen, "Connected");
    Label_PanelDeviceSN[size_t(port)]->SetCaption(serial);
  } else {
    Label_PanelDeviceStatus[size_t(port)]->SetCaption("");
    Label_PanelDeviceSN[size_t(port)]->SetCaption("");
  }
}
