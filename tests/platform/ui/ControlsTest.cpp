// The form library's behaviours the station's forms rely on, offscreen.
#include <QAbstractButton>
#include <QComboBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Vcl.h"

namespace {

// Position and size of a control as plain values, so one EXPECT_EQ checks all four and a failure
// shows them together.
struct Rect {
  int l, t, w, h;
  bool operator==(const Rect& o) const { return l == o.l && t == o.t && w == o.w && h == o.h; }
};

// GoogleTest finds this by argument-dependent lookup because it sits in the same namespace as
// Rect; without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.l << "," << r.t << " " << r.w << "x" << r.h << ")";
}

Rect BoundsOf(const TControl* c) { return {c->Left(), c->Top(), c->Width(), c->Height()}; }

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no control is built when
    // there is no Application.
    ASSERT_NE(Application, nullptr);
    form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsSingle);
    // The client area is fixed rather than the outer size, so the layout numbers below do not
    // depend on how thick the frame is.
    form->SetClientWidth(400);
    form->SetClientHeight(300);
  }
  std::unique_ptr<TForm> form;
};

TEST_F(ControlsTest, CheckedInCodeFiresOnClickOnlyOnAChange) {
  auto* cb = new TCheckBox(form.get(), form.get());
  int clicks = 0;
  // The handlers capture locals by reference while the form, a fixture member, outlives the test
  // body. No event that reaches such a handler may fire once the body has returned.
  cb->OnClick = [&](TObject* s) {
    EXPECT_EQ(s, cb);
    ++clicks;
  };
  cb->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  cb->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  cb->SetChecked(false);
  EXPECT_EQ(clicks, 2);
  // The operator's click toggles and fires as well.
  static_cast<QAbstractButton*>(cb->Handle())->click();
  // The native click started from unchecked, so it had to check the box and raise the third event.
  EXPECT_TRUE(cb->Checked());
  EXPECT_EQ(clicks, 3);
}

TEST_F(ControlsTest, RadioButtonsOfOneParentExcludeEachOther) {
  auto* a = new TRadioButton(form.get(), form.get());
  auto* b = new TRadioButton(form.get(), form.get());
  int aClicks = 0, bClicks = 0;
  a->OnClick = [&](TObject*) { ++aClicks; };
  b->OnClick = [&](TObject*) { ++bClicks; };
  a->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  // Checking b unchecks a without an OnClick on a: its count stays at the one from its own
  // SetChecked.
  EXPECT_EQ(aClicks, 1);
  EXPECT_EQ(bClicks, 1);
  // Unchecking from code is allowed to leave the group with nothing checked.
  b->SetChecked(false);
  EXPECT_FALSE(b->Checked());
}

TEST_F(ControlsTest, TextOfAnEditFiresOnChange) {
  auto* e = new TEdit(form.get(), form.get());
  std::vector<std::string> seen;
  // The handler reads Text while the event runs, which proves the new text is already in place
  // when OnChange fires.
  e->OnChange = [&](TObject*) { seen.push_back(e->Text()); };
  e->SetText("abc");
  e->SetText("abc");  // no change, no event
  e->SetText("");
  EXPECT_EQ(seen, (std::vector<std::string>{"abc", ""}));
  // Typing fires it too, and Text follows the operator.
  form->Show();
  QTest::keyClicks(e->Handle(), "x1");
  EXPECT_EQ(e->Text(), "x1");
  // Two events came from SetText and one from each typed character: 2 + 2 = 4.
  EXPECT_EQ(seen.size(), 4u);
  form->Hide();
}

TEST_F(ControlsTest, EightBitTextsSurviveTheWidgets) {
  auto* e = new TEdit(form.get(), form.get());
  // The literal is split because a hex escape takes every hex digit that follows, and C is one; s
  // is not, so \xB5 needs no split. Neither byte is valid UTF-8 on its own, so a conversion that
  // took the text for UTF-8 would lose them.
  const std::string latin1 = "Temp \xB0" "C \xB5s";
  e->SetText(latin1);
  EXPECT_EQ(e->Text(), latin1);
  auto* l = new TLabel(form.get(), form.get());
  l->SetCaption(latin1);
  EXPECT_EQ(l->Caption(), latin1);
}

