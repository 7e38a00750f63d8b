/*
 * Ties each control to one native Qt widget and keeps the two in step. Native events enter through
 * the bridge's filter, which turns them into the control's handlers and may swallow them; setters
 * such as SetBounds go the other way, storing the new value before pushing it to the widget.
 * Changes also spread down the tree: a resized parent lays out its aligned children, and colour
 * and font run on to the children that inherit them. Flags such as destroying, aligning_ and
 * releasing_ mark work in progress, so that these paths neither re-enter themselves nor run
 * handlers of a half-destroyed control.
 */
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UiPrivate.h"

namespace {
// Declared ahead because the two need each other: the bridge's Key calls it, and its definition
// searches for the bridge through FocusedControl.
bool DialogKey(TForm* form, int qtKey, Qt::KeyboardModifiers mods);
}  // namespace

// Sees the native events of one control and turns them into its events.
class ControlBridge : public QObject {
 public:
  // The widget is the bridge's QObject parent, so deleting the widget deletes the bridge too.
  // After any call that may destroy the control, no member of the bridge may be touched until the
  // widget is known to be alive.
  ControlBridge(TControl* control, QWidget* widget) : QObject(widget), c_(control) {}
  TControl* Control() const { return c_; }

 protected:
  // Returning true swallows the event; returning false lets the widget handle it as usual. Focus
  // and resize events are only observed and go on to the widget.
  bool eventFilter(QObject* watched, QEvent* e) override {
    TControl::Impl* d = ControlAccess::D(c_);
    // Both destructors set this flag before they tear anything down. Events raised by the teardown
    // must not reach handlers.
    if (d->destroying) return false;
    // A control may have a second watched widget, its viewport, set by WatchViewport. From there
    // just the mouse and the context menu are taken; keys, focus, resize and close count on the
    // control's own widget.
    if (watched != d->widget) {
      if (!d->viewport || watched != d->viewport) return false;
      switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
          return Mouse(static_cast<QMouseEvent*>(e));
        case QEvent::ContextMenu:
          return ContextMenu(static_cast<QContextMenuEvent*>(e));
        default:
          return false;
      }
    }
    switch (e->type()) {
      case QEvent::ContextMenu:
        return ContextMenu(static_cast<QContextMenuEvent*>(e));
      case QEvent::MouseButtonRelease:
        return Release(static_cast<QMouseEvent*>(e));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        return Mouse(static_cast<QMouseEvent*>(e));
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        watched_ = watched;
        return Key(static_cast<QKeyEvent*>(e));
      case QEvent::FocusIn:
        if (auto* w = dynamic_cast<TWinControl*>(c_)) {
          // The form learns of its new active control before OnEnter runs. A form is not made the
          // active control of itself.
          if (TForm* f = GetParentForm(w); f && f != w) ControlAccess::SetActive(f, w);
          if (w->OnEnter) w->OnEnter(w);
        }
        return false;
      case QEvent::FocusOut:
        if (auto* w = dynamic_cast<TWinControl*>(c_); w && w->OnExit) w->OnExit(w);
        return false;
      case QEvent::Resize:
        // A child's size is set through SetBounds, which has already stored it. A window can also
        // be resized from outside, so its new size has to be carried back into the control.
        if (d->widget->isWindow()) {
          auto* r = static_cast<QResizeEvent*>(e);
          ControlAccess::WindowResized(c_, r->size().width(), r->size().height());
        }
        return false;
      case QEvent::Close:
        if (auto* f = dynamic_cast<TForm*>(c_)) {
          // The window's close button: the form decides (OnCloseQuery, OnClose, modal result).
          e->ignore();
          ControlAccess::CloseFromWindow(f);
          return true;
        }
        return false;
      default:
        return false;
    }
  }

 private:
  // Fires the mouse handlers, with coordinates relative to the widget that got the event. For
  // controls with mouseClicks set it also produces the click itself and swallows the event; for
  // the others the result is false and the widget goes on with it.
  bool Mouse(QMouseEvent* e) {
    TControl::Impl* d = ControlAccess::D(c_);
    const TMouseButton b = e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    const int x = static_cast<int>(e->position().x()), y = static_cast<int>(e->position().y());
    TShiftState s = ShiftOf(e->modifiers(), e->buttons() | e->button());
    if (e->type() == QEvent::MouseButtonPress) {
      if (c_->OnMouseDown) c_->OnMouseDown(c_, b, s, x, y);
    } else if (e->type() == QEvent::MouseButtonDblClick) {
      if (c_->OnDblClick) c_->OnDblClick(c_);
      // The second press of a double click arrives as a double-click event in place of a press, so
      // OnMouseDown is fired here too. With the left button and no keys held, the shift state is
      // ssLeft | ssDouble, 8 + 64 = 72.
      if (c_->OnMouseDown) c_->OnMouseDown(c_, b, s | ssDouble, x, y);
    } else {
      // On a release the state leaves out the button just let go, since buttons() no longer holds
      // it. With Shift held, a left press reports 1 + 8 = 9 and its release reports 1.
      s = ShiftOf(e->modifiers(), e->buttons());
      if (c_->OnMouseUp) c_->OnMouseUp(c_, b, s, x, y);
      // A click needs the left button released inside the widget: pressing, dragging off and
      // letting go fires OnMouseUp but no click.
      if (d->mouseClicks && b == mbLeft && d->widget && d->widget->rect().contains(x, y) && c_->Enabled()) c_->Click();
    }
    // A plain control's mouse is its own, as the forms expect: the press on a label never
    // reaches the panel beneath it as well.
    if (d->mouseClicks) {
      e->accept();
      return true;
    }
    return false;
  }

  // The control acts on the release first (a check box takes its new state), then
  // OnMouseUp sees the result, as the original platform orders them.
  bool Release(QMouseEvent* e) {
    // The event sent below comes back through this same filter. Letting it pass here is what
    // brings it to the widget and prevents endless recursion.
    if (releasing_) return false;
    if (ControlAccess::D(c_)->mouseClicks) return Mouse(e);  // a plain control's mouse is its own
    // The click may destroy the control, its widget and this bridge. The guarded pointer lives on
    // the stack, so it can still be asked afterwards.
    QPointer<QWidget> widget = ControlAccess::D(c_)->widget.data();
    releasing_ = true;
    QCoreApplication::sendEvent(widget, e);
    // The bridge went with the widget, so releasing_ must not be reset on this path: that would
    // write into freed memory.
    if (!widget) return true;  // the control went with its own click
    releasing_ = false;
    if (ControlAccess::D(c_)->destroying) return true;
    Mouse(e);
    // The widget has already had the event through sendEvent; passing it on would make it act
    // twice.
    return true;
  }

  // Without a live menu the event stays with the widget, which may show a menu of its own.
  bool ContextMenu(QContextMenuEvent* e) {
    TControl::Impl* d = ControlAccess::D(c_);
    if (!d->popup || !d->popupAlive) return false;
    ControlAccess::ShowPopup(c_, e->globalPos().x(), e->globalPos().y());
    return true;
  }

  // Runs a key through the handlers in order: the form first if KeyPreview is set, then the
  // control, OnKeyDown before OnKeyPress. Each handler gets the key by reference and may set it to
  // 0 to consume it, which skips the handlers after it and keeps the key from the widget.
  bool Key(QKeyEvent* e) {
    auto* w = dynamic_cast<TWinControl*>(c_);
    // The replacement key sent further down passes through this filter again; it must reach the
    // widget without running the handlers a second time.
    if (!w || replaying_) return false;
    uint16_t key = VirtualKey(e->key());
    const TShiftState s = ShiftOf(e->modifiers());
    TForm* form = GetParentForm(w);
    // A form that has the key itself is no preview of its own control; without the second test its
    // handlers would run twice.
    const bool preview = form && form != w && form->KeyPreview();
    if (e->type() == QEvent::KeyRelease) {
      if (preview && form->OnKeyUp) form->OnKeyUp(form, key, s);
      if (key && w->OnKeyUp) w->OnKeyUp(w, key, s);
      return key == 0;
    }
    if (preview && form->OnKeyDown) form->OnKeyDown(form, key, s);
    if (key && w->OnKeyDown) w->OnKeyDown(w, key, s);
    // A key consumed in OnKeyDown yields no OnKeyPress either.
    if (key == 0) return true;
    // A paste is no typed character: the edit judges the pasted text itself.
    if (e->matches(QKeySequence::Paste)) return false;
    char ch = 0;
    // These three keys are given their control characters outright, so that handlers can test for
    // them whatever text the event carries. Keys without text, such as the arrows, leave ch at 0
    // and skip OnKeyPress.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      ch = '\r';
    } else if (e->key() == Qt::Key_Escape) {
      ch = 0x1B;
    } else if (e->key() == Qt::Key_Backspace) {
      ch = 0x08;
    } else if (!e->text().isEmpty()) {
      const QByteArray t = e->text().toLatin1();
      ch = t.isEmpty() ? 0 : t[0];
    }
    if (ch) {
      const char before = ch;
      if (preview && form->OnKeyPress) form->OnKeyPress(form, ch);
      if (ch && w->OnKeyPress) w->OnKeyPress(w, ch);
      if (ch == 0) return true;
      // If a handler turns ',' into '.', the event with ',' is swallowed and one carrying '.' is
      // sent instead. An unchanged character goes on in its own event.
      if (ch != before) {
        // The handler replaced the key: deliver the new one instead.
        QKeyEvent replaced(QEvent::KeyPress, 0, e->modifiers(), QString(QChar::fromLatin1(ch)));
        replaying_ = true;  // the new key goes straight to the widget
        QCoreApplication::sendEvent(watched_, &replaced);
        replaying_ = false;
        return true;
      }
    }
    // What no control took reaches the form last.
    if (w == form && DialogKey(form, e->key(), e->modifiers())) return true;
    return false;
  }

  TControl* c_;
  // Set at each key event, before Key runs.
  QObject* watched_ = nullptr;  // the object the key event went to
  // True while a replaced key is on its way to the widget.
  bool replaying_ = false;
  // True while Release hands the event to the widget.
  bool releasing_ = false;
};

