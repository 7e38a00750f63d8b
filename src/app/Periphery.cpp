// The main window's smaller tools: "Auto" beside the flash list (the flash id of a port's
// drive looked up in the flash database), the one-slot power board sequences the run control
// calls, the "i" button of each port panel that opens the maker's diagnostic program on that
// port's drive, and the About window. Everything here that acts on drives runs on the UI
// thread and is refused while a run is in progress.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/AboutForm.h"
#include "app/Mp4817lvu.h"
#include "app/TesterDebugControls.h"
#include "config/FlashDb.h"
#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "settings/ParameterPage.h"

namespace {

// Where a drive keeps its flash id: in the flash-ID block, eight bytes per CE and channel
// from offset 48; or, when the block carries the mark at 48, in the drive information.
constexpr size_t kFlashIdSlotsOffset = 48;
constexpr int kFlashIdSlots = 16;
constexpr char kDriveInfoIdMark[] = "QN4817P";
constexpr uint32_t kDriveInfoLength = 1024;
constexpr size_t kDriveInfoFlashIdOffset = 240;

// The eight-byte flash id of the drive; false when none can be taken (no slot holds one, or
// the drive information cannot be read): then nothing is searched.
bool TakeFlashId(QN4817LV& device, const uint8_t* block, uint8_t id[8]) {
  if (std::memcmp(block + kFlashIdSlotsOffset, kDriveInfoIdMark, sizeof kDriveInfoIdMark - 1) == 0) {
    uint8_t info[kDriveInfoLength] = {};
    if (device.ReadDriveInfo(info, sizeof info) != 0) return false;
    std::memcpy(id, info + kDriveInfoFlashIdOffset, 8);
    return true;
  }
  for (int s = 0; s < kFlashIdSlots; ++s) {
    const uint8_t* slot = block + kFlashIdSlotsOffset + 8 * s;
    if (slot[1] != 0xFF && slot[1] != 0) {
      std::memcpy(id, slot, 8);
      return true;
    }
  }
  return false;
}

constexpr char kTarvaneProgram[] = "Tarvdir\\Tarvanes_4817.exe";
constexpr char kTarvaneFolder[] = "Tarvdir\\";
constexpr char kTarvaneSettings[] = "Tarvdir\\AP_Setting.cfg";
constexpr const char* kTarvaneSheets[] = {"Read Flash ID", "ID Table Controller", "ID Table Namespace",
                                          "Mark Bad Info", "Flash Diagnosis",     "Card Info",
                                          "SSD Info"};

// The diagnostic program's settings: it opens on the port's drive with the fixed sheets. Other
// content of the file stays as it was; a failed write shows "Unable to write to %s".
bool TarvaneDefaultSetting(const std::string& exeDir, const std::string& driveName) {
  const std::string path = plat::ResolvePath(exeDir + kTarvaneSettings);
  plat::IniFile ini(path);
  bool ok = ini.WriteString("Setting", "MPMode", "1") && ini.WriteString("Setting", "Device", driveName) &&
            ini.WriteString("Setting", "SheetCnt", std::to_string(std::size(kTarvaneSheets))) &&
            ini.WriteString("Setting", "ActiveSheet", "SSD Info");
  for (size_t i = 0; ok && i < std::size(kTarvaneSheets); ++i)
    ok = ini.WriteString("Setting", "SheetName_" + std::to_string(i), kTarvaneSheets[i]);
  if (!ok) ShowErrorBox(("Unable to write to " + path).c_str());
  return ok;
}

}  // namespace

void TMainForm::InstallPeriphery() {
  debug_ = std::make_unique<TesterDebugControls>(*this);
  page_->BTN_AutoSelectFlash->OnClick = Handler(this, &TMainForm::BTN_AutoSelectFlashClick);
  // The operator's pick reads the part's database entry at once, and says so when it has none.
  page_->CMB_FlashList->OnChange = Handler(this, &TMainForm::CMB_FlashListChange);
  for (PortPanelView& v : Ports)
    v.TSB_DeviceInformation->OnClick = Handler(this, &TMainForm::ShowDeviceInformationByTSBDevice);
}

