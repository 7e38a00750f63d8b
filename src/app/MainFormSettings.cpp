// The main window's part of the program-wide settings and the configuration files: the
// controls the settings reading switches (station group, vendor group, BETA label, tabs,
// thermal and clock buttons, CID caption), "Enable Log" and "Don't Power Off", the
// configuration buttons of the parameter page with their file dialogs and the import of a
// configuration from elsewhere, and the port labels the final device information refreshes.
#include <initializer_list>
#include <string>

#include "app/Mp4817lvu.h"
#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "platform/os/Paths.h"
#include "platform/ui/Dialogs.h"
#include "settings/ParameterPage.h"
#include "worker/PortRecord.h"

// ---- Port labels of the final device information ----------------------------------

void PortLabelControls::SetInfoText(const std::string& text) {
  // A sink whose control was not bound ignores the text, so the caller needs no check of its own.
  // SetDiskCaption and SetModeText keep the same rule.
  if (infoLabel) infoLabel->SetCaption(text);
}

void PortLabelControls::SetDiskCaption(const std::string& text) {
  if (diskButton) diskButton->SetCaption(text);
}

void PortLabelControls::SetModeText(TColor colour, const std::string& text) {
  // Leaving here guards every access below, including the Font() call, which would otherwise go
  // through a null label.
  if (!modeLabel) return;
  // As the panel refresh shows a mode: the colour behind white text, or window text on
  // the button face.
  modeLabel->SetAlignment(taCenter);
  // The old text is emptied before the colours change, so the previous mode's name never stands on
  // the new mode's colour.
  modeLabel->SetCaption("");
  modeLabel->SetColor(colour);
  modeLabel->Font()->SetColor(colour == clBtnFace ? clWindowText : clWhite);
  modeLabel->SetCaption(text);
}

// Copies control pointers from the port's panel view into the sink with the same index.
// BindPortRecords runs this first and then hands &LabelSinks[i] to PortRecords[i], so panel, sink
// and record of a port must keep one common index. The sink owns none of the controls.
void TMainForm::BindPortLabels() {
  for (int i = 0; i < kMainPorts; ++i) {
    const PortPanelView& v = Ports[size_t(i)];
    PortLabelControls& sink = LabelSinks[size_t(i)];
    sink.infoLabel = v.LB_Device;
    sink.diskButton = v.SBT_Device;
    sink.modeLabel = v.LB_DeviceMode;
  }
}

// Detaches a record only while it still points at this window's sink for its port. A record that
// has been bound to another sink keeps that link, and the sinks themselves keep their control
// pointers.
void TMainForm::UnbindPortLabels() {
  for (int i = 0; i < kMainPorts; ++i)
    if (PortRecords[i].Labels == &LabelSinks[size_t(i)]) PortRecords[i].Labels = nullptr;
}

// ---- Controls and handlers ---------------------------------------------------------

void TMainForm::BuildSettingsControls() {
  GB_PeltStation = new TGroupBox(this, PL_Control);
  GB_PeltStation->SetName("GB_PeltStation");
  GB_PeltStation->SetCaption("Station");
  GB_PeltStation->SetBounds(4, 72, 154, 38);  // under Start: Scan and the power group beside it stay clear
  GB_PeltStation->SetVisible(false);
  CMB_PeltStation = new TComboBox(this, GB_PeltStation);
  CMB_PeltStation->SetName("CMB_PeltStation");
  CMB_PeltStation->SetStyle(csDropDownList);
  CMB_PeltStation->SetBounds(8, 12, 138, 21);
  for (const char* name : kPeltStationNames) CMB_PeltStation->Items()->Add(name);
  CMB_PeltStation->OnChange = Handler(this, &TMainForm::CMB_PeltStationChange);

  Label_Beta = new TLabel(this, PL_Control);
  Label_Beta->SetName("Label_Beta");
  Label_Beta->SetCaption("BETA");
  Label_Beta->SetLeft(1010);
  Label_Beta->SetTop(76);
  Label_Beta->Font()->SetColor(clRed);
  Label_Beta->Font()->SetStyle(fsBold);
  Label_Beta->SetVisible(false);

  SD_SaveBinFile = new TSaveDialog(this);
  SD_SaveBinFile->SetName("SD_SaveBinFile");
  SD_SaveBinFile->SetFilter("ini|*.ini");
  LoadConfigOpenDialog = new TOpenDialog(this);
  LoadConfigOpenDialog->SetName("LoadConfigOpenDialog");
  LoadConfigOpenDialog->SetDefaultExt(".ini");
  LoadConfigOpenDialog->SetFilter("ini|*.ini|*.*|*.*");

  CB_EnableLog->OnClick = Handler(this, &TMainForm::CB_EnableLogClick);
  CB_DoNotPowerOff->OnClick = Handler(this, &TMainForm::CB_DoNotPowerOffClick);
  TParameterPage& p = *page_;
  p.BTN_ConfigSave->OnClick = Handler(this, &TMainForm::BTN_ConfigSaveClick);
  p.BTN_ConfigSaveAs->OnClick = Handler(this, &TMainForm::BTN_ConfigSaveAsClick);
  p.CheckBox_LoadConfigFrom->OnClick = Handler(this, &TMainForm::CheckBox_LoadConfigFromClick);
  p.Button_LoadConfigFile->OnClick = Handler(this, &TMainForm::Button_LoadConfigFileClick);
  p.Button_LoadConfigFile->SetEnabled(false);  // until "Load Config From" is ticked
}

