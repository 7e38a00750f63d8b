#pragma once
// Common controls: page controls with tab sheets, list views in report style, track bars,
// progress bars and status bars.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class TTabSheet;

using TTabChangingEvent = std::function<void(TObject* sender, bool& allowChange)>;

// Pages with a row of tabs. OnChanging and OnChange fire for the operator's choice of a
// tab only, not for ActivePage set in code. A page whose tab is hidden stays a page (and
// may be shown in code); hiding the tab of the shown page shows the page of the next
// visible tab (or the one before when none follows).
class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* owner, TWinControl* parent = nullptr);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const { return active_; }
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);
  // The area the pages fill, in the control's coordinates.
  void AdjustClientRect(int& left, int& top, int& right, int& bottom) const override;

  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;

  struct Impl;

 protected:
  void Resized() override;
  void FontChanged() override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void TabVisibilityChanged(TTabSheet* page);
  void ShowActive();
  void LayOut();
  void UserChoseTab(int index);
  std::unique_ptr<Impl> d_;
  std::vector<TTabSheet*> pages_;
  TTabSheet* active_ = nullptr;
  bool syncing_ = false;
};

// One page of a page control: SetPageControl (or SetParent with the page control) puts
// it there. Its caption is its tab's text.
class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* owner, TPageControl* pageControl = nullptr);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* pc) { SetParent(pc); }
  void SetParent(TWinControl* parent) override;
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool v);
  // The page's place among the pages (and its tab's).
  int PageIndex() const;
  void SetPageIndex(int index);

 protected:
  void CaptionChanged() override;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

// ---------------------------------------------------------------------------- list view

class TListView;
class TListItems;

class TListColumn {
 public:
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  int Width() const { return width_; }
  void SetWidth(int w);
  // The column takes the width the others leave.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  int Index() const;

 private:
  friend class TListColumns;
  explicit TListColumn(TListView* view) : view_(view) {}
  TListView* view_;
  std::string caption_;
  int width_ = 50;
  bool autoSize_ = false;
  TAlignment alignment_ = taLeftJustify;
};

class TListColumns {
 public:
  TListColumn* Add();
  int Count() const { return static_cast<int>(columns_.size()); }
  TListColumn* Items(int index) const;
  void Clear();

 private:
  friend class TListView;
  friend class TListColumn;
  explicit TListColumns(TListView* view) : view_(view) {}
  TListView* view_;
  std::vector<std::unique_ptr<TListColumn>> columns_;
};

// A row: the caption is the first column, sub-item k the column k + 1. Sub-items past the
// last column are kept but not shown (the forms keep numbers there).
class TListItem {
 public:
  ~TListItem();
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TStrings* SubItems() const;
  int Index() const;
  bool Selected() const;
  void SetSelected(bool v);
  void* Data() const { return data_; }
  void SetData(void* data) { data_ = data; }
  TListView* ListView() const { return view_; }
  void MakeVisible();

  struct Impl;

 private:
  friend class TListItems;
  friend class TListView;
  class SubItemList;
  explicit TListItem(TListView* view);
  void Sync();
  TListView* view_;
  std::string caption_;
  std::unique_ptr<SubItemList> subItems_;
  std::unique_ptr<Impl> d_;
  void* data_ = nullptr;
};

class TListItems {
 public:
  TListItem* Add();
  TListItem* Insert(int index);
  void Delete(int index);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TListItem* Item(int index) const;
  TListItem* operator[](int index) const { return Item(index); }
  // Changes between the two are shown at once at the end.
  void BeginUpdate();
  void EndUpdate();

