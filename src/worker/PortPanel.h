#pragma once
// What a worker changes on its port's panel, always on the UI thread (through the worker's
// synchronised calls): the progress gauge and step text of the "Main" page, the gauge and
// shared status label of the other pages, and the large result panel of the test-house mode.
// The main window binds one sink of each kind per port into the port's record;
// PortPanelControls binds the standard controls.
#include <functional>
#include <string>

#include "platform/ui/Graphics.h"

class TLabel;
class TPanel;

// The three identity labels of a port panel, which the device information step changes.
class DeviceLabelSink {
 public:
  virtual ~DeviceLabelSink() = default;
  virtual void SetInfoText(const std::string& text) = 0;       // LB_Device<n>
  virtual void SetDiskCaption(const std::string& text) = 0;    // SBT_Device<n>
  // LB_DeviceMode<n>: centred, cleared, then the text in the colour.
  virtual void SetModeText(TColor colour, const std::string& text) = 0;
};

class PortPanelSink {
 public:
  virtual ~PortPanelSink() = default;
  // The main window's page control shows the page "Main" (TS_MultiDevice).
  virtual bool MainPageShown() = 0;
  // CG_Device<n>: foreground colour and progress.
  virtual void SetGauge(TColor foreground, int percent) = 0;
  // LB_DeviceStatus<n>: font colour and caption.
  virtual void SetStatus(TColor fontColour, const std::string& text) = 0;
  // The gauge to drive while another page is shown; false when none is bound.
  virtual bool SetOtherPageGauge(TColor foreground, int percent) = 0;
  // LB_Status2, the one label all ports share on the other pages.
  virtual void SetSharedStatus(TColor fontColour, const std::string& text) = 0;
  // Test-house mode: Panel_Port<n> colour, Label_PanelDeviceStatus<n> font colour and text.
  virtual void SetResultPanel(TColor panelColour, TColor fontColour, const std::string& text) = 0;
};

// A sink over the panel's controls. The gauges and the page test are given as functions, so
// the main window can bind whatever gauge control it shows; unbound parts are skipped.
class PortPanelControls : public PortPanelSink {
 public:
  std::function<bool()> mainPageShown;                // unset: "Main" is shown
  std::function<void(TColor, int)> gauge;             // CG_Device<n>
  std::function<void(TColor, int)> otherPageGauge;    // unset: none bound
  TLabel* statusLabel = nullptr;                      // LB_DeviceStatus<n>
  TLabel* sharedStatusLabel = nullptr;                // LB_Status2
  TPanel* resultPanel = nullptr;                      // Panel_Port<n> (test-house mode)
  TLabel* panelStatusLabel = nullptr;                 // Label_PanelDeviceStatus<n>

  bool MainPageShown() override;
  void SetGauge(TColor foreground, int percent) override;
  void SetStatus(TColor fontColour, const std::string& text) override;
  bool SetOtherPageGauge(TColor foreground, int percent) override;
  void SetSharedStatus(TColor fontColour, const std::string& text) override;
  void SetResultPanel(TColor panelColour, TColor fontColour, const std::string& text) override;
};
