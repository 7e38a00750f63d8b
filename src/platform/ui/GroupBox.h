#pragma once
// A group box: a frame with a caption around a group of controls. Children sit at their
// own positions inside it; aligned children share the area below the caption.
#include "platform/ui/Controls.h"

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* owner, TWinControl* parent = nullptr);
  void AdjustClientRect(int& left, int& top, int& right, int& bottom) const override;

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
};
