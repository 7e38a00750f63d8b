/*
 * Maps the test configuration between an ini file and the packed TestProcedureStruct through one
 * table with a row per key. ReadConfigIni walks the rows in table order and ReadKey stores each
 * value at the row's byte offset, while WriteConfigIni walks the same rows and turns the record
 * back into text with ValueText. Gates on the SYSTEM_INI switches decide per row whether the file
 * is consulted and whether the key is written. Row order matters, because some rows trigger a step
 * that uses fields read by earlier rows. A few values live on the parameter page rather than in
 * the record, so both directions also take a ParameterPageView.
 */
#include "config/ConfigFile.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#include "config/SystemIni.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"

namespace {

// The PSID step in ReadConfigIni compares k.section with kPSID as a pointer, not as text. Rows
// must therefore be built with these constants and not with a repeated string literal.
constexpr const char* kTP = "TESTPROCEDURE";
constexpr const char* kPSID = "PSID";
constexpr const char* kRDT = "RDT";
constexpr const char* kCID = "CID";
constexpr const char* kFWAuth = "FWAuth";
constexpr const char* kCopyCompare = "CopyCompare";
constexpr const char* kCapSort = "CAPSORT";

using Gate = bool (*)(const SYSTEM_INI&);
using ValueFn = int32_t (*)(const SYSTEM_INI&);

// The kind fixes how many bytes a row touches in the record: Int and Flag move four bytes, Int8
// and AuthOffset one, Text the whole field size, and String goes through the CfgText object
// itself. A kind that does not fit the field would overwrite its neighbours.
enum class Kind : uint8_t {
  Int,         // decimal, "0x" hexadecimal
  Flag,        // integer, non-zero is 1; written "1"/"0"
  Int8,        // integer, low byte stored
  Text,        // fixed text field of the record
  String,      // CfgText field of the record
  AuthOffset,  // hexadecimal digits without prefix, low byte stored
};
enum class Otherwise : uint8_t { Value, Kept };  // what a gated-off read leaves
// The rule is consulted for the normal write scope. Gated leaves the key in the file as it is when
// the gate is closed, whereas ZeroUnlessGated overwrites it with "0". ConfigWriteScope::EveryKey
// bypasses all four rules.
enum class WriteRule : uint8_t { Always, Gated, ZeroUnlessGated, Never };
enum class Fix : uint8_t { None, NegativeToZero, LoopOutsideToOne, Clamp25To90, Clamp2To255 };
// Marks rows whose handling goes beyond copying one field: special parsing or formatting, a value
// held by the page, or a follow-up step once the row has been read.
enum class Role : uint8_t { None, Snindex, Snlen, DiskSize, OrvoComponentId, FormatLabel, EraseDisturbance, SeqReadTH };

// One row of the table. Two fallbacks must be kept apart: def, defText and defFn apply when the
// row is read but the key is missing, while elseValue and elseFn apply when the read gate is
// closed. A row can have both with different values, as WatchDog does: 1 for a missing key, 0 when
// the gate is closed.
struct KeyDef {
  const char* section = kTP;
  std::string key;
  Kind kind = Kind::Int;
  size_t offset = 0;
  // Bounds the text fields. The integer kinds do not consult it and rely on the kind alone for
  // their width.
  size_t size = 0;
  int32_t def = 0;
  const char* defText = "";
  // Takes precedence over def when set, for defaults that depend on the program-wide settings.
  ValueFn defFn = nullptr;
  Gate readGate = nullptr;  // nullptr: always read
  Otherwise otherwise = Otherwise::Value;
  int32_t elseValue = 0;
  ValueFn elseFn = nullptr;
  WriteRule write = WriteRule::Always;
  Gate writeGate = nullptr;  // for Gated and ZeroUnlessGated; nullptr: the read gate
  Fix fix = Fix::None;
  Role role = Role::None;

