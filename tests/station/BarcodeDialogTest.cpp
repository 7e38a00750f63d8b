// The two barcode dialogs as the operator's barcode reader fills them (text, then Enter),
// shown modally and worked through the modal answerer: sequential and per-port entry, the
// refusals, PPID and PSID columns, Finish and Cancel, the right-justified serial number,
// and the second dialog's getters.
#include <gtest/gtest.h>

#define QT_NO_KEYWORDS
#include <QTest>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "station/BarcodeForm.h"
#include "station/BarcodeVekForm.h"
#include "support/QuietStationHost.h"
#include "support/TestSupport.h"

namespace {

class FakeHost : public QuietStationHost {
 public:
  int security = 0;
  int psidTicks = 0;
  int OemSecurityIndex() const override { return security; }
  void TickPsidSet() override { ++psidTicks; }
};

// What a barcode reader does: the characters, then Enter.
void Scan(TEdit* edit, const std::string& text) {
  // The keys go to the widget behind the edit, so text arrives through its normal key handling
  // rather than being set from outside. Return then submits the entry.
  QTest::keyClicks(edit->Handle(), QString::fromStdString(text));
  QTest::keyClick(edit->Handle(), Qt::Key_Return);
}

// Cell 0 is the row's caption (the port label) and the sub-items follow in column order, so a
// serial number is cell 1. The row must exist; there is no bounds check.
std::vector<std::string> Row(TListView* list, int row) {
  std::vector<std::string> cells{list->Items()->Item(row)->Caption()};
  for (const std::string& c : list->Items()->Item(row)->SubItems()->ToVector()) cells.push_back(c);
  return cells;
}

// Pass the log size taken before the action. The log is copied first, so the loop runs over a
// fixed snapshot, and the result is empty when nothing was added.
std::vector<std::string> MessagesSince(size_t from) {
  std::vector<std::string> out;
  const auto all = RecentMessages();
  for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].text);
  return out;
}

class BarcodeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // SystemIni is global, so options switched on by an earlier test would otherwise leak into
    // this one. Zero means no PPID column, no PSID column and no right justification.
    std::memset(&SystemIni, 0, sizeof SystemIni);
    SystemIni.SizeOfPPID = 10;
    TestProcedure.SnLength = 12;
    UsbBridgeTesterMode = 0;
    ClearRecentMessages();
    dialog_.SetHost(&host_);
  }
  // Shows the dialog modally; `act` works on it as the operator would. Boxes get "OK".
  int ShowWith(uint32_t mask, std::function<void(TFM_Barcode&)> act) {
    // The answerer is asked for message boxes as well as for the dialog. A refusal raised while
    // act is scanning re-enters this lambda with another form and gets mrOk, so the scan call
    // returns and act goes on.
    TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
      if (r.form != &dialog_) return mrOk;
      act(dialog_);
      if (dialog_.ModalResult() == mrNone) dialog_.Button_CancelClick(nullptr);  // never left waiting
      // No answer is given here, so the result that act set through Finish or Cancel is what
      // closes the dialog.
      return std::nullopt;
    });
    // The rows come from the mask and must be in place before the dialog opens: bit n gives a row
    // "Port n", so 0b101 gives Port 0 and Port 2. The return value is 1 after an accepted Finish
    // and 0 after Cancel.
    dialog_.GetDeviceList(mask);
    dialog_.ShowModal();
    return dialog_.GetResult();
  }

  // Declared before dialog_, and so destroyed after it: the dialog is given a pointer to this host
  // in SetUp.
  FakeHost host_;
  TFM_Barcode dialog_{nullptr};
};

