/*
 * Each control here wraps one Qt widget: the constructor creates it, sets default bounds and
 * connects its signals, and later calls reach it through As. Changes flow two ways. Code that sets
 * a caption, font or size ends in the CaptionChanged, FontChanged and Resized overrides, which
 * push the state into the widget; the operator's actions come back as Qt signals, which update
 * impl()->caption where the control has text and then run Click, OnSelect or OnChange. Two flags
 * keep these paths apart: syncing_ marks changes made by code, and impl()->destroying silences
 * handlers while a control is being torn down.
 */
#include "platform/ui/StdCtrls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/ui/UiPrivate.h"

namespace {

// The cast is unchecked, so W must be the class the control's constructor created, or a base of
// it.
template <class W>
W* As(const TControl* c) {
  return static_cast<W*>(c->Handle());
}

// The constructors call this last, so the widget already has its bounds and connections when it
// joins a parent. A null parent leaves the control unparented.
void Place(TControl* c, TWinControl* parent) {
  if (parent) c->SetParent(parent);
}

std::string BreakToWidth(const std::string& text, const QFontMetrics& fm, int room);

// A button caption as drawn: CR LF (or a lone CR) starts a line; with word wrap the words
// are broken to the room beside the indicator. Accelerator marks are kept, not measured.
QString ButtonCaption(const QAbstractButton* b, const std::string& caption, bool wordWrap, int width) {
  // Line ends are unified first because BreakToWidth knows only '\n': "A\r\nB" and "A\rB" both
  // become "A\nB".
  std::string text;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '\r') {
      text += '\n';
      if (i + 1 < caption.size() && caption[i + 1] == '\n') ++i;
    } else {
      text += caption[i];
    }
  }
  if (!wordWrap) return ToQt(text);
  const QStyle::PixelMetric indicator = qobject_cast<const QRadioButton*>(b) ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth;
  const QStyle::PixelMetric spacing = qobject_cast<const QRadioButton*>(b) ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing;
  // Text shares the width with the indicator and the gap beside it. With a 13 pixel indicator and
  // a gap of 6, a control 97 wide leaves 97 - 13 - 6 - 2 = 76. The lower bound of 1 keeps the room
  // positive in a very narrow control, where each word then gets its own line.
  const int room = std::max(1, width - b->style()->pixelMetric(indicator) - b->style()->pixelMetric(spacing) - 2);
  return ToQt(BreakToWidth(text, QFontMetrics(b->font()), room));
}

// Lines ('\n') broken at blanks so that each fits `room` pixels where a break can help.
std::string BreakToWidth(const std::string& text, const QFontMetrics& fm, int room) {
  // Marks are left out of the measurement because '&' takes no room when drawn, yet they stay in
  // the returned text.
  auto measure = [&](const std::string& s) { return fm.horizontalAdvance(ToQt(WithoutAccel(s))); };
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    const std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    std::string line;
    size_t i = 0;
    // Words are added greedily while the line still fits. If eight equally wide characters fit,
    // "open the door" keeps "open the" and moves "door" to the next line. An empty paragraph skips
    // this loop and so stays as a blank line.
    while (i < para.size()) {
      const size_t sp = para.find(' ', i);
      const std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
      const std::string candidate = line.empty() ? word : line + " " + word;
      // The test for an empty line lets a word wider than the room stand alone; it is never split,
      // and no blank line is put before it.
      if (!line.empty() && measure(candidate) > room) {
        out += line + "\n";
        line = word;
      } else {
        line = candidate;
      }
      if (sp == std::string::npos) break;
      i = sp + 1;
    }
    out += line;
    if (nl == std::string::npos) break;
    out += "\n";
    start = nl + 1;
  }
  return out;
}

// A group box whose caption may take more than one line: the frame starts below them.
class CaptionGroupBox : public QGroupBox {
 public:
  QStringList lines;  // the caption as drawn when it has more than one line
  // Pixels taken by the caption block: three lines of a font 13 high give 3 * 13 + 2 = 41. The
  // painting and the client area both use this value, so children start where the frame does.
  int TitleHeight() const { return QFontMetrics(font()).height() * int(lines.size()) + 2; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    // With fewer than two lines the caption is in the widget's own title, and Qt paints both title
    // and frame.
    if (lines.size() < 2) {
      QGroupBox::paintEvent(e);
      return;
    }
    QPainter p(this);
    const QFontMetrics fm(font());
    QStyleOptionFrame frame;
    frame.initFrom(this);
    // The frame's top edge moves down by the whole caption block; the lines are then drawn in the
    // strip left free above it.
    frame.rect = rect().adjusted(0, TitleHeight(), 0, 0);
    frame.lineWidth = 1;
    style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &p, this);
    p.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i < int(lines.size()); ++i)
      p.drawText(QRect(2, i * fm.height(), width() - 4, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
  }
};

}  // namespace

