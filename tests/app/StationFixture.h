#pragma once
// The real main window on a scratch copy of the laid-out station (twelve blank drives on the
// PCIe fixture unless a test writes its own machine): every message box and modal window is
// answered "OK" and recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <QTest>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "settings/ParameterPage.h"
#include "settings/PasswordForm.h"
#include "support/TestSupport.h"
#include "worker/Initzyrdisku.h"

namespace apptest {

namespace fs = std::filesystem;

// The window's own loop until the finish handling of a run offers Restart and Stop. The bound
// is only there so that a broken run fails instead of hanging the suite.
inline bool RunUntilFinished(TMainForm& form, int seconds = 120) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    if (!form.RunInProgress() && !form.TM_WaitInitializeCardFinish->Enabled() && form.BTN_Restart->Visible())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ReleaseStorageBackend();
    fs::copy(fktest::StationDir(), dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(dir_.path() / "machine" / "drives");  // blank drives for every test
    plat::SetProgramFolder(dir_.str());
    plat::SetMachineRoot(dir_.str() + "machine/");
    ClearRecentMessages();
  }
  void TearDown() override {
    SetPumpDelayHook(nullptr);
    CloseWindow();
    plat::ReleaseStorageBackend();
  }
  void CloseWindow() {
    if (!form_) return;
    TCloseAction action = caHide;
    if (form_->OnClose) form_->OnClose(form_, action);
    delete form_;
    form_ = nullptr;
  }
  void SetKey(const char* section, const char* key, const char* value) {
    plat::IniFile ini(dir_.str() + "System.ini");
    ASSERT_TRUE(ini.WriteString(section, key, value));
  }
  // The drive's own firmware pretests the flash: no library scan stands between Start and
  // the workers.
  void FirmwareSidePretest() { SetKey("FUNCTION", "EnableFWPretest", "1"); }
  TMainForm* StartWindow() {
    form_ = new TMainForm(nullptr);
    if (form_->OnCreate) form_->OnCreate(form_);
    form_->Show();
    Application->ProcessMessages();
    return form_;
  }
  // Runs the message loop until the run is over (bounded, so that a run that never ends
  // fails; a firmware-side pretest takes some seconds per drive, more on a loaded machine).
  bool WaitForRunEnd(int rounds = 24000) {
    for (int i = 0; i < rounds; ++i) {
      if (!form_->RunInProgress() && !form_->TM_WaitInitializeCardFinish->Enabled()) return true;
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Shows the parameter page as a tab click does and unlocks it as the operator would: the
  // password typed into the dialog and OK pressed.
  void UnlockParameterPage(TMainForm* f) {
    SystemIni.ENABLENEWPSD = 0;
    SystemIni.EditLockPassword = "mp";
    f->PC_Main->SetActivePage(f->TS_Parameter);
    f->PC_MainChange(f->PC_Main);
    TScopedModalAnswerer answer([](const TModalRequest& r) -> std::optional<TModalResult> {
      if (r.className != "TFM_Password") return mrOk;
      auto* d = static_cast<TFM_Password*>(r.form);
      QTest::keyClicks(d->Edit_Password->Handle(), "mp");
      d->Button_OK->Click();
      return std::nullopt;
    });
    f->Page()->BTN_EditConfig->Click();
    Application->ProcessMessages();
  }
  // The texts of the boxes shown since the last clear, one a line.
  std::string Messages() const {
    std::string all;
    for (const MsgBoxRecord& m : RecentMessages()) all += m.text + "\n";
    return all;
  }
  // The power sequences wait in PumpDelay; the simulated fixture answers at once.
  void NoWaits() {
    SetPumpDelayHook([](uint32_t ms) { return ms; });
  }
  bool Said(const std::string& text) const {
    for (const MsgBoxRecord& m : RecentMessages())
      if (m.text == text) return true;
    return false;
  }
  int Workers() const {
    int n = 0;
    for (InitZyrDiskThread* w : form_->Workers) n += w != nullptr;
    return n;
  }

  fktest::ScratchDir dir_{"app-station"};
  TMainForm* form_ = nullptr;
  TScopedModalAnswerer answer_{[](const TModalRequest&) { return std::optional<TModalResult>(mrOk); }};
};

}  // namespace apptest
