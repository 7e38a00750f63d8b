#include "config/FlashDb.h"

#include <cstdio>
#include <cstring>

#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"

FLASH_DB_ENTRY FlashDbEntry{};

namespace {

constexpr size_t kSearchLineLimit = 259;
constexpr size_t kVersionLineLimit = 127;
constexpr size_t kEntryValueLimit = 2047;

// Line 1 of the file, at most `limit` characters; false when the file cannot be read.
bool ReadFirstLine(const std::string& path, size_t limit, std::string& line) {
  plat::InputFile f;
  if (!plat::IsRegularFile(path) || !f.Open(path)) return false;
  char buf[512];
  int64_t n = f.Read(buf, limit);
  if (n < 0) return false;
  line.assign(buf, static_cast<size_t>(n));
  size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return true;
}

// The section name when line 1 is a database header, else empty.
std::string HeaderSection(const std::string& path) {
  std::string line;
  if (!ReadFirstLine(path, kSearchLineLimit, line)) return {};
  if (line.size() < 17 || line[0] != '[' || line.compare(1, 16, kFlashDbTag, 16) != 0) return {};
  size_t close = line.find(']');
  if (close == std::string::npos) return {};
  return line.substr(1, close - 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six groups of up to two hex digits at characters 0, 3, 6, 9, 12 and 15.
bool ParseIdGroups(const std::string& value, uint8_t out[6]) {
  for (int g = 0; g < 6; ++g) {
    size_t p = static_cast<size_t>(g) * 3;
    if (p >= value.size()) return false;  // no group there: refuse, never read past the end
    int v = 0;
    for (size_t k = p; k < p + 2 && k < value.size(); ++k) {
      int d = HexDigit(value[k]);
      if (d < 0) break;
      v = v * 16 + d;
    }
    out[g] = static_cast<uint8_t>(v);
  }
  return true;
}

void CopyText(char* dest, size_t destSize, const std::string& text) {
  if (!dest || destSize == 0) return;
  size_t n = text.size() < destSize - 1 ? text.size() : destSize - 1;
  std::memcpy(dest, text.data(), n);
  std::memset(dest + n, 0, destSize - n);
}

}  // namespace

std::string FlashDbPath() { return plat::ResolvePath(ExeFolder() + "FlashDB\\Flash.Set"); }

int SearchFlashDatabase(const uint8_t id[6], bool releaseList, std::vector<std::string>* names) {
  if (names) names->clear();
  const std::string path = FlashDbPath();
  const std::string section = HeaderSection(path);
  if (section.empty() || !id) return 0;
  plat::IniFile db(path);
  int count = 0;
  const char* prefix = releaseList ? "A" : "B";
  for (int k = 0;; ++k) {
    const std::string part = db.ReadString(section, prefix + std::to_string(k), "");
    if (part.empty() || part == "[END]") break;
    if (part.size() > sizeof(FlashDbEntry.name) - 1) continue;
    const std::string value = db.ReadString(section, part, "", kEntryValueLimit);
    uint8_t partId[6];
    if (!ParseIdGroups(value, partId) || std::memcmp(partId, id, 6) != 0) continue;
    if (names) names->push_back(part);
    ++count;
  }
  return count;
}

void ReadFlashDbSection(char* dest, size_t destSize) {
  std::string line;
  if (!ReadFirstLine(FlashDbPath(), kVersionLineLimit, line)) return;
  size_t close = line.find(']');
  if (close == std::string::npos) return;
  CopyText(dest, destSize, close >= 1 ? line.substr(1, close - 1) : std::string());
}

bool ReadFlashDb(FLASH_DB_ENTRY& entry) {
  ReadFlashDbSection(entry.section, sizeof entry.section);
  const std::string path = FlashDbPath();
  const std::string name(entry.name, ::strnlen(entry.name, sizeof entry.name));
  const std::string section(entry.section, ::strnlen(entry.section, sizeof entry.section));
  plat::IniFile db(path);
  const bool found = !section.empty() && !name.empty() && db.ValueExists(section, name);
  const std::string value = found ? db.ReadString(section, name, "", kEntryValueLimit) : std::string();
  char text[1200];
  if (found && !value.empty()) {
    // A short value leaves the fields it does not give as they were. A field that is no
    // number refuses the whole value, so the entry is never half of one part and half of
    // another.
    int32_t fields[kFlashDbFieldCount];
    std::memcpy(fields, entry.fields, sizeof fields);
    std::string error;
    if (ParseFlashDbFields(fields, value.c_str(), &error)) {
      // The six id bytes are compared with what the drives report: no default fits a
      // part, so a value outside a byte refuses the entry.
      for (int i = 0; i < 6; ++i) {
        if (fields[i] >= 0 && fields[i] <= 0xFF) continue;
        std::snprintf(text, sizeof text, "Flash database entry %s at %s: id field %d = %d is out of range (0 to 255)",
                      name.c_str(), path.c_str(), i, fields[i]);
        plat::DebugOut(text);
        ShowErrorBox(text);
        return false;
      }
      std::memcpy(entry.fields, fields, sizeof fields);
      return true;
    }
    plat::DebugOut("Flash database entry " + name + " at " + path + ": " + error);
    ShowErrorBox(error.c_str());
    return false;
  } else if (found) {
    std::snprintf(text, sizeof text, "Can't find flash db content for %s at %s file", name.c_str(), path.c_str());
  } else {
    std::snprintf(text, sizeof text, "Can't find flash information for %s at %s file", name.c_str(), path.c_str());
  }
  ShowErrorBox(text);
  return false;
}

int CheckFlashDbEdition() {
  const std::string path = FlashDbPath();
  const std::string section = HeaderSection(path);
  if (section.empty()) return 0;
  plat::IniFile db(path);
  if (!db.ReadString(section, "A0", "").empty()) return 1;
  if (!db.ReadString(section, "B0", "").empty()) return 2;
  return -1;
}
