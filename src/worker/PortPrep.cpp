#include "worker/PortPrep.h"

#include <cstring>
#include <memory>
#include <utility>

#include "firmware/FirmwareImageSet.h"
#include "foundation/TextUtils.h"

namespace {

// Any nonzero value becomes 1. A plain cast to uint8_t would keep only the low byte and turn 256
// into 0.
uint8_t Flag(int32_t v) { return v ? 1 : 0; }

// The number before the first '%' ("30%" gives 30); 100 without one or outside 0..100.
int PercentOf(const std::string& text) {
  const size_t pos = text.find('%');
  if (pos == std::string::npos) return 100;
  const int64_t v = SignedDecTextToInt(text.c_str(), static_cast<int>(pos));
  return (v < 0 || v > 100) ? 100 : static_cast<int>(v);
}

}  // namespace

void SetPortOptionFlags(PortRecord& rec, const RunInputs& run) {
  const TestProcedureStruct& tp = run.configuration;
  const SYSTEM_INI& sys = run.settings;
  const PortRunOptions& o = run.options;
  const PortRunInputs port = rec.PortIndex < kPortCount ? run.ports[rec.PortIndex] : PortRunInputs{};

  rec.DoPretest = Flag(tp.DoPretest);
  rec.ProgramISP = Flag(tp.ProgramISP);
  rec.DownloadSPI = Flag(tp.DownloadSPI);
  rec.CheckRDTResult = Flag(tp.CheckRDTResult);
  rec.CheckTProg = Flag(tp.CheckTProg);
  rec.SlcTProgSorting = Flag(tp.SlcTProgSorting);
  rec.TlcTProgSorting = Flag(tp.TlcTProgSorting);
  rec.SlcTProgTime = tp.SLCTProgTime;
  rec.TlcTProgTime = tp.TLCTProgTime;
  rec.PretestOption = tp.PretestOption;
  rec.TestWritePerformance = Flag(tp.TestWritePerformance);
  rec.DoQC = Flag(tp.DoQC);
  rec.DoCopyCompare = Flag(tp.DoCopyCompare);
  rec.ProgramRDT = Flag(tp.ProgramRDT);
  rec.CheckPCIeLane = Flag(tp.CheckPCIeLane);
  rec.KeepRDTResult = Flag(tp.KeepRDTResult);
  rec.AutoSaveRDTResult = Flag(tp.AutoSaveRDTResult);
  rec.DownloadWDMPISP = Flag(tp.DownloadWDMPISP);
  rec.RdtReadRun = Flag(tp.RdtReadRun);
  rec.PcieLaneIndex = tp.PCIeLaneIndex;

  rec.SetPMIC = Flag(sys.SetPMIC);
  rec.DoNotCheckFlashConfiguration = Flag(sys.DoNotCheckFlashConfiguration);
  rec.DoClearSmart = Flag(sys.DoClearSmart);
  rec.EnShallowEraseChk = Flag(sys.EnShallowEraseChk);
  rec.EnableDebugLog = Flag(sys.EnableDebugLog);
  rec.RdtResultSizeKB = sys.RDTResultSize;
  rec.StatusBinSizeMB = sys.StatusBinSize;
  rec.DoEraseSysBlock = Flag(sys.DoEraseSysBlock);
  rec.DoDumpSysBlock = Flag(sys.DoDumpSysBlock);
  rec.OnlyCheckB1xSameGrade = Flag(sys.OnlyCheckB1xSameGrade);
  rec.CheckB1xMix = Flag(sys.CheckB1xMix);
  rec.HylMPMode = Flag(sys.HylMPMode);
  rec.QuellonMode = Flag(sys.Quellon);
  rec.BriscoMode = Flag(sys.Brisco);
  rec.FWAuthentication = Flag(sys.FWAuthentication);
  rec.ShowSmartTemperature = Flag(sys.ShowSmartTemperature);
  rec.RomCodeTagAvailable = Flag(sys.HasRomCodeTag);

  rec.PortsPerTester = o.portsPerTester;
  rec.Device = port.device;
  rec.DeviceNumber = port.deviceNumber;
  rec.UsbBridgeTester = Flag(o.usbBridgeTester);
  rec.QcOnlyRun = Flag(o.qcRun);
  rec.FfuRun = Flag(o.ffuRun);

  rec.CopyCompareSettings[0] = tp.ClearCopyCompare;
  rec.CopyCompareSettings[1] = tp.Pattern;
  rec.CopyCompareSettings[2] = tp.RangeType;
  rec.CopyCompareSettings[3] = tp.Percentage;
  rec.CopyCompareSettings[4] = tp.MB;

  rec.EraseWholeCard = Flag(o.eraseWholeCard);
  CopyTextField(rec.FlashPartName, sizeof rec.FlashPartName, o.flashPartName.c_str());

  rec.NoResetCpuOption = Flag(o.noResetCpu);
  rec.FormatOption = Flag(o.formatShown);
  rec.DownloadEfuseKeyOption = Flag(o.downloadEfuseKeyShown);
  rec.ProgramEfuseKeyOption = Flag(o.programEfuseKeyShown);
  const bool psidAsked = (o.psidSetButtonVisible && o.psidSetChecked) || sys.ENABLEBARCODE || sys.AutoBarCode;
  rec.PsidSetOption = Flag(psidAsked && o.oemSecurityIndex > 0);
  CopyTextField(rec.MsidText, sizeof rec.MsidText, o.msidText.c_str());
  rec.ProgramProductionKeyOption = Flag(o.programProductionKeyShown);
  rec.SlcNsPercentageOption = Flag(o.slcNsPercentageChecked);
  rec.SlcNsPercentageChoice = PercentOf(o.slcNsPercentageText);
  rec.TestWritePerformanceOption = Flag(o.testWritePerformanceShown);
  rec.MagTableFileOption = Flag(o.magTableFileShown);
  CopyTextField(rec.MagTableFileName, sizeof rec.MagTableFileName, o.magTableFileName.c_str());
  // The barcode serial number of the port as Start read it (blanks where none was scanned).
  std::memset(rec.BarcodeSerial, 0, sizeof rec.BarcodeSerial);
  const BarcodeTablesView& barcode = run.mpInfo.barcode;
  if (barcode.sn && rec.PortIndex < kPortCount)
    std::memcpy(rec.BarcodeSerial, barcode.sn[rec.PortIndex], sizeof rec.BarcodeSerial - 1);
  rec.BarcodeGiven = Flag(barcode.given);
  rec.FormatFat32Option = Flag(o.fat32Checked);
  rec.FormatNtfsOption = Flag(o.ntfsChecked);
  CopyTextField(rec.FormatVolumeLabel, sizeof rec.FormatVolumeLabel, o.formatVolumeLabel.c_str());
  rec.FormatMissed = 0;
}

