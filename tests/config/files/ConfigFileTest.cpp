// Config\<name>.ini: every key read and written, the Show gates, clamps and defaults,
// the SNLEN migration, a new file's key order, and failed writes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace {

// How a field lies in the record and shows in the file: Int and Flag are 32-bit numbers, a Flag
// showing only 0 or 1; Int8 is one signed byte; Text is a fixed character array; Str is a CfgText;
// Byte is one unsigned byte written in hexadecimal. FileText and Bump both switch over these, so a
// new kind needs a branch in each.
enum class K { Int, Flag, Int8, Text, Str, Byte };

// Where each key lands in the record, written out independently of the reader's table:
// most keys carry their field's name.
struct FieldKey {
  std::string section;
  std::string key;
  K kind;
  // Counted in bytes from the start of the record; the helpers reach the field through it without
  // knowing its name.
  size_t offset;
  // Used for Text only, where it bounds reading and filling; the other kinds have a fixed width.
  size_t size;
  bool page;   // written by the station's save (with the gates of the profile on)
  int onlyQ;   // 0 any profile, 1 only with Quellon, -1 only without
};

// Expands to two values, the offset and the size, which fill two neighbouring members of FieldKey.
// It works only inside an initializer list of that shape.
#define AT(f) offsetof(TestProcedureStruct, f), sizeof(TestProcedureStruct::f)
// The key's name is taken from the field's name, so renaming a field in the record also changes
// the key this test expects in the file.
#define KEY(sec, f, kind) FieldKey{sec, #f, K::kind, AT(f), true, 0}
// For keys that the station's save leaves out; the round trip checks them only when every key is
// written.
#define KEYNW(sec, f, kind) FieldKey{sec, #f, K::kind, AT(f), false, 0}

