#include "platform/ui/ExtCtrls.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

#include "platform/ui/UiPrivate.h"

// Paints the panel's colour, its two bevels and its caption.
class PanelWidget : public QWidget {
 public:
  PanelWidget() = default;
  TPanel* panel = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!panel) return;
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, ToQColor(panel->Color()));
    auto bevel = [&](TBevelCut cut) {
      if (cut == bvNone) return;
      const QColor light = ToQColor(clBtnHighlight), dark = ToQColor(clBtnShadow);
      for (int i = 0; i < panel->bevelWidth_; ++i) {
        if (cut != bvSpace) {
          const QColor tl = cut == bvRaised ? light : dark, br = cut == bvRaised ? dark : light;
          p.setPen(tl);
          p.drawLine(r.left(), r.top(), r.right(), r.top());
          p.drawLine(r.left(), r.top(), r.left(), r.bottom());
          p.setPen(br);
          p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
          p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        }
        r.adjust(1, 1, -1, -1);
      }
    };
    bevel(panel->bevelOuter_);
    r.adjust(panel->borderWidth_, panel->borderWidth_, -panel->borderWidth_, -panel->borderWidth_);
    bevel(panel->bevelInner_);
    if (!panel->Caption().empty()) {
      p.setFont(font());
      p.setPen(palette().color(QPalette::WindowText));
      const Qt::Alignment h = panel->alignment_ == taCenter       ? Qt::AlignHCenter
                              : panel->alignment_ == taRightJustify ? Qt::AlignRight
                                                                    : Qt::AlignLeft;
      p.drawText(r, h | Qt::AlignVCenter, ToQt(panel->Caption()));
    }
  }
};

TPanel::TPanel(TComponent* owner, TWinControl* parent) : TWinControl(owner, new PanelWidget) {
  static_cast<PanelWidget*>(Handle())->panel = this;
  impl()->mouseClicks = true;
  SetBounds(0, 0, 185, 41);
  if (parent) SetParent(parent);
}

void TPanel::AdjustClientRect(int& left, int& top, int& right, int& bottom) const {
  TWinControl::AdjustClientRect(left, top, right, bottom);
  const int inset = borderWidth_ + (bevelOuter_ != bvNone ? bevelWidth_ : 0) + (bevelInner_ != bvNone ? bevelWidth_ : 0);
  left += inset;
  top += inset;
  right -= inset;
  bottom -= inset;
}

void TPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  Realign();
  Invalidate();
}

void TPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  Realign();
  Invalidate();
}

void TPanel::SetBevelWidth(int w) {
  bevelWidth_ = w < 1 ? 1 : w;
  Realign();
  Invalidate();
}

void TPanel::SetBorderWidth(int w) {
  borderWidth_ = w < 0 ? 0 : w;
  Realign();
  Invalidate();
}

void TPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}

void TPanel::CaptionChanged() { Invalidate(); }

void TPanel::ColorChanged() {
  TWinControl::ColorChanged();
  Invalidate();
}

// Paints the picture: at the corner, centred, or stretched to the control.
class ImageWidget : public QWidget {
 public:
  TImage* image = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!image || image->Picture()->Empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& img = image->Picture()->impl()->image;
    QRect target(0, 0, img.width(), img.height());
    if (image->stretch_) {
      target = rect();
      if (image->proportional_) {
        QSize s = img.size().scaled(rect().size(), Qt::KeepAspectRatio);
        target = QRect(QPoint(0, 0), s);
      }
    }
    if (image->center_) target.moveCenter(rect().center());
    p.drawImage(target, img);
  }
};

TImage::TImage(TComponent* owner, TWinControl* parent) : TControl(owner, new ImageWidget), picture_(std::make_unique<TPicture>()) {
  static_cast<ImageWidget*>(Handle())->image = this;
  impl()->mouseClicks = true;
  picture_->OnChange = [this] { Invalidate(); };
  SetBounds(0, 0, 105, 105);
  if (parent) SetParent(parent);
}

TImage::~TImage() {
  if (auto* w = static_cast<ImageWidget*>(Handle())) w->image = nullptr;
}

void TImage::SetStretch(bool v) {
  stretch_ = v;
  Invalidate();
}

void TImage::SetCenter(bool v) {
  center_ = v;
  Invalidate();
}

void TImage::SetProportional(bool v) {
  proportional_ = v;
  Invalidate();
}

void TImage::SetTransparent(bool v) {
  transparent_ = v;
  Invalidate();
}

// ------------------------------------------------------------------------------ TTimer

struct TTimer::Impl {
  std::unique_ptr<QTimer> timer;
};

TTimer::TTimer(TComponent* owner) : TComponent(owner), d_(std::make_unique<Impl>()) {
  // Without an application there is no message loop and so nothing to fire from.
  if (QCoreApplication::instance()) {
    d_->timer = std::make_unique<QTimer>();
    QObject::connect(d_->timer.get(), &QTimer::timeout, d_->timer.get(), [this] {
      if (OnTimer) OnTimer(this);
    });
  }
  Update();
}

TTimer::~TTimer() = default;

void TTimer::Update() {
  if (!d_->timer) return;
  if (enabled_ && interval_ > 0) {
    d_->timer->start(static_cast<int>(interval_));
  } else {
    d_->timer->stop();
  }
}

void TTimer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Update();
}

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}