  // Builders, so the table below reads as the file's documentation does.
  KeyDef& Def(int32_t v) { def = v; return *this; }
  KeyDef& DefFn(ValueFn f) { defFn = f; return *this; }
  // Sets the same gate for reading and writing. The builders run left to right, so a later
  // WriteOnly or WriteZeroUnless in the chain replaces the write side and leaves the read gate
  // alone.
  KeyDef& Only(Gate g, int32_t orValue = 0) { readGate = g; otherwise = Otherwise::Value; elseValue = orValue; return WriteOnly(g); }
  KeyDef& OnlyOr(Gate g, ValueFn orValue) { readGate = g; otherwise = Otherwise::Value; elseFn = orValue; return WriteOnly(g); }
  KeyDef& OnlyKept(Gate g) { readGate = g; otherwise = Otherwise::Kept; return WriteOnly(g); }
  // Gates the read and leaves the write rule untouched. With the default rule the key is still
  // saved when the gate is closed, with whatever the record holds then.
  KeyDef& ReadOnlyIf(Gate g, int32_t orValue = 0) { readGate = g; otherwise = Otherwise::Value; elseValue = orValue; return *this; }
  KeyDef& ReadKeptIf(Gate g) { readGate = g; otherwise = Otherwise::Kept; return *this; }
  KeyDef& WriteOnly(Gate g) { write = WriteRule::Gated; writeGate = g; return *this; }
  KeyDef& WriteAlways() { write = WriteRule::Always; writeGate = nullptr; return *this; }
  KeyDef& WriteZeroUnless(Gate g) { write = WriteRule::ZeroUnlessGated; writeGate = g; return *this; }
  // Keeps the row out of a normal save, so that a value owned by a dialog or edited by hand is not
  // replaced from the record. The EveryKey scope writes the row all the same.
  KeyDef& Never() { write = WriteRule::Never; return *this; }
  KeyDef& With(Fix f) { fix = f; return *this; }
  KeyDef& As(Role r) { role = r; return *this; }
};

// Expands to two arguments, offset and size, which fill the off and size parameters of the row
// functions below.
#define FIELD(f) offsetof(TestProcedureStruct, f), sizeof(TestProcedureStruct::f)

KeyDef Int(const char* sec, std::string key, size_t off, size_t size, int32_t def) {
  KeyDef k;
  k.section = sec;
  k.key = std::move(key);
  k.kind = Kind::Int;
  k.offset = off;
  k.size = size;
  k.def = def;
  return k;
}
KeyDef Flag(const char* sec, std::string key, size_t off, size_t size, int32_t def) {
  KeyDef k = Int(sec, std::move(key), off, size, def);
  k.kind = Kind::Flag;
  return k;
}
KeyDef Text(const char* sec, std::string key, size_t off, size_t size, const char* def) {
  KeyDef k = Int(sec, std::move(key), off, size, 0);
  k.kind = Kind::Text;
  k.defText = def;
  return k;
}
// The field is a live CfgText object, so it has to be assigned through its own type. Raw bytes
// copied over it, as for Text, would bypass that type.
KeyDef Str(const char* sec, std::string key, size_t off, size_t size, const char* def) {
  KeyDef k = Text(sec, std::move(key), off, size, def);
  k.kind = Kind::String;
  return k;
}

// Keys named after their field.
#define I(sec, f, def) Int(sec, #f, FIELD(f), def)
#define F(sec, f, def) Flag(sec, #f, FIELD(f), def)
#define T(sec, f, def) Text(sec, #f, FIELD(f), def)

// Conditions on the program-wide settings.
bool SecondGenOnly(const SYSTEM_INI& s) { return s.SecondGenFirmware && !s.ChannelFW2; }
// Selects its own defaults for MT1 to MT3 and gates DownloadWDMPISP. ThermalCaseB requires it to
// be false, so the two conditions never hold together.
bool QuellonPlain(const SYSTEM_INI& s) { return s.Quellon && !s.Brisco && !s.VariantFolderFound; }
bool ThermalCaseB(const SYSTEM_INI& s) { return !QuellonPlain(s) && s.ShowThermalThrottlingSet; }

// Picks a for QuellonPlain, otherwise b when ShowThermalThrottlingSet is on, otherwise c. For MT2,
// called with 38, 31 and 35, a plain Quellon station gets 38 even if the thermal switch is on as
// well.
int32_t McDefault(const SYSTEM_INI& s, int32_t a, int32_t b, int32_t c) {
  return QuellonPlain(s) ? a : (s.ShowThermalThrottlingSet ? b : c);
}

const std::vector<KeyDef>& KeyTable() {
  // Built once on the first call and constant afterwards, so references and pointers to its rows
  // stay valid for the rest of the program.
  static const std::vector<KeyDef> table = [] {
    std::vector<KeyDef> t;
    // The builders return a reference to a temporary row. Taking the row by value copies it before
    // that temporary ends with the statement.
    auto add = [&t](KeyDef k) { t.push_back(std::move(k)); };

    // [PSID]: written by the PSID panel, read here.
    add(F(kPSID, PSIDCheck, 0).Never());
    add(Str(kPSID, "PSIDInfo", FIELD(PSIDInfo), "").Never());
    add(Str(kPSID, "MSIDInfo", FIELD(MSIDInfo), "").Never());
    add(F(kPSID, PSIDFromFile, 0).Never());

    // [TESTPROCEDURE]: run steps and flash settings.
    add(T(kTP, FlashPartNum, ""));
    add(T(kTP, FailTimeOut, "0"));
    add(F(kTP, DoPretest, 0));
    // In production mode the file's value is ignored and the record gets 0. CheckRDTResult below
    // follows the same rule.
    add(I(kTP, PretestOption, 0).ReadOnlyIf([](const SYSTEM_INI& s) { return !s.EnProductionMode; }));
    add(F(kTP, DisableTranAdj, 0));
    add(I(kTP, FormFactor, 0));
    add(I(kTP, FlashClock, 0).With(Fix::NegativeToZero));
    add(F(kTP, EnableChCeMap, 0));
    for (int i = 0; i < 4; ++i)
      add(Int(kTP, "CHSelect" + std::to_string(i), offsetof(TestProcedureStruct, CHSelect) + 4 * i, 4, 1));
    for (int i = 0; i < 4; ++i)
      add(Int(kTP, "CESelect" + std::to_string(i), offsetof(TestProcedureStruct, CESelect) + 4 * i, 4, 0));
    add(I(kTP, StaticSlcCnt, 0));
    // Read on every station but written only where the setting is shown. Elsewhere a save leaves
    // the line in the file untouched.
    add(I(kTP, ScanBadCount, 1).WriteOnly([](const SYSTEM_INI& s) { return s.ShowScanBadCount != 0; }));
    add(F(kTP, ManualDriving, 0));
    add(F(kTP, AllCH, 0));
    add(I(kTP, FlashDriving, 0));
    add(I(kTP, FlashODT, 0));
    // A missing key is 0 (0x33, 0x33, 0x0, 0x0 with Manual Driving on).
    struct PerChannel {
      const char* stem;
      size_t base;
    };
    const PerChannel perChannel[] = {
        {"ControlIODrivingCH", offsetof(TestProcedureStruct, ControlIODrivingCH)},
        {"DataDrivingCH", offsetof(TestProcedureStruct, DataDrivingCH)},
        {"ControllerODTCH", offsetof(TestProcedureStruct, ControllerODTCH)},
        {"SchmittWindowCH", offsetof(TestProcedureStruct, SchmittWindowCH)},
    };
    for (const PerChannel& c : perChannel)
      for (int i = 0; i < 4; ++i) add(Int(kTP, c.stem + std::to_string(i), c.base + 4 * i, 4, 0));
    add(F(kTP, TestWritePerformance, 0).WriteOnly([](const SYSTEM_INI& s) { return s.EnCheckProgTime != 0; }));
    add(T(kTP, MinProgSpeed, "50"));
    add(F(kTP, EnableEndToEnd, 0));
    add(F(kTP, KeepRDTResult, 0));
    add(F(kTP, AutoSaveRDTResult, 0));
    // The trailing WriteOnly replaces the write gate set by OnlyOr, so reading and writing differ
    // here. With Show4KChunk off the value is derived: 1 for Quellon with Brisco and no variant
    // folder, else 0. The key is written only if Show4KChunk is on and neither SecondGenFirmware
    // nor Brisco is set.
    add(F(kTP, Enable4KChunk, 0)
            .OnlyOr([](const SYSTEM_INI& s) { return s.Show4KChunk != 0; },
                    [](const SYSTEM_INI& s) -> int32_t { return s.Quellon && s.Brisco && !s.VariantFolderFound ? 1 : 0; })
            .WriteOnly([](const SYSTEM_INI& s) { return s.Show4KChunk && !s.SecondGenFirmware && !s.Brisco; }));
    add(F(kTP, EnableWholeCardSLC, 0).Only([](const SYSTEM_INI& s) { return s.ShowWholeCardSLC != 0; }));
    add(F(kTP, DisableODT, 0).Only([](const SYSTEM_INI& s) { return s.ShowDisableODT || s.ShowRWODTAlwaysOn; }));
    add(F(kTP, ProgramISP, 0));
    add(F(kTP, DownloadSPI, 0));
    add(F(kTP, ProgramRDT, 0));
    add(F(kTP, CheckRDTResult, 0).ReadOnlyIf([](const SYSTEM_INI& s) { return !s.EnProductionMode; }));
    add(F(kTP, DoQC, 0));
    add(F(kTP, DoCopyCompare, 0));
    add(F(kTP, CheckPCIeLane, 0).Only([](const SYSTEM_INI& s) { return s.ShowCheckPCIeLane != 0; }));
    add(F(kTP, CheckTProg, 0).Only([](const SYSTEM_INI& s) { return s.ShowCheckTProg != 0; }));
    add(F(kTP, SlcTProgSorting, 0).Only([](const SYSTEM_INI& s) { return s.ShowSlcTProgSorting != 0; }));
    add(I(kTP, SLCTProgTime, 1).Only([](const SYSTEM_INI& s) { return s.ShowSlcTProgSorting != 0; }));
    add(F(kTP, TlcTProgSorting, 0).Only([](const SYSTEM_INI& s) { return s.ShowTlcTProgSorting != 0; }));
    add(I(kTP, TLCTProgTime, 1).Only([](const SYSTEM_INI& s) { return s.ShowTlcTProgSorting != 0; }));
    add(F(kTP, SlcNsPercentageCheck, 0).Only([](const SYSTEM_INI& s) { return s.ShowSlcNsPercentage != 0; }));
    // Here the closed gate gives 50, the same as a missing key. The flag in the row above falls to
    // 0 instead.
    add(I(kTP, SlcNsPercentage, 50).Only([](const SYSTEM_INI& s) { return s.ShowSlcNsPercentage != 0; }, 50));
    add(F(kTP, DownloadWDMPISP, 0).Only(QuellonPlain));

    // [TESTPROCEDURE]: identity, serial numbers, capacity and format.
    add(T(kTP, ModelName, ""));
    add(T(kTP, SERIALBEGIN, "AA000000000000000001"));
    add(T(kTP, SERIALEND, "AA999999999999999999"));
    add(T(kTP, SERIALMASK, "AA##################"));
    add(I(kTP, SNRULE, 0));
    // The default of -1 is a sentinel: a missing key gives a negative index, which makes
    // ReadConfigIni derive the value from SNLEN.
    add(I(kTP, SNINDEX, -1).As(Role::Snindex));
    // Offset and size are placeholders, because this row has no field. It must not reach the
    // generic read, where SetInt at offset 0 would overwrite the first four bytes of the record.
    // It is in the table so that the migration can find its section, key and default.
    add(Int(kTP, "SNLEN", 0, 0, 0).As(Role::Snlen).Never());
    add(F(kTP, EnableAutoDateMask, 0));
    add(T(kTP, MaskStartPos, "1"));
    add(T(kTP, MaskEndPos, "20"));
    add(T(kTP, HexChar, ""));
    add(T(kTP, FWRevision, ""));
    add(I(kTP, CapacityMethod, 0));
    // Read into the record as plain text, but saved from the page's DiskSizeText and not from the
    // field.
    add(Str(kTP, "DiskSize", FIELD(DiskSize), "").As(Role::DiskSize));
    // Once this row is read, ReadConfigIni has the page compute the capacity. The capacity rows
    // above, such as CapacityMethod and DiskSize, must stay ahead of it, or the computation would
    // see their old values.
    add(T(kTP, ManualSize, ""));
    add(F(kTP, EnableInternalIntlv, 0));
    add(I(kTP, InternalIntlvIndex, 0));
    add(F(kTP, EnableExternalIntlv, 0));
    add(I(kTP, ExternalIntlvIndex, 0));
    // With ShowSpareRatio off this row gives 0 both ways: the record reads 0 and a save stores
    // "0". The 32 applies only where the setting is shown and the key is missing.
    add(I(kTP, SpareRatioIndex, 32)
            .ReadOnlyIf([](const SYSTEM_INI& s) { return s.ShowSpareRatio != 0; })
            .WriteZeroUnless([](const SYSTEM_INI& s) { return s.ShowSpareRatio != 0; }));
    // Unlike the index above, the value is read whatever the setting. With ShowSpareRatio off a
    // save still stores "0", which the next read then returns.
    add(I(kTP, SpareRatio, 32).WriteZeroUnless([](const SYSTEM_INI& s) { return s.ShowSpareRatio != 0; }));
    add(I(kTP, PCIeSpeedIndex, 2));
    add(I(kTP, PCIeLaneIndex, 2));
    add(T(kTP, IEEE, "000000"));
    add(T(kTP, ExtID, "0000000000"));
    add(T(kTP, VsExtID, "0000000000000000"));
    add(T(kTP, OrvoComponentID, "  108739").As(Role::OrvoComponentId));
    add(T(kTP, EUI64, "0000000000000001").WriteOnly([](const SYSTEM_INI& s) { return !s.Eui64ByNvme; }));
    add(T(kTP, GUID, "00000000000000000000000000000000"));
    add(F(kTP, FormatSet, 0));
    {
      // The field is a single byte. The row is built as an integer for its default and then
      // switched to Int8, because a four-byte store would run into the fields behind it.
      KeyDef k = I(kTP, FormatFS, 2);
      k.kind = Kind::Int8;
      add(k);
    }
    // Has no field in the record; the text passes between the file and the page. Its role must be
    // handled before the Text kind, since SetTextField computes size - 1 and would wrap around
    // with a size of 0.
    add(Text(kTP, "FormatLabel", 0, 0, "").As(Role::FormatLabel));

    // [RDT]; the RDT settings dialog writes every key itself, this writer a part of them.
    add(I(kRDT, RefMode, 0));
    // Accepts 0 to 127 and turns anything else into 1, so 127 stays while 128 and -1 both become
    // 1.
    add(I(kRDT, SLCLoop, 1).With(Fix::LoopOutsideToOne));
    add(I(kRDT, TLCLoop, 1).With(Fix::LoopOutsideToOne));
    add(I(kRDT, SLCECCBitTH, 30));
    add(I(kRDT, TLCECCBitTH, 100));
    add(I(kRDT, ReadWriteSeq, 0));
    add(F(kRDT, Erase, 1));
    add(F(kRDT, Program, 1));
    add(F(kRDT, Read, 1));
    // Must follow the Erase and Read rows, because its value is forced to 0 unless both of those
    // were read as 1.
    add(F(kRDT, EraseDisturbance, 1)
            .ReadKeptIf([](const SYSTEM_INI& s) { return s.ShowRDTEraseDisturbance != 0; })
            .As(Role::EraseDisturbance)
            .Never());
    add(I(kRDT, TemperatureTH, 0));
    add(I(kRDT, TotalFailTH, 0));
    add(I(kRDT, EraseFailTH, 0));
    add(I(kRDT, ProgramFailTH, 0));
    add(I(kRDT, ReadFailTH, 0));
    add(F(kRDT, EnableWDBIST, 0).OnlyKept([](const SYSTEM_INI& s) { return s.ShowWDBIST != 0; }));
    add(T(kRDT, TestBlockCnt, "0").OnlyKept([](const SYSTEM_INI& s) { return s.ShowRDTDebugSetting != 0; }));
    // A Gate is a plain function pointer, so these lambdas must not capture anything; they see the
    // settings through their parameter.
    const Gate tprog = [](const SYSTEM_INI& s) { return s.ShowTProg != 0; };
    const Gate tbers = [](const SYSTEM_INI& s) { return s.ShowTBers != 0; };
    add(F(kRDT, SLCTProgEnable, 0).OnlyKept(tprog));
    add(F(kRDT, TLCTProgEnable, 0).OnlyKept(tprog));
    add(I(kRDT, SLCBlockNum, 1).OnlyKept(tprog));
    add(I(kRDT, TLCBlockNum, 1).OnlyKept(tprog));
    add(I(kRDT, SLCTProgTH, 0).OnlyKept(tprog));
    add(I(kRDT, TLCTProgTH, 0).OnlyKept(tprog));
    add(F(kRDT, SLCTBersEnable, 0).OnlyKept(tbers));
    add(F(kRDT, TLCTBersEnable, 0).OnlyKept(tbers));
    add(I(kRDT, SLCTProgBersTH, 0).OnlyKept(tbers));
    add(I(kRDT, TLCTProgBersTH, 0).OnlyKept(tbers));
    const Gate disTT = [](const SYSTEM_INI& s) { return s.ShowRDTDisableThermalThrottle != 0; };
    add(F(kRDT, DisableThermalThrottle, 0).OnlyKept(disTT));
    // Kept between 25 and 90, so 95 in the file is stored as 90. With the gate closed neither the
    // file nor the limits are applied and the record keeps its value.
    add(I(kRDT, DisableThermalThrottleTemperature, 25).OnlyKept(disTT).With(Fix::Clamp25To90));
    const Gate testMode = [](const SYSTEM_INI& s) { return s.ShowRdtTestMode != 0; };
    add(F(kRDT, RdtTestMode, 0).OnlyKept(testMode));
    add(I(kRDT, RdtTestModeLoop, 2).OnlyKept(testMode).With(Fix::Clamp2To255));
    add(F(kRDT, RdtTestModeB4, 0).OnlyKept([](const SYSTEM_INI& s) { return s.ShowRdtTestModeB4 != 0; }));
    add(F(kRDT, RdtRetryEnable, 0).OnlyKept([](const SYSTEM_INI& s) { return s.ShowRdtRetryEnable != 0; }));
    const Gate delay = [](const SYSTEM_INI& s) { return s.ShowRdtNandDelayMin != 0; };
    add(I(kRDT, RdtSlcDelayMin, 0).OnlyKept(delay));
    add(I(kRDT, RdtTlcDelayMin, 0).OnlyKept(delay));
    add(I(kRDT, RdtProgTimeOutRatio, 50).OnlyKept([](const SYSTEM_INI& s) { return s.ShowProgTimeOutRatio != 0; }));
    add(I(kRDT, RdtBserTimeOutRatio, 50).OnlyKept([](const SYSTEM_INI& s) { return s.ShowBserTimeOutRatio != 0; }));
    // Fail-count thresholds: erase, program, read of one (CE, CH) pair, then the next pair.
    for (int ce = 0; ce < 4; ++ce) {
      for (int ch = 0; ch < 4; ++ch) {
        // Byte offset of one counter in a four by four array of 32-bit values with CE as the row.
        // CE 2 and CH 3 give 4 * (4 * 2 + 3) = 44.
        const size_t cell = 4 * (4 * ce + ch);
        // Can be reused for the three names because each row takes its own std::string copy of the
        // key.
        char name[64];
        std::snprintf(name, sizeof name, "RDTEraseFailCntThCE%dCH%d", ce, ch);
        add(Int(kRDT, name, offsetof(TestProcedureStruct, RDTEraseFailCntTh) + cell, 4, 0).Never());
        std::snprintf(name, sizeof name, "RDTProgramFailCntThCE%dCH%d", ce, ch);
        add(Int(kRDT, name, offsetof(TestProcedureStruct, RDTProgramFailCntTh) + cell, 4, 0).Never());
        std::snprintf(name, sizeof name, "RDTReadFailCntThCE%dCH%d", ce, ch);
        add(Int(kRDT, name, offsetof(TestProcedureStruct, RDTReadFailCntTh) + cell, 4, 0).Never());
      }
    }

    // [CID].
    add(F(kCID, EnThermalThrottle, 1));
    add(F(kCID, EnOutputUART, 1));
    add(I(kCID, ASPMSupport, 2));
    add(F(kCID, ASPM_L1_1, 1));
    add(F(kCID, ASPM_L1_2, 1));
    add(F(kCID, FFUKeepCID, 1));
    add(T(kCID, PCIVendorID, kMakerPciVendorId));
    add(T(kCID, PCIDeviceID, kControllerPciDeviceId));
    add(T(kCID, PCISubsystemVendorID, kControllerPciDeviceId));
    add(T(kCID, PCISubSystemID, kControllerPciDeviceId));
    add(F(kCID, EnPreCR, 0).Only([](const SYSTEM_INI& s) { return s.ShowPreCR != 0; }));
    add(I(kCID, PS0SysClock, 0));
    add(I(kCID, PS0LDPCClock, 1));
    add(I(kCID, PS0FlashClock, 1));
    add(I(kCID, PS1SysClock, 9));
    add(I(kCID, PS1LDPCClock, 3));
    add(I(kCID, PS1FlashClock, 3));
    add(I(kCID, PS2SysClock, 10));
    // Where defFn is set the plain default is not used, so the 5 here merely repeats the ordinary
    // case. A station for which SecondGenOnly holds gets 6 when the key is missing.
    add(I(kCID, PS2LDPCClock, 5).DefFn([](const SYSTEM_INI& s) -> int32_t { return SecondGenOnly(s) ? 6 : 5; }));
    add(I(kCID, PS2FlashClock, 5).DefFn([](const SYSTEM_INI& s) -> int32_t { return SecondGenOnly(s) ? 6 : 5; }));
    add(I(kCID, PS5SysClock, 12).DefFn([](const SYSTEM_INI& s) -> int32_t { return SecondGenOnly(s) ? 11 : 12; }));
    add(I(kCID, PS5LDPCClock, 5).DefFn([](const SYSTEM_INI& s) -> int32_t { return SecondGenOnly(s) ? 7 : 5; }));
    add(I(kCID, PS5FlashClock, 5).DefFn([](const SYSTEM_INI& s) -> int32_t { return SecondGenOnly(s) ? 7 : 5; }));
    add(I(kCID, MT1, 31).DefFn([](const SYSTEM_INI& s) { return McDefault(s, 33, 31, 31); }));
    add(I(kCID, MT2, 35).DefFn([](const SYSTEM_INI& s) { return McDefault(s, 38, 31, 35); }));
    add(I(kCID, MT3, 40).DefFn([](const SYSTEM_INI& s) { return McDefault(s, 55, 31, 40); }));
    const Gate showTT = [](const SYSTEM_INI& s) { return s.ShowThermalThrottlingSet != 0; };
    // The read gate is narrower than the write gate: ThermalCaseB also excludes QuellonPlain. On
    // such a station the record keeps its value on a read, and a save with the thermal setting
    // shown writes that kept value.
    add(I(kCID, MT1Delta, 7).ReadKeptIf(ThermalCaseB).WriteOnly(showTT));
    add(I(kCID, MT2Delta, 7).ReadKeptIf(ThermalCaseB).WriteOnly(showTT));
    add(I(kCID, MT3Delta, 6).ReadKeptIf(ThermalCaseB).WriteOnly(showTT));
    add(I(kCID, NPSS, 0).Only([](const SYSTEM_INI& s) { return s.EnModifyNPSS != 0; }));
    add(T(kCID, NVMeVendorID, kMakerPciVendorId));
    add(T(kCID, NVMeSSVID, kControllerPciDeviceId));
    const Gate smartT = [](const SYSTEM_INI& s) { return s.ShowSmartTemperature && !s.Quellon; };
    add(I(kCID, SmartTemperatureOption, 0).OnlyKept(smartT));
    add(T(kCID, SmartTemperatureValue, "54").OnlyKept(smartT));
    // The key names count from 1 while the array counts from 0: SmartTemperatureOffsetA1 is
    // element 0, at byte offset 0, and A6 is element 5, at byte offset 20.
    for (int i = 0; i < 6; ++i)
      add(Int(kCID, "SmartTemperatureOffsetA" + std::to_string(i + 1),
              offsetof(TestProcedureStruct, SmartTemperatureOffset) + 4 * i, 4, 0)
              .OnlyKept([](const SYSTEM_INI& s) { return s.ShowSmartTemperatureOffset != 0; }));
    // The fallbacks run opposite ways: where the setting is shown a missing key means 0, where it
    // is hidden the record gets 1. The key is saved in both cases.
    add(F(kCID, ModifyISPCID, 0).ReadOnlyIf([](const SYSTEM_INI& s) { return s.ShowModifyISPCID != 0; }, 1));
    add(F(kCID, MultiNameSpace, 0).Only([](const SYSTEM_INI& s) { return s.ShowMultiNameSpace != 0; }));
    add(F(kCID, DisableHMB, 0).Only([](const SYSTEM_INI& s) { return s.ShowDisableHMB != 0; }));
    add(F(kCID, ModifyVDT, 0).Only([](const SYSTEM_INI& s) { return s.ShowModifyVDT != 0; }));
    add(F(kCID, ClockPowerManagement, 1));
    add(F(kCID, CacheProgram, 1).Only([](const SYSTEM_INI& s) { return s.ShowCacheProgram != 0; }, 1));
    const Gate quellon = [](const SYSTEM_INI& s) { return s.Quellon != 0; };
    // The 1 covers a missing key on a Quellon station. On other stations these four flags become 0
    // and their lines in the file stay as they are.
    add(F(kCID, WatchDog, 1).Only(quellon));
    add(F(kCID, BackgroundGC, 1).Only(quellon));
    add(F(kCID, CacheRead, 1).Only(quellon));
    add(F(kCID, ReadScrub, 1).Only(quellon));
    add(I(kCID, AsicShutdown, 70).Only(quellon, 70));
    add(I(kCID, Security, 0).Only([](const SYSTEM_INI& s) { return s.ShowSecurity != 0; }));
    add(F(kCID, SupportRPMB, 0).Only([](const SYSTEM_INI& s) { return s.ShowSupportRPMB != 0; }));
    add(F(kCID, EnableAPSTA, 1).Only([](const SYSTEM_INI& s) { return s.ShowEnableAPSTA != 0; }, 1));
    add(F(kCID, SupportATAPassthrough, 0).Only([](const SYSTEM_INI& s) { return s.ShowATAPassThrough != 0; }));
    add(F(kCID, EnabledIrstPassthrough, 0).Only([](const SYSTEM_INI& s) { return s.ShowIrstPassthrough != 0; }));
    add(F(kCID, EnabledIdleGC, 0).Only([](const SYSTEM_INI& s) { return s.ShowIdleGC != 0; }));
    add(F(kCID, EnableWriteProtect, 1).Only([](const SYSTEM_INI& s) { return s.ShowEnableWriteProtect != 0; }));
    add(F(kCID, EnableBdgScan, 1).Only([](const SYSTEM_INI& s) { return s.ShowEnableBdgScan != 0; }));
    add(F(kCID, EnableFNAFormat, 0).Only([](const SYSTEM_INI& s) { return s.ShowFNAFormat != 0; }));
    add(F(kCID, EnableFNAErase, 0).Only([](const SYSTEM_INI& s) { return s.ShowFNAErase != 0; }));
    add(I(kCID, FixModeEraseCntTH, 499).OnlyKept([](const SYSTEM_INI& s) { return s.ShowFixModeEraseCntTH != 0; }));
    add(I(kCID, SeqReadTH, 0).OnlyKept([](const SYSTEM_INI& s) { return s.ShowSeqReadTH != 0; }).As(Role::SeqReadTH));
    add(I(kCID, PeCycle, 7000).OnlyKept([](const SYSTEM_INI& s) { return s.ShowPeCycle != 0; }));
    add(I(kCID, WarningTemp, 81).OnlyKept([](const SYSTEM_INI& s) { return s.ShowWarningTemp != 0; }));
    add(I(kCID, CriticalTemp, 90).OnlyKept([](const SYSTEM_INI& s) { return s.ShowCriticalTemp != 0; }));
    add(I(kCID, PS4MaxPower, 120).OnlyKept([](const SYSTEM_INI& s) { return s.ShowPs4MaxPower != 0; }));
    add(F(kCID, BypassExtPwrDn, 0).Only([](const SYSTEM_INI& s) { return s.ShowBypassExtPwrDn != 0; }));
    // The VDT dialog writes these five; read back, so that a drive gets the saved VDT levels
    // after a start or a configuration change. A missing key is 0, as the record holds
    // before the dialog saves.
    add(F(kCID, VDT27_23Enable, 0).Never());
    add(F(kCID, VDT12Enable, 0).Never());
    add(I(kCID, VDT12Level, 0).Never());
    add(I(kCID, VDT23Level, 0).Never());
    add(I(kCID, VDT27Level, 0).Never());

    // [TESTPROCEDURE] eFuse keys, read and written after [CID].
    const Gate efuse = [](const SYSTEM_INI& s) { return s.ShowEfuseSecurity != 0; };
    add(F(kTP, DownloadEfuseKey, 0).Only(efuse));
    add(F(kTP, ProgramEfuseKey, 0).Only(efuse));
    add(F(kTP, ProgramProductionKey, 0).Only(efuse));

    // [FWAuth]; the offsets are written by the authentication dialog.
    const Gate fwAuth = [](const SYSTEM_INI& s) { return s.FWAuthentication != 0; };
    add(F(kFWAuth, EnableFWAuth, 0).OnlyKept(fwAuth));
    // The offsets are single bytes, hence "+ i" where the integer arrays use "4 * i". The kind is
    // replaced after building so that one byte is stored and the text is taken as hexadecimal.
    for (int i = 0; i < 32; ++i) {
      KeyDef k = Int(kFWAuth, "FWAuthenticationOffset" + std::to_string(i + 1),
                     offsetof(TestProcedureStruct, FWAuthenticationOffset) + i, 1, 0);
      k.kind = Kind::AuthOffset;
      k.ReadKeptIf(fwAuth).Never();
      add(k);
    }

    // [CopyCompare].
    add(F(kCopyCompare, ClearCopyCompare, 1));
    add(I(kCopyCompare, Pattern, 0));
    add(F(kCopyCompare, RangeType, 1));
    add(I(kCopyCompare, Percentage, 1));
    add(I(kCopyCompare, MB, 50));

    // [CAPSORT]: edited in the file only.
    add(I(kCapSort, CapLevel1, 64).Never());
    add(I(kCapSort, CapLevel2, 32).Never());
    return t;
  }();
  return table;
}

#undef I
#undef F
#undef T

// Field access by offset inside the packed record.
int32_t GetInt(const TestProcedureStruct& rec, size_t off) {
  // Copied byte by byte because a field of a packed record need not be aligned for a direct 32-bit
  // access.
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&rec) + off, 4);
  return v;
}
void SetInt(TestProcedureStruct& rec, size_t off, int32_t v) {
  std::memcpy(reinterpret_cast<char*>(&rec) + off, &v, 4);
}
char* FieldPtr(TestProcedureStruct& rec, size_t off) { return reinterpret_cast<char*>(&rec) + off; }
const char* FieldPtr(const TestProcedureStruct& rec, size_t off) {
  return reinterpret_cast<const char*>(&rec) + off;
}

