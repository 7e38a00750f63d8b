#include "results/RdtSettingForm.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/IniFile.h"
#include "platform/ui/ControlFactory.h"
#include "results/CeChFailCntThForm.h"
#include "settings/EditFilters.h"

TFM_RDTSetting* FM_RDTSetting = nullptr;

namespace {

constexpr const char* kSection = "RDT";
constexpr int kOptionalTop = 172;
constexpr int kLoopMax = 127;
using Switch = int32_t SYSTEM_INI::*;  // null: always

// A null gate counts as on; otherwise the SYSTEM_INI member it points to decides, read anew at
// each call.
bool On(Switch s) { return !s || SystemIni.*s != 0; }

// TestProcedureStruct is packed: its fields are reached by offset.
void StoreField(size_t offset, int32_t v) { std::memcpy(reinterpret_cast<char*>(&TestProcedure) + offset, &v, 4); }
// Four bytes are copied whatever the field's declared type, so an offset passed here or to
// StoreField must belong to a 32-bit field, or its neighbours are touched as well.
int32_t FieldValue(size_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&TestProcedure) + offset, 4);
  return v;
}
#define TP(field) offsetof(TestProcedureStruct, field)

// Lists stored as their item index (n selects the item for n).
struct ListKey {
  const char* key;
  TComboBox* TFM_RDTSetting::*list;
  // Used when the file lacks the key. It is an item index like the stored value: 30 for
  // SLCECCBitTH selects "30 bits", because item 0 is "Disable".
  int def;
  size_t field;
};
// The position of a row is also its place in listValuesRead_, which FormShow fills and
// BTN_SaveClick reads back.
const ListKey kListKeys[] = {
    {"RefMode", &TFM_RDTSetting::ComboBox_RDTReferenceMode, 0, TP(RefMode)},
    {"SLCECCBitTH", &TFM_RDTSetting::ComboBox_RDT_SLC_ECCTH, 30, TP(SLCECCBitTH)},
    {"TLCECCBitTH", &TFM_RDTSetting::ComboBox_RDT_TLC_ECCTH, 100, TP(TLCECCBitTH)},
    {"TemperatureTH", &TFM_RDTSetting::ComboBox_RDTTemperatureTH, 0, TP(TemperatureTH)},
    {"TotalFailTH", &TFM_RDTSetting::ComboBox_RDTTotalFailTH, 0, TP(TotalFailTH)},
    {"EraseFailTH", &TFM_RDTSetting::ComboBox_RDTEraseFailTH, 0, TP(EraseFailTH)},
    {"ProgramFailTH", &TFM_RDTSetting::ComboBox_RDTProgramFailTH, 0, TP(ProgramFailTH)},
    {"ReadFailTH", &TFM_RDTSetting::ComboBox_RDTReadFailTH, 0, TP(ReadFailTH)},
};
// The eight rows of kListKeys take places 0 to 7, so this is the next free one. A further list row
// would collide with it unless this value and the size of listValuesRead_ grow too.
constexpr size_t kRadioValue = 8;  // the read/write sequence's place among the kept values

struct BoolKey {
  const char* key;
  TCheckBox* TFM_RDTSetting::*box;
  int def;
  size_t field;
  // When this switch is off the row is skipped on loading and on saving, so the file and
  // TestProcedure keep their values for the hidden option.
  Switch gate;
  // True puts the value read into TestProcedure as soon as the dialog is shown; the other rows
  // reach it only through a successful Save.
  bool storedOnShowing;
};
const BoolKey kBoolKeys[] = {
    {"Erase", &TFM_RDTSetting::CheckBox_RDTErase, 1, TP(Erase), nullptr, false},
    {"Program", &TFM_RDTSetting::CheckBox_RDTProgram, 1, TP(Program), nullptr, false},
    {"Read", &TFM_RDTSetting::CheckBox_RDTRead, 1, TP(Read), nullptr, false},
    {"EraseDisturbance", &TFM_RDTSetting::CB_EraseDisturbance, 0, TP(EraseDisturbance),
     &SYSTEM_INI::ShowRDTEraseDisturbance, false},
    {"EnableWDBIST", &TFM_RDTSetting::CheckBox_EnableWDBist, 0, TP(EnableWDBIST), &SYSTEM_INI::ShowWDBIST, false},
    {"DisableThermalThrottle", &TFM_RDTSetting::CB_DisableThermalThrottle, 0, TP(DisableThermalThrottle),
     &SYSTEM_INI::ShowRDTDisableThermalThrottle, false},
    {"RdtTestMode", &TFM_RDTSetting::CB_BypassReadLoop, 0, TP(RdtTestMode), &SYSTEM_INI::ShowRdtTestMode, false},
    {"RdtRetryEnable", &TFM_RDTSetting::CB_RetryEnable, 0, TP(RdtRetryEnable), &SYSTEM_INI::ShowRdtRetryEnable,
     false},
    {"RdtTestModeB4", &TFM_RDTSetting::CB_RdtTestModeB4, 0, TP(RdtTestModeB4), &SYSTEM_INI::ShowRdtTestModeB4, false},
    {"SLCTProgEnable", &TFM_RDTSetting::CB_SlcTProg, 0, TP(SLCTProgEnable), &SYSTEM_INI::ShowTProg, true},
    {"TLCTProgEnable", &TFM_RDTSetting::CB_TlcTProg, 0, TP(TLCTProgEnable), &SYSTEM_INI::ShowTProg, true},
    {"SLCTBersEnable", &TFM_RDTSetting::CB_SlcTBers, 0, TP(SLCTBersEnable), &SYSTEM_INI::ShowTBers, true},
    {"TLCTBersEnable", &TFM_RDTSetting::CB_TlcTBers, 0, TP(TLCTBersEnable), &SYSTEM_INI::ShowTBers, true},
};

