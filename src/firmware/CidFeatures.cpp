// CID sections for security, thermal throttling and power-state clocks, write protection,
// voltage detection (VDT) and the firmware feature switches.
#include <iterator>

#include "firmware/CidComposer.h"
#include "firmware/CidComposerDetail.h"

using namespace cid;
using namespace cid::detail;

namespace {

// Keeps each clock choice beside its settings key, so that a failed range check can name the key.
// The numbers are positions in the cid clock tables, not megahertz.
struct PowerStateClocks {
  const char* sysKey;
  std::int32_t sys;
  const char* ldpcKey;
  std::int32_t ldpc;
  const char* flashKey;
  std::int32_t flash;
};

// Clock groups of 8 bytes from 928: power states 0, 1, 2 and 5 in turn.
void PowerStates(const TestProcedureStruct& cfg, PowerStateClocks (&out)[4]) {
  out[0] = {"PS0SysClock", cfg.PS0SysClock, "PS0LDPCClock", cfg.PS0LDPCClock, "PS0FlashClock",
            cfg.PS0FlashClock};
  out[1] = {"PS1SysClock", cfg.PS1SysClock, "PS1LDPCClock", cfg.PS1LDPCClock, "PS1FlashClock",
            cfg.PS1FlashClock};
  out[2] = {"PS2SysClock", cfg.PS2SysClock, "PS2LDPCClock", cfg.PS2LDPCClock, "PS2FlashClock",
            cfg.PS2FlashClock};
  out[3] = {"PS5SysClock", cfg.PS5SysClock, "PS5LDPCClock", cfg.PS5LDPCClock, "PS5FlashClock",
            cfg.PS5FlashClock};
}

// The limit follows the table: 13 system clocks give 12, so a longer table widens its check as
// well.
constexpr std::int32_t LastIndex(const auto& table) {
  return static_cast<std::int32_t>(std::size(table)) - 1;
}

// Stops at the first choice outside its table. The section writer indexes the tables without a
// further test and relies on this one.
CidResult CheckClocks(const PowerStateClocks& ps) {
  if (auto r = CheckIndex(ps.sysKey, ps.sys, 0, LastIndex(kSysClockMHz)); !r) return r;
  if (auto r = CheckIndex(ps.ldpcKey, ps.ldpc, 0, LastIndex(kLdpcClockMHz)); !r) return r;
  return CheckIndex(ps.flashKey, ps.flash, 0, LastIndex(kFlashClockMHz));
}

// Shared by the check and the writer; if their conditions differed, a text could be written
// without having been checked.
bool SmartTemperatureDue(const SYSTEM_INI& sys) { return sys.ShowSmartTemperature && !sys.Quellon; }

}  // namespace

namespace cid::detail {

CidResult CheckThermalClockInputs(const TestProcedureStruct& cfg, const SYSTEM_INI& sys) {
  PowerStateClocks ps[4];
  PowerStates(cfg, ps);
  // Without SetFullPowerClock only power state 0 is checked, so a bad choice for states 1, 2 or 5
  // is no failure. The writer must use the same count.
  const int groups = sys.SetFullPowerClock ? 4 : 1;
  for (int k = 0; k < groups; ++k) {
    if (auto r = CheckClocks(ps[k]); !r) return r;
  }
  if (SmartTemperatureDue(sys)) {
    std::int32_t v = 0;
    if (!TryTextToInt(cfg.SmartTemperatureValue, sizeof cfg.SmartTemperatureValue, v)) {
      return CidResult::Fail(NotAnIntegerMessage("SmartTemperatureValue",
                                                 cfg.SmartTemperatureValue,
                                                 sizeof cfg.SmartTemperatureValue));
    }
  }
  return CidResult::Done();
}

}  // namespace cid::detail

CidResult WriteCidSecuritySection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                                  std::uint8_t* section) {
  const Section s(section, kSecuritySection, kThermalClockSection);

  if (sys.ShowSecurity) {
    // Clears bits 0, 1, 2 and 4 and keeps the rest: 0xFF becomes 0xE8, and kind 2 then makes it
    // 0xEB. A kind outside 0 to 3 leaves those four bits cleared.
    std::uint8_t b = s[768] & static_cast<std::uint8_t>(~0x17);
    switch (cfg.Security) {
      case 0: b = 0; break;  // "Non TCG" clears the whole byte
      case 1: b |= 0x01; break;
      case 2: b |= 0x03; break;
      case 3: b |= 0x05; break;
      default: break;
    }
    s[768] = b;
  }
  if (sys.ShowSupportRPMB) s.SetBit(769, 0, cfg.SupportRPMB);
  // After the security kind, so that "Non TCG" does not clear it.
  if (sys.ShowATAPassThrough) s.SetBit(768, 4, cfg.SupportATAPassthrough);
  // Kind 0 and unlisted kinds leave byte 772 as the page had it.
  if (sys.ShowSecurity) {
    if (cfg.Security == 1 || cfg.Security == 2) s[772] = 1;
    else if (cfg.Security == 3) s[772] = 0;
  }
  s.SetBit(773, 0, cfg.EnableFWAuth);
  return CidResult::Done();
}

