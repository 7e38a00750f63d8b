#pragma once
// The station page of the test-house mode (TS_MorvikHyl, shown as "Main"): eight large port
// panels, its own Start, power, Restart and Stop buttons, and the "RS232 Option" group with
// which the station controller's COM port is opened. It owns the COM port and its reader
// thread, handles the controller's texts the reader hands to the main window, and sends the
// result line at the end of a run. UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/SerialPort.h"
#include "platform/ui/Vcl.h"
#include "station/Rs232thread.h"

class StationHost;

inline constexpr int kStationPanelPorts = 8;

class StationPage {
 public:
  // The page's controls are made on `page` and owned by `owner` (the main window); the
  // reader sends its texts to `target`. `results` are the main window's StationResultBytes.
  StationPage(TComponent* owner, TTabSheet* page, TForm* target, StationHost* host, StationResultSlot* results);
  ~StationPage();
  StationPage(const StationPage&) = delete;
  StationPage& operator=(const StationPage&) = delete;

  // HylPageInit's part of the page: the RS232 controls from System.ini, "Main" as caption,
  // the port opened when [RS232] EnableUART is on.
  void HylPageInit();
  void RS232SettingInit();
  void CheckBox_EnableRS232Click(TObject* sender);
  void ComboBox_COMPortChange(TObject* sender);
  void ComboBox_RS232ParityChange(TObject* sender);
  // The reader ended and the port closed.
  void RS232RelatedHandleFree();
  // One text of the controller (message 1025).
  void HandleReceviceRS232(const char* text, int size);
  // The result line of the finished run (the finish handling, with the port open).
  void ReportResultToSerial();
  // After the finish handling: a CLOSE_AP that came during the run closes the program now.
  void RunFinished();
  bool PortOpen() const { return comPort_ != plat::kInvalidSerial; }
  int StationPortCount() const { return portCount_; }

  void Button_HylStartClick(TObject* sender);
  void Button_HylPowerOnClick(TObject* sender);
  void Button_HylPowerOffClick(TObject* sender);
  void Button_HylRestartClick(TObject* sender);
  void Button_HylStopClick(TObject* sender);
  // Start's refusals and Stop: Start and the power group again.
  void ShowStartControls();
  // The finish handling: Restart and Stop.
  void ShowRunEndControls();

  // The port panels, as the main page's panels change (ports 0..7; others are ignored).
  void ClearPanel(int port);
  void ShowPortPresent(int port, bool present, const std::string& serial);

  std::array<TPanel*, kStationPanelPorts> Panel_Port{};
  std::array<TLabel*, kStationPanelPorts> Label_PanelDevice{};
  std::array<TLabel*, kStationPanelPorts> Label_PanelDeviceStatus{};
  std::array<TLabel*, kStationPanelPorts> Label_PanelDeviceSN{};
  TPanel* PL_HylControl;
  TButton* Button_HylStart;
  TGroupBox* GroupBox_HylTesterPower;
  TButton* Button_HylPowerOn;
  TButton* Button_HylPowerOff;
  TButton* Button_HylRestart;
  TButton* Button_HylStop;
  TGroupBox* GroupBox_RS232Option;
  TCheckBox* CheckBox_EnableRS232;
  TComboBox* ComboBox_COMPort;
  TComboBox* ComboBox_RS232Parity;
  TLabel* Label_RS232CurrentStatus;
  TEdit* Edit_RS232RcvString;

 private:
  void SetStatus(TColor colour, const char* text);

  TTabSheet* page_;
  TForm* target_;
  StationHost* host_;
  StationResultSlot* results_;
  plat::SerialHandle comPort_ = plat::kInvalidSerial;
  RS232Thread* reader_ = nullptr;
  int portCount_ = 0;
  bool scanning_ = false;    // a SCAN's rescan is under way
  bool closePending_ = false;  // CLOSE_AP came during a run
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for calls posted to the loop
};
