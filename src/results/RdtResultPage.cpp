/*
 * Shows a drive's RDT report on a tab, sorts its bad blocks and saves the page as text. A report
 * comes either from the host's stored slot or as a direct buffer, by
 * SystemIni.ReadRDTThenPowerOff, and must pass the signature and finished checks before the fields
 * are filled. Sorting works on a copy of that report, redraws the memo and grid and saves the text
 * again. Saving reads the controls and not the report, so the page must be filled first. Some
 * steps handle window messages midway, so other handlers can run inside them.
 */
#include "results/RdtResultPage.h"

#include <algorithm>
#include <cstring>

#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "firmware/RdtReport.h"
#include "fixture/PortMap.h"
#include "fixture/Slotwatch.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/ui/ControlFactory.h"
#include "pretestlib/Qualbox.h"
#include "results/DieBadInfoForm.h"
#include "results/PortLabelSerial.h"
#include "worker/PortRecord.h"

// Set from the double-clicked grid cell's hint just before DieBadInfoDialog is shown.
std::string DieBadInfoText;

namespace {

const std::string kDashes103(103, '-');
const std::string kDashes112(112, '-');
constexpr size_t kEntryMovedBytes = 16;  // only the first 16 bytes of an entry carry data

// The position in this list selects the key: EntryKey gets the index minus 1, so "Sort by Page" at
// index 6 is key 5. A new entry or another order must be matched in EntryKey.
const char* const kSortEntries[] = {"No Sorting",     "Sort by Fail Type", "Sort by Bad Seq", "Sort by Loop",
                                    "Sort by Mode",   "Sort by Block",     "Sort by Page",    "Sort by Max ECC",
                                    "Sort by CH",     "Sort by CE",        "Sort by Lun",     "Sort by Plane",
                                    "Sort by Temp",   "Sort by TimeOut"};

// The page's own wording of the error bits, in the order of the report's table.
struct ReasonText {
  uint16_t mask;
  const char* text;
};
// The order here is the order of the reasons in the result text: 0x0030 gives "Total Fail Count
// Over TH,Erase Fail Count Over TH". A bit without a row shows only in the hex error code.
constexpr ReasonText kPageReasons[] = {{0x0002, "Flash TimeOut"},
                                       {0x8000, "VDT Error"},
                                       {0x0010, "Total Fail Count Over TH"},
                                       {0x0020, "Erase Fail Count Over TH"},
                                       {0x0040, "Program Fail Count Over TH"},
                                       {0x0080, "Read Fail Count Over TH"},
                                       {0x4000, "Temperature Over TH"}};

const RdtReport& R(const void* report) { return *AsRdtReport(report); }

// Copies the two bytes as they lie, with no byte swap: on a little-endian machine the bytes 34 12
// read as 0x1234.
int U16(const uint16_t& field) {
  uint16_t v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}

std::string CountsOrDontCare(int v) { return v == 0 ? std::string("Don't Care") : FormatText("%d Counts", v); }
// With bits 0x05, bits 0 and 2 give "Enable" and bit 1 gives "Disable".
const char* EnableText(uint8_t bits, int bit) { return (bits >> bit) & 1 ? "Enable" : "Disable"; }

// The memo's lines, collected and shown at once (the memo redraws on every change). A text
// with CR LF inside shows as several lines; its closing line end adds none.
class MemoText {
 public:
  void Add(const std::string& text) {
    text_ += text;
    // The size test comes first because size() - 2 would wrap around for a text of fewer than two
    // characters.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text_ += "\r\n";
  }
  void ShowIn(TMemo* memo) const { memo->Lines()->SetText(text_); }

 private:
  std::string text_;
};

TEdit* MakeField(TComponent* o, TWinControl* p, const char* name, const char* label, int top) {
  MakeLabel(o, p, "", label, 10, top + 3);
  auto* e = Named(new TEdit(o, p), name);
  e->SetBounds(130, top, 300, 21);
  e->SetReadOnly(true);
  return e;
}

// The sort key of an entry (unsigned); key numbers as the sort list minus 1.
int EntryKey(const RdtBadBlockEntry& e, int keyNumber) {
  switch (keyNumber) {
    case 0: return e.FailType;
    case 2: return e.Loop;
    case 3: return e.CellMode;
    case 4: return U16(e.Block);
    case 5: return U16(e.Page);
    case 6: return e.MaxEcc;
    // The high four bits are the channel and the low four the CE: 0x21 is CH2, CE1. LunPlane is
    // split the same way into LUN and plane.
    case 7: return e.ChCe >> 4;
    case 8: return e.ChCe & 0x0F;
    case 9: return e.LunPlane >> 4;
    case 10: return e.LunPlane & 0x0F;
    case 11: return e.Temperature;
    case 12: return e.TimeOut;
    default: return 0;  // "Sort by Bad Seq" and unknown keys keep the order
  }
}

}  // namespace

