// The message window driven offscreen; the modal answerer looks at it while it is up.
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "support/TestSupport.h"

namespace {

// Compares size first and then every third pixel both ways, which is enough to tell the icons
// apart. An empty picture matches nothing, so a missing icon is not mistaken for one of the four.
bool SamePicture(const TPicture* a, const TPicture* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->Empty()) return false;
  for (int y = 0; y < a->Height(); y += 3) {
    for (int x = 0; x < a->Width(); x += 3) {
      if (a->Pixel(x, y) != b->Pixel(x, y)) return false;
    }
  }
  return true;
}

// What the window looked like while it was shown.
struct Seen {
  // Stays 0 until the answerer has run, which tells a window that never showed from one whose
  // values are zero.
  int asked = 0;
  std::string className, caption, text;
  int width = 0, height = 0, left = 0, top = 0, clientWidth = 0;
  int panel1 = 0, label = 0, buttonTop = 0;
  bool ok = false, no = false, cancel = false;
  std::string okCaption, noCaption, cancelCaption;
  int okLeft = 0, noLeft = 0, cancelLeft = 0;
  std::string focus;
  std::string icon;
  TModalResult defaultResult = mrNone;
};

// Waits, without a fixed sleep, until the window's focus timer has run.
void LetFocusTimerRun(TFM_MsgBox* box) {
  // qWait runs the event loop, without which the timer could not fire. After 5000 rounds it gives
  // up silently, and a wrong focus then shows in the caller's checks.
  for (int i = 0; i < 5000 && box->TM_SetFoucs->Enabled(); ++i) QTest::qWait(1);
}

// Copies everything out of the window, because the form is gone by the time the test compares. The
// request's own texts are taken first, so they are filled in even when the form is of another
// type.
Seen Look(const TModalRequest& r) {
  Seen s;
  s.asked = 1;
  s.className = r.className;
  s.caption = r.caption;
  s.text = r.text;
  s.defaultResult = r.defaultResult;
  auto* box = dynamic_cast<TFM_MsgBox*>(r.form);
  if (!box) return s;
  // Focus is set by a timer after the window appears, so reading it earlier would find the wrong
  // control.
  LetFocusTimerRun(box);
  s.width = box->Width();
  s.height = box->Height();
  s.left = box->Left();
  s.top = box->Top();
  s.clientWidth = box->ClientWidth();
  s.panel1 = box->Panel1->Height();
  s.label = box->LB_Msg->Height();
  s.buttonTop = box->BTN_OK->Top();
  // All three buttons share one top, so a single buttonTop is enough for the callers.
  EXPECT_EQ(box->BTN_NO->Top(), s.buttonTop);
  EXPECT_EQ(box->BTN_CANCEL->Top(), s.buttonTop);
  s.ok = box->BTN_OK->Visible();
  s.no = box->BTN_NO->Visible();
  s.cancel = box->BTN_CANCEL->Visible();
  s.okCaption = box->BTN_OK->Caption();
  s.noCaption = box->BTN_NO->Caption();
  s.cancelCaption = box->BTN_CANCEL->Caption();
  s.okLeft = box->BTN_OK->Left();
  s.noLeft = box->BTN_NO->Left();
  s.cancelLeft = box->BTN_CANCEL->Left();
  if (box->BTN_OK->Focused()) s.focus = "OK";
  if (box->BTN_NO->Focused()) s.focus = "NO";
  if (box->BTN_CANCEL->Focused()) s.focus = "CANCEL";
  // The shown icon carries no name, so it is recognised by comparing its pixels with the four
  // source images.
  const TPicture* p = box->IMG_Icon->Picture();
  if (SamePicture(p, box->IMG_Error->Picture())) s.icon = "error";
  if (SamePicture(p, box->IMG_Warnning->Picture())) s.icon = "warning";
  if (SamePicture(p, box->IMG_Information->Picture())) s.icon = "information";
  if (SamePicture(p, box->IMG_Question->Picture())) s.icon = "question";
  return s;
}

