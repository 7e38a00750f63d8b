#pragma once
// Binding of the pretest library and the pass-through library: loading at start, the table
// of procedures, the library's drive scan with the lists the Start handler pairs ports with,
// the command time-outs, the close of the library's drives and the main window's caption.
// Everything here runs on the UI thread; the workers only call through QualboxProc.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/os/DynamicLibrary.h"
#include "platform/pretest/QualboxApi.h"

// One pointer per procedure; null until resolved (and for an optional one the library lacks).
struct QualboxProcedures {
  PFN_ZYRInitQualboxDll ZYRInitQualboxDll = nullptr;
  PFN_ZYRGetQualboxDllVersion ZYRGetQualboxDllVersion = nullptr;

  PFN_ZyrPtestGetFlashId ZyrPtestGetFlashId = nullptr;
  PFN_ZyrPtestResetDrive ZyrPtestResetDrive = nullptr;
  PFN_ZyrPtestReadDriveInfo ZyrPtestReadDriveInfo = nullptr;
  PFN_ZyrPtestCheckRunMode ZyrPtestCheckRunMode = nullptr;
  PFN_ZyrPtestDownloadMpisp ZyrPtestDownloadMpisp = nullptr;
  PFN_ZyrPtestDumpSysBlock ZyrPtestDumpSysBlock = nullptr;
  PFN_ZyrPtestSramTest ZyrPtestSramTest = nullptr;
  PFN_ZyrPtestFlashConnectivityTest ZyrPtestFlashConnectivityTest = nullptr;
  PFN_ZyrPtestSetChCeMap ZyrPtestSetChCeMap = nullptr;
  PFN_ZyrPtestTranDriveSettingTableToParamTable ZyrPtestTranDriveSettingTableToParamTable = nullptr;
  PFN_ZyrPtestSetCardMode ZyrPtestSetCardMode = nullptr;
  PFN_ZyrPtestTranAdj ZyrPtestTranAdj = nullptr;
  PFN_ZYRPtestProgramDummyAll ZYRPtestProgramDummyAll = nullptr;
  PFN_ZyrPtestChangeId ZyrPtestChangeId = nullptr;  // optional
  PFN_ZyrDataInVendorCmdReadFlashUniqueId ZyrDataInVendorCmdReadFlashUniqueId = nullptr;  // optional
  PFN_ZyrPtestScanOrgBadBlock ZyrPtestScanOrgBadBlock = nullptr;
  PFN_ZyrPtestScanEraseBadBlock ZyrPtestScanEraseBadBlock = nullptr;
  PFN_ZyrPtestGenBadBlockBitMap ZyrPtestGenBadBlockBitMap = nullptr;
  PFN_ZyrPtestCalBadBlockCnt ZyrPtestCalBadBlockCnt = nullptr;
  PFN_ZyrPtestCalBadBlockCnt2 ZyrPtestCalBadBlockCnt2 = nullptr;  // only under its condition
  PFN_ZyrPtestCheckRDTReport ZyrPtestCheckRDTReport = nullptr;
  PFN_ZyrPtestSetSystemBlockAndBoundaryBlock ZyrPtestSetSystemBlockAndBoundaryBlock = nullptr;
  PFN_ZyrPtestGenDiffAddrTable ZyrPtestGenDiffAddrTable = nullptr;
  PFN_ZyrPtestSetDiskCapacity ZyrPtestSetDiskCapacity = nullptr;
  PFN_ZyrPtestCalculateInfoBlockBufSize ZyrPtestCalculateInfoBlockBufSize = nullptr;
  PFN_ZyrPtestCalculateInfoBlockBufSize2 ZyrPtestCalculateInfoBlockBufSize2 = nullptr;  // Quellon2 form
  PFN_ZyrPtestGenInfoBlockBuf ZyrPtestGenInfoBlockBuf = nullptr;
  PFN_ZyrPtestGenInfoBlockBuf2 ZyrPtestGenInfoBlockBuf2 = nullptr;  // Quellon2 form
  PFN_ZyrPtestSaveInfoBlock ZyrPtestSaveInfoBlock = nullptr;
  PFN_ZyrPtestSaveInfoBlockOnly ZyrPtestSaveInfoBlockOnly = nullptr;  // optional
  PFN_ZyrPtestDownloadIsp ZyrPtestDownloadIsp = nullptr;
  PFN_ZyrPtestCompareInfoCheckSum ZyrPtestCompareInfoCheckSum = nullptr;
  PFN_ZyrPtestWriteMpInfo ZyrPtestWriteMpInfo = nullptr;
  PFN_ZyrPtestChkGPIOSetting ZyrPtestChkGPIOSetting = nullptr;
  PFN_ZyrPtestTranRTC ZyrPtestTranRTC = nullptr;
  PFN_ZyrPtestSetPMIC ZyrPtestSetPMIC = nullptr;
  PFN_ZyrPtestReadRomVersion ZyrPtestReadRomVersion = nullptr;
  PFN_ZyrDataInVendorCmdReadPhysicalPageForRDT ZyrDataInVendorCmdReadPhysicalPageForRDT = nullptr;
  PFN_ZyrPtestRefRTLastBad ZyrPtestRefRTLastBad = nullptr;
  PFN_ZYRPtestShallowEraseFix ZYRPtestShallowEraseFix = nullptr;
  PFN_ZyrPtestChkProgTime ZyrPtestChkProgTime = nullptr;          // only under its condition
  PFN_ZyrPtestDistinguishGrade ZyrPtestDistinguishGrade = nullptr;  // only under its condition
  PFN_ZyrPtestRomCodeTag ZyrPtestRomCodeTag = nullptr;            // only under its condition

