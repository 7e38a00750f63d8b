// The Start of a production run: the checks, the export for the Linux tool, the library
// scan, the preparation of every selected port's record and one worker per port, all
// resumed together, and the wait timer that follows them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/Mp4817lvu.h"
#include "config/ConfigFile.h"
#include "config/SnIndicator.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/LinuxExport.h"
#include "firmware/SerialRange.h"
#include "fixture/FixtureController.h"
#include "fixture/PortMap.h"
#include "fixture/Slotwatch.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "foundation/TextUtils.h"
#include "inspect/SlcNamespace.h"
#include "platform/os/Debug.h"
#include "platform/os/IniFile.h"
#include "platform/os/PauseLedger.h"
#include "platform/storage/Storage.h"
#include "pretestlib/Qualbox.h"
#include "results/PortStatusSnapshot.h"
#include "results/RdtResultPage.h"
#include "settings/ParameterPage.h"
#include "station/StationPage.h"
#include "worker/DiskFormat.h"
#include "worker/Initzyrdisku.h"
#include "worker/PostChecks.h"
#include "worker/PortPrep.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

namespace {

bool PortQualifies(int port) {
  const PortSlot& slot = PortSlotTable[port];
  return slot.device && slot.DeviceMode != kDeviceModeNoCard && slot.device->IsAttached();
}

// Blanks around an optional sign and decimal digits; an empty text is 0.
bool SecondsText(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return true;
  const size_t end = text.find_last_not_of(" \t") + 1;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i == end) return false;
  for (; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool HasDriveLetter(const char* name) { return name[0] != '\0' && name[1] == ':'; }

int CountBits(uint32_t mask) {
  int n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

std::string Row(const char* text, size_t size) { return std::string(text, ::strnlen(text, size)); }

// The format of the USB-bridge tester names each drive with the label: one longer than the
// field is refused before anything is written, never cut.
bool FormatLabelFits(const TParameterPage& page, bool usbBridgeTester) {
  if (!usbBridgeTester || !(page.CB_Format->Checked() && page.CB_Format->Visible())) return true;
  const std::string label = page.FormatLabel();
  if (label.size() <= kFormatLabelMax) return true;
  const std::string text = "Disk Label: " + label + " has " + std::to_string(label.size()) +
                           " characters; the label may hold up to " + std::to_string(kFormatLabelMax);
  ShowErrorBox(text.c_str());
  return false;
}

// The MP-info builder's first step: the panel of a port it prepares starts black and green.
void ResetPortPanel(const PortPanelView& v) {
  if (v.CG_Device) v.CG_Device->SetForeColor(clBlack);
  if (v.LB_Device) v.LB_Device->Font()->SetColor(clGreen);  // RGB 0, 128, 0
}

// What no default can stand in for: the serial number's length, and serial texts that a
// drive's identity and the logs would carry with control characters. Each refusal says
// what to mend.
std::string SerialSettingsProblem(const TParameterPage& page, const TestProcedureStruct& cfg, const SYSTEM_INI& s,
                                  const char (*barcodeSerials)[21], bool barcodeGiven) {
  if (s.ENSNINDICATOR) {
    for (int i = 0; i < kMainPorts; ++i) {
      if (!((SelectedPortMask >> i) & 1u)) continue;
      const std::string port = std::to_string(i + 1);
      const std::string what = "The serial number of port " + port + " in Setting.set";
      if (std::string t = UnprintableSerialText(what, Row(SnIndicatorTable[i].serial, 21)); !t.empty()) return t;
      const std::string model = "The model name of port " + port + " in Setting.set";
      if (std::string t = UnprintableSerialText(model, Row(SnIndicatorTable[i].model, 41)); !t.empty()) return t;
    }
    return {};
  }
  if (cfg.SnLength < 4 || cfg.SnLength > 20) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "SNINDEX=%d gives no serial-number length (0..16 give 4 to 20 characters): please choose the "
                  "serial-number length and save the configuration",
                  int(cfg.SNINDEX));
    return text;
  }
  if (barcodeGiven) {
    for (int i = 0; i < kMainPorts; ++i) {
      if (!((SelectedPortMask >> i) & 1u)) continue;
      const std::string port = std::to_string(i + 1);
      const std::string serial = Row(barcodeSerials[i], 21);
      if (std::string t = UnprintableSerialText("The scanned serial number of port " + port, serial); !t.empty())
        return t;
      // A port the line gave no serial number would pass with an empty one.
      if (PortQualifies(i) && serial.find_first_not_of(' ') == std::string::npos)
        return "The scanned serial number of port " + port +
               " is empty: please scan it, or have the line give it, before Start";
    }
    return {};
  }
  const std::pair<const char*, std::string> texts[] = {{"The serial-number mask", page.EDT_SNMask->Text()},
                                                       {"The begin SN", page.EDT_SNStart->Text()},
                                                       {"The end SN", page.EDT_SNEnd->Text()}};
  for (const auto& [what, text] : texts)
    if (std::string t = UnprintableSerialText(what, text); !t.empty()) return t;
  // A counted number with something else at a counted position would be counted as another
  // number, one that earlier drives may already carry. The page's filler would quietly put
  // a digit there, so the configuration's keys are held to the mask as they are stored.
  if (CountsSerials(cfg, s, false)) {
    const std::string storedMask = Row(cfg.SERIALMASK, sizeof cfg.SERIALMASK);
    const std::string pageMask = page.EDT_SNMask->Text();
    const std::tuple<const char*, std::string, const std::string&> counted[] = {
        {"The key [TESTPROCEDURE] SERIALBEGIN", Row(cfg.SERIALBEGIN, sizeof cfg.SERIALBEGIN), storedMask},
        {"The key [TESTPROCEDURE] SERIALEND", Row(cfg.SERIALEND, sizeof cfg.SERIALEND), storedMask},
        {"The begin SN", page.EDT_SNStart->Text(), pageMask},
        {"The end SN", page.EDT_SNEnd->Text(), pageMask}};
    for (const auto& [what, text, mask] : counted)
      if (std::string t = SerialMaskMismatchText(what, text, mask, cfg.SnLength, s.SN16 != 0); !t.empty()) return t;
  }
  return {};
}

// Texts that go into every drive's identity (its MP-info block, Identify data and the export
// files) carry printable characters only.
std::string IdentityTextProblem(const TParameterPage& page, const TestProcedureStruct& cfg, const SYSTEM_INI& s,
                                bool barcodeGiven) {
  std::vector<std::pair<const char*, std::string>> texts = {
      {"[TESTPROCEDURE] ModelName", Row(cfg.ModelName, sizeof cfg.ModelName)},
      {"[TESTPROCEDURE] FWRevision", Row(cfg.FWRevision, sizeof cfg.FWRevision)},
      {"System.ini [OPTION] SubNqnDomainName", s.SubNqnDomainName.str()}};
  if (s.ShowSupportPSID) {
    texts.emplace_back("[PSID] MSIDInfo", page.EDT_MsidSet->Text());
    if (!barcodeGiven) texts.emplace_back("[PSID] PSIDInfo", page.EDT_PsidSet->Text());
  }
  if (s.ShowOrvoComponentId)
    texts.emplace_back("[TESTPROCEDURE] OrvoComponentID", Row(cfg.OrvoComponentID, sizeof cfg.OrvoComponentID));
  for (const auto& [what, text] : texts)
    if (std::string t = UnprintableSerialText(std::string("The key ") + what, text); !t.empty()) return t;
  return {};
}

// Reliability-test reads, clear SMART, the system-block dump and erase and QC only write no
// serial number to a drive (nor does "Erase whole card" alone): such a run reserves none and
// leaves the begin number as it was.
bool RunWritesSerials(const RunInputs& run) {
  const SYSTEM_INI& s = run.settings;
  const bool toolRun = run.configuration.RdtReadRun || run.options.qcRun || s.DoClearSmart || s.DoDumpSysBlock ||
                       s.DoEraseSysBlock;
  return !toolRun && !ErasesWholeCardOnly(run);
}

SerialRangeInputs RangeInputs(const TParameterPage& page, const std::string& begin, const TestProcedureStruct& cfg,
                              const SYSTEM_INI& s, int ports) {
  SerialRangeInputs in;
  in.begin = begin;
  in.end = page.EDT_SNEnd->Text();
  in.mask = page.EDT_SNMask->Text();
  in.length = cfg.SnLength;
  in.hex = s.SN16 != 0;
  in.ports = ports;
  return in;
}

}  // namespace

