#pragma once
// The kit's flash list "FlashDB\Flash.Set" as the machine reads it: one section; keys A0, A1,
// ... name the release parts, B0, ... the beta parts; each part name is a key whose value
// begins with the six flash id bytes in hexadecimal.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct FlashPart {
  std::string name;
  uint8_t id[6] = {};
  std::string fields;  // the whole value, for the flash model
};

class FlashList {
 public:
  // False when the file cannot be read; an unreadable list is simply empty.
  bool Load(const std::string& path);
  void Parse(const std::string& text);
  const FlashPart* Find(const std::string& name) const;
  // The first release part, else the first beta part; null when the list is empty.
  const FlashPart* First() const;
  size_t Size() const { return parts_.size(); }

 private:
  std::vector<FlashPart> parts_;
  std::vector<std::string> release_, beta_;
};

// Finds a file below a folder, matching each part of the relative path without regard to
// letter case ("FlashDB/Flash.Set"). Empty when there is none.
std::string FindFileNoCase(const std::string& folder, const std::string& relative);

}  // namespace sim