// The station group and the BETA label follow their switches both ways. The CID caption and the
// vendor group are only ever switched on here, so a second call with those switches off leaves
// them as the first call set them.
void TMainForm::ApplySystemIniUiSwitches(const SystemIniUiSwitches& ui) {
  TParameterPage& p = *page_;
  GB_PeltStation->SetVisible(ui.showPeltStation);
  if (ui.showPeltStation) CMB_PeltStation->SetItemIndex(ui.peltStationIndex);
  if (ui.cidGroupLightSwitchCaption) p.GroupBox_CID->SetCaption(kCidLightSwitchCaption);
  // 0 leaves the vendor group and its radio buttons untouched. 1 ticks RB_Tamsel and any other
  // non-zero value ticks RB_Kardel, so 2 and 7 have the same effect.
  if (ui.vendorIdRadio != 0) {
    p.GB_VendorID->SetVisible(true);
    (ui.vendorIdRadio == 1 ? p.RB_Tamsel : p.RB_Kardel)->SetChecked(true);
  }
  // Only in a System.ini that exists; without one these stay as the window was built.
  if (ui.systemIniFound) {
    TS_8PortRdtInfo->SetTabVisible(ui.show8PortRdtTab);
    // Button and panel are given opposite visibility, so exactly one of the two shows. The clock
    // pair below works the same way.
    p.BTN_ThermalThrotllingSet->SetVisible(ui.showThermalThrottlingButton);
    p.PL_ThermalThrotllingSet->SetVisible(!ui.showThermalThrottlingButton);
    p.BTN_PowerStateClock->SetVisible(ui.showPowerStateClockButton);
    p.PL_SetPowerClock->SetVisible(!ui.showPowerStateClockButton);
  }
  Label_Beta->SetVisible(ui.showBetaLabel);
}

namespace {

// Works in both directions: a false condition hides the controls, it does not merely skip them.
// Null entries are passed over, which the direct calls on controls elsewhere in these methods do
// not do.
void ShowWhen(bool on, std::initializer_list<TControl*> controls) {
  for (TControl* c : controls)
    if (c) c->SetVisible(on);
}

}  // namespace

