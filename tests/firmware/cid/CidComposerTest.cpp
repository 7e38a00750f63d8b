// The CID composer on patterned pages: which sections are due, the bytes of every section,
// the bits it must leave alone, and the inputs it refuses.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "CidFixtures.h"
#include "firmware/CidComposer.h"

using namespace cidtest;

namespace {

// A configuration and settings that exercise every section with every switch on.
struct FullInputs {
  // Each test builds its own FullInputs, so a case can change cfg or sys freely without affecting
  // another test.
  TestProcedureStruct cfg = NewConfig();
  SYSTEM_INI sys = ZeroSettings();

  FullInputs() {
    // The main switches are turned on first, and the assignments below add the VDT and RDT
    // sections, which have switches of their own in cfg.
    EnableMain(cfg, sys);
    cfg.ModifyVDT = 1;
    cfg.ProgramRDT = 1;

    sys.ShowFixModeEraseCntTH = 1;
    sys.ShowPeCycle = 1;
    sys.ShowEnableAPSTA = 1;
    sys.ShowWarningTemp = 1;
    sys.ShowCriticalTemp = 1;
    sys.ShowFNAFormat = 1;
    sys.ShowFNAErase = 1;
    sys.ShowPs4MaxPower = 1;
    // Zero is the value that lets the composer write the EUI-64 and the OUI. With 1 those bytes
    // keep what the page held, so bytes 653 to 655 and 672 to 679 would go untested here.
    sys.Eui64ByNvme = 0;
    sys.ShowSecurity = 1;
    sys.ShowSupportRPMB = 1;
    sys.ShowATAPassThrough = 1;
    sys.ShowThermalThrottlingSet = 1;
    sys.SetFullPowerClock = 1;
    sys.ShowSmartTemperature = 1;
    sys.ShowSmartTemperatureOffset = 1;
    sys.ShowEnableWriteProtect = 1;
    sys.ShowEnableBdgScan = 1;
    sys.ShowBypassExtPwrDn = 1;
    sys.ShowSeqReadTH = 1;
    sys.ShowIdleGC = 1;
    sys.ShowRdtTestMode = 1;
    sys.ShowRDTDisableThermalThrottle = 1;
    sys.ShowRDTDebugSetting = 1;
    sys.ShowRDTEraseDisturbance = 1;
    sys.ShowRdtNandDelayMin = 1;
    sys.ShowTProg = 1;
    sys.ShowTBers = 1;
    sys.ShowProgTimeOutRatio = 1;
    sys.ShowBserTimeOutRatio = 1;
    sys.EnRDTCHCETH = 1;

    cfg.EnOutputUART = 1;
    // Two different bytes make the byte order visible: the low byte 0x34 goes to 464 and the high
    // byte 0x12 to 465.
    cfg.FixModeEraseCntTH = 0x1234;
    // 3000 is 0x0BB8, so bytes 468 and 469 become 0xB8 and 0x0B. A value below 256 would not show
    // whether the high byte is written.
    cfg.PeCycle = 3000;
    SetCfgText(cfg.PCIVendorID, "1A2B");
    SetCfgText(cfg.PCIDeviceID, "5013");
    cfg.ASPM_L1_1 = 0;
    SetCfgText(cfg.PCISubsystemVendorID, "1b4b");
    SetCfgText(cfg.PCISubSystemID, "1234");
    // The largest accepted value. It is stored as 4 in byte 583, while 3 is stored as 3, so the
    // top value does not go in unchanged.
    cfg.NPSS = 5;
    cfg.EnableAPSTA = 1;
    // Given in degrees Celsius and stored in kelvin as a little-endian word: 81 + 273 = 354 =
    // 0x162, so bytes 586 and 587 are 0x62 and 0x01.
    cfg.WarningTemp = 81;
    cfg.CriticalTemp = 90;
    SetCfgText(cfg.NVMeVendorID, "1C5C");
    SetCfgText(cfg.NVMeSSVID, "1C5D");
    cfg.EnableFNAFormat = 1;
    cfg.EnableFNAErase = 0;
    SetCfgText(cfg.IEEE, "ACDE48");
    SetCfgText(cfg.EUI64, "0123456789ABCDEF");
    cfg.PS4MaxPower = 500;
    cfg.EnPreCR = 1;
    cfg.DisableHMB = 0;
    cfg.MultiNameSpace = 1;
    cfg.EnabledIrstPassthrough = 1;

    // Kind 1 is Opal: it sets bit 0 of byte 768 and writes 1 to byte 772. The other kinds have
    // their own cases among the edge cases below.
    cfg.Security = 1;
    cfg.SupportATAPassthrough = 1;
    cfg.SupportRPMB = 1;
    cfg.EnableFWAuth = 1;
    cfg.EnThermalThrottle = 1;
    cfg.FFUKeepCID = 0;
    // The clock settings are indices into tables of frequencies, not frequencies. PS1 takes
    // indices 1, 2 and 3 and is expected to give the words 550, 266 and 200 from byte 936 on.
    cfg.PS1SysClock = 1;
    cfg.PS1LDPCClock = 2;
    cfg.PS1FlashClock = 3;
    // PS2 takes the last valid index of each range, 12 for the system clock and 10 for the other
    // two, so a table that is one entry short would show here. The expected words are 25, 33 and
    // 33.
    cfg.PS2SysClock = 12;
    cfg.PS2LDPCClock = 10;
    cfg.PS2FlashClock = 10;
    cfg.PS5SysClock = 9;
    cfg.PS5LDPCClock = 9;
    cfg.PS5FlashClock = 0;
    // Mixed signs test the two's complement storage. Value k goes to byte 961 + 2k, so -2 at k = 1
    // becomes 0xFE in byte 963, and the even bytes between are left alone.
    const int32_t offsets[6] = {1, -2, 3, -4, 5, -6};
    for (int k = 0; k < 6; ++k) cfg.SmartTemperatureOffset[k] = offsets[k];
    cfg.SmartTemperatureOption = 2;
    cfg.EnableWriteProtect = 1;
    cfg.EnableBdgScan = 0;
    // With both enables on, byte 1280 gets bits 2 and 3 and all three levels are written. The
    // levels go to 1281, 1282 and 1284, so 1283 has to keep the pattern.
    cfg.VDT27_23Enable = 1;
    cfg.VDT12Enable = 1;
    cfg.VDT27Level = 3;
    cfg.VDT23Level = 2;
    cfg.VDT12Level = 5;
    cfg.BypassExtPwrDn = 1;
    // Cache program is bit 2 of byte 1438 and idle GC is bits 0 and 1, so together with
    // EnabledIdleGC the low three bits become 0x07.
    cfg.CacheProgram = 1;
    cfg.SeqReadTH = 1;
    cfg.EnabledIdleGC = 1;

    cfg.SLCLoop = 10;
    cfg.Erase = 1;
    cfg.Program = 1;
    cfg.Read = 1;
    // The one flag left at 0 among those that share byte 3585. The expected value 0xE7 under mask
    // 0xF7 therefore has bit 4 clear, and bit 3 is outside the mask because it must keep the
    // pattern.
    cfg.RdtTestModeB4 = 0;
    cfg.RdtTestMode = 1;
    cfg.RdtTestModeLoop = 5;
    cfg.DisableThermalThrottle = 1;
    cfg.DisableThermalThrottleTemperature = 85;
    cfg.ReadWriteSeq = 1;
    cfg.RefMode = 2;
    // Zero is a special input: byte 3589 is expected to hold 255, not 0.
    cfg.SLCECCBitTH = 0;
    cfg.TLCECCBitTH = 80;
    cfg.TemperatureTH = 70;
    // 300 is 0x012C, so it needs both bytes: 0x2C in 3592 and 0x01 in 3593.
    cfg.TotalFailTH = 300;
    cfg.EraseFailTH = 100;
    cfg.ProgramFailTH = 0x0203;
    cfg.ReadFailTH = 0x1000;
    // The block count is text that is converted to a number: 1000 is 0x03E8, stored as 0xE8 and
    // 0x03 in bytes 3602 and 3603.
    SetCfgText(cfg.TestBlockCnt, "1000");
    cfg.EraseDisturbance = 1;
    cfg.TLCLoop = 20;
    cfg.RdtRetryEnable = 1;
    cfg.RdtSlcDelayMin = 0x0102;
    cfg.RdtTlcDelayMin = 60;
    cfg.TLCTProgEnable = 1;
    cfg.SLCTProgEnable = 0;
    cfg.TLCTBersEnable = 0;
    cfg.SLCTBersEnable = 1;
    // These six words use twelve different byte values, so a swapped byte order or two exchanged
    // fields cannot go unnoticed in bytes 3652 to 3663.
    cfg.TLCBlockNum = 0x0304;
    cfg.SLCBlockNum = 0x0506;
    cfg.SLCTProgTH = 0x0708;
    cfg.TLCTProgTH = 0x090A;
    cfg.SLCTProgBersTH = 0x0B0C;
    cfg.TLCTProgBersTH = 0x0D0E;
    cfg.RdtProgTimeOutRatio = 50;
    cfg.RdtBserTimeOutRatio = 60;
    // The sixteen cells of each table get consecutive values, so a transposed row and column shows
    // up. Cell [2][3] of the program table is 0x40 + 4 * 2 + 3 = 0x4B.
    for (int ce = 0; ce < 4; ++ce) {
      for (int ch = 0; ch < 4; ++ch) {
        cfg.RDTEraseFailCntTh[ce][ch] = 0x10 + 4 * ce + ch;
        cfg.RDTProgramFailCntTh[ce][ch] = 0x40 + 4 * ce + ch;
        cfg.RDTReadFailCntTh[ce][ch] = 0x180 + 4 * ce + ch;  // only the low byte goes in
      }
    }
  }
};

// Every byte and bit the full inputs change; nothing else may differ from the pattern.
std::vector<Expect> FullChanges() {
  // Each entry is an offset, a value and a mask of the bits that the value speaks for. Without a
  // mask the whole byte counts. Bits outside a mask are expected to keep the pattern, so a narrow
  // mask is itself a check that neighbouring bits survive.
  std::vector<Expect> e = {
      // wear and debug
      {386, 0x01, 0x01},
      {464, 0x34}, {465, 0x12},
      {468, 0xB8}, {469, 0x0B},
      // PCIe: ids with the text's first pair at the higher offset
      {512, 0x2B}, {513, 0x1A}, {514, 0x13}, {515, 0x50},
      {532, 0x43, 0x7F},  // Gen 3, x4; bit 7 keeps the pattern
      {533, 0x08, 0x0C},
      {534, 0x04, 0x04},
      {544, 0x04, 0x0C},  // L1.2 on, L1.1 off
      {560, 0x4B}, {561, 0x1B}, {562, 0x34}, {563, 0x12},
      // NVMe
      {583, 4},
      {584, 0x01, 0x01},
      {586, 0x62}, {587, 0x01}, {588, 0x6B}, {589, 0x01},
      {618, 0x5C}, {619, 0x1C}, {620, 0x5D}, {621, 0x1C},
      {623, 0x01, 0x03},
      {653, 0x48}, {654, 0xDE}, {655, 0xAC},
      {672, 0xEF}, {673, 0xCD}, {674, 0xAB}, {675, 0x89},
      {676, 0x67}, {677, 0x45}, {678, 0x23}, {679, 0x01},
      {680, 0xF4}, {681, 0x01},
      {694, 0x01, 0x01},
      {695, 0x06, 0x07},
      // security: Opal with ATA pass-through
      {768, 0x11, 0x17},
      {769, 0x01, 0x01},
      {772, 1},
      {773, 0x01, 0x01},
      // thermal and clock
      {912, 0x01, 0x09},
      {915, 81}, {916, 7}, {917, 85}, {918, 7}, {919, 90}, {920, 6},
      {928, 0x3F}, {929, 0x02}, {930, 0x45}, {931, 0x01}, {932, 0x45}, {933, 0x01},
      {936, 0x26}, {937, 0x02}, {938, 0x0A}, {939, 0x01}, {940, 0xC8}, {941, 0x00},
      {944, 25}, {945, 0}, {946, 33}, {947, 0}, {948, 33}, {949, 0},
      {952, 0xFA}, {953, 0}, {954, 40}, {955, 0}, {956, 0x90}, {957, 0x01},
      {961, 1}, {963, 0xFE}, {965, 3}, {967, 0xFC}, {969, 5}, {971, 0xFA},
      {972, 2}, {973, 54},
      // protection
      {1008, 0x04, 0x0C},
      // VDT
      {1280, 0x0C, 0x0C}, {1281, 3}, {1282, 2}, {1284, 5},
      // features
      {1437, 0x01, 0x01},
      {1438, 0x07, 0x07},  // cache program and idle GC
      {1439, 1},
      // RDT
      {3584, 10},
      {3585, 0xE7, 0xF7},
      {3588, 2}, {3589, 255}, {3590, 80}, {3591, 70},
      {3592, 0x2C}, {3593, 0x01}, {3594, 100}, {3595, 0}, {3596, 0x03}, {3597, 0x02},
      {3598, 0x00}, {3599, 0x10},
      {3601, 1}, {3602, 0xE8}, {3603, 0x03},
      {3604, 5}, {3605, 85},
      {3606, 0x02, 0x02},
      {3616, 20}, {3617, 1},
      {3622, 0x02}, {3623, 0x01}, {3624, 60}, {3625, 0},
      {3648, 0x09, 0x0F},
      {3652, 0x04}, {3653, 0x03}, {3654, 0x06}, {3655, 0x05},
      {3656, 0x08}, {3657, 0x07}, {3658, 0x0A}, {3659, 0x09},
      {3660, 0x0C}, {3661, 0x0B}, {3662, 0x0E}, {3663, 0x0D},
      {3664, 50}, {3665, 60},
  };
  // The three threshold tables lie one after the other, sixteen bytes each, row by row with four
  // channels to a row. The last entry is 3744 + 15 = 3759, the end of the RDT section.
  for (std::uint32_t i = 0; i < 16; ++i) {
    e.push_back({3712 + i, static_cast<std::uint8_t>(0x10 + i)});
    e.push_back({3728 + i, static_cast<std::uint8_t>(0x40 + i)});
    // The inputs run from 0x180 to 0x18F, but one byte is stored for each, so 0x80 to 0x8F is
    // expected.
    e.push_back({3744 + i, static_cast<std::uint8_t>(0x80 + i)});
  }
  return e;
}

// The whole page is compared, not just the listed offsets. A stray write anywhere fails the test,
// and so does a listed change that is missing. A new field written by the composer needs an entry
// in FullChanges.
TEST(CidComposerGolden, FullCompositionChangesExactlyTheListedBits) {
  FullInputs in;
  const Page before = PatternPage();
  Page page = before;
  const CidResult r = ComposeCidSections(in.cfg, in.sys, page.data());
  ASSERT_TRUE(r.ok) << r.message;
  // The expected page starts from the same pattern, which is how unlisted bytes and unmasked bits
  // come to be checked as unchanged.
  const Page want = Apply(before, FullChanges());
  EXPECT_EQ(page, want) << Differences(page, want);
}

// The composer updates some bytes bit by bit on top of what the page holds. Running it on its own
// output shows that no result depends on the earlier content of a bit it owns, as toggling a bit
// or adding to a byte would.
TEST(CidComposerGolden, ComposingTwiceGivesTheSameBytes) {
  FullInputs in;
  Page once = PatternPage();
  ASSERT_TRUE(ComposeCidSections(in.cfg, in.sys, once.data()).ok);
  Page twice = once;
  ASSERT_TRUE(ComposeCidSections(in.cfg, in.sys, twice.data()).ok);
  EXPECT_EQ(once, twice) << Differences(twice, once);
}

TEST(CidComposerGolden, NothingBelowTheSectionsOrAboveTheRdtSectionChanges) {
  FullInputs in;
  // Two fills are needed: on a page of 0x00 a wrongly cleared bit would not show, and on a page of
  // 0xFF a wrongly set one would not.
  for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    Page page = FilledPage(fill);
    ASSERT_TRUE(ComposeCidSections(in.cfg, in.sys, page.data()).ok);
    for (std::size_t i = 0; i < 384; ++i) ASSERT_EQ(page[i], fill) << "byte " << i;
    // These 32 bytes lie inside the range of the protection section, 992 to 1279, so the section
    // may not simply clear or fill its whole range.
    for (std::size_t i = 1216; i < 1248; ++i) ASSERT_EQ(page[i], fill) << "PPID byte " << i;
    // 3760 is the first byte after the read thresholds, which start at 3744 and take sixteen
    // bytes.
    for (std::size_t i = 3760; i < page.size(); ++i) ASSERT_EQ(page[i], fill) << "byte " << i;
  }
}