// Shows one message through a fresh window; the answerer records and gives `answer`.
int32_t ShowOne(Seen* seen, int flags, const std::string& text, std::optional<TModalResult> answer = mrOk,
                TForm* owner = nullptr, std::function<void(TFM_MsgBox*)> act = nullptr) {
  // The answerer has to be in place before ShowMsgBox, which calls it while the window is up and
  // returns only after an answer.
  TScopedModalAnswerer scope([&](const TModalRequest& r) -> std::optional<TModalResult> {
    *seen = Look(r);
    // Runs after Look, so the layout is recorded before a click or a close changes it. With an
    // empty answer, the act itself must end the window.
    if (act) act(dynamic_cast<TFM_MsgBox*>(r.form));
    return answer;
  });
  TFM_MsgBox box(nullptr);
  return box.ShowMsgBox(owner, "Title", flags, text.c_str());
}

// The expected numbers hang together: the buttons sit 10 below Panel1, and the height is Panel1
// plus 80. For 400 characters that is 144 + 10 = 154 and 144 + 80 = 224.
struct SizeCase {
  const char* name;
  int length;
  int width, height, panel1, buttonTop;
};

class MsgBoxSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MsgBoxSizeTest, WindowFitsTheMessage) {
  const SizeCase& c = GetParam();
  Seen s;
  ShowOne(&s, 0x10, std::string(c.length, 'x'));
  ASSERT_EQ(s.asked, 1);
  EXPECT_EQ(s.width, c.width);
  EXPECT_EQ(s.height, c.height);
  EXPECT_EQ(s.panel1, c.panel1);
  // The label is 4 lower than its panel.
  EXPECT_EQ(s.label, c.panel1 - 4);
  EXPECT_EQ(s.buttonTop, c.buttonTop);
  EXPECT_EQ(s.okLeft, c.width - 100);
  // Centred on the screen (no owner), integer halves.
  EXPECT_EQ(s.left, (Screen->Width() - c.width) / 2);
  EXPECT_EQ(s.top, (Screen->Height() - c.height) / 2);
}

// Up to 100 characters the widths follow 350 + 3 * length, but not below 380: 60 gives 530 and 100
// gives 650. From 101 the width is 1150, and longer texts grow in height instead. The names become
// part of the test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lengths, MsgBoxSizeTest,
    ::testing::Values(SizeCase{"Empty", 0, 380, 157, 77, 87}, SizeCase{"Ten", 10, 380, 157, 77, 87},
                      SizeCase{"Sixty", 60, 530, 157, 77, 87}, SizeCase{"Hundred", 100, 650, 157, 77, 87},
                      SizeCase{"HundredAndOne", 101, 1150, 157, 77, 87},
                      SizeCase{"FourHundred", 400, 1150, 224, 144, 154}),
    [](const auto& info) { return std::string(info.param.name); });

// The low hex digit of flags picks the buttons and the next one the icon: 0x21 is OK and CANCEL
// with the question icon. Undefined values fall back to a lone OK button and to the warning icon.
struct FlagCase {
  const char* name;
  int flags;
  bool ok, no, cancel;
  const char* okCaption;
  int okFromRight, noFromRight, cancelFromRight;  // W - left, 0 when hidden
  const char* focus;
  const char* icon;
  TModalResult defaultResult;  // what nobody's answer gives: the focused button's
};

class MsgBoxFlagsTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(MsgBoxFlagsTest, ButtonsIconAndFocus) {
  const FlagCase& c = GetParam();
  Seen s;
  ShowOne(&s, c.flags, "0123456789");
  ASSERT_EQ(s.width, 380);
  EXPECT_EQ(s.ok, c.ok);
  EXPECT_EQ(s.no, c.no);
  EXPECT_EQ(s.cancel, c.cancel);
  EXPECT_EQ(s.okCaption, c.okCaption);
  if (c.no) {
    EXPECT_EQ(s.noCaption, "NO");
  }
  EXPECT_EQ(s.cancelCaption, "CANCEL");
  // Positions are compared only for visible buttons; a hidden one has 0 in the table as a filler.
  if (c.ok) {
    EXPECT_EQ(s.width - s.okLeft, c.okFromRight);
  }
  if (c.no) {
    EXPECT_EQ(s.width - s.noLeft, c.noFromRight);
  }
  if (c.cancel) {
    EXPECT_EQ(s.width - s.cancelLeft, c.cancelFromRight);
  }
  EXPECT_EQ(s.focus, c.focus);
  EXPECT_EQ(s.icon, c.icon);
  EXPECT_EQ(s.defaultResult, c.defaultResult);
}

