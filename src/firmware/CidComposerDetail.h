#pragma once
// Shared conventions of the CID section writers (private to the composer's sources).
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "firmware/CidComposer.h"

namespace cid::detail {

// A section's bytes addressed by their page offsets, so the writers name offsets exactly as
// the page layout lists them. Offsets outside the section are a programming error.
class Section {
 public:
  Section(std::uint8_t* first, std::uint32_t firstOffset, std::uint32_t endOffset)
      : first_(first), firstOffset_(firstOffset), endOffset_(endOffset) {}

  std::uint8_t& operator[](std::uint32_t pageOffset) const {
    assert(pageOffset >= firstOffset_ && pageOffset < endOffset_);
    return first_[pageOffset - firstOffset_];
  }

  // A switch drives exactly one bit; the byte's other bits keep their values.
  void SetBit(std::uint32_t pageOffset, int bit, std::int32_t on) const {
    std::uint8_t& b = (*this)[pageOffset];
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    b = on ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
  }

  // A number takes the low 8 bits of its value (two's complement for a negative one).
  void PutByte(std::uint32_t pageOffset, std::int32_t value) const {
    (*this)[pageOffset] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
  }

  // The low 16 bits, little-endian.
  void PutU16(std::uint32_t pageOffset, std::int32_t value) const {
    const auto v = static_cast<std::uint32_t>(value);
    (*this)[pageOffset] = static_cast<std::uint8_t>(v & 0xFF);
    (*this)[pageOffset + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }

  // A hexadecimal text of up to 2n digits becomes n bytes: the text's first pair lands on
  // the highest offset, so the bytes hold the text's number little-endian.
  void PutHexText(std::uint32_t pageOffset, std::uint32_t n, const char* text,
                  std::size_t capacity) const;

 private:
  std::uint8_t* first_;
  std::uint32_t firstOffset_;
  std::uint32_t endOffset_;
};

// The value of one hexadecimal pair: a pair (or the single character left at the text's
// end) counts its leading hexadecimal digits; a pair without a leading digit gives 0.
std::uint8_t HexPairValue(const char* pair, std::size_t length);

// The platform's decimal text-to-integer conversion: leading blanks, an optional sign,
// decimal digits (or hexadecimal after "$" or "0x"), nothing behind them, within 32 bits.
bool TryTextToInt(const char* text, std::size_t capacity, std::int32_t& value);

// "<key>: '<text>' is not a valid integer value"
std::string NotAnIntegerMessage(const char* key, const char* text, std::size_t capacity);

// "<key> = <value> is out of range (<lo> to <hi>)"
std::string OutOfRangeMessage(const char* key, std::int64_t value, std::int64_t lo,
                              std::int64_t hi);

// a + b with the wrap of 32-bit two's complement (the writers keep only the low bits).
inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline CidResult CheckIndex(const char* key, std::int32_t value, std::int32_t lo,
                            std::int32_t hi) {
  if (value < lo || value > hi) return CidResult::Fail(OutOfRangeMessage(key, value, lo, hi));
  return CidResult::Done();
}

// Quellon on, Brisco off and no variant folder: the thermal levels and several feature
// switches then live in the feature section.
inline bool QuellonFeatureVariant(const SYSTEM_INI& sys) {
  return sys.Quellon && !sys.Brisco && !sys.VariantFolderFound;
}

// Input checks of the writers, run by the composer before any section is written.
CidResult CheckPcieInputs(const TestProcedureStruct& cfg);
CidResult CheckNvmeInputs(const TestProcedureStruct& cfg);
CidResult CheckThermalClockInputs(const TestProcedureStruct& cfg, const SYSTEM_INI& sys);
CidResult CheckRdtInputs(const TestProcedureStruct& cfg, const SYSTEM_INI& sys);

}  // namespace cid::detail