TEST_F(BarcodeDialog, SerialNumbersInOrderWithTheRefusals) {
  std::vector<std::string> said;
  const int result = ShowWith(0b101, [&](TFM_Barcode& d) {
    EXPECT_EQ(d.Width(), 660);
    EXPECT_EQ(d.ListView_Barcode->Columns()->Count(), 2);
    // Entry 0 means scanning in sequence; the others follow the rows, not the port numbers. Index
    // 2 is therefore Port 2, the second row.
    EXPECT_EQ(d.ComboBox_ChangeOption->Items()->ToVector(),
              (std::vector<std::string>{"Input [Serial Number]", "Update Port 0", "Update Port 2"}));
    const size_t before = RecentMessages().size();
    // Blanks alone count as empty. The next scan has 21 characters, one over the limit of 20.
    // Neither uses up a row, so SN-A still lands in Port 0.
    Scan(d.Edit_BarcodeInput, "   ");
    Scan(d.Edit_BarcodeInput, std::string(21, 'S'));
    Scan(d.Edit_BarcodeInput, "SN-A");
    Scan(d.Edit_BarcodeInput, "SN-A");  // already in the first row
    Scan(d.Edit_BarcodeInput, "SN-C");
    Scan(d.Edit_BarcodeInput, "SN-D");  // every row is filled
    // The same value again into its own row through its option is accepted.
    d.ComboBox_ChangeOption->SetItemIndex(1);
    Scan(d.Edit_BarcodeInput, "SN-A");
    said = MessagesSince(before);
    EXPECT_EQ(d.LB_BarcodeInputLen->Caption(), "0");
    EXPECT_EQ(Row(d.ListView_Barcode, 0), (std::vector<std::string>{"Port 0", "SN-A"}));
    EXPECT_EQ(Row(d.ListView_Barcode, 1), (std::vector<std::string>{"Port 2", "SN-C"}));
    d.Button_InputFinishClick(nullptr);
  });
  EXPECT_EQ(said, (std::vector<std::string>{"Please Input Value, It Cannot be Empty!!", "SN Length can't over 20",
                                            "Input SN was Already in List!!", "Input SN is Over Port Number"}));
  ASSERT_EQ(result, 1);
  char table[12][21];
  // The filler shows which bytes the getter writes: anything still '#' afterwards was left alone.
  std::memset(table, '#', sizeof table);
  dialog_.GetSerialNumbers(table);
  EXPECT_EQ(std::string(table[0], 21), "SN-A                #") << "20 bytes, blank-padded; byte 20 is the table's";
  // The table is indexed by port, not by list row: SN-C sits in row 1 of the list but in entry 2
  // here. Port 1 was not in the mask, yet its entry is blanked rather than skipped.
  EXPECT_EQ(std::string(table[2], 20), "SN-C" + std::string(16, ' '));
  EXPECT_EQ(std::string(table[1], 20), std::string(20, ' '));
}

TEST_F(BarcodeDialog, FinishWithAnEmptyRowKeepsTheDialogOpenAndCancelGivesNothing) {
  const int result = ShowWith(0b11, [&](TFM_Barcode& d) {
    Scan(d.Edit_BarcodeInput, "ONLY-ONE");
    const size_t before = RecentMessages().size();
    // Port 1 has no serial number yet, so Finish must refuse without setting a result. The
    // explicit Cancel afterwards is what ends the dialog.
    d.Button_InputFinishClick(nullptr);
    EXPECT_EQ(MessagesSince(before), std::vector<std::string>{"Please Check Whether Inputted SN!!"});
    EXPECT_TRUE(d.Visible());
    EXPECT_EQ(d.GetResult(), 0);
    d.Button_CancelClick(nullptr);
  });
  EXPECT_EQ(result, 0);
}

