/*
 * Fills the global settings record from System.ini and FlashSet.ini, picks the firmware folder,
 * measures its core images, and offers small writers that put single keys back into System.ini.
 * ReadSystemIni drives the reading in a fixed order: clear, station, folder, image sizes, table
 * keys, range checks, defaults that hang on the firmware generation, forced values, then
 * FlashSet.ini and the database edition. Later steps read fields that earlier ones set, so the
 * order matters. Results go to SystemIni, FirmwareFolder and FwImageSizes, while window switches
 * go to the caller's structure.
 */
#include "config/SystemIni.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/FlashDb.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"

// Shared by the whole program and changed in place without a lock here; ReadSystemIni zeroes it
// before filling it, so a reader in between would see cleared fields.
SYSTEM_INI SystemIni{};
std::string FirmwareFolder;
// Byte sizes indexed by the kFw... constants. A size of 0 is treated as an absent image.
int32_t FwImageSizes[4] = {};
// The position in this list is the number stored under PeltStation, so reordering the names would
// change what existing System.ini files select.
const char* const kPeltStationNames[kPeltStationCount] = {"RDTVevIz", "BurnInVevIz", "AssemblyVevIz"};

namespace {

// The maker's domain label for the NVMe qualified name.
constexpr const char* kDefaultSubNqnDomain = "fabkit";

// One row per 4-byte field. The reader copies sizeof(int32_t) bytes to the offset, so a narrower
// field listed here would have its neighbours overwritten.
struct Int32Key {
  const char* section;
  const char* key;
  size_t offset;  // fields are reached by offset: the record is packed
  int32_t def;
  bool flag;  // stored as 0 or 1
};
// One row per single-byte field. The value goes through Flag, so these fields hold 0 or 1 and the
// default matters just as zero or nonzero.
struct ByteKey {
  const char* section;
  const char* key;
  size_t offset;
  int def;
};

// Keys read in step 6 with a fixed default, in the record's order. The customer variant,
// the station group and the keys whose default or reading depends on other fields are
// read by ReadSystemIni itself.
const Int32Key kInt32Keys[] = {
    {"FUNCTION", "EnableFWPretest", offsetof(SYSTEM_INI, EnableFWPretest), 0, true},
    {"OPTION", "UseEui64Ver1", offsetof(SYSTEM_INI, UseEui64Ver1), 1, true},
    {"OPTION", "Eui64ByNvme", offsetof(SYSTEM_INI, Eui64ByNvme), 1, true},
    {"OPTION", "ManualExtID", offsetof(SYSTEM_INI, ManualExtID), 1, true},
    {"INITIAL", "IsLoadConfigFrom", offsetof(SYSTEM_INI, IsLoadConfigFrom), 0, true},
    {"RS232", "ComportIndex", offsetof(SYSTEM_INI, ComportIndex), 0, false},
    {"RS232", "RS232Parity", offsetof(SYSTEM_INI, RS232Parity), 2, false},
    {"RS232", "EnableUART", offsetof(SYSTEM_INI, EnableUART), 0, true},
    {"TCP/IP", "IPHigh", offsetof(SYSTEM_INI, IPHigh), 127, false},
    {"TCP/IP", "IPMid1", offsetof(SYSTEM_INI, IPMid1), 0, false},
    {"TCP/IP", "IPMid2", offsetof(SYSTEM_INI, IPMid2), 0, false},
    {"TCP/IP", "IPLow", offsetof(SYSTEM_INI, IPLow), 1, false},
    {"TCP/IP", "Port", offsetof(SYSTEM_INI, Port), 20000, false},
    {"FUNCTION", "ENABLENEWPSD", offsetof(SYSTEM_INI, ENABLENEWPSD), 0, true},
    {"FUNCTION", "ShowTesterDebug", offsetof(SYSTEM_INI, ShowTesterDebug), 0, true},
    {"FUNCTION", "ShowOneSlotTesterDebug", offsetof(SYSTEM_INI, ShowOneSlotTesterDebug), 0, true},
    {"FUNCTION", "SetPMIC", offsetof(SYSTEM_INI, SetPMIC), 0, true},
    {"FUNCTION", "ENABLEBARCODE", offsetof(SYSTEM_INI, ENABLEBARCODE), 0, true},
    {"FUNCTION", "SaveSHA256", offsetof(SYSTEM_INI, SaveSHA256), 0, true},
    {"FUNCTION", "ENABLECLEARSMARTFEATURE", offsetof(SYSTEM_INI, ENABLECLEARSMARTFEATURE), 0, true},
    {"FUNCTION", "UseInboxDriver", offsetof(SYSTEM_INI, UseInboxDriver), 0, true},
    {"FUNCTION", "EnableDebugLog", offsetof(SYSTEM_INI, EnableDebugLog), 1, true},
    {"FUNCTION", "ENABLENETCONNECT", offsetof(SYSTEM_INI, ENABLENETCONNECT), 0, true},
    {"FUNCTION", "AUTOCONNECTNET", offsetof(SYSTEM_INI, AUTOCONNECTNET), 0, true},
    {"FUNCTION", "DoEraseSysBlock", offsetof(SYSTEM_INI, DoEraseSysBlock), 0, true},
    {"FUNCTION", "DoDumpSysBlock", offsetof(SYSTEM_INI, DoDumpSysBlock), 0, true},
    {"FUNCTION", "OnlyCheckB1xSameGrade", offsetof(SYSTEM_INI, OnlyCheckB1xSameGrade), 0, true},
    {"FUNCTION", "UseBetaDataBase", offsetof(SYSTEM_INI, UseBetaDataBase), 0, true},
    {"FUNCTION", "BetaPackage", offsetof(SYSTEM_INI, BetaPackage), 0, true},
    {"FUNCTION", "EnableRestoreInfo", offsetof(SYSTEM_INI, EnableRestoreInfo), 0, true},
    {"FUNCTION", "CheckMPInfoAndInfoBlockData", offsetof(SYSTEM_INI, CheckMPInfoAndInfoBlockData), 0, true},
    {"FUNCTION", "DownloadMPISP", offsetof(SYSTEM_INI, DownloadMPISP), 0, true},
    {"OPTION", "EnRDTCHCETH", offsetof(SYSTEM_INI, EnRDTCHCETH), 0, true},
    {"OPTION", "RdtChCeThInMPInfo", offsetof(SYSTEM_INI, RdtChCeThInMPInfo), 0, true},
    {"OPTION", "EnableReadFlashUidInRDT", offsetof(SYSTEM_INI, EnableReadFlashUidInRDT), 0, true},
    {"OPTION", "EnableReadTProgInRDT", offsetof(SYSTEM_INI, EnableReadTProgInRDT), 0, true},
    {"OPTION", "AutoFlash", offsetof(SYSTEM_INI, AutoFlash), 0, true},
    {"OPTION", "ManualSpareRatio", offsetof(SYSTEM_INI, ManualSpareRatio), 0, true},
    {"OPTION", "ShowStaticSlcCnt", offsetof(SYSTEM_INI, ShowStaticSlcCnt), 0, true},
    {"OPTION", "SN16", offsetof(SYSTEM_INI, SN16), 0, true},
    {"OPTION", "NSPercentageForCFX", offsetof(SYSTEM_INI, NSPercentageForCFX), 0, true},
    {"OPTION", "SaveLogFile", offsetof(SYSTEM_INI, SaveLogFile), 1, true},
    {"OPTION", "ShowPeCycle", offsetof(SYSTEM_INI, ShowPeCycle), 0, true},
    {"OPTION", "ShowWarningTemp", offsetof(SYSTEM_INI, ShowWarningTemp), 0, true},
    {"OPTION", "ShowCriticalTemp", offsetof(SYSTEM_INI, ShowCriticalTemp), 0, true},
    {"OPTION", "ShowDoNotPowerOff", offsetof(SYSTEM_INI, ShowDoNotPowerOff), 0, true},
    {"OPTION", "ShowRDTDebugSetting", offsetof(SYSTEM_INI, ShowRDTDebugSetting), 0, true},
    {"OPTION", "UseLightSwitchPage", offsetof(SYSTEM_INI, UseLightSwitchPage), 0, true},
    {"OPTION", "ShowRepeatMP", offsetof(SYSTEM_INI, ShowRepeatMP), 0, true},
    {"OPTION", "ShowDisableTranAdj", offsetof(SYSTEM_INI, ShowDisableTranAdj), 0, true},
    {"OPTION", "DoNotEraseBad", offsetof(SYSTEM_INI, DoNotEraseBad), 0, true},
    {"OPTION", "ShowCHCEMap", offsetof(SYSTEM_INI, ShowCHCEMap), 0, true},
    {"OPTION", "ShowMostUsedCID", offsetof(SYSTEM_INI, ShowMostUsedCID), 1, true},
    {"OPTION", "DoNotCheckFlashConfiguration", offsetof(SYSTEM_INI, DoNotCheckFlashConfiguration), 1, true},
    {"OPTION", "FWAuthentication", offsetof(SYSTEM_INI, FWAuthentication), 0, true},
    {"OPTION", "EditLightSwitch", offsetof(SYSTEM_INI, EditLightSwitch), 0, true},
    {"OPTION", "PowerOnTimeOut", offsetof(SYSTEM_INI, PowerOnTimeOut), 0, false},
    {"OPTION", "ReadRDTThenPowerOff", offsetof(SYSTEM_INI, ReadRDTThenPowerOff), 1, false},
    {"OPTION", "ShowTestTester", offsetof(SYSTEM_INI, ShowTestTester), 0, true},
    {"OPTION", "RDTTurnOnStop", offsetof(SYSTEM_INI, RDTTurnOnStop), 1, false},
    {"OPTION", "DoClearSmart", offsetof(SYSTEM_INI, DoClearSmart), 0, true},
    {"OPTION", "SaveProductionModeBin", offsetof(SYSTEM_INI, SaveProductionModeBin), 0, true},
    {"OPTION", "ForceCutOffTimeOut", offsetof(SYSTEM_INI, ForceCutOffTimeOut), 0, false},
    {"OPTION", "EnCheckProgTime", offsetof(SYSTEM_INI, EnCheckProgTime), 0, true},
    {"OPTION", "AlwaysSimplePowerOn", offsetof(SYSTEM_INI, AlwaysSimplePowerOn), 0, true},
    {"OPTION", "EnShallowEraseChk", offsetof(SYSTEM_INI, EnShallowEraseChk), 0, true},
    {"OPTION", "ShowScanBadCount", offsetof(SYSTEM_INI, ShowScanBadCount), 0, true},
    {"OPTION", "EnModifyNPSS", offsetof(SYSTEM_INI, EnModifyNPSS), 0, true},
    {"OPTION", "ShowUseInboxDriver", offsetof(SYSTEM_INI, ShowUseInboxDriver), 0, true},
    {"OPTION", "ShowCheckPCIeLane", offsetof(SYSTEM_INI, ShowCheckPCIeLane), 0, true},
    {"OPTION", "FixedMPTitle", offsetof(SYSTEM_INI, FixedMPTitle), 0, true},
    {"OPTION", "ShowDownloadSPI", offsetof(SYSTEM_INI, ShowDownloadSPI), 0, true},
    {"OPTION", "Show4KChunk", offsetof(SYSTEM_INI, Show4KChunk), 0, true},
    {"OPTION", "ShowSpareRatio", offsetof(SYSTEM_INI, ShowSpareRatio), 0, true},
    {"OPTION", "ShowModifyISPCID", offsetof(SYSTEM_INI, ShowModifyISPCID), 1, true},
    {"OPTION", "ShowEraseSystemBlock", offsetof(SYSTEM_INI, ShowEraseSystemBlock), 0, true},
    {"OPTION", "CheckB1xMix", offsetof(SYSTEM_INI, CheckB1xMix), 0, true},
    {"OPTION", "ShowOnlyCheckB1xMix", offsetof(SYSTEM_INI, ShowOnlyCheckB1xMix), 0, true},
    {"OPTION", "AutoBarCode", offsetof(SYSTEM_INI, AutoBarCode), 0, true},
    {"OPTION", "ShowWholeCardSLC", offsetof(SYSTEM_INI, ShowWholeCardSLC), 0, true},
    {"OPTION", "ENABLECLEARSMARTTOOL", offsetof(SYSTEM_INI, ENABLECLEARSMARTTOOL), 0, true},
    {"OPTION", "ShowModifyVDT", offsetof(SYSTEM_INI, ShowModifyVDT), 0, true},
    {"OPTION", "ShowPreCR", offsetof(SYSTEM_INI, ShowPreCR), 0, true},
    {"OPTION", "LoadA2", offsetof(SYSTEM_INI, LoadA2), 1, true},
    {"OPTION", "ShowSLCModeSize", offsetof(SYSTEM_INI, ShowSLCModeSize), 0, true},
    {"OPTION", "UseLightSwitch4817Bin", offsetof(SYSTEM_INI, UseLightSwitch4817Bin), 0, true},
    {"OPTION", "ShowDisableODT", offsetof(SYSTEM_INI, ShowDisableODT), 0, true},
    {"OPTION", "BridgePowerOnDelay", offsetof(SYSTEM_INI, BridgePowerOnDelay), 0, false},
    {"OPTION", "FormatPowerOnDelay", offsetof(SYSTEM_INI, FormatPowerOnDelay), 0, false},
    {"OPTION", "RepeatMPFailStop", offsetof(SYSTEM_INI, RepeatMPFailStop), 0, true},
    {"OPTION", "ShowRWODTAlwaysOn", offsetof(SYSTEM_INI, ShowRWODTAlwaysOn), 0, true},
    {"OPTION", "USBRDTResultDoNotPowerOff", offsetof(SYSTEM_INI, USBRDTResultDoNotPowerOff), 1, true},
    {"OPTION", "BypassB16SpecialID", offsetof(SYSTEM_INI, BypassB16SpecialID), 0, true},
    {"OPTION", "ShowSupportRPMB", offsetof(SYSTEM_INI, ShowSupportRPMB), 0, true},
    {"OPTION", "ShowEnableAPSTA", offsetof(SYSTEM_INI, ShowEnableAPSTA), 0, true},
    {"OPTION", "ShowATAPassThrough", offsetof(SYSTEM_INI, ShowATAPassThrough), 0, true},
    {"OPTION", "ShowIrstPassthrough", offsetof(SYSTEM_INI, ShowIrstPassthrough), 0, true},
    {"OPTION", "ShowBadBlockByPlane", offsetof(SYSTEM_INI, ShowBadBlockByPlane), 0, true},
    {"OPTION", "ShowFNAFormat", offsetof(SYSTEM_INI, ShowFNAFormat), 0, true},
    {"OPTION", "ShowFNAErase", offsetof(SYSTEM_INI, ShowFNAErase), 0, true},
    {"OPTION", "ShowIdleGC", offsetof(SYSTEM_INI, ShowIdleGC), 0, true},
    {"OPTION", "ShowFixModeEraseCntTH", offsetof(SYSTEM_INI, ShowFixModeEraseCntTH), 0, true},
    {"OPTION", "ShowSeqReadTH", offsetof(SYSTEM_INI, ShowSeqReadTH), 0, true},
    {"OPTION", "ShowPs4MaxPower", offsetof(SYSTEM_INI, ShowPs4MaxPower), 0, true},
    {"OPTION", "ShowBypassExtPwrDn", offsetof(SYSTEM_INI, ShowBypassExtPwrDn), 0, true},
    {"OPTION", "ShowEfuseSecurity", offsetof(SYSTEM_INI, ShowEfuseSecurity), 0, true},
    {"OPTION", "FixPortEnable", offsetof(SYSTEM_INI, FixPortEnable), 0, true},
    {"OPTION", "FormatEnable", offsetof(SYSTEM_INI, FormatEnable), 0, true},
    {"OPTION", "ManualMagTable", offsetof(SYSTEM_INI, ManualMagTable), 0, true},
    {"OPTION", "ShowCheckTProg", offsetof(SYSTEM_INI, ShowCheckTProg), 0, true},
    {"OPTION", "EnablePPID", offsetof(SYSTEM_INI, EnablePPID), 0, true},
    {"OPTION", "ShowGUID", offsetof(SYSTEM_INI, ShowGUID), 0, true},
    {"OPTION", "ShowCacheProgram", offsetof(SYSTEM_INI, ShowCacheProgram), 0, true},
    {"FUNCTION", "SetFullPowerClock", offsetof(SYSTEM_INI, SetFullPowerClock), 0, true},
    {"OPTION", "ShowThermalThrottlingSet", offsetof(SYSTEM_INI, ShowThermalThrottlingSet), 0, true},
    {"OPTION", "SizeOfPPID", offsetof(SYSTEM_INI, SizeOfPPID), 32, false},
    {"OPTION", "StatusBinSize", offsetof(SYSTEM_INI, StatusBinSize), -1, false},
    {"OPTION", "EnProductionMode", offsetof(SYSTEM_INI, EnProductionMode), 0, true},
    {"OPTION", "ForceShowPowerOnOff", offsetof(SYSTEM_INI, ForceShowPowerOnOff), 0, true},
    {"OPTION", "ShowSmartTemperature", offsetof(SYSTEM_INI, ShowSmartTemperature), 0, true},
    {"OPTION", "ShowSmartTemperatureOffset", offsetof(SYSTEM_INI, ShowSmartTemperatureOffset), 0, true},
    {"OPTION", "NoRandomAuthentication", offsetof(SYSTEM_INI, NoRandomAuthentication), 0, true},
    {"OPTION", "ShowChangeDeviceDialog", offsetof(SYSTEM_INI, ShowChangeDeviceDialog), 0, true},
    {"OPTION", "ShowOneButtonShowRDTResult", offsetof(SYSTEM_INI, ShowOneButtonShowRDTResult), 0, true},
    {"OPTION", "VornixMPMode", offsetof(SYSTEM_INI, VornixMPMode), 0, true},
    {"OPTION", "ShowWDBIST", offsetof(SYSTEM_INI, ShowWDBIST), 0, true},
    {"OPTION", "ShowFFU", offsetof(SYSTEM_INI, ShowFFU), 0, true},
    {"OPTION", "ShowSecurity", offsetof(SYSTEM_INI, ShowSecurity), 0, true},
    {"OPTION", "ShowSupportPSID", offsetof(SYSTEM_INI, ShowSupportPSID), 0, true},
    {"OPTION", "EnableLoadPSID", offsetof(SYSTEM_INI, EnableLoadPSID), 0, true},
    {"OPTION", "HylMPMode", offsetof(SYSTEM_INI, HylMPMode), 0, true},
    {"OPTION", "ShowTProg", offsetof(SYSTEM_INI, ShowTProg), 0, true},
    {"OPTION", "ShowTBers", offsetof(SYSTEM_INI, ShowTBers), 0, true},
    {"OPTION", "BarcodeSNRightJustify", offsetof(SYSTEM_INI, BarcodeSNRightJustify), 0, true},
    {"OPTION", "SaveSNIni", offsetof(SYSTEM_INI, SaveSNIni), 0, true},
    {"OPTION", "ShowRDTDisableThermalThrottle", offsetof(SYSTEM_INI, ShowRDTDisableThermalThrottle), 0, true},
    {"OPTION", "ShowRDTEraseDisturbance", offsetof(SYSTEM_INI, ShowRDTEraseDisturbance), 0, true},
    {"OPTION", "FlashChipODTOff", offsetof(SYSTEM_INI, FlashChipODTOff), 0, true},
    {"OPTION", "ShowRdtTestMode", offsetof(SYSTEM_INI, ShowRdtTestMode), 0, true},
    {"OPTION", "ShowRdtTestModeB4", offsetof(SYSTEM_INI, ShowRdtTestModeB4), 0, true},
    {"OPTION", "ShowRdtRetryEnable", offsetof(SYSTEM_INI, ShowRdtRetryEnable), 0, true},
    {"OPTION", "ShowRdtNandDelayMin", offsetof(SYSTEM_INI, ShowRdtNandDelayMin), 0, true},
    {"OPTION", "ShowProgTimeOutRatio", offsetof(SYSTEM_INI, ShowProgTimeOutRatio), 0, true},
    {"OPTION", "ShowBserTimeOutRatio", offsetof(SYSTEM_INI, ShowBserTimeOutRatio), 0, true},
};
// Kept apart from kInt32Keys because these fields are one byte wide; a 4-byte copy would spill
// into the next three bytes of the packed record.
const ByteKey kByteKeys[] = {
    {"OPTION", "MpNoResetCPU", offsetof(SYSTEM_INI, MpNoResetCPU), 0},
    {"OPTION", "ShowDumpSysBlock", offsetof(SYSTEM_INI, ShowDumpSysBlock), 0},
    {"OPTION", "ShowEraseWholeCard", offsetof(SYSTEM_INI, ShowEraseWholeCard), 0},
    {"OPTION", "NotPaddingSpace", offsetof(SYSTEM_INI, NotPaddingSpace), 0},
    {"OPTION", "ShowOrvoComponentId", offsetof(SYSTEM_INI, ShowOrvoComponentId), 0},
    {"FUNCTION", "ReadRDTByMP", offsetof(SYSTEM_INI, ReadRDTByMP), 0},
    {"OPTION", "ShowAutoSaveRDTResult", offsetof(SYSTEM_INI, ShowAutoSaveRDTResult), 0},
    {"FUNCTION", "EnableFerrantTcpIp", offsetof(SYSTEM_INI, EnableFerrantTcpIp), 0},
};

// Numbers whose use holds only a range (timer intervals, list indexes, lengths, buffer
// sizes): a value outside it is taken as the key's default, with a line in the debug log.
struct RangedKey {
  // The row carries no default of its own: DefaultOf looks it up by key name, so a key listed here
  // must also stand in kInt32Keys.
  const char* section;
  const char* key;
  size_t offset;
  // Both limits are inclusive.
  int32_t lo, hi;
};
// The lower limit of -1 for StatusBinSize admits that key's own default. An upper limit of
// INT32_MAX means that just negative numbers are turned away.
const RangedKey kRangedKeys[] = {
    {"RS232", "RS232Parity", offsetof(SYSTEM_INI, RS232Parity), 0, 2},
    {"OPTION", "PowerOnTimeOut", offsetof(SYSTEM_INI, PowerOnTimeOut), 0, kMaxTimeOutSeconds},
    {"OPTION", "ForceCutOffTimeOut", offsetof(SYSTEM_INI, ForceCutOffTimeOut), 0, kMaxTimeOutSeconds},
    {"OPTION", "BridgePowerOnDelay", offsetof(SYSTEM_INI, BridgePowerOnDelay), 0, kMaxTimeOutSeconds},
    {"OPTION", "FormatPowerOnDelay", offsetof(SYSTEM_INI, FormatPowerOnDelay), 0, INT32_MAX},
    {"OPTION", "SizeOfPPID", offsetof(SYSTEM_INI, SizeOfPPID), 0, INT32_MAX},  // above 32 is cut to 32 below
    {"OPTION", "StatusBinSize", offsetof(SYSTEM_INI, StatusBinSize), -1, kMaxStatusBinSizeMb},
};

// Returns the value when it lies within lo and hi, else the default. RS232Parity=7 with limits 0
// to 2 gives the default 2 and a debug line; the file itself is left as it was.
int32_t InRange(const char* section, const char* key, int32_t value, int32_t lo, int32_t hi, int32_t def) {
  if (value >= lo && value <= hi) return value;
  plat::DebugOut("System.ini: [" + std::string(section) + "] " + key + "=" + std::to_string(value) +
                 " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + "); default " +
                 std::to_string(def) + " used");
  return def;
}

