// Reading the drives' reliability-test reports from the RDTResult page: "Show Result" takes
// the store road (a read run whose finish handling fills RdtResultStore) or the direct road
// (the selected port through the pretest library, on the UI thread); "One Button Show RDT"
// reads every port and writes their texts; "RDT Read" dumps the raw RDT area of the selected
// port into "RDT File\tempRDT.bin".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "firmware/DriveSettingTable.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/RdtReport.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "fixture/Slotwatch.h"
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "foundation/SystemServices.h"
#include "foundation/TextUtils.h"
#include "inspect/StandardBox.h"
#include "platform/os/Debug.h"
#include "platform/ui/ControlFactory.h"
#include "pretestlib/Qualbox.h"
#include "results/PortLabelSerial.h"
#include "results/RdtResultPage.h"
#include "settings/ParameterPage.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

namespace {

constexpr char kRdtForceStopText[] = "TimeOut:Device No Response So Force to Stop";
// How long the finish handling lets a given-up read end after its requests were cancelled.
constexpr int kGivenUpGraceMs = 3000;
// The card-mode buffer holds a 1024-byte parameter table followed by up to 8192 bytes of seed
// table, 18 sectors of 512 in all.
constexpr uint32_t kDirectStatusBytes = 1024000;
constexpr uint32_t kBadBlockTableBytes = 0x40000;
constexpr uint32_t kCardModeBytes = 9216;

void Pump() {
  if (Application) Application->ProcessMessages();
}

// Takes the serial number from the panel's label and not from the drive, so it sends no command
// and gives what the last panel fill found. The buffer has room for 20 characters and the
// terminator.
std::string PortSerial(TMainForm& f, int port) {
  char serial[21] = {};
  GetPortSNFromLabel(f.Ports[size_t(port)].LB_Device->Caption(), serial);
  return serial;
}

}  // namespace

// ---- Buttons ----------------------------------------------------------------------------

void TMainForm::InstallRdtReadButtons() {
  Button_ShowRDTResult->OnClick = Handler(this, &TMainForm::Button_ShowRDTResultClick);
  Button_OneButtonRDTResult->OnClick = Handler(this, &TMainForm::Button_OneButtonRDTResultClick);
  Button1 = MakeButton(this, TS_RDT, "Button1", "RDT Read", 780, 8, 96, 25);
  Button1->OnClick = Handler(this, &TMainForm::Button1Click);
}

void TMainForm::ShowRdtReadText(const std::string& text, bool failed) {
  TEdit* edit = rdtPage_->Edit_RDTResult;
  edit->Font()->SetColor(failed ? clRed : clGreen);
  edit->SetText(text);
}

// ---- "Show Result" ----------------------------------------------------------------------