// Builds the controls in code and binds their events. The handlers capture this, so the page
// object must stay in place while the controls live. The grid cells must exist before
// ResolveRDTGridEdits looks them up by name at the end.
TRdtResultPage::TRdtResultPage(TComponent* owner, TTabSheet* sheet, RdtPageHost host)
    : owner_(owner), sheet_(sheet), host_(std::move(host)) {
  TComponent* o = owner;
  TWinControl* p = sheet;
  ComboBox_RDTDiskIndex = Named(new TComboBox(o, p), "ComboBox_RDTDiskIndex");
  ComboBox_RDTDiskIndex->SetStyle(csDropDownList);
  ComboBox_RDTDiskIndex->SetBounds(10, 10, 120, 21);
  ComboBox_RDTDiskIndex->OnChange = [this](TObject* s) { ComboBox_RDTDiskIndexChange(s); };
  ComboBox_RDTDiskIndex->OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) {
    ComboBox_RDTDiskIndexKeyDown(s, k, sh);
  };
  CMB_RdtSortType = Named(new TComboBox(o, p), "CMB_RdtSortType");
  CMB_RdtSortType->SetStyle(csDropDownList);
  CMB_RdtSortType->SetBounds(246, 10, 140, 21);
  CMB_RdtSortType->SetDropDownCount(14);
  for (const char* e : kSortEntries) CMB_RdtSortType->Items()->Add(e);
  CMB_RdtSortType->SetItemIndex(0);
  CMB_RdtSortType->OnChange = [this](TObject* s) { CMB_RdtSortTypeChange(s); };
  Label_RDTListViewSorting = MakeLabel(o, p, "Label_RDTListViewSorting", "Sorting..", 800, 14);
  Label_RDTListViewSorting->Font()->SetColor(clRed);
  Label_RDTListViewSorting->SetVisible(false);

  Edit_RDTResult = MakeField(o, p, "Edit_RDTResult", "RDT Result", 70);
  Edit_RDTResult->SetWidth(450);
  Edit_RDTErrorCode = MakeField(o, p, "Edit_RDTErrorCode", "Error Code", 96);
  Edit_RDTTotalFailCount = MakeField(o, p, "Edit_RDTTotalFailCount", "Total Fail Count", 122);
  Edit_RDTEraseFailCount = MakeField(o, p, "Edit_RDTEraseFailCount", "Erase Fail Count", 148);
  Edit_RDTProgramFailCount = MakeField(o, p, "Edit_RDTProgramFailCount", "Program Fail Count", 174);
  Edit_RDTReadFailCount = MakeField(o, p, "Edit_RDTReadFailCount", "Read Fail Count", 200);
  Edit_RDTRunTime = MakeField(o, p, "Edit_RDTRunTime", "Run Time(H:M:S)", 226);
  Edit_RDTFWVer = MakeField(o, p, "Edit_RDTFWVer", "FW Version", 252);
  Edit_RDTMaxTemperature = MakeField(o, p, "Edit_RDTMaxTemperature", "Max Temperature", 278);
  for (TEdit* e : {Edit_RDTErrorCode, Edit_RDTTotalFailCount, Edit_RDTEraseFailCount, Edit_RDTProgramFailCount,
                   Edit_RDTReadFailCount, Edit_RDTRunTime, Edit_RDTFWVer, Edit_RDTMaxTemperature})
    e->SetWidth(140);
  // The shown report's fail count, which the sort takes; not for the operator.
  Edit1 = Named(new TEdit(o, p), "Edit1");
  // The starting 0 makes CMB_RdtSortTypeChange stop before sorting while no report has been shown.
  Edit1->SetText("0");
  Edit1->SetVisible(false);

  ListView_RDTSetting = Named(new TListView(o, p), "ListView_RDTSetting");
  ListView_RDTSetting->SetBounds(10, 310, 290, 300);
  ListView_RDTSetting->SetViewStyle(vsReport);
  ListView_RDTSetting->SetReadOnly(true);
  ListView_RDTSetting->SetGridLines(true);
  TListColumn* c = ListView_RDTSetting->Columns()->Add();
  c->SetCaption("RDT Setting");
  c->SetWidth(130);
  c = ListView_RDTSetting->Columns()->Add();
  c->SetCaption("Value");
  c->SetWidth(150);

  // The CH/CE grid: columns by channel, rows by CE.
  auto* grid = Named(new TGroupBox(o, p), "GroupBox_RDTBadCount");
  grid->SetCaption(" Bad Block Count ");
  grid->SetBounds(310, 310, 290, 160);
  for (int h = 0; h < 4; ++h) MakeLabel(o, grid, "", FormatText("CH%d", h).c_str(), 70 + h * 52, 20);
  for (int ce = 0; ce < 4; ++ce) {
    MakeLabel(o, grid, "", FormatText("CE%d", ce).c_str(), 14, 44 + ce * 27);
    for (int h = 0; h < 4; ++h) {
      // ResolveRDTGridEdits finds the cells by this same name pattern, channel first and then CE,
      // so both places must change together.
      auto* e = Named(new TEdit(o, grid), FormatText("Edit_RDTCH%dCE%dBadCount", h, ce).c_str());
      e->SetBounds(60 + h * 52, 40 + ce * 27, 48, 21);
      e->SetReadOnly(true);
      e->SetShowHint(true);
      // All sixteen cells share this handler; the sender tells it which cell was clicked.
      e->OnDblClick = [this](TObject* s) { Edit_RDTCH0CE0BadCountDblClick(s); };
    }
  }

  MM_RdtBadInfo = Named(new TMemo(o, p), "MM_RdtBadInfo");
  MM_RdtBadInfo->SetBounds(610, 70, 560, 540);
  MM_RdtBadInfo->SetReadOnly(true);
  MM_RdtBadInfo->SetWordWrap(false);
  MM_RdtBadInfo->SetScrollBars(ssBoth);
  MM_RdtBadInfo->Font()->SetName("Consolas");  // the tables line up in a fixed-pitch face
  ResolveRDTGridEdits();
}

