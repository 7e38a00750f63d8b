/*
 * Wraps Qt widgets as a page control, list view, track bar, progress bar and status bar. The page
 * control and the list view keep their own objects in vectors whose order must match the tabs or
 * rows in Qt, so both sides change together. Data flows from those objects to Qt through
 * ShowActive, Sync and ColumnsChanged, and user choices return through Qt signals. While code
 * changes a tab or selection itself, syncing_ keeps the signal from being taken for a user's
 * choice; destroying does so during teardown. Track and progress bars hold their numbers in the Qt
 * widget alone.
 */
#include "platform/ui/ComCtrls.h"

#include <QHeaderView>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QTabBar>
#include <QTreeWidget>
#include <algorithm>

#include "platform/ui/UiPrivate.h"

namespace {

// The cast is unchecked: W must be the widget class that the control's constructor created.
template <class W>
W* As(const TControl* c) {
  return static_cast<W*>(c->Handle());
}

Qt::Alignment ToQtAlign(TAlignment a) {
  return a == taCenter ? Qt::AlignHCenter : a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
}

}  // namespace

// --------------------------------------------------------------------------- page control

// The frame around the pages and the tab row above them.
class PageControlWidget : public QWidget {
 public:
  QTabBar* bar = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!bar) return;
    QPainter p(this);
    // The frame's top line runs along the last pixel row of the tab bar: with a bar 24 high it is
    // drawn at y = 23.
    const QRect r = rect().adjusted(0, bar->height() - 1, -1, -1);
    p.setPen(ToQColor(clBtnHighlight));
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.drawLine(r.topLeft(), r.topRight());
    p.setPen(ToQColor(clBtnShadow));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
};

struct TPageControl::Impl {
  QTabBar* bar = nullptr;
};

TPageControl::TPageControl(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, new PageControlWidget), d_(std::make_unique<Impl>()) {
  auto* w = As<PageControlWidget>(this);
  // The bar is a child of the widget, so Qt deletes it together with the widget.
  d_->bar = new QTabBar(w);
  d_->bar->setDrawBase(false);
  d_->bar->setExpanding(false);
  d_->bar->setUsesScrollButtons(true);
  w->bar = d_->bar;
  // The bar reports changes made by code as well as by the user. The two flags let just the user's
  // through to UserChoseTab.
  QObject::connect(d_->bar, &QTabBar::currentChanged, w, [this](int index) {
    if (!syncing_ && !impl()->destroying) UserChoseTab(index);
  });
  SetBounds(0, 0, 289, 193);
  if (parent) SetParent(parent);
}

TPageControl::~TPageControl() {
  impl()->destroying = true;
  // Sheets can outlive the page control. Unlinking them here keeps their destructors from calling
  // RemovePage on an object that is gone.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
  pages_.clear();
  active_ = nullptr;
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  return pages_[static_cast<size_t>(index)];
}