TEST_F(ControlsTest, ComboBoxOnChangeOnlyForTheOperator) {
  auto* c = new TComboBox(form.get(), form.get());
  c->SetStyle(csDropDownList);
  int changes = 0;
  c->OnChange = [&](TObject*) { ++changes; };
  EXPECT_EQ(c->ItemIndex(), -1);
  // Qt's own combo box selects the first item added to an empty list by default; here the index
  // has to stay at -1 until somebody chooses.
  c->Items()->Add("Default");
  c->Items()->Add("Second");
  c->Items()->Add("Third");
  EXPECT_EQ(c->ItemIndex(), -1) << "adding items selects nothing";
  EXPECT_EQ(c->Text(), "");
  c->SetItemIndex(1);
  EXPECT_EQ(c->Text(), "Second");
  c->SetItemIndex(-1);
  EXPECT_EQ(c->Text(), "");
  c->SetItemIndex(7);  // out of range: none
  EXPECT_EQ(c->ItemIndex(), -1);
  // Adding items and setting the index, whether valid, -1 or out of range, all went by without an
  // event.
  EXPECT_EQ(changes, 0);

  // Starting on the first item gives the Down key a known move, from 0 to 1.
  c->SetItemIndex(0);
  form->Show();
  c->SetFocus();
  // The key event comes before the list moves: it sees the item chosen before.
  int seenIndex = -2;
  uint16_t seenKey = 0;
  c->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    // seenIndex started at -2, which differs from the -1 for no selection, so a handler that never
    // ran cannot pass for one that saw an empty choice.
    seenKey = key;
    seenIndex = c->ItemIndex();
  };
  QTest::keyClick(c->Handle(), Qt::Key_Down);
  EXPECT_EQ(seenKey, VK_DOWN);
  EXPECT_EQ(seenIndex, 0);
  EXPECT_EQ(c->ItemIndex(), 1);
  EXPECT_EQ(c->Text(), "Second");
  EXPECT_EQ(changes, 1);
  c->OnKeyDown = nullptr;
  form->Hide();

  // "Second" was chosen at index 1; removing the item before it leaves the same item chosen at
  // index 0.
  c->Items()->Delete(0);
  EXPECT_EQ(c->ItemIndex(), 0) << "the chosen item moves up with the list";
  c->Items()->Clear();
  EXPECT_EQ(c->ItemIndex(), -1);
  // Deleting and clearing moved the index twice, yet the count is still the one from the key
  // press.
  EXPECT_EQ(changes, 1);
}

TEST_F(ControlsTest, EditableComboBoxKeepsItsTextAcrossItemChanges) {
  auto* c = new TComboBox(form.get(), form.get());
  int changes = 0;
  c->OnChange = [&](TObject*) { ++changes; };
  // The typed text matches no item, so it has to stand beside an index of -1 and must not be
  // replaced by the first item added.
  c->SetText("typed");
  c->Items()->Add("one");
  EXPECT_EQ(c->ItemIndex(), -1);
  EXPECT_EQ(c->Text(), "typed");
  EXPECT_EQ(changes, 0);
  form->Show();
  c->SetFocus();
  QTest::keyClicks(c->Handle(), "z");
  EXPECT_EQ(changes, 1);
  form->Hide();
}