// Lists the keys in three steps: those named like their field, those tied to a profile, and the
// numbered ones whose names are put together in loops. A key's place in the list also feeds Bump,
// which gives texts and bytes different values, so two keys that were swapped would show.
std::vector<FieldKey> AllKeys() {
  std::vector<FieldKey> v = {
      KEYNW("PSID", PSIDCheck, Flag), KEYNW("PSID", PSIDInfo, Str), KEYNW("PSID", MSIDInfo, Str),
      KEYNW("PSID", PSIDFromFile, Flag),
      KEY("TESTPROCEDURE", FlashPartNum, Text), KEY("TESTPROCEDURE", FailTimeOut, Text),
      KEY("TESTPROCEDURE", DoPretest, Flag), KEY("TESTPROCEDURE", PretestOption, Int),
      KEY("TESTPROCEDURE", DisableTranAdj, Flag), KEY("TESTPROCEDURE", FormFactor, Int),
      KEY("TESTPROCEDURE", FlashClock, Int), KEY("TESTPROCEDURE", EnableChCeMap, Flag),
      KEY("TESTPROCEDURE", StaticSlcCnt, Int), KEY("TESTPROCEDURE", ScanBadCount, Int),
      KEY("TESTPROCEDURE", ManualDriving, Flag), KEY("TESTPROCEDURE", AllCH, Flag),
      KEY("TESTPROCEDURE", FlashDriving, Int), KEY("TESTPROCEDURE", FlashODT, Int),
      KEY("TESTPROCEDURE", TestWritePerformance, Flag), KEY("TESTPROCEDURE", MinProgSpeed, Text),
      KEY("TESTPROCEDURE", EnableEndToEnd, Flag), KEY("TESTPROCEDURE", KeepRDTResult, Flag),
      KEY("TESTPROCEDURE", AutoSaveRDTResult, Flag), KEY("TESTPROCEDURE", Enable4KChunk, Flag),
      KEY("TESTPROCEDURE", EnableWholeCardSLC, Flag), KEY("TESTPROCEDURE", DisableODT, Flag),
      KEY("TESTPROCEDURE", ProgramISP, Flag), KEY("TESTPROCEDURE", DownloadSPI, Flag),
      KEY("TESTPROCEDURE", ProgramRDT, Flag), KEY("TESTPROCEDURE", CheckRDTResult, Flag),
      KEY("TESTPROCEDURE", DoQC, Flag), KEY("TESTPROCEDURE", DoCopyCompare, Flag),
      KEY("TESTPROCEDURE", CheckPCIeLane, Flag), KEY("TESTPROCEDURE", CheckTProg, Flag),
      KEY("TESTPROCEDURE", SlcTProgSorting, Flag), KEY("TESTPROCEDURE", SLCTProgTime, Int),
      KEY("TESTPROCEDURE", TlcTProgSorting, Flag), KEY("TESTPROCEDURE", TLCTProgTime, Int),
      KEY("TESTPROCEDURE", SlcNsPercentageCheck, Flag), KEY("TESTPROCEDURE", SlcNsPercentage, Int),
      KEY("TESTPROCEDURE", ModelName, Text), KEY("TESTPROCEDURE", SERIALBEGIN, Text),
      KEY("TESTPROCEDURE", SERIALEND, Text), KEY("TESTPROCEDURE", SERIALMASK, Text),
      KEY("TESTPROCEDURE", SNRULE, Int), KEY("TESTPROCEDURE", SNINDEX, Int),
      KEY("TESTPROCEDURE", EnableAutoDateMask, Flag), KEY("TESTPROCEDURE", MaskStartPos, Text),
      KEY("TESTPROCEDURE", MaskEndPos, Text), KEY("TESTPROCEDURE", HexChar, Text),
      KEY("TESTPROCEDURE", FWRevision, Text), KEY("TESTPROCEDURE", CapacityMethod, Int),
      KEY("TESTPROCEDURE", DiskSize, Str), KEY("TESTPROCEDURE", ManualSize, Text),
      KEY("TESTPROCEDURE", EnableInternalIntlv, Flag), KEY("TESTPROCEDURE", InternalIntlvIndex, Int),
      KEY("TESTPROCEDURE", EnableExternalIntlv, Flag), KEY("TESTPROCEDURE", ExternalIntlvIndex, Int),
      KEY("TESTPROCEDURE", SpareRatioIndex, Int), KEY("TESTPROCEDURE", SpareRatio, Int),
      KEY("TESTPROCEDURE", PCIeSpeedIndex, Int), KEY("TESTPROCEDURE", PCIeLaneIndex, Int),
      KEY("TESTPROCEDURE", IEEE, Text), KEY("TESTPROCEDURE", ExtID, Text), KEY("TESTPROCEDURE", VsExtID, Text),
      KEY("TESTPROCEDURE", OrvoComponentID, Text), KEY("TESTPROCEDURE", EUI64, Text),
      KEY("TESTPROCEDURE", GUID, Text), KEY("TESTPROCEDURE", FormatSet, Flag),
      KEY("TESTPROCEDURE", FormatFS, Int8),
      KEY("TESTPROCEDURE", DownloadEfuseKey, Flag), KEY("TESTPROCEDURE", ProgramEfuseKey, Flag),
      KEY("TESTPROCEDURE", ProgramProductionKey, Flag),
      KEY("RDT", RefMode, Int), KEY("RDT", SLCLoop, Int), KEY("RDT", TLCLoop, Int), KEY("RDT", SLCECCBitTH, Int),
      KEY("RDT", TLCECCBitTH, Int), KEY("RDT", ReadWriteSeq, Int), KEY("RDT", Erase, Flag),
      KEY("RDT", Program, Flag), KEY("RDT", Read, Flag), KEYNW("RDT", EraseDisturbance, Flag),
      KEY("RDT", TemperatureTH, Int), KEY("RDT", TotalFailTH, Int), KEY("RDT", EraseFailTH, Int),
      KEY("RDT", ProgramFailTH, Int), KEY("RDT", ReadFailTH, Int), KEY("RDT", EnableWDBIST, Flag),
      KEY("RDT", TestBlockCnt, Text), KEY("RDT", SLCTProgEnable, Flag), KEY("RDT", TLCTProgEnable, Flag),
      KEY("RDT", SLCBlockNum, Int), KEY("RDT", TLCBlockNum, Int), KEY("RDT", SLCTProgTH, Int),
      KEY("RDT", TLCTProgTH, Int), KEY("RDT", SLCTBersEnable, Flag), KEY("RDT", TLCTBersEnable, Flag),
      KEY("RDT", SLCTProgBersTH, Int), KEY("RDT", TLCTProgBersTH, Int),
      KEY("RDT", DisableThermalThrottle, Flag), KEY("RDT", DisableThermalThrottleTemperature, Int),
      KEY("RDT", RdtTestMode, Flag), KEY("RDT", RdtTestModeLoop, Int), KEY("RDT", RdtTestModeB4, Flag),
      KEY("RDT", RdtRetryEnable, Flag), KEY("RDT", RdtSlcDelayMin, Int), KEY("RDT", RdtTlcDelayMin, Int),
      KEY("RDT", RdtProgTimeOutRatio, Int), KEY("RDT", RdtBserTimeOutRatio, Int),
      KEY("CID", EnThermalThrottle, Flag), KEY("CID", EnOutputUART, Flag), KEY("CID", ASPMSupport, Int),
      KEY("CID", ASPM_L1_1, Flag), KEY("CID", ASPM_L1_2, Flag), KEY("CID", FFUKeepCID, Flag),
      KEY("CID", PCIVendorID, Text), KEY("CID", PCIDeviceID, Text), KEY("CID", PCISubsystemVendorID, Text),
      KEY("CID", PCISubSystemID, Text), KEY("CID", EnPreCR, Flag),
      KEY("CID", PS0SysClock, Int), KEY("CID", PS0LDPCClock, Int), KEY("CID", PS0FlashClock, Int),
      KEY("CID", PS1SysClock, Int), KEY("CID", PS1LDPCClock, Int), KEY("CID", PS1FlashClock, Int),
      KEY("CID", PS2SysClock, Int), KEY("CID", PS2LDPCClock, Int), KEY("CID", PS2FlashClock, Int),
      KEY("CID", PS5SysClock, Int), KEY("CID", PS5LDPCClock, Int), KEY("CID", PS5FlashClock, Int),
      KEY("CID", MT1, Int), KEY("CID", MT2, Int), KEY("CID", MT3, Int),
      KEY("CID", NPSS, Int), KEY("CID", NVMeVendorID, Text), KEY("CID", NVMeSSVID, Text),
      KEY("CID", ModifyISPCID, Flag), KEY("CID", MultiNameSpace, Flag), KEY("CID", DisableHMB, Flag),
      KEY("CID", ModifyVDT, Flag), KEY("CID", ClockPowerManagement, Flag), KEY("CID", CacheProgram, Flag),
      KEY("CID", Security, Int), KEY("CID", SupportRPMB, Flag), KEY("CID", EnableAPSTA, Flag),
      KEY("CID", SupportATAPassthrough, Flag), KEY("CID", EnabledIrstPassthrough, Flag),
      KEY("CID", EnabledIdleGC, Flag), KEY("CID", EnableWriteProtect, Flag), KEY("CID", EnableBdgScan, Flag),
      KEY("CID", EnableFNAFormat, Flag), KEY("CID", EnableFNAErase, Flag), KEY("CID", FixModeEraseCntTH, Int),
      KEY("CID", SeqReadTH, Int), KEY("CID", PeCycle, Int), KEY("CID", WarningTemp, Int),
      KEY("CID", CriticalTemp, Int), KEY("CID", PS4MaxPower, Int), KEY("CID", BypassExtPwrDn, Flag),
      KEYNW("CID", VDT27_23Enable, Flag), KEYNW("CID", VDT12Enable, Flag), KEYNW("CID", VDT12Level, Int),
      KEYNW("CID", VDT23Level, Int), KEYNW("CID", VDT27Level, Int),
      KEY("FWAuth", EnableFWAuth, Flag),
      KEY("CopyCompare", ClearCopyCompare, Flag), KEY("CopyCompare", Pattern, Int),
      KEY("CopyCompare", RangeType, Flag), KEY("CopyCompare", Percentage, Int), KEY("CopyCompare", MB, Int),
      KEYNW("CAPSORT", CapLevel1, Int), KEYNW("CAPSORT", CapLevel2, Int),
  };
  // Keys that only the Quellon variants use (1), or only the others (-1).
  v.push_back(FieldKey{"CID", "WatchDog", K::Flag, AT(WatchDog), true, 1});
  // The 1 at the end limits the key to the Quellon profile; the round trip passes over it in the
  // plain one.
  v.push_back(FieldKey{"CID", "BackgroundGC", K::Flag, AT(BackgroundGC), true, 1});
  v.push_back(FieldKey{"CID", "CacheRead", K::Flag, AT(CacheRead), true, 1});
  v.push_back(FieldKey{"CID", "ReadScrub", K::Flag, AT(ReadScrub), true, 1});
  v.push_back(FieldKey{"CID", "AsicShutdown", K::Int, AT(AsicShutdown), true, 1});
  v.push_back(FieldKey{"TESTPROCEDURE", "DownloadWDMPISP", K::Flag, AT(DownloadWDMPISP), true, 1});
  // The -1 is the reverse: the key is checked only without Quellon.
  v.push_back(FieldKey{"CID", "SmartTemperatureOption", K::Int, AT(SmartTemperatureOption), true, -1});
  v.push_back(FieldKey{"CID", "SmartTemperatureValue", K::Text, AT(SmartTemperatureValue), true, -1});
  // The three deltas are separate fields reached by steps of four bytes from the first, so they
  // have to stay side by side in the record: MT3Delta lies at MT1Delta plus 8.
  for (int i = 0; i < 3; ++i) {
    const std::string name = "MT" + std::to_string(i + 1) + "Delta";
    v.push_back(FieldKey{"CID", name, K::Int, offsetof(TestProcedureStruct, MT1Delta) + 4 * i, 4, true, -1});
  }
  // These names count from 0 like the arrays behind them, so "CHSelect2" is the element 8 bytes
  // in.
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    v.push_back({"TESTPROCEDURE", "CHSelect" + n, K::Int, offsetof(TestProcedureStruct, CHSelect) + 4 * i, 4, true, 0});
    v.push_back({"TESTPROCEDURE", "CESelect" + n, K::Int, offsetof(TestProcedureStruct, CESelect) + 4 * i, 4, true, 0});
    v.push_back({"TESTPROCEDURE", "ControlIODrivingCH" + n, K::Int,
                 offsetof(TestProcedureStruct, ControlIODrivingCH) + 4 * i, 4, true, 0});
    v.push_back({"TESTPROCEDURE", "DataDrivingCH" + n, K::Int, offsetof(TestProcedureStruct, DataDrivingCH) + 4 * i,
                 4, true, 0});
    v.push_back({"TESTPROCEDURE", "ControllerODTCH" + n, K::Int,
                 offsetof(TestProcedureStruct, ControllerODTCH) + 4 * i, 4, true, 0});
    v.push_back({"TESTPROCEDURE", "SchmittWindowCH" + n, K::Int,
                 offsetof(TestProcedureStruct, SchmittWindowCH) + 4 * i, 4, true, 0});
  }
  // Here the names count from 1 and the array from 0: A1 is element 0, and A6 lies 20 bytes in.
  for (int i = 0; i < 6; ++i)
    v.push_back({"CID", "SmartTemperatureOffsetA" + std::to_string(i + 1), K::Int,
                 offsetof(TestProcedureStruct, SmartTemperatureOffset) + 4 * i, 4, true, 0});
  for (int ce = 0; ce < 4; ++ce)
    for (int ch = 0; ch < 4; ++ch) {
      const std::string cell = "CE" + std::to_string(ce) + "CH" + std::to_string(ch);
      // The tables are stored by rows of CE with four CH each: CE1CH2 is element 6, 24 bytes in.
      const size_t at = 4 * (4 * ce + ch);
      v.push_back({"RDT", "RDTEraseFailCntTh" + cell, K::Int, offsetof(TestProcedureStruct, RDTEraseFailCntTh) + at, 4,
                   false, 0});
      v.push_back({"RDT", "RDTProgramFailCntTh" + cell, K::Int,
                   offsetof(TestProcedureStruct, RDTProgramFailCntTh) + at, 4, false, 0});
      v.push_back({"RDT", "RDTReadFailCntTh" + cell, K::Int, offsetof(TestProcedureStruct, RDTReadFailCntTh) + at, 4,
                   false, 0});
    }
  // One byte per offset, and again named from 1: key 32 is element 31. The keys are left out of
  // the station's save.
  for (int i = 0; i < 32; ++i)
    v.push_back({"FWAuth", "FWAuthenticationOffset" + std::to_string(i + 1), K::Byte,
                 offsetof(TestProcedureStruct, FWAuthenticationOffset) + i, 1, false, 0});
  return v;
}

