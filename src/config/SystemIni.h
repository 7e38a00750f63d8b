#pragma once
// The program-wide settings: one record filled at start from System.ini and FlashSet.ini
// in the program folder (the serial-number changer switch comes from Setting.set), read
// by every part of the station and handed by value to the preparation of each port.
// Flags are 32-bit 0 or 1 (flag8 fields one byte); texts are owned, terminated fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "config/TestProcedure.h"  // CfgString

#pragma pack(push, 1)
struct alignas(4) SYSTEM_INI {
  int32_t ENSNINDICATOR;       // Setting.set: the serial-number changer is on
  int32_t Quellon;
  int32_t Quellon2;
  int32_t Brisco;
  int32_t ChannelFW2;
  int32_t VariantFolderFound;  // derived: folder found in the vendor folder list
  int32_t SecondGenFirmware;   // derived: ChannelFW2 read as 1, or the B17 rule
  int32_t EnableFWPretest;
  int32_t B17LargeCore1;       // derived: B17 rule with a large core1 image
  int32_t LargeCore1Image;     // derived: core1 image above 0x20000 bytes
  int32_t UseEui64Ver1;
  int32_t Eui64ByNvme;
  int32_t ManualExtID;
  uint8_t MpNoResetCPU;
  uint8_t ShowDumpSysBlock;
  uint8_t ShowEraseWholeCard;
  uint8_t NotPaddingSpace;
  uint8_t ShowOrvoComponentId;
  uint8_t ReadRDTByMP;
  uint8_t ShowAutoSaveRDTResult;
  uint8_t EnabledPeltLog;
  uint8_t EnableFerrantTcpIp;
  uint8_t Reserved0[3];  // keeps every later number on a 4-byte boundary
  CfgString<128> IniName;
  CfgString<128> LoadConfigName;
  int32_t IsLoadConfigFrom;
  char ConfigFromPath[520];    // at most 519 characters
  CfgString<128> SubNqnDomainName;
  int32_t ComportIndex;
  int32_t RS232Parity;
  int32_t EnableUART;
  int32_t IPHigh;
  int32_t IPMid1;
  int32_t IPMid2;
  int32_t IPLow;
  int32_t Port;
  int32_t HasRomCodeTag;       // set by the pretest library binding
  int32_t ENABLENEWPSD;
  CfgString<32> NEWPASSWORDSTR;
  CfgString<32> EditLockPassword;  // [FUNCTION] EditLockPassword: the edit lock's own password
  int32_t ShowTesterDebug;
  int32_t ShowOneSlotTesterDebug;
  int32_t SetPMIC;
  int32_t ENABLEBARCODE;
  int32_t SaveSHA256;
  int32_t ENABLECLEARSMARTFEATURE;
  int32_t UseInboxDriver;
  int32_t EnableDebugLog;
  int32_t ENABLENETCONNECT;
  int32_t AUTOCONNECTNET;
  int32_t DoEraseSysBlock;
  int32_t DoDumpSysBlock;
  int32_t OnlyCheckB1xSameGrade;
  int32_t UseBetaDataBase;     // follows the flash database's edition
  int32_t BetaPackage;
  int32_t EnableRestoreInfo;
  int32_t CheckMPInfoAndInfoBlockData;
  int32_t DownloadMPISP;
  int32_t EnRDTCHCETH;
  int32_t RdtChCeThInMPInfo;
  int32_t EnableReadFlashUidInRDT;
  int32_t EnableReadTProgInRDT;
  int32_t AutoFlash;
  int32_t ManualSpareRatio;
  int32_t ShowStaticSlcCnt;
  int32_t SN16;
  int32_t NSPercentageForCFX;
  int32_t SaveLogFile;
  int32_t ShowPeCycle;
  int32_t ShowWarningTemp;
  int32_t ShowCriticalTemp;
  int32_t ShowDoNotPowerOff;
  int32_t ShowRDTDebugSetting;
  int32_t UseLightSwitchPage;
  int32_t ShowRepeatMP;
  int32_t ShowDisableTranAdj;
  int32_t DoNotEraseBad;
  int32_t ShowCHCEMap;
  int32_t ShowMostUsedCID;
  int32_t DoNotCheckFlashConfiguration;
  int32_t FWAuthentication;
  int32_t EditLightSwitch;
  int32_t PowerOnTimeOut;
  int32_t ReadRDTThenPowerOff;
  int32_t ShowTestTester;
  int32_t RDTTurnOnStop;
  int32_t DoClearSmart;
  int32_t SaveProductionModeBin;
  int32_t ForceCutOffTimeOut;
  int32_t EnCheckProgTime;
  int32_t AlwaysSimplePowerOn;
  int32_t EnShallowEraseChk;
  int32_t ShowScanBadCount;
  int32_t EnModifyNPSS;
  int32_t ShowUseInboxDriver;
  int32_t ShowCheckPCIeLane;
  int32_t FixedMPTitle;
  int32_t ShowDownloadSPI;
  int32_t Show4KChunk;
  int32_t ShowSpareRatio;
  int32_t RDTResultSize;
  int32_t ShowDisableHMB;
  int32_t ShowMultiNameSpace;
  int32_t ShowModifyISPCID;
  int32_t ShowEraseSystemBlock;
  int32_t CheckB1xMix;
  int32_t ShowOnlyCheckB1xMix;
  int32_t AutoBarCode;
  int32_t ShowWholeCardSLC;
  int32_t ENABLECLEARSMARTTOOL;
  int32_t ShowModifyVDT;
  int32_t ShowPreCR;
  int32_t LoadA2;
  int32_t ShowSLCModeSize;
  int32_t UseLightSwitch4817Bin;
  int32_t ShowDisableODT;
  int32_t BridgePowerOnDelay;
  int32_t FormatPowerOnDelay;
  int32_t RepeatMPFailStop;
  int32_t ShowRWODTAlwaysOn;
  int32_t USBRDTResultDoNotPowerOff;
  int32_t BypassB16SpecialID;
  int32_t ShowSupportRPMB;
  int32_t ShowEnableAPSTA;
  int32_t ShowATAPassThrough;
  int32_t ShowIrstPassthrough;
  int32_t ShowEnableWriteProtect;
  int32_t ShowEnableBdgScan;
  int32_t ShowBadBlockByPlane;
  int32_t ShowFNAFormat;
  int32_t ShowFNAErase;
  int32_t ShowIdleGC;
  int32_t ShowFixModeEraseCntTH;
  int32_t ShowSeqReadTH;
  int32_t ShowPs4MaxPower;
  int32_t ShowBypassExtPwrDn;
  int32_t ShowEfuseSecurity;
  int32_t FixPortEnable;
  int32_t FormatEnable;
  int32_t ManualMagTable;
  int32_t ShowCheckTProg;
  int32_t ShowSlcTProgSorting;
  int32_t ShowTlcTProgSorting;
  int32_t ShowSlcNsPercentage;
  int32_t EnablePPID;
  int32_t ShowGUID;
  int32_t ShowCacheProgram;
  int32_t SetFullPowerClock;
  int32_t ShowThermalThrottlingSet;
  int32_t SizeOfPPID;
  int32_t StatusBinSize;
  int32_t EnProductionMode;
  int32_t ForceShowPowerOnOff;
  int32_t ShowSmartTemperature;
  int32_t ShowSmartTemperatureOffset;
  int32_t NoRandomAuthentication;
  int32_t ShowChangeDeviceDialog;
  int32_t ShowOneButtonShowRDTResult;
  int32_t VornixMPMode;
  int32_t ShowWDBIST;
  int32_t ShowFFU;
  int32_t ShowSecurity;
  int32_t ShowSupportPSID;
  int32_t EnableLoadPSID;
  int32_t HylMPMode;
  int32_t ShowTProg;
  int32_t ShowTBers;
  int32_t BarcodeSNRightJustify;
  int32_t SaveSNIni;
  int32_t ShowRDTDisableThermalThrottle;
  int32_t ShowRDTEraseDisturbance;
  int32_t FlashChipODTOff;
  int32_t ShowRdtTestMode;
  int32_t ShowRdtTestModeB4;
  int32_t ShowRdtRetryEnable;
  int32_t ShowRdtNandDelayMin;
  int32_t ShowProgTimeOutRatio;
  int32_t ShowBserTimeOutRatio;
  int32_t FlashSetIniFound;    // derived: FlashSet.ini was read
  int32_t FlashDriving;
  int32_t FlashODT;
  int32_t ControlIODrivingCH[4];
  int32_t DataDrivingCH[4];
  int32_t ControllerODTCH[4];
  int32_t SchmittWindowCH[4];
  CfgString<32> VendorID;
};
#pragma pack(pop)