// Gives the text as the reader sees it: "&File" becomes "File" and "A && B" becomes "A & B". A
// single '&' at the very end is dropped.
std::string WithoutAccel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += s[i];
  }
  return out;
}

// ------------------------------------------------------------------------------ TLabel

TLabel::TLabel(TComponent* owner, TWinControl* parent) : TControl(owner, new QLabel) {
  auto* l = As<QLabel>(this);
  // Qt would otherwise guess the format, and a caption that looks like markup would be rendered
  // instead of shown as written.
  l->setTextFormat(Qt::PlainText);
  l->setFocusPolicy(Qt::NoFocus);
  impl()->mouseClicks = true;
  SetBounds(0, 0, 65, 13);
  ApplyAlignment();
  Place(this, parent);
}

// Horizontal and vertical placement are merged into one value because setAlignment replaces both
// at once. Setting either property therefore has to come through here, or the other would be lost.
void TLabel::ApplyAlignment() {
  Qt::Alignment a = alignment_ == taCenter ? Qt::AlignHCenter : alignment_ == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
  a |= layout_ == tlCenter ? Qt::AlignVCenter : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
  As<QLabel>(this)->setAlignment(a);
}

// Called after a change of caption, font, wrapping or AutoSize. A client-aligned label is left
// alone, since its size belongs to the parent's layout.
void TLabel::FitToText() {
  if (!autoSize_ || Align() == alClient) return;
  auto* l = As<QLabel>(this);
  // A wrapped label keeps its width and adapts only its height; an unwrapped one takes both from
  // the text, with its top left corner fixed. heightForWidth can answer -1 when it has no height
  // to give, hence the test.
  if (wordWrap_) {
    const int h = l->heightForWidth(Width());
    if (h > 0) SetHeight(h);
  } else {
    const QSize s = l->sizeHint();
    SetBounds(Left(), Top(), s.width(), s.height());
  }
}

void TLabel::SetAutoSize(bool v) {
  autoSize_ = v;
  FitToText();
}

void TLabel::SetWordWrap(bool v) {
  wordWrap_ = v;
  As<QLabel>(this)->setWordWrap(v);
  FitToText();
}

void TLabel::SetAlignment(TAlignment a) {
  alignment_ = a;
  ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout l) {
  layout_ = l;
  ApplyAlignment();
}

void TLabel::SetTransparent(bool v) {
  transparent_ = v;
  ColorChanged();
}

void TLabel::CaptionChanged() {
  // A QLabel without a buddy draws '&' literally, so the marks are removed for display while
  // Caption() still has them.
  As<QLabel>(this)->setText(ToQt(WithoutAccel(Caption())));
  FitToText();
}

void TLabel::FontChanged() {
  TControl::FontChanged();
  FitToText();
}

void TLabel::ColorChanged() {
  auto* l = As<QLabel>(this);
  // An opaque label has to fill its own background; without the fill the parent shows through.
  l->setAutoFillBackground(!transparent_);
  TControl::ColorChanged();
}

// ----------------------------------------------------------------------------- TButton

TButton::TButton(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QPushButton) {
  auto* b = As<QPushButton>(this);
  // In a dialog Qt makes push buttons auto-default, so that the focused one answers Enter. Turning
  // this off leaves SetDefault to decide which button is the default.
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::StrongFocus);
  QObject::connect(b, &QPushButton::clicked, b, [this] {
    if (!impl()->destroying) Click();
  });
  SetBounds(0, 0, 75, 25);
  Place(this, parent);
}

void TButton::SetDefault(bool v) {
  default_ = v;
  As<QPushButton>(this)->setDefault(v);
}

// The modal result is stored on the form before TControl::Click runs, so code called from there
// finds it already set and can still replace it. A button outside a form skips this step.
void TButton::Click() {
  if (modalResult_ != mrNone) {
    if (TForm* f = GetParentForm(this)) f->SetModalResult(modalResult_);
  }
  TControl::Click();
}

void TButton::CaptionChanged() { As<QPushButton>(this)->setText(ToQt(Caption())); }

// ------------------------------------------------------------------------------- TEdit

