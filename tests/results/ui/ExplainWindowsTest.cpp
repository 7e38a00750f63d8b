// The status report window and the error-code window offscreen: what each shows for a
// port's summary and for each table, their fixed-pitch fields, the example picture, and
// screenshots under the build folder.
#include <gtest/gtest.h>

#include <QFont>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "config/SystemIni.h"
#include "results/Errorcodedefineform.h"
#include "results/PortStatusSnapshot.h"
#include "results/Reportstatus.h"
#include "results/StatusReportText.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The folder is made on each call, which does nothing when it already exists, so any test can take
// a picture first and the tests may run in any order.
std::string Screenshot(const std::string& name) {
  const fs::path dir = fktest::BuildDir() / "screenshots";
  fs::create_directories(dir);
  return (dir / name).string();
}

// The memo keeps lines; its text has no line end after the last one.
std::string AsShown(std::string text) {
  // One CR LF pair at most is cut: "a\r\n\r\n" becomes "a\r\n", and a text without the pair comes
  // back unchanged. The size is tested first because size() - 2 is unsigned and would wrap around
  // for a text of zero or one characters.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

// A main window with the status label of port 3 (LB_DeviceStatus4), as the panels name it.
class ReportStatusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The summaries and SystemIni are globals shared by the whole test program, so both are
    // emptied here before a window can read what an earlier test left.
    ClearPortStatusSnapshots();
    std::memset(&SystemIni, 0, sizeof SystemIni);
    main_ = std::make_unique<TForm>(nullptr);
    // The fixture keeps a plain pointer and never deletes the label, so label_ may be used only
    // while main_ lives.
    label_ = new TLabel(main_.get(), main_.get());
    label_->SetName("LB_DeviceStatus4");
    // The form registered before is remembered, because Application is shared with the other tests
    // and has to get it back in TearDown.
    previousMain_ = Application->MainForm();
    Application->SetMainForm(main_.get());
    window_ = std::make_unique<TFM_ReportStatus>(nullptr);
  }
  void TearDown() override {
    // The members are destroyed after TearDown has run. Without this step Application would go on
    // pointing at main_ once it is freed.
    Application->SetMainForm(previousMain_);
    ClearPortStatusSnapshots();
  }
  // Shows the window for the port as the panel's right click does; `look` sees it open.
  void ShowFor(int port, const std::function<void()>& look = nullptr) {
    // The answerer must exist before ShowModal, or the modal call would wait for a user. It runs
    // while the window is open, which is why `look` can read the fields or take a picture there,
    // and mrOk then ends the showing. It is withdrawn when ShowFor returns.
    TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
      EXPECT_EQ(r.className, "TFM_ReportStatus");
      if (look) look();
      return mrOk;
    });
    // The port is set before the window opens. One window object serves all showings of a test, so
    // leftovers of an earlier port would be noticed.
    window_->SetPort(port);
    window_->ShowModal();
  }
  static PortStatusSnapshot Sample(int state) {
    PortStatusSnapshot s;
    // Fields not filled below stay zero, so a test that needs one, such as StepCode, sets it on
    // its own copy.
    std::memset(&s, 0, sizeof s);
    s.ResultState = state;
    s.PretestBad = 12;
    s.SpareBlocks = 80;
    // The low byte comes first: 0x05 * 256 + 0xDC = 1280 + 220 = 1500.
    s.FlashSummary[0] = 0xDC;  // 1500 good blocks
    s.FlashSummary[1] = 0x05;
    for (int ch = 0; ch < 4; ++ch)
      for (int ce = 0; ce < 4; ++ce) {
        // The total of each channel and CE equals the sum of its two planes: for ch 2 and ce 3 it
        // is 5, made of 3 in plane 0 and 2 in plane 1. Keep the three lines in step when changing
        // one.
        s.BadPerChCe[ch][ce] = ch + ce;
        s.BadPerPlane[0][ch][ce] = ce;
        s.BadPerPlane[1][ch][ce] = ch;
      }
    s.PlaneCount = 2;
    return s;
  }

  std::unique_ptr<TForm> main_;
  TLabel* label_ = nullptr;
  TForm* previousMain_ = nullptr;
  std::unique_ptr<TFM_ReportStatus> window_;
};