// Handles the waiting window messages so that the page repaints in the middle of a task. Other
// event handlers can run inside this call, so callers must leave the page in a usable state before
// it.
void TRdtResultPage::Pump() const {
  if (Application) Application->ProcessMessages();
}

// ---- Filling and clearing ------------------------------------------------------------

void TRdtResultPage::RefreshRDTPage() {
  ClearRDTPage();
  RDTPortListInit();
  ResolveRDTGridEdits();
  // The focus moves only while the host reports the page as active, and CanFocus is asked first
  // because focusing a hidden or disabled control raises an exception.
  if (host_.pageActive && host_.pageActive() && ComboBox_RDTDiskIndex->CanFocus()) ComboBox_RDTDiskIndex->SetFocus();
}

void TRdtResultPage::RDTPortListInit() {
  ComboBox_RDTDiskIndex->Items()->Clear();
  const bool twelve = FixtureKind(0) == 12;
  for (int i = 0; i < kPortCount; ++i)
    if (PortSlotTable[i].device) ComboBox_RDTDiskIndex->Items()->Add(FormatText("Port %d", twelve ? i + 1 : i));
  // An empty list gets index -1, which SelectedPort passes on as "no port".
  ComboBox_RDTDiskIndex->SetItemIndex(ComboBox_RDTDiskIndex->Items()->Count() > 0 ? 0 : -1);
}

// Fills the table channel first: CH2, CE1 is element 2 * 4 + 1 = 9. A name that is not found, or
// is not a TEdit, leaves a null pointer, which the users of the table test for.
void TRdtResultPage::ResolveRDTGridEdits() {
  for (int h = 0; h < 4; ++h)
    for (int ce = 0; ce < 4; ++ce)
      RdtGridEdit[size_t(h * 4 + ce)] =
          dynamic_cast<TEdit*>(owner_->FindComponent(FormatText("Edit_RDTCH%dCE%dBadCount", h, ce)));
}

void TRdtResultPage::ClearRDTPage() {
  SetResult("", clGreen);
  for (TEdit* e : {Edit_RDTErrorCode, Edit_RDTTotalFailCount, Edit_RDTEraseFailCount, Edit_RDTProgramFailCount,
                   Edit_RDTReadFailCount, Edit_RDTRunTime, Edit_RDTFWVer, Edit_RDTMaxTemperature})
    e->SetText("");
  ListView_RDTSetting->Items()->Clear();
  MM_RdtBadInfo->Lines()->Clear();
  for (TEdit* e : RdtGridEdit)
    if (e) e->SetText("");
  // Lets the emptied page be painted before new values are filled in.
  Pump();
}

void TRdtResultPage::SetResult(const std::string& text, TColor colour) {
  Edit_RDTResult->Font()->SetColor(colour);
  Edit_RDTResult->SetText(text);
}

void TRdtResultPage::ShowReadFailure(const std::string& text) { SetResult(text, clRed); }

// Rebuilds the whole list on each call, between BeginUpdate and EndUpdate so that it does not
// redraw for each row. The order of the rows is also their order in the saved text.
void TRdtResultPage::ShowRdtSettingsList(const void* report) {
  const RdtReport& r = R(report);
  TListItems* items = ListView_RDTSetting->Items();
  items->BeginUpdate();
  items->Clear();
  auto row = [items](const char* caption, const std::string& value) {
    TListItem* it = items->Add();
    it->SetCaption(caption);
    it->SubItems()->Add(value);
  };
  // A mode other than 0 or 1 leaves the value blank.
  row("Ref Mode", r.RefMode == 0 ? "Ref Total Bad" : r.RefMode == 1 ? "No Ref Mode" : "");
  row("SLC Loop", FormatText("%d", r.SlcLoop));
  row("SLC ECC TH", FormatText("%d bits", r.SlcEccThreshold));
  row("TLC Loop", FormatText("%d", r.TlcLoop));
  row("TLC ECC TH", FormatText("%d bits", r.TlcEccThreshold));
  row("Erase Mode", EnableText(r.TestModeBits, 0));
  row("Program Mode", EnableText(r.TestModeBits, 1));
  row("Read Mode", EnableText(r.TestModeBits, 2));
  // Bit 7 selects the wording: TestModeBits 0x87 shows all three modes as "Enable" and the test
  // mode as "Write All Block Then Read".
  row("Test Mode", (r.TestModeBits & 0x80) ? "Write All Block Then Read" : "One Block Write/Read");
  row("Temperature TH",
      r.TemperatureThreshold == 0 ? std::string("Don't Care") : FormatText("%d'C", r.TemperatureThreshold));
  row("Total Fail TH", CountsOrDontCare(U16(r.TotalFailThreshold)));
  row("Erase Fail TH", CountsOrDontCare(U16(r.EraseFailThreshold)));
  row("Program Fail TH", CountsOrDontCare(U16(r.ProgramFailThreshold)));
  row("Read Fail TH", CountsOrDontCare(U16(r.ReadFailThreshold)));
  items->EndUpdate();
}