int TPageControl::ActivePageIndex() const {
  // With no active page the search finds nothing and the result is -1.
  auto it = std::find(pages_.begin(), pages_.end(), active_);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

// An index out of range gives a null page, which means no active page: the sheets are then hidden.
void TPageControl::SetActivePageIndex(int index) { SetActivePage(Pages(index)); }

void TPageControl::SetActivePage(TTabSheet* page) {
  // A page of another page control is refused, but null is accepted. OnChanging and OnChange
  // aren't called on this path; they belong to the user's choices.
  if (page && page->pageControl_ != this) return;
  if (page == active_) return;
  active_ = page;
  ShowActive();
}

// Brings the tab bar, the visibility of the sheets and the layout in line with active_. Callers
// set active_ and the page list first.
void TPageControl::ShowActive() {
  syncing_ = true;
  const int index = ActivePageIndex();
  // A page can be active while its tab is hidden. The bar then keeps its current tab, though the
  // sheet is shown.
  if (index >= 0 && d_->bar->isTabVisible(index)) d_->bar->setCurrentIndex(index);
  syncing_ = false;
  for (TTabSheet* p : pages_) p->SetVisible(p == active_);
  LayOut();
}

// The bar has already moved to the new tab when this runs, while active_ still names the old page
// until OnChanging has agreed.
void TPageControl::UserChoseTab(int index) {
  TTabSheet* chosen = Pages(index);
  if (!chosen || chosen == active_) return;
  // The change goes ahead unless the handler clears this flag.
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) {
    // On refusal the bar must be moved back, and syncing_ stops that move from asking OnChanging
    // again.
    syncing_ = true;
    const int back = ActivePageIndex();
    if (back >= 0) d_->bar->setCurrentIndex(back);
    syncing_ = false;
    return;
  }
  active_ = chosen;
  ShowActive();
  // OnChange comes after the sheets have been switched, so its handler sees the new page as
  // active.
  if (OnChange) OnChange(this);
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  // Adding the first tab makes the bar select it and send its signal, which must not pass for a
  // user's choice.
  syncing_ = true;
  const int index = d_->bar->addTab(ToQt(page->Caption()));
  d_->bar->setTabVisible(index, page->tabVisible_);
  syncing_ = false;
  // The first page shows itself, as at design time.
  if (!active_ && page->tabVisible_) active_ = page;
  ShowActive();
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  const int index = static_cast<int>(it - pages_.begin());
  // The page leaves the list before ShowActive runs, so a sheet being destroyed is not shown,
  // hidden or resized again.
  pages_.erase(it);
  syncing_ = true;
  d_->bar->removeTab(index);
  syncing_ = false;
  if (active_ == page) {
    active_ = nullptr;
    // Tries the page that moved into the gap, then those before it, skipping hidden tabs. Removing
    // page 1 of three starts at the old page 2; removing the last of three starts at min(2, 1) =
    // 1. If none fits, no page is active.
    for (int i = std::min(index, PageCount() - 1); i >= 0 && !active_; --i) {
      if (pages_[static_cast<size_t>(i)]->tabVisible_) active_ = pages_[static_cast<size_t>(i)];
    }
  }
  ShowActive();
}

void TPageControl::TabVisibilityChanged(TTabSheet* page) {
  const int index = static_cast<int>(std::find(pages_.begin(), pages_.end(), page) - pages_.begin());
  syncing_ = true;
  d_->bar->setTabVisible(index, page->tabVisible_);
  syncing_ = false;
  // Hiding the active tab passes the role to the nearest visible tab on the right, then on the
  // left. With page 1 active and page 2 hidden already, page 3 is chosen. With no visible tab
  // left, active_ becomes null.
  if (!page->tabVisible_ && page == active_) {
    TTabSheet* next = nullptr;
    for (int i = index + 1; i < PageCount() && !next; ++i) {
      if (pages_[static_cast<size_t>(i)]->tabVisible_) next = pages_[static_cast<size_t>(i)];
    }
    for (int i = index - 1; i >= 0 && !next; --i) {
      if (pages_[static_cast<size_t>(i)]->tabVisible_) next = pages_[static_cast<size_t>(i)];
    }
    active_ = next;
  }
  ShowActive();
}

void TPageControl::AdjustClientRect(int& left, int& top, int& right, int& bottom) const {
  TWinControl::AdjustClientRect(left, top, right, bottom);
  // Room for the tab row plus a margin of 2. If the base gives 0, 0, 289, 193 and the row is 24
  // high, sheets get 2, 26 to 287, 191, that is 285 by 165. LayOut sizes the bar from the same
  // hint, so the two must stay alike.
  top += d_->bar->sizeHint().height() + 2;
  left += 2;
  right -= 2;
  bottom -= 2;
}

void TPageControl::LayOut() {
  d_->bar->setGeometry(2, 0, std::max(0, Width() - 4), d_->bar->sizeHint().height());
  int l, t, r, b;
  AdjustClientRect(l, t, r, b);
  for (TTabSheet* p : pages_) p->SetBounds(l, t, std::max(0, r - l), std::max(0, b - t));
  Handle()->update();
}