namespace {

// BuildMpInfo for the port; its images (shared, or its own where it changed one) and tables
// move into the record.
// The builder takes its own copies of the two records: nothing it changes reaches the run.
int BuildPortRecordMpInfo(PortRecord& rec, const FirmwareImageSet& images, const RunInputs& run,
                          MpInfoPortInputs& in) {
  auto copy = std::make_unique<PortFirmwareCopy>();
  const TestProcedureStruct& configuration = run.configuration;
  const int result = BuildMpInfo(*copy, images, configuration, run.settings, in);
  if (result != kMpInfoReady) return result;

  PortFirmwareCopy& c = *copy;
  // This must come before the next line: once BootIspA1 has been moved from, it can no longer be
  // relied on to hold the image. BootIsp therefore starts out as A1.
  rec.BootIsp = c.BootIspA1;  // a flow picks A1 or A2
  rec.BootIspImageA1 = std::move(c.BootIspA1);
  rec.BootIspImageA2 = std::move(c.BootIspA2);
  rec.BootIspSize = images.BootIspA1Length;
  rec.Mpisp = std::move(c.Mpisp);
  rec.MpispSize = c.MpispLength;
  rec.Mpisp2 = std::move(c.Mpisp2);
  rec.Mpisp2Size = c.Mpisp2Length;
  rec.CustomerMpisp = std::move(c.CustomerMpisp);
  rec.CustomerMpispSize = c.CustomerMpispLength;
  rec.IspImage = std::move(c.IspPackage);
  rec.IspCore0Size = c.Core0Length;
  rec.IspCore1Size = c.Core1Length;
  rec.IspImageSize = c.IspPackageLength;
  rec.MpInfo = c.MpInfo;
  std::memcpy(rec.SeedTable, c.SeedTable, sizeof rec.SeedTable);
  rec.SeedTableSize = c.SeedTableLength;
  std::memcpy(rec.DriveSetting, c.DriveSettingArea, sizeof rec.DriveSetting);
  rec.DriveSettingSize = c.DriveSettingLength;
  std::memset(rec.ParamTable, 0, sizeof rec.ParamTable);
  std::memset(rec.ParamAux, 0, sizeof rec.ParamAux);
  rec.SpiImage = std::move(c.SpiImage);
  rec.SpiImageSize = c.SpiImageLength;
  std::memcpy(rec.I2cTable, c.I2cTable, sizeof rec.I2cTable);
  std::memcpy(rec.SerialNumber, c.SerialNumber, sizeof rec.SerialNumber);
  std::memcpy(rec.Psid, c.Psid, sizeof rec.Psid);
  std::memcpy(rec.Msid, c.Msid, sizeof rec.Msid);
  std::memcpy(rec.Ppid, c.Ppid, sizeof rec.Ppid);
  // The GUID as the drive receives it in its MP-info block (the log and report carry it).
  std::memset(rec.Guid, 0, sizeof rec.Guid);
  // Reads the block from the record, so rec.MpInfo must already be assigned. Field bytes beyond
  // the GUID's length keep the zeros just written.
  std::memcpy(rec.Guid, rec.MpInfo.At(mpinfo::kGuid), mpinfo::kGuid.length);
  std::memcpy(rec.FwRevision, c.FwRevision, sizeof rec.FwRevision);
  std::memcpy(rec.IspFwRevision, c.Core0Tag, sizeof rec.IspFwRevision);
  std::memcpy(rec.MinProgSpeed, c.MinProgSpeed, sizeof rec.MinProgSpeed);
  // The configured model name may fill its whole array with no terminating zero. The bounded
  // std::string supplies one, which CopyTextField needs to find the end of the text.
  CopyTextField(rec.ModelName, sizeof rec.ModelName,
                std::string(configuration.ModelName, ::strnlen(configuration.ModelName, sizeof configuration.ModelName)).c_str());
  std::memset(copy->Psid, 0, sizeof copy->Psid);  // no second copy of the secret left behind
  return kMpInfoReady;
}

}  // namespace