struct EditKey {
  const char* key;
  TEdit* TFM_RDTSetting::*edit;
  int def;
  size_t field;
  Switch gate;
  bool storedOnShowing;
  // Applied on loading only. The rows without a range carry 1, 0, which FormShow recognises by low
  // being above high.
  int low, high;  // the range a read value is brought into; low > high: none
};
const EditKey kEditKeys[] = {
    {"DisableThermalThrottleTemperature", &TFM_RDTSetting::EDT_DisableRDTThermalThrottle, 25,
     TP(DisableThermalThrottleTemperature), &SYSTEM_INI::ShowRDTDisableThermalThrottle, false, 25, 90},
    {"RdtTestModeLoop", &TFM_RDTSetting::EDT_BypassReadLoop, 2, TP(RdtTestModeLoop), &SYSTEM_INI::ShowRdtTestMode,
     false, 2, 255},
    {"RdtSlcDelayMin", &TFM_RDTSetting::EDT_SlcDelayMin, 0, TP(RdtSlcDelayMin), &SYSTEM_INI::ShowRdtNandDelayMin,
     false, 1, 0},
    {"RdtTlcDelayMin", &TFM_RDTSetting::EDT_TlcDelayMin, 0, TP(RdtTlcDelayMin), &SYSTEM_INI::ShowRdtNandDelayMin,
     false, 1, 0},
    {"RdtProgTimeOutRatio", &TFM_RDTSetting::EDT_ProgTimeOutRatio, 50, TP(RdtProgTimeOutRatio),
     &SYSTEM_INI::ShowProgTimeOutRatio, false, 1, 0},
    {"RdtBserTimeOutRatio", &TFM_RDTSetting::EDT_BserTimeOutRatio, 50, TP(RdtBserTimeOutRatio),
     &SYSTEM_INI::ShowBserTimeOutRatio, false, 1, 0},
    {"SLCBlockNum", &TFM_RDTSetting::EDT_SlcBlkNum, 1, TP(SLCBlockNum), &SYSTEM_INI::ShowTProg, true, 1, 0},
    {"TLCBlockNum", &TFM_RDTSetting::EDT_TlcBlkNum, 1, TP(TLCBlockNum), &SYSTEM_INI::ShowTProg, true, 1, 0},
    {"SLCTProgTH", &TFM_RDTSetting::EDT_SlctProgTH, 0, TP(SLCTProgTH), &SYSTEM_INI::ShowTProg, true, 1, 0},
    {"TLCTProgTH", &TFM_RDTSetting::EDT_TlctProgTH, 0, TP(TLCTProgTH), &SYSTEM_INI::ShowTProg, true, 1, 0},
    {"SLCTProgBersTH", &TFM_RDTSetting::EDT_SlctBersTH, 0, TP(SLCTProgBersTH), &SYSTEM_INI::ShowTBers, true, 1, 0},
    {"TLCTProgBersTH", &TFM_RDTSetting::EDT_TlctBersTH, 0, TP(TLCTProgBersTH), &SYSTEM_INI::ShowTBers, true, 1, 0},
};

// These words become part of the ini keys, as in RDTEraseFailCntThSample. Their order must match
// kThresholdFields below and the kind number given to ChCeThresholdIndex, since one loop index
// serves all three.
const char* const kThresholdKinds[] = {"Erase", "Program", "Read"};
const size_t kThresholdFields[] = {TP(RDTEraseFailCntTh), TP(RDTProgramFailCntTh), TP(RDTReadFailCntTh)};

TComboBox* List(TComponent* o, TWinControl* p, const char* name, const char* label, int l, int t) {
  MakeLabel(o, p, "", label, l, t + 3);
  auto* c = Named(new TComboBox(o, p), name);
  // The drop-down-list style allows no free text, so what LoopListValue reads back is one of the
  // items or nothing.
  c->SetStyle(csDropDownList);
  c->SetBounds(l + 120, t, 150, 21);
  return c;
}

TEdit* Number(TComponent* o, TWinControl* p, const char* name, const char* hint, int maxLength, int l, int t) {
  auto* e = Named(new TEdit(o, p), name);
  e->SetBounds(l, t, 60, 21);
  e->SetHint(hint);
  e->SetMaxLength(maxLength);
  // The box holds its own handlers, so the captured pointer stays valid for as long as they can be
  // called.
  e->OnKeyPress = [e](TObject*, char& key) { DecDigitalKeyPress(e, key); };
  e->OnExit = [e](TObject*) { DecDigitalExit(e); };
  return e;
}

// A borderless panel holds a setting together with its labels, so StackOptionalRows can hide or
// move the whole row through one control.
TPanel* Row(TComponent* o, TWinControl* p, const char* name, int width, int height) {
  auto* r = Named(new TPanel(o, p), name);
  r->SetBevelOuter(bvNone);
  r->SetCaption("");
  r->SetBounds(0, 0, width, height);
  return r;
}