namespace {

// Every way the operator pastes into an edit (the paste keys, the context menu, a drop,
// the selection's middle click) goes through one routine of the edit.
class PastingLineEdit : public QLineEdit {
 public:
  // Set by TEdit to its own Paste. While it is empty, the overrides below fall back to Qt's
  // handling.
  std::function<void(const QString&)> paste;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Matches whatever key sequences the platform uses for paste. The base class must not see the
    // event as well, or the text would go in twice.
    if (e->matches(QKeySequence::Paste) && paste) {
      paste(QGuiApplication::clipboard()->text());
      e->accept();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    QMenu* menu = createStandardContextMenu();
    for (QAction* a : menu->actions()) {
      if (a->objectName() != QLatin1String("edit-paste") || !paste) continue;
      // The standard action is already connected to the line edit's own paste. That link is cut
      // before the new one is made, otherwise choosing the entry would paste twice, once past the
      // key filter.
      QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
      QObject::connect(a, &QAction::triggered, this, [this] { paste(QGuiApplication::clipboard()->text()); });
    }
    menu->exec(e->globalPos());
    delete menu;
  }
  void dropEvent(QDropEvent* e) override {
    if (paste && e->mimeData()->hasText()) {
      paste(e->mimeData()->text());
      e->acceptProposedAction();
      return;
    }
    QLineEdit::dropEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // On platforms with a selection clipboard the middle button pastes the current selection,
    // which is a different text from the one copied with the copy keys.
    if (e->button() == Qt::MiddleButton && paste && QGuiApplication::clipboard()->supportsSelection()) {
      paste(QGuiApplication::clipboard()->text(QClipboard::Selection));
      return;
    }
    QLineEdit::mouseReleaseEvent(e);
  }
};

}  // namespace

TEdit::TEdit(TComponent* owner, TWinControl* parent) : TWinControl(owner, new PastingLineEdit) {
  auto* e = As<PastingLineEdit>(this);
  impl()->parentColor = false;
  SetColor(clWindow);
  e->paste = [this](const QString& text) { Paste(FromQt(text)); };
  // Runs for typing and for text set by code alike, so the stored caption follows the widget in
  // both cases. While a paste is being judged the caption still follows, but OnChange is held back
  // until Paste has settled the result.
  QObject::connect(e, &QLineEdit::textChanged, e, [this](const QString& text) {
    if (impl()->destroying) return;
    impl()->caption = FromQt(text);
    if (OnChange && !judgingPaste_) OnChange(this);
  });
  SetBounds(0, 0, 121, 21);
  Place(this, parent);
}

void TEdit::CaptionChanged() {
  auto* e = As<QLineEdit>(this);
  const QString t = ToQt(Caption());
  // Setting an equal text again would still move the cursor to the end, so it is skipped.
  if (e->text() != t) e->setText(t);  // textChanged fires OnChange
}

bool TEdit::ReadOnly() const { return As<QLineEdit>(this)->isReadOnly(); }
void TEdit::SetReadOnly(bool v) { As<QLineEdit>(this)->setReadOnly(v); }
// 32767 is QLineEdit's own default limit and stands for "no limit", reported as 0. SetMaxLength
// maps 0 and negative values the other way.
int TEdit::MaxLength() const {
  const int n = As<QLineEdit>(this)->maxLength();
  return n >= 32767 ? 0 : n;
}
void TEdit::SetMaxLength(int n) { As<QLineEdit>(this)->setMaxLength(n > 0 ? n : 32767); }

// The style sheet takes the character as a number, so '*' is passed as 42; the cast to unsigned
// char keeps codes above 127 from turning negative. A zero character shows the text plainly and
// removes the style sheet.
void TEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  auto* e = As<QLineEdit>(this);
  e->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
  // The mask is the form's own character, not the style's bullet.
  e->setStyleSheet(c ? QStringLiteral("lineedit-password-character: %1").arg(int(static_cast<unsigned char>(c)))
                     : QString());
}

void TEdit::SelectAll() { As<QLineEdit>(this)->selectAll(); }

