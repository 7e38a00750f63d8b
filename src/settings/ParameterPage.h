#pragma once
// The parameter page (tab "Parameter" of the main window): the editor of the current
// configuration TestProcedureStruct. The page never touches files: UpdateParameterPageUI
// fills its controls from the record, ReadParameterPage copies them back before every
// write of the configuration, and the window gives the page to the configuration reader
// and writer as their ParameterPageView. UI thread only.
//
// The controls are owned by the main window (its FindComponent finds them by their
// names); the page builds them on the tab sheet it is given.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Vcl.h"

// The lists of the thermal throttling dialog that the page binds with
// ShowThermalThrottlingSet (the dialog owns them; absent entries stay as they are).
struct ThermalDialogControls {
  TComboBox* CMB_MT[3] = {nullptr, nullptr, nullptr};
  TEdit* EDT_MTDelta[3] = {nullptr, nullptr, nullptr};
  TForm* form = nullptr;  // shown by "Thermal Throttling Set"
};

class TParameterPage : public ParameterPageView {
 public:
  // Builds the page's controls on `sheet`; `owner` owns them.
  TParameterPage(TComponent* owner, TWinControl* sheet);
  ~TParameterPage() override;
  TParameterPage(const TParameterPage&) = delete;
  TParameterPage& operator=(const TParameterPage&) = delete;

  // Once at start, after the pretest library was loaded: the lists, then the flash
  // database's version in Edit_DataBaseVer.
  void ParameterPageInit(const SYSTEM_INI& sys);
  void SolidStateDiskSettingInit();
  void PretestSettingInit(const SYSTEM_INI& sys);
  void CIDSettingInit(const SYSTEM_INI& sys);
  void CopyCompareSettingInit();

  // Record to controls, controls to record. The forms without arguments work on the
  // program's TestProcedure and SystemIni.
  void UpdateParameterPageUI(TObject* sender, TestProcedureStruct& rec, const SYSTEM_INI& sys);
  void UpdateParameterPageUI(TObject* sender);
  void ReadParameterPage(TestProcedureStruct& rec, const SYSTEM_INI& sys);
  void ReadParameterPage();

  // The range check of Start: 1 when End >= Begin over SnLength characters, else 0 after
  // "SN Overflow!..." in the warning box.
  int CheckSNOverFlow(const TestProcedureStruct& rec) const;
  // The save checks of "Save" (flash clock for the maker, SMART temperature range).
  int ValidateFlashClockAndTemperature(const TestProcedureStruct& rec, const SYSTEM_INI& sys) const;

  // Serial-number mask, length and extension identifier.
  void ComboBox_SNLengthChange(TObject* sender);
  void EDT_SNMaskChange(TObject* sender);
  void ResetSNRelatedEdit(int length);
  void ApplyMaskToSnRange();
  void UpdateExtID();

  // Capacity method and disk-size list.
  void ComboBox_CapacityMethodChange(TObject* sender);
  void FillDiskSizeList();
  void DiskSizeListDefault();
  void DiskSizeListIdema();
  void DiskSizeListSlc();
  void SetCapacityCondition();
  int FindDiskSizeIndex(const std::string& text) const;

  // ---- Edit lock: state 0 locks the page, any other value unlocks it ----
  void ParameterItemEnableOrNot(TObject* sender, int state);

  // ---- Test-procedure boxes: they keep the run steps consistent with one another ----
  void CB_ProgramIspClick(TObject* sender);
  void CB_RDTClick(TObject* sender);
  void CB_DownloadSPIClick(TObject* sender);
  void CheckBox_TestWritePerformanceClick(TObject* sender);
  void CheckBox_DoCopyCompareClick(TObject* sender);
  void RadioButton_CCRangeByPercentClick(TObject* sender);
  void RadioButton_CCRangeByMBClick(TObject* sender);
  void TrackBar_CCRangeByPercentChange(TObject* sender);
  void TrackBar_CCRangeByMBChange(TObject* sender);
  void CB_EnFWAuthenticationClick(TObject* sender);

  // The percentage list is enabled while its box is ticked.
  void CB_SlcNsPercentageMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

