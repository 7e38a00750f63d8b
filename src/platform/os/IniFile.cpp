/*
 * Keeps an INI file as a list of raw lines, each tagged by kind, so that an edit touches only the
 * lines concerned. Reads go through Current(), which parses the file again when its stamp (size,
 * time, inode, device) differs from the remembered one, and then search the lines by lower-case
 * name. Writes and erasures load the same way, change the lines in memory and hand them to
 * Store(), which replaces the file. During a batch Current() and Store() leave the disk alone, so
 * reads see the pending changes.
 */
#include "platform/os/IniFile.h"

#include "platform/os/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

enum class Kind { Other, Comment, Section, Key };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(const std::string& s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

// The quotes must be the very first and last characters, so the caller trims first. One pair goes
// and the blanks inside it stay; a lone quote or a mismatched pair is left as it is.
std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

// The parsed file. raw and eol of all lines joined in order give the text back, while the other
// fields of a line are derived from raw and hold only after Reclassify().
struct IniFile::Doc {
  struct Line {
    std::string raw;  // text without its line end
    std::string eol;  // "\r\n", "\n" or "" (last line without line end)
    Kind kind = Kind::Other;
    std::string name;   // section name or key, trimmed, as spelled
    std::string lname;  // name in lower case
    std::string value;  // key value, trimmed and unquoted
    int section = -1;   // index of the line's section header, -1 before any section
  };
  std::vector<Line> lines;

  // Derives the fields of one line from raw, starting after skip bytes. A line that fits no form
  // stays Other, which lookups pass over but Text() still writes.
  static void Classify(Line& ln, int currentSection, std::size_t skip) {
    ln.kind = Kind::Other;
    ln.name.clear();
    ln.lname.clear();
    ln.value.clear();
    ln.section = currentSection;
    std::size_t p = skip;
    while (p < ln.raw.size() && IsBlank(ln.raw[p])) ++p;
    if (p >= ln.raw.size()) return;
    char c = ln.raw[p];
    if (c == ';') {
      ln.kind = Kind::Comment;
      return;
    }
    if (c == '[') {
      std::size_t close = ln.raw.find(']', p + 1);
      if (close == std::string::npos) return;
      ln.kind = Kind::Section;
      ln.name = Trim(ln.raw.substr(p + 1, close - p - 1));
      ln.lname = LowerCopy(ln.name);
      return;
    }
    std::size_t eq = ln.raw.find('=', p);
    if (eq == std::string::npos || currentSection < 0) return;
    std::string key = Trim(ln.raw.substr(p, eq - p));
    if (key.empty()) return;
    ln.kind = Kind::Key;
    ln.name = key;
    ln.lname = LowerCopy(key);
    // Only the first '=' separates, so a=b=c gives key a and value b=c. A line like Name = " x "
    // gives key Name and the value x with its inner blanks.
    ln.value = Unquote(Trim(ln.raw.substr(eq + 1)));
  }

  void Parse(const std::string& text) {
    lines.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      Line ln;
      if (nl == std::string::npos) {
        ln.raw = text.substr(pos);
        pos = text.size();
      } else {
        std::size_t end = nl;
        if (end > pos && text[end - 1] == '\r') {
          --end;
          ln.eol = "\r\n";
        } else {
          ln.eol = "\n";
        }
        ln.raw = text.substr(pos, end - pos);
        pos = nl + 1;
      }
      lines.push_back(std::move(ln));
    }
    Reclassify();
  }

  // Every change to lines must be followed by this, because section holds positions in lines:
  // after an insertion or removal the old indexes would point at wrong headers.
  void Reclassify() {
    int current = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A byte-order mark on the first line is not part of its text.
      std::size_t skip = (i == 0 && lines[i].raw.compare(0, 3, "\xEF\xBB\xBF") == 0) ? 3 : 0;
      Classify(lines[i], current, skip);
      if (lines[i].kind == Kind::Section) {
        current = static_cast<int>(i);
        // The header joins its own section, which lets Set() stop its scan at the next header and
        // EraseSection() drop headers with their keys.
        lines[i].section = current;
      }
    }
  }

  std::string Text() const {
    std::string out;
    for (const Line& ln : lines) {
      out += ln.raw;
      out += ln.eol;
    }
    return out;
  }

  std::string DefaultEol() const {
    for (const Line& ln : lines)
      if (!ln.eol.empty()) return ln.eol;
    return "\r\n";
  }

  // Compares the header's name rather than its index, so sections that share a name act as one.
  bool InSection(const Line& ln, const std::string& lsec) const {
    return ln.section >= 0 && lines[static_cast<std::size_t>(ln.section)].lname == lsec;
  }

  // Index of the first key line of (section, key) in file order, -1 when none.
  int FindKey(const std::string& lsec, const std::string& lkey) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& ln = lines[i];
      if (ln.kind == Kind::Key && ln.lname == lkey && InSection(ln, lsec)) return static_cast<int>(i);
    }
    return -1;
  }

  int FindSection(const std::string& lsec) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Kind::Section && lines[i].lname == lsec) return static_cast<int>(i);
    return -1;
  }

  void EnsureEndsWithEol() {
    if (!lines.empty() && lines.back().eol.empty()) {
      if (lines.back().raw.empty())
        lines.pop_back();
      else
        lines.back().eol = DefaultEol();
    }
  }

  // Changes the first matching key, else extends the first section of that name, else appends a
  // new section. Names and value go into the raw line unchecked, so WriteString() checks them
  // first.
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string lsec = LowerCopy(section), lkey = LowerCopy(key);
    int k = FindKey(lsec, lkey);
    if (k >= 0) {
      Line& ln = lines[static_cast<std::size_t>(k)];
      std::size_t eq = ln.raw.find('=');
      // Everything before the old value is kept, with the key's spelling and the blanks: "Speed =
      // 10" set to 25 becomes "Speed =  25". Quotes around the old value go with it.
      std::size_t v = eq + 1;
      while (v < ln.raw.size() && IsBlank(ln.raw[v])) ++v;
      if (v >= ln.raw.size()) v = eq + 1;  // no old value: nothing to keep after '='
      ln.raw = ln.raw.substr(0, v) + value;
      Reclassify();
      return;
    }
    const std::string eol = DefaultEol();
    int s = FindSection(lsec);
    if (s >= 0) {
      // After the last key of the section's first occurrence, else right after its header.
      std::size_t at = static_cast<std::size_t>(s);
      // The scan ends at the next header, whose section is its own index. With [A], x=1, an empty
      // line and [B], at ends on x=1, so the new key goes before the empty line.
      for (std::size_t i = at + 1; i < lines.size() && lines[i].section == s; ++i)
        if (lines[i].kind == Kind::Key) at = i;
      // Without this a key added after an unterminated last line would join that line.
      if (lines[at].eol.empty()) lines[at].eol = eol;
      Line ln;
      ln.raw = key + "=" + value;
      ln.eol = eol;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(ln));
      Reclassify();
      return;
    }
    EnsureEndsWithEol();
    Line head, ln;
    head.raw = "[" + section + "]";
    head.eol = eol;
    ln.raw = key + "=" + value;
    ln.eol = eol;
    lines.push_back(std::move(head));
    lines.push_back(std::move(ln));
    Reclassify();
  }

  bool EraseKey(const std::string& section, const std::string& key) {
    const std::string lsec = LowerCopy(section), lkey = LowerCopy(key);
    bool any = false;
    // Goes from the end because a removal shifts only the lines after it: the lines still to be
    // checked, and the headers they index, keep their places until Reclassify().
    for (std::size_t i = lines.size(); i-- > 0;) {
      const Line& ln = lines[i];
      if (ln.kind == Kind::Key && ln.lname == lkey && InSection(ln, lsec)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        any = true;
      }
    }
    if (any) Reclassify();
    return any;
  }

  bool EraseSection(const std::string& section) {
    const std::string lsec = LowerCopy(section);
    bool any = false;
    // InSection() reads the header through its index, so lines stays whole until the loop is done
    // and the survivors are gathered apart. Comments and other lines inside the section go with
    // it.
    std::vector<Line> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& ln = lines[i];
      bool drop = (ln.kind == Kind::Section && ln.lname == lsec) || InSection(ln, lsec);
      if (drop)
        any = true;
      else
        kept.push_back(ln);
    }
    if (any) {
      lines = std::move(kept);
      Reclassify();
    }
    return any;
  }
};

