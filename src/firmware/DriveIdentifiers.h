#pragma once
// Drive identifiers of the MP-info block, shared by the export for the Linux tool and the
// per-port builder: EUI-64 from a barcode serial number or from the configuration, the
// NGUID, and the NVMe qualified name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "platform/os/Clock.h"

// First four bytes of a barcode EUI-64, most significant first: an NAA type 5 name (high
// nibble 5) with a company identifier. A setting of the station; this is its default.
inline constexpr uint32_t kDefaultEui64BarcodePrefix = 0x5F1CA000;

// What BuildEui64FromBarcode reads besides the serial number.
struct Eui64BarcodeOptions {
  bool tamsel = false;  // RB_Tamsel ticked: the serial is a decimal number
  uint32_t prefix = kDefaultEui64BarcodePrefix;
  bool eui64ByNvme = false;
  bool useEui64Ver1 = false;
  bool channelFW2 = false;
};
Eui64BarcodeOptions Eui64BarcodeOptionsFor(const SYSTEM_INI& sys, bool tamsel,
                                           uint32_t prefix = kDefaultEui64BarcodePrefix);

// The EUI-64 of a drive from its barcode serial number (RB_Tamsel: decimal value of at
// most 10 characters; otherwise 8 hexadecimal digits from the 4th character on).
void BuildEui64FromBarcode(uint8_t out[8], std::string_view serial, const Eui64BarcodeOptions& options);
// OUI and EUI-64 from the configuration's IEEE and EUI64 texts.
void BuildEui64FromConfig(const TestProcedureStruct& cfg, const SYSTEM_INI& sys, uint8_t oui[3], uint8_t eui64[8]);
// The NGUID from IEEE, ExtID (or "010000" and characters 17-20 of SERIALBEGIN) and VsExtID.
void BuildNguid(const TestProcedureStruct& cfg, const SYSTEM_INI& sys, uint8_t out[16]);

// Reverses the text in place in units of two characters (0A1B2C becomes 2C1B0A); the
// length is rounded down to an even number and limited to 64.
void ReverseWordString(char* text, int length);

// The NVMe qualified name "nqn.<year>-<month>.com.<domain>:nvm-subsystem-sn-<serial>" of
// the local date, at most 255 characters (a longer one is cut there).
inline constexpr size_t kNqnMaxLength = 255;
// The name area the drive reads: the name, then zero bytes to its end, so no tail of an
// earlier, longer name stays behind a shorter serial number.
inline constexpr size_t kNqnAreaSize = 256;
std::string FormatNqn(const plat::LocalTime& date, std::string_view domain, std::string_view serial);
// Writes the name of today into out[0..kNqnAreaSize): the name without a terminating
// zero, then zero bytes. `serial` ends at its first zero byte.
void BuildNqn(uint8_t* out, std::string_view serial, std::string_view domain);
// The same with SubNqnDomainName of the program-wide settings.
void BuildNqn(uint8_t* out, std::string_view serial);

// A text field that may lack its terminating zero: the characters before the first zero.
std::string_view FieldText(const char* field, size_t width);