// ---- Which sections are due -------------------------------------------------------------

struct ConditionCase {
  const char* name;
  // Runs after the test has cleared the switches that make sections due, so a case names just the
  // ones it turns on.
  std::function<void(TestProcedureStruct&, SYSTEM_INI&)> setup;
  // The three flags are independent. Main covers the sections from 384 to 3583 except the VDT
  // bytes, which have their own flag because they need a further switch.
  bool mainWritten;
  bool vdtWritten;
  bool rdtWritten;
};

// Bytes that each group of sections writes unconditionally with the full inputs.
bool MainTouched(const Page& before, const Page& after) {
  // The scan is split around bytes 1280 to 1295, so a write to the VDT section does not count as a
  // main write, and it stops at 3584, where the RDT section begins.
  for (std::uint32_t i = 384; i < 1280; ++i)
    if (before[i] != after[i]) return true;
  for (std::uint32_t i = 1296; i < 3584; ++i)
    if (before[i] != after[i]) return true;
  return false;
}
// The range is half open: byte from is checked and byte to is not. The section bounds in this
// document can thus be passed as they are, with the end of one equal to the start of the next.
bool RangeTouched(const Page& before, const Page& after, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i < to; ++i)
    if (before[i] != after[i]) return true;
  return false;
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ConditionCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.name; }