// The number is limited before it is narrowed to 32 bits, so a parsed 3000000000 becomes
// 2147483647 instead of wrapping to a negative value.
int32_t EditNumber(const TEdit* e) { return int32_t(std::clamp<int64_t>(LeadingNumber(e->Text()), INT32_MIN, INT32_MAX)); }

}  // namespace

TFM_RDTSetting::TFM_RDTSetting(TComponent* owner) : TForm(owner) {
  SetName("FM_RDTSetting");
  SetCaption("RDT Setting");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(856);
  GB_TestOption = Named(new TGroupBox(this, this), "GB_TestOption");
  GB_TestOption->SetCaption(" Test Option ");
  GB_TestOption->SetBounds(8, 8, 840, 300);
  TWinControl* g = GB_TestOption;

  ComboBox_RDTReferenceMode = List(this, g, "ComboBox_RDTReferenceMode", "Reference Mode", 10, 20);
  ComboBox_RDTSLCLoop = List(this, g, "ComboBox_RDTSLCLoop", "SLC Loop", 10, 46);
  ComboBox_RDT_SLC_ECCTH = List(this, g, "ComboBox_RDT_SLC_ECCTH", "SLC ECC TH", 10, 72);
  ComboBox_RDTTLCLoop = List(this, g, "ComboBox_RDTTLCLoop", "TLC Loop", 10, 98);
  ComboBox_RDT_TLC_ECCTH = List(this, g, "ComboBox_RDT_TLC_ECCTH", "TLC ECC TH", 10, 124);
  ComboBox_RDTTemperatureTH = List(this, g, "ComboBox_RDTTemperatureTH", "Temperature", 10, 150);
  ComboBox_RDTTotalFailTH = List(this, g, "ComboBox_RDTTotalFailTH", "Total Fail Count", 310, 20);
  ComboBox_RDTEraseFailTH = List(this, g, "ComboBox_RDTEraseFailTH", "Erase Fail Count", 310, 46);
  ComboBox_RDTProgramFailTH = List(this, g, "ComboBox_RDTProgramFailTH", "Program Fail Count", 310, 72);
  ComboBox_RDTReadFailTH = List(this, g, "ComboBox_RDTReadFailTH", "Read Fail Count", 310, 98);
  RadioGroup_RDTReadWriteSeq = Named(new TRadioGroup(this, g), "RadioGroup_RDTReadWriteSeq");
  RadioGroup_RDTReadWriteSeq->SetCaption(" Read/Write Sequence ");
  RadioGroup_RDTReadWriteSeq->SetBounds(610, 14, 220, 64);
  RadioGroup_RDTReadWriteSeq->Items()->Add("One Block Write/Read");
  RadioGroup_RDTReadWriteSeq->Items()->Add("Write All Block then Read");
  RadioGroup_RDTReadWriteSeq->SetItemIndex(0);
  GB_TestMode = Named(new TGroupBox(this, g), "GB_TestMode");
  GB_TestMode->SetCaption(" Test Mode ");
  GB_TestMode->SetBounds(610, 84, 220, 84);
  CheckBox_RDTErase = MakeCheck(this, GB_TestMode, "CheckBox_RDTErase", "Erase", 10, 20, 90);
  CheckBox_RDTProgram = MakeCheck(this, GB_TestMode, "CheckBox_RDTProgram", "Program", 110, 20, 90);
  CheckBox_RDTRead = MakeCheck(this, GB_TestMode, "CheckBox_RDTRead", "Read", 10, 48, 90);
  CB_EraseDisturbance = MakeCheck(this, GB_TestMode, "CB_EraseDisturbance", "Erase disturbance", 110, 48, 106);
  CheckBox_RDTProgram->OnClick = Handler(this, &TFM_RDTSetting::CheckBox_RDTProgramClick);
  CheckBox_RDTErase->OnClick = Handler(this, &TFM_RDTSetting::EraseOrReadClick);
  CheckBox_RDTRead->OnClick = Handler(this, &TFM_RDTSetting::EraseOrReadClick);

  // Optional rows; StackOptionalRows places them.
  CheckBox_EnableWDBist = MakeCheck(this, g, "CheckBox_EnableWDBist", "Enable WD BIST", 10, kOptionalTop, 200);
  PL_DisableThermal = Row(this, g, "PL_DisableThermal", 290, 28);
  CB_DisableThermalThrottle = MakeCheck(this, PL_DisableThermal, "CB_DisableThermalThrottle",
                                        "Disable Thermal Throttle", 0, 4, 160);
  EDT_DisableRDTThermalThrottle = Number(this, PL_DisableThermal, "EDT_DisableRDTThermalThrottle", "90,25", 5, 165, 2);
  MakeLabel(this, PL_DisableThermal, "", "(25~90 'C)", 230, 6);
  PL_BypassReadLoop = Row(this, g, "PL_BypassReadLoop", 290, 28);
  CB_BypassReadLoop = MakeCheck(this, PL_BypassReadLoop, "CB_BypassReadLoop", "Bypass read loop", 0, 4, 160);
  EDT_BypassReadLoop = Number(this, PL_BypassReadLoop, "EDT_BypassReadLoop", "255,2", 5, 165, 2);
  MakeLabel(this, PL_BypassReadLoop, "", "(2~255)", 230, 6);
  GB_tProg = Named(new TGroupBox(this, g), "GB_tProg");
  GB_tProg->SetCaption(" tProg Setting ");
  GB_tProg->SetBounds(10, 0, 290, 66);
  CB_SlcTProg = MakeCheck(this, GB_tProg, "CB_SlcTProg", "SLC tProg", 8, 18, 80);
  CB_TlcTProg = MakeCheck(this, GB_tProg, "CB_TlcTProg", "TLC tProg", 8, 42, 80);
  MakeLabel(this, GB_tProg, "", "Blk", 92, 20);
  EDT_SlcBlkNum = Number(this, GB_tProg, "EDT_SlcBlkNum", "9999", 4, 116, 16);
  EDT_TlcBlkNum = Number(this, GB_tProg, "EDT_TlcBlkNum", "9999", 4, 116, 40);
  MakeLabel(this, GB_tProg, "", "TH", 184, 20);
  EDT_SlctProgTH = Number(this, GB_tProg, "EDT_SlctProgTH", "65535", 5, 206, 16);
  EDT_TlctProgTH = Number(this, GB_tProg, "EDT_TlctProgTH", "65535", 5, 206, 40);
  GB_tBers = Named(new TGroupBox(this, g), "GB_tBers");
  GB_tBers->SetCaption("tBERS Setting");
  GB_tBers->SetBounds(10, 0, 290, 66);
  CB_SlcTBers = MakeCheck(this, GB_tBers, "CB_SlcTBers", "SLC tBERS", 8, 18, 90);
  CB_TlcTBers = MakeCheck(this, GB_tBers, "CB_TlcTBers", "TLC tBERS", 8, 42, 90);
  MakeLabel(this, GB_tBers, "", "TH", 184, 20);
  EDT_SlctBersTH = Number(this, GB_tBers, "EDT_SlctBersTH", "65535", 5, 206, 16);
  EDT_TlctBersTH = Number(this, GB_tBers, "EDT_TlctBersTH", "65535", 5, 206, 40);
  for (TCheckBox* b : {CB_SlcTProg, CB_TlcTProg, CB_SlcTBers, CB_TlcTBers})
    b->OnClick = Handler(this, &TFM_RDTSetting::TProgOrTBersClick);
  GB_TestBlockCount = Named(new TGroupBox(this, g), "GB_TestBlockCount");
  GB_TestBlockCount->SetCaption(" Debug Option ");
  GB_TestBlockCount->SetBounds(10, 0, 290, 44);
  MakeLabel(this, GB_TestBlockCount, "", "Test Block Count", 8, 20);
  Edit_RDTTestBlockCount = Number(this, GB_TestBlockCount, "Edit_RDTTestBlockCount", "65535", 5, 106, 16);
  MakeLabel(this, GB_TestBlockCount, "", "(0:all blocks, others: 1~65535)", 170, 20);

  CB_RetryEnable = MakeCheck(this, g, "CB_RetryEnable", "RDT Retry Enable", 310, 0, 200);
  CB_RdtTestModeB4 = MakeCheck(this, g, "CB_RdtTestModeB4", "RDT Test Mode", 310, 0, 200);
  PL_SlcDelayMin = Row(this, g, "PL_SlcDelayMin", 290, 28);
  MakeLabel(this, PL_SlcDelayMin, "", "SLC Delay Min", 0, 6);
  EDT_SlcDelayMin = Number(this, PL_SlcDelayMin, "EDT_SlcDelayMin", "65535", 5, 100, 2);
  MakeLabel(this, PL_SlcDelayMin, "", "(0:disable, 1~65535 min)", 166, 6);
  PL_TlcDelayMin = Row(this, g, "PL_TlcDelayMin", 290, 28);
  MakeLabel(this, PL_TlcDelayMin, "", "TLC Delay Min", 0, 6);
  EDT_TlcDelayMin = Number(this, PL_TlcDelayMin, "EDT_TlcDelayMin", "65535", 5, 100, 2);
  MakeLabel(this, PL_TlcDelayMin, "", "(0:disable, 1~65535 min)", 166, 6);
  PL_ProgTimeOutRatio = Row(this, g, "PL_ProgTimeOutRatio", 290, 28);
  MakeLabel(this, PL_ProgTimeOutRatio, "", "Prog TimeOut Ratio", 0, 6);
  EDT_ProgTimeOutRatio = Number(this, PL_ProgTimeOutRatio, "EDT_ProgTimeOutRatio", "100", 5, 120, 2);
  MakeLabel(this, PL_ProgTimeOutRatio, "", "% (0~100)", 186, 6);
  PL_BserTimeOutRatio = Row(this, g, "PL_BserTimeOutRatio", 290, 28);
  MakeLabel(this, PL_BserTimeOutRatio, "", "BSER TimeOut Ratio", 0, 6);
  EDT_BserTimeOutRatio = Number(this, PL_BserTimeOutRatio, "EDT_BserTimeOutRatio", "100", 5, 120, 2);
  MakeLabel(this, PL_BserTimeOutRatio, "", "% (0~100)", 186, 6);

  BTN_CeChFailCntTh = MakeButton(this, g, "BTN_CeChFailCntTh", "CH/CE Fail CntTH", 520, 0, 120, 25);
  BTN_Save = MakeButton(this, g, "BTN_Save", "Save", 650, 0, 85, 25);
  BTN_Cancel = MakeButton(this, g, "BTN_Cancel", "Cancel", 745, 0, 85, 25);
  BTN_CeChFailCntTh->OnClick = Handler(this, &TFM_RDTSetting::BTN_CeChFailCntThClick);
  BTN_Save->OnClick = Handler(this, &TFM_RDTSetting::BTN_SaveClick);
  BTN_Save->SetDefault(true);
  BTN_Cancel->OnClick = Handler(this, &TFM_RDTSetting::BTN_CancelClick);
  BTN_Cancel->SetCancel(true);
  BuildLists();
  StackOptionalRows();
  OnShow = Handler(this, &TFM_RDTSetting::FormShow);
}

