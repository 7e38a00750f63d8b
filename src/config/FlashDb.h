#pragma once
// The flash database "FlashDB\Flash.Set": one INI section whose name is the database's
// version ("QN4817LV-DataBase-..."), part lists A0, A1, ... (release) and B0, B1, ...
// (beta) ending at a missing or empty key or "[END]", and one key per part whose value
// holds the part's 69 fields (the six flash id bytes first).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/TextUtils.h"  // kFlashDbFieldCount

#pragma pack(push, 1)
struct alignas(4) FLASH_DB_ENTRY {
  char name[64];     // part name, the key of its entry (at most 63 characters)
  char section[32];  // section name from line 1 of the file
  int32_t fields[kFlashDbFieldCount];  // fields 0 to 5 are the flash id bytes
};
#pragma pack(pop)
static_assert(sizeof(FLASH_DB_ENTRY) == 64 + 32 + 4 * 69);
static_assert(offsetof(FLASH_DB_ENTRY, fields) == 96);

// The entry of the part chosen in the flash list; all-zero at start.
extern FLASH_DB_ENTRY FlashDbEntry;

inline constexpr const char* kFlashDbTag = "QN4817LV-DataBase-";

// Program folder + "FlashDB\Flash.Set" as a local path (name matched without regard to case).
std::string FlashDbPath();

// The part names of the release list (true) or the beta list (false) whose entry starts
// with the six id bytes. Names come in list order; the result is their number, 0 when the
// file is missing or its first line is no database header. An entry too short to hold
// six id groups, or a name longer than 63 characters, never matches.
int SearchFlashDatabase(const uint8_t id[6], bool releaseList, std::vector<std::string>* names);

// Reads the entry named entry.name: section name into entry.section, the value's fields
// into entry.fields (fields the value does not give keep their values). False after the
// error box "Can't find flash information for %s at %s file" (no entry), "Can't find flash
// db content for %s at %s file" (empty entry) or "'%s' is not a valid integer value" (a
// field that is no number; the fields are then left as they were).
bool ReadFlashDb(FLASH_DB_ENTRY& entry);

// Copies the text between the first character of line 1 and its first "]" into dest
// (terminated, cut to fit). dest is left as it was when the file cannot be opened or line
// 1 holds no "]".
void ReadFlashDbSection(char* dest, size_t destSize);

// 1 release database (A0 set), 2 beta database (only B0 set), -1 neither, 0 when the
// file is missing, cannot be read or line 1 is no database header.
int CheckFlashDbEdition();
