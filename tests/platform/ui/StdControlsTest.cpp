// Standard controls the station's forms rely on: key filters on edits, selection, length
// limits, check box captions, pick-only lists, radio groups, group boxes, memos, list boxes.
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Vcl.h"

namespace {

// Gives each test a fresh form of 500 by 400, hidden until a test shows it. Controls are created
// with new, with the form as owner, and the tests never delete them.
class StdControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsSingle);
    form->SetClientWidth(500);
    form->SetClientHeight(400);
  }
  void TearDown() override { form->Hide(); }
  // Shows the form on first use and gives the control the focus before the keys go to its Qt
  // widget. With empty keys it does no more than that, which the paste test uses.
  void Type(TWinControl* c, const char* keys) {
    if (!form->Visible()) form->Show();
    c->SetFocus();
    QTest::keyClicks(c->Handle(), keys);
  }
  std::unique_ptr<TForm> form;
};

// The identifier edits' filter: digits and A-F kept, a-f made upper case, the rest refused.
void HexKey(TObject*, char& key) {
  // Upper-casing comes first so that the check below sees the final letter: 'c' - 'a' + 'A' is
  // 'C'.
  if (key >= 'a' && key <= 'f') key = static_cast<char>(key - 'a' + 'A');
  // Backspace arrives here as a character too, and without the '\b' it would be refused like any
  // other.
  const bool ok = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || key == '\b';
  // A key set to 0 is dropped by the edit.
  if (!ok) key = 0;
}

TEST_F(StdControlsTest, KeyPressCanReplaceOrRefuseTheTypedKey) {
  auto* e = new TEdit(form.get(), form.get());
  e->OnKeyPress = HexKey;
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  // Of the five keys, 'g' and '-' are refused. The other three each change the text, hence three
  // changes.
  Type(e, "a1g-F");
  EXPECT_EQ(e->Text(), "A1F");
  EXPECT_EQ(changes, 3);
  QTest::keyClick(e->Handle(), Qt::Key_Backspace);
  EXPECT_EQ(e->Text(), "A1");
}

TEST_F(StdControlsTest, KeyPressSeesTheSelectionTheKeyWillReplace) {
  // The decimal edits build the text the key would make: the selection replaced by it.
  auto* e = new TEdit(form.get(), form.get());
  e->SetHint("255");
  e->SetText("255");
  std::vector<std::string> candidates;
  e->OnKeyPress = [&](TObject* sender, char& key) {
    auto* ed = static_cast<TEdit*>(sender);
    std::string t = ed->Text();
    // Builds the text as it would be after the key. With "255" all selected, '9' replaces three
    // characters and gives "9"; with no selection the length is 0 and the key is inserted at the
    // caret.
    t.replace(static_cast<size_t>(ed->SelStart()), static_cast<size_t>(ed->SelLength()), 1, key);
    candidates.push_back(t);
    // std::stoi throws on text that does not start with a number, so this handler relies on the
    // test typing digits only.
    if (std::stoi(t) > std::stoi(ed->Hint())) key = 0;
  };
  form->Show();
  e->SetFocus();
  e->SelectAll();
  EXPECT_EQ(e->SelStart(), 0);
  EXPECT_EQ(e->SelLength(), 3);
  EXPECT_EQ(e->SelText(), "255");
  QTest::keyClicks(e->Handle(), "9");
  EXPECT_EQ(e->Text(), "9");
  QTest::keyClicks(e->Handle(), "99");
  EXPECT_EQ(e->Text(), "99") << "999 is above the hint's maximum";
  EXPECT_EQ(candidates, (std::vector<std::string>{"9", "99", "999"}));
  // Setting the start also drops the selection, leaving the caret between the two nines.
  e->SetSelStart(1);
  EXPECT_EQ(e->SelLength(), 0);
  // One character follows the caret, so a length of 5 is cut to 1. Replacing that character with
  // "1" then turns "99" into "91".
  e->SetSelLength(5);
  EXPECT_EQ(e->SelText(), "9");
  e->SetSelText("1");
  EXPECT_EQ(e->Text(), "91");
  EXPECT_EQ(e->Hint(), "255") << "the hint is data; nothing shows it without ShowHint";
  EXPECT_TRUE(e->Handle()->toolTip().isEmpty());
}

