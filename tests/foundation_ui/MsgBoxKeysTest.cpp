// Enter and Esc in the program's own message window.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

#include "foundation/MsgBox.h"
#include "support/WindowKeys.h"

namespace {

// Shows the window with `flags` and acts once its focus timer has given the preselected
// button the focus; `clearFocus` takes the focus off every button first.
int32_t Answer(int flags, int key, bool clearFocus) {
  TScopedModalAnswerer look([&](const TModalRequest& r) -> std::optional<TModalResult> {
    auto* box = dynamic_cast<TFM_MsgBox*>(r.form);
    if (!box) return mrCancel;
    fktest::WhenModalShows(
        [key, clearFocus](QWidget* w) {
          QWidget* f = QApplication::focusWidget();
          if (clearFocus && f) f->clearFocus(), f = nullptr;
          QTest::keyClick(f && f->window() == w ? f : w, Qt::Key(key));
        },
        [box] { return !box->TM_SetFoucs->Enabled(); });
    return std::nullopt;  // shown as usual, for the keys
  });
  return AskMsgBox(nullptr, "title", flags, "Input SN was Already in List!!");
}

TEST(MsgBoxKeys, EnterPressesTheFocusedOrDefaultButtonAndEscTheCancelOne) {
  struct Case {
    const char* name;
    int flags;
    int key;
    bool clearFocus;
    int32_t expected;
  } cases[] = {
      {"OK, Enter", kMsgOk, Qt::Key_Return, false, kMsgResultOk},
      {"OK, Esc", kMsgOk | kMsgIconWarning, Qt::Key_Escape, false, kMsgResultOk},
      {"OK/CANCEL, Enter on the preselected CANCEL", kMsgOkCancel, Qt::Key_Return, false, kMsgResultCancel},
      {"OK/CANCEL, Enter with no button focused: OK", kMsgOkCancel, Qt::Key_Return, true, kMsgResultOk},
      {"OK/CANCEL, Esc", kMsgOkCancel, Qt::Key_Escape, false, kMsgResultCancel},
      {"YES/NO, Enter on the preselected NO", kMsgYesNo, Qt::Key_Enter, false, kMsgResultNo},
      {"YES/NO, Enter with no button focused: YES", kMsgYesNo, Qt::Key_Return, true, kMsgResultOk},
      {"YES/NO, Esc", kMsgYesNo, Qt::Key_Escape, true, kMsgResultNo},
      {"YES/NO/CANCEL, Enter with no button focused: YES", kMsgYesNoCancel, Qt::Key_Return, true, kMsgResultOk},
      {"YES/NO/CANCEL, Esc", kMsgYesNoCancel, Qt::Key_Escape, false, kMsgResultCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer(c.flags, c.key, c.clearFocus), c.expected);
  }
}

}  // namespace