bool TMainForm::CheckSerialSettings() {
  const TestProcedureStruct& cfg = TestProcedure;
  const SYSTEM_INI& s = SystemIni;
  const bool barcodeGiven = BarcodeGiven != 0;
  std::string t = SerialSettingsProblem(*page_, cfg, s, BarcodeSNTable, barcodeGiven);
  if (t.empty()) t = IdentityTextProblem(*page_, cfg, s, barcodeGiven);
  if (!t.empty()) {
    ShowErrorBox(t.c_str());
    return false;
  }
  // Every chosen port must get its own number; the range never wraps. A run that only
  // erases takes none.
  PortRunOptions erase;
  erase.eraseWholeCard = CB_EraseWholeCard->Checked();
  erase.qcRun = QcOnlyRun != 0;
  erase.ffuRun = FfuRun != 0;
  if (!CountsSerials(cfg, s, barcodeGiven) || ErasesWholeCardOnly(cfg, s, erase)) return true;
  const SerialReservation r =
      ReserveSerialRange(RangeInputs(*page_, page_->EDT_SNStart->Text(), cfg, s, CountBits(SelectedPortMask)));
  if (!r.ok) ShowWarningBox(r.message.c_str());
  return r.ok;
}

// The run's serial numbers are taken before any drive gets one: the number after them is
// saved first, so that a kill, a crash or a failed save at the run's end never hands one
// out twice.
bool TMainForm::ReserveRunSerials(const RunInputs& run, int ports) {
  if (ports == 0 || !RunWritesSerials(run) || !CountsSerials(run.configuration, run.settings, run.mpInfo.barcode.given))
    return true;
  const SerialReservation r =
      ReserveSerialRange(RangeInputs(*page_, run.mpInfo.snStart, run.configuration, run.settings, ports));
  if (!r.ok) {
    ShowWarningBox(r.message.c_str());
    return false;
  }
  const std::string path = ConfigFilePath(CMB_ConfigList->Text());
  std::string why;
  if (path.empty() || !SaveConfigSerialBegin(path, r.next, &why)) {
    const std::string text = "Unable to write to " + (path.empty() ? CMB_ConfigList->Text() : path) +
                             ": the serial numbers of this run cannot be reserved" +
                             (why.empty() ? std::string() : " (" + why + ")") + "; Start refused";
    ShowErrorBox(text.c_str());
    return false;
  }
  return true;
}

