#include "worker/DiskFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/SystemIni.h"
#include "device/AspiLib.h"
#include "device/QN4812.h"
#include "device/StorageDevice.h"
#include "fixture/DeviceTables.h"
#include "fixture/PortMap.h"
#include "foundation/FileUtils.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "platform/storage/Storage.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

// Bit 0 stands for letter a, bit 25 for z; a set bit means taken. Hold the format mutex for every
// access.
uint32_t DriveLetterSnapshot = 0;

namespace {

plat::MutexHandle FormatMutex() {
  // A static local is initialised once even when several workers arrive together, so they share
  // one handle.
  static plat::MutexHandle handle = plat::CreateMutex(kThreadFormatMutexName);
  return handle;
}

// Serial numbers come padded with blanks, and the two sources compared below may pad differently.
std::string Trimmed(const char* text, size_t n) {
  std::string s(text, ::strnlen(text, n));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

}  // namespace

// Waits without a time limit; the destructor releases the mutex on each way out of the scope.
FormatMutexHold::FormatMutexHold() { plat::WaitForSingleObject(FormatMutex(), plat::kInfinite); }
FormatMutexHold::~FormatMutexHold() { plat::ReleaseMutex(FormatMutex()); }

void SetDriveLetterSnapshot(uint32_t mask) {
  FormatMutexHold hold;
  DriveLetterSnapshot = mask;
}

uint32_t ReadDriveLetterSnapshot() {
  FormatMutexHold hold;
  return DriveLetterSnapshot;
}

char FirstFreeLetter(uint32_t mask) {
  // Starts at 2, so a and b are never given out. With c and d taken (mask 12) the result is 'e'; 0
  // means that no letter is free.
  for (int i = 2; i < 26; ++i)
    if (!(mask & (1u << i))) return char('a' + i);
  return 0;
}

// Search and marking happen under one hold; otherwise two workers could find the same letter. The
// bit is not cleared here on a later failure, so the letter stays taken until the snapshot is set
// anew.
char ReserveDriveLetter() {
  FormatMutexHold hold;
  const char letter = FirstFreeLetter(DriveLetterSnapshot);
  if (letter) DriveLetterSnapshot |= 1u << (letter - 'a');
  return letter;
}

// An empty label is accepted and leaves the label out of the script. A blank or line break would
// split the script's command, so neither is allowed.
bool FormatLabelUsable(const std::string& label) {
  if (label.size() > kFormatLabelMax) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// The commands act on the disk selected in the first line, and "Clean" removes its partitions, so
// the number must be verified before the script runs. An unknown file system gives an empty
// script. The letter is not checked here.
std::string DiskpartScript(int deviceNumber, int fileSystem, char letter, const std::string& label) {
  static const char* const kNames[] = {"fat32", "ntfs", "exfat"};
  if (fileSystem < 0 || fileSystem > 2) return "";
  char line[96];
  std::string s;
  std::snprintf(line, sizeof line, "Select disk %d\r\n", deviceNumber);
  s += line;
  s += "Clean\r\nconvert mbr\r\ncreate partition primary\r\n";
  if (label.empty())
    std::snprintf(line, sizeof line, "format quick fs=%s\r\n", kNames[fileSystem]);
  else
    std::snprintf(line, sizeof line, "format quick fs=%s label=%s\r\n", kNames[fileSystem], label.c_str());
  s += line;
  std::snprintf(line, sizeof line, "assign letter=%c\r\n", letter);
  s += line;
  return s;
}

// One name per port keeps ports that format at the same time from overwriting each other's script.
std::string DiskpartScriptName(uint32_t port) { return "Port" + std::to_string(port) + "_format.txt"; }

DiskpartResult RunDiskpartScript(uint32_t port, const std::string& script, int* exitCode) {
  // -1 stays in place when the script cannot be written or the tool does not start; a real exit
  // code replaces it only after a run.
  if (exitCode) *exitCode = -1;
  const std::string name = DiskpartScriptName(port);
  if (WriteBinaryFile(name, script.data(), uint32_t(script.size())) != 1) return DiskpartResult::ScriptNotWritten;
  const std::string folder = plat::GetSystemFolder();
  if (folder.empty()) return DiskpartResult::ToolNotStarted;
  int code = -1;
  if (plat::RunHiddenProcess(folder + "\\System32\\diskpart.exe", {"/s", plat::ResolvePath(name)}, true, &code) !=
      plat::kProcessOk)
    return DiskpartResult::ToolNotStarted;
  if (exitCode) *exitCode = code;
  return code == 0 ? DiskpartResult::Done : DiskpartResult::ToolFailed;
}

// Guards against wiping the wrong disk: the serial number read through the port's device must
// equal the one read by opening the disk number afresh. On false, *why holds the reason.
bool DiskIsPortDrive(QN4817LV& device, int deviceNumber, bool useInboxDriver, std::string* why) {
  auto no = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (deviceNumber < 0) return no("the disk number is unknown");
  if (IsSystemDrive(device) || deviceNumber == MainDriveList().SystemDiskNumber())
    return no("it is the system disk");
  // Disk numbers can change when a drive is powered off and on, so the stored one is compared with
  // the device's present number.
  if (!device.Device() || device.Device()->GetDriveNumber() != deviceNumber)
    return no("the port's drive is no longer that disk");
  std::vector<uint8_t> id(4096);
  if (device.Identify(id.data(), 0, true) != 1) return no("the port's drive does not answer");
  char own[32] = {};
  device.GetSerialNumber(own, 21);
  const std::string expected = Trimmed(own, sizeof own);
  StorageDevice disk;
  disk.SetDeviceTimeout(10);
  if (!disk.ProbePhysicalDrive(deviceNumber, useInboxDriver ? kMainScanMaskInbox : kMainScanMaskMiniport))
    return no("the disk does not answer");
  const std::string found = Trimmed(disk.SerialNumber(), 21);
  disk.Close();
  // Two empty serials would be equal and prove nothing, so an empty one is refused first.
  if (expected.empty() || found != expected) return no("the disk holds another drive");
  return true;
}

void InitZyrDiskThread::ReserveFormatLetter() {
  FormatFailText.clear();
  if (PortRec) PortRec->FormatMissed = 0;
  FormatMutexHold hold;
  if (PortRec && PortRec->Device) {
    PortRec->Device->BridgePowerOff(true, 500);
    PortRec->Device->BridgePowerOn(uint32_t(std::max(0, Settings().FormatPowerOnDelay)));
  }
  FormatDriveLetter = 0;
  FormatFileSystem = kFormatExfat;
  const char letter = FirstFreeLetter(DriveLetterSnapshot);
  if (!letter) return;
  DriveLetterSnapshot |= 1u << (letter - 'a');
  FormatDriveLetter = letter;
  if (PortRec && PortRec->FormatFat32Option)
    FormatFileSystem = kFormatFat32;
  else if (PortRec && PortRec->FormatNtfsOption)
    FormatFileSystem = kFormatNtfs;
}

int FormatTargetDisk(InitZyrDiskThread& w, int deviceNumber, int fileSystem, uint32_t portIndex, char letter) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  const std::string label(r.FormatVolumeLabel, ::strnlen(r.FormatVolumeLabel, sizeof r.FormatVolumeLabel));
  char text[160];
  auto skip = [&](const char* why) {
    std::snprintf(text, sizeof text, "Format Disk%d skipped: %s", deviceNumber, why);
    w.FormatFailText = text;
    r.FormatMissed = 1;
    w.ShowStepMessage(text, 98, false);
    return 0;
  };
  if (fileSystem < 0 || fileSystem > 2) return 0;
  if (deviceNumber < 0) return skip("the disk number is unknown");
  if (letter == 0) return skip("no free drive letter");
  if (!FormatLabelUsable(label)) return skip("the disk label may hold up to 8 letters, digits, '_' and '-'");
  std::string why;
  if (!r.Device || !DiskIsPortDrive(*r.Device, deviceNumber, w.Settings().UseInboxDriver != 0, &why))
    return skip(why.empty() ? "no drive" : why.c_str());
  const std::string script = DiskpartScript(deviceNumber, fileSystem, letter, label);
  std::snprintf(text, sizeof text, "Format Disk%d to %c:", deviceNumber, letter);
  w.ShowStepMessage(text, 98, true);
  const DiskpartResult result = RunDiskpartScript(portIndex, script);
  if (result == DiskpartResult::Done) return 1;
  std::snprintf(text, sizeof text, "Format Disk%d fail", deviceNumber);
  w.FormatFailText = text;
  r.FormatMissed = 1;
  w.ShowStepMessage(text, 98, false);
  return result == DiskpartResult::ToolFailed ? 1 : 0;
}

// The second step reads the letter and file system that the first leaves in the worker. Its return
// value is dropped, so a failure is known only from FormatFailText and the step message.
void AddFormatSteps(FlowServices& services) {
  services.reserveFormatLetter = [](InitZyrDiskThread& w) { w.ReserveFormatLetter(); };
  services.formatTargetDisk = [](InitZyrDiskThread& w) {
    if (!w.PortRec) return;
    FormatTargetDisk(w, w.PortRec->DeviceNumber, w.FormatFileSystem, w.PortRec->PortIndex, w.FormatDriveLetter);
  };
}