TEST_F(ControlsTest, AlignLaysOutTopBottomLeftRightClientInsideTheBevels) {
  auto* host = new TPanel(form.get(), form.get());
  host->SetBevelOuter(bvRaised);
  host->SetBevelInner(bvLowered);  // 2 pixels all round
  host->SetBorderWidth(1);         // 3 in all
  host->SetAlign(alClient);
  // The host's own bounds fill the form; its inset of 3 applies to what lies inside, leaving 394 x
  // 294 starting at (3,3).
  EXPECT_EQ(BoundsOf(host), (Rect{0, 0, 400, 300}));

  // The form is the owner and host the parent, so the panels are laid out in host. Alignment
  // overrides part of the size asked for: a top or bottom panel keeps its height, a left or right
  // one its width, and the client panel neither.
  auto make = [&](TAlign a, int w, int h) {
    auto* p = new TPanel(form.get(), host);
    p->SetWidth(w);
    p->SetHeight(h);
    p->SetAlign(a);
    return p;
  };
  TPanel* top = make(alTop, 10, 40);
  TPanel* bottom = make(alBottom, 10, 30);
  TPanel* left = make(alLeft, 50, 10);
  TPanel* right = make(alRight, 60, 10);
  TPanel* client = make(alClient, 1, 1);
  // Top and bottom take the full inner width first: 3 + 40 = 43 is where the middle starts, and
  // 297 - 30 = 267 is where it ends. Left and right share that height of 224, with right at 397 -
  // 60 = 337. The client gets the rest, 337 - 53 = 284 wide.
  EXPECT_EQ(BoundsOf(top), (Rect{3, 3, 394, 40}));
  EXPECT_EQ(BoundsOf(bottom), (Rect{3, 267, 394, 30}));
  EXPECT_EQ(BoundsOf(left), (Rect{3, 43, 50, 224}));
  EXPECT_EQ(BoundsOf(right), (Rect{337, 43, 60, 224}));
  EXPECT_EQ(BoundsOf(client), (Rect{53, 43, 284, 224}));

  // A second top panel placed below the first stacks under it; hiding one closes the gap.
  TPanel* top2 = new TPanel(form.get(), host);
  // The top of 100 is set before the alignment, so the panel already lies below the first one when
  // its place in the stack is decided.
  top2->SetBounds(0, 100, 10, 20);
  top2->SetAlign(alTop);
  EXPECT_EQ(BoundsOf(top2), (Rect{3, 43, 394, 20}));
  // The second top panel takes 20 from the client: it starts at 43 + 20 = 63 and is 224 - 20 = 204
  // high.
  EXPECT_EQ(BoundsOf(client), (Rect{53, 63, 284, 204}));
  top->Hide();
  EXPECT_EQ(BoundsOf(top2), (Rect{3, 3, 394, 20}));
  // With the first panel hidden the client starts at 3 + 20 = 23 and reaches down to 267, so it is
  // 244 high.
  EXPECT_EQ(BoundsOf(client), (Rect{53, 23, 284, 244}));

  // Resizing the window lays everything out again; an aligned control's own height counts.
  form->SetClientWidth(500);
  // The inner right edge is now 500 - 3 = 497, and 497 - 60 = 437.
  EXPECT_EQ(BoundsOf(right), (Rect{437, 23, 60, 244}));
  bottom->SetHeight(50);
  // The bottom panel stays on the lower edge and grows upwards, 297 - 50 = 247, which leaves the
  // client 247 - 23 = 224.
  EXPECT_EQ(BoundsOf(bottom), (Rect{3, 247, 494, 50}));
  EXPECT_EQ(client->Height(), 224);
  // The native widgets follow.
  EXPECT_EQ(client->Handle()->geometry(), QRect(53, 23, 384, 224));
}

TEST_F(ControlsTest, FormSizeIncludesTheFrame) {
  EXPECT_EQ(form->Width(), 400 + 2 * kFormBorder);
  EXPECT_EQ(form->Height(), 300 + kFormCaption + 2 * kFormBorder);
  // QWidget::size leaves out the window frame, so the native size matches the client area and not
  // Width and Height.
  EXPECT_EQ(form->Handle()->size(), QSize(400, 300));
  // Changing the style keeps the client area and lets the outer size shrink to it.
  form->SetBorderStyle(bsNone);
  EXPECT_EQ(form->Width(), 400);
  EXPECT_EQ(form->ClientHeight(), 300);
}

