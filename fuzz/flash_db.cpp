// The flash database "FlashDB\Flash.Set": header check, edition, the part search of both
// lists, the entry read of every part found and of a named part, the section copy into
// short buffers, and ParseFlashDbEntry on the raw text. Input: six id bytes, one byte of
// choices, then the file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "config/FlashDb.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"

namespace {

void ReadEntry(const std::string& name) {
  std::memset(&FlashDbEntry, 0, sizeof FlashDbEntry);
  std::strncpy(FlashDbEntry.name, name.c_str(), sizeof FlashDbEntry.name - 1);
  (void)ReadFlashDb(FlashDbEntry);
  if (FlashDbEntry.section[sizeof FlashDbEntry.section - 1] != 0) std::abort();
}

}  // namespace

FABKIT_FUZZ_HARNESS(flash_db) {
  static const fuzzsupport::Scratch scratch("flash_db");
  scratch.Reset();
  plat::SetProgramFolder(scratch.str());
  plat::SetMachineRoot(scratch.str() + "machine/");
  plat::SetDebugLogPath("");
  ClearRecentMessages();
  plat::ClearRecentDebugLines();

  fuzzsupport::Picker pick(data, size);
  uint8_t id[6];
  for (uint8_t& b : id) b = pick.Byte();
  const uint8_t choice = pick.Byte();
  const std::string text(pick.Rest());
  scratch.Write("FlashDB/Flash.Set", text);

  (void)CheckFlashDbEdition();
  for (bool release : {true, false}) {
    std::vector<std::string> names;
    const int n = SearchFlashDatabase(id, release, &names);
    if (n != static_cast<int>(names.size())) std::abort();
    for (size_t i = 0; i < names.size() && i < 4; ++i) {
      if (names[i].size() > sizeof FlashDbEntry.name - 1) std::abort();
      ReadEntry(names[i]);
    }
  }
  // A part named by the text's second line (as a typed or stored part name would be).
  const size_t nl = text.find('\n');
  if (nl != std::string::npos) ReadEntry(text.substr(nl + 1, text.find_first_of("=\r\n", nl + 1) - nl - 1));

  char small[8];
  std::memset(small, 0x55, sizeof small);
  ReadFlashDbSection(small, 1 + choice % sizeof small);

  int32_t fields[kFlashDbFieldCount] = {};
  std::string error;
  (void)ParseFlashDbEntry(FlashDbEntry, text.c_str(), &error);
  (void)ParseFlashDbFields(fields, text.c_str(), nullptr);
  std::memset(&FlashDbEntry, 0, sizeof FlashDbEntry);
  ClearRecentMessages();
  return 0;
}