// The verdict depends on ErrorBits alone; the fail counts are shown but not compared with the
// thresholds here. A set bit without a text still fails: 0x0001 shows just "RDT Fail:".
void TRdtResultPage::ShowRdtResultFields(const void* report) {
  const RdtReport& r = R(report);
  const int bits = U16(r.ErrorBits);
  Edit_RDTErrorCode->SetText(FormatText("0x%04X", bits));
  if (bits != 0) {
    std::string text = "RDT Fail:";
    bool first = true;
    for (const ReasonText& reason : kPageReasons) {
      if (!(bits & reason.mask)) continue;
      if (!first) text += ",";
      text += reason.text;
      first = false;
    }
    SetResult(text, clRed);
  } else {
    SetResult("RDT Pass", clGreen);
  }
  Edit_RDTTotalFailCount->SetText(FormatText("%d", U16(r.TotalFailCount)));
  Edit_RDTProgramFailCount->SetText(FormatText("%d", U16(r.ProgramFailCount)));
  Edit_RDTEraseFailCount->SetText(FormatText("%d", U16(r.EraseFailCount)));
  Edit_RDTReadFailCount->SetText(FormatText("%d", U16(r.ReadFailCount)));
  // Hours are stored apart from the seconds within the hour: 30 hours and 125 seconds show as
  // "30:02:05".
  const int seconds = U16(r.RunSecondsInHour);
  Edit_RDTRunTime->SetText(FormatText("%d:%02d:%02d", U16(r.RunHours), seconds / 60, seconds % 60));
  Edit_RDTMaxTemperature->SetText(FormatText("%2d'C", r.MaxTemperature));
  Pump();
}