void SetTextField(TestProcedureStruct& rec, const KeyDef& k, const std::string& v) {
  char* p = FieldPtr(rec, k.offset);
  // One byte is held back for the terminator: a field of 21 bytes takes 20 characters, and a text
  // of 25 loses its last five with a debug line. The field must be at least one byte long, since
  // size - 1 would wrap around at 0.
  const size_t n = v.size() < k.size - 1 ? v.size() : k.size - 1;
  if (v.size() > n)
    plat::DebugOut("Config: [" + std::string(k.section) + "] " + k.key + " longer than " +
                   std::to_string(k.size - 1) + " characters; cut");
  std::memcpy(p, v.data(), n);
  // Clears the whole rest of the field, which terminates the text and removes what is left of a
  // longer earlier value.
  std::memset(p + n, 0, k.size - n);
}
std::string GetTextField(const TestProcedureStruct& rec, const KeyDef& k) {
  const char* p = FieldPtr(rec, k.offset);
  // Stops at the first zero byte or at the end of the field, so a field filled to its last byte
  // does not run on into the next one.
  return std::string(p, ::strnlen(p, k.size));
}

// An integer key: its number (decimal, or hexadecimal after "0x"), or the default (with a
// debug line when the text is there but holds no number).
int32_t ReadNumber(const plat::IniFile& ini, const KeyDef& k, int32_t def) {
  // A missing key takes the default without a debug line. An empty value does too, further down,
  // so that the log names only text that was really wrong.
  if (!ini.ValueExists(k.section, k.key)) return def;
  const std::string text = ini.ReadString(k.section, k.key, "");
  int v = 0;
  // Only the "0x" form is hexadecimal here: "$10" is no number.
  if ((text.empty() || text[0] != '$') && plat::IniTextToInt(text, v)) return v;
  if (!text.empty())
    plat::DebugOut("Config " + ini.FileName() + ": [" + k.section + "] " + k.key + "=" + text +
                   " is not a number; default " + std::to_string(def) + " used");
  return def;
}

