// The controls of the parameter page: groups, positions and captions. Controls that only
// some stations use start hidden; the page's visibility set-up shows them by System.ini.
#include <cstdio>
#include <string>

#include "platform/ui/ControlFactory.h"
#include "settings/ParameterPage.h"

namespace {

// Creates the parameter page's controls at fixed pixel positions and stores the pointers the page
// works with. Local helpers create and size one control each, and the Build methods call them with
// an owner and a parent. Positions count from the parent, so a group or panel has to exist before
// its contents. Inside a group a running y marks the current row; kRow is its usual step and
// leaves 3 pixels below a 21-pixel edit. Alternative controls may share one place, with y advanced
// once for them, so check for overlaps before showing a hidden control or moving a row.
constexpr int kRow = 24;

// A label sits 3 pixels below the top of the row it names.
TLabel* Lbl(TComponent* o, TWinControl* p, const char* name, const char* caption, int l, int t) {
  return MakeLabel(o, p, name, caption, l, t + 3);
}

// Unlike Lbl, this adds nothing to the top, so callers align check boxes themselves: a box at 20
// sits beside labels passed 18, which land at 21.
TCheckBox* Chk(TComponent* o, TWinControl* p, const char* name, const char* caption, int l, int t, int w) {
  return MakeCheck(o, p, name, caption, l, t, w);
}

TRadioButton* Rad(TComponent* o, TWinControl* p, const char* name, const char* caption, int l, int t, int w) {
  auto* c = Named(new TRadioButton(o, p), name);
  c->SetCaption(caption);
  c->SetBounds(l, t, w, 19);
  return c;
}

// maxLength counts characters. A 0 means no limit, as in the VCL; the mag table path uses that.
TEdit* Edt(TComponent* o, TWinControl* p, const char* name, int l, int t, int w, int maxLength) {
  auto* c = Named(new TEdit(o, p), name);
  c->SetBounds(l, t, w, 21);
  c->SetMaxLength(maxLength);
  return c;
}

// The page's drop-down lists are pick-only.
TComboBox* Cmb(TComponent* o, TWinControl* p, const char* name, int l, int t, int w) {
  auto* c = Named(new TComboBox(o, p), name);
  // A drop-down list takes no free text, but a typed letter can still jump to an item. The key
  // handler bound through PickOnlyLists() stops that for the lists named there.
  c->SetStyle(csDropDownList);
  c->SetBounds(l, t, w, 21);
  return c;
}

// The fixed height of 23 is two pixels more than an edit's, so a button beside an edit is usually
// passed a top one pixel higher, as 4 beside 5 in the top row.
TButton* Btn(TComponent* o, TWinControl* p, const char* name, const char* caption, int l, int t, int w) {
  return MakeButton(o, p, name, caption, l, t, w, 23);
}

TGroupBox* Grp(TComponent* o, TWinControl* p, const char* name, const char* caption, int l, int t, int w, int h) {
  auto* c = Named(new TGroupBox(o, p), name);
  c->SetCaption(caption);
  c->SetBounds(l, t, w, h);
  return c;
}

// Without a bevel or caption the panel is an invisible container whose contents can be shown or
// hidden together. The caption is cleared after naming, because a VCL panel takes its name as its
// caption. The popups turn the bevel back on.
TPanel* Pnl(TComponent* o, TWinControl* p, const char* name, int l, int t, int w, int h) {
  auto* c = Named(new TPanel(o, p), name);
  c->SetBevelOuter(bvNone);
  c->SetBounds(l, t, w, h);
  c->SetCaption("");
  return c;
}

TTrackBar* Trk(TComponent* o, TWinControl* p, const char* name, int l, int t, int w, int max) {
  auto* c = Named(new TTrackBar(o, p), name);
  c->SetBounds(l, t, w, 22);
  c->SetMax(max);
  return c;
}

// Dereferences each pointer, so call it after the listed controls are created. A hidden control
// keeps its bounds, and the rows below do not move up.
void HideAll(std::initializer_list<TControl*> controls) {
  for (TControl* c : controls) c->SetVisible(false);
}

// A labelled edit on a panel of its own (the CID panel's optional numbers).
TPanel* NumberPanel(TComponent* o, TWinControl* p, const char* panelName, const char* labelName,
                    const char* caption, const char* editName, int l, int t, int maxLength, TEdit** edit) {
  // Only the panel and the edit are handed back, the edit through the out pointer, which must not
  // be null. Showing or hiding the panel is enough for the label and edit inside it. The edit ends
  // at 120 + 56 = 176, within the panel's 188.
  TPanel* pl = Pnl(o, p, panelName, l, t, 188, 22);
  Lbl(o, pl, labelName, caption, 0, 0);
  *edit = Edt(o, pl, editName, 120, 0, 56, maxLength);
  return pl;
}

}  // namespace

void TParameterPage::BuildTop(TComponent* o, TWinControl* s) {
  Label_FlashSelect = Lbl(o, s, "Label_FlashSelect", "Flash Select", 6, 5);
  CMB_FlashList = Cmb(o, s, "CMB_FlashList", 74, 5, 250);
  BTN_AutoSelectFlash = Btn(o, s, "BTN_AutoSelectFlash", "Auto", 328, 4, 44);
  Label_FailTimeout = Lbl(o, s, "Label_FailTimeout", "Fail TimeOut", 384, 5);
  Edit_FailTimeOut = Edt(o, s, "Edit_FailTimeOut", 454, 5, 46, 6);
  Label_FailTimeoutSecs = Lbl(o, s, "Label_FailTimeoutSecs", "Secs", 504, 5);
  Label_DataBaseVer = Lbl(o, s, "Label_DataBaseVer", "DB Ver:", 540, 5);
  Edit_DataBaseVer = Edt(o, s, "Edit_DataBaseVer", 584, 5, 168, 63);
  Edit_DataBaseVer->SetReadOnly(true);
  BTN_ConfigSave = Btn(o, s, "BTN_ConfigSave", "Save", 758, 4, 60);
  BTN_ConfigSaveAs = Btn(o, s, "BTN_ConfigSaveAs", "Save Config As", 822, 4, 96);
  BTN_EditConfig = Btn(o, s, "BTN_EditConfig", "Edit Config", 922, 4, 76);

  CheckBox_LoadConfigFrom = Chk(o, s, "CheckBox_LoadConfigFrom", "Load Config From", 6, 35, 126);
  Edit_ConfigPath = Edt(o, s, "Edit_ConfigPath", 134, 33, 244, 519);
  Button_LoadConfigFile = Btn(o, s, "Button_LoadConfigFile", "...", 382, 32, 26);
  Button_FWAuthentication = Btn(o, s, "Button_FWAuthentication", "FW Authentication", 414, 32, 116);
  CB_EnFWAuthentication = Chk(o, s, "CB_EnFWAuthentication", "Enable FW Auth", 536, 35, 106);
  BTN_LsEditor = Btn(o, s, "BTN_LsEditor", "LightSwitch Edit", 646, 32, 249);

  GroupBox_GenLinux = Grp(o, s, "GroupBox_GenLinux", "Gen FFU", 1004, 0, 176, 58);
  Button_GenLinuxFile = Btn(o, GroupBox_GenLinux, "Button_GenLinuxFile", "Gen Linux Bin", 6, 22, 92);
  CheckBox_KeepCID = Chk(o, GroupBox_GenLinux, "CheckBox_KeepCID", "Keep CID", 102, 24, 72);
}