// Without a selection selectionStart gives -1, so the cursor position answers instead. Positions
// count QString units, not bytes of the std::string text.
int TEdit::SelStart() const {
  auto* e = As<QLineEdit>(this);
  return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

// This drops any selection, so to select a range set the start first and the length after it.
void TEdit::SetSelStart(int pos) {
  auto* e = As<QLineEdit>(this);
  e->deselect();
  e->setCursorPosition(std::clamp(pos, 0, static_cast<int>(e->text().size())));
}

int TEdit::SelLength() const { return static_cast<int>(As<QLineEdit>(this)->selectedText().size()); }

void TEdit::SetSelLength(int n) {
  auto* e = As<QLineEdit>(this);
  const int start = SelStart();
  // The length is cut at the end of the text: with 5 characters and the start at 3, asking for 10
  // selects 2.
  e->setSelection(start, std::clamp(n, 0, static_cast<int>(e->text().size()) - start));
}

std::string TEdit::SelText() const { return FromQt(As<QLineEdit>(this)->selectedText()); }

// Replaces the selection, or inserts at the cursor when there is none. MaxLength still applies,
// and a changed text fires OnChange through textChanged.
void TEdit::SetSelText(const std::string& s) { As<QLineEdit>(this)->insert(ToQt(s)); }

// Line breaks are dropped because the edit holds one line, so "ab\r\ncd" goes in as "abcd".
// Without a key filter the text is inserted in one step, giving a single OnChange.
void TEdit::Paste(const std::string& pasted) {
  if (ReadOnly() || !Enabled()) return;
  std::string text;
  for (char c : pasted)
    if (c != '\r' && c != '\n') text += c;
  if (text.empty()) return;
  if (!OnKeyPress) {
    SetSelText(text);
    return;
  }
  // The key filter judges the paste as typing would, character by character; one refused
  // character refuses the whole paste, and the edit is as it was.
  const std::string before = Text();
  const int selStart = SelStart(), selLength = SelLength();
  // Each accepted character really goes into the edit, so the filter sees the text grow as it
  // would under typing. The flag hides these intermediate states from OnChange.
  judgingPaste_ = true;
  bool taken = true;
  for (char c : text) {
    char key = c;
    OnKeyPress(this, key);
    // The filter receives the key by reference: it refuses by setting it to 0 and may also
    // substitute another character, which is then the one inserted. With a filter for digits,
    // "12a" inserts 1 and 2, fails at a, and both are taken back.
    if (key == 0 || key == '\b') {
      taken = false;
      break;
    }
    SetSelText(std::string(1, key));
  }
  // The text must be restored before the selection, because setText moves the cursor and clears
  // what was selected.
  if (!taken) {
    As<QLineEdit>(this)->setText(ToQt(before));
    SetSelStart(selStart);
    SetSelLength(selLength);
  }
  judgingPaste_ = false;
  // One OnChange covers the whole paste, and none fires when the text ends up as it began.
  if (Text() != before && OnChange) OnChange(this);
}

// --------------------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QCheckBox) {
  auto* c = As<QCheckBox>(this);
  // toggled also fires when code changes the state, so SetChecked with a new value runs Click just
  // as the operator's click does.
  QObject::connect(c, &QCheckBox::toggled, c, [this](bool) {
    if (!impl()->destroying) Click();
  });
  SetBounds(0, 0, 97, 17);
  Place(this, parent);
}

bool TCheckBox::Checked() const { return As<QCheckBox>(this)->isChecked(); }
void TCheckBox::SetChecked(bool v) { As<QCheckBox>(this)->setChecked(v); }  // toggled only on a change

void TCheckBox::CaptionChanged() {
  auto* b = As<QCheckBox>(this);
  b->setText(ButtonCaption(b, Caption(), wordWrap_, Width()));
}

void TCheckBox::SetWordWrap(bool v) {
  wordWrap_ = v;
  CaptionChanged();
}

void TCheckBox::FontChanged() {
  TWinControl::FontChanged();
  // The line breaks depend on the font and the width, so a wrapped caption is computed again here
  // and in Resized. An unwrapped one does not depend on either.
  if (wordWrap_) CaptionChanged();
}

void TCheckBox::Resized() {
  if (wordWrap_) CaptionChanged();
}

// The caption including the breaks that wrapping added, with its accelerator marks still in place.
std::string TCheckBox::ShownCaption() const { return FromQt(As<QCheckBox>(this)->text()); }

// ------------------------------------------------------------------------ TRadioButton

TRadioButton::TRadioButton(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QRadioButton) {
  auto* r = As<QRadioButton>(this);
  QObject::connect(r, &QRadioButton::toggled, r, [this](bool on) {
    // Only the button being switched on reports a click; the one that loses its mark in the same
    // step stays silent.
    if (on && !impl()->destroying) Click();
  });
  SetBounds(0, 0, 113, 17);
  Place(this, parent);
}

bool TRadioButton::Checked() const { return As<QRadioButton>(this)->isChecked(); }