// Turns the settings into control states, and also corrects the settings: SystemIni is held by a
// non-const reference, and several values are cleared or replaced below. FormCreate calls this
// before InitPageShowOrHideOption, which lays out the page from the visibility decided here; in
// the reverse order the rows would be stacked from outdated states. The sender is not used.
void TMainForm::DependSystemIniToUpdateUIorOption(TObject*) {
  SYSTEM_INI& s = SystemIni;
  TParameterPage& p = *page_;
  ShowWhen(s.ShowGUID, {p.PL_Guid});                                                          // 1
  // This switch only opens the debug group and widens the window; when it is off, nothing is
  // hidden or narrowed here. FormKeyDown toggles the same group using the same width of 1330.
  if (s.ShowTesterDebug) {                                                                // 2
    SetClientWidth(1330);
    GroupBox_TesterDebugSection->SetVisible(true);
  }
  CB_EnableLog->SetChecked(s.SaveLogFile != 0);                                           // 3
  if (s.ShowOneSlotTesterDebug) {                                                         // 4
    SetClientWidth(1330);
    GroupBox_OneSlot764Tester->SetVisible(true);
  }
  ShowWhen(s.ShowDoNotPowerOff, {CB_DoNotPowerOff});                                          // 5
  // Either barcode setting is enough to show the button.
  ShowWhen(s.ENABLEBARCODE || s.AutoBarCode, {Button_ShowBarcodeInput});                      // 6
  ShowWhen(s.ShowRepeatMP, {CheckBox_RepeatMP});                                              // 7
  ShowWhen(s.ShowDisableTranAdj, {p.CB_DisableTranAdj});                                      // 8
  ShowWhen(s.ShowCHCEMap, {p.GroupBoxCHCEMap});                                               // 9
  ShowWhen(s.EditLightSwitch, {p.BTN_LsEditor});                                              // 10
  {                                                                                       // 11
    // The two identifier panels exclude each other. Both the stacking order and the visibility are
    // set for each, so the result does not depend on which of them was in front before.
    TPanel* front = s.Eui64ByNvme ? p.PL_Eui64ByNvme : p.PL_IEEE;
    TPanel* back = s.Eui64ByNvme ? p.PL_IEEE : p.PL_Eui64ByNvme;
    front->BringToFront();
    front->SetVisible(true);
    back->SendToBack();
    back->SetVisible(false);
    if (s.Eui64ByNvme) {
      // The field can be typed in only with ManualExtID. The colour follows the same setting,
      // white for editable and button face for locked, so the two lines must change together.
      p.EDT_ExtId->SetReadOnly(!s.ManualExtID);
      p.EDT_ExtId->SetColor(s.ManualExtID ? clWhite : clBtnFace);
    }
  }
  ShowWhen(s.ShowOrvoComponentId, {p.PL_OrvoComponentId});                                    // 12
  ShowWhen(s.ShowMostUsedCID, {p.Label_PCIeSpeed, p.ComboBox_PCIeSpeed, p.ComboBox_PCIeLane,   // 13
                           p.Label_IEEE, p.Edit_IEEE, p.Label_IEEE_Length, p.GroupBox_CID});
  ShowWhen(s.ShowSpareRatio, {p.Label_SpareRatio});                                           // 14
  // With ShowSpareRatio on, ManualSpareRatio chooses between the edit field and the list. With it
  // off, both conditions are false and both inputs are hidden, whatever ManualSpareRatio holds.
  ShowWhen(s.ShowSpareRatio && s.ManualSpareRatio, {p.EDT_SpareRatio, p.LB_SpareRatio2});
  ShowWhen(s.ShowSpareRatio && !s.ManualSpareRatio, {p.ComboBox_SpareRatio});
  ShowWhen(s.FWAuthentication, {p.Button_FWAuthentication, p.CB_EnFWAuthentication});        // 15
  if (s.ReadRDTThenPowerOff) CheckBox_RDTResultSaveAll->SetVisible(false);                // 16
  ShowWhen(s.ShowTestTester, {CheckBox_StopTestTester, Button_TestTester, Button_TestRDTPowerOnOff});  // 17
  // Either setting offers the box. When neither is on, DoClearSmart is forced to 0, so a value
  // left in the settings cannot take effect while the operator has no box to see or untick.
  // UseInboxDriver, DoEraseSysBlock and OnlyCheckB1xSameGrade are handled in the same way below.
  if (s.ENABLECLEARSMARTFEATURE || s.ENABLECLEARSMARTTOOL) {                              // 18
    CheckBox_ClearSmart->SetVisible(true);
    CheckBox_ClearSmart->SetChecked(s.DoClearSmart != 0);
  } else {
    CheckBox_ClearSmart->SetVisible(false);
    s.DoClearSmart = 0;
  }
  // The condition is inverted: production mode hides this box.
  ShowWhen(!s.EnProductionMode, {p.CB_ChkRDTMode});                                           // 19
  // The single result button replaces the separate save and show controls of the RDT page. The
  // choice also decides which default and lower limit apply to the cut-off time.
  if (s.ShowOneButtonShowRDTResult || s.VornixMPMode) {                                   // 20
    Button_OneButtonRDTResult->SetTop(570);
    Button_OneButtonRDTResult->SetVisible(true);
    ShowWhen(false, {GroupBox_PCIeTesterPowerRDTPage, CheckBox_RDTResultSaveAll, Button_SaveRDTResult,
                 Button_ShowRDTResult});
    // An unset time becomes 60 and a set one below 30 is raised to 150, not to 30. So 0 gives 60,
    // 10 gives 150 and 45 stays 45. A second pass in the same mode changes nothing more.
    if (s.ForceCutOffTimeOut == 0)
      s.ForceCutOffTimeOut = 60;
    else if (s.ForceCutOffTimeOut < 30)
      s.ForceCutOffTimeOut = 150;
  } else {
    Button_OneButtonRDTResult->SetVisible(false);
    // Here the default is 600 and the limit 40, so 0 gives 600 and 20 gives 150. A value of 35
    // also becomes 150, though the one-button branch would have kept it.
    if (s.ForceCutOffTimeOut == 0)
      s.ForceCutOffTimeOut = 600;
    else if (s.ForceCutOffTimeOut < 40)
      s.ForceCutOffTimeOut = 150;
  }
  // Copied after the corrections above, so it holds the adjusted time and not the raw setting.
  ForceCutOffSeconds = s.ForceCutOffTimeOut;
  ShowWhen(s.EnCheckProgTime, {p.CheckBox_TestWritePerformance, p.Label_MinSpeed,             // 21
                           p.Edit_WritePerformanceRequire, p.Label_MBPerSecond});
  // The test starts unticked whenever it is offered. Its handler is called directly afterwards, so
  // the dependent controls are brought in line without relying on SetChecked to raise a click.
  if (s.EnCheckProgTime) {
    p.CheckBox_TestWritePerformance->SetChecked(false);
    p.CheckBox_TestWritePerformanceClick(p.CheckBox_TestWritePerformance);
  }
  ShowWhen(s.ShowStaticSlcCnt, {p.PL_StaticSlcCnt});                                          // 22
  ShowWhen(s.ShowScanBadCount, {p.Label_ScanBadCount, p.ComboBox_ScanBadCount});              // 23
  if (s.ShowUseInboxDriver) {                                                             // 24
    CheckBox_SupportInboxDiver->SetVisible(true);
    CheckBox_SupportInboxDiver->SetChecked(s.UseInboxDriver != 0);
    // Called after the tick has been set from UseInboxDriver, so the handler finds the box in its
    // final state.
    CheckBox_SupportInboxDiverClick(CheckBox_SupportInboxDiver);
  } else {
    CheckBox_SupportInboxDiver->SetVisible(false);
    s.UseInboxDriver = 0;
  }
  ShowWhen(s.ShowFFU, {Button_FFU});                                                          // 25
  ShowWhen(s.ShowCheckTProg, {p.CB_CheckTProg});                                              // 26
  ShowWhen(s.ShowSlcTProgSorting, {p.CB_SlcTProgSorting, p.EDT_SlcTprog, p.LB_SlcTprog2});    // 27
  ShowWhen(s.ShowTlcTProgSorting, {p.CB_TlcTProgSorting, p.EDT_TlcTprog, p.LB_TlcTprog2});    // 28
  ShowWhen(s.ShowSlcNsPercentage, {p.CB_SlcNsPercentage, p.CMB_SlcNsPercentage});             // 29
  ShowWhen(s.ShowCheckPCIeLane, {p.CheckBox_CheckPCIeLane});                                  // 30
  ShowWhen(s.MpNoResetCPU, {CB_MpNoResetCPU});                                                // 31
  ShowWhen(s.ShowDownloadSPI, {p.CB_DownloadSPI});                                            // 32
  ShowWhen(s.ShowEfuseSecurity, {p.CB_DownloadEfuseKey, p.CB_ProgramEfuseKey, p.CB_ProgramProductionKey});  // 33
  ShowWhen(s.ShowAutoSaveRDTResult, {p.CB_AutoSaveRDTResult});                                // 34
  ShowWhen(s.ShowMultiNameSpace, {p.CheckBox_EnableNameSpace});                               // 35
  // Both conditions count: second-generation firmware hides the box even when its show switch is
  // on.
  ShowWhen(s.Show4KChunk && !s.SecondGenFirmware, {p.CheckBox_Enable4KChunk});                // 36
  {                                                                                       // 37
    // A variant folder that was found turns this whole group off, even with Quellon set.
    const bool quellon = s.Quellon && !s.VariantFolderFound;
    ShowWhen(quellon, {p.CheckBox_DownloadWDMPISP, p.CheckBox_WatchDog, p.CheckBox_BackgroundGC, p.CheckBox_CacheRead,
                   p.CheckBox_ReadScrub});
    // Only the caption changes; whether this box shows at all was decided in step 36. With Brisco
    // the ASIC level list is hidden as well, since the next line asks for Quellon without Brisco.
    if (quellon && s.Brisco) p.CheckBox_Enable4KChunk->SetCaption("Enable Raid");
    ShowWhen(quellon && !s.Brisco, {p.Label_ASIC_Level_SD, p.ComboBox_ASIC_Level_SD});
  }
  ShowWhen(s.ShowCacheProgram, {p.CheckBox_CacheProgram});                                    // 38
  ShowWhen(s.ShowModifyISPCID, {p.CheckBox_ModifyISPCID});                                    // 39
  ShowWhen(s.ShowDisableHMB, {p.CheckBox_DisableHMB});                                        // 40
  ShowWhen(s.ShowSmartTemperature, {p.Label_SmartTemperature, p.ComboBox_SmartTemperature,    // 41
                                p.Edit_SmartTemperatureValue, p.Label_SmartTemperatureRange});
  ShowWhen(s.ShowSmartTemperatureOffset, {p.BTN_TemperatureOffsetSet});                       // 42
  ShowWhen(s.ENABLENETCONNECT, {GroupBox_TCPIP});                                          // 43
  // The connection is set up only when the setting is on; with it off, the group is just hidden.
  if (s.ENABLENETCONNECT) TCPIPInit();
  if (s.ShowEraseSystemBlock) {                                                           // 44
    CheckBox_EraseSysBlock->SetVisible(true);
    CheckBox_EraseSysBlock->SetChecked(s.DoEraseSysBlock != 0);
  } else {
    CheckBox_EraseSysBlock->SetVisible(false);
    s.DoEraseSysBlock = 0;
  }
  ShowWhen(s.ShowEraseWholeCard, {CB_EraseWholeCard});                                        // 45
  CB_DumpSystemBlock->SetVisible(s.ShowDumpSysBlock != 0);                                // 46
  // The tick needs both settings, so a hidden box is also an unticked one, whatever DoDumpSysBlock
  // holds.
  CB_DumpSystemBlock->SetChecked(s.ShowDumpSysBlock && s.DoDumpSysBlock);
  if (s.ShowOnlyCheckB1xMix) {                                                            // 47
    CheckBox_OnlyCheckIfSameGrade->SetVisible(true);
    CheckBox_OnlyCheckIfSameGrade->SetChecked(s.OnlyCheckB1xSameGrade != 0);
    // The notice appears only while CheckB1xMix is off.
    Label_DoNotCheckB1xMix->SetVisible(!s.CheckB1xMix);
  } else {
    CheckBox_OnlyCheckIfSameGrade->SetVisible(false);
    s.OnlyCheckB1xSameGrade = 0;
  }
  // 48: an imported configuration is refreshed from its outside file at every start.
  if (s.IsLoadConfigFrom && CopyImportedConfig()) LoadConfigList(*this);
  ShowWhen(s.ShowWholeCardSLC, {p.CheckBox_WholeCardSLC});                                    // 49
  ShowWhen(s.ShowModifyVDT, {p.CheckBox_ModifyVDT, p.Button_SetVDT});                         // 50
  ShowWhen(s.ShowPreCR, {p.CheckBox_PreCR});                                                  // 51
  // Two settings share this one box, and either of them shows it.
  ShowWhen(s.ShowDisableODT || s.ShowRWODTAlwaysOn, {p.CheckBox_DisableODT});                 // 52
  ShowWhen(s.ShowSecurity, {p.Label_OEMSecurity, p.ComboBox_OEMSecurity});                    // 53
  ShowWhen(s.ShowSupportPSID, {p.BTN_SetPSID});                                               // 54
  ShowWhen(s.EnableLoadPSID, {p.CB_PsidFromFile});                                            // 55
  ShowWhen(s.ShowSupportRPMB, {p.CheckBox_SupportRPMB});                                      // 56
  ShowWhen(s.ShowEnableAPSTA, {p.CB_EnableAPSTA});
  ShowWhen(s.ShowATAPassThrough, {p.CB_SupportATAPassThrough});
  ShowWhen(s.ShowIrstPassthrough, {p.CB_IrstCmdEnable});
  ShowWhen(s.ShowIdleGC, {p.CB_IdleGC});
  ShowWhen(s.ShowEnableWriteProtect, {p.CB_WriteProtect});
  ShowWhen(s.ShowEnableBdgScan, {p.CB_BdbScan});
  ShowWhen(s.ShowFNAFormat, {p.CB_FNAFormat});
  ShowWhen(s.ShowFNAErase, {p.CB_FNAErase});
  ShowWhen(s.ShowFixModeEraseCntTH, {p.PL_FixModeEraseCntTH});                                // 57
  ShowWhen(s.ShowSeqReadTH, {p.PL_SeqReadTH});
  ShowWhen(s.ShowPeCycle, {p.PL_PeCycle});
  ShowWhen(s.ShowWarningTemp, {p.PL_WarningTemp});
  ShowWhen(s.ShowCriticalTemp, {p.PL_CriticalTemp});
  ShowWhen(s.ShowPs4MaxPower, {p.PL_PS4MaxPower});
  ShowWhen(s.ShowBypassExtPwrDn, {p.CB_BypassExtPwrDn});
  ShowWhen(s.FixPortEnable, {BTN_FixPort});                                                   // 58
  ShowWhen(s.FormatEnable, {p.GB_FormatDisk, p.CB_Format, p.LB_FormatLabel, p.EDT_FormatLabel});  // 59
  ShowWhen(s.ManualMagTable, {p.CB_MagTableFile, p.EDT_MagTableFile, p.BTN_LoadMagTable});    // 60
}

