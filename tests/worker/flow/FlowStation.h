#pragma once
// A station of its own for the production-flow tests: a scratch machine root with its own
// Station.ini, a scratch program folder with the kit's files and the stand-in pretest
// libraries, the settings and configuration read from it, the export for the Linux tool,
// the drives attached and paired with the library's handles, and one port's record
// prepared the way Start prepares it.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/AspiLib.h"
#include "device/QN4812.h"
#include "support/TestSupport.h"
#include "worker/ProductionFlow.h"
#include "worker/FlowServices.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortPanel.h"
#include "worker/PortRecord.h"
#include "worker/RunInputs.h"

namespace flowtest {

// Station.ini for `slots` drives of the given flash part, with extra lines appended.
std::string StationIni(const std::string& populated, const std::string& extra = "");

class FlowStation {
 public:
  explicit FlowStation(const std::string& stationIni);
  ~FlowStation();
  FlowStation(const FlowStation&) = delete;
  FlowStation& operator=(const FlowStation&) = delete;

  // Settings and configuration read from the program folder; edit them before Prepare.
  bool ReadSettings();
  // The export, the machine, the drives and the library: true when all is up.
  bool Bring();
  // The export alone, as the next Start makes it after the settings changed.
  bool Export();
  // The run's inputs for one port as Start reads them, from the settings and configuration as
  // they stand now.
  RunInputs Inputs(int port);
  // One port's record prepared for its worker (options, images, MP-info, library handle).
  bool Prepare(int port);
  // Runs the port's worker through the production flow to its end, given the run's inputs
  // the port was prepared with; its result.
  uint8_t Run(int port);
  // Runs the ports' workers at the same time; their results in the order given.
  std::vector<uint8_t> RunAll(const std::vector<int>& ports);
  // The flows' services the port's worker is given (none unless set).
  void SetServices(int port, const FlowServices& services) { services_[size_t(port)] = services; }
  // A change of the run's inputs (the window's options, barcodes, PSID) that the next
  // preparations take after Inputs has read them; an empty one takes them as they are.
  void EditInputs(std::function<void(RunInputs&)> edit) { editInputs_ = std::move(edit); }
  // The panel the port's record is bound to at its next preparation (none unless set).
  void SetPanel(int port, PortPanelSink* panel) { panels_[size_t(port)] = panel; }
  // The port's worker while it runs (null otherwise), for a panel that steps in.
  InitZyrDiskThread* RunningWorker(int port) const { return running_[size_t(port)].load(); }
  // What the port's last worker left: its QC failure text and information-block size.
  const std::string& QcFailText(int port) const { return qcFailText_[size_t(port)]; }
  int InfoBlockSectors(int port) const { return infoBlockSectors_[size_t(port)]; }

  PortRecord& Record(int port) { return *records_[port]; }
  QN4817LV& Device(int port) { return (*ports_)[port]; }
  const fktest::ScratchDir& Program() const { return program_; }
  const fktest::ScratchDir& Root() const { return root_; }
  std::string ProgramPath(const std::string& rel) const { return (program_.path() / rel).string(); }
  // Message boxes shown so far (answered OK).
  const std::vector<std::string>& Boxes() const { return boxes_; }
  std::string Error() const { return error_; }
  // The labels the device-information step set.
  struct Labels : DeviceLabelSink {
    std::string info, disk, mode;
    TColor modeColour = 0;
    void SetInfoText(const std::string& t) override { info = t; }
    void SetDiskCaption(const std::string& t) override { disk = t; }
    void SetModeText(TColor c, const std::string& t) override {
      modeColour = c;
      mode = t;
    }
  };
  Labels& LabelsOf(int port) { return labels_[port]; }

 private:
  fktest::ScratchDir root_{"flow-machine"};
  fktest::ScratchDir program_{"flow-program"};
  std::string savedProgram_;
  std::string savedDump_;
  std::string error_;
  std::vector<std::string> boxes_;
  std::unique_ptr<AspiLib> list_;
  std::unique_ptr<std::array<QN4817LV, kPortCount>> ports_;
  int attached_ = 0;
  std::array<std::unique_ptr<PortRecord>, kPortCount> records_;
  std::array<std::shared_ptr<const RunInputs>, kPortCount> runs_;  // as each port was prepared
  std::array<FlowServices, kPortCount> services_;
  std::function<void(RunInputs&)> editInputs_;
  std::array<PortPanelSink*, kPortCount> panels_{};
  std::array<std::atomic<InitZyrDiskThread*>, kPortCount> running_{};
  std::array<std::string, kPortCount> qcFailText_;
  std::array<int, kPortCount> infoBlockSectors_{};
  std::array<Labels, kPortCount> labels_;
};

}  // namespace flowtest
