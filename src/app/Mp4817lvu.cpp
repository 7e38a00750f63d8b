// The main window: its controls, the run state it owns, the constructor and the links it
// installs for the neighbouring folders (fixture host, caption, export inputs, panels).
#include "app/Mp4817lvu.h"

#include <cstdio>
#include <cstring>

#include "app/AboutForm.h"
#include "app/ChangeDeviceForm.h"
#include "app/TesterDebugControls.h"
#include "config/CommandLine.h"
#include "config/SnIndicator.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/FwAuthenticationForm.h"
#include "firmware/PsidSettings.h"
#include "fixture/DeviceTables.h"
#include "fixture/FixtureController.h"
#include "fixture/FixtureHost.h"
#include "fixture/PortMap.h"
#include "fixture/Slotwatch.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "inspect/Deviceinfomation.h"
#include "inspect/Displayallflashid.h"
#include "inspect/IdTablePage.h"
#include "lightswitch/LightSwitchEditorDialogs.h"
#include "lightswitch/LightSwitchEditorU.h"
#include "lightswitch/LightSwitchPage.h"
#include "lightswitch/LightSwitchPageDialogs.h"
#include "platform/ui/ControlFactory.h"
#include "results/DieBadInfoForm.h"
#include "results/CeChFailCntThForm.h"
#include "results/RdtParameterControls.h"
#include "results/RdtResultPage.h"
#include "results/RdtSettingForm.h"
#include "results/Errorcodedefineform.h"
#include "results/ProductionLog.h"
#include "results/PortStatusSnapshot.h"
#include "results/Reportstatus.h"
#include "settings/ParameterPage.h"
#include "station/StationPage.h"
#include "station/TcpClient.h"
#include "station/BarcodeForm.h"
#include "station/BarcodeVekForm.h"
#include "settings/ManualDrivingForm.h"
#include "settings/PasswordForm.h"
#include "settings/VdtSettingForm.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortPrep.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

// Builds the main window in code, control by control, and then connects it to the settings, the
// run globals and the other modules. The constructor drives everything: it first makes the
// controls through the Build functions, then reads the settings, resets the run state, and lastly
// runs the Install functions, which bind handlers to controls that must already exist. Outside
// callers reach the window in three ways: the global MainForm, the callbacks collected in
// fixtureHost_, and the ConfigListUi overrides that forward to the list box and to page_. At
// program start CreateStartupWindows walks a table whose first entry creates this window; two of
// the dialogs created later read their configuration name back from it.
TMainForm* MainForm = nullptr;
// The constructor hands this list to GetCommandLineParameter, so filling it after the window
// exists has no effect on the automatic start.
std::vector<std::string> ProgramArguments;

