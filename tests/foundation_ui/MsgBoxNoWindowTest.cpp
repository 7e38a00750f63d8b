// The message routines in a program without an application object (as in the unit
// tests of every other folder): nothing is shown, nothing crashes.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"

namespace {

TEST(MsgBoxNoWindowTest, RoutinesLogAndKeepTheMessages) {
  ASSERT_EQ(Application, nullptr);
  ClearRecentMessages();
  plat::ClearRecentDebugLines();
  ShowErrorBox("Error!There is no x.ini file in ./Config");
  // A null text is kept as an empty one.
  ShowWarningBox(nullptr);
  ShowInfoBoxWithOwner(nullptr, "done");
  const auto recent = RecentMessages();
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].title, "Error");
  EXPECT_EQ(recent[0].text, "Error!There is no x.ini file in ./Config");
  EXPECT_EQ(recent[0].flags, 0x10);
  EXPECT_FALSE(recent[0].shown);
  EXPECT_EQ(recent[1].title, "WARNING");
  EXPECT_EQ(recent[1].text, "");
  EXPECT_EQ(recent[2].title, "INFORMATION");
  const auto lines = plat::RecentDebugLines();
  ASSERT_FALSE(lines.empty());
  // The log was cleared above, so its first line belongs to the first box: the title in brackets,
  // then the text.
  EXPECT_EQ(lines.front(), "[Error] Error!There is no x.ini file in ./Config");
}

TEST(MsgBoxNoWindowTest, QuestionsGetTheCautiousDefaultOrTheAnswerer) {
  // Without an answerer, a yes/no question gives 7 (no), any question with a cancel button gives 2
  // (cancel), and a plain OK box gives 1.
  EXPECT_EQ(AskMsgBox(nullptr, "Q", 0x04, "yes or no"), 7);
  EXPECT_EQ(AskMsgBox(nullptr, "Q", 0x03, "yes, no or cancel"), 2);
  EXPECT_EQ(AskMsgBox(nullptr, "Q", 0x01, "ok or cancel"), 2);
  EXPECT_EQ(AskMsgBox(nullptr, "Q", 0x00, "ok"), 1);
  std::string asked;
  TScopedModalAnswerer scope([&](const TModalRequest& r) -> std::optional<TModalResult> {
    // There is no window to inspect, so an answerer must work from the request's texts and not
    // from its form.
    EXPECT_EQ(r.form, nullptr);
    asked = r.className + "|" + r.caption + "|" + r.text;
    return mrYes;
  });
  // Yes comes back as 1, the same number as OK.
  EXPECT_EQ(AskMsgBox(nullptr, "Q", 0x04, "yes or no"), 1);
  EXPECT_EQ(asked, "TFM_MsgBox|Q|yes or no");
}

TEST(MsgBoxNoWindowTest, RecentMessagesAreBoundedAndThreadSafe) {
  ClearRecentMessages();
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([] {
      for (int i = 0; i < 50; ++i) ShowInfoBox("from a worker");
    });
  }
  for (auto& w : workers) w.join();
  // 4 * 50 = 200 messages are recorded at once, yet the list ends at exactly kRecentMessages.
  EXPECT_EQ(RecentMessages().size(), kRecentMessages);
}

}  // namespace