// "0x" + the text, as the authentication offsets are kept. A text that is no hexadecimal
// number ends the read with the conversion's error: an offset silently taken as 0 would
// seal the packages at the wrong place.
bool ReadAuthOffset(const plat::IniFile& ini, const KeyDef& k, int32_t& value) {
  // The file holds bare digits, so "1A" becomes "0x1A" and reads as 26. A missing key becomes
  // "0x0" and passes as 0. On failure the caller's value is left unchanged.
  const std::string text = "0x" + ini.ReadString(k.section, k.key, "0");
  int v = 0;
  if (plat::IniTextToInt(text, v)) {
    value = v;
    return true;
  }
  const std::string error = "'" + text + "' is not a valid integer value";
  plat::DebugOut("Config " + ini.FileName() + ": [" + k.section + "] " + k.key + ": " + error);
  ShowErrorBox(error.c_str());
  return false;
}

int32_t ApplyFix(Fix fix, int32_t v) {
  switch (fix) {
    case Fix::None: return v;
    case Fix::NegativeToZero: return v < 0 ? 0 : v;
    // Zero passes unchanged; only negative numbers and those above 127 become 1.
    case Fix::LoopOutsideToOne: return (v < 0 || v > 127) ? 1 : v;
    case Fix::Clamp25To90: return v < 25 ? 25 : (v > 90 ? 90 : v);
    case Fix::Clamp2To255: return v < 2 ? 2 : (v > 255 ? 255 : v);
  }
  return v;
}

