/*
 * Builds the drive setting table for a run and later adapts a port's copy to the drive found on
 * that port. The build first checks the configuration and settings indexes it will look up and the
 * one divisor, then fills a local copy of the caller's table group by group, and assigns it back
 * before writing the file, so a rejected input changes nothing. The helpers for clock, spare
 * ratio, pretest, driving and option bits rely on those checks and index without testing again.
 * The production path reads the drive's state and patches the pretest words of a table that is
 * already built.
 */
#include "firmware/DriveSettingTable.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "config/FlashType.h"
#include "firmware/FirmwareImageSet.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"

using namespace drivesetting;

namespace {

constexpr uint32_t kFlashIdReplySize = 2048;
constexpr int kRunModeByte = 4;

// Flash makers by the JEDEC manufacturer code in the low byte of flash field 0.
bool IsIntelOrMicron(uint32_t maker) { return maker == 0x89 || maker == 0x2C; }
bool IsToshibaOrSandisk(uint32_t maker) { return maker == 0x98 || maker == 0x45; }
bool IsHynix(uint32_t maker) { return maker == 0xAD; }
bool IsSamsung(uint32_t maker) { return maker == 0xEC; }

// The Brisco firmware of the Quellon variant, outside the per-flash variant folders.
bool BriscoRules(const SYSTEM_INI& sys) {
  return sys.Quellon && sys.Brisco && !sys.VariantFolderFound;
}

// Signed, so that an index and its bounds compare without unsigned conversion; a table of 6
// entries gives 5.
constexpr int32_t LastIndex(const auto& table) {
  return static_cast<int32_t>(std::size(table)) - 1;
}

// Highest driving index whose flash field (42 + index) lies inside the flash entry.
constexpr int32_t kLastFlashDrivingIndex = kDriveSettingFlashFieldCount - 1 - 42;

DriveSettingResult Fail(std::string text) { return {false, std::move(text)}; }

// Both bounds are inclusive. The 64-bit parameters take any 32-bit setting unchanged, so a
// negative index is rejected and printed as it was entered.
DriveSettingResult CheckIndex(const std::string& key, int64_t value, int64_t lo, int64_t hi) {
  if (value >= lo && value <= hi) return {};
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s = %" PRId64 " is out of range (%" PRId64 " to %" PRId64 ")",
                key.c_str(), value, lo, hi);
  return Fail(buf);
}

// The cast makes the masks, shifts and the division on flash fields unsigned. The index is not
// checked here, so callers must keep it between 0 and 68.
uint32_t Field(const FLASH_DB_ENTRY& flash, int i) { return static_cast<uint32_t>(flash.fields[i]); }

// Must stay in step with SpareRatioWord: it is true exactly when that function indexes
// kSpareRatioTable. A new branch there that uses the table needs the same condition here, or the
// index goes unchecked.
bool SpareTableUsed(const SYSTEM_INI& sys) {
  if (sys.ShowSpareRatio && sys.ManualSpareRatio) return false;
  return BriscoRules(sys);
}

// Everything the build looks up or divides by, checked before the table is touched.
DriveSettingResult CheckInputs(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                               const FLASH_DB_ENTRY& flash) {
  // The upper bound is one past the last table index because 0 means automatic and the lookup
  // subtracts 1: 8 entries allow 0 to 8, and 8 reads entry 7.
  if (auto r = CheckIndex("FlashClock", cfg.FlashClock, 0, LastIndex(kDriveClockMHz) + 1); !r)
    return r;
  if (auto r = CheckIndex("FormFactor", cfg.FormFactor, 0, LastIndex(kFormFactorCode)); !r)
    return r;
  if (SpareTableUsed(sys)) {
    if (auto r = CheckIndex("SpareRatioIndex", cfg.SpareRatioIndex, 0,
                            LastIndex(kSpareRatioTable));
        !r)
      return r;
  }
  // Checked for every pretest option, since the build looks the value up before option 1 replaces
  // it with 0.
  if (sys.ShowScanBadCount) {
    if (auto r = CheckIndex("ScanBadCount", cfg.ScanBadCount, 0, LastIndex(kScanBadCountTable));
        !r)
      return r;
  }
  // Follows the same precedence as SetDrivingWords: manual values win over FlashSet.ini. Without
  // either, the field index comes from two bits of field 54 and cannot leave the flash entry, so
  // nothing is checked.
  if (cfg.ManualDriving) {
    if (auto r = CheckIndex("FlashDriving", cfg.FlashDriving, 0, kLastFlashDrivingIndex); !r)
      return r;
    for (int c = 0; c < 4; ++c) {
      const std::string ch = std::to_string(c);
      if (auto r = CheckIndex("ControlIODrivingCH" + ch, cfg.ControlIODrivingCH[c], 0,
                              LastIndex(kDrivingCode));
          !r)
        return r;
      if (auto r = CheckIndex("DataDrivingCH" + ch, cfg.DataDrivingCH[c], 0,
                              LastIndex(kDrivingCode));
          !r)
        return r;
    }
  } else if (sys.FlashSetIniFound) {
    // Only this value is used as an index in the FlashSet.ini case; the channel values are stored
    // as they are and need no bound.
    if (auto r = CheckIndex("FlashSet.ini FlashDriving", sys.FlashDriving, 0,
                            kLastFlashDrivingIndex);
        !r)
      return r;
  }
  if (BriscoRules(sys) && Field(flash, 14) == 0) {
    return Fail(std::string("Flash database entry ") + flash.name +
                ": field 14 is 0, so field 11 / field 14 cannot be computed");
  }
  return {};
}

