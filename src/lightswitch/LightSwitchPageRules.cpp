/*
 * Turns the text fields of a LightSwitch item into numbers and writes the item's value into the
 * parameter image. The UI type and the format together choose how the value is read and which
 * bytes it takes. PatchLightSwitchItem first works out value and placement, then checks the range,
 * and touches the image last, so a refused item changes nothing. Labels become raw numbers through
 * LightSwitchRawValue.
 */
#include "lightswitch/LightSwitchPageRules.h"

#include <cstdio>
#include <cstring>

#include "foundation/TextUtils.h"
#include "lightswitch/LightSwitchFile.h"

// Text too long for the slot is cut so that the closing zero still fits. An index out of range
// changes nothing.
bool LIGHT_SWITCH_ITEM::SetOption(int index, const std::string& text) {
  if (index < 0 || index >= kLsPageMaxOptions) return false;
  size_t n = text.size() < kLsPageOptionSize - 1 ? text.size() : kLsPageOptionSize - 1;
  std::memcpy(Options[index], text.data(), n);
  Options[index][n] = '\0';
  return true;
}

// Held between 0 and the array size, since callers use the result as loop bound over Options
// whatever the count text says.
int LIGHT_SWITCH_ITEM::OptionsUsed() const {
  int n = SignedDecTextToInt(OptionCount.c_str(), 3);
  if (n < 0) return 0;
  return n > kLsPageMaxOptions ? kLsPageMaxOptions : n;
}

// Matches by contained word, first hit wins. The result 3 stands for an unknown type: the page
// refuses to edit such an item.
int LightSwitchUiType(const std::string& kind) {
  if (kind.find("check") != std::string::npos) return 0;
  if (kind.find("drop") != std::string::npos) return 1;
  if (kind.find("text") != std::string::npos) return 2;
  return 3;
}