bool TMainForm::RunInProgress() const {
  // The run goes on until its finish handling has written the last record and offered the
  // next step: the power-off's pauses let the links' commands run meanwhile.
  if (startInProgress_ || FinishInProgress) return true;
  for (InitZyrDiskThread* w : Workers)
    if (w) return true;
  return ReadRunningPortMask() != 0;
}

LinuxExportInputs TMainForm::ReadExportInputs() const {
  LinuxExportInputs in;
  const TParameterPage& p = *page_;
  in.flashListText = p.CMB_FlashList->Text();
  in.downloadEfuseKey = p.CB_DownloadEfuseKey->Checked();
  in.doRdt = p.CB_RDT->Checked();
  in.fwRevisionText = p.Edit_FWRevision->Text();
  in.msidText = p.EDT_MsidSet->Text();
  in.vendorIdVisible = p.GB_VendorID->Visible();
  in.tamselChecked = p.RB_Tamsel->Checked();
  in.magTableVisible = p.CB_MagTableFile->Visible();
  in.magTableTicked = p.CB_MagTableFile->Checked();
  in.magTableFileText = p.EDT_MagTableFile->Text();
  in.barcodeSnTable = BarcodeSNTable;
  std::memcpy(in.qualboxVersionText, QualboxVersionText, sizeof in.qualboxVersionText);
  // The version text taken from the caption when the pretest library was loaded.
  const size_t n = std::min(ToolVersionText.size(), sizeof in.toolVersionText);
  std::memcpy(in.toolVersionText, ToolVersionText.data(), n);
  in.runInProgress = ReadRunningPortMask() != 0;
  return in;
}