void TMainForm::Button_ShowRDTResultClick(TObject*) {
  // The direct road gives the buttons back before it returns. The store road returns while its
  // workers are still reading and leaves that to ReadRDTResultFinishHandle or, when no read began,
  // to ScanNoDriveReadRDTErrorHandiling; its refusals re-enable this button themselves.
  Button_ShowRDTResult->SetEnabled(false);
  Button_SaveRDTResult->SetEnabled(false);
  Pump();
  CMB_RdtSortType->SetItemIndex(0);
  const SYSTEM_INI& s = SystemIni;
  if (s.ReadRDTThenPowerOff) {
    if (ComboBox_RDTDiskIndex->Items()->Count() == 0 || RunInProgress()) {
      Button_ShowRDTResult->SetEnabled(true);
      if (RunInProgress()) plat::DebugOut("Show Result refused: a run is in progress");
      return;
    }
    // The store road needs its slots; "One Button Show RDT" may have turned it on just now.
    if (!AllocateRdtResultStore()) {
      Button_ShowRDTResult->SetEnabled(true);
      return;
    }
    // The page and the store are emptied before the run, so a port that delivers nothing cannot
    // show the report of an earlier one.
    rdtPage_->ClearRDTPage();
    RdtResults.Clear();
    if (s.RDTTurnOnStop && (IsFixturePresent() || s.ForceShowPowerOnOff)) {
      // Remembered until the finish, where RdtReadFixturePowerOff uses it to choose between the
      // two power-off sequences.
      RdtPowerOnPending = 1;
      Button_PowerOnRDTPage->SetCaption("Power On.");
    }
    Button_PowerOffRDTPage->SetEnabled(false);
    // Set before Start is entered. EndRdtReadRun takes it back, so if it is still set afterwards
    // while the wait timer is off, no read is under way and the cleanup below is due.
    TestProcedure.RdtReadRun = 1;
    BTN_MultiDeviceStart2Click(BTN_MultiDeviceStart2);
    // A Start that ran no read (no port chosen, refused) leaves no read run behind.
    if (TestProcedure.RdtReadRun && !TM_WaitInitializeCardFinish->Enabled()) ScanNoDriveReadRDTErrorHandiling();
    return;
  }
  Button_ShowRDTResult->SetCaption("Wait");
  CMB_FlashListChange(this);
  // The direct read handles messages between its steps, so the form is disabled to keep clicks
  // from starting something else on the drives.
  DisableFormBase();
  ShowRDTResult();
  Button_ShowRDTResult->SetEnabled(true);
  Button_SaveRDTResult->SetEnabled(true);
  Button_ShowRDTResult->SetCaption("Show Result");
  // Clicks queued up during the read are handled while the form is still disabled, and so have no
  // effect; enabling it first would let them through.
  Pump();
  EnableFormBase();
}

// ---- The read run's finish --------------------------------------------------------------

void TMainForm::ReadRDTResultFinishHandle() {
  if (FinishInProgress) return;
  const FinishScope scope(FinishInProgress);
  const SYSTEM_INI& s = SystemIni;

  // 1.
  const int shown = rdtPage_->SelectedPort();
  // 2.
  // The cut-off in memory, which Start never lets come before the fail time-out.
  if (ForceCutOffSeconds != 0 && ElapsedRunSeconds > ForceCutOffSeconds && !CutOffHandled)
    SomePortWhileOneErrorHandling();
  // 3.
  if (ReadRunningPortMask() != 0) {
    TM_WaitInitializeCardFinish->SetEnabled(true);
    return;
  }
  // 4. A worker not ended at the cut-off is given up, never held; its slots are filled only
  // once it has ended.
  TM_WaitInitializeCardFinish->SetEnabled(false);
  uint32_t givenUp = 0;
  for (int i = 0; i < kMainPorts; ++i) {
    InitZyrDiskThread* w = Workers[size_t(i)];
    if (!w || PortWorkerEnded(PortRecords[i])) continue;
    w->GiveUp();
    Workers[size_t(i)] = nullptr;
    givenUp |= 1u << i;
  }
  bool libraryClosed = false;
  if (givenUp && !s.EnableFWPretest) {
    ClosePretestPcieDrives();  // calls off what a library call of a given-up read waits for
    libraryClosed = true;
  }
  const uint32_t ended = givenUp ? WaitForGivenUpRecords(givenUp, kGivenUpGraceMs) : 0;
  for (int i = 0; i < kMainPorts; ++i) {
    const uint32_t bit = 1u << i;
    InitZyrDiskThread* w = Workers[size_t(i)];
    if (w) {
      w->Terminate();
      w->WaitFor();
      RdtResults.StorePort(i, PortRecords[i]);
      delete w;
      Workers[size_t(i)] = nullptr;
    } else if (givenUp & bit) {
      if (ended & bit) {
        RdtResults.StorePort(i, PortRecords[i]);
      } else {
        GivenUpPortMask |= bit;
        RdtPortStatus& st = RdtResults.Status(i);
        st = RdtPortStatus{};
        st.StatusCode = rdtstatus::kGivenUp;
        CopyTextField(st.FailureText, sizeof st.FailureText, kRdtForceStopText);
      }
    }
  }
  // 5.
  if (!libraryClosed) ClosePretestPcieDrives();
  RdtReadFinished = 1;
  // 6. Power by policy.
  if (IsFixturePresent() || s.ForceShowPowerOnOff) {
    if (s.UseInboxDriver) {
      TesterPowerOffSequence();
      RescanDevices();
      ResetDeviceButtons();
    } else {
      RdtReadFixturePowerOff();
    }
    ShowRdtReadPowerControls();
  } else if (UsbBridgeTesterMode) {
    if (s.USBRDTResultDoNotPowerOff) {
      Button_PowerOffRDTPage->SetEnabled(true);
      Button_ShowRDTResult->SetEnabled(true);
    } else {
      UsbBridgePowerOffAll();
      ResetDeviceButtons();
      ShowRdtReadPowerControls();
    }
  } else {
    Button_ShowRDTResult->SetEnabled(true);
  }
  // 7.
  EndRdtReadRun();
  // 8.
  if (shown >= 0 && shown < kMainPorts)
    rdtPage_->ShowStoredRDTResult(RdtResults.Report(shown), RdtResults.Thresholds(shown), RdtResults.Status(shown), shown);
  EnableFormBase();
  InitialCardSpendTimeHandle(0);
  // 9.
  if (OneButtonRdtRun) {
    rdtPage_->SaveUIResultOfRDTResultToTxt();
    EndOneButtonRead();
  }
  // 10.
  TM_FailTimeOut->SetEnabled(false);
}

