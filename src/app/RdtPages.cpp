// The main window's side of the RDT result pages: the page's report part built on
// TS_RDTResult and bound to the window's buttons, the result store's slots it shows, and
// what the page control's change does for these pages.
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "results/RdtResultPage.h"

void TMainForm::InstallRdtResultPage() {
  RdtPageHost host;
  host.portLabelCaption = [this](int port) {
    return port >= 0 && port < kMainPorts ? Ports[size_t(port)].LB_Device->Caption() : std::string();
  };
  host.pressShowResult = [this] { Button_ShowRDTResult->Click(); };
  host.pressOneButton = [this] { Button_OneButtonRDTResult->Click(); };
  host.storedSlot = [this](int port) { return StoredRdtSlot(port); };
  host.pageActive = [this] { return PC_Main->ActivePage() == TS_RDTResult; };
  host.enableFormBase = [this](bool on) { on ? EnableFormBase() : DisableFormBase(); };
  host.saveAllTicked = [this] { return CheckBox_RDTResultSaveAll->Checked(); };
  rdtPage_ = std::make_unique<TRdtResultPage>(this, TS_RDTResult, std::move(host));
  ComboBox_RDTDiskIndex = rdtPage_->ComboBox_RDTDiskIndex;
  CMB_RdtSortType = rdtPage_->CMB_RdtSortType;
}

RdtStoredSlot TMainForm::StoredRdtSlot(int port) const {
  if (port < 0 || port >= kRdtStorePorts) return {};
  return {RdtResults.Report(port), RdtResults.Thresholds(port), &RdtResults.Status(port)};
}

void TMainForm::ShowRDTPage() { rdtPage_->RefreshRDTPage(); }
