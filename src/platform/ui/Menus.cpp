/*
 * Builds menus as a tree of TMenuItem, each wrapping one QAction that is shown by its parent's
 * host widget. The root's host is the menu bar or popup made by TMenu; another item gets a submenu
 * as host with its first child. Setters store a value and Apply pushes the whole state to the
 * action, while a user's click returns through the triggered signal to Click. Insert and Remove
 * keep items_, parent_ and the host's actions in step. AttachMenuBar moves a main menu's bar
 * between forms.
 */
#include "platform/ui/Menus.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <algorithm>

#include "platform/ui/Forms.h"
#include "platform/ui/UiPrivate.h"

struct TMenuItem::Impl {
  std::unique_ptr<QAction> action;
  std::unique_ptr<QMenu> submenu;  // once the item has items
  // Becomes null when Qt deletes the widget, for instance a bar that goes with its form, so it is
  // tested before use.
  QPointer<QWidget> host;          // where the items' actions go
};

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), d_(std::make_unique<Impl>()) {
  d_->action = std::make_unique<QAction>();
  // For an unchecked AutoCheck item Qt has already set the mark here; it is taken back, and Click
  // then sets it through SetChecked.
  QObject::connect(d_->action.get(), &QAction::triggered, d_->action.get(), [this](bool) {
    if (syncing_) return;
    // The native check follows the click; ours follows AutoCheck only.
    syncing_ = true;
    d_->action->setChecked(checked_);
    syncing_ = false;
    Click();
  });
}

// Children are detached, not deleted; Clear is what deletes them.
TMenuItem::~TMenuItem() {
  if (parent_) parent_->Remove(this);
  for (TMenuItem* i : items_) {
    if (d_->host && i->d_->action) d_->host->removeAction(i->d_->action.get());
    i->parent_ = nullptr;
  }
  items_.clear();
  // The submenu is destroyed before the action, being declared after it, so the link between them
  // is cut first.
  d_->action->setMenu(nullptr);
}

void TMenuItem::Apply() {
  QAction* a = d_->action.get();
  a->setSeparator(caption_ == "-");
  a->setText(ToQt(caption_));
  a->setEnabled(enabled_);
  a->setVisible(visible_);
  // Set before setChecked, because a mark shows only on a checkable action.
  a->setCheckable(checked_ || autoCheck_);
  syncing_ = true;
  a->setChecked(checked_);
  syncing_ = false;
}

void TMenuItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  Apply();
}

void TMenuItem::SetEnabled(bool v) {
  enabled_ = v;
  Apply();
}

void TMenuItem::SetVisible(bool v) {
  visible_ = v;
  Apply();
}

void TMenuItem::SetChecked(bool v) {
  checked_ = v;
  Apply();
}

void TMenuItem::Attach(int index) {
  if (!parent_) return;
  if (!parent_->d_->host) {
    // The first item below a plain item makes it a submenu.
    parent_->d_->submenu = std::make_unique<QMenu>();
    parent_->d_->action->setMenu(parent_->d_->submenu.get());
    parent_->d_->host = parent_->d_->submenu.get();
  }
  QWidget* host = parent_->d_->host;
  QAction* before = nullptr;
  // The item is already in items_, so its next sibling is at index + 1. Inserted at 1 among three
  // items, it goes before the old item 1; at the end, before stays null and Qt appends.
  if (index + 1 < parent_->Count()) before = parent_->items_[static_cast<size_t>(index) + 1]->d_->action.get();
  host->insertAction(before, d_->action.get());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) return;
  // Leaves the old parent before the index is clamped, since a move within the same menu shortens
  // the list: moving the first of three items to 3 clamps to 2, the end.
  if (item->parent_) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  item->Attach(index);
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  if (d_->host) d_->host->removeAction(item->d_->action.get());
  item->parent_ = nullptr;
}

