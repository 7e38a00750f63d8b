// The port panels of the "Main" page: clearing and refilling them from the port slots and
// device objects, the port selection masks, the page change of the main page control,
// and the enabling of the form base and the device panel around long operations.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "firmware/ExportFiles.h"
#include "fixture/PortMap.h"
#include "fixture/Slotwatch.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/SystemServices.h"
#include "inspect/Deviceinfomation.h"
#include "lightswitch/LightSwitchPage.h"
#include "results/RdtResultPage.h"
#include "results/Reportstatus.h"
#include "settings/ParameterPage.h"
#include "station/StationPage.h"

namespace {

// Colours in this code are packed as 0x00BBGGRR, so equal bytes give gray and 0x00FF0000 is pure
// blue rather than red.
constexpr TColor kModeGray = 0x00808080;
constexpr TColor kModeBlue = 0x00FF0000;  // Windows colour values: blue in the high byte

// Upper-case letter of a drive name such as "e:" (the drive carries a letter when its
// second character is ':').
bool HasDriveLetter(const char* name) { return name[0] != '\0' && name[1] == ':'; }

// Copies at most 50 characters, so a name without a terminator in that range is not read past it.
// Only the first character is changed: "e:" becomes "E:", and an empty name stays empty.
std::string LetterUpper(const char* name) {
  std::string s(name, ::strnlen(name, 50));
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

}  // namespace

// For display only. With fixture kind 12 slot 0 is shown as port 1, otherwise as port 0; tables,
// masks and control tags keep the zero-based index.
int TMainForm::ShownPortNumber(int port) const { return FixtureKind(0) == 12 ? port + 1 : port; }

bool TMainForm::MainPageActive() const { return PC_Main->ActivePage() == TS_MultiDevice; }

// Resets the controls alone. The slots and both port masks stay as they are, so the next
// RefreshPortPanels brings the ticks back from the masks.
void TMainForm::ClearPortPanels() {
  for (int i = 0; i < kMainPorts; ++i) {
    PortPanelView& v = Ports[size_t(i)];
    v.SBT_Device->SetCaption("");
    v.SBT_Device->Glyph()->Assign(Image2->Picture());
    v.SBT_Device->SetDown(false);
    v.LB_Device->SetCaption("[Port" + std::to_string(ShownPortNumber(i)) + "]");
    v.LB_DeviceStatus->SetCaption("");
    v.LB_DeviceMode->SetColor(clBtnFace);
    v.LB_DeviceMode->Font()->SetColor(clWindowText);
    v.LB_DeviceMode->SetCaption("");
    v.CG_Device->SetProgress(0);
    v.CB_Device->SetChecked(false);
    v.IMG_FormatHdd->SetVisible(false);
    if (SystemIni.HylMPMode && stationPage_) stationPage_->ClearPanel(i);
  }
  // Runs pending messages so that the blank panels are painted now; handlers of other events can
  // therefore run before this method returns.
  if (Application) Application->ProcessMessages();
}

// Requests that arrive during a pass are folded together: three clicks while FillPortPanels is at
// work set the same flag and cost one more pass, which then sees the final masks.
void TMainForm::RefreshPortPanels() {
  // The drives are read side by side while the window keeps answering; a refresh asked for
  // meanwhile (a port click) runs once this one is done, never over the same drives.
  if (panelsRefreshing_) {
    panelsAskedAgain_ = true;
    return;
  }
  panelsRefreshing_ = true;
  do {
    // Cleared before the fill and not after it, since a request made during the fill would
    // otherwise be wiped out and its change never drawn.
    panelsAskedAgain_ = false;
    FillPortPanels();
  } while (panelsAskedAgain_);
  panelsRefreshing_ = false;
}

namespace {

// What one attached drive answers for its panel.
struct PanelReading {
  // Everything starts at zero, so an answer that its query leaves untouched shows up as empty text
  // or a zero value.
  char model[64] = {}, driveName[64] = {}, serial[32] = {}, firmware[16] = {};
  uint8_t flashId[kFlashIdLength] = {};
  uint8_t driveInfo[1024] = {};
  uint64_t bytes = 0;
  uint32_t location = 0;
};

// Runs for several drives at once, so it touches just its own device and its own reading. Window
// controls must stay out of here; FillPortPanels fills them afterwards.
void ReadPanel(QN4817LV& dev, PanelReading& r) {
  dev.GetModelNumber(r.model, sizeof r.model);
  dev.GetDriveName(r.driveName, sizeof r.driveName);
  dev.ReadFlashId(r.flashId, sizeof r.flashId, 0);
  // The capacity counts 512-byte sectors, and the ull suffix makes the product 64 bits wide:
  // 1,000,215,216 sectors give 512,110,190,592 bytes.
  r.bytes = dev.GetCapacity() * 512ull;
  dev.GetSerialNumber(r.serial, sizeof r.serial);
  dev.GetFirmwareRevision(r.firmware, sizeof r.firmware);
  dev.ReadDriveInfo(r.driveInfo, sizeof r.driveInfo);
  // A drive without capacity is shown as "No Card", which uses no location, so the location is
  // asked for only when there is capacity.
  if (UsbBridgeTesterMode && r.bytes != 0) r.location = GetDeviceLocationId(&dev);
}

}  // namespace

// Works in three passes: collect the distinct attached drives, read them side by side, then write
// the panels. No control is touched before the third pass.
void TMainForm::FillPortPanels() {
  // Every drive once (a device shared by two slots is read once), side by side; the panels
  // are then filled in port order as before.
  std::vector<QN4817LV*> drives;
  // Maps each port to its entry in readings, or -1 for none. If ports 0 and 2 share one device and
  // port 1 has another, the entries are 0, 1, 0 and two drives are read.
  int readingOf[kMainPorts];
  for (int i = 0; i < kMainPorts; ++i) {
    QN4817LV* dev = PortSlotTable[i].device;
    readingOf[i] = -1;
    if (!dev || !dev->IsAttached()) continue;
    const auto seen = std::find(drives.begin(), drives.end(), dev);
    // For a device not seen yet this is the current size, which is the index the push below gives
    // it. The iterator is compared before the push, because growing the vector would invalidate
    // it.
    readingOf[i] = int(seen - drives.begin());
    if (seen == drives.end()) drives.push_back(dev);
  }
  // Sized in full before the reads begin, so no entry moves while the parallel reads write into
  // it.
  std::vector<PanelReading> readings(drives.size());
  RunPerDriveSideBySide(int(drives.size()), [&](int k) { ReadPanel(*drives[size_t(k)], readings[size_t(k)]); });

  // FlashID.bin is written once per fill, from the lowest port that has a reading.
  bool flashIdWritten = false;
  const bool mainPage = MainPageActive();
  for (int i = 0; i < kMainPorts; ++i) {
    PortPanelView& v = Ports[size_t(i)];
    PortSlot& slot = PortSlotTable[i];
    const int shown = ShownPortNumber(i);
    // The "No Card" and "No Answer" cases shrink this font, so each fill starts from the normal
    // size; without this the small text would outlast its cause.
    v.LB_DeviceMode->Font()->SetHeight(-19);  // text size 14
    v.CG_Device->SetProgress(0);
    if (readingOf[i] >= 0) {
      PanelReading& r = readings[size_t(readingOf[i])];
      const char* model = r.model;
      const char* driveName = r.driveName;
      const char* serial = r.serial;
      const char* firmware = r.firmware;
      const uint8_t* flashId = r.flashId;
      const uint64_t bytes = r.bytes;
      if (!flashIdWritten) {
        flashIdWritten = true;
        WriteBinaryFile(ProgramFilePath(kLinuxToolFolder, "FlashID.bin"), flashId, kFlashIdLength);
      }

      // The model is cut to ten characters. Gigabytes are decimal and the fraction is dropped, so
      // 512,110,190,592 bytes appear as 512GB.
      char caption[128];
      if (bytes < 1000)
        std::snprintf(caption, sizeof caption, "%.10s\n\rDisk%d:%dMB\n\r ", model, shown, int(bytes));
      else
        std::snprintf(caption, sizeof caption, "%.10s\n\rDisk%d:%dGB\n\r ", model, shown,
                      int(bytes / 1000 / 1000 / 1000));
      std::string text = caption;
      uint8_t mode = flashId[kFlashIdRunModeOffset];
      if (UsbBridgeTesterMode) {
        // In USB bridge mode a capacity of zero overrides the run mode taken from the flash ID
        // reply, and the location suffix is left out.
        if (bytes == 0) {
          mode = kDeviceModeNoCard;
        } else {
          const uint32_t location = r.location;
          // With a letter the suffix is the drive name and the low 24 bits of the location: "e:"
          // at 0x01020003 gives "E:020003". The name is capped at 50 characters, so with six
          // digits and the terminator it needs at most 57 bytes.
          char suffix[64];
          if (HasDriveLetter(driveName))
            std::snprintf(suffix, sizeof suffix, "%s%06X", LetterUpper(driveName).c_str(), location & 0xFFFFFFu);
          else
            std::snprintf(suffix, sizeof suffix, "Port:%08X ", location);
          text += suffix;
        }
      } else if (HasDriveLetter(driveName)) {
        text += LetterUpper(driveName);
      }
      // Stores the mode after the no-card override, so the slot agrees with what the panel shows.
      slot.DeviceMode = mode;

      v.SBT_Device->SetCaption(text);
      v.SBT_Device->Glyph()->Assign(Image1->Picture());
      // The masks decide what is chosen, not the controls. The button and the check box are both
      // redrawn from the same bit, which keeps them in step; a mask of 5 marks ports 0 and 2.
      const uint32_t mask = mainPage ? SelectedPortMask : SinglePortMask;
      const bool chosen = (mask >> i) & 1u;
      v.SBT_Device->SetDown(chosen);
      v.CB_Device->SetChecked(chosen);
      v.IMG_FormatHdd->SetVisible(HasDriveLetter(driveName));

      char identity[256];
      // This caption is also read back as data: PortSerial in the RDT read code hands it to
      // GetPortSNFromLabel to get the serial number. A change of its layout has to be matched
      // there.
      std::snprintf(identity, sizeof identity, "[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", shown, firmware, model, serial);
      TLabel* m = v.LB_DeviceMode;
      // Undoes the red that a "No Card" or "No Answer" of an earlier fill may have left.
      v.LB_DeviceStatus->Font()->SetColor(clWindowText);
      switch (mode) {
        case 0:
        case 1:
          m->SetCaption(mode == 0 ? "ROM" : "MPISP");
          m->SetColor(kModeGray);
          m->Font()->SetColor(clWhite);
          break;
        case 2:
          // Run mode 2 alone does not tell the two firmwares apart, so the drive information
          // decides between "RDT" and "ISP". Mode 4 gets the same "RDT" look without that test.
          if (IsRdtFirmware(r.driveInfo)) {
            m->SetCaption("RDT");
            m->SetColor(kModeBlue);
          } else {
            m->SetCaption("ISP");
            m->SetColor(clBlack);
          }
          m->Font()->SetColor(clWhite);
          break;
        case 4:
          m->SetCaption("RDT");
          m->SetColor(kModeBlue);
          m->Font()->SetColor(clWhite);
          break;
        case kDeviceModeNoCard:
          m->SetCaption("No Card");
          m->Font()->SetHeight(-13);  // text size 10
          m->SetColor(clBtnFace);
          m->Font()->SetColor(clRed);
          // Replaces the identity text with empty fields before it reaches the label below the
          // switch.
          std::snprintf(identity, sizeof identity, "[Port%d]FW Rev:\rMN:\rSN:", shown);
          v.LB_DeviceStatus->Font()->SetColor(clRed);
          v.LB_DeviceStatus->SetCaption("No Card: Please Check the Device Connection!");
          break;
        // A mode without a case of its own gets a blank, neutral label, so nothing from the
        // previous drive on this port remains.
        default:
          m->SetCaption("");
          m->SetColor(clBtnFace);
          m->Font()->SetColor(clWindowText);
          break;
      }
      v.LB_Device->SetCaption(identity);
      if (SystemIni.HylMPMode && stationPage_) stationPage_->ShowPortPresent(i, true, serial);
    } else {
      if (SystemIni.HylMPMode && stationPage_) stationPage_->ShowPortPresent(i, false, "");
      v.SBT_Device->SetCaption("");
      v.SBT_Device->Glyph()->Assign(Image2->Picture());
      v.SBT_Device->SetDown(false);
      v.LB_Device->SetCaption("[Port" + std::to_string(shown) + "]");
      // The texts are blanked first; a slot whose drive is silent then gets its red message
      // written over them.
      v.LB_DeviceStatus->SetCaption("");
      v.LB_DeviceMode->SetCaption("");
      v.LB_DeviceMode->SetColor(clBtnFace);
      v.LB_DeviceMode->Font()->SetColor(clWindowText);
      v.CB_Device->SetChecked(false);
      v.IMG_FormatHdd->SetVisible(false);
      // A drive that is there but answered nothing: the operator sees it, in red.
      if (const std::string silent = UnansweredSlotText(i); !silent.empty()) {
        v.LB_DeviceMode->SetCaption("No Answer");
        v.LB_DeviceMode->Font()->SetHeight(-13);  // text size 10
        v.LB_DeviceMode->Font()->SetColor(clRed);
        v.LB_DeviceStatus->Font()->SetColor(clRed);
        v.LB_DeviceStatus->SetCaption("No Answer: " + silent);
      }
    }
  }
  // PC_MainChange shows this panel whenever the main page opens; the refresh that follows hides it
  // again if no fixture is present.
  PL_Tester->SetVisible(IsFixturePresent());
  if (Application) Application->ProcessMessages();
}

// Speed buttons that share a group index release one another. On the main page port i gets group i
// + 1, so any number can be down; on the other pages all sit in group 2 and just one can be.
void TMainForm::SetPortButtonGroups() {
  const bool mainPage = MainPageActive();
  for (int i = 0; i < kMainPorts; ++i) Ports[size_t(i)].SBT_Device->SetGroupIndex(mainPage ? i + 1 : 2);
}

namespace {

// The main page edits one bit, the other pages replace the whole mask: choosing port 5 turns a
// main mask of 0x08 into 0x28, but makes the single mask 0x20. Switching off is ignored for the
// single mask, so a chosen port stays chosen until another takes its place.
void ChoosePort(bool mainPage, int port, bool on) {
  if (port < 0 || port >= kMainPorts) return;
  const bool hasDevice = PortSlotTable[port].device != nullptr;
  const uint32_t bit = 1u << port;
  if (mainPage) {
    // A slot without a device ends up cleared even if its control was switched on.
    if (hasDevice && on)
      SelectedPortMask |= bit;
    else
      SelectedPortMask &= ~bit;
  } else if (hasDevice && on) {
    SinglePortMask = bit;
  }
}

}  // namespace

// The control's tag is the port index. The refresh redraws the button from the mask, so a press on
// a port without a device springs back up.
void TMainForm::SBT_Device1Click(TObject* sender) {
  auto* b = dynamic_cast<TSpeedButton*>(sender);
  if (!b) return;
  ChoosePort(MainPageActive(), b->Tag(), b->Down());
  RefreshPortPanels();
}

// Takes the same path as the port button, so either control changes the mask and the refresh
// brings the other into line.
void TMainForm::CB_Device1MouseUp(TObject* sender, TMouseButton, TShiftState, int, int) {
  auto* c = dynamic_cast<TCheckBox*>(sender);
  if (!c) return;
  ChoosePort(MainPageActive(), c->Tag(), c->Checked());
  RefreshPortPanels();
}

void TMainForm::PC_MainChange(TObject*) {
  for (TControl* c : std::initializer_list<TControl*>{CB_EnableLog, CB_DoNotPowerOff, Button_ShowBarcodeInput,
                                                      CheckBox_RepeatMP, CheckBox_ClearSmart,
                                                      CheckBox_SupportInboxDiver, CheckBox_EraseSysBlock,
                                                      CheckBox_OnlyCheckIfSameGrade, Edit_InitialCardTime})
    c->SetVisible(false);
  const SYSTEM_INI& s = SystemIni;
  TTabSheet* page = PC_Main->ActivePage();
  if (page == TS_MultiDevice) {
    PL_Tester->SetVisible(true);
    CB_EnableLog->SetVisible(true);
    Edit_InitialCardTime->SetVisible(true);
    CB_DoNotPowerOff->SetVisible(s.ShowDoNotPowerOff != 0);
    Button_ShowBarcodeInput->SetVisible(s.ENABLEBARCODE || s.AutoBarCode);
    CheckBox_RepeatMP->SetVisible(s.ShowRepeatMP != 0);
    if (s.ReadRDTThenPowerOff) {
      // A read run left the fixture stopped: nothing starts until the RDT page powers it on.
      if (RdtPowerOnPending) {
        BTN_MultiDeviceStart2->SetEnabled(false);
        BTN_PowerOff->SetEnabled(false);
      } else if (SelectedPortMask != 0) {
        BTN_MultiDeviceStart2->SetEnabled(true);
        if (IsFixturePresent() || s.ForceShowPowerOnOff || UsbBridgeTesterMode)
          BTN_PowerOff->SetEnabled(true);
      }
    }
    CheckBox_ClearSmart->SetVisible(s.ENABLECLEARSMARTFEATURE != 0);
    CheckBox_SupportInboxDiver->SetVisible(s.ShowUseInboxDriver != 0);
    CheckBox_EraseSysBlock->SetVisible(s.ShowEraseSystemBlock != 0);
    CheckBox_OnlyCheckIfSameGrade->SetVisible(s.ShowOnlyCheckB1xMix != 0);
    CB_MpNoResetCPU->SetVisible(s.MpNoResetCPU != 0);
  } else if (page == TS_Parameter) {
    UpdateParameterPageUI(this);
    ParameterItemEnableOrNot(this, 0);
    TS_Parameter->SetFocus();
  } else if (page == TS_IDTable) {
    ShowIDTableInit();
  } else if (page == TS_RDT) {
    ShowRDTPage();
    // The store road saves after a read run; the direct road reads the chosen port at once.
    if (s.ReadRDTThenPowerOff) Button_SaveRDTResult->SetEnabled(false);
    else Button_ShowRDTResult->Click();
  } else if (page == TS_8PortRdtInfo) {
    ShowRDTPage();
  } else if (page == TS_LightSwitch) {
    LightSwitchPage()->LightSwitchPageEnableOrNot(false);
    LightSwitchPage()->LoadLightSwitchCsv();
  } else if (page == TS_MorvikHyl) {
    CB_EnableLog->SetVisible(true);
    CheckBox_ClearSmart->SetVisible(s.ENABLECLEARSMARTFEATURE != 0);
    CheckBox_SupportInboxDiver->SetVisible(s.ShowUseInboxDriver != 0);
    CheckBox_EraseSysBlock->SetVisible(s.ShowEraseSystemBlock != 0);
    CheckBox_OnlyCheckIfSameGrade->SetVisible(s.ShowOnlyCheckB1xMix != 0);
  }
  // The panels of a stopped fixture are left as the read run left them.
  if (RdtPowerOnPending) return;
  if (PL_Device->Enabled()) {
    SetPortButtonGroups();
    RefreshPortPanels();
  }
}

// Only the right button on a port that has a device opens the report; the tag gives the port. The
// window is modal, so this handler returns once it is closed.
void TMainForm::PL_Device1MouseDown(TObject* sender, TMouseButton button, TShiftState, int, int) {
  auto* c = dynamic_cast<TComponent*>(sender);
  if (!c || button != mbRight) return;
  const int port = c->Tag();
  if (port < 0 || port >= kMainPorts || !PortSlotTable[port].device) return;
  TFM_ReportStatus& report = ReportStatusWindow();
  report.SetPort(port);
  report.ShowModal();
}

void TMainForm::DiskArrayInit() {
  rdtPage_->RDTPortListInit();
  ShowIDTableInit();
}

// List positions are not port numbers, because empty slots are left out: with devices in slots 1
// and 3 the list has entries 0 and 1. The first entry is selected, and with no device the list
// stays empty.
void TMainForm::ShowIDTableInit() {
  ComboBox_DiskIndex->Items()->Clear();
  for (int i = 0; i < kMainPorts; ++i) {
    if (!PortSlotTable[i].device) continue;
    ComboBox_DiskIndex->Items()->Add("Port " + std::to_string(ShownPortNumber(i)));
    ComboBox_DiskIndex->SetItemIndex(0);
  }
  CheckBox_IdentifyController->SetChecked(true);
  RadioButton_BinFile->SetChecked(true);
}

void TMainForm::JumpDeviceInformationDialog(int port) {
  if (port < 0 || port >= kMainPorts || !PortSlotTable[port].device) return;
  // The workers hold the drives during a run.
  if (RunInProgress()) return;
  TFM_DeviceInfomation& dialog = DeviceInfomationWindow();
  dialog.SetPort(port);
  dialog.ShowModal();
}

void TMainForm::DisableFormBase() { PL_FormBase->SetEnabled(false); }
void TMainForm::EnableFormBase() { PL_FormBase->SetEnabled(true); }

// Disables the device panel, which also keeps PC_MainChange from refreshing it, until
// EnableDevicePanel is called. The port masks are kept.
void TMainForm::ResetDeviceButtons() {
  PL_Device->SetEnabled(false);
  for (PortPanelView& v : Ports) {
    v.SBT_Device->Glyph()->Assign(Image2->Picture());
    v.SBT_Device->SetDown(false);
  }
}

void TMainForm::EnableDevicePanel() { PL_Device->SetEnabled(true); }

bool TMainForm::RescanDrives() {
  // The workers hold the port device objects; a rescan would close and re-attach them
  // under the workers' feet.
  return RunFixtureAction(&BTN_InitSystemHddClick);
}