TEST_F(ControlsTest, DisabledContainerDisablesItsChildren) {
  auto* panel = new TPanel(form.get(), form.get());
  auto* button = new TButton(form.get(), panel);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  panel->SetEnabled(false);
  EXPECT_TRUE(button->Enabled()) << "the child's own flag is unchanged";
  // Qt reports a widget as disabled when an ancestor is, so the native state differs from the
  // button's own flag.
  EXPECT_FALSE(button->Handle()->isEnabled());
  QTest::mouseClick(button->Handle(), Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(button->CanFocus());
  panel->SetEnabled(true);
  QTest::mouseClick(button->Handle(), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  form->Hide();
}

TEST_F(ControlsTest, HiddenParentHidesButKeepsTheChildsFlag) {
  auto* panel = new TPanel(form.get(), form.get());
  auto* label = new TLabel(form.get(), panel);
  form->Show();
  EXPECT_TRUE(label->Showing());
  panel->Hide();
  // Visible is the label's own flag, while Showing also depends on the parent.
  EXPECT_TRUE(label->Visible());
  EXPECT_FALSE(label->Showing());
  form->Hide();
}

TEST_F(ControlsTest, FontsByNameAndPixelHeightAndParentFont) {
  form->Font()->SetName("Tahoma");
  // A negative height gives the font size in pixels: -12 here, and the -16 set later arrives at
  // the widget as a pixel size of 16.
  form->Font()->SetHeight(-12);
  auto* inherits = new TLabel(form.get(), form.get());
  auto* own = new TLabel(form.get(), form.get());
  // Changing a control's own font ends its ParentFont, so the form's later change to -16 reaches
  // the other label and leaves this one at -14.
  own->Font()->SetName("Consolas");
  own->Font()->SetHeight(-14);
  own->Font()->SetStyle(fsBold);
  own->Font()->SetColor(clRed);
  EXPECT_EQ(inherits->Font()->Height(), -12);
  EXPECT_TRUE(inherits->ParentFont());
  EXPECT_FALSE(own->ParentFont());
  form->Font()->SetHeight(-16);
  EXPECT_EQ(inherits->Font()->Height(), -16);
  EXPECT_EQ(own->Font()->Height(), -14);
  EXPECT_EQ(inherits->Handle()->font().pixelSize(), 16);
  EXPECT_EQ(own->Handle()->font().pixelSize(), 14);
  EXPECT_TRUE(own->Handle()->font().bold());
  // Which face stands in for Consolas depends on the fonts installed; what is asked for does not.
  EXPECT_TRUE(own->Handle()->font().fixedPitch()) << "a fixed-pitch face is asked for in place of Consolas";
  EXPECT_EQ(own->Handle()->font().styleHint(), QFont::TypeWriter);
  EXPECT_FALSE(inherits->Handle()->font().fixedPitch()) << "Tahoma asks for no fixed pitch";
  EXPECT_EQ(own->Handle()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  TFont f;
  f.SetSize(9);
  // At 96 dots per inch, 9 points are 9 * 96 / 72 = 12 pixels, kept as a negative height; Size
  // converts back without loss.
  EXPECT_EQ(f.Height(), -12);
  EXPECT_EQ(f.Size(), 9);
}

TEST_F(ControlsTest, ColoursAndParentColour) {
  // The result has red in the high byte and blue in the low one. The named system colours resolve
  // to fixed values, and -1 stands for no colour, which no RGB value can equal.
  EXPECT_EQ(ColorToRgb(clRed), 0xFF0000);
  EXPECT_EQ(ColorToRgb(clNavy), 0x000080);
  EXPECT_EQ(ColorToRgb(clWindow), 0xFFFFFF);
  EXPECT_EQ(ColorToRgb(clBtnFace), 0xF0F0F0);
  EXPECT_EQ(ColorToRgb(clNone), -1);
  auto* panel = new TPanel(form.get(), form.get());
  auto* inner = new TPanel(form.get(), panel);
  panel->SetColor(clWindow);
  EXPECT_EQ(inner->Color(), clWindow);
  // Until now inner followed its parent's colour; a colour of its own cuts that link, so the red
  // set next does not reach it.
  inner->SetColor(clLime);
  panel->SetColor(clRed);
  EXPECT_EQ(inner->Color(), clLime);
}

TEST_F(ControlsTest, LabelAutoSizeAndAccelerator) {
  auto* l = new TLabel(form.get(), form.get());
  l->SetCaption("&About");
  EXPECT_EQ(l->Caption(), "&About");
  // Text widths depend on the fonts installed, so the checks use a loose lower bound and a
  // comparison instead of exact pixels.
  EXPECT_GT(l->Width(), 10);
  const int w = l->Width();
  l->SetCaption("&About the station");
  EXPECT_GT(l->Width(), w);
  l->SetAutoSize(false);
  l->SetWidth(30);
  l->SetCaption("a much longer text");
  EXPECT_EQ(l->Width(), 30);
}

TEST_F(ControlsTest, ComponentsOwnershipNamesAndClassNames) {
  auto* p = new TPanel(form.get(), form.get());
  p->SetName("PL_Device1");
  p->SetTag(3);
  auto* t = new TTimer(form.get());
  t->SetName("TM_ClearStatus");
  // The lookup ignores case. The timer is found as well, since it is a component of the form
  // without being a control on it.
  EXPECT_EQ(form->FindComponent("pl_device1"), p);
  EXPECT_EQ(form->FindComponent("TM_ClearStatus"), t);
  EXPECT_EQ(form->FindComponent("nothing"), nullptr);
  EXPECT_EQ(p->ClassName(), "TPanel");
  EXPECT_EQ(form->ClassName(), "TForm");
  EXPECT_EQ(form->ComponentCount(), 2);
  // A control may be deleted ahead of its owner: it takes itself off both the form's component
  // list and its list of child controls.
  delete p;
  EXPECT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(form->ControlCount(), 0);
}

TEST_F(ControlsTest, StringListText) {
  TStringList l;
  // CR LF, a lone LF and a lone CR each end a line, and the final CR adds no empty fourth one.
  // Text writes every line back with CR LF, the last included.
  l.SetText("a\r\nb\nc\r");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(l.IndexOf("B"), 1);
  l.Delete(0);
  // After the delete two lines are left, so position 5 is past the end and the new line is
  // appended.
  l.Insert(5, "z");
  EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"b", "c", "z"}));
  // Reading past the end gives an empty string instead of failing.
  EXPECT_EQ(l.Get(9), "");
}

