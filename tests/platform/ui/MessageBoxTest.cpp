// The standard message box: the modal answerer's answer limited to the buttons offered, the
// most cautious button without an answerer off the UI thread, and the request it sees.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/ui/SystemMessageBox.h"
#include "platform/ui/Vcl.h"

namespace {

// Calls MessageBox with different button sets and checks the ID it returns, first with a scoped
// answerer in the user's place, then from a plain thread with none. The answerer records the
// request it is given and returns a modal result, which comes back as one of the offered buttons.
// The thread writes its results into an array that is read only after the join.
TEST(SystemMessageBox, AnswersAreLimitedToTheButtonsOffered) {
  // An answer without a matching button still gives an offered one: mrNo on MB_OKCANCEL becomes
  // IDCANCEL, mrOk on MB_YESNO becomes IDYES.
  struct Case {
    unsigned flags;
    TModalResult answer;
    int expected;
  } cases[] = {
      {MB_OK, mrOk, IDOK},          {MB_OK, mrNo, IDOK},           {MB_OK | MB_ICONERROR, mrCancel, IDOK},
      {MB_OKCANCEL, mrOk, IDOK},    {MB_OKCANCEL, mrNo, IDCANCEL}, {MB_YESNO, mrOk, IDYES},
      {MB_YESNO, mrYes, IDYES},     {MB_YESNO, mrNo, IDNO},        {MB_YESNO, mrCancel, IDNO},
      {MB_YESNOCANCEL, mrNo, IDNO}, {MB_YESNOCANCEL, mrAbort, IDCANCEL},
  };
  for (const Case& c : cases) {
    TModalRequest seen;
    TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
      seen = r;
      return c.answer;
    });
    EXPECT_EQ(MessageBox("Password is not correct", "Fail", c.flags), c.expected) << c.flags << " " << c.answer;
    EXPECT_EQ(seen.className, kMessageBoxClass);
    EXPECT_EQ(seen.caption, "Fail");
    EXPECT_EQ(seen.text, "Password is not correct");
  }
}

TEST(SystemMessageBox, WithoutAnAnswerOffTheUiThreadTheMostCautiousButtonAnswers) {
  int answers[4] = {};
  std::thread t([&] {
    answers[0] = MessageBox("t", "c", MB_OK);
    answers[1] = MessageBox("t", "c", MB_OKCANCEL);
    answers[2] = MessageBox("t", "c", MB_YESNO);
    answers[3] = MessageBox("t", "c", MB_YESNOCANCEL);
  });
  t.join();
  EXPECT_EQ(answers[0], IDOK);
  EXPECT_EQ(answers[1], IDCANCEL);
  EXPECT_EQ(answers[2], IDNO);
  EXPECT_EQ(answers[3], IDCANCEL);
}

}  // namespace