  // ---- Enable rules of the pretest options ----
  void CB_ChCeMapClick(TObject* sender);
  void CB_InternalIntvClick(TObject* sender);
  void CB_ExternalIntvClick(TObject* sender);
  void CB_ManualDrivingClick(TObject* sender);

  // ---- Serial-number mask triggers ----
  void EDT_SNEndExit(TObject* sender);
  void Edit_HexCharChange(TObject* sender);
  void CheckBox_AutoDateMaskClick(TObject* sender);
  // The flash clock moves both PS0 clock lists (by the flash family of the chosen part).
  void ComboBox_FlashClockChange(TObject* sender);

  // ---- Key filters ----
  void EDT_OuiKeyPress(TObject* sender, char& key);  // Enter recomputes the extension id
  void EDT_VsExtIdKeyPress(TObject* sender, char& key);
  void Edit_IEEEKeyPress(TObject* sender, char& key);
  void Edit_EUI64KeyPress(TObject* sender, char& key);  // also the GUID
  void Edit_PciVIDKeyPress(TObject* sender, char& key);  // the six PCI and NVMe ids
  void Edit_SmartTemperatureValueKeyPress(TObject* sender, char& key);
  void Edit_ManualCapacitySectorsKeyPress(TObject* sender, char& key);
  void EDT_DecDigitalKeyPress(TObject* sender, char& key);
  void EDT_DecDigitalExit(TObject* sender);
  void ComboBox_SNLengthKeyPress(TObject* sender, char& key);  // every pick-only list
  // The page's pick-only lists (the configuration list is the main window's).
  std::vector<TComboBox*> PickOnlyLists() const;

  // The capacity check of Save and Start: false, after the error box, when the chosen size
  // gives a sector count that does not fit the 32 bits the drives are given.
  bool CheckCapacityFitsSectors(const TestProcedureStruct& rec, const std::string& diskSize) const;

  // ---- CID panel (the lock runs the first three) ----
  // "Modify CID" ticked and enabled enables the panel's settings; otherwise they are fixed.
  void CheckBox_ModifyISPCIDClick(TObject* sender);
  void CheckBox_ModifyVDTClick(TObject* sender);
  // "Fix" enables the value edit while the list is enabled.
  void ComboBox_SmartTemperatureChange(TObject* sender);
  // The settings dialogs, shown modally.
  void Button_SetVDTClick(TObject* sender);
  void BTN_ThermalThrotllingSetClick(TObject* sender);
  void Button_SetManualDrivingClick(TObject* sender);

  // ---- Pop-up panels: opening keeps the values, "X" puts them back ----
  void BTN_TemperatureOffsetSetClick(TObject* sender);
  void BTN_TemperatureOffsetSet_CloseClick(TObject* sender);
  // "Save": A1 >= A2 >= .. >= A6, else the message of the first pair out of order (from
  // A6 up) and the values the panel was opened with.
  void BTN_TemperatureOffsetSetOKClick(TObject* sender);
  void BTN_PowerStateClockClick(TObject* sender);
  void BTN_ClockPowerManagementCloseClick(TObject* sender);
  // "OK": the panel's PS0 choice goes to the page's PS0 lists.
  void BTN_ClockPowerManagementOKClick(TObject* sender);
  int TemperatureOffsetSnapshot[6] = {};
  int PowerStateClockSnapshot[12] = {};  // PS0 (panel), PS1, PS2, shutdown; Sys, LDPC, Flash each

  // ParameterPageView: what the configuration reader and writer need of the page.
  std::string DiskSizeText(const TestProcedureStruct& rec) const override;
  // The label as the configuration gave it while the edit shows its first characters: a label
  // longer than the edit takes is kept whole, so that Start refuses it rather than a cut one
  // naming the drives.
  std::string FormatLabel() const override;
  void SetFormatLabel(const std::string& text) override;
  int SeqReadTHCount() const override;
  void SelectSeqReadTH(int index) override;
  void ComputeCapacitySectors(TestProcedureStruct& rec) override;