// 32-bit addition that wraps as the station's integers always did, without the undefined
// behaviour of a signed overflow (a file may hold any number).
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

std::string UnableToWrite(const std::string& path) {
  char text[1200];
  // Cuts the message at 1199 characters, so a path longer than 1180 loses its end in the text
  // shown; the path itself is not affected.
  std::snprintf(text, sizeof text, "Unable to write to %s", path.c_str());
  return text;
}

// SNINDEX from the old SNLEN key (SNLEN + 6), written back once.
void MigrateSerialLength(plat::IniFile& ini, TestProcedureStruct& rec, const KeyDef& snlenKey) {
  // The record gets its index before the file is touched, so the run has a valid value even if the
  // write-back fails. SNLEN=8 gives 14, and with SNLEN missing as well the result is 6.
  rec.SNINDEX = WrapAdd(ReadNumber(ini, snlenKey, 0), 6);
  // A read-only file is left read-only here, unlike in SaveConfigIni. The key then stays
  // unmigrated in the file, and the next read derives the same value and warns again.
  if (plat::IsReadOnly(ini.FileName())) {
    const std::string text = UnableToWrite(ini.FileName());
    plat::DebugOut(text + " (read-only; SNINDEX kept in memory)");
    ShowWarningBox(text.c_str());
    return;
  }
  // Removing SNLEN and adding SNINDEX belong in one batch: if just the removal reached the file,
  // the next read would fall back to 6 instead of the station's value.
  ini.BeginBatch(false);
  (void)ini.EraseKey(kTP, "SNLEN");
  (void)ini.WriteInteger(kTP, "SNINDEX", rec.SNINDEX);
  if (!ini.CommitBatch()) {
    const std::string text = UnableToWrite(ini.FileName());
    plat::DebugOut(text + ": " + ini.LastError());
    ShowWarningBox(text.c_str());
  }
}

