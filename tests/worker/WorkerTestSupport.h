#pragma once
// Shared pieces of the worker tests: a zeroed port record on the heap (the record is
// megabytes), a panel that records what the worker showed, and a flow-table entry that is
// put back at scope end.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worker/Initzyrdisku.h"
#include "worker/PortPanel.h"
#include "worker/PortRecord.h"

namespace wtest {

inline std::unique_ptr<PortRecord> NewRecord(uint32_t port = 0) {
  auto rec = std::make_unique<PortRecord>();
  rec->PortIndex = port;
  return rec;
}

struct PanelEvent {
  std::string what;  // "gauge", "status", "other", "shared", "result"
  TColor colour = 0;
  int percent = -1;
  std::string text;
  TColor panelColour = 0;
};

class RecordingPanel : public PortPanelSink {
 public:
  bool mainPage = true;
  bool otherGaugeBound = false;

  bool MainPageShown() override { return mainPage; }
  void SetGauge(TColor fg, int percent) override { Add({"gauge", fg, percent, "", 0}); }
  void SetStatus(TColor c, const std::string& t) override { Add({"status", c, -1, t, 0}); }
  bool SetOtherPageGauge(TColor fg, int percent) override {
    if (!otherGaugeBound) return false;
    Add({"other", fg, percent, "", 0});
    return true;
  }
  void SetSharedStatus(TColor c, const std::string& t) override { Add({"shared", c, -1, t, 0}); }
  void SetResultPanel(TColor panel, TColor font, const std::string& t) override { Add({"result", font, -1, t, panel}); }

  std::vector<PanelEvent> Events() {
    std::lock_guard lock(m_);
    return events_;
  }
  void Clear() {
    std::lock_guard lock(m_);
    events_.clear();
  }

 private:
  void Add(PanelEvent e) {
    std::lock_guard lock(m_);
    events_.push_back(std::move(e));
  }
  std::mutex m_;
  std::vector<PanelEvent> events_;
};

class ScopedFlow {
 public:
  ScopedFlow(WorkerFlow flow, WorkerFlowProc proc) : flow_(flow), old_(GetWorkerFlow(flow)) { SetWorkerFlow(flow, proc); }
  ~ScopedFlow() { SetWorkerFlow(flow_, old_); }
  ScopedFlow(const ScopedFlow&) = delete;
  ScopedFlow& operator=(const ScopedFlow&) = delete;

 private:
  WorkerFlow flow_;
  WorkerFlowProc old_;
};

}  // namespace wtest
