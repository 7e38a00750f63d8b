#pragma once
// A scratch program folder for the settings tests, and the System.ini keys of the
// settings record listed from the station's documentation of System.ini.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace settingstest {

class StationFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetProgramFolder(dir.str());
    plat::SetMachineRoot(dir.str() + "machine/");
    plat::SetDebugLogPath("");
    ClearRecentMessages();
    plat::ClearRecentDebugLines();
  }
  void TearDown() override { ClearRecentMessages(); }

  std::string Write(const std::string& rel, const std::string& bytes) const { return dir.Write(rel, bytes).string(); }
  std::string Read(const std::string& rel) const { return dir.Read(rel); }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(dir.path() / rel); }

  // Texts of the message boxes asked for since SetUp.
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& m : RecentMessages()) out.push_back(m.text);
    return out;
  }

  fktest::ScratchDir dir{"settings"};
};

enum KeyKind { kFlag, kFlag8, kInt, kText, kPath };
struct SystemIniKey {
  const char* section;
  const char* key;
  KeyKind kind;
  size_t i32;  // offset of an int32 field (the record is packed), or kNoOffset
  size_t u8;   // offset of a one-byte field, or kNoOffset
};
inline constexpr size_t kNoOffset = ~size_t{0};

inline int32_t Int32At(const SYSTEM_INI& s, size_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&s) + offset, sizeof v);
  return v;
}
inline uint8_t ByteAt(const SYSTEM_INI& s, size_t offset) { return reinterpret_cast<const uint8_t*>(&s)[offset]; }

