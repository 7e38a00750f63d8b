#pragma once
// Controls: absolute geometry, alignment, visibility, enabling, caption, colour and font,
// events as std::function members. Each control wraps one native widget.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Classes.h"
#include "platform/ui/Graphics.h"

class QWidget;
class TWinControl;
class TForm;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

using TShiftState = uint16_t;
inline constexpr TShiftState ssShift = 1;
inline constexpr TShiftState ssAlt = 2;
inline constexpr TShiftState ssCtrl = 4;
inline constexpr TShiftState ssLeft = 8;
inline constexpr TShiftState ssRight = 16;
inline constexpr TShiftState ssMiddle = 32;
inline constexpr TShiftState ssDouble = 64;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Virtual key codes of the keys the forms test.
inline constexpr uint16_t VK_BACK = 0x08;
inline constexpr uint16_t VK_TAB = 0x09;
inline constexpr uint16_t VK_RETURN = 0x0D;
inline constexpr uint16_t VK_ESCAPE = 0x1B;
inline constexpr uint16_t VK_SPACE = 0x20;
inline constexpr uint16_t VK_UP = 0x26;
inline constexpr uint16_t VK_DOWN = 0x28;
inline constexpr uint16_t VK_DELETE = 0x2E;
inline constexpr uint16_t VK_F1 = 0x70;

using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

class TControl : public TComponent {
 public:
  ~TControl() override;

  TWinControl* Parent() const;
  virtual void SetParent(TWinControl* parent);

  // Geometry relative to the parent's client area (forms: on the screen, frame included).
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetBounds(int left, int top, int width, int height);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int v);
  void SetClientHeight(int v);

  TAlign Align() const;
  void SetAlign(TAlign align);

  // The control's own flags; a hidden or disabled parent hides or disables it as well.
  bool Visible() const;
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself and every parent up to a shown window.
  bool Showing() const;
  bool Enabled() const;
  virtual void SetEnabled(bool enabled);

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // The same text under the name edits use.
  std::string Text() const { return Caption(); }
  void SetText(const std::string& text) { SetCaption(text); }

  TColor Color() const;
  void SetColor(TColor color);
  bool ParentColor() const;
  void SetParentColor(bool v);
  TFont* Font() const;
  bool ParentFont() const;
  void SetParentFont(bool v);

  std::string Hint() const;
  void SetHint(const std::string& hint);
  bool ShowHint() const;
  void SetShowHint(bool v);

  // The menu a right click on the control opens (nullptr: none).
  TPopupMenu* PopupMenu() const;
  void SetPopupMenu(TPopupMenu* menu);

  void BringToFront();
  void SendToBack();
  void Invalidate();
  void Repaint();
  void Refresh() { Repaint(); }
  void Update() { Repaint(); }

  // Fires OnClick (buttons first hand their modal result to the form).
  virtual void Click();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

  // The native widget, for the platform layer and for tests.
  QWidget* Handle() const;
  // Renders the control (forms with their frame and caption) into a PNG file.
  bool GrabToPng(const std::string& path) const;

  struct Impl;
  Impl* impl() const { return d_.get(); }

 protected:
  // The subclass creates its native widget and hands it over (the control owns it).
  TControl(TComponent* owner, QWidget* widget);

  // Hooks for the kinds of control.
  virtual void CaptionChanged();
  virtual void ColorChanged();
  virtual void FontChanged();
  virtual void Resized() {}
  // Frame around the client area: left, top, right, bottom (forms only).
  virtual void NonClient(int& l, int& t, int& r, int& b) const;

 private:
  friend class TWinControl;
  friend struct ControlAccess;
  void ApplyGeometry();
  std::unique_ptr<Impl> d_;
};

// A control that holds other controls, takes the focus and sees the keyboard.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  int ControlCount() const;
  TControl* Controls(int index) const;

  bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  int TabOrder() const;
  void SetTabOrder(int order);
  bool TabStop() const;
  void SetTabStop(bool v);

  // Lays out the aligned children again.
  void Realign();
  // The area aligned children share, in the control's coordinates.
  virtual void AdjustClientRect(int& left, int& top, int& right, int& bottom) const;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TNotifyEvent OnResize;

 protected:
  TWinControl(TComponent* owner, QWidget* widget);
  // Where the children's coordinates start inside the native widget (a form with a menu
  // bar puts them below it).
  virtual void ChildOrigin(int& x, int& y) const;

 private:
  friend class TControl;
  friend struct ControlAccess;
  std::vector<TControl*> controls_;
  bool aligning_ = false;
  int tabOrder_ = -1;
};

// The form a control sits on (nullptr when it is on none).
TForm* GetParentForm(const TControl* control);