// The result is in MHz: 0xC8 is 200, 0x10A is 266, 0x145 is 325 and 0x14D is 333. For maker 0x98,
// families 3 and 4 are settled before the Brisco test; after it, family 10 gets 333 with Brisco
// and family 12 gets 333 without. An unlisted maker falls back to 200.
uint32_t AutomaticClock(const TestProcedureStruct&, const SYSTEM_INI& sys, const FLASH_DB_ENTRY& flash,
                        int family) {
  const uint32_t maker = Field(flash, 0) & 0xFF;
  if (IsIntelOrMicron(maker)) {
    if (Field(flash, 40) == 3) return family == 7 ? 0x14D : 0x145;
    return 0x10A;
  }
  if (IsToshibaOrSandisk(maker)) {
    if (family == 3 || family == 4) return 0x10A;
    if (sys.Brisco) return family == 10 ? 0x14D : 0x10A;
    return family == 12 ? 0x14D : 0x10A;
  }
  if (IsHynix(maker) || IsSamsung(maker)) return 0x10A;
  return 0xC8;
}

// The same SpareRatioIndex can be stored in two ways: index 2 becomes 16 under the Brisco rules,
// but stays 2 when the ratio is shown without them. A hidden ratio without those rules gives 0.
uint32_t SpareRatioWord(const TestProcedureStruct& cfg, const SYSTEM_INI& sys) {
  if (sys.ShowSpareRatio) {
    if (sys.ManualSpareRatio) return static_cast<uint32_t>(cfg.SpareRatio);
    if (BriscoRules(sys)) return kSpareRatioTable[cfg.SpareRatioIndex];
    return static_cast<uint32_t>(cfg.SpareRatioIndex);
  }
  return BriscoRules(sys) ? kSpareRatioTable[cfg.SpareRatioIndex] : 0;
}

// Any nonzero entry counts as selected, and entry c sets bit c: entries 0 and 2 give 5.
uint32_t SelectMask(const int32_t (&select)[4]) {
  uint32_t mask = 0;
  for (int c = 0; c < 4; ++c) {
    if (select[c]) mask |= 1u << c;
  }
  return mask;
}

// PretestFlag2 and PretestFlag3 are only ever set to 1 here; an option that does not set them
// keeps the template's value. Option 3 stores 0x40 in EraseBad even when DoNotEraseBad is set.
void SetPretestWords(DriveSettingTable& t, const TestProcedureStruct& cfg, const SYSTEM_INI& sys) {
  const uint32_t eraseBad = sys.DoNotEraseBad ? 0 : 0x40;
  switch (cfg.PretestOption) {
    case 1:
      t.PretestFlag = 0;
      t.EraseBad = eraseBad;
      break;
    case 3:
      t.PretestFlag = 1;
      t.EraseBad = 0x40;
      t.PretestFlag2 = 1;
      break;
    default:  // 0, 2 and any other value
      t.PretestFlag = 1;
      t.EraseBad = eraseBad;
      t.PretestFlag2 = 1;
      if (cfg.PretestOption == 2) t.PretestFlag3 = 1;
      break;
  }
}

