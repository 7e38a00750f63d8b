/*
 * Turns serial numbers and configuration texts into the bytes of a drive's EUI-64, OUI, NGUID and
 * NVMe qualified name. Text fields may lack a terminating zero, so each is bounded by its width
 * before use, and missing characters end up as zero bytes. The identifier builders first lay the
 * bytes out in reading order, then reverse parts of them as the system settings demand; the
 * conditions are not the same in each builder. The qualified name depends on the current local
 * date, so the same serial number can give another name next month.
 */
#include "firmware/DriveIdentifiers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/TextUtils.h"

namespace {

// A character that is no hexadecimal digit counts as 0, so a bad serial number gives zero digits
// instead of an error.
uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

// Bytes 0-2 and, separately, bytes 3-7 in reverse order.
void ReverseEuiParts(uint8_t b[8]) {
  // 01 02 03 04 05 06 07 08 becomes 03 02 01 08 07 06 05 04.
  std::swap(b[0], b[2]);
  std::reverse(b + 3, b + 8);
}

// The barcode builder applies this same rule to its options, while BuildEui64FromConfig looks at
// ChannelFW2 alone.
bool ReversedLayout(const SYSTEM_INI& sys) {
  return (sys.Eui64ByNvme != 0 && sys.UseEui64Ver1 != 0) || sys.ChannelFW2 == 0;
}

// Byte i from characters 2i and 2i+1 of a text field.
void HexBytes(const char* text, size_t textWidth, uint8_t* out, size_t count) {
  char buf[80] = {};
  // Copying at most 79 characters into the zeroed buffer guarantees the terminating zero that the
  // conversion needs.
  std::memcpy(buf, text, std::min(textWidth, sizeof buf - 1));
  const size_t len = strnlen(buf, sizeof buf);
  for (size_t i = 0; i < count; ++i)
    out[i] = 2 * i < len ? static_cast<uint8_t>(HexTextToInt(buf + 2 * i, 2)) : 0;
}

}  // namespace

// The view points into the field itself, so it must not outlive it.
std::string_view FieldText(const char* field, size_t width) { return {field, strnlen(field, width)}; }

Eui64BarcodeOptions Eui64BarcodeOptionsFor(const SYSTEM_INI& sys, bool tamsel, uint32_t prefix) {
  Eui64BarcodeOptions o;
  o.tamsel = tamsel;
  o.prefix = prefix;
  o.eui64ByNvme = sys.Eui64ByNvme != 0;
  o.useEui64Ver1 = sys.UseEui64Ver1 != 0;
  o.channelFW2 = sys.ChannelFW2 != 0;
  return o;
}

void BuildEui64FromBarcode(uint8_t out[8], std::string_view serial, const Eui64BarcodeOptions& o) {
  uint8_t b[8] = {};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(o.prefix >> (24 - 8 * i));
  // Without a zero byte, find gives npos and the minimum keeps the full length.
  serial = serial.substr(0, std::min(serial.find('\0'), serial.size()));
  if (o.tamsel) {
    char text[11] = {};
    std::memcpy(text, serial.data(), std::min<size_t>(serial.size(), 10));
    // Decimal 305419896 is 0x12345678 and fills bytes 4 to 7 with 12 34 56 78.
    const uint32_t v = static_cast<uint32_t>(SignedDecTextToInt(text, 10));
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  } else {
    for (size_t i = 0; i < 8; ++i) {
      // Serial ABC12345678 also gives 12 34 56 78; digits missing at the end count as 0.
      const size_t at = 3 + i;
      const uint8_t d = at < serial.size() ? HexDigit(serial[at]) : 0;
      b[4 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? d << 4 : d);
    }
  }
  if ((o.eui64ByNvme && o.useEui64Ver1) || !o.channelFW2) ReverseEuiParts(b);
  std::memcpy(out, b, 8);
}

