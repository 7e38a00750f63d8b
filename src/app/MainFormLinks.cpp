// The main window's side of the production-line links: what the TCP command server, the
// RS232 station page and the barcode dialogs ask of the window (StationHost), and the
// making, showing and ending of the links. The links themselves are in src/station.
#include <cstring>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/PsidSettings.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "platform/ui/ControlFactory.h"
#include "settings/ParameterPage.h"
#include "station/BarcodeForm.h"
#include "station/StationPage.h"
#include "station/TcpClient.h"
#include "station/Tcpipu.h"
#include "worker/PortRecord.h"

// Must run before HylMPModePageInit, HandleReceviceRS232 and TCPIPInit, which use stationPage_ or
// tcpClient_ without a null check.
void TMainForm::InstallStationLinks() {
  // The command server's window has no owner: the close handler destroys it.
  FerrantTcpIpForm = new TFM_FerrantTcpIp(nullptr);
  FerrantTcpIpForm->SetHost(this);
  Button2 = MakeButton(this, PL_Control, "Button2", "Button2", 4, 90, 60, 18);
  Button2->SetVisible(false);
  Button2->OnClick = Handler(this, &TMainForm::Button2Click);
  // The page is given StationResultBytes itself, the table in which the finish handling puts each
  // port's result before it calls ReportResultToSerial.
  stationPage_ = std::make_unique<StationPage>(this, TS_MorvikHyl, this, this, StationResultBytes);
  tcpClient_ = std::make_unique<TcpClientPanel>(this, GroupBox_TCPIP);
  Button_ShowBarcodeInput->OnClick = Handler(this, &TMainForm::Button_ShowBarcodeInputClick);
  // Another security choice may add or drop the dialog's PSID column.
  PsidPanel()->ClearBarcodeColumnState = [] { BarcodeDialog().ClearColumnState(); };
}

// Connections are closed before the server window is deleted. Clearing the pointer makes a second
// call harmless and lets Button2Click see that the window is gone.
void TMainForm::RemoveStationLinks() {
  RS232RelatedHandleFree();
  if (tcpClient_) tcpClient_->CloseConnection();
  if (FerrantTcpIpForm) {
    FerrantTcpIpForm->DeactivateServer();
    delete FerrantTcpIpForm;
    FerrantTcpIpForm = nullptr;
  }
}

void TMainForm::Button2Click(TObject*) {
  if (FerrantTcpIpForm) FerrantTcpIpForm->Show();
}

// ---- Station page and RS232 link --------------------------------------------------------

void TMainForm::HylMPModePageInit() {
  // The station page becomes the active one before the multi-device tab is hidden, so the tab
  // being hidden is not the one on display.
  PC_Main->SetActivePage(TS_MorvikHyl);
  TS_MultiDevice->SetTabVisible(false);
  TS_MorvikHyl->SetPageIndex(0);
  StationPageSetup();
  stationPage_->HylPageInit();
  TS_MorvikHyl->SetTabVisible(true);
}

void TMainForm::StationPageSetup() {
  // The controls are hidden, not destroyed: the finish handling still writes captions and progress
  // to the same port views.
  for (PortPanelView& v : Ports) {
    v.SBT_Device->SetVisible(false);
    v.TSB_DeviceInformation->SetVisible(false);
    v.CB_Device->SetVisible(false);
  }
  PL_Device->SetHeight(80);
}

void TMainForm::HandleReceviceRS232(TMessage& message) {
  // WParam carries the address of the received text, so that buffer must stay valid until this
  // handler returns.
  stationPage_->HandleReceviceRS232(reinterpret_cast<const char*>(message.WParam), int(message.LParam));
  message.Result = 0;
}

void TMainForm::RS232RelatedHandleFree() {
  if (stationPage_) stationPage_->RS232RelatedHandleFree();
}

void TMainForm::ReportResultToSerial() {
  if (!stationPage_) return;
  // Sending needs both the station mode and an open port, but RunFinished is called either way, so
  // the page learns of the run's end even when nothing is sent.
  if (SystemIni.HylMPMode && stationPage_->PortOpen()) stationPage_->ReportResultToSerial();
  stationPage_->RunFinished();
}

void TMainForm::TCPIPInit() { tcpClient_->TCPIPInit(); }

// ---- Barcodes --------------------------------------------------------------------------