  // The record, settings and dialog the page works on (the program's by default).
  void SetRecord(TestProcedureStruct* rec) { rec_ = rec; }
  void SetSettings(const SYSTEM_INI* sys) { sys_ = sys; }
  void SetThermalDialog(const ThermalDialogControls& c) { thermal_ = c; }
  // The current configuration's name (the main window's list), handed to the dialogs the
  // page opens.
  std::function<std::string()> ConfigName;

  // ---- Top of the page ----
  TLabel* Label_FlashSelect;
  TComboBox* CMB_FlashList;
  TButton* BTN_AutoSelectFlash;
  TLabel* Label_FailTimeout;
  TEdit* Edit_FailTimeOut;
  TLabel* Label_FailTimeoutSecs;
  TLabel* Label_DataBaseVer;
  TEdit* Edit_DataBaseVer;
  TButton* BTN_ConfigSave;
  TButton* BTN_ConfigSaveAs;
  TButton* BTN_EditConfig;
  TCheckBox* CheckBox_LoadConfigFrom;
  TEdit* Edit_ConfigPath;
  TButton* Button_LoadConfigFile;
  TButton* Button_FWAuthentication;
  TCheckBox* CB_EnFWAuthentication;
  TButton* BTN_LsEditor;
  TGroupBox* GroupBox_GenLinux;
  TButton* Button_GenLinuxFile;
  TCheckBox* CheckBox_KeepCID;

  // ---- Identify/Solid State Disk ----
  TGroupBox* GB_Identify;
  TLabel* LB_UpdateSN;
  TComboBox* CMB_UpdateSN;
  TLabel* Label_SNLength;
  TComboBox* ComboBox_SNLength;
  TLabel* Label_SNBegin;
  TEdit* EDT_SNStart;
  TLabel* Label_BeginSNLen;
  TLabel* Label_SNEnd;
  TEdit* EDT_SNEnd;
  TLabel* Label_EndSNLen;
  TLabel* Label_SNMask;
  TEdit* EDT_SNMask;
  TLabel* Label_SNMaskLen;
  TGroupBox* GroupBox_AutoDateMask;
  TCheckBox* CheckBox_AutoDateMask;
  TLabel* Label_MaskStart;
  TEdit* Edit_MaskStartPos;
  TLabel* Label_MaskEnd;
  TEdit* Edit_MaskEndPos;
  TLabel* Label_HexChar;
  TEdit* Edit_HexChar;
  TLabel* Label_ModelName;
  TEdit* EDT_ModelName;
  TLabel* Label_ModelNameLen;
  TLabel* Label_FWRevision;
  TEdit* Edit_FWRevision;
  TLabel* Label_FWRevisionLen;
  TLabel* Label_Capacity;
  TComboBox* ComboBox_CapacityMethod;
  TLabel* Label_DiskSize;
  TComboBox* ComboBox_DiskSize;
  TLabel* Label_SetCapacityManual;
  TEdit* Edit_ManualCapacitySectors;
  TLabel* Label_Sectors;
  TGroupBox* GroupBox_InterleaveSetting;
  TCheckBox* CB_InternalIntv;
  TComboBox* ComboBox_InternalIntv;
  TCheckBox* CB_ExternalIntv;
  TComboBox* ComboBox_ExternalIntv;
  TLabel* Label_SpareRatio;
  TComboBox* ComboBox_SpareRatio;
  TEdit* EDT_SpareRatio;
  TLabel* LB_SpareRatio2;
  TLabel* Label_PCIeSpeed;
  TComboBox* ComboBox_PCIeSpeed;
  TComboBox* ComboBox_PCIeLane;
  TPanel* PL_Eui64ByNvme;
  TLabel* LB_Oui;
  TEdit* EDT_Oui;
  TLabel* LB_ExtId;
  TEdit* EDT_ExtId;
  TLabel* LB_VsExtId;
  TEdit* EDT_VsExtId;
  TPanel* PL_IEEE;
  TLabel* Label_IEEE;
  TEdit* Edit_IEEE;
  TLabel* Label_IEEE_Length;
  TLabel* Label_EUI64;
  TEdit* Edit_EUI64;
  TPanel* PL_Guid;
  TLabel* LB_Guid;
  TEdit* EDT_Guid;
  TPanel* PL_OrvoComponentId;
  TLabel* LB_OrvoComponentId;
  TEdit* EDT_OrvoComponentId;
  TGroupBox* GB_VendorID;
  TRadioButton* RB_Tamsel;
  TRadioButton* RB_Kardel;
  // The PSID panel's controls (the main window owns the panel; none until it is given).
  TCheckBox* CB_PsidSet = nullptr;
  TEdit* EDT_PsidSet = nullptr;
  TEdit* EDT_MsidSet = nullptr;
  TCheckBox* CB_PsidFromFile = nullptr;
  void UsePsidPanel(TCheckBox* psidSet, TEdit* psid, TEdit* msid, TCheckBox* psidFromFile) {
    CB_PsidSet = psidSet;
    EDT_PsidSet = psid;
    EDT_MsidSet = msid;
    CB_PsidFromFile = psidFromFile;
  }

