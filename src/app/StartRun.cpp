// The Start of a production run: the checks, the export for the Linux tool, the library
// scan, the preparation of every selected port's record and one worker per port, all
// resumed together, and the wait timer that follows them.
#include <cstdio>
#include <cstring>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "firmware/ExportWindowSeam.h"
#include "fixture/FixtureController.h"
#include "fixture/PortMap.h"
#include "fixture/Slotwatch.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "foundation/TextUtils.h"
#include "platform/os/Debug.h"
#include "platform/storage/Storage.h"
#include "pretestlib/Qualbox.h"
#include "results/PortStatusSnapshot.h"
#include "settings/ParameterPage.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortPrep.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

namespace {

bool PortQualifies(int port) {
  const PortSlot& slot = PortSlotTable[port];
  return slot.device && slot.DeviceMode != kDeviceModeNoCard && slot.device->IsAttached();
}

bool HasDriveLetter(const char* name) { return name[0] != '\0' && name[1] == ':'; }

}  // namespace

bool TMainForm::RunInProgress() const {
  if (startInProgress_) return true;
  for (InitZyrDiskThread* w : Workers)
    if (w) return true;
  return ReadRunningPortMask() != 0;
}

void TMainForm::RefuseStart() {
  BTN_MultiDeviceStart2->SetEnabled(true);
  InitialCardSpendTimeHandle(0);
  startInProgress_ = false;
}