TEST_F(StdControlsTest, MaxLengthReadOnlyAndPasswordChar) {
  auto* label = new TEdit(form.get(), form.get());
  label->SetMaxLength(8);
  Type(label, "VOLUME_NAME");
  EXPECT_EQ(label->Text(), "VOLUME_N");
  EXPECT_EQ(label->MaxLength(), 8);
  // 0 is the VCL's value for "no limit" and must read back as 0, not as the largest length the Qt
  // edit uses.
  label->SetMaxLength(0);
  EXPECT_EQ(label->MaxLength(), 0);

  auto* ro = new TEdit(form.get(), form.get());
  ro->SetText("DB 1.2");
  ro->SetReadOnly(true);
  int changes = 0;
  // Attached after SetText, so only typing could raise the count.
  ro->OnChange = [&](TObject*) { ++changes; };
  Type(ro, "x");
  EXPECT_EQ(ro->Text(), "DB 1.2");
  EXPECT_EQ(changes, 0);

  auto* pw = new TEdit(form.get(), form.get());
  pw->SetPasswordChar('*');
  Type(pw, "secret");
  EXPECT_EQ(pw->Text(), "secret");
  EXPECT_EQ(static_cast<QLineEdit*>(pw->Handle())->echoMode(), QLineEdit::Password);
  // Text() still returns what was typed, while the text on display must not contain it.
  EXPECT_EQ(static_cast<QLineEdit*>(pw->Handle())->displayText().toStdString().find("secret"), std::string::npos);
}