void TFM_RDTSetting::BuildLists() {
  ComboBox_RDTReferenceMode->Items()->Add("0. Ref Total Bad");
  ComboBox_RDTReferenceMode->Items()->Add("1. No Ref Mode");
  ComboBox_RDTReferenceMode->SetItemIndex(0);
  RebuildLoopLists(1, 1);
  // Item 0 is the "off" text and item i stands for the number i, so the item index is itself the
  // setting's value. The rows of kListKeys rely on this; inserting or leaving out an item would
  // shift the meaning of stored values.
  auto fill = [](TComboBox* c, const char* none, const char* format, int last, int initial) {
    c->Items()->Add(none);
    for (int i = 1; i <= last; ++i) c->Items()->Add(FormatText(format, i));
    c->SetItemIndex(initial);
  };
  fill(ComboBox_RDT_SLC_ECCTH, "Disable", "%d bits", 66, 1);
  fill(ComboBox_RDT_TLC_ECCTH, "Disable", "%d bits", 130, 1);
  fill(ComboBox_RDTTemperatureTH, "Don't Care", "%d 'C", 100, 0);
  for (TComboBox* c : {ComboBox_RDTTotalFailTH, ComboBox_RDTEraseFailTH, ComboBox_RDTProgramFailTH,
                       ComboBox_RDTReadFailTH})
    fill(c, "Don't Care", "%d Counts", 255, 0);
  // Pick-only lists: typed keys are dropped (the reference mode list takes them).
  for (TComboBox* c : {ComboBox_RDTSLCLoop, ComboBox_RDTTLCLoop, ComboBox_RDT_SLC_ECCTH, ComboBox_RDT_TLC_ECCTH,
                       ComboBox_RDTTemperatureTH, ComboBox_RDTTotalFailTH, ComboBox_RDTEraseFailTH,
                       ComboBox_RDTProgramFailTH, ComboBox_RDTReadFailTH}) {
    // Both events are needed: key down brings the arrow and other non-character keys, key press
    // the characters. Setting the key to 0 discards it, which leaves the mouse for picking.
    c->OnKeyDown = [](TObject*, uint16_t& key, TShiftState) { key = 0; };
    c->OnKeyPress = [](TObject*, char& key) { key = 0; };
  }
}

