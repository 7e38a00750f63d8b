// The parameter page's edit lock and the handlers it runs: the test-procedure boxes that
// keep the run steps consistent with one another, the copy-compare range controls, and the
// enable rules of the pretest options. Setting a box in code runs its click handler as a
// click would; the exclusions below rely on that.
#include <cstdio>
#include <initializer_list>

#include "settings/PageControls.h"
#include "settings/ParameterPage.h"

namespace {
// A short name for EnableControls that still accepts braced lists, since the parameter types come
// from the function itself. A second overload of EnableControls would leave auto with nothing
// definite to deduce.
constexpr auto Enable = EnableControls;
}  // namespace

// These bindings are also what links the boxes to one another: a tick set in code by one handler
// reaches the next handler only through the OnClick assigned here. Before this has run, SetChecked
// changes a box without its exclusions.
void TParameterPage::BindHandlers() {
  CB_ProgramIsp->OnClick = Handler(this, &TParameterPage::CB_ProgramIspClick);
  CB_RDT->OnClick = Handler(this, &TParameterPage::CB_RDTClick);
  CB_DownloadSPI->OnClick = Handler(this, &TParameterPage::CB_DownloadSPIClick);
  CheckBox_TestWritePerformance->OnClick = Handler(this, &TParameterPage::CheckBox_TestWritePerformanceClick);
  CheckBox_DoCopyCompare->OnClick = Handler(this, &TParameterPage::CheckBox_DoCopyCompareClick);
  RadioButton_CCRangeByPercent->OnClick = Handler(this, &TParameterPage::RadioButton_CCRangeByPercentClick);
  RadioButton_CCRangeByMB->OnClick = Handler(this, &TParameterPage::RadioButton_CCRangeByMBClick);
  TrackBar_CCRangeByPercent->OnChange = Handler(this, &TParameterPage::TrackBar_CCRangeByPercentChange);
  TrackBar_CCRangeByMB->OnChange = Handler(this, &TParameterPage::TrackBar_CCRangeByMBChange);
  CB_EnFWAuthentication->OnClick = Handler(this, &TParameterPage::CB_EnFWAuthenticationClick);
  CB_ChCeMap->OnClick = Handler(this, &TParameterPage::CB_ChCeMapClick);
  CB_InternalIntv->OnClick = Handler(this, &TParameterPage::CB_InternalIntvClick);
  CB_ExternalIntv->OnClick = Handler(this, &TParameterPage::CB_ExternalIntvClick);
  CB_ManualDriving->OnClick = Handler(this, &TParameterPage::CB_ManualDrivingClick);
  // A lambda passes on the five mouse arguments. It captures this, so the page must outlive any
  // mouse event of the box.
  CB_SlcNsPercentage->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    CB_SlcNsPercentageMouseUp(s, b, sh, x, y);
  };
}

// Runs on mouse release, so a tick set in code does not come through here; step 8 of
// ParameterItemEnableOrNot works out the list's state again from the tick and the lock.
void TParameterPage::CB_SlcNsPercentageMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
  CMB_SlcNsPercentage->SetEnabled(CB_SlcNsPercentage->Checked());
}

// ---- Edit lock ------------------------------------------------------------------------