// Matches by key name without the section, so two rows sharing a key in different sections would
// both get the first one's default. An unlisted key gives 0.
int32_t DefaultOf(const char* key) {
  for (const Int32Key& k : kInt32Keys)
    if (std::strcmp(k.key, key) == 0) return k.def;
  return 0;
}

// The order is the priority: ChooseFirmwareFolder stops at the first of these that exists beside
// the program.
const char* const kVendorFolders[] = {
    "Firmware\\WD\\BiCS3\\", "Firmware\\WD\\BiCS4\\", "Firmware\\TSB\\BiCS4\\", "Firmware\\TSB\\BiCS3\\",
    "Firmware\\SamsungV4\\", "Firmware\\SamsungV5\\", "Firmware\\SamsungV3\\",
};
// Tried after kVendorFolders, again in order. The last entry doubles as the fallback when no
// folder exists, so appending a name changes that fallback.
const char* const kChannelFolders[] = {
    "Firmware\\B17\\", "Firmware\\B16\\", "Firmware\\B27A\\", "Firmware\\B27B\\", "Firmware\\N18\\", "Firmware\\N28\\",
};

// Any nonzero number counts as on, so 5 and -1 both become 1; code elsewhere can compare a flag
// with 1.
int32_t Flag(const plat::IniFile& ini, const char* section, const char* key, int def) {
  return ini.ReadInteger(section, key, def) != 0 ? 1 : 0;
}