// Lays out the optional rows in two columns, each with its own running top. A hidden row takes no
// height, so the rows after it move up, and the group box and the form are then sized to the
// result. Starting again from kOptionalTop makes repeated calls harmless.
void TFM_RDTSetting::StackOptionalRows() {
  const SYSTEM_INI& s = SystemIni;
  int left = kOptionalTop, right = kOptionalTop;
  // y is a reference to the running top of one column and moves on only for a shown row. The
  // height given here is the step to the next row and includes the gap, such as 69 for a group box
  // 66 high.
  auto stack = [](TControl* c, bool shown, int x, int& y, int height) {
    c->SetVisible(shown);
    if (!shown) return;
    c->SetLeft(x);
    c->SetTop(y);
    y += height;
  };
  // "Enable WD BIST" keeps its own place and still takes its height.
  CheckBox_EnableWDBist->SetVisible(s.ShowWDBIST != 0);
  if (s.ShowWDBIST) left += 24;
  stack(PL_DisableThermal, s.ShowRDTDisableThermalThrottle != 0, 10, left, 28);
  stack(PL_BypassReadLoop, s.ShowRdtTestMode != 0, 10, left, 28);
  stack(GB_tProg, s.ShowTProg != 0, 10, left, 69);
  stack(GB_tBers, s.ShowTBers != 0, 10, left, 69);
  stack(GB_TestBlockCount, s.ShowRDTDebugSetting != 0, 10, left, 46);
  stack(CB_RetryEnable, s.ShowRdtRetryEnable != 0, 310, right, 24);
  stack(CB_RdtTestModeB4, s.ShowRdtTestModeB4 != 0, 310, right, 24);
  stack(PL_SlcDelayMin, s.ShowRdtNandDelayMin != 0, 310, right, 28);
  stack(PL_TlcDelayMin, s.ShowRdtNandDelayMin != 0, 310, right, 28);
  stack(PL_ProgTimeOutRatio, s.ShowProgTimeOutRatio != 0, 310, right, 28);
  stack(PL_BserTimeOutRatio, s.ShowBserTimeOutRatio != 0, 310, right, 28);
  // The buttons stand to the right, so they must clear the right column but may overlap the left
  // one in height. With no optional row both tops stay 172, giving max(150, 184) = 184. With only
  // the tProg and tBERS groups shown, left is 310 and the buttons go to 288, ending just below the
  // lower group.
  const int buttons = std::max(left - 22, right + 12);
  for (TButton* b : {BTN_CeChFailCntTh, BTN_Save, BTN_Cancel}) b->SetTop(buttons);
  // The bottom edge follows the buttons: 25 for their height and 7 as margin. The form's height
  // comes from the group box, so the order of these two lines matters.
  GB_TestOption->SetHeight(buttons + 32);
  SetClientHeight(GB_TestOption->Height() + 50);
  CB_EraseDisturbance->SetVisible(s.ShowRDTEraseDisturbance != 0);
  BTN_CeChFailCntTh->SetVisible(s.EnRDTCHCETH != 0);
}

