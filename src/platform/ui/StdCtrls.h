#pragma once
// Standard controls: labels, buttons, edits, check boxes, combo boxes.
#include <memory>
#include <string>
#include <vector>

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
  // 0: no limit. Limits typing and pasting; unlike the original platform it also cuts a
  // longer text set in code (the station only sets texts that fit their fields).
  void SetMaxLength(int n);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  void SelectAll();
  void Clear() { SetText(""); }
  // The selection: its start (the caret when nothing is selected) and length.
  int SelStart() const;
  void SetSelStart(int pos);  // moves the caret, selects nothing
  int SelLength() const;
  void SetSelLength(int n);   // selects n characters from SelStart
  std::string SelText() const;
  void SetSelText(const std::string& s);  // replaces the selection
  // The operator's paste (keys, menu, drop): with a key filter (OnKeyPress) the text is
  // judged as if typed and taken or refused whole; line breaks are dropped.
  void Paste(const std::string& text);

  TNotifyEvent OnChange;

 protected:
  void CaptionChanged() override;

 private:
  char passwordChar_ = 0;
  bool syncing_ = false;
  bool judgingPaste_ = false;  // OnChange waits until the paste is judged
};

// OnClick fires whenever the check changes, by the operator or by SetChecked. The
// caption marks its accelerator with '&' ("&&" is a plain '&'); line breaks in it start
// new lines, and WordWrap breaks it to the control's width.
class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* owner, TWinControl* parent = nullptr);
  bool Checked() const;
  void SetChecked(bool v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  // The text as it is drawn, one line per '\n', accelerator marks kept.
  std::string ShownCaption() const;

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
  void Resized() override;

 private:
  bool wordWrap_ = false;
};

// A radio button unchecks its siblings with the same parent (a group box or panel holds
// a group of its own); OnClick as TCheckBox; captions as TCheckBox.
class TRadioButton : public TWinControl {
 public:
  explicit TRadioButton(TComponent* owner, TWinControl* parent = nullptr);
  bool Checked() const;
  void SetChecked(bool v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
  void Resized() override;

 private:
  bool wordWrap_ = false;
};

// A framed box with a caption that holds other controls; aligned children share its area
// inside the frame, below the caption.
// With WordWrap a caption wider than the box breaks at blanks onto further lines, and the
// frame starts below them (the form places its controls below CaptionHeight()).
class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* owner, TWinControl* parent = nullptr);
  void AdjustClientRect(int& left, int& top, int& right, int& bottom) const override;
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  // The caption's lines as drawn, and the height they take above the frame.
  std::vector<std::string> CaptionLines() const;
  int CaptionHeight() const;

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
  void Resized() override;

 private:
  bool wordWrap_ = false;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// Lines of text. Lines() keeps the control in step; Text is the lines joined with CR LF.
// OnChange fires for every change of the text, by the operator or in code.
class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* owner, TWinControl* parent = nullptr);
  ~TMemo() override;
  TStrings* Lines() const;
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s);
  void Clear() { SetText(""); }

  TNotifyEvent OnChange;

 protected:
  void CaptionChanged() override;

 private:
  class LineList;
  std::unique_ptr<LineList> lines_;
  bool syncing_ = false;
  bool wordWrap_ = true;
  TScrollStyle scrollBars_ = ssNone;
};

// A list of texts to choose from. OnClick fires for the operator's choice only;
// ItemIndex -1 means none.
class TListBox : public TWinControl {
 public:
  explicit TListBox(TComponent* owner, TWinControl* parent = nullptr);
  ~TListBox() override;
  TStrings* Items() const;
  int ItemIndex() const;
  void SetItemIndex(int index);
  int Count() const;
  void Clear();

 private:
  class ItemList;
  std::unique_ptr<ItemList> items_;
  bool syncing_ = false;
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
  // The list opened below the box for the operator to pick from (true), or closed.
  bool DroppedDown() const;
  void SetDroppedDown(bool open);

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