void SetDrivingWords(DriveSettingTable& t, const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                     const FLASH_DB_ENTRY& flash) {
  if (cfg.ManualDriving || sys.FlashSetIniFound) {
    const bool manual = cfg.ManualDriving != 0;
    const int32_t driving = manual ? cfg.FlashDriving : sys.FlashDriving;
    const int32_t odt = manual ? cfg.FlashODT : sys.FlashODT;
    t.DrivingSource = 1;
    // CheckInputs limits the index to 26, so the highest field read is 68, the last one.
    t.FlashDriving = Field(flash, 42 + driving);
    // The low four bits of the ODT value go into bits 4-7: 3 adds 0x30, and 0x13 adds the same.
    if (sys.SecondGenFirmware) t.FlashDriving += (static_cast<uint32_t>(odt) * 16) & 0xF0;
    for (int c = 0; c < 4; ++c) {
      if (manual) {
        t.ControlIoDriving[c] = kDrivingCode[cfg.ControlIODrivingCH[c]];
        t.DataDriving[c] = kDrivingCode[cfg.DataDrivingCH[c]];
        t.ControllerOdt[c] = static_cast<uint32_t>(cfg.ControllerODTCH[c]);
        t.SchmittWindow[c] = static_cast<uint32_t>(cfg.SchmittWindowCH[c]);
      } else {
        // FlashSet.ini holds the driving codes themselves.
        t.ControlIoDriving[c] = static_cast<uint32_t>(sys.ControlIODrivingCH[c]);
        t.DataDriving[c] = static_cast<uint32_t>(sys.DataDrivingCH[c]);
        t.ControllerOdt[c] = static_cast<uint32_t>(sys.ControllerODTCH[c]);
        t.SchmittWindow[c] = static_cast<uint32_t>(sys.SchmittWindowCH[c]);
      }
    }
    return;
  }

  t.DrivingSource = 0;
  // Bits 0-1 pick the driving field and bits 2-3 are the Schmitt value: 0x0E gives level 2, hence
  // field 44, and Schmitt 3.
  const uint32_t field54 = Field(flash, 54);
  const uint32_t level = field54 & 0x3;
  const uint32_t schmitt = (field54 >> 2) & 0x3;
  uint32_t flashOdt = 0;
  uint32_t controllerOdt = 0;
  // Form factors 3 and 5, or FlashChipODTOff, leave both ODT values at 0. Otherwise field 68 holds
  // the flash value in its low four bits and the controller value in the next four: 0x53 gives 3
  // and 5.
  if (!(cfg.FormFactor == 3 || cfg.FormFactor == 5 || sys.FlashChipODTOff)) {
    flashOdt = Field(flash, 68) & 0xF;
    controllerOdt = (Field(flash, 68) >> 4) & 0xF;
  }
  t.FlashDriving = (flashOdt * 16) | Field(flash, 42 + static_cast<int>(level));
  // Fields f and f + 1 are a pair of control and data driving codes. With field 40 equal to 3 and
  // form factor 4, f is 61 + 4, so fields 65 and 66 are used for all four channels.
  int f = Field(flash, 40) == 3 ? 61 : 55;
  if (cfg.FormFactor == 3 || cfg.FormFactor == 5) f += 2;
  else if (cfg.FormFactor == 4) f += 4;
  for (int c = 0; c < 4; ++c) {
    t.ControlIoDriving[c] = Field(flash, f) & 0xFF;
    t.DataDriving[c] = Field(flash, f + 1) & 0xFF;
    t.ControllerOdt[c] = controllerOdt;
    t.SchmittWindow[c] = schmitt;
  }
}

uint32_t OptionBitsWord(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                        const DriveSettingSources& src) {
  uint32_t bits;
  // The second-generation base value already contains 0x08, so Enable4KChunk is consulted only for
  // the other firmware, where the Brisco rules add 0x10 as well.
  if (sys.SecondGenFirmware) {
    bits = 0x0E;
  } else {
    bits = 0x06;
    if (cfg.Enable4KChunk) bits |= BriscoRules(sys) ? 0x18 : 0x08;
  }
  if (cfg.EnableEndToEnd) bits |= 0x1;

  // With EditLightSwitch the bytes of the LightSwitch image decide, and the Security setting is
  // ignored; the RPMB bit below follows the same precedence.
  if (sys.EditLightSwitch) {
    if (src.lightSwitch768 & 0x1) bits |= 0x20;
  } else if (sys.ShowSecurity) {
    if (cfg.Security >= 1 && cfg.Security <= 3) bits |= 0x20;
    else if (cfg.Security == 0) bits &= ~0x20u;
  }

  if (sys.EditLightSwitch) {
    if (src.lightSwitch769 & 0x1) bits |= 0x2000;
  } else if (sys.ShowSupportRPMB && cfg.SupportRPMB) {
    bits |= 0x2000;
  }

  if (sys.LargeCore1Image) bits |= 0x4000;
  if (sys.B17LargeCore1) bits |= 0x8000;

  // The A2 boot image decides whenever it exists.
  const bool largeBoot =
      src.bootIspA2Length > 0 ? src.bootIspA2Length > 0x5000 : src.bootIspA1Length > 0x5000;
  // The comparison is strict, so a boot image of exactly 0x5000 bytes leaves the bit clear.
  if (largeBoot) bits |= 0x10000;
  return bits;
}