void TPageControl::Resized() { LayOut(); }

void TPageControl::FontChanged() {
  TWinControl::FontChanged();
  // The font sets the height of the tab row, so the sheets have to be placed again.
  LayOut();
}

TTabSheet::TTabSheet(TComponent* owner, TPageControl* pageControl) : TWinControl(owner) {
  // A sheet starts hidden and waits for ShowActive to show it; otherwise inactive sheets could
  // appear over the active one.
  impl()->visible = false;
  if (pageControl) SetParent(pageControl);
}

TTabSheet::~TTabSheet() {
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = nullptr;
}

// Moves the sheet between page controls: out of the old one's list, then the new parent, then into
// the new one's list. Any other kind of parent leaves it without a tab.
void TTabSheet::SetParent(TWinControl* parent) {
  auto* pc = dynamic_cast<TPageControl*>(parent);
  if (pageControl_ && pageControl_ != pc) {
    TPageControl* old = pageControl_;
    pageControl_ = nullptr;
    old->RemovePage(this);
  }
  // The parent must be set before InsertPage, which may show the sheet and gives it bounds inside
  // that parent.
  TWinControl::SetParent(parent);
  // Setting the same page control again adds no second tab.
  if (pc && pageControl_ != pc) {
    pageControl_ = pc;
    pc->InsertPage(this);
  }
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == tabVisible_) return;
  tabVisible_ = v;
  if (pageControl_) pageControl_->TabVisibilityChanged(this);
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& v = pageControl_->pages_;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

void TTabSheet::SetPageIndex(int index) {
  if (!pageControl_) return;
  auto& v = pageControl_->pages_;
  const int from = PageIndex();
  // The list holds at least this sheet, so the upper bound is never below 0.
  index = std::clamp(index, 0, static_cast<int>(v.size()) - 1);
  if (from == index) return;
  // The erase and insert move the sheet as moveTab moves the tab: A of A, B, C sent to index 2
  // gives B, C, A on both sides. Pages are looked up by tab index, so a difference would activate
  // the wrong one.
  v.erase(v.begin() + from);
  v.insert(v.begin() + index, this);
  pageControl_->syncing_ = true;
  pageControl_->d_->bar->moveTab(from, index);
  pageControl_->syncing_ = false;
  pageControl_->ShowActive();
}

void TTabSheet::CaptionChanged() {
  if (pageControl_) pageControl_->d_->bar->setTabText(PageIndex(), ToQt(Caption()));
}

// ------------------------------------------------------------------------------ list view

struct TListItem::Impl {
  QTreeWidgetItem* row = nullptr;  // owned by the tree
};

// The texts for the columns after the first. Each change calls the item's Sync, so the visible row
// follows without further calls.
class TListItem::SubItemList : public TStrings {
 public:
  explicit SubItemList(TListItem* item) : item_(item) {}
  int Count() const override { return static_cast<int>(v_.size()); }
  std::string Get(int index) const override {
    return index >= 0 && index < Count() ? v_[static_cast<size_t>(index)] : std::string();
  }
  void Put(int index, const std::string& s) override {
    if (index < 0 || index >= Count()) return;
    v_[static_cast<size_t>(index)] = s;
    item_->Sync();
  }
  void Insert(int index, const std::string& s) override {
    v_.insert(v_.begin() + std::clamp(index, 0, Count()), s);
    item_->Sync();
  }
  void Delete(int index) override {
    if (index < 0 || index >= Count()) return;
    v_.erase(v_.begin() + index);
    item_->Sync();
  }
  void Clear() override {
    v_.clear();
    item_->Sync();
  }

 private:
  TListItem* item_;
  std::vector<std::string> v_;
};

TListItem::TListItem(TListView* view)
    : view_(view), subItems_(std::make_unique<SubItemList>(this)), d_(std::make_unique<Impl>()) {}

TListItem::~TListItem() = default;