TEST_F(BarcodeDialog, PpidTakesASecondScanPerPortAndIsNeverASerialNumber) {
  SystemIni.EnablePPID = 1;
  std::vector<std::string> said;
  const int result = ShowWith(0b11, [&](TFM_Barcode& d) {
    EXPECT_EQ(d.ComboBox_ChangeOption->Items()->Get(0), "Input [Serial Number]/[PPID]");
    const size_t before = RecentMessages().size();
    Scan(d.Edit_BarcodeInput, "SN-0");
    EXPECT_EQ(d.Label_SN->Caption(), "PPID:");
    // 17 characters against the configured 10. A refused PPID keeps the dialog waiting for a PPID,
    // so the scans after it are still judged as one until a value is accepted.
    Scan(d.Edit_BarcodeInput, "PPID-WRONG-LENGTH");
    Scan(d.Edit_BarcodeInput, "SN-0");  // a serial number is no PPID (length first)
    Scan(d.Edit_BarcodeInput, "0123456789");
    EXPECT_EQ(d.Label_SN->Caption(), "SN:");
    Scan(d.Edit_BarcodeInput, "SN-1");
    // Right length but already used by port 0. SN-1 stays in its row, and the next scan, exactly
    // 10 characters long, completes port 1.
    Scan(d.Edit_BarcodeInput, "0123456789");  // already the first port's PPID
    Scan(d.Edit_BarcodeInput, "SN-1-PPID0");
    said = MessagesSince(before);
    d.Button_InputFinishClick(nullptr);
  });
  EXPECT_EQ(said, (std::vector<std::string>{"PPID length should be 10", "PPID length should be 10",
                                            "Input PPID was Already in List!!"}));
  ASSERT_EQ(result, 1);
  char ppid[12][33];
  std::memset(ppid, '#', sizeof ppid);
  dialog_.GetPpids(ppid);
  // PPID entries are 33 bytes wide: 10 characters, 22 blanks to fill 32, and a last byte the
  // getter does not touch.
  EXPECT_EQ(std::string(ppid[0], 33), "0123456789" + std::string(22, ' ') + "#");
  EXPECT_EQ(std::string(ppid[1], 10), "SN-1-PPID0");
  EXPECT_EQ(dialog_.ColumnState(), kBarcodeColumnsPrepared | kBarcodePpidColumn);
}

TEST_F(BarcodeDialog, APpidEqualToASerialNumberIsRefused) {
  SystemIni.EnablePPID = 1;
  // Four, so that "ABCD" passes the length check and reaches the comparison with the serial
  // number. With the fixture's 10 it would be refused for its length instead.
  SystemIni.SizeOfPPID = 4;
  std::vector<std::string> said;
  // The callback neither finishes nor cancels, so ShowWith presses Cancel; only the message
  // matters here.
  ShowWith(0b1, [&](TFM_Barcode& d) {
    const size_t before = RecentMessages().size();
    Scan(d.Edit_BarcodeInput, "ABCD");
    Scan(d.Edit_BarcodeInput, "ABCD");
    said = MessagesSince(before);
  });
  EXPECT_EQ(said, std::vector<std::string>{"Input PPID and SN can't be same value!"});
}

TEST_F(BarcodeDialog, BothColumnsWidenTheDialogAndThePsidTicksTheBox) {
  SystemIni.EnablePPID = 1;
  SystemIni.ShowSupportPSID = 1;
  host_.security = 1;
  const std::string psid(32, 'P');
  const int result = ShowWith(0b1, [&](TFM_Barcode& d) {
    EXPECT_EQ(d.Width(), 830);
    EXPECT_EQ(d.ListView_Barcode->Width(), 830 - 28);
    EXPECT_EQ(d.ComboBox_ChangeOption->Items()->Get(0), "Input [Serial Number]/[PPID]/[PSID]");
    // With both columns on, one port takes three scans in the order SN, PPID, PSID, and the label
    // follows the value expected next.
    Scan(d.Edit_BarcodeInput, "SN-0");
    Scan(d.Edit_BarcodeInput, "PPID-00000");
    EXPECT_EQ(d.Label_SN->Caption(), "PSID:");
    EXPECT_EQ(d.Edit_BarcodeInput->MaxLength(), 32);
    Scan(d.Edit_BarcodeInput, psid);
    EXPECT_EQ(Row(d.ListView_Barcode, 0), (std::vector<std::string>{"Port 0", "SN-0", "PPID-00000", psid}));
    // Lets pending events, painting among them, run before the picture is taken.
    Application->ProcessMessages();
    EXPECT_TRUE(d.GrabToPng(fktest::ScreenshotPath("barcode-dialog.png")));
    d.Button_InputFinishClick(nullptr);
  });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(host_.psidTicks, 1);
  char table[12][33] = {};
  dialog_.GetPsids(table);
  EXPECT_EQ(std::string(table[0], 32), psid);

  // Without a TCG security choice the PSID column is not added again once the state is cleared.
  dialog_.ClearColumnState();
  host_.security = 0;
  // Three columns are left: port, serial number and PPID, since EnablePPID is still set.
  ShowWith(0b1, [&](TFM_Barcode& d) { EXPECT_EQ(d.ListView_Barcode->Columns()->Count(), 3); });
}