namespace {

// isVisibleTo asks whether the button would show once the form does, so a button on a hidden panel
// does not count. isEnabled is false under a disabled parent as well.
bool Usable(const TButton* b, const TForm* form) {
  const QWidget* w = b->Handle();
  return w && w->isEnabled() && w->isVisibleTo(form->Handle());
}

// The form's button that answers Enter (`wantDefault`) or Esc: the one marked Default or
// Cancel; else one whose modal result says so (mrOk/mrYes, mrCancel/mrNo).
TButton* DialogButton(const TForm* form, bool wantDefault) {
  // Walks the tree with a stack of its own, starting at the form, so buttons nested in panels are
  // found too.
  std::vector<const TWinControl*> pending{form};
  TButton* byResult = nullptr;
  while (!pending.empty()) {
    const TWinControl* w = pending.back();
    pending.pop_back();
    for (int i = 0; i < w->ControlCount(); ++i) {
      TControl* c = w->Controls(i);
      if (auto* b = dynamic_cast<TButton*>(c); b && Usable(b, form)) {
        if (wantDefault ? b->Default() : b->Cancel()) return b;
        const TModalResult r = b->ModalResult();
        // The first match by modal result is merely kept as a fallback. The search goes on,
        // because a button marked Default or Cancel elsewhere on the form takes precedence: with a
        // plain mrOk button met first and a Default one met later, the later one is returned.
        if (!byResult && (wantDefault ? (r == mrOk || r == mrYes) : (r == mrCancel || r == mrNo))) byResult = b;
      } else if (auto* sub = dynamic_cast<const TWinControl*>(c)) {
        pending.push_back(sub);
      }
    }
  }
  return byResult;
}

// The control that has the keyboard: the one whose widget holds the focus, or that
// widget's nearest parent with a control.
TControl* FocusedControl() {
  // The focus may sit on an inner widget that has no bridge, such as a part of a compound control,
  // so the search climbs until it meets one. It stops at the window, so a control of another
  // window is not found.
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    for (QObject* child : w->children())  // the bridge has no meta-object of its own
      if (auto* bridge = dynamic_cast<ControlBridge*>(child)) return bridge->Control();
    if (w->isWindow()) break;
  }
  return nullptr;
}

