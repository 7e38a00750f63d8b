#pragma once
// Preparation of a port's record around its worker, on the UI thread: the run flags and
// window options before the worker exists (SetPortOptionFlags), the image copies and the
// port's MP-info block (InitPortParameters), the report's start stamp once the worker is
// bound (StartPortRecord), and the port's production-log line after the run
// (WriteReportLine). Everything a flow needs from the main window arrives here as values.
#include <cstdint>
#include <string>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "platform/os/Clock.h"
#include "worker/PortRecord.h"

class QN4817LV;

// What the main window hands in for one port, read from its controls and its port table
// just before the worker is created.
struct PortRunOptions {
  // Port table.
  QN4817LV* device = nullptr;   // the slot's device object
  int32_t deviceNumber = -1;    // N of PhysicalDriveN
  int32_t portsPerTester = 0;   // FixtureKind(0)
  bool usbBridgeTester = false; // UsbBridgeTesterMode
  // Run control.
  bool qcRun = false;           // started by the QC tool button
  bool ffuRun = false;          // started by the FFU tool button
  bool eraseWholeCard = false;  // CB_EraseWholeCard checked
  std::string flashPartName;    // CMB_FlashList text
  // Window options ("shown" means checked and visible).
  bool noResetCpu = false;           // CB_MpNoResetCPU checked
  bool formatShown = false;          // CB_Format
  bool downloadEfuseKeyShown = false;
  bool programEfuseKeyShown = false;
  bool psidSetButtonVisible = false; // BTN_SetPSID visible
  bool psidSetChecked = false;       // CB_PsidSet checked
  int oemSecurityIndex = -1;         // ComboBox_OEMSecurity item index
  std::string msidText;              // EDT_MsidSet
  bool programProductionKeyShown = false;
  bool slcNsPercentageChecked = false;
  std::string slcNsPercentageText;   // CMB_SlcNsPercentage text
  bool testWritePerformanceShown = false;
  bool magTableFileShown = false;
  std::string magTableFileName;      // EDT_MagTableFile
  bool fat32Checked = false;         // RB_FAT32
  bool ntfsChecked = false;          // RB_NTFS
  std::string formatVolumeLabel;     // EDT_FormatLabel
};

// The run flags from the configuration and the settings, the port's numbers and the window
// options.
void SetPortOptionFlags(PortRecord& rec, const PortRunOptions& options);

// Builder of the port's images, tables and MP-info block from by-value copies of the two
// settings records; non-zero on success. The firmware-images subsystem installs it.
using MpInfoBuilder = int (*)(PortRecord& rec, const FirmwareImageSet& images,
                              TestProcedureStruct configuration, SYSTEM_INI settings);
// Unset (or null): the firmware-images subsystem's BuildMpInfo with the window's inputs
// (BuildPortRecordMpInfo below).
void SetMpInfoBuilder(MpInfoBuilder builder);
// 1: the port is ready. 0: Start shows "port%d inital card parameter error" and starts no
// worker for the port. -1: the serial-number settings stop the whole Start (after their box).
int InitPortParameters(PortRecord& rec);

// The serial numbers handed out during one Start: cleared once by Start before it prepares
// the first port, so no two drives of the run get the same one.
void BeginPortPreparation();
// BuildMpInfo on a copy of the firmware set for the port, then the copies, sizes, tables and
// identity fields moved into the record (ParamTable and ParamAux cleared).
int BuildPortRecordMpInfo(PortRecord& rec, const FirmwareImageSet& images, TestProcedureStruct configuration,
                          SYSTEM_INI settings);

// The report cleared and stamped: port number, start time, model, serial number, PPID, GUID.
void StartPortRecord(PortRecord& rec);

// The production log: the day of the last line and the appender of one port's line.
extern plat::LocalTime LogDay;
using ReportLineAppender = int (*)(const char* logPath, const PortRecord& rec);
void SetReportLineAppender(ReportLineAppender appender);
// A new day starts its own log file first; then the line is numbered and appended. Returns
// the appender's result (0 when none is installed).
int WriteReportLine(const char* logPath, PortRecord& rec);