// Copies the bytes instead of reading through a cast pointer, which would break the aliasing
// rules. The offset is not checked, so it has to come from the key table.
int32_t IntAt(const TestProcedureStruct& r, size_t off) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&r) + off, 4);
  return v;
}
void SetIntAt(TestProcedureStruct& r, size_t off, int32_t v) { std::memcpy(reinterpret_cast<char*>(&r) + off, &v, 4); }
const char* TextAt(const TestProcedureStruct& r, size_t off) { return reinterpret_cast<const char*>(&r) + off; }

// The value a field shows in the file.
std::string FileText(const TestProcedureStruct& r, const FieldKey& f) {
  const char* p = TextAt(r, f.offset);
  switch (f.kind) {
    case K::Int: return std::to_string(IntAt(r, f.offset));
    // Any value but 0 shows as 1, so a flag that holds 5 and one that holds 1 look the same in the
    // file.
    case K::Flag: return IntAt(r, f.offset) ? "1" : "0";
    // The first cast keeps the sign whether char is signed or not; the second makes it a number
    // instead of a character.
    case K::Int8: return std::to_string(static_cast<int>(static_cast<int8_t>(*p)));
    // Stops at the end of the field, so a text that fills it without a closing zero is not read
    // beyond it.
    case K::Text: return std::string(p, ::strnlen(p, f.size));
    case K::Str: return reinterpret_cast<const CfgText*>(p)->str();
    case K::Byte: {
      char hex[8];
      // Capital digits without prefix or padding: 31 gives "1F" and 10 gives "A". Without the cast
      // to an unsigned byte, 0xA0 could be widened with its sign and print as a long number.
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(static_cast<uint8_t>(*p)));
      return hex;
    }
  }
  // Every kind returns above, so this serves only a value outside the enumeration.
  return {};
}

// Changes a field away from the value it holds, inside what the reader accepts.
void Bump(TestProcedureStruct& r, const FieldKey& f, int index) {
  char* p = reinterpret_cast<char*>(&r) + f.offset;
  switch (f.kind) {
    // One step from the default stays inside the ranges the reader accepts. SeqReadTH is the
    // exception that the round trip sets by hand.
    case K::Int: SetIntAt(r, f.offset, IntAt(r, f.offset) + 1); break;
    case K::Flag: SetIntAt(r, f.offset, IntAt(r, f.offset) ? 0 : 1); break;
    case K::Int8: *p = static_cast<char>(*p + 1); break;
    // Gives 0xA0 to 0xDF, which are different for the 32 neighbouring offsets and have the top bit
    // set, so a sign mistake would show.
    case K::Byte: *p = static_cast<char>(0xA0 + index % 64); break;
    case K::Text: {
      // Fills the field to its last usable character, so a writer or reader that cuts too early is
      // found. A field of 4 bytes at place 12 becomes "V12".
      std::string t = "V" + std::to_string(index) + "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
      t.resize(f.size - 1);
      // Supplies the closing zero, which the copy does not reach because it is one byte shorter
      // than the field.
      std::memset(p, 0, f.size);
      std::memcpy(p, t.data(), t.size());
      break;
    }
    case K::Str: *reinterpret_cast<CfgText*>(p) = "Value " + std::to_string(index); break;
  }
}

// Every gate open; the Quellon profile opens the customer-variant keys instead of the
// ones that exclude it.
SYSTEM_INI AllOptions(bool quellon) {
  // Switches that are not named below stay 0, so a gate added to the program has to be added here,
  // or the round trip will find its key unread.
  SYSTEM_INI s{};
  std::memset(&s, 0, sizeof s);
  s.Quellon = quellon;
  // Has to stay off: with it on, the writer leaves the EUI64 key alone and the round trip would
  // not find the value it expects.
  s.Eui64ByNvme = 0;
  s.EnCheckProgTime = s.ShowScanBadCount = s.Show4KChunk = s.ShowWholeCardSLC = s.ShowDisableODT = 1;
  s.ShowCheckPCIeLane = s.ShowCheckTProg = s.ShowSlcTProgSorting = s.ShowTlcTProgSorting = 1;
  s.ShowSlcNsPercentage = s.ShowEfuseSecurity = s.ShowSpareRatio = 1;
  s.ShowRDTEraseDisturbance = s.ShowWDBIST = s.ShowRDTDebugSetting = s.ShowTProg = s.ShowTBers = 1;
  s.ShowRDTDisableThermalThrottle = s.ShowRdtTestMode = s.ShowRdtTestModeB4 = s.ShowRdtRetryEnable = 1;
  s.ShowRdtNandDelayMin = s.ShowProgTimeOutRatio = s.ShowBserTimeOutRatio = 1;
  s.ShowPreCR = s.ShowThermalThrottlingSet = s.EnModifyNPSS = s.ShowSmartTemperature = 1;
  s.ShowSmartTemperatureOffset = s.ShowModifyISPCID = s.ShowMultiNameSpace = s.ShowDisableHMB = 1;
  s.ShowModifyVDT = s.ShowCacheProgram = s.ShowSecurity = s.ShowSupportRPMB = s.ShowEnableAPSTA = 1;
  s.ShowATAPassThrough = s.ShowIrstPassthrough = s.ShowIdleGC = s.ShowEnableWriteProtect = 1;
  s.ShowEnableBdgScan = s.ShowFNAFormat = s.ShowFNAErase = s.ShowFixModeEraseCntTH = s.ShowSeqReadTH = 1;
  s.ShowPeCycle = s.ShowWarningTemp = s.ShowCriticalTemp = s.ShowPs4MaxPower = s.ShowBypassExtPwrDn = 1;
  // Opens the [FWAuth] keys; without it the reader keeps the offsets the record already holds.
  s.FWAuthentication = 1;
  // EnProductionMode is left at 0, because it makes the reader set PretestOption and
  // CheckRDTResult to 0 whatever the file says.
  return s;
}

