#pragma once
// Inputs shared by the composer and drive setting table tests: a patterned page, a
// configuration with the values of a new configuration, and zeroed settings.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"

namespace cidtest {

using Page = std::array<std::uint8_t, 4096>;

// Every byte different from its neighbours and every bit pattern present, so that a write
// to the wrong byte or a cleared neighbour bit shows.
inline Page PatternPage() {
  Page p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 151 + 0x5A) & 0xFF);
  return p;
}

inline Page FilledPage(std::uint8_t v) {
  Page p{};
  p.fill(v);
  return p;
}

inline TestProcedureStruct ZeroConfig() {
  TestProcedureStruct c;
  std::memset(&c, 0, sizeof c);
  return c;
}

// The defaults of a new configuration for the fields the composer reads.
inline TestProcedureStruct NewConfig() {
  TestProcedureStruct c = ZeroConfig();
  c.PCIeSpeedIndex = 2;
  c.PCIeLaneIndex = 2;
  c.ASPMSupport = 2;
  c.ClockPowerManagement = 1;
  c.ASPM_L1_1 = 1;
  c.ASPM_L1_2 = 1;
  SetCfgText(c.PCIVendorID, "1E4B");
  SetCfgText(c.PCIDeviceID, "1202");
  SetCfgText(c.PCISubsystemVendorID, "1E4B");
  SetCfgText(c.PCISubSystemID, "1202");
  SetCfgText(c.NVMeVendorID, "1E4B");
  SetCfgText(c.NVMeSSVID, "1E4B");
  SetCfgText(c.IEEE, "000000");
  SetCfgText(c.EUI64, "0000000000000001");
  c.PS0SysClock = 0;
  c.PS0LDPCClock = 1;
  c.PS0FlashClock = 1;
  c.MT1 = 31;
  c.MT2 = 35;
  c.MT3 = 40;
  c.MT1Delta = 7;
  c.MT2Delta = 7;
  c.MT3Delta = 6;
  c.AsicShutdown = 70;
  SetCfgText(c.SmartTemperatureValue, "54");
  SetCfgText(c.TestBlockCnt, "0");
  c.SLCECCBitTH = 30;
  c.RdtTestModeLoop = 2;
  c.DisableThermalThrottleTemperature = 90;
  return c;
}

inline SYSTEM_INI ZeroSettings() {
  SYSTEM_INI s{};
  return s;
}

// The main sections are due: the operator's "Modify CID" with the option that shows it.
inline void EnableMain(TestProcedureStruct& c, SYSTEM_INI& s) {
  c.ModifyISPCID = 1;
  s.ShowModifyISPCID = 1;
}

// An expected byte: the bits of mask take the bits of value, the other bits keep the page's.
struct Expect {
  std::uint32_t offset;
  std::uint8_t value;
  std::uint8_t mask = 0xFF;
};

// The page after the changes: `before` with each Expect applied.
inline Page Apply(const Page& before, const std::vector<Expect>& changes) {
  Page p = before;
  for (const auto& e : changes) {
    p[e.offset] = static_cast<std::uint8_t>((p[e.offset] & ~e.mask) | (e.value & e.mask));
  }
  return p;
}

// "offset: got X, want Y" for every byte that differs.
inline std::string Differences(const Page& got, const Page& want) {
  std::string out;
  char line[64];
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      std::snprintf(line, sizeof line, "  byte %zu: got 0x%02X, want 0x%02X\n", i, got[i], want[i]);
      out += line;
    }
  }
  return out;
}

}  // namespace cidtest
