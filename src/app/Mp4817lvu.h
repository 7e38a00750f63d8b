#pragma once
// The main window of the station: start-up, the port panels of the "Main" page, the
// parameter page, and the Start of a production run. It owns the run state for the whole
// program run: port records, workers, masks, counters, named mutexes and image buffers.
// UI thread only; workers reach it through their synchronised calls.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "firmware/FirmwareLoader.h"
#include "fixture/FixtureHost.h"
#include "platform/os/NamedMutex.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Vcl.h"
#include "pretestlib/Qualbox.h"
#include "results/RdtResultStore.h"
#include "station/Rs232thread.h"
#include "station/StationHost.h"
#include "worker/PortOutcome.h"
#include "worker/PortPanel.h"
#include "worker/ProductionFlow.h"

class TParameterPage;
class TIdTablePage;
class TLightSwitchPage;
class TRdtResultPage;
class RdtParameterControls;
struct RdtStoredSlot;
class TOpenDialog;
class TSaveDialog;
class PsidSetPanel;
class InitZyrDiskThread;
class QN4817LV;
struct LinuxExportInputs;
struct PortRunInputs;
struct RunInputs;
class TesterDebugControls;

inline constexpr int kMainPorts = 12;
inline constexpr int kDeviceModeNoCard = 10;
inline constexpr uint32_t kRs232Message = WM_RS232Receive;
// The caption as designed: the tool word and blanks (the nine characters the serial-number
// changer swaps for "SNChanger"), then the program's version text from the 20th character on,
// which the export writes into every drive.
inline constexpr char kDesignedCaption[] = "Fabkit   QN4817LV  V0.1.0";

// The controls of one port panel on the "Main" page (n = port + 1 in their names).
struct PortPanelView {
  TPanel* PL_Device = nullptr;
  TLabel* LB_Device = nullptr;        // identity line
  TLabel* LB_DeviceStatus = nullptr;  // progress and result text
  TLabel* LB_DeviceMode = nullptr;    // firmware mode
  TGauge* CG_Device = nullptr;        // progress 0..100
  TCheckBox* CB_Device = nullptr;     // port choice
  TSpeedButton* SBT_Device = nullptr; // port choice; model, disk number, capacity
  TImage* IMG_FormatHdd = nullptr;    // the drive carries a drive letter
  TSpeedButton* TSB_DeviceInformation = nullptr;
};

// The three identity labels of a port panel that the final device information refreshes.
struct PortLabelControls : DeviceLabelSink {
  TLabel* infoLabel = nullptr;         // LB_Device<n>
  TSpeedButton* diskButton = nullptr;  // SBT_Device<n>
  TLabel* modeLabel = nullptr;         // LB_DeviceMode<n>
  void SetInfoText(const std::string& text) override;
  void SetDiskCaption(const std::string& text) override;
  void SetModeText(TColor colour, const std::string& text) override;
};

// The ports of a run whose workers had not ended when the run was cut off or stopped, with
// the progress text each showed then.
struct UnendedPorts {
  uint32_t mask = 0;
  PortOutcome::End how = PortOutcome::End::CutOff;
  std::array<std::string, kMainPorts> lastText;
  uint32_t givenUp = 0;  // workers given up (they free themselves at their end)
  uint32_t standIn = 0;  // of those, the ones not ended at the finish: their records are stand-ins
};

class TFM_FerrantTcpIp;
class TFM_ThermalThrottlingSet;
class StationPage;
class TcpClientPanel;

class TMainForm : public TForm, public ConfigListUi, public StationHost, public LightSwitchPageView {
 public:
  explicit TMainForm(TComponent* owner);
  ~TMainForm() override;