void TParameterPage::ParameterItemEnableOrNot(TObject* sender, int state) {
  // Any non-zero state opens the page and zero locks it. The steps below depend on their order: a
  // later Enable overrides what an earlier handler did to the same control.
  const bool e = state != 0;
  const SYSTEM_INI& sys = Sys();

  // 1. The top of the page and the serial-number rows.
  Enable({BTN_ConfigSaveAs, BTN_ConfigSave, CMB_FlashList, BTN_AutoSelectFlash, Label_FlashSelect, Label_FailTimeout,
          Edit_FailTimeOut, Label_FailTimeoutSecs, CheckBox_KeepCID, EDT_ModelName, Label_ModelName, Label_ModelNameLen,
          CMB_UpdateSN, LB_UpdateSN, EDT_SNStart, Label_SNBegin, Label_BeginSNLen, EDT_SNEnd, Label_SNEnd,
          Label_EndSNLen, EDT_SNMask, Label_SNMask, Label_SNMaskLen, ComboBox_SNLength, Label_SNLength, BTN_LsEditor,
          CheckBox_AutoDateMask},
         e);
  // 2. The date-mask window follows its box.
  Enable({Edit_MaskStartPos, Label_MaskStart, Edit_MaskEndPos, Label_MaskEnd, Edit_HexChar, Label_HexChar},
         TickedAndEnabled(CheckBox_AutoDateMask));
  // 3. Capacity: the method; the size controls only as the method needs them.
  Enable({ComboBox_CapacityMethod, Label_Capacity}, e);
  // The size controls all go off first, so a lock leaves them off and an unlock starts from a
  // known state before SetCapacityCondition runs.
  Enable({ComboBox_DiskSize, Label_DiskSize, Edit_ManualCapacitySectors, Label_SetCapacityManual, Label_Sectors}, false);
  if (e) SetCapacityCondition();
  // 4. Revision, interleave, spare ratio, PCIe and the identifiers.
  Enable({Edit_FWRevision, Label_FWRevision, Label_FWRevisionLen, CB_InternalIntv, ComboBox_InternalIntv}, e);
  // Must follow the Enable above, because the handler reads the box's enabled state as well as its
  // tick. With e true and the box unticked, the list is enabled above and disabled again here;
  // with e false it stays disabled.
  CB_InternalIntvClick(sender);
  Enable({CB_ExternalIntv, ComboBox_ExternalIntv}, e);
  CB_ExternalIntvClick(sender);
  Enable({ComboBox_SpareRatio, EDT_SpareRatio, LB_SpareRatio2, Label_SpareRatio, ComboBox_PCIeSpeed, ComboBox_PCIeLane,
          Label_PCIeSpeed, Edit_IEEE, Label_IEEE, Label_IEEE_Length, Edit_EUI64, Label_EUI64, EDT_Guid, LB_Guid},
         e);
  // 5. The NVMe identifier panel is fixed while the WWN choice is shown.
  Enable({EDT_Oui, LB_Oui, EDT_ExtId, LB_ExtId, EDT_VsExtId, LB_VsExtId}, e && !GB_VendorID->Visible());
  Enable({LB_OrvoComponentId, EDT_OrvoComponentId}, e);
  // 6. Pretest is never changed here; the reference mode only outside the production mode.
  CB_DoPretest->SetEnabled(false);
  ComboBox_PretestOption->SetEnabled(e && !sys.EnProductionMode);
  // 7. The pretest options and the run steps, each box before its handler.
  Enable({CB_DisableTranAdj, ComboBox_FormFactor, Label_FormFactor, ComboBox_FlashClock, Label_FlashClock, CB_ChCeMap},
         e);
  // The box is already set to e here, so a lock also switches off its eight dependent boxes even
  // if it is still ticked.
  CB_ChCeMapClick(sender);
  Enable({ComboBox_ScanBadCount, Label_ScanBadCount, EDT_StaticSlcCnt, Label_StaticSlcCnt, CB_ManualDriving}, e);
  CB_ManualDrivingClick(sender);
  Enable({CheckBox_EnableE2E, CheckBox_KeepRDTResult, CB_AutoSaveRDTResult, CheckBox_Enable4KChunk,
          CheckBox_WholeCardSLC, CheckBox_DownloadWDMPISP},
         e);
  CheckBox_DownloadWDMPISP->Click();  // its handler belongs to the main window's run control
  Enable({CheckBox_DisableODT, CB_ProgramIsp, CB_DownloadSPI, CB_RDT}, e);
  // More than an enable rule: with CB_RDT ticked it also ticks CB_ProgramIsp and clears four other
  // boxes. With CB_RDT unticked it enables those four whatever e is, so they have to appear again
  // in the Enable calls that follow, or a lock would leave them open.
  CB_RDTClick(sender);
  Enable({CB_CheckTProg, CB_SlcTProgSorting, EDT_SlcTprog, LB_SlcTprog2, CB_TlcTProgSorting, EDT_TlcTprog,
          LB_TlcTprog2, CB_DownloadEfuseKey, CB_ProgramEfuseKey, CB_ProgramProductionKey, CheckBox_KeepRDTResult,
          CB_AutoSaveRDTResult, CB_ChkRDTMode, CheckBox_TestWritePerformance},
         e);
  CheckBox_TestWritePerformanceClick(sender);
  // The handler just called sets the edit field from the tick alone. Listing the field here, after
  // that call, is what keeps it disabled under a lock when the box is ticked.
  Enable({Edit_WritePerformanceRequire, CheckBox_DoCopyCompare}, e);
  // Comes after the box is enabled, so that with CB_RDT ticked the handler can clear and disable
  // it again, and its range controls then follow the final state.
  CheckBox_DoCopyCompareClick(sender);
  Enable({CheckBox_QC, CheckBox_EnableE2E, CheckBox_CheckPCIeLane, CB_SlcNsPercentage}, e);
  // 8. The percentage list follows its box.
  CMB_SlcNsPercentage->SetEnabled(e && CB_SlcNsPercentage->Checked());
  // 9. The CID panel.
  Enable({CB_EnThermalThrottle, CB_OutputUART, Label_ASPM, ComboBox_ASPMSupport, CB_ASPM_L11Support,
          CB_ASPM_L12Support, Edit_PciVID, Label_PciVID, Edit_PciDID, Label_PciDID, Edit_PciSSVID, Label_PciSSVID,
          Edit_PciSSID, Label_PciSSID, CheckBox_PreCR, BTN_PowerStateClock, ComboBox_PS0SysClock, Label_PS0SysClock,
          ComboBox_PS0LDPCClock, Label_PS0LDPCClock, ComboBox_PS0FlashClock, Label_PS0FlashClock,
          BTN_ThermalThrotllingSet, ComboBox_MT[0], Label_MT[0], ComboBox_MT[1], Label_MT[1], ComboBox_MT[2],
          Label_MT[2]},
         e);
  // Needs both the open page and the EnModifyNPSS setting; either one at zero keeps the list
  // disabled.
  Enable({ComboBox_NPSS, Label_NPSS}, e && sys.EnModifyNPSS);
  Enable({CheckBox_DisableHMB, CheckBox_EnableNameSpace, CheckBox_ModifyISPCID, Edit_NVMeVID, Label_NVMeVID,
          Edit_NVMeSSVID, Label_NVMeSSVID, CheckBox_ModifyVDT},
         e);
  CheckBox_ModifyVDTClick(sender);
  Enable({CheckBox_ClockPowerManagement, Edit_SmartTemperatureValue, ComboBox_SmartTemperature}, e);
  ComboBox_SmartTemperatureChange(sender);
  Enable({Label_SmartTemperature, Label_SmartTemperatureRange, BTN_TemperatureOffsetSet, CheckBox_WatchDog,
          CheckBox_BackgroundGC, CheckBox_CacheRead, CheckBox_CacheProgram, CheckBox_ReadScrub, ComboBox_OEMSecurity,
          Label_OEMSecurity},
         e);
  // 10. The PSID button only with a security choice above "Non TCG".
  BTN_SetPSID->SetEnabled(ComboBox_OEMSecurity->ItemIndex() > 0 && ComboBox_OEMSecurity->Enabled());
  // 11.
  Enable({CheckBox_SupportRPMB, ComboBox_ASIC_Level_SD, Label_ASIC_Level_SD, CB_EnFWAuthentication}, e);
  CB_EnFWAuthenticationClick(sender);
  // Set before the test below, which then amounts to e and the tick: with e true the box is
  // enabled, so the tick decides; with e false both branches give false.
  CB_Format->SetEnabled(e);
  // 12. The format and magnification-table details follow their boxes.
  Enable({RB_FAT32, RB_NTFS, RB_exFAT, LB_FormatLabel, EDT_FormatLabel},
         !CB_Format->Enabled() || CB_Format->Checked() ? e : false);
  // Same order as for CB_Format: the box first, then its file name and load button, which open
  // only with e true and the box ticked.
  CB_MagTableFile->SetEnabled(e);
  Enable({EDT_MagTableFile, BTN_LoadMagTable}, !CB_MagTableFile->Enabled() || CB_MagTableFile->Checked() ? e : false);
  // 13. The modify-CID box may take back what step 9 enabled.
  if (sys.ShowModifyISPCID) CheckBox_ModifyISPCIDClick(sender);
  // 14. Boxes that exist only for some stations: left alone unless their switch is set.
  EnableSwitchedRows(e, false, true);
}