// Gives each test a scratch folder as its program folder, with a Config folder in it. Read starts
// from a cleared record and serves tests that want the file plus the defaults; tests that plant
// values first call ReadConfigIni themselves.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetProgramFolder(dir.str());
    std::filesystem::create_directories(dir.path() / "Config");
    // Messages and debug lines are kept outside the fixture, so those of an earlier test have to
    // go before a test looks at the last one.
    ClearRecentMessages();
    plat::ClearRecentDebugLines();
  }
  std::string Path(const std::string& name = "T.ini") const { return (dir.path() / "Config" / name).string(); }
  // Returns the path so that the call can stand inside Read. Calls without a name share T.ini, so
  // the later text replaces the earlier one.
  std::string WriteConfig(const std::string& text, const std::string& name = "T.ini") const {
    return dir.Write("Config/" + name, text).string();
  }
  // Expects the file to exist, since a missing one makes ReadConfigIni return false. Missing keys
  // come out as their defaults.
  TestProcedureStruct Read(const std::string& path, const SYSTEM_INI& sys) {
    TestProcedureStruct r;
    ClearTestProcedure(r);
    EXPECT_TRUE(ReadConfigIni(path, r, sys, page));
    return r;
  }

  fktest::ScratchDir dir{"cfgfile"};
  // The plain base class, for tests in which the page has no part; the ParameterPageView test
  // passes a derived one.
  ParameterPageView page;
};

// Every key: a record with values other than the defaults written, the file checked key
// by key, read back into a cleared record and compared field by field.
TEST_F(ConfigFileTest, EveryKeyRoundTrips) {
  const auto keys = AllKeys();
  // Both profiles are needed to see every key, since each leaves out those of the other; with the
  // two scopes that makes four passes.
  for (bool quellon : {false, true}) {
    for (auto scope : {ConfigWriteScope::Page, ConfigWriteScope::EveryKey}) {
      SCOPED_TRACE(std::string(quellon ? "Quellon" : "plain") +
                   (scope == ConfigWriteScope::Page ? ", station save" : ", every key"));
      const SYSTEM_INI sys = AllOptions(quellon);
      const std::string path = Path(quellon ? "Q.ini" : "P.ini");
      // The second scope uses the same name, and keys left by the first could hide one that the
      // writer forgets.
      std::filesystem::remove(path);
      WriteConfig("", quellon ? "Q.ini" : "P.ini");

      // Starting from the defaults makes sure that every bumped value differs from them. A key
      // that is not written, or not read, comes back as its default and is noticed.
      TestProcedureStruct rec = Read(path, sys);  // the defaults
      for (size_t i = 0; i < keys.size(); ++i) Bump(rec, keys[i], static_cast<int>(i));
      rec.SeqReadTH = 1;  // the list has two entries
      rec.Erase = rec.Read = 1;  // EraseDisturbance is read only with both
      // SnLength has no key of its own; the reader derives it as SNINDEX plus 4, so it has to
      // follow the bumped SNINDEX.
      rec.SnLength = rec.SNINDEX + 4;
      rec.PSIDInfo = "0123456789ABCDEF0123456789ABCDEF";  // PSIDCheck holds only with these lengths
      rec.MSIDInfo = "0123456789ABCDEF";
      ASSERT_TRUE(WriteConfigIni(path, rec, sys, page, scope));

      plat::IniFile ini(path);
      TestProcedureStruct back = Read(path, sys);
      for (const auto& f : keys) {
        // Passes over keys that belong to the other profile, whose gates are closed in this pass.
        if ((f.onlyQ == 1 && !quellon) || (f.onlyQ == -1 && quellon)) continue;
        if (scope == ConfigWriteScope::Page && !f.page) continue;
        // Two comparisons because they find different faults: the file against the record shows a
        // wrong name or format, the record read back shows a wrong reader. The question mark
        // stands for a missing key and matches no value written here.
        EXPECT_EQ(ini.ReadString(f.section, f.key, "?"), FileText(rec, f)) << "[" << f.section << "] " << f.key;
        EXPECT_EQ(FileText(back, f), FileText(rec, f)) << "[" << f.section << "] " << f.key;
      }
      EXPECT_EQ(back.SnLength, back.SNINDEX + 4);
    }
  }
}

TEST_F(ConfigFileTest, MissingFileChangesNothing) {
  TestProcedureStruct r;
  ClearTestProcedure(r);
  // Differs from the default of 50, so a read that filled in defaults before noticing the missing
  // file would show.
  r.MB = 77;
  EXPECT_FALSE(ReadConfigIni(Path("Nope.ini"), r, SYSTEM_INI{}, page));
  EXPECT_EQ(r.MB, 77);
}

// One line of the file, the settings it is read under, what the record holds before,
// and the field it must give.
struct GateCase {
  const char* name;
  const char* file;
  // Receives switches that are all 0 and turns on just those the case is about.
  std::function<void(SYSTEM_INI&)> options;
  // Plants what the record holds before the read, for the cases that expect a value to be kept.
  std::function<void(TestProcedureStruct&)> before;
  // Returns a wide integer so that a case can pack several fields into the decimal places of one
  // number: MT1 33, MT2 38 and MT3 55 make 333855, and deltas of 7, 7 and 6 make 70706.
  std::function<int64_t(const TestProcedureStruct&)> field;
  int64_t want;
};

