#pragma once
// Speed buttons: flat-faced buttons that may stay down, alone or one of a group.
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// GroupIndex 0: an ordinary button that never stays down. Buttons of one parent with the
// same GroupIndex above 0: at most one is down; the operator's click puts a button down
// (and releases the others) and, with AllowAllUp, a click on the down button releases
// it. A group of one button with AllowAllUp toggles. Down set in code fires nothing;
// Click() in code fires OnClick only. Captions break into lines at CR and LF.
class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* owner, TWinControl* parent = nullptr);
  ~TSpeedButton() override;
  bool Down() const { return down_; }
  void SetDown(bool v);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int g);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool v) { allowAllUp_ = v; }
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout l);
  // The picture beside the caption.
  TPicture* Glyph() const { return glyph_.get(); }
  // The caption's lines as drawn.
  std::vector<std::string> CaptionLines() const;

 protected:
  void CaptionChanged() override;

 private:
  friend class SpeedButtonWidget;
  void OperatorClick();
  void ReleaseOthers();
  std::unique_ptr<TPicture> glyph_;
  bool down_ = false;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
  bool flat_ = false;
  bool pressed_ = false;  // the mouse holds it
  TButtonLayout layout_ = blGlyphLeft;
};