// Checking a button lets Qt uncheck its siblings under the same parent. Unchecking one leaves the
// group with no choice at all.
void TRadioButton::SetChecked(bool v) {
  auto* r = As<QRadioButton>(this);
  if (!v && r->isChecked()) {
    // An exclusive button cannot be unchecked by itself.
    r->setAutoExclusive(false);
    r->setChecked(false);
    r->setAutoExclusive(true);
    return;
  }
  r->setChecked(v);
}

void TRadioButton::CaptionChanged() {
  auto* b = As<QRadioButton>(this);
  b->setText(ButtonCaption(b, Caption(), wordWrap_, Width()));
}

void TRadioButton::SetWordWrap(bool v) {
  wordWrap_ = v;
  CaptionChanged();
}

void TRadioButton::FontChanged() {
  TWinControl::FontChanged();
  if (wordWrap_) CaptionChanged();
}

void TRadioButton::Resized() {
  if (wordWrap_) CaptionChanged();
}

// ---------------------------------------------------------------------------- TGroupBox

TGroupBox::TGroupBox(TComponent* owner, TWinControl* parent) : TWinControl(owner, new CaptionGroupBox) {
  SetBounds(0, 0, 185, 105);
  Place(this, parent);
}

void TGroupBox::AdjustClientRect(int& left, int& top, int& right, int& bottom) const {
  TWinControl::AdjustClientRect(left, top, right, bottom);
  // Below the caption, inside the frame.
  const auto* g = static_cast<const CaptionGroupBox*>(Handle());
  // The inset matches CaptionHeight: one line of a font 13 high takes 13 + 2 = 15 pixels. Aligned
  // children rely on it to stay clear of the caption.
  top += g->lines.size() > 1 ? g->TitleHeight() : QFontMetrics(g->font()).height() + 2;
  left += 2;
  right -= 2;
  bottom -= 2;
}

void TGroupBox::CaptionChanged() {
  auto* g = As<CaptionGroupBox>(this);
  const QString text = ToQt(wordWrap_ ? BreakToWidth(Caption(), QFontMetrics(g->font()), Width() - 8) : Caption());
  // A caption of several lines goes into lines and the native title is emptied, so it is not drawn
  // twice; a single line does the opposite. A caption that already contains '\n' takes the first
  // way even without word wrap.
  g->lines = text.contains(QLatin1Char('\n')) ? text.split(QLatin1Char('\n')) : QStringList();
  g->setTitle(g->lines.isEmpty() ? text : QString());
  g->update();
}

void TGroupBox::SetWordWrap(bool v) {
  wordWrap_ = v;
  CaptionChanged();
}

void TGroupBox::FontChanged() {
  TWinControl::FontChanged();
  if (wordWrap_) CaptionChanged();
}

void TGroupBox::Resized() {
  if (wordWrap_) CaptionChanged();
}

// Returns at least one entry: without a split caption it is the title, which may be empty.
std::vector<std::string> TGroupBox::CaptionLines() const {
  const auto* g = As<CaptionGroupBox>(this);
  if (g->lines.isEmpty()) return {FromQt(g->title())};
  std::vector<std::string> out;
  for (const QString& l : g->lines) out.push_back(FromQt(l));
  return out;
}

int TGroupBox::CaptionHeight() const {
  const auto* g = As<CaptionGroupBox>(this);
  return g->lines.isEmpty() ? QFontMetrics(g->font()).height() + 2 : g->TitleHeight();
}

// -------------------------------------------------------------------------------- TMemo