void WriteTableFile(const DriveSettingTable& table, const std::string& relative) {
  // A failed write is not reported: the table in memory is what the drive receives.
  WriteRegeneratedFile(ExeFolder() + relative, &table, static_cast<uint32_t>(sizeof table));
}

}  // namespace

DriveSettingResult BuildDriveSettingTable(DriveSettingTable& table, const TestProcedureStruct& cfg,
                                          const SYSTEM_INI& sys, const FLASH_DB_ENTRY& flash,
                                          const DriveSettingSources& src) {
  if (auto r = CheckInputs(cfg, sys, flash); !r) return r;

  // Starting from the caller's table carries the template bytes through, including words that are
  // only partly changed below.
  DriveSettingTable t = table;

  // 1. The flash entry, then zero bytes up to 1023.
  static_assert(sizeof(flash.fields) == sizeof(t.FlashFields));
  std::memcpy(t.FlashFields, flash.fields, sizeof t.FlashFields);
  std::memset(t.FlashTail, 0, sizeof t.FlashTail);
  // The length is bounded by the array, so a part number that fills it without a terminating zero
  // is still read correctly.
  const std::string partName(cfg.FlashPartNum, ::strnlen(cfg.FlashPartNum, sizeof cfg.FlashPartNum));
  const int family = FlashFamilyCode(partName, sys.Brisco != 0);

  // 2. Flash interface clock.
  t.FlashClockMHz = cfg.FlashClock != 0 ? kDriveClockMHz[cfg.FlashClock - 1]
                                        : AutomaticClock(cfg, sys, flash, family);

  // 3.
  t.FormFactorCode = kFormFactorCode[cfg.FormFactor];
  t.Constant12 = 0x80000000u;
  t.Constant16 = 0x80000000u;
  t.CapacitySectors = static_cast<uint32_t>(cfg.CapacitySectors);
  t.PretestOption = static_cast<uint32_t>(cfg.PretestOption);

  // 4.
  t.SpareRatio = SpareRatioWord(cfg, sys);

  // 5.
  t.Zero32 = 0;
  const bool chCeMap = sys.ShowCHCEMap && cfg.EnableChCeMap;
  t.ChannelMask = chCeMap ? SelectMask(cfg.CHSelect) : 0;
  t.CeMask = chCeMap ? SelectMask(cfg.CESelect) : 0;
  t.Zero48 = 0;

  // 6.
  SetPretestWords(t, cfg, sys);

  // 7.
  t.StaticSlcCount = sys.ShowStaticSlcCnt ? static_cast<uint32_t>(cfg.StaticSlcCnt) : 0;
  t.ScanBadCount = sys.ShowScanBadCount ? kScanBadCountTable[cfg.ScanBadCount] : 0x40;
  // Must follow the lookup above, which would otherwise overwrite the 0.
  if (cfg.PretestOption == 1) t.ScanBadCount = 0;
  // Inverted: the flag is 0 when bit 4 of field 38 is set.
  t.FlashFlag = (Field(flash, 38) & 0x10) ? 0 : 1;
  t.TransitionAdjust = sys.ShowDisableTranAdj ? static_cast<uint32_t>(cfg.DisableTranAdj) : 0;

  // 8.
  SetDrivingWords(t, cfg, sys, flash);

  // 9.
  t.OptionBits = OptionBitsWord(cfg, sys, src);

  // 10.
  t.WholeCardSlc = (t.WholeCardSlc & ~1u) | (cfg.EnableWholeCardSLC ? 1u : 0u);
  t.FlashFamily = static_cast<uint32_t>(family);

  // 11.
  if (BriscoRules(sys)) {
    // The quotient is a whole number before it is compared: 4099 / 4 is 1024 and gives 60, while
    // 4100 / 4 is 1025 and gives 120. CheckInputs has already refused a zero divisor.
    t.BlockRatio = Field(flash, 11) / Field(flash, 14) > 1024 ? 120 : 60;
  } else if (!sys.EnableFWPretest) {
    t.BlockRatio |= 1;
  }

  // 12.
  if (cfg.DisableODT && (sys.ShowDisableODT || sys.ShowRWODTAlwaysOn)) t.OdtBits |= 1;
  // Bits are only added to this word, so those the template sets survive.
  if (sys.BypassB16SpecialID) t.FlashIdBits |= 0x1;
  if (sys.SecondGenFirmware || sys.EnableFWPretest) {
    t.Zero196 = 0;
    // Sizes are stored in whole 512-byte sectors, and a remainder is dropped: 1000 bytes count as
    // 1.
    t.Core0Sectors = static_cast<uint32_t>(src.fwCore0Size) / 512;
    t.Core1Sectors = static_cast<uint32_t>(src.fwCore1Size) / 512;
  }

  // 13.
  if (sys.EnableFWPretest && cfg.KeepRDTResult) t.BlockRatio |= 1;

  // 14.
  if (src.flashListText.find("17LV_S2") != std::string::npos) t.FlashIdBits |= 0x4;

  table = t;
  // 15.
  WriteTableFile(table, "DriveSetting\\DriveSettingTable_modify.bin");
  return {};
}