// Stacks the identity fields from y = 20 down. The last group starts at 440 and ends at 482, in a
// box 492 high, so about 10 pixels are left for growth. The format group begins at 560, just below
// this one's end at 554.
void TParameterPage::BuildIdentify(TComponent* o, TWinControl* s) {
  GB_Identify = Grp(o, s, "GB_Identify", "Identify/Solid State Disk", 4, 62, 388, 492);
  TWinControl* g = GB_Identify;
  int y = 20;
  LB_UpdateSN = Lbl(o, g, "LB_UpdateSN", "SN Rule", 10, y);
  CMB_UpdateSN = Cmb(o, g, "CMB_UpdateSN", 104, y, 122);
  Label_SNLength = Lbl(o, g, "Label_SNLength", "SN Length", 238, y);
  ComboBox_SNLength = Cmb(o, g, "ComboBox_SNLength", 306, y, 52);
  y += kRow;
  Label_SNBegin = Lbl(o, g, "Label_SNBegin", "Begin SN", 10, y);
  EDT_SNStart = Edt(o, g, "EDT_SNStart", 104, y, 220, 20);
  // The starting caption repeats the maximum length of the edit beside it; change both together.
  Label_BeginSNLen = Lbl(o, g, "Label_BeginSNLen", "20", 330, y);
  y += kRow;
  Label_SNEnd = Lbl(o, g, "Label_SNEnd", "End SN", 10, y);
  EDT_SNEnd = Edt(o, g, "EDT_SNEnd", 104, y, 220, 20);
  Label_EndSNLen = Lbl(o, g, "Label_EndSNLen", "20", 330, y);
  y += kRow;
  Label_SNMask = Lbl(o, g, "Label_SNMask", "SN Mask", 10, y);
  EDT_SNMask = Edt(o, g, "EDT_SNMask", 104, y, 220, 20);
  Label_SNMaskLen = Lbl(o, g, "Label_SNMaskLen", "20", 330, y);
  y += kRow;
  // Starts at y = 116 and is 46 high, so the step of 52 below leaves a gap of 6 before the model
  // name at 168.
  GroupBox_AutoDateMask = Grp(o, g, "GroupBox_AutoDateMask", "Date Mask", 8, y, 370, 46);
  CheckBox_AutoDateMask = Chk(o, GroupBox_AutoDateMask, "CheckBox_AutoDateMask", "Auto Date Mask", 8, 20, 110);
  Label_MaskStart = Lbl(o, GroupBox_AutoDateMask, "Label_MaskStart", "Start", 124, 18);
  Edit_MaskStartPos = Edt(o, GroupBox_AutoDateMask, "Edit_MaskStartPos", 156, 18, 30, 2);
  Label_MaskEnd = Lbl(o, GroupBox_AutoDateMask, "Label_MaskEnd", "End", 196, 18);
  Edit_MaskEndPos = Edt(o, GroupBox_AutoDateMask, "Edit_MaskEndPos", 222, 18, 30, 2);
  Label_HexChar = Lbl(o, GroupBox_AutoDateMask, "Label_HexChar", "Hex Char", 262, 18);
  // The limit of 3 is the same as the cut in Edit_HexCharChange(); raising it here alone would let
  // the user type characters that are not stored.
  Edit_HexChar = Edt(o, GroupBox_AutoDateMask, "Edit_HexChar", 314, 18, 44, 3);
  y += 52;
  Label_ModelName = Lbl(o, g, "Label_ModelName", "Model Name", 10, y);
  EDT_ModelName = Edt(o, g, "EDT_ModelName", 104, y, 240, 40);
  Label_ModelNameLen = Lbl(o, g, "Label_ModelNameLen", "40", 350, y);
  y += kRow;
  Label_FWRevision = Lbl(o, g, "Label_FWRevision", "FW Revision", 10, y);
  Edit_FWRevision = Edt(o, g, "Edit_FWRevision", 104, y, 96, 8);
  Label_FWRevisionLen = Lbl(o, g, "Label_FWRevisionLen", "8", 206, y);
  y += kRow;
  Label_Capacity = Lbl(o, g, "Label_Capacity", "Capacity", 10, y);
  ComboBox_CapacityMethod = Cmb(o, g, "ComboBox_CapacityMethod", 104, y, 118);
  Label_DiskSize = Lbl(o, g, "Label_DiskSize", "Disk Size", 232, y);
  ComboBox_DiskSize = Cmb(o, g, "ComboBox_DiskSize", 290, y, 88);
  y += kRow;
  Label_SetCapacityManual = Lbl(o, g, "Label_SetCapacityManual", "Manual Capacity", 10, y);
  Edit_ManualCapacitySectors = Edt(o, g, "Edit_ManualCapacitySectors", 104, y, 118, 10);
  Label_Sectors = Lbl(o, g, "Label_Sectors", "sectors", 228, y);
  y += kRow;
  // Takes the same top as the Spare Ratio row, and y is not advanced past it. At 264 it would
  // reach to 310, across the Spare Ratio row and the PCIe row at 288. Its two lists still have to
  // be created, because PickOnlyLists() returns them and their key handlers are bound.
  GroupBox_InterleaveSetting = Grp(o, g, "GroupBox_InterleaveSetting", "Interleave", 8, y, 370, 46);
  CB_InternalIntv = Chk(o, GroupBox_InterleaveSetting, "CB_InternalIntv", "Internal Intv", 8, 20, 90);
  ComboBox_InternalIntv = Cmb(o, GroupBox_InterleaveSetting, "ComboBox_InternalIntv", 100, 18, 60);
  CB_ExternalIntv = Chk(o, GroupBox_InterleaveSetting, "CB_ExternalIntv", "External Intv", 180, 20, 90);
  ComboBox_ExternalIntv = Cmb(o, GroupBox_InterleaveSetting, "ComboBox_ExternalIntv", 272, 18, 60);
  GroupBox_InterleaveSetting->SetVisible(false);  // never shown
  Label_SpareRatio = Lbl(o, g, "Label_SpareRatio", "Spare Ratio", 10, y);
  ComboBox_SpareRatio = Cmb(o, g, "ComboBox_SpareRatio", 104, y, 70);
  EDT_SpareRatio = Edt(o, g, "EDT_SpareRatio", 180, y, 44, 3);
  // Maximum first, then minimum: the label beside it shows the same limits as (4~999). Keep the
  // Hint, the label and the length of 3 in step.
  EDT_SpareRatio->SetHint("999,4");
  LB_SpareRatio2 = Lbl(o, g, "LB_SpareRatio2", "(4~999)", 230, y);
  y += kRow;
  Label_PCIeSpeed = Lbl(o, g, "Label_PCIeSpeed", "PCIe Speed/Lane", 10, y);
  ComboBox_PCIeSpeed = Cmb(o, g, "ComboBox_PCIeSpeed", 104, y, 70);
  ComboBox_PCIeLane = Cmb(o, g, "ComboBox_PCIeLane", 180, y, 56);
  // The extra 4 pixels set the identifier panels apart from the PCIe row: 288 + 28 puts them at
  // 316.
  y += kRow + 4;

  // The two identifier panels share their place; one of them is shown.
  PL_IEEE = Pnl(o, g, "PL_IEEE", 8, y, 372, 48);
  Label_IEEE = Lbl(o, PL_IEEE, "Label_IEEE", "IEEE", 2, 0);
  Edit_IEEE = Edt(o, PL_IEEE, "Edit_IEEE", 96, 0, 70, 6);
  Label_IEEE_Length = Lbl(o, PL_IEEE, "Label_IEEE_Length", "6", 172, 0);
  Label_EUI64 = Lbl(o, PL_IEEE, "Label_EUI64", "EUI64", 2, 24);
  // 16 hex digits make the 8 bytes of an EUI-64. The other panel splits the same number into 6
  // digits of OUI and 10 of extension.
  Edit_EUI64 = Edt(o, PL_IEEE, "Edit_EUI64", 96, 24, 150, 16);
  PL_Eui64ByNvme = Pnl(o, g, "PL_Eui64ByNvme", 8, y, 372, 72);
  LB_Oui = Lbl(o, PL_Eui64ByNvme, "LB_Oui", "OUI", 2, 0);
  EDT_Oui = Edt(o, PL_Eui64ByNvme, "EDT_Oui", 96, 0, 70, 6);
  LB_ExtId = Lbl(o, PL_Eui64ByNvme, "LB_ExtId", "Ext ID", 2, 24);
  EDT_ExtId = Edt(o, PL_Eui64ByNvme, "EDT_ExtId", 96, 24, 100, 10);
  LB_VsExtId = Lbl(o, PL_Eui64ByNvme, "LB_VsExtId", "VS Ext ID", 2, 48);
  EDT_VsExtId = Edt(o, PL_Eui64ByNvme, "EDT_VsExtId", 96, 48, 150, 16);
  // Hidden because it lies on top of PL_IEEE, which starts visible. Code that shows one of the two
  // has to hide the other.
  PL_Eui64ByNvme->SetVisible(false);
  // Steps past the taller of the two panels, 72 pixels plus a gap of 4, so the GUID row stays at
  // 392 whichever panel is shown.
  y += 76;
  PL_Guid = Pnl(o, g, "PL_Guid", 8, y, 372, 22);
  LB_Guid = Lbl(o, PL_Guid, "LB_Guid", "GUID", 2, 0);
  // 32 hex digits, the text form of a 16-byte identifier.
  EDT_Guid = Edt(o, PL_Guid, "EDT_Guid", 96, 0, 264, 32);
  PL_Guid->SetVisible(false);
  y += kRow;
  PL_OrvoComponentId = Pnl(o, g, "PL_OrvoComponentId", 8, y, 372, 22);
  LB_OrvoComponentId = Lbl(o, PL_OrvoComponentId, "LB_OrvoComponentId", "Component ID", 2, 0);
  EDT_OrvoComponentId = Edt(o, PL_OrvoComponentId, "EDT_OrvoComponentId", 96, 0, 90, 8);
  PL_OrvoComponentId->SetVisible(false);
  y += kRow;
  GB_VendorID = Grp(o, g, "GB_VendorID", "WWN", 8, y, 372, 42);
  // Radio buttons exclude each other within one parent, so these two form their own choice inside
  // this group.
  RB_Tamsel = Rad(o, GB_VendorID, "RB_Tamsel", "Tamsel", 12, 18, 90);
  RB_Kardel = Rad(o, GB_VendorID, "RB_Kardel", "Kardel", 120, 18, 90);
  GB_VendorID->SetVisible(false);
}