bool FolderExists(const std::string& stationPath) { return plat::IsDirectory(plat::ResolvePath(stationPath)); }

// Sizes are kept as signed 32-bit numbers, so a file of 2 GB or more is reported as 0x7FFFFFFF
// instead of turning negative.
int32_t ImageSize(const std::string& stationPath) {
  const uint64_t n = FileSizeOf(stationPath);
  return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(n);
}

// Step 4: customer variant and firmware folder.
void ChooseFirmwareFolder(const plat::IniFile& ini, const std::string& exe) {
  // Three stages, each ending the search when it decides: the customer keys, the vendor folders on
  // disk, then the channel folders. Fields of stages not reached keep the zero that ReadSystemIni
  // gave them.
  SYSTEM_INI& s = SystemIni;
  // Brisco outranks the other customer keys. It forces Quellon on and Quellon2 off whatever the
  // file says, and its folder is taken without checking that it exists.
  s.Brisco = Flag(ini, "OPTION", "Brisco", 0);
  if (s.Brisco) {
    s.Quellon = 1;
    s.Quellon2 = 0;
    FirmwareFolder = exe + "Firmware\\TSB\\BiCS4\\";
    return;
  }
  s.Quellon2 = Flag(ini, "OPTION", "Quellon2", 0);
  // Quellon2 implies Quellon, so with Quellon2=1 the Quellon key is not consulted. Both variants
  // share the same folder.
  s.Quellon = s.Quellon2 ? 1 : Flag(ini, "OPTION", "Quellon", 0);
  if (s.Quellon) {
    FirmwareFolder = exe + "Firmware\\WD\\BiCS3\\";
    return;
  }
  // No customer key is set, so what lies on the disk decides. VariantFolderFound is set just on
  // this path, not for a folder chosen by a customer key.
  for (const char* f : kVendorFolders) {
    if (FolderExists(exe + f)) {
      FirmwareFolder = exe + f;
      s.VariantFolderFound = 1;
      return;
    }
  }
  s.ChannelFW2 = Flag(ini, "OPTION", "ChannelFW2", 0);
  // This must come before the folder loop. The key ChannelFW2=1 marks second-generation firmware,
  // while the loop also sets ChannelFW2 on finding a folder, and that alone must not set
  // SecondGenFirmware.
  if (s.ChannelFW2) s.SecondGenFirmware = 1;
  for (const char* f : kChannelFolders) {
    FirmwareFolder = exe + f;  // the last name tried stays when none exists
    if (FolderExists(FirmwareFolder)) {
      s.ChannelFW2 = 1;
      return;
    }
  }
}

