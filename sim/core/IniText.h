#pragma once
// A small INI reader for the machine's own files (Station.ini, the flash list, drive state):
// sections and keys without regard to letter case, first match wins, values trimmed,
// ';' and '#' start comment lines. Also writes the same form back.
#include <string>
#include <utility>
#include <vector>

namespace sim {

class IniText {
 public:
  struct Entry {
    std::string key;
    std::string value;
    int line = 0;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    int line = 0;
  };

  static IniText Parse(const std::string& text);
  // False when the file cannot be read; *missing tells a missing file from an unreadable one.
  static bool Load(const std::string& path, IniText* out, bool* missing = nullptr);

  const std::vector<Section>& Sections() const { return sections_; }
  const Section* Find(const std::string& section) const;
  // Null when absent.
  const std::string* Get(const std::string& section, const std::string& key) const;
  std::string Value(const std::string& section, const std::string& key,
                    const std::string& fallback = "") const;

  void Set(const std::string& section, const std::string& key, const std::string& value);
  std::string Text() const;

 private:
  std::vector<Section> sections_;
};

bool SameText(const std::string& a, const std::string& b);
std::string Trim(const std::string& s);
std::string Lower(std::string s);
// Parses a decimal or 0x-hexadecimal unsigned number; false unless the whole text is one.
bool ParseNumber(const std::string& text, unsigned long long* out);
// Splits on any of the separator characters, trimming parts and dropping empty ones.
std::vector<std::string> SplitText(const std::string& text, const char* separators);

}  // namespace sim
