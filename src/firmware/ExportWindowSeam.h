#pragma once
// The narrow seam through which the export, the port preparation and the "Gen Linux Bin"
// button reach the main window's controls. The main window installs it when it is built;
// unset parts read as empty inputs (tools and tests call the functions with inputs).
#include <functional>
#include <string>

#include "firmware/LinuxExport.h"
#include "firmware/MpInfoBuilder.h"

struct ExportWindowSeam {
  std::function<void()> flashListChange;               // CMB_FlashListChange
  std::function<LinuxExportInputs()> exportInputs;     // the export's controls
  std::function<bool()> runInProgress;                 // RunningPortMask not 0
  std::function<MpInfoPortInputs(int port)> portInputs;  // the builder's controls of one port
  std::function<void(const std::string&)> setSnStart;  // EDT_SNStart := the next serial number
};
void SetExportWindowSeam(ExportWindowSeam seam);
const ExportWindowSeam& GetExportWindowSeam();

// The Start's export: CMB_FlashListChange, then SaveFileForLinuxBin with the window's
// inputs. False: the Start creates no worker.
bool SaveFileForLinuxBinFromWindow();
// Button_GenLinuxFileClick ("Gen Linux Bin"): refused while a run is in progress.
void Button_GenLinuxFileClick();
// InitPortParameters' call of BuildMpInfo for one port with the window's inputs; the next
// serial number goes back into EDT_SNStart.
int BuildPortMpInfoFromWindow(PortFirmwareCopy& port, int portIndex, bool rdtFlag, SerialLedger& ledger);
