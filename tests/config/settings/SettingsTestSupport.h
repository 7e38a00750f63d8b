#pragma once
// A scratch program folder for the settings tests, and the System.ini keys of the
// settings record listed from the station's documentation of System.ini.
#include <gtest/gtest.h>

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
  int32_t SYSTEM_INI::*i32;
  uint8_t SYSTEM_INI::*u8;
};

inline const std::vector<SystemIniKey>& SystemIniKeys() {
  static const std::vector<SystemIniKey> keys = {
    {"OPTION", "Quellon", kFlag, &SYSTEM_INI::Quellon, nullptr},
    {"OPTION", "Quellon2", kFlag, &SYSTEM_INI::Quellon2, nullptr},
    {"OPTION", "Brisco", kFlag, &SYSTEM_INI::Brisco, nullptr},
    {"OPTION", "ChannelFW2", kFlag, &SYSTEM_INI::ChannelFW2, nullptr},
    {"FUNCTION", "EnableFWPretest", kFlag, &SYSTEM_INI::EnableFWPretest, nullptr},
    {"OPTION", "UseEui64Ver1", kFlag, &SYSTEM_INI::UseEui64Ver1, nullptr},
    {"OPTION", "Eui64ByNvme", kFlag, &SYSTEM_INI::Eui64ByNvme, nullptr},
    {"OPTION", "ManualExtID", kFlag, &SYSTEM_INI::ManualExtID, nullptr},
    {"OPTION", "MpNoResetCPU", kFlag8, nullptr, &SYSTEM_INI::MpNoResetCPU},
    {"OPTION", "ShowDumpSysBlock", kFlag8, nullptr, &SYSTEM_INI::ShowDumpSysBlock},
    {"OPTION", "ShowEraseWholeCard", kFlag8, nullptr, &SYSTEM_INI::ShowEraseWholeCard},
    {"OPTION", "NotPaddingSpace", kFlag8, nullptr, &SYSTEM_INI::NotPaddingSpace},
    {"OPTION", "ShowOrvoComponentId", kFlag8, nullptr, &SYSTEM_INI::ShowOrvoComponentId},
    {"FUNCTION", "ReadRDTByMP", kFlag8, nullptr, &SYSTEM_INI::ReadRDTByMP},
    {"OPTION", "ShowAutoSaveRDTResult", kFlag8, nullptr, &SYSTEM_INI::ShowAutoSaveRDTResult},
    {"FUNCTION", "EnabledPeltLog", kFlag8, nullptr, &SYSTEM_INI::EnabledPeltLog},
    {"FUNCTION", "EnableFerrantTcpIp", kFlag8, nullptr, &SYSTEM_INI::EnableFerrantTcpIp},
    {"INITIAL", "IniName", kText, nullptr, nullptr},
    {"INITIAL", "LoadConfigName", kText, nullptr, nullptr},
    {"INITIAL", "IsLoadConfigFrom", kFlag, &SYSTEM_INI::IsLoadConfigFrom, nullptr},
    {"INITIAL", "ConfigFromPath", kPath, nullptr, nullptr},
    {"OPTION", "SubNqnDomainName", kText, nullptr, nullptr},
    {"RS232", "ComportIndex", kInt, &SYSTEM_INI::ComportIndex, nullptr},
    {"RS232", "RS232Parity", kInt, &SYSTEM_INI::RS232Parity, nullptr},
    {"RS232", "EnableUART", kFlag, &SYSTEM_INI::EnableUART, nullptr},
    {"TCP/IP", "IPHigh", kInt, &SYSTEM_INI::IPHigh, nullptr},
    {"TCP/IP", "IPMid1", kInt, &SYSTEM_INI::IPMid1, nullptr},
    {"TCP/IP", "IPMid2", kInt, &SYSTEM_INI::IPMid2, nullptr},
    {"TCP/IP", "IPLow", kInt, &SYSTEM_INI::IPLow, nullptr},
    {"TCP/IP", "Port", kInt, &SYSTEM_INI::Port, nullptr},
    {"FUNCTION", "ENABLENEWPSD", kFlag, &SYSTEM_INI::ENABLENEWPSD, nullptr},
    {"FUNCTION", "NEWPASSWORDSTR", kText, nullptr, nullptr},
    {"FUNCTION", "ShowTesterDebug", kFlag, &SYSTEM_INI::ShowTesterDebug, nullptr},
    {"FUNCTION", "ShowOneSlotTesterDebug", kFlag, &SYSTEM_INI::ShowOneSlotTesterDebug, nullptr},
    {"FUNCTION", "SetPMIC", kFlag, &SYSTEM_INI::SetPMIC, nullptr},
    {"FUNCTION", "ENABLEBARCODE", kFlag, &SYSTEM_INI::ENABLEBARCODE, nullptr},
    {"FUNCTION", "SaveSHA256", kFlag, &SYSTEM_INI::SaveSHA256, nullptr},
    {"FUNCTION", "ENABLECLEARSMARTFEATURE", kFlag, &SYSTEM_INI::ENABLECLEARSMARTFEATURE, nullptr},
    {"FUNCTION", "UseInboxDriver", kFlag, &SYSTEM_INI::UseInboxDriver, nullptr},
    {"FUNCTION", "EnableDebugLog", kFlag, &SYSTEM_INI::EnableDebugLog, nullptr},
    {"FUNCTION", "ENABLENETCONNECT", kFlag, &SYSTEM_INI::ENABLENETCONNECT, nullptr},
    {"FUNCTION", "AUTOCONNECTNET", kFlag, &SYSTEM_INI::AUTOCONNECTNET, nullptr},
    {"FUNCTION", "DoEraseSysBlock", kFlag, &SYSTEM_INI::DoEraseSysBlock, nullptr},
    {"FUNCTION", "DoDumpSysBlock", kFlag, &SYSTEM_INI::DoDumpSysBlock, nullptr},
    {"FUNCTION", "OnlyCheckB1xSameGrade", kFlag, &SYSTEM_INI::OnlyCheckB1xSameGrade, nullptr},
    {"FUNCTION", "UseBetaDataBase", kFlag, &SYSTEM_INI::UseBetaDataBase, nullptr},
    {"FUNCTION", "BetaPackage", kFlag, &SYSTEM_INI::BetaPackage, nullptr},
    {"FUNCTION", "EnableRestoreInfo", kFlag, &SYSTEM_INI::EnableRestoreInfo, nullptr},
    {"FUNCTION", "CheckMPInfoAndInfoBlockData", kFlag, &SYSTEM_INI::CheckMPInfoAndInfoBlockData, nullptr},
    {"FUNCTION", "DownloadMPISP", kFlag, &SYSTEM_INI::DownloadMPISP, nullptr},
    {"OPTION", "EnRDTCHCETH", kFlag, &SYSTEM_INI::EnRDTCHCETH, nullptr},
    {"OPTION", "RdtChCeThInMPInfo", kFlag, &SYSTEM_INI::RdtChCeThInMPInfo, nullptr},
    {"OPTION", "EnableReadFlashUidInRDT", kFlag, &SYSTEM_INI::EnableReadFlashUidInRDT, nullptr},
    {"OPTION", "EnableReadTProgInRDT", kFlag, &SYSTEM_INI::EnableReadTProgInRDT, nullptr},
    {"OPTION", "AutoFlash", kFlag, &SYSTEM_INI::AutoFlash, nullptr},
    {"OPTION", "ManualSpareRatio", kFlag, &SYSTEM_INI::ManualSpareRatio, nullptr},
    {"OPTION", "ShowStaticSlcCnt", kFlag, &SYSTEM_INI::ShowStaticSlcCnt, nullptr},
    {"OPTION", "SN16", kFlag, &SYSTEM_INI::SN16, nullptr},
    {"OPTION", "NSPercentageForCFX", kFlag, &SYSTEM_INI::NSPercentageForCFX, nullptr},
    {"OPTION", "SaveLogFile", kFlag, &SYSTEM_INI::SaveLogFile, nullptr},
    {"OPTION", "ShowPeCycle", kFlag, &SYSTEM_INI::ShowPeCycle, nullptr},
    {"OPTION", "ShowWarningTemp", kFlag, &SYSTEM_INI::ShowWarningTemp, nullptr},
    {"OPTION", "ShowCriticalTemp", kFlag, &SYSTEM_INI::ShowCriticalTemp, nullptr},
    {"OPTION", "ShowDoNotPowerOff", kFlag, &SYSTEM_INI::ShowDoNotPowerOff, nullptr},
    {"OPTION", "ShowRDTDebugSetting", kFlag, &SYSTEM_INI::ShowRDTDebugSetting, nullptr},
    {"OPTION", "UseLightSwitchPage", kFlag, &SYSTEM_INI::UseLightSwitchPage, nullptr},
    {"OPTION", "ShowRepeatMP", kFlag, &SYSTEM_INI::ShowRepeatMP, nullptr},
    {"OPTION", "ShowDisableTranAdj", kFlag, &SYSTEM_INI::ShowDisableTranAdj, nullptr},
    {"OPTION", "DoNotEraseBad", kFlag, &SYSTEM_INI::DoNotEraseBad, nullptr},
    {"OPTION", "ShowCHCEMap", kFlag, &SYSTEM_INI::ShowCHCEMap, nullptr},
    {"OPTION", "ShowMostUsedCID", kFlag, &SYSTEM_INI::ShowMostUsedCID, nullptr},
    {"OPTION", "DoNotCheckFlashConfiguration", kFlag, &SYSTEM_INI::DoNotCheckFlashConfiguration, nullptr},
    {"OPTION", "FWAuthentication", kFlag, &SYSTEM_INI::FWAuthentication, nullptr},
    {"OPTION", "EditLightSwitch", kFlag, &SYSTEM_INI::EditLightSwitch, nullptr},
    {"OPTION", "PowerOnTimeOut", kInt, &SYSTEM_INI::PowerOnTimeOut, nullptr},
    {"OPTION", "ReadRDTThenPowerOff", kInt, &SYSTEM_INI::ReadRDTThenPowerOff, nullptr},
    {"OPTION", "ShowTestTester", kFlag, &SYSTEM_INI::ShowTestTester, nullptr},
    {"OPTION", "RDTTurnOnStop", kInt, &SYSTEM_INI::RDTTurnOnStop, nullptr},
    {"OPTION", "DoClearSmart", kFlag, &SYSTEM_INI::DoClearSmart, nullptr},
    {"OPTION", "SaveProductionModeBin", kFlag, &SYSTEM_INI::SaveProductionModeBin, nullptr},
    {"OPTION", "ForceCutOffTimeOut", kInt, &SYSTEM_INI::ForceCutOffTimeOut, nullptr},
    {"OPTION", "EnCheckProgTime", kFlag, &SYSTEM_INI::EnCheckProgTime, nullptr},
    {"OPTION", "AlwaysSimplePowerOn", kFlag, &SYSTEM_INI::AlwaysSimplePowerOn, nullptr},
    {"OPTION", "EnShallowEraseChk", kFlag, &SYSTEM_INI::EnShallowEraseChk, nullptr},
    {"OPTION", "ShowScanBadCount", kFlag, &SYSTEM_INI::ShowScanBadCount, nullptr},
    {"OPTION", "EnModifyNPSS", kFlag, &SYSTEM_INI::EnModifyNPSS, nullptr},
    {"OPTION", "ShowUseInboxDriver", kFlag, &SYSTEM_INI::ShowUseInboxDriver, nullptr},
    {"OPTION", "ShowCheckPCIeLane", kFlag, &SYSTEM_INI::ShowCheckPCIeLane, nullptr},
    {"OPTION", "FixedMPTitle", kFlag, &SYSTEM_INI::FixedMPTitle, nullptr},
    {"OPTION", "ShowDownloadSPI", kFlag, &SYSTEM_INI::ShowDownloadSPI, nullptr},
    {"OPTION", "Show4KChunk", kFlag, &SYSTEM_INI::Show4KChunk, nullptr},
    {"OPTION", "ShowSpareRatio", kFlag, &SYSTEM_INI::ShowSpareRatio, nullptr},
    {"OPTION", "RDTResultSize", kInt, &SYSTEM_INI::RDTResultSize, nullptr},
    {"OPTION", "ShowDisableHMB", kFlag, &SYSTEM_INI::ShowDisableHMB, nullptr},
    {"OPTION", "ShowMultiNameSpace", kFlag, &SYSTEM_INI::ShowMultiNameSpace, nullptr},
    {"OPTION", "ShowModifyISPCID", kFlag, &SYSTEM_INI::ShowModifyISPCID, nullptr},
    {"OPTION", "ShowEraseSystemBlock", kFlag, &SYSTEM_INI::ShowEraseSystemBlock, nullptr},
    {"OPTION", "CheckB1xMix", kFlag, &SYSTEM_INI::CheckB1xMix, nullptr},
    {"OPTION", "ShowOnlyCheckB1xMix", kFlag, &SYSTEM_INI::ShowOnlyCheckB1xMix, nullptr},
    {"OPTION", "AutoBarCode", kFlag, &SYSTEM_INI::AutoBarCode, nullptr},
    {"OPTION", "ShowWholeCardSLC", kFlag, &SYSTEM_INI::ShowWholeCardSLC, nullptr},
    {"OPTION", "ENABLECLEARSMARTTOOL", kFlag, &SYSTEM_INI::ENABLECLEARSMARTTOOL, nullptr},
    {"OPTION", "ShowModifyVDT", kFlag, &SYSTEM_INI::ShowModifyVDT, nullptr},
    {"OPTION", "ShowPreCR", kFlag, &SYSTEM_INI::ShowPreCR, nullptr},
    {"OPTION", "LoadA2", kFlag, &SYSTEM_INI::LoadA2, nullptr},
    {"OPTION", "ShowSLCModeSize", kFlag, &SYSTEM_INI::ShowSLCModeSize, nullptr},
    {"OPTION", "UseLightSwitch4817Bin", kFlag, &SYSTEM_INI::UseLightSwitch4817Bin, nullptr},
    {"OPTION", "ShowDisableODT", kFlag, &SYSTEM_INI::ShowDisableODT, nullptr},
    {"OPTION", "BridgePowerOnDelay", kInt, &SYSTEM_INI::BridgePowerOnDelay, nullptr},
    {"OPTION", "FormatPowerOnDelay", kInt, &SYSTEM_INI::FormatPowerOnDelay, nullptr},
    {"OPTION", "RepeatMPFailStop", kFlag, &SYSTEM_INI::RepeatMPFailStop, nullptr},
    {"OPTION", "ShowRWODTAlwaysOn", kFlag, &SYSTEM_INI::ShowRWODTAlwaysOn, nullptr},
    {"OPTION", "USBRDTResultDoNotPowerOff", kFlag, &SYSTEM_INI::USBRDTResultDoNotPowerOff, nullptr},
    {"OPTION", "BypassB16SpecialID", kFlag, &SYSTEM_INI::BypassB16SpecialID, nullptr},
    {"OPTION", "ShowSupportRPMB", kFlag, &SYSTEM_INI::ShowSupportRPMB, nullptr},
    {"OPTION", "ShowEnableAPSTA", kFlag, &SYSTEM_INI::ShowEnableAPSTA, nullptr},
    {"OPTION", "ShowATAPassThrough", kFlag, &SYSTEM_INI::ShowATAPassThrough, nullptr},
    {"OPTION", "ShowIrstPassthrough", kFlag, &SYSTEM_INI::ShowIrstPassthrough, nullptr},
    {"OPTION", "ShowEnableWriteProtect", kFlag, &SYSTEM_INI::ShowEnableWriteProtect, nullptr},
    {"OPTION", "ShowEnableBdgScan", kFlag, &SYSTEM_INI::ShowEnableBdgScan, nullptr},
    {"OPTION", "ShowBadBlockByPlane", kFlag, &SYSTEM_INI::ShowBadBlockByPlane, nullptr},
    {"OPTION", "ShowFNAFormat", kFlag, &SYSTEM_INI::ShowFNAFormat, nullptr},
    {"OPTION", "ShowFNAErase", kFlag, &SYSTEM_INI::ShowFNAErase, nullptr},
    {"OPTION", "ShowIdleGC", kFlag, &SYSTEM_INI::ShowIdleGC, nullptr},
    {"OPTION", "ShowFixModeEraseCntTH", kFlag, &SYSTEM_INI::ShowFixModeEraseCntTH, nullptr},
    {"OPTION", "ShowSeqReadTH", kFlag, &SYSTEM_INI::ShowSeqReadTH, nullptr},
    {"OPTION", "ShowPs4MaxPower", kFlag, &SYSTEM_INI::ShowPs4MaxPower, nullptr},
    {"OPTION", "ShowBypassExtPwrDn", kFlag, &SYSTEM_INI::ShowBypassExtPwrDn, nullptr},
    {"OPTION", "ShowEfuseSecurity", kFlag, &SYSTEM_INI::ShowEfuseSecurity, nullptr},
    {"OPTION", "FixPortEnable", kFlag, &SYSTEM_INI::FixPortEnable, nullptr},
    {"OPTION", "FormatEnable", kFlag, &SYSTEM_INI::FormatEnable, nullptr},
    {"OPTION", "ManualMagTable", kFlag, &SYSTEM_INI::ManualMagTable, nullptr},
    {"OPTION", "ShowCheckTProg", kFlag, &SYSTEM_INI::ShowCheckTProg, nullptr},
    {"OPTION", "ShowSlcTProgSorting", kFlag, &SYSTEM_INI::ShowSlcTProgSorting, nullptr},
    {"OPTION", "ShowTlcTProgSorting", kFlag, &SYSTEM_INI::ShowTlcTProgSorting, nullptr},
    {"OPTION", "ShowSlcNsPercentage", kFlag, &SYSTEM_INI::ShowSlcNsPercentage, nullptr},
    {"OPTION", "EnablePPID", kFlag, &SYSTEM_INI::EnablePPID, nullptr},
    {"OPTION", "ShowGUID", kFlag, &SYSTEM_INI::ShowGUID, nullptr},
    {"OPTION", "ShowCacheProgram", kFlag, &SYSTEM_INI::ShowCacheProgram, nullptr},
    {"FUNCTION", "SetFullPowerClock", kFlag, &SYSTEM_INI::SetFullPowerClock, nullptr},
    {"OPTION", "ShowThermalThrottlingSet", kFlag, &SYSTEM_INI::ShowThermalThrottlingSet, nullptr},
    {"OPTION", "SizeOfPPID", kInt, &SYSTEM_INI::SizeOfPPID, nullptr},
    {"OPTION", "StatusBinSize", kInt, &SYSTEM_INI::StatusBinSize, nullptr},
    {"OPTION", "EnProductionMode", kFlag, &SYSTEM_INI::EnProductionMode, nullptr},
    {"OPTION", "ForceShowPowerOnOff", kFlag, &SYSTEM_INI::ForceShowPowerOnOff, nullptr},
    {"OPTION", "ShowSmartTemperature", kFlag, &SYSTEM_INI::ShowSmartTemperature, nullptr},
    {"OPTION", "ShowSmartTemperatureOffset", kFlag, &SYSTEM_INI::ShowSmartTemperatureOffset, nullptr},
    {"OPTION", "NoRandomAuthentication", kFlag, &SYSTEM_INI::NoRandomAuthentication, nullptr},
    {"OPTION", "ShowChangeDeviceDialog", kFlag, &SYSTEM_INI::ShowChangeDeviceDialog, nullptr},
    {"OPTION", "ShowOneButtonShowRDTResult", kFlag, &SYSTEM_INI::ShowOneButtonShowRDTResult, nullptr},
    {"OPTION", "VornixMPMode", kFlag, &SYSTEM_INI::VornixMPMode, nullptr},
    {"OPTION", "ShowWDBIST", kFlag, &SYSTEM_INI::ShowWDBIST, nullptr},
    {"OPTION", "ShowFFU", kFlag, &SYSTEM_INI::ShowFFU, nullptr},
    {"OPTION", "ShowSecurity", kFlag, &SYSTEM_INI::ShowSecurity, nullptr},
    {"OPTION", "ShowSupportPSID", kFlag, &SYSTEM_INI::ShowSupportPSID, nullptr},
    {"OPTION", "EnableLoadPSID", kFlag, &SYSTEM_INI::EnableLoadPSID, nullptr},
    {"OPTION", "HylMPMode", kFlag, &SYSTEM_INI::HylMPMode, nullptr},
    {"OPTION", "ShowTProg", kFlag, &SYSTEM_INI::ShowTProg, nullptr},
    {"OPTION", "ShowTBers", kFlag, &SYSTEM_INI::ShowTBers, nullptr},
    {"OPTION", "BarcodeSNRightJustify", kFlag, &SYSTEM_INI::BarcodeSNRightJustify, nullptr},
    {"OPTION", "SaveSNIni", kFlag, &SYSTEM_INI::SaveSNIni, nullptr},
    {"OPTION", "ShowRDTDisableThermalThrottle", kFlag, &SYSTEM_INI::ShowRDTDisableThermalThrottle, nullptr},
    {"OPTION", "ShowRDTEraseDisturbance", kFlag, &SYSTEM_INI::ShowRDTEraseDisturbance, nullptr},
    {"OPTION", "FlashChipODTOff", kFlag, &SYSTEM_INI::FlashChipODTOff, nullptr},
    {"OPTION", "ShowRdtTestMode", kFlag, &SYSTEM_INI::ShowRdtTestMode, nullptr},
    {"OPTION", "ShowRdtTestModeB4", kFlag, &SYSTEM_INI::ShowRdtTestModeB4, nullptr},
    {"OPTION", "ShowRdtRetryEnable", kFlag, &SYSTEM_INI::ShowRdtRetryEnable, nullptr},
    {"OPTION", "ShowRdtNandDelayMin", kFlag, &SYSTEM_INI::ShowRdtNandDelayMin, nullptr},
    {"OPTION", "ShowProgTimeOutRatio", kFlag, &SYSTEM_INI::ShowProgTimeOutRatio, nullptr},
    {"OPTION", "ShowBserTimeOutRatio", kFlag, &SYSTEM_INI::ShowBserTimeOutRatio, nullptr},
    {"OPTION", "VendorID", kText, nullptr, nullptr},
  };
  return keys;
}

}  // namespace settingstest