// Builds the memo in order (flash ids, tProg tables, ECC by die, bad blocks) and counts the bad
// blocks by kind, LUN, CE and channel on the way; the grid is then filled from these counts. With
// EnRDTCHCETH on, the buffer must hold 48 threshold bytes directly after the report.
void TRdtResultPage::ShowRdtBadInfo(const uint8_t* buffer, int port) {
  const RdtReport& r = R(buffer);
  // The drive's channel and CE masks; full when they cannot be read, or while the workers of
  // a run hold the drives.
  uint8_t channelMask = 0x0F, ceMask = 0x0F;
  const bool busy = host_.runInProgress && host_.runInProgress();
  // A port outside the table or a run in progress gives a null device, so the drive is not
  // accessed and the full masks stay.
  QN4817LV* dev = port >= 0 && port < kPortCount && !busy ? PortSlotTable[port].device : nullptr;
  if (dev) {
    uint8_t info[2048] = {};
    // The result 0 means success; after any other result the masks stay at 0x0F and all sixteen
    // cells count as fitted.
    if (dev->ReadDriveInfo(info, sizeof info) == 0) channelMask = info[16], ceMask = info[17];
  }

  MemoText memo;
  // The ids come from the port's record and not from the report, so the port must be a valid index
  // even when the buffer is complete.
  if (QualboxProc.ZyrDataInVendorCmdReadFlashUniqueId && SystemIni.EnableReadFlashUidInRDT && port >= 0 &&
      port < kPortCount) {
    memo.Add(kDashes103);
    memo.Add("<<<   Flash Unique ID   >>>");
    const uint8_t* ids = PortRecords[port].FlashUniqueIds;
    for (int ce = 0; ce < 4; ++ce)
      for (int h = 0; h < 4; ++h) {
        std::string line = FormatText("CH%d,CE%d:", h, ce);
        // The ids lie in slots of 32 bytes, ordered by CE and then channel: CE1, CH2 starts at (1
        // * 4 + 2) * 32 = 192. The first 16 bytes of a slot are shown.
        const uint8_t* id = ids + (ce * 4 + h) * 32;
        for (int b = 0; b < 16; ++b) line += FormatText(b ? " %02X" : "%02X", id[b]);
        memo.Add(line);
      }
  }
  if (SystemIni.EnableReadTProgInRDT) {
    // The values are indexed by channel, CE and LUN. Taking the array by reference keeps its
    // dimensions in the type, so a table of another shape does not compile.
    auto table = [&memo](const char* title, const uint16_t (&v)[4][4][2]) {
      memo.Add(kDashes103);
      memo.Add(title);
      memo.Add("         CE0        CE1        CE2        CE3");
      memo.Add("      LUN0 LUN1  LUN0 LUN1  LUN0 LUN1  LUN0 LUN1");
      for (int h = 0; h < 4; ++h)
        memo.Add(FormatText("  CH%d %4d %4d  %4d %4d  %4d %4d  %4d %4d ", h, U16(v[h][0][0]),
                                          U16(v[h][0][1]), U16(v[h][1][0]), U16(v[h][1][1]), U16(v[h][2][0]),
                                          U16(v[h][2][1]), U16(v[h][3][0]), U16(v[h][3][1])));
    };
    table("<<< SLC RDT TProg Info >>>", r.SlcTProgByLun);
    table("<<< TLC RDT TProg Info >>>", r.TlcTProgByLun);
  }
  memo.Add(kDashes103);
  memo.Add("<<<   RDT Max ECC by Die   >>>");
  for (const std::string& line : RdtMaxEccByDieLines(buffer)) memo.Add(line);
  memo.Add(kDashes103);

  // CMB_RdtSortTypeChange reads this number back. It is the drive's total, whereas the loop below
  // goes by RdtBadEntryCount, so the two can differ.
  Edit1->SetText(FormatText("%d", U16(r.TotalFailCount)));
  const int entries = RdtBadEntryCount(buffer);
  int kindCount[4] = {};
  int counts[4][4][4][4] = {};  // [kind][LUN][CE][CH]
  std::string text;
  for (int i = 0; i < entries; ++i) {
    if (i == 0) text = "<<<   Bad Block Information   >>>\r\n";
    // The heading is repeated before entries 1, 21, 41 and so on; from the second heading on, the
    // finished block goes to the memo first.
    if (i % 20 == 0) {
      if (i != 0) {
        // The two blanks follow the last entry's line end, so the memo gets a separating line
        // between two blocks.
        text += "  ";
        memo.Add(text);
        text.clear();
      }
      text += std::string(kRdtBadInfoHeading) + "\r\n" + kDashes112 + "\r\n";
    }
    const RdtBadBlockEntry& e = r.BadBlockEntries[i];
    // Fail types 0 to 2 have their own counters; all higher values share kind 3.
    const int kind = e.FailType < 3 ? e.FailType : 3;
    // A line carries two numbers, the position in the list and the running number within its kind:
    // the types 0, 1, 0 are numbered 1, 1, 2 within their kinds.
    text += RdtBadEntryLineStart(e, i + 1, ++kindCount[kind]) + FormatText("  %.3s\r\n", e.TimeOut ? "Yes" : "No");
    const int lun = e.LunPlane >> 4, ce = e.ChCe & 0x0F, h = e.ChCe >> 4;
    // Four-bit fields can reach 15 but the table has four places each way. An entry outside it
    // keeps its memo line and is left out of the grid.
    if (lun < 4 && ce < 4 && h < 4) ++counts[kind][lun][ce][h];
  }
  if (!text.empty()) memo.Add(text);
  memo.ShowIn(MM_RdtBadInfo);

  // A null pointer selects plain counts in the grid; otherwise the cells show PASS or FAIL against
  // the limits.
  const uint8_t* th = SystemIni.EnRDTCHCETH ? buffer + kRdtReportBytes : nullptr;
  for (int h = 0; h < 4; ++h)
    for (int ce = 0; ce < 4; ++ce) {
      TEdit* cell = RdtGridEdit[size_t(h * 4 + ce)];
      if (!cell) continue;
      // A cell needs both its channel bit and its CE bit: with channel mask 0x03, CH2 and CH3 show
      // "----". The double-click handler compares with this exact text.
      if (!(channelMask & (1u << h)) || !(ceMask & (1u << ce))) {
        cell->Font()->SetColor(clWindowText);
        cell->SetText("----");
        continue;
      }
      int sum[4] = {};
      for (int k = 0; k < 4; ++k)
        for (int lun = 0; lun < 4; ++lun) sum[k] += counts[k][lun][ce][h];
      if (!th) {
        cell->Font()->SetColor(clWindowText);
        cell->SetText(FormatText("%3d", sum[0] + sum[1] + sum[2] + sum[3]));
        continue;
      }
      // The limits are three runs of 16 bytes for kinds 0, 1 and 2, ordered by CE and then
      // channel, unlike RdtGridEdit. CE1, CH2 uses bytes 6, 22 and 38.
      const int te = th[ce * 4 + h], tp = th[16 + ce * 4 + h], tr = th[32 + ce * 4 + h];
      // A count equal to its limit still passes: with limit 3, three bad blocks pass and four
      // fail. Kind 3 has no limit and does not affect the verdict.
      const bool fail = sum[0] > te || sum[1] > tp || sum[2] > tr;
      cell->Font()->SetColor(fail ? clRed : clGreen);
      cell->SetText(fail ? "FAIL" : "PASS");
      // The hint holds the three limits and then the three counts of each die; a double click
      // hands it to the die dialog through DieBadInfoText.
      std::string hint = FormatText("CE%d:CH%d:Cnt:%03d,%03d,%03d", ce, h, te, tp, tr);
      for (int lun = 0; lun < 4; ++lun)
        hint += FormatText(",die%d:%04d,%04d,%04d", lun, counts[0][lun][ce][h], counts[1][lun][ce][h],
                           counts[2][lun][ce][h]);
      cell->SetHint(hint);
    }
  Pump();
}