// The driver is stopped before either branch cuts the power. A pending power-on together with
// RDTTurnOnStop takes the full sequence; the other branch resets the buttons first and uses the
// variant that leaves the device list alone.
void TMainForm::RdtReadFixturePowerOff() {
  StopNvmeDriverAll();
  if (SystemIni.RDTTurnOnStop && RdtPowerOnPending) {
    TesterPowerOffSequence();
    ResetDeviceButtons();
  } else {
    ResetDeviceButtons();
    TesterPowerOffNoUpdateDeviceList(fixtureHost_);
  }
}

void TMainForm::ShowRdtReadPowerControls() {
  GroupBox_PCIeTesterPower->SetVisible(true);
  BTN_PowerOn->SetVisible(true);
  BTN_PowerOff->SetVisible(true);
  Button_PowerOnRDTPage->SetEnabled(true);
  if (SystemIni.ShowFFU) Button_FFU->SetVisible(true);
}

// Shared by the normal finish and the no-drive cleanup, so both leave the same state. Clearing
// RdtReadRun is essential: the eight-port wait and the one-button read both test it to learn that
// no read is under way.
void TMainForm::EndRdtReadRun() {
  BTN_MultiDeviceStart2->SetVisible(true);
  BTN_FixPort->SetVisible(SystemIni.FixPortEnable != 0);
  Button_SaveRDTResult->SetEnabled(true);
  TestProcedure.RdtReadRun = 0;
}

void TMainForm::EndOneButtonRead() {
  OneButtonRdtRun = 0;
  Button_OneButtonRDTResult->SetEnabled(true);
  GroupBox_PCIeTesterPowerRDTPage->SetVisible(true);
  Button_PowerOnRDTPage->SetVisible(true);
  Button_PowerOffRDTPage->SetVisible(false);
}

// Cleans up after a Start that began no read. RdtReadFinished is left alone here, so the
// eight-port page reports "RDT Result not read" instead of showing stored data.
void TMainForm::ScanNoDriveReadRDTErrorHandiling() {
  if (IsFixturePresent()) {
    RdtReadFixturePowerOff();
    ShowRdtReadPowerControls();
  } else {
    Button_ShowRDTResult->SetEnabled(true);
  }
  EndRdtReadRun();
  EnableFormBase();
  if (OneButtonRdtRun) EndOneButtonRead();
}

// ---- "One Button Show RDT" ----------------------------------------------------------------