// Works in two columns, a and b, that share one y. A box of width w ends at 188 in the first
// column and at 372 in the second, inside the group's 380. The running y reaches 570 for the last
// label, in a group 606 high.
void TParameterPage::BuildProcedure(TComponent* o, TWinControl* s) {
  GroupBox1 = Grp(o, s, "GroupBox1", "Select Test Procedure", 396, 62, 380, 606);
  TWinControl* g = GroupBox1;
  const int a = 10;
  const int b = 194;
  const int w = 178;
  int y = 20;
  CB_DoPretest = Chk(o, g, "CB_DoPretest", "Pretest", a, y, w);
  CB_ProgramIsp = Chk(o, g, "CB_ProgramIsp", "Download ISP", b, y, w);
  y += 21;
  CB_RDT = Chk(o, g, "CB_RDT", "Do RDT", a, y, w);
  CheckBox_QC = Chk(o, g, "CheckBox_QC", "QC Procedure", b, y, w);
  y += 21;
  CB_ChkRDTMode = Chk(o, g, "CB_ChkRDTMode", "Check RDT Result", a, y, w);
  CheckBox_KeepRDTResult = Chk(o, g, "CheckBox_KeepRDTResult", "Keep RDT Result", b, y, w);
  y += 21;
  CB_DownloadSPI = Chk(o, g, "CB_DownloadSPI", "Only Download SPI", a, y, w);
  CB_AutoSaveRDTResult = Chk(o, g, "CB_AutoSaveRDTResult", "AutoSaveRDTResult", b, y, w);
  y += 21;
  CheckBox_CheckPCIeLane = Chk(o, g, "CheckBox_CheckPCIeLane", "Check PCIe Lane", a, y, w);
  CheckBox_DownloadWDMPISP = Chk(o, g, "CheckBox_DownloadWDMPISP", "Download WD MPISP", b, y, w);
  y += 21;
  CheckBox_TestWritePerformance = Chk(o, g, "CheckBox_TestWritePerformance", "Test Write Performance", a, y, w);
  // Passing y - 2 makes up for the 3 pixels Lbl adds: the label lands at y + 1, level with the
  // check box on its left.
  Label_MinSpeed = Lbl(o, g, "Label_MinSpeed", "Min Speed:", b, y - 2);
  Edit_WritePerformanceRequire = Edt(o, g, "Edit_WritePerformanceRequire", b + 64, y - 1, 40, 3);
  Label_MBPerSecond = Lbl(o, g, "Label_MBPerSecond", "MB/S", b + 110, y - 2);
  y += 26;

  CheckBox_DoCopyCompare = Chk(o, g, "CheckBox_DoCopyCompare", "Copy Compare", a, y, w);
  CheckBox_CCCleanCopyCompare = Chk(o, g, "CheckBox_CCCleanCopyCompare", "Clean Copy Compare", b, y, w);
  y += 22;
  Label_CCPattern = Lbl(o, g, "Label_CCPattern", "Pattern", 28, y);
  ComboBox_CCPattern = Cmb(o, g, "ComboBox_CCPattern", 96, y, 96);
  y += kRow;
  // This button and the MB one below are the only radio buttons placed directly on GroupBox1, so
  // choosing one clears the other. A third one with this parent would join the same choice.
  RadioButton_CCRangeByPercent = Rad(o, g, "RadioButton_CCRangeByPercent", "Range %", 28, y + 1, 76);
  TrackBar_CCRangeByPercent = Trk(o, g, "TrackBar_CCRangeByPercent", 106, y, 194, 100);
  Label_CCRangeByPercent = Lbl(o, g, "Label_CCRangeByPercent", "  0 %", 306, y);
  y += kRow;
  RadioButton_CCRangeByMB = Rad(o, g, "RadioButton_CCRangeByMB", "Range MB", 28, y + 1, 76);
  // The bar counts in MB up to 1000, where the one above counts in percent up to 100.
  TrackBar_CCRangeByMB = Trk(o, g, "TrackBar_CCRangeByMB", 106, y, 194, 1000);
  Label_CCRangeByMB = Lbl(o, g, "Label_CCRangeByMB", "0 MB", 306, y);
  y += kRow + 4;

  Label_PretestOption = Lbl(o, g, "Label_PretestOption", "Pretest Ref.", a, y);
  ComboBox_PretestOption = Cmb(o, g, "ComboBox_PretestOption", 96, y, 272);
  y += kRow + 2;

  // A nested group with its own running py, which starts again at 18. Its height of 178 has to
  // cover the last row, at py = 156.
  GroupBox_PretestOption = Grp(o, g, "GroupBox_PretestOption", "Pretest Option", 8, y, 364, 178);
  TWinControl* p = GroupBox_PretestOption;
  int py = 18;
  Label_FormFactor = Lbl(o, p, "Label_FormFactor", "Form Factor", 8, py);
  ComboBox_FormFactor = Cmb(o, p, "ComboBox_FormFactor", 82, py, 90);
  Label_FlashClock = Lbl(o, p, "Label_FlashClock", "Flash Clock", 180, py);
  ComboBox_FlashClock = Cmb(o, p, "ComboBox_FlashClock", 244, py, 112);
  py += kRow;
  Label_ScanBadCount = Lbl(o, p, "Label_ScanBadCount", "Scan Bad Cnt", 8, py);
  ComboBox_ScanBadCount = Cmb(o, p, "ComboBox_ScanBadCount", 82, py, 90);
  // Label and edit share a panel, so a single visibility change handles both. The edit ends at 84
  // + 44 = 128 of the panel's 130.
  PL_StaticSlcCnt = Pnl(o, p, "PL_StaticSlcCnt", 180, py, 130, 22);
  Label_StaticSlcCnt = Lbl(o, PL_StaticSlcCnt, "Label_StaticSlcCnt", "Static SLC Cnt", 0, 0);
  EDT_StaticSlcCnt = Edt(o, PL_StaticSlcCnt, "EDT_StaticSlcCnt", 84, 0, 44, 3);
  // A single number gives only the maximum; edits with a lower limit of their own carry two
  // numbers, as in "999,4".
  EDT_StaticSlcCnt->SetHint("255");
  PL_StaticSlcCnt->SetVisible(false);
  py += kRow + 2;
  GroupBoxCHCEMap = Grp(o, p, "GroupBoxCHCEMap", "", 4, py - 4, 356, 46);
  CB_ChCeMap = Chk(o, GroupBoxCHCEMap, "CB_ChCeMap", "CH/CE Map", 4, 4, 84);
  // Each pass creates one channel box and the matching CE box 20 pixels below it. The columns are
  // 62 apart, so the last starts at 96 + 186 = 282 and ends at 338, within the group's 356.
  for (int i = 0; i < 4; ++i) {
    char name[16], caption[8];
    std::snprintf(name, sizeof name, "CB_CH%d", i);
    std::snprintf(caption, sizeof caption, "CH%d", i);
    CB_CH[i] = Chk(o, GroupBoxCHCEMap, name, caption, 96 + 62 * i, 4, 56);
    std::snprintf(name, sizeof name, "CB_CE%d", i);
    std::snprintf(caption, sizeof caption, "CE%d", i);
    CB_CE[i] = Chk(o, GroupBoxCHCEMap, name, caption, 96 + 62 * i, 24, 56);
  }
  // Hides the eight map boxes along with their group. py still moves on by 44, so the rows below
  // keep their place when the map is shown.
  GroupBoxCHCEMap->SetVisible(false);
  py += 44;
  CB_ManualDriving = Chk(o, p, "CB_ManualDriving", "Manual Driving", 8, py, 104);
  Button_SetManualDriving = Btn(o, p, "Button_SetManualDriving", "Set", 114, py - 2, 40);
  CB_DisableTranAdj = Chk(o, p, "CB_DisableTranAdj", "Disable Tran Adj", 180, py, 140);
  py += 22;
  CheckBox_EnableE2E = Chk(o, p, "CheckBox_EnableE2E", "Enable End To End", 8, py, 130);
  CheckBox_Enable4KChunk = Chk(o, p, "CheckBox_Enable4KChunk", "4K Chunk", 180, py, 80);
  CheckBox_WholeCardSLC = Chk(o, p, "CheckBox_WholeCardSLC", "Whole Card SLC", 262, py, 98);
  py += 22;
  CheckBox_DisableODT = Chk(o, p, "CheckBox_DisableODT", "R/W ODT Always On", 8, py, 140);
  // The nested group's 178 pixels plus a gap of 6, which takes y from 275 to 459.
  y += 184;

  CB_CheckTProg = Chk(o, g, "CB_CheckTProg", "Check tProg", a, y, w);
  Button_RDTSet = Btn(o, g, "Button_RDTSet", "RDT Set", b, y - 2, 90);
  y += 22;
  CB_SlcTProgSorting = Chk(o, g, "CB_SlcTProgSorting", "SLC tProg Sorting", a, y, 124);
  EDT_SlcTprog = Edt(o, g, "EDT_SlcTprog", 136, y - 1, 38, 4);
  // The limits run from 1 to 9999, and the maximum length of 4 is just enough for the largest
  // value.
  EDT_SlcTprog->SetHint("9999,1");
  LB_SlcTprog2 = Lbl(o, g, "LB_SlcTprog2", "us", 176, y - 2);
  CB_TlcTProgSorting = Chk(o, g, "CB_TlcTProgSorting", "TLC tProg Sorting", b, y, 124);
  EDT_TlcTprog = Edt(o, g, "EDT_TlcTprog", b + 126, y - 1, 38, 4);
  EDT_TlcTprog->SetHint("9999,1");
  LB_TlcTprog2 = Lbl(o, g, "LB_TlcTprog2", "us", b + 166, y - 2);
  // The RDT Set button shares the first of these rows but is not in the list, so it stays visible.
  HideAll({CB_CheckTProg, CB_SlcTProgSorting, EDT_SlcTprog, LB_SlcTprog2, CB_TlcTProgSorting, EDT_TlcTprog,
           LB_TlcTprog2});
  y += 22;
  CB_MagTableFile = Chk(o, g, "CB_MagTableFile", "RDT Mag Table", a, y, 110);
  EDT_MagTableFile = Edt(o, g, "EDT_MagTableFile", 126, y - 1, 200, 0);
  BTN_LoadMagTable = Btn(o, g, "BTN_LoadMagTable", "...", 330, y - 2, 26);
  HideAll({CB_MagTableFile, EDT_MagTableFile, BTN_LoadMagTable});
  y += 24;
  CB_DownloadEfuseKey = Chk(o, g, "CB_DownloadEfuseKey", "Download eFuse Key", a, y, w);
  CB_ProgramEfuseKey = Chk(o, g, "CB_ProgramEfuseKey", "Program eFuse Key", b, y, w);
  y += 21;
  CB_ProgramProductionKey = Chk(o, g, "CB_ProgramProductionKey", "Program Production flag", a, y, w);
  y += 22;
  // Created with no text and at the very bottom of the group, in bold. It needs a caption before
  // showing it has any effect.
  LB_WarningSecurityKeyProgram = Lbl(o, g, "LB_WarningSecurityKeyProgram", "", a, y);
  LB_WarningSecurityKeyProgram->Font()->SetStyle(fsBold);
  // Also hides boxes created much earlier in this method, so it has to stay at the end. The rows
  // at 83 and 104 hold nothing but boxes from this list and therefore start out blank.
  HideAll({CB_DownloadEfuseKey, CB_ProgramEfuseKey, CB_ProgramProductionKey, LB_WarningSecurityKeyProgram,
           CB_DownloadSPI, CheckBox_DownloadWDMPISP, CB_AutoSaveRDTResult, CheckBox_CheckPCIeLane,
           CheckBox_Enable4KChunk, CheckBox_WholeCardSLC, CheckBox_DisableODT});
}

