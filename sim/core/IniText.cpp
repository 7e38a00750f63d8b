/*
 * Turns INI text into an ordered list of sections with their entries, looks values up in it and
 * writes it out again. Load reads a whole file and hands it to Parse; Value goes through Get, and
 * Get through Find, so they share the matching rule of SameText. Set changes the same list in
 * memory, and no file changes until a caller stores what Text returns.
 */
#include "sim/core/IniText.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // ASCII case folding: names in the machine's files are ASCII, and lookups run per command.
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ParseNumber(const std::string& text, unsigned long long* out) {
  std::string t = Trim(text);
  // A leading sign is refused here because strtoull would accept "-1" and wrap it to a huge value.
  if (t.empty() || t[0] == '-' || t[0] == '+') return false;
  int base = 10;
  size_t start = 0;
  // A bare "0x" fails the size test and goes on as decimal, where strtoull stops at the x and the
  // text is refused. Base 10 also makes "010" ten, not octal eight.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    start = 2;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an older error has to be
  // wiped first.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(t.c_str() + start, &end, base);
  if (errno || end == t.c_str() + start || *end) return false;
  *out = v;
  return true;
}

std::vector<std::string> SplitText(const std::string& text, const char* separators) {
  std::vector<std::string> parts;
  std::string cur;
  // Runs at each separator and once after the loop, so the last part needs no separator behind it.
  // With "," the text "a, ,b" gives a and b.
  auto flush = [&] {
    std::string t = Trim(cur);
    if (!t.empty()) parts.push_back(t);
    cur.clear();
  };
  for (char c : text) {
    if (std::strchr(separators, c))
      flush();
    else
      cur += c;
  }
  flush();
  return parts;
}

IniText IniText::Parse(const std::string& text) {
  IniText ini;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  Section* cur = nullptr;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // "[ab]" has its closing bracket at 3, so substr(1, 2) gives "ab". Without a bracket the
      // rest of the line is the name.
      size_t close = line.find(']');
      Section s;
      s.name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      s.line = lineNo;
      ini.sections_.push_back(std::move(s));
      // The push may move the sections in memory, so cur must be taken anew after each one.
      cur = &ini.sections_.back();
      continue;
    }
    // The first '=' divides the line: "a=b=c" gives the value "b=c". Lines without one, and
    // entries ahead of the first section, are dropped silently.
    size_t eq = line.find('=');
    if (!cur || eq == std::string::npos) continue;
    cur->entries.push_back({Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), lineNo});
  }
  return ini;
}

bool IniText::Load(const std::string& path, IniText* out, bool* missing) {
  std::ifstream f(path, std::ios::binary);
  if (missing) *missing = !f.is_open() && errno == ENOENT;
  if (!f.is_open()) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *out = Parse(ss.str());
  return true;
}

const IniText::Section* IniText::Find(const std::string& section) const {
  for (const Section& s : sections_)
    if (SameText(s.name, section)) return &s;
  return nullptr;
}

// A key that stands only in a later section of the same name is not found. The pointer leads into
// sections_, so a later Set can change its text or leave it dangling.
const std::string* IniText::Get(const std::string& section, const std::string& key) const {
  const Section* s = Find(section);
  if (!s) return nullptr;
  for (const Entry& e : s->entries)
    if (SameText(e.key, key)) return &e.value;
  return nullptr;
}

std::string IniText::Value(const std::string& section, const std::string& key,
                           const std::string& fallback) const {
  const std::string* v = Get(section, key);
  return v ? *v : fallback;
}

void IniText::Set(const std::string& section, const std::string& key, const std::string& value) {
  Section* s = nullptr;
  for (Section& x : sections_)
    if (SameText(x.name, section)) {
      s = &x;  // the first, as Find reads
      break;
    }
  if (!s) {
    sections_.push_back({section, {}, 0});
    s = &sections_.back();
  }
  for (Entry& e : s->entries)
    if (SameText(e.key, key)) {
      e.value = value;
      return;
    }
  s->entries.push_back({key, value, 0});
}

// Parse keeps no comment lines, so a file that is loaded and written back loses them.
std::string IniText::Text() const {
  std::string out;
  for (const Section& s : sections_) {
    out += "[" + s.name + "]\n";
    for (const Entry& e : s.entries) out += e.key + "=" + e.value + "\n";
    out += "\n";
  }
  return out;
}

}  // namespace sim
