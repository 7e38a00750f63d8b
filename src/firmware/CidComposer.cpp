/*
 * Fills the sections of a CID page from the test procedure and system settings, and supplies the
 * text conversion and error messages for them. ComposeCidSections decides which sections are due,
 * runs their input checks, then calls one writer per section at its fixed offset in the caller's
 * page. The first failing check or writer ends the run and its result is returned.
 */
#include "firmware/CidComposer.h"

#include <cctype>
#include <cinttypes>
#include <cstring>

#include "firmware/CidComposerDetail.h"

namespace cid::detail {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Stops at the first character that is not a hex digit and keeps what it has: "4G" gives 4, "G4"
// gives 0. Two digits at most, so the result always fits a byte.
std::uint8_t HexPairValue(const char* pair, std::size_t length) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < length && i < 2; ++i) {
    const int d = HexDigit(pair[i]);
    if (d < 0) break;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return static_cast<std::uint8_t>(v);
}

// Stores the pairs in reverse, the first pair at the highest offset, and zero-fills when the text
// runs out. With n = 4, "1234" puts 0x12 at offset 3, 0x34 at 2 and 0 at 1 and 0. Pairs beyond n
// are ignored.
void Section::PutHexText(std::uint32_t pageOffset, std::uint32_t n, const char* text,
                         std::size_t capacity) const {
  const std::size_t len = ::strnlen(text, capacity);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = 2 * static_cast<std::size_t>(i);
    // Tested before subtracting because both are unsigned and would wrap once the text is used up.
    const std::size_t left = at < len ? len - at : 0;
    (*this)[pageOffset + n - 1 - i] = left ? HexPairValue(text + at, left) : 0;
  }
}

// Accepts leading spaces, one sign, then decimal digits or hex after $ or 0x. Trailing spaces are
// rejected, and value is left untouched on failure.
bool TryTextToInt(const char* text, std::size_t capacity, std::int32_t& value) {
  const std::size_t len = ::strnlen(text, capacity);
  std::size_t i = 0;
  while (i < len && text[i] == ' ') ++i;
  bool negative = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < len && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < len && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Rejects empty text as well as a lone sign or prefix.
  if (i >= len) return false;
  std::int64_t v = 0;
  for (; i < len; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0 || d >= base) return false;
    v = v * base + d;
    // Checked after each digit so that the 64-bit v cannot overflow on long input; the exact
    // limits follow below.
    if (v > 0x100000000LL) return false;
  }
  if (negative) v = -v;
  if (base == 10 && (v > INT32_MAX || v < INT32_MIN)) return false;
  // Hex may use all 32 bits, so $FFFFFFFF passes and is stored as -1, while decimal 4294967295 is
  // refused.
  if (base == 16 && (v > 0xFFFFFFFFLL || v < INT32_MIN)) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

std::string NotAnIntegerMessage(const char* key, const char* text, std::size_t capacity) {
  return std::string(key) + ": '" + std::string(text, ::strnlen(text, capacity)) +
         "' is not a valid integer value";
}

std::string OutOfRangeMessage(const char* key, std::int64_t value, std::int64_t lo,
                              std::int64_t hi) {
  char buf[160];
  // Output longer than the buffer is cut but still terminated.
  std::snprintf(buf, sizeof buf, "%s = %" PRId64 " is out of range (%" PRId64 " to %" PRId64 ")",
                key, value, lo, hi);
  return buf;
}

}  // namespace cid::detail

using namespace cid;
using namespace cid::detail;

bool CidMainConditionHolds(const TestProcedureStruct& cfg, const SYSTEM_INI& sys) {
  return (cfg.ModifyISPCID && sys.ShowModifyISPCID) || (sys.EditLightSwitch && cfg.ProgramRDT);
}

namespace {

// Everything the due sections would look up or convert, checked before the first write.
CidResult CheckDueSections(const TestProcedureStruct& cfg, const SYSTEM_INI& sys, bool main) {
  // Only these three main sections have a check here; the other writers report through their own
  // results.
  if (main) {
    if (auto r = CheckPcieInputs(cfg); !r) return r;
    if (auto r = CheckNvmeInputs(cfg); !r) return r;
    if (auto r = CheckThermalClockInputs(cfg, sys); !r) return r;
  }
  if (cfg.ProgramRDT) {
    if (auto r = CheckRdtInputs(cfg, sys); !r) return r;
  }
  return CidResult::Done();
}

}  // namespace

CidResult ComposeCidSections(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                             std::uint8_t* page) {
  // Evaluated once, so the checks and the writes below cover the same sections.
  const bool main = CidMainConditionHolds(cfg, sys);
  if (auto r = CheckDueSections(cfg, sys, main); !r) return r;

  if (main) {
    if (auto r = WriteCidWearSection(cfg, sys, page + kWearSection); !r) return r;
    if (auto r = WriteCidPcieSection(cfg, sys, page + kPcieSection); !r) return r;
    if (auto r = WriteCidNvmeSection(cfg, sys, page + kNvmeSection); !r) return r;
    if (auto r = WriteCidSecuritySection(cfg, sys, page + kSecuritySection); !r) return r;
    if (auto r = WriteCidThermalClockSection(cfg, sys, page + kThermalClockSection); !r) return r;
    if (auto r = WriteCidProtectionSection(cfg, sys, page + kProtectionSection); !r) return r;
    if (cfg.ModifyVDT) {
      if (auto r = WriteCidVdtSection(cfg, sys, page + kVdtSection); !r) return r;
    }
    if (auto r = WriteCidFeatureSection(cfg, sys, page + kFeatureSection); !r) return r;
  }
  // Independent of main: ProgramRDT alone writes just this section, and with EditLightSwitch set
  // it brings in the main sections too.
  if (cfg.ProgramRDT) {
    if (auto r = WriteCidRdtSection(cfg, sys, page + kRdtSection); !r) return r;
  }
  return CidResult::Done();
}