// Sits below the identify group in the same column, from 560 to 636. The three file system buttons
// share this group as parent, so only one can be chosen.
void TParameterPage::BuildFormat(TComponent* o, TWinControl* s) {
  GB_FormatDisk = Grp(o, s, "GB_FormatDisk", " Format Disk Setting ", 4, 560, 388, 76);
  TWinControl* g = GB_FormatDisk;
  CB_Format = Chk(o, g, "CB_Format", "Format", 8, 20, 64);
  RB_FAT32 = Rad(o, g, "RB_FAT32", "FAT32", 76, 20, 60);
  RB_NTFS = Rad(o, g, "RB_NTFS", "NTFS", 138, 20, 56);
  RB_exFAT = Rad(o, g, "RB_exFAT", "exFAT", 196, 20, 60);
  LB_FormatLabel = Lbl(o, g, "LB_FormatLabel", "Disk Label:", 8, 40);
  EDT_FormatLabel = Edt(o, g, "EDT_FormatLabel", 76, 40, 90, 8);
  BTN_FormatDisk = Btn(o, g, "BTN_FormatDisk", "Start", 262, 28, 92);
  // Hidden on its own as well as through the group, so showing the group does not bring the button
  // back.
  BTN_FormatDisk->SetVisible(false);
  GB_FormatDisk->SetVisible(false);
}

