// What every form and box does by itself: Enter and Esc answer it, a disabled control
// looks disabled whatever font colour it has, only a sizeable form can be maximised, and
// the file dialogs start in the program's folder.
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/Paths.h"
#include "platform/ui/SystemMessageBox.h"
#include "platform/ui/Vcl.h"
#include "support/TestSupport.h"
#include "support/WindowKeys.h"

namespace {

// A modal form with an edit, OK (Default) and Cancel (Cancel) buttons, or neither.
struct DialogForm {
  // With buttons false the constructor stops after the edit, so ok and cancel stay null and
  // callers must not touch them.
  explicit DialogForm(bool buttons) : form(nullptr) {
    form.SetBorderStyle(bsDialog);
    form.SetClientWidth(300);
    form.SetClientHeight(120);
    edit = new TEdit(&form, &form);
    edit->SetBounds(10, 10, 200, 24);
    if (!buttons) return;
    ok = new TButton(&form, &form);
    ok->SetCaption("OK");
    ok->SetBounds(120, 80, 80, 27);
    ok->SetDefault(true);
    // The handler captures this, so a DialogForm must stay where it was built; a copy's buttons
    // would still answer through the original form.
    ok->OnClick = [this](TObject*) { form.SetModalResult(mrOk); };
    cancel = new TButton(&form, &form);
    cancel->SetCaption("Cancel");
    cancel->SetBounds(210, 80, 80, 27);
    cancel->SetCancel(true);
    cancel->OnClick = [this](TObject*) { form.SetModalResult(mrNo); };  // not what a close gives
  }
  TForm form;
  TEdit* edit = nullptr;
  TButton* ok = nullptr;
  TButton* cancel = nullptr;
};

// Each row holds a closure instead of a window, so the box or form is only built when the loop
// calls show(), after the key for it has been arranged. A fresh form per row keeps focus and
// results from carrying over.
TEST(DialogKeys, EnterPressesTheDefaultButtonAndEscTheCancelOrCloses) {
  struct Case {
    const char* name;
    std::function<int()> show;  // shows the box or dialog and returns its answer
    int key;
    int expected;
  };
  // The inner lambda copies flags, because it runs long after the outer call has returned.
  auto box = [](unsigned flags) { return [flags] { return MessageBox("text", "title", flags); }; };
  auto form = [](bool buttons, bool focusButton, bool editKeys) {
    return [=] {
      DialogForm d(buttons);
      bool typed = false;
      // The edit's own Enter ends the dialog its own way.
      if (editKeys) d.edit->OnKeyPress = [&](TObject*, char& k) {
        // The comma keeps both assignments under the one if. The key itself is left as it is, so
        // the result shows whether OK was pressed as well.
        if (k == '\r') typed = true, d.form.SetModalResult(mrAbort);
      };
      // The two arms have different pointer types, hence the cast to their common base. Focusing
      // the button needs a form built with buttons, since cancel is null otherwise.
      d.form.SetActiveControl(focusButton ? static_cast<TWinControl*>(d.cancel) : d.edit);
      const TModalResult r = d.form.ShowModal();
      // Both conditions must hold: had the default button also taken Enter and replaced the
      // result, r would be mrOk and the row expecting -1 would fail.
      return typed && r == mrAbort ? -1 : r;  // -1: the edit had Enter to itself
    };
  };
  // The expected answers are chosen to tell the paths apart. Esc on a box with only OK still gives
  // IDOK, Enter on the focused Cancel gives mrNo although OK is the default, and Esc without
  // buttons gives mrCancel, which no handler here sets. Key_Enter is the keypad key, Key_Return
  // the main one.
  const Case cases[] = {
      {"box OK, Enter", box(MB_OK), Qt::Key_Return, IDOK},
      {"box OK, Esc", box(MB_OK), Qt::Key_Escape, IDOK},
      {"box OK/Cancel, Enter", box(MB_OKCANCEL), Qt::Key_Return, IDOK},
      {"box OK/Cancel, Esc", box(MB_OKCANCEL), Qt::Key_Escape, IDCANCEL},
      {"box Yes/No, Enter", box(MB_YESNO | MB_ICONQUESTION), Qt::Key_Enter, IDYES},
      {"box Yes/No, Esc", box(MB_YESNO | MB_ICONQUESTION), Qt::Key_Escape, IDNO},
      {"box Yes/No/Cancel, Enter", box(MB_YESNOCANCEL), Qt::Key_Return, IDYES},
      {"box Yes/No/Cancel, Esc", box(MB_YESNOCANCEL), Qt::Key_Escape, IDCANCEL},
      {"form, Enter in the edit", form(true, false, false), Qt::Key_Return, mrOk},
      {"form, Esc in the edit", form(true, false, false), Qt::Key_Escape, mrNo},
      {"form, Enter on the focused Cancel", form(true, true, false), Qt::Key_Return, mrNo},
      {"form without buttons, Esc closes", form(false, false, false), Qt::Key_Escape, mrCancel},
      {"form, an edit with its own keys keeps Enter", form(true, false, true), Qt::Key_Return, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to come before show(), which blocks in the modal loop: a key sent afterwards would
    // come too late to answer it.
    fktest::PressInNextModal(c.key);
    EXPECT_EQ(c.show(), c.expected);
  }
}

TEST(SystemMessageBoxIcon, IsTheOneItsFlagsAskFor) {
  struct Case {
    unsigned flags;
    QMessageBox::Icon icon;
  } cases[] = {{MB_OK, QMessageBox::NoIcon},
               {MB_OK | MB_ICONERROR, QMessageBox::Critical},
               {MB_OK | MB_ICONWARNING, QMessageBox::Warning},
               {MB_OK | MB_ICONINFORMATION, QMessageBox::Information}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // NoIcon is also the right answer for plain MB_OK, so this start value alone could pass that
    // row; seen proves that a message box was really inspected.
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    bool seen = false;
    fktest::WhenModalShows([&](QWidget* w) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        seen = true;
        shown = box->icon();
      }
      // The key goes to whatever modal window appeared, not just to a QMessageBox, so an
      // unexpected window is answered too and the failure shows up in seen.
      QTest::keyClick(w, Qt::Key_Return);
    });
    EXPECT_EQ(MessageBox("Save File Success", "Success", c.flags), IDOK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(shown, c.icon);
  }
}

// Two forms get the same key by different roles: the first is an ordinary shown form and must
// hide, the second is made the main form and must stay visible without ending the application.
TEST(DialogKeys, EscClosesAShownFormWithoutButtonsButNeverTheMainForm) {
  TForm about(nullptr);
  about.SetBorderStyle(bsDialog);
  about.Show();
  QTest::keyClick(about.Handle(), Qt::Key_Escape);
  EXPECT_FALSE(about.Visible());

  // The application object outlives this test, and station is a local. The previous main form is
  // put back at the end so that no pointer to a destroyed form remains; the checks between are
  // EXPECTs, which do not return early and skip that.
  TForm* main = Application->MainForm();
  TForm station(nullptr);
  Application->SetMainForm(&station);
  station.Show();
  QTest::keyClick(station.Handle(), Qt::Key_Escape);
  EXPECT_TRUE(station.Visible());
  EXPECT_FALSE(Application->Terminated());
  Application->SetMainForm(main);
}

// The pixels of a grab drawn in blue, smoothed edges included (none when no font is
// installed to draw the caption with).
int BluePixels(QWidget* w) {
  const QImage img = w->grab().toImage();
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c(img.pixel(x, y));
      // The comparison adds 1 or 0. Blue must lead both other channels by more than 60:
      // (100,100,255) counts with a lead of 155, (200,200,255) does not with 55, and a pure grey
      // never does.
      n += c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
    }
  return n;
}