void TMainForm::Button_OneButtonRDTResultClick(TObject*) {
  if (RunInProgress()) return;
  Button_OneButtonRDTResult->SetEnabled(false);
  GroupBox_PCIeTesterPowerRDTPage->SetVisible(false);
  // Set before the read starts, because both the finish handling and the no-drive cleanup look at
  // it to decide whether to call EndOneButtonRead.
  OneButtonRdtRun = 1;
  // ResetDeviceButtons leaves this panel disabled, for example after a power-off; in that state
  // the stop handling and a page refresh come before the read.
  if (!PL_Device->Enabled()) {
    NormalStopButton();
    rdtPage_->RefreshRDTPage();
  }
  // In memory only: System.ini keeps its key.
  SystemIni.ReadRDTThenPowerOff = 1;
  Button_ShowRDTResultClick(Button_ShowRDTResult);
  // "Show Result" found nothing to read: the button comes back.
  if (OneButtonRdtRun && !TestProcedure.RdtReadRun) EndOneButtonRead();
}

// ---- The direct road --------------------------------------------------------------------

void TMainForm::ShowRDTResult() {
  // The page is cleared before any check, so whichever way the method ends, no older result stays
  // on it. An empty port list ends it without a message.
  TRdtResultPage& page = *rdtPage_;
  page.ClearRDTPage();
  if (ComboBox_RDTDiskIndex->Items()->Count() == 0) return;
  // The read reopens the library's drives: never while workers use them.
  if (RunInProgress()) return ShowRdtReadText("RDT read refused: a run is in progress", true);
  const int port = page.SelectedPort();
  if (port < 0 || port >= kMainPorts || !PortSlotTable[port].device) return DiskNullBox();
  // The non-throwing form of new turns a failed allocation into a red text on the page instead of
  // an exception in a button handler.
  std::unique_ptr<uint8_t[]> shown(new (std::nothrow) uint8_t[kRdtShownBufferBytes]);
  if (!shown) return ShowRdtReadText("RDT Result Memory Init Fail", true);
  std::memset(shown.get(), 0, kRdtShownBufferBytes);
  // On failure the reader has already put its reason on the page, so there is nothing to add here.
  if (!ReadRDTResultFromDrive(port, PortSlotTable[port].locationId, shown.get())) return;
  page.ShowDirectRDTResult(shown.get(), port);
}

namespace {

// One read through the library; every failure is a red text on the page.
struct DirectRead {
  TMainForm& f;
  ZyrDrive drive = nullptr;
  // Must be allocated before Fail is used, because Fail prints its first two bytes.
  std::unique_ptr<uint8_t[]> status;
  // Two separate facts: lastCallOk is the outcome of the latest library call made through Lib,
  // while failed says that an error text is already on the page. A firmware file that does not
  // load sets failed but leaves lastCallOk true.
  bool lastCallOk = true;
  bool failed = false;