TEST_F(ConfigFileTest, GatesClampsAndDefaults) {
  // No switch on, so every gate is closed.
  auto none = [](SYSTEM_INI&) {};
  auto keep = [](TestProcedureStruct&) {};
  // Two kinds of limit appear here: a loop count out of range falls back to 1 (200 and -3 alike),
  // while the temperature goes to the nearer bound (10 to 25, 100 to 90). Closed gates also come
  // in two kinds: some leave the record as it was (SeqReadTH 9, PeCycle 123), others set a fixed
  // value (ModifyISPCID 1, SlcNsPercentage 50, AsicShutdown 70). A new key needs a case for
  // whichever of these it follows.
  const GateCase cases[] = {
      {"SLCLoop 200 reads 1", "[RDT]\nSLCLoop=200\n", none, keep, [](auto& r) { return r.SLCLoop; }, 1},
      {"SLCLoop -3 reads 1", "[RDT]\nSLCLoop=-3\n", none, keep, [](auto& r) { return r.SLCLoop; }, 1},
      {"SLCLoop 127 stays", "[RDT]\nSLCLoop=127\n", none, keep, [](auto& r) { return r.SLCLoop; }, 127},
      {"TLCLoop 128 reads 1", "[RDT]\nTLCLoop=128\n", none, keep, [](auto& r) { return r.TLCLoop; }, 1},
      {"thermal temperature 10 reads 25", "[RDT]\nDisableThermalThrottleTemperature=10\n",
       [](SYSTEM_INI& s) { s.ShowRDTDisableThermalThrottle = 1; }, keep,
       [](auto& r) { return r.DisableThermalThrottleTemperature; }, 25},
      {"thermal temperature 100 reads 90", "[RDT]\nDisableThermalThrottleTemperature=100\n",
       [](SYSTEM_INI& s) { s.ShowRDTDisableThermalThrottle = 1; }, keep,
       [](auto& r) { return r.DisableThermalThrottleTemperature; }, 90},
      {"thermal temperature kept without its option", "[RDT]\nDisableThermalThrottleTemperature=60\n", none,
       [](auto& r) { r.DisableThermalThrottleTemperature = 44; },
       [](auto& r) { return r.DisableThermalThrottleTemperature; }, 44},
      {"test mode loop 1 reads 2", "[RDT]\nRdtTestModeLoop=1\n", [](SYSTEM_INI& s) { s.ShowRdtTestMode = 1; }, keep,
       [](auto& r) { return r.RdtTestModeLoop; }, 2},
      {"test mode loop 300 reads 255", "[RDT]\nRdtTestModeLoop=300\n",
       [](SYSTEM_INI& s) { s.ShowRdtTestMode = 1; }, keep, [](auto& r) { return r.RdtTestModeLoop; }, 255},
      {"FlashClock -1 reads 0", "[TESTPROCEDURE]\nFlashClock=-1\n", none, keep,
       [](auto& r) { return r.FlashClock; }, 0},
      {"SeqReadTH past the list reads 0", "[CID]\nSeqReadTH=5\n", [](SYSTEM_INI& s) { s.ShowSeqReadTH = 1; }, keep,
       [](auto& r) { return r.SeqReadTH; }, 0},
      {"SeqReadTH 1 stays", "[CID]\nSeqReadTH=1\n", [](SYSTEM_INI& s) { s.ShowSeqReadTH = 1; }, keep,
       [](auto& r) { return r.SeqReadTH; }, 1},
      {"SeqReadTH 2 (the count) reads 0", "[CID]\nSeqReadTH=2\n", [](SYSTEM_INI& s) { s.ShowSeqReadTH = 1; }, keep,
       [](auto& r) { return r.SeqReadTH; }, 0},
      {"SeqReadTH -1 is below the count: kept", "[CID]\nSeqReadTH=-1\n", [](SYSTEM_INI& s) { s.ShowSeqReadTH = 1; },
       keep, [](auto& r) { return r.SeqReadTH; }, -1},
      {"SeqReadTH kept without its option", "[CID]\nSeqReadTH=1\n", none, [](auto& r) { r.SeqReadTH = 9; },
       [](auto& r) { return r.SeqReadTH; }, 9},
      {"hexadecimal integer", "[CopyCompare]\nMB=0x10\n", none, keep, [](auto& r) { return r.MB; }, 16},
      {"hexadecimal with 0X", "[CopyCompare]\nMB=0X1f\n", none, keep, [](auto& r) { return r.MB; }, 31},
      {"0x alone reads the default", "[CopyCompare]\nMB=0x\n", none, keep, [](auto& r) { return r.MB; }, 50},
      {"$ is no hexadecimal prefix", "[CopyCompare]\nMB=$10\n", none, keep, [](auto& r) { return r.MB; }, 50},
      {"a sign before 0x is no number", "[CopyCompare]\nMB=-0x10\n", none, keep, [](auto& r) { return r.MB; }, 50},
      {"letters read as the default", "[CopyCompare]\nMB=abc\n", none, keep, [](auto& r) { return r.MB; }, 50},
      {"flag 5 reads 1", "[TESTPROCEDURE]\nDoPretest=5\n", none, keep, [](auto& r) { return r.DoPretest; }, 1},
      {"FormatFS keeps the low byte", "[TESTPROCEDURE]\nFormatFS=257\n", none, keep,
       [](auto& r) { return r.FormatFS; }, 1},
      {"FormatFS default exFAT", "", none, keep, [](auto& r) { return r.FormatFS; }, 2},
      {"auth offset 1F", "[FWAuth]\nFWAuthenticationOffset1=1F\n", [](SYSTEM_INI& s) { s.FWAuthentication = 1; },
       keep, [](auto& r) { return r.FWAuthenticationOffset[0]; }, 31},
      {"auth offset 1FF keeps the low byte", "[FWAuth]\nFWAuthenticationOffset2=1FF\n",
       [](SYSTEM_INI& s) { s.FWAuthentication = 1; }, keep, [](auto& r) { return r.FWAuthenticationOffset[1]; }, 255},
      {"auth offsets kept without the option", "[FWAuth]\nFWAuthenticationOffset1=1F\n", none,
       [](auto& r) { r.FWAuthenticationOffset[0] = 7; }, [](auto& r) { return r.FWAuthenticationOffset[0]; }, 7},
      {"EraseDisturbance 0 without Erase", "[RDT]\nErase=0\nEraseDisturbance=1\n",
       [](SYSTEM_INI& s) { s.ShowRDTEraseDisturbance = 1; }, keep, [](auto& r) { return r.EraseDisturbance; }, 0},
      {"EraseDisturbance read with Erase and Read", "[RDT]\nEraseDisturbance=1\n",
       [](SYSTEM_INI& s) { s.ShowRDTEraseDisturbance = 1; }, keep, [](auto& r) { return r.EraseDisturbance; }, 1},
      {"EraseDisturbance kept without its option", "[RDT]\nEraseDisturbance=1\n", none,
       [](auto& r) { r.EraseDisturbance = 0; }, [](auto& r) { return r.EraseDisturbance; }, 0},
      {"production mode: PretestOption 0", "[TESTPROCEDURE]\nPretestOption=3\n",
       [](SYSTEM_INI& s) { s.EnProductionMode = 1; }, keep, [](auto& r) { return r.PretestOption; }, 0},
      {"production mode: CheckRDTResult 0", "[TESTPROCEDURE]\nCheckRDTResult=1\n",
       [](SYSTEM_INI& s) { s.EnProductionMode = 1; }, keep, [](auto& r) { return r.CheckRDTResult; }, 0},
      {"PSIDCheck needs a 32-character PSID",
       "[PSID]\nPSIDCheck=1\nPSIDInfo=0123456789012345678901234567890\nMSIDInfo=0123456789012345\n", none, keep,
       [](auto& r) { return r.PSIDCheck; }, 0},
      {"PSIDCheck with 32 and 16 characters",
       "[PSID]\nPSIDCheck=1\nPSIDInfo=01234567890123456789012345678901\nMSIDInfo=0123456789012345\n", none, keep,
       [](auto& r) { return r.PSIDCheck; }, 1},
      {"4K chunk without its option: Brisco variant", "[TESTPROCEDURE]\nEnable4KChunk=0\n",
       [](SYSTEM_INI& s) { s.Quellon = s.Brisco = 1; }, keep, [](auto& r) { return r.Enable4KChunk; }, 1},
      {"4K chunk without its option: plain", "[TESTPROCEDURE]\nEnable4KChunk=1\n", none, keep,
       [](auto& r) { return r.Enable4KChunk; }, 0},
      {"ModifyISPCID without its option reads 1", "[CID]\nModifyISPCID=0\n", none, keep,
       [](auto& r) { return r.ModifyISPCID; }, 1},
      {"SlcNsPercentage without its option 50", "[TESTPROCEDURE]\nSlcNsPercentage=30\n", none, keep,
       [](auto& r) { return r.SlcNsPercentage; }, 50},
      {"SLCTProgTime default 1 with its option", "", [](SYSTEM_INI& s) { s.ShowSlcTProgSorting = 1; }, keep,
       [](auto& r) { return r.SLCTProgTime; }, 1},
      {"SLCTProgTime without its option 0", "[TESTPROCEDURE]\nSLCTProgTime=9\n", none, keep,
       [](auto& r) { return r.SLCTProgTime; }, 0},
      {"SpareRatioIndex without its option 0", "[TESTPROCEDURE]\nSpareRatioIndex=5\n", none, keep,
       [](auto& r) { return r.SpareRatioIndex; }, 0},
      {"SpareRatio read always", "[TESTPROCEDURE]\nSpareRatio=5\n", none, keep, [](auto& r) { return r.SpareRatio; },
       5},
      {"AsicShutdown without Quellon 70", "[CID]\nAsicShutdown=10\n", none, keep,
       [](auto& r) { return r.AsicShutdown; }, 70},
      {"WatchDog without Quellon 0", "[CID]\nWatchDog=1\n", none, keep, [](auto& r) { return r.WatchDog; }, 0},
      {"WatchDog default with Quellon 1", "", [](SYSTEM_INI& s) { s.Quellon = 1; }, keep,
       [](auto& r) { return r.WatchDog; }, 1},
      {"EnableWriteProtect without its option 0", "", none, keep, [](auto& r) { return r.EnableWriteProtect; }, 0},
      {"EnableWriteProtect default with its option 1", "", [](SYSTEM_INI& s) { s.ShowEnableWriteProtect = 1; },
       keep, [](auto& r) { return r.EnableWriteProtect; }, 1},
      {"PeCycle kept without its option", "[CID]\nPeCycle=1\n", none, [](auto& r) { r.PeCycle = 123; },
       [](auto& r) { return r.PeCycle; }, 123},
      {"EnPreCR 0 without its option", "[CID]\nEnPreCR=1\n", none, [](auto& r) { r.EnPreCR = 1; },
       [](auto& r) { return r.EnPreCR; }, 0},
      {"MT1 case A", "", [](SYSTEM_INI& s) { s.Quellon = 1; }, keep, [](auto& r) { return r.MT1 * 10000 + r.MT2 * 100 + r.MT3; },
       333855},
      {"MT1 case B", "", [](SYSTEM_INI& s) { s.ShowThermalThrottlingSet = 1; }, keep,
       [](auto& r) { return r.MT1 * 10000 + r.MT2 * 100 + r.MT3; }, 313131},
      {"MT1 case C", "", none, keep, [](auto& r) { return r.MT1 * 10000 + r.MT2 * 100 + r.MT3; }, 313540},
      {"MT deltas read in case B", "", [](SYSTEM_INI& s) { s.ShowThermalThrottlingSet = 1; }, keep,
       [](auto& r) { return r.MT1Delta * 10000 + r.MT2Delta * 100 + r.MT3Delta; }, 70706},
      {"MT deltas kept otherwise", "[CID]\nMT1Delta=1\n", none, [](auto& r) { r.MT1Delta = 9; },
       [](auto& r) { return r.MT1Delta; }, 9},
      {"second-generation clocks", "", [](SYSTEM_INI& s) { s.SecondGenFirmware = 1; }, keep,
       [](auto& r) { return r.PS2LDPCClock * 1000000 + r.PS2FlashClock * 10000 + r.PS5SysClock * 100 + r.PS5LDPCClock; },
       6061107},
      {"first-generation clocks", "", none, keep,
       [](auto& r) { return r.PS2LDPCClock * 1000000 + r.PS2FlashClock * 10000 + r.PS5SysClock * 100 + r.PS5LDPCClock; },
       5051205},
      {"VDT keys missing read 0, as the record holds without the dialog", "", none, keep,
       [](auto& r) {
         // Each field has decimal places of its own, so a result of 0 shows all five at 0 in one
         // comparison. The LL suffix keeps the largest product in 64 bits.
         return r.VDT27_23Enable * 100000000LL + r.VDT12Enable * 1000000 + r.VDT27Level * 10000 +
                r.VDT23Level * 100 + r.VDT12Level;
       },
       0},
      {"driving keys missing read 0", "", none, keep,
       [](auto& r) {
         // Adds the four settings of all four channels, so a single setting above 0 is enough to
         // fail the case.
         int64_t sum = 0;
         for (int c = 0; c < 4; ++c)
           sum += r.ControlIODrivingCH[c] * 1000 + r.DataDrivingCH[c] * 100 + r.ControllerODTCH[c] * 10 +
                  r.SchmittWindowCH[c];
         return sum;
       },
       0},
      {"VDT levels read back", "[CID]\nVDT27_23Enable=0\nVDT12Enable=0\nVDT27Level=3\nVDT23Level=2\nVDT12Level=1\n",
       none, keep,
       [](auto& r) {
         // Levels 3, 2 and 1 give 30000 + 200 + 1 = 30201; the two flags, read as 0, add nothing.
         return r.VDT27_23Enable * 100000000LL + r.VDT12Enable * 1000000 + r.VDT27Level * 10000 +
                r.VDT23Level * 100 + r.VDT12Level;
       },
       30201},
      {"CAPSORT defaults", "", none, keep, [](auto& r) { return r.CapLevel1 * 100 + r.CapLevel2; }, 6432},
      {"copy-compare defaults", "", none, keep,
       [](auto& r) { return r.ClearCopyCompare * 10000 + r.RangeType * 1000 + r.Percentage * 100 + r.MB; }, 11150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEM_INI sys{};
    std::memset(&sys, 0, sizeof sys);
    // Only now do switches differ from 0, so a case depends on nothing but its own row.
    c.options(sys);
    TestProcedureStruct r;
    ClearTestProcedure(r);
    // After the clearing, which would wipe the planted value, and before the read, which is to
    // keep or replace it.
    c.before(r);
    const std::string path = WriteConfig(c.file);
    ASSERT_TRUE(ReadConfigIni(path, r, sys, page));
    EXPECT_EQ(c.field(r), c.want);
  }
}

TEST_F(ConfigFileTest, TextValues) {
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  // Reads a file that holds just this one line and returns the field as text.
  auto orvo = [&](const char* line) {
    return std::string(Read(WriteConfig(std::string("[TESTPROCEDURE]\n") + line + "\n"), sys).OrvoComponentID);
  };
  // Quotes keep the leading blanks; the same value without them loses its blanks, as the next
  // check shows.
  EXPECT_EQ(orvo("OrvoComponentID=\"  1234\""), "  1234");
  EXPECT_EQ(orvo("OrvoComponentID=  1234"), "1234");
  // All quotes are taken out, the one inside the value too.
  EXPECT_EQ(orvo("OrvoComponentID=\"ab\"cd\""), "abcd");
  // The field has room for eight characters, so the last four digits are cut.
  EXPECT_EQ(orvo("OrvoComponentID=123456789012"), "12345678");
  // The default itself begins with two blanks that bring it to eight characters, which is why the
  // quotes matter when it is written.
  EXPECT_EQ(std::string(Read(WriteConfig(""), sys).OrvoComponentID), "  108739");

  // A value longer than its field is cut; nothing is written past the field.
  TestProcedureStruct r = Read(WriteConfig("[TESTPROCEDURE]\nMinProgSpeed=123456\nHexChar=ABCDEF\n"), sys);
  // Three characters and the closing zero fill this field: 123456 is cut to 123.
  EXPECT_STREQ(r.MinProgSpeed, "123");
  EXPECT_STREQ(r.HexChar, "ABC");
  // This text and the next still hold their defaults, so the cut values did not spill into them.
  EXPECT_STREQ(r.SERIALBEGIN, "AA000000000000000001");
  EXPECT_STREQ(r.PCIVendorID, kMakerPciVendorId);

  // The writer encloses the component id in quotes, so its leading blanks survive.
  SetCfgText(r.OrvoComponentID, "  77");
  const std::string path = Path("Orvo.ini");
  ASSERT_TRUE(WriteConfigIni(path, r, sys, page));
  // The record returned by Read is a temporary that lives until the comparison is done; its text
  // must not be kept for a later line.
  EXPECT_STREQ(Read(path, sys).OrvoComponentID, "  77");
}

TEST_F(ConfigFileTest, ParameterPageView) {
  // Records what the reader asks of the page, so the test can tell which calls came and what the
  // record held at that moment.
  struct Page : ParameterPageView {
    // Differs from the file's 256GB, so it shows whether the writer takes the page's text or the
    // record's.
    std::string DiskSizeText(const TestProcedureStruct&) const override { return "512GB"; }
    int SeqReadTHCount() const override { return 2; }
    void SelectSeqReadTH(int i) override { selected = i; }
    void ComputeCapacitySectors(TestProcedureStruct& r) override {
      capacityRuns++;
      // Copied during the call: if the reader worked out the capacity before it had read the
      // method and the manual size, these would show the old values.
      capacityMethodSeen = r.CapacityMethod;
      manualSizeSeen = r.ManualSize;
    }
    // Neither -2 nor -1 is a value this test expects, so a call that never came is noticed.
    int selected = -2, capacityRuns = 0, capacityMethodSeen = -1;
    std::string manualSizeSeen;
  } p;
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  sys.ShowSeqReadTH = 1;
  const std::string path = WriteConfig(
      "[TESTPROCEDURE]\nCapacityMethod=2\nManualSize=1000\nDiskSize=256GB\nFormatLabel=PRODUCT\n[CID]\nSeqReadTH=7\n");
  TestProcedureStruct r;
  ClearTestProcedure(r);
  ASSERT_TRUE(ReadConfigIni(path, r, sys, p));
  // Entry 7 is past a list of two, so the reader falls back to 0 and tells the page that value and
  // not the one in the file.
  EXPECT_EQ(p.selected, 0);
  EXPECT_EQ(p.capacityRuns, 1);
  EXPECT_EQ(p.capacityMethodSeen, 2);
  EXPECT_EQ(p.manualSizeSeen, "1000");
  // The label goes to the page and has no part in the record, so it is asked for there.
  EXPECT_EQ(p.FormatLabel(), "PRODUCT");
  // Reading takes the file's own text; only the save asks the page for it.
  EXPECT_EQ(r.DiskSize, "256GB");

  // DiskSize is saved from the list's text, FormatLabel from the edit.
  p.SetFormatLabel("NEWLABEL");
  ASSERT_TRUE(WriteConfigIni(path, r, sys, p));
  plat::IniFile ini(path);
  // The record still holds 256GB here, so the new text can only come from the page.
  EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "DiskSize", ""), "512GB");
  EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "FormatLabel", ""), "NEWLABEL");
}