TEST_F(ControlsTest, MouseEventsAndClickOfPlainControls) {
  auto* panel = new TPanel(form.get(), form.get());
  std::vector<int> seen;
  // Packs button and position into one number: the right button counts 1, so (5,6) gives 1000 + 11
  // = 1011, and the left counts 0, so (1,2) gives 3. The coordinates are relative to the panel.
  panel->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int x, int y) { seen.push_back(b * 1000 + x + y); };
  int clicks = 0;
  panel->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  QTest::mouseClick(panel->Handle(), Qt::RightButton, {}, QPoint(5, 6));
  QTest::mouseClick(panel->Handle(), Qt::LeftButton, {}, QPoint(1, 2));
  EXPECT_EQ(seen, (std::vector<int>{1011, 3}));
  EXPECT_EQ(clicks, 1) << "the right button is no click";
  form->Hide();
}

// A press on a label or an image inside a panel is the label's or the image's alone; the
// panel sees only presses on its own area.
TEST_F(ControlsTest, APlainControlsMouseDoesNotReachItsParent) {
  auto* panel = new TPanel(form.get(), form.get());
  panel->SetBounds(0, 0, 200, 100);
  auto* label = new TLabel(form.get(), panel);
  label->SetBounds(10, 10, 60, 20);
  auto* image = new TImage(form.get(), panel);
  image->SetBounds(100, 10, 40, 40);
  std::vector<std::string> seen;
  panel->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { seen.push_back("panel"); };
  label->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { seen.push_back("label"); };
  int panelClicks = 0;
  panel->OnClick = [&](TObject*) { ++panelClicks; };
  form->Show();
  QTest::mouseClick(label->Handle(), Qt::RightButton, {}, QPoint(3, 3));
  // The image has no handler, yet its left click must not turn up as a press or a click on the
  // panel.
  QTest::mouseClick(image->Handle(), Qt::LeftButton, {}, QPoint(3, 3));
  // The point (180,80) lies outside both children, and the right button keeps panelClicks at 0.
  QTest::mouseClick(panel->Handle(), Qt::RightButton, {}, QPoint(180, 80));
  EXPECT_EQ(seen, (std::vector<std::string>{"label", "panel"}));
  EXPECT_EQ(panelClicks, 0);
  form->Hide();
}