// The two flags let a caller drop rows from the table. The edit lock passes false for withRpmb
// because step 11 has already set CheckBox_SupportRPMB without looking at a switch.
void TParameterPage::EnableSwitchedRows(bool on, bool withRpmb, bool withFna) {
  const SYSTEM_INI& sys = Sys();
  // An initializer_list does not own its elements. The backing arrays last as long as the local
  // table they initialise, so a Gated must not be copied out to outlive this function.
  struct Gated {
    int32_t on;
    std::initializer_list<TControl*> controls;
  };
  // A dropped row gets 0 in place of its switch and is then skipped like any row whose switch is
  // off. Skipped means untouched, not disabled: such a control keeps whatever state it had, even
  // under a lock.
  const Gated gated[] = {
      {withRpmb ? sys.ShowSupportRPMB : 0, {CheckBox_SupportRPMB}},
      {sys.ShowEnableAPSTA, {CB_EnableAPSTA}},
      {sys.ShowATAPassThrough, {CB_SupportATAPassThrough}},
      {sys.ShowIrstPassthrough, {CB_IrstCmdEnable}},
      {sys.ShowIdleGC, {CB_IdleGC}},
      {sys.ShowEnableWriteProtect, {CB_WriteProtect}},
      {sys.ShowEnableBdgScan, {CB_BdbScan}},
      {withFna ? sys.ShowFNAFormat : 0, {CB_FNAFormat}},
      {withFna ? sys.ShowFNAErase : 0, {CB_FNAErase}},
      {sys.ShowFixModeEraseCntTH, {PL_FixModeEraseCntTH, EDT_FixModeEraseCntTH}},
      {sys.ShowSeqReadTH, {PL_SeqReadTH, CMB_SeqReadTH}},
      {sys.ShowPeCycle, {PL_PeCycle, EDT_PeCycle}},
      {sys.ShowWarningTemp, {PL_WarningTemp, EDT_WarningTemp}},
      {sys.ShowCriticalTemp, {PL_CriticalTemp, EDT_CriticalTemp}},
      {sys.ShowPs4MaxPower, {PL_PS4MaxPower, EDT_PS4MaxPower}},
      {sys.ShowBypassExtPwrDn, {CB_BypassExtPwrDn}},
  };
  for (const Gated& g : gated)
    if (g.on) EnableControls(g.controls, on);
}