// Two zero sectors at LBA 0 of each drive with a drive letter remove its partition table,
// so that the system lets go of the volume before the run writes the drive. Only drives of
// the ports chosen for this run are touched, never the system's own disk.
bool TMainForm::ClearPartitionTables() {
  if (!(TestProcedure.ProgramISP || TestProcedure.DoCopyCompare)) return false;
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
  startInProgress_ = true;
  const SYSTEM_INI& s = SystemIni;
  const bool snChanger = s.ENSNINDICATOR != 0;

  // Barcode entry: the dialog comes with the production-line work; without it no serial
  // numbers are given and the run uses the page's range.

  // The forced cut-off never comes before the fail time-out.
  CutOffHandled = 0;
  {
    const std::string t(TestProcedure.FailTimeOut, ::strnlen(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut));
    const int failTimeOut = SignedDecTextToInt(t.c_str(), int(t.size()));
    if (ForceCutOffSeconds != 0 && ForceCutOffSeconds < failTimeOut) ForceCutOffSeconds = failTimeOut;
  }

  BTN_MultiDeviceStart2->SetEnabled(false);
  InitialCardSpendTimeHandle(1);

  if (!page_->CheckSNOverFlow(TestProcedure)) {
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
    if (!SaveFileForLinuxBinFromWindow()) {  // runs CMB_FlashListChange first
      RefuseStart();
      return;
    }
  }

  if (!snChanger && !TestProcedure.RdtReadRun) {
    if (ClearPartitionTables()) {
      RunDevrigRestart();
      BTN_InitSystemHddClick();  // no worker exists yet
    }
  }

  DriveLetterSnapshot = plat::GetLogicalDriveMask();

  if (!s.EnableFWPretest) {
    LibraryScan.usbBridgeTesterMode = UsbBridgeTesterMode != 0;
    LibraryScan.fixPortInProgress = FixPortInProgress != 0;
    if (!ScanLibraryDevices(1) || LibraryDriveTable.Count == 0) {
      RefuseStart();
      return;
    }
    if (!CheckDLLScanCountSameAsFabkit(sender, LibraryDriveTable.Count)) {
      RefuseStart();
      return;
    }
  }

  FailTimeOutInit();
  if (Application) Application->ProcessMessages();

  EmptyRunningPortMask();
  ClearPortStatusSnapshots();
  SetAllTesterLeds();
  DisableFormBase();
  BeginPortPreparation();

  for (int i = 0; i < kMainPorts; ++i) {
    if (!((SelectedPortMask >> i) & 1u) || !PortQualifies(i)) continue;
    // A worker given up at the forced cut-off may still own the record: the port waits.
    if (!PortRecordReusable(i)) {
      plat::DebugOut("Port " + std::to_string(i) + ": the worker given up in the last run has not ended; port left out");
      continue;
    }
    PortRecord& rec = PortRecords[i];
    const PortSlot& slot = PortSlotTable[i];
    PortRunOptions opt;
    opt.device = slot.device;
    opt.deviceNumber = slot.deviceNumber;
    opt.portsPerTester = FixtureKind(0);
    opt.usbBridgeTester = UsbBridgeTesterMode != 0;
    opt.qcRun = QcOnlyRun != 0;
    opt.ffuRun = FfuRun != 0;
    opt.flashPartName = page_->CMB_FlashList->Text();
    opt.noResetCpu = CB_MpNoResetCPU->Checked();
    opt.formatShown = page_->CB_Format->Checked() && page_->CB_Format->Visible();
    opt.downloadEfuseKeyShown = page_->CB_DownloadEfuseKey->Checked() && page_->CB_DownloadEfuseKey->Visible();
    opt.programEfuseKeyShown = page_->CB_ProgramEfuseKey->Checked() && page_->CB_ProgramEfuseKey->Visible();
    opt.psidSetButtonVisible = page_->BTN_SetPSID->Visible();
    opt.psidSetChecked = page_->CB_PsidSet->Checked();
    opt.oemSecurityIndex = page_->ComboBox_OEMSecurity->ItemIndex();
    opt.msidText = page_->EDT_MsidSet->Text();
    opt.programProductionKeyShown =
        page_->CB_ProgramProductionKey->Checked() && page_->CB_ProgramProductionKey->Visible();
    opt.slcNsPercentageChecked = page_->CB_SlcNsPercentage->Checked();
    opt.slcNsPercentageText = page_->CMB_SlcNsPercentage->Text();
    opt.testWritePerformanceShown =
        page_->CheckBox_TestWritePerformance->Checked() && page_->CheckBox_TestWritePerformance->Visible();
    opt.magTableFileShown = page_->CB_MagTableFile->Checked() && page_->CB_MagTableFile->Visible();
    opt.magTableFileName = page_->EDT_MagTableFile->Text();
    opt.fat32Checked = page_->RB_FAT32->Checked();
    opt.ntfsChecked = page_->RB_NTFS->Checked();
    opt.formatVolumeLabel = page_->EDT_FormatLabel->Text();
    SetPortOptionFlags(rec, opt);
    const int prepared = InitPortParameters(rec);
    if (prepared < 0) break;  // the serial-number settings stop the whole Start (their box was shown)
    if (prepared == 0) {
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
    if (s.EnableFWPretest || (handle && *handle != 0)) {
      worker->TimeIsUp.store(0);
      worker->CopyCompareRan.store(0);
      SetThreadPort(worker, &rec);
      Workers[size_t(i)] = worker;
      SetRunningPortBit(uint32_t(i));
      rec.LibDrive = s.EnableFWPretest ? nullptr : handle;
      StartPortRecord(rec);
      if (!TestProcedure.RdtReadRun) RunCounters[0] += 1;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "device in port%d lost", i);
      ShowErrorBox(text);
      delete worker;  // never started
    }
  }

  // All workers start together; an entry without its bit never ran and goes.
  const uint32_t running = ReadRunningPortMask();
  for (size_t i = 0; i < Workers.size(); ++i) {
    InitZyrDiskThread* w = Workers[i];
    if (!w) continue;
    if ((running >> i) & 1u) {
      w->Start();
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
  PumpDelay(250);
  TM_WaitInitializeCardFinish->SetEnabled(true);
  BTN_MultiDeviceStart2->SetEnabled(true);
}

int TMainForm::CheckDLLScanCountSameAsFabkit(TObject*, int libraryCount) {
  int result = 1;
  int own = CountAttachedPorts();
  if (own < libraryCount) {
    for (int attempt = 0; attempt < 3 && own != libraryCount; ++attempt) {
      BTN_InitSystemHddClick();  // no worker exists during Start
      own = CountAttachedPorts();
    }
  }
  if (libraryCount < own) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      ClosePretestPcieDrives();
      PumpDelay(100);
      ScanLibraryDevices(0);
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
