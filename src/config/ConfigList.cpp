#include "config/ConfigList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"

namespace {

constexpr const char* kInitial = "INITIAL";
// PickImportConfigFile refuses a longer path outright, before anything is stored; exactly 519
// characters still pass.
constexpr size_t kConfigFromPathMax = 519;

// Stops at the first NUL or at size, so a field filled to its last byte without a terminator is
// still read within bounds.
std::string TextOf(const char* field, size_t size) { return std::string(field, ::strnlen(field, size)); }

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool EndsWithIni(const std::string& name) {
  // A file called just ".ini" has four characters and fails here, as nothing stands in front of
  // the extension.
  return name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".ini");
}

bool CanRead(const std::string& path) {
  plat::InputFile f;
  return f.Open(path);
}

void ShowBadName(const std::string& name) {
  std::string text = "Invalid configuration name \"" + name + "\": a configuration is one file in the Config folder";
  ShowErrorBox(text.c_str());
}

void ShowUnableToWrite(const std::string& path) {
  const std::string text = "Unable to write to " + path;
  ShowErrorBox(text.c_str());
}

// Writes one [INITIAL] key, only when System.ini exists (a failure shows its own box).
void WriteInitialKeyIfPresent(const std::string& key, const std::string& value) {
  (void)WriteSystemIniKey(kInitial, key, value);
}

std::string ReadIniName() {
  plat::IniFile ini(SystemIniPath());
  // A missing System.ini looks the same to LoadConfigList as an empty IniName: the first listed
  // file is adopted.
  if (!ini.Exists()) return {};
  return ini.ReadString(kInitial, "IniName", "");
}

// The path of the configuration named by the list's text; "" (after an error box) when
// the text is no plain name.
std::string ListConfigPath(const ConfigListUi& ui) {
  const std::string name = ui.ListText();
  // With nothing selected ListText gives "", which is no plain name either, so that case also ends
  // in the box.
  if (!IsPlainConfigName(name)) {
    ShowBadName(name);
    return {};
  }
  return ConfigFilePath(name);
}

void LoadLightSwitchOfList(ConfigListUi& ui) {
  // The table sits beside the INI: entry "Line3" gives Config\Line3_LightSwitch.csv.
  const std::string csv = plat::ResolvePath("Config\\" + ui.ListText() + "_LightSwitch.csv");
  if (plat::IsRegularFile(csv))
    ui.LoadLightSwitchCsv(csv);
  else
    ShowErrorBox("Light switch file not found");
}

}  // namespace

// ---- ConfigListUi defaults -------------------------------------------------------------

void ConfigListUi::ClearList() {
  names_.clear();
  index_ = -1;
}

void ConfigListUi::AddName(const std::string& name) { names_.push_back(name); }

void ConfigListUi::SelectIndex(int index) {
  // An index outside the list becomes -1, so SelectIndex(0) on an empty list simply means no
  // selection.
  index_ = (index >= 0 && index < static_cast<int>(names_.size())) ? index : -1;
}

std::string ConfigListUi::ListText() const {
  return (index_ >= 0 && index_ < static_cast<int>(names_.size())) ? names_[index_] : std::string();
}

// ---- Names and paths -------------------------------------------------------------------

bool IsPlainConfigFileName(const std::string& fileName) {
  if (fileName.empty() || fileName == "." || fileName == "..") return false;
  // The unsigned type matters: as signed char, bytes from 0x80 up would be negative, fall below
  // 0x20 and get names with non-ASCII letters refused.
  for (unsigned char c : fileName)
    if (c == '\\' || c == '/' || c == ':' || c < 0x20 || c == 0x7F) return false;
  return true;
}

bool IsPlainConfigName(const std::string& name) { return IsPlainConfigFileName(name); }

std::string ConfigNameOf(const std::string& path) {
  // Both separators are made one before the name is cut out, so "D:/a/Line3.ini" and
  // "D:\a\Line3.ini" give the same name.
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return NameWithoutExt(p);
}

std::string ConfigFilePath(const std::string& name) {
  if (!IsPlainConfigName(name)) return {};
  return plat::ResolvePath("Config\\" + name + ".ini");
}

