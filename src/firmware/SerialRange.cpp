#include "firmware/SerialRange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/TextUtils.h"

namespace {

constexpr int kSnRuleCount = 0;
constexpr size_t kSerialMax = 20;

// The texts compared as the range check compares them: byte by byte over the length, a
// missing character as a zero byte. Negative when a lies before b.
int CompareSerials(const std::string& a, const std::string& b, size_t length) {
  // Byte order matches number order only for texts of equal width: "A9" ranks after "A10", because
  // '9' is greater than '1'.
  for (size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string Fmt(const char* fmt, auto... args) {
  char buf[400];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

bool CountsSerials(const TestProcedureStruct& cfg, const SYSTEM_INI& sys, bool barcodeGiven) {
  return !sys.ENSNINDICATOR && !barcodeGiven && cfg.SNRULE == kSnRuleCount && (cfg.ProgramISP || cfg.ProgramRDT);
}

// The serial must hold at least `length` characters. Under the mask "AB###", "AB000" counts as
// wrapped and "AB010" does not; a mask without '#' gives false.
bool CounterWrapped(const char* serial, size_t length, const std::string& mask) {
  bool any = false;
  for (size_t k = 0; k < length && k < mask.size(); ++k) {
    if (mask[k] != '#') continue;
    any = true;
    if (serial[k] != '0') return false;
  }
  return any;
}

SerialReservation ReserveSerialRange(const SerialRangeInputs& in) {
  SerialReservation r;
  const size_t length = size_t(std::clamp(in.length, 0, int(kSerialMax)));
  char serial[kSerialMax + 1] = {};
  std::memcpy(serial, in.begin.data(), std::min(length, in.begin.size()));
  const size_t n = ::strnlen(serial, kSerialMax);
  for (int k = 0; k < in.ports; ++k) {
    if (CompareSerials(serial, in.end, length) > 0) {
      r.message = Fmt("SN Overflow!\r\nThe serial-number range ends at %s before port %d of %d gets its number %s: "
                      "please set a new begin or end SN",
                      in.end.c_str(), k + 1, in.ports, serial);
      return r;
    }
    char next[kSerialMax + 1] = {};
    std::memcpy(next, serial, n);
    NextSerial(in.hex, next, in.mask.c_str());
    // Also applied after the last port, since the number left over must be usable by the next run.
    // The end number is not applied to it, so that number may lie just past the range.
    if (std::memcmp(next, serial, n) == 0 || CounterWrapped(next, n, in.mask)) {
      r.message = Fmt("SN Overflow!\r\nThe serial-number mask %s cannot count on after %s (port %d of %d): "
                      "please set a new begin SN or a wider mask",
                      in.mask.c_str(), serial, k + 1, in.ports);
      return r;
    }
    std::memcpy(serial, next, n);
  }
  // With no ports the loop is skipped and the next number is the begin number, cut to the length.
  r.ok = true;
  r.next.assign(serial, n);
  return r;
}

std::string UnprintableSerialText(const std::string& what, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= ' ' && c <= '~') continue;
    return Fmt("%s holds a character that cannot be printed (code 0x%02X at position %zu): please correct it",
               what.c_str(), unsigned(c), i + 1);
  }
  return {};
}

std::string SerialMaskMismatchText(const std::string& what, const std::string& serial, const std::string& mask,
                                   int length, bool hex) {
  const size_t n = std::min({size_t(std::clamp(length, 0, int(kSerialMax))), mask.size()});
  for (size_t i = 0; i < n; ++i) {
    if (mask[i] != '#') continue;
    const unsigned char c = i < serial.size() ? static_cast<unsigned char>(serial[i]) : 0;
    if (c >= '0' && c <= (hex ? 'F' : '9')) continue;
    const std::string held = c == 0 ? std::string("nothing") : Fmt("'%c' (code 0x%02X)", c, unsigned(c));
    return Fmt("%s %s does not fit the serial-number mask %s: position %zu holds %s where the mask counts a "
               "digit: please correct it",
               what.c_str(), serial.c_str(), mask.c_str(), i + 1, held.c_str());
  }
  return {};
}