// ---- Test-procedure boxes -------------------------------------------------------------

void TParameterPage::CB_ProgramIspClick(TObject*) {
  // CB_RDT cannot stay ticked without CB_ProgramIsp. Clearing it runs CB_RDTClick, which on an
  // unticked box leaves CB_ProgramIsp alone, so the chain ends there.
  if (!CB_ProgramIsp->Checked()) CB_RDT->SetChecked(false);
}

void TParameterPage::CB_RDTClick(TObject*) {
  const SYSTEM_INI& sys = Sys();
  const bool rdt = CB_RDT->Checked();
  // The other half of the rule in CB_ProgramIspClick. That handler does nothing for a ticked box,
  // so the two do not chase each other.
  if (rdt) CB_ProgramIsp->SetChecked(true);
  // These four are excluded by CB_RDT: ticking it clears and disables them. Unticking enables them
  // again but does not bring back their earlier ticks.
  for (TCheckBox* b : {CheckBox_EnableE2E, CheckBox_DoCopyCompare, CheckBox_KeepRDTResult, CB_AutoSaveRDTResult}) {
    if (rdt) b->SetChecked(false);
    b->SetEnabled(!rdt);
  }
  // With this setting on, the two views swap: CB_RDT ticked hides BTN_LsEditor and shows the CID
  // group with its modify box, and unticked does the reverse.
  if (sys.EditLightSwitch) {
    BTN_LsEditor->SetVisible(!rdt);
    GroupBox_CID->SetVisible(rdt);
    CheckBox_ModifyISPCID->SetVisible(rdt);
  }
  if (sys.EnCheckProgTime) {
    // Here the tick is a copy of CB_RDT in both directions, so a choice made by hand is
    // overwritten each time this handler runs, including from ParameterItemEnableOrNot.
    CheckBox_TestWritePerformance->SetChecked(rdt);
    // Called directly so that the record, the edit field and its colour match the tick whether or
    // not SetChecked has run the handler.
    CheckBox_TestWritePerformanceClick(CheckBox_TestWritePerformance);
    for (TControl* c : std::initializer_list<TControl*>{CheckBox_TestWritePerformance, Label_MinSpeed,
                                                        Edit_WritePerformanceRequire, Label_MBPerSecond})
      c->SetVisible(rdt);
  }
  Button_RDTSet->SetEnabled(TickedAndEnabled(CB_RDT));
}

// Ticking it clears CB_DoPretest and CB_ProgramIsp; the latter's handler then clears CB_RDT, whose
// handler enables its four excluded boxes. Unticking sets the first two again, but CB_RDT stays
// clear until someone ticks it.
void TParameterPage::CB_DownloadSPIClick(TObject*) {
  const bool spiOnly = CB_DownloadSPI->Checked();
  CB_DoPretest->SetChecked(!spiOnly);
  CB_ProgramIsp->SetChecked(!spiOnly);
}