  // ---- Select Test Procedure ----
  TGroupBox* GroupBox1;
  TCheckBox* CB_DoPretest;
  TCheckBox* CB_ProgramIsp;
  TCheckBox* CB_RDT;
  TCheckBox* CB_DownloadSPI;
  TCheckBox* CB_ChkRDTMode;
  TCheckBox* CheckBox_QC;
  TCheckBox* CheckBox_DoCopyCompare;
  TCheckBox* CheckBox_CCCleanCopyCompare;
  TLabel* Label_CCPattern;
  TComboBox* ComboBox_CCPattern;
  TRadioButton* RadioButton_CCRangeByPercent;
  TTrackBar* TrackBar_CCRangeByPercent;
  TLabel* Label_CCRangeByPercent;
  TRadioButton* RadioButton_CCRangeByMB;
  TTrackBar* TrackBar_CCRangeByMB;
  TLabel* Label_CCRangeByMB;
  TCheckBox* CheckBox_CheckPCIeLane;
  TCheckBox* CheckBox_DownloadWDMPISP;
  TCheckBox* CheckBox_KeepRDTResult;
  TCheckBox* CB_AutoSaveRDTResult;
  TCheckBox* CheckBox_TestWritePerformance;
  TLabel* Label_MinSpeed;
  TEdit* Edit_WritePerformanceRequire;
  TLabel* Label_MBPerSecond;
  TLabel* Label_PretestOption;
  TComboBox* ComboBox_PretestOption;
  TGroupBox* GroupBox_PretestOption;
  TLabel* Label_FormFactor;
  TComboBox* ComboBox_FormFactor;
  TLabel* Label_FlashClock;
  TComboBox* ComboBox_FlashClock;
  TLabel* Label_ScanBadCount;
  TComboBox* ComboBox_ScanBadCount;
  TPanel* PL_StaticSlcCnt;
  TLabel* Label_StaticSlcCnt;
  TEdit* EDT_StaticSlcCnt;
  TGroupBox* GroupBoxCHCEMap;
  TCheckBox* CB_ChCeMap;
  TCheckBox* CB_CH[4];
  TCheckBox* CB_CE[4];
  TCheckBox* CB_ManualDriving;
  TButton* Button_SetManualDriving;
  TCheckBox* CB_DisableTranAdj;
  TCheckBox* CheckBox_EnableE2E;
  TCheckBox* CheckBox_Enable4KChunk;
  TCheckBox* CheckBox_WholeCardSLC;
  TCheckBox* CheckBox_DisableODT;
  TCheckBox* CB_CheckTProg;
  TCheckBox* CB_SlcTProgSorting;
  TEdit* EDT_SlcTprog;
  TLabel* LB_SlcTprog2;
  TCheckBox* CB_TlcTProgSorting;
  TEdit* EDT_TlcTprog;
  TLabel* LB_TlcTprog2;
  TCheckBox* CB_MagTableFile;
  TEdit* EDT_MagTableFile;
  TButton* BTN_LoadMagTable;
  TButton* Button_RDTSet;
  TCheckBox* CB_DownloadEfuseKey;
  TCheckBox* CB_ProgramEfuseKey;
  TCheckBox* CB_ProgramProductionKey;
  TLabel* LB_WarningSecurityKeyProgram;

