/*
 * Paints a button with picture and caption, and turns left clicks into down and up states shared
 * by a group. A private widget points back to its TSpeedButton and, as a friend, reads the
 * button's fields while painting and sets pressed_ on mouse events. A release inside the widget
 * goes to OperatorClick, which settles down_ first and then calls Click. A group has no object of
 * its own: ReleaseOthers finds its members by walking the parent's controls for the same group
 * index.
 */
#include "platform/ui/Buttons.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/UiPrivate.h"

class SpeedButtonWidget : public QWidget {
 public:
  TSpeedButton* button = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (!button || e->button() != Qt::LeftButton) return;
    button->pressed_ = true;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!button || e->button() != Qt::LeftButton || !button->pressed_) return;
    button->pressed_ = false;
    update();
    // A press counts as a click when the mouse is let go over the widget; dragging off first
    // cancels it. The call comes last, so the repaint is already requested and pressed_ cleared
    // when the click handler runs.
    if (rect().contains(e->position().toPoint()) && isEnabled()) button->OperatorClick();
  }
  void paintEvent(QPaintEvent*) override {
    if (!button) return;
    QPainter p(this);
    QRect r = rect();
    const bool sunken = button->down_ || button->pressed_;
    // A button that is down gets the lighter fill; one merely held by the mouse keeps its own
    // colour and shows the press by its edges.
    p.fillRect(r, ToQColor(sunken && button->down_ ? cl3DLight : button->Color()));
    // A flat button has no edges until it is sunken. Sunken swaps the light and dark sides.
    if (!button->flat_ || sunken) {
      const QColor light = ToQColor(clBtnHighlight), dark = ToQColor(clBtnShadow), darkest = ToQColor(cl3DDkShadow);
      p.setPen(sunken ? darkest : light);
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(sunken ? light : darkest);
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
      p.setPen(sunken ? dark : dark);
      if (!sunken) {
        p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
        p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
      }
    }
    // Picture and text move one pixel right and down with the press.
    if (sunken) r.translate(1, 1);
    const QImage& glyph = button->glyph_->impl()->image;
    const auto lines = button->CaptionLines();
    QString text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? QStringLiteral("\n") : QString()) + ToQt(WithoutAccel(lines[i]));
    p.setFont(font());
    const QFontMetrics fm(font());
    const QSize textSize = text.isEmpty() ? QSize() : fm.size(0, text);
    const int spacing = (!glyph.isNull() && !text.isEmpty()) ? 4 : 0;
    const bool horizontal = button->layout_ == blGlyphLeft || button->layout_ == blGlyphRight;
    const int totalW = horizontal ? glyph.width() + spacing + textSize.width() : std::max(glyph.width(), textSize.width());
    const int totalH = horizontal ? std::max(glyph.height(), textSize.height()) : glyph.height() + spacing + textSize.height();
    // Picture and text are centred as one block. A 16x16 glyph left of a 40x14 text gives 16 + 4 +
    // 40 = 60 by 16; in a 100x30 button the block starts at (20, 7), the glyph sits there and the
    // text at (40, 8).
    const int x0 = r.left() + (r.width() - totalW) / 2, y0 = r.top() + (r.height() - totalH) / 2;
    QPoint glyphAt, textAt;
    switch (button->layout_) {
      case blGlyphLeft:
        glyphAt = QPoint(x0, y0 + (totalH - glyph.height()) / 2);
        textAt = QPoint(x0 + glyph.width() + spacing, y0 + (totalH - textSize.height()) / 2);
        break;
      case blGlyphRight:
        textAt = QPoint(x0, y0 + (totalH - textSize.height()) / 2);
        glyphAt = QPoint(x0 + textSize.width() + spacing, y0 + (totalH - glyph.height()) / 2);
        break;
      case blGlyphTop:
        glyphAt = QPoint(x0 + (totalW - glyph.width()) / 2, y0);
        textAt = QPoint(x0 + (totalW - textSize.width()) / 2, y0 + glyph.height() + spacing);
        break;
      case blGlyphBottom:
        textAt = QPoint(x0 + (totalW - textSize.width()) / 2, y0);
        glyphAt = QPoint(x0 + (totalW - glyph.width()) / 2, y0 + textSize.height() + spacing);
        break;
    }
    if (!glyph.isNull()) p.drawImage(glyphAt, glyph);
    if (!text.isEmpty()) {
      p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : ToQColor(clGrayText));
      p.drawText(QRect(textAt, textSize), Qt::AlignHCenter | Qt::AlignVCenter, text);
    }
  }
};

TSpeedButton::TSpeedButton(TComponent* owner, TWinControl* parent)
    : TControl(owner, new SpeedButtonWidget), glyph_(std::make_unique<TPicture>()) {
  static_cast<SpeedButtonWidget*>(Handle())->button = this;
  glyph_->OnChange = [this] { Invalidate(); };
  SetBounds(0, 0, 23, 22);
  if (parent) SetParent(parent);
}

TSpeedButton::~TSpeedButton() {
  // The widget may outlive this destructor body, so its back pointer is cleared; its event
  // handlers then return at once.
  if (auto* w = static_cast<SpeedButtonWidget*>(Handle())) w->button = nullptr;
}

std::vector<std::string> TSpeedButton::CaptionLines() const {
  // Starting with one line means an empty caption still yields one empty line. "A\r\nB" gives two
  // lines, while "A\n\nB" gives three with an empty one in the middle.
  std::vector<std::string> lines(1);
  const std::string c = Caption();
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == '\r' || c[i] == '\n') {
      // CR LF and LF CR are one break.
      if (i + 1 < c.size() && (c[i + 1] == '\r' || c[i + 1] == '\n') && c[i + 1] != c[i]) ++i;
      lines.emplace_back();
    } else {
      lines.back() += c[i];
    }
  }
  return lines;
}

void TSpeedButton::CaptionChanged() { Invalidate(); }

void TSpeedButton::SetFlat(bool v) {
  flat_ = v;
  Invalidate();
}

void TSpeedButton::SetLayout(TButtonLayout l) {
  layout_ = l;
  Invalidate();
}

// Writes down_ of the other buttons directly, so none of their click handlers run. It does nothing
// for group 0 or without a parent.
void TSpeedButton::ReleaseOthers() {
  TWinControl* parent = Parent();
  if (!parent || groupIndex_ == 0) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* other = dynamic_cast<TSpeedButton*>(parent->Controls(i));
    if (other && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
      other->down_ = false;
      other->Invalidate();
    }
  }
}

void TSpeedButton::SetDown(bool v) {
  // Outside a group a button can't stay down, so a request for down is turned into up.
  if (groupIndex_ == 0) v = false;
  if (v == down_) return;
  down_ = v;
  if (v) ReleaseOthers();
  Invalidate();
}

void TSpeedButton::SetGroupIndex(int g) {
  // Negative group numbers count as 0, which also lets go of a button that was down.
  groupIndex_ = g < 0 ? 0 : g;
  if (groupIndex_ == 0) {
    down_ = false;
  } else if (down_) {
    // A button that is down when it joins a group wins over the one that was down there.
    ReleaseOthers();
  }
  Invalidate();
}

// The new state is set before Click, so an OnClick handler already reads it from Down(). Clicking
// the down button without AllowAllUp leaves it down but still calls Click.
void TSpeedButton::OperatorClick() {
  if (groupIndex_ != 0) {
    if (!down_) {
      SetDown(true);
    } else if (allowAllUp_) {
      SetDown(false);
    }
  }
  Click();
}