  bool Lib(uint8_t result) {
    // Just the value 1 counts as success; any other answer is a failure.
    lastCallOk = result == 1;
    return lastCallOk;
  }
  bool Fail(const char* format) {
    char text[80];
    // Texts without placeholders, such as "Not MPISP mode", are fine here, since surplus arguments
    // are ignored. The false returned at the end lets a step write return d.Fail(...).
    std::snprintf(text, sizeof text, format, status[0], status[1]);
    f.ShowRdtReadText(text, true);
    failed = true;
    return false;
  }
  template <typename Fn, typename... Args>
  uint8_t Call(Fn fn, Args... args) {
    // A library procedure that was not found is a null pointer; it yields 0, which Lib treats as a
    // failed call.
    return fn ? fn(args...) : 0;
  }
};

// Steps 5 to 14: the images, the tables, the MPISP firmware and the report.
bool DirectSteps(DirectRead& d, int port, uint8_t* report, uint8_t* badBlocks) {
  // Each step needs the one before it: the drive setting area feeds the flash connectivity test,
  // its result the CH/CE map, and the parameter table then goes into the card mode and the report
  // check. The first failure ends the chain; the reset and the close are left to
  // ReadRDTResultFromDrive.
  TMainForm& f = d.f;
  const QualboxProcedures& q = QualboxProc;
  uint8_t* st = d.status.get();
  Pump();
  FirmwareLoadRequest request;
  request.FlashPartName = f.Page()->CMB_FlashList->Text();
  request.DownloadEfuseKey = f.Page()->CB_DownloadEfuseKey->Checked();
  request.DoRdt = f.Page()->CB_RDT->Checked();
  request.LightSwitchPage = &f;
  if (LoadFirmwareFiles(request) != 1) return f.ShowRdtReadText("Load Bin File Fail", true), d.failed = true, false;
  FirmwareImageSet& set = FirmwareImages;
  // A working copy, so the table built below and the library calls that get it writable do not
  // change the loaded firmware images.
  std::vector<uint8_t> driveSetting(kDriveSettingAreaSize, 0);
  std::memcpy(driveSetting.data(), set.DriveSettingArea, kDriveSettingAreaSize);
  DriveSettingTable table = DriveSettingTableFrom(driveSetting.data());
  if (!BuildDriveSettingTable(table, TestProcedure, SystemIni, FlashDbEntry,
                              DriveSettingSourcesOf(set, request.FlashPartName)))
    return f.ShowRdtReadText("Load Bin File Fail", true), d.failed = true, false;
  // The table was edited as a structure; the library takes the raw bytes, so it has to be stored
  // back before the first call that uses them.
  StoreDriveSettingTable(table, driveSetting.data());

  // 2048 bytes match the count of 4 sectors in the call. The buffer is kept to the end, where the
  // firmware version is taken from its second sector.
  std::vector<uint8_t> info(2048, 0);
  if (!d.Lib(d.Call(q.ZyrDataInVendorCmdReadDriveInfo, d.drive, info.data(), 4u, st)))
    return d.Fail("Read Drive Info Fail(0x%.2X/0x%.2X)");
  // The length is held within the image buffer and then rounded up to whole sectors: 100,000 bytes
  // become 196 sectors.
  const int32_t mpisp = std::clamp<int32_t>(set.MpispLength, 0, kMpispCapacity);
  if (!d.Lib(d.Call(q.ZyrPtestDownloadMpisp, d.drive, static_cast<const uint8_t*>(set.Mpisp),
                    uint32_t((mpisp + 511) / 512), st)))
    return d.Fail("Download MPISP Fail(0x%.2X/0x%.2X)");
  uint8_t mode = 0xFF;
  if (!d.Lib(d.Call(q.ZyrPtestCheckRunMode, d.drive, &mode, st))) return d.Fail("Not MPISP mode");
  // A drive that answers with another mode is refused like a failed call, because the steps below
  // depend on the MPISP firmware just sent.
  if (mode != kRunModeMpisp) return d.Fail("Not MPISP mode");
  std::vector<uint8_t> reply(512, 0), flash(1024, 0), param(1024, 0);
  if (!d.Lib(d.Call(q.ZyrPtestChkGPIOSetting, d.drive, driveSetting.data(), reply.data(), 1u, st)))
    return d.Fail("Check GPIO Setting Fail(0x%.2X/0x%.2X)");
  if (!d.Lib(d.Call(q.ZyrPtestFlashConnectivityTest, d.drive, static_cast<const uint8_t*>(driveSetting.data()),
                    flash.data(), 2u, st)))
    return d.Fail("Check Flash Connectivity Fail(0x%.2X/0x%.2X)");
  if (!d.Lib(d.Call(q.ZyrPtestSetChCeMap, d.drive, driveSetting.data(), static_cast<const uint8_t*>(flash.data()),
                    param.data(), st)))
    return d.Fail("Gen CH/CE Map Fail(0x%.2X/0x%.2X)");
  if (!d.Lib(d.Call(q.ZyrPtestTranDriveSettingTableToParamTable, d.drive, driveSetting.data(), param.data(), st)))
    return d.Fail("Gen Database to Parameter Fail(0x%.2X/0x%.2X)");
  Pump();
  // Limited to 8192 bytes so that it fits behind the parameter table. The sector count sent covers
  // both parts, rounded up: a seed table of 5000 bytes gives (5000 + 1024 + 511) / 512 = 12.
  const uint32_t seed = uint32_t(std::clamp<int32_t>(set.SeedTableLength, 0, kCardModeBytes - 1024));
  std::vector<uint8_t> cardMode(kCardModeBytes, 0);
  std::memcpy(cardMode.data(), param.data(), 1024);
  std::memcpy(cardMode.data() + 1024, set.SeedTable, seed);
  if (!d.Lib(d.Call(q.ZyrPtestSetCardMode, d.drive, static_cast<const uint8_t*>(cardMode.data()),
                    (seed + 1024 + 511) / 512, st)))
    return d.Fail("Set Card Mode Fail(0x%.2X/0x%.2X)");
  std::vector<uint8_t> window(4608, 0);
  if (!d.Lib(d.Call(q.ZyrPtestTranAdj, d.drive, window.data(), param.data(), driveSetting.data(), st)))
    return d.Fail("Tran Adj Fail(0x%.2X/0x%.2X)");
  // Written before the report check, so both tables are on disk for study even when that check
  // fails.
  const std::string dbg = ExeFolder() + "RDT File\\DBG\\";
  WriteBinaryFile(dbg + "Param.bin", param.data(), 1024);
  WriteBinaryFile(dbg + "CardMode.bin", cardMode.data(), kCardModeBytes);
  if (!d.Lib(d.Call(q.ZyrPtestCheckRDTReport, d.drive, report, badBlocks, param.data(),
                    static_cast<const uint8_t*>(set.SeedTable), st))) {
    // The page words this failure itself from the second status byte, so Fail is not used and the
    // flag is set by hand; otherwise a reset error could overwrite the text.
    d.failed = true;
    f.RdtPage()->CheckRDTReportFailText(st[1]);
    return false;
  }
  // The serial number becomes part of a file name. If it gives no usable name the dump is skipped,
  // and the read still succeeds.
  const std::string serial = PortSerial(f, port);
  if (const auto part = SafeFileNamePart(serial))
    WriteBinaryFile(ExeFolder() + "RDT File\\" + *part + "_RDT.bin", report, uint32_t(kRdtReportSize));
  // The version starts at byte 512 and is at most eight characters long; the bounded length is
  // needed because a full field has no terminator.
  f.RdtPage()->Edit_RDTFWVer->SetText(std::string(reinterpret_cast<const char*>(info.data() + 512),
                                       ::strnlen(reinterpret_cast<const char*>(info.data() + 512), 8)));
  return true;
}

}  // namespace