 private:
  friend class TListView;
  friend class TListItem;
  explicit TListItems(TListView* view) : view_(view) {}
  TListView* view_;
  std::vector<std::unique_ptr<TListItem>> items_;
  int updating_ = 0;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

using TLVSelectItemEvent = std::function<void(TObject* sender, TListItem* item, bool selected)>;

// A list of rows in columns (report style). Selection changes by the operator fire
// OnSelectItem and OnClick; selection set in code fires nothing.
class TListView : public TWinControl {
 public:
  explicit TListView(TComponent* owner, TWinControl* parent = nullptr);
  ~TListView() override;
  TListColumns* Columns() const { return columns_.get(); }
  TListItems* Items() const { return items_.get(); }
  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool RowSelect() const { return rowSelect_; }
  void SetRowSelect(bool v);
  bool GridLines() const { return gridLines_; }
  void SetGridLines(bool v);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool v);
  bool ShowColumnHeaders() const { return showHeaders_; }
  void SetShowColumnHeaders(bool v);
  // The first selected row (nullptr when none) and its index (-1).
  TListItem* Selected() const;
  void SetSelected(TListItem* item);
  int ItemIndex() const;
  void SetItemIndex(int index);
  int SelCount() const;
  void ClearSelection();

  TLVSelectItemEvent OnSelectItem;

 private:
  friend class TListItem;
  friend class TListItems;
  friend class TListColumn;
  friend class TListColumns;
  void ColumnsChanged();
  void SelectionChanged();
  std::unique_ptr<TListColumns> columns_;
  std::unique_ptr<TListItems> items_;
  TViewStyle viewStyle_ = vsReport;
  bool readOnly_ = false;
  bool rowSelect_ = false;
  bool gridLines_ = false;
  bool multiSelect_ = false;
  bool showHeaders_ = true;
  bool syncing_ = false;
};

// ------------------------------------------------------------- track, progress, status

enum TTrackBarOrientation { trHorizontal, trVertical };

// OnChange fires for every change of the position, by the operator or in code.
class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TComponent* owner, TWinControl* parent = nullptr);
  int Min() const;
  void SetMin(int v);
  int Max() const;
  void SetMax(int v);
  int Position() const;
  void SetPosition(int v);  // kept within Min .. Max
  int Frequency() const;
  void SetFrequency(int v);
  int PageSize() const;
  void SetPageSize(int v);
  TTrackBarOrientation Orientation() const { return orientation_; }
  void SetOrientation(TTrackBarOrientation o);

  TNotifyEvent OnChange;

 private:
  TTrackBarOrientation orientation_ = trHorizontal;
};

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* owner, TWinControl* parent = nullptr);
  int Min() const;
  void SetMin(int v);
  int Max() const;
  void SetMax(int v);
  int Position() const;
  void SetPosition(int v);  // kept within Min .. Max
  int Step() const { return step_; }
  void SetStep(int v) { step_ = v; }
  void StepIt();
  void StepBy(int delta);

 private:
  int step_ = 10;
};

class TStatusBar;

class TStatusPanel {
 public:
  std::string Text() const { return text_; }
  void SetText(const std::string& text);
  int Width() const { return width_; }
  void SetWidth(int w);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  int Index() const;

 private:
  friend class TStatusPanels;
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
  TStatusBar* bar_;
  std::string text_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusPanels {
 public:
  TStatusPanel* Add();
  int Count() const { return static_cast<int>(panels_.size()); }
  TStatusPanel* Items(int index) const;
  TStatusPanel* operator[](int index) const { return Items(index); }
  void Clear();

 private:
  friend class TStatusBar;
  friend class TStatusPanel;
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
  TStatusBar* bar_;
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

// A bar of text panels at the bottom of its parent (aligned there at creation). The last
// panel reaches the right edge. With SimplePanel it shows SimpleText across the bar.
class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* owner, TWinControl* parent = nullptr);
  ~TStatusBar() override;
  TStatusPanels* Panels() const { return panels_.get(); }
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool v);
  std::string SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& text);

 private:
  friend class StatusBarWidget;
  friend class TStatusPanel;
  friend class TStatusPanels;
  std::unique_ptr<TStatusPanels> panels_;
  bool simplePanel_ = false;
  std::string simpleText_;
};