TEST_F(ConfigFileTest, WriterRules) {
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  sys.Eui64ByNvme = 1;
  sys.EnProductionMode = 1;
  TestProcedureStruct r = Read(WriteConfig(""), sys);
  // Set after the read, because the read would put several of these back: under these switches it
  // gives SpareRatioIndex 0, PretestOption 0 and ModifyISPCID 1.
  r.SpareRatio = 20;
  r.SpareRatioIndex = 4;
  r.PretestOption = 2;
  r.ModifyISPCID = 0;
  SetCfgText(r.EUI64, "FFFFFFFFFFFFFFFF");
  // The file holds another EUI64 than the record, and a section the writer does not know, to show
  // what a save leaves alone.
  const std::string path = WriteConfig("[TESTPROCEDURE]\nEUI64=1234567890ABCDEF\n[Other]\nKeep=me\n", "W.ini");
  ASSERT_TRUE(WriteConfigIni(path, r, sys, page));
  plat::IniFile ini(path);
  EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "EUI64", ""), "1234567890ABCDEF");  // left as it was
  // The record holds 20 and 4, yet 0 is written for both, since ShowSpareRatio is off.
  EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "SpareRatio", ""), "0");
  EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "SpareRatioIndex", ""), "0");
  // The limits of production mode act on reading only; the writer stores the 2 that the record
  // holds.
  EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "PretestOption", ""), "2");  // written from the record
  EXPECT_EQ(ini.ReadString("CID", "ModifyISPCID", ""), "0");              // whatever the option says
  EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "me");
  // Without Quellon the key is not written at all, not even as 0.
  EXPECT_FALSE(ini.ValueExists("CID", "WatchDog"));
  // These three belong to the keys that only the full scope writes, so a call without a scope
  // behaves like the station's save.
  EXPECT_FALSE(ini.ValueExists("PSID", "PSIDCheck"));
  EXPECT_FALSE(ini.ValueExists("CID", "VDT12Level"));
  EXPECT_FALSE(ini.ValueExists("CAPSORT", "CapLevel1"));
}