std::string TRdtResultPage::RdtReportFailText(uint8_t code) {
  static const char* const kTexts[] = {"Seed Table Error",
                                       "Cannot Find RDT Block",
                                       "Read RDT Result Vendor Command Fail",
                                       "Read Ram Fail in Step1",
                                       "Read Ram Fail in Step2",
                                       "Read Ram Fail in Step3",
                                       "Read Ram Fail in Step4"};
  // Codes 1 to 7 pick a text; 0 and anything above 7 show the number, such as "(0x1F) : Unknown
  // Fail" for 0x1F.
  if (code >= 1 && code <= 7) return kTexts[code - 1];
  return FormatText("(0x%.2X) : Unknown Fail", code);
}

void TRdtResultPage::CheckRDTReportFailText(uint8_t code) { SetResult(RdtReportFailText(code), clRed); }

// Joins the report and its thresholds in one buffer, the layout ShowRdtBadInfo reads. The read
// status is judged before the content, so a failed read shows its own reason and not a missing
// signature. Each failure leaves the rest of the page cleared.
void TRdtResultPage::ShowStoredRDTResult(const uint8_t* report, const uint8_t* thresholds,
                                         const RdtPortStatus& status, int port) {
  ClearRDTPage();
  std::vector<uint8_t> buffer(kRdtShownBufferBytes, 0);
  if (report) std::memcpy(buffer.data(), report, kRdtReportBytes);
  // Without thresholds the limits stay 0, so a single bad block of kind 0, 1 or 2 turns its cell
  // to FAIL.
  if (SystemIni.EnRDTCHCETH && thresholds) std::memcpy(buffer.data() + kRdtReportBytes, thresholds, kRdtThresholdBytes);
  if (status.StatusCode == 32) {
    CheckRDTReportFailText(status.DetailCode);
    return;
  }
  if (status.StatusCode != 0) {
    // strnlen stops at the end of the array, so a text that fills it without a closing zero is
    // still read within bounds.
    ShowReadFailure(std::string(status.FailureText, strnlen(status.FailureText, sizeof status.FailureText)));
    return;
  }
  if (!CheckRDTSignature(buffer.data())) {
    ShowReadFailure("RDT Result no exist(No RDT Signature)");
    return;
  }
  if (!IsRDTFinished(buffer.data())) {
    ShowReadFailure("RDT is not Finish");
    return;
  }
  Edit_RDTFWVer->SetText(
      std::string(status.FirmwareVersion, strnlen(status.FirmwareVersion, sizeof status.FirmwareVersion)));
  ShowRdtSettingsList(buffer.data());
  ShowRdtResultFields(buffer.data());
  ShowRdtBadInfo(buffer.data(), port);
}

// Keeps a copy of the buffer and its port for later sorting, even when the checks below fail. The
// buffer must hold kRdtShownBufferBytes bytes. The page is not cleared here, so older values stay
// unless the caller clears them first.
void TRdtResultPage::ShowDirectRDTResult(const uint8_t* buffer, int port) {
  directReport_.assign(buffer, buffer + kRdtShownBufferBytes);
  directPort_ = port;
  if (!CheckRDTSignature(buffer)) {
    ShowReadFailure("RDT Result no exist(No RDT Signature)");
    return;
  }
  if (!IsRDTFinished(buffer)) {
    ShowReadFailure("RDT is not Finish");
    return;
  }
  ShowRdtSettingsList(buffer);
  ShowRdtResultFields(buffer);
  // With EnRDTCHCETH on, this call leaves the memo, the grid and the count in Edit1 as they are.
  if (!SystemIni.EnRDTCHCETH) ShowRdtBadInfo(buffer, port);
}

// ---- Port list -----------------------------------------------------------------------

int TRdtResultPage::SelectedPort() const {
  if (ComboBox_RDTDiskIndex->ItemIndex() < 0) return -1;
  return PortIndexFromText(ComboBox_RDTDiskIndex->Text(), FixtureKind(0));
}