// Turns a loop count into its item index in a list that holds "Disable" and then base + 1 to 127.
// With base 3, 5 gives index 2, because the items run "Disable", "4", "5". The result always fits
// the list RebuildLoopLists builds with the same base.
int TFM_RDTSetting::LoopItemIndex(int v, int base) {
  if (v < 1) v = 0;
  // A count outside the list becomes the lowest one allowed, not the nearest: with base 3, both 2
  // and 200 become 4 and select item 1. Zero is left alone, as it means "Disable".
  if ((v > 0 && v <= base) || v > kLoopMax) v = base + 1;
  return v != 0 && base != 0 ? v - base : v;
}

// Gives -1 with nothing selected, 0 for "Disable" and otherwise the number shown. The text is used
// because the same index means different counts under base 0 and base 3.
int TFM_RDTSetting::LoopListValue(const TComboBox* list) {
  if (list->ItemIndex() < 0) return -1;
  const std::string t = list->Text();
  return t == "Disable" ? 0 : int(LeadingNumber(t));
}

// Takes loop counts, not indexes, since an index loses its meaning when the base changes.
// SlcLoopBase and TlcLoopBase must be set before the call.
void TFM_RDTSetting::RebuildLoopLists(int slcValue, int tlcValue) {
  const std::pair<TComboBox*, std::pair<int, int>> lists[] = {{ComboBox_RDTSLCLoop, {SlcLoopBase, slcValue}},
                                                              {ComboBox_RDTTLCLoop, {TlcLoopBase, tlcValue}}};
  for (const auto& [list, bv] : lists) {
    TStrings* items = list->Items();
    // Emptying the list also drops its selection, so a caller that wants to keep the present count
    // has to read it beforehand.
    items->Clear();
    items->Add("Disable");
    for (int i = bv.first + 1; i <= kLoopMax; ++i) items->Add(FormatText("%d", i));
    list->SetItemIndex(LoopItemIndex(bv.second, bv.first));
  }
}

void TFM_RDTSetting::TProgOrTBersClick(TObject*) {
  // Read before the bases change and the lists are rebuilt. A list with nothing selected gives -1,
  // which is raised to 0 and so becomes "Disable".
  const int slc = std::max(LoopListValue(ComboBox_RDTSLCLoop), 0);
  const int tlc = std::max(LoopListValue(ComboBox_RDTTLCLoop), 0);
  // With either box ticked the list starts at 4 instead of 1. A count of 10 then stays 10 and
  // moves from index 10 to 7, while a count of 2 is raised to 4; unticking the box later leaves it
  // at 4.
  SlcLoopBase = CB_SlcTProg->Checked() || CB_SlcTBers->Checked() ? 3 : 0;
  TlcLoopBase = CB_TlcTProg->Checked() || CB_TlcTBers->Checked() ? 3 : 0;
  RebuildLoopLists(slc, tlc);
}

// Read can be chosen only together with Program: without Program it is unticked and greyed.
// Ticking Program again enables Read but does not restore its tick.
void TFM_RDTSetting::CheckBox_RDTProgramClick(TObject* sender) {
  if (!CheckBox_RDTProgram->Checked()) CheckBox_RDTRead->SetChecked(false);
  CheckBox_RDTRead->SetEnabled(CheckBox_RDTProgram->Checked());
  // Called directly because Read may just have been unticked, and the erase disturbance box
  // depends on it.
  EraseOrReadClick(sender);
}

// Erase disturbance needs both Erase and Read. When one is missing the box is unticked and greyed;
// when both are back it is enabled but stays unticked.
void TFM_RDTSetting::EraseOrReadClick(TObject*) {
  if (!SystemIni.ShowRDTEraseDisturbance) return;
  const bool both = CheckBox_RDTErase->Checked() && CheckBox_RDTRead->Checked();
  if (!both) CB_EraseDisturbance->SetChecked(false);
  CB_EraseDisturbance->SetEnabled(both);
}