RunInputs TMainForm::ReadRunInputs() const {
  RunInputs run;
  run.configuration = TestProcedure;
  run.settings = SystemIni;
  std::copy(std::begin(SnIndicatorTable), std::end(SnIndicatorTable), run.snIndicator.begin());
  run.exportInputs = ReadExportInputs();

  const TParameterPage& p = *page_;
  PortRunOptions& o = run.options;
  o.portsPerTester = FixtureKind(0);
  o.usbBridgeTester = UsbBridgeTesterMode != 0;
  o.qcRun = QcOnlyRun != 0;
  o.ffuRun = FfuRun != 0;
  o.eraseWholeCard = CB_EraseWholeCard->Checked();
  o.flashPartName = p.CMB_FlashList->Text();
  o.noResetCpu = CB_MpNoResetCPU->Checked();
  o.formatShown = p.CB_Format->Checked() && p.CB_Format->Visible();
  o.downloadEfuseKeyShown = p.CB_DownloadEfuseKey->Checked() && p.CB_DownloadEfuseKey->Visible();
  o.programEfuseKeyShown = p.CB_ProgramEfuseKey->Checked() && p.CB_ProgramEfuseKey->Visible();
  o.psidSetButtonVisible = p.BTN_SetPSID->Visible();
  o.psidSetChecked = p.CB_PsidSet->Checked();
  o.oemSecurityIndex = p.ComboBox_OEMSecurity->ItemIndex();
  o.msidText = p.EDT_MsidSet->Text();
  o.programProductionKeyShown = p.CB_ProgramProductionKey->Checked() && p.CB_ProgramProductionKey->Visible();
  o.slcNsPercentageChecked = p.CB_SlcNsPercentage->Checked();
  o.slcNsPercentageText = p.CMB_SlcNsPercentage->Text();
  o.testWritePerformanceShown =
      p.CheckBox_TestWritePerformance->Checked() && p.CheckBox_TestWritePerformance->Visible();
  o.magTableFileShown = p.CB_MagTableFile->Checked() && p.CB_MagTableFile->Visible();
  o.magTableFileName = p.EDT_MagTableFile->Text();
  o.fat32Checked = p.RB_FAT32->Checked();
  o.ntfsChecked = p.RB_NTFS->Checked();
  o.formatVolumeLabel = p.FormatLabel();

  // The builder reads some of the export's controls too.
  const LinuxExportInputs& e = run.exportInputs;
  MpInfoPortInputs& m = run.mpInfo;
  m.flashListText = e.flashListText;
  m.fwRevisionText = e.fwRevisionText;
  m.msidText = e.msidText;
  m.vendorIdVisible = e.vendorIdVisible;
  m.tamselChecked = e.tamselChecked;
  m.snStart = p.EDT_SNStart->Text();
  m.snMask = p.EDT_SNMask->Text();
  m.psidText = p.EDT_PsidSet->Text();
  m.barcode.sn = BarcodeSNTable;
  m.barcode.ppid = BarcodePPIDTable;
  m.barcode.psid = BarcodePSIDTable;
  m.barcode.given = BarcodeGiven != 0;
  return run;
}

PortRunInputs TMainForm::ReadPortInputs(int port) const {
  PortRunInputs in;
  if (port < 0 || port >= kMainPorts) return in;
  const PortSlot& slot = PortSlotTable[port];
  in.device = slot.device;
  in.deviceNumber = slot.deviceNumber;
  in.labelCaption = Ports[size_t(port)].LB_Device->Caption();
  return in;
}

void TMainForm::RefuseStart() {
  BTN_MultiDeviceStart2->SetEnabled(true);
  InitialCardSpendTimeHandle(0);
  if (SystemIni.HylMPMode && stationPage_) stationPage_->ShowStartControls();
  startInProgress_ = false;
}