TEST_F(ControlsTest, KeyPreviewSeesKeysFirstAndCanSwallowThem) {
  auto* e = new TEdit(form.get(), form.get());
  form->SetKeyPreview(true);
  std::string order;
  // Shift and Ctrl come as keys of their own, as on the original platform.
  form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState shift) {
    // QTest sends the modifiers as separate key presses; skipping their codes keeps the recorded
    // order down to the letters.
    if (key == 0x10 || key == 0x11) return;
    order += "F";
    // Setting the key to 0 swallows it, so the edit's own OnKeyDown does not run.
    if (key == 'D' && (shift & ssCtrl) && (shift & ssShift)) key = 0;
  };
  e->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    if (key != 0x10 && key != 0x11) order += "E";
  };
  e->OnKeyPress = [&](TObject*, char& k) {
    // OnKeyPress gets the character, here lower case, where OnKeyDown compares with the capital
    // letter. Zeroing it drops the character after the key-down has already been seen.
    if (k == 'q') k = 0;
  };
  form->Show();
  e->SetFocus();
  QTest::keyClick(e->Handle(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(e->Handle(), Qt::Key_A);
  QTest::keyClick(e->Handle(), Qt::Key_Q);
  // Ctrl+Shift+D records F alone, A records F then E, and Q does the same: F + FE + FE.
  EXPECT_EQ(order, "FFEFE");
  EXPECT_EQ(e->Text(), "a");
  form->Hide();
}

TEST_F(ControlsTest, TimerFiresFromTheLoop) {
  auto* t = new TTimer(form.get());
  // Stopped while it is being set up, so counting starts with the 5 ms interval and the handler in
  // place.
  t->SetEnabled(false);
  t->SetInterval(5);
  int ticks = 0;
  t->OnTimer = [&](TObject*) {
    if (++ticks == 3) t->SetEnabled(false);
  };
  t->SetEnabled(true);
  // qWait runs the event loop, without which no tick would arrive. The handler stops the timer on
  // the third tick and that ends the loop; the limit of 2000 rounds keeps a dead timer from
  // hanging the test.
  for (int i = 0; i < 2000 && t->Enabled(); ++i) QTest::qWait(1);
  EXPECT_EQ(ticks, 3);
}

// ------------------------------------------------------------------------------ modal

class TFM_Sample : public TForm {
 public:
  explicit TFM_Sample(TComponent* owner) : TForm(owner) {
    SetCaption("Sample");
    LB_Text = new TLabel(this, this);
    LB_Text->SetCaption("Proceed?");
    BTN_Yes = new TButton(this, this);
    // A click on this button asks the running modal loop to end with mrYes.
    BTN_Yes->SetModalResult(mrYes);
  }
  TLabel* LB_Text;
  TButton* BTN_Yes;
};

TEST(ModalTest, AnswererGetsClassCaptionTextAndAnswers) {
  TFM_Sample f(nullptr);
  std::vector<TModalRequest> asked;
  // The answerer stands in for the operator: a returned value becomes the result of ShowModal. It
  // has to be alive when ShowModal is called.
  TScopedModalAnswerer scope([&](const TModalRequest& r) -> std::optional<TModalResult> {
    asked.push_back(r);
    EXPECT_TRUE(r.form->Showing()) << "the window is up while it is asked";
    return mrNo;
  });
  EXPECT_EQ(f.ShowModal(), mrNo);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].className, "TFM_Sample");
  EXPECT_EQ(asked[0].caption, "Sample");
  EXPECT_EQ(asked[0].text, "Proceed?");
  EXPECT_EQ(asked[0].form, &f);
  EXPECT_FALSE(f.Showing());
  EXPECT_FALSE(f.Modal());
}

