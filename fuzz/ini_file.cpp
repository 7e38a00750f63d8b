// INI files (plat::IniFile): every read over the whole text, then a write, an erasure and a
// batch, checking that a write changes only its own key.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/os/IniFile.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Every (section, key) -> value the reads see, first spelling of each.
std::vector<std::pair<std::pair<std::string, std::string>, std::string>> Snapshot(const plat::IniFile& ini) {
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> out;
  for (const std::string& s : ini.ReadSections())
    for (const auto& [k, v] : ini.ReadSectionValues(s)) out.push_back({{s, k}, v});
  return out;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

FABKIT_FUZZ_HARNESS(ini_file) {
  static const fuzzsupport::Scratch scratch("ini_file");
  scratch.Reset();
  fuzzsupport::Picker pick(data, size);
  const uint8_t choice = pick.Byte();
  const std::string text(pick.Rest());
  const std::string path = scratch.Write("test.ini", text);

  int n = 0;
  (void)plat::IniTextToInt(text, n);

  plat::IniFile ini(path);
  const auto before = Snapshot(ini);
  for (const auto& [sk, v] : before) {
    if (ini.ReadString(sk.first, sk.second, "\x01") != v.substr(0, plat::IniFile::kMaxValueLength)) std::abort();
    if (!ini.ValueExists(sk.first, sk.second) || !ini.SectionExists(sk.first)) std::abort();
    (void)ini.ReadInteger(sk.first, sk.second, -7);
    (void)ini.ReadBool(sk.first, sk.second, true);
    (void)ini.ReadString(sk.first, sk.second, "", choice % 16);
    int m = 0;
    (void)plat::IniTextToInt(v, m);
  }
  for (const std::string& s : ini.ReadSections()) (void)ini.ReadSection(s);
  if (before.empty()) return 0;

  // One write: the key reads back as written, every other key keeps its value.
  const auto& target = before[choice % before.size()].first;
  const std::string value = "v" + std::to_string(choice);
  if (ini.WriteString(target.first, target.second, value)) {
    if (ini.ReadString(target.first, target.second, "") != value) std::abort();
    const auto after = Snapshot(ini);
    for (const auto& [sk, v] : before) {
      if (SameNoCase(sk.first, target.first) && SameNoCase(sk.second, target.second)) continue;
      if (ini.ReadString(sk.first, sk.second, "\x01") != v.substr(0, plat::IniFile::kMaxValueLength)) std::abort();
    }
    (void)after;
  }
  // A new key in an existing section and in a new one.
  if (ini.WriteString(target.first, "FuzzNewKey", "x") && ini.ReadString(target.first, "FuzzNewKey", "") != "x")
    std::abort();
  if (ini.WriteInteger("FuzzNewSection", "K", -5) && ini.ReadInteger("FuzzNewSection", "K", 0) != -5) std::abort();

  if (choice & 0x80) {
    if (ini.EraseKey(target.first, target.second) && ini.ValueExists(target.first, target.second)) std::abort();
  } else {
    if (ini.EraseSection(target.first) && ini.SectionExists(target.first)) std::abort();
  }

  ini.BeginBatch(choice & 0x40);
  (void)ini.WriteBool(target.first, "Batch", true);
  (void)ini.ReadSections();
  if (choice & 0x20) ini.CancelBatch(); else (void)ini.CommitBatch();
  (void)Snapshot(ini);
  return 0;
}
