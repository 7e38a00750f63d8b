// Page controls, list views, grids, speed buttons, track bars, status bars, gauges, menus
// and file dialogs as the station's forms use them; ends with a screenshot of all of them.
#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Vcl.h"
#include "support/TestSupport.h"

namespace {

// The form has no owner and belongs to the fixture. Controls made with the form as their first
// argument are owned by it and go when it is destroyed, which is why the tests create them with
// new and do not delete them.
class CommonControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsSingle);
    form->SetClientWidth(600);
    form->SetClientHeight(400);
  }
  void TearDown() override { form->Hide(); }
  std::unique_ptr<TForm> form;
};

// ------------------------------------------------------------------------- page control

struct Pages {
  TPageControl* pc;
  std::vector<TTabSheet*> sheets;
};

// Adds the sheets in the order of the captions, so sheets[i] is page i until a test moves a page.
// The control fills the form; a caller that wants fixed bounds must first set the alignment back
// to alNone.
Pages MakePages(TForm* form, std::vector<std::string> captions) {
  Pages p{new TPageControl(form, form), {}};
  p.pc->SetAlign(alClient);
  for (const auto& c : captions) {
    auto* s = new TTabSheet(form, p.pc);
    s->SetCaption(c);
    p.sheets.push_back(s);
  }
  return p;
}

// Finds the Qt tab bar inside the control, so tests can click real tabs and compare what the
// operator sees with what the page control reports. The result is null if there is no such child.
QTabBar* TabBar(TPageControl* pc) { return pc->Handle()->findChild<QTabBar*>(); }

TEST_F(CommonControlsTest, PageControlChangesOnlyForTheOperator) {
  Pages p = MakePages(form.get(), {"Main", "Parameter", "ID Table"});
  std::vector<std::string> changed;
  p.pc->OnChange = [&](TObject* s) { changed.push_back(static_cast<TPageControl*>(s)->ActivePage()->Caption()); };
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[0]) << "the first page shows itself";
  EXPECT_EQ(p.pc->PageCount(), 3);
  p.pc->SetActivePage(p.sheets[1]);
  EXPECT_EQ(p.pc->ActivePageIndex(), 1);
  // The page was changed in code, and that must not look like an action of the operator.
  EXPECT_TRUE(changed.empty());
  EXPECT_TRUE(p.sheets[1]->Visible());
  EXPECT_FALSE(p.sheets[0]->Visible());

  form->Show();
  QTabBar* bar = TabBar(p.pc);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->tabText(2), "ID Table");
  // The click goes to the middle of the third tab's rectangle. The form is shown first so that the
  // bar has been laid out and the rectangle is real.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[2]);
  EXPECT_EQ(changed, (std::vector<std::string>{"ID Table"}));

  // OnChanging may keep the page (a run under way).
  p.pc->OnChanging = [](TObject*, bool& allow) { allow = false; };
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[2]);
  EXPECT_EQ(bar->currentIndex(), 2);
  EXPECT_EQ(changed.size(), 1u);
}

TEST_F(CommonControlsTest, PagesFillTheControlBelowTheTabsAndShowOnlyTheActiveOne) {
  Pages p = MakePages(form.get(), {"Main", "Parameter"});
  auto* content = new TPanel(form.get(), p.sheets[1]);
  content->SetAlign(alClient);
  auto* onMain = new TButton(form.get(), p.sheets[0]);
  form->Show();
  const int tabs = TabBar(p.pc)->height();
  // The page starts directly under the tabs, with fewer than 6 pixels for a frame. Of the 600
  // pixels of client width, more than 590 remain for the page.
  EXPECT_GE(p.sheets[0]->Top(), tabs);
  EXPECT_LT(p.sheets[0]->Top(), tabs + 6);
  EXPECT_GT(p.sheets[0]->Width(), 590);
  // The hidden page is laid out like the shown one, so its controls already have their right size
  // when the operator switches to it.
  EXPECT_EQ(p.sheets[1]->Width(), p.sheets[0]->Width());
  EXPECT_EQ(content->Width(), p.sheets[1]->ClientWidth());
  // Showing also depends on the parents: both controls are there, but only the one on the active
  // page can be seen.
  EXPECT_TRUE(onMain->Showing());
  EXPECT_FALSE(content->Showing());
  p.pc->SetActivePageIndex(1);
  EXPECT_FALSE(onMain->Showing());
  EXPECT_TRUE(content->Showing());
  form->SetClientWidth(700);
  EXPECT_EQ(content->Width(), p.sheets[1]->ClientWidth());
  EXPECT_GT(content->Width(), 690);
}