// The lines are kept here as the station set them and the widget shows them joined; the
// operator's typing splits the widget's text into lines again.
class TMemo::LineList : public TStrings {
 public:
  explicit LineList(TMemo* owner) : m_(owner) {}
  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override {
    return index >= 0 && index < Count() ? lines_[static_cast<size_t>(index)] : std::string();
  }
  void Put(int index, const std::string& s) override {
    if (index < 0 || index >= Count()) return;
    // The whole text is rebuilt, since a line may contain breaks of its own and then does not
    // match one block of the widget.
    lines_[static_cast<size_t>(index)] = s;
    Show();
  }
  void Insert(int index, const std::string& s) override {
    index = std::clamp(index, 0, Count());
    // Decided before the insertion, while Count() is still the old value. An empty list and a list
    // of one empty line both show as an empty document, where appendPlainText fills the existing
    // block instead of adding one. With [""] plus "x" the widget would show one line instead of
    // two, so those cases rebuild.
    const bool append = index == Count() && !(lines_.size() == 1 && lines_[0].empty()) && !lines_.empty();
    lines_.insert(lines_.begin() + index, s);
    if (append) {
      // The common case (a log or a dump growing): no rebuild of the whole text.
      m_->syncing_ = true;
      Edit()->appendPlainText(ToQt(s));
      m_->syncing_ = false;
      Changed();
    } else {
      Show();
    }
  }
  void Delete(int index) override {
    if (index < 0 || index >= Count()) return;
    QTextDocument* doc = Edit()->document();
    // The shortcut needs one block per line. If a line holds a '\n', the document has more blocks
    // than the list has lines, and removing the first block would take away only part of that
    // line.
    const bool oldest = index == 0 && Count() > 1 && doc->blockCount() == Count();
    lines_.erase(lines_.begin() + index);
    if (oldest) {
      // A log dropping its oldest line: only that line leaves the widget.
      m_->syncing_ = true;
      // Nothing to undo of it either: the undo history would grow with every line.
      const bool undo = doc->isUndoRedoEnabled();
      doc->setUndoRedoEnabled(false);
      QTextCursor c(doc->firstBlock());
      // The selection runs to the start of the second block, so the separator goes too and no
      // empty line stays at the top.
      c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
      c.removeSelectedText();
      doc->setUndoRedoEnabled(undo);
      m_->syncing_ = false;
      Changed();
    } else {
      Show();
    }
  }
  void Clear() override {
    lines_.clear();
    Show();
  }
  // The widget's text changed under the operator's hands.
  void FromWidget() {
    lines_.clear();
    const QString t = Edit()->toPlainText();
    // An empty widget gives no lines at all, whereas splitting an empty string would give one
    // empty line. "a\n" gives two, "a" and "".
    if (!t.isEmpty()) {
      for (const QString& l : t.split(QLatin1Char('\n'))) lines_.push_back(FromQt(l));
    }
    m_->impl()->caption = Joined();
  }
  void SetFromText(const std::string& text) {
    SetText(text);
  }
  // The caption form of the text uses CR LF between lines and none after the last, while the
  // widget is fed plain '\n'.
  std::string Joined() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (i) out += "\r\n";
      out += lines_[i];
    }
    return out;
  }

 private:
  QPlainTextEdit* Edit() const { return static_cast<QPlainTextEdit*>(m_->Handle()); }
  void Show() {
    QString text;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (i) text += QLatin1Char('\n');
      text += ToQt(lines_[i]);
    }
    // setPlainText emits textChanged; without the flag the handler would split the text back into
    // lines_ and fire OnChange a second time, ahead of Changed.
    m_->syncing_ = true;
    Edit()->setPlainText(text);
    m_->syncing_ = false;
    Changed();
  }
  // Shared end of the changes made by code: the caption is refreshed before OnChange, so a handler
  // reads the new text.
  void Changed() {
    m_->impl()->caption = Joined();
    if (m_->OnChange && !m_->impl()->destroying) m_->OnChange(m_);
  }
  TMemo* m_;
  std::vector<std::string> lines_;
};

TMemo::TMemo(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, new QPlainTextEdit), lines_(std::make_unique<LineList>(this)) {
  auto* e = As<QPlainTextEdit>(this);
  impl()->parentColor = false;
  SetColor(clWindow);
  // In a Qt scroll area the mouse events arrive at the viewport, not at the outer widget, so it is
  // registered separately.
  ControlAccess::WatchViewport(this, e->viewport());
  QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] {
    // Past this test only the operator's edits remain; changes through Lines() have already
    // updated the list and reported themselves in Changed.
    if (impl()->destroying || syncing_) return;
    lines_->FromWidget();
    if (OnChange) OnChange(this);
  });
  SetScrollBars(ssNone);
  SetBounds(0, 0, 185, 89);
  Place(this, parent);
}

// The flag is set before lines_ is destroyed, so a late signal from the widget cannot reach the
// list. TListBox does the same for its items.
TMemo::~TMemo() { impl()->destroying = true; }

TStrings* TMemo::Lines() const { return lines_.get(); }
bool TMemo::ReadOnly() const { return As<QPlainTextEdit>(this)->isReadOnly(); }
void TMemo::SetReadOnly(bool v) { As<QPlainTextEdit>(this)->setReadOnly(v); }