  // ---- Life of the window ----
  void FormCreate(TObject* sender);
  void FormShow(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void FormClose(TObject* sender, TCloseAction& action);
  // A close refused while Start, a finish or a scan lets messages run is carried out after it.
  void CloseWhenIdle();
  // SIGTERM, SIGINT, SIGHUP: the window closes as the operator's close does (a run in
  // progress stopped with its records written); refused closes are retried until it can.
  void CloseForStop(int signalNumber);
  void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  void TM_SystemInitTimer(TObject* sender);
  void TM_ClearStatusTimer(TObject* sender);
  void TM_InitialCardSpendTimeTimer(TObject* sender);
  void TM_FailTimeOutTimer(TObject* sender);
  void TM_WaitInitializeCardFinishTimer(TObject* sender);
  void MI_AboutClick(TObject* sender);
  void MI_ErrorCodeDefineClick(TObject* sender);
  void Dispatch(TMessage& message) override;
  void ResetRunGlobals();
  // Setting.set into the settings and the serial-number table; the caption follows it.
  void ReadSettingSet();

  // ---- Port panels and port selection ----
  void ClearPortPanels();
  void RefreshPortPanels();
  void SetPortButtonGroups();
  void SBT_Device1Click(TObject* sender);
  void CB_Device1MouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void PC_MainChange(TObject* sender);
  void PL_Device1MouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void DiskArrayInit();
  void ShowIDTableInit();
  void JumpDeviceInformationDialog(int port);
  void DisableFormBase();
  void EnableFormBase();
  void ResetDeviceButtons();
  void EnableDevicePanel();
  // The port number the operator sees: 1..12 with a 12-port tester, else 0..11.
  int ShownPortNumber(int port) const;
  // The drive rescan of the main window; refused while a run is in progress, because the
  // workers use the port device objects.
  bool RescanDrives();

  // ---- Start of a production run ----
  void BTN_MultiDeviceStart2Click(TObject* sender);
  int CheckDLLScanCountSameAsFabkit(TObject* sender, int libraryCount);
  // The serial-number length, printable serial texts and a range that serves every chosen
  // port; false after the box that says why.
  bool CheckSerialSettings();
  // Saves the number after the run's counted serial numbers into the configuration file
  // before any port is prepared; false after the box naming the file.
  bool ReserveRunSerials(const RunInputs& run, int ports);
  // A run is in progress: a Start under way, workers alive, mask bits set, or its finish
  // handling under way.
  bool RunInProgress() const override;
  // What a run is given, read from the window: once by Start, after the flash's database
  // entry is current; a port's own part when Start comes to the port. "Gen Linux Bin" reads
  // the export's part the same way.
  RunInputs ReadRunInputs() const;
  LinuxExportInputs ReadExportInputs() const;
  PortRunInputs ReadPortInputs(int port) const;
  void FailTimeOutInit();
  void InitialCardSpendTimeHandle(int start);
  void ShowPassFailCount();

  // ---- Parameter page ----
  void ParameterPageInit();
  void UpdateParameterPageUI(TObject* sender);
  void ReadParameterPageFromWindow();
  void BTN_ConfigSaveClick(TObject* sender);
  void CMB_ConfigListChange(TObject* sender);
  void CMB_FlashListChange(TObject* sender);
  // The chosen part's flash entry read into FlashDbEntry; false after its error box.
  bool ReadChosenFlashEntry();
  TParameterPage* Page() const { return page_.get(); }
  // The "ID Table" page (its views, save and flash map).
  TIdTablePage* IdTable() const { return idTable_.get(); }
  // The edit lock: state 0 locks, any other value unlocks (the page's own rules).
  void ParameterItemEnableOrNot(TObject* sender, int state);
  // Shows the password dialog; true when the typed text was the edit-lock password,
  // otherwise false after "Password is not correct".
  bool CheckPasswordCorrect();
  void BTN_EditConfigClick(TObject* sender);

  // ConfigListUi.
  ParameterPageView& PageView() override;
  void ClearList() override;
  void AddName(const std::string& name) override;
  void SelectIndex(int index) override;
  int SelectedIndex() const override;
  std::string ListText() const override;
  std::vector<std::string> Names() const override;
  void ReadParameterPage() override;
  void UpdateParameterPageUI() override { UpdateParameterPageUI(this); }
  void LockParameterPage() override { ParameterItemEnableOrNot(this, 0); }
  bool ValidateFlashClockAndTemperature() override;

  // The caption and version menu item after the pretest library's load.
  void ShowMainCaption();
  void ProcessMessages();

  // ---- LightSwitch page and editor (LightSwitchLinks.cpp) ----
  // Builds the page on TS_LightSwitch and binds "LightSwitch Edit"; called once by the
  // constructor.
  void InstallLightSwitchPage();
  void BTN_LsEditorClick(TObject* sender);
  TLightSwitchPage* LightSwitchPage() const { return lightSwitch_.get(); }
  // ConfigListUi and the firmware loading.
  void LoadLightSwitchCsv(const std::string& csvPath) override;
  void SaveANewLightSwitchCSVFile(const std::string& configName) override;
  void LoadLightSwitchCsv() override;
  bool BuildLightSwitchBin(bool rdt) override;

  // ---- RDT result pages (RdtPages.cpp) ----
  // Builds the "RDTResult" page's report part on TS_RDT; called once while the pages
  // are built.
  void InstallRdtResultPage();
  TRdtResultPage* RdtPage() const { return rdtPage_.get(); }
  RdtParameterControls* RdtControls() const { return rdtControls_.get(); }
  // The port's slot of the result store (null pointers when there is none).
  RdtStoredSlot StoredRdtSlot(int port) const;
  void ShowRDTPage();
  // The eight-port page: its panels and buttons on TS_8PortRdtInfo; once, by the constructor.
  void InstallEightPortRdtPage();
  void BTN_8PortRdtScanClick(TObject* sender);
  void BTN_8PortReadRdtClick(TObject* sender);
  void BTN_ClearSmartClick(TObject* sender);
  void TM_8PortRdtReadingTimer(TObject* sender);
  // A port counts as ready when its device gives a capacity.
  bool EightPortReady(int port) const;
  static constexpr int kEightPorts = 8;
  std::array<TPanel*, kEightPorts> PL_8PRdtPor{};
  std::array<TLabel*, kEightPorts> LB_8PRdtPor{};
  std::array<TEdit*, kEightPorts> EDT_8PRdtPor{};
  std::array<TMemo*, kEightPorts> MM_8PRdtPor{};
  TButton* BTN_8PortRdtScan;
  TButton* BTN_ClearSmart;
  TLabel* LV_8PortRdtReading;
  int EightPortBlinkCount = 0;

  // ---- Run state (Part of the window for the whole program run) ----
  std::array<InitZyrDiskThread*, kMainPorts> Workers{};
  std::array<PortPanelControls, kMainPorts> PanelSinks;
  int32_t RunCounters[3] = {0, 0, 0};  // started, passed, failed
  int32_t ElapsedRunSeconds = 0;
  uint8_t FailTimeOutFired = 0;
  uint8_t FailTimeOutArmed = 0;  // this run has a fail time-out
  uint8_t CutOffHandled = 0;
  int32_t RunAwaitingStop = 0;
  int32_t StopDone = 0;
  uint8_t QcOnlyRun = 0;
  uint8_t FfuRun = 0;
  uint8_t RepeatMPChecked = 0;
  uint8_t OneSlotTesterPresent = 0;
  uint8_t InitFailed = 0;
  uint8_t FirstShowDone = 0;
  uint8_t WindowClosing = 0;
  uint8_t StopAsked = 0;  // the system asked the program to stop
  TTimer* TM_CloseWhenIdle = nullptr;
  uint8_t AutoRunStart = 0;  // the command line's "/s"
  uint8_t HaltOnErrorWait = 0;
  uint8_t CommandLineRefused = 0;  // "/s" named no configuration of the Config folder
  uint8_t DoNotPowerOffRun = 0;
  uint8_t BarcodeGiven = 0;
  char BarcodeSNTable[kMainPorts][21] = {};
  char BarcodePPIDTable[kMainPorts][33] = {};
  char BarcodePSIDTable[kMainPorts][33] = {};
  std::string ExeDir;
  plat::MutexHandle ThreadMapMutex = nullptr;
  plat::MutexHandle ThreadLedMutex = nullptr;
  plat::MutexHandle ThreadFormatMutex = nullptr;
  // The forced cut-off time in memory (raised to the fail time-out at Start).
  int32_t ForceCutOffSeconds = 0;
  // A worker still inside a call this long after the fail time-out fired is cut off as the
  // forced cut-off does it, also when no forced cut-off is set: a call that never returns
  // never holds the run. FailTimeOutSecond: the run second the fail time-out fired at.
  static constexpr int32_t kHungCallGraceSeconds = 60;
  int32_t HungCallGraceSeconds = kHungCallGraceSeconds;
  // With the fail time-out off, a worker silent this long ([OPTION] HungCallTimeOut, read at
  // Start; 0 never) is inside a call that never returns and is cut off the same way.
  static constexpr int32_t kHungCallTimeOutSeconds = 900;
  int32_t HungCallTimeOutSeconds = kHungCallTimeOutSeconds;
  int32_t FailTimeOutSecond = 0;

  // ---- Program-wide settings and configuration files (MainFormSettings.cpp) ----
  // The window's controls as the settings reading decided (once, by the constructor).
  void ApplySystemIniUiSwitches(const SystemIniUiSwitches& ui);
  // What an installation sees, by the System.ini switches; once, at the window's creation.
  void DependSystemIniToUpdateUIorOption(TObject* sender);
  // The tabs by their switches and the stacking of the CID panel's optional rows.
  void InitPageShowOrHideOption(TObject* sender);
  // "Clear Smart &" and "Unformat" on two lines.
  void InitClearSmartCheckBox();
  void CB_EnableLogClick(TObject* sender);
  void CB_DoNotPowerOffClick(TObject* sender);
  void CMB_PeltStationChange(TObject* sender);
  void BTN_ConfigSaveAsClick(TObject* sender);
  void CheckBox_LoadConfigFromClick(TObject* sender);
  void Button_LoadConfigFileClick(TObject* sender);
  // ConfigListUi: the file dialogs and the import controls.
  bool AskSaveAsFileName(std::string& fileName) override;
  bool AskImportFile(std::string& path) override;
  bool LoadConfigFromChecked() const override;
  void SetLoadConfigFromChecked(bool on) override;
  void EnableImportControls(bool ticked) override;
  std::string ConfigPathText() const override;
  void SetConfigPathText(const std::string& text) override;
  TGroupBox* GB_PeltStation;
  TComboBox* CMB_PeltStation;
  TLabel* Label_Beta;
  TSaveDialog* SD_SaveBinFile;
  TOpenDialog* LoadConfigOpenDialog;
  std::array<PortLabelControls, kMainPorts> LabelSinks;

  // ---- Run-mode boxes, System.ini switch boxes and dialog buttons (RunModeBoxes.cpp) ----
  // Binds them; called once by the constructor.
  void InstallRunModeBoxes();
  void CheckBox_DownloadWDMPISPClick(TObject* sender);
  // The switch boxes: each writes its System.ini key at once; a ticked one unticks the
  // boxes it excludes, whose own handlers then write their keys as false.
  void CheckBox_ClearSmartClick(TObject* sender);
  void CheckBox_EraseSysBlockClick(TObject* sender);
  void CheckBox_OnlyCheckIfSameGradeClick(TObject* sender);
  void CB_DumpSystemBlockClick(TObject* sender);
  void CheckBox_SupportInboxDiverClick(TObject* sender);  // also "Erase whole card"
  // Writes one switch box's key; false when System.ini is missing (then logged).
  bool WriteSwitchKey(const char* section, const char* key, bool on);
  void SwitchBoxClicked(TCheckBox* box, const char* section, const char* key, int32_t& setting,
                        std::initializer_list<TCheckBox*> excluded);
  // The key-programming warning under the eFuse and production-flag boxes.
  void CB_ProgramEfuseKeyMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void CB_ProgramProductionKeyMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void RefreshSecurityKeyWarning();
  void TM_WarningTimerTimer(TObject* sender);
  int32_t WarningTickCount = 0;
  // The manual SLC namespace split of the chosen port (a double click on Label3); refused
  // while a run is in progress, and asked Yes/No first, for it removes every namespace.
  void Label3DblClick(TObject* sender);

  // ---- Settings dialogs of the parameter page (SettingsDialogs.cpp) ----
  // The thermal throttling dialog (without owner, before the page's set-up fills its
  // lists) and the configuration name the dialogs use; by the constructor.
  void InstallSettingsDialogs();
  // Destroys the thermal throttling dialog; by the close handler.
  void RemoveSettingsDialogs();
  TFM_ThermalThrottlingSet* ThermalThrottlingForm = nullptr;

  // ---- Finish handling, Restart and Stop (FinishRun.cpp, RestartStop.cpp) ----
  // Binds Restart, Stop, Repeat MP and the change-device timer, and installs the production
  // log's resume routine and line appender. Called once by the constructor.
  void InstallRunEndHandlers();
  void NormalMPFinishHandle();
  void SomePortWhileOneErrorHandling();  // the forced cut-off
  void WaitWhileHaltMarker();
  void BTN_RestartClick(TObject* sender);
  void BTN_StopClick(TObject* sender);
  void NormalStopButton();
  void DeviceChangeStopButton();
  void TM_DeviceChangeDialogTimer(TObject* sender);
  void CheckBox_RepeatMPClick(TObject* sender);
  // False while a worker given up at the forced cut-off still owns the port's record.
  bool PortRecordReusable(int port);
  // Waits, keeping the window responsive, until the given-up workers of the mask have ended
  // or the time has passed; the ended ports' bits.
  uint32_t WaitForGivenUpRecords(uint32_t mask, int ms);
  // The workers that have not ended are given up and waited for up to graceMs (the library's
  // drives closed first when asked); true when the library's drives were closed.
  bool GiveUpUnendedWorkers(UnendedPorts& ports, int graceMs, bool closeLibrary = true);
  // Finish step 5: every port of the run gets its outcome, then its marker, MES log, panel
  // text, production-log line and summary, in port order; true when a failure stops repeat.
  bool WriteRunRecords(const UnendedPorts& ports);
  // A run stopped mid-way (the window closed, the program stopped): the workers are stopped
  // and waited for, and every port gets the records the finish would have written, a port
  // still running a failed one saying the run was stopped there.
  void StopRunInProgress();
  // The last run's outcome of each port (not decided before a port's first run).
  std::array<PortOutcome, kMainPorts> PortOutcomes{};
  // The ports the cut-off of this run found running (set by SomePortWhileOneErrorHandling).
  UnendedPorts CutOffPorts;
  StationResultSlot StationResultBytes[kMainPorts] = {};
  uint8_t ClearSmartRequested = 0;
  uint8_t RdtPowerOnPending = 0;  // a read run left the fixture stopped: "Power On."
  uint8_t TesterLinkChanged = 0;
  uint32_t GivenUpPortMask = 0;  // ports whose given-up worker had not ended at the finish
  int32_t LostLogLines = 0;      // production-log lines that could not be written
  int32_t LostRecords = 0;       // the last run's log lines, MES logs and markers not written
  uint32_t LastRunPortMask = 0;   // ports collected by the last finish
  uint32_t LastPassPortMask = 0;  // of those, the ports that passed
  bool FinishInProgress = false;
  // FinishInProgress for the life of a finish handling.
  struct FinishScope {
    bool& flag;
    explicit FinishScope(bool& f) : flag(f) { flag = true; }
    ~FinishScope() { flag = false; }
    FinishScope(const FinishScope&) = delete;
    FinishScope& operator=(const FinishScope&) = delete;
  };

  // ---- Controls ----
  TMainMenu* MainMenu1;
  TMenuItem* MI_Help;
  TMenuItem* MI_About;
  TMenuItem* MI_ErrorCodeDefine;
  TMenuItem* MI_Version;
  TPanel* PL_FormBase;
  TPageControl* PC_Main;
  TTabSheet* TS_MultiDevice;
  TTabSheet* TS_Parameter;
  TTabSheet* TS_IDTable;
  TTabSheet* TS_RDT;
  TTabSheet* TS_LightSwitch;
  TTabSheet* TS_8PortRdtInfo;
  TTabSheet* TS_MorvikHyl;
  TPanel* PL_Device;
  std::array<PortPanelView, kMainPorts> Ports;
  TPanel* PL_Control;
  TButton* BTN_MultiDeviceStart2;
  TButton* BTN_Restart;
  TButton* BTN_Stop;
  TGroupBox* GroupBox_PCIeTesterPower;
  TButton* BTN_PowerOn;
  TButton* BTN_PowerOff;
  TGroupBox* GroupBox_OneSlotPower;
  TButton* BTN_FixPort;
  TButton* Button_FFU;
  TButton* Button_ShowBarcodeInput;
  TPanel* PL_Tester;
  TLabel* LB_TesterCaption;
  TLabel* Label_DriveCountMismatch;
  TCheckBox* CB_EnableLog;
  TCheckBox* CB_DoNotPowerOff;
  TCheckBox* CheckBox_RepeatMP;
  TCheckBox* CheckBox_ClearSmart;
  TCheckBox* CheckBox_SupportInboxDiver;
  TCheckBox* CheckBox_EraseSysBlock;
  TCheckBox* CheckBox_OnlyCheckIfSameGrade;
  TCheckBox* CB_MpNoResetCPU;
  TCheckBox* CB_EraseWholeCard;
  TCheckBox* CB_DumpSystemBlock;
  TLabel* Label_DoNotCheckB1xMix;
  TGroupBox* GroupBox_TCPIP;
  TGroupBox* GroupBox_OneSlot764Tester;
  TCheckBox* CheckBox_StopTestTester;
  TButton* Button_TestTester;
  TButton* Button_TestRDTPowerOnOff;
  // The manual SLC namespace split: a double click on this caption-less label.
  TLabel* Label3;
  TLabel* Label_InitialCardTime;
  TEdit* Edit_InitialCardTime;
  TLabel* Label_ConfigList;
  TComboBox* CMB_ConfigList;
  TGroupBox* GroupBox_TesterDebugSection;
  TButton* BTN_LsEditorDummy;
  // The ID Table page's controls the window sets up (the page owns them).
  TButton* Button_GetMPInfo;
  TComboBox* ComboBox_DiskIndex;
  TCheckBox* CheckBox_IdentifyController;
  TRadioButton* RadioButton_BinFile;
  // The RDT pages (their own work fills them).
  TComboBox* ComboBox_RDTDiskIndex;
  TButton* Button_ShowRDTResult;
  TButton* Button_SaveRDTResult;
  TCheckBox* CheckBox_RDTResultSaveAll;
  TButton* Button_OneButtonRDTResult;
  TGroupBox* GroupBox_PCIeTesterPowerRDTPage;
  TButton* Button_PowerOnRDTPage;
  TButton* Button_PowerOffRDTPage;
  TComboBox* CMB_RdtSortType;
  TButton* BTN_8PortReadRdt;
  // Status strip.
  TPanel* SB_Status;
  TPanel* PL_Status1;
  TPanel* PL_Status2;
  TPanel* PL_Status3;
  TLabel* LB_Status1;
  TLabel* LB_Status2;
  TLabel* LB_Status_TesterType;
  TLabel* LB_Status_PassFailCount;
  TImage* Image1;  // glyph of a present drive
  TImage* Image2;  // glyph of an empty port
  // Timers.
  TTimer* TM_WaitInitializeCardFinish;
  TTimer* TM_SystemInit;
  TTimer* TM_ClearStatus;
  TTimer* TM_InitialCardSpendTime;
  TTimer* TM_FailTimeOut;
  TTimer* TM_TesterPowerOn;
  TTimer* TM_RDTTesterPowerOnFinish;
  TTimer* TM_DeviceChangeDialog;
  TTimer* TM_8PortRdtReading;
  TTimer* TM_WarningTimer;

  // ---- Reliability-test results: the store of read runs and its run state ----
  RdtResultStore RdtResults;
  uint8_t OneButtonRdtRun = 0;  // the read in progress was started by "One Button Show RDT"
  uint8_t RdtReadFinished = 0;  // the RDT-read finish handler has run
  // The store's slots, allocated on the first need; false after the error box.
  bool AllocateRdtResultStore();

  // ---- Reading the reports (RdtRead.cpp) ----
  // Binds "Show Result", "One Button Show RDT" and "RDT Read"; called once by the constructor.
  void InstallRdtReadButtons();
  // "Show Result": the store road (a read run) or the direct road (the selected port now).
  void Button_ShowRDTResultClick(TObject* sender);
  // The wait timer's finish handling while RdtReadRun is set.
  void ReadRDTResultFinishHandle();
  // The Start of a read run found no drive (or ran none): the page as before.
  void ScanNoDriveReadRDTErrorHandiling();
  void Button_OneButtonRDTResultClick(TObject* sender);
  void EndOneButtonRead();
  // Start shown again, Save File enabled, the read run over.
  void EndRdtReadRun();
  // The read run's end with the fixture: drivers stopped, slots off, port buttons reset (the
  // port list kept unless RDTTurnOnStop waits for "Power On."), and its power controls shown.
  void RdtReadFixturePowerOff();
  void ShowRdtReadPowerControls();
  // The direct road: the selected port through the pretest library, shown at once.
  void ShowRDTResult();
  // 1 when the report was read into `report` (kRdtShownBufferBytes); else 0 with the reason
  // in red in Edit_RDTResult.
  int ReadRDTResultFromDrive(int port, uint32_t locationId, uint8_t* report);
  // Edit_RDTResult in red (failed) or green.
  void ShowRdtReadText(const std::string& text, bool failed);
  // "RDT Read": the raw RDT area of the selected port into "RDT File\tempRDT.bin"; refused
  // during a run. The outcome goes to Edit_RDTResult and the debug log.
  void Button1Click(TObject* sender);
  std::string DebugRdtRead();
  TButton* Button1 = nullptr;

  // ---- Fixture buttons, scan button, tool dialogs and the PSID panel (ToolButtons.cpp) ----
  // Binds them; called once by the constructor.
  void InstallToolButtons();
  void SBT_ScanDeviceClick(TObject* sender);
  void Button_FWAuthenticationClick(TObject* sender);
  void Button_GenLinuxFileClick(TObject* sender);
  void ComboBox_OEMSecurityChange(TObject* sender);
  PsidSetPanel* PsidPanel() const { return psid_.get(); }
  TSpeedButton* SBT_ScanDevice;

  // ---- Formatting the finished drives (DiskFormatting.cpp) ----
  // Binds the "Format" box and the format button; called once by the constructor.
  void InstallFormatControls();
  // 0 FAT32, 1 NTFS, 2 exFAT, by the radio buttons in that order.
  int FormatFileSystemChoice() const;
  // The first free letter of the system's logical drives now, nothing reserved; 0 when none.
  char FirstFreeDriveLetter() const;
  // The script for the device number written and the tool run: 1, or 0 when the code is not
  // 0..2 or the script cannot be created. The tool's exit code goes to LastDiskpartExitCode.
  int WriteDiskpartFormat(int deviceNumber, int fileSystem, char letter, int port);
  int LastDiskpartExitCode = -1;
  // Formats the drive of the port with the letter after checking that its disk is still the
  // port's drive: empty when done, else the text of what skipped or failed.
  std::string FormatPortDrive(int port, int fileSystem, char letter);
  // The finish handling's format of the given ports' drives: the power cycle, then per port
  // a reserved letter and the tool; per port formatted, the failure text or empty.
  std::vector<std::pair<int, std::string>> FormatFinishedDrives(uint32_t ports);
  void BTN_FormatDiskClick(TObject* sender);
  void CB_FormatClick(TObject* sender);

  // ---- Tool-mode runs and tool pages (ToolModes.cpp) ----
  // Builds Button_QC and the Clear-SMART panel and binds them and "Do FFU"; by the constructor.
  void InstallToolModes();
  void Button_QCClick(TObject* sender);
  void Button_FFUClick(TObject* sender);
  void BTN_ClearSmartStartClick(TObject* sender);
  void BTN_ClearSmartPowerOnClick(TObject* sender);
  void BTN_ClearSmartPowerOffClick(TObject* sender);
  // The page set-ups that reduce the window to one tool (they hide or show controls only).
  void ClearSmartToolInit();
  void IndependentQCToolInit();
  void TesterPowerOnOffToolInit();
  // The finish handling's last word to the Clear-SMART panel: its Power Off may be pressed.
  void ClearSmartRunEnded();
  TButton* Button_QC = nullptr;
  TPanel* PL_ClearSmartBtn = nullptr;
  TButton* BTN_ClearSmartStart = nullptr;
  TButton* BTN_ClearSmartPowerOn = nullptr;
  TButton* BTN_ClearSmartPowerOff = nullptr;

  // ---- Production-line links (MainFormLinks.cpp; the links themselves: src/station) ----
  void InstallStationLinks();  // by the constructor
  void RemoveStationLinks();   // by the close handler
  void Button2Click(TObject* sender);
  void Button_ShowBarcodeInputClick(TObject* sender);
  // The test-house mode's station page in place of "Main", and its RS232 link.
  void HylMPModePageInit();
  void StationPageSetup();
  void HandleReceviceRS232(TMessage& message);
  void RS232RelatedHandleFree();
  // Finish step 12: the result line with the port open; a CLOSE_AP of the run is carried out.
  void ReportResultToSerial();
  StationPage* Station() const { return stationPage_.get(); }
  // The TCP client's group (ENABLENETCONNECT): its edits from the settings.
  void TCPIPInit();
  TcpClientPanel* TcpClient() const { return tcpClient_.get(); }
  // Start's barcode step: with AutoBarCode (and no tool run) the dialog; false when it ended
  // without Finish and Start returns.
  bool BarcodesForStart();
  // StationHost.
  void PressScan() override;
  void PressStart() override;
  void PressRestart() override;
  void PressStop() override;
  void PressPowerOn() override;
  void PressPowerOff() override;
  bool StartAvailable() const override;
  bool StartUnderWay() const override { return startInProgress_; }
  bool AwaitingStop() const override;
  std::string LinkStartRefusal() const override;
  bool PortAttached(int port) const override;
  bool PortResult(int port, uint8_t& stepCode, uint8_t& failClass, std::string& resultText) override;
  void GiveSerialNumber(int port, const char* serial20) override;
  void CloseProgram() override;
  int OemSecurityIndex() const override;
  void TickPsidSet() override;
  TFM_FerrantTcpIp* FerrantTcpIpForm = nullptr;  // made without owner, gone with the close
  TButton* Button2;                               // hidden: shows the command server's log
  std::unique_ptr<StationPage> stationPage_;
  std::unique_ptr<TcpClientPanel> tcpClient_;

  // Runs a fixture or rescan action of the window; refused (false) while a run is in
  // progress or another such action pumps messages.
  bool RunFixtureAction(const std::function<void(const FixtureHost&)>& action);
  // The window's side of the fixture actions (its status lines, buttons and panels).
  const FixtureHost& FixtureSide() const { return fixtureHost_; }

  // ---- "Auto" flash selection, one-slot power boards, the fixture debug groups and test
  // loops, the diagnostic program, the About window (Periphery.cpp, TesterDebugControls.cpp) ----
  void InstallPeriphery();  // binds them; called once by the constructor
  bool AutoSelectFlash(int port);
  void BTN_AutoSelectFlashClick(TObject* sender);
  void PowerOnOneSlot764Tester();
  void PowerOffOneSlot764Tester();
  void ShowDeviceInformationByTSBDevice(TObject* sender);
  void OpenTarvane(int port);
  TesterDebugControls* TesterDebug() const { return debug_.get(); }

 private:
  std::unique_ptr<PsidSetPanel> psid_;
  std::unique_ptr<TesterDebugControls> debug_;

  void BuildMainPage();
  void BuildPortPanel(int port, TWinControl* parent, int left, int top, int width, int height);
  void BuildStatusStrip();
  void BuildOtherPages();
  void BuildTimers();
  void BuildFixtureHost();
  void BindPortRecords();
  void BuildSettingsControls();
  void BindPortLabels();
  void UnbindPortLabels();
  void CreateNamedMutexes();
  void CloseNamedMutexes();
  void RefuseStart();
  bool ClearPartitionTables(const TestProcedureStruct& configuration);
  void CancelAndWaitForWorkers();
  bool MainPageActive() const;
  void FillPortPanels();

  std::unique_ptr<TParameterPage> page_;
  // The window's side of the fixture actions; given to each of them.
  FixtureHost fixtureHost_;
  std::unique_ptr<TIdTablePage> idTable_;
  std::unique_ptr<TLightSwitchPage> lightSwitch_;
  std::unique_ptr<TRdtResultPage> rdtPage_;
  std::unique_ptr<RdtParameterControls> rdtControls_;
  bool startInProgress_ = false;
  bool rescanInProgress_ = false;
  bool panelsRefreshing_ = false;  // RefreshPortPanels
  bool panelsAskedAgain_ = false;
};

extern TMainForm* MainForm;
// The program's arguments without its own name; set by the entry before the windows.
extern std::vector<std::string> ProgramArguments;

// The windows the program creates at start, in their order; the main window first. An
// entry whose window is not part of this build creates nothing.
struct StartupWindowEntry {
  const char* className;
  void (*create)(TApplication& app);
};
extern const StartupWindowEntry kStartupWindows[23];
// Creates the 23 windows of the table (the main window included) in their order.
void CreateStartupWindows(TApplication& app);