TEST_F(CommonControlsTest, TabVisibleHidesATabAndMovesOffAHiddenPage) {
  Pages p = MakePages(form.get(), {"Main", "Parameter", "RDTResult", "Station"});
  QTabBar* bar = TabBar(p.pc);
  p.sheets[3]->SetTabVisible(false);
  EXPECT_FALSE(bar->isTabVisible(3));
  EXPECT_EQ(p.pc->PageCount(), 4) << "a hidden tab is still a page";

  // Hiding the shown page's tab shows the page of the next visible tab.
  p.pc->SetActivePage(p.sheets[1]);
  // The search goes forward first: from page 1 to page 2. When page 2 is hidden as well, page 3 is
  // already hidden and nothing follows, so it goes back past page 1 to page 0.
  p.sheets[1]->SetTabVisible(false);
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[2]);
  p.sheets[2]->SetTabVisible(false);
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[0]) << "none follows: the one before";

  // The station page set-up: show a page with a hidden tab, hide Main's tab, move the
  // page to the front and show its tab.
  p.pc->SetActivePage(p.sheets[3]);
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[3]);
  p.sheets[0]->SetTabVisible(false);
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[3]);
  // The order changes from 0, 1, 2, 3 to 3, 0, 1, 2. Each tab's visibility must move with its
  // page: the old first page is now at index 1 and still hidden there, and the moved page stays
  // active.
  p.sheets[3]->SetPageIndex(0);
  p.sheets[3]->SetTabVisible(true);
  p.sheets[3]->SetCaption("Main");
  EXPECT_EQ(p.pc->ActivePageIndex(), 0);
  EXPECT_EQ(p.sheets[3]->PageIndex(), 0);
  EXPECT_EQ(p.sheets[0]->PageIndex(), 1);
  EXPECT_EQ(bar->tabText(0), "Main");
  EXPECT_TRUE(bar->isTabVisible(0));
  EXPECT_FALSE(bar->isTabVisible(1));
  EXPECT_EQ(bar->currentIndex(), 0);
}

// ---------------------------------------------------------------------------- list view

TEST_F(CommonControlsTest, ABig5EnDashShowsAsOneDashAndComesBackAsItsTwoBytes) {
  auto* lv = new TListView(form.get(), form.get());
  lv->Columns()->Add()->SetCaption("Item");
  lv->Columns()->Add()->SetCaption("Description");
  // The literal is split after \x56 because the A that follows is a hex digit and would be read as
  // part of the escape. The two bytes A1h 56h are shown as one dash, while the sub-item still
  // returns the bytes it was given.
  const std::string text = "Supports the Write Exclusive \xA1\x56" "All Registrants reservation type";
  TListItem* row = lv->Items()->Add();
  row->SubItems()->Add(text);
  auto* tree = static_cast<QTreeWidget*>(lv->Handle());
  EXPECT_EQ(tree->topLevelItem(0)->text(1), QString::fromUtf8("Supports the Write Exclusive \u2013All Registrants reservation type"));
  EXPECT_EQ(row->SubItems()->Get(0), text);
  // A text the operator types or the toolkit gives back carries the same bytes.
  auto* edit = new TEdit(form.get(), form.get());
  static_cast<QLineEdit*>(edit->Handle())->setText(QString::fromUtf8("a\u2013b \u00A1V"));
  // V is 56h, so the typed mark followed by V gives the same two bytes as the dash. The bytes
  // alone cannot tell the two apart.
  EXPECT_EQ(edit->Text(), "a\xA1\x56" "b \xA1V");
}

TEST_F(CommonControlsTest, TheBig5FullStopShowsAsOneCharacterAndComesBackAsItsTwoBytes) {
  auto* memo = new TMemo(form.get(), form.get());
  // Split for the same reason as the dash: the C that follows is a hex digit and would lengthen
  // the escape. The memo shows one full stop character, and reading the line gives back the two
  // bytes.
  const std::string line = "Max Temp.:61\xA1\x43" "C";
  memo->Lines()->Add(line);
  auto* edit = static_cast<QPlainTextEdit*>(memo->Handle());
  EXPECT_EQ(edit->toPlainText(), QString::fromUtf8("Max Temp.:61\u3002C"));
  EXPECT_EQ(memo->Lines()->Get(0), line);
  // Typed by the operator: the same bytes; a lone A1h stays Latin-1.
  edit->setPlainText(QString::fromUtf8("25\u3002C \u00A1C"));
  EXPECT_EQ(memo->Lines()->Get(0), "25\xA1\x43" "C \xA1" "C");
  // Both pairs in one text.
  auto* label = new TLabel(form.get(), form.get());
  label->SetCaption("a\xA1\x56" "b\xA1\x43");
  // Each pair is matched by its second byte, 56h or 43h, and a text holding both must come back
  // unchanged.
  EXPECT_EQ(label->Caption(), "a\xA1\x56" "b\xA1\x43");
}

