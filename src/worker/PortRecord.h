#pragma once
// The per-port work record of a production run and the report record that feeds the
// production log. Twelve records live for the whole program run, owned by the main window
// and shared with the port's worker while it runs: the main window writes a record only
// before the worker is resumed and reads it after the worker has cleared its bit in
// RunningPortMask.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "firmware/FirmwareImageSet.h"
#include "firmware/MpInfoBlock.h"
#include "platform/os/Clock.h"

class QN4817LV;
class DeviceLabelSink;
class PortPanelSink;
struct PortSlot;

#include "fixture/DeviceTables.h"  // kPortCount, shared with the port map

// Sizes of the record's image and table copies.
inline constexpr size_t kRdtReportSize = 0x28000;
inline constexpr size_t kFlashSummarySize = 64;
inline constexpr size_t kIdentityFieldSize = 64;
inline constexpr size_t kFlashPartNameSize = 256;
inline constexpr size_t kParamTableSize = 1024;
inline constexpr size_t kParamAuxSize = 256;
inline constexpr size_t kPortDriveInfoSize = 1024;
inline constexpr size_t kResultTextSize = 256;
inline constexpr size_t kBarcodeSerialSize = 21;  // 20 characters and a zero

// The port's read status of the reliability-test results (written by the read flows,
// copied into the result store).
#pragma pack(push, 1)
struct RdtPortStatus {
  uint8_t StatusCode;   // 0 the report copy is usable; 32 the library's check failed
  uint8_t DetailCode;   // with StatusCode 32: status byte 1 of the failed check
  char FirmwareVersion[8];
  char FailureText[64];
};
#pragma pack(pop)
static_assert(sizeof(RdtPortStatus) == 74);
static_assert(offsetof(RdtPortStatus, FirmwareVersion) == 2);
static_assert(offsetof(RdtPortStatus, FailureText) == 10);

// Outcome codes of RdtPortStatus.StatusCode (0: the report copy is usable).
namespace rdtstatus {
inline constexpr uint8_t kUsable = 0;
inline constexpr uint8_t kDownloadMpisp = 4;
inline constexpr uint8_t kNotMpisp = 5;
inline constexpr uint8_t kGpioSetting = 6;
inline constexpr uint8_t kFlashConnectivity = 8;
inline constexpr uint8_t kChCeMap = 9;
inline constexpr uint8_t kDatabaseToParam = 10;
inline constexpr uint8_t kSetCardMode = 11;
inline constexpr uint8_t kTranAdj = 12;
inline constexpr uint8_t kResetCpu = 29;
inline constexpr uint8_t kReportCheck = 32;  // a blank: the library's report check failed
inline constexpr uint8_t kReadDriveInfo = 37;
inline constexpr uint8_t kDumpInfoBlock = 38;
inline constexpr uint8_t kGivenUp = 0xF0;  // the read did not end by the forced cut-off
}  // namespace rdtstatus

// Step results of the report: 0 not run, 1 pass (begun), 2 fail.
inline constexpr int32_t kStepNotRun = 0;
inline constexpr int32_t kStepPass = 1;
inline constexpr int32_t kStepFail = 2;

struct PortReport {
  uint32_t Number;  // running number in the production log
  uint32_t Port;
  plat::LocalTime StartTime;
  plat::LocalTime EndTime;
  char ModelName[40];
  char DriveSerial[20];
  char SerialNumber[21];
  char Ppid[33];
  uint8_t Guid[16];
  char ResultText[kResultTextSize];  // zero-terminated, at most 255 characters
  uint8_t LaneCount;
  uint16_t OriginalBad;
  uint16_t PretestBad;
  uint16_t SpareBlocks;
  int32_t PretestResult;
  int32_t DlIspResult;
  int32_t CheckIspResult;
  int32_t CopyCompareResult;
  int32_t ClearCcResult;
  int32_t QcResult;
  int32_t FinalResult;  // 1 pass, 2 fail
};
static_assert(std::is_trivially_copyable_v<PortReport>);

// The 16 work buffers of a flow, in allocation order.
enum WorkBufferIndex : int {
  kWbStatusTable = 0,
  kWbTotalBlockStatus = 1,
  kWbEraseBadStatus = 2,
  kWbProgramBadStatus = 3,
  kWbBadBlockBitMap = 4,
  kWbOriginalBadStatus = 5,
  kWbFullDiffAddrTable = 6,
  kWbTotalDiffAddrTable = 7,
  kWbRdtReport = 8,
  kWbSpare9 = 9,
  kWbSysBlockDumpInfo = 10,
  kWbSysBlockDump = 11,
  kWbSysBlockDump2 = 12,
  kWbBadInfoBlock = 13,
  kWbBadCountExport = 14,
  kWbBadAddressLists = 15,
  kWorkBufferCount = 16,
};

