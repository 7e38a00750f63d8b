#pragma once
// A program folder with a LightSwitch table pair in LightSwitch\LS\, the editor window made
// for the test, a fixed UTC day, and an answerer that acts on each modal window by its
// class (message boxes are answered "OK" and recorded).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MsgBox.h"
#include "lightswitch/LightSwitchEditorU.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace lstest {

namespace fs = std::filesystem;

inline const char kTable[] =
    "ZYR-4817LV-LS-V1.00,,,\r\n"
    "Basic,2,000h,\r\n"
    "1,Firmware Revision,FK000001,str,008h,0,64,text,0,\r\n"
    "0,Serial Hidden,ABC,str,010h,0,24,text,0,\r\n"
    "PCIe,3,200h,\r\n"
    "1,Maximum Link Speed,3h,hex,014h,0,4,drop,3,1h/Gen1,2h/Gen2,3h/Gen3,\r\n"
    "1,OutputUART,1h,hex,002h,0,1,check,2,1h/Enable,0h/Disable,\r\n"
    "1,Vendor,FAB1h,hex,000h,0,16,text,0,\r\n"
    "Hidden,1,300h,\r\n"
    "0,Only Hidden,0h,hex,000h,0,1,check,2,1h/Enable,0h/Disable,\r\n";

inline std::string Screenshot(const std::string& name) {
  const fs::path dir = fktest::BuildDir() / "screenshots";
  fs::create_directories(dir);
  return (dir / name).string();
}

class EditorTest : public ::testing::Test {
 protected:
  using Act = std::function<std::optional<TModalResult>(const TModalRequest&)>;

  void SetUp() override {
    plat::SetProgramFolder(dir_.str());
    plat::LocalTime day;
    day.year = 2026;
    day.month = 3;
    day.day = 4;
    day.hour = 10;
    plat::SetFixedClock(day, day);
    dir_.Write("LightSwitch/LS/Base.csv", kTable);
    dir_.Write("LightSwitch/LS/Base.bin", std::string(4096, '\0'));
    ClearRecentMessages();
    editor_ = std::make_unique<TFM_LightSwitchEditor>(nullptr);
    FM_LightSwitchEditor = editor_.get();
  }
  void TearDown() override {
    editor_.reset();
    plat::SetFixedClock(std::nullopt);
  }
  // Shows the editor modally on `preset`; `act` runs while it shows (nullopt: the window
  // is left to its own loop, so its timers run).
  void Show(const std::string& preset, std::function<void(TFM_LightSwitchEditor&)> act, bool leaveOpen = false) {
    acts_["TFM_LightSwitchEditor"] = [this, act, leaveOpen](const TModalRequest&) -> std::optional<TModalResult> {
      if (act) act(*editor_);
      if (leaveOpen) return std::nullopt;
      return mrCancel;
    };
    editor_->PresetCsvPath = preset;
    editor_->ShowModal();
  }
  std::string LsPath(const std::string& name) const { return dir_.str() + "LightSwitch\\LS\\" + name; }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const MsgBoxRecord& m : RecentMessages()) out.push_back(m.text);
    return out;
  }
  bool BoxHas(const std::string& part) const {
    for (const std::string& b : Boxes())
      if (b.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> Files(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path() / rel)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The row whose name column is `name`; nullptr when the list shows none.
  TListItem* Row(const std::string& name) const {
    TListItems* items = editor_->LV_LightSwitchEditor->Items();
    for (int i = 0; i < items->Count(); ++i)
      if (items->Item(i)->SubItems()->Get(1) == name || items->Item(i)->Caption() == name) return items->Item(i);
    return nullptr;
  }
  void Select(const std::string& name) {
    TListItem* r = Row(name);
    ASSERT_NE(r, nullptr) << name;
    editor_->LV_LightSwitchEditor->SetSelected(r);
  }
  void DoubleClick(const std::string& name) {
    Select(name);
    editor_->LV_LightSwitchEditor->OnDblClick(editor_->LV_LightSwitchEditor);
  }
  LIGHT_SWITCH_EDIT_ITEM& Item(int table, int item) const { return editor_->LightSwitchDoc()->Tables[table].Items[item]; }

  fktest::ScratchDir dir_{"ls-editor"};
  std::unique_ptr<TFM_LightSwitchEditor> editor_;
  std::map<std::string, Act> acts_;
  TScopedModalAnswerer answer_{[this](const TModalRequest& r) -> std::optional<TModalResult> {
    auto it = acts_.find(r.className);
    if (it != acts_.end()) return it->second(r);
    if (r.className == "TFM_MsgBox") return mrOk;
    return mrCancel;
  }};
};

}  // namespace lstest