// An assigned handler is enough; whether it would act on Enter or Esc is not known here.
bool HandlesKeys(const TWinControl* w) { return w->OnKeyDown || w->OnKeyPress || w->OnKeyUp; }

// Enter and Esc that reached the form unused, as the form library's dialogs answer them:
// Enter presses the focused button, else the default one; Esc presses the cancel button,
// else closes the form (never the main form: that would end the program). A form or a
// focused control with key handlers of its own keeps both keys to itself.
bool DialogKey(TForm* form, int qtKey, Qt::KeyboardModifiers mods) {
  const bool enter = qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
  if ((!enter && qtKey != Qt::Key_Escape) || (mods & (Qt::ControlModifier | Qt::AltModifier))) return false;
  if (HandlesKeys(form)) return false;
  TControl* focused = FocusedControl();
  if (auto* fw = dynamic_cast<TWinControl*>(focused); fw && fw != form && GetParentForm(fw) == form && HandlesKeys(fw))
    return false;
  if (enter) {
    auto* b = dynamic_cast<TButton*>(focused);
    // A focused button is pressed only if it belongs to this form and is usable. Otherwise, as
    // with the focus in an edit, Enter goes to the form's default button.
    if (!b || GetParentForm(b) != form || !Usable(b, form)) b = DialogButton(form, true);
    if (!b) return false;
    b->Click();
    return true;
  }
  if (TButton* b = DialogButton(form, false)) {
    b->Click();
    return true;
  }
  if (Application && Application->MainForm() == form) return false;
  form->Close();
  return true;
}

}  // namespace