void TMainForm::InitPageShowOrHideOption(TObject*) {
  const SYSTEM_INI& s = SystemIni;
  TParameterPage& p = *page_;
  TS_LightSwitch->SetTabVisible(s.UseLightSwitchPage != 0);
  if (s.HylMPMode)
    HylMPModePageInit();
  else
    TS_MorvikHyl->SetTabVisible(false);
  if (s.ENABLECLEARSMARTTOOL) ClearSmartToolInit();

  // First column of the CID panel: the visible optional boxes one under the other.
  int top = 15;
  if (p.CB_OutputUART->Visible()) {
    p.CB_OutputUART->SetTop(15);
    top = 30;
  }
  for (TControl* c : std::initializer_list<TControl*>{
           p.CheckBox_PreCR, p.CheckBox_DisableHMB, p.CheckBox_WatchDog, p.CheckBox_SupportRPMB,
           p.CB_SupportATAPassThrough, p.CB_BypassExtPwrDn, p.CB_EnableAPSTA, p.CB_IrstCmdEnable, p.CB_IdleGC,
           p.CB_WriteProtect, p.CB_BdbScan, p.CB_FNAFormat, p.CB_FNAErase}) {
    if (!c->Visible()) continue;
    c->SetTop(top);
    top += 15;
  }

  // Second column: each visible row at the running top, which grows by the row's step.
  top = 10;
  if (p.Label_NPSS->Visible() || p.ComboBox_NPSS->Visible()) {
    p.Label_NPSS->SetTop(top);
    p.ComboBox_NPSS->SetTop(top);
    top = 31;
  }
  if (p.Label_OEMSecurity->Visible() || p.ComboBox_OEMSecurity->Visible() || p.BTN_SetPSID->Visible()) {
    for (TControl* c : std::initializer_list<TControl*>{p.Label_OEMSecurity, p.ComboBox_OEMSecurity, p.BTN_SetPSID})
      c->SetTop(top);
    top += 21;
  }
  if (p.CheckBox_ModifyVDT->Visible()) {
    p.CheckBox_ModifyVDT->SetTop(top);
    p.Button_SetVDT->SetTop(top - 3);
    top += 16;
  }
  if (p.CheckBox_EnableNameSpace->Visible()) {
    p.CheckBox_EnableNameSpace->SetTop(top);
    top += 16;
  }
  if (p.CB_SlcNsPercentage->Visible()) {
    p.CB_SlcNsPercentage->SetTop(top);
    p.CMB_SlcNsPercentage->SetTop(top - 2);
    top += 18;
  }
  if (p.CheckBox_BackgroundGC->Visible() || p.CheckBox_ReadScrub->Visible()) {
    p.CheckBox_BackgroundGC->SetTop(top);
    p.CheckBox_ReadScrub->SetTop(top);
    top += 16;
  }
  if (p.CheckBox_CacheProgram->Visible() || p.CheckBox_CacheRead->Visible()) {
    p.CheckBox_CacheProgram->SetTop(top);
    p.CheckBox_CacheRead->SetTop(top);
    top += 12;
  }
  for (TControl* c : std::initializer_list<TControl*>{p.PL_SeqReadTH, p.PL_FixModeEraseCntTH, p.PL_PS4MaxPower}) {
    if (!c->Visible()) continue;
    c->SetTop(top);
    top += 21;
  }
}