TEST_F(CommonControlsTest, ListViewRowsWithCaptionsSubItemsAndHiddenSubItems) {
  auto* lv = new TListView(form.get(), form.get());
  lv->SetBounds(0, 0, 600, 300);
  lv->SetViewStyle(vsReport);
  lv->SetRowSelect(true);
  lv->SetGridLines(true);
  lv->SetReadOnly(true);
  for (auto [caption, width] : {std::pair{"Table Name", 100}, {"Item State", 80}, {"Item Name", 320}}) {
    TListColumn* c = lv->Columns()->Add();
    c->SetCaption(caption);
    c->SetWidth(width);
  }
  auto* tree = static_cast<QTreeWidget*>(lv->Handle());
  EXPECT_EQ(tree->columnCount(), 3);
  EXPECT_EQ(tree->headerItem()->text(1), "Item State");
  EXPECT_EQ(tree->header()->sectionSize(2), 320);

  // The row is added empty and filled afterwards, so each later change has to reach the tree at
  // once. Sub-item i is shown in column i + 1, as column 0 holds the caption.
  TListItem* table = lv->Items()->Add();
  table->SetCaption("SMART");
  table->SubItems()->Add("");
  table->SubItems()->Add("ItemCount:2");
  // With three columns only sub-items 0 and 1 have a place on screen. The further ones serve as
  // data stored with the row, and they must be readable though nothing shows them.
  table->SubItems()->Add("1");  // table number: kept, not shown
  table->SubItems()->Add("0");  // item number
  TListItem* item = lv->Items()->Add();
  item->SubItems()->Add("Show");
  item->SubItems()->Add("Temperature");
  item->SubItems()->Add("1");
  item->SubItems()->Add("1");
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "SMART");
  EXPECT_EQ(tree->topLevelItem(0)->text(2), "ItemCount:2");
  EXPECT_EQ(tree->topLevelItem(1)->text(1), "Show");
  EXPECT_EQ(item->SubItems()->Get(3), "1");
  item->SubItems()->Put(0, "Hide");
  EXPECT_EQ(tree->topLevelItem(1)->text(1), "Hide");
  EXPECT_EQ(item->Index(), 1);

  int clicks = 0, dbl = 0;
  lv->OnClick = [&](TObject*) { ++clicks; };
  lv->OnDblClick = [&](TObject*) { ++dbl; };
  EXPECT_EQ(lv->Selected(), nullptr);
  lv->SetItemIndex(0);
  EXPECT_EQ(lv->Selected(), table);
  EXPECT_EQ(clicks, 0) << "selection in code fires nothing";

  form->Show();
  // The row's place is taken after the form is shown, when the tree has been laid out. Mouse
  // events go to the viewport, the part of the tree that holds the rows.
  const QPoint row1 = tree->visualItemRect(tree->topLevelItem(1)).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row1);
  EXPECT_EQ(lv->Selected(), item);
  EXPECT_EQ(lv->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, row1);
  EXPECT_EQ(dbl, 1);

  lv->Items()->Delete(0);
  // Index follows the row's present place, so it drops from 1 to 0 when the row before it goes.
  // Code that keeps an index over a deletion would point at the wrong row.
  EXPECT_EQ(item->Index(), 0);
  EXPECT_EQ(tree->topLevelItemCount(), 1);
  lv->Items()->Clear();
  EXPECT_EQ(lv->Items()->Count(), 0);
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_EQ(lv->Selected(), nullptr);
}

TEST_F(CommonControlsTest, ListViewAutoSizeColumnTakesTheRest) {
  auto* lv = new TListView(form.get(), form.get());
  lv->SetBounds(0, 0, 500, 200);
  TListColumn* item = lv->Columns()->Add();
  item->SetCaption("Item");
  item->SetWidth(310);
  TListColumn* desc = lv->Columns()->Add();
  desc->SetCaption("Description");
  desc->SetAutoSize(true);
  form->Show();
  auto* tree = static_cast<QTreeWidget*>(lv->Handle());
  EXPECT_EQ(tree->header()->sectionSize(0), 310);
  // The fixed column takes 310 of 500 pixels, which leaves 190. The limit of 150 allows for the
  // frame and a scroll bar.
  EXPECT_GT(tree->header()->sectionSize(1), 150);
}