// ---- "Auto" ------------------------------------------------------------------------------

bool TMainForm::AutoSelectFlash(int port) {
  if (port < 0 || port >= kMainPorts) return false;
  QN4817LV* device = PortSlotTable[port].device;
  if (!device || !device->IsAttached() || device->GetCapacity() == 0) return false;
  std::vector<uint8_t> block(kFlashIdLength, 0);
  if (device->ReadFlashId(block.data(), kFlashIdLength, 0) != 0) {
    ShowErrorBox("Read Flash ID fail!");
    return false;
  }
  uint8_t id[8] = {};
  const bool taken = TakeFlashId(*device, block.data(), id);
  if (!plat::IsRegularFile(FlashDbPath())) {
    ShowErrorBox("Flash database Flash.set not found!");
    return false;
  }
  // The search empties the list first: one that matches nothing leaves it empty (so does an
  // id that could not be taken, searched as matching nothing).
  TComboBox* list = page_->CMB_FlashList;
  list->Items()->Clear();
  std::vector<std::string> names;
  int n = 0;
  if (taken) {
    n = SearchFlashDatabase(id, true, &names);
    if (n < 1) n = SearchFlashDatabase(id, false, &names);
  }
  for (const std::string& name : names) list->Items()->Add(name);
  if (n < 1) {
    ShowWarningBox("No Flash found! Please Check Flash ID or Flash Database!");
    return false;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%d flash(es) match, Please select your flash!", n);
  ShowInfoBox(text);
  list->SetDroppedDown(true);
  return true;
}

void TMainForm::BTN_AutoSelectFlashClick(TObject*) {
  if (RunInProgress()) {
    plat::DebugOut("Auto flash selection refused: a run is in progress");
    return;
  }
  if (SystemIni.AutoFlash) {
    for (int port = 0; port < kMainPorts; ++port)
      if ((PresentPortMask >> port & 1u) && AutoSelectFlash(port)) break;
    return;
  }
  for (int port = 0; port < kMainPorts; ++port)
    if (SinglePortMask >> port & 1u) AutoSelectFlash(port);
}

// ---- One-slot power boards -----------------------------------------------------------------

void TMainForm::PowerOnOneSlot764Tester() {
  debug_->Button_PowerOnOneSlot764Click();
  debug_->Button_ResumeNVMeClick();
}

void TMainForm::PowerOffOneSlot764Tester() {
  debug_->Button_StopNVMeDriverClick();
  debug_->Button_PowerOffOneSlot764Click();
}

// ---- The diagnostic program ------------------------------------------------------------------

void TMainForm::ShowDeviceInformationByTSBDevice(TObject* sender) {
  if (auto* c = dynamic_cast<TControl*>(sender)) OpenTarvane(c->Tag());
}

void TMainForm::OpenTarvane(int port) {
  if (port < 0 || port >= kMainPorts || !PortSlotTable[port].device) return;
  // The UI thread waits for the program: no run may be waiting on it meanwhile.
  if (RunInProgress()) {
    plat::DebugOut("Diagnostic program refused: a run is in progress");
    return;
  }
  const std::string program = ExeDir + kTarvaneProgram;
  if (!plat::IsRegularFile(plat::ResolvePath(program))) return;
  char drive[64] = {};
  PortSlotTable[port].device->GetAttachedDriveName(drive, sizeof drive);
  if (!TarvaneDefaultSetting(ExeDir, drive)) return;
  if (Application) Application->ProcessMessages();
  plat::ProcessOptions options;
  options.workingDirectory = ExeDir + kTarvaneFolder;
  options.argument0 = "tarvane.exe";
  const unsigned e = plat::RunHiddenProcess(program, {"", ""}, true, nullptr, options);
  if (e != plat::kProcessOk) plat::DebugOut("Diagnostic program did not start: error " + std::to_string(e));
}