void BuildEui64FromConfig(const TestProcedureStruct& cfg, const SYSTEM_INI& sys, uint8_t oui[3], uint8_t eui64[8]) {
  uint8_t b[8];
  HexBytes(cfg.EUI64, sizeof cfg.EUI64, b, 8);
  if (sys.ChannelFW2 == 0) ReverseEuiParts(b);
  std::memcpy(eui64, b, 8);
  // The OUI keeps the order of its text even when the EUI-64 is reversed.
  HexBytes(cfg.IEEE, sizeof cfg.IEEE, oui, 3);
}

void ReverseWordString(char* text, int length) {
  if (!text || length <= 0) return;
  length = std::min(length & ~1, 64);
  const int pairs = length / 2;
  // With an odd number of pairs, as in the 10-character NGUID part, the middle pair stays in
  // place.
  for (int k = 0; k < pairs / 2; ++k) {
    char* a = text + 2 * k;
    char* z = text + 2 * (pairs - 1 - k);
    std::swap(a[0], z[0]);
    std::swap(a[1], z[1]);
  }
}

void BuildNguid(const TestProcedureStruct& cfg, const SYSTEM_INI& sys, uint8_t out[16]) {
  char text[33] = {};  // part A at 0 (6), part B at 6 (10), part C at 16 (16)
  const std::string_view ieee = FieldText(cfg.IEEE, sizeof cfg.IEEE);
  std::memcpy(text, ieee.data(), std::min<size_t>(ieee.size(), 6));
  if (sys.ManualExtID) {
    const std::string_view ext = FieldText(cfg.ExtID, sizeof cfg.ExtID);
    std::memcpy(text + 6, ext.data(), std::min<size_t>(ext.size(), 10));
  } else {
    std::memcpy(text + 6, "010000", 6);
    const std::string_view sn = FieldText(cfg.SERIALBEGIN, sizeof cfg.SERIALBEGIN);
    // A serial number of 16 characters or fewer leaves these four places zero.
    if (sn.size() > 16) std::memcpy(text + 12, sn.data() + 16, std::min<size_t>(sn.size() - 16, 4));
  }
  const std::string_view vs = FieldText(cfg.VsExtID, sizeof cfg.VsExtID);
  std::memcpy(text + 16, vs.data(), std::min<size_t>(vs.size(), 16));
  // Each part is reversed within its own place, before conversion, so the padding of a short part
  // moves to its front.
  if (ReversedLayout(sys)) {
    ReverseWordString(text, 6);
    ReverseWordString(text + 6, 10);
    ReverseWordString(text + 16, 16);
  }
  for (int i = 0; i < 16; ++i) {
    // A part shorter than its place leaves zero bytes, which end the conversion there.
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    out[i] = static_cast<uint8_t>(HexTextToInt(pair, 2));
  }
}

std::string FormatNqn(const plat::LocalTime& date, std::string_view domain, std::string_view serial) {
  char head[64];
  std::snprintf(head, sizeof head, "nqn.%d-%02d.com.", date.year, date.month);
  std::string name = head;
  name.append(domain);
  name += ":nvm-subsystem-sn-";
  name.append(serial);
  if (name.size() > kNqnMaxLength) name.resize(kNqnMaxLength);
  return name;
}

void BuildNqn(uint8_t* out, std::string_view serial, std::string_view domain) {
  if (!out) return;
  serial = serial.substr(0, std::min(serial.find('\0'), serial.size()));
  domain = domain.substr(0, std::min(domain.find('\0'), domain.size()));
  const std::string name = FormatNqn(plat::LocalNow(), domain, serial);
  // Clearing first matters: the name has at most 255 characters, so at least one zero byte always
  // follows it.
  std::memset(out, 0, kNqnAreaSize);
  std::memcpy(out, name.data(), name.size());
}

void BuildNqn(uint8_t* out, std::string_view serial) { BuildNqn(out, serial, SystemIni.SubNqnDomainName.str()); }