// ------------------------------------------------------------------ grid, buttons, bars

TEST_F(CommonControlsTest, StringGridCellsCountsAndFixedRows) {
  auto* g = new TStringGrid(form.get(), form.get());
  g->SetColCount(3);
  g->SetRowCount(4);
  g->SetFixedRows(1);
  g->SetFixedCols(0);
  g->SetCells(0, 0, "Index");
  g->SetCells(2, 3, "FAIL");
  // Cell (5, 5) lies outside the grid of 3 columns and 4 rows. The write is ignored, does not make
  // the grid grow, and reading the cell gives an empty text.
  g->SetCells(5, 5, "outside");
  EXPECT_EQ(g->Cells(0, 0), "Index");
  EXPECT_EQ(g->Cells(2, 3), "FAIL");
  EXPECT_EQ(g->Cells(5, 5), "");
  EXPECT_EQ(g->ColCount(), 3);
  EXPECT_EQ(g->RowCount(), 4);
  auto* t = static_cast<QTableWidget*>(g->Handle());
  // Qt takes the row first, while Cells takes the column first, so item(0, 1) is the cell in the
  // fixed heading row.
  EXPECT_FALSE(t->item(0, 1)->flags() & Qt::ItemIsSelectable) << "a heading is no cell to choose";
  EXPECT_TRUE(t->item(1, 1)->flags() & Qt::ItemIsSelectable);
  g->SetRowCount(6);
  EXPECT_EQ(g->Cells(2, 3), "FAIL") << "growing keeps the cells";
  g->SetRow(2);
  g->SetCol(1);
  EXPECT_EQ(g->Row(), 2);
  EXPECT_EQ(g->Col(), 1);
}

TEST_F(CommonControlsTest, SpeedButtonsStayDownAloneOrInAGroup) {
  auto* panel = new TPanel(form.get(), form.get());
  panel->SetBounds(0, 0, 600, 100);
  std::vector<TSpeedButton*> b;
  int clicks = 0;
  for (int i = 0; i < 3; ++i) {
    auto* s = new TSpeedButton(form.get(), panel);
    s->SetBounds(10 + i * 110, 10, 100, 60);
    s->SetAllowAllUp(true);
    s->OnClick = [&](TObject*) { ++clicks; };
    b.push_back(s);
  }
  form->Show();
  auto click = [](TSpeedButton* s) { QTest::mouseClick(s->Handle(), Qt::LeftButton, {}, QPoint(5, 5)); };
  // The "Main" page: each button a group of its own, toggling by itself.
  for (int i = 0; i < 3; ++i) b[static_cast<size_t>(i)]->SetGroupIndex(i + 1);
  click(b[0]);
  click(b[1]);
  EXPECT_TRUE(b[0]->Down());
  EXPECT_TRUE(b[1]->Down());
  click(b[1]);
  EXPECT_FALSE(b[1]->Down());
  // Other pages: one group, one button down at a time.
  for (auto* s : b) s->SetGroupIndex(2);
  EXPECT_EQ(b[0]->Down() + b[1]->Down() + b[2]->Down(), 1);
  click(b[2]);
  EXPECT_TRUE(b[2]->Down());
  EXPECT_FALSE(b[0]->Down());
  EXPECT_EQ(clicks, 4);
  // In code: Down fires nothing, and a plain button never stays down.
  b[1]->SetDown(true);
  EXPECT_FALSE(b[2]->Down());
  EXPECT_EQ(clicks, 4);
  // Group 0 means an ordinary push button: it ignores SetDown and comes up after a click, but the
  // click is still reported, which makes five.
  b[0]->SetGroupIndex(0);
  b[0]->SetDown(true);
  EXPECT_FALSE(b[0]->Down());
  click(b[0]);
  EXPECT_FALSE(b[0]->Down());
  EXPECT_EQ(clicks, 5);

  // The line break here is \n\r, and it counts as one break, not two. The last line holds a single
  // space and is kept, so the caption has three lines.
  b[0]->SetCaption("Model12345678\n\rDisk1:512GB\n\r ");
  EXPECT_EQ(b[0]->CaptionLines(), (std::vector<std::string>{"Model12345678", "Disk1:512GB", " "}));
}

