// The parameter page's field handlers typed into as an operator would: the decimal edits'
// range hints (selection, minus signs, Enter, leaving, pasting), the hexadecimal and digit
// filters, the pick-only lists, the flash clock that moves the PS0 clock lists, and the
// serial-number mask triggers.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <cstring>
#include <string>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/MsgBox.h"
#include "settings/EditFilters.h"
#include "settings/ParameterPage.h"

namespace {

// Each test gets a shown page with zeroed settings and a cleared record, which the page's handlers
// work on directly.
class Fields : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = new TForm(nullptr);
    form_->SetBounds(0, 0, 1200, 720);
    std::memset(&sys_, 0, sizeof sys_);
    ClearTestProcedure(rec_);
    page_ = new TParameterPage(form_, form_);
    // The page writes into this record while fields are edited, as the mask test sees in rec_.
    // Record and settings are fixture members and so outlive the page, which TearDown deletes.
    page_->SetRecord(&rec_);
    page_->SetSettings(&sys_);
    page_->ParameterPageInit(sys_);
    form_->Show();
  }
  void TearDown() override {
    // The page was built on the form and has to go first; in the other order it would be deleted
    // after its form is already gone.
    delete page_;
    delete form_;
  }
  // Types the keys into the edit from the caret at its end ("\r" is Enter).
  static void Type(TEdit* e, const std::string& keys) {
    // The caret is not moved here. The range test places a caret or a selection before calling,
    // and that has to survive the focus being given once more.
    e->SetFocus();
    for (char k : keys) {
      // Enter is sent as a key of its own. The other characters go one by one, so the edit's
      // filter judges the text after each of them, as with real typing.
      if (k == '\r')
        QTest::keyClick(e->Handle(), Qt::Key_Return);
      else
        QTest::keyClicks(e->Handle(), QString(QChar::fromLatin1(k)));
    }
  }
  TForm* form_ = nullptr;
  TParameterPage* page_ = nullptr;
  SYSTEM_INI sys_;
  TestProcedureStruct rec_;
};

