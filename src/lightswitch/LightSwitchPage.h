#pragma once
// The main window's "LightSwitch(CID)" page: the current configuration's LightSwitch
// table (Config\<name>_LightSwitch.csv) in a list, its items changed through the page's
// dialogs once "Edit Config" took the password, saved back (also under a new
// configuration name), and the parameter image the firmware loading builds from the rows
// before a run. The main window owns it; UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lightswitch/LightSwitchPageRules.h"
#include "lightswitch/LightSwitchPageTable.h"
#include "platform/ui/Vcl.h"

class ConfigListUi;

class TLightSwitchPage {
 public:
  // What the page needs of the main window: the configuration list with the parameter
  // page (the current name, "Save Config As"), and the parameter page's password check.
  struct Window {
    ConfigListUi* configList = nullptr;
    std::function<bool()> checkPasswordCorrect;
  };
  // Builds the page's controls on `sheet` (owned by `owner`) and binds their handlers.
  TLightSwitchPage(TComponent* owner, TTabSheet* sheet, Window window);

  // ---- Handlers ----
  void ListView_LightSwitchDblClick(TObject* sender);
  void Button_LightSwitchSaveClick(TObject* sender);
  void Button_LightSwitchSaveConfigAsClick(TObject* sender);
  void Button_LightSwitchEditConfigClick(TObject* sender);

  // ---- Operations ----
  // True enables "Save" and "Save Config As", false locks them.
  void LightSwitchPageEnableOrNot(bool unlock);
  // Fills the list from the current configuration's table (after a box when it is
  // missing or of another version; the list then stays empty).
  void LoadLightSwitchCsv();
  void LoadLightSwitchCsvFrom(const std::string& path);
  // The list as a table with its CRC line, replacing the file only when the whole text is
  // written; false after the box. The seven items go back into the configuration record.
  bool SaveLightSwitchCsv(const std::string& path, uint16_t imageCrc);
  // "Save Config As"'s file dialog and the configuration saved under the chosen name;
  // false when cancelled or not saved.
  bool SaveANewIniFile();
  // The table of the configuration named (the current one without a name), image CRC 0.
  bool SaveANewLightSwitchCSVFile();
  bool SaveANewLightSwitchCSVFile(const std::string& configName);
  // The double click: the selected item through its dialog.
  void EditLightSwitchItem();
  // The parameter image for a run: the template ("Firmware\LightSwitch4817.bin" with the
  // RDT flag, else "Firmware\LightSwitch_FromISP.bin") with every row patched into it,
  // the table saved with the image's CRC, the image written back over the template. False
  // after the box when the template cannot be read, an item does not fit, or a file
  // cannot be written.
  bool BuildLightSwitchBin(bool rdt);

  // The rows as the list holds them.
  std::vector<LightSwitchPageRow> Rows() const;
  // Config\<configName>_LightSwitch.csv in the program folder; "" for a name that is no
  // plain file name.
  static std::string CsvPathOf(const std::string& configName);

  TListView* ListView_LightSwitch;
  TLabel* Label_LightSwitchVer;
  TEdit* Edit_LightSwitchVer;
  TButton* Button_LightSwitchSave;
  TButton* Button_LightSwitchSaveConfigAs;
  TButton* Button_LightSwitchEditConfig;
  // The item the page and its dialogs exchange; the last one edited.
  LIGHT_SWITCH_ITEM PageItem;

 private:
  std::string CurrentConfigName() const;
  void AddRow(const LightSwitchPageRow& row);
  Window window_;
};