// Step 5: the core images of the chosen folder.
void MeasureCoreImages() {
  // Needs FirmwareFolder and any SecondGenFirmware setting from ChooseFirmwareFolder, and may
  // itself turn SecondGenFirmware on, so it has to finish before defaults that depend on that
  // field are read.
  SYSTEM_INI& s = SystemIni;
  FwImageSizes[kFwRdtCore0] = ImageSize(FirmwareFolder + "ISP4817LV_RDT_core0.bin");
  FwImageSizes[kFwRdtCore1] = ImageSize(FirmwareFolder + "ISP4817LV_RDT_core1.bin");
  FwImageSizes[kFwCore1] = ImageSize(FirmwareFolder + "ISP4817LV_core1.bin");
  // The limit is 131,072 bytes; an image of exactly that size does not count as large. The B17
  // test below relies on this result.
  if (FwImageSizes[kFwCore1] > 0x20000) s.LargeCore1Image = 1;
  // Falls back from the plain name to the _A1 and then the _A2 file. An empty file counts as
  // absent, so it too leads on to the next name.
  int32_t core0 = ImageSize(FirmwareFolder + "ISP4817LV_core0.bin");
  if (core0 == 0) core0 = ImageSize(FirmwareFolder + "ISP4817LV_core0_A1.bin");
  if (core0 == 0) core0 = ImageSize(FirmwareFolder + "ISP4817LV_core0_A2.bin");
  FwImageSizes[kFwCore0] = core0;
  // For a B17 folder the generation is judged by size: a core 0 image above 655,360 bytes means
  // second generation. When the ChannelFW2 key has already set it, this block is skipped and
  // B17LargeCore1 stays 0.
  if (!s.SecondGenFirmware && FirmwareFolder.find("B17") != std::string::npos && core0 > 0xA0000) {
    s.SecondGenFirmware = 1;
    if (s.LargeCore1Image) s.B17LargeCore1 = 1;
  }
  // The box appears when both normal core images are missing or empty. One missing image, or
  // missing RDT images, passes without a message.
  if (FwImageSizes[kFwCore0] == 0 && FwImageSizes[kFwCore1] == 0) {
    std::string text = "ApplicationFwPath = " + FirmwareFolder + "\n\r";
    text += "FwCore0 fileLen = 0\n\r";
    text += "FwCore1 fileLen = 0\n\r";
    ShowErrorBox(text.c_str());
  }
}