TEST(ModalTest, AnswererMayPressAButton) {
  TFM_Sample f(nullptr);
  TScopedModalAnswerer scope([&](const TModalRequest& r) -> std::optional<TModalResult> {
    // The cast holds because f is the one form shown modally while this answerer is in place.
    static_cast<TFM_Sample*>(r.form)->BTN_Yes->Click();
    // With no value returned, the result already set by the button's click stands.
    return std::nullopt;
  });
  EXPECT_EQ(f.ShowModal(), mrYes);
}

TEST(ModalTest, NestedLoopRunsUntilAResultAndCloseQueryMayRefuse) {
  TFM_Sample f(nullptr);
  int queries = 0;
  // The first query gives 1 > 1 and refuses; the second gives 2 > 1 and allows the close.
  f.OnCloseQuery = [&](TObject*, bool& can) { can = ++queries > 1; };
  TCloseAction seenAction = caNone;
  f.OnClose = [&](TObject*, TCloseAction& a) { seenAction = a; };
  auto* t = new TTimer(&f);
  t->SetInterval(1);
  int step = 0;
  t->OnTimer = [&](TObject*) {
    ++step;
    if (step == 1) f.BTN_Yes->Click();  // refused by the first query
    if (step == 2) f.Handle()->close();  // the window's close button
  };
  TScopedModalAnswerer none(nullptr);  // no answerer: the loop runs
  // The refused mrYes does not linger: closing the window on the second tick yields mrCancel, and
  // OnClose runs once the query has agreed, with caHide proposed.
  EXPECT_EQ(f.ShowModal(), mrCancel);
  EXPECT_EQ(queries, 2);
  EXPECT_EQ(seenAction, caHide);
  // The timer belongs to f, which is destroyed after step because locals go in reverse order, so
  // it is stopped before its handler's captures end.
  t->SetEnabled(false);
}

TEST(ModalTest, ClosingAModelessFormAsksAndHides) {
  TForm f(nullptr);
  bool allow = false;
  f.OnCloseQuery = [&](TObject*, bool& can) { can = allow; };
  f.Show();
  f.Close();
  EXPECT_TRUE(f.Visible());
  allow = true;
  // An agreed close hides the form without destroying it, which a form on the stack relies on.
  f.Close();
  EXPECT_FALSE(f.Visible());
}

TEST(ModalTest, FormsCentreOnTheScreen) {
  TForm f(nullptr);
  f.SetPosition(poScreenCenter);
  f.SetBounds(0, 0, 300, 200);
  f.Show();
  // Centring happens on Show and replaces the 0,0 given to SetBounds, while the size of 300 x 200
  // is kept.
  EXPECT_EQ(f.Left(), (Screen->Width() - 300) / 2);
  EXPECT_EQ(f.Top(), (Screen->Height() - 200) / 2);
  f.Hide();
}

TEST(ApplicationTest, PostRunsOnTheUiThread) {
  ASSERT_TRUE(Application->IsUiThread());
  bool ran = false;
  Application->Post([&] { ran = Application->IsUiThread(); });
  // The posted function runs when messages are processed, so the loop pumps them until it has run,
  // with a limit so that a lost post fails the test instead of hanging it.
  for (int i = 0; i < 1000 && !ran; ++i) Application->ProcessMessages();
  EXPECT_TRUE(ran);
  EXPECT_EQ(Application->PlatformName(), "offscreen");
}

}  // namespace