// With ReadRDTThenPowerOff on, the report comes from the host's stored slot; otherwise the host's
// show-result action is started. A host without the needed callback is tolerated: an empty slot is
// used, or nothing happens.
void TRdtResultPage::ComboBox_RDTDiskIndexChange(TObject*) {
  if (SystemIni.ReadRDTThenPowerOff) {
    const int port = SelectedPort();
    if (port < 0 || port >= kPortCount) return;
    const RdtStoredSlot slot = host_.storedSlot ? host_.storedSlot(port) : RdtStoredSlot{};
    static const RdtPortStatus kNoStatus{};
    ShowStoredRDTResult(slot.report, slot.thresholds, slot.status ? *slot.status : kNoStatus, port);
  } else if (host_.pressShowResult) {
    host_.pressShowResult();
  }
}

void TRdtResultPage::ComboBox_RDTDiskIndexKeyDown(TObject* sender, uint16_t& key, TShiftState) {
  if (key == VK_RETURN) {
    if (SystemIni.ShowOneButtonShowRDTResult || SystemIni.VornixMPMode) {
      if (host_.pressOneButton) host_.pressOneButton();
    } else if (host_.pressShowResult) {
      host_.pressShowResult();
    }
  } else if (key == VK_DOWN) {
    ComboBox_RDTDiskIndexChange(sender);
  }
}

// ---- Sort ----------------------------------------------------------------------------

int TRdtResultPage::CompareSwapRDTBadBlocks(uint8_t* report, int a, int b, int keyNumber) {
  auto* entries = reinterpret_cast<RdtBadBlockEntry*>(report + offsetof(RdtReport, BadBlockEntries));
  // Equal keys are not swapped, so entries with the same key keep the order they had in the
  // report.
  if (EntryKey(entries[a], keyNumber) <= EntryKey(entries[b], keyNumber)) return 0;
  uint8_t t[kEntryMovedBytes];
  std::memcpy(t, &entries[a], kEntryMovedBytes);
  std::memcpy(&entries[a], &entries[b], kEntryMovedBytes);
  std::memcpy(&entries[b], t, kEntryMovedBytes);
  return 1;
}

// Bubble sort in ascending order. Each pass moves the largest remaining key to the end, so the
// next one is a step shorter: with 5 entries, pass 0 makes 4 comparisons and pass 1 makes 3. A
// pass without a swap ends the sort early.
void TRdtResultPage::SortRDTBadBlocks(uint8_t* report, int count, int keyNumber) {
  count = std::min(count, kRdtMaxBadEntries);
  if (count < 2) return;
  for (int i = 0; i <= count - 2; ++i) {
    bool swapped = false;
    for (int j = 0; j <= count - 2 - i; ++j)
      if (CompareSwapRDTBadBlocks(report, j, j + 1, keyNumber)) swapped = true;
    if (!swapped) break;
  }
}

// Hands out a copy, so the stored or kept report retains its own order and each sort starts from
// that order, not from the previous sort. False when the slot has no report, or when the kept
// direct report belongs to another port.
bool TRdtResultPage::SortSource(int port, std::vector<uint8_t>& buffer) const {
  buffer.assign(kRdtShownBufferBytes, 0);
  if (SystemIni.ReadRDTThenPowerOff) {
    const RdtStoredSlot slot = host_.storedSlot ? host_.storedSlot(port) : RdtStoredSlot{};
    if (!slot.report) return false;
    std::memcpy(buffer.data(), slot.report, kRdtReportBytes);
    if (SystemIni.EnRDTCHCETH && slot.thresholds)
      std::memcpy(buffer.data() + kRdtReportBytes, slot.thresholds, kRdtThresholdBytes);
    return true;
  }
  if (directPort_ != port || directReport_.size() != kRdtShownBufferBytes) return false;
  buffer = directReport_;
  return true;
}

void TRdtResultPage::CMB_RdtSortTypeChange(TObject*) {
  const int index = CMB_RdtSortType->ItemIndex();
  // On the store road the stored slot is shown again as it is; a new read run would clear
  // it first. The direct road reads the drive again.
  if (index == 0 && !SystemIni.ReadRDTThenPowerOff && host_.pressShowResult) host_.pressShowResult();
  int count = DecTextToInt(Edit1->Text().c_str(), int(Edit1->Text().size()));
  if (count <= 0) return;
  const int port = SelectedPort();
  std::vector<uint8_t> buffer;
  if (!SortSource(port, buffer)) return;
  // Never past the entries the sorted report itself holds.
  count = std::min({count, kRdtMaxBadEntries, RdtBadEntryCount(buffer.data())});
  Label_RDTListViewSorting->SetVisible(true);
  // The form is disabled because Pump handles messages: another click could otherwise start a
  // second change inside this one. There must be no return between here and the matching enable
  // call.
  if (host_.enableFormBase) host_.enableFormBase(false);
  Pump();
  // Index 0 skips the sort, so the entries are redrawn in the report's own order.
  if (index > 0) SortRDTBadBlocks(buffer.data(), count, index - 1);
  ShowRdtBadInfo(buffer.data(), port);
  // The port's text file is rewritten after each sort so that it matches the order on the page; a
  // failed write is not reported here.
  SaveRDTResultText(0);
  Label_RDTListViewSorting->SetVisible(false);
  if (host_.enableFormBase) host_.enableFormBase(true);
  Pump();
}

