/*
 * Drives a QTableWidget as the grid: texts, individual sizes and the current cell live in the
 * widget, while the class keeps the fixed counts, default sizes and editing flag. Changes to the
 * counts, the headings or editing end in Refresh, which gives each cell an item and sets its flags
 * and background anew. A move of the current cell comes back through the table's signal to
 * OnSelectCell, unless syncing_ says the grid itself is moving it. Qt takes the row first, while
 * Cells and OnSelectCell take the column first.
 */
#include "platform/ui/Grids.h"

#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

#include "platform/ui/UiPrivate.h"

namespace {

// The cast holds because the constructor hands TWinControl a QTableWidget as its handle.
QTableWidget* Table(const TControl* c) { return static_cast<QTableWidget*>(c->Handle()); }

}  // namespace

TStringGrid::TStringGrid(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QTableWidget) {
  QTableWidget* t = Table(this);
  t->horizontalHeader()->hide();
  t->verticalHeader()->hide();
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  impl()->parentColor = false;
  SetColor(clWindow);
  ControlAccess::WatchViewport(this, t->viewport());
  // The table has already moved when this signal arrives, so a refusal has to move it back, with
  // syncing_ set so that the return is not put to OnSelectCell as well. Heading cells are refused
  // without asking. Qt reports -1 when there was no previous cell, and then nothing is put back.
  QObject::connect(t, &QTableWidget::currentCellChanged, t, [this](int row, int col, int oldRow, int oldCol) {
    if (syncing_ || impl()->destroying) return;
    bool can = row >= fixedRows_ && col >= fixedCols_;
    if (can && OnSelectCell) OnSelectCell(this, col, row, can);
    if (!can && oldRow >= 0 && oldCol >= 0) {
      syncing_ = true;
      Table(this)->setCurrentCell(oldRow, oldCol);
      syncing_ = false;
    }
  });
  t->verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
  t->horizontalHeader()->setDefaultSectionSize(defaultColWidth_);
  // The first call finds no rows to fill; the second creates the items of all 25 cells.
  SetColCount(5);
  SetRowCount(5);
  SetBounds(0, 0, 320, 120);
  if (parent) SetParent(parent);
}

// The flag silences the currentCellChanged handler, so tearing down the table does not call
// OnSelectCell.
TStringGrid::~TStringGrid() { impl()->destroying = true; }

int TStringGrid::ColCount() const { return Table(this)->columnCount(); }
int TStringGrid::RowCount() const { return Table(this)->rowCount(); }

// At least one column remains, so 0 gives 1. Only new columns get the default width: growing from
// 3 to 5 sets columns 3 and 4 and leaves the others as they were.
void TStringGrid::SetColCount(int n) {
  QTableWidget* t = Table(this);
  const int old = t->columnCount();
  t->setColumnCount(std::max(1, n));
  for (int c = old; c < t->columnCount(); ++c) t->setColumnWidth(c, defaultColWidth_);
  Refresh();
}

void TStringGrid::SetRowCount(int n) {
  QTableWidget* t = Table(this);
  const int old = t->rowCount();
  t->setRowCount(std::max(1, n));
  for (int r = old; r < t->rowCount(); ++r) t->setRowHeight(r, defaultRowHeight_);
  Refresh();
}

void TStringGrid::SetFixedCols(int n) {
  fixedCols_ = std::max(0, n);
  Refresh();
}

void TStringGrid::SetFixedRows(int n) {
  fixedRows_ = std::max(0, n);
  Refresh();
}

// Heading cells look like buttons and are neither chosen nor typed into.
void TStringGrid::Refresh() {
  QTableWidget* t = Table(this);
  for (int r = 0; r < t->rowCount(); ++r) {
    for (int c = 0; c < t->columnCount(); ++c) {
      QTableWidgetItem* item = t->item(r, c);
      // SetCells writes only to cells that have an item, so this has to run whenever the grid
      // grows.
      if (!item) {
        item = new QTableWidgetItem;
        t->setItem(r, c, item);
      }
      const bool fixed = r < fixedRows_ || c < fixedCols_;
      // Headings stay enabled, because Qt would grey out a disabled cell. With one fixed row and
      // column, row 0 and column 0 lose the selectable and editable flags.
      Qt::ItemFlags f = Qt::ItemIsEnabled;
      if (!fixed) f |= Qt::ItemIsSelectable;
      if (!fixed && editing_) f |= Qt::ItemIsEditable;
      item->setFlags(f);
      // The empty brush takes the heading colour off a cell that is no longer fixed.
      item->setBackground(fixed ? QBrush(ToQColor(clBtnFace)) : QBrush());
    }
  }
}

std::string TStringGrid::Cells(int col, int row) const {
  const QTableWidgetItem* item = Table(this)->item(row, col);
  return item ? FromQt(item->text()) : std::string();
}

void TStringGrid::SetCells(int col, int row, const std::string& text) {
  QTableWidget* t = Table(this);
  if (col < 0 || row < 0 || col >= t->columnCount() || row >= t->rowCount()) return;
  if (QTableWidgetItem* item = t->item(row, col)) item->setText(ToQt(text));
}

// Overwrites widths given earlier through SetColWidths as well.
void TStringGrid::SetDefaultColWidth(int w) {
  defaultColWidth_ = std::max(0, w);
  QTableWidget* t = Table(this);
  for (int c = 0; c < t->columnCount(); ++c) t->setColumnWidth(c, defaultColWidth_);
}

void TStringGrid::SetDefaultRowHeight(int h) {
  defaultRowHeight_ = std::max(0, h);
  QTableWidget* t = Table(this);
  t->verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
  for (int r = 0; r < t->rowCount(); ++r) t->setRowHeight(r, defaultRowHeight_);
}

int TStringGrid::ColWidths(int col) const { return Table(this)->columnWidth(col); }
void TStringGrid::SetColWidths(int col, int w) { Table(this)->setColumnWidth(col, std::max(0, w)); }
int TStringGrid::RowHeights(int row) const { return Table(this)->rowHeight(row); }
void TStringGrid::SetRowHeights(int row, int h) { Table(this)->setRowHeight(row, std::max(0, h)); }

int TStringGrid::Col() const { return Table(this)->currentColumn(); }
int TStringGrid::Row() const { return Table(this)->currentRow(); }

void TStringGrid::SetCol(int c) {
  syncing_ = true;
  // Without a current cell Row() is -1, so the maximum picks the first row below the headings.
  // syncing_ keeps OnSelectCell from being asked about a move made by the program.
  Table(this)->setCurrentCell(std::max(Row(), fixedRows_), c);
  syncing_ = false;
}

void TStringGrid::SetRow(int r) {
  syncing_ = true;
  Table(this)->setCurrentCell(r, std::max(Col(), fixedCols_));
  syncing_ = false;
}

void TStringGrid::SetEditing(bool v) {
  editing_ = v;
  // The triggers decide which actions open an editor, and the item flags set by Refresh decide
  // which cells allow one; typing needs both.
  Table(this)->setEditTriggers(v ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                       QAbstractItemView::AnyKeyPressed
                                 : QAbstractItemView::NoEditTriggers);
  Refresh();
}