void TMainForm::InitClearSmartCheckBox() {
  CheckBox_ClearSmart->SetWordWrap(true);
  // A doubled ampersand shows as one; a single one would mark a shortcut key. The line break needs
  // the word wrap set above.
  CheckBox_ClearSmart->SetCaption("Clear Smart &&\r\nUnformat");
}

void TMainForm::CB_EnableLogClick(TObject*) { (void)SetSaveLogFile(CB_EnableLog->Checked()); }

void TMainForm::CB_DoNotPowerOffClick(TObject*) {
  // The tick is stored as 0 or 1 for the current run first, and the value written to the settings
  // is taken from that variable, so the two agree.
  DoNotPowerOffRun = CB_DoNotPowerOff->Checked() ? 1 : 0;
  (void)WriteDoNotPowerOff(DoNotPowerOffRun != 0);
}

void TMainForm::CMB_PeltStationChange(TObject*) {
  // An index of -1 means that nothing is selected, and then nothing is written.
  if (CMB_PeltStation->ItemIndex() >= 0) (void)WritePeltStation(CMB_PeltStation->ItemIndex(), true);
}

void TMainForm::BTN_ConfigSaveClick(TObject*) {
  if (RunInProgress()) return;  // the page is saved by the finish of the run
  SaveCurrentConfig(*this);
}