int TMainForm::ReadRDTResultFromDrive(int port, uint32_t locationId, uint8_t* report) {
  if (port < 0 || port >= kMainPorts || !report) return 0;
  LibraryScan.usbBridgeTesterMode = UsbBridgeTesterMode != 0;
  LibraryScan.fixPortInProgress = FixPortInProgress != 0;
  // Neither a failed scan nor a port the library does not list has a text on the page.
  if (!ScanLibraryDevices(0) || LibraryDriveTable.Count == 0) {
    plat::DebugOut("RDT read: the library scan found no drive");
    return 0;
  }
  const int index = UsbBridgeTesterMode ? LibraryIndexOfLocationText(PortSlotTable[port].locationText)
                                        : LibraryIndexOfLocationId(locationId);
  uint32_t* handle = index >= 0 ? LibraryDriveHandle(index) : nullptr;
  if (!handle) {
    char text[64];
    std::snprintf(text, sizeof text, "RDT read: port 0x%08X not in the library's list", locationId);
    plat::DebugOut(text);
    return 0;
  }
  DirectRead d{*this, handle, nullptr};
  d.status.reset(new (std::nothrow) uint8_t[kDirectStatusBytes]);
  if (!d.status) {
    ShowRdtReadText("Status Table Memory Init Fail", true);
    return 0;
  }
  std::memset(d.status.get(), 0, kDirectStatusBytes);
  std::unique_ptr<uint8_t[]> badBlocks(new (std::nothrow) uint8_t[kBadBlockTableBytes]);
  bool read = false;
  if (!badBlocks) {
    ShowRdtReadText("Total Bad Block Memory Init Fail", true);
  } else {
    std::memset(badBlocks.get(), 0, kBadBlockTableBytes);
    read = DirectSteps(d, port, report, badBlocks.get());
  }
  // Always once the status table exists: the reset, the status dump, the library's close.
  const bool stepsOk = d.lastCallOk;
  Pump();
  if (!d.Call(QualboxProc.ZyrPtestResetDrive, handle, uint8_t{0}, d.status.get())) {
    if (!d.failed) d.Fail("Reset CPU Fail(0x%.2X/0x%.2X)");
    read = false;
  }
  std::string path = ExeFolder() + "RDT File\\DBG\\";
  if (stepsOk) {
    WriteBinaryFile(path + "Status.bin", d.status.get(), kDirectStatusBytes);
  } else if (const auto part = SafeFileNamePart(PortSerial(*this, port))) {
    WriteBinaryFile(path + *part + "_Fail_Status.bin", d.status.get(), kDirectStatusBytes);
  }
  // A failed close is said on the page; the read keeps its result.
  if (!d.Call(QualboxProc.ZyrNVMeClosePCIeDrive, d.status.get()))
    ShowRdtReadText("ZyrNVMeClosePCIeDrive Fail", true);
  return read ? 1 : 0;
}