TEST_F(CommonControlsTest, TrackBarKeepsItsRangeAndReportsEveryChange) {
  auto* t = new TTrackBar(form.get(), form.get());
  t->SetMax(100);
  std::vector<int> seen;
  t->OnChange = [&](TObject*) { seen.push_back(t->Position()); };
  // Positions set in code do report a change here, unlike pages and list rows. 400 is cut to the
  // maximum of 100 and -5 to 0, and the handler sees the value after the cut. Raising the maximum
  // leaves the position alone and reports nothing.
  t->SetPosition(40);
  t->SetPosition(400);
  EXPECT_EQ(t->Position(), 100);
  t->SetMax(1000);
  t->SetPosition(-5);
  EXPECT_EQ(t->Position(), 0);
  EXPECT_EQ(seen, (std::vector<int>{40, 100, 0}));
  form->Show();
  t->SetFocus();
  // One press of the arrow key moves by 1, from 0, and adds the fourth report.
  QTest::keyClick(t->Handle(), Qt::Key_Right);
  EXPECT_EQ(t->Position(), 1);
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(CommonControlsTest, StatusBarPanelsAndSimpleText) {
  auto* sb = new TStatusBar(form.get(), form.get());
  EXPECT_EQ(sb->Align(), alBottom);
  // The bar places itself at the bottom of the client area without any bounds from the caller.
  EXPECT_EQ(sb->Top() + sb->Height(), form->ClientHeight());
  for (int w : {300, 300, 50}) sb->Panels()->Add()->SetWidth(w);
  sb->Panels()->Items(0)->SetText("PCIe Tester");
  EXPECT_EQ(sb->Panels()->Count(), 3);
  EXPECT_EQ((*sb->Panels())[0]->Text(), "PCIe Tester");
  EXPECT_EQ(sb->Panels()->Items(2)->Index(), 2);
  // An index past the last panel gives null instead of failing, so a caller must check the result
  // if the index may be out of range.
  EXPECT_EQ(sb->Panels()->Items(3), nullptr);
  sb->SetSimplePanel(true);
  sb->SetSimpleText("Ready");
  EXPECT_EQ(sb->SimpleText(), "Ready");
}

// --------------------------------------------------------------------------------- gauge

TEST_F(CommonControlsTest, GaugeProgressPercentAndColours) {
  auto* g = new TGauge(form.get(), form.get());
  g->SetBounds(0, 0, 200, 20);
  g->SetForeColor(clGreen);
  g->SetBackColor(clWhite);
  EXPECT_EQ(g->ShownText(), "0%");
  g->SetProgress(45);
  EXPECT_EQ(g->PercentDone(), 45);
  EXPECT_EQ(g->ShownText(), "45%");
  g->SetProgress(150);
  EXPECT_EQ(g->Progress(), 100);
  g->SetProgress(-3);
  EXPECT_EQ(g->Progress(), 0);
  // The percentage is counted from the minimum: with a range of 50 to 150, a progress of 100 is 50
  // of 100 steps, so 50%, although the value itself is 100.
  g->SetMinValue(50);
  g->SetMaxValue(150);
  g->SetProgress(100);
  EXPECT_EQ(g->PercentDone(), 50);
  g->SetMaxValue(50);
  EXPECT_EQ(g->PercentDone(), 0) << "an empty range is no division by zero";
  g->SetMaxValue(100);
  g->SetMinValue(0);
  g->SetProgress(50);
  // The text is switched off before the picture is taken, so it cannot cover the colours that are
  // checked.
  g->SetShowText(false);
  EXPECT_EQ(g->ShownText(), "");

  form->Show();
  const QImage shot = g->Handle()->grab().toImage();
  // At 50% the fill ends near x = 100 of 200. The two points lie well to either side of that edge,
  // at half the height, away from any frame.
  EXPECT_EQ(shot.pixelColor(20, 10), QColor(0, 128, 0)) << "done part in the fore colour";
  EXPECT_EQ(shot.pixelColor(180, 10), QColor(255, 255, 255)) << "the rest in the back colour";
}

// --------------------------------------------------------------------------------- menus

TEST_F(CommonControlsTest, MainMenuSitsAboveTheClientAreaAndClicks) {
  form->SetClientHeight(756);
  form->SetClientWidth(1192);
  auto* label = new TLabel(form.get(), form.get());
  label->SetBounds(5, 7, 50, 13);
  auto* menu = new TMainMenu(form.get());
  EXPECT_EQ(form->Menu(), menu);
  auto* about = new TMenuItem(form.get());
  about->SetCaption("&About");
  menu->Items()->Add(about);
  EXPECT_EQ(form->ClientHeight(), 756) << "the client area keeps its size";
  EXPECT_EQ(form->ClientWidth(), 1192);
  auto* bar = form->Handle()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  // The menu bar is added to the outer height, so the client area keeps its 756 pixels. The
  // label's widget moves down by the height of the bar, but its Top stays 7, as positions are
  // counted from the client area. Forms can therefore use the same coordinates with or without a
  // menu.
  EXPECT_EQ(form->Handle()->height(), 756 + bar->height());
  EXPECT_EQ(label->Handle()->pos(), QPoint(5, 7 + bar->height()));
  EXPECT_EQ(label->Top(), 7);

  int clicks = 0;
  about->OnClick = [&](TObject* s) {
    EXPECT_EQ(s, about);
    ++clicks;
  };
  form->Show();
  // value(0) gives null when there is no action, so the check below can fail cleanly instead of
  // reading past the list.
  QAction* a = bar->actions().value(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(), "&About");
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
  EXPECT_EQ(clicks, 1);
  about->SetEnabled(false);
  EXPECT_FALSE(a->isEnabled());

  // A submenu with a checked item.
  auto* tools = new TMenuItem(form.get());
  tools->SetCaption("&Tools");
  menu->Items()->Add(tools);
  auto* log = new TMenuItem(form.get());
  log->SetCaption("Enable log");
  log->SetAutoCheck(true);
  tools->Add(log);
  EXPECT_EQ(tools->Count(), 1);
  log->impl();
  QMenu* sub = bar->actions().value(1)->menu();
  ASSERT_NE(sub, nullptr);
  // Triggering the action stands for the operator's click. AutoCheck makes the item change its own
  // mark, and the mark must agree on both sides: from Qt to the item here, and from the item to Qt
  // below.
  sub->actions().value(0)->trigger();
  EXPECT_TRUE(log->Checked());
  log->SetChecked(false);
  EXPECT_FALSE(sub->actions().value(0)->isChecked());
  // Deleting the menu takes the bar away and undoes the shift: the label's widget returns to y = 7
  // and the client height stays the same.
  delete menu;
  EXPECT_EQ(form->Menu(), nullptr);
  EXPECT_EQ(form->ClientHeight(), 756);
  EXPECT_EQ(label->Handle()->pos(), QPoint(5, 7));
}

TEST_F(CommonControlsTest, PopupMenuOpensOverItsControlAfterOnPopup) {
  auto* lv = new TListView(form.get(), form.get());
  lv->SetBounds(0, 0, 300, 200);
  auto* pm = new TPopupMenu(form.get());
  auto* hide = new TMenuItem(form.get());
  hide->SetCaption("Hide");
  hide->SetTag(0);
  auto* show = new TMenuItem(form.get());
  show->SetCaption("Show");
  show->SetTag(1);
  pm->Items()->Add(hide);
  pm->Items()->Add(show);
  // The handler runs before the menu opens, so it can still enable or disable items for the
  // present selection. No row is selected in this test, so Hide must be disabled when the menu
  // appears.
  pm->OnPopup = [&](TObject*) {
    hide->SetEnabled(lv->Selected() != nullptr);
    show->SetEnabled(false);
  };
  lv->SetPopupMenu(pm);
  EXPECT_EQ(lv->PopupMenu(), pm);
  form->Show();
  auto* tree = static_cast<QTreeWidget*>(lv->Handle());
  // The event carries the point twice, within the viewport and on the whole screen. It is sent
  // straight to the viewport, where a right click on the list would arrive.
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), tree->viewport()->mapToGlobal(QPoint(10, 10)));
  QCoreApplication::sendEvent(tree->viewport(), &e);
  EXPECT_TRUE(pm->IsOpen());
  EXPECT_EQ(pm->PopupComponent(), lv);
  EXPECT_FALSE(hide->Enabled());
  pm->CloseMenu();
  EXPECT_FALSE(pm->IsOpen());
  // The list view holds a pointer to its menu, and this deletion must clear it. The same event is
  // sent once more below to show that the list no longer uses the menu.
  delete pm;
  EXPECT_EQ(lv->PopupMenu(), nullptr) << "a deleted menu is forgotten";
  QCoreApplication::sendEvent(tree->viewport(), &e);  // no crash
}

