// The main window's side of the RDT result pages: the page's report part built on
// TS_RDT and bound to the window's buttons, the result store's slots it shows, and
// what the page control's change does for these pages.
#include <chrono>
#include <thread>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "firmware/RdtReport.h"
#include "fixture/PortMap.h"
#include "platform/ui/ControlFactory.h"
#include "results/EightPortRdtText.h"
#include "results/RdtParameterControls.h"
#include "results/RdtResultPage.h"

void TMainForm::InstallRdtResultPage() {
  RdtPageHost host;
  host.portLabelCaption = [this](int port) {
    return port >= 0 && port < kMainPorts ? Ports[size_t(port)].LB_Device->Caption() : std::string();
  };
  host.pressShowResult = [this] { Button_ShowRDTResult->Click(); };
  host.pressOneButton = [this] { Button_OneButtonRDTResult->Click(); };
  host.storedSlot = [this](int port) { return StoredRdtSlot(port); };
  host.pageActive = [this] { return PC_Main->ActivePage() == TS_RDT; };
  host.enableFormBase = [this](bool on) { on ? EnableFormBase() : DisableFormBase(); };
  host.saveAllTicked = [this] { return CheckBox_RDTResultSaveAll->Checked(); };
  host.runInProgress = [this] { return RunInProgress(); };
  rdtPage_ = std::make_unique<TRdtResultPage>(this, TS_RDT, std::move(host));
  ComboBox_RDTDiskIndex = rdtPage_->ComboBox_RDTDiskIndex;
  CMB_RdtSortType = rdtPage_->CMB_RdtSortType;
  rdtControls_ = std::make_unique<RdtParameterControls>(this, *page_);
}

// A port outside the store gives an empty slot. Otherwise the status is a pointer into the store,
// not a copy, so it follows what the next read run writes there.
RdtStoredSlot TMainForm::StoredRdtSlot(int port) const {
  if (port < 0 || port >= kRdtStorePorts) return {};
  return {RdtResults.Report(port), RdtResults.Thresholds(port), &RdtResults.Status(port)};
}

void TMainForm::ShowRDTPage() { rdtPage_->RefreshRDTPage(); }

// ---- The eight-port page --------------------------------------------------------------

void TMainForm::InstallEightPortRdtPage() {
  TTabSheet* p = TS_8PortRdtInfo;
  BTN_8PortRdtScan = MakeButton(this, p, "BTN_8PortRdtScan", "Scan Drive", 10, 8, 110, 28);
  BTN_8PortReadRdt = MakeButton(this, p, "BTN_8PortReadRdt", "All Port Detail", 130, 8, 110, 28);
  BTN_ClearSmart = MakeButton(this, p, "BTN_ClearSmart", "Clear Smart", 250, 8, 110, 28);
  LV_8PortRdtReading = MakeLabel(this, p, "LV_8PortRdtReading", "Reading", 380, 14);
  LV_8PortRdtReading->Font()->SetColor(clRed);
  LV_8PortRdtReading->SetVisible(false);
  for (int i = 0; i < kEightPorts; ++i) {
    const size_t k = size_t(i);
    const std::string n = std::to_string(i);
    PL_8PRdtPor[k] = Named(new TPanel(this, p), ("PL_8PRdtPor" + n).c_str());
    // Four panels to a row, with steps of 294 and 326 that leave a gap of 6 around the 288 by 320
    // panels. Panel 5 is column 1, row 1, and so lies at 302, 370.
    PL_8PRdtPor[k]->SetBounds(8 + (i % 4) * 294, 44 + (i / 4) * 326, 288, 320);
    PL_8PRdtPor[k]->SetCaption("");
    LB_8PRdtPor[k] = MakeLabel(this, PL_8PRdtPor[k], ("LB_8PRdtPor" + n).c_str(), ("Port" + n).c_str(), 8, 8);
    EDT_8PRdtPor[k] = Named(new TEdit(this, PL_8PRdtPor[k]), ("EDT_8PRdtPor" + n).c_str());
    EDT_8PRdtPor[k]->SetBounds(56, 4, 224, 22);
    EDT_8PRdtPor[k]->SetReadOnly(true);
    MM_8PRdtPor[k] = Named(new TMemo(this, PL_8PRdtPor[k]), ("MM_8PRdtPor" + n).c_str());
    MM_8PRdtPor[k]->SetBounds(4, 32, 280, 284);
    MM_8PRdtPor[k]->SetReadOnly(true);
  }
  BTN_8PortRdtScan->OnClick = Handler(this, &TMainForm::BTN_8PortRdtScanClick);
  BTN_8PortReadRdt->OnClick = Handler(this, &TMainForm::BTN_8PortReadRdtClick);
  BTN_ClearSmart->OnClick = Handler(this, &TMainForm::BTN_ClearSmartClick);
}

// Asks the device at each call rather than trusting an earlier scan. A port out of range, an empty
// slot and a capacity of zero all count as not ready.
bool TMainForm::EightPortReady(int port) const {
  QN4817LV* dev = port >= 0 && port < kMainPorts ? PortSlotTable[port].device : nullptr;
  return dev && dev->GetCapacity() != 0;
}

void TMainForm::TM_8PortRdtReadingTimer(TObject*) {
  // Runs from 0 to 15. Half the count gives the dots and an even count shows the label: 6 shows
  // three dots, 7 hides them, and after seven dots it starts again.
  EightPortBlinkCount = (EightPortBlinkCount + 1) % 16;
  LV_8PortRdtReading->SetCaption("Reading" + std::string(size_t(EightPortBlinkCount / 2), '.'));
  LV_8PortRdtReading->SetVisible(EightPortBlinkCount % 2 == 0);
}