// The font colour is checked in two ways: in the palette, which needs no font, and in the drawn
// pixels, which do.
TEST(DisabledLook, ADisabledControlKeepsTheGreyedTextWhateverItsFontColour) {
  TForm form(nullptr);
  form.SetClientWidth(300);
  form.SetClientHeight(100);
  auto* enabled = new TButton(&form, &form);
  auto* disabled = new TButton(&form, &form);
  auto* label = new TLabel(&form, &form);
  for (TControl* c : {static_cast<TControl*>(enabled), static_cast<TControl*>(disabled), static_cast<TControl*>(label)}) {
    c->SetCaption("RDT Set");
    c->Font()->SetColor(clBlue);
  }
  disabled->SetTop(40);
  label->SetTop(70);
  disabled->SetEnabled(false);
  label->SetEnabled(false);
  form.Show();
  const QColor blue(0, 0, 255);  // clBlue
  for (TControl* c : {static_cast<TControl*>(enabled), static_cast<TControl*>(disabled), static_cast<TControl*>(label)}) {
    const QPalette& p = c->Handle()->palette();
    // These checks run for all three controls, whatever their enabled state. The Active colours
    // stay blue even on a disabled control, while the Disabled group must differ even on the
    // enabled button.
    EXPECT_EQ(p.color(QPalette::Active, QPalette::ButtonText), blue);
    EXPECT_EQ(p.color(QPalette::Active, QPalette::WindowText), blue);
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), blue);
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::WindowText), blue);
  }
  // Drawn: the enabled caption in the font colour, the disabled one never in it.
  const int drawnEnabled = BluePixels(enabled->Handle());
  EXPECT_EQ(BluePixels(disabled->Handle()), 0);
  EXPECT_EQ(BluePixels(label->Handle()), 0);
  // Without a drawn caption the zero counts above prove nothing, so the log says that only the
  // palette checks carried weight.
  if (drawnEnabled == 0) GTEST_LOG_(INFO) << "no font to draw captions with; the palette was checked";
}