// Two zero sectors at LBA 0 of each drive with a drive letter remove its partition table,
// so that the system lets go of the volume before the run writes the drive. Only drives of
// the ports chosen for this run are touched, never the system's own disk.
bool TMainForm::ClearPartitionTables(const TestProcedureStruct& configuration) {
  if (!(configuration.ProgramISP || configuration.DoCopyCompare)) return false;
  static const uint8_t zeros[2 * 512] = {};
  bool cleared = false;
  for (int i = 0; i < kMainPorts; ++i) {
    if (!((SelectedPortMask >> i) & 1u) || !PortQualifies(i)) continue;
    QN4817LV* dev = PortSlotTable[i].device;
    char name[64] = {};
    dev->GetDriveName(name, sizeof name);
    if (!HasDriveLetter(name)) continue;
    if (IsSystemDrive(*dev)) {
      plat::DebugOut(std::string("Drive ") + name + " is the system disk; its partition table stays");
      continue;
    }
    if (dev->WriteLba(0, 2, zeros) == 0) cleared = true;
  }
  return cleared;
}

void TMainForm::BTN_MultiDeviceStart2Click(TObject* sender) {
  Label_DriveCountMismatch->SetVisible(false);
  if (SelectedPortMask == 0) return;
  // Start, Restart, the station links and the command server can reach this handler again
  // while a run is prepared or under way (every wait below lets window messages run).
  if (RunInProgress()) {
    plat::DebugOut("Start refused: a run is in progress");
    return;
  }
  if (DriveScanInProgress()) {
    plat::DebugOut("Start refused: the drive scan is in progress");
    return;
  }
  if (WindowClosing) {
    plat::DebugOut("Start refused: the station program is closing");
    return;
  }
  startInProgress_ = true;
  const SYSTEM_INI& s = SystemIni;
  const bool snChanger = s.ENSNINDICATOR != 0;

  // The serial numbers scanned for this run (AutoBarCode); Cancel ends the Start here.
  if (!BarcodesForStart()) {
    startInProgress_ = false;
    return;
  }

  // The forced cut-off never comes before the fail time-out.
  CutOffHandled = 0;
  CutOffPorts = UnendedPorts{};
  {
    const std::string t(TestProcedure.FailTimeOut, ::strnlen(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut));
    // A text that is no number would read as a number it does not say (or as 0: no time-out).
    if (!SecondsText(t)) {
      const std::string text = "FailTimeOut = " + t +
                               " is not a number of seconds: please enter the fail time-out in seconds (0 switches it "
                               "off) and save the configuration";
      ShowErrorBox(text.c_str());
      startInProgress_ = false;
      return;
    }
    const int failTimeOut = SignedDecTextToInt(t.c_str(), int(t.size()));
    // Outside the timer's range the time-out would wrap to a few seconds or switch off.
    if (failTimeOut < 0 || failTimeOut > kMaxTimeOutSeconds) {
      char text[160];
      std::snprintf(text, sizeof text, "FailTimeOut = %s is out of range (0 to %d seconds)", t.c_str(),
                    kMaxTimeOutSeconds);
      ShowErrorBox(text);
      startInProgress_ = false;
      return;
    }
    if (ForceCutOffSeconds != 0 && ForceCutOffSeconds < failTimeOut) ForceCutOffSeconds = failTimeOut;
    const int hungCall = plat::IniFile(SystemIniPath()).ReadInteger("OPTION", "HungCallTimeOut", kHungCallTimeOutSeconds);
    HungCallTimeOutSeconds = hungCall >= 0 && hungCall <= kMaxTimeOutSeconds ? hungCall : kHungCallTimeOutSeconds;
  }

  BTN_MultiDeviceStart2->SetEnabled(false);
  InitialCardSpendTimeHandle(1);

  if (!page_->CheckSNOverFlow(TestProcedure) || !CheckSerialSettings() ||
      !page_->CheckCapacityFitsSectors(TestProcedure, TestProcedure.DiskSize.str()) ||
      !FormatLabelFits(*page_, UsbBridgeTesterMode != 0)) {
    RefuseStart();
    return;
  }

  if (!snChanger) {
    if (page_->CMB_FlashList->Text().empty()) {
      LoadConfigList(*this);
      UpdateParameterPageUI(sender);
      if (page_->CMB_FlashList->Text().empty()) {
        ShowErrorBox("No flash selected\n\r Please checking flash information before initial card");
        RefuseStart();
        return;
      }
    }
    // Without its flash entry the drives would get zeroed flash fields: no run.
    if (!ReadChosenFlashEntry()) {
      RefuseStart();
      return;
    }
  }

  // The window is read here, once; what follows works on this value.
  RunInputs run = ReadRunInputs();
  static uint64_t starts = 0;
  run.runNumber = ++starts;
  if (!snChanger) {
    if (!SaveFileForLinuxBin(run.exportInputs, this).ok) {
      RefuseStart();
      return;
    }
    run.configuration = TestProcedure;  // the export gives the revision blanks for its zero bytes
  } else {
    NamePortDumpFolder();  // the export names it for a production run; the changer dumps there too
  }

  if (!snChanger && !run.configuration.RdtReadRun) {
    if (ClearPartitionTables(run.configuration)) {
      RunDevrigRestart();
      BTN_InitSystemHddClick(fixtureHost_);  // no worker exists yet
    }
  }

  SetDriveLetterSnapshot(plat::GetLogicalDriveMask());

  if (!run.settings.EnableFWPretest) {
    LibraryScan.usbBridgeTesterMode = UsbBridgeTesterMode != 0;
    LibraryScan.fixPortInProgress = FixPortInProgress != 0;
    // The library's drives are asked side by side; Start is in progress, so a click meanwhile is refused.
    if (!ScanLibraryDevices(1, fixtureHost_.processMessages) || LibraryDriveTable.Count == 0) {
      RefuseStart();
      if (run.configuration.RdtReadRun) ScanNoDriveReadRDTErrorHandiling();
      return;
    }
    if (!CheckDLLScanCountSameAsFabkit(sender, LibraryDriveTable.Count)) {
      RefuseStart();
      return;
    }
  }

  // A read run's page lists the ports as this Start finds them.
  if (run.configuration.RdtReadRun) rdtPage_->RDTPortListInit();

  int toPrepare = 0;
  for (int i = 0; i < kMainPorts; ++i)
    if (((SelectedPortMask >> i) & 1u) && PortQualifies(i) && PortRecordReusable(i)) ++toPrepare;
  if (!ReserveRunSerials(run, toPrepare)) {
    RefuseStart();
    return;
  }

  FailTimeOutInit();
  if (Application) Application->ProcessMessages();

  EmptyRunningPortMask();
  ClearPortStatusSnapshots();
  SetAllTesterLeds();
  DisableFormBase();

  SerialLedger ledger;  // the serial numbers handed out during this Start
  run.mpInfo.firmware = ShareFirmware(FirmwareImages);  // one read-only set for every port of the run
  for (int i = 0; i < kMainPorts; ++i) {
    if (!((SelectedPortMask >> i) & 1u) || !PortQualifies(i)) continue;
    // A worker given up at the forced cut-off may still own the record: the port waits.
    if (!PortRecordReusable(i)) {
      plat::DebugOut("Port " + std::to_string(i) + ": the worker given up in the last run has not ended; port left out");
      continue;
    }
    PortRecord& rec = PortRecords[i];
    const PortSlot& slot = PortSlotTable[i];
    run.ports[size_t(i)] = ReadPortInputs(i);
    SetPortOptionFlags(rec, run);
    if (!snChanger) ResetPortPanel(Ports[size_t(i)]);
    const PortPreparation prep = InitPortParameters(rec, run, ledger);
    if (prep.nextSnStart != run.mpInfo.snStart) {  // the next drive's serial number
      run.mpInfo.snStart = prep.nextSnStart;
      if (RunWritesSerials(run)) page_->EDT_SNStart->SetText(prep.nextSnStart);
    }
    if (prep.result < 0) break;  // the serial-number settings stop the whole Start (their box was shown)
    if (prep.result == 0) {
      char text[64];
      std::snprintf(text, sizeof text, "port%d inital card parameter error", i);
      ShowErrorBox(text);
      continue;
    }

    int index = -1;
    if (UsbBridgeTesterMode)
      index = LibraryIndexOfLocationText(slot.locationText);
    else
      index = LibraryIndexOfLocationId(slot.locationId);

    auto* worker = new InitZyrDiskThread(true);
    uint32_t* handle = index >= 0 ? LibraryDriveHandle(index) : nullptr;
    if (run.settings.EnableFWPretest || (handle && *handle != 0)) {
      worker->TimeIsUp.store(0);
      worker->CopyCompareRan.store(0);
      SetThreadPort(worker, &rec);
      Workers[size_t(i)] = worker;
      SetRunningPortBit(uint32_t(i));
      rec.LibDrive = run.settings.EnableFWPretest ? nullptr : handle;
      StartPortRecord(rec);
      if (!run.configuration.RdtReadRun) RunCounters[0] += 1;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "device in port%d lost", i);
      ShowErrorBox(text);
      delete worker;  // never started
    }
  }

  // All workers start together, given the run's inputs, the flows' services (the steps
  // other parts provide join these as they are built) and the fixture's indicators; an entry
  // without its bit never ran and goes.
  const auto given = std::make_shared<const RunInputs>(run);
  FlowServices services;
  AddPostProductionChecks(services);
  AddFormatSteps(services);
  services.slcNamespaceSplit = [](InitZyrDiskThread& w, int percent) {
    return w.PortRec && w.PortRec->Slot && setSlcNSPercentage(*w.PortRec->Slot, percent, w.Settings());
  };
  const PortIndicator indicator = [](uint32_t portNumber, bool pass) {
    if (pass)
      TesterLedPass(int(portNumber));
    else
      TesterLedFail(int(portNumber));
  };
  const uint32_t running = ReadRunningPortMask();
  for (size_t i = 0; i < Workers.size(); ++i) {
    InitZyrDiskThread* w = Workers[i];
    if (!w) continue;
    if ((running >> i) & 1u) {
      w->GiveRun(given, services, indicator);
      if (!w->Start()) w->FailWithoutThread();  // no thread: this port fails, the run goes on
    } else {
      delete w;
      Workers[i] = nullptr;
    }
  }

  for (TControl* c : std::initializer_list<TControl*>{BTN_PowerOn, BTN_PowerOff, GroupBox_PCIeTesterPower,
                                                      BTN_MultiDeviceStart2, BTN_FixPort, GroupBox_OneSlotPower,
                                                      Button_FFU})
    c->SetVisible(false);
  startInProgress_ = false;
  {
    // The workers already run: this wait overlaps their work, no part of the run's own time.
    const plat::PauseTally overlapsTheWorkers;
    PumpDelay(250);
  }
  TM_WaitInitializeCardFinish->SetEnabled(true);
  BTN_MultiDeviceStart2->SetEnabled(true);
}

int TMainForm::CheckDLLScanCountSameAsFabkit(TObject*, int libraryCount) {
  int result = 1;
  int own = CountAttachedPorts();
  if (own < libraryCount) {
    for (int attempt = 0; attempt < 3 && own != libraryCount; ++attempt) {
      BTN_InitSystemHddClick(fixtureHost_);  // no worker exists during Start
      own = CountAttachedPorts();
    }
  }
  if (libraryCount < own) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      ClosePretestPcieDrives();
      PumpDelay(100);
      ScanLibraryDevices(0, fixtureHost_.processMessages);
      const int count = LibraryDriveTable.Count;
      if (count == 0) {
        result = 0;
        continue;
      }
      if (count == own) {
        result = 1;
        break;
      }
    }
    libraryCount = LibraryDriveTable.Count;
  }
  if (libraryCount != own) {
    char text[64];
    std::snprintf(text, sizeof text, "Count Mismatch(%d:%d)", own, libraryCount);
    Label_DriveCountMismatch->SetCaption(text);
    Label_DriveCountMismatch->SetVisible(true);
  }
  return result;
}