TEST_F(ReportStatusWindow, APortWithoutAResultIsReady) {
  ShowFor(0);
  EXPECT_EQ(window_->Caption(), "[ Port - 0 ]");
  EXPECT_EQ(window_->Edit_Status->Text(), "Ready");
  EXPECT_EQ(window_->Memo_Information->Text(), "");
}

TEST_F(ReportStatusWindow, PassPageWithTheStatusLabelAndOptionallyThePlanes) {
  PortStatusSnapshots[3] = Sample(1);
  label_->SetCaption("Pass! Firmware : SIM10000");
  ShowFor(3, [&] { EXPECT_TRUE(window_->GrabToPng(Screenshot("status-report-pass.png"))); });
  EXPECT_EQ(window_->Caption(), "[ Port - 3 ]");
  EXPECT_EQ(window_->Edit_Status->Text(), "Pass! Firmware : SIM10000");
  EXPECT_EQ(window_->Memo_Information->Text(), AsShown(StatusPassPage(PortStatusSnapshots[3], false)));
  EXPECT_EQ(window_->Memo_Information->Text().find("by Plane"), std::string::npos);

  // SetUp left this switch at zero, which gave the page without planes above. It is changed
  // between two showings of the same window, so the window has to take the setting anew each time.
  // The (2) in the expected heading is PlaneCount.
  SystemIni.ShowBadBlockByPlane = 1;
  ShowFor(3);
  EXPECT_NE(window_->Memo_Information->Text().find("Each CH/CE Total Physical Bad Block by Plane:(2)\r\nPlane0"),
            std::string::npos);
  // Another port afterwards: its own showing, nothing of the earlier one.
  ShowFor(5);
  EXPECT_EQ(window_->Caption(), "[ Port - 5 ]");
  EXPECT_EQ(window_->Edit_Status->Text(), "Ready");
  EXPECT_EQ(window_->Memo_Information->Text(), "");
}

TEST_F(ReportStatusWindow, FailPageIsReadOnceWhenShown) {
  PortStatusSnapshot s = Sample(2);
  s.StepCode = 0x30;
  s.FailClass = 0x08;
  s.FailDetail = 7;
  // Decimal 18 is 0x12, the second code in the expected description list; FailDetail 7 gives the
  // first, 0x07.
  s.LibStatus[1] = 18;
  // Removes the 1500 that Sample stored, so that the next line alone decides the summary bytes.
  std::memset(s.FlashSummary, 0, 16);
  s.FlashSummary[1] = 1;
  // The global gets a copy. The callback below changes FailClass in the global, while s keeps 0x08
  // and can still produce the expected page after the window has closed.
  PortStatusSnapshots[3] = s;
  label_->SetCaption("Pretest Fail(30)/(08/07.12)Flash Connect(DataBase Mismatch) Fail");
  std::string seen;
  ShowFor(3, [&] {
    seen = window_->Memo_Information->Text();
    // A run finishing meanwhile changes the summaries, not what the open window shows.
    PortStatusSnapshots[3].FailClass = 0x06;
    // Pending events are handled here, so a refresh waiting in the queue would show up in the
    // comparison that follows.
    Application->ProcessMessages();
    EXPECT_EQ(window_->Memo_Information->Text(), seen);
  });
  EXPECT_EQ(window_->Edit_Status->Text(), label_->Caption());
  EXPECT_EQ(seen, AsShown(StatusFailPage(s, false)));
  // Searching backwards from position 0 can match only at the very start, so the result 0 means
  // "begins with"; what follows these lines is covered by the full comparison above.
  EXPECT_EQ(seen.rfind("STEP : Pretest Fail (0x30)\r\nERROR : Flash Connect Fail (0x08)\r\n\r\n"
                       "========   DLL Error Description   ========\r\n"
                       "(0x07) : _ZyrPtestFlashConnectivityTest Report Fail\r\n"
                       "(0x12) : Flash ID is Different with Flash Database\r\n",
                       0),
            0u)
      << seen;
}