// Places inside the work buffers: the status table's flash summary, the bad-block bit map's
// 128 bytes of the transfer-adjust window.
inline constexpr size_t kStatusFlashSummary = 512;
inline constexpr size_t kBitMapTranAdjWindow = 768;
// The customer variant's bad-block export: the seed table, then the original, erase and
// total bad-block counts (2048 bytes each); and its two address lists, original and total.
inline constexpr size_t kExportOrgCounts = 8192;
inline constexpr size_t kExportEraseCounts = 10240;
inline constexpr size_t kExportTotalCounts = 12288;
inline constexpr size_t kExportListBytes = 8192;
inline constexpr size_t kExportOriginalBadList = 0;
inline constexpr size_t kExportTotalBadList = kExportListBytes;

// The status table's size: StatusBinSize MB (1,048,576 bytes each), 1,024,000 bytes when
// StatusBinSize is 0 or less.
size_t StatusTableSize(int32_t statusBinSizeMb);
// The reliability-test report buffer: RDTResultSize KB, never less than the report itself.
size_t RdtBufferSize(int32_t rdtResultSizeKb);
// Size of work buffer i for the given settings (0 outside 0..15).
size_t WorkBufferSize(int index, int32_t statusBinSizeMb, int32_t rdtResultSizeKb);
// The status table part that every library call and the dumps use.
inline constexpr size_t kStatusTableDumpSize = 1024000;

struct PortRecord {
  // ---- Run flags (0 or 1) ----
  uint8_t Busy;  // 1 while the worker runs its flow
  uint8_t Done;  // set by the worker as its very last act
  uint8_t DoPretest;
  uint8_t ProgramISP;
  uint8_t DownloadSPI;
  uint8_t ProgramRDT;
  uint8_t CheckRDTResult;
  uint8_t CheckTProg;
  uint8_t BootIspA1;  // written by the pretest chain's ROM step
  uint8_t SetPMIC;
  uint8_t DoNotCheckFlashConfiguration;
  uint8_t RdtReadRun;
  uint8_t DoClearSmart;
  uint8_t TestWritePerformance;
  uint8_t EnShallowEraseChk;
  uint8_t QcOnlyRun;
  uint8_t DoQC;
  uint8_t DoCopyCompare;
  uint8_t CheckPCIeLane;
  uint8_t KeepRDTResult;
  uint8_t AutoSaveRDTResult;
  uint8_t EnableDebugLog;
  uint8_t DoEraseSysBlock;
  uint8_t EraseWholeCard;
  uint8_t DoDumpSysBlock;
  uint8_t OnlyCheckB1xSameGrade;
  uint8_t CheckB1xMix;
  uint8_t HylMPMode;
  uint8_t QuellonMode;
  uint8_t BriscoMode;
  uint8_t FWAuthentication;
  uint8_t DownloadWDMPISP;
  uint8_t ShowSmartTemperature;
  uint8_t FfuRun;
  uint8_t RomCodeTagAvailable;
  uint8_t SlcTProgSorting;
  uint8_t TlcTProgSorting;

  // ---- Links and numbers ----
  PortSlot* Slot;             // Bind: the port's entry of the port table
  QN4817LV* Device;           // Prep: the slot's device object (null: no drive)
  int32_t DeviceNumber;       // Prep: N of the drive's PhysicalDriveN, -1 when unknown
  PortPanelSink* Panel;       // Bind: the port's panel controls (gauges, labels, result panel)
  DeviceLabelSink* Labels;    // Bind: the port's identity labels (device information step)
  uint32_t PortIndex;         // Bind: 0..11
  int32_t PretestOption;
  int32_t PortsPerTester;
  int32_t RdtResultSizeKB;
  int32_t StatusBinSizeMB;    // Prep: System.ini StatusBinSize, sizes the status table
  int32_t SlcTProgTime;
  int32_t SlcTProgMax;
  int32_t TlcTProgTime;
  int32_t TlcTProgMax;
  int32_t TlcTProgSecond;
  int32_t PcieLaneIndex;      // Prep: [TESTPROCEDURE] PCIeLaneIndex, for the lane texts
  uint32_t* LibDrive;         // set by Start: the port's entry of the library's handle table
  uint8_t TProgFailKind;

  // ---- FailureCode ----
  uint8_t StepCode;
  uint8_t FailClass;
  uint8_t FailDetail;
  uint8_t LibStatus[2];