// ---- Current configuration -------------------------------------------------------------

bool SaveCurrentConfigName(const std::string& path) {
  const std::string name = ConfigNameOf(path);
  const std::string sys = SystemIniPath();
  if (!plat::IsRegularFile(sys) && !plat::WriteFileReplace(sys, "", 0)) {
    ShowUnableToWrite(sys);
    return false;
  }
  plat::IniFile ini(sys);
  if (!ini.WriteString(kInitial, "IniName", name)) {
    plat::DebugOut("System.ini: " + ini.LastError());
    ShowUnableToWrite(sys);
    return false;
  }
  // Set only after the file was written; on failure the record keeps the previous name.
  SystemIni.IniName = name;
  return true;
}

void LoadConfigList(ConfigListUi& ui) {
  std::string iniName = ReadIniName();
  ui.ClearList();

  // Index in the list of the entry to select; -1 while no entry has matched.
  int found = -1;
  bool writeBack = false;
  int added = 0;
  const std::string folder = plat::ResolvePath("Config\\");
  for (const auto& entry : plat::ListDirectory(folder)) {
    if (entry.isDirectory || !EndsWithIni(entry.name)) continue;
    // Files that cannot be opened are left out, so the operator cannot pick them.
    if (!CanRead(folder + entry.name)) continue;
    const std::string name = ConfigNameOf(entry.name);
    ui.AddName(name);
    // With no stored name the first listed file becomes the current one, and its name is written
    // back after the loop.
    if (added == 0 && iniName.empty()) {
      iniName = name;
      found = 0;
      writeBack = true;
    } else if (found < 0 && EqualsNoCase(name, iniName)) {
      // A position in the list, not in the folder: with a subfolder, A.ini and B.ini in that order
      // and IniName "b", the subfolder is skipped, B is added second and found is 1.
      found = added;
    }
    ++added;
  }

  if (found < 0) {
    ui.SelectIndex(0);  // IniName in System.ini stays as it was
  } else {
    if (writeBack) {
      plat::IniFile ini(SystemIniPath());
      if (!ini.WriteString(kInitial, "IniName", iniName)) ShowUnableToWrite(SystemIniPath());
      SystemIni.IniName = iniName;
    }
    ui.SelectIndex(found);
  }

  const std::string name = ui.ListText();
  // An empty list leaves the text "", which fails the check, so nothing is read.
  if (IsPlainConfigName(name)) (void)ReadConfigIni(ConfigFilePath(name), ui.PageView());
}

void ChangeCurrentConfig(ConfigListUi& ui) {
  const std::string path = ListConfigPath(ui);
  if (path.empty()) return;
  if (!plat::IsRegularFile(path)) {
    ShowErrorBox("config file not found");
    // Only the selection moves; the return comes before the record, System.ini or the page is
    // touched.
    ui.SelectIndex(0);
    return;
  }
  // Cleared before the read so that nothing of the previous configuration carries over.
  // LoadConfigList reads without this step.
  ClearTestProcedure(TestProcedure);
  (void)SaveCurrentConfigName(path);
  // The page is refreshed only after a successful read, but locked either way.
  if (ReadConfigIni(path, ui.PageView())) ui.UpdateParameterPageUI();
  ui.LockParameterPage();
  if (SystemIni.UseLightSwitchPage) LoadLightSwitchOfList(ui);
}

void SaveCurrentConfig(ConfigListUi& ui) {
  // Taken before the check and the write, so the operator's latest edits are part of what is
  // saved.
  ui.ReadParameterPage();
  if (!ui.ValidateFlashClockAndTemperature()) return;
  const std::string path = ListConfigPath(ui);
  if (path.empty()) return;
  if (!SaveConfigIni(path, ui.PageView())) return;
  // The reload selects by the stored IniName, not by the entry just saved.
  LoadConfigList(ui);
  ui.UpdateParameterPageUI();
  ui.LockParameterPage();
}