// Maps Qt's key numbers to virtual key codes. Letters and digits have the same value in both (A is
// 0x41), and function keys run on from VK_F1: F5 gives 0x70 + 4 = 0x74.
uint16_t VirtualKey(int k) {
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return static_cast<uint16_t>(k);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Delete: return VK_DELETE;
    // The plain numbers are virtual key codes as well; 0x26 and 0x28 equal VK_UP and VK_DOWN.
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    default: return static_cast<uint16_t>(k & 0xFF);
  }
}

// Packs modifiers and mouse buttons into one bit set: Ctrl with the right button gives 4 + 16 =
// 20. ssDouble is not set here; the bridge adds it for a double click.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (b & Qt::LeftButton) s |= ssLeft;
  if (b & Qt::RightButton) s |= ssRight;
  if (b & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// ---------------------------------------------------------------------------- TControl

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), d_(std::make_unique<Impl>()) {
  // The control starts with the size the widget already has, so SetBounds can tell a real change
  // from a repeated value.
  d_->self = this;
  d_->widget = widget;
  d_->width = widget->width();
  d_->height = widget->height();
  // Closing the window must not delete the widget: the control owns it and deletes it in its
  // destructor.
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  d_->bridge = new ControlBridge(this, widget);
  widget->installEventFilter(d_->bridge);
  // A font changed by code stops following the parent's font. A font handed down by the parent is
  // assigned with inheritingFont set, and so leaves parentFont as it was.
  d_->font.OnChange = [this] {
    if (!d_->inheritingFont) d_->parentFont = false;
    FontChanged();
  };
  widget->setFont(ToQFont(d_->font));
}

// Owned components go first, while the widget and the parent link still exist. Then the control
// leaves its form's active slot and its parent's list, so that neither keeps a dangling pointer,
// and the widget is deleted last.
TControl::~TControl() {
  d_->destroying = true;
  DestroyComponents();
  if (TForm* f = GetParentForm(this); f && ControlAccess::Active(f) == this) ControlAccess::SetActive(f, nullptr);
  if (d_->parent) {
    auto& v = d_->parent->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    d_->parent = nullptr;
  }
  if (d_->widget) {
    // The filter is taken off first, as deleting the widget sends further events and also deletes
    // the bridge, its child.
    d_->widget->removeEventFilter(d_->bridge);
    delete d_->widget.data();
  }
}

QWidget* TControl::Handle() const { return d_->widget; }

TWinControl* TControl::Parent() const { return d_->parent; }

