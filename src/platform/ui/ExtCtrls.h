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