// ---- "RDT Read": the raw RDT area for debugging ------------------------------------------

namespace {

// The MPISP image sent from the ROM in 16 KB packets, the last one flagged.
bool SendDebugMpisp(QN4817LV& dev, const uint8_t* image, uint32_t length) {
  constexpr uint32_t kPacket = 0x4000;
  uint32_t at = 0, sector = 0;
  // The comparison is strict, so there is always a last packet to carry the flag. 32,768 bytes go
  // as one packet here and one below; 40,000 bytes go as two here and 7232 bytes below, padded
  // with zeros.
  while (length - at > kPacket) {
    if (dev.DownloadMpispPacket(image + at, kPacket, sector, false) != 0) return false;
    at += kPacket;
    // The position is counted in sectors, 32 for each packet. Bit 31 of the same value marks the
    // last packet.
    sector += kPacket / 512;
  }
  std::vector<uint8_t> last(kPacket, 0);
  std::memcpy(last.data(), image + at, length - at);
  return dev.DownloadMpispPacket(last.data(), kPacket, sector | 0x80000000u, true) == 0;
}

// The mode is one byte, so -1 cannot come from a drive that answered, and a failed read does not
// pass for any mode a drive can report.
int RunModeOf(QN4817LV& dev) {
  std::vector<uint8_t> id(2048, 0);
  return dev.ReadFlashId(id.data(), 2048, 0) == 0 ? id[kFlashIdRunModeOffset] : -1;
}

}  // namespace