int ReadDriveSettingState(DriveStateReader* drive) {
  if (!drive) return kStateOther;
  // Zeroed first, so a mode byte that the reply does not fill reads as 0 and gives kStateOther.
  uint8_t flashId[kFlashIdReplySize] = {};
  if (drive->ReadFlashId(flashId, sizeof flashId, 0) != 0) return kStateOther;
  const uint8_t mode = flashId[kRunModeByte];
  if (mode == 4) return kStateRdtFirmware;
  if (mode == 2) {
    uint8_t info[kDriveInfoSize] = {};
    // Mode 2 alone does not tell the two firmwares apart, so the drive info decides. If that read
    // fails, the drive counts as running run-time firmware.
    if (drive->ReadDriveInfo(info, sizeof info) == 0 && IsRdtFirmware(info)) {
      return kStateRdtFirmware;
    }
    return kStateRunTimeFirmware;
  }
  return kStateOther;
}

int AutoAdjustDriveSetting(DriveStateReader* drive, int portIndex, const SYSTEM_INI& sys,
                           DriveSettingTable& table, int32_t& portPretestOption) {
  const int state = ReadDriveSettingState(drive);
  // Bits are added to the option the build stored: 0 becomes 0x80000003 for an RDT drive and
  // 0x80000002 for a run-time one.
  table.PretestOption |= 0x80000000u;
  if (state == kStateRdtFirmware) {
    portPretestOption = 3;
    table.PretestOption |= 3;
    table.PretestFlag = 1;
    // Cleared whatever DoNotEraseBad says. ScanBadCount and PretestFlag3 keep their built values
    // in this branch.
    table.EraseBad = 0;
    table.PretestFlag2 = 1;
  } else {
    table.PretestFlag = 1;
    table.EraseBad = sys.DoNotEraseBad ? 0 : 0x40;
    table.ScanBadCount = 0x40;
    table.PretestFlag2 = 1;
    if (state == kStateRunTimeFirmware) {
      table.PretestFlag3 = 1;
      table.PretestOption |= 2;
    }
  }
  if (sys.SaveProductionModeBin) {
    char name[96];
    // The port index in the name keeps ports from overwriting each other's file.
    std::snprintf(name, sizeof name, "DriveSetting\\DriveSettingTable_Auto_Port%d.bin", portIndex);
    WriteTableFile(table, name);
  }
  return state;
}

DriveSettingSources DriveSettingSourcesOf(const FirmwareImageSet& set, const std::string& flashListText) {
  DriveSettingSources sources;
  sources.flashListText = flashListText;
  sources.bootIspA1Length = set.BootIspA1Length;
  sources.bootIspA2Length = set.BootIspA2Length;
  sources.lightSwitch768 = set.LightSwitchBin()[768];
  sources.lightSwitch769 = set.LightSwitchBin()[769];
  // The core sizes come from a global array, not from the set, so they must have been found before
  // this call.
  sources.fwCore0Size = FwImageSizes[kFwCore0];
  sources.fwCore1Size = FwImageSizes[kFwCore1];
  return sources;
}