// The field's own assignment operator takes the text, so it decides how much of an overlong value
// is kept.
template <class Field>
void ReadText(const plat::IniFile& ini, const char* section, const char* key, const char* def, Field& field) {
  field = ini.ReadString(section, key, def);
}

// Called after ReadSystemIni has cleared the record, so without FlashSet.ini the driving and ODT
// fields stay 0 and FlashSetIniFound tells that apart from zeros given in the file.
void ReadFlashSetIni() {
  SYSTEM_INI& s = SystemIni;
  const std::string path = FlashSetIniPath();
  if (!plat::IsRegularFile(path)) {
    s.FlashSetIniFound = 0;
    return;
  }
  plat::IniFile ini(path);
  const char* sec = "FlashDrivingSet";
  s.FlashODT = ini.ReadInteger(sec, "FlashODT", 0);
  s.FlashDriving = ini.ReadInteger(sec, "FlashDriving", 0);
  // Four channels, with the channel number as the key's suffix: channel 2 reads
  // ControlIODrivingCH2 and its companions into element 2.
  for (int c = 0; c < 4; ++c) {
    const std::string ch = std::to_string(c);
    const std::string io = ini.ReadString(sec, "ControlIODrivingCH" + ch, "0");
    const std::string data = ini.ReadString(sec, "DataDrivingCH" + ch, "0");
    // The two driving strengths are hexadecimal text, so "10" gives 16, whereas the ODT and
    // Schmitt values beside them go through ReadInteger.
    s.ControlIODrivingCH[c] = static_cast<int32_t>(ParseHexText(io.c_str(), static_cast<int>(io.size())));
    s.DataDrivingCH[c] = static_cast<int32_t>(ParseHexText(data.c_str(), static_cast<int>(data.size())));
    s.ControllerODTCH[c] = ini.ReadInteger(sec, "ControllerODTCH" + ch, 0);
    s.SchmittWindowCH[c] = ini.ReadInteger(sec, "SchmittWindowCH" + ch, 0);
  }
  s.FlashSetIniFound = 1;
}

}  // namespace