// Returns its outcome as text, and Button1Click judges success by the words in it. A new message
// must not contain "written" unless the file was written or it also says "cannot".
std::string TMainForm::DebugRdtRead() {
  const SYSTEM_INI& s = SystemIni;
  if (RunInProgress()) return "RDT Read refused: a run is in progress";
  const int port = rdtPage_->SelectedPort();
  QN4817LV* dev = port >= 0 && port < kMainPorts ? PortSlotTable[port].device : nullptr;
  if (!dev) return "RDT Read: no drive on the port";
  // The setting is in kilobytes; a negative value counts as zero and is refused by the page size
  // check below.
  const size_t area = size_t(std::max<int32_t>(0, s.RDTResultSize)) * 1024;
  // The image comes first: a drive is reset only when it can be given its MPISP firmware.
  // The image slot is 256 KB; the kit's MPISP image is larger than the 128 KB once read.
  std::vector<uint8_t> image(kMpispCapacity, 0);
  const int32_t length = ReadFileToBuffer(ExeFolder() + "firmware\\MPISP4817.bin", image.data(), kMpispCapacity);
  if (length <= 0) return "RDT Read: firmware\\MPISP4817.bin missing or too large";
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[area + 1024]);
  if (!buffer) return "RDT Read: memory";
  // The extra 1024 bytes are needed: each read asks for a page and 512 bytes more, so the last
  // page, stored at area - p, runs 512 bytes past the area.
  std::memset(buffer.get(), 0, area + 1024);
  dev->ResetCpu(1);
  if (RunModeOf(*dev) != kRunModeRom) return "RDT Read: the drive is not in its ROM";
  if (!SendDebugMpisp(*dev, image.data(), uint32_t(length))) return "RDT Read: MPISP download fail";
  if (RunModeOf(*dev) != kRunModeMpisp) return "RDT Read: not in MPISP mode";
  std::vector<uint8_t> info(2048, 0);
  if (dev->ReadDriveInfo(info.data(), 2048) != 0) {
    dev->ResetCpu(0);
    return "RDT Read: drive information fail";
  }
  // These bytes are read as signed. A value of 0x80 or more turns negative: the loops over a and b
  // then do not run, and a negative sector count gives page size 0, which is refused.
  const int a = static_cast<int8_t>(info[23]), b = static_cast<int8_t>(info[19]);
  const int sectors = static_cast<int8_t>(info[67]);
  const size_t p = sectors > 0 ? size_t(sectors) * 512 : 0;
  // Low byte first: 0x80 followed by 0x04 gives 0x0480, or 1152 pages.
  const uint32_t pagesInBlock = uint32_t(info[72]) | uint32_t(info[73]) << 8;
  // A page size of nothing, or an area smaller than a page, can never be filled.
  if (p == 0 || area < p) {
    dev->ResetCpu(0);
    return "RDT Read: page size or RDTResultSize refused";
  }
  std::string outcome = "RDT Read: no RDT report found";
  // All five loops test this flag, so the first block whose page 0 begins with "RDT@" ends the
  // search.
  bool found = false;
  for (int ia = 0; ia < a && !found; ++ia)
    for (int block = 0; block < 8 && !found; ++block)
      for (int c = 0; c < 4 && !found; ++c)
        for (int ib = 0; ib < b && !found; ++ib)
          for (int d = 0; d < 4 && !found; ++d) {
            // Wiped before each try, so the mark cannot be matched on bytes left from an earlier
            // read.
            std::memset(buffer.get(), 0, p + 512);
            if (dev->ReadFlashPage(buffer.get(), uint32_t(p + 512), uint16_t(block), 0, uint8_t(ib), 0, uint8_t(d),
                                   uint8_t(c), uint8_t(ia), 0xCD) != 1 ||
                std::memcmp(buffer.get(), "RDT@", 4) != 0)
              continue;
            found = true;
            // Page 0 is already in the buffer, so the next one goes right behind it.
            size_t at = p, left = area - p;
            // The page numbers end with the block; a page that cannot be read is skipped.
            for (uint32_t page = 1; left >= p && page < std::max<uint32_t>(pagesInBlock, 1); ++page) {
              if (dev->ReadFlashPage(buffer.get() + at, uint32_t(p + 512), uint16_t(block), uint16_t(page),
                                     uint8_t(ib), 0, uint8_t(d), uint8_t(c), uint8_t(ia), 0xCD) != 1)
                continue;
              // Moves on only after a good read. If page 2 fails, page 3 is stored directly behind
              // page 1, and a further page of the block has to make up the missing size.
              at += p;
              left -= p;
            }
            if (left != 0) {
              // The area counts as whole only when left reaches exactly 0, so its size must be a
              // multiple of the page size: 1,048,576 bytes take 64 good pages of 16,384.
              outcome = "RDT Read: the RDT area could not be read whole";
            } else if (WriteFileChunked(ExeFolder() + "RDT File\\tempRDT.bin", buffer.get(), uint32_t(area)) == area) {
              outcome = "RDT Read: RDT File\\tempRDT.bin written";
            } else {
              outcome = "RDT Read: RDT File\\tempRDT.bin cannot be written";
            }
          }
  // Reached whether or not a report was found, so the search never ends with the drive still
  // running the downloaded MPISP firmware.
  dev->ResetCpu(0);
  return outcome;
}

void TMainForm::Button1Click(TObject*) {
  // A debugging read: the file is its result, the page stays as it is.
  Button1->SetEnabled(false);
  plat::DebugOut(DebugRdtRead());
  Button1->SetEnabled(true);
}
