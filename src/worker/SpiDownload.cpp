// The SPI ROM download: the SPI image of the firmware set written into the ROM beside the
// controller, by the MPISP firmware over the controller's commands or through the pretest
// library.
#include <cstring>
#include <string>

#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"

using namespace flow;
using namespace cflow;

uint8_t SpiDownloadFwFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  w.ClearFailCodes();
  w.StatusText.clear();
  bool ok = false;
  int mode = -1;
  // Every failure ends the steps; the end step still runs.
  [&] {
    r.StepCode = step::kForceRom;
    w.ShowStepMessage("Read Flash ID......", 0, true);
    mode = ReadRunMode(w);
    if (mode < 0) return void(w.StatusText = "Download SPI Read Flash ID fail!");
    if (mode != kRunModeRom) {
      w.ShowStepMessage("Reset to ROM mode......", 10, true);
      r.Device->ResetCpu(1);
      Wait(w, 500);
      mode = ReadRunMode(w);
      if (mode != kRunModeRom) return void(w.StatusText = "Download SPI Reset to ROM mode fail!");
    }
    r.StepCode = step::kDownloadMpisp;
    w.ShowStepMessage("Download MPISP......", 20, true);
    if (!DownloadMpispPackets(w, r.Mpisp.data(), r.MpispSize)) return void(w.StatusText = "Download SPI Download MPISP fail");
    w.ShowStepMessage("Program SPI......", 50, true);
    mode = ReadRunMode(w);
    if (mode != kRunModeMpisp) return void(w.StatusText = "Download SPI Set MPISP mode fail");
    const bool fits = r.SpiImageSize > 0 && r.SpiImageSize <= kSpiImageCapacity;
    if (!fits || r.Device->ProgramSpiRom(r.SpiImage.data(), uint32_t(r.SpiImageSize)) != 1)
      return void(w.StatusText = "Download SPI Program ROM fail");
    ok = true;
  }();
  // The MPISP firmware is left only through a normal reset.
  if (mode == kRunModeMpisp) r.Device->ResetCpu(0);
  const std::string text = ok ? "Download SPI Pass......" : w.StatusText;
  w.ShowStepMessage(text, 100, ok);
  SetOutcome(w, ok, text);
  return ok ? 1 : 0;
}

uint8_t ProgramSpiRomLib(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  w.ShowStepMessage("Download SPI", 50, true);
  const bool fits = r.SpiImageSize > 0 && r.SpiImageSize <= kSpiImageCapacity;
  const uint32_t sectors = fits ? (uint32_t(r.SpiImageSize) + 511) / 512 : 0;
  Dump(w, "downloadSPI.bin", r.SpiImage.data(), size_t(sectors) * 512, true);
  const uint8_t result =
      sectors ? Call(QualboxProc.ZyrDataOutVendorCmdProgSpiRom, Drive(r), r.SpiImage.data(),
                     sectors, Status(r))
              : uint8_t{0};
  if (result != 1) {
    r.FailDetail = libop::kProgramSpi;
    w.CopyLibStatus();
  }
  return result;
}

uint8_t SpiDownloadLibFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  w.ClearFailCodes();
  uint8_t result = 0;
  std::string text = "Init Memory Fail";
  if (w.InitMemoryStep()) {
    r.StepCode = step::kDownloadMpisp;
    if (!MpispStep(w)) {
      text = "Download SPI: Download MPISP Fail";
      w.ShowStepMessage(text, 0, false);
    } else if (ProgramSpiRomLib(w) == 1) {
      result = 1;
      text = "Download SPI Pass";
      w.ShowStepMessage(text, 100, true);
    } else {
      text = "Download SPI Fail";
      w.ShowStepMessage(text, 0, false);
    }
  }
  if (uint8_t* status = Status(r)) Dump(w, "StatusTable.bin", status, kStatusTableDumpSize, result == 1);
  w.FreeWorkBuffers();
  SetOutcome(w, result == 1, text);
  return result;
}