void TFM_RDTSetting::FormShow(TObject*) {
  // CurrentConfigName is an optional hook; while it is not set, the name held in SystemIni is
  // used.
  const std::string name = CurrentConfigName ? CurrentConfigName() : SystemIni.IniName.str();
  // The path is kept for BTN_SaveClick, so saving goes to the file that was loaded even if the
  // current configuration name changes while the dialog is open.
  RdtSettingsPath = ConfigFilePath(name);
  StackOptionalRows();
  plat::IniFile ini(RdtSettingsPath);
  for (size_t i = 0; i < std::size(kListKeys); ++i) {
    const ListKey& k = kListKeys[i];
    // The raw value is remembered beside the selection, because a number without a matching item
    // cannot be recovered from the list when saving.
    listValuesRead_[i] = ini.ReadInteger(kSection, k.key, k.def);
    (this->*k.list)->SetItemIndex(listValuesRead_[i]);
  }
  listValuesRead_[kRadioValue] = ini.ReadInteger(kSection, "ReadWriteSeq", 0);
  RadioGroup_RDTReadWriteSeq->SetItemIndex(listValuesRead_[kRadioValue]);
  for (const BoolKey& k : kBoolKeys) {
    if (!On(k.gate)) continue;
    const bool v = ini.ReadBool(kSection, k.key, k.def != 0);
    (this->*k.box)->SetChecked(v);
    if (k.storedOnShowing) StoreField(k.field, v ? 1 : 0);
  }
  // Runs once the boxes hold the file's values, to bring them in line with each other. A file with
  // Program 0 and Read 1 ends with Read unticked and greyed, and Save then writes 0 for it.
  CheckBox_RDTProgramClick(this);
  for (const EditKey& k : kEditKeys) {
    if (!On(k.gate)) continue;
    int v = ini.ReadInteger(kSection, k.key, k.def);
    // The test is required, not just a shortcut: std::clamp is undefined when low is above high.
    // For the thermal throttle temperature, 10 in the file is shown as 25 and 120 as 90.
    if (k.low <= k.high) v = std::clamp(v, k.low, k.high);
    (this->*k.edit)->SetText(FormatText("%d", v));
    if (k.storedOnShowing) StoreField(k.field, v);
  }
  if (SystemIni.ShowRDTDebugSetting) {
    // The configuration keeps 7 characters of it.
    std::string t = ini.ReadString(kSection, "TestBlockCnt", "0");
    // One byte of the field is reserved for the terminator. A longer text is cut here, so the box
    // shows no more than the configuration can hold.
    if (t.size() > sizeof TestProcedure.TestBlockCnt - 1) t.resize(sizeof TestProcedure.TestBlockCnt - 1);
    Edit_RDTTestBlockCount->SetText(t);
  }
  // The bases follow from the boxes, so this has to come after the boxes are loaded and before the
  // lists are rebuilt. A stored SLCLoop of 2 with SLC tProg ticked therefore appears as 4.
  SlcLoopBase = CB_SlcTProg->Checked() || CB_SlcTBers->Checked() ? 3 : 0;
  TlcLoopBase = CB_TlcTProg->Checked() || CB_TlcTBers->Checked() ? 3 : 0;
  RebuildLoopLists(ini.ReadInteger(kSection, "SLCLoop", 0), ini.ReadInteger(kSection, "TLCLoop", 0));
  EraseOrReadClick(this);
  BTN_CeChFailCntTh->SetVisible(SystemIni.EnRDTCHCETH != 0);
  TFM_CeChFailCntTh& th = CeChFailCntThDialog();
  std::array<int32_t, kChCeThresholdCount> values{};
  // Copies the thresholds from TestProcedure, not from the file, into the threshold dialog's own
  // index order. In TestProcedure they are 32-bit values at ce * 4 + h within a kind: CE 2, CH 1
  // is element 9, 36 bytes into the group.
  for (int kind = 0; kind < 3; ++kind)
    for (int ce = 0; ce < 4; ++ce)
      for (int h = 0; h < 4; ++h)
        values[size_t(ChCeThresholdIndex(kind, ce, h))] = FieldValue(kThresholdFields[kind] + size_t(ce * 4 + h) * 4);
  th.SetThresholds(values);
  // Unlike the thresholds, the three sample numbers have no field in TestProcedure, so the file is
  // their only source.
  if (SystemIni.EnRDTCHCETH) {
    TEdit* samples[] = {th.EDT_SampleErase, th.EDT_SampleProgram, th.EDT_SampleRead};
    for (int kind = 0; kind < 3; ++kind)
      samples[kind]->SetText(FormatText(
          "%d", ini.ReadInteger(kSection, std::string("RDT") + kThresholdKinds[kind] + "FailCntThSample", 0)));
  }
}

