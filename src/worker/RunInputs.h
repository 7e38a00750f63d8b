#pragma once
// What one run is given. Start reads the main window once into this value and hands it down:
// the export for the Linux tool, the preparation of every port and the workers take it as an
// argument, and nothing below the window reads a control. What preparation decides comes
// back as its result (PortPrep.h), and Start writes it into the window.
#include <array>
#include <cstdint>
#include <string>

#include "config/SnIndicator.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/LinuxExport.h"
#include "firmware/MpInfoBuilder.h"
#include "fixture/DeviceTables.h"  // kPortCount

class QN4817LV;

// The run control and the parameter page's options, the same for every port of the run
// ("shown" means checked and visible).
struct PortRunOptions {
  int32_t portsPerTester = 0;   // FixtureKind(0)
  bool usbBridgeTester = false; // UsbBridgeTesterMode
  bool qcRun = false;           // started by the QC tool button
  bool ffuRun = false;          // started by the FFU tool button
  bool eraseWholeCard = false;  // CB_EraseWholeCard checked
  std::string flashPartName;    // CMB_FlashList text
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

// One port's own part: its slot of the port table and its label. Start takes them when it
// comes to the port, since its own rescans before (partition tables cleared, library count
// matched) may attach another device object and rewrite the label.
struct PortRunInputs {
  QN4817LV* device = nullptr;  // the slot's device object
  int32_t deviceNumber = -1;   // N of PhysicalDriveN
  std::string labelCaption;    // LB_Device<n>: "SN:" and the drive's own serial number
};

struct RunInputs {
  TestProcedureStruct configuration{};  // the configuration record as the run uses it
  SYSTEM_INI settings{};                // System.ini and Setting.set as the run uses them
  LinuxExportInputs exportInputs;       // what the export reads of the window
  PortRunOptions options;
  // The MP-info builder's inputs of the window (serial-number start and mask, revision,
  // PSID and MSID, vendor id, barcode tables). snStart is the next drive's serial number:
  // Start moves it on with what each port's preparation returns.
  MpInfoPortInputs mpInfo;
  std::array<PortRunInputs, kPortCount> ports;
  // Setting.set's rows as the run uses them: the serial-number changer's new identities.
  std::array<SnIndicatorEntry, kSnIndicatorRows> snIndicator{};
  // This Start's number (from 1): the ports of one run share it.
  uint64_t runNumber = 0;
};

// "Erase whole card" ends the library flow after the pretest chain's erase scan: the drive is
// given no identity, so the run takes no serial number.
// The other runs chosen before the production flow take the run's place.
inline bool ErasesWholeCardOnly(const TestProcedureStruct& c, const SYSTEM_INI& s, const PortRunOptions& o) {
  const bool otherRun =
      c.RdtReadRun || o.qcRun || s.DoClearSmart || s.DoEraseSysBlock || s.ENSNINDICATOR || o.ffuRun || c.DownloadSPI;
  return o.eraseWholeCard && c.DoPretest && !s.EnableFWPretest && !otherRun;
}
inline bool ErasesWholeCardOnly(const RunInputs& run) {
  return ErasesWholeCardOnly(run.configuration, run.settings, run.options);
}
