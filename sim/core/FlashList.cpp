/*
 * Finds files regardless of letter case and reads the flash list out of INI text. Parse collects
 * the release and beta names first, then looks up each name's value in the same section to build
 * the parts that Find and First search. A name without a usable value stays in its name list but
 * yields no part.
 */
#include "sim/core/FlashList.h"

#include <filesystem>

#include "sim/core/IniText.h"
#include "sim/core/Persist.h"

namespace sim {

// Resolves one path component at a time, preferring the exact name and scanning the folder only
// when that fails. Returns an empty string if a component is missing or the result is not a
// regular file.
std::string FindFileNoCase(const std::string& folder, const std::string& relative) {
  namespace fs = std::filesystem;
  fs::path cur = folder;
  std::error_code ec;
  for (const std::string& part : SplitText(relative, "/\\")) {
    fs::path exact = cur / part;
    if (fs::exists(exact, ec)) {
      cur = exact;
      continue;
    }
    bool found = false;
    for (fs::directory_iterator it(cur, ec), end; !ec && it != end; it.increment(ec)) {
      if (SameText(it->path().filename().string(), part)) {
        cur = it->path();
        found = true;
        break;
      }
    }
    if (!found) return {};
  }
  return fs::is_regular_file(cur, ec) ? cur.string() : std::string();
}

bool FlashList::Load(const std::string& path) {
  std::string text;
  if (path.empty() || !ReadWholeFile(path, &text)) {
    // Clears earlier contents, so a failed load leaves an empty list.
    Parse("");
    return false;
  }
  Parse(text);
  return true;
}

void FlashList::Parse(const std::string& text) {
  parts_.clear();
  release_.clear();
  beta_.clear();
  IniText ini = IniText::Parse(text);
  if (ini.Sections().empty()) return;
  const IniText::Section& s = ini.Sections().front();
  auto value = [&](const std::string& key) -> std::string {
    for (const auto& e : s.entries)
      if (SameText(e.key, key)) return e.value;
    return {};
  };
  auto list = [&](char letter, std::vector<std::string>* names) {
    // Numbering must be unbroken: with A0, A1 and A3 present, reading stops at A2.
    for (int k = 0;; ++k) {
      std::string name = value(std::string(1, letter) + std::to_string(k));
      if (name.empty() || name == "[END]") break;
      names->push_back(name);
    }
  };
  list('A', &release_);
  list('B', &beta_);
  for (const auto* names : {&release_, &beta_}) {
    for (const std::string& name : *names) {
      // A name in both lists gives one part, from its first appearance.
      if (Find(name)) continue;
      std::string v = value(name);
      if (v.empty()) continue;
      FlashPart p;
      p.name = name;
      p.fields = v;
      std::vector<std::string> f = SplitText(v, " \t,");
      bool ok = f.size() >= 6;
      for (int i = 0; ok && i < 6; ++i) {
        unsigned long long b = 0;
        ok = ParseNumber("0x" + f[i], &b) && b <= 0xFF;
        p.id[i] = uint8_t(b);
      }
      if (ok) parts_.push_back(p);
    }
  }
}

const FlashPart* FlashList::Find(const std::string& name) const {
  for (const FlashPart& p : parts_)
    if (SameText(p.name, name)) return &p;
  return nullptr;
}

// The pointer refers into parts_, so another Parse or Load invalidates it.
const FlashPart* FlashList::First() const {
  if (!release_.empty())
    if (const FlashPart* p = Find(release_.front())) return p;
  if (!beta_.empty())
    if (const FlashPart* p = Find(beta_.front())) return p;
  return parts_.empty() ? nullptr : &parts_.front();
}

}  // namespace sim