TEST_F(StdControlsTest, CheckBoxCaptionsAccelWrapAndLineBreaks) {
  auto* amp = new TCheckBox(form.get(), form.get());
  amp->SetCaption("Load && Save");
  EXPECT_EQ(amp->Caption(), "Load && Save");
  EXPECT_EQ(amp->ShownCaption(), "Load && Save") << "the toolkit draws && as one &";

  auto* two = new TCheckBox(form.get(), form.get());
  two->SetCaption("Check RDT\r\nResult");
  EXPECT_EQ(two->ShownCaption(), "Check RDT\nResult");

  auto* wrap = new TCheckBox(form.get(), form.get());
  wrap->SetWidth(110);
  wrap->SetCaption("Only check if the grade is the same");
  // The caption stays on one line until word wrap is switched on, even in a box of 110 pixels.
  EXPECT_EQ(wrap->ShownCaption().find('\n'), std::string::npos);
  wrap->SetWordWrap(true);
  const std::string shown = wrap->ShownCaption();
  EXPECT_NE(shown.find('\n'), std::string::npos);
  std::string joined = shown;
  // Turns each break back into a blank. If the result equals the caption, wrapping neither lost,
  // added nor split anything.
  for (char& c : joined) c = c == '\n' ? ' ' : c;
  EXPECT_EQ(joined, wrap->Caption()) << "only blanks became breaks";
  const QFontMetrics fm(wrap->Handle()->font());
  size_t start = 0;
  int lines = 0;
  // Walks the shown lines one by one; the loop ends at the break below once no further '\n' is
  // found.
  while (start <= shown.size()) {
    size_t nl = shown.find('\n', start);
    const std::string line = shown.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // A single word cannot be wrapped, so it may be wider than the box; only lines with a blank in
    // them could have been broken earlier.
    if (line.find(' ') != std::string::npos) {
      EXPECT_LE(fm.horizontalAdvance(QString::fromLatin1(line.c_str())), 110);
    }
    ++lines;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  EXPECT_GE(lines, 2);
  // Wrapping has to start again from the caption at each new width. Working from the text already
  // broken would keep the old breaks.
  wrap->SetWidth(600);
  EXPECT_EQ(wrap->ShownCaption(), wrap->Caption()) << "a wider box takes the words back";

  // The accelerator: Alt and the marked letter ticks the box.
  auto* fmt = new TCheckBox(form.get(), form.get());
  // Moved down so that it does not lie on top of the other three boxes.
  fmt->SetTop(200);
  fmt->SetCaption("&Format");
  int clicks = 0;
  fmt->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  QApplication::setActiveWindow(form->Handle());
  // Qt delivers keyboard shortcuts to the active window only, so the key has to wait until the
  // form is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form->Handle()));
  QTest::keyClick(form->Handle(), Qt::Key_F, Qt::AltModifier);
  // The shortcut may tick the box some time after the key call has returned, so this polls for up
  // to two seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fmt->Checked(); }, 2000));
  EXPECT_EQ(clicks, 1);
}

TEST_F(StdControlsTest, PickOnlyListsRefuseTypedKeysButNotTheArrowKeys) {
  auto* c = new TComboBox(form.get(), form.get());
  c->SetStyle(csDropDownList);
  for (const char* s : {"Gen 1", "Gen 2", "Gen 3"}) c->Items()->Add(s);
  c->SetItemIndex(0);
  int changes = 0;
  c->OnChange = [&](TObject*) { ++changes; };
  // Refuses every character, so neither 'G' nor '3' can search the list. An arrow key makes no
  // character and still moves the choice.
  c->OnKeyPress = [](TObject*, char& key) { key = 0; };
  Type(c, "G3");
  EXPECT_EQ(c->ItemIndex(), 0);
  EXPECT_EQ(changes, 0);
  QTest::keyClick(c->Handle(), Qt::Key_Down);
  EXPECT_EQ(c->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);

  // The typed style takes typing and reports it.
  auto* typed = new TComboBox(form.get(), form.get());
  typed->SetTop(40);
  typed->Items()->Add("Default");
  int typedChanges = 0;
  typed->OnChange = [&](TObject*) { ++typedChanges; };
  Type(typed, "My");
  EXPECT_EQ(typed->Text(), "My");
  EXPECT_EQ(typedChanges, 2);
}

TEST_F(StdControlsTest, RadioButtonsGroupByTheirContainer) {
  auto* fs = new TGroupBox(form.get(), form.get());
  fs->SetCaption(" Format Disk Setting ");
  auto* range = new TGroupBox(form.get(), form.get());
  range->SetLeft(200);
  // All four buttons have the form as owner and differ only in their parent box, and it is the
  // parent that decides the group.
  auto* fat = new TRadioButton(form.get(), fs);
  auto* ntfs = new TRadioButton(form.get(), fs);
  auto* percent = new TRadioButton(form.get(), range);
  auto* mb = new TRadioButton(form.get(), range);
  fat->SetChecked(true);
  percent->SetChecked(true);
  ntfs->SetChecked(true);
  EXPECT_FALSE(fat->Checked());
  EXPECT_TRUE(percent->Checked()) << "another box, another group";
  // Clicks the Qt button itself, as an operator would, to show that grouping holds on that route
  // as well as for SetChecked.
  static_cast<QAbstractButton*>(mb->Handle())->click();
  EXPECT_FALSE(percent->Checked());
  EXPECT_TRUE(ntfs->Checked());
}

TEST_F(StdControlsTest, GroupBoxChildrenSitInsideTheFrameBelowTheCaption) {
  auto* g = new TGroupBox(form.get(), form.get());
  // At 200 by 120 the frame takes 2 pixels on the left, right and bottom, so a client-aligned
  // child spans 2 to 198 across and ends at 118. Its top lies lower, to leave room for the
  // caption.
  g->SetBounds(10, 10, 200, 120);
  g->SetCaption("Identify/Solid State Disk");
  auto* inner = new TPanel(form.get(), g);
  inner->SetAlign(alClient);
  EXPECT_GT(inner->Top(), 8);
  EXPECT_EQ(inner->Left(), 2);
  EXPECT_EQ(inner->Left() + inner->Width(), 198);
  EXPECT_EQ(inner->Top() + inner->Height(), 118);
  auto* placed = new TLabel(form.get(), g);
  placed->SetBounds(16, 24, 50, 13);
  EXPECT_EQ(placed->Handle()->pos(), QPoint(16, 24)) << "children keep the box's own coordinates";
}

TEST_F(StdControlsTest, RadioGroupItemIndexColumnsAndClicks) {
  auto* g = new TRadioGroup(form.get(), form.get());
  g->SetBounds(10, 10, 240, 100);
  g->SetCaption("File System");
  std::vector<int> clicked;
  // Records the index as seen inside the handler, which shows that the index is already updated
  // when the click is reported.
  g->OnClick = [&](TObject* s) { clicked.push_back(static_cast<TRadioGroup*>(s)->ItemIndex()); };
  for (const char* s : {"FAT32", "NTFS", "exFAT", "None"}) g->Items()->Add(s);
  EXPECT_EQ(g->ItemIndex(), -1);
  g->SetItemIndex(1);
  g->SetItemIndex(1);
  EXPECT_EQ(clicked, (std::vector<int>{1})) << "setting the index in code clicks, once per change";
  g->SetItemIndex(9);
  EXPECT_EQ(g->ItemIndex(), 3) << "past the end picks the last item";
  // Clearing the choice raises no click, so the list stays at 1 and 3; the 3 came from the index 9
  // that was cut to the last item.
  g->SetItemIndex(-1);
  EXPECT_EQ(g->ItemIndex(), -1);
  EXPECT_EQ(clicked, (std::vector<int>{1, 3}));

  auto buttons = g->Handle()->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 4);
  // Looks at the Qt buttons as well as the index, because an exclusive Qt group does not let its
  // checked button simply be unchecked.
  for (auto* b : buttons) EXPECT_FALSE(b->isChecked());
  buttons[2]->click();
  EXPECT_EQ(g->ItemIndex(), 2);
  EXPECT_EQ(clicked.back(), 2);

  g->SetColumns(2);
  // Filled column by column: items 0 and 1 on the left, 2 and 3 on the right.
  EXPECT_EQ(buttons[0]->x(), buttons[1]->x());
  EXPECT_GT(buttons[2]->x(), buttons[1]->x());
  EXPECT_EQ(buttons[2]->y(), buttons[0]->y());
  // Item 2 is chosen here. Deleting item 3 leaves that choice valid; deleting item 2 leaves two
  // items, so the choice moves to index 1.
  g->Items()->Delete(3);
  g->Items()->Delete(2);
  EXPECT_EQ(g->ItemIndex(), 1) << "a choice past the end moves to the last item";
}