  // ---- CID ----
  TGroupBox* GroupBox_CID;
  TCheckBox* CheckBox_ModifyISPCID;
  TCheckBox* CB_EnThermalThrottle;
  TCheckBox* CB_OutputUART;
  TCheckBox* CheckBox_PreCR;
  TCheckBox* CheckBox_DisableHMB;
  TCheckBox* CheckBox_WatchDog;
  TCheckBox* CheckBox_SupportRPMB;
  TCheckBox* CB_SupportATAPassThrough;
  TCheckBox* CB_BypassExtPwrDn;
  TCheckBox* CB_EnableAPSTA;
  TCheckBox* CB_IrstCmdEnable;
  TCheckBox* CB_IdleGC;
  TCheckBox* CB_WriteProtect;
  TCheckBox* CB_BdbScan;
  TCheckBox* CB_FNAFormat;
  TCheckBox* CB_FNAErase;
  TLabel* Label_ASPM;
  TComboBox* ComboBox_ASPMSupport;
  TCheckBox* CB_ASPM_L11Support;
  TCheckBox* CB_ASPM_L12Support;
  TLabel* Label_PciVID;
  TEdit* Edit_PciVID;
  TLabel* Label_PciDID;
  TEdit* Edit_PciDID;
  TLabel* Label_PciSSVID;
  TEdit* Edit_PciSSVID;
  TLabel* Label_PciSSID;
  TEdit* Edit_PciSSID;
  TLabel* Label_NVMeVID;
  TEdit* Edit_NVMeVID;
  TLabel* Label_NVMeSSVID;
  TEdit* Edit_NVMeSSVID;
  TPanel* PL_SetPowerClock;
  TLabel* Label_PS0SysClock;
  TComboBox* ComboBox_PS0SysClock;
  TLabel* Label_PS0LDPCClock;
  TComboBox* ComboBox_PS0LDPCClock;
  TLabel* Label_PS0FlashClock;
  TComboBox* ComboBox_PS0FlashClock;
  TButton* BTN_PowerStateClock;
  TPanel* PL_ThermalThrotllingSet;
  TLabel* Label_MT[3];
  TComboBox* ComboBox_MT[3];
  TButton* BTN_ThermalThrotllingSet;
  TLabel* Label_NPSS;
  TComboBox* ComboBox_NPSS;
  TLabel* Label_OEMSecurity;
  TComboBox* ComboBox_OEMSecurity;
  TButton* BTN_SetPSID;
  TCheckBox* CheckBox_ModifyVDT;
  TButton* Button_SetVDT;
  TCheckBox* CheckBox_EnableNameSpace;
  TCheckBox* CB_SlcNsPercentage;
  TComboBox* CMB_SlcNsPercentage;
  TCheckBox* CheckBox_BackgroundGC;
  TCheckBox* CheckBox_ReadScrub;
  TCheckBox* CheckBox_CacheProgram;
  TCheckBox* CheckBox_CacheRead;
  TPanel* PL_SeqReadTH;
  TComboBox* CMB_SeqReadTH;
  TPanel* PL_FixModeEraseCntTH;
  TEdit* EDT_FixModeEraseCntTH;
  TPanel* PL_PS4MaxPower;
  TEdit* EDT_PS4MaxPower;
  TPanel* PL_PeCycle;
  TEdit* EDT_PeCycle;
  TPanel* PL_WarningTemp;
  TEdit* EDT_WarningTemp;
  TPanel* PL_CriticalTemp;
  TEdit* EDT_CriticalTemp;
  TCheckBox* CheckBox_ClockPowerManagement;
  TLabel* Label_SmartTemperature;
  TComboBox* ComboBox_SmartTemperature;
  TEdit* Edit_SmartTemperatureValue;
  TLabel* Label_SmartTemperatureRange;
  TButton* BTN_TemperatureOffsetSet;
  TLabel* Label_ASIC_Level_SD;
  TComboBox* ComboBox_ASIC_Level_SD;
  // The two pop-up panels over the page (hidden at start).
  // Opens at top 456 over the lower rows of the CID group, its own settings, where it
  // covers none of the pretest options (the Manual Driving row among them).
  static constexpr int kTemperaturePanelLeft = 878;
  TPanel* PL_TemperatureOffsetSet;
  TEdit* EDT_TemperatureOffset[6];  // A1 .. A6
  TPanel* PL_ClockPowerManagement;
  TComboBox* ComboBox_PS0SysClock_B;
  TComboBox* ComboBox_PS0LDPCClock_B;
  TComboBox* ComboBox_PS0FlashClock_B;
  TComboBox* ComboBox_PSClock[3][3];  // [PS1, PS2, PS5][Sys, LDPC, Flash]
  TButton* BTN_TemperatureOffsetSetOK;
  TButton* BTN_TemperatureOffsetSet_Close;
  TButton* BTN_ClockPowerManagementOK;
  TButton* BTN_ClockPowerManagementClose;

