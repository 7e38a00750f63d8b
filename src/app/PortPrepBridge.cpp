/*
 * Builds each port's firmware images, MP-info block and identity texts and copies them into its
 * port record; InstallPortPrepBridge registers the builder that does it. BeginPortPreparation has
 * to run before the first port of a run, because it empties the serial ledger and clears the stop
 * flag that the ports of a run share. When a build answers kMpInfoStopStart the flag is set, later
 * builds return 0 at once, and PortPreparationStopped reports it. The images reach the record only
 * after kMpInfoReady.
 */
#include "app/PortPrepBridge.h"

#include <cstring>
#include <memory>

#include "firmware/ExportWindowSeam.h"
#include "firmware/MpInfoBuilder.h"

namespace {

SerialLedger g_ledger;
bool g_stopped = false;

template <size_t N, size_t M>
void CopyArray(uint8_t (&to)[N], const uint8_t (&from)[M]) {
  // A source larger than its target fails to compile. When the target is larger, its bytes past M
  // keep what they held.
  static_assert(N >= M);
  std::memcpy(to, from, M);
}

template <size_t N, size_t M>
void CopyText(char (&to)[N], const char (&from)[M]) {
  // Long text is cut and always terminated: a 21-byte source into an 8-byte field keeps seven
  // characters.
  const size_t n = N < M ? N : M;
  std::memcpy(to, from, n);
  to[N - 1] = '\0';
}

int BuildFromWindow(PortRecord& rec, const FirmwareImageSet& images, TestProcedureStruct cfg, SYSTEM_INI sys) {
  if (g_stopped) return 0;
  // About 3.4 MB: built on the heap, then moved into the record's own fields.
  auto copy = std::make_unique<PortFirmwareCopy>();
  std::memset(copy.get(), 0, sizeof *copy);
  const ExportWindowSeam& seam = GetExportWindowSeam();
  MpInfoPortInputs in = seam.portInputs ? seam.portInputs(int(rec.PortIndex)) : MpInfoPortInputs{};
  in.portIndex = int(rec.PortIndex);
  in.rdtFlag = rec.ProgramRDT != 0;
  in.pretestOption = &rec.PretestOption;
  in.ledger = &g_ledger;
  const std::string before = in.snStart;
  const int result = BuildMpInfo(*copy, images, cfg, sys, in);
  // Written back before the result is judged, so a serial number start that the build moved on is
  // kept even when the build fails.
  if (in.snStart != before && seam.setSnStart) seam.setSnStart(in.snStart);
  if (result == kMpInfoStopStart) g_stopped = true;
  if (result != kMpInfoReady) return 0;

  PortFirmwareCopy& c = *copy;
  CopyArray(rec.BootIspImageA1, c.BootIspA1);
  CopyArray(rec.BootIspImageA2, c.BootIspA2);
  CopyArray(rec.Mpisp, c.Mpisp);
  rec.MpispSize = c.MpispLength;
  CopyArray(rec.Mpisp2, c.Mpisp2);
  rec.Mpisp2Size = c.Mpisp2Length;
  CopyArray(rec.CustomerMpisp, c.CustomerMpisp);
  rec.CustomerMpispSize = c.CustomerMpispLength;
  CopyArray(rec.IspImage, c.IspPackage);
  rec.IspCore0Size = c.Core0Length;
  rec.IspCore1Size = c.Core1Length;
  rec.IspImageSize = c.IspPackageLength;
  rec.MpInfo = c.MpInfo;
  CopyArray(rec.SeedTable, c.SeedTable);
  rec.SeedTableSize = c.SeedTableLength;
  CopyArray(rec.DriveSetting, c.DriveSettingArea);
  rec.DriveSettingSize = c.DriveSettingLength;
  CopyArray(rec.SpiImage, c.SpiImage);
  rec.SpiImageSize = c.SpiImageLength;
  CopyArray(rec.I2cTable, c.I2cTable);
  CopyText(rec.SerialNumber, c.SerialNumber);
  CopyText(rec.Psid, c.Psid);
  CopyText(rec.Msid, c.Msid);
  CopyText(rec.Ppid, c.Ppid);
  CopyText(rec.FwRevision, c.FwRevision);
  CopyText(rec.MinProgSpeed, c.MinProgSpeed);
  // The copy held the PSID; it goes with the buffer.
  std::memset(c.Psid, 0, sizeof c.Psid);
  return 1;
}

}  // namespace

void InstallPortPrepBridge() { SetMpInfoBuilder(BuildFromWindow); }

void BeginPortPreparation() {
  g_ledger = SerialLedger{};
  g_stopped = false;
}

bool PortPreparationStopped() { return g_stopped; }
