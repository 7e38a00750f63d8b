#pragma once
// INI files as the station's settings files behave on the platform it was made for:
//  - section and key names match without regard to ASCII letter case;
//  - the first matching key wins (sections of the same name are searched in file order);
//  - values are trimmed of blanks and tabs, and one pair of surrounding quotes
//    ("..." or '...') is removed;
//  - a missing key reads as the caller's default;
//  - lines starting with ';' are comments; lines without '=' inside a section are ignored;
//  - 8-bit text, CRLF or LF line ends (new lines follow the file's own line end, CRLF for
//    a new file).
// Writing one key keeps every other line of the file byte for byte. Every write goes to a
// temporary file beside the target (plat::TempPathFor) and is renamed over it, so a crash leaves either the
// old or the new file, never half of one. A failed write returns false (LastError() tells
// why); callers show "Unable to write to %s" with the file's name.
//
// Paths are local paths (map Windows-style paths with plat::ResolvePath first).
// One object is meant for one thread at a time; reads reload the file when it changed on
// disk (size, time or identity), so objects on the same file see each other's writes.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat {

class IniFile {
 public:
  // Longest value a read returns (the platform's read buffer held 2048 bytes).
  static constexpr std::size_t kMaxValueLength = 2047;

  explicit IniFile(std::string path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  const std::string& FileName() const { return path_; }
  bool Exists() const;

  // Reads. A value longer than maxLength is cut there.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def, std::size_t maxLength = kMaxValueLength) const;
  // Decimal with optional sign, or hexadecimal after "0x"/"0X" or "$" (up to 32 bits,
  // taken as the two's complement). Anything else, or a missing key, gives def.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // ReadInteger(def ? 1 : 0) != 0.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Section names in file order, each once (first spelling).
  std::vector<std::string> ReadSections() const;
  // Key names of a section in file order, each once (first spelling).
  std::vector<std::string> ReadSection(const std::string& section) const;
  // Key and value pairs of a section in file order; a repeated key only at its first place.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;

  // Writes. The file is created when missing (its folder must exist). A key or section
  // name that is empty or holds '=', ']', '[' (section), ';' at its start, CR or LF is
  // refused. CR and LF inside a value become blanks, so a value never starts a line.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);
  // Removes every line of the key in every section of that name.
  bool EraseKey(const std::string& section, const std::string& key);
  // Removes every section of that name with its lines.
  bool EraseSection(const std::string& section);

  // Batch mode for writers of whole files: writes and erasures change the text in memory
  // only, reads see them, and CommitBatch() writes the file once. startEmpty drops what
  // the file held (the file is replaced as a whole at commit). Leaving the object without
  // committing discards the batch.
  void BeginBatch(bool startEmpty = false);
  bool CommitBatch();
  void CancelBatch();
  bool InBatch() const { return batch_; }

  // Why the last write failed (system error text), empty after a success.
  const std::string& LastError() const { return lastError_; }

  struct Doc;  // parsed lines; defined in IniFile.cpp

 private:
  const Doc& Current() const;
  bool Store();  // writes doc_ unless in batch mode

  std::string path_;
  mutable std::unique_ptr<Doc> doc_;
  mutable std::uint64_t stampSize_ = 0, stampTime_ = 0, stampIno_ = 0, stampDev_ = 0;
  mutable bool stampValid_ = false;
  bool batch_ = false;
  std::string lastError_;
};

// Integer text as the platform's conversion reads it (see ReadInteger); false when the
// text is no integer. Leading and trailing blanks are skipped.
bool IniTextToInt(const std::string& text, int& value);

}  // namespace plat
