#pragma once
// What the settings dialogs share about the current configuration file: its path, and the
// writing of a list choice or a box to its key and to the configuration record.
#include <cstdint>
#include <string>

#include "config/TestProcedure.h"
#include "platform/os/IniFile.h"
#include "platform/ui/StdCtrls.h"

// "<program folder><folder>\<name>.ini" of the current configuration; empty for a name
// that is not one plain file name (it would name a file elsewhere) or a path over 520
// characters.
std::string DialogConfigPath(const char* folder, const std::string& name);

// Copies the list's item index into the record's 32-bit field at `offset`; false, and the
// field left as it was, for a list without a selection (a stored index outside the list, or
// an empty list), so that no -1 is stored.
bool TakeItemIndex(const TComboBox* list, TestProcedureStruct& rec, size_t offset);
// TakeItemIndex, and the same index to the key (no file without `ini`).
void SaveItemIndex(plat::IniFile* ini, const char* section, const std::string& key, const TComboBox* list,
                   TestProcedureStruct& rec, size_t offset);
// The box's state as 1 or 0, to the key and the field.
void SaveBoxState(plat::IniFile* ini, const char* section, const std::string& key, const TCheckBox* box,
                  TestProcedureStruct& rec, size_t offset);
// A 32-bit value to the key and the field.
void SaveValue(plat::IniFile* ini, const char* section, const std::string& key, int32_t value,
               TestProcedureStruct& rec, size_t offset);