namespace {

// The new file starts as a copy of the current configuration, so that the keys the page does
// not write (those of the dialogs, the PSID, the authentication offsets, the RDT thresholds)
// go with it; the page's keys are then written into it. False (after "Unable to write to %s")
// when the copy cannot be written; a current file that cannot be read leaves the page's keys only.
bool StartAsCopyOfCurrent(const std::string& currentName, const std::string& name, const std::string& path) {
  if (!IsPlainConfigName(currentName) || EqualsNoCase(currentName, name)) return true;
  const std::string current = ConfigFilePath(currentName);
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(current, bytes)) {
    plat::DebugOut("Save Config As: " + current + " cannot be read; the new file holds the page's keys only");
    return true;
  }
  if (plat::WriteFileReplace(path, bytes.data(), bytes.size())) return true;
  ShowUnableToWrite(path);
  return false;
}

}  // namespace

bool SaveANewIniFile(ConfigListUi& ui) {
  std::string chosen;
  if (!ui.AskSaveAsFileName(chosen)) return false;
  // Whatever folder the dialog was in, the file lands in Config.
  const std::string name = ConfigNameOf(chosen);
  if (!IsPlainConfigName(name)) {
    ShowBadName(name);
    return false;
  }
  const std::string path = ConfigFilePath(name);
  ui.ReadParameterPage();
  if (!StartAsCopyOfCurrent(ui.ListText(), name, path)) return false;
  if (!SaveConfigIni(path, ui.PageView())) return false;
  if (!SaveCurrentConfigName(path)) return false;
  LoadConfigList(ui);
  ui.UpdateParameterPageUI();
  ui.LockParameterPage();
  return true;
}

void SaveConfigAs(ConfigListUi& ui) {
  if (!SystemIni.UseLightSwitchPage) {
    (void)SaveANewIniFile(ui);
    return;
  }
  // The page's own load: a missing table is named with its path.
  const std::string name = ui.ListText();
  if (IsPlainConfigName(name))
    ui.LoadLightSwitchCsv(ExeFolder() + "Config\\" + name + "_LightSwitch.csv");
  else
    ShowBadName(name);
  (void)SaveANewIniFile(ui);
  // Also after a cancelled dialog: the table goes under the name that is current now.
  ui.SaveANewLightSwitchCSVFile(ui.ListText());
}

// ---- Import ("Load Config From") -------------------------------------------------------

void SetLoadConfigFrom(ConfigListUi& ui) {
  const bool ticked = ui.LoadConfigFromChecked();
  ui.EnableImportControls(ticked);
  // The record follows the tick box even without a System.ini, where the write below is skipped.
  SystemIni.IsLoadConfigFrom = ticked ? 1 : 0;
  WriteInitialKeyIfPresent("IsLoadConfigFrom", ticked ? "1" : "0");
}

void PickImportConfigFile(ConfigListUi& ui) {
  std::string chosen;
  if (!ui.AskImportFile(chosen)) return;
  if (chosen.size() > kConfigFromPathMax) {
    const std::string text = "Load Config From Fail\r\nThe path is longer than " +
                             std::to_string(kConfigFromPathMax) + " characters: " + chosen;
    ShowErrorBox(text.c_str());
    return;
  }
  const std::string name = ConfigNameOf(chosen);
  if (!IsPlainConfigName(name)) {
    ShowBadName(name);
    return;
  }
  ui.SetConfigPathText(chosen);
  // CopyImportedConfig takes no arguments and reads its source and name from these record fields,
  // so they must be set before it is called.
  SystemIni.IsLoadConfigFrom = ui.LoadConfigFromChecked() ? 1 : 0;
  SetCfgText(SystemIni.ConfigFromPath, ui.ConfigPathText());
  SystemIni.LoadConfigName = name;
  if (plat::IsRegularFile(SystemIniPath())) {
    plat::IniFile ini(SystemIniPath());
    // The three keys are gathered in a batch and the outcome is judged once, at CommitBatch.
    ini.BeginBatch(false);
    (void)ini.WriteString(kInitial, "IsLoadConfigFrom", SystemIni.IsLoadConfigFrom ? "1" : "0");
    (void)ini.WriteString(kInitial, "LoadConfigName", name);
    (void)ini.WriteString(kInitial, "ConfigFromPath", TextOf(SystemIni.ConfigFromPath, sizeof SystemIni.ConfigFromPath));
    // A failed commit shows its box but does not stop the import, which works from the record.
    if (!ini.CommitBatch()) ShowUnableToWrite(SystemIniPath());
  }
  if (CopyImportedConfig()) {
    LoadConfigList(ui);
    ui.UpdateParameterPageUI();
  }
}

