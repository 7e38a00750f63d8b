#pragma once
// The operator's configuration list: the INI files of the Config folder beside the
// program, the current configuration (System.ini [INITIAL] IniName), changing it, Save,
// Save As and importing a configuration file from elsewhere ("Load Config From").
// UI thread only; failures are shown in the error box.
//
// The windows reach these routines through ConfigListUi: the main window fills it in
// with CMB_ConfigList, the parameter page, the LightSwitch page and the file dialogs. Its
// defaults keep the list in memory and do nothing else, for tools and tests.
#include <string>
#include <vector>

#include "config/ConfigFile.h"

// What the configuration routines need of the main window.
class ConfigListUi {
 public:
  virtual ~ConfigListUi() = default;

  // CMB_ConfigList ("Config List"): the operator can only pick an entry.
  virtual void ClearList();
  virtual void AddName(const std::string& name);
  virtual void SelectIndex(int index);  // -1 for none
  virtual int SelectedIndex() const { return index_; }
  virtual std::string ListText() const;  // the selected entry, "" for none
  virtual std::vector<std::string> Names() const { return names_; }

  // Parameter page: what the configuration reader and writer take of it, and its updates.
  virtual ParameterPageView& PageView() { return pageStandIn_; }
  virtual void ReadParameterPage() {}
  virtual void UpdateParameterPageUI() {}
  virtual void LockParameterPage() {}  // ParameterItemEnableOrNot(false)
  virtual bool ValidateFlashClockAndTemperature() { return true; }

  // LightSwitch page (with UseLightSwitchPage).
  virtual void LoadLightSwitchCsv(const std::string& /*csvPath*/) {}
  virtual void SaveANewLightSwitchCSVFile(const std::string& /*configName*/) {}

  // File dialogs. True with a chosen file; false when cancelled.
  virtual bool AskSaveAsFileName(std::string& /*fileName*/) { return false; }  // SD_SaveBinFile
  virtual bool AskImportFile(std::string& /*path*/) { return false; }         // LoadConfigOpenDialog

  // Import controls: CheckBox_LoadConfigFrom, Edit_ConfigPath, Button_LoadConfigFile.
  virtual bool LoadConfigFromChecked() const { return loadFromChecked_; }
  virtual void SetLoadConfigFromChecked(bool on) { loadFromChecked_ = on; }
  virtual void EnableImportControls(bool /*ticked*/) {}  // button on and list off, or the reverse
  virtual std::string ConfigPathText() const { return configPath_; }
  virtual void SetConfigPathText(const std::string& text) { configPath_ = text; }

 private:
  std::vector<std::string> names_;
  int index_ = -1;
  bool loadFromChecked_ = false;
  std::string configPath_;
  ParameterPageView pageStandIn_;
};

// A configuration name is one file name inside Config: not empty, no '\', '/' or ':',
// no control character, and not "." or "..". Anything else would name a file elsewhere.
bool IsPlainConfigName(const std::string& name);
// The same for a file name with its extension (the command line's "Line3.ini").
bool IsPlainConfigFileName(const std::string& fileName);

// Name of a configuration file: without folder (either separator) and last extension.
std::string ConfigNameOf(const std::string& path);
// Native path of Config\<name>.ini; "" when the name is not a plain name.
std::string ConfigFilePath(const std::string& name);

// Records the configuration name of `path` as System.ini [INITIAL] IniName (and in
// SYSTEM_INI), creating an empty System.ini first. False (after "Unable to write to %s")
// when System.ini cannot be written.
bool SaveCurrentConfigName(const std::string& path);

// Fills the list, selects the current configuration and reads it over the record.
void LoadConfigList(ConfigListUi& ui);

// CMB_ConfigListChange: makes the picked entry current; clears the record and reads it.
void ChangeCurrentConfig(ConfigListUi& ui);
// BTN_ConfigSaveClick ("Save").
void SaveCurrentConfig(ConfigListUi& ui);
// BTN_ConfigSaveAsClick ("Save Config As").
void SaveConfigAs(ConfigListUi& ui);
// Asks for a file name and saves the page under it in Config; true when saved.
bool SaveANewIniFile(ConfigListUi& ui);

// CheckBox_LoadConfigFromClick.
void SetLoadConfigFrom(ConfigListUi& ui);
// Button_LoadConfigFileClick ("...").
void PickImportConfigFile(ConfigListUi& ui);
// Copies ConfigFromPath into Config as <LoadConfigName>.ini and makes it current.
bool CopyImportedConfig();