void TParameterPage::BuildCid(TComponent* o, TWinControl* s) {
  GroupBox_CID = Grp(o, s, "GroupBox_CID", " CID Setting ", 780, 62, 400, 606);
  TWinControl* g = GroupBox_CID;
  const int c1 = 8;
  const int c2 = 200;
  // First column: the optional feature boxes, stacked from the top.
  int y = 15;
  auto box = [&](const char* name, const char* caption) {
    TCheckBox* c = Chk(o, g, name, caption, c1, y, 186);
    y += 15;
    return c;
  };
  CB_OutputUART = box("CB_OutputUART", "Output UART");
  CheckBox_PreCR = box("CheckBox_PreCR", "Pre CR");
  CheckBox_DisableHMB = box("CheckBox_DisableHMB", "Disable HMB");
  CheckBox_WatchDog = box("CheckBox_WatchDog", "Watch Dog");
  CheckBox_SupportRPMB = box("CheckBox_SupportRPMB", "Support RPMB");
  CB_SupportATAPassThrough = box("CB_SupportATAPassThrough", "ATA Pass Through");
  CB_BypassExtPwrDn = box("CB_BypassExtPwrDn", "Bypass Ext Power Down");
  CB_EnableAPSTA = box("CB_EnableAPSTA", "Enable APST");
  CB_IrstCmdEnable = box("CB_IrstCmdEnable", "IRST Pass Through");
  CB_IdleGC = box("CB_IdleGC", "Idle GC");
  CB_WriteProtect = box("CB_WriteProtect", "Write Protect");
  CB_BdbScan = box("CB_BdbScan", "Background Scan");
  CB_FNAFormat = box("CB_FNAFormat", "FNA Format");
  CB_FNAErase = box("CB_FNAErase", "FNA Erase");
  HideAll({CheckBox_PreCR, CheckBox_DisableHMB, CheckBox_WatchDog, CheckBox_SupportRPMB, CB_SupportATAPassThrough,
           CB_BypassExtPwrDn, CB_EnableAPSTA, CB_IrstCmdEnable, CB_IdleGC, CB_WriteProtect, CB_BdbScan, CB_FNAFormat,
           CB_FNAErase});

  // Second column.
  y = 12;
  Label_NPSS = Lbl(o, g, "Label_NPSS", "NPSS", c2, y);
  ComboBox_NPSS = Cmb(o, g, "ComboBox_NPSS", c2 + 90, y, 50);
  y += 24;
  Label_OEMSecurity = Lbl(o, g, "Label_OEMSecurity", "Security", c2, y);
  ComboBox_OEMSecurity = Cmb(o, g, "ComboBox_OEMSecurity", c2 + 52, y, 76);
  BTN_SetPSID = Btn(o, g, "BTN_SetPSID", "PSID set", c2 + 132, y - 1, 56);
  HideAll({Label_OEMSecurity, ComboBox_OEMSecurity, BTN_SetPSID});
  CheckBox_ModifyVDT = Chk(o, g, "CheckBox_ModifyVDT", "Modify VDT", c2, y, 100);
  Button_SetVDT = Btn(o, g, "Button_SetVDT", "Set", c2 + 104, y - 3, 40);
  HideAll({CheckBox_ModifyVDT, Button_SetVDT});
  CheckBox_EnableNameSpace = Chk(o, g, "CheckBox_EnableNameSpace", "Multi NameSpace", c2, y, 180);
  CheckBox_EnableNameSpace->SetVisible(false);
  y += 20;
  CB_SlcNsPercentage = Chk(o, g, "CB_SlcNsPercentage", "SLC NS Percentage", c2, y, 126);
  CMB_SlcNsPercentage = Cmb(o, g, "CMB_SlcNsPercentage", c2 + 128, y - 2, 60);
  HideAll({CB_SlcNsPercentage, CMB_SlcNsPercentage});
  CheckBox_BackgroundGC = Chk(o, g, "CheckBox_BackgroundGC", "Background GC", c2, y, 100);
  CheckBox_ReadScrub = Chk(o, g, "CheckBox_ReadScrub", "Read Scrub", c2 + 104, y, 90);
  y += 18;
  CheckBox_CacheProgram = Chk(o, g, "CheckBox_CacheProgram", "Cache Program", c2, y, 100);
  CheckBox_CacheRead = Chk(o, g, "CheckBox_CacheRead", "Cache Read", c2 + 104, y, 90);
  HideAll({CheckBox_BackgroundGC, CheckBox_ReadScrub, CheckBox_CacheProgram, CheckBox_CacheRead});
  // The second column is stacked in steps of 12 to 16 pixels: its boxes are no taller.
  for (TControl* c : std::initializer_list<TControl*>{CheckBox_ModifyVDT, CheckBox_EnableNameSpace, CB_SlcNsPercentage,
                                                      CheckBox_BackgroundGC, CheckBox_ReadScrub, CheckBox_CacheProgram,
                                                      CheckBox_CacheRead})
    c->SetHeight(15);
  CheckBox_BackgroundGC->SetWidth(104);
  CheckBox_CacheProgram->SetWidth(104);
  y += 18;
  PL_SeqReadTH = Pnl(o, g, "PL_SeqReadTH", c2, y, 190, 22);
  Lbl(o, PL_SeqReadTH, "Label_SeqReadTH", "Seq Read TH", 0, 0);
  CMB_SeqReadTH = Cmb(o, PL_SeqReadTH, "CMB_SeqReadTH", 90, 0, 90);
  CMB_SeqReadTH->Items()->Add("0:64KB");
  CMB_SeqReadTH->Items()->Add("1:32KB");
  PL_SeqReadTH->SetVisible(false);
  PL_FixModeEraseCntTH = NumberPanel(o, g, "PL_FixModeEraseCntTH", "Label_FixModeEraseCntTH", "Fix Mode Erase Cnt",
                                     "EDT_FixModeEraseCntTH", c2, y, 5, &EDT_FixModeEraseCntTH);
  PL_FixModeEraseCntTH->SetVisible(false);
  PL_PS4MaxPower = NumberPanel(o, g, "PL_PS4MaxPower", "Label_PS4MaxPower", "PS4 Max Power", "EDT_PS4MaxPower", c2,
                               y, 4, &EDT_PS4MaxPower);
  PL_PS4MaxPower->SetVisible(false);

  // The identifiers, clocks and levels below the two columns.
  y = 236;
  CheckBox_ModifyISPCID = Chk(o, g, "CheckBox_ModifyISPCID", "Modify CID", c1, y, 100);
  CheckBox_ModifyISPCID->SetVisible(false);
  CB_EnThermalThrottle = Chk(o, g, "CB_EnThermalThrottle", "Thermal Throttle", c1 + 102, y, 122);
  CheckBox_ClockPowerManagement = Chk(o, g, "CheckBox_ClockPowerManagement", "Clock Power Management", c2 + 34, y, 164);
  y += 24;
  Label_ASPM = Lbl(o, g, "Label_ASPM", "ASPM", c1, y);
  ComboBox_ASPMSupport = Cmb(o, g, "ComboBox_ASPMSupport", c1 + 60, y, 80);
  CB_ASPM_L11Support = Chk(o, g, "CB_ASPM_L11Support", "L1.1", c1 + 150, y + 1, 50);
  CB_ASPM_L12Support = Chk(o, g, "CB_ASPM_L12Support", "L1.2", c1 + 204, y + 1, 50);
  y += 26;
  Label_PciVID = Lbl(o, g, "Label_PciVID", "PCI VID", c1, y);
  Edit_PciVID = Edt(o, g, "Edit_PciVID", c1 + 60, y, 50, 4);
  Label_PciDID = Lbl(o, g, "Label_PciDID", "PCI DID", c2, y);
  Edit_PciDID = Edt(o, g, "Edit_PciDID", c2 + 70, y, 50, 4);
  y += kRow;
  Label_PciSSVID = Lbl(o, g, "Label_PciSSVID", "PCI SSVID", c1, y);
  Edit_PciSSVID = Edt(o, g, "Edit_PciSSVID", c1 + 60, y, 50, 4);
  Label_PciSSID = Lbl(o, g, "Label_PciSSID", "PCI SSID", c2, y);
  Edit_PciSSID = Edt(o, g, "Edit_PciSSID", c2 + 70, y, 50, 4);
  y += kRow;
  Label_NVMeVID = Lbl(o, g, "Label_NVMeVID", "NVMe VID", c1, y);
  Edit_NVMeVID = Edt(o, g, "Edit_NVMeVID", c1 + 60, y, 50, 4);
  Label_NVMeSSVID = Lbl(o, g, "Label_NVMeSSVID", "NVMe SSVID", c2, y);
  Edit_NVMeSSVID = Edt(o, g, "Edit_NVMeSSVID", c2 + 70, y, 50, 4);
  y += kRow + 6;

  PL_SetPowerClock = Pnl(o, g, "PL_SetPowerClock", c1, y, 384, 48);
  Label_PS0SysClock = Lbl(o, PL_SetPowerClock, "Label_PS0SysClock", "PS0-Sys Clk", 0, 0);
  ComboBox_PS0SysClock = Cmb(o, PL_SetPowerClock, "ComboBox_PS0SysClock", 0, 22, 120);
  Label_PS0LDPCClock = Lbl(o, PL_SetPowerClock, "Label_PS0LDPCClock", "PS0-LDPC Clk", 128, 0);
  ComboBox_PS0LDPCClock = Cmb(o, PL_SetPowerClock, "ComboBox_PS0LDPCClock", 128, 22, 120);
  Label_PS0FlashClock = Lbl(o, PL_SetPowerClock, "Label_PS0FlashClock", "PS0-Flash Clk", 256, 0);
  ComboBox_PS0FlashClock = Cmb(o, PL_SetPowerClock, "ComboBox_PS0FlashClock", 256, 22, 120);
  BTN_PowerStateClock = Btn(o, g, "BTN_PowerStateClock", "Power State Clock Set", c1, y + 10, 160);
  BTN_PowerStateClock->SetVisible(false);
  y += 56;
  PL_ThermalThrotllingSet = Pnl(o, g, "PL_ThermalThrotllingSet", c1, y, 384, 48);
  const char* mtCaptions[3] = {"MT1", "MT2", "MT3"};
  for (int i = 0; i < 3; ++i) {
    char lname[16], cname[20];
    std::snprintf(lname, sizeof lname, "Label_MT%d", i + 1);
    std::snprintf(cname, sizeof cname, "ComboBox_MT%d", i + 1);
    Label_MT[i] = Lbl(o, PL_ThermalThrotllingSet, lname, mtCaptions[i], 128 * i, 0);
    ComboBox_MT[i] = Cmb(o, PL_ThermalThrotllingSet, cname, 128 * i, 22, 120);
  }
  BTN_ThermalThrotllingSet = Btn(o, g, "BTN_ThermalThrotllingSet", "Thermal Throttling Set", c1, y + 10, 160);
  BTN_ThermalThrotllingSet->SetVisible(false);
  y += 58;
  Label_SmartTemperature = Lbl(o, g, "Label_SmartTemperature", "SMART Temperature", c1, y);
  ComboBox_SmartTemperature = Cmb(o, g, "ComboBox_SmartTemperature", c1 + 112, y, 80);
  Edit_SmartTemperatureValue = Edt(o, g, "Edit_SmartTemperatureValue", c1 + 198, y, 40, 3);
  Label_SmartTemperatureRange = Lbl(o, g, "Label_SmartTemperatureRange", "(0~100)", c1 + 244, y);
  HideAll({Label_SmartTemperature, ComboBox_SmartTemperature, Edit_SmartTemperatureValue,
           Label_SmartTemperatureRange});
  y += kRow;
  BTN_TemperatureOffsetSet = Btn(o, g, "BTN_TemperatureOffsetSet", "Temperature Offset", c1, y, 130);
  BTN_TemperatureOffsetSet->SetVisible(false);
  Label_ASIC_Level_SD = Lbl(o, g, "Label_ASIC_Level_SD", "ASIC Lvl SD", c2, y);
  ComboBox_ASIC_Level_SD = Cmb(o, g, "ComboBox_ASIC_Level_SD", c2 + 76, y, 100);
  HideAll({Label_ASIC_Level_SD, ComboBox_ASIC_Level_SD});
  y += kRow + 4;
  PL_PeCycle = NumberPanel(o, g, "PL_PeCycle", "Label_PeCycle", "PE Cycle", "EDT_PeCycle", c1, y, 5, &EDT_PeCycle);
  EDT_PeCycle->SetHint("65535,1");
  PL_WarningTemp = NumberPanel(o, g, "PL_WarningTemp", "Label_WarningTemp", "Warning Temp", "EDT_WarningTemp", c2, y,
                               3, &EDT_WarningTemp);
  EDT_WarningTemp->SetHint("150,1");
  y += kRow;
  PL_CriticalTemp = NumberPanel(o, g, "PL_CriticalTemp", "Label_CriticalTemp", "Critical Temp", "EDT_CriticalTemp",
                                c1, y, 3, &EDT_CriticalTemp);
  EDT_CriticalTemp->SetHint("150,1");
  HideAll({PL_PeCycle, PL_WarningTemp, PL_CriticalTemp});
}