void TMenuItem::Clear() {
  while (!items_.empty()) {
    TMenuItem* i = items_.back();
    // Also ends the loop, and leaves the item without a parent_ for its destructor to call.
    Remove(i);
    delete i;
  }
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int TMenuItem::MenuIndex() const {
  if (!parent_) return -1;
  auto it = std::find(parent_->items_.begin(), parent_->items_.end(), this);
  return static_cast<int>(it - parent_->items_.begin());
}

void TMenuItem::Click() {
  // The mark changes first, so OnClick reads the new state.
  if (autoCheck_) SetChecked(!checked_);
  if (OnClick) OnClick(this);
}

// ------------------------------------------------------------------------------- menus

TMenu::TMenu(TComponent* owner, bool bar) : TComponent(owner), items_(new TMenuItem(this)) {
  // The root gets its host at once, so Attach never makes a submenu for it.
  if (bar) {
    auto* b = new QMenuBar;
    b->setNativeMenuBar(false);
    items_->impl()->host = b;
  } else {
    items_->impl()->host = new QMenu;
  }
}

TMenu::~TMenu() {
  // Copied because the root item takes its Impl with it. The root is destroyed while the host
  // still exists and can give up the actions; if the host is already gone, the delete does
  // nothing.
  QPointer<QWidget> host = items_->impl()->host;
  DestroyComponents();  // the root item
  delete host.data();
}

namespace {

// Keeps a form's menu bar as wide as the form.
class BarSizer : public QObject {
 public:
  // The bar is the parent, so the sizer is deleted along with it.
  BarSizer(QWidget* bar, QWidget* form) : QObject(bar), bar_(bar), form_(form) {
    setObjectName(QStringLiteral("barSizer"));
    form->installEventFilter(this);
  }
  ~BarSizer() override {
    if (form_) form_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == form_ && e->type() == QEvent::Resize && bar_) bar_->setGeometry(0, 0, form_->width(), bar_->height());
    return false;
  }

 private:
  QPointer<QWidget> bar_;
  QPointer<QWidget> form_;
};

}  // namespace

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner, true) {
  QWidget* bar = items_->impl()->host;
  barHeight_ = QFontMetrics(bar->font()).height() + 8;
  bar->setFixedHeight(barHeight_);
  // Only the first main menu of a form attaches itself; later ones leave the form's menu in place.
  if (auto* f = dynamic_cast<TForm*>(owner); f && !f->Menu()) f->SetMenu(this);
}

TMainMenu::~TMainMenu() {
  if (form_) form_->SetMenu(nullptr);
}

int MenuBarHeight(const TMainMenu* menu) { return menu ? menu->barHeight_ : 0; }

void AttachMenuBar(TMainMenu* menu, TForm* form) {
  QWidget* bar = menu->Items()->impl()->host;
  menu->form_ = form;
  if (!bar) return;
  // No meta-object of its own: found by its name, checked by its type.
  for (QObject* o : bar->findChildren<QObject*>(QStringLiteral("barSizer"), Qt::FindDirectChildrenOnly)) {
    // Removes the sizer of the previous form, which would otherwise go on fitting the bar to that
    // form's width.
    delete dynamic_cast<BarSizer*>(o);
  }
  if (!form) {
    bar->hide();
    // Without a parent the bar no longer goes with the form and is left for TMenu's destructor to
    // delete.
    bar->setParent(nullptr);
    return;
  }
  bar->setParent(form->Handle());
  bar->setGeometry(0, 0, form->Handle()->width(), menu->barHeight_);
  new BarSizer(bar, form->Handle());
  // Needed after setParent, which hides a widget.
  bar->show();
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner, false) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int x, int y) {
  // Called before the menu opens, so the handler can still change its items.
  if (OnPopup) OnPopup(this);
  if (auto* m = static_cast<QMenu*>(items_->impl()->host.data())) m->popup(QPoint(x, y));
}

bool TPopupMenu::IsOpen() const {
  QWidget* m = items_->impl()->host;
  return m && m->isVisible();
}

void TPopupMenu::CloseMenu() {
  if (QWidget* m = items_->impl()->host) m->hide();
}

// ----------------------------------------------------------------------- on controls

void TControl::SetPopupMenu(TPopupMenu* menu) {
  impl()->popup = menu;
  impl()->popupAlive = menu ? static_cast<QObject*>(menu->Items()->impl()->host.data()) : nullptr;
}

void ControlAccess::ShowPopup(TControl* c, int screenX, int screenY) {
  TPopupMenu* m = c->PopupMenu();
  if (!m) return;
  // Set before Popup, so an OnPopup handler can already tell which control was clicked.
  m->SetPopupComponent(c);
  m->Popup(screenX, screenY);
}