// Moves the control between the parents' lists, then takes over the new parent's font and colour
// where it inherits them. With nullptr the control is left without a parent and its widget is not
// shown again.
void TControl::SetParent(TWinControl* parent) {
  if (parent == d_->parent || parent == this) return;
  TWinControl* old = d_->parent;
  if (old) {
    auto& v = old->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  d_->parent = parent;
  if (d_->widget) d_->widget->setParent(parent ? parent->Handle() : nullptr);
  if (parent) {
    parent->controls_.push_back(this);
    if (d_->parentFont) {
      // The flag covers Assign alone, so that taking the parent's font does not count as a font of
      // the control's own.
      d_->inheritingFont = true;
      d_->font.Assign(*parent->Font());
      d_->inheritingFont = false;
    }
    if (d_->parentColor) {
      d_->color = parent->Color();
      ColorChanged();
    }
    ApplyGeometry();
    // Qt hides a widget when its parent changes, so the control's own flag has to be applied
    // again.
    if (d_->widget) d_->widget->setVisible(d_->visible);
  }
  // Both parents lay out again: the old one closes the gap, the new one makes room.
  if (old && d_->align != alNone) old->Realign();
  if (parent && d_->align != alNone) parent->Realign();
}

int TControl::Left() const { return d_->left; }
int TControl::Top() const { return d_->top; }
int TControl::Width() const { return d_->width; }
int TControl::Height() const { return d_->height; }
void TControl::SetLeft(int v) { SetBounds(v, d_->top, d_->width, d_->height); }
void TControl::SetTop(int v) { SetBounds(d_->left, v, d_->width, d_->height); }
void TControl::SetWidth(int v) { SetBounds(d_->left, d_->top, v, d_->height); }
void TControl::SetHeight(int v) { SetBounds(d_->left, d_->top, d_->width, v); }

// By default there is no frame, and client size and full size are the same.
void TControl::NonClient(int& l, int& t, int& r, int& b) const { l = t = r = b = 0; }

int TControl::ClientWidth() const {
  int l, t, r, b;
  NonClient(l, t, r, b);
  return std::max(0, d_->width - l - r);
}

int TControl::ClientHeight() const {
  int l, t, r, b;
  NonClient(l, t, r, b);
  return std::max(0, d_->height - t - b);
}

// Adds the frame back: with borders of 4 on each side, a client width of 392 makes a width of 400.
void TControl::SetClientWidth(int v) {
  int l, t, r, b;
  NonClient(l, t, r, b);
  SetWidth(v + l + r);
}

void TControl::SetClientHeight(int v) {
  int l, t, r, b;
  NonClient(l, t, r, b);
  SetHeight(v + t + b);
}

// Pushes the stored bounds to the widget, less the frame. For a window 300 high with t = 50, b = 4
// and children starting at y = 20 inside the widget, the client height is 246 and the widget gets
// 266. A child is shifted by its parent's origin instead.
void TControl::ApplyGeometry() {
  if (!d_->widget) return;
  int l, t, r, b;
  NonClient(l, t, r, b);
  const int w = std::max(0, d_->width - l - r), h = std::max(0, d_->height - t - b);
  if (d_->widget->isWindow()) {
    // A window's widget holds what sits above the children too (a menu bar).
    int ox = 0, oy = 0;
    if (auto* self = dynamic_cast<TWinControl*>(this)) self->ChildOrigin(ox, oy);
    d_->widget->move(d_->left, d_->top);
    d_->widget->resize(w + ox, h + oy);
  } else {
    int ox = 0, oy = 0;
    if (d_->parent) d_->parent->ChildOrigin(ox, oy);
    d_->widget->setGeometry(d_->left + l + ox, d_->top + t + oy, w, h);
  }
}

// Negative sizes become 0, and unchanged bounds return at once, which ends the chain of calls
// between a parent's layout and its children.
void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  const bool sized = width != d_->width || height != d_->height;
  const bool moved = left != d_->left || top != d_->top;
  if (!sized && !moved) return;
  // Stored before the widget is touched: resizing a window sends an event to WindowResized, which
  // finds the same size here and does nothing.
  d_->left = left;
  d_->top = top;
  d_->width = width;
  d_->height = height;
  ApplyGeometry();
  if (sized) {
    if (auto* w = dynamic_cast<TWinControl*>(this)) {
      // The children are laid out before OnResize, so the handler sees their new places.
      w->Realign();
      if (w->OnResize) w->OnResize(w);
    }
    Resized();
  }
  // An aligned control moved or resized by code: its parent lays its row out again.
  if (d_->align != alNone && d_->parent && !d_->parent->aligning_) d_->parent->Realign();
}

TAlign TControl::Align() const { return d_->align; }

void TControl::SetAlign(TAlign align) {
  if (align == d_->align) return;
  d_->align = align;
  if (d_->parent) d_->parent->Realign();
}

bool TControl::Visible() const { return d_->visible; }