void TMainForm::BTN_ConfigSaveAsClick(TObject*) {
  // Refused while a run is in progress, like the plain save.
  if (RunInProgress()) return;
  SaveConfigAs(*this);
}

// Passes the window instead of the tick: the configuration code can read and set the import
// controls through the ConfigListUi methods below.
void TMainForm::CheckBox_LoadConfigFromClick(TObject*) { SetLoadConfigFrom(*this); }

void TMainForm::Button_LoadConfigFileClick(TObject*) {
  if (RunInProgress()) return;  // the workers hold copies; the page follows after the run
  PickImportConfigFile(*this);
}

// ---- ConfigListUi: file dialogs and import controls ----------------------------------

bool TMainForm::AskSaveAsFileName(std::string& fileName) {
  // Folder and name are set again before each showing, so the dialog starts in the Config folder
  // with an empty name, wherever the previous save went.
  SD_SaveBinFile->SetInitialDir(plat::ResolvePath("Config\\"));
  SD_SaveBinFile->SetFileName("");
  // On cancel the method returns false and leaves fileName as the caller passed it. AskImportFile
  // treats its path in the same way.
  if (!SD_SaveBinFile->Execute()) return false;
  fileName = SD_SaveBinFile->FileName();
  return true;
}

bool TMainForm::AskImportFile(std::string& path) {
  if (!LoadConfigOpenDialog->Execute()) return false;
  path = LoadConfigOpenDialog->FileName();
  return true;
}

bool TMainForm::LoadConfigFromChecked() const { return page_->CheckBox_LoadConfigFrom->Checked(); }
void TMainForm::SetLoadConfigFromChecked(bool on) { page_->CheckBox_LoadConfigFrom->SetChecked(on); }

// Keeps the two ways of choosing a configuration apart: ticked enables the file button and locks
// the configuration list, unticked does the reverse. BuildSettingsControls sets the button to
// match the unticked state.
void TMainForm::EnableImportControls(bool ticked) {
  page_->Button_LoadConfigFile->SetEnabled(ticked);
  CMB_ConfigList->SetEnabled(!ticked);
}

// The edit field itself holds the path and no copy is kept here, so a read returns whatever the
// field shows at that moment.
std::string TMainForm::ConfigPathText() const { return page_->Edit_ConfigPath->Text(); }
void TMainForm::SetConfigPathText(const std::string& text) { page_->Edit_ConfigPath->SetText(text); }