// False: the read ends here (its error was shown).
bool ReadKey(plat::IniFile& ini, const KeyDef& k, TestProcedureStruct& rec, const SYSTEM_INI& sys,
             ParameterPageView& page) {
  // Comes before any generic handling, because this row's offset does not point at a field of its
  // own.
  if (k.role == Role::Snlen) return true;  // read only by the migration
  const int32_t def = k.defFn ? k.defFn(sys) : k.def;

  // The gate is tested before the roles, so a closed gate also skips their special handling.
  // EraseDisturbance, for example, then keeps its value whatever Erase and Read say.
  if (k.readGate && !k.readGate(sys)) {
    if (k.otherwise == Otherwise::Kept) return true;
    // Stored as it stands, without ApplyFix. Only the integer kinds take this value; a text row
    // that needs a read gate has to use the Kept form.
    const int32_t v = k.elseFn ? k.elseFn(sys) : k.elseValue;
    if (k.kind == Kind::Int8)
      *FieldPtr(rec, k.offset) = static_cast<char>(v & 0xFF);
    else if (k.kind == Kind::Int || k.kind == Kind::Flag)
      SetInt(rec, k.offset, v);
    return true;
  }

  switch (k.role) {
    case Role::EraseDisturbance:
      // Looks at the record rather than the file, so it depends on Erase and Read having been read
      // in this same pass. With Erase at 0 the result is 0 even if the file says 1.
      rec.EraseDisturbance = (rec.Erase == 1 && rec.Read == 1) ? (ReadNumber(ini, k, def) != 0 ? 1 : 0) : 0;
      return true;
    case Role::FormatLabel:
      page.SetFormatLabel(ini.ReadString(k.section, k.key, k.defText));
      return true;
    case Role::OrvoComponentId: {
      const std::string v = ini.ReadString(k.section, k.key, k.defText);
      std::string kept;
      // Drops the quotes that ValueText puts around the value and keeps the first eight remaining
      // characters. A saved "  108739" in quotes comes back as its two blanks and six digits.
      for (char c : v)
        if (c != '"' && kept.size() < 8) kept.push_back(c);
      SetCfgText(rec.OrvoComponentID, kept);
      return true;
    }
    default:
      break;
  }

  switch (k.kind) {
    case Kind::Int:
      // The correction applies to the default as well as to a number from the file, so a default
      // outside its range would be changed too.
      SetInt(rec, k.offset, ApplyFix(k.fix, ReadNumber(ini, k, def)));
      break;
    case Kind::Flag:
      SetInt(rec, k.offset, ReadNumber(ini, k, def) != 0 ? 1 : 0);
      break;
    case Kind::Int8:
      *FieldPtr(rec, k.offset) = static_cast<char>(ReadNumber(ini, k, def) & 0xFF);
      break;
    case Kind::Text:
      SetTextField(rec, k, ini.ReadString(k.section, k.key, k.defText));
      break;
    case Kind::String: {
      auto* s = reinterpret_cast<CfgText*>(FieldPtr(rec, k.offset));
      *s = ini.ReadString(k.section, k.key, k.defText);
      break;
    }
    case Kind::AuthOffset: {
      int32_t v = 0;
      // Passes the failure up before the byte is stored, so this offset keeps its former value.
      if (!ReadAuthOffset(ini, k, v)) return false;
      *FieldPtr(rec, k.offset) = static_cast<char>(v & 0xFF);
      break;
    }
  }
  return true;
}