namespace {

constexpr const char* kTestProcedureSection = "TESTPROCEDURE";

void ShowImportFailed(const std::string& text) {
  ShowErrorBox("Load Config From Fail");
  ShowErrorBox(text.c_str());
}

// Two begin numbers of one series: the same length and the same characters wherever the
// mask does not count.
bool SameSeries(const std::string& a, const std::string& b, const std::string& mask) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(i < mask.size() && mask[i] == '#')) return false;
  return true;
}

// The imported file, checked and made ready beside the target: a configuration, carrying the
// station's own SERIALBEGIN when that is further on in the same series, so that the import
// never hands out numbers that earlier drives already carry. "" when ready, else why not.
std::string PrepareImport(const std::vector<uint8_t>& bytes, const std::string& source, const std::string& target,
                          const std::string& scratch) {
  const std::string notConfig = source + " is no configuration: ";
  if (bytes.empty()) return notConfig + "the file is empty";
  if (std::memchr(bytes.data(), 0, bytes.size())) return notConfig + "the file holds binary data";
  (void)plat::RemoveFile(scratch);
  if (!plat::WriteFileNew(scratch, bytes.data(), bytes.size()))
    return "Unable to write to " + scratch + ": " + std::strerror(errno ? errno : EIO);
  plat::IniFile imported(scratch);
  if (!imported.SectionExists(kTestProcedureSection)) return notConfig + "it has no [TESTPROCEDURE] section";
  if (!plat::IsRegularFile(target)) return {};
  const plat::IniFile own(target);
  const std::string ownBegin = own.ReadString(kTestProcedureSection, "SERIALBEGIN", "");
  const std::string importedBegin = imported.ReadString(kTestProcedureSection, "SERIALBEGIN", "");
  const std::string mask = imported.ReadString(kTestProcedureSection, "SERIALMASK", "");
  if (ownBegin.empty() || !SameSeries(ownBegin, importedBegin, mask) || ownBegin <= importedBegin) return {};
  if (!imported.WriteString(kTestProcedureSection, "SERIALBEGIN", ownBegin))
    return "Unable to write to " + scratch + ": " + imported.LastError();
  plat::DebugOut("Load Config From: SERIALBEGIN " + ownBegin + " of " + target + " kept; " + source + " has " +
                 importedBegin + ", which earlier drives already carry");
  return {};
}

}  // namespace

bool CopyImportedConfig() {
  const std::string name = SystemIni.LoadConfigName.str();
  const std::string source = TextOf(SystemIni.ConfigFromPath, sizeof SystemIni.ConfigFromPath);
  // The name comes from System.ini: it may only name a file inside Config.
  if (!IsPlainConfigName(name)) {
    ShowErrorBox("Load Config From Fail");
    ShowBadName(name);
    return false;
  }
  const std::string target = ConfigFilePath(name);

  std::vector<uint8_t> bytes;
  errno = 0;
  if (!plat::ReadWholeFile(plat::ResolvePath(source), bytes)) {
    const int code = errno ? errno : ENOENT;
    ShowImportFailed("Can't copy file from " + source + " to " + target + ", s32ErrorCode = " +
                     std::to_string(code) + "\r\n");
    return false;
  }
  // Whatever fails from here leaves the station's own file as it was.
  const std::string scratch = target + ".import~";
  if (const std::string why = PrepareImport(bytes, source, target, scratch); !why.empty()) {
    (void)plat::RemoveFile(scratch);
    ShowImportFailed(why + "; " + target + " stays as it was");
    return false;
  }
  errno = 0;
  if (!plat::RenamePath(scratch, target)) {
    const int code = errno ? errno : EIO;
    (void)plat::RemoveFile(scratch);
    ShowImportFailed("Can't copy file from " + source + " to " + target + ", s32ErrorCode = " +
                     std::to_string(code) + "\r\n");
    return false;
  }
  WriteInitialKeyIfPresent("IniName", name);
  SystemIni.IniName = name;
  return true;
}