TEST_F(StdControlsTest, MemoLinesAppendTextAndTyping) {
  auto* m = new TMemo(form.get(), form.get());
  int changes = 0;
  m->OnChange = [&](TObject*) { ++changes; };
  // Qt's editor has one empty paragraph even without text, so a count of 0 cannot be taken from
  // the widget's paragraphs alone. The check after the later Clear and Add("") needs the same
  // distinction.
  EXPECT_EQ(m->Lines()->Count(), 0);
  m->Lines()->Add("<<<   Bad Block Count Distribution   >>>");
  m->Lines()->Add("");
  m->Lines()->Add("        CH0   CH1");
  EXPECT_EQ(m->Lines()->Count(), 3);
  EXPECT_EQ(m->Lines()->Get(1), "");
  // Lines are joined with CR LF and nothing follows the last one, while the Qt widget holds bare
  // LFs: three lines, two breaks.
  EXPECT_EQ(m->Text(), "<<<   Bad Block Count Distribution   >>>\r\n\r\n        CH0   CH1");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(m->Handle())->toPlainText().count(QLatin1Char('\n')), 2);
  EXPECT_EQ(changes, 3);
  m->Lines()->Put(0, "first");
  m->Lines()->Delete(1);
  EXPECT_EQ(m->Lines()->ToVector(), (std::vector<std::string>{"first", "        CH0   CH1"}));
  m->SetText("a\r\nb\r\nc");
  EXPECT_EQ(m->Lines()->Count(), 3);
  // A log dropping its oldest line shows what remains, and says it changed.
  changes = 0;
  m->Lines()->Delete(0);
  EXPECT_EQ(static_cast<QPlainTextEdit*>(m->Handle())->toPlainText(), QString("b\nc"));
  EXPECT_EQ(m->Text(), "b\r\nc");
  EXPECT_EQ(changes, 1);
  // Adding at the end and dropping the oldest is how a rolling log works; "b, c" becomes "c, d".
  m->Lines()->Add("d");
  m->Lines()->Delete(0);
  EXPECT_EQ(static_cast<QPlainTextEdit*>(m->Handle())->toPlainText(), QString("c\nd"));
  m->Clear();
  EXPECT_EQ(m->Lines()->Count(), 0);
  m->Lines()->Add("");
  EXPECT_EQ(m->Lines()->Count(), 1) << "one empty line is a line";
  m->Clear();
  Type(m, "ab");
  QTest::keyClick(m->Handle(), Qt::Key_Return);
  QTest::keyClicks(m->Handle(), "c");
  EXPECT_EQ(m->Lines()->ToVector(), (std::vector<std::string>{"ab", "c"}));
  m->SetReadOnly(true);
  // Read-only stops typing, so "zz" is not added and the two lines remain.
  QTest::keyClicks(m->Handle(), "zz");
  EXPECT_EQ(m->Lines()->Count(), 2);
}

TEST_F(StdControlsTest, ListBoxClicksForTheOperatorOnly) {
  auto* l = new TListBox(form.get(), form.get());
  int clicks = 0;
  l->OnClick = [&](TObject*) { ++clicks; };
  l->Items()->Add("Port 1");
  l->Items()->Add("Port 2");
  EXPECT_EQ(l->ItemIndex(), -1);
  // Choosing in code raises no click here, unlike in the radio group, where a change of index
  // does.
  l->SetItemIndex(1);
  EXPECT_EQ(l->ItemIndex(), 1);
  EXPECT_EQ(clicks, 0);
  form->Show();
  auto* w = static_cast<QListWidget*>(l->Handle());
  // The list's viewport receives the mouse events and visualItemRect gives viewport coordinates,
  // so the click goes there and not to the list widget.
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->item(0)).center());
  EXPECT_EQ(l->ItemIndex(), 0);
  EXPECT_EQ(clicks, 1);
  l->Clear();
  EXPECT_EQ(l->ItemIndex(), -1);
}