// The fixed fields alone take 1253 bytes, so the five owned texts get widths that hold
// real configuration names and labels; the record is 1736 bytes. Every number sits on
// its natural boundary, so fields can be bound by reference.
static_assert(sizeof(SYSTEM_INI) == 1736);
static_assert(alignof(SYSTEM_INI) == 4);
static_assert(offsetof(SYSTEM_INI, ENSNINDICATOR) == 0);
static_assert(offsetof(SYSTEM_INI, MpNoResetCPU) == 52);
static_assert(offsetof(SYSTEM_INI, IniName) == 64);
static_assert(offsetof(SYSTEM_INI, ConfigFromPath) == 324);
static_assert(offsetof(SYSTEM_INI, SubNqnDomainName) == 844);
static_assert(offsetof(SYSTEM_INI, NEWPASSWORDSTR) == 1012);
static_assert(offsetof(SYSTEM_INI, EditLockPassword) == 1044);
static_assert(offsetof(SYSTEM_INI, ShowTesterDebug) == 1076);
static_assert(offsetof(SYSTEM_INI, RDTResultSize) == 1316);
static_assert(offsetof(SYSTEM_INI, SaveSNIni) == 1588);
static_assert(offsetof(SYSTEM_INI, FlashSetIniFound) == 1628);
static_assert(offsetof(SYSTEM_INI, ControlIODrivingCH) == 1640);
static_assert(offsetof(SYSTEM_INI, VendorID) == 1704);
static_assert(std::is_trivially_copyable_v<SYSTEM_INI>);