// ---- Text of the page ----------------------------------------------------------------

std::string TRdtResultPage::RDTPageText() const {
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\r\n"; };
  line("RDT Result ==> " + Edit_RDTResult->Text());
  line("");
  line("RDT Error Code = " + Edit_RDTErrorCode->Text());
  line("Total Run Time(H:M:S) = " + Edit_RDTRunTime->Text());
  line("Total Fail Counts = " + Edit_RDTTotalFailCount->Text());
  line("Erase Fail Counts = " + Edit_RDTEraseFailCount->Text());
  line("Program Fail Counts = " + Edit_RDTProgramFailCount->Text());
  line("Read Fail Counts = " + Edit_RDTReadFailCount->Text());
  line("Highest Recoreded Temperature = " + Edit_RDTMaxTemperature->Text());
  line("RDT Firmware Version = " + Edit_RDTFWVer->Text());
  line("");
  line("========   RDT Setting   ========");
  TListItems* items = ListView_RDTSetting->Items();
  for (int i = 0; i < items->Count(); ++i) {
    std::string caption = items->Item(i)->Caption();
    // Pads the caption to 23 characters so that the colons line up: "SLC Loop" gets 15 blanks.
    // Longer captions are not cut.
    if (caption.size() < 23) caption.append(23 - caption.size(), ' ');
    line(caption + ":" + items->Item(i)->SubItems()->Get(0));
  }
  line("==================================");
  line("");
  line("<<<   Bad Block Count Distribution   >>>");
  line("        CH0   CH1   CH2   CH3");
  auto cell = [this](int h, int ce) {
    TEdit* e = RdtGridEdit[size_t(h * 4 + ce)];
    return e ? e->Text() : std::string();
  };
  // Rows go by CE and columns by channel, as on the page; a missing cell gives an empty text.
  for (int ce = 0; ce < 4; ++ce)
    line(FormatText("CE%d     ", ce) + cell(0, ce) + "   " + cell(1, ce) + "   " + cell(2, ce) + "   " + cell(3, ce));
  TStrings* memo = MM_RdtBadInfo->Lines();
  for (int i = 0; i < memo->Count(); ++i) line(memo->Get(i));
  return t;
}

// The file name derives from the serial in the port's label. An invalid port or a host without
// label captions gives an empty path, which SaveRDTResultText takes as a failure.
std::string TRdtResultPage::PageTextPath(int port) const {
  if (port < 0 || port >= kPortCount || !host_.portLabelCaption) return {};
  char serial[21] = {};
  GetPortSNFromLabel(host_.portLabelCaption(port), serial);
  return RdtReportTextPath(serial);
}

bool TRdtResultPage::SaveRDTResultText(int) {
  const std::string path = PageTextPath(SelectedPort());
  if (path.empty()) return false;
  const std::string text = RDTPageText();
  return WriteBinaryFile(path, text.data(), uint32_t(text.size())) == 1;
}

// Selects each listed port in turn and saves what the page shows once the change handler has
// returned, so the page must be filled by then. Going from the last entry to the first leaves the
// first one selected. A failed file does not stop the others, and an empty list counts as success.
bool TRdtResultPage::SaveUIResultOfRDTResultToTxt() {
  bool all = true;
  for (int i = ComboBox_RDTDiskIndex->Items()->Count() - 1; i >= 0; --i) {
    ComboBox_RDTDiskIndex->SetItemIndex(i);
    ComboBox_RDTDiskIndexChange(ComboBox_RDTDiskIndex);
    if (!SaveRDTResultText(0)) all = false;
  }
  return all;
}

void TRdtResultPage::Button_SaveRDTResultClick(TObject*) {
  // The stored road saves all ports without asking for the tick; on the direct road the host's
  // tick decides between all ports and the selected one.
  if (SystemIni.ReadRDTThenPowerOff || (host_.saveAllTicked && host_.saveAllTicked())) {
    if (SaveUIResultOfRDTResultToTxt()) ShowInfoBox("Save All Port RDT Result File");
    else ShowErrorBox("Save RDT Result File Fail: some ports' files could not be written");
    return;
  }
  const int entry = ComboBox_RDTDiskIndex->ItemIndex();
  if (SaveRDTResultText(0)) ShowInfoBox(FormatText("Save Port%d RDT Result File", entry).c_str());
  else ShowErrorBox(FormatText("Save Port%d RDT Result File Fail", entry).c_str());
}

// ---- Grid ----------------------------------------------------------------------------

void TRdtResultPage::Edit_RDTCH0CE0BadCountDblClick(TObject* sender) {
  auto* cell = dynamic_cast<TEdit*>(sender);
  if (!cell || !SystemIni.EnRDTCHCETH) return;
  if (cell->Text() == "----") return;
  DieBadInfoText = cell->Hint();
  DieBadInfoDialog().ShowModal();
}