  PFN_ZyrNVMeOpenPCIeDrive ZyrNVMeOpenPCIeDrive = nullptr;
  PFN_ZyrNVMeClosePCIeDrive ZyrNVMeClosePCIeDrive = nullptr;
  PFN_ZyrNVMePassThrough ZyrNVMePassThrough = nullptr;
  PFN_ZyrNVMeReadSector ZyrNVMeReadSector = nullptr;
  PFN_ZyrNVMeWriteSector ZyrNVMeWriteSector = nullptr;
  PFN_ZyrNVMeIdentifyDevice ZyrNVMeIdentifyDevice = nullptr;
  PFN_ZyrNVMeStopDevDriver ZyrNVMeStopDevDriver = nullptr;
  PFN_ZyrNVMeRecoveryDevDriver ZyrNVMeRecoveryDevDriver = nullptr;
  PFN_ZyrNVMeFormat ZyrNVMeFormat = nullptr;
  PFN_ZyrNVMeWriteLba ZyrNVMeWriteLba = nullptr;
  PFN_ZyrNVMeReadLba ZyrNVMeReadLba = nullptr;

  PFN_ZyrDataInVendorCmdReadFlashId ZyrDataInVendorCmdReadFlashId = nullptr;
  PFN_ZyrDataInVendorCmdReadRam ZyrDataInVendorCmdReadRam = nullptr;
  PFN_ZyrDataInVendorCmdFlashConnectivityTest ZyrDataInVendorCmdFlashConnectivityTest = nullptr;
  PFN_ZyrDataInVendorCmdReadPhysicalPage ZyrDataInVendorCmdReadPhysicalPage = nullptr;
  PFN_ZyrDataInVendorCmdReadDriveInfo ZyrDataInVendorCmdReadDriveInfo = nullptr;
  PFN_ZyrDataInVendorCmdReadGlobEraseCnt ZyrDataInVendorCmdReadGlobEraseCnt = nullptr;
  PFN_ZyrDataOutVendorCmdDownloadFirmware ZyrDataOutVendorCmdDownloadFirmware = nullptr;
  PFN_ZyrDataOutVendorCmdWriteRam ZyrDataOutVendorCmdWriteRam = nullptr;
  PFN_ZyrDataOutVendorCmdWritePhysicalPage ZyrDataOutVendorCmdWritePhysicalPage = nullptr;
  PFN_ZyrDataOutVendorCmdProgSpiRom ZyrDataOutVendorCmdProgSpiRom = nullptr;
  PFN_ZyrNonDataVendorCmdErasePhysicalBlock ZyrNonDataVendorCmdErasePhysicalBlock = nullptr;
  PFN_ZyrNonDataVendorCmdResetCpu ZyrNonDataVendorCmdResetCpu = nullptr;