TStrings* TListItem::SubItems() const { return subItems_.get(); }

void TListItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  Sync();
}

void TListItem::Sync() {
  // Without a row, or between BeginUpdate and EndUpdate, the texts stay in the item alone; Insert
  // and EndUpdate call Sync again to bring them to the row.
  if (!d_->row || view_->items_->updating_) return;
  QTreeWidgetItem* r = d_->row;
  const int columns = std::max(1, view_->columns_->Count());
  r->setText(0, ToQt(caption_));
  // Sub-item 0 belongs to column 1. With three columns and one sub-item, column 1 gets its text
  // and column 2 is cleared, as Get returns "" beyond the end.
  for (int c = 1; c < columns; ++c) r->setText(c, ToQt(subItems_->Get(c - 1)));
  for (int c = 0; c < columns; ++c) {
    // With no columns defined the tree still has one, and col is null for it; the text is then
    // left-aligned.
    const TListColumn* col = view_->columns_->Items(c);
    r->setTextAlignment(c, (col ? ToQtAlign(col->Alignment()) : Qt::AlignLeft) | Qt::AlignVCenter);
  }
}

int TListItem::Index() const {
  auto& v = view_->items_->items_;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

bool TListItem::Selected() const { return d_->row && d_->row->isSelected(); }

void TListItem::SetSelected(bool v) {
  if (!d_->row) return;
  // Selecting from code calls neither OnSelectItem nor Click, as the list view ignores the signal
  // while syncing_ is set.
  view_->syncing_ = true;
  auto* tree = As<QTreeWidget>(view_);
  if (v && !view_->multiSelect_) tree->clearSelection();
  d_->row->setSelected(v);
  // NoUpdate moves the current row, from which the keyboard goes on, without altering the
  // selection just made.
  if (v) tree->setCurrentItem(d_->row, 0, QItemSelectionModel::NoUpdate);
  view_->syncing_ = false;
}

void TListItem::MakeVisible() {
  if (d_->row) As<QTreeWidget>(view_)->scrollToItem(d_->row);
}

// Like the other column setters, this has the list view rebuild the headers and rewrite its rows.
void TListColumn::SetCaption(const std::string& caption) {
  caption_ = caption;
  view_->ColumnsChanged();
}

void TListColumn::SetWidth(int w) {
  width_ = std::max(0, w);
  view_->ColumnsChanged();
}

void TListColumn::SetAutoSize(bool v) {
  autoSize_ = v;
  view_->ColumnsChanged();
}

void TListColumn::SetAlignment(TAlignment a) {
  alignment_ = a;
  view_->ColumnsChanged();
}

int TListColumn::Index() const {
  auto& v = view_->columns_->columns_;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

TListColumn* TListColumns::Add() {
  columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(view_)));
  view_->ColumnsChanged();
  return columns_.back().get();
}

TListColumn* TListColumns::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return columns_[static_cast<size_t>(index)].get();
}

// Items keep their sub-items when the columns go, so the texts return once columns are added
// again.
void TListColumns::Clear() {
  columns_.clear();
  view_->ColumnsChanged();
}

TListItem* TListItems::Add() { return Insert(Count()); }

TListItem* TListItems::Insert(int index) {
  // The clamped index serves both the vector and the tree, which keeps item n and row n together.
  index = std::clamp(index, 0, Count());
  auto item = std::unique_ptr<TListItem>(new TListItem(view_));
  TListItem* raw = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  auto* tree = As<QTreeWidget>(view_);
  raw->d_->row = new QTreeWidgetItem;
  view_->syncing_ = true;
  // From here the tree owns the row and the item just points to it.
  tree->insertTopLevelItem(index, raw->d_->row);
  view_->syncing_ = false;
  raw->Sync();
  return raw;
}

void TListItems::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  view_->syncing_ = true;
  // Deleting the row takes it out of the tree. It has to go before the item, which holds the
  // pointer to it. With syncing_ set, removing a selected row calls no handler.
  delete items_[static_cast<size_t>(index)]->d_->row;
  view_->syncing_ = false;
  items_.erase(items_.begin() + index);
}