// Built anew on each call from the program folder, so reading and writing System.ini meet at the
// same path.
std::string SystemIniPath() { return plat::ResolvePath(ExeFolder() + "System.ini"); }
std::string FlashSetIniPath() { return plat::ResolvePath(ExeFolder() + "FlashSet.ini"); }

// Writes one key and reports three outcomes, so that a caller can tell a file left alone from a
// failed write. It does not touch the SystemIni record; a caller that wants both in step sets the
// field itself.
SystemIniWrite WriteSystemIniKey(const std::string& section, const std::string& key, const std::string& value,
                                 bool createFile) {
  const std::string path = SystemIniPath();
  // Without createFile a missing file is no error: NoFile comes back with no message and nothing
  // is created.
  if (!createFile && !plat::IsRegularFile(path)) return SystemIniWrite::NoFile;
  plat::IniFile ini(path);
  if (ini.WriteString(section, key, value)) return SystemIniWrite::Written;
  char text[700];
  // The failure is reported to the user here, so callers that also show a message would report it
  // twice. A path too long for the buffer is cut.
  std::snprintf(text, sizeof text, "Unable to write to %s", path.c_str());
  ShowErrorBox(text);
  return SystemIniWrite::Failed;
}

// Formats the number as decimal text and hands over to the text version, leaving createFile at its
// declared default.
SystemIniWrite WriteSystemIniKey(const std::string& section, const std::string& key, int value) {
  return WriteSystemIniKey(section, key, std::to_string(value));
}

