#pragma once
// What the controller-flow tests look at besides the record: the texts and percentages a
// port's panel was shown, and the files a simulated drive keeps in the machine root.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/QN4812.h"
#include "platform/storage/Storage.h"
#include "worker/PortPanel.h"
#include "worker/flow/FlowStation.h"

namespace flowtest {

inline std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }
inline std::string Text(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }
inline std::string ResultText(const PortRecord& r) { return Text(r.Report.ResultText, sizeof r.Report.ResultText); }
// The drive's run mode (0 ROM, 1 MPISP, 2 ISP); -1 when it does not answer.
inline int RunMode(QN4817LV& dev) {
  uint8_t id[kFlashIdLength] = {};
  return dev.ReadFlashId(id, sizeof id, 0) == 0 ? id[kFlashIdRunModeOffset] : -1;
}

// The status texts of a port's panel with the gauge's percentage at that moment.
class PanelLog : public PortPanelSink {
 public:
  bool MainPageShown() override { return true; }
  void SetGauge(TColor, int percent) override {
    std::lock_guard lock(m_);
    percent_ = percent;
  }
  void SetStatus(TColor colour, const std::string& text) override {
    std::lock_guard lock(m_);
    shown_.push_back({text, percent_});
    colours_.push_back(colour);
  }
  bool SetOtherPageGauge(TColor, int) override { return false; }
  void SetSharedStatus(TColor, const std::string&) override {}
  void SetResultPanel(TColor, TColor, const std::string&) override {}

  std::vector<int> Percents(const std::string& text) {
    std::lock_guard lock(m_);
    std::vector<int> out;
    for (const auto& [t, p] : shown_)
      if (t == text) out.push_back(p);
    return out;
  }
  bool Shown(const std::string& text) { return !Percents(text).empty(); }
  std::vector<std::pair<std::string, int>> All() {
    std::lock_guard lock(m_);
    return shown_;
  }

 private:
  std::mutex m_;
  int percent_ = -1;
  std::vector<std::pair<std::string, int>> shown_;
  std::vector<TColor> colours_;
};

// A file of the drive in the given slot as the machine saved it: the machine is released
// first (it saves everything), so the station's devices reconnect at their next use.
inline std::vector<uint8_t> DriveFile(FlowStation& st, int slot, const std::string& name) {
  plat::ReleaseStorageBackend();
  char folder[16];
  std::snprintf(folder, sizeof folder, "Slot%02d", slot);
  std::ifstream in(st.Root().path() / "drives" / folder / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace flowtest