// The extra columns stay once added; the first entry option names them only in the showing
// that adds them, so a later showing offers the plain serial-number entry.
TEST_F(BarcodeDialog, TheFirstOptionNamesAColumnOnlyInTheShowingThatAddsIt) {
  struct Case {
    const char* name;
    bool ppid, psid;
    const char* first;
  };
  const Case cases[] = {
      {"PPID", true, false, "Input [Serial Number]/[PPID]"},
      {"PSID", false, true, "Input [Serial Number]/[PSID]"},
      {"both", true, true, "Input [Serial Number]/[PPID]/[PSID]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_.ClearColumnState();
    SystemIni.EnablePPID = c.ppid;
    SystemIni.ShowSupportPSID = c.psid;
    host_.security = 1;
    std::vector<std::string> firsts;
    for (int showing = 0; showing < 2; ++showing)
      ShowWith(0b1, [&](TFM_Barcode& d) {
        firsts.push_back(d.ComboBox_ChangeOption->Items()->Get(0));
        d.Button_CancelClick(nullptr);
      });
    EXPECT_EQ(firsts, (std::vector<std::string>{c.first, "Input [Serial Number]"}));
  }
}

TEST_F(BarcodeDialog, ShortPsidIsRefusedAtFinish) {
  SystemIni.ShowSupportPSID = 1;
  host_.security = 2;
  std::vector<std::string> said;
  const int result = ShowWith(0b1, [&](TFM_Barcode& d) {
    Scan(d.Edit_BarcodeInput, "SN-0");
    Scan(d.Edit_BarcodeInput, "SHORT");
    // Marked after both scans, so only what Finish says is compared. Its refusal leaves the dialog
    // open, and ShowWith then cancels it, which gives the result 0.
    const size_t before = RecentMessages().size();
    d.Button_InputFinishClick(nullptr);
    said = MessagesSince(before);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(said, std::vector<std::string>{"Please Check PSID Length!!"});
}

// Each column's length limit at its edge: the longest accepted value lands in its cell, one
// character more (or, for the fixed PPID length, one less) is refused or cut by the edit.
TEST_F(BarcodeDialog, EachColumnTakesItsLongestValueAndRefusesOneMore) {
  SystemIni.EnablePPID = 1;
  SystemIni.ShowSupportPSID = 1;
  host_.security = 1;
  const std::string sn(20, 'S'), ppid(10, 'D'), psid(32, 'P');
  struct Case {
    const char* name;
    std::string values[3];  // SN, PPID, PSID as scanned
    std::vector<std::string> row;  // the row after the scans
    std::vector<std::string> said;
    int result;  // of Finish
  };
  const Case cases[] = {
      {"every column at its longest", {sn, ppid, psid}, {"Port 0", sn, ppid, psid}, {}, 1},
      {"a serial number one longer", {sn + "S", ppid, psid}, {"Port 0", "", "", ""},
       {"SN Length can't over 20", "Please Check Whether Inputted SN!!"}, 0},
      {"a PPID one longer", {sn, ppid + "D", psid}, {"Port 0", sn, "", ""},
       {"PPID length should be 10", "Please Check Whether Inputted PPID!!"}, 0},
      {"a PPID one shorter", {sn, ppid.substr(1), psid}, {"Port 0", sn, "", ""},
       {"PPID length should be 10", "Please Check Whether Inputted PPID!!"}, 0},
      {"a PSID one longer is cut by the edit", {sn, ppid, psid + "X"}, {"Port 0", sn, ppid, psid}, {}, 1},
      {"a PSID one shorter", {sn, ppid, psid.substr(1)}, {"Port 0", sn, ppid, psid.substr(1)},
       {"Please Check PSID Length!!"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> row, said;
    const int result = ShowWith(0b1, [&](TFM_Barcode& d) {
      const size_t before = RecentMessages().size();
      // A refused value leaves the column waiting: the scans after it go nowhere else.
      for (const std::string& v : c.values) {
        const std::string label = d.Label_SN->Caption();
        Scan(d.Edit_BarcodeInput, v);
        if (d.Label_SN->Caption() == label) break;
      }
      row = Row(d.ListView_Barcode, 0);
      d.Button_InputFinishClick(nullptr);
      said = MessagesSince(before);
    });
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(BarcodeDialog, RightJustifiedSerialNumberEndsAtTheConfiguredLength) {
  SystemIni.BarcodeSNRightJustify = 1;
  TestProcedure.SnLength = 12;
  ASSERT_EQ(ShowWith(0b1, [](TFM_Barcode& d) {
              Scan(d.Edit_BarcodeInput, "ABC");
              d.Button_InputFinishClick(nullptr);
            }),
            1);
  char table[12][21];
  dialog_.GetSerialNumbers(table);
  // The text ends at SnLength, not at the end of the 20-byte field: 12 - 3 = 9 blanks, then ABC,
  // then 8 blanks up to 20.
  EXPECT_EQ(std::string(table[0], 20), std::string(9, ' ') + "ABC" + std::string(8, ' '));
  // Longer than the configured length: from the row's start, never before it.
  ASSERT_EQ(ShowWith(0b1, [](TFM_Barcode& d) {
              // 16 characters against a length of 12 would give a start of -4. The start is held
              // at 0, so the text fills 16 bytes and 4 blanks follow.
              Scan(d.Edit_BarcodeInput, "ABCDEFGHIJKLMNOP");
              d.Button_InputFinishClick(nullptr);
            }),
            1);
  dialog_.GetSerialNumbers(table);
  EXPECT_EQ(std::string(table[0], 20), "ABCDEFGHIJKLMNOP    ");
}

TEST(BarcodeVekDialog, EntriesPerSelectedPortAndTheGetters) {
  std::memset(&SystemIni, 0, sizeof SystemIni);
  SystemIni.ShowSupportPSID = 1;
  SystemIni.EnablePPID = 1;
  // Labels in this dialog count from one, so bits 1 and 3 appear as Port2 and Port4.
  SelectedPortMask = 0b1010;  // ports 1 and 3
  TFM_BarcodeVek d(nullptr);
  EXPECT_EQ(d.Width(), 800);
  EXPECT_EQ(d.BTN_OK->Left(), d.LV_Barcode->Width() - 93);
  EXPECT_EQ(d.BTN_Reset->Left(), d.BTN_OK->Left() - 108);
  // Neither 0 nor 1, so a callback that never ran cannot pass for "not ready".
  int ready = -1;
  TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.form != &d) return mrOk;
    EXPECT_EQ(d.CMB_ChangeOption->Items()->ToVector(),
              (std::vector<std::string>{"Input [SN]/[PSID]/[PPID]", "Update SN Port2", "Update SN Port4"}));
    // This list keeps a row for an unselected port too, with a blank caption, so the row index is
    // the port number.
    EXPECT_EQ(d.LV_Barcode->Items()->Item(0)->Caption(), " ");
    EXPECT_EQ(d.LV_Barcode->Items()->Item(1)->Caption(), "Port2");
    // Fills the first selected port only, in this dialog's order SN, PSID, PPID. The second port
    // is still empty, which keeps OK disabled.
    for (const char* v : {"SN1", "PSID1", "PPID1"}) Scan(d.EDT_BarcodeInput, v);
    EXPECT_FALSE(d.BTN_OK->Enabled());
    d.BTN_OKClick(nullptr);  // too early: closes without the tables
    ready = d.isSnReady();
    return std::nullopt;
  });
  d.ShowModal();
  EXPECT_EQ(ready, 0);

  // Takes over from the first answerer, which is still in scope, for the second showing. That
  // showing starts from empty entries, so both ports are scanned in full.
  TScopedModalAnswerer again([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.form != &d) return mrOk;
    for (const char* v : {"SN1", "PSID1", "PPID1", "SN3", "PSID3", "PPID3"}) Scan(d.EDT_BarcodeInput, v);
    EXPECT_TRUE(d.BTN_OK->Enabled());
    Application->ProcessMessages();
    EXPECT_TRUE(d.GrabToPng((fktest::BuildDir() / "screenshots" / "barcode-vek-dialog.png").string()));
    d.BTN_OKClick(nullptr);
    return std::nullopt;
  });
  // Must come before ShowModal, because the picture is saved from inside the callback.
  std::filesystem::create_directories(fktest::BuildDir() / "screenshots");
  d.ShowModal();
  EXPECT_EQ(d.isSnReady(), 1);

  std::vector<char> sn(kBarcodeVekSnTableSize, '#'), id(kBarcodeVekIdTableSize, '#');
  // A buffer that is too small is answered with the size needed; 0 means the table was copied.
  EXPECT_EQ(d.GotBarcodeSN(sn.data(), kBarcodeVekSnTableSize - 1), kBarcodeVekSnTableSize);
  EXPECT_EQ(sn[0], '#') << "a buffer one byte too small stays as it was";
  EXPECT_EQ(d.GotBarcodeSN(sn.data(), kBarcodeVekSnTableSize), 0);
  // Offset 21 is the entry of port 1, at 21 bytes a port. Unused bytes are zero here, unlike the
  // blank fill of the first dialog.
  EXPECT_EQ(std::string(&sn[21], 4), std::string("SN1\0", 4)) << "as entered, no blank fill";
  EXPECT_EQ(std::string(&sn[0], 21), std::string(21, '\0'));
  EXPECT_EQ(d.GotBarcodePSID(id.data(), kBarcodeVekIdTableSize - 1), kBarcodeVekIdTableSize);
  EXPECT_EQ(d.GotBarcodePSID(id.data(), kBarcodeVekIdTableSize), 0);
  // Entries are 33 bytes wide, so port 3 starts at byte 99.
  EXPECT_EQ(std::string(&id[3 * 33], 5), "PSID3");
  EXPECT_EQ(d.GotBarcodePPID(id.data(), kBarcodeVekIdTableSize), 0);
  EXPECT_EQ(std::string(&id[33], 5), "PPID1");
  // The mask is global; cleared so that later tests do not start with these ports selected.
  SelectedPortMask = 0;
}

TEST(BarcodeVekDialog, WithoutExtraColumnsEachPortTakesOneScan) {
  std::memset(&SystemIni, 0, sizeof SystemIni);
  SelectedPortMask = 0b110;
  TFM_BarcodeVek d(nullptr);
  TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.form != &d) return mrOk;
    Scan(d.EDT_BarcodeInput, "A");
    // With neither PSID nor PPID enabled, the label stays on SN and the next scan goes to the next
    // port.
    EXPECT_EQ(d.LB_SN->Caption(), "SN:");
    Scan(d.EDT_BarcodeInput, "B");
    d.BTN_OKClick(nullptr);
    return std::nullopt;
  });
  d.ShowModal();
  ASSERT_EQ(d.isSnReady(), 1);
  char sn[12][21];
  ASSERT_EQ(d.GotBarcodeSN(sn, sizeof sn), 0);
  // Comparing as C strings works because the unused bytes of an entry are zero.
  EXPECT_STREQ(sn[1], "A");
  EXPECT_STREQ(sn[2], "B");
  SelectedPortMask = 0;
}

}  // namespace