// A hint reads "maximum,minimum": EDT_SpareRatio has "999,4". Typing is held to the maximum at
// each key: 100 passes, and the next 0 would make 1000 and is dropped. The minimum waits until the
// edit is left, since a 2 may be the start of 20. A negative hint such as "-50" allows -50 to 50.
TEST_F(Fields, DecimalEditsKeepTheirRange) {
  TEdit* odd = page_->EDT_SlcTprog;  // an edit given other hints for the table
  struct Case {
    const char* name;
    TEdit* edit;
    const char* hint;   // nullptr: the edit's own
    const char* start;  // text before typing, caret at the end
    bool selectAll;
    const char* keys;
    const char* paste;  // pasted after the keys
    bool leave;         // the edit's exit rule runs at the end
    const char* expected;
  } cases[] = {
      {"1000 refused at the fourth key", page_->EDT_SpareRatio, nullptr, "", false, "1000", nullptr, false, "100"},
      {"leaving with 2 gives the minimum", page_->EDT_SpareRatio, nullptr, "", false, "2", nullptr, true, "4"},
      {"leaving empty gives the minimum", page_->EDT_SpareRatio, nullptr, "", false, "", nullptr, true, "4"},
      {"Enter applies the exit rule", page_->EDT_SpareRatio, nullptr, "", false, "3\r", nullptr, false, "4"},
      {"without a comma the minimum is 0", page_->EDT_StaticSlcCnt, nullptr, "", false, "", nullptr, true, "0"},
      {"256 refused at the last key", page_->EDT_StaticSlcCnt, nullptr, "", false, "256", nullptr, false, "25"},
      {"a selection is replaced before the test", page_->EDT_StaticSlcCnt, nullptr, "255", true, "9", nullptr, false, "9"},
      {"letters refused", page_->EDT_StaticSlcCnt, nullptr, "", false, "1a2", nullptr, false, "12"},
      {"minus refused for a positive maximum", page_->EDT_StaticSlcCnt, nullptr, "", false, "-5", nullptr, false, "5"},
      {"-50 allows -50", odd, "-50", "", false, "-50", nullptr, false, "-50"},
      {"-50 allows 50, not 51", odd, "-50", "", false, "51", nullptr, false, "5"},
      {"-51 refused", odd, "-50", "", false, "-51", nullptr, false, "-5"},
      {"a second minus refused", odd, "-50", "", false, "--", nullptr, false, "-"},
      {"a minus after a digit refused", odd, "-50", "", false, "5-", nullptr, false, "5"},
      {"a lone minus over a selection empties the edit", odd, "-50", "12", true, "-", nullptr, false, "-"},
      {"a lone minus leaves as the minimum", odd, "-50", "", false, "-", nullptr, true, "-50"},
      {"paste within the range taken", page_->EDT_SpareRatio, nullptr, "1", false, "", "23", false, "123"},
      {"paste above the maximum refused whole", page_->EDT_SpareRatio, nullptr, "1", false, "", "234", false, "1"},
      {"paste with a letter refused whole", page_->EDT_StaticSlcCnt, nullptr, "", false, "", "1x", false, ""},
      {"paste over a selection", page_->EDT_StaticSlcCnt, nullptr, "255", true, "", "17", false, "17"},
      {"a set text above the maximum is capped on leaving", page_->EDT_SpareRatio, nullptr, "5000", false, "", nullptr,
       true, "999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases share one edit and some replace its hint, so the original is put back at the
    // end of each round.
    const std::string ownHint = c.edit->Hint();
    if (c.hint) c.edit->SetHint(c.hint);
    // Zero lifts the length limit, so that a refused fourth digit is the work of the range rule
    // and not of the edit's own length.
    c.edit->SetMaxLength(0);
    // Text set by the program is not held to the range: 5000 stays in place until the exit rule
    // caps it to 999.
    c.edit->SetText(c.start);
    c.edit->SetFocus();
    if (c.selectAll)
      c.edit->SelectAll();
    else
      c.edit->SetSelStart(int(std::strlen(c.start)));
    Type(c.edit, c.keys);
    if (c.paste) {
      QGuiApplication::clipboard()->setText(c.paste);
      QTest::keyClick(c.edit->Handle(), Qt::Key_V, Qt::ControlModifier);
    }
    // The exit handler is called directly rather than by moving the focus. In the Enter case
    // `leave` is false, which shows that the key alone applies the same rule.
    if (c.leave) c.edit->OnExit(c.edit);
    EXPECT_EQ(c.edit->Text(), c.expected);
    c.edit->SetHint(ownHint);
  }
  EXPECT_EQ(page_->EDT_SpareRatio->Hint(), "999,4");
  // Twenty nines exceed what 64 bits can hold. The result stops at 10 to the 15th, so a later
  // comparison with a maximum still sees a huge positive number.
  EXPECT_EQ(LeadingNumber("99999999999999999999"), 1000000000000000LL) << "no wrap-around";
}

TEST_F(Fields, HexDigitAndPickOnlyFilters) {
  Type(page_->Edit_PciVID, "a1g");
  // The g is dropped and the a is stored as a capital letter.
  EXPECT_EQ(page_->Edit_PciVID->Text(), "A1");
  Type(page_->EDT_Guid, "ff-0");
  EXPECT_EQ(page_->EDT_Guid->Text(), "FF0");
  Type(page_->Edit_ManualCapacitySectors, "12a3");
  EXPECT_EQ(page_->Edit_ManualCapacitySectors->Text(), "123");
  QGuiApplication::clipboard()->setText("4a");
  QTest::keyClick(page_->Edit_ManualCapacitySectors->Handle(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(page_->Edit_ManualCapacitySectors->Text(), "123") << "a paste is judged by the same filter";
  EXPECT_EQ(page_->PickOnlyLists().size(), 38u) << "with the configuration list of the main window, 39";
  for (TComboBox* list : page_->PickOnlyLists()) {
    // With fewer than two items there is no other item that typing could pick, so such a list
    // would prove nothing.
    if (list->Items()->Count() < 2) continue;
    SCOPED_TRACE(list->Name());
    list->SetItemIndex(0);
    list->SetFocus();
    QTest::keyClicks(list->Handle(), "2M");
    EXPECT_EQ(list->ItemIndex(), 0) << "typing picks nothing";
  }
  // Enter in the OUI edit recomputes the extension identifier unless it is typed by hand.
  page_->EDT_SNStart->SetText("AA000000000000004321");
  // The begin number must be set first, as the identifier is computed from it: its last eight
  // digits, 00004321, come back behind 01.
  Type(page_->EDT_Oui, "\r");
  EXPECT_EQ(page_->EDT_ExtId->Text(), "0100004321");
}

TEST_F(Fields, FlashClockMovesBothPs0Lists) {
  struct Case {
    int clock;
    int type;
    int ps0;
  } cases[] = {{0, 0, 1},  {0, 1, 1}, {0, 12, 1}, {0, 13, 1}, {0, 14, 1}, {0, 16, 1}, {0, 2, 2},
               {0, 17, 2}, {1, 5, 9}, {2, 5, 6},  {3, 5, 3},  {4, 5, 2},  {5, 5, 1},  {6, 5, 1},
               {7, 5, 0},  {8, 0, -1}, {-1, 0, -1}};
  // The cases list the clock first, but the function takes the type first. At clock 0 the part
  // type decides, 1 for types 0 and 12 but 2 for types 2 and 17. Clocks 8 and -1 lie outside the
  // list and give -1.
  for (const Case& c : cases) EXPECT_EQ(Ps0ClockForFlashClock(c.type, c.clock), c.ps0) << c.clock << "/" << c.type;

  // Through the handler: "Default" for a part of the first family, then an item that moves nothing.
  page_->CMB_FlashList->Items()->Clear();
  page_->CMB_FlashList->Items()->Add("Micron_B17A_512Gb_TLC");
  page_->CMB_FlashList->SetItemIndex(0);
  // Starts at an index other than the expected 1, so that the handler must have moved it.
  page_->ComboBox_PS0LDPCClock->SetItemIndex(5);
  page_->ComboBox_FlashClock->SetItemIndex(0);
  // The handler reads the selected index, so it is called after the index is set.
  page_->ComboBox_FlashClockChange(page_->ComboBox_FlashClock);
  EXPECT_EQ(page_->ComboBox_PS0LDPCClock->ItemIndex(), 1) << page_->ComboBox_PS0LDPCClock->Text();
  EXPECT_EQ(page_->ComboBox_PS0FlashClock->ItemIndex(), 1);
  page_->ComboBox_FlashClock->SetItemIndex(7);
  page_->ComboBox_FlashClockChange(page_->ComboBox_FlashClock);
  EXPECT_EQ(page_->ComboBox_PS0FlashClock->Text(), "400 Mhz");
}

TEST_F(Fields, MaskTriggersStoreTheirFieldsAndFillTheRange) {
  rec_.SnLength = 4;
  page_->ComboBox_SNLength->SetItemIndex(0);
  page_->EDT_SNStart->SetText("1234");
  page_->EDT_SNEnd->SetText("12");
  // Setting the mask triggers the fill, so the length and both numbers have to be in place before
  // it. Mask letters replace what is there and # keeps the character at its place: 1234 under AA##
  // gives AA34.
  page_->EDT_SNMask->SetText("AA##");
  EXPECT_EQ(page_->EDT_SNStart->Text(), "AA34");
  // Leaving the end edit fills it through the mask again.
  page_->EDT_SNEnd->SetText("5");
  // The 5 stands in the first place and gives way to A. The two # places have no digit to keep and
  // are filled with 9, the highest value for an end number.
  page_->EDT_SNEnd->OnExit(page_->EDT_SNEnd);
  EXPECT_EQ(page_->EDT_SNEnd->Text(), "AA99");
  page_->Edit_HexChar->SetText("ymdh");
  EXPECT_STREQ(rec_.HexChar, "ymd") << "at most three letters";
  page_->CheckBox_AutoDateMask->SetChecked(true);
  EXPECT_EQ(rec_.EnableAutoDateMask, 1);
  EXPECT_TRUE(page_->Edit_MaskStartPos->Enabled());
  page_->CheckBox_AutoDateMask->SetChecked(false);
  EXPECT_EQ(rec_.EnableAutoDateMask, 0);
  EXPECT_FALSE(page_->Edit_HexChar->Enabled());
}

}  // namespace
