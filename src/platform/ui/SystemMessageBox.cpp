#include "platform/ui/SystemMessageBox.h"

#include <QMessageBox>
#include <optional>

#include "platform/os/Debug.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UiPrivate.h"

namespace {

struct Offered {
  bool ok, cancel, yes, no;
};

Offered ButtonsOf(unsigned flags) {
  // Unlisted values, such as 2 or 5, offer OK alone, so no box is without a button.
  switch (flags & 7u) {
    case MB_OKCANCEL: return {true, true, false, false};
    case MB_YESNOCANCEL: return {false, true, true, true};
    case MB_YESNO: return {false, false, true, true};
    default: return {true, false, false, false};
  }
}

// The most cautious button offered.
int DefaultAnswer(const Offered& b) {
  if (b.cancel) return IDCANCEL;
  if (b.no) return IDNO;
  return b.ok ? IDOK : IDYES;
}

// An answer given as a modal result, limited to the buttons offered: "OK" and "Yes" accept,
// "No" declines, anything else cancels (or takes the most cautious button when there is no
// cancel).
int AnswerOf(TModalResult mr, const Offered& b) {
  // mrOk on a Yes/No box gives IDYES; mrYes on an OK box gives IDOK.
  if (mr == mrOk || mr == mrYes) return b.yes ? IDYES : IDOK;
  if (mr == mrNo && b.no) return IDNO;
  return DefaultAnswer(b);
}

QMessageBox::Icon IconOf(unsigned flags) {
  // The four bits are compared as one number: 0x34 is a warning with Yes/No, not error plus
  // question.
  switch (flags & 0xF0u) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

int MessageBox(const std::string& text, const std::string& title, unsigned flags) {
  const Offered b = ButtonsOf(flags);
  plat::DebugOut("[" + title + "] " + text);
  const bool ui = Application && Application->IsUiThread();
  std::optional<TModalBoxScope> open;
  if (ui) open.emplace();
  if (HasModalAnswerer()) {
    TModalRequest request{kMessageBoxClass, title, text, nullptr};
    const int fallback = DefaultAnswer(b);
    request.defaultResult = fallback == IDOK ? mrOk : fallback == IDYES ? mrYes : fallback == IDNO ? mrNo : mrCancel;
    if (std::optional<TModalResult> answer = AskModalAnswerer(request)) return AnswerOf(*answer, b);
  }
  if (!ui) return DefaultAnswer(b);
  QMessageBox box(IconOf(flags), ToQt(title), ToQt(text));
  QMessageBox::StandardButtons buttons;
  if (b.ok) buttons |= QMessageBox::Ok;
  if (b.yes) buttons |= QMessageBox::Yes;
  if (b.no) buttons |= QMessageBox::No;
  if (b.cancel) buttons |= QMessageBox::Cancel;
  box.setStandardButtons(buttons);
  // As the platform's box: Enter takes the first button (OK or Yes); Esc takes Cancel,
  // else No, else the only button.
  box.setDefaultButton(b.ok ? QMessageBox::Ok : QMessageBox::Yes);
  box.setEscapeButton(b.cancel ? QMessageBox::Cancel : b.no ? QMessageBox::No : QMessageBox::Ok);
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return b.cancel || !b.ok ? DefaultAnswer(b) : IDOK;
  }
}