  uint8_t RdtCopy[kRdtReportSize];
  uint8_t FlashSummary[kFlashSummarySize];
  uint8_t RdtChCeThresholds[48];
  uint16_t RdtErrorBits;
  int32_t BadPerChCe[4][4];
  int32_t BadPerPlane[4][4][4];
  uint32_t PlaneCount;

  // ---- Identity (Prep) ----
  char Psid[kIdentityFieldSize];
  char Msid[kIdentityFieldSize];
  char Ppid[kIdentityFieldSize];
  uint8_t Guid[kIdentityFieldSize];
  char SerialNumber[kIdentityFieldSize];
  char ModelName[kIdentityFieldSize];
  char FwRevision[9];
  char IspFwRevision[16];
  char MinProgSpeed[4];
  // The port's row of the barcode serial numbers and whether barcodes were given (Prep): the
  // QC check expects the row's length, never reading the table the station link may rewrite.
  char BarcodeSerial[kBarcodeSerialSize];
  uint8_t BarcodeGiven;

  // ---- Image sizes (Prep) ----
  int32_t IspCore0Size;
  int32_t IspCore1Size;
  int32_t IspImageSize;
  int32_t BootIspSize;  // replaced by the A1 or A2 size that a flow chooses
  int32_t MpispSize;
  int32_t Mpisp2Size;
  int32_t CustomerMpispSize;
  int32_t SeedTableSize;
  int32_t DriveSettingSize;
  int32_t SpiImageSize;

  char FlashPartName[kFlashPartNameSize];

  // ---- Images (Prep): the run's shared ones; a flow that changes one changes its own copy.
  // Flows read them through data(), which never copies. ----
  PortImage<kBootIspCapacity> BootIsp;
  PortImage<kBootIspCapacity> BootIspImageA1;
  PortImage<kBootIspCapacity> BootIspImageA2;
  PortImage<kMpispCapacity> Mpisp;
  PortImage<kMpispCapacity> Mpisp2;
  PortImage<kMpispCapacity> CustomerMpisp;
  PortImage<kIspImageCapacity> IspImage;
  PortImage<kSpiImageCapacity> SpiImage;

  // ---- Table copies (Prep) ----
  MpInfoBlock MpInfo;
  uint8_t SeedTable[kSeedTableCapacity];
  uint8_t DriveSetting[kDriveSettingAreaSize];
  uint8_t ParamTable[kParamTableSize];
  uint8_t ParamAux[kParamAuxSize];
  uint8_t I2cTable[kI2cTableSize];
  uint8_t ProgTimeBuffer[1024];
  uint8_t ShallowEraseBuffer[1024];
  uint8_t DriveInfo[kPortDriveInfoSize];
  uint8_t MpInfoReadBack[kMpInfoBlockSize];
  uint8_t GradeTable[256];
  uint8_t FlashUniqueIds[2048];
  uint8_t SpeedTable[512];

  uint8_t* WorkBuffers[kWorkBufferCount];

  PortReport Report;
  RdtPortStatus RdtStatus;
  int32_t CopyCompareSettings[5];  // ClearCopyCompare, Pattern, RangeType, Percentage, MB

  // ---- Window options (captured at Prep so that the worker never reads a control) ----
  uint8_t NoResetCpuOption;
  uint8_t FormatOption;
  uint8_t DownloadEfuseKeyOption;
  uint8_t ProgramEfuseKeyOption;
  uint8_t PsidSetOption;
  uint8_t ProgramProductionKeyOption;
  uint8_t SlcNsPercentageOption;
  uint8_t TestWritePerformanceOption;
  uint8_t MagTableFileOption;
  uint8_t FormatFat32Option;
  uint8_t FormatNtfsOption;
  uint8_t UsbBridgeTester;  // Prep: the drives sit behind the USB-bridge tester
  int32_t SlcNsPercentageChoice;
  char MsidText[17];
  char MagTableFileName[260];
  char FormatVolumeLabel[64];
  uint8_t FormatMissed;  // the format step was skipped or failed (the worker's FormatFailText says why)
};

// The twelve records, zero at program start and never destroyed: a worker given up at the
// forced cut-off may still use its record while the program ends.
extern PortRecord (&PortRecords)[kPortCount];

// Bind (first showing of the main window): clears Busy, Done, the six identity fields and
// the report, and sets the links and the port number.
void BindPortRecord(PortRecord& rec, uint32_t port, PortSlot* slot, PortPanelSink* panel,
                    DeviceLabelSink* labels);

// Copies a text into a fixed field, cut to fit and zero-filled behind it.
void CopyTextField(char* field, size_t fieldSize, const char* text);
