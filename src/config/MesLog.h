#pragma once
// What the finish handling leaves for the production line: per-device MES log files in
// "C:\MES_Log\" and pass/fail marker files beside the program. File names come from the
// drive's serial number made safe (SafeFileNamePart), so they never leave their folder.
#include <cstddef>
#include <cstdint>
#include <string>

// The port's values the MES log needs (from its PortRecord and the main window).
struct MesLogInput {
  std::string oldSerial;    // serial number before the run
  std::string newSerial;    // serial number the run gave the drive
  uint8_t failClass = 0;    // 0: no failure class
  bool failed = false;      // the port's flow failed (also a flow that keeps no class)
  std::string resultText;   // the port's result text (after a failure)
  const uint8_t* rdtReport = nullptr;  // the port's RDT report area
  size_t rdtReportSize = 0;
  int pretestOptionIndex = -1;  // ComboBox_PretestOption item index
  std::string stationText;      // CMB_PeltStation text
};

// "C:\MES_Log\" as a local path (under the machine root).
std::string MesLogFolder();

// The file's text, byte for byte, for the given local time.
std::string MesLogText(const MesLogInput& in, int year, int month, int day, int hour, int minute, int second);

// Writes "<folder>YYYYMMDD_hhmmss_<serial>.txt", never over another log: a name that is
// taken gets "_1", "_2", ... before ".txt". False after the error box "Pelt log file save
// fail !!" (also when the serial number cannot name a file).
bool WriteMesLog(const MesLogInput& in);

// "<program folder><serial>_PASS.ini" or "_FAIL.ini" holding one byte 0. 1 written,
// 0 when it cannot be written or the serial number names no file. No message.
int WritePassFailMarker(const std::string& serial, bool passed);
