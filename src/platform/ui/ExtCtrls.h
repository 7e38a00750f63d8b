#pragma once
// Panels, images and timers.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

// A panel with the two bevels and the border width of the forms; aligned children share
// its area inside the bevels. The caption is drawn centred.
class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner, TWinControl* parent = nullptr);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut b);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut b);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int w);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  void AdjustClientRect(int& left, int& top, int& right, int& bottom) const override;

 protected:
  void CaptionChanged() override;
  void ColorChanged() override;

 private:
  friend class PanelWidget;
  TBevelCut bevelOuter_ = bvRaised;
  TBevelCut bevelInner_ = bvNone;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TAlignment alignment_ = taCenter;
};

class TImage : public TControl {
 public:
  explicit TImage(TComponent* owner, TWinControl* parent = nullptr);
  ~TImage() override;
  TPicture* Picture() const { return picture_.get(); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);

 private:
  friend class ImageWidget;
  std::unique_ptr<TPicture> picture_;
  bool stretch_ = false;
  bool center_ = false;
  bool proportional_ = false;
  bool transparent_ = false;
};

// Fires OnTimer every Interval ms while enabled, from the message loop of the UI thread.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);

  TNotifyEvent OnTimer;

 private:
  void Update();
  struct Impl;
  std::unique_ptr<Impl> d_;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

// A group box of radio buttons made from Items, laid out in Columns (filled column by
// column). ItemIndex -1 means none; an index past the end picks the last item. OnClick
// fires when the choice changes, by the operator or by SetItemIndex.
class TRadioGroup : public TWinControl {
 public:
  explicit TRadioGroup(TComponent* owner, TWinControl* parent = nullptr);
  ~TRadioGroup() override;
  TStrings* Items() const;
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  int Columns() const { return columns_; }
  void SetColumns(int n);

 protected:
  void CaptionChanged() override;
  void Resized() override;

 private:
  class ItemList;
  friend class ItemList;
  void Rebuild();
  void Arrange();
  void ButtonChosen(int index);
  std::unique_ptr<ItemList> items_;
  int itemIndex_ = -1;
  int columns_ = 1;
  bool syncing_ = false;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

// A drawn figure: the pen's outline and the brush's fill.
class TShape : public TControl {
 public:
  explicit TShape(TComponent* owner, TWinControl* parent = nullptr);
  ~TShape() override;
  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType s);
  TPen* Pen() const { return pen_.get(); }
  TBrush* Brush() const { return brush_.get(); }

 private:
  friend class ShapeWidget;
  TShapeType shape_ = stRectangle;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TBrush> brush_;
};
