// CID sections for wear and debug, PCI Express identity and link, NVMe identity and power.
#include <iterator>

#include "firmware/CidComposer.h"
#include "firmware/CidComposerDetail.h"

using namespace cid;
using namespace cid::detail;

namespace cid::detail {

// The lane count 2^index and the ASPM field must stay inside their bits of the link
// capabilities bytes; beyond them they would overwrite the neighbouring fields.
CidResult CheckPcieInputs(const TestProcedureStruct& cfg) {
  if (auto r = CheckIndex("PCIeLaneIndex", cfg.PCIeLaneIndex, 0, 2); !r) return r;
  return CheckIndex("ASPMSupport", cfg.ASPMSupport, 0, 3);
}

CidResult CheckNvmeInputs(const TestProcedureStruct& cfg) {
  return CheckIndex("NPSS", cfg.NPSS, 0, static_cast<std::int32_t>(std::size(kNpssCode)) - 1);
}

}  // namespace cid::detail

CidResult WriteCidWearSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                              std::uint8_t* section) {
  const Section s(section, kWearSection, kPcieSection);
  s.SetBit(386, 0, cfg.EnOutputUART);
  if (sys.ShowFixModeEraseCntTH) s.PutU16(464, cfg.FixModeEraseCntTH);
  if (sys.ShowPeCycle) s.PutU16(468, cfg.PeCycle);
  return CidResult::Done();
}

CidResult WriteCidPcieSection(const TestProcedureStruct& cfg, const SYSTEM_INI&,
                              std::uint8_t* section) {
  if (auto r = CheckPcieInputs(cfg); !r) return r;
  const Section s(section, kPcieSection, kNvmeSection);

  s.PutHexText(512, 2, cfg.PCIVendorID, sizeof cfg.PCIVendorID);
  s.PutHexText(514, 2, cfg.PCIDeviceID, sizeof cfg.PCIDeviceID);

  // Link capabilities: speed in bits 0-3, width in bits 4-6; bit 7 keeps its value.
  std::uint8_t link = s[532];
  link = static_cast<std::uint8_t>((link & ~0x0F) | (WrapAdd(cfg.PCIeSpeedIndex, 1) & 0x0F));
  const auto lanes = static_cast<std::uint8_t>(1u << cfg.PCIeLaneIndex);
  link = static_cast<std::uint8_t>((link & ~0x70) | static_cast<std::uint8_t>(lanes << 4));
  s[532] = link;

  s[533] = static_cast<std::uint8_t>((s[533] & ~0x0C) | (cfg.ASPMSupport << 2));

  s.SetBit(534, 2, cfg.ClockPowerManagement);
  s.SetBit(544, 2, cfg.ASPM_L1_2);
  s.SetBit(544, 3, cfg.ASPM_L1_1);

  s.PutHexText(560, 2, cfg.PCISubsystemVendorID, sizeof cfg.PCISubsystemVendorID);
  s.PutHexText(562, 2, cfg.PCISubSystemID, sizeof cfg.PCISubSystemID);
  return CidResult::Done();
}

CidResult WriteCidNvmeSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                              std::uint8_t* section) {
  if (auto r = CheckNvmeInputs(cfg); !r) return r;
  const Section s(section, kNvmeSection, kSecuritySection);

  s[583] = kNpssCode[cfg.NPSS];
  if (sys.ShowEnableAPSTA) s.SetBit(584, 0, cfg.EnableAPSTA);

  // The configuration holds degrees Celsius, the page kelvin counted with 273.
  if (sys.ShowWarningTemp) s.PutU16(586, WrapAdd(cfg.WarningTemp, 273));
  if (sys.ShowCriticalTemp) s.PutU16(588, WrapAdd(cfg.CriticalTemp, 273));

  s.PutHexText(618, 2, cfg.NVMeVendorID, sizeof cfg.NVMeVendorID);
  s.PutHexText(620, 2, cfg.NVMeSSVID, sizeof cfg.NVMeSSVID);

  // With the identifier carried in the MPINFO page the page's OUI and EUI-64 stay as they are.
  if (!sys.Eui64ByNvme) {
    s.PutHexText(653, 3, cfg.IEEE, sizeof cfg.IEEE);
    s.PutHexText(672, 8, cfg.EUI64, sizeof cfg.EUI64);
  }

  s.SetBit(694, 0, cfg.EnPreCR);
  s.SetBit(695, 0, cfg.DisableHMB);
  s.SetBit(695, 1, cfg.MultiNameSpace);
  s.SetBit(695, 2, cfg.EnabledIrstPassthrough);

  if (sys.ShowPs4MaxPower) s.PutU16(680, cfg.PS4MaxPower);
  if (sys.ShowFNAFormat) s.SetBit(623, 0, cfg.EnableFNAFormat);
  if (sys.ShowFNAErase) s.SetBit(623, 1, cfg.EnableFNAErase);
  return CidResult::Done();
}