void TListItems::Clear() {
  view_->syncing_ = true;
  // The tree deletes its rows here, which leaves the items' row pointers stale until the items
  // themselves are cleared below.
  As<QTreeWidget>(view_)->clear();
  view_->syncing_ = false;
  items_.clear();
}

TListItem* TListItems::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

void TListItems::BeginUpdate() {
  // Calls may be nested; the outermost one stops the repainting. Rows are still added and removed
  // meanwhile, and just their texts wait.
  if (updating_++ == 0) As<QTreeWidget>(view_)->setUpdatesEnabled(false);
}

void TListItems::EndUpdate() {
  // An EndUpdate without a BeginUpdate is ignored. After two BeginUpdate calls the first EndUpdate
  // leaves the count at 1 and returns. The count must be 0 before the loop, or Sync would skip the
  // rows.
  if (updating_ == 0 || --updating_ > 0) return;
  for (auto& i : items_) i->Sync();
  As<QTreeWidget>(view_)->setUpdatesEnabled(true);
}

TListView::TListView(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, new QTreeWidget),
      columns_(new TListColumns(this)),
      items_(new TListItems(this)) {
  auto* tree = As<QTreeWidget>(this);
  tree->setRootIsDecorated(false);
  // Equal row heights spare Qt from measuring each row, which matters in long lists.
  tree->setUniformRowHeights(true);
  tree->setItemsExpandable(false);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectItems);
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionsMovable(false);
  impl()->parentColor = false;
  SetColor(clWindow);
  ControlAccess::WatchViewport(this, tree->viewport());
  QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree, [this] {
    if (!syncing_ && !impl()->destroying) SelectionChanged();
  });
  // Gives the tree its single starting column, before any columns have been added.
  ColumnsChanged();
  SetBounds(0, 0, 250, 150);
  if (parent) SetParent(parent);
}

// Set before the members are destroyed, so a selection signal during teardown no longer reaches
// the item list.
TListView::~TListView() { impl()->destroying = true; }

void TListView::ColumnsChanged() {
  auto* tree = As<QTreeWidget>(this);
  // The tree keeps one column even when none is defined, so that captions have a place; Sync uses
  // the same minimum.
  const int n = std::max(1, columns_->Count());
  tree->setColumnCount(n);
  QStringList labels;
  for (int c = 0; c < columns_->Count(); ++c) labels << ToQt(columns_->Items(c)->Caption());
  tree->setHeaderLabels(labels);
  for (int c = 0; c < columns_->Count(); ++c) {
    const TListColumn* col = columns_->Items(c);
    // Auto-size columns share the width left over, while the others take their own width and can
    // be dragged by the user.
    tree->header()->setSectionResizeMode(c, col->AutoSize() ? QHeaderView::Stretch : QHeaderView::Interactive);
    if (!col->AutoSize()) tree->header()->resizeSection(c, col->Width());
    if (QTreeWidgetItem* h = tree->headerItem()) h->setTextAlignment(c, ToQtAlign(col->Alignment()) | Qt::AlignVCenter);
  }
  // Rows are rewritten too, since their texts and alignment depend on the columns.
  for (auto& i : items_->items_) i->Sync();
}

// Qt's signal is not used to tell which rows changed, so OnSelectItem is called for each item with
// its present state. Moving from row 0 to row 1 of three reports false, true, false, followed by
// one Click.
void TListView::SelectionChanged() {
  for (auto& i : items_->items_) {
    if (OnSelectItem) OnSelectItem(this, i.get(), i->Selected());
  }
  Click();
}

void TListView::SetViewStyle(TViewStyle v) {
  viewStyle_ = v;
  // The header needs both report style and showHeaders_. SetShowColumnHeaders passes the unchanged
  // style through here to apply the same rule.
  As<QTreeWidget>(this)->setHeaderHidden(v != vsReport || !showHeaders_);
}

