/*
 * Draws a value between two limits as a bar, a pie or a percentage text. The setters store their
 * value, keep the progress within the limits and ask for a repaint; painting then reads the
 * gauge's fields afresh. The gauge and its widget point at each other, and the gauge's destructor
 * cuts that link so a later paint draws nothing.
 */
#include "platform/ui/Gauges.h"

#include <QPainter>
#include <algorithm>

#include "platform/ui/UiPrivate.h"

// Fills the done part in ForeColor and the rest in BackColor; the text is drawn in the
// other colour over each part, so it stays readable across the edge.
class GaugeWidget : public QWidget {
 public:
  TGauge* gauge = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!gauge) return;
    QPainter p(this);
    QRect r = rect();
    if (gauge->borderStyle_ != bsNone) {
      p.setPen(ToQColor(clBlack));
      // A one-pixel outline reaches one pixel past the rectangle's size, hence the shrink; the bar
      // then fills the area inside it.
      p.drawRect(r.adjusted(0, 0, -1, -1));
      r.adjust(1, 1, -1, -1);
    }
    const QColor fore = ToQColor(gauge->foreColor_), back = ToQColor(gauge->backColor_);
    const int percent = gauge->PercentDone();
    const QString text = ToQt(gauge->ShownText());
    QRect done = r, rest = r;
    if (gauge->kind_ == gkVerticalBar) {
      // The bar grows from the bottom. With 98 rows at 25 percent, h is 24 and the rest keeps 74.
      // At 0 percent the done part is invalid and is not filled.
      const int h = r.height() * percent / 100;
      done.setTop(r.bottom() - h + 1);
      rest.setBottom(done.top() - 1);
    } else if (gauge->kind_ == gkHorizontalBar) {
      const int w = r.width() * percent / 100;
      done.setRight(r.left() + w - 1);
      rest.setLeft(r.left() + w);
    } else {
      // Without a done part the rest stays whole, so the text is drawn once.
      done = QRect();
    }
    p.fillRect(r, back);
    if (gauge->kind_ == gkPie || gauge->kind_ == gkNeedle) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(fore);
      p.setPen(Qt::NoPen);
      if (gauge->kind_ == gkPie) {
        // Qt counts sixteenths of a degree: the pie starts at twelve o'clock, and a negative span
        // runs clockwise. At 25 percent the span is -1440, a quarter turn.
        p.drawPie(r.adjusted(1, 1, -1, -1), 90 * 16, -percent * 360 * 16 / 100);
      }
    }
    if (done.isValid()) p.fillRect(done, fore);
    if (text.isEmpty()) return;
    p.setFont(font());
    if (rest.isValid()) {
      p.setClipRect(rest);
      p.setPen(fore);
      p.drawText(r, Qt::AlignCenter, text);
    }
    if (done.isValid()) {
      p.setClipRect(done);
      p.setPen(back);
      p.drawText(r, Qt::AlignCenter, text);
    }
    if (!done.isValid() && !rest.isValid()) {
      p.setPen(fore);
      p.drawText(r, Qt::AlignCenter, text);
    }
  }
};

TGauge::TGauge(TComponent* owner, TWinControl* parent) : TControl(owner, new GaugeWidget) {
  static_cast<GaugeWidget*>(Handle())->gauge = this;
  impl()->mouseClicks = true;
  SetBounds(0, 0, 100, 100);
  if (parent) SetParent(parent);
}

TGauge::~TGauge() {
  if (auto* w = static_cast<GaugeWidget*>(Handle())) w->gauge = nullptr;
}

void TGauge::SetKind(TGaugeKind k) {
  kind_ = k;
  Invalidate();
}

void TGauge::SetMinValue(int v) {
  // A minimum above the maximum is cut to it, so raise the maximum first when moving both up.
  min_ = std::min(v, max_);
  progress_ = std::max(progress_, min_);
  Invalidate();
}

void TGauge::SetMaxValue(int v) {
  max_ = std::max(v, min_);
  progress_ = std::min(progress_, max_);
  Invalidate();
}

void TGauge::SetProgress(int v) {
  // The clamp needs min_ not above max_, which both limit setters preserve.
  v = std::clamp(v, min_, max_);
  if (v == progress_) return;
  progress_ = v;
  Invalidate();
}

int TGauge::PercentDone() const {
  if (max_ == min_) return 0;
  // The 64-bit sums keep wide ranges from overflowing. Division truncates, so 999 of 1000 shows 99
  // and 100 appears only at the maximum.
  return static_cast<int>((static_cast<int64_t>(progress_) - min_) * 100 / (static_cast<int64_t>(max_) - min_));
}

void TGauge::SetForeColor(TColor c) {
  foreColor_ = c;
  Invalidate();
}

void TGauge::SetBackColor(TColor c) {
  backColor_ = c;
  Invalidate();
}

void TGauge::SetShowText(bool v) {
  showText_ = v;
  Invalidate();
}

void TGauge::SetBorderStyle(TFormBorderStyle s) {
  borderStyle_ = s;
  Invalidate();
}

std::string TGauge::ShownText() const { return showText_ ? std::to_string(PercentDone()) + "%" : std::string(); }