TEST_F(ReportStatusWindow, TheStatusLineOnOneLineAndNothingLeftForAResultItCannotExplain) {
  PortStatusSnapshots[3] = Sample(1);
  label_->SetCaption("Pass! Firmware : SIM10000 \r\nPretest Total FBlock Bad:12, Spare FBlock:80");
  ShowFor(3);
  // The line break becomes one space. The caption already had a space before it, hence the two
  // spaces after SIM10000.
  EXPECT_EQ(window_->Edit_Status->Text(), "Pass! Firmware : SIM10000  Pretest Total FBlock Bad:12, Spare FBlock:80");
  // A summary with another result value: no text of the earlier showing stays.
  PortStatusSnapshots[3].ResultState = 7;
  // The label still holds its Pass text, so the empty status line shows that the result value
  // decides whether the label is used at all.
  ShowFor(3);
  EXPECT_EQ(window_->Edit_Status->Text(), "");
  EXPECT_EQ(window_->Memo_Information->Text(), "");
}

TEST_F(ReportStatusWindow, BothFieldsAskForAFixedPitchFaceAtThirteenPixels) {
  // The casts give both pointers one common type, which the braced list needs.
  for (TControl* c : {static_cast<TControl*>(window_->Edit_Status), static_cast<TControl*>(window_->Memo_Information)}) {
    EXPECT_EQ(c->Font()->Name(), "Consolas");
    // A negative height is the character height in pixels by the VCL convention, so -13 has to
    // arrive in Qt as a pixel size of 13.
    EXPECT_EQ(c->Font()->Height(), -13);
    // What is asked of the toolkit, not what this machine's fonts make of it.
    const QFont f = c->Handle()->font();
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_EQ(f.styleHint(), QFont::TypeWriter);
  }
  EXPECT_TRUE(window_->Edit_Status->ReadOnly());
  EXPECT_TRUE(window_->Memo_Information->ReadOnly());
  EXPECT_EQ(window_->Memo_Information->ScrollBars(), ssVertical);
}

class ErrorCodeWindow : public ::testing::Test {
 protected:
  TFM_ErrorCodeDefine form_{nullptr};
  // The code serves as the row index, which works because a filled list has one row for each code
  // from 0 in ascending order. A missing row gives a readable marker instead of a null access.
  std::string Row(int code, int column = 1) const {
    TListItem* item = form_.ListView_ErrorCodeDefine->Items()->Item(code);
    if (!item) return "<no row>";
    return column == 0 ? item->Caption() : item->SubItems()->Get(0);
  }
};

TEST_F(ErrorCodeWindow, OpensEmptyWithTheExamplePicture) {
  EXPECT_EQ(form_.Caption(), "Error Code Define");
  EXPECT_EQ(form_.ListView_ErrorCodeDefine->Items()->Count(), 0);
  EXPECT_EQ(form_.Edit_ErrorCodeClass->Text(), "");
  EXPECT_TRUE(form_.Edit_ErrorCodeClass->ReadOnly());
  EXPECT_EQ(form_.Edit_ErrorCodeClass->Font()->Color(), clGreen);
  ASSERT_EQ(form_.ListView_ErrorCodeDefine->Columns()->Count(), 2);
  EXPECT_EQ(form_.ListView_ErrorCodeDefine->Columns()->Items(0)->Caption(), "Error Code");
  EXPECT_EQ(form_.ListView_ErrorCodeDefine->Columns()->Items(0)->Width(), 150);
  EXPECT_EQ(form_.ListView_ErrorCodeDefine->Columns()->Items(1)->Caption(), "Description");
  EXPECT_EQ(form_.ListView_ErrorCodeDefine->Columns()->Items(1)->Width(), 300);
  EXPECT_TRUE(form_.ListView_ErrorCodeDefine->GridLines());

  const TPicture* picture = form_.Image_ErrorCodeDefine->Picture();
  ASSERT_FALSE(picture->Empty());
  EXPECT_EQ(picture->Width(), 469);
  EXPECT_EQ(picture->Height(), 203);
  // Drawn, not blank: the heading band holds dark ink, the corners stay light.
  int dark = 0;
  for (int y = 6; y < 24; ++y)
    for (int x = 60; x < 410; ++x) {
      // Red is in bits 16 to 23 and blue in the low byte, so a pixel counts when it has little red
      // but some blue; pure black would not count.
      const int32_t rgb = picture->Pixel(x, y);
      if (((rgb >> 16) & 0xFF) < 100 && (rgb & 0xFF) > 60) ++dark;
    }
  EXPECT_GT(dark, 200);
  EXPECT_GT(picture->Pixel(3, 3) & 0xFF, 200);
}