namespace {

// Joins a base name and a number without a separator, so "CB_Device" and 7 give "CB_Device7".
std::string Numbered(const char* base, int n) { return std::string(base) + std::to_string(n); }

// The timer is switched off before its interval is set and takes the requested state last, so it
// cannot tick at a default interval in between. No handler is attached here; the caller or a later
// Install step does that.
TTimer* MakeTimer(TComponent* owner, const char* name, unsigned interval, bool enabled) {
  auto* t = Named(new TTimer(owner), name);
  t->SetEnabled(false);
  t->SetInterval(interval);
  t->SetEnabled(enabled);
  return t;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------

TMainForm::TMainForm(TComponent* owner) : TForm(owner) {
  // The order of the steps matters. Many control pointers have no initialiser in the class, so
  // they hold no defined value until the Build call that assigns them, and a step may touch only
  // controls built before it.
  SetName("MainForm");
  // Set before any control is built so that code called during construction can already find the
  // window through the global; such code may use only what has been built so far.
  MainForm = this;
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  // Key preview lets the form receive keys before the focused control does, which FormKeyDown
  // depends on when the focus is in an edit or a list.
  SetKeyPreview(true);
  TForm::SetCaption(kDesignedCaption);
  Font()->SetName("Tahoma");

  MainMenu1 = Named(new TMainMenu(this), "MainMenu1");
  MI_Help = Named(new TMenuItem(this), "MI_Help");
  MI_Help->SetCaption("&Help");
  MainMenu1->Items()->Add(MI_Help);
  MI_ErrorCodeDefine = Named(new TMenuItem(this), "MI_ErrorCodeDefine");
  MI_ErrorCodeDefine->SetCaption("Error Code Define");
  MI_ErrorCodeDefine->OnClick = Handler(this, &TMainForm::MI_ErrorCodeDefineClick);
  MI_Help->Add(MI_ErrorCodeDefine);
  MI_About = Named(new TMenuItem(this), "MI_About");
  MI_About->SetCaption("&About");
  MI_About->OnClick = Handler(this, &TMainForm::MI_AboutClick);
  MI_Help->Add(MI_About);
  // A top-level item without a click handler here: it serves as a text field in the menu bar, and
  // ShowMainCaption replaces its caption.
  MI_Version = Named(new TMenuItem(this), "MI_Version");
  MI_Version->SetCaption("Version");
  MainMenu1->Items()->Add(MI_Version);

  PL_FormBase = Named(new TPanel(this, this), "PL_FormBase");
  PL_FormBase->SetAlign(alClient);
  PL_FormBase->SetBevelOuter(bvNone);
  PL_FormBase->SetCaption("");

  // The strip is parented to PL_FormBase, so that panel has to exist first. The page control made
  // next takes the client area the strip leaves free.
  BuildStatusStrip();
  PC_Main = Named(new TPageControl(this, PL_FormBase), "PC_Main");
  PC_Main->SetAlign(alClient);
  TS_MultiDevice = Named(new TTabSheet(this, PC_Main), "TS_MultiDevice");
  TS_MultiDevice->SetCaption("Main");
  TS_Parameter = Named(new TTabSheet(this, PC_Main), "TS_Parameter");
  TS_Parameter->SetCaption("Parameter");
  BuildMainPage();
  page_ = std::make_unique<TParameterPage>(this, TS_Parameter);
  InstallSettingsDialogs();
  BuildOtherPages();
  BuildTimers();
  BuildSettingsControls();
  // Bound only after BuildOtherPages has selected the "Main" tab, so that selection during
  // construction does not run PC_MainChange.
  PC_Main->OnChange = Handler(this, &TMainForm::PC_MainChange);

  OnCreate = Handler(this, &TMainForm::FormCreate);
  OnShow = Handler(this, &TMainForm::FormShow);
  // These three events take lambdas because their handlers have reference parameters: what the
  // handler writes into can, a or k goes back to the code that raised the event, for example to
  // refuse a close.
  OnCloseQuery = [this](TObject* s, bool& can) { FormCloseQuery(s, can); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyDown(s, k, sh); };

  // The constructor's own steps.
  ExeDir = ExeFolder();
  CMB_RdtSortType->SetItemIndex(0);
  SetClientWidth(1192);
  SetClientHeight(756);
  // The images are zeroed before ReadSettingSet below, which passes the Mpisp buffer and its
  // length on to be filled; clearing later would wipe what was read.
  std::memset(&FirmwareImages, 0, sizeof FirmwareImages);
  SystemIniUiSwitches switches;
  // The settings are read before ResetRunGlobals, which takes the forced cut-off time and the
  // choice of result buffers from SystemIni. The switches collected on the way are applied to the
  // controls straight afterwards.
  ReadSystemIni(&switches);
  ApplySystemIniUiSwitches(switches);
  ReadSettingSet();
  ResetRunGlobals();
  CreateOutputFolders();
  // A refused command line is only noted in a flag here; construction runs on to its end, so the
  // window is complete whichever way the flag is acted on.
  if (GetCommandLineParameter(ProgramArguments, AutoRun) == CommandLineResult::CloseProgram) CommandLineRefused = 1;
  // Must follow ResetRunGlobals, which sets AutoRunStart to 0; the other way round the automatic
  // start would be lost.
  AutoRunStart = AutoRun.AutoRunMode ? 1 : 0;
  HaltOnErrorWait = AutoRun.NoCloseAfterAutoRun ? 1 : 0;
  LogDay = plat::LocalNow();
  page_->BTN_LsEditor->SetWidth(249);
  // The callbacks are filled in before the Install steps, so a handler bound there can hand out
  // FixtureSide() with every function assigned by BuildFixtureHost in place.
  BuildFixtureHost();
  InstallRunEndHandlers();
  InstallToolButtons();
  InstallRdtReadButtons();
  InstallRunModeBoxes();
  InstallStationLinks();
  InstallLightSwitchPage();
  InstallPeriphery();
  InstallFormatControls();
  InstallToolModes();
}

// The links, dialogs and port labels are detached first, while the pages and controls still exist.
// The three pages reset here go while MainForm is still set, so their destructors can still reach
// the window; whatever the remaining unique_ptr members still hold is released after this body,
// when the global no longer points here.
TMainForm::~TMainForm() {
  RemoveStationLinks();
  RemoveSettingsDialogs();
  UnbindPortLabels();
  CloseNamedMutexes();
  lightSwitch_.reset();
  page_.reset();
  idTable_.reset();
  // The test keeps the destruction of one window from clearing the global when it already points
  // to another.
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildStatusStrip() {
  SB_Status = Named(new TPanel(this, PL_FormBase), "SB_Status");
  SB_Status->SetAlign(alBottom);
  SB_Status->SetHeight(40);
  SB_Status->SetBevelOuter(bvLowered);
  SB_Status->SetCaption("");
  // Makes one sunken panel of the strip. The lefts follow from the widths with a gap of 4: 4 + 380
  // + 4 = 388, then 388 + 380 + 4 = 772. The pass/fail label sits directly on the strip at 960, to
  // the right of the third panel, which ends at 952.
  auto strip = [this](const char* name, int left, int width) {
    auto* p = Named(new TPanel(this, SB_Status), name);
    p->SetBounds(left, 4, width, 32);
    p->SetBevelOuter(bvLowered);
    p->SetCaption("");
    return p;
  };
  PL_Status1 = strip("PL_Status1", 4, 380);
  PL_Status2 = strip("PL_Status2", 388, 380);
  PL_Status3 = strip("PL_Status3", 772, 180);
  LB_Status1 = MakeLabel(this, PL_Status1, "LB_Status1", "", 6, 8);
  LB_Status2 = MakeLabel(this, PL_Status2, "LB_Status2", "", 6, 8);
  LB_Status_TesterType = MakeLabel(this, PL_Status3, "LB_Status_TesterType", "", 6, 8);
  LB_Status_PassFailCount = MakeLabel(this, SB_Status, "LB_Status_PassFailCount", "", 960, 14);
  LB_Status_PassFailCount->Font()->SetStyle(fsBold);
}

void TMainForm::BuildMainPage() {
  // Port panels: four columns by three rows, port 1 at the top left.
  PL_Device = Named(new TPanel(this, TS_MultiDevice), "PL_Device");
  PL_Device->SetBounds(0, 0, 1184, 564);
  PL_Device->SetBevelOuter(bvNone);
  PL_Device->SetCaption("");
  Image1 = Named(new TImage(this, TS_MultiDevice), "Image1");
  Image1->SetVisible(false);
  Image2 = Named(new TImage(this, TS_MultiDevice), "Image2");
  Image2->SetVisible(false);
  // The column is i % 4 and the row i / 4; the steps 295 and 186 are the panel size 291 by 182
  // plus a gap of 4. For i = 6 that is column 2, row 1: left 4 + 2 * 295 = 594, top 4 + 186 = 190.
  // The last panel, i = 11, ends at 1180 by 558, inside the 1184 by 564 parent; another row would
  // need a taller parent and a lower PL_Control.
  for (int i = 0; i < kMainPorts; ++i) BuildPortPanel(i, PL_Device, 4 + (i % 4) * 295, 4 + (i / 4) * 186, 291, 182);

  // Run control under the panels.
  PL_Control = Named(new TPanel(this, TS_MultiDevice), "PL_Control");
  PL_Control->SetBounds(0, 566, 1184, 112);
  PL_Control->SetBevelOuter(bvNone);
  PL_Control->SetCaption("");
  TWinControl* c = PL_Control;
  // Start covers the span from 4 to 154, and Restart (4 to 76) and Stop (82 to 154) share exactly
  // that place. Start therefore has to be hidden whenever the other two are shown, and they begin
  // hidden.
  BTN_MultiDeviceStart2 = MakeButton(this, c, "BTN_MultiDeviceStart2", "Start", 4, 6, 150, 64);
  BTN_MultiDeviceStart2->Font()->SetHeight(-22);
  BTN_MultiDeviceStart2->Font()->SetStyle(fsBold);
  BTN_MultiDeviceStart2->OnClick = Handler(this, &TMainForm::BTN_MultiDeviceStart2Click);
  BTN_Restart = MakeButton(this, c, "BTN_Restart", "Restart", 4, 6, 72, 64);
  BTN_Stop = MakeButton(this, c, "BTN_Stop", "Stop", 82, 6, 72, 64);
  BTN_Restart->SetVisible(false);
  BTN_Stop->SetVisible(false);

  GroupBox_PCIeTesterPower = Named(new TGroupBox(this, c), "GroupBox_PCIeTesterPower");
  GroupBox_PCIeTesterPower->SetCaption("PCIe Tester Power");
  GroupBox_PCIeTesterPower->SetBounds(162, 0, 178, 70);
  BTN_PowerOn = MakeButton(this, GroupBox_PCIeTesterPower, "BTN_PowerOn", "Power On", 8, 22, 78, 38);
  BTN_PowerOff = MakeButton(this, GroupBox_PCIeTesterPower, "BTN_PowerOff", "Power Off", 92, 22, 78, 38);
  SBT_ScanDevice = Named(new TSpeedButton(this, c), "SBT_ScanDevice");
  SBT_ScanDevice->SetCaption("Scan");
  SBT_ScanDevice->SetBounds(162, 76, 178, 28);
  GroupBox_OneSlotPower = Named(new TGroupBox(this, c), "GroupBox_OneSlotPower");
  GroupBox_OneSlotPower->SetCaption("1 Slot Tester Power");
  GroupBox_OneSlotPower->SetBounds(344, 0, 160, 70);  // beside the PCIe group: Stop shows both
  GroupBox_OneSlotPower->SetVisible(false);

  // Lies within the area of GroupBox_OneSlotPower (348 to 498 inside 344 to 504). Both begin
  // hidden; showing them together would make them overlap.
  PL_Tester = Named(new TPanel(this, c), "PL_Tester");
  PL_Tester->SetBounds(348, 6, 150, 64);
  PL_Tester->SetBevelOuter(bvLowered);
  PL_Tester->SetColor(0x00C8F0C8);
  PL_Tester->SetCaption("");
  LB_TesterCaption = MakeLabel(this, PL_Tester, "LB_TesterCaption", "PCIe Tester Ready", 10, 24);
  LB_TesterCaption->Font()->SetStyle(fsBold);
  PL_Tester->SetVisible(false);

  Label_ConfigList = MakeLabel(this, c, "Label_ConfigList", "Config", 510, 10);
  CMB_ConfigList = Named(new TComboBox(this, c), "CMB_ConfigList");
  CMB_ConfigList->SetStyle(csDropDownList);
  CMB_ConfigList->SetBounds(552, 6, 200, 21);
  CMB_ConfigList->OnChange = Handler(this, &TMainForm::CMB_ConfigListChange);
  Label_InitialCardTime = MakeLabel(this, c, "Label_InitialCardTime", "Time", 510, 42);
  Edit_InitialCardTime = Named(new TEdit(this, c), "Edit_InitialCardTime");
  Edit_InitialCardTime->SetBounds(552, 38, 200, 21);
  Edit_InitialCardTime->SetReadOnly(true);

  CB_EnableLog = MakeCheck(this, c, "CB_EnableLog", "Enable Log", 764, 6, 100);
  CB_DoNotPowerOff = MakeCheck(this, c, "CB_DoNotPowerOff", "Don't Power Off", 764, 26, 120);
  CheckBox_RepeatMP = MakeCheck(this, c, "CheckBox_RepeatMP", "Repeat MP", 764, 46, 100);
  CB_MpNoResetCPU = MakeCheck(this, c, "CB_MpNoResetCPU", "No Reset CPU", 764, 86, 110);
  CheckBox_ClearSmart = MakeCheck(this, c, "CheckBox_ClearSmart", "Clear Smart", 888, 6, 118);
  CheckBox_ClearSmart->SetHeight(36);  // two lines once the caption is set
  CheckBox_SupportInboxDiver = MakeCheck(this, c, "CheckBox_SupportInboxDiver", "Use Inbox Driver", 888, 46, 120);
  CheckBox_EraseSysBlock = MakeCheck(this, c, "CheckBox_EraseSysBlock", "Erase System Block", 1010, 6, 130);
  CheckBox_OnlyCheckIfSameGrade =
      MakeCheck(this, c, "CheckBox_OnlyCheckIfSameGrade", "Only Check Same Grade", 1010, 26, 150);
  // These options begin hidden, and code that offers one has to show it. CB_EnableLog is left out
  // of the list and so stays visible after this step.
  for (TControl* x : std::initializer_list<TControl*>{CB_DoNotPowerOff, CheckBox_RepeatMP, CB_MpNoResetCPU,
                                                      CheckBox_ClearSmart, CheckBox_SupportInboxDiver,
                                                      CheckBox_EraseSysBlock, CheckBox_OnlyCheckIfSameGrade})
    x->SetVisible(false);
  CB_EraseWholeCard = MakeCheck(this, c, "CB_EraseWholeCard", "Erase whole card", 764, 66, 120);
  CB_DumpSystemBlock = MakeCheck(this, c, "CB_DumpSystemBlock", "Dump System Block", 888, 66, 120);
  CB_EraseWholeCard->SetVisible(false);
  CB_DumpSystemBlock->SetVisible(false);
  Label_DoNotCheckB1xMix = MakeLabel(this, c, "Label_DoNotCheckB1xMix", "Warning: B1x will not check same grade", 510, 64);
  Label_DoNotCheckB1xMix->Font()->SetColor(clRed);
  Label_DoNotCheckB1xMix->SetVisible(false);
  GroupBox_TCPIP = Named(new TGroupBox(this, c), "GroupBox_TCPIP");
  GroupBox_TCPIP->SetCaption("TCP/IP");
  GroupBox_TCPIP->SetBounds(1010, 66, 170, 44);
  GroupBox_TCPIP->SetVisible(false);
  // With automatic sizing an empty caption would shrink the label to nothing; the fixed 17 by 13
  // area keeps a spot that a double click can hit.
  Label3 = Named(new TLabel(this, c), "Label3");
  Label3->SetAutoSize(false);
  Label3->SetCaption("");
  Label3->SetBounds(1160, 90, 17, 13);
  Button_ShowBarcodeInput = MakeButton(this, c, "Button_ShowBarcodeInput", "BarCode", 1010, 46, 80, 23);
  Button_ShowBarcodeInput->SetVisible(false);
  BTN_FixPort = MakeButton(this, c, "BTN_FixPort", " Fix USB Port", 1092, 46, 88, 23);
  BTN_FixPort->SetVisible(false);
  Button_FFU = MakeButton(this, c, "Button_FFU", "Do FFU", 1096, 6, 80, 23);
  Button_FFU->SetVisible(false);
  Label_DriveCountMismatch = MakeLabel(this, c, "Label_DriveCountMismatch", "", 348, 76);
  Label_DriveCountMismatch->Font()->SetColor(clRed);
  Label_DriveCountMismatch->Font()->SetStyle(fsBold);
  Label_DriveCountMismatch->SetVisible(false);

  // Parented to the form itself, not to the page, and placed at x = 1190. With the client width of
  // 1192 set in the constructor only a strip of 2 pixels would be inside the window, so showing
  // this group also takes a wider window. The same holds for GroupBox_OneSlot764Tester below.
  GroupBox_TesterDebugSection = Named(new TGroupBox(this, this), "GroupBox_TesterDebugSection");
  GroupBox_TesterDebugSection->SetCaption("PCIe Tester Debug Window");
  GroupBox_TesterDebugSection->SetBounds(1190, 30, 138, 404);
  GroupBox_TesterDebugSection->SetWordWrap(true);  // the caption is wider than the strip beside the ports
  GroupBox_TesterDebugSection->SetVisible(false);
  // The endurance loops on the main page; their handlers and the debug groups' buttons are
  // bound by TesterDebugControls.
  Button_TestTester = MakeButton(this, c, "Button_TestTester", "Test Tester", 600, 78, 90, 23);
  Button_TestRDTPowerOnOff = MakeButton(this, c, "Button_TestRDTPowerOnOff", "Test RDT Tester", 694, 78, 104, 23);
  CheckBox_StopTestTester = MakeCheck(this, c, "CheckBox_StopTestTester", "Stop Test Tester", 806, 80, 120);
  for (TControl* x : std::initializer_list<TControl*>{CheckBox_StopTestTester, Button_TestTester, Button_TestRDTPowerOnOff})
    x->SetVisible(false);
  GroupBox_OneSlot764Tester = Named(new TGroupBox(this, this), "GroupBox_OneSlot764Tester");
  GroupBox_OneSlot764Tester->SetCaption("One Slot 764 Tester");
  GroupBox_OneSlot764Tester->SetBounds(1190, 444, 138, 168);
  GroupBox_OneSlot764Tester->SetVisible(false);
  // The member has no initialiser in the class, so this assignment gives it a defined value.
  BTN_LsEditorDummy = nullptr;
}

// The index i counts from 0 and goes into the Tag of the controls that need it, while the
// component names use i + 1: for i = 6 the button is "SBT_Device7" with Tag 6. All ports share the
// same handler methods, so the Tag of the sender is what tells them the port; a new clickable
// control here needs its Tag set too.
void TMainForm::BuildPortPanel(int i, TWinControl* parent, int left, int top, int width, int height) {
  PortPanelView& v = Ports[size_t(i)];
  const int n = i + 1;
  // The string from Numbered lives only until the end of this statement, so its c_str() pointer
  // must not be kept for later use.
  v.PL_Device = Named(new TPanel(this, parent), Numbered("PL_Device", n).c_str());
  v.PL_Device->SetBounds(left, top, width, height);
  v.PL_Device->SetBevelOuter(bvRaised);
  v.PL_Device->SetBevelInner(bvLowered);
  v.PL_Device->SetCaption("");
  v.PL_Device->SetTag(i);
  v.PL_Device->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    PL_Device1MouseDown(s, b, sh, x, y);
  };
  TWinControl* p = v.PL_Device;

  v.SBT_Device = Named(new TSpeedButton(this, p), Numbered("SBT_Device", n).c_str());
  v.SBT_Device->SetBounds(6, 6, 128, 58);
  // As in the VCL, this takes effect once the button belongs to a group: the pressed button may
  // then be released again, leaving no button of the group down.
  v.SBT_Device->SetAllowAllUp(true);
  v.SBT_Device->SetTag(i);
  v.SBT_Device->OnClick = Handler(this, &TMainForm::SBT_Device1Click);

  v.CB_Device = Named(new TCheckBox(this, p), Numbered("CB_Device", n).c_str());
  v.CB_Device->SetBounds(140, 8, 18, 18);
  v.CB_Device->SetCaption("");
  v.CB_Device->SetTag(i);
  // Uses mouse-up instead of OnClick because in the VCL a change of Checked made by code also
  // fires OnClick; mouse-up comes only from the operator's mouse, so code can set the box without
  // starting the selection logic.
  v.CB_Device->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    CB_Device1MouseUp(s, b, sh, x, y);
  };

  v.LB_DeviceMode = Named(new TLabel(this, p), Numbered("LB_DeviceMode", n).c_str());
  v.LB_DeviceMode->SetAutoSize(false);
  v.LB_DeviceMode->SetBounds(164, 6, 88, 28);
  v.LB_DeviceMode->SetAlignment(taCenter);
  v.LB_DeviceMode->SetLayout(tlCenter);
  // A transparent label does not paint its background, so the colour that goes with the mode text
  // would not be seen.
  v.LB_DeviceMode->SetTransparent(false);
  v.LB_DeviceMode->Font()->SetStyle(fsBold);
  v.LB_DeviceMode->SetTag(i);

  v.IMG_FormatHdd = Named(new TImage(this, p), Numbered("IMG_FormatHdd", n).c_str());
  v.IMG_FormatHdd->SetBounds(140, 36, 20, 20);
  v.IMG_FormatHdd->SetVisible(false);
  v.TSB_DeviceInformation = Named(new TSpeedButton(this, p), Numbered("TSB_DeviceInformation", n).c_str());
  v.TSB_DeviceInformation->SetBounds(258, 6, 26, 28);
  v.TSB_DeviceInformation->SetCaption("i");
  v.TSB_DeviceInformation->SetTag(i);

  v.LB_Device = Named(new TLabel(this, p), Numbered("LB_Device", n).c_str());
  v.LB_Device->SetAutoSize(false);
  v.LB_Device->SetWordWrap(true);
  // The widths follow the panel: 291 - 12 = 279 leaves a margin of 6 on each side. The status
  // label further down gets height - 140, here 42, and so ends at 178, 4 above the lower edge of
  // the panel.
  v.LB_Device->SetBounds(6, 68, width - 12, 46);
  v.LB_Device->SetTag(i);
  // The label covers part of the panel and takes the clicks there, so it gets the same handler.
  // This copies the handler as it is now: the panel's must be assigned first, and a later change
  // to the panel's handler does not reach the labels. The sender is then the label, which is why
  // it carries the same Tag.
  v.LB_Device->OnMouseDown = v.PL_Device->OnMouseDown;

  v.CG_Device = Named(new TGauge(this, p), Numbered("CG_Device", n).c_str());
  v.CG_Device->SetBounds(6, 116, width - 12, 16);
  v.CG_Device->SetTag(i);

  v.LB_DeviceStatus = Named(new TLabel(this, p), Numbered("LB_DeviceStatus", n).c_str());
  v.LB_DeviceStatus->SetAutoSize(false);
  v.LB_DeviceStatus->SetWordWrap(true);
  v.LB_DeviceStatus->SetBounds(6, 136, width - 12, height - 140);
  v.LB_DeviceStatus->SetTag(i);
  v.LB_DeviceStatus->OnMouseDown = v.PL_Device->OnMouseDown;
}

void TMainForm::BuildOtherPages() {
  TS_IDTable = Named(new TTabSheet(this, PC_Main), "TS_IDTable");
  TS_IDTable->SetCaption("ID Table");
  // The page gets a callback instead of a flag, so it asks for the state of the run at the moment
  // it needs it.
  idTable_ = std::make_unique<TIdTablePage>(this, TS_IDTable, IdTableHost{this, [this] { return RunInProgress(); }});
  // These four are borrowed from the page for direct use by the window; they must not be used once
  // the destructor has reset idTable_.
  Button_GetMPInfo = idTable_->Button_GetMPInfo;
  ComboBox_DiskIndex = idTable_->ComboBox_DiskIndex;
  CheckBox_IdentifyController = idTable_->CheckBox_IdentifyController;
  RadioButton_BinFile = idTable_->RadioButton_BinFile;

  TS_RDT = Named(new TTabSheet(this, PC_Main), "TS_RDT");
  TS_RDT->SetCaption("RDTResult");
  Button_ShowRDTResult = MakeButton(this, TS_RDT, "Button_ShowRDTResult", "Show Result", 140, 8, 96, 25);
  InstallRdtResultPage();
  CheckBox_RDTResultSaveAll =
      MakeCheck(this, TS_RDT, "CheckBox_RDTResultSaveAll", "All Port Save", 580, 12, 96);
  Button_SaveRDTResult = MakeButton(this, TS_RDT, "Button_SaveRDTResult", "Save File", 676, 8, 96, 25);
  // rdtPage_ is looked up when the button is clicked, not when the handler is bound, so the page
  // object has to exist only by then.
  Button_SaveRDTResult->OnClick = [this](TObject* s) { rdtPage_->Button_SaveRDTResultClick(s); };
  // Its handler comes with the RDT result page's own work.
  Button_OneButtonRDTResult =
      MakeButton(this, TS_RDT, "Button_OneButtonRDTResult", "One Button Show RDT", 10, 570, 180, 40);
  Button_OneButtonRDTResult->SetVisible(false);
  GroupBox_PCIeTesterPowerRDTPage = Named(new TGroupBox(this, TS_RDT), "GroupBox_PCIeTesterPowerRDTPage");
  GroupBox_PCIeTesterPowerRDTPage->SetCaption("PCIe Tester Power");
  GroupBox_PCIeTesterPowerRDTPage->SetBounds(400, 0, 178, 60);
  Button_PowerOnRDTPage =
      MakeButton(this, GroupBox_PCIeTesterPowerRDTPage, "Button_PowerOnRDTPage", "Power On", 8, 20, 78, 30);
  Button_PowerOffRDTPage =
      MakeButton(this, GroupBox_PCIeTesterPowerRDTPage, "Button_PowerOffRDTPage", "Power Off", 92, 20, 78, 30);

  TS_LightSwitch = Named(new TTabSheet(this, PC_Main), "TS_LightSwitch");
  TS_LightSwitch->SetCaption("LightSwitch(CID)");
  // Hidden tabs are still built in full, so code may fill their controls at any time and only has
  // to make the tab visible to offer the page.
  TS_LightSwitch->SetTabVisible(false);
  TS_8PortRdtInfo = Named(new TTabSheet(this, PC_Main), "TS_8PortRdtInfo");
  TS_8PortRdtInfo->SetCaption("8P RDT Result");
  TS_8PortRdtInfo->SetTabVisible(false);
  InstallEightPortRdtPage();
  TS_MorvikHyl = Named(new TTabSheet(this, PC_Main), "TS_MorvikHyl");
  TS_MorvikHyl->SetCaption("Station");
  TS_MorvikHyl->SetTabVisible(false);
  PC_Main->SetActivePage(TS_MultiDevice);
}

// Timers whose OnTimer is not set here get their handler in a later Install step. All but the
// warning timer start disabled and wait for the code that needs them.
void TMainForm::BuildTimers() {
  TM_WaitInitializeCardFinish = MakeTimer(this, "TM_WaitInitializeCardFinish", 100, false);
  TM_WaitInitializeCardFinish->OnTimer = Handler(this, &TMainForm::TM_WaitInitializeCardFinishTimer);
  TM_SystemInit = MakeTimer(this, "TM_SystemInit", 100, false);
  TM_SystemInit->OnTimer = Handler(this, &TMainForm::TM_SystemInitTimer);
  TM_ClearStatus = MakeTimer(this, "TM_ClearStatus", 2000, false);
  TM_ClearStatus->OnTimer = Handler(this, &TMainForm::TM_ClearStatusTimer);
  TM_InitialCardSpendTime = MakeTimer(this, "TM_InitialCardSpendTime", 1000, false);
  TM_InitialCardSpendTime->OnTimer = Handler(this, &TMainForm::TM_InitialCardSpendTimeTimer);
  TM_FailTimeOut = MakeTimer(this, "TM_FailTimeOut", 1000, false);
  TM_FailTimeOut->OnTimer = Handler(this, &TMainForm::TM_FailTimeOutTimer);
  TM_TesterPowerOn = MakeTimer(this, "TM_TesterPowerOn", 250, false);
  TM_RDTTesterPowerOnFinish = MakeTimer(this, "TM_RDTTesterPowerOnFinish", 500, false);
  TM_DeviceChangeDialog = MakeTimer(this, "TM_DeviceChangeDialog", 250, false);
  TM_8PortRdtReading = MakeTimer(this, "TM_8PortRdtReading", 500, false);
  TM_8PortRdtReading->OnTimer = Handler(this, &TMainForm::TM_8PortRdtReadingTimer);
  // The parameter page's warning blinker; its handler comes with the page's run-mode boxes.
  TM_WarningTimer = MakeTimer(this, "TM_WarningTimer", 1000, true);
}

// ---- Run state ---------------------------------------------------------------------

void TMainForm::ResetRunGlobals() {
  // Puts the run state back to its start values and takes those that depend on settings from
  // SystemIni, which must therefore have been read. It also clears TestProcedure and the status
  // snapshots, so it must not run while workers or a finish still use them.
  OneSlotTesterPresent = 0;
  ElapsedRunSeconds = 0;
  Edit_InitialCardTime->SetText("");
  DoNotPowerOffRun = 0;
  ClearTestProcedure(TestProcedure);
  RepeatMPChecked = 0;
  BarcodeGiven = 0;
  // The three tables are filled with blanks to their last byte, so an untouched row holds no
  // terminating zero and has to be read by its length, not as a C string.
  std::memset(BarcodeSNTable, ' ', sizeof BarcodeSNTable);
  std::memset(BarcodePPIDTable, ' ', sizeof BarcodePPIDTable);
  std::memset(BarcodePSIDTable, ' ', sizeof BarcodePSIDTable);
  RunAwaitingStop = 0;
  StopDone = 0;
  InitFailed = 0;
  RunCounters[0] = RunCounters[1] = RunCounters[2] = 0;
  CutOffHandled = 0;
  QcOnlyRun = 0;
  FfuRun = 0;
  UsbBridgeTesterMode = 0;
  AutoRunStart = 0;
  // A working copy of the setting: a run may raise it without changing SystemIni, and this line
  // brings the configured value back.
  ForceCutOffSeconds = SystemIni.ForceCutOffTimeOut;
  ClearPortStatusSnapshots();
  // The store of read runs exists from the start where the settings use it; a read that
  // turns the store road on later allocates it then.
  if (SystemIni.ReadRDTThenPowerOff && !RdtResults.AllocateReports()) ShowErrorBox("RDT Result Memory Init Fail");
  // A failed allocation, of this buffer or of the reports above, only shows its box; the reset
  // carries on, so code using the store must cope with missing memory.
  if (SystemIni.EnRDTCHCETH && !RdtResults.AllocateThresholds())
    ShowErrorBox("RDT Fail Cnt Threshold buffer Memory Init Fail");
  // Stands after both allocations so that newly made buffers are emptied as well.
  RdtResults.Clear();
  TestProcedure.RdtReadRun = 0;
  RdtPowerOnPending = 0;
  OneButtonRdtRun = 0;
}

// Unlike the allocation in ResetRunGlobals this one reports failure to its caller and stops at the
// first. The threshold buffer is needed only with EnRDTCHCETH; if it fails, the reports allocated
// just before stay with RdtResults and the result is still false.
bool TMainForm::AllocateRdtResultStore() {
  if (!RdtResults.AllocateReports()) {
    ShowErrorBox("RDT Result Memory Init Fail");
    return false;
  }
  if (SystemIni.EnRDTCHCETH && !RdtResults.AllocateThresholds()) {
    ShowErrorBox("RDT Fail Cnt Threshold buffer Memory Init Fail");
    return false;
  }
  return true;
}

// ---- The window's side of the fixture actions -------------------------------------

void TMainForm::BuildFixtureHost() {
  // Each callback captures the window's this pointer or nothing but globals, so the host is valid
  // only as long as the window; code given a reference to it must not keep it beyond that.
  FixtureHost& host = fixtureHost_;
  host.setStatus1 = [this](const std::string& t) { LB_Status1->SetCaption(t); };
  host.setStatus2 = [this](const std::string& t) { LB_Status2->SetCaption(t); };
  host.setTesterType = [this](const std::string& t) { LB_Status_TesterType->SetCaption(t); };
  // Maps the fixture code's button names to controls. The return type is spelled out because the
  // cases return different pointer types, among them a group box, and the members are read at each
  // call, so the current pointer is used.
  auto button = [this](FixtureButton b) -> TControl* {
    switch (b) {
      case FixtureButton::PowerOn: return BTN_PowerOn;
      case FixtureButton::PowerOff: return BTN_PowerOff;
      case FixtureButton::Start: return BTN_MultiDeviceStart2;
      case FixtureButton::Restart: return BTN_Restart;
      case FixtureButton::Stop: return BTN_Stop;
      case FixtureButton::PowerOnRdtPage: return Button_PowerOnRDTPage;
      case FixtureButton::PowerOffRdtPage: return Button_PowerOffRDTPage;
      case FixtureButton::ShowRdtResult: return Button_ShowRDTResult;
      case FixtureButton::FixPort: return BTN_FixPort;
      case FixtureButton::Ffu: return Button_FFU;
      case FixtureButton::PowerGroup: return GroupBox_PCIeTesterPower;
    }
    // Reached for a value without a case; enableButton and showButton test for null and then do
    // nothing, so an unknown button is ignored.
    return nullptr;
  };
  // Captures the lookup lambda by value, since the local variable is gone when this function
  // returns while the callback lives on in the host.
  host.enableButton = [button](FixtureButton b, bool on) {
    if (TControl* c = button(b)) c->SetEnabled(on);
  };
  host.showButton = [button](FixtureButton b, bool on) {
    if (TControl* c = button(b)) c->SetVisible(on);
  };
  host.setPowerOnRdtCaption = [this](const std::string& t) { Button_PowerOnRDTPage->SetCaption(t); };
  // Tests Application because the callback may be called when no application object exists; it
  // then returns at once.
  host.processMessages = [] {
    if (Application) Application->ProcessMessages();
  };
  host.disableFormBase = [this] { DisableFormBase(); };
  host.enableFormBase = [this] { EnableFormBase(); };
  host.clearPortPanels = [this] { ClearPortPanels(); };
  host.refreshPortPanels = [this] { RefreshPortPanels(); };
  host.resetDeviceButtons = [this] { ResetDeviceButtons(); };
  host.enableDevicePanel = [this] { EnableDevicePanel(); };
  host.diskArrayInit = [this] { DiskArrayInit(); };
  host.readSettingSet = [this] { ReadSettingSet(); };
  host.clearRdtDiskIndex = [this] { ComboBox_RDTDiskIndex->Items()->Clear(); };
  host.clearStatusSnapshots = [] { ClearPortStatusSnapshots(); };
  // Switching off and on again restarts the full 2000 ms. A status shown at 0 ms and another at
  // 1500 ms are thus cleared at 3500 ms, not at 2000 ms, which would cut the second one short.
  host.startClearStatusTimer = [this] {
    TM_ClearStatus->SetEnabled(false);
    TM_ClearStatus->SetEnabled(true);
  };
  host.showErrorBox = [](const std::string& t) { ShowErrorBox(t.c_str()); };
  // Both parts must hold: the no-reset option, from either the settings or the box, and at least
  // one port bit in NoResetPortMask. With the option on and the mask at 0 the answer is false.
  host.noResetWaiting = [this] {
    return (SystemIni.MpNoResetCPU || CB_MpNoResetCPU->Checked()) && NoResetPortMask.load() != 0;
  };
  // The two flags change together, so that the run no longer counts as waiting for Stop once the
  // fixture code has dealt with it.
  host.markRunStopHandled = [this] {
    RunAwaitingStop = 0;
    StopDone = 1;
  };
}

// Passes the current caption in, lets the reader change it and sets the result. The global
// function is called with a leading :: because the member of the same name hides it; without that
// the call would not reach the reader.
void TMainForm::ReadSettingSet() {
  std::string caption = TForm::Caption();
  // The image describes FirmwareImages directly: where to write, how many bytes fit and where the
  // length goes. Data read here thus lands in the global buffer without a further copy.
  SnChangerImage image;
  image.buffer = FirmwareImages.Mpisp;
  image.capacity = sizeof FirmwareImages.Mpisp;
  image.size = &FirmwareImages.MpispLength;
  ::ReadSettingSet(&caption, image);
  TForm::SetCaption(caption);
}

// The new caption is derived from the present one, so this has to come after ReadSettingSet has
// set its own. The version menu text is optional and is left alone when the result has none.
void TMainForm::ShowMainCaption() {
  const MainCaption title = ChangeMPTitleDependOnOption(TForm::Caption());
  TForm::SetCaption(title.caption);
  if (!title.versionMenu) return;  // the clear-smart tool stops at its caption
  MI_Version->SetCaption(*title.versionMenu);
  // Lets the new texts be painted before start-up goes on. Other handlers can run inside this
  // call, so the window must be in a consistent state here.
  ProcessMessages();
}

void TMainForm::ProcessMessages() {
  if (Application) Application->ProcessMessages();
}

// ---- Configuration list and parameter page ------------------------------------------

void TMainForm::ClearList() {
  // Empties the list and also drops the selection, so that SelectedIndex gives -1 and ListText an
  // empty string until an entry is chosen.
  CMB_ConfigList->Items()->Clear();
  CMB_ConfigList->SetItemIndex(-1);
}
void TMainForm::AddName(const std::string& name) { CMB_ConfigList->Items()->Add(name); }
void TMainForm::SelectIndex(int index) { CMB_ConfigList->SetItemIndex(index); }
int TMainForm::SelectedIndex() const { return CMB_ConfigList->ItemIndex(); }
// With nothing selected the index is negative and the result is an empty string, which callers
// must take as "no configuration chosen" and not as a name.
std::string TMainForm::ListText() const {
  const int i = CMB_ConfigList->ItemIndex();
  return i >= 0 ? CMB_ConfigList->Items()->Get(i) : std::string();
}
std::vector<std::string> TMainForm::Names() const { return CMB_ConfigList->Items()->ToVector(); }

// From here the calls go straight to page_, which the constructor makes before any Install step;
// they are not usable after the destructor has reset it.
void TMainForm::ParameterPageInit() { page_->ParameterPageInit(SystemIni); }
void TMainForm::UpdateParameterPageUI(TObject* sender) { page_->UpdateParameterPageUI(sender); }
ParameterPageView& TMainForm::PageView() { return *page_; }
void TMainForm::ReadParameterPage() { page_->ReadParameterPage(); }
// Does the same as ReadParameterPage above, which serves the ConfigListUi interface; a change to
// one belongs in the other as well.
void TMainForm::ReadParameterPageFromWindow() { page_->ReadParameterPage(); }
// The second check runs only when the first has passed, so a bad flash clock or temperature ends
// the save before the capacity is looked at.
bool TMainForm::ValidateFlashClockAndTemperature() {
  // The save checks: flash clock and SMART temperature, then a size the drives can take.
  return page_->ValidateFlashClockAndTemperature(TestProcedure, SystemIni) != 0 &&
         page_->CheckCapacityFitsSectors(TestProcedure, page_->DiskSizeText(TestProcedure));
}

void TMainForm::CMB_ConfigListChange(TObject*) {
  if (RunInProgress()) return;  // the workers hold copies; the page follows after the run
  ChangeCurrentConfig(*this);
}

// The result can be dropped because a failed read has already shown its error box; callers that
// need to know use ReadChosenFlashEntry directly.
void TMainForm::CMB_FlashListChange(TObject*) { (void)ReadChosenFlashEntry(); }

// The name field is zeroed and at most its size minus one bytes are copied, so it always ends in a
// zero and no rest of a longer former name remains. A part name too long for the field is cut and
// then looked up in its cut form.
bool TMainForm::ReadChosenFlashEntry() {
  const std::string part = page_->CMB_FlashList->Text();
  std::memset(FlashDbEntry.name, 0, sizeof FlashDbEntry.name);
  std::memcpy(FlashDbEntry.name, part.data(), std::min(part.size(), sizeof FlashDbEntry.name - 1));
  return ReadFlashDb(FlashDbEntry);
}

// ---- Start-up window table ----------------------------------------------------------

namespace {
void CreateMainWindow(TApplication& app) {
  // The local pointer only tells CreateForm which type to build; the rest of the program uses
  // MainForm, which the constructor sets itself.
  TMainForm* form = nullptr;
  app.CreateForm(form);
}
void CreateFwAuthenticationDialog(TApplication& app) {
  // Creates the dialog only when there is none yet, while the callback is assigned on each call.
  // The callback tests MainForm at the time it is used, so it gives an empty name once the main
  // window is gone.
  if (!FM_FWAuthentication) FM_FWAuthentication = new TFM_FWAuthentication(&app);
  // The dialog shows and saves the configuration chosen in the main window's list.
  FM_FWAuthentication->CurrentConfigName = [] { return MainForm ? MainForm->ListText() : std::string(); };
}
void CreateRdtSettingWindow(TApplication& app) {
  // This call has to leave FM_RDTSetting set, since the next statement uses the pointer without a
  // test.
  CreateRdtSettingDialog(app);
  // The dialog edits the configuration chosen in the main window's list.
  FM_RDTSetting->CurrentConfigName = [] { return MainForm ? MainForm->ListText() : std::string(); };
}
}  // namespace

// The order is the order of creation: the main window is first because in the VCL the first form
// made by CreateForm becomes the application's main form, and the later dialogs refer to it. The
// size is fixed in the header too, so adding an entry means changing both; a slot without an entry
// would have a null create and be skipped by the loop below.
const StartupWindowEntry kStartupWindows[23] = {
    {"TMainForm", CreateMainWindow},
    {"TFM_About", CreateAboutDialog},
    {"TFM_DisplayAllFlashID", CreateDisplayAllFlashID},
    {"TFM_DeviceInfomation", CreateDeviceInfomation},
    {"TFM_Password", CreatePasswordDialog},
    {"TFM_ManualDriving", CreateManualDrivingDialog},
    {"TFM_LightSwitchEditOption", CreateLightSwitchEditOption},
    {"TFM_LightSwitchComboboxOption", CreateLightSwitchComboboxOption},
    {"TFM_LightSwtichCheckBoxOption", CreateLightSwtichCheckBoxOption},
    {"TFM_RDTSetting", CreateRdtSettingWindow},
    {"TFM_ReportStatus", CreateReportStatus},
    {"TFM_Barcode", CreateBarcodeDialog},
    {"TFM_FWAuthentication", CreateFwAuthenticationDialog},
    {"TFM_MPFinishPopChangeDevice", CreateMPFinishPopChangeDevice},
    {"TFM_ErrorCodeDefine", CreateErrorCodeDefine},
    {"TFM_VDTSetting", CreateVDTSettingDialog},
    {"TFM_LightSwitchCheckBox", CreateLightSwitchCheckBox},
    {"TFM_LightSwitchComboBox", CreateLightSwitchComboBox},
    {"TFM_LightSwitchEditor", CreateLightSwitchEditor},
    {"TFM_LightSwitchTextEdit", CreateLightSwitchTextEdit},
    {"TFM_CeChFailCntTh", CreateCeChFailCntThDialog},
    {"TFM_DieBadInfo", CreateDieBadInfoDialog},
    {"TFM_BarcodeVek", CreateBarcodeVekDialog},
};

// Runs each creation on the calling thread, one after the other, so an entry may rely on the
// windows of the entries before it. Only the create pointer is used here; className merely labels
// the entry.
void CreateStartupWindows(TApplication& app) {
  for (const StartupWindowEntry& e : kStartupWindows)
    if (e.create) e.create(app);
}
