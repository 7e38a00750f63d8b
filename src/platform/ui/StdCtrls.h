#pragma once
// Standard controls: labels, buttons, edits, check boxes, combo boxes.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner, TWinControl* parent = nullptr);
  // Auto size (the default) fits the label to its text, unless word wrap is on.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
  void ColorChanged() override;

 private:
  void ApplyAlignment();
  void FitToText();
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool transparent_ = false;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner, TWinControl* parent = nullptr);
  // Pressing the button hands this result to its form (mrNone: nothing).
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  void Click() override;

 protected:
  void CaptionChanged() override;

 private:
  TModalResult modalResult_ = mrNone;
  bool default_ = false;
  bool cancel_ = false;
};

// OnChange fires for every change of the text, by the operator or by SetText.
class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* owner, TWinControl* parent = nullptr);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  int MaxLength() const;
  void SetMaxLength(int n);  // 0: no limit
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  void SelectAll();

  TNotifyEvent OnChange;

 protected:
  void CaptionChanged() override;

 private:
  char passwordChar_ = 0;
  bool syncing_ = false;
};

// OnClick fires whenever the check changes, by the operator or by SetChecked.
class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* owner, TWinControl* parent = nullptr);
  bool Checked() const;
  void SetChecked(bool v);

 protected:
  void CaptionChanged() override;
};

// A radio button unchecks its siblings with the same parent; OnClick as TCheckBox.
class TRadioButton : public TWinControl {
 public:
  explicit TRadioButton(TComponent* owner, TWinControl* parent = nullptr);
  bool Checked() const;
  void SetChecked(bool v);

 protected:
  void CaptionChanged() override;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

// OnChange fires for the operator's choices (and typing) only, not for ItemIndex or
// Text set in code. ItemIndex -1 means no item.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* owner, TWinControl* parent = nullptr);
  ~TComboBox() override;
  TStrings* Items() const;
  int ItemIndex() const;
  void SetItemIndex(int index);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  int DropDownCount() const;
  void SetDropDownCount(int n);

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;

 protected:
  void CaptionChanged() override;

 private:
  class ItemList;
  void ConnectEditTyping();
  std::unique_ptr<ItemList> items_;
  TComboBoxStyle style_ = csDropDown;
  bool syncing_ = false;
};