SystemIniWrite SetSaveLogFile(bool checked) {
  // The record changes before the write, so the new choice holds for this run even when the result
  // is NoFile or Failed.
  SystemIni.SaveLogFile = checked ? 1 : 0;
  return WriteSystemIniKey("OPTION", "SaveLogFile", SystemIni.SaveLogFile);
}

// Stores the choice in the file alone; no field of SystemIni changes with it.
SystemIniWrite WriteDoNotPowerOff(bool checked) { return WriteSystemIniKey("FUNCTION", "DoNotPowerOff", checked ? 1 : 0); }

// The index is written unchecked. An index outside kPeltStationNames would be replaced at the next
// ReadSystemIni with the station log enabled.
SystemIniWrite WritePeltStation(int index, bool createFile) {
  return WriteSystemIniKey("INITIAL", "PeltStation", std::to_string(index), createFile);
}

bool EditLockPasswordMatches(const std::string& typed) {
  // ENABLENEWPSD selects which of the two stored passwords applies; the other one is then not
  // accepted.
  const auto& expected = SystemIni.ENABLENEWPSD ? SystemIni.NEWPASSWORDSTR : SystemIni.EditLockPassword;
  const size_t n = expected.size();
  // An empty stored password matches nothing, not even empty input, so an absent key keeps the
  // lock shut. Equal lengths also keep the loop below inside both texts.
  if (n == 0 || typed.size() != n) return false;
  unsigned diff = 0;
  // Differences are gathered by OR over the full length, so one differing bit at any position
  // leaves diff nonzero, and the loop does not stop at the first mismatch.
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(typed[i]) ^ static_cast<unsigned char>(expected.buf[i]);
  return diff == 0;
}

