// Formatting from the main window: the finish handling's format of the passed drives (every
// tester but the USB-bridge one, whose workers format their own drives), the parameter
// page's format button for port 0, and the "Format" box that enables its choices. The
// letters come from the snapshot Start took, through the same "ThreadFormat" as the workers'.
#include <cstdio>

#include "app/Mp4817lvu.h"
#include "fixture/PortMap.h"
#include "fixture/PowerSequence.h"
#include "fixture/Slotwatch.h"
#include "foundation/SystemServices.h"
#include "platform/os/Debug.h"
#include "platform/storage/Storage.h"
#include "settings/ParameterPage.h"
#include "worker/DiskFormat.h"
#include "worker/Initzyrdisku.h"

namespace {

bool PortAttachedNow(int port) {
  const PortSlot& slot = PortSlotTable[port];
  return slot.device && slot.DeviceMode != kDeviceModeNoCard && slot.device->IsAttached();
}

}  // namespace

void TMainForm::InstallFormatControls() {
  TParameterPage& p = *page_;
  auto before = p.CB_Format->OnClick;  // the page's own reaction stays
  p.CB_Format->OnClick = [this, before](TObject* sender) {
    if (before) before(sender);
    CB_FormatClick(sender);
  };
  p.BTN_FormatDisk->OnClick = Handler(this, &TMainForm::BTN_FormatDiskClick);
}

int TMainForm::FormatFileSystemChoice() const {
  const TParameterPage& p = *page_;
  return p.RB_FAT32->Checked() ? kFormatFat32 : p.RB_NTFS->Checked() ? kFormatNtfs : kFormatExfat;
}

char TMainForm::FirstFreeDriveLetter() const { return FirstFreeLetter(plat::GetLogicalDriveMask()); }

int TMainForm::WriteDiskpartFormat(int deviceNumber, int fileSystem, char letter, int port) {
  const std::string script = DiskpartScript(deviceNumber, fileSystem, letter);
  if (script.empty()) return 0;
  const DiskpartResult result = RunDiskpartScript(uint32_t(port), script, &LastDiskpartExitCode);
  return result == DiskpartResult::Done || result == DiskpartResult::ToolFailed ? 1 : 0;
}

std::string TMainForm::FormatPortDrive(int port, int fileSystem, char letter) {
  const int number = PortSlotTable[port].deviceNumber;
  char text[160];
  std::string why;
  if (letter == 0) why = "no free drive letter";
  else if (!PortAttachedNow(port)) why = "no drive";
  else DiskIsPortDrive(*PortSlotTable[port].device, number, SystemIni.UseInboxDriver != 0, &why);
  if (!why.empty()) {
    std::snprintf(text, sizeof text, "Format Disk%d skipped: %s", number, why.c_str());
    return text;
  }
  LastDiskpartExitCode = -1;
  if (WriteDiskpartFormat(number, fileSystem, letter, port) == 1 && LastDiskpartExitCode == 0) return "";
  std::snprintf(text, sizeof text, "Format Disk%d fail", number);
  return text;
}

std::vector<std::pair<int, std::string>> TMainForm::FormatFinishedDrives(uint32_t ports) {
  std::vector<std::pair<int, std::string>> done;
  for (int i = 0; i < kMainPorts; ++i)
    if ((ports >> i) & 1u && PortAttachedNow(i)) PanelSinks[size_t(i)].SetStatus(kProgressGreen, "Wait for Format Target Disk");
  BTN_PowerOffClick(fixtureHost_);
  PumpDelay(100);
  BTN_PowerOnClick(fixtureHost_);
  PumpDelay(5000);
  const int fileSystem = FormatFileSystemChoice();
  for (int i = 0; i < kMainPorts; ++i) {
    if (!((ports >> i) & 1u) || !PortAttachedNow(i)) continue;
    PanelSinks[size_t(i)].SetStatus(kProgressGreen, "Formatting Target Disk");
    ProcessMessages();
    done.emplace_back(i, FormatPortDrive(i, fileSystem, ReserveDriveLetter()));
  }
  return done;
}

void TMainForm::BTN_FormatDiskClick(TObject*) {
  // The workers use the port device objects, and the rescan below rebuilds them.
  if (RunInProgress()) {
    plat::DebugOut("Format Disk refused: a run is in progress");
    return;
  }
  const char letter = FirstFreeDriveLetter();
  if (letter && PortAttachedNow(0)) {
    const std::string failure = FormatPortDrive(0, FormatFileSystemChoice(), letter);
    if (!failure.empty()) {
      PanelSinks[0].SetStatus(kProgressRed, failure);
      plat::DebugOut(failure);
    }
  }
  RunDevrigRestart();
  RunFixtureAction(&BTN_InitSystemHddClick);
}

void TMainForm::CB_FormatClick(TObject*) {
  TParameterPage& p = *page_;
  if (!p.CB_Format->Enabled()) return;  // the locked page keeps its choices disabled
  const bool on = p.CB_Format->Checked();
  for (TControl* c : std::initializer_list<TControl*>{p.RB_FAT32, p.RB_NTFS, p.RB_exFAT, p.LB_FormatLabel, p.EDT_FormatLabel})
    c->SetEnabled(on);
}