class CidConditions : public ::testing::TestWithParam<ConditionCase> {};

// Starts from the full inputs with all section switches off, lets the case turn some on, and then
// checks for each group whether anything in its range changed. The exact bytes are left to the
// golden test.
TEST_P(CidConditions, WritesOnlyTheDueSections) {
  const ConditionCase& c = GetParam();
  FullInputs in;
  // These four lines must come before setup, or they would undo what the case switches on.
  // ModifyVDT is left at 1, so the VDT section follows the main condition unless a case clears it.
  in.cfg.ModifyISPCID = 0;
  in.sys.ShowModifyISPCID = 0;
  in.cfg.ProgramRDT = 0;
  in.sys.EditLightSwitch = 0;
  c.setup(in.cfg, in.sys);

  const Page before = PatternPage();
  Page page = before;
  // Having no section due counts as success, not as an error. The case NothingSwitchedOn relies on
  // this.
  ASSERT_TRUE(ComposeCidSections(in.cfg, in.sys, page.data()).ok);
  EXPECT_EQ(MainTouched(before, page), c.mainWritten);
  EXPECT_EQ(RangeTouched(before, page, 1280, 1296), c.vdtWritten);
  EXPECT_EQ(RangeTouched(before, page, 3584, 4096), c.rdtWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Composer, CidConditions,
    ::testing::Values(
        ConditionCase{"NothingSwitchedOn", [](auto&, auto&) {}, false, false, false},
        ConditionCase{"ShownButNotChosen",
                      [](auto&, SYSTEM_INI& s) { s.ShowModifyISPCID = 1; }, false, false, false},
        ConditionCase{"ShownButNotChosenWithRdt",
                      [](TestProcedureStruct& c, SYSTEM_INI& s) {
                        // The RDT section depends on ProgramRDT alone here. ShowModifyISPCID
                        // without ModifyISPCID does not make the main sections due, and it does
                        // not hold back the RDT section either.
                        s.ShowModifyISPCID = 1;
                        c.ProgramRDT = 1;
                      },
                      false, false, true},
        ConditionCase{"ChosenButNotShown",
                      [](TestProcedureStruct& c, auto&) { c.ModifyISPCID = 1; }, false, false,
                      false},
        ConditionCase{"ModifyCid", [](TestProcedureStruct& c, SYSTEM_INI& s) { EnableMain(c, s); },
                      true, true, false},
        ConditionCase{"ModifyCidWithoutVdt",
                      [](TestProcedureStruct& c, SYSTEM_INI& s) {
                        EnableMain(c, s);
                        // The VDT section needs this flag as well as the main condition, so
                        // clearing it drops bytes 1280 to 1295 while the other main sections are
                        // still written.
                        c.ModifyVDT = 0;
                      },
                      true, false, false},
        ConditionCase{"EditLightSwitchWithoutRdt",
                      [](TestProcedureStruct& c, SYSTEM_INI& s) {
                        // In this mode ProgramRDT decides. It is 0 here, so nothing is written
                        // even though ModifyISPCID is 1.
                        s.EditLightSwitch = 1;
                        c.ModifyISPCID = 1;  // the settings reader forced ShowModifyISPCID off
                      },
                      false, false, false},
        ConditionCase{"EditLightSwitchWithRdt",
                      [](TestProcedureStruct& c, SYSTEM_INI& s) {
                        // Together the two switches make all groups due, although ModifyISPCID and
                        // ShowModifyISPCID are both 0. The VDT bytes are included because
                        // ModifyVDT is still 1 from the full inputs.
                        s.EditLightSwitch = 1;
                        c.ProgramRDT = 1;
                      },
                      true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Section edge cases -----------------------------------------------------------------

struct EdgeCase {
  // One case for both parameterized suites below, the sections under the main condition and the
  // RDT section. The suites differ in which switch they turn on before setup runs.
  const char* name;
  std::function<void(TestProcedureStruct&, SYSTEM_INI&)> setup;
  // A fill of 0xFF shows which bits get cleared and 0x00 which get set. An odd value such as 0xEE
  // marks bytes that must not be written at all.
  std::uint8_t fill;              // page before the call; 0x5A marks the pattern page
  // Other bytes may change unnoticed, because the default configuration also writes many fields
  // that the case is not about.
  std::vector<Expect> expected;   // bytes checked after the call (mask 0xFF unless given)
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class CidEdgeCases : public ::testing::TestWithParam<EdgeCase> {};

// Unlike the golden test this starts from the default configuration with all settings at zero, so
// the result of a case comes from the defaults plus the few values it sets.
TEST_P(CidEdgeCases, GivesTheListedBytes) {
  const EdgeCase& c = GetParam();
  TestProcedureStruct cfg = NewConfig();
  SYSTEM_INI sys = ZeroSettings();
  EnableMain(cfg, sys);
  // Runs after EnableMain, so a case can override anything that EnableMain has set.
  c.setup(cfg, sys);
  const Page before = c.fill == 0x5A ? PatternPage() : FilledPage(c.fill);
  Page page = before;
  const CidResult r = ComposeCidSections(cfg, sys, page.data());
  ASSERT_TRUE(r.ok) << r.message;
  const Page want = Apply(before, c.expected);
  // Comparing the whole page would fail on the defaults written elsewhere, so the check goes
  // through the listed offsets and masks both sides.
  for (const Expect& e : c.expected) {
    // The cast to int makes the stream print a number, since a std::uint8_t would come out as a
    // character. The offset is streamed before std::hex and so stays decimal.
    EXPECT_EQ(page[e.offset] & e.mask, want[e.offset] & e.mask)
        << "byte " << e.offset << " is 0x" << std::hex << int(page[e.offset]);
  }
}

// Keeps: expected equal to the page before (value taken from the fill).
std::vector<Expect> Keeps(std::uint8_t fill, std::initializer_list<std::uint32_t> offsets) {
  // The fill passed here must be the same as the fill of the case, since it stands for the old
  // value of each byte. It does not work with 0x5A, which selects the pattern page instead of a
  // constant one.
  std::vector<Expect> e;
  for (auto o : offsets) e.push_back({o, fill});
  return e;
}

// Takes the first list by value, so it can be extended and returned without touching the caller's
// list. It lets a case combine kept bytes with written ones.
std::vector<Expect> Join(std::vector<Expect> a, const std::vector<Expect>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The variant is recognised by all three settings together: Quellon on, with Brisco and
// VariantFolderFound off. Two cases below set one of the latter and expect the ordinary layout or
// plain Quellon behaviour.
void QuellonFeatureVariant(SYSTEM_INI& s) {
  s.Quellon = 1;
  s.Brisco = 0;
  s.VariantFolderFound = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Sections, CidEdgeCases,
    ::testing::Values(
        // wear, PCIe, NVMe
        EdgeCase{"NewConfigLinkBytesOnZeroPage", [](auto&, auto&) {}, 0x00,
                 {{532, 0x43}, {533, 0x08}, {534, 0x04}, {544, 0x0C}}},
        EdgeCase{"LinkByteBit7Survives",
                 [](TestProcedureStruct& c, auto&) {
                   // The index is one less than the generation: speed index 0 gives 1 in the low
                   // four bits, and lane index 0 gives width 1 in bits 4 to 6. With bit 7 kept
                   // from the 0xFF page, the byte is 0x80 + 0x10 + 0x01 = 0x91.
                   c.PCIeSpeedIndex = 0;
                   c.PCIeLaneIndex = 0;
                 },
                 0xFF, {{532, 0x91}}},
        EdgeCase{"AspmNoneClearsOnlyItsBits",
                 [](TestProcedureStruct& c, auto&) {
                   // On a page of ones the cleared bits stand out: bits 2 and 3 in bytes 533 and
                   // 544, and bit 2 in byte 534. All other bits must stay 1.
                   c.ASPMSupport = 0;
                   c.ClockPowerManagement = 0;
                   c.ASPM_L1_1 = 0;
                   c.ASPM_L1_2 = 0;
                 },
                 0xFF, {{533, 0xF3}, {534, 0xFB}, {544, 0xF3}}},
        EdgeCase{"TemperaturesInKelvin",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   // Each temperature has its own show switch. The case after this one leaves both
                   // off and expects bytes 586 to 589 to stay as they were, even with WarningTemp
                   // set.
                   s.ShowWarningTemp = s.ShowCriticalTemp = 1;
                   c.WarningTemp = 81;
                   c.CriticalTemp = 90;
                 },
                 0x5A, {{586, 0x62}, {587, 0x01}, {588, 0x6B}, {589, 0x01}}},
        EdgeCase{"TemperatureSwitchesOffKeepBytes",
                 [](TestProcedureStruct& c, auto&) { c.WarningTemp = 81; }, 0xEE,
                 Keeps(0xEE, {586, 587, 588, 589})},
        EdgeCase{"DefaultEui64AndOui",
                 [](auto&, SYSTEM_INI& s) { s.Eui64ByNvme = 0; }, 0xFF,
                 {{672, 0x01}, {673, 0}, {674, 0}, {675, 0}, {676, 0}, {677, 0}, {678, 0},
                  {679, 0}, {653, 0}, {654, 0}, {655, 0}}},
        EdgeCase{"Eui64ByNvmeKeepsLightSwitchIds",
                 [](auto&, SYSTEM_INI& s) { s.Eui64ByNvme = 1; }, 0xFF,
                 Keeps(0xFF, {653, 654, 655, 672, 673, 674, 675, 676, 677, 678, 679})},
        EdgeCase{"Npss5WritesFour", [](TestProcedureStruct& c, auto&) { c.NPSS = 5; }, 0xFF,
                 {{583, 4}}},
        EdgeCase{"Npss3WritesThree", [](TestProcedureStruct& c, auto&) { c.NPSS = 3; }, 0xFF,
                 {{583, 3}}},
        EdgeCase{"ThreeDigitVendorId",
                 [](TestProcedureStruct& c, auto&) { SetCfgText(c.PCIVendorID, "12F"); }, 0xFF,
                 {{513, 0x12}, {512, 0x0F}}},
        EdgeCase{"EmptyVendorIdGivesZero",
                 [](TestProcedureStruct& c, auto&) { SetCfgText(c.NVMeSSVID, ""); }, 0xFF,
                 {{620, 0x00}, {621, 0x00}}},
        EdgeCase{"FnaSwitchesOffKeepBothBits",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   // An unrelated switch is on while the two FNA switches are off, so byte 623
                   // must stay 0x00 although both configuration flags are 1.
                   s.ShowEnableBdgScan = 1;
                   c.EnableFNAFormat = 1;
                   c.EnableFNAErase = 1;
                 },
                 0x00, {{623, 0x00}}},
        EdgeCase{"FixModeOffSeqReadOnKeeps464",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   // ShowSeqReadTH governs byte 1439 and not the erase count threshold. Bytes 464
                   // and 465 stay 0x77 because ShowFixModeEraseCntTH is off.
                   s.ShowSeqReadTH = 1;
                   c.FixModeEraseCntTH = 0x1234;
                   c.SeqReadTH = 1;
                 },
                 0x77, Join(Keeps(0x77, {464, 465}), {{1439, 1}})},
        EdgeCase{"UartOffClearsOnlyBit0", [](auto&, auto&) {}, 0xFF, {{386, 0xFE}}},
        // security
        EdgeCase{"NonTcgClearsWholeByte",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowSecurity = 1;
                   // Kind 0 clears all eight bits of byte 768, whereas the other kinds leave bit 3
                   // and bits 5 to 7 alone. Byte 772 is not written for this kind.
                   c.Security = 0;
                 },
                 0xFF, {{768, 0x00}, {772, 0xFF}}},
        EdgeCase{"NonTcgKeepsAtaPassThrough",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   // The pass-through bit has to go in after the byte is cleared. In the opposite
                   // order the result would be 0x00 instead of 0x10.
                   s.ShowSecurity = s.ShowATAPassThrough = 1;
                   c.Security = 0;
                   c.SupportATAPassthrough = 1;
                 },
                 0xFF, {{768, 0x10}}},
        EdgeCase{"Pyrite",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowSecurity = 1;
                   // Bits 0, 1, 2 and 4 are cleared first, which turns 0xFF into 0xE8, and then
                   // Pyrite sets bits 0 and 2: 0xE8 + 0x05 = 0xED. Byte 772 becomes 0 for this
                   // kind.
                   c.Security = 3;
                 },
                 0xFF, {{768, 0xED}, {772, 0x00}}},
        EdgeCase{"EDrive",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowSecurity = 1;
                   // On an empty page the bits of this kind are seen alone: bits 0 and 1, with 1
                   // in byte 772 as for Opal.
                   c.Security = 2;
                 },
                 0x00, {{768, 0x03}, {772, 0x01}}},
        EdgeCase{"UnknownSecurityKindOnlyClears",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowSecurity = 1;
                   // A kind outside the known ones is not refused. The common clearing still
                   // happens, giving 0xFF without 0x17 = 0xE8, and byte 772 keeps its value
                   // because no kind claims it.
                   c.Security = 7;
                 },
                 0xFF, {{768, 0xE8}, {772, 0xFF}}},
        EdgeCase{"SecurityHiddenKeepsBytes",
                 [](TestProcedureStruct& c, auto&) { c.Security = 0; }, 0xFF,
                 {{768, 0xFF}, {769, 0xFF}, {772, 0xFF}, {773, 0xFE}}},
        // thermal and clock
        EdgeCase{"Mt1DefaultIs81Degrees", [](auto&, auto&) {}, 0x00, {{915, 81}}},
        EdgeCase{"DeltasOnlyWithTheirSwitch", [](auto&, auto&) {}, 0xEE,
                 Keeps(0xEE, {916, 918, 920})},
        EdgeCase{"PowerState0DefaultClocks", [](auto&, auto&) {}, 0x00,
                 {{928, 0x3F}, {929, 0x02}, {930, 0x45}, {931, 0x01}, {932, 0x45}, {933, 0x01},
                  {934, 0x00}, {935, 0x00}}},
        EdgeCase{"FullPowerClockOffKeepsGroups",
                 [](TestProcedureStruct& c, auto&) { c.PS1SysClock = 99; }, 0xEE,
                 Keeps(0xEE, {936, 937, 938, 939, 940, 941, 944, 949, 952, 957})},
        EdgeCase{"QuellonVariantKeepsThermalLevels",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   // In this variant the levels move from the thermal section to the feature
                   // section. Bytes 915 to 920 stay untouched even with ShowThermalThrottlingSet
                   // on.
                   QuellonFeatureVariant(s);
                   s.ShowThermalThrottlingSet = 1;
                   // The levels are stored 50 higher than given: 33, 38 and 55 become 83, 88 and
                   // 105 in bytes 1440, 1442 and 1443.
                   c.MT1 = 33;
                   c.MT2 = 38;
                   c.MT3 = 55;
                   c.WatchDog = 1;
                   c.BackgroundGC = 1;
                   c.CacheRead = 0;
                   c.ReadScrub = 1;
                 },
                 0x00,
                 {{915, 0}, {916, 0}, {917, 0}, {918, 0}, {919, 0}, {920, 0},
                  {1436, 1}, {1438, 0x09}, {1440, 83}, {1441, 0}, {1442, 88}, {1443, 105},
                  {1444, 0}, {1445, 120}}},
        EdgeCase{"BriscoIsNotTheFeatureVariant",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.Quellon = 1;
                   // Brisco takes the drive out of the feature variant, so byte 915 gets its usual
                   // 81 and the watchdog setting does not reach byte 1436.
                   s.Brisco = 1;
                   c.WatchDog = 1;
                 },
                 0x00, {{915, 81}, {1436, 0}, {1445, 0}}},
        EdgeCase{"SmartTemperatureFixMode",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowSmartTemperature = 1;
                   c.SmartTemperatureOption = 1;
                   // The text may be negative. The value is stored as one byte in two's
                   // complement, so -5 becomes 0xFB.
                   SetCfgText(c.SmartTemperatureValue, "-5");
                 },
                 0x00, {{972, 1}, {973, 0xFB}}},
        EdgeCase{"SmartTemperatureNotWithQuellon",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowSmartTemperature = 1;
                   s.Quellon = 1;
                   s.VariantFolderFound = 1;  // not the feature variant, still Quellon
                   // This text is not a number and would be refused if it were converted. The call
                   // still has to succeed, which shows that with Quellon the text is not even
                   // looked at.
                   SetCfgText(c.SmartTemperatureValue, "xx");
                 },
                 0xEE, Keeps(0xEE, {972, 973})},
        EdgeCase{"SmartOffsetsLeaveEvenBytes",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowSmartTemperatureOffset = 1;
                   c.SmartTemperatureOffset[0] = -1;
                   // Larger than a byte, so just the low part is stored: 300 = 0x12C gives 0x2C in
                   // byte 971. The value is not refused or limited.
                   c.SmartTemperatureOffset[5] = 300;
                 },
                 0xEE, {{961, 0xFF}, {962, 0xEE}, {963, 0}, {970, 0xEE}, {971, 0x2C}}},
        // protection, VDT, features
        EdgeCase{"ProtectionSwitchesOffKeepByte",
                 [](TestProcedureStruct& c, auto&) { c.EnableWriteProtect = 1; }, 0x00,
                 {{1008, 0x00}}},
        EdgeCase{"WriteProtectAndBdgScan",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   // Write protect is bit 2 and the BDG scan is bit 3 of byte 1008. With the first
                   // off and the second on, a page of 0xFF loses bit 2 alone and becomes 0xFB.
                   s.ShowEnableWriteProtect = s.ShowEnableBdgScan = 1;
                   c.EnableWriteProtect = 0;
                   c.EnableBdgScan = 1;
                 },
                 0xFF, {{1008, 0xFB}}},
        EdgeCase{"Vdt27OffKeepsLevels",
                 [](TestProcedureStruct& c, auto&) {
                   c.ModifyVDT = 1;
                   // VDT27_23Enable stays off, so bit 2 of byte 1280 is cleared while bit 3 is set
                   // for VDT12. The level 9 given below is ignored, since bytes 1281 and 1282 are
                   // written when VDT27_23Enable is on.
                   c.VDT12Enable = 1;
                   c.VDT12Level = 4;
                   c.VDT27Level = 9;
                 },
                 0xFF, {{1280, 0xFB}, {1281, 0xFF}, {1282, 0xFF}, {1283, 0xFF}, {1284, 4}}},
        EdgeCase{"IdleGcOffClearsBits0And1",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowIdleGC = 1;
                   // With this set CacheProgram = 0 has no effect, so bit 2 survives and the byte
                   // is 0xFC. The next case leaves it off and loses bit 2 instead, giving 0xFB.
                   s.SecondGenFirmware = 1;  // cache program bit left alone
                   c.EnabledIdleGC = 0;
                   c.CacheProgram = 0;
                 },
                 0xFF, {{1438, 0xFC}}},
        EdgeCase{"CacheProgramOffClearsBit2",
                 [](TestProcedureStruct& c, auto&) { c.CacheProgram = 0; }, 0xFF,
                 {{1438, 0xFB}, {1437, 0xFF}, {1439, 0xFF}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- RDT section ------------------------------------------------------------------------

class CidRdtCases : public ::testing::TestWithParam<EdgeCase> {};

// Same check as for the other sections, but with the RDT section as the one that is due, so it can
// also demand that the rest of the page is untouched.
TEST_P(CidRdtCases, GivesTheListedBytes) {
  const EdgeCase& c = GetParam();
  TestProcedureStruct cfg = NewConfig();
  SYSTEM_INI sys = ZeroSettings();
  cfg.ProgramRDT = 1;  // main condition off: only the RDT section
  c.setup(cfg, sys);
  const Page before = c.fill == 0x5A ? PatternPage() : FilledPage(c.fill);
  Page page = before;
  const CidResult r = ComposeCidSections(cfg, sys, page.data());
  ASSERT_TRUE(r.ok) << r.message;
  const Page want = Apply(before, c.expected);
  for (const Expect& e : c.expected) {
    EXPECT_EQ(page[e.offset] & e.mask, want[e.offset] & e.mask)
        << "byte " << e.offset << " is 0x" << std::hex << int(page[e.offset]);
  }
  // Checked for every RDT case: nothing before the section and nothing after the last threshold
  // byte, 3759, may change.
  EXPECT_FALSE(RangeTouched(before, page, 0, 3584));
  EXPECT_FALSE(RangeTouched(before, page, 3760, 4096));
}

INSTANTIATE_TEST_SUITE_P(
    Rdt, CidRdtCases,
    ::testing::Values(
        EdgeCase{"EccThresholdZeroMeans255", [](TestProcedureStruct& c, auto&) { c.SLCECCBitTH = 0; },
                 0x00, {{3589, 255}, {3590, 255}}},
        EdgeCase{"EccThresholdDefault", [](auto&, auto&) {}, 0x00, {{3589, 30}}},
        EdgeCase{"ReadWriteSeq2ClearsBit7",
                 [](TestProcedureStruct& c, auto&) { c.ReadWriteSeq = 2; }, 0xFF,
                 {{3585, 0x08, 0x88}}},
        EdgeCase{"UnlistedBitsAndBytesKept", [](auto&, auto&) {}, 0xFF,
                 Join(Keeps(0xFF, {3586, 3587, 3600, 3607, 3615, 3618, 3621, 3626, 3647, 3649,
                                   3651, 3666, 3711}),
                      {{3585, 0x08, 0x08}, {3606, 0xFF}, {3601, 1}})},
        EdgeCase{"TestModeShownButOff",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowRdtTestMode = 1;
                   // With the mode shown but off, the loop count below is ignored: byte 3604 gets
                   // 2 instead of 9, and bit 5 of byte 3585 is cleared. When the mode is hidden,
                   // neither is touched, as the next case shows.
                   c.RdtTestMode = 0;
                   c.RdtTestModeLoop = 9;
                 },
                 0xFF, {{3604, 2}, {3585, 0x00, 0x20}}},
        EdgeCase{"TestModeHiddenKeepsBoth",
                 [](TestProcedureStruct& c, auto&) { c.RdtTestMode = 1; }, 0x00,
                 {{3604, 0x00}, {3585, 0x00, 0x20}}},
        EdgeCase{"ThermalThrottleShownButOff",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowRDTDisableThermalThrottle = 1;
                   // The same scheme as for the test mode: switched off, the given 40 is replaced
                   // by 90 in byte 3605 and bit 6 of byte 3585 is cleared.
                   c.DisableThermalThrottle = 0;
                   c.DisableThermalThrottleTemperature = 40;
                 },
                 0xFF, {{3605, 90}, {3585, 0x00, 0x40}}},
        EdgeCase{"DebugSettingOffZeroesBlockCount",
                 [](TestProcedureStruct& c, auto&) { SetCfgText(c.TestBlockCnt, "777"); }, 0xFF,
                 {{3601, 1}, {3602, 0}, {3603, 0}}},
        EdgeCase{"TestBlockCountLow16Bits",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowRDTDebugSetting = 1;
                   // 65537 is 0x10001, one more than 16 bits can hold. The upper part is dropped
                   // without an error, leaving 1 in byte 3602 and 0 in byte 3603.
                   SetCfgText(c.TestBlockCnt, "65537");
                 },
                 0xFF, {{3602, 1}, {3603, 0}}},
        EdgeCase{"TotalFailThreshold300",
                 [](TestProcedureStruct& c, auto&) { c.TotalFailTH = 300; }, 0x00,
                 {{3592, 0x2C}, {3593, 0x01}}},
        EdgeCase{"ProgramThresholdCe2Ch3",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.EnRDTCHCETH = 1;
                   // Cell [2][3] is number 2 * 4 + 3 = 11, so it lands in 3728 + 11 = 3739. The
                   // expected list also checks both neighbours and the same cell of the erase and
                   // read tables, 3723 and 3755, for zero.
                   c.RDTProgramFailCntTh[2][3] = 0x3C;
                 },
                 0xFF, {{3739, 0x3C}, {3738, 0}, {3740, 0}, {3723, 0}, {3755, 0}}},
        EdgeCase{"ThresholdsOffKeepBlock",
                 [](TestProcedureStruct& c, auto&) { c.RDTReadFailCntTh[0][0] = 5; }, 0xEE,
                 Keeps(0xEE, {3712, 3739, 3759})},
        EdgeCase{"TProgOnlyKeepsTBersBits",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   // Only the TProg half is shown, so bit 0 of byte 3648 is set and the TBers
                   // enable below must not reach bit 3. The threshold 0x1111 is not written to
                   // bytes 3660 and 3661 either.
                   s.ShowTProg = 1;
                   c.TLCTProgEnable = 1;
                   c.SLCTBersEnable = 1;
                   c.SLCTProgBersTH = 0x1111;
                 },
                 0xF0, {{3648, 0xF1}, {3660, 0xF0}, {3661, 0xF0}}},
        EdgeCase{"NandDelayAndRetry",
                 [](TestProcedureStruct& c, SYSTEM_INI& s) {
                   s.ShowRdtNandDelayMin = 1;
                   // Any non-zero value counts as on: 7 is stored as 1 in byte 3617.
                   c.RdtRetryEnable = 7;
                   // The largest and the smallest 16-bit values. The zero delay must be written
                   // out as two zero bytes over the fill of 0x11, not skipped as if it were unset.
                   c.RdtSlcDelayMin = 65535;
                   c.RdtTlcDelayMin = 0;
                 },
                 0x11, {{3617, 1}, {3622, 0xFF}, {3623, 0xFF}, {3624, 0}, {3625, 0}}},
        EdgeCase{"LoopCountsAreLowBytes",
                 [](TestProcedureStruct& c, auto&) {
                   c.SLCLoop = 128;
                   // Loop counts are cut to one byte, so 0x1FF becomes 0xFF. The value 128 above
                   // checks that the top bit of a byte is stored as it is.
                   c.TLCLoop = 0x1FF;
                 },
                 0x00, {{3584, 128}, {3616, 0xFF}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refused inputs ---------------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::function<void(TestProcedureStruct&, SYSTEM_INI&)> setup;
  // The complete expected text, with field name, offending value and valid range. Rewording a
  // message in the composer means changing it here too.
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CidFailures : public ::testing::TestWithParam<FailureCase> {};

// Each case spoils one value of inputs that are otherwise accepted, so the message can be traced
// to that value.
TEST_P(CidFailures, RefusesAndLeavesThePageAsItWas) {
  const FailureCase& c = GetParam();
  FullInputs in;
  c.setup(in.cfg, in.sys);
  const Page before = PatternPage();
  Page page = before;
  const CidResult r = ComposeCidSections(in.cfg, in.sys, page.data());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, c.message);
  // The page must be intact even if the bad value belongs to the last section, as with
  // TestBlockCnt in the RDT section. Bytes of earlier sections may therefore not reach the
  // caller's page before all due sections have been accepted.
  EXPECT_EQ(page, before) << Differences(page, before);
}

INSTANTIATE_TEST_SUITE_P(
    Composer, CidFailures,
    ::testing::Values(
        FailureCase{"Npss6", [](TestProcedureStruct& c, auto&) { c.NPSS = 6; },
                    "NPSS = 6 is out of range (0 to 5)"},
        FailureCase{"NpssNegative", [](TestProcedureStruct& c, auto&) { c.NPSS = -1; },
                    "NPSS = -1 is out of range (0 to 5)"},
        FailureCase{"Ps0SysClock13", [](TestProcedureStruct& c, auto&) { c.PS0SysClock = 13; },
                    "PS0SysClock = 13 is out of range (0 to 12)"},
        FailureCase{"Ps0LdpcClock11", [](TestProcedureStruct& c, auto&) { c.PS0LDPCClock = 11; },
                    "PS0LDPCClock = 11 is out of range (0 to 10)"},
        FailureCase{"Ps0FlashClockNegative",
                    [](TestProcedureStruct& c, auto&) { c.PS0FlashClock = -1; },
                    "PS0FlashClock = -1 is out of range (0 to 10)"},
        FailureCase{"Ps2FlashClock11", [](TestProcedureStruct& c, auto&) { c.PS2FlashClock = 11; },
                    "PS2FlashClock = 11 is out of range (0 to 10)"},
        FailureCase{"Ps5SysClock20", [](TestProcedureStruct& c, auto&) { c.PS5SysClock = 20; },
                    "PS5SysClock = 20 is out of range (0 to 12)"},
        FailureCase{"PcieLane3", [](TestProcedureStruct& c, auto&) { c.PCIeLaneIndex = 3; },
                    "PCIeLaneIndex = 3 is out of range (0 to 2)"},
        FailureCase{"Aspm4", [](TestProcedureStruct& c, auto&) { c.ASPMSupport = 4; },
                    "ASPMSupport = 4 is out of range (0 to 3)"},
        FailureCase{"SmartTemperatureLetters",
                    [](TestProcedureStruct& c, auto&) { SetCfgText(c.SmartTemperatureValue, "abc"); },
                    "SmartTemperatureValue: 'abc' is not a valid integer value"},
        FailureCase{"SmartTemperatureEmpty",
                    [](TestProcedureStruct& c, auto&) { SetCfgText(c.SmartTemperatureValue, ""); },
                    "SmartTemperatureValue: '' is not a valid integer value"},
        FailureCase{"TestBlockCountTrailingLetter",
                    [](TestProcedureStruct& c, auto&) { SetCfgText(c.TestBlockCnt, "12a"); },
                    "TestBlockCnt: '12a' is not a valid integer value"},
        FailureCase{"RdtCheckedWithMainOff",
                    [](TestProcedureStruct& c, SYSTEM_INI& s) {
                      // Turns the main sections off while ProgramRDT stays on, so the block count
                      // must still be checked as part of the RDT section.
                      s.ShowModifyISPCID = 0;
                      SetCfgText(c.TestBlockCnt, "x");
                    },
                    "TestBlockCnt: 'x' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values that no due section looks up are not refused.
TEST(CidComposer, IgnoresIndicesOfSectionsThatAreNotDue) {
  FullInputs in;
  // With this switch off the clock groups of PS1, PS2 and PS5 are not written, so the impossible
  // indices 99 and -4 below must not cause a refusal.
  in.sys.SetFullPowerClock = 0;
  in.cfg.PS1SysClock = 99;
  in.cfg.PS5FlashClock = -4;
  // Hides the text field, so the word below is not converted. The RDT block count is handled in
  // the same way two lines further on.
  in.sys.ShowSmartTemperature = 0;
  SetCfgText(in.cfg.SmartTemperatureValue, "hot");
  in.sys.ShowRDTDebugSetting = 0;
  SetCfgText(in.cfg.TestBlockCnt, "many");
  Page page = PatternPage();
  EXPECT_TRUE(ComposeCidSections(in.cfg, in.sys, page.data()).ok);

  // In the second half no section is due, and even an NPSS of 100 is accepted because nothing
  // looks it up.
  in.cfg.ModifyISPCID = 0;
  in.cfg.ProgramRDT = 0;
  in.cfg.NPSS = 100;
  page = PatternPage();
  EXPECT_TRUE(ComposeCidSections(in.cfg, in.sys, page.data()).ok);
  // Success alone would not be enough: the page must equal a freshly made pattern page, so nothing
  // was written either.
  EXPECT_EQ(page, PatternPage());
}

// The platform conversion that the two decimal texts go through.
TEST(CidComposer, DecimalTextsFollowThePlatformConversion) {
  struct Row {
    const char* text;
    // The expected value is the byte as stored, so -1 is listed as 0xFF. Accepted forms include a
    // leading blank, a sign, and hexadecimal with either 0x or $ in front, as in $1F = 31.
    int byte973;
  } rows[] = {{"54", 54}, {" 7", 7}, {"+9", 9}, {"-1", 0xFF}, {"0xA", 10}, {"$1F", 0x1F}};
  for (const Row& row : rows) {
    TestProcedureStruct cfg = NewConfig();
    SYSTEM_INI sys = ZeroSettings();
    EnableMain(cfg, sys);
    sys.ShowSmartTemperature = 1;
    SetCfgText(cfg.SmartTemperatureValue, row.text);
    // None of the expected values is 0xEE, so a match proves that the byte was written and not
    // just left over.
    Page page = FilledPage(0xEE);
    ASSERT_TRUE(ComposeCidSections(cfg, sys, page.data()).ok) << row.text;
    EXPECT_EQ(page[973], row.byte973) << row.text;
  }
  // A blank is allowed before the number but not after it. A sign must stand single and in front,
  // a prefix needs digits after it, and a text of blanks alone is no number.
  for (const char* bad : {"7 ", "1-", "--1", "0x", " "}) {
    TestProcedureStruct cfg = NewConfig();
    SYSTEM_INI sys = ZeroSettings();
    EnableMain(cfg, sys);
    sys.ShowSmartTemperature = 1;
    SetCfgText(cfg.SmartTemperatureValue, bad);
    Page page = FilledPage(0xEE);
    EXPECT_FALSE(ComposeCidSections(cfg, sys, page.data()).ok) << bad;
  }
}

// Each writer called alone touches only its own section.
TEST(CidSectionWriters, StayInsideTheirSections) {
  FullInputs in;
  using Writer = CidResult (*)(const TestProcedureStruct&, const SYSTEM_INI&, std::uint8_t*);
  // The bounds are half open. The rows follow each other without a gap from 384 to 3760, so
  // together they cover the area the composer may write.
  struct Row {
    Writer write;
    std::uint32_t first, end;
  } rows[] = {
      {WriteCidWearSection, 384, 512},         {WriteCidPcieSection, 512, 576},
      {WriteCidNvmeSection, 576, 768},         {WriteCidSecuritySection, 768, 896},
      {WriteCidThermalClockSection, 896, 992}, {WriteCidProtectionSection, 992, 1280},
      {WriteCidVdtSection, 1280, 1296},        {WriteCidFeatureSection, 1296, 3584},
      {WriteCidRdtSection, 3584, 3760},
  };
  for (const Row& row : rows) {
    // A fresh page for each writer keeps the changes of one from being counted against the next.
    const Page before = PatternPage();
    Page page = before;
    // A writer expects a pointer to the start of its own section, not to the page, so its offsets
    // are relative. NPSS at page byte 583, for example, is byte 7 of the section that starts at
    // 576.
    ASSERT_TRUE(row.write(in.cfg, in.sys, page.data() + row.first).ok);
    // Guards against an empty success: a writer that did nothing would pass the two checks below.
    EXPECT_TRUE(RangeTouched(before, page, row.first, row.end)) << row.first;
    EXPECT_FALSE(RangeTouched(before, page, 0, row.first)) << row.first;
    EXPECT_FALSE(RangeTouched(before, page, row.end, 4096)) << row.first;
  }
}

}  // namespace