void TControl::SetVisible(bool visible) {
  if (visible == d_->visible) return;
  d_->visible = visible;
  // A control without a parent stays unshown (it would become a window of its own).
  if (d_->widget && d_->parent) d_->widget->setVisible(visible);
  // Hidden controls take no part in the layout, so showing or hiding an aligned one moves its
  // neighbours.
  if (d_->parent && d_->align != alNone) d_->parent->Realign();
}

// Asks the widget, so hidden parents count, unlike in Visible, which returns the control's own
// flag.
bool TControl::Showing() const { return d_->widget && d_->widget->isVisible(); }

bool TControl::Enabled() const { return d_->enabled; }

void TControl::SetEnabled(bool enabled) {
  d_->enabled = enabled;
  if (d_->widget) d_->widget->setEnabled(enabled);
}

std::string TControl::Caption() const { return d_->caption; }

void TControl::SetCaption(const std::string& caption) {
  if (caption == d_->caption) return;
  d_->caption = caption;
  CaptionChanged();
}

void TControl::CaptionChanged() {}

TColor TControl::Color() const { return d_->color; }

void TControl::SetColor(TColor color) {
  // Cleared even when the colour stays the same: setting a colour by hand ends the link to the
  // parent.
  d_->parentColor = false;
  if (color == d_->color) return;
  d_->color = color;
  ColorChanged();
}

bool TControl::ParentColor() const { return d_->parentColor; }

void TControl::SetParentColor(bool v) {
  d_->parentColor = v;
  if (v && d_->parent) {
    d_->color = d_->parent->Color();
    ColorChanged();
  }
}

// Updates the widget's palette if it fills its own background, then carries the colour down. The
// walk passes by children with a colour of their own and those that already have the new one.
void TControl::ColorChanged() {
  if (d_->widget && d_->widget->autoFillBackground()) {
    QPalette p = d_->widget->palette();
    const QColor c = ToQColor(d_->color);
    if (c.isValid()) p.setColor(QPalette::Window, c);
    d_->widget->setPalette(p);
  }
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    for (TControl* c : w->controls_) {
      if (c->d_->parentColor && c->d_->color != d_->color) {
        c->d_->color = d_->color;
        c->ColorChanged();
      }
    }
  }
  if (d_->widget) d_->widget->update();
}

TFont* TControl::Font() const { return &d_->font; }

bool TControl::ParentFont() const { return d_->parentFont; }

void TControl::SetParentFont(bool v) {
  d_->parentFont = v;
  if (v && d_->parent) {
    d_->inheritingFont = true;
    d_->font.Assign(*d_->parent->Font());
    d_->inheritingFont = false;
  }
}

// Applies font and text colour to the widget, then assigns the font to each child that follows it.
// A change raised by that Assign runs the child's own FontChanged, which carries it further down.
void TControl::FontChanged() {
  if (d_->widget) {
    d_->widget->setFont(ToQFont(d_->font));
    QPalette p = d_->widget->palette();
    const QColor c = ToQColor(d_->font.Color());
    // The disabled group keeps the style's greyed text: a disabled control must look it.
    if (c.isValid()) {
      for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, c);
        p.setColor(g, QPalette::Text, c);
        p.setColor(g, QPalette::ButtonText, c);
      }
    }
    d_->widget->setPalette(p);
  }
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    for (TControl* c : w->controls_) {
      if (c->d_->parentFont) {
        c->d_->inheritingFont = true;
        c->d_->font.Assign(d_->font);
        c->d_->inheritingFont = false;
      }
    }
  }
}

std::string TControl::Hint() const { return d_->hint; }

// The text is kept even while hints are off; SetShowHint calls this again to set or clear the
// tooltip.
void TControl::SetHint(const std::string& hint) {
  d_->hint = hint;
  if (d_->widget) d_->widget->setToolTip(d_->showHint ? ToQt(hint) : QString());
}

bool TControl::ShowHint() const { return d_->showHint; }

void TControl::SetShowHint(bool v) {
  d_->showHint = v;
  SetHint(d_->hint);
}

// The stored pointer is given out only while popupAlive holds; otherwise the control counts as
// having no menu.
TPopupMenu* TControl::PopupMenu() const { return d_->popupAlive ? d_->popup : nullptr; }

void TControl::BringToFront() {
  if (d_->widget) d_->widget->raise();
}

void TControl::SendToBack() {
  if (d_->widget) d_->widget->lower();
}