// The counterpart of ReadKey: a text produced here must read back as the same field value. Roles
// come first, because two of them take their text from the page and one adds quotes.
std::string ValueText(const KeyDef& k, const TestProcedureStruct& rec, ParameterPageView& page) {
  switch (k.role) {
    case Role::DiskSize: return page.DiskSizeText(rec);
    case Role::FormatLabel: return page.FormatLabel();
    case Role::OrvoComponentId: return "\"" + GetTextField(rec, k) + "\"";
    default: break;
  }
  switch (k.kind) {
    case Kind::Int: return std::to_string(GetInt(rec, k.offset));
    // Written as "1" for any non-zero value, so a field holding 5 is saved as 1, which is also how
    // ReadKey would store it.
    case Kind::Flag: return GetInt(rec, k.offset) != 0 ? "1" : "0";
    // Goes through a signed byte, so a stored 0xFF is written as -1; reading -1 back gives the
    // same byte.
    case Kind::Int8: return std::to_string(static_cast<int>(static_cast<int8_t>(*FieldPtr(rec, k.offset))));
    case Kind::Text: return GetTextField(rec, k);
    case Kind::String: return reinterpret_cast<const CfgText*>(FieldPtr(rec, k.offset))->str();
    case Kind::AuthOffset: {
      char hex[8];
      // Written without "0x", because ReadAuthOffset adds the prefix itself. The unsigned casts
      // keep a byte of 0xFF at "FF" instead of sign-extending it.
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(static_cast<uint8_t>(*FieldPtr(rec, k.offset))));
      return hex;
    }
  }
  return {};
}