PortPreparation InitPortParameters(PortRecord& rec, const RunInputs& run, SerialLedger& ledger) {
  if (run.settings.ENSNINDICATOR) return PrepareSnChangerPort(rec, run);
  MpInfoPortInputs in = run.mpInfo;
  in.portIndex = static_cast<int>(rec.PortIndex);
  in.rdtFlag = rec.ProgramRDT != 0;
  in.pretestOption = &rec.PretestOption;
  in.ledger = &ledger;
  in.keepDriveSerial = ErasesWholeCardOnly(run);
  if (rec.PortIndex < kPortCount) in.portLabelCaption = run.ports[rec.PortIndex].labelCaption;
  PortPreparation prep;
  prep.result = BuildPortRecordMpInfo(rec, FirmwareImages, run, in);
  if (prep.result == kMpInfoReady)
    prep.serialNumber.assign(rec.SerialNumber, ::strnlen(rec.SerialNumber, kPortSerialLength));
  prep.nextSnStart = in.snStart;
  return prep;
}

PortPreparation PrepareSnChangerPort(PortRecord& rec, const RunInputs& run) {
  // The changer's run loads no firmware set beyond the MPISP image Setting.set preloaded; the
  // drive keeps its own MP-info block, which the flow reads and rewrites.
  PortPreparation prep;
  // Set before the first return, so a failed port still hands back the run's start value
  // unchanged.
  prep.nextSnStart = run.mpInfo.snStart;
  const int32_t size = FirmwareImages.MpispLength;
  // An image size of zero, below zero or above kMpispCapacity returns the default result,
  // kMpInfoPortFailed, with the record untouched.
  if (size <= 0 || size > kMpispCapacity) return prep;
  // Uses the firmware set already shared for the run and calls ShareFirmware only when the run has
  // none.
  const std::shared_ptr<const SharedFirmware> shared =
      run.mpInfo.firmware ? run.mpInfo.firmware : ShareFirmware(FirmwareImages);
  rec.Mpisp.Share(shared->mpisp);
  rec.MpispSize = size;
  std::memset(rec.SerialNumber, 0, sizeof rec.SerialNumber);
  // A port with no row is still reported ready: its serial number is blank and ModelName keeps its
  // earlier content.
  if (rec.PortIndex < run.snIndicator.size()) {
    const SnIndicatorEntry& row = run.snIndicator[rec.PortIndex];
    // At most 20 serial bytes and 40 model bytes are taken, and a row's text may fill that width
    // without a terminator. Both fields are cleared first, so a shorter text leaves no characters
    // of the previous one behind.
    std::memcpy(rec.SerialNumber, row.serial, ::strnlen(row.serial, 20));
    std::memset(rec.ModelName, 0, sizeof rec.ModelName);
    std::memcpy(rec.ModelName, row.model, ::strnlen(row.model, 40));
  }
  prep.result = kMpInfoReady;
  prep.serialNumber.assign(rec.SerialNumber, ::strnlen(rec.SerialNumber, kPortSerialLength));
  return prep;
}

void StartPortRecord(PortRecord& rec) {
  PortReport& r = rec.Report;
  // The whole report is reset first, so any field not stamped below starts from its default and
  // carries nothing over from an earlier run.
  r = PortReport{};
  r.Port = rec.PortIndex;
  r.StartTime = plat::LocalNow();
  std::memcpy(r.ModelName, rec.ModelName, sizeof r.ModelName);
  CopyTextField(r.SerialNumber, sizeof r.SerialNumber, rec.SerialNumber);
  CopyTextField(r.Ppid, sizeof r.Ppid, rec.Ppid);
  std::memcpy(r.Guid, rec.Guid, sizeof r.Guid);
}