void TListView::SetRowSelect(bool v) {
  rowSelect_ = v;
  As<QTreeWidget>(this)->setSelectionBehavior(v ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TListView::SetGridLines(bool v) {
  gridLines_ = v;
  // Cells draw just their right and bottom borders, so neighbours don't double a line. An empty
  // style sheet removes the grid again.
  As<QTreeWidget>(this)->setStyleSheet(
      v ? QStringLiteral("QTreeView::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8; }"
                         "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }")
        : QString());
}

void TListView::SetMultiSelect(bool v) {
  multiSelect_ = v;
  As<QTreeWidget>(this)->setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TListView::SetShowColumnHeaders(bool v) {
  showHeaders_ = v;
  SetViewStyle(viewStyle_);
}

// With several rows selected, this gives the first in list order.
TListItem* TListView::Selected() const {
  for (auto& i : items_->items_) {
    if (i->Selected()) return i.get();
  }
  return nullptr;
}

void TListView::SetSelected(TListItem* item) {
  // Earlier selections go even with multi-select on, so null simply clears. An index out of range
  // in SetItemIndex ends the same way.
  ClearSelection();
  if (item) item->SetSelected(true);
}

int TListView::ItemIndex() const {
  const TListItem* s = Selected();
  return s ? s->Index() : -1;
}

void TListView::SetItemIndex(int index) { SetSelected(items_->Item(index)); }

int TListView::SelCount() const {
  int n = 0;
  for (auto& i : items_->items_) n += i->Selected() ? 1 : 0;
  return n;
}

void TListView::ClearSelection() {
  syncing_ = true;
  As<QTreeWidget>(this)->clearSelection();
  syncing_ = false;
}

// ----------------------------------------------------------------------------- track bar

TTrackBar::TTrackBar(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QSlider(Qt::Horizontal)) {
  auto* s = As<QSlider>(this);
  s->setRange(0, 10);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(1);
  s->setPageStep(2);
  // Qt sends this signal for changes by code as well, so SetPosition with a new value calls
  // OnChange. So does a new limit that pushes the position, such as SetMax(5) at position 8.
  QObject::connect(s, &QSlider::valueChanged, s, [this](int) {
    if (!impl()->destroying && OnChange) OnChange(this);
  });
  SetBounds(0, 0, 150, 45);
  if (parent) SetParent(parent);
}

int TTrackBar::Min() const { return As<QSlider>(this)->minimum(); }
void TTrackBar::SetMin(int v) { As<QSlider>(this)->setMinimum(v); }
int TTrackBar::Max() const { return As<QSlider>(this)->maximum(); }
void TTrackBar::SetMax(int v) { As<QSlider>(this)->setMaximum(v); }
int TTrackBar::Position() const { return As<QSlider>(this)->value(); }
void TTrackBar::SetPosition(int v) { As<QSlider>(this)->setValue(v); }
int TTrackBar::Frequency() const { return As<QSlider>(this)->tickInterval(); }
void TTrackBar::SetFrequency(int v) { As<QSlider>(this)->setTickInterval(v); }
int TTrackBar::PageSize() const { return As<QSlider>(this)->pageStep(); }
void TTrackBar::SetPageSize(int v) { As<QSlider>(this)->setPageStep(v); }

void TTrackBar::SetOrientation(TTrackBarOrientation o) {
  orientation_ = o;
  As<QSlider>(this)->setOrientation(o == trHorizontal ? Qt::Horizontal : Qt::Vertical);
}

// -------------------------------------------------------------------------- progress bar

TProgressBar::TProgressBar(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QProgressBar) {
  auto* p = As<QProgressBar>(this);
  p->setRange(0, 100);
  // A new QProgressBar stands below its minimum until a value is set; this makes Position() start
  // at 0.
  p->setValue(0);
  p->setTextVisible(false);
  SetBounds(0, 0, 150, 17);
  if (parent) SetParent(parent);
}

int TProgressBar::Min() const { return As<QProgressBar>(this)->minimum(); }
void TProgressBar::SetMin(int v) { As<QProgressBar>(this)->setMinimum(v); }
int TProgressBar::Max() const { return As<QProgressBar>(this)->maximum(); }
void TProgressBar::SetMax(int v) { As<QProgressBar>(this)->setMaximum(v); }
int TProgressBar::Position() const { return As<QProgressBar>(this)->value(); }
// Qt ignores a value outside the range, so without the clamp a step past the end would leave the
// bar short of full. At 95 of 100, StepBy(10) asks for 105 and gets 100.
void TProgressBar::SetPosition(int v) { As<QProgressBar>(this)->setValue(std::clamp(v, Min(), Max())); }
void TProgressBar::StepIt() { StepBy(step_); }
void TProgressBar::StepBy(int delta) { SetPosition(Position() + delta); }

// ---------------------------------------------------------------------------- status bar

class StatusBarWidget : public QWidget {
 public:
  TStatusBar* bar = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!bar) return;
    QPainter p(this);
    p.fillRect(rect(), ToQColor(bar->Color()));
    p.setFont(font());
    // Draws one sunken cell: dark above and left, light below and right, with the text inset by 3
    // pixels at the sides.
    auto cell = [&](QRect r, const std::string& text, TAlignment a) {
      p.setPen(ToQColor(clBtnShadow));
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(ToQColor(clBtnHighlight));
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(r.adjusted(3, 1, -3, -1), ToQtAlign(a) | Qt::AlignVCenter, ToQt(text));
    };
    const QRect all = rect().adjusted(0, 2, -1, -1);
    // Simple mode draws one cell over the whole bar. The panels are kept and appear again when the
    // mode is switched off.
    if (bar->simplePanel_) {
      cell(all, bar->simpleText_, taLeftJustify);
      return;
    }
    int x = 0;
    const int n = bar->panels_->Count();
    for (int i = 0; i < n; ++i) {
      const TStatusPanel* panel = bar->panels_->Items(i);
      // The last panel takes the remaining width whatever its own. On a bar 200 wide, panels of
      // 50, 60 and 70 start at 0, 50 and 110, and the last gets 198 - 110 = 88. Each cell is 2
      // narrower than its share, which leaves a gap.
      const int w = i == n - 1 ? std::max(0, all.right() - x) : panel->Width();
      cell(QRect(x, all.top(), w - 2, all.height()), panel->Text(), panel->Alignment());
      x += w;
    }
  }
};

void TStatusPanel::SetText(const std::string& text) {
  text_ = text;
  bar_->Invalidate();
}

void TStatusPanel::SetWidth(int w) {
  // Negative widths count as 0, so a panel can't shift the next one to the left.
  width_ = std::max(0, w);
  bar_->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  bar_->Invalidate();
}

int TStatusPanel::Index() const {
  auto& v = bar_->panels_->panels_;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

TStatusPanel* TStatusPanels::Add() {
  panels_.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(bar_)));
  bar_->Invalidate();
  return panels_.back().get();
}

TStatusPanel* TStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return panels_[static_cast<size_t>(index)].get();
}

void TStatusPanels::Clear() {
  panels_.clear();
  bar_->Invalidate();
}

TStatusBar::TStatusBar(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, new StatusBarWidget), panels_(new TStatusPanels(this)) {
  static_cast<StatusBarWidget*>(Handle())->bar = this;
  impl()->mouseClicks = true;
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
  if (parent) SetParent(parent);
}

TStatusBar::~TStatusBar() {
  // As with the other painted widgets, a paint event after this point must find no bar to read
  // from.
  if (auto* w = static_cast<StatusBarWidget*>(Handle())) w->bar = nullptr;
}

void TStatusBar::SetSimplePanel(bool v) {
  simplePanel_ = v;
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& text) {
  // The text is stored in either mode and shows once simple mode is on.
  simpleText_ = text;
  Invalidate();
}