  // ---- Format Disk Setting ----
  TGroupBox* GB_FormatDisk;
  TCheckBox* CB_Format;
  TRadioButton* RB_FAT32;
  TRadioButton* RB_NTFS;
  TRadioButton* RB_exFAT;
  TLabel* LB_FormatLabel;
  TEdit* EDT_FormatLabel;
  TButton* BTN_FormatDisk;

  // One row of the control map; public for the tests that walk it.
  enum class BindKind : uint8_t { Check, Index, Text, Number, WholeNumber, Position };
  using Gate = bool (*)(const SYSTEM_INI&);
  struct Binding {
    BindKind kind;
    TControl* control;
    size_t offset;
    size_t size;
    int width = 0;             // text: characters at most
    Gate gate = nullptr;       // bound only while the switch is set
    bool gateReadOnly = false; // the gate counts for ReadParameterPage alone
    Gate showGate = nullptr;   // shown only while this is set (read whatever it says)
    bool hasOtherwise = false; // stored by ReadParameterPage while the gate is off
    int32_t otherwise = 0;
    bool showOnly = false;     // UpdateParameterPageUI only
    bool readOnly = false;     // ReadParameterPage only
  };
  const std::vector<Binding>& Bindings() const { return bindings_; }

 private:
  void BuildTop(TComponent* owner, TWinControl* sheet);
  void BuildIdentify(TComponent* owner, TWinControl* sheet);
  void BuildProcedure(TComponent* owner, TWinControl* sheet);
  void BuildCid(TComponent* owner, TWinControl* sheet);
  void BuildFormat(TComponent* owner, TWinControl* sheet);
  void BuildPopups(TComponent* owner, TWinControl* sheet);
  void BuildBindings();
  void BindHandlers();
  void BindFieldHandlers();
  void BindCidHandlers();
  // The rows only some stations show, each enabled or disabled only while its switch is set.
  void EnableSwitchedRows(bool on, bool withRpmb, bool withFna);
  // The twelve lists of the clock panel in the snapshot's order.
  std::vector<TComboBox*> ClockPanelLists() const;

  TestProcedureStruct& Rec() const;
  const SYSTEM_INI& Sys() const;

  std::vector<Binding> bindings_;
  TestProcedureStruct* rec_ = nullptr;
  const SYSTEM_INI* sys_ = nullptr;
  ThermalDialogControls thermal_;
  std::string formatLabelRead_;  // the configuration's label when longer than the edit takes
};

// The texts of the SN mask filler, shared with the tests: fills `sn` (len characters and a
// NUL; room for 64) through `mask`. 1 done, 0 failure.
int UpdateMaskSerialNumber(char* sn, const char* mask, int len, int start, int end, bool autoDate,
                           char fill, const char* hexLetters, bool sn16);
// The PS0 clock item (0 = 400 MHz .. 10 = 33 MHz) for a flash clock item and flash type;
// -1 for an item that moves nothing.
int Ps0ClockForFlashClock(int flashType, int flashClockIndex);
// Sector count of the capacity fields (64 bits, so that a count too large for the drives
// shows); no value where the record's count stays as it is.
std::optional<uint64_t> CapacitySectorsOf(int method, const std::string& diskSize, const char* manualSize,
                                          size_t manualSizeLength, int diskSizeIndex);
// IDEMA sector counts of the capacity rules.
uint32_t IdemaSectorsForGb(uint64_t gb);