void TControl::Invalidate() {
  if (d_->widget) d_->widget->update();
}

void TControl::Repaint() {
  if (d_->widget) d_->widget->repaint();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

// Draws the widget, and for a window a simple frame around it, into an image. Returns false
// without a widget or if the file cannot be written.
bool TControl::GrabToPng(const std::string& path) const {
  if (!d_->widget) return false;
  // Lets pending layout and paint events run first, so the picture shows the current state.
  if (QApplication::instance()) QApplication::processEvents();
  const QPixmap client = d_->widget->grab();
  int l, t, r, b;
  NonClient(l, t, r, b);
  int ox = 0, oy = 0;
  if (auto* self = dynamic_cast<const TWinControl*>(this); self && d_->widget->isWindow()) self->ChildOrigin(ox, oy);
  // For a frame top of 50 with children starting at y = 20, the bar drawn is 30 high. A widget 266
  // high with a bottom border of 4 then gives 266 + 30 + 4 = 300, the control's full height.
  t -= oy;  // the widget holds the menu bar
  l -= ox;
  QImage out(client.width() + l + r, client.height() + t + b, QImage::Format_RGB32);
  out.fill(QColor(0xB4, 0xB4, 0xB4));
  QPainter p(&out);
  if (t > 0) {
    // The window's frame and caption bar, as the window manager would draw them.
    p.fillRect(0, 0, out.width(), t, QColor(0x99, 0xB4, 0xD1));
    p.setPen(QColor(0x64, 0x64, 0x64));
    p.drawRect(0, 0, out.width() - 1, out.height() - 1);
    QFont f = ToQFont(TFont());
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(l + 6, 0, out.width() - l - r - 40, t), Qt::AlignVCenter | Qt::AlignLeft, d_->widget->windowTitle());
    p.drawText(QRect(out.width() - r - 28, 0, 24, t), Qt::AlignCenter, QStringLiteral("x"));
  }
  p.drawPixmap(l, t, client);
  if (d_->widget->isWindow()) {
    // The window's open pop-ups (a dropped-down list) lie over it, as on the screen.
    const QPoint origin = d_->widget->mapToGlobal(QPoint(0, 0));
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == d_->widget || !w->isVisible() || w->windowType() != Qt::Popup) continue;
      QWidget* a = w->parentWidget();
      while (a && a != d_->widget) a = a->parentWidget();
      // Pop-ups that belong to other windows are left out.
      if (!a) continue;
      p.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - origin + QPoint(l, t), w->grab());
    }
  }
  p.end();
  return out.save(ToQt(path), "PNG");
}

// ------------------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* owner) : TWinControl(owner, new QWidget) {}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

void TWinControl::ChildOrigin(int& x, int& y) const { x = y = 0; }

TWinControl::~TWinControl() {
  // Done here as well as in the base destructor: owned children that are destroyed now still
  // remove themselves from controls_, which is gone by the time the base destructor runs.
  impl()->destroying = true;
  DestroyComponents();
  // Children owned by another component outlive this control. Without a parent pointer, their
  // destructors will not reach into the freed list.
  for (TControl* c : controls_) ControlAccess::D(c)->parent = nullptr;
  controls_.clear();
}

int TWinControl::ControlCount() const { return static_cast<int>(controls_.size()); }

// An index out of range gives nullptr.
TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) return nullptr;
  return controls_[static_cast<size_t>(index)];
}

// Visible and Enabled are each control's own flags, so every parent has to be asked too.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
  }
  return true;
}

// Goes by the form's active control, not by Qt's focus, and is false for a form itself.
bool TWinControl::Focused() const {
  const TForm* f = GetParentForm(this);
  return f && f != this && ControlAccess::Active(f) == this;
}

// A control on a form goes through the form's active control; a form, or a control on none,
// focuses its widget directly.
void TWinControl::SetFocus() {
  TForm* f = GetParentForm(this);
  if (f && f != this) {
    ControlAccess::SetActive(f, this);
  } else if (Handle()) {
    Handle()->setFocus(Qt::OtherFocusReason);
  }
}

int TWinControl::TabOrder() const { return tabOrder_; }
void TWinControl::SetTabOrder(int order) { tabOrder_ = order; }

bool TWinControl::TabStop() const { return Handle() && Handle()->focusPolicy() != Qt::NoFocus; }