// The rows separate style from icons: biMaximize gives a maximise button with bsSizeable but not
// with bsSingle, bsDialog or bsToolWindow, and bsSizeable without biMaximize has none either.
// Minimise follows its icon for both bsSizeable and bsSingle.
TEST(FormFrame, OnlyASizeableFormWithTheMaximiseIconOffersMaximise) {
  struct Case {
    TFormBorderStyle style;
    TBorderIcons icons;
    bool maximise, minimise;
  } cases[] = {
      {bsSizeable, biSystemMenu | biMinimize | biMaximize, true, true},
      {bsSizeable, biSystemMenu | biMinimize, false, true},
      {bsSingle, biSystemMenu | biMinimize | biMaximize, false, true},
      {bsSingle, biSystemMenu | biMinimize, false, true},
      {bsDialog, biSystemMenu | biMaximize, false, false},
      {bsToolWindow, biSystemMenu | biMaximize, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " icons " << int(c.icons));
    TForm f(nullptr);
    f.SetBorderStyle(c.style);
    f.SetBorderIcons(c.icons);
    // The flags are read from the handle without showing the form, so style and icons must already
    // have reached the window by then.
    const Qt::WindowFlags flags = f.Handle()->windowFlags();
    EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), c.maximise);
    EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), c.minimise);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  }
}

TEST(FileDialogs, StartInTheProgramFolderOrTheFolderGiven) {
  fktest::ScratchDir dir("filedialog");
  std::filesystem::create_directories(dir.path() / "Config");
  // The program folder is a process-wide setting. It is saved here and restored after the loop, so
  // later tests do not start from the scratch folder.
  const std::string before = plat::ProgramFolder();
  plat::SetProgramFolder(dir.str());
  struct Case {
    const char* initialDir;
    // An empty folder means the program folder itself; the relative "Config\\", with its trailing
    // backslash, must resolve to the Config directory beneath it.
    std::filesystem::path expected;
  } cases[] = {{"", dir.path()}, {"Config\\", dir.path() / "Config"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initialDir);
    QString started;
    fktest::WhenModalShows([&](QWidget* w) {
      if (auto* d = qobject_cast<QFileDialog*>(w)) {
        // The directory is read while the dialog is open; reject() then ends it, which is why
        // Execute() must return false.
        started = d->directory().absolutePath();
        d->reject();
      }
    });
    TSaveDialog save(nullptr);
    save.SetInitialDir(c.initialDir);
    save.SetFileName("ID_Table.bin");
    EXPECT_FALSE(save.Execute());
    // Both sides are canonicalised, so a symbolic link in the scratch path does not make equal
    // folders compare unequal.
    EXPECT_EQ(std::filesystem::weakly_canonical(started.toStdString()), std::filesystem::weakly_canonical(c.expected));
  }
  plat::SetProgramFolder(before);
}

}  // namespace