void TMainForm::BTN_8PortRdtScanClick(TObject*) {
  // Comes before the loop, because readiness is judged on the devices that the rescan attaches.
  RescanDrives();
  for (int i = 0; i < kEightPorts; ++i) {
    const size_t k = size_t(i);
    MM_8PRdtPor[k]->Lines()->Clear();
    if (EightPortReady(i)) {
      EDT_8PRdtPor[k]->Font()->SetColor(clGreen);
      // BTN_ClearSmartClick later searches this text for "Ready" to pick the ports it reports on,
      // so the word must stay in it.
      EDT_8PRdtPor[k]->SetText("                  Ready");
    } else {
      EDT_8PRdtPor[k]->SetText("                   None");
    }
  }
}

namespace {

// Lets the window run until done() holds; the waits below end also when their run has
// ended or never started, so that the page never waits for a flag nobody will set.
template <class Done>
void PumpUntil(Done done) {
  // Messages are handled inside this loop, so other handlers run nested in the caller; both
  // callers disable their own button first. The short sleep keeps the wait from using a whole
  // processor core.
  while (!done()) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void TMainForm::BTN_8PortReadRdtClick(TObject*) {
  EightPortBlinkCount = 0;
  // Reset before the read is started; a value left at 1 would end the wait below at once and pass
  // off old results as new.
  RdtReadFinished = 0;
  BTN_8PortReadRdt->SetEnabled(false);
  TM_8PortRdtReading->SetEnabled(true);
  // The scan also empties the memos and judges each port afresh before the read begins.
  BTN_8PortRdtScanClick(this);
  Button_ShowRDTResult->Click();
  // The store road's finish handler sets the flag; a read that found no drive, a refused
  // Start or the direct road (which has read already) never does.
  PumpUntil([this] {
    return RdtReadFinished || (!TestProcedure.RdtReadRun && !RunInProgress() && !TM_WaitInitializeCardFinish->Enabled());
  });
  // Kept in a local because the flag is cleared again at the end of this handler.
  const bool read = RdtReadFinished != 0;
  for (int i = 0; i < kEightPorts; ++i) {
    TMemo* memo = MM_8PRdtPor[size_t(i)];
    if (EightPortReady(i)) {
      memo->Lines()->Clear();
      memo->Lines()->Add("****************");
      const uint8_t* report = RdtResults.Report(i);
      // Tested before the report itself, so what the store holds is never shown as the result of a
      // read that did not finish.
      if (!read) {
        memo->Font()->SetColor(clWindowText);
        memo->Lines()->Add("RDT Result not read");
      } else if (!report || !CheckRDTSignature(report)) {
        memo->Lines()->Add("RDT Result not found");
      } else {
        char serial[32] = {};
        PortSlotTable[i].device->GetSerialNumber(serial, sizeof serial);
        std::vector<std::string> lines = {"RDT Version:" + RdtVersionText(report), std::string("SN:") + serial};
        bool failed = false;
        // This call also sets failed, so the colour can only be chosen after it.
        for (std::string& l : RdtSummaryLines(report, &failed)) lines.push_back(std::move(l));
        lines.push_back("****************");
        for (std::string& l : RdtSettingsLines(report)) lines.push_back(std::move(l));
        memo->Font()->SetColor(failed ? clRed : clGreen);
        for (const std::string& l : lines) memo->Lines()->Add(l);
      }
    }
    memo->SetScrollBars(ssVertical);
  }
  BTN_8PortReadRdt->SetEnabled(true);
  // The timer stops before the label is hidden, since a later tick could make the label visible
  // again.
  TM_8PortRdtReading->SetEnabled(false);
  RdtReadFinished = 0;
  LV_8PortRdtReading->SetVisible(false);
}

void TMainForm::BTN_ClearSmartClick(TObject*) {
  EightPortBlinkCount = 0;
  // Cleared before Start, so only this run's finish can be taken for success.
  ClearSmartRequested = 0;
  BTN_ClearSmart->SetEnabled(false);
  TM_8PortRdtReading->SetEnabled(true);
  BTN_8PortRdtScanClick(this);
  // The Clear SMART mode is for this run only: the next production Start must not clear.
  const int32_t featureBefore = SystemIni.ENABLECLEARSMARTFEATURE;
  const bool tickedBefore = CheckBox_ClearSmart->Checked();
  SystemIni.ENABLECLEARSMARTFEATURE = 1;
  CheckBox_ClearSmart->SetChecked(true);
  BTN_MultiDeviceStart2->Click();
  // The normal finish handling sets the flag; a refused Start never does.
  PumpUntil([this] { return ClearSmartRequested || (!RunInProgress() && !TM_WaitInitializeCardFinish->Enabled()); });
  const bool cleared = ClearSmartRequested != 0;
  // Goes by the text the scan wrote, so the ports that were ready before the run get the message
  // without asking the drives again.
  for (int i = 0; i < kEightPorts; ++i)
    if (EDT_8PRdtPor[size_t(i)]->Text().find("Ready") != std::string::npos)
      MM_8PRdtPor[size_t(i)]->Lines()->Add(cleared ? "Clear Smart Down!!" : "Clear Smart not run");
  CheckBox_ClearSmart->SetChecked(tickedBefore);
  SystemIni.ENABLECLEARSMARTFEATURE = featureBefore;
  BTN_ClearSmart->SetEnabled(true);
  TM_8PortRdtReading->SetEnabled(false);
  LV_8PortRdtReading->SetVisible(false);
}