void TMemo::SetWordWrap(bool v) {
  wordWrap_ = v;
  As<QPlainTextEdit>(this)->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// Bars are either permanently shown or permanently hidden, never on demand, so the text area does
// not change size as the text grows.
void TMemo::SetScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  auto* e = As<QPlainTextEdit>(this);
  const bool h = s == ssHorizontal || s == ssBoth, v = s == ssVertical || s == ssBoth;
  e->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  e->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::CaptionChanged() {
  const std::string text = Caption();
  // Leaves the widget alone when the text is the same, which preserves the cursor and the scroll
  // position.
  if (text == lines_->Joined()) return;
  lines_->SetFromText(text);
}

// ----------------------------------------------------------------------------- TListBox

class TListBox::ItemList : public TStrings {
 public:
  explicit ItemList(TListBox* owner) : c_(owner) {}
  int Count() const override { return List()->count(); }
  std::string Get(int index) const override {
    return index >= 0 && index < Count() ? FromQt(List()->item(index)->text()) : std::string();
  }
  void Put(int index, const std::string& s) override {
    if (index >= 0 && index < Count()) List()->item(index)->setText(ToQt(s));
  }
  void Insert(int index, const std::string& s) override {
    // Inserting or removing rows can move the native current row, and the resulting signal would
    // look like a choice by the operator. The flag keeps Click from running in Insert, Delete and
    // Clear.
    c_->syncing_ = true;
    List()->insertItem(std::clamp(index, 0, Count()), ToQt(s));
    c_->syncing_ = false;
  }
  void Delete(int index) override {
    if (index < 0 || index >= Count()) return;
    c_->syncing_ = true;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete List()->takeItem(index);
    c_->syncing_ = false;
  }
  void Clear() override {
    c_->syncing_ = true;
    List()->clear();
    c_->syncing_ = false;
  }

 private:
  QListWidget* List() const { return static_cast<QListWidget*>(c_->Handle()); }
  TListBox* c_;
};

TListBox::TListBox(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, new QListWidget), items_(std::make_unique<ItemList>(this)) {
  auto* l = As<QListWidget>(this);
  impl()->parentColor = false;
  SetColor(clWindow);
  ControlAccess::WatchViewport(this, l->viewport());
  QObject::connect(l, &QListWidget::currentRowChanged, l, [this](int) {
    if (!impl()->destroying && !syncing_) Click();
  });
  SetBounds(0, 0, 121, 97);
  Place(this, parent);
}

TListBox::~TListBox() { impl()->destroying = true; }

TStrings* TListBox::Items() const { return items_.get(); }
int TListBox::ItemIndex() const { return As<QListWidget>(this)->currentRow(); }
int TListBox::Count() const { return items_->Count(); }
void TListBox::Clear() { items_->Clear(); }

// An index out of range means no selection: with 5 items, 7 becomes -1. No Click runs, unlike when
// the operator moves to another row.
void TListBox::SetItemIndex(int index) {
  auto* l = As<QListWidget>(this);
  if (index < -1 || index >= l->count()) index = -1;
  syncing_ = true;
  l->setCurrentRow(index);
  if (index < 0) l->clearSelection();
  syncing_ = false;
}

// --------------------------------------------------------------------------- TComboBox

// The items, kept in the native list. Adding the first item selects nothing, as the
// forms expect (the native list would select it).
class TComboBox::ItemList : public TStrings {
 public:
  explicit ItemList(TComboBox* owner) : c_(owner) {}
  int Count() const override { return Box()->count(); }
  std::string Get(int index) const override {
    return index >= 0 && index < Count() ? FromQt(Box()->itemText(index)) : std::string();
  }
  void Put(int index, const std::string& s) override {
    if (index >= 0 && index < Count()) Box()->setItemText(index, ToQt(s));
  }
  void Insert(int index, const std::string& s) override {
    // In an empty box the index recorded here is -1. Qt selects the first item as it arrives, and
    // the destructor of keep puts -1 back.
    Keep keep(c_);
    Box()->insertItem(std::clamp(index, 0, Count()), ToQt(s));
  }
  void Delete(int index) override {
    if (index < 0 || index >= Count()) return;
    Keep keep(c_);
    // The remembered index is adjusted to the list after the removal: with 3 selected, deleting 1
    // leaves 2, and deleting 3 itself leaves nothing selected.
    if (keep.index == index) keep.index = -1;
    else if (keep.index > index) --keep.index;
    Box()->removeItem(index);
  }
  void Clear() override {
    Keep keep(c_);
    // No item can stay selected, but the text in an editable box is put back by the destructor.
    keep.index = -1;
    Box()->clear();
  }

 private:
  // Keeps the selection and the edit text across a change of the list.
  struct Keep {
    // The state is taken on construction and restored on destruction, so a Keep must be created
    // before the list is touched and live until the change is done.
    explicit Keep(TComboBox* c) : box(static_cast<QComboBox*>(c->Handle())), owner(c), index(box->currentIndex()) {
      text = box->currentText();
      owner->syncing_ = true;
    }
    ~Keep() {
      if (box->currentIndex() != index) box->setCurrentIndex(index);
      // Needed only without a selected item; otherwise the text comes from the item itself.
      if (box->isEditable() && box->currentText() != text && index < 0) box->setEditText(text);
      owner->syncing_ = false;
      owner->impl()->caption = FromQt(box->currentText());
    }
    QComboBox* box;
    TComboBox* owner;
    int index;
    QString text;
  };
  QComboBox* Box() const { return static_cast<QComboBox*>(c_->Handle()); }
  TComboBox* c_;
};

TComboBox::TComboBox(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, new QComboBox), items_(std::make_unique<ItemList>(this)) {
  auto* b = As<QComboBox>(this);
  b->setEditable(true);
  // Pressing Enter in the edit field would otherwise add the typed text to the list.
  b->setInsertPolicy(QComboBox::NoInsert);
  impl()->parentColor = false;
  impl()->color = clWindow;
  QObject::connect(b, &QComboBox::currentTextChanged, b, [this](const QString& t) {
    if (!impl()->destroying) impl()->caption = FromQt(t);
  });
  // The operator's choice; code setting ItemIndex does not come here.
  QObject::connect(b, &QComboBox::activated, b, [this](int) {
    if (impl()->destroying) return;
    // Stored before Click and the events, so their handlers already read the new choice. OnChange
    // is the fallback here: it runs only when no OnSelect is set.
    impl()->caption = FromQt(As<QComboBox>(this)->currentText());
    Click();
    if (OnSelect) {
      OnSelect(this);
    } else if (OnChange) {
      OnChange(this);
    }
  });
  ConnectEditTyping();
  SetBounds(0, 0, 145, 21);
  Place(this, parent);
}

void TComboBox::ConnectEditTyping() {
  auto* b = As<QComboBox>(this);
  // Only an editable box has a line edit. textEdited reports typing but not text set by code, so
  // setting the caption or the index does not fire OnChange.
  if (QLineEdit* e = b->lineEdit()) {
    QObject::connect(e, &QLineEdit::textEdited, b, [this](const QString& t) {
      if (impl()->destroying || syncing_) return;
      impl()->caption = FromQt(t);
      if (OnChange) OnChange(this);
    });
  }
}

TComboBox::~TComboBox() = default;

TStrings* TComboBox::Items() const { return items_.get(); }

int TComboBox::ItemIndex() const { return As<QComboBox>(this)->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
  auto* b = As<QComboBox>(this);
  if (index < -1 || index >= b->count()) index = -1;
  syncing_ = true;
  b->setCurrentIndex(index);
  // Clearing the selection also empties the edit field, so no text stays behind that belongs to no
  // item.
  if (index < 0 && b->isEditable()) b->setEditText(QString());
  syncing_ = false;
  impl()->caption = FromQt(b->currentText());
}

void TComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  auto* b = As<QComboBox>(this);
  // The selection is carried across the switch between editable and fixed, and the caption is read
  // back afterwards because the shown text may differ.
  const int index = b->currentIndex();
  b->setEditable(style != csDropDownList);
  b->setCurrentIndex(index);
  if (style != csDropDownList) ConnectEditTyping();
  impl()->caption = FromQt(b->currentText());
}

int TComboBox::DropDownCount() const { return As<QComboBox>(this)->maxVisibleItems(); }
void TComboBox::SetDropDownCount(int n) { As<QComboBox>(this)->setMaxVisibleItems(n); }

bool TComboBox::DroppedDown() const {
  const QAbstractItemView* v = As<QComboBox>(this)->view();
  return v && v->isVisible();
}

void TComboBox::SetDroppedDown(bool open) {
  auto* b = As<QComboBox>(this);
  if (open)
    b->showPopup();
  else
    b->hidePopup();
}

void TComboBox::CaptionChanged() {
  auto* b = As<QComboBox>(this);
  syncing_ = true;
  if (b->isEditable()) {
    b->setEditText(ToQt(Caption()));
  } else {
    // A box without an edit field can show only its items, so the caption selects the matching
    // one, ignoring case. If none matches, the index becomes -1 and the caption read back below is
    // empty.
    b->setCurrentIndex(b->findText(ToQt(Caption()), Qt::MatchFixedString));
  }
  syncing_ = false;
  impl()->caption = FromQt(b->currentText());
}