std::string NativePath(const std::string& path) { return plat::ResolvePath(path); }

}  // namespace

// Returns false only if the file does not exist, before the record or the page is touched. True
// means that the file was found, not that the read got to its last key, since a bad authentication
// offset also ends with true.
bool ReadConfigIni(const std::string& path, TestProcedureStruct& rec, const SYSTEM_INI& sys,
                   ParameterPageView& page) {
  const std::string file = NativePath(path);
  plat::IniFile ini(file);
  if (!ini.Exists()) return false;

  const auto& table = KeyTable();
  // Looked up beforehand because the SNLEN row stands behind SNINDEX, whose step needs it. The
  // table must keep this row, as the migration dereferences the pointer without a test.
  const KeyDef* snlen = nullptr;
  for (const auto& k : table)
    if (k.role == Role::Snlen) snlen = &k;

  for (const auto& k : table) {
    // A bad authentication offset ends the read: what was read keeps its new value, the
    // rest its old one, as the file was not understood past that key.
    if (!ReadKey(ini, k, rec, sys, page)) return true;
    if (k.section == kPSID && k.key == "PSIDFromFile") {
      // Runs at the last [PSID] row, when both texts have been read. The check stays on only with
      // a PSIDInfo of 32 characters and an MSIDInfo of 16; any other lengths clear it in memory.
      if (!(rec.PSIDInfo.size() == 32 && rec.MSIDInfo.size() == 16)) rec.PSIDCheck = 0;
    } else if (k.role == Role::Snindex) {
      if (rec.SNINDEX < 0) MigrateSerialLength(ini, rec, *snlen);
      // Follows the migration so that it uses the final index: 16 gives a length of 20. It is
      // derived on each read and has no key of its own.
      rec.SnLength = WrapAdd(rec.SNINDEX, 4);
    } else if (k.key == "ManualSize") {
      page.ComputeCapacitySectors(rec);
    } else if (k.role == Role::SeqReadTH && (!k.readGate || k.readGate(sys))) {
      // A value the list does not reach reads as its first entry.
      if (!(page.SeqReadTHCount() > rec.SeqReadTH)) rec.SeqReadTH = 0;
      // Reached only with the read gate open, so a hidden list is not touched. The record is
      // corrected first so that page and record agree on the entry.
      page.SelectSeqReadTH(rec.SeqReadTH);
    }
  }
  return true;
}

bool ReadConfigIni(const std::string& path, ParameterPageView& page) {
  return ReadConfigIni(path, TestProcedure, SystemIni, page);
}

// Reports failure through its result and, for the commit, a debug line, but shows no box;
// SaveConfigIni adds that for the user. The record is not changed.
bool WriteConfigIni(const std::string& path, const TestProcedureStruct& rec, const SYSTEM_INI& sys,
                    ParameterPageView& page, ConfigWriteScope scope) {
  plat::IniFile ini(NativePath(path));
  ini.BeginBatch(false);
  bool ok = true;
  for (const auto& k : KeyTable()) {
    if (k.role == Role::Snlen) continue;  // the old key is never written
    std::string value;
    if (scope == ConfigWriteScope::EveryKey) {
      value = ValueText(k, rec, page);
    } else {
      // Rows built with WriteOnly or Only carry their own write gate; the read gate is the
      // fallback for a row that has none. A Gated row with neither is skipped.
      const Gate g = k.writeGate ? k.writeGate : k.readGate;
      switch (k.write) {
        case WriteRule::Never: continue;
        case WriteRule::Always: value = ValueText(k, rec, page); break;
        case WriteRule::Gated:
          if (!g || !g(sys)) continue;
          value = ValueText(k, rec, page);
          break;
        case WriteRule::ZeroUnlessGated: value = (g && g(sys)) ? ValueText(k, rec, page) : "0"; break;
      }
    }
    // The write stands before "&& ok" so that it is still attempted after an earlier one failed;
    // the other way round the first failure would skip all later keys.
    ok = ini.WriteString(k.section, k.key, value) && ok;
  }
  if (!ok) {
    // One failed key gives up the whole batch, so a partly collected configuration is not
    // committed.
    ini.CancelBatch();
    return false;
  }
  if (!ini.CommitBatch()) {
    plat::DebugOut(UnableToWrite(ini.FileName()) + ": " + ini.LastError());
    return false;
  }
  return true;
}

bool WriteConfigIni(const std::string& path, ParameterPageView& page) {
  return WriteConfigIni(path, TestProcedure, SystemIni, page);
}

bool SaveConfigIni(const std::string& path, const TestProcedureStruct& rec, const SYSTEM_INI& sys,
                   ParameterPageView& page) {
  const std::string file = NativePath(path);
  std::string why;
  // A failure to clear the attribute is only logged. The write is still attempted, and its result
  // alone decides what the user sees and what is returned.
  if (plat::IsReadOnly(file) && !plat::ClearReadOnly(file, &why))
    plat::DebugOut("Config: cannot make " + file + " writable: " + why);
  if (WriteConfigIni(file, rec, sys, page)) return true;
  ShowErrorBox(UnableToWrite(file).c_str());
  return false;
}

bool SaveConfigIni(const std::string& path, ParameterPageView& page) {
  return SaveConfigIni(path, TestProcedure, SystemIni, page);
}

// Writes this one key and leaves the rest of the configuration alone, so unsaved changes in the
// record do not reach the file. No box is shown; the caller gets the cause through why, which may
// be null, and decides what to report.
bool SaveConfigSerialBegin(const std::string& path, const std::string& serial, std::string* why) {
  const std::string file = NativePath(path);
  std::string cause;
  if (plat::IsReadOnly(file) && !plat::ClearReadOnly(file, &cause))
    plat::DebugOut("Config: cannot make " + file + " writable: " + cause);
  plat::IniFile ini(file);
  if (ini.WriteString(kTP, "SERIALBEGIN", serial)) return true;
  if (why) *why = ini.LastError();
  return false;
}
