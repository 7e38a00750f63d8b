/*
 * Carries a dialog's values to two places at once, the configuration record and, when an ini file
 * is given, its key. Each write goes to a byte offset in the record, so callers must pass the
 * offset of a 32-bit field; the list writers leave record and key alone when nothing is selected.
 */
#include "settings/DialogFile.h"

#include <cstring>

#include "config/ConfigList.h"
#include "platform/os/Paths.h"

namespace {
constexpr size_t kMaxConfigPath = 520;
}

std::string DialogConfigPath(const char* folder, const std::string& name) {
  if (!IsPlainConfigName(name)) return {};
  std::string path = plat::ResolvePath(std::string(folder) + "\\" + name + ".ini");
  // The limit applies to the resolved path, and callers see the same empty text as for a refused
  // name.
  if (path.size() > kMaxConfigPath) path.clear();
  return path;
}

void SaveValue(plat::IniFile* ini, const char* section, const std::string& key, int32_t value,
               TestProcedureStruct& rec, size_t offset) {
  std::memcpy(reinterpret_cast<char*>(&rec) + offset, &value, sizeof value);
  if (ini) ini->WriteInteger(section, key, value);
}

bool TakeItemIndex(const TComboBox* list, TestProcedureStruct& rec, size_t offset) {
  const int32_t index = list->ItemIndex();
  if (index < 0) return false;
  std::memcpy(reinterpret_cast<char*>(&rec) + offset, &index, sizeof index);
  return true;
}

void SaveItemIndex(plat::IniFile* ini, const char* section, const std::string& key, const TComboBox* list,
                   TestProcedureStruct& rec, size_t offset) {
  if (TakeItemIndex(list, rec, offset) && ini) ini->WriteInteger(section, key, list->ItemIndex());
}

void SaveBoxState(plat::IniFile* ini, const char* section, const std::string& key, const TCheckBox* box,
                  TestProcedureStruct& rec, size_t offset) {
  SaveValue(ini, section, key, box->Checked() ? 1 : 0, rec, offset);
}