inline const std::vector<SystemIniKey>& SystemIniKeys() {
  static const std::vector<SystemIniKey> keys = {
    {"OPTION", "Quellon", kFlag, offsetof(SYSTEM_INI, Quellon), kNoOffset},
    {"OPTION", "Quellon2", kFlag, offsetof(SYSTEM_INI, Quellon2), kNoOffset},
    {"OPTION", "Brisco", kFlag, offsetof(SYSTEM_INI, Brisco), kNoOffset},
    {"OPTION", "ChannelFW2", kFlag, offsetof(SYSTEM_INI, ChannelFW2), kNoOffset},
    {"FUNCTION", "EnableFWPretest", kFlag, offsetof(SYSTEM_INI, EnableFWPretest), kNoOffset},
    {"OPTION", "UseEui64Ver1", kFlag, offsetof(SYSTEM_INI, UseEui64Ver1), kNoOffset},
    {"OPTION", "Eui64ByNvme", kFlag, offsetof(SYSTEM_INI, Eui64ByNvme), kNoOffset},
    {"OPTION", "ManualExtID", kFlag, offsetof(SYSTEM_INI, ManualExtID), kNoOffset},
    {"OPTION", "MpNoResetCPU", kFlag8, kNoOffset, offsetof(SYSTEM_INI, MpNoResetCPU)},
    {"OPTION", "ShowDumpSysBlock", kFlag8, kNoOffset, offsetof(SYSTEM_INI, ShowDumpSysBlock)},
    {"OPTION", "ShowEraseWholeCard", kFlag8, kNoOffset, offsetof(SYSTEM_INI, ShowEraseWholeCard)},
    {"OPTION", "NotPaddingSpace", kFlag8, kNoOffset, offsetof(SYSTEM_INI, NotPaddingSpace)},
    {"OPTION", "ShowOrvoComponentId", kFlag8, kNoOffset, offsetof(SYSTEM_INI, ShowOrvoComponentId)},
    {"FUNCTION", "ReadRDTByMP", kFlag8, kNoOffset, offsetof(SYSTEM_INI, ReadRDTByMP)},
    {"OPTION", "ShowAutoSaveRDTResult", kFlag8, kNoOffset, offsetof(SYSTEM_INI, ShowAutoSaveRDTResult)},
    {"FUNCTION", "EnabledPeltLog", kFlag8, kNoOffset, offsetof(SYSTEM_INI, EnabledPeltLog)},
    {"FUNCTION", "EnableFerrantTcpIp", kFlag8, kNoOffset, offsetof(SYSTEM_INI, EnableFerrantTcpIp)},
    {"INITIAL", "IniName", kText, kNoOffset, kNoOffset},
    {"INITIAL", "LoadConfigName", kText, kNoOffset, kNoOffset},
    {"INITIAL", "IsLoadConfigFrom", kFlag, offsetof(SYSTEM_INI, IsLoadConfigFrom), kNoOffset},
    {"INITIAL", "ConfigFromPath", kPath, kNoOffset, kNoOffset},
    {"OPTION", "SubNqnDomainName", kText, kNoOffset, kNoOffset},
    {"RS232", "ComportIndex", kInt, offsetof(SYSTEM_INI, ComportIndex), kNoOffset},
    {"RS232", "RS232Parity", kInt, offsetof(SYSTEM_INI, RS232Parity), kNoOffset},
    {"RS232", "EnableUART", kFlag, offsetof(SYSTEM_INI, EnableUART), kNoOffset},
    {"TCP/IP", "IPHigh", kInt, offsetof(SYSTEM_INI, IPHigh), kNoOffset},
    {"TCP/IP", "IPMid1", kInt, offsetof(SYSTEM_INI, IPMid1), kNoOffset},
    {"TCP/IP", "IPMid2", kInt, offsetof(SYSTEM_INI, IPMid2), kNoOffset},
    {"TCP/IP", "IPLow", kInt, offsetof(SYSTEM_INI, IPLow), kNoOffset},
    {"TCP/IP", "Port", kInt, offsetof(SYSTEM_INI, Port), kNoOffset},
    {"FUNCTION", "ENABLENEWPSD", kFlag, offsetof(SYSTEM_INI, ENABLENEWPSD), kNoOffset},
    {"FUNCTION", "NEWPASSWORDSTR", kText, kNoOffset, kNoOffset},
    {"FUNCTION", "ShowTesterDebug", kFlag, offsetof(SYSTEM_INI, ShowTesterDebug), kNoOffset},
    {"FUNCTION", "ShowOneSlotTesterDebug", kFlag, offsetof(SYSTEM_INI, ShowOneSlotTesterDebug), kNoOffset},
    {"FUNCTION", "SetPMIC", kFlag, offsetof(SYSTEM_INI, SetPMIC), kNoOffset},
    {"FUNCTION", "ENABLEBARCODE", kFlag, offsetof(SYSTEM_INI, ENABLEBARCODE), kNoOffset},
    {"FUNCTION", "SaveSHA256", kFlag, offsetof(SYSTEM_INI, SaveSHA256), kNoOffset},
    {"FUNCTION", "ENABLECLEARSMARTFEATURE", kFlag, offsetof(SYSTEM_INI, ENABLECLEARSMARTFEATURE), kNoOffset},
    {"FUNCTION", "UseInboxDriver", kFlag, offsetof(SYSTEM_INI, UseInboxDriver), kNoOffset},
    {"FUNCTION", "EnableDebugLog", kFlag, offsetof(SYSTEM_INI, EnableDebugLog), kNoOffset},
    {"FUNCTION", "ENABLENETCONNECT", kFlag, offsetof(SYSTEM_INI, ENABLENETCONNECT), kNoOffset},
    {"FUNCTION", "AUTOCONNECTNET", kFlag, offsetof(SYSTEM_INI, AUTOCONNECTNET), kNoOffset},
    {"FUNCTION", "DoEraseSysBlock", kFlag, offsetof(SYSTEM_INI, DoEraseSysBlock), kNoOffset},
    {"FUNCTION", "DoDumpSysBlock", kFlag, offsetof(SYSTEM_INI, DoDumpSysBlock), kNoOffset},
    {"FUNCTION", "OnlyCheckB1xSameGrade", kFlag, offsetof(SYSTEM_INI, OnlyCheckB1xSameGrade), kNoOffset},
    {"FUNCTION", "UseBetaDataBase", kFlag, offsetof(SYSTEM_INI, UseBetaDataBase), kNoOffset},
    {"FUNCTION", "BetaPackage", kFlag, offsetof(SYSTEM_INI, BetaPackage), kNoOffset},
    {"FUNCTION", "EnableRestoreInfo", kFlag, offsetof(SYSTEM_INI, EnableRestoreInfo), kNoOffset},
    {"FUNCTION", "CheckMPInfoAndInfoBlockData", kFlag, offsetof(SYSTEM_INI, CheckMPInfoAndInfoBlockData), kNoOffset},
    {"FUNCTION", "DownloadMPISP", kFlag, offsetof(SYSTEM_INI, DownloadMPISP), kNoOffset},
    {"OPTION", "EnRDTCHCETH", kFlag, offsetof(SYSTEM_INI, EnRDTCHCETH), kNoOffset},
    {"OPTION", "RdtChCeThInMPInfo", kFlag, offsetof(SYSTEM_INI, RdtChCeThInMPInfo), kNoOffset},
    {"OPTION", "EnableReadFlashUidInRDT", kFlag, offsetof(SYSTEM_INI, EnableReadFlashUidInRDT), kNoOffset},
    {"OPTION", "EnableReadTProgInRDT", kFlag, offsetof(SYSTEM_INI, EnableReadTProgInRDT), kNoOffset},
    {"OPTION", "AutoFlash", kFlag, offsetof(SYSTEM_INI, AutoFlash), kNoOffset},
    {"OPTION", "ManualSpareRatio", kFlag, offsetof(SYSTEM_INI, ManualSpareRatio), kNoOffset},
    {"OPTION", "ShowStaticSlcCnt", kFlag, offsetof(SYSTEM_INI, ShowStaticSlcCnt), kNoOffset},
    {"OPTION", "SN16", kFlag, offsetof(SYSTEM_INI, SN16), kNoOffset},
    {"OPTION", "NSPercentageForCFX", kFlag, offsetof(SYSTEM_INI, NSPercentageForCFX), kNoOffset},
    {"OPTION", "SaveLogFile", kFlag, offsetof(SYSTEM_INI, SaveLogFile), kNoOffset},
    {"OPTION", "ShowPeCycle", kFlag, offsetof(SYSTEM_INI, ShowPeCycle), kNoOffset},
    {"OPTION", "ShowWarningTemp", kFlag, offsetof(SYSTEM_INI, ShowWarningTemp), kNoOffset},
    {"OPTION", "ShowCriticalTemp", kFlag, offsetof(SYSTEM_INI, ShowCriticalTemp), kNoOffset},
    {"OPTION", "ShowDoNotPowerOff", kFlag, offsetof(SYSTEM_INI, ShowDoNotPowerOff), kNoOffset},
    {"OPTION", "ShowRDTDebugSetting", kFlag, offsetof(SYSTEM_INI, ShowRDTDebugSetting), kNoOffset},
    {"OPTION", "UseLightSwitchPage", kFlag, offsetof(SYSTEM_INI, UseLightSwitchPage), kNoOffset},
    {"OPTION", "ShowRepeatMP", kFlag, offsetof(SYSTEM_INI, ShowRepeatMP), kNoOffset},
    {"OPTION", "ShowDisableTranAdj", kFlag, offsetof(SYSTEM_INI, ShowDisableTranAdj), kNoOffset},
    {"OPTION", "DoNotEraseBad", kFlag, offsetof(SYSTEM_INI, DoNotEraseBad), kNoOffset},
    {"OPTION", "ShowCHCEMap", kFlag, offsetof(SYSTEM_INI, ShowCHCEMap), kNoOffset},
    {"OPTION", "ShowMostUsedCID", kFlag, offsetof(SYSTEM_INI, ShowMostUsedCID), kNoOffset},
    {"OPTION", "DoNotCheckFlashConfiguration", kFlag, offsetof(SYSTEM_INI, DoNotCheckFlashConfiguration), kNoOffset},
    {"OPTION", "FWAuthentication", kFlag, offsetof(SYSTEM_INI, FWAuthentication), kNoOffset},
    {"OPTION", "EditLightSwitch", kFlag, offsetof(SYSTEM_INI, EditLightSwitch), kNoOffset},
    {"OPTION", "PowerOnTimeOut", kInt, offsetof(SYSTEM_INI, PowerOnTimeOut), kNoOffset},
    {"OPTION", "ReadRDTThenPowerOff", kInt, offsetof(SYSTEM_INI, ReadRDTThenPowerOff), kNoOffset},
    {"OPTION", "ShowTestTester", kFlag, offsetof(SYSTEM_INI, ShowTestTester), kNoOffset},
    {"OPTION", "RDTTurnOnStop", kInt, offsetof(SYSTEM_INI, RDTTurnOnStop), kNoOffset},
    {"OPTION", "DoClearSmart", kFlag, offsetof(SYSTEM_INI, DoClearSmart), kNoOffset},
    {"OPTION", "SaveProductionModeBin", kFlag, offsetof(SYSTEM_INI, SaveProductionModeBin), kNoOffset},
    {"OPTION", "ForceCutOffTimeOut", kInt, offsetof(SYSTEM_INI, ForceCutOffTimeOut), kNoOffset},
    {"OPTION", "EnCheckProgTime", kFlag, offsetof(SYSTEM_INI, EnCheckProgTime), kNoOffset},
    {"OPTION", "AlwaysSimplePowerOn", kFlag, offsetof(SYSTEM_INI, AlwaysSimplePowerOn), kNoOffset},
    {"OPTION", "EnShallowEraseChk", kFlag, offsetof(SYSTEM_INI, EnShallowEraseChk), kNoOffset},
    {"OPTION", "ShowScanBadCount", kFlag, offsetof(SYSTEM_INI, ShowScanBadCount), kNoOffset},
    {"OPTION", "EnModifyNPSS", kFlag, offsetof(SYSTEM_INI, EnModifyNPSS), kNoOffset},
    {"OPTION", "ShowUseInboxDriver", kFlag, offsetof(SYSTEM_INI, ShowUseInboxDriver), kNoOffset},
    {"OPTION", "ShowCheckPCIeLane", kFlag, offsetof(SYSTEM_INI, ShowCheckPCIeLane), kNoOffset},
    {"OPTION", "FixedMPTitle", kFlag, offsetof(SYSTEM_INI, FixedMPTitle), kNoOffset},
    {"OPTION", "ShowDownloadSPI", kFlag, offsetof(SYSTEM_INI, ShowDownloadSPI), kNoOffset},
    {"OPTION", "Show4KChunk", kFlag, offsetof(SYSTEM_INI, Show4KChunk), kNoOffset},
    {"OPTION", "ShowSpareRatio", kFlag, offsetof(SYSTEM_INI, ShowSpareRatio), kNoOffset},
    {"OPTION", "RDTResultSize", kInt, offsetof(SYSTEM_INI, RDTResultSize), kNoOffset},
    {"OPTION", "ShowDisableHMB", kFlag, offsetof(SYSTEM_INI, ShowDisableHMB), kNoOffset},
    {"OPTION", "ShowMultiNameSpace", kFlag, offsetof(SYSTEM_INI, ShowMultiNameSpace), kNoOffset},
    {"OPTION", "ShowModifyISPCID", kFlag, offsetof(SYSTEM_INI, ShowModifyISPCID), kNoOffset},
    {"OPTION", "ShowEraseSystemBlock", kFlag, offsetof(SYSTEM_INI, ShowEraseSystemBlock), kNoOffset},
    {"OPTION", "CheckB1xMix", kFlag, offsetof(SYSTEM_INI, CheckB1xMix), kNoOffset},
    {"OPTION", "ShowOnlyCheckB1xMix", kFlag, offsetof(SYSTEM_INI, ShowOnlyCheckB1xMix), kNoOffset},
    {"OPTION", "AutoBarCode", kFlag, offsetof(SYSTEM_INI, AutoBarCode), kNoOffset},
    {"OPTION", "ShowWholeCardSLC", kFlag, offsetof(SYSTEM_INI, ShowWholeCardSLC), kNoOffset},
    {"OPTION", "ENABLECLEARSMARTTOOL", kFlag, offsetof(SYSTEM_INI, ENABLECLEARSMARTTOOL), kNoOffset},
    {"OPTION", "ShowModifyVDT", kFlag, offsetof(SYSTEM_INI, ShowModifyVDT), kNoOffset},
    {"OPTION", "ShowPreCR", kFlag, offsetof(SYSTEM_INI, ShowPreCR), kNoOffset},
    {"OPTION", "LoadA2", kFlag, offsetof(SYSTEM_INI, LoadA2), kNoOffset},
    {"OPTION", "ShowSLCModeSize", kFlag, offsetof(SYSTEM_INI, ShowSLCModeSize), kNoOffset},
    {"OPTION", "UseLightSwitch4817Bin", kFlag, offsetof(SYSTEM_INI, UseLightSwitch4817Bin), kNoOffset},
    {"OPTION", "ShowDisableODT", kFlag, offsetof(SYSTEM_INI, ShowDisableODT), kNoOffset},
    {"OPTION", "BridgePowerOnDelay", kInt, offsetof(SYSTEM_INI, BridgePowerOnDelay), kNoOffset},
    {"OPTION", "FormatPowerOnDelay", kInt, offsetof(SYSTEM_INI, FormatPowerOnDelay), kNoOffset},
    {"OPTION", "RepeatMPFailStop", kFlag, offsetof(SYSTEM_INI, RepeatMPFailStop), kNoOffset},
    {"OPTION", "ShowRWODTAlwaysOn", kFlag, offsetof(SYSTEM_INI, ShowRWODTAlwaysOn), kNoOffset},
    {"OPTION", "USBRDTResultDoNotPowerOff", kFlag, offsetof(SYSTEM_INI, USBRDTResultDoNotPowerOff), kNoOffset},
    {"OPTION", "BypassB16SpecialID", kFlag, offsetof(SYSTEM_INI, BypassB16SpecialID), kNoOffset},
    {"OPTION", "ShowSupportRPMB", kFlag, offsetof(SYSTEM_INI, ShowSupportRPMB), kNoOffset},
    {"OPTION", "ShowEnableAPSTA", kFlag, offsetof(SYSTEM_INI, ShowEnableAPSTA), kNoOffset},
    {"OPTION", "ShowATAPassThrough", kFlag, offsetof(SYSTEM_INI, ShowATAPassThrough), kNoOffset},
    {"OPTION", "ShowIrstPassthrough", kFlag, offsetof(SYSTEM_INI, ShowIrstPassthrough), kNoOffset},
    {"OPTION", "ShowEnableWriteProtect", kFlag, offsetof(SYSTEM_INI, ShowEnableWriteProtect), kNoOffset},
    {"OPTION", "ShowEnableBdgScan", kFlag, offsetof(SYSTEM_INI, ShowEnableBdgScan), kNoOffset},
    {"OPTION", "ShowBadBlockByPlane", kFlag, offsetof(SYSTEM_INI, ShowBadBlockByPlane), kNoOffset},
    {"OPTION", "ShowFNAFormat", kFlag, offsetof(SYSTEM_INI, ShowFNAFormat), kNoOffset},
    {"OPTION", "ShowFNAErase", kFlag, offsetof(SYSTEM_INI, ShowFNAErase), kNoOffset},
    {"OPTION", "ShowIdleGC", kFlag, offsetof(SYSTEM_INI, ShowIdleGC), kNoOffset},
    {"OPTION", "ShowFixModeEraseCntTH", kFlag, offsetof(SYSTEM_INI, ShowFixModeEraseCntTH), kNoOffset},
    {"OPTION", "ShowSeqReadTH", kFlag, offsetof(SYSTEM_INI, ShowSeqReadTH), kNoOffset},
    {"OPTION", "ShowPs4MaxPower", kFlag, offsetof(SYSTEM_INI, ShowPs4MaxPower), kNoOffset},
    {"OPTION", "ShowBypassExtPwrDn", kFlag, offsetof(SYSTEM_INI, ShowBypassExtPwrDn), kNoOffset},
    {"OPTION", "ShowEfuseSecurity", kFlag, offsetof(SYSTEM_INI, ShowEfuseSecurity), kNoOffset},
    {"OPTION", "FixPortEnable", kFlag, offsetof(SYSTEM_INI, FixPortEnable), kNoOffset},
    {"OPTION", "FormatEnable", kFlag, offsetof(SYSTEM_INI, FormatEnable), kNoOffset},
    {"OPTION", "ManualMagTable", kFlag, offsetof(SYSTEM_INI, ManualMagTable), kNoOffset},
    {"OPTION", "ShowCheckTProg", kFlag, offsetof(SYSTEM_INI, ShowCheckTProg), kNoOffset},
    {"OPTION", "ShowSlcTProgSorting", kFlag, offsetof(SYSTEM_INI, ShowSlcTProgSorting), kNoOffset},
    {"OPTION", "ShowTlcTProgSorting", kFlag, offsetof(SYSTEM_INI, ShowTlcTProgSorting), kNoOffset},
    {"OPTION", "ShowSlcNsPercentage", kFlag, offsetof(SYSTEM_INI, ShowSlcNsPercentage), kNoOffset},
    {"OPTION", "EnablePPID", kFlag, offsetof(SYSTEM_INI, EnablePPID), kNoOffset},
    {"OPTION", "ShowGUID", kFlag, offsetof(SYSTEM_INI, ShowGUID), kNoOffset},
    {"OPTION", "ShowCacheProgram", kFlag, offsetof(SYSTEM_INI, ShowCacheProgram), kNoOffset},
    {"FUNCTION", "SetFullPowerClock", kFlag, offsetof(SYSTEM_INI, SetFullPowerClock), kNoOffset},
    {"OPTION", "ShowThermalThrottlingSet", kFlag, offsetof(SYSTEM_INI, ShowThermalThrottlingSet), kNoOffset},
    {"OPTION", "SizeOfPPID", kInt, offsetof(SYSTEM_INI, SizeOfPPID), kNoOffset},
    {"OPTION", "StatusBinSize", kInt, offsetof(SYSTEM_INI, StatusBinSize), kNoOffset},
    {"OPTION", "EnProductionMode", kFlag, offsetof(SYSTEM_INI, EnProductionMode), kNoOffset},
    {"OPTION", "ForceShowPowerOnOff", kFlag, offsetof(SYSTEM_INI, ForceShowPowerOnOff), kNoOffset},
    {"OPTION", "ShowSmartTemperature", kFlag, offsetof(SYSTEM_INI, ShowSmartTemperature), kNoOffset},
    {"OPTION", "ShowSmartTemperatureOffset", kFlag, offsetof(SYSTEM_INI, ShowSmartTemperatureOffset), kNoOffset},
    {"OPTION", "NoRandomAuthentication", kFlag, offsetof(SYSTEM_INI, NoRandomAuthentication), kNoOffset},
    {"OPTION", "ShowChangeDeviceDialog", kFlag, offsetof(SYSTEM_INI, ShowChangeDeviceDialog), kNoOffset},
    {"OPTION", "ShowOneButtonShowRDTResult", kFlag, offsetof(SYSTEM_INI, ShowOneButtonShowRDTResult), kNoOffset},
    {"OPTION", "VornixMPMode", kFlag, offsetof(SYSTEM_INI, VornixMPMode), kNoOffset},
    {"OPTION", "ShowWDBIST", kFlag, offsetof(SYSTEM_INI, ShowWDBIST), kNoOffset},
    {"OPTION", "ShowFFU", kFlag, offsetof(SYSTEM_INI, ShowFFU), kNoOffset},
    {"OPTION", "ShowSecurity", kFlag, offsetof(SYSTEM_INI, ShowSecurity), kNoOffset},
    {"OPTION", "ShowSupportPSID", kFlag, offsetof(SYSTEM_INI, ShowSupportPSID), kNoOffset},
    {"OPTION", "EnableLoadPSID", kFlag, offsetof(SYSTEM_INI, EnableLoadPSID), kNoOffset},
    {"OPTION", "HylMPMode", kFlag, offsetof(SYSTEM_INI, HylMPMode), kNoOffset},
    {"OPTION", "ShowTProg", kFlag, offsetof(SYSTEM_INI, ShowTProg), kNoOffset},
    {"OPTION", "ShowTBers", kFlag, offsetof(SYSTEM_INI, ShowTBers), kNoOffset},
    {"OPTION", "BarcodeSNRightJustify", kFlag, offsetof(SYSTEM_INI, BarcodeSNRightJustify), kNoOffset},
    {"OPTION", "SaveSNIni", kFlag, offsetof(SYSTEM_INI, SaveSNIni), kNoOffset},
    {"OPTION", "ShowRDTDisableThermalThrottle", kFlag, offsetof(SYSTEM_INI, ShowRDTDisableThermalThrottle), kNoOffset},
    {"OPTION", "ShowRDTEraseDisturbance", kFlag, offsetof(SYSTEM_INI, ShowRDTEraseDisturbance), kNoOffset},
    {"OPTION", "FlashChipODTOff", kFlag, offsetof(SYSTEM_INI, FlashChipODTOff), kNoOffset},
    {"OPTION", "ShowRdtTestMode", kFlag, offsetof(SYSTEM_INI, ShowRdtTestMode), kNoOffset},
    {"OPTION", "ShowRdtTestModeB4", kFlag, offsetof(SYSTEM_INI, ShowRdtTestModeB4), kNoOffset},
    {"OPTION", "ShowRdtRetryEnable", kFlag, offsetof(SYSTEM_INI, ShowRdtRetryEnable), kNoOffset},
    {"OPTION", "ShowRdtNandDelayMin", kFlag, offsetof(SYSTEM_INI, ShowRdtNandDelayMin), kNoOffset},
    {"OPTION", "ShowProgTimeOutRatio", kFlag, offsetof(SYSTEM_INI, ShowProgTimeOutRatio), kNoOffset},
    {"OPTION", "ShowBserTimeOutRatio", kFlag, offsetof(SYSTEM_INI, ShowBserTimeOutRatio), kNoOffset},
    {"OPTION", "VendorID", kText, kNoOffset, kNoOffset},
  };
  return keys;
}

}  // namespace settingstest
