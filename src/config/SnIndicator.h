#pragma once
// The serial-number changer: its switch and the per-port serial numbers and model names
// of Setting.set [SNINDICATOR] in the program folder.
#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct SnIndicatorEntry {
  char serial[21];  // up to 20 characters; empty when not given
  char model[41];   // up to 40 characters; empty when not given
};
#pragma pack(pop)
static_assert(sizeof(SnIndicatorEntry) == 62);

inline constexpr int kSnIndicatorRows = 12;
// Row p belongs to port p + 1.
extern SnIndicatorEntry SnIndicatorTable[kSnIndicatorRows];

// Where the changer's MPISP image ("Firmware\MPISP4817.bin") is preloaded: the image
// set's MPISP buffer and its size field.
struct SnChangerImage {
  void* buffer = nullptr;
  uint32_t capacity = 0;
  int32_t* size = nullptr;
};

// Reads Setting.set into SystemIni.ENSNINDICATOR and SnIndicatorTable (a missing file
// keeps both), preloads the MPISP image while the changer is on and switches the main
// window's caption between "Fabkit" and "SNChanger". An image larger than the buffer
// is not loaded: its size becomes 0 and an error box names the file. UI thread.
void ReadSettingSet(std::string* caption, const SnChangerImage& image);

// The caption with the nine characters from the first "Fabkit" replaced by "SNChanger"
// (on), or from the first "SNChanger" by "Fabkit" and three blanks (off); a caption
// without the word is returned as it is.
std::string SwitchSnChangerCaption(const std::string& caption, bool on);

std::string SettingSetPath();
