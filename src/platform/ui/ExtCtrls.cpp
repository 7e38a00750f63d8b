/*
 * Implements a panel, a picture, a shape, a radio group and a timer on top of Qt. The panel,
 * picture and shape each pair with a small QWidget subclass that points back to its control and
 * paints from the control's current fields, so their setters store a value and ask for a repaint.
 * The radio group keeps its texts in an ItemList and recreates native buttons from them, using
 * syncing_ to tell changes made by code from clicks. The timer drives a QTimer from its enabled
 * flag and interval.
 */
#include "platform/ui/ExtCtrls.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/ui/UiPrivate.h"

// Paints the panel's colour, its two bevels and its caption.
class PanelWidget : public QWidget {
 public:
  PanelWidget() = default;
  TPanel* panel = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    // The pointer is set only after the base constructor has taken the widget, so there may be
    // nothing to paint from yet.
    if (!panel) return;
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, ToQColor(panel->Color()));
    // Shrinks the shared rectangle r by one pixel per ring, so whatever is drawn next lands inside
    // the bevel. bvSpace draws no lines but still uses up its width.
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
  // Must add up to the same inset that paintEvent builds with r, or aligned children would cover
  // the bevels. With a border of 3, a bevel width of 2 and both bevels on, it is 3 + 2 + 2 = 7 on
  // each side.
  const int inset = borderWidth_ + (bevelOuter_ != bvNone ? bevelWidth_ : 0) + (bevelInner_ != bvNone ? bevelWidth_ : 0);
  left += inset;
  top += inset;
  right -= inset;
  bottom -= inset;
}

void TPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  // The bevel is part of the client inset, so aligned children have to be laid out again before
  // the repaint.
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
        // Keeps the aspect ratio within the control: a 200x100 image in a 100x100 control becomes
        // 100x50, which centring then moves down to top 25. Without stretch the proportional flag
        // has no effect.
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
  // The widget belongs to the TControl base and outlives picture_, which is destroyed right after
  // this body; clearing the pointer keeps a late paint from reaching it.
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
    // The QTimer is also the context object of the connection, so the handler goes away together
    // with it.
    QObject::connect(d_->timer.get(), &QTimer::timeout, d_->timer.get(), [this] {
      if (OnTimer) OnTimer(this);
    });
  }
  Update();
}

TTimer::~TTimer() = default;

// Brings the QTimer in line with the two fields. An interval of 0 stops it, since a QTimer started
// with 0 would fire on every pass of the event loop. Starting a running timer begins its wait
// anew.
void TTimer::Update() {
  if (!d_->timer) return;
  if (enabled_ && interval_ > 0) {
    d_->timer->start(static_cast<int>(interval_));
  } else {
    d_->timer->stop();
  }
}

void TTimer::SetEnabled(bool v) {
  // Setting the same value again must not restart a wait that is already under way.
  if (v == enabled_) return;
  enabled_ = v;
  Update();
}

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}

// -------------------------------------------------------------------------- TRadioGroup

class TRadioGroup::ItemList : public TStrings {
 public:
  explicit ItemList(TRadioGroup* owner) : g_(owner) {}
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : std::string();
  }
  void Put(int index, const std::string& s) override {
    if (index < 0 || index >= Count()) return;
    items_[static_cast<size_t>(index)] = s;
    g_->Rebuild();
  }
  void Insert(int index, const std::string& s) override {
    // Insert clamps its index, so a negative one puts the text in front and one past the end
    // appends it, while Put and Delete ignore an index out of range.
    items_.insert(items_.begin() + std::clamp(index, 0, Count()), s);
    g_->Rebuild();
  }
  void Delete(int index) override {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    g_->Rebuild();
  }
  void Clear() override {
    items_.clear();
    g_->Rebuild();
  }

 private:
  TRadioGroup* g_;
  std::vector<std::string> items_;
};

namespace {

// Finds the buttons among the box's children, which Qt keeps in creation order, so a position in
// the result equals the item index. Raising or lowering a button would change that order and break
// the match.
std::vector<QRadioButton*> GroupButtons(QWidget* box) {
  std::vector<QRadioButton*> v;
  for (QObject* o : box->children()) {
    if (auto* b = qobject_cast<QRadioButton*>(o)) v.push_back(b);
  }
  return v;
}

}  // namespace

TRadioGroup::TRadioGroup(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, new QGroupBox), items_(std::make_unique<ItemList>(this)) {
  SetBounds(0, 0, 185, 105);
  if (parent) SetParent(parent);
}

TRadioGroup::~TRadioGroup() { impl()->destroying = true; }

TStrings* TRadioGroup::Items() const { return items_.get(); }

void TRadioGroup::CaptionChanged() { static_cast<QGroupBox*>(Handle())->setTitle(ToQt(Caption())); }