// A new file holds its sections and keys in the writer's order (golden file).
TEST_F(ConfigFileTest, NewFileKeyOrder) {
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  // This switch and the next bring the key-programming keys and the [FWAuth] section into the
  // file, so their places in the order are checked too.
  sys.ShowEfuseSecurity = 1;
  sys.FWAuthentication = 1;
  TestProcedureStruct r = Read(WriteConfig(""), sys);
  // The file must not exist yet, since in an old one keys could keep the places they already have
  // and the writer's own order would not show.
  const std::string path = Path("New.ini");
  ASSERT_TRUE(WriteConfigIni(path, r, sys, page));
  plat::IniFile ini(path);
  // [PSID] and [CAPSORT] are missing because the station's save does not write them.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"TESTPROCEDURE", "RDT", "CID", "FWAuth", "CopyCompare"}));
  const auto tp = ini.ReadSection("TESTPROCEDURE");
  // Ends the test on a short list, where front() or stepping back three places from the end would
  // be undefined.
  ASSERT_GE(tp.size(), 4u);
  EXPECT_EQ(tp.front(), "FlashPartNum");
  EXPECT_EQ(std::vector<std::string>(tp.end() - 3, tp.end()),
            (std::vector<std::string>{"DownloadEfuseKey", "ProgramEfuseKey", "ProgramProductionKey"}));

  const auto golden = fktest::SourceDir() / "tests" / "config" / "files" / "golden" / "NewConfig.ini";
  std::string text = dir.Read("Config/New.ini");
  // With this variable set, the golden file is replaced by the present output just before the
  // comparison, which then passes by itself. It is meant for a wanted change of the format, and
  // the new file should be looked through before it is kept.
  if (std::getenv("FABKIT_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary) << text;
  }
  // Opened in binary like the output, so line ends are compared as well. A golden file that is not
  // there reads as empty and fails the test.
  std::ifstream in(golden, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str());
}

// Three files: one with the old key only, one with neither key, and one with both.
TEST_F(ConfigFileTest, SerialLengthMigration) {
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  {
    const std::string path = WriteConfig("[TESTPROCEDURE]\nSNLEN=4\nModelName=X\n");
    TestProcedureStruct r = Read(path, sys);
    // The old length 4 becomes index 10, that is 6 more, and SnLength is the index plus 4, so 14.
    EXPECT_EQ(r.SNINDEX, 10);
    EXPECT_EQ(r.SnLength, 14);
    plat::IniFile ini(path);
    // The new key is stored in the file during the read. The -9 stands for a missing key and
    // cannot be mistaken for a result.
    EXPECT_EQ(ini.ReadInteger("TESTPROCEDURE", "SNINDEX", -9), 10);
    EXPECT_FALSE(ini.ValueExists("TESTPROCEDURE", "SNLEN"));
    // The rest of the section has to survive the rewriting.
    EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "ModelName", ""), "X");
  }
  {
    const std::string path = WriteConfig("[TESTPROCEDURE]\nModelName=X\n");
    TestProcedureStruct r = Read(path, sys);
    // With neither key the old length counts as 0, which gives index 6. This is written as well,
    // so reading a file without SNINDEX changes it.
    EXPECT_EQ(r.SNINDEX, 6);
    EXPECT_EQ(r.SnLength, 10);
    EXPECT_EQ(plat::IniFile(path).ReadInteger("TESTPROCEDURE", "SNINDEX", -9), 6);
  }
  {
    const std::string path = WriteConfig("[TESTPROCEDURE]\nSNINDEX=12\nSNLEN=4\n");
    TestProcedureStruct r = Read(path, sys);
    // A SNINDEX in the file wins, and the SNLEN beside it is neither used nor removed.
    EXPECT_EQ(r.SNINDEX, 12);
    EXPECT_EQ(r.SnLength, 16);
    EXPECT_TRUE(plat::IniFile(path).ValueExists("TESTPROCEDURE", "SNLEN"));  // no migration, no write
  }
}