namespace {

// Hexadecimal reading stops at the suffix "h" by itself.
int32_t NumberOf(const std::string& text, bool hex) {
  return hex ? static_cast<int32_t>(HexTextToInt(text.c_str(), static_cast<int>(text.size())))
             : SignedDecTextToInt(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

int32_t LightSwitchRawValue(const LIGHT_SWITCH_ITEM& item) {
  const bool hex = item.Format.find("hex") != std::string::npos;
  // The first option with the label decides when labels repeat. For "1f/Max" and the value "Max",
  // the raw part gives 31 in a hexadecimal item.
  for (int i = 0; i < item.OptionsUsed(); ++i) {
    const std::string option = item.Options[i];
    if (TextAfterSlash(option) == item.Value) return NumberOf(TextBeforeSlash(option), hex);
  }
  // A value that names no option (a file's value the options do not list) is the number
  // it holds, so it is saved and patched as it was.
  return NumberOf(item.Value, hex);
}

namespace {

// Returns false in every case, so a caller can report and leave in one statement. The error
// pointer may be null.
bool Refuse(std::string* error, const LIGHT_SWITCH_ITEM& item, const char* why) {
  if (error) *error = "LightSwitch item " + item.Name + ": " + why;
  return false;
}

}  // namespace

bool PatchLightSwitchItem(uint8_t* image, uint32_t base, const LIGHT_SWITCH_ITEM& item, std::string* error) {
  if (error) error->clear();
  if (!image) return Refuse(error, item, "no image");
  const uint16_t byteOffset = static_cast<uint16_t>(HexTextToInt(item.ByteOffset.c_str(), 16));
  // Summed in 64 bits, so a large base cannot wrap round and slip under the range check.
  const uint64_t p = static_cast<uint64_t>(base) + byteOffset;
  const int32_t b = SignedDecTextToInt(item.BitOffset.c_str(), 16);
  const int32_t w = SignedDecTextToInt(item.BitLength.c_str(), 16);
  // Must come before the casts below, which would turn a negative number into a huge one.
  if (b < 0 || w < 0) return Refuse(error, item, "negative bit offset or bit length");
  // Bit offset 13 means one byte further on and bit 5 within it.
  const uint64_t byteOfBit = p + static_cast<uint64_t>(b) / 8;  // B
  const int s = b % 8;
  const int kind = LightSwitchUiType(item.UiType);
  const bool hex = item.Format.find("hex") != std::string::npos;
  const bool str = !hex && item.Format.find("str") != std::string::npos;

  uint32_t v = 0;
  if (!str) {
    if (kind == 0 || kind == 1)
      v = static_cast<uint32_t>(LightSwitchRawValue(item));
    else if (hex)
      v = HexTextToInt(item.Value.c_str(), static_cast<int>(item.Value.size()));
    else
      v = static_cast<uint32_t>(SignedDecTextToInt(item.Value.c_str(), static_cast<int>(item.Value.size())));
  }

  // The placement: one byte (bit or narrow field), whole bytes, or a text.
  enum class Place { None, Bit, Narrow, Wide, Text } place = Place::None;
  uint64_t first = 0, count = 0;
  if (hex) {
    if (kind == 0) {
      place = Place::Bit;
    } else if (kind == 1) {
      place = Place::Narrow;
    } else if (kind == 2) {
      if (w < 8) {
        place = Place::Narrow;
      } else {
        place = Place::Wide;
        count = static_cast<uint64_t>(w) / 8;
        // From bit offset 8 the start moves on and a broken width is rounded up: offset 16 with 12
        // bits covers two bytes from p + 2. Below 8 the start is p itself.
        if (b >= 8) {
          first = byteOfBit;
          if (w % 8 != 0) ++count;
        } else {
          first = p;
        }
      }
    }
  } else if (str) {
    // Text starts at the item's byte offset; the bit offset plays no part.
    place = Place::Text;
    first = p;
    count = static_cast<uint64_t>(w) / 8;
  } else if (w < 8) {
    place = Place::Narrow;
  } else {
    place = Place::Wide;
    first = byteOfBit;
    count = static_cast<uint64_t>(w) / 8;
  }
  if (place == Place::Bit || place == Place::Narrow) {
    first = byteOfBit;
    count = 1;
  }
  // A hexadecimal item of unknown UI type lands here: nothing is written and it counts as success.
  if (place == Place::None) return true;
  // Four bytes from 4094 would end at 4097 and are refused. A count of 0 passes and writes
  // nothing.
  if (count > 0 && first + count > kLightSwitchImageSize) {
    char why[160];
    std::snprintf(why, sizeof why, "bytes %llu to %llu reach past byte 4095 of the image",
                  static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1));
    return Refuse(error, item, why);
  }

  switch (place) {
    case Place::Bit: {
      uint8_t& byte = image[first];
      // The value is taken to its one bit: it never sets a neighbour.
      byte = static_cast<uint8_t>((byte & ~(1u << s)) | (((v & 1u) << s) & 0xFF));
      break;
    }
    case Place::Narrow: {
      uint8_t& byte = image[first];
      // Start bit 2 and width 3 give the mask 0x1C; the value 5 then becomes 0x14, and the other
      // five bits keep their state.
      uint32_t mask = 0;
      for (int i = s; i < s + w && i < 8; ++i) mask |= 1u << i;
      // Taken to the field's width; bits past bit 7 are dropped.
      byte = static_cast<uint8_t>((byte & ~mask) | ((v << s) & mask));
      break;
    }
    // Low byte first: 0x1234 over two bytes is stored as 34 12.
    case Place::Wide:
      // Page numbers have 32 bits; bytes past the fourth are written as 0.
      for (uint64_t i = 0; i < count; ++i) image[first + i] = i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0;
      break;
    case Place::Text: {
      // Blanked first, so a shorter text leaves no rest of the old one. A longer text is cut to
      // the field, and no closing zero is written.
      std::memset(image + first, ' ', count);
      size_t n = item.Value.size() < count ? item.Value.size() : count;
      std::memcpy(image + first, item.Value.data(), n);
      break;
    }
    case Place::None:
      break;
  }
  return true;
}
