#include "platform/ui/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/UiPrivate.h"

namespace {

// A label shows "&" as the underline of the next letter; "&&" is one "&".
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

template <class W>
W* As(const TControl* c) {
  return static_cast<W*>(c->Handle());
}

void Place(TControl* c, TWinControl* parent) {
  if (parent) c->SetParent(parent);
}

}  // namespace

// ------------------------------------------------------------------------------ TLabel

TLabel::TLabel(TComponent* owner, TWinControl* parent) : TControl(owner, new QLabel) {
  auto* l = As<QLabel>(this);
  l->setTextFormat(Qt::PlainText);
  l->setFocusPolicy(Qt::NoFocus);
  impl()->mouseClicks = true;
  SetBounds(0, 0, 65, 13);
  ApplyAlignment();
  Place(this, parent);
}

void TLabel::ApplyAlignment() {
  Qt::Alignment a = alignment_ == taCenter ? Qt::AlignHCenter : alignment_ == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
  a |= layout_ == tlCenter ? Qt::AlignVCenter : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
  As<QLabel>(this)->setAlignment(a);
}

void TLabel::FitToText() {
  if (!autoSize_ || Align() == alClient) return;
  auto* l = As<QLabel>(this);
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
  As<QLabel>(this)->setText(ToQt(WithoutAccel(Caption())));
  FitToText();
}

void TLabel::FontChanged() {
  TControl::FontChanged();
  FitToText();
}

void TLabel::ColorChanged() {
  auto* l = As<QLabel>(this);
  l->setAutoFillBackground(!transparent_);
  TControl::ColorChanged();
}

// ----------------------------------------------------------------------------- TButton

TButton::TButton(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QPushButton) {
  auto* b = As<QPushButton>(this);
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

void TButton::Click() {
  if (modalResult_ != mrNone) {
    if (TForm* f = GetParentForm(this)) f->SetModalResult(modalResult_);
  }
  TControl::Click();
}

void TButton::CaptionChanged() { As<QPushButton>(this)->setText(ToQt(Caption())); }

// ------------------------------------------------------------------------------- TEdit

TEdit::TEdit(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QLineEdit) {
  auto* e = As<QLineEdit>(this);
  impl()->parentColor = false;
  SetColor(clWindow);
  QObject::connect(e, &QLineEdit::textChanged, e, [this](const QString& text) {
    if (impl()->destroying) return;
    impl()->caption = FromQt(text);
    if (OnChange) OnChange(this);
  });
  SetBounds(0, 0, 121, 21);
  Place(this, parent);
}

void TEdit::CaptionChanged() {
  auto* e = As<QLineEdit>(this);
  const QString t = ToQt(Caption());
  if (e->text() != t) e->setText(t);  // textChanged fires OnChange
}

bool TEdit::ReadOnly() const { return As<QLineEdit>(this)->isReadOnly(); }
void TEdit::SetReadOnly(bool v) { As<QLineEdit>(this)->setReadOnly(v); }
int TEdit::MaxLength() const {
  const int n = As<QLineEdit>(this)->maxLength();
  return n >= 32767 ? 0 : n;
}
void TEdit::SetMaxLength(int n) { As<QLineEdit>(this)->setMaxLength(n > 0 ? n : 32767); }

void TEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  As<QLineEdit>(this)->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SelectAll() { As<QLineEdit>(this)->selectAll(); }

// --------------------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QCheckBox) {
  auto* c = As<QCheckBox>(this);
  QObject::connect(c, &QCheckBox::toggled, c, [this](bool) {
    if (!impl()->destroying) Click();
  });
  SetBounds(0, 0, 97, 17);
  Place(this, parent);
}

bool TCheckBox::Checked() const { return As<QCheckBox>(this)->isChecked(); }
void TCheckBox::SetChecked(bool v) { As<QCheckBox>(this)->setChecked(v); }  // toggled only on a change
void TCheckBox::CaptionChanged() { As<QCheckBox>(this)->setText(ToQt(Caption())); }

// ------------------------------------------------------------------------ TRadioButton

TRadioButton::TRadioButton(TComponent* owner, TWinControl* parent) : TWinControl(owner, new QRadioButton) {
  auto* r = As<QRadioButton>(this);
  QObject::connect(r, &QRadioButton::toggled, r, [this](bool on) {
    if (on && !impl()->destroying) Click();
  });
  SetBounds(0, 0, 113, 17);
  Place(this, parent);
}

bool TRadioButton::Checked() const { return As<QRadioButton>(this)->isChecked(); }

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

void TRadioButton::CaptionChanged() { As<QRadioButton>(this)->setText(ToQt(Caption())); }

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
    Keep keep(c_);
    Box()->insertItem(std::clamp(index, 0, Count()), ToQt(s));
  }
  void Delete(int index) override {
    if (index < 0 || index >= Count()) return;
    Keep keep(c_);
    if (keep.index == index) keep.index = -1;
    else if (keep.index > index) --keep.index;
    Box()->removeItem(index);
  }
  void Clear() override {
    Keep keep(c_);
    keep.index = -1;
    Box()->clear();
  }

 private:
  // Keeps the selection and the edit text across a change of the list.
  struct Keep {
    explicit Keep(TComboBox* c) : box(static_cast<QComboBox*>(c->Handle())), owner(c), index(box->currentIndex()) {
      text = box->currentText();
      owner->syncing_ = true;
    }
    ~Keep() {
      if (box->currentIndex() != index) box->setCurrentIndex(index);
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
  b->setInsertPolicy(QComboBox::NoInsert);
  impl()->parentColor = false;
  impl()->color = clWindow;
  QObject::connect(b, &QComboBox::currentTextChanged, b, [this](const QString& t) {
    if (!impl()->destroying) impl()->caption = FromQt(t);
  });
  // The operator's choice; code setting ItemIndex does not come here.
  QObject::connect(b, &QComboBox::activated, b, [this](int) {
    if (impl()->destroying) return;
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
  if (index < 0 && b->isEditable()) b->setEditText(QString());
  syncing_ = false;
  impl()->caption = FromQt(b->currentText());
}

void TComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  auto* b = As<QComboBox>(this);
  const int index = b->currentIndex();
  b->setEditable(style != csDropDownList);
  b->setCurrentIndex(index);
  if (style != csDropDownList) ConnectEditTyping();
  impl()->caption = FromQt(b->currentText());
}

int TComboBox::DropDownCount() const { return As<QComboBox>(this)->maxVisibleItems(); }
void TComboBox::SetDropDownCount(int n) { As<QComboBox>(this)->setMaxVisibleItems(n); }

void TComboBox::CaptionChanged() {
  auto* b = As<QComboBox>(this);
  syncing_ = true;
  if (b->isEditable()) {
    b->setEditText(ToQt(Caption()));
  } else {
    b->setCurrentIndex(b->findText(ToQt(Caption()), Qt::MatchFixedString));
  }
  syncing_ = false;
  impl()->caption = FromQt(b->currentText());
}