// ------------------------------------------------------------------------------ dialogs

TEST(FileDialogTest, TheAnswererChoosesTheFileAndTheDefaultExtensionIsAdded) {
  TSaveDialog save(nullptr);
  save.SetFilter("ini|*.ini");
  save.SetDefaultExt(".ini");
  save.SetInitialDir("Config");
  std::vector<std::string> asked;
  // The answerer takes the operator's place while scope lives: it gets the dialog, may fill in a
  // file name, and its result ends the dialog. The name given here has no extension, so Execute
  // adds the default one, and the leading dot in ".ini" does not lead to a second dot.
  TScopedModalAnswerer scope([&](const TModalRequest& r) -> std::optional<TModalResult> {
    asked.push_back(r.className);
    EXPECT_EQ(r.dialog, &save);
    static_cast<TOpenDialog*>(r.dialog)->SetFileName("/tmp/Config/NewConfig");
    return mrOk;
  });
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), "/tmp/Config/NewConfig.ini");
  EXPECT_EQ(asked, (std::vector<std::string>{"TSaveDialog"}));

  TOpenDialog open(nullptr);
  open.SetFileName("*.csv");
  // This answerer takes over from the earlier one, which is still in scope and expects the save
  // dialog. After a cancel, the file name must stay as it was before Execute.
  TScopedModalAnswerer cancel([](const TModalRequest&) -> std::optional<TModalResult> { return mrCancel; });
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName(), "*.csv");
}