void TParameterPage::BuildPopups(TComponent* o, TWinControl* s) {
  PL_TemperatureOffsetSet = Pnl(o, s, "PL_TemperatureOffsetSet", kTemperaturePanelLeft, 456, 300, 200);
  PL_TemperatureOffsetSet->SetBevelOuter(bvRaised);
  Lbl(o, PL_TemperatureOffsetSet, "Label_TemperatureOffsetTitle", "Temperature Offset Set      ", 8, 4);
  for (int i = 0; i < 6; ++i) {
    char lname[40], caption[40], ename[32];
    std::snprintf(lname, sizeof lname, "Label_TemperatureOffsetA%d", i + 1);
    std::snprintf(caption, sizeof caption, "Normalization A%d Theta Jc", i + 1);
    std::snprintf(ename, sizeof ename, "EDT_TemperatureOffsetA%d", i + 1);
    Lbl(o, PL_TemperatureOffsetSet, lname, caption, 8, 26 + 24 * i);
    EDT_TemperatureOffset[i] = Edt(o, PL_TemperatureOffsetSet, ename, 170, 26 + 24 * i, 50, 3);
    EDT_TemperatureOffset[i]->SetHint("255");
    std::snprintf(lname, sizeof lname, "Label_TemperatureOffsetRange%d", i + 1);
    Lbl(o, PL_TemperatureOffsetSet, lname, "(0~255)", 226, 26 + 24 * i);
  }
  BTN_TemperatureOffsetSetOK = Btn(o, PL_TemperatureOffsetSet, "BTN_TemperatureOffsetSetOK", "Save", 230, 170, 60);
  BTN_TemperatureOffsetSet_Close = Btn(o, PL_TemperatureOffsetSet, "BTN_TemperatureOffsetSet_Close", "X", 272, 2, 24);
  PL_TemperatureOffsetSet->SetVisible(false);

  PL_ClockPowerManagement = Pnl(o, s, "PL_ClockPowerManagement", 288, 328, 400, 232);
  PL_ClockPowerManagement->SetBevelOuter(bvRaised);
  Lbl(o, PL_ClockPowerManagement, "Label_ClockPowerTitle", "Power State Clock Setting", 8, 4);
  const char* rows[4] = {"PS0", "PS1", "PS2", "ShutDn"};
  const char* cols[3] = {"Sys", "LDPC", "Flash"};
  const char* names[3][3] = {{"ComboBox_PS1SysClock", "ComboBox_PS1LDPCClock", "ComboBox_PS1FlashClock"},
                             {"ComboBox_PS2SysClock", "ComboBox_PS2LDPCClock", "ComboBox_PS2FlashClock"},
                             {"ComboBox_PS5SysClock", "ComboBox_PS5LDPCClock", "ComboBox_PS5FlashClock"}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      char lname[40], caption[32];
      std::snprintf(lname, sizeof lname, "Label_ClockPanel%d%d", r, c);
      std::snprintf(caption, sizeof caption, "%s-%s Clk", rows[r], cols[c]);
      Lbl(o, PL_ClockPowerManagement, lname, caption, 8 + 128 * c, 24 + 40 * r);
      TComboBox* cb = nullptr;
      if (r == 0) {
        const char* bn[3] = {"ComboBox_PS0SysClock_B", "ComboBox_PS0LDPCClock_B", "ComboBox_PS0FlashClock_B"};
        cb = Cmb(o, PL_ClockPowerManagement, bn[c], 8 + 128 * c, 40 + 40 * r, 120);
        (c == 0 ? ComboBox_PS0SysClock_B : c == 1 ? ComboBox_PS0LDPCClock_B : ComboBox_PS0FlashClock_B) = cb;
      } else {
        cb = Cmb(o, PL_ClockPowerManagement, names[r - 1][c], 8 + 128 * c, 40 + 40 * r, 120);
        ComboBox_PSClock[r - 1][c] = cb;
      }
    }
  }
  BTN_ClockPowerManagementOK = Btn(o, PL_ClockPowerManagement, "BTN_ClockPowerManagementOK", "OK", 316, 200, 60);
  BTN_ClockPowerManagementClose = Btn(o, PL_ClockPowerManagement, "BTN_ClockPowerManagementClose", "X", 372, 2, 24);
  PL_ClockPowerManagement->SetVisible(false);
}