// The one settings record of the program run (all-zero before ReadSystemIni).
extern SYSTEM_INI SystemIni;

// The chosen per-flash firmware folder: program folder + "Firmware\<family>\" (station
// path text; map it with plat::ResolvePath before use). Empty until chosen.
extern std::string FirmwareFolder;

// Sizes of the core images found in FirmwareFolder, 0 for a missing file.
enum FwImageSizeIndex { kFwCore0 = 0, kFwCore1 = 1, kFwRdtCore0 = 2, kFwRdtCore1 = 3 };
extern int32_t FwImageSizes[4];

// Entries of the main window's station combo CMB_PeltStation.
// The longest time-out in seconds a timer can hold (its interval is a signed 32-bit count of
// milliseconds, and the fail time-out's timer adds 2 s).
inline constexpr int32_t kMaxTimeOutSeconds = (INT32_MAX - 2000) / 1000;
// Buffer sizes a port may ask for: the status table (StatusBinSize, MB) and the
// reliability-test report (RDTResultSize, KB).
inline constexpr int32_t kMaxStatusBinSizeMb = 64;
inline constexpr int32_t kMaxRdtResultSizeKb = 65536;

inline constexpr int kPeltStationCount = 3;
extern const char* const kPeltStationNames[kPeltStationCount];

// What the reading decides for the main window's controls; the main window applies it.
// The fields marked "System.ini" are meaningful only when systemIniFound is true.
struct SystemIniUiSwitches {
  bool systemIniFound = false;
  bool showPeltStation = false;        // GB_PeltStation visible (System.ini)
  int peltStationIndex = -1;           // CMB_PeltStation item (System.ini, with showPeltStation)
  bool cidGroupLightSwitchCaption = false;  // GroupBox_CID caption " CID(Lightswitch) Setting "
  int vendorIdRadio = 0;               // 0 none, 1 RB_Tamsel, 2 RB_Kardel; GB_VendorID visible when not 0
  bool show8PortRdtTab = false;        // TS_8PortRdtInfo visible (System.ini)
  bool showThermalThrottlingButton = false;  // BTN_ThermalThrotllingSet visible, PL_ThermalThrotllingSet hidden; reverse when false (System.ini)
  bool showPowerStateClockButton = false;    // BTN_PowerStateClock visible, PL_SetPowerClock hidden; reverse when false (System.ini)
  bool showBetaLabel = false;          // Label_Beta visible (always meaningful)
};

inline constexpr const char* kCidLightSwitchCaption = " CID(Lightswitch) Setting ";

// Clears SystemIni and fills it with FirmwareFolder and FwImageSizes from the program
// folder's System.ini and FlashSet.ini (and the flash database's edition). Shows the
// error box for a folder without core images; writes back [INITIAL] PeltStation and
// [OPTION] SizeOfPPID when they are out of range. UI thread, once at start.
void ReadSystemIni(SystemIniUiSwitches* ui = nullptr);

// Program folder + "System.ini" / "FlashSet.ini" as local paths.
std::string SystemIniPath();
std::string FlashSetIniPath();

// Single-key write-back to System.ini, only when the file exists (a missing file is
// created only when asked). A failed write shows "Unable to write to %s" with the file's name.
enum class SystemIniWrite { Written, NoFile, Failed };
SystemIniWrite WriteSystemIniKey(const std::string& section, const std::string& key, const std::string& value,
                                 bool createFile = false);
SystemIniWrite WriteSystemIniKey(const std::string& section, const std::string& key, int value);

// "Enable Log" changed: SaveLogFile := checked, then [OPTION] SaveLogFile written back.
SystemIniWrite SetSaveLogFile(bool checked);
// "Don't Power Off" changed: [FUNCTION] DoNotPowerOff written back (the switch itself is
// the run control's and is never read back from the file).
SystemIniWrite WriteDoNotPowerOff(bool checked);
// [INITIAL] PeltStation := index; the station choice of the main window creates the file.
SystemIniWrite WritePeltStation(int index, bool createFile = false);

// The edit lock: the typed text against NEWPASSWORDSTR when ENABLENEWPSD is on, else
// against EditLockPassword. An empty password opens nothing. Neither is ever shown or logged.
bool EditLockPasswordMatches(const std::string& typed);
