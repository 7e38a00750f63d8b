#pragma once
// The real main window on a scratch copy of the laid-out station (twelve blank drives on the
// PCIe fixture unless a test writes its own machine): every message box and modal window is
// answered "OK" and recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QTest>

#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "platform/ui/SystemMessageBox.h"
#include "settings/ParameterPage.h"
#include "settings/PasswordForm.h"
#include "support/TestSupport.h"
#include "worker/Initzyrdisku.h"

namespace apptest {

namespace fs = std::filesystem;

// What moves while a run is under way: each port's panel and worker text, the workers, the
// running bits and the counters.
inline std::string RunProgress(TMainForm& form) {
  std::string p;
  for (int i = 0; i < kMainPorts; ++i) {
    const PortPanelView& v = form.Ports[size_t(i)];
    if (v.LB_DeviceStatus) p += v.LB_DeviceStatus->Caption();
    if (v.CG_Device) p += "|" + std::to_string(v.CG_Device->Progress());
    if (InitZyrDiskThread* w = form.Workers[size_t(i)]) p += "|w" + w->ProgressText();
    p += "\n";
  }
  p += std::to_string(ReadRunningPortMask());
  for (int c : form.RunCounters) p += "," + std::to_string(c);
  return p;
}

// The window's own loop until `done`. However long a loaded machine takes, only a run that
// shows no progress at all for `stallSeconds` counts as hung and fails, instead of hanging
// the suite.
template <class Done>
bool RunLoopUntil(TMainForm& form, Done done, int stallSeconds = 120) {
  std::string seen = RunProgress(form);
  auto lastMove = std::chrono::steady_clock::now();
  for (;;) {
    if (done()) return true;
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    if (std::string p = RunProgress(form); p != seen) {
      seen = std::move(p);
      lastMove = now;
    } else if (now - lastMove > std::chrono::seconds(stallSeconds)) {
      return done();
    }
  }
}

// The window's own loop until the finish handling of a run offers Restart and Stop.
inline bool RunUntilFinished(TMainForm& form, int stallSeconds = 120) {
  return RunLoopUntil(
      form,
      [&] { return !form.RunInProgress() && !form.TM_WaitInitializeCardFinish->Enabled() && form.BTN_Restart->Visible(); },
      stallSeconds);
}

// Three blank drives in the first slots of the PCIe fixture.
inline constexpr char kThreeDrivesMachine[] =
    "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-2\nDriver=Miniport\nSystemLetter=C\n\n"
    "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n";

// The lines of a text whose lines end with CR LF (the last one may have none).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ReleaseStorageBackend();
    // The laid-out station's files, never its state; the settings as the kit gives them and
    // blank drives for every test.
    fktest::CopyFreshStation(dir_.path());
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
  // A key of the configuration the window opens (Config/Default.ini of the kit).
  void SetConfigKey(const char* section, const char* key, const char* value) {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(ini.WriteString(section, key, value));
  }
  // A key of the current configuration's [TESTPROCEDURE] section.
  void SetTestProcedureKey(const char* key, const std::string& value) {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", key, value));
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
  // Runs the message loop until the run is over (a firmware-side pretest takes some seconds
  // per drive, more on a loaded machine; only a run without progress fails).
  bool WaitForRunEnd() {
    return RunLoopUntil(*form_, [&] { return !form_->RunInProgress() && !form_->TM_WaitInitializeCardFinish->Enabled(); });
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

  // The platform's standard boxes the fixture's answer saw: title and text.
  bool SaidInStandardBox(const std::string& title, const std::string& text) const {
    for (const auto& [t, x] : standardBoxes_)
      if (t == title && x == text) return true;
    return false;
  }

  fktest::ScratchDir dir_{"app-station"};
  TMainForm* form_ = nullptr;
  std::vector<std::pair<std::string, std::string>> standardBoxes_;
  TScopedModalAnswerer answer_{[this](const TModalRequest& r) {
    if (r.className == kMessageBoxClass) standardBoxes_.emplace_back(r.caption, r.text);
    return std::optional<TModalResult>(mrOk);
  }};
};

}  // namespace apptest
