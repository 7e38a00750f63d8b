#pragma once
// Menus: a form's main menu (a bar above its client area), popup menus opened by a right
// click on their control, and the items of both.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Classes.h"

class TForm;
class TControl;

// One item: a command, a separator (caption "-") or, once it has items, a submenu.
// Captions mark their accelerator with '&' ("&About"); "&&" is a plain '&'.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  // Setting Checked in code fires nothing.
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  // Choosing the item ticks and unticks it by itself.
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool v) { autoCheck_ = v; }

  // The items below this one (the root items of menus hold the menus' items).
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  void Clear();  // deletes the items below
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const;
  TMenuItem* Parent() const { return parent_; }
  int MenuIndex() const;

  // Fires OnClick (as choosing the item does, after AutoCheck).
  virtual void Click();
  TNotifyEvent OnClick;

  struct Impl;
  Impl* impl() const { return d_.get(); }

 private:
  friend class TMenu;
  void Apply();
  void Attach(int index);
  std::unique_ptr<Impl> d_;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  bool autoCheck_ = false;
  bool syncing_ = false;
};

class TMenu : public TComponent {
 public:
  ~TMenu() override;
  // The root item; its items are the menu's.
  TMenuItem* Items() const { return items_; }

 protected:
  explicit TMenu(TComponent* owner, bool bar);
  TMenuItem* items_;
};

// The menu bar of a form. The first main menu a form owns becomes its menu.
class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* owner);
  ~TMainMenu() override;

 private:
  friend int MenuBarHeight(const TMainMenu* menu);
  friend void AttachMenuBar(TMainMenu* menu, TForm* form);
  TForm* form_ = nullptr;
  int barHeight_ = 0;
};

// A menu opened over a control: a right click on a control whose PopupMenu it is, or
// Popup. OnPopup runs first (the forms enable and disable items there).
class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;
  // Opens the menu at a point of the screen; it stays open while the loop runs.
  void Popup(int x, int y);
  // The control the menu was last opened over.
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* c) { popupComponent_ = c; }
  // Whether the menu is open now.
  bool IsOpen() const;
  void CloseMenu();

  TNotifyEvent OnPopup;

 private:
  TComponent* popupComponent_ = nullptr;
};