TEST_F(ErrorCodeWindow, EachButtonListsAllCodesOfItsTable) {
  struct Table {
    TButton* button;
    const char* className;
    const char* shot;
    std::vector<std::pair<int, std::string>> rows;
  };
  const Table tables[] = {
      {form_.Button_ShowMajorErrorCode, "Major Procedure", "error-code-major.png",
       {{0x00, ""}, {0x30, "Do Pretest"}, {0x64, "Copy Compare"}, {0x65, ""}, {0x66, "Set PSID/MSID"},
        {0x11, ""}, {0xF0, "Fail Timeout"}, {0xFF, ""}}},
      {form_.Button_ShowSubErrorCode, "Sub Error", "error-code-sub.png",
       {{0x00, ""}, {0x08, "DLL not Support the Nand Now or DataBase Mismatch"}, {0x41, "RDT check tProg Fail"},
        {0x3C, ""}, {0x90, "Timer is Up"}, {0xA3, "Copy Compare Clear Copy Compare Fail"}, {0xB0, ""}}},
      {form_.Button_ShowDLLAPI, "DLL API", "error-code-dllapi.png",
       {{0x00, ""}, {0x01, "Check Run Mode"}, {0x07, "Flash Connectivity"}, {0x2A, "NVMe Passthrough"},
        {0x2B, ""}, {58, ""}}},
  };
  form_.Show();
  for (const Table& t : tables) {
    SCOPED_TRACE(t.className);
    t.button->Click();
    EXPECT_EQ(form_.Edit_ErrorCodeClass->Text(), t.className);
    // An assertion, because the row lookups below make sense only with all 256 codes, 0x00 to
    // 0xFF, present.
    ASSERT_EQ(form_.ListView_ErrorCodeDefine->Items()->Count(), 256);
    EXPECT_EQ(Row(0x00, 0), "0x00");
    EXPECT_EQ(Row(0xAB, 0), "0xAB");
    EXPECT_EQ(Row(0xFF, 0), "0xFF");
    // Codes without a description are expected as rows with empty text, not as gaps. A failure
    // prints the code in decimal, so 0x30 appears as 48.
    for (const auto& [code, text] : t.rows) EXPECT_EQ(Row(code), text) << code;
    EXPECT_EQ(form_.ListView_ErrorCodeDefine->Selected(), nullptr);
    EXPECT_TRUE(form_.GrabToPng(Screenshot(t.shot)));
  }
  // Back to the first table: the whole list and the class name are replaced.
  tables[0].button->Click();
  EXPECT_EQ(form_.Edit_ErrorCodeClass->Text(), "Major Procedure");
  EXPECT_EQ(form_.ListView_ErrorCodeDefine->Items()->Count(), 256);
  // Code 0x01 reads "Check Run Mode" in the table shown last, so this text proves that the rows
  // were really replaced.
  EXPECT_EQ(Row(0x01), "Init Memory");
  form_.Hide();
}

}  // namespace
