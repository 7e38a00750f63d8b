#pragma once
// The real main window on a station whose drives a production run has made: built once per
// build of the test program (two runs: ports 0 and 1 normally, port 2 with Do RDT) and kept
// for its other test processes, then every test starts from a copy of it. Port 1 then reports two channels and one CE; port 3 was never produced. Every
// box and modal window is answered and recorded; tests add their own answers by class.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Mp4817lvu.h"
#include "inspect/IdTablePage.h"
#include "platform/ui/Forms.h"
#include "support/TestSupport.h"

namespace inspecttest {

inline constexpr char kPsid[] = "PSIDSECRET0123456789ABCDEFGHWXYZ";

class ProducedStation : public ::testing::Test {
 public:
  // The window's own loop until Restart and Stop are offered (bounded).
  static bool RunUntilFinished(TMainForm* f, int seconds = 120);

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  TMainForm* StartWindow();
  void CloseWindow();
  TIdTablePage& Page() const { return *form_->IdTable(); }
  // Chooses the port's entry in the page's port list.
  void ChoosePort(int port);
  // A box with the text (and title) since the last ClearBoxes: the program's own message
  // window or the platform's standard box.
  bool Said(const std::string& text, const std::string& title = "") const;
  size_t BoxCount() const;
  void ClearBoxes();
  // The platform's standard boxes since the last ClearBoxes: title and text.
  std::vector<std::pair<std::string, std::string>> standardBoxes_;
  // Rows of the list as (item, value).
  IdTableRows ListRows() const;
  std::string Serial(int port) const;

  // Answers by window class; the rest get "OK". A save dialog gets savePath_.
  std::map<std::string, std::function<TModalResult(const TModalRequest&)>> answers_;
  std::string savePath_;
  std::string proposedName_;
  std::string proposedExt_;
  int saveDialogs_ = 0;
  fktest::ScratchDir dir_{"inspect-station"};
  TMainForm* form_ = nullptr;
  std::optional<TScopedModalAnswerer> answer_;

  // The produced station, kept in the build tree for every test process of this build.
  static std::filesystem::path produced_;
  static std::string setUpError_;
};

}  // namespace inspecttest