  PFN_NVMePassThruVendor NVMePassThruVendor = nullptr;
  PFN_NVMePassThruVendorIOCTL NVMePassThruVendorIOCTL = nullptr;
  PFN_SetDeviceTimeOutNVMe SetDeviceTimeOutNVMe = nullptr;
  PFN_SCSICDBPassThru SCSICDBPassThru = nullptr;
  PFN_GetPhysicalId GetPhysicalId = nullptr;
  PFN_readPortInfo2 readPortInfo2 = nullptr;
};

extern QualboxProcedures QualboxProc;
// The two libraries (not loaded in the firmware-side pretest mode, after a failed load and
// after FreeQualbox).
extern plat::DynamicLibrary QualboxLibrary;
extern plat::DynamicLibrary PassThroughLibrary;

// 0 when everything needed was found, else the load code of the first missing procedure.
extern int LoadProcCode;
// Debug text of the last failed lookup in the ZyrPtest group ("Unknown API" once that group
// starts; empty before).
extern std::string QualboxLoadError;
// The library's version date (20180713 for a version text beginning 2018.07.13), else 0.
extern uint32_t QualboxVersionDate;

// The library's drive table, the lists of the last scan (one entry per library index; an
// entry is kept only for the first drive with its value) and the version texts.
extern DriveHandleInfo LibraryDriveTable;
extern char LibraryPortIdTexts[kLibraryListEntries][20];  // USB-bridge stations: "%08X" port ids
extern uint32_t LibraryLocationList[kLibraryListEntries];  // other stations: location ids
extern char QualboxVersionText[16];
extern std::string ToolVersionText;

// What the scan reads of the rest of the station; set by the port map (UsbBridgeTesterMode,
// FixPortInProgress) and the configuration (FailTimeOut). Defaults: a PCIe or on-board station.
struct LibraryScanSettings {
  bool usbBridgeTesterMode = false;
  bool fixPortInProgress = false;
};
extern LibraryScanSettings LibraryScan;

// 1 loaded (also in the firmware-side pretest mode, which loads nothing), 0 failed with an
// error box.
int LoadQualbox();
void FreeQualbox();
int ResolveQualboxProcedures(const plat::DynamicLibrary& library);
int ResolvePassThroughLibrary(const plat::DynamicLibrary& library);
// The same over any lookup of a procedure by name (null when absent).
using ProcedureLookup = std::function<void*(const std::string& name)>;
int ResolveQualboxProcedures(const ProcedureLookup& lookup);
int ResolvePassThroughLibrary(const ProcedureLookup& lookup);

// The library's scan: close and reopen its drives into LibraryDriveTable (up to 5 more opens
// while none is found), then fill the list the Start handler pairs with. Non-zero on success.
// The drives are asked side by side, whileWaiting called on the caller's thread meanwhile.
uint8_t ScanLibraryDevices(uint8_t showErrors, const std::function<void()>& whileWaiting = {});
uint8_t ClosePretestPcieDrives();
// Steps of the scan; false when a drive could not be identified.
bool MapLibraryDeviceLocations(int count, const std::function<void()>& whileWaiting = {});
bool ReadPortIds(int count, const std::function<void()>& whileWaiting = {});
void SetLibraryTimeouts(int count, int seconds);

// Pairing at Start: the library index of a port, -1 when none (a location id of 0 and an
// empty text never match); the handle entry of a library index, null when out of range.
int LibraryIndexOfLocationId(uint32_t locationId);
int LibraryIndexOfLocationText(const char text[20]);
uint32_t* LibraryDriveHandle(int index);

// The main window's caption after a successful load, from its caption as designed (whose
// 6 characters from the 20th on become ToolVersionText), and the text of its version menu
// item MI_Version. The clear-smart tool's fixed caption comes without a menu text: the
// window shows it and stops there; otherwise it shows both, then processes its pending
// messages.
struct MainCaption {
  std::string caption;
  std::optional<std::string> versionMenu;
};
MainCaption ChangeMPTitleDependOnOption(const std::string& caption);
