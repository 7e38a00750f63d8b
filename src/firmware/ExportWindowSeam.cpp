/*
 * Holds one set of callbacks into the main window and wraps the export and MP-info calls, which
 * take plain inputs, so that they run with the window's current values.
 */
#include "firmware/ExportWindowSeam.h"

#include <utility>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"

namespace {
ExportWindowSeam g_seam;

LinuxExportInputs WindowExportInputs() {
  const ExportWindowSeam& s = g_seam;
  // Runs before the inputs are collected, so they include whatever it changes.
  if (s.flashListChange) s.flashListChange();
  LinuxExportInputs in = s.exportInputs ? s.exportInputs() : LinuxExportInputs{};
  // Either source is enough to report a run.
  in.runInProgress = in.runInProgress || (s.runInProgress && s.runInProgress());
  return in;
}
}  // namespace

void SetExportWindowSeam(ExportWindowSeam seam) { g_seam = std::move(seam); }
const ExportWindowSeam& GetExportWindowSeam() { return g_seam; }

bool SaveFileForLinuxBinFromWindow() { return SaveFileForLinuxBin(WindowExportInputs()).ok; }

void Button_GenLinuxFileClick() { GenLinuxBin(WindowExportInputs()); }

int BuildPortMpInfoFromWindow(PortFirmwareCopy& port, int portIndex, bool rdtFlag, SerialLedger& ledger) {
  MpInfoPortInputs in = g_seam.portInputs ? g_seam.portInputs(portIndex) : MpInfoPortInputs{};
  // These three override whatever the callback returned.
  in.portIndex = portIndex;
  in.rdtFlag = rdtFlag;
  in.ledger = &ledger;
  const std::string before = in.snStart;
  const int result = BuildMpInfo(port, FirmwareImages, TestProcedure, SystemIni, in);
  // Written back only if the build changed it.
  if (in.snStart != before && g_seam.setSnStart) g_seam.setSnStart(in.snStart);
  return result;
}