void TFM_RDTSetting::BTN_SaveClick(TObject*) {
  const int slcLoop = LoopListValue(ComboBox_RDTSLCLoop), tlcLoop = LoopListValue(ComboBox_RDTTLCLoop);
  // Checked before anything is queued, so the dialog stays open with neither the file nor the
  // configuration touched.
  if (slcLoop < 0 || tlcLoop < 0) {
    ShowErrorBox("RDT SLC/TLC Test Loop is wrong, Please check it");
    return;
  }
  // Every value is collected first and the file written once: a failed write changes
  // neither the file nor the configuration in memory.
  std::vector<std::pair<size_t, int32_t>> fields;
  plat::IniFile ini(RdtSettingsPath);
  ini.BeginBatch();
  // Queues one ini value and notes where it belongs in TestProcedure. The field is not written
  // yet, because the commit may still fail. hasField is false for values that live only in the
  // file; their offset is ignored.
  auto put = [&](const std::string& key, int32_t v, size_t field, bool hasField) {
    ini.WriteInteger(kSection, key, v);
    if (hasField) fields.emplace_back(field, v);
  };
  for (size_t i = 0; i < std::size(kListKeys); ++i) {
    const int index = (this->*kListKeys[i].list)->ItemIndex();
    // With nothing selected the index is -1, so the number read from the file is written back
    // instead. An entry the list could not show thus survives a save.
    put(kListKeys[i].key, index < 0 ? listValuesRead_[i] : index, kListKeys[i].field, true);
  }
  // The loops are stored as counts, with 0 for "Disable", so the file does not depend on the base
  // in force when it was saved.
  put("SLCLoop", slcLoop, TP(SLCLoop), true);
  put("TLCLoop", tlcLoop, TP(TLCLoop), true);
  const int seq = RadioGroup_RDTReadWriteSeq->ItemIndex();
  put("ReadWriteSeq", seq < 0 ? listValuesRead_[kRadioValue] : seq, TP(ReadWriteSeq), true);
  // Hidden options are left out here too; queuing them would overwrite the file with the state of
  // controls the user cannot see.
  for (const BoolKey& k : kBoolKeys)
    if (On(k.gate)) put(k.key, (this->*k.box)->Checked() ? 1 : 0, k.field, true);
  for (const EditKey& k : kEditKeys)
    if (On(k.gate)) put(k.key, EditNumber(this->*k.edit), k.field, true);
  // Declared outside the block because the text is needed again after the commit, when it goes
  // into TestProcedure.
  std::string blockCount;
  if (SystemIni.ShowRDTDebugSetting) {
    // The text passes through a number, so the file and the configuration get plain digits
    // whatever stands in the box.
    blockCount = FormatText("%d", EditNumber(Edit_RDTTestBlockCount));
    ini.WriteString(kSection, "TestBlockCnt", blockCount);
  }
  if (SystemIni.EnRDTCHCETH) {
    const TFM_CeChFailCntTh& th = CeChFailCntThDialog();
    const TEdit* samples[] = {th.EDT_SampleErase, th.EDT_SampleProgram, th.EDT_SampleRead};
    for (int kind = 0; kind < 3; ++kind) {
      put(std::string("RDT") + kThresholdKinds[kind] + "FailCntThSample", EditNumber(samples[kind]), 0, false);
      // The values come from the threshold dialog's array, not from its edit boxes. For Erase, CE
      // 1 and CH 2 the key is RDTEraseFailCntThCE1CH2 and the field lies (1 * 4 + 2) * 4 = 24
      // bytes into the group.
      for (int ce = 0; ce < 4; ++ce)
        for (int h = 0; h < 4; ++h)
          put(FormatText("RDT%sFailCntThCE%dCH%d", kThresholdKinds[kind], ce, h),
              th.ChCeThresholdValues[size_t(ChCeThresholdIndex(kind, ce, h))],
              kThresholdFields[kind] + size_t(ce * 4 + h) * 4, true);
    }
  }
  // The empty path is tested first, so no commit is tried without a file. On failure no modal
  // result is set, so the dialog stays open with the entries and Save can be pressed again.
  if (RdtSettingsPath.empty() || !ini.CommitBatch()) {
    ShowErrorBox(FormatText("Unable to write to %s", RdtSettingsPath.c_str()).c_str());
    return;
  }
  // Reached only after the commit succeeded, which keeps TestProcedure in step with the file.
  for (const auto& [field, v] : fields) StoreField(field, v);
  if (SystemIni.ShowRDTDebugSetting) {
    // Clearing the whole field removes the rest of a longer earlier text, and copying at most size
    // - 1 bytes leaves a zero at the end: "12" after "65535" must not read as "12535".
    std::memset(TestProcedure.TestBlockCnt, 0, sizeof TestProcedure.TestBlockCnt);
    std::memcpy(TestProcedure.TestBlockCnt, blockCount.data(),
                std::min(blockCount.size(), sizeof TestProcedure.TestBlockCnt - 1));
  }
  SetModalResult(mrOk);
}

// Nothing queued exists at this point, since BTN_SaveClick builds its batch itself; closing is
// enough to drop the entries.
void TFM_RDTSetting::BTN_CancelClick(TObject*) { SetModalResult(mrCancel); }

// Opens on top of this dialog. The thresholds it holds are written to the file and to
// TestProcedure by this dialog's Save.
void TFM_RDTSetting::BTN_CeChFailCntThClick(TObject*) { CeChFailCntThDialog().ShowModal(); }

// Creates the dialog ahead of its first use. The null check is shared with RdtSettingDialog, so
// whichever is called first creates the one instance and the other reuses it.
void CreateRdtSettingDialog(TApplication& app) {
  if (!FM_RDTSetting) FM_RDTSetting = new TFM_RDTSetting(&app);
}

// Creates the dialog on demand, so callers get a valid reference even if CreateRdtSettingDialog
// has not run. Application must exist by then, as it becomes the owner.
TFM_RDTSetting& RdtSettingDialog() {
  if (!FM_RDTSetting) FM_RDTSetting = new TFM_RDTSetting(Application);
  return *FM_RDTSetting;
}
