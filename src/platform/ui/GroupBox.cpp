/*
 * Wraps a QGroupBox and keeps its aligned children below the caption, which is why a font change
 * lays them out again.
 */
#include "platform/ui/GroupBox.h"

#include <QFontMetrics>
#include <QGroupBox>

#include "platform/ui/UiPrivate.h"

TGroupBox::TGroupBox(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QGroupBox) {
  SetBounds(0, 0, 185, 105);
  if (parent) SetParent(parent);
}

void TGroupBox::AdjustClientRect(int& left, int& top, int& right, int& bottom) const {
  TWinControl::AdjustClientRect(left, top, right, bottom);
  // Measured in the widget's current font: a 14 pixel caption moves top down by 14.
  const int captionHeight = QFontMetrics(Handle()->font()).height();
  left += 2;
  top += captionHeight;
  right -= 2;
  bottom -= 2;
}

void TGroupBox::CaptionChanged() { static_cast<QGroupBox*>(Handle())->setTitle(ToQt(Caption())); }

void TGroupBox::FontChanged() {
  TWinControl::FontChanged();
  Realign();
}