// Visible buttons line up from the right edge in steps of 100, so YES, NO and CANCEL start at 300,
// 200 and 100. The rightmost one gets the focus and its result is the default, so a yes/no box
// defaults to NO.
INSTANTIATE_TEST_SUITE_P(
    Flags, MsgBoxFlagsTest,
    ::testing::Values(
        FlagCase{"Error", 0x10, true, false, false, "OK", 100, 0, 0, "OK", "error", mrOk},
        FlagCase{"OkCancelQuestion", 0x21, true, false, true, "OK", 200, 0, 100, "CANCEL", "question", mrCancel},
        FlagCase{"YesNoCancelWarning", 0x33, true, true, true, "YES", 300, 200, 100, "CANCEL", "warning", mrCancel},
        FlagCase{"YesNoError", 0x14, true, true, false, "YES", 200, 100, 0, "NO", "error", mrNo},
        FlagCase{"Information", 0x40, true, false, false, "OK", 100, 0, 0, "OK", "information", mrOk},
        FlagCase{"UndefinedIcon", 0x50, true, false, false, "OK", 100, 0, 0, "OK", "warning", mrOk},
        FlagCase{"UndefinedButtons", 0x07, true, false, false, "OK", 100, 0, 0, "OK", "warning", mrOk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MsgBoxTest, ButtonsGiveTheirResults) {
  struct Press {
    int flags;
    // A function and not a pointer, because the window does not exist yet when the table is built.
    std::function<TButton*(TFM_MsgBox*)> button;
    int32_t result;
  };
  const Press presses[] = {
      {0x04, [](TFM_MsgBox* b) { return b->BTN_OK; }, 1},
      {0x04, [](TFM_MsgBox* b) { return b->BTN_NO; }, 7},
      {0x03, [](TFM_MsgBox* b) { return b->BTN_CANCEL; }, 2},
      {0x00, [](TFM_MsgBox* b) { return b->BTN_OK; }, 1},
  };
  for (const Press& p : presses) {
    Seen s;
    // The empty answer leaves the decision to the click, so the number returned comes from the
    // button itself.
    const int32_t r = ShowOne(&s, p.flags, "press", std::nullopt, nullptr, [&](TFM_MsgBox* box) {
      QTest::mouseClick(p.button(box)->Handle(), Qt::LeftButton);
    });
    EXPECT_EQ(r, p.result) << "flags " << p.flags;
  }
}

TEST(MsgBoxTest, TitleBarCloseGivesCancel) {
  Seen s;
  const int32_t r = ShowOne(&s, 0x04, "close me", std::nullopt, nullptr,
                            [](TFM_MsgBox* box) { box->Handle()->close(); });
  // Closing gives 2 even on a yes/no box that shows no CANCEL button.
  EXPECT_EQ(r, 2);
}

// An answer whose button is not on the box turns into cancel: mrNo on a plain OK box gives 2. Yes
// and OK both come back as 1.
TEST(MsgBoxTest, AnswersAreLimitedToTheButtonsOffered) {
  Seen s;
  EXPECT_EQ(ShowOne(&s, 0x04, "q", mrYes), 1);
  EXPECT_EQ(ShowOne(&s, 0x04, "q", mrNo), 7);
  EXPECT_EQ(ShowOne(&s, 0x03, "q", mrCancel), 2);
  EXPECT_EQ(ShowOne(&s, 0x00, "q", mrNo), 2) << "no NO button on an OK box";
  EXPECT_EQ(ShowOne(&s, 0x01, "q", mrOk), 1);
}

TEST(MsgBoxTest, TheMessageIsLoggedBeforeTheWindowShows) {
  plat::ClearRecentDebugLines();
  std::vector<std::string> logged;
  TScopedModalAnswerer scope([&](const TModalRequest&) -> std::optional<TModalResult> {
    // Copied while the window is being answered, so a line logged only afterwards would be missing
    // here.
    logged = plat::RecentDebugLines();
    return mrOk;
  });
  ShowWarningBox("Port 3: no answer");
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "[WARNING] Port 3: no answer");
}

TEST(MsgBoxTest, CentredOverItsOwner) {
  TForm owner(nullptr);
  owner.SetBounds(101, 51, 801, 601);
  Seen s;
  // Sixty characters give 530 again although the letter differs, so the width depends on the count
  // and not on the glyphs. The box then lands at 101 + 135 = 236 and 51 + 222 = 273.
  ShowOne(&s, 0x40, std::string(60, 'm'), mrOk, &owner);
  EXPECT_EQ(s.width, 530);
  EXPECT_EQ(s.left, 101 + (801 - 530) / 2);
  EXPECT_EQ(s.top, 51 + (601 - 157) / 2);
  // An owner further left than the box is wide: negative halves round toward zero.
  owner.SetBounds(0, 0, 100, 100);
  ShowOne(&s, 0x40, std::string(60, 'm'), mrOk, &owner);
  // No clamping to the screen: the box may start left of it.
  EXPECT_EQ(s.left, (100 - 530) / 2);
  EXPECT_EQ(s.left, -215);
}

TEST(MsgBoxTest, RoutinesUseTheirTitlesAndFlags) {
  struct Routine {
    std::function<void()> call;
    const char* title;
    int flags;
  };
  // Declared before the table, whose lambdas hold a reference to it.
  TForm owner(nullptr);
  const Routine routines[] = {
      {[] { ShowErrorBox("e"); }, "Error", 0x10},
      {[] { ShowWarningBox("w"); }, "WARNING", 0x30},
      {[] { ShowInfoBox("i"); }, "INFORMATION", 0x40},
      {[&] { ShowErrorBoxWithOwner(&owner, "e"); }, "Error", 0x10},
      {[&] { ShowWarningBoxWithOwner(&owner, "w"); }, "WARNING", 0x30},
      {[&] { ShowInfoBoxWithOwner(nullptr, "i"); }, "INFORMATION", 0x40},
      {[&] { ShowEditorErrorBox(&owner, std::string("editor")); }, "Error", 0x10},
  };
  for (const Routine& r : routines) {
    std::vector<TModalRequest> asked;
    TScopedModalAnswerer scope([&](const TModalRequest& req) -> std::optional<TModalResult> {
      asked.push_back(req);
      return mrOk;
    });
    // Cleared for each routine, so exactly one recorded message must belong to the call below.
    ClearRecentMessages();
    r.call();
    ASSERT_EQ(asked.size(), 1u) << r.title;
    EXPECT_EQ(asked[0].className, "TFM_MsgBox");
    EXPECT_EQ(asked[0].caption, r.title);
    const auto recent = RecentMessages();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].title, r.title);
    // The window's text and the recorded one must agree, whichever routine was called.
    EXPECT_EQ(recent[0].text, asked[0].text);
    EXPECT_EQ(recent[0].flags, r.flags);
    EXPECT_TRUE(recent[0].shown);
  }
}

TEST(MsgBoxTest, ScreenshotOfAnErrorBox) {
  const auto dir = fktest::BuildDir() / "screenshots";
  std::filesystem::create_directories(dir);
  const auto path = dir / "MsgBox_Error.png";
  // A picture left by an earlier run would let the test pass without a new one being written.
  std::filesystem::remove(path);
  Seen s;
  {
    TScopedModalAnswerer scope([&](const TModalRequest& r) -> std::optional<TModalResult> {
      s = Look(r);
      // The picture has to be taken in here, since ShowErrorBox owns the window and it is gone
      // once the call returns.
      EXPECT_TRUE(r.form->GrabToPng(path.string()));
      return mrOk;
    });
    ShowErrorBox("Error!There is no Default.ini file in ./Config. The station cannot start this configuration.");
  }
  QImage png(QString::fromStdString(path.string()));
  ASSERT_FALSE(png.isNull());
  // The picture must cover the whole window, so its size is compared with the one Look recorded.
  EXPECT_EQ(png.width(), s.width);
  EXPECT_EQ(png.height(), s.height);
  std::printf("screenshot: %s\n", path.string().c_str());
}

}  // namespace