void TParameterPage::CheckBox_TestWritePerformanceClick(TObject*) {
  const bool on = CheckBox_TestWritePerformance->Checked();
  // The record is written on every call, not only on a user's click, so locking or unlocking the
  // page also stores the current tick.
  Rec().TestWritePerformance = on ? 1 : 0;
  Edit_WritePerformanceRequire->SetEnabled(on);
  Edit_WritePerformanceRequire->SetColor(on ? clHighlightText : clMenu);
}

void TParameterPage::CheckBox_DoCopyCompareClick(TObject*) {
  // ParameterItemEnableOrNot enables this box from the lock state just before calling here, so the
  // exclusion by CB_RDT has to be applied again.
  if (CB_RDT->Checked()) {
    CheckBox_DoCopyCompare->SetChecked(false);
    CheckBox_DoCopyCompare->SetEnabled(false);
  }
  // Reading the state after the block above means a box just cleared or disabled takes its range
  // controls with it; under a lock they go off while the tick is kept.
  Enable({CheckBox_CCCleanCopyCompare, ComboBox_CCPattern, Label_CCPattern, RadioButton_CCRangeByPercent,
          RadioButton_CCRangeByMB, TrackBar_CCRangeByPercent, TrackBar_CCRangeByMB, Label_CCRangeByMB},
         TickedAndEnabled(CheckBox_DoCopyCompare));
}

void TParameterPage::RadioButton_CCRangeByPercentClick(TObject*) {
  // Clearing a radio button in code can run its handler too. Without this return, the button being
  // cleared would go on to clear the one just chosen.
  if (!RadioButton_CCRangeByPercent->Checked()) return;
  RadioButton_CCRangeByMB->SetChecked(false);
  Enable({TrackBar_CCRangeByMB, Label_CCRangeByMB}, false);
  Enable({TrackBar_CCRangeByPercent, Label_CCRangeByPercent}, true);
}

void TParameterPage::RadioButton_CCRangeByMBClick(TObject*) {
  // Mirrors the percent handler: when that one clears this button, the call stops here and the
  // percent controls stay enabled.
  if (!RadioButton_CCRangeByMB->Checked()) return;
  RadioButton_CCRangeByPercent->SetChecked(false);
  Enable({TrackBar_CCRangeByPercent, Label_CCRangeByPercent}, false);
  Enable({TrackBar_CCRangeByMB, Label_CCRangeByMB}, true);
}

void TParameterPage::TrackBar_CCRangeByPercentChange(TObject*) {
  char text[16];
  // Padded to three places, so 5 gives "  5 %" and 100 gives "100 %". Even the longest 32-bit int
  // needs 11 characters, plus two for the suffix and one for the terminator: 14 of the 16 bytes.
  std::snprintf(text, sizeof text, "%3d %%", TrackBar_CCRangeByPercent->Position());
  Label_CCRangeByPercent->SetCaption(text);
}

void TParameterPage::TrackBar_CCRangeByMBChange(TObject*) {
  Label_CCRangeByMB->SetCaption(std::to_string(TrackBar_CCRangeByMB->Position()) + " MB");
}

void TParameterPage::CB_EnFWAuthenticationClick(TObject*) {
  // Needs the box enabled as well as ticked, so ParameterItemEnableOrNot has to set the box before
  // it calls this.
  Button_FWAuthentication->SetEnabled(TickedAndEnabled(CB_EnFWAuthentication));
}

// ---- Enable rules of the pretest options ----------------------------------------------

void TParameterPage::CB_ChCeMapClick(TObject*) {
  // One value drives all eight boxes, so they open and close together; their ticks are not
  // changed.
  const bool on = TickedAndEnabled(CB_ChCeMap);
  for (int i = 0; i < 4; ++i) {
    CB_CH[i]->SetEnabled(on);
    CB_CE[i]->SetEnabled(on);
  }
}

// This and the next two handlers share one rule: the dependent control is open only while its box
// is both ticked and enabled. They change no ticks, so calling them again is harmless.
void TParameterPage::CB_InternalIntvClick(TObject*) { ComboBox_InternalIntv->SetEnabled(TickedAndEnabled(CB_InternalIntv)); }
void TParameterPage::CB_ExternalIntvClick(TObject*) { ComboBox_ExternalIntv->SetEnabled(TickedAndEnabled(CB_ExternalIntv)); }
void TParameterPage::CB_ManualDrivingClick(TObject*) {
  Button_SetManualDriving->SetEnabled(TickedAndEnabled(CB_ManualDriving));
}