// A read-only file met by the migration: reported, and the rest of the file is read.
TEST_F(ConfigFileTest, MigrationOnReadOnlyFileGoesOn) {
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  // MB stands after the section being migrated, so it shows whether the read went on after the
  // failed write.
  const std::string body = "[TESTPROCEDURE]\nSNLEN=2\n[CopyCompare]\nMB=321\n";
  const std::string path = WriteConfig(body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  TestProcedureStruct r = Read(path, sys);
  // Given back before the checks, so the folder can be cleaned up even when an assertion ends the
  // test early.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  // The index is 2 + 6 = 8 in memory although it could not be stored.
  EXPECT_EQ(r.SNINDEX, 8);
  EXPECT_EQ(r.MB, 321);
  // The file is the same byte for byte, so a failed migration leaves nothing half done.
  EXPECT_EQ(dir.Read("Config/T.ini"), body);
  const auto msgs = RecentMessages();
  // Asserted first because back() on an empty list is undefined.
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().text, "Unable to write to " + path);
}

// A bad number reads as the key's default with a debug line; the keys after it are still
// read.
TEST_F(ConfigFileTest, BadNumbersDoNotStopTheRead) {
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  const std::string path = WriteConfig("[CopyCompare]\nPattern=seven\nMB=64\n");
  TestProcedureStruct r;
  ClearTestProcedure(r);
  ASSERT_TRUE(ReadConfigIni(path, r, sys, page));
  // The text "seven" gives the default 0 and is not treated as a failed read.
  EXPECT_EQ(r.Pattern, 0);
  EXPECT_EQ(r.MB, 64);
  // This 64 is the default of CapLevel1 and has nothing to do with the MB read just before.
  EXPECT_EQ(r.CapLevel1, 64);  // [CAPSORT] comes last
  int warnings = 0;
  for (const auto& line : plat::RecentDebugLines())
    if (line.find("Pattern") != std::string::npos) ++warnings;
  // Exactly one line, so the bad value is neither passed over in silence nor reported twice.
  EXPECT_EQ(warnings, 1);
}

// An authentication offset that is no hexadecimal number shows the conversion's error and
// ends the read there: the offsets before it are read, the keys after it keep their values.
TEST_F(ConfigFileTest, BadAuthenticationOffsetEndsTheRead) {
  struct Case {
    const char* name;
    const char* second;  // FWAuthenticationOffset2's text
    const char* error;
  };
  const Case cases[] = {
      {"letters", "zz", "'0xzz' is not a valid integer value"},
      {"empty", "", "'0x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEM_INI sys{};
    std::memset(&sys, 0, sizeof sys);
    // Without this switch the offsets are not read at all, and no error could arise.
    sys.FWAuthentication = 1;
    // One good offset stands before the bad one, another good one and a key of a later section
    // behind it, so the place where the read ends can be seen.
    const std::string path = WriteConfig(std::string("[FWAuth]\nFWAuthenticationOffset1=A\nFWAuthenticationOffset2=") +
                                         c.second + "\nFWAuthenticationOffset3=B\n[CopyCompare]\nMB=64\n");
    TestProcedureStruct r;
    ClearTestProcedure(r);
    // The planted values differ from what the file would give (11 for the third offset, 64 for
    // MB), so a read that went on would show.
    r.FWAuthenticationOffset[1] = 9;
    r.FWAuthenticationOffset[2] = 9;
    r.MB = 7;
    // Still true: ending at a bad offset does not count as a failed read, so a caller learns of it
    // only through the message.
    ASSERT_TRUE(ReadConfigIni(path, r, sys, page));
    // The A of the first offset, read as hexadecimal, is 10.
    EXPECT_EQ(r.FWAuthenticationOffset[0], 10);
    EXPECT_EQ(r.FWAuthenticationOffset[1], 9);
    EXPECT_EQ(r.FWAuthenticationOffset[2], 9);
    EXPECT_EQ(r.MB, 7);
    const auto msgs = RecentMessages();
    ASSERT_FALSE(msgs.empty());
    // The text carries the 0x put before the value, so an empty value shows as '0x'. Messages are
    // not cleared between the two cases, but their texts differ, so the first cannot pass for the
    // second.
    EXPECT_EQ(msgs.back().text, c.error);
  }
}

// A save that cannot be written reports failure and leaves the old file whole.
TEST_F(ConfigFileTest, FailedSaveKeepsOldFile) {
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  // SNINDEX is there so that the read has nothing to migrate. Otherwise it would try to write the
  // file itself, and the message could not be put down to the save.
  const std::string old = "[TESTPROCEDURE]\nSNINDEX=6\nModelName=Old\n";
  const std::string path = WriteConfig(old, "S.ini");
  // A folder under the temporary file's name makes its creation fail, so the save breaks off
  // before the old file is replaced.
  std::filesystem::create_directories(plat::TempPathFor(path));  // the temporary file cannot be made
  TestProcedureStruct r = Read(path, sys);
  SetCfgText(r.ModelName, "New");
  EXPECT_FALSE(SaveConfigIni(path, r, sys, page));
  // Compared as a whole, so a file cut short by the failed save would be noticed too.
  EXPECT_EQ(dir.Read("Config/S.ini"), old);
  const auto msgs = RecentMessages();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().text, "Unable to write to " + path);
}

TEST_F(ConfigFileTest, SaveMakesReadOnlyFileWritable) {
  SYSTEM_INI sys{};
  std::memset(&sys, 0, sizeof sys);
  // As in the test before, SNINDEX keeps the read from writing, which a read-only file would
  // refuse.
  const std::string path = WriteConfig("[TESTPROCEDURE]\nSNINDEX=6\nModelName=Old\n", "RO.ini");
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  TestProcedureStruct r = Read(path, sys);
  SetCfgText(r.ModelName, "New");
  // SaveConfigIni lifts the write protection itself, whereas the migration during a read only
  // reports such a file and leaves it alone.
  EXPECT_TRUE(SaveConfigIni(path, r, sys, page));
  EXPECT_EQ(plat::IniFile(path).ReadString("TESTPROCEDURE", "ModelName", ""), "New");
  // The permission stays after the save, so the next one meets an ordinary file.
  EXPECT_NE(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
}

}  // namespace