CidResult WriteCidThermalClockSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                                      std::uint8_t* section) {
  // Runs before the first write, so a direct call also leaves the section untouched on failure.
  if (auto r = CheckThermalClockInputs(cfg, sys); !r) return r;
  const Section s(section, kThermalClockSection, kProtectionSection);

  s.SetBit(912, 0, cfg.EnThermalThrottle);
  s.SetBit(912, 3, cfg.FFUKeepCID);

  // The MT levels are positions in a list that starts at 50 degrees C.
  if (!QuellonFeatureVariant(sys)) {
    // Position 25 is stored as 75. In the Quellon feature variant, bytes 915 to 920 keep the
    // page's values.
    s.PutByte(915, WrapAdd(cfg.MT1, 50));
    s.PutByte(917, WrapAdd(cfg.MT2, 50));
    s.PutByte(919, WrapAdd(cfg.MT3, 50));
    if (sys.ShowThermalThrottlingSet) {
      s.PutByte(916, cfg.MT1Delta);
      s.PutByte(918, cfg.MT2Delta);
      s.PutByte(920, cfg.MT3Delta);
    }
  }

  PowerStateClocks ps[4];
  PowerStates(cfg, ps);
  const int groups = sys.SetFullPowerClock ? 4 : 1;
  for (int k = 0; k < groups; ++k) {
    // Group 3, power state 5, starts at 928 + 24 = 952. Each group fills six of its eight bytes
    // and leaves the last two alone. System choice 2 is 525 MHz, 0x020D, stored as 0D 02.
    const std::uint32_t at = 928 + 8 * static_cast<std::uint32_t>(k);
    s.PutU16(at, kSysClockMHz[ps[k].sys]);
    s.PutU16(at + 2, kLdpcClockMHz[ps[k].ldpc]);
    s.PutU16(at + 4, kFlashClockMHz[ps[k].flash]);
  }

  if (SmartTemperatureDue(sys)) {
    s.PutByte(972, cfg.SmartTemperatureOption);
    std::int32_t v = 0;
    // The result can be ignored because the check above converted the same text under the same
    // condition. Only the low byte is kept: -5 is stored as 0xFB.
    TryTextToInt(cfg.SmartTemperatureValue, sizeof cfg.SmartTemperatureValue, v);
    s.PutByte(973, v);
  }

  if (sys.ShowSmartTemperatureOffset) {
    // The six values go to the odd bytes 961 to 971; the even bytes between them are not touched.
    for (std::uint32_t k = 0; k < 6; ++k) s.PutByte(961 + 2 * k, cfg.SmartTemperatureOffset[k]);
  }
  return CidResult::Done();
}

CidResult WriteCidProtectionSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                                    std::uint8_t* section) {
  const Section s(section, kProtectionSection, kVdtSection);
  if (sys.ShowEnableWriteProtect) s.SetBit(1008, 2, cfg.EnableWriteProtect);
  if (sys.ShowEnableBdgScan) s.SetBit(1008, 3, cfg.EnableBdgScan);
  return CidResult::Done();
}

CidResult WriteCidVdtSection(const TestProcedureStruct& cfg, const SYSTEM_INI&,
                             std::uint8_t* section) {
  const Section s(section, kVdtSection, kFeatureSection);
  s.SetBit(1280, 2, cfg.VDT27_23Enable);
  s.SetBit(1280, 3, cfg.VDT12Enable);
  // With a detector off, its level bytes keep the page's old values and only the enable bit
  // changes.
  if (cfg.VDT27_23Enable) {
    s.PutByte(1281, cfg.VDT27Level);
    s.PutByte(1282, cfg.VDT23Level);
  }
  if (cfg.VDT12Enable) s.PutByte(1284, cfg.VDT12Level);
  return CidResult::Done();
}

CidResult WriteCidFeatureSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                                 std::uint8_t* section) {
  const Section s(section, kFeatureSection, kRdtSection);

  if (sys.ShowBypassExtPwrDn) s.SetBit(1437, 0, cfg.BypassExtPwrDn);
  if (!sys.SecondGenFirmware) s.SetBit(1438, 2, cfg.CacheProgram);
  if (sys.ShowSeqReadTH) s.PutByte(1439, cfg.SeqReadTH);

  if (QuellonFeatureVariant(sys)) {
    s.PutByte(1436, cfg.WatchDog);
    s.SetBit(1438, 0, cfg.BackgroundGC);
    s.SetBit(1438, 1, cfg.CacheRead);
    s.SetBit(1438, 3, cfg.ReadScrub);
    // The spacing is uneven here: 1441 and 1444 are not written, unlike the regular steps of two
    // in the thermal section.
    s.PutByte(1440, WrapAdd(cfg.MT1, 50));
    s.PutByte(1442, WrapAdd(cfg.MT2, 50));
    s.PutByte(1443, WrapAdd(cfg.MT3, 50));
    s.PutByte(1445, WrapAdd(cfg.AsicShutdown, 50));
  } else if (sys.ShowIdleGC) {
    // One switch drives both bits, which the variant above sets separately from BackgroundGC and
    // CacheRead, so the two branches must stay exclusive.
    s.SetBit(1438, 0, cfg.EnabledIdleGC);
    s.SetBit(1438, 1, cfg.EnabledIdleGC);
  }
  return CidResult::Done();
}