namespace {

// Refuses names that would not read back as written: outer blanks would be trimmed, a key starting
// with ';' or '[' would become a comment or header, a '=' would end the key early and a ']' the
// section name.
bool ValidName(const std::string& name, bool isSection) {
  std::string t = Trim(name);
  if (t.empty() || t != name) return false;
  if (!isSection && (t[0] == ';' || t[0] == '[')) return false;
  for (char c : t) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (isSection && (c == ']' || c == '[')) return false;
    if (!isSection && c == '=') return false;
  }
  return true;
}

std::string OneLine(const std::string& value) {
  std::string v(value);
  for (char& c : v)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return v;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = OpenRegularFileForReading(path);
  if (fd < 0) return false;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

bool IniTextToInt(const std::string& textIn, int& value) {
  std::string t = Trim(textIn);
  if (t.empty()) return false;
  std::size_t p = 0;
  bool hex = false;
  if (t[0] == '$') {
    hex = true;
    p = 1;
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    hex = true;
    p = 2;
  }
  if (hex) {
    // More than eight digits fit only if the extra ones are leading zeros: 0x000000012 has nine,
    // one zero is skipped and the result is 18. A bare $ or 0x has no digits and fails.
    if (p >= t.size() || t.size() - p > 8) {
      // Leading zeros may make a longer text that still fits.
      while (p < t.size() && t[p] == '0' && t.size() - p > 8) ++p;
      if (p >= t.size() || t.size() - p > 8) return false;
    }
    std::uint32_t v = 0;
    for (; p < t.size(); ++p) {
      char c = t[p];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    // Bit 31 becomes the sign: 0xFFFFFFFF gives -1.
    value = static_cast<int>(v);
    return true;
  }
  bool neg = false;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    p = 1;
  }
  if (p >= t.size()) return false;
  std::int64_t v = 0;
  for (; p < t.size(); ++p) {
    char c = t[p];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stops long before v could overflow 64 bits. 2147483648 itself passes here because it is
    // valid after a minus sign; the range check below refuses it without one.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  value = static_cast<int>(v);
  return true;
}

IniFile::IniFile(std::string path) : path_(std::move(path)), doc_(std::make_unique<Doc>()) {}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

bool IniFile::Exists() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The result refers to doc_, so a later reload or write changes it. A missing file has an all-zero
// stamp and parses as empty text.
const IniFile::Doc& IniFile::Current() const {
  if (batch_) return *doc_;
  // The stamp is taken before the text is read: if the file changes in between, the older stamp is
  // remembered and the next call loads the file again.
  struct stat st {};
  std::uint64_t size = 0, time = 0, ino = 0, dev = 0;
  if (::stat(path_.c_str(), &st) == 0) {
    size = static_cast<std::uint64_t>(st.st_size);
    time = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ULL +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    ino = static_cast<std::uint64_t>(st.st_ino);
    dev = static_cast<std::uint64_t>(st.st_dev);
  }
  if (stampValid_ && size == stampSize_ && time == stampTime_ && ino == stampIno_ && dev == stampDev_)
    return *doc_;
  std::string text;
  ReadWholeFile(path_, text);
  doc_->Parse(text);
  stampSize_ = size;
  stampTime_ = time;
  stampIno_ = ino;
  stampDev_ = dev;
  stampValid_ = true;
  return *doc_;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def, std::size_t maxLength) const {
  const Doc& d = Current();
  int k = d.FindKey(LowerCopy(section), LowerCopy(key));
  std::string v = k >= 0 ? d.lines[static_cast<std::size_t>(k)].value : def;
  if (v.size() > maxLength) v.resize(maxLength);
  return v;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  const Doc& d = Current();
  int k = d.FindKey(LowerCopy(section), LowerCopy(key));
  if (k < 0) return def;
  int v = 0;
  return IniTextToInt(d.lines[static_cast<std::size_t>(k)].value, v) ? v : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any integer but 0 is true; words such as yes or true are no integers and give def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const std::string& section) const {
  return Current().FindSection(LowerCopy(section)) >= 0;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return Current().FindKey(LowerCopy(section), LowerCopy(key)) >= 0;
}

std::vector<std::string> IniFile::ReadSections() const {
  const Doc& d = Current();
  std::vector<std::string> out, seen;
  for (const auto& ln : d.lines) {
    if (ln.kind != Kind::Section) continue;
    bool dup = false;
    for (const auto& s : seen) dup = dup || s == ln.lname;
    if (dup) continue;
    seen.push_back(ln.lname);
    out.push_back(ln.name);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(const std::string& section) const {
  const Doc& d = Current();
  const std::string lsec = LowerCopy(section);
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> seen;
  for (const auto& ln : d.lines) {
    if (ln.kind != Kind::Key || !d.InSection(ln, lsec)) continue;
    bool dup = false;
    for (const auto& s : seen) dup = dup || s == ln.lname;
    if (dup) continue;
    seen.push_back(ln.lname);
    std::string v = ln.value;
    if (v.size() > kMaxValueLength) v.resize(kMaxValueLength);
    out.emplace_back(ln.name, v);
  }
  return out;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> out;
  for (auto& kv : ReadSectionValues(section)) out.push_back(kv.first);
  return out;
}

bool IniFile::Store() {
  if (batch_) return true;
  lastError_.clear();
  const std::string text = doc_->Text();
  errno = 0;
  const bool ok = WriteFileReplace(path_, text.data(), text.size());
  stampValid_ = false;  // after a failure memory may differ from the file: reload
  if (!ok) {
    lastError_ = "cannot write " + path_ + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
  }
  (void)Current();  // take the new file's stamp
  return true;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  if (!ValidName(section, true) || !ValidName(key, false)) {
    lastError_ = "invalid section or key name";
    return false;
  }
  (void)Current();
  // Set() works on the text Current() just loaded, so changes another object wrote to the file are
  // kept.
  doc_->Set(section, key, OneLine(value));
  return Store();
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::EraseKey(const std::string& section, const std::string& key) {
  (void)Current();
  if (!doc_->EraseKey(section, key)) {
    lastError_.clear();
    return true;  // nothing to remove
  }
  return Store();
}

bool IniFile::EraseSection(const std::string& section) {
  (void)Current();
  if (!doc_->EraseSection(section)) {
    lastError_.clear();
    return true;
  }
  return Store();
}

// Loading must come before batch_ is set, since Current() returns the memory as it stands from
// then on. A second call inside a batch does nothing, not even with startEmpty.
void IniFile::BeginBatch(bool startEmpty) {
  if (batch_) return;
  (void)Current();
  if (startEmpty) doc_->lines.clear();
  batch_ = true;
}

bool IniFile::CommitBatch() {
  if (!batch_) return true;
  // Store() would skip the write while batch_ is set. When the write fails the batch is over and
  // its changes are lost, as the next read loads the file.
  batch_ = false;
  return Store();
}

void IniFile::CancelBatch() {
  if (!batch_) return;
  batch_ = false;
  // Without this an unchanged file would still match its stamp and the cancelled changes would
  // stay visible.
  stampValid_ = false;  // reload the file as it stands
}

}  // namespace plat