// --------------------------------------------------------------------------- screenshot

TEST_F(CommonControlsTest, ScreenshotOfEveryNewControl) {
  form->SetCaption("Controls");
  form->SetClientWidth(820);
  form->SetClientHeight(560);
  auto* menu = new TMainMenu(form.get());
  for (const char* c : {"&File", "&Tools", "&About"}) {
    auto* i = new TMenuItem(form.get());
    i->SetCaption(c);
    menu->Items()->Add(i);
  }
  auto* sb = new TStatusBar(form.get(), form.get());
  for (auto [w, t] : {std::pair{300, "PCIe Tester"}, {300, "12 ports"}, {50, "v1"}}) {
    TStatusPanel* p = sb->Panels()->Add();
    p->SetWidth(w);
    p->SetText(t);
  }
  Pages p = MakePages(form.get(), {"Main", "Parameter", "ID Table", "Hidden"});
  // MakePages lets the control fill the form, so the alignment is removed before the bounds are
  // set; otherwise the layout would override them.
  p.pc->SetAlign(alNone);
  p.pc->SetBounds(8, 8, 804, 520);
  p.sheets[3]->SetTabVisible(false);
  TTabSheet* main = p.sheets[0];

  auto* group = new TGroupBox(form.get(), main);
  group->SetBounds(8, 8, 250, 190);
  group->SetCaption(" Format Disk Setting ");
  auto* cb = new TCheckBox(form.get(), group);
  cb->SetBounds(10, 22, 230, 34);
  cb->SetWordWrap(true);
  // A single & marks the letter after it as the shortcut key, and && shows one ampersand. The text
  // is too long for one line, which puts the word wrap to use.
  cb->SetCaption("&Format the drive && give it the label below");
  cb->SetChecked(true);
  auto* rb1 = new TRadioButton(form.get(), group);
  rb1->SetBounds(10, 60, 80, 17);
  rb1->SetCaption("FAT32");
  auto* rb2 = new TRadioButton(form.get(), group);
  rb2->SetBounds(100, 60, 80, 17);
  rb2->SetCaption("NTFS");
  rb2->SetChecked(true);
  auto* edit = new TEdit(form.get(), group);
  edit->SetBounds(10, 86, 120, 21);
  edit->SetMaxLength(8);
  edit->SetText("STATION");
  auto* combo = new TComboBox(form.get(), group);
  combo->SetBounds(10, 114, 150, 21);
  combo->SetStyle(csDropDownList);
  for (const char* s : {"Gen 1", "Gen 2", "Gen 3"}) combo->Items()->Add(s);
  combo->SetItemIndex(2);
  auto* track = new TTrackBar(form.get(), group);
  track->SetBounds(10, 142, 230, 40);
  track->SetMax(100);
  track->SetFrequency(10);
  track->SetPosition(60);

  auto* rg = new TRadioGroup(form.get(), main);
  rg->SetBounds(266, 8, 250, 90);
  rg->SetCaption("Copy Compare Range");
  rg->SetColumns(2);
  for (const char* s : {"By percent", "By MB", "Whole disk", "None"}) rg->Items()->Add(s);
  rg->SetItemIndex(1);

  auto* memo = new TMemo(form.get(), main);
  memo->SetBounds(266, 106, 250, 92);
  memo->Font()->SetName("Consolas");
  memo->Lines()->Add("<<<   Bad Block Count Distribution   >>>");
  memo->Lines()->Add("        CH0   CH1   CH2   CH3");
  memo->Lines()->Add("CE0     2     0     1     PASS");

  auto* lb = new TListBox(form.get(), main);
  lb->SetBounds(524, 8, 140, 60);
  for (const char* s : {"Port 1", "Port 2", "Port 3"}) lb->Items()->Add(s);
  lb->SetItemIndex(1);

  auto* shape = new TShape(form.get(), main);
  shape->SetBounds(672, 8, 40, 40);
  shape->SetShape(stCircle);
  shape->Brush()->SetColor(clLime);

  auto* pb = new TProgressBar(form.get(), main);
  pb->SetBounds(524, 76, 260, 17);
  pb->SetPosition(70);

  for (int i = 0; i < 3; ++i) {
    auto* port = new TPanel(form.get(), main);
    // The panels start at 8, 270 and 532. Each is 254 wide, so a gap of 8 pixels stays between
    // them, and the last one ends at 786, inside the page control's width of 804.
    port->SetBounds(8 + i * 262, 206, 254, 110);
    auto* sbt = new TSpeedButton(form.get(), port);
    sbt->SetBounds(6, 6, 110, 54);
    // Each button has its own group, so the first and third can both be drawn down while the
    // second stays up.
    sbt->SetGroupIndex(i + 1);
    sbt->SetAllowAllUp(true);
    sbt->SetCaption("QN4817LV\n\rDisk" + std::to_string(i + 1) + ":512GB\n\r ");
    sbt->SetDown(i != 1);
    auto* status = new TLabel(form.get(), port);
    status->SetBounds(122, 10, 120, 13);
    status->Font()->SetColor(i == 2 ? clRed : clGreen);
    status->SetCaption(i == 2 ? "Fail: ISP check" : "Pass");
    auto* gauge = new TGauge(form.get(), port);
    gauge->SetBounds(6, 70, 240, 22);
    gauge->SetForeColor(i == 2 ? clRed : clGreen);
    // The three ports show different states: finished at 100 in green, under way at 45 in green,
    // and failed at 80 in red.
    gauge->SetProgress(i == 0 ? 100 : i == 1 ? 45 : 80);
  }

  auto* lv = new TListView(form.get(), main);
  lv->SetBounds(8, 324, 500, 160);
  lv->SetGridLines(true);
  lv->SetRowSelect(true);
  for (auto [c, w] : {std::pair{"Error Code", 150}, {"Description", 300}}) {
    TListColumn* col = lv->Columns()->Add();
    col->SetCaption(c);
    col->SetWidth(w);
  }
  for (auto [code, text] : {std::pair{"0x01", "Drive not found"}, {"0x02", "ISP download failed"}, {"0x13", "RDT fail"}}) {
    TListItem* it = lv->Items()->Add();
    it->SetCaption(code);
    it->SubItems()->Add(text);
  }
  lv->SetItemIndex(1);

  auto* grid = new TStringGrid(form.get(), main);
  grid->SetBounds(524, 100, 262, 100);
  grid->SetColCount(4);
  grid->SetRowCount(4);
  grid->SetDefaultColWidth(60);
  grid->SetDefaultRowHeight(20);
  // Cells takes the column first, so this fills the top row with CH0 to CH3.
  for (int c = 0; c < 4; ++c) grid->SetCells(c, 0, "CH" + std::to_string(c));
  grid->SetCells(1, 1, "PASS");
  grid->SetCells(2, 2, "FAIL");

  form->Show();
  const std::filesystem::path dir = fktest::BuildDir() / "screenshots";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Controls.png").string();
  ASSERT_TRUE(form->GrabToPng(path));
  QImage shot(QString::fromStdString(path));
  // The picture covers the whole window, not just the client area: 560 pixels of client height,
  // the caption, a border at top and bottom, and the menu bar, which is added on top of the client
  // height. The file is read back from disk, so the check also proves that it holds a readable
  // picture.
  EXPECT_EQ(shot.height(), 560 + kFormCaption + 2 * kFormBorder + form->Handle()->findChild<QMenuBar*>()->height());
}

}  // namespace
