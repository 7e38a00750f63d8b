#pragma once
// The rules of the main window's LightSwitch page, which differ from the editor's: the
// item as texts, the raw value of a check or drop item's shown label, and the page's way
// of placing an item into the parameter image.
#include <cstdint>
#include <string>

inline constexpr int kLsPageMaxOptions = 32;
inline constexpr int kLsPageOptionSize = 256;  // 255 characters and a zero
inline constexpr int kLsMaxPageLine = 2047;

// One item of the page, as its list row holds it.
struct LIGHT_SWITCH_ITEM {
  std::string Name;
  std::string Value;
  std::string Format;
  std::string ByteOffset;
  std::string BitOffset;
  std::string BitLength;
  std::string UiType;
  std::string OptionCount;
  char Options[kLsPageMaxOptions][kLsPageOptionSize] = {};

  // Copies an option text, cut to 255 characters; false for an index past 32.
  bool SetOption(int index, const std::string& text);
  // The option count as a number, clamped to 0..32.
  int OptionsUsed() const;
};

// 0 when the kind text contains "check", 1 "drop", 2 "text", else 3.
int LightSwitchUiType(const std::string& kind);

// The raw number of the option whose label equals the item's value, read as hexadecimal
// when the format contains "hex", else as decimal; when no label is the value, the value
// itself read so; 0 when nothing can be read.
int32_t LightSwitchRawValue(const LIGHT_SWITCH_ITEM& item);

// Writes one item into the 4096-byte image at the table offset `base`; a bit or a narrow
// field takes the value to its width and keeps the other bits of its byte. An item whose
// bytes would reach past byte 4095, or with a negative bit offset or length, is refused:
// false, the image unchanged, the reason in *error.
bool PatchLightSwitchItem(uint8_t* image, uint32_t base, const LIGHT_SWITCH_ITEM& item,
                          std::string* error = nullptr);
