#pragma once
// A grid of text cells; the first FixedRows rows and FixedCols columns are headings.
#include <functional>
#include <string>

#include "platform/ui/Controls.h"

using TSelectCellEvent = std::function<void(TObject* sender, int col, int row, bool& canSelect)>;

class TStringGrid : public TWinControl {
 public:
  explicit TStringGrid(TComponent* owner, TWinControl* parent = nullptr);
  ~TStringGrid() override;
  int ColCount() const;
  void SetColCount(int n);
  int RowCount() const;
  void SetRowCount(int n);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int n);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int n);
  // Cells by column and row ("" outside the grid; writes outside are ignored).
  std::string Cells(int col, int row) const;
  void SetCells(int col, int row, const std::string& text);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int w);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int h);
  int ColWidths(int col) const;
  void SetColWidths(int col, int w);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int h);
  // The current cell.
  int Col() const;
  void SetCol(int c);
  int Row() const;
  void SetRow(int r);
  // The operator may type into the cells that are not fixed.
  bool Editing() const { return editing_; }
  void SetEditing(bool v);

  TSelectCellEvent OnSelectCell;

 private:
  void Refresh();
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  bool editing_ = false;
  bool syncing_ = false;
};