void TWinControl::SetTabStop(bool v) {
  if (Handle()) Handle()->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}

void TWinControl::AdjustClientRect(int& left, int& top, int& right, int& bottom) const {
  left = 0;
  top = 0;
  right = ClientWidth();
  bottom = ClientHeight();
}

// Shares out the client area in a fixed order: top, bottom, left, right, then the rest. In 400 x
// 300, a top of 30, a bottom of 20, a left of 100 and a right of 50 leave the alClient control at
// (100, 30) with 250 x 250.
void TWinControl::Realign() {
  // Each SetBounds below may ask the parent to lay out again; such calls are dropped while one
  // layout is running.
  if (aligning_) return;
  aligning_ = true;
  int l, t, r, b;
  AdjustClientRect(l, t, r, b);
  auto pick = [this](TAlign a) {
    std::vector<TControl*> v;
    for (TControl* c : controls_) {
      if (c->Visible() && c->Align() == a) v.push_back(c);
    }
    return v;
  };
  auto top = pick(alTop);
  // Controls on the same side keep the order of their current positions, and equal positions keep
  // the order in which they were added. Moving one past another by code therefore swaps them.
  std::stable_sort(top.begin(), top.end(), [](TControl* x, TControl* y) { return x->Top() < y->Top(); });
  for (TControl* c : top) {
    c->SetBounds(l, t, std::max(0, r - l), c->Height());
    t += c->Height();
  }
  auto bottom = pick(alBottom);
  // Works upwards from the lowest bottom edge, so the control nearest the edge is placed first.
  std::stable_sort(bottom.begin(), bottom.end(),
                   [](TControl* x, TControl* y) { return x->Top() + x->Height() > y->Top() + y->Height(); });
  for (TControl* c : bottom) {
    b -= c->Height();
    c->SetBounds(l, b, std::max(0, r - l), c->Height());
  }
  auto left = pick(alLeft);
  std::stable_sort(left.begin(), left.end(), [](TControl* x, TControl* y) { return x->Left() < y->Left(); });
  for (TControl* c : left) {
    c->SetBounds(l, t, c->Width(), std::max(0, b - t));
    l += c->Width();
  }
  auto right = pick(alRight);
  std::stable_sort(right.begin(), right.end(),
                   [](TControl* x, TControl* y) { return x->Left() + x->Width() > y->Left() + y->Width(); });
  for (TControl* c : right) {
    r -= c->Width();
    c->SetBounds(r, t, c->Width(), std::max(0, b - t));
  }
  // Several alClient controls all get this same rectangle and lie over each other.
  for (TControl* c : pick(alClient)) c->SetBounds(l, t, std::max(0, r - l), std::max(0, b - t));
  aligning_ = false;
}

// Starts at the control itself and does not stop at the first form, so the outermost one is
// returned: for a form placed inside another, that is the outer form.
TForm* GetParentForm(const TControl* control) {
  TForm* found = nullptr;
  for (const TControl* c = control; c; c = c->Parent()) {
    if (auto* f = dynamic_cast<TForm*>(const_cast<TControl*>(c))) found = f;
  }
  return found;
}

// Sends the viewport's events through the same bridge, whose filter tells the two widgets apart.
void ControlAccess::WatchViewport(TControl* c, QWidget* viewport) {
  c->d_->viewport = viewport;
  viewport->installEventFilter(c->d_->bridge);
}

// The reverse of ApplyGeometry: a widget height of 266, less 20 for the children's origin, plus a
// frame of 50 and 4, gives 300 again.
void ControlAccess::WindowResized(TControl* c, int clientW, int clientH) {
  TControl::Impl* d = c->d_.get();
  int l, t, r, b;
  c->NonClient(l, t, r, b);
  int ox = 0, oy = 0;
  if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->ChildOrigin(ox, oy);
  const int w = clientW - ox + l + r, h = clientH - oy + t + b;
  // An equal size is the echo of a SetBounds call, which has done the layout and fired OnResize
  // itself.
  if (w == d->width && h == d->height) return;
  // The window system resized the window (the operator dragged its frame).
  d->width = w;
  // The fields are written directly, as the widget already has this size.
  d->height = h;
  if (auto* wc = dynamic_cast<TWinControl*>(c)) {
    wc->Realign();
    if (wc->OnResize) wc->OnResize(wc);
  }
}
