#pragma once
// What the production-line links (the TCP command server, the RS232 station page, the
// barcode dialogs) ask of the main window. The main window implements it and gives itself
// to each link when it creates them; no link reaches the window otherwise. UI thread only.
#include <cstdint>
#include <string>

class StationHost {
 public:
  virtual ~StationHost() = default;

  // ---- Run control: the main window's own handlers ----
  // The click action of SBT_ScanDevice (the rescan, refused while a run is in progress).
  virtual void PressScan() = 0;
  // BTN_MultiDeviceStart2Click (refused by Start itself while a run is in progress).
  virtual void PressStart() = 0;
  virtual void PressRestart() = 0;  // BTN_RestartClick
  virtual void PressStop() = 0;     // BTN_StopClick with BTN_Stop as sender
  virtual void PressPowerOn() = 0;  // BTN_PowerOnClick
  virtual void PressPowerOff() = 0; // BTN_PowerOffClick
  // Start (BTN_MultiDeviceStart2) is enabled and visible.
  virtual bool StartAvailable() const = 0;
  // The Start handler is under way (it lets window messages run while it prepares).
  virtual bool StartUnderWay() const = 0;
  // A Start under way, workers alive, or running-port bits set.
  virtual bool RunInProgress() const = 0;
  // A finished run waits for Stop: BTN_Stop is shown.
  virtual bool AwaitingStop() const = 0;
  // Why a start the line asks for cannot run now (a finished run waits for Stop, no drive
  // answers); empty when it can. The link refuses such a start as it refuses one during a
  // run, and no box waits for someone to answer it.
  virtual std::string LinkStartRefusal() const { return {}; }

  // ---- Ports (0..11) ----
  // The port's slot has a device object and it is attached.
  virtual bool PortAttached(int port) const = 0;
  // The port's failure code and result text; false while a worker still owns its record.
  virtual bool PortResult(int port, uint8_t& stepCode, uint8_t& failClass, std::string& resultText) = 0;
  // The 20 bytes go into the port's row of BarcodeSNTable; BarcodeGiven := 1.
  virtual void GiveSerialNumber(int port, const char* serial20) = 0;

  // ---- The parameter page (the barcode dialog) ----
  virtual int OemSecurityIndex() const = 0;  // ComboBox_OEMSecurity's item index
  virtual void TickPsidSet() = 0;            // ticks CB_PsidSet

  // ---- The program ----
  // Closes the main window (its close handling ends every worker) and the program.
  virtual void CloseProgram() = 0;
};