void TRadioGroup::Rebuild() {
  // While this is set, checking a button below does not count as a choice, so a rebuild never
  // triggers Click.
  syncing_ = true;
  for (QRadioButton* b : GroupButtons(Handle())) delete b;
  for (int i = 0; i < items_->Count(); ++i) {
    auto* b = new QRadioButton(ToQt(items_->Get(i)), Handle());
    // Choosing another button toggles two of them, one off and one on; testing "on" reports the
    // choice once.
    QObject::connect(b, &QRadioButton::toggled, b, [this, i](bool on) {
      if (on && !syncing_ && !impl()->destroying) ButtonChosen(i);
    });
    b->show();
  }
  // Keeps the selection inside the shortened list: with index 2 and two items left it becomes 1,
  // and with an empty list -1.
  if (itemIndex_ >= items_->Count()) itemIndex_ = items_->Count() - 1;
  auto buttons = GroupButtons(Handle());
  if (itemIndex_ >= 0) buttons[static_cast<size_t>(itemIndex_)]->setChecked(true);
  syncing_ = false;
  Arrange();
}

void TRadioGroup::Arrange() {
  auto buttons = GroupButtons(Handle());
  // Besides having nothing to place, an empty group would make perColumn 0 and the divisions below
  // fail.
  if (buttons.empty()) return;
  const int n = static_cast<int>(buttons.size());
  // Rounds up, and columns fill from top to bottom: 5 buttons in 2 columns give 3 per column, so
  // button 3 starts the second column.
  const int perColumn = (n + columns_ - 1) / columns_;
  const int fontHeight = QFontMetrics(Handle()->font()).height();
  const int buttonWidth = std::max(0, (Width() - 10) / columns_);
  const int room = std::max(0, Height() - fontHeight - 5);
  const int buttonHeight = room / perColumn;
  // Half of the pixels left over by the division go above the first row: a room of 80 with 3 rows
  // gives a height of 26 and 1 extra pixel on top.
  const int topMargin = fontHeight + 1 + (room % perColumn) / 2;
  for (int i = 0; i < n; ++i) {
    buttons[static_cast<size_t>(i)]->setGeometry((i / perColumn) * buttonWidth + 8, (i % perColumn) * buttonHeight + topMargin,
                                                 buttonWidth, buttonHeight);
  }
}

void TRadioGroup::Resized() { Arrange(); }

void TRadioGroup::SetColumns(int n) {
  // The lower bound of 1 matters because Arrange divides by columns_.
  columns_ = std::clamp(n, 1, 16);
  Arrange();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < -1) index = -1;
  if (index >= items_->Count()) index = items_->Count() - 1;
  if (index == itemIndex_) return;
  auto buttons = GroupButtons(Handle());
  syncing_ = true;
  if (index < 0) {
    for (QRadioButton* b : buttons) {
      // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
      // lifted for the moment it takes to clear each one.
      b->setAutoExclusive(false);
      b->setChecked(false);
      b->setAutoExclusive(true);
    }
  } else {
    buttons[static_cast<size_t>(index)]->setChecked(true);
  }
  syncing_ = false;
  // The toggled handler was muted above, so the choice is reported here instead. Selecting by code
  // therefore fires Click just as a user's choice does, except for -1, which only clears the
  // index.
  ButtonChosen(index);
}

void TRadioGroup::ButtonChosen(int index) {
  itemIndex_ = index;
  if (index >= 0) Click();
}

// ------------------------------------------------------------------------------- TShape

class ShapeWidget : public QWidget {
 public:
  TShape* shape = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!shape) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int pw = shape->pen_->Width();
    QPen pen(ToQColor(shape->pen_->Color()));
    pen.setWidth(pw);
    // Qt draws a pen of width 0 as a one pixel line, so no outline has to be asked for explicitly.
    p.setPen(pw > 0 ? pen : QPen(Qt::NoPen));
    if (shape->brush_->Style() == bsClear) {
      p.setBrush(Qt::NoBrush);
    } else {
      p.setBrush(ToQColor(shape->brush_->Color()));
    }
    // Moves the rectangle in by half the pen on each side so the outline is not cut off at the
    // widget's edge. A pen of 3 takes 1 at left and top and 2 at right and bottom, leaving 62 of
    // 65 pixels.
    QRect r = rect().adjusted(pw / 2, pw / 2, -(pw + 1) / 2, -(pw + 1) / 2);
    const TShapeType t = shape->shape_;
    if (t == stSquare || t == stRoundSquare || t == stCircle) {
      const int side = std::min(r.width(), r.height());
      // Centres the largest square that fits: 62x40 gives a side of 40, shifted right by 11.
      r = QRect(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
    }
    if (t == stEllipse || t == stCircle) {
      p.drawEllipse(r);
    } else if (t == stRoundRect || t == stRoundSquare) {
      const int radius = std::min(r.width(), r.height()) / 4;
      p.drawRoundedRect(r, radius, radius);
    } else {
      p.drawRect(r);
    }
  }
};

TShape::TShape(TComponent* owner, TWinControl* parent)
    : TControl(owner, new ShapeWidget), pen_(std::make_unique<TPen>()), brush_(std::make_unique<TBrush>()) {
  static_cast<ShapeWidget*>(Handle())->shape = this;
  impl()->mouseClicks = true;
  pen_->OnChange = [this] { Invalidate(); };
  brush_->OnChange = [this] { Invalidate(); };
  SetBounds(0, 0, 65, 65);
  if (parent) SetParent(parent);
}

TShape::~TShape() {
  // As with the image, the widget outlives the pen and brush that its paintEvent reads.
  if (auto* w = static_cast<ShapeWidget*>(Handle())) w->shape = nullptr;
}

void TShape::SetShape(TShapeType s) {
  shape_ = s;
  Invalidate();
}