void TMainForm::Button_ShowBarcodeInputClick(TObject*) {
  TFM_Barcode& dialog = BarcodeDialog();
  dialog.SetHost(this);
  dialog.GetDeviceList(SelectedPortMask);
  dialog.ShowModal();
  BarcodeGiven = uint8_t(dialog.GetResult());
  // Only a result of 1 copies the tables; after any other result they keep what they held before.
  if (BarcodeGiven != 1) return;
  dialog.GetSerialNumbers(BarcodeSNTable);
  dialog.GetPpids(BarcodePPIDTable);
  dialog.GetPsids(BarcodePSIDTable);
}

// True lets the start go ahead. The dialog is shown only when AutoBarCode is on and none of the
// tool runs listed here is chosen; a dialog result of 0 then gives false.
bool TMainForm::BarcodesForStart() {
  const SYSTEM_INI& s = SystemIni;
  const bool toolRun = s.DoClearSmart || s.OnlyCheckB1xSameGrade || s.DoEraseSysBlock || TestProcedure.RdtReadRun ||
                       QcOnlyRun || FfuRun || s.DoDumpSysBlock || s.ENSNINDICATOR;
  if (!s.AutoBarCode || toolRun) return true;
  Button_ShowBarcodeInputClick(Button_ShowBarcodeInput);
  return BarcodeGiven != 0;
}

int TMainForm::OemSecurityIndex() const { return page_->ComboBox_OEMSecurity->ItemIndex(); }

void TMainForm::TickPsidSet() {
  if (page_->CB_PsidSet) page_->CB_PsidSet->SetChecked(true);
}

// ---- StationHost ---------------------------------------------------------------------

void TMainForm::PressScan() { SBT_ScanDeviceClick(SBT_ScanDevice); }
// Calls the click handler directly, so the button's own state is not consulted here;
// StartAvailable reports it.
void TMainForm::PressStart() { BTN_MultiDeviceStart2Click(BTN_MultiDeviceStart2); }
void TMainForm::PressRestart() { BTN_RestartClick(BTN_Restart); }
void TMainForm::PressStop() { BTN_StopClick(BTN_Stop); }
void TMainForm::PressPowerOn() { RunFixtureAction(&BTN_PowerOnClick); }
void TMainForm::PressPowerOff() { RunFixtureAction(&BTN_PowerOffClick); }

bool TMainForm::StartAvailable() const {
  return BTN_MultiDeviceStart2->Enabled() && BTN_MultiDeviceStart2->Visible();
}

// The finish handling makes Stop visible once the results are out, unless it shows the
// change-device dialog instead, so the button's visibility doubles as the state.
bool TMainForm::AwaitingStop() const { return BTN_Stop->Visible(); }

std::string TMainForm::LinkStartRefusal() const {
  if (WindowClosing) return "the station program is closing";
  // The fixture is off until Stop powers it again.
  if (AwaitingStop()) return "the finished run waits for Stop";
  for (int i = 0; i < kMainPorts; ++i)
    if (PortAttached(i)) return {};
  return "no drive answers (the fixture is powered off)";
}

bool TMainForm::PortAttached(int port) const {
  if (port < 0 || port >= kMainPorts) return false;
  const PortSlot& slot = PortSlotTable[port];
  return slot.device && slot.device->IsAttached();
}

bool TMainForm::PortResult(int port, uint8_t& stepCode, uint8_t& failClass, std::string& resultText) {
  if (port < 0 || port >= kMainPorts) return false;
  if (Workers[size_t(port)] || !PortRecordReusable(port)) return false;
  // The port's outcome, as every other record of the run carries it.
  if (const PortOutcome& o = PortOutcomes[size_t(port)]; o.Decided()) {
    stepCode = o.stepCode;
    failClass = o.failClass;
    resultText = o.text;
    return true;
  }
  const PortRecord& rec = PortRecords[port];
  stepCode = rec.StepCode;
  failClass = rec.FailClass;
  resultText.assign(rec.Report.ResultText, ::strnlen(rec.Report.ResultText, sizeof rec.Report.ResultText));
  return true;
}

void TMainForm::GiveSerialNumber(int port, const char* serial20) {
  if (port < 0 || port >= kMainPorts || !serial20) return;
  // Exactly 20 bytes are copied whatever they contain, so the caller must supply that many; a
  // terminating zero neither ends the copy nor is added.
  std::memcpy(BarcodeSNTable[port], serial20, 20);
  // The same value as a confirmed barcode dialog.
  BarcodeGiven = 1;
}

void TMainForm::CloseProgram() {
  Close();
  if (Application) Application->Terminate();
}