void ReadSystemIni(SystemIniUiSwitches* uiOut) {
  SystemIniUiSwitches ui;
  // Rereading starts from zero, so nothing of an earlier read survives, including fields filled
  // elsewhere such as ENSNINDICATOR, which ReadSettingSet has to load again.
  std::memset(&SystemIni, 0, sizeof SystemIni);
  FirmwareFolder.clear();
  for (int32_t& n : FwImageSizes) n = 0;
  SYSTEM_INI& s = SystemIni;
  const std::string exe = ExeFolder();
  const std::string path = SystemIniPath();

  // Without System.ini this whole block is skipped and fields stay 0 instead of taking their table
  // defaults: EnableDebugLog is then 0, not 1, and FormatPowerOnDelay is 0, not 8000.
  // FirmwareFolder stays empty.
  if (plat::IsRegularFile(path)) {
    ui.systemIniFound = true;
    plat::IniFile ini(path);

    // Station group.
    s.EnabledPeltLog = static_cast<uint8_t>(Flag(ini, "FUNCTION", "EnabledPeltLog", 0));
    ui.showPeltStation = s.EnabledPeltLog == 1;
    if (ui.showPeltStation) {
      // The default -1 makes a missing key fail the range test like a bad number. Both become 2,
      // "AssemblyVevIz", which is written back so that the file shows the station in use.
      int pelt = ini.ReadInteger("INITIAL", "PeltStation", -1);
      if (pelt < 0 || pelt >= kPeltStationCount) {
        pelt = 2;
        WritePeltStation(pelt);
      }
      ui.peltStationIndex = pelt;
    }

    // The folder comes first because the sizes are measured in it, and both come before the keys
    // whose defaults depend on SecondGenFirmware and ChannelFW2.
    ChooseFirmwareFolder(ini, exe);
    MeasureCoreImages();

    // Numbers are stored as read, while flags are reduced to 0 or 1 first. No range is applied
    // yet.
    for (const Int32Key& k : kInt32Keys) {
      int32_t v = ini.ReadInteger(k.section, k.key, k.def);
      if (k.flag) v = v != 0 ? 1 : 0;
      // Copied bytewise because a field in the packed record may lie at an address that is not
      // aligned for int32_t.
      std::memcpy(reinterpret_cast<char*>(&s) + k.offset, &v, sizeof v);
    }
    for (const ByteKey& k : kByteKeys)
      reinterpret_cast<uint8_t*>(&s)[k.offset] = static_cast<uint8_t>(Flag(ini, k.section, k.key, k.def));

    // A second pass over fields the first table loop has filled; run earlier, it would check zeros
    // and its corrections would be overwritten.
    for (const RangedKey& k : kRangedKeys) {
      int32_t v;
      std::memcpy(&v, reinterpret_cast<const char*>(&s) + k.offset, sizeof v);
      v = InRange(k.section, k.key, v, k.lo, k.hi, DefaultOf(k.key));
      std::memcpy(reinterpret_cast<char*>(&s) + k.offset, &v, sizeof v);
    }

    // SecondGenFirmware is final from here on: the ChannelFW2 key or the size of the core 0 image
    // may have set it. Below it serves as a default of 0 or 1.
    const int secondGen = s.SecondGenFirmware;
    const int32_t rdtResultDefault = secondGen ? 3424 : 320;
    // The same default serves a missing key and an out-of-range one: 3424 for second-generation
    // firmware, 320 otherwise.
    s.RDTResultSize = InRange("OPTION", "RDTResultSize", ini.ReadInteger("OPTION", "RDTResultSize", rdtResultDefault),
                              0, kMaxRdtResultSizeKb, rdtResultDefault);
    s.ShowDisableHMB = Flag(ini, "OPTION", "ShowDisableHMB", secondGen);
    // Shown by default for second-generation firmware without ChannelFW2. The key, when present,
    // overrides this either way.
    s.ShowMultiNameSpace = Flag(ini, "OPTION", "ShowMultiNameSpace", secondGen && !s.ChannelFW2 ? 1 : 0);
    s.ShowEnableWriteProtect = Flag(ini, "OPTION", "ShowEnableWriteProtect", secondGen);
    s.ShowEnableBdgScan = Flag(ini, "OPTION", "ShowEnableBdgScan", secondGen);
    // Here the generation is a condition, not a default: without second-generation firmware the
    // result is 0 even if the file says 1.
    s.ShowSlcNsPercentage = secondGen ? Flag(ini, "OPTION", "ShowSlcNsPercentage", 0) : 0;
    // Both sorting options hang on ShowCheckTProg, which the table loop above has already read;
    // with it off, their keys have no effect.
    s.ShowSlcTProgSorting = s.ShowCheckTProg ? Flag(ini, "OPTION", "ShowSlcTProgSorting", 0) : 0;
    s.ShowTlcTProgSorting = s.ShowCheckTProg ? Flag(ini, "OPTION", "ShowTlcTProgSorting", 0) : 0;

    ReadText(ini, "INITIAL", "IniName", "", s.IniName);
    ReadText(ini, "INITIAL", "LoadConfigName", "", s.LoadConfigName);
    // This field is a plain character array, so the read is limited to one less than its size, and
    // the zero left by the memset ends the text.
    const std::string from = ini.ReadString("INITIAL", "ConfigFromPath", "", sizeof s.ConfigFromPath - 1);
    std::memcpy(s.ConfigFromPath, from.data(), from.size());
    ReadText(ini, "OPTION", "SubNqnDomainName", kDefaultSubNqnDomain, s.SubNqnDomainName);
    ReadText(ini, "FUNCTION", "NEWPASSWORDSTR", "", s.NEWPASSWORDSTR);
    ReadText(ini, "FUNCTION", "EditLockPassword", "", s.EditLockPassword);
    ReadText(ini, "OPTION", "VendorID", "", s.VendorID);

    // Forced values and limits.
    if (s.EditLightSwitch) {
      // Light-switch editing turns both CID options off, overriding their default of 1. The
      // caption switch below applies when editing is off and ShowModifyISPCID=0.
      s.ShowModifyISPCID = 0;
      s.ShowMostUsedCID = 0;
    } else if (!s.ShowModifyISPCID) {
      ui.cidGroupLightSwitchCaption = true;
    }
    // Dumping system blocks needs its option to be shown, so DoDumpSysBlock=1 without
    // ShowDumpSysBlock is dropped.
    if (!s.ShowDumpSysBlock) s.DoDumpSysBlock = 0;
    // The table default is 0, so a missing key ends up at 8000 as well; a larger value such as
    // 9000 stays. The raised value is not written back.
    if (s.FormatPowerOnDelay < 8000) s.FormatPowerOnDelay = 8000;
    // Unlike the delay above, the cut length is also saved: SizeOfPPID=40 becomes 32 in the record
    // and in the file. Negative lengths were already replaced by the default 32 in the range pass.
    if (s.SizeOfPPID > 32) {
      s.SizeOfPPID = 32;
      WriteSystemIniKey("OPTION", "SizeOfPPID", 32);
    }
    // Upper-casing in place makes the comparisons below ignore case. The cast to unsigned char is
    // needed because toupper is undefined for negative values other than EOF.
    if (!s.VendorID.empty()) {
      for (size_t i = 0; i < s.VendorID.size(); ++i)
        s.VendorID.buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s.VendorID.buf[i])));
      // Either of the two known IDs selects its radio button and forces AutoBarCode on, overriding
      // the key read earlier. Another ID is kept in upper case with no further effect here.
      if (s.VendorID == "TAMSEL") {
        ui.vendorIdRadio = 1;
        s.AutoBarCode = 1;
      } else if (s.VendorID == "KARDEL") {
        ui.vendorIdRadio = 2;
        s.AutoBarCode = 1;
      }
    }

    // This key goes straight to the window switches and has no copy in the record.
    ui.show8PortRdtTab = Flag(ini, "FUNCTION", "ENABL8PortRDT", 0) != 0;
    ui.showThermalThrottlingButton = s.ShowThermalThrottlingSet != 0;
    ui.showPowerStateClockButton = s.SetFullPowerClock != 0;
  }

  // Outside the System.ini block, so the flash settings are read even when System.ini is missing.
  ReadFlashSetIni();

  // The edition check has the last word: it replaces the UseBetaDataBase value read from the file.
  // A result of 1 gives 0, and any other result gives 1 and shows the beta label.
  s.UseBetaDataBase = CheckFlashDbEdition() == 1 ? 0 : 1;
  ui.showBetaLabel = s.UseBetaDataBase == 1;
  // The switches are collected in a local and handed over at the end, so the caller's structure is
  // replaced as a whole; a null pointer means they are not wanted.
  if (uiOut) *uiOut = ui;
}