// ---------------------------------------------------------------- names and shared handlers

class TFM_Ports : public TForm {
 public:
  // Owner and parent differ on purpose: the form owns every component, while each button sits in
  // its own panel inside PL_Device. Names are looked up on the owner, so the nesting does not
  // matter to FindComponent.
  explicit TFM_Ports(TComponent* owner) : TForm(owner) {
    PL_Device = new TPanel(this, this);
    for (int n = 1; n <= 12; ++n) {
      auto* panel = new TPanel(this, PL_Device);
      panel->SetName("PL_Device" + std::to_string(n));
      auto* button = new TSpeedButton(this, panel);
      button->SetName("SBT_Device" + std::to_string(n));
      // Names count from 1 and tags from 0, so SBT_Device1 has tag 0 and SBT_Device12 has tag 11.
      button->SetTag(n - 1);
      button->OnClick = Handler(this, &TFM_Ports::SBT_Device1Click);
    }
  }
  // One handler serves all twelve buttons and tells them apart by the sender's tag.
  void SBT_Device1Click(TObject* sender) { chosen.push_back(static_cast<TComponent*>(sender)->Tag()); }
  TPanel* PL_Device;
  std::vector<int> chosen;
};

TEST(ComponentNamesTest, ControlsInsidePanelsAreFoundByPrintfNamesOnTheirOwner) {
  TFM_Ports f(nullptr);
  char name[32];
  for (int i = 0; i < 12; ++i) {
    std::snprintf(name, sizeof name, "SBT_Device%d", i + 1);
    // The cast gives null both for a name that is not found and for a component of another type,
    // so one check covers both.
    auto* b = dynamic_cast<TSpeedButton*>(f.FindComponent(name));
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->Parent()->Name(), "PL_Device" + std::to_string(i + 1)) << "parent and owner differ";
    b->Click();
  }
  EXPECT_EQ(f.chosen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(f.FindComponent("Label_PanelDeviceStatus8"), nullptr) << "a missing name is skipped, not a crash";
  EXPECT_EQ(f.PL_Device->FindComponent("SBT_Device1"), nullptr) << "only the owner knows its components";
}

TEST_F(StdControlsTest, CheckBoxMouseUpSeesTheNewState) {
  auto* c = new TCheckBox(form.get(), form.get());
  c->SetBounds(10, 10, 120, 19);
  std::vector<bool> seen;
  std::string order;
  c->OnClick = [&](TObject*) { order += "C"; };
  // Reads the state from inside the mouse-up handler: true after the first click and false after
  // the second, so the box has toggled before this runs.
  c->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
    order += "U";
    seen.push_back(c->Checked());
  };
  form->Show();
  QTest::mouseClick(c->Handle(), Qt::LeftButton, {}, QPoint(5, 9));
  QTest::mouseClick(c->Handle(), Qt::LeftButton, {}, QPoint(5, 9));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(order, "CUCU") << "the click handler runs first";
}

TEST_F(StdControlsTest, AKeyFilterJudgesAPasteWhole) {
  auto* e = new TEdit(form.get(), form.get());
  e->OnKeyPress = HexKey;
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  e->SetText("12");
  // Starts the count again, so that setting the text above plays no part in it.
  changes = 0;
  // HexKey would refuse both CR and LF, yet the paste succeeds, so the line break is taken out
  // before the filter sees the text.
  QGuiApplication::clipboard()->setText("ab\r\n3");
  Type(e, "");
  e->SelectAll();
  QTest::keyClick(e->Handle(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->Text(), "AB3") << "the selection is replaced, letters made upper case";
  EXPECT_EQ(changes, 1) << "one change for the whole paste";
  // The 'a' alone would pass, but 'g' is refused, so not even the accepted letter goes in and no
  // change is reported.
  QGuiApplication::clipboard()->setText("ag");
  QTest::keyClick(e->Handle(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->Text(), "AB3") << "one refused character refuses the whole paste";
  EXPECT_EQ(changes, 1);
  // Without a key filter the text goes in as it is.
  auto* plain = new TEdit(form.get(), form.get());
  // HexKey would refuse the '-'; this edit has no OnKeyPress, so the text is inserted unchanged.
  plain->Paste("a-1");
  EXPECT_EQ(plain->Text(), "a-1");
}

}  // namespace
