// Resolving the pretest library's procedures: load codes in the order of resolving, the texts
// of a missing procedure, optional and conditional procedures.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "config/SystemIni.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"
#include "pretestlib/Qualbox.h"

namespace {

// Resolving derives QualboxVersionDate from this text. The default carries the first date on which
// a missing _ZyrPtestRomCodeTag counts as a failure, so tests that need the older behaviour assign
// an earlier one.
const char* g_version = "2018.07.13 X";
uint8_t FakeVersion(char* text, uint8_t) {
  std::memset(text, 0, 16);
  std::memcpy(text, g_version, std::min<size_t>(16, std::strlen(g_version)));
  return 1;
}
// The tests only look at whether a pointer is set or equals another, so this one function can
// stand for every name except the version procedure.
uint8_t Dummy() { return 1; }

// A library that offers every name except the missing ones.
ProcedureLookup LibraryWithout(std::set<std::string> missing) {
  // The set is captured by copy because the returned lookup outlives this function's parameter; a
  // reference would dangle by the time a name is looked up.
  return [missing](const std::string& name) -> void* {
    // Checked before the names below, so the version procedure could be left out as well.
    if (missing.count(name)) return nullptr;
    if (name == "_ZYRGetQualboxDllVersion") return reinterpret_cast<void*>(&FakeVersion);
    return reinterpret_cast<void*>(&Dummy);
  };
}

// Compares whole lines, so the expected text must match exactly and carry no line end.
bool DebugSaid(const std::string& line) {
  for (const std::string& l : plat::RecentDebugLines())
    if (l == line) return true;
  return false;
}

class Resolve : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemIni = SYSTEM_INI{};
    QualboxProc = QualboxProcedures{};
    // A failed resolve leaves its text here, and rows that expect an empty text would otherwise
    // see the one from the row before.
    QualboxLoadError.clear();
    g_version = "2018.07.13 X";
    plat::SetDebugLogPath("");
    // DebugSaid searches all the recent lines, so a line left by an earlier case would make a
    // later check pass wrongly.
    plat::ClearRecentDebugLines();
  }
};

struct MissingCase {
  const char* name;
  std::set<std::string> missing;
  // Expected both as the return value and in LoadProcCode.
  int code;
  const char* debugLine;   // without the trailing line end
  const char* loadError;   // QualboxLoadError afterwards
};

TEST_F(Resolve, FirstMissingRequiredProcedureGivesItsCodeAndText) {
  // "order not number" leaves out two procedures and expects 15, although the next row shows that
  // the other one alone gives 14: the first failed lookup decides, not the lowest code. The load
  // error is the debug line plus a line end for the ZyrPtest rows, but "Unknown API" for the NVMe
  // and vendor command rows.
  const MissingCase cases[] = {
      {"init", {"_ZYRInitQualboxDll"}, 1, "Null dll_ZYRInitQualboxDll", ""},
      {"order not number", {"_ZyrPtestTranAdj", "_ZyrPtestTranRTC"}, 15, "Null dll_ZyrPtestTranAdj",
       "Null dll_ZyrPtestTranAdj\n"},
      {"rtc", {"_ZyrPtestTranRTC"}, 14, "Null dll_ZyrPtestTranRTC", "Null dll_ZyrPtestTranRTC\n"},
      {"reset", {"_ZyrPtestResetDrive"}, 4, "Null dll_ZyrPtestResetDrive", "Null dll_ZyrPtestResetDrive\n"},
      {"both info forms", {"_ZyrPtestGenInfoBlockBuf"}, 26, "Null dll_ZyrPtestGenInfoBlockBuf",
       "Null dll_ZyrPtestGenInfoBlockBuf\n"},
      {"nvme group keeps the ptest text", {"_ZyrNVMeFormat"}, 72, "Null dll_ZyrNVMeFormat", "Unknown API"},
      {"data in", {"_ZyrDataInVendorCmdReadGlobEraseCnt"}, 54, "Null dll_ZyrDataInVendorCmdReadGlobEraseCnt",
       "Unknown API"},
      {"data out", {"_ZyrDataOutVendorCmdProgSpiRom"}, 58, "Null dll_ZyrDataOutVendorCmdProgSpiRom", "Unknown API"},
      {"non data", {"_ZyrNonDataVendorCmdResetCpu"}, 53, "Null dll_ZyrNonDataVendorCmdResetCpu", "Unknown API"},
      {"rom code tag from 2018.07.13", {"_ZyrPtestRomCodeTag"}, 78, "Null dll_ZyrPtestRomCodeTag",
       "Null dll_ZyrPtestRomCodeTag\n"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(ResolveQualboxProcedures(LibraryWithout(c.missing)), c.code);
    EXPECT_EQ(LoadProcCode, c.code);
    EXPECT_TRUE(DebugSaid(c.debugLine));
    EXPECT_EQ(QualboxLoadError, c.loadError);
  }
}

TEST_F(Resolve, EveryProcedurePresentResolvesAll) {
  // These options switch on lookups that are otherwise skipped; without them more than one pointer
  // would stay null and the count below would not hold.
  SystemIni.EnCheckProgTime = 1;
  SystemIni.CheckB1xMix = 1;
  EXPECT_EQ(ResolveQualboxProcedures(LibraryWithout({})), 0);
  // Both resolvers fill the same table, so both have to run before its pointers are counted.
  EXPECT_EQ(ResolvePassThroughLibrary(LibraryWithout({})), 0);
  // The date is packed as year, month and day digits: "2018.07.13" becomes 20180713, which lets
  // versions be compared as numbers.
  EXPECT_EQ(QualboxVersionDate, 20180713u);
  EXPECT_EQ(SystemIni.HasRomCodeTag, 1);
  // Every pointer of the table is set; the two call forms share one procedure.
  const void* const* p = reinterpret_cast<const void* const*>(&QualboxProc);
  // Holds only while QualboxProcedures consists of nothing but pointers of the size of void*. A
  // member of another type would upset both the count and the walk over the table.
  const size_t n = sizeof QualboxProc / sizeof(void*);
  size_t set = 0;
  for (size_t i = 0; i < n; ++i) set += p[i] ? 1 : 0;
  EXPECT_EQ(set, n - 1);  // only the Brisco count, looked up under its own condition, stays null
  EXPECT_EQ(QualboxProc.ZyrPtestCalBadBlockCnt2, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(QualboxProc.ZyrPtestGenInfoBlockBuf),
            reinterpret_cast<void*>(QualboxProc.ZyrPtestGenInfoBlockBuf2));
  // The skipped Brisco count leaves no line either, since a line is written for a failed lookup
  // and not for one that was never made.
  EXPECT_TRUE(plat::RecentDebugLines().empty());
}

TEST_F(Resolve, ConditionalProceduresAreLookedUpOnlyUnderTheirOptions) {
  struct Case {
    const char* name;
    const char* proc;
    int code;
    void (*options)(SYSTEM_INI&);
  };
  // Each row leaves out one procedure and lets the options decide whether that matters. The Brisco
  // count gives 79 with Quellon and Brisco, but 0 once VariantFolderFound is set too. The ROM tag
  // row gives 0 under SecondGenFirmware, although the default version date would otherwise make it
  // fail with 78.
  const Case cases[] = {
      {"brisco count", "_ZyrPtestCalBadBlockCnt2", 79, [](SYSTEM_INI& s) { s.Quellon = s.Brisco = 1; }},
      {"brisco count with variant", "_ZyrPtestCalBadBlockCnt2", 0,
       [](SYSTEM_INI& s) { s.Quellon = s.Brisco = s.VariantFolderFound = 1; }},
      {"prog time", "_ZyrPtestChkProgTime", 71, [](SYSTEM_INI& s) { s.EnCheckProgTime = 1; }},
      {"prog time off", "_ZyrPtestChkProgTime", 0, [](SYSTEM_INI&) {}},
      {"grade", "_ZyrPtestDistinguishGrade", 76, [](SYSTEM_INI& s) { s.ShowOnlyCheckB1xMix = 1; }},
      {"rom tag second gen", "_ZyrPtestRomCodeTag", 0, [](SYSTEM_INI& s) { s.SecondGenFirmware = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.options(SystemIni);
    EXPECT_EQ(ResolveQualboxProcedures(LibraryWithout({c.proc})), c.code);
  }
}

TEST_F(Resolve, RomCodeTagNeededOnlyFromItsVersionDate) {
  // One day before the limit, so the missing procedure is accepted and HasRomCodeTag stays 0.
  g_version = "2018.07.12 X";
  EXPECT_EQ(ResolveQualboxProcedures(LibraryWithout({"_ZyrPtestRomCodeTag"})), 0);
  EXPECT_EQ(QualboxVersionDate, 20180712u);
  EXPECT_EQ(SystemIni.HasRomCodeTag, 0);
  g_version = "V2018.07.13";  // not digits where the date is read: date 0
  EXPECT_EQ(ResolveQualboxProcedures(LibraryWithout({"_ZyrPtestRomCodeTag"})), 0);
  // The resolve before this one left 20180712, so a 0 here also shows that an unreadable date
  // replaces the old value.
  EXPECT_EQ(QualboxVersionDate, 0u);
}

TEST_F(Resolve, OptionalProceduresMissingLeaveTheirFeaturesOff) {
  EXPECT_EQ(ResolveQualboxProcedures(
                LibraryWithout({"_ZyrPtestChangeId", "_ZyrDataInVendorCmdReadFlashUniqueId", "_ZyrPtestSaveInfoBlockOnly"})),
            0);
  EXPECT_EQ(QualboxProc.ZyrPtestChangeId, nullptr);
  EXPECT_EQ(QualboxProc.ZyrDataInVendorCmdReadFlashUniqueId, nullptr);
  EXPECT_EQ(QualboxProc.ZyrPtestSaveInfoBlockOnly, nullptr);
  // The first two lines keep the leading underscore of the looked-up name and the third does not.
  // These exact texts are what the check pins.
  EXPECT_TRUE(DebugSaid("Null dll__ZyrPtestChangeId"));
  EXPECT_TRUE(DebugSaid("Null dll__ZyrDataInVendorCmdReadFlashUniqueId"));
  EXPECT_TRUE(DebugSaid("Null dll_ZyrPtestSaveInfoBlockOnly"));

  // With Quellon the missing save-only procedure is not worth a line.
  SetUp();
  // Set after SetUp, which would reset it. SetUp also clears the debug lines, or the line from the
  // first half would still be found below.
  SystemIni.Quellon = 1;
  EXPECT_EQ(ResolveQualboxProcedures(LibraryWithout({"_ZyrPtestSaveInfoBlockOnly"})), 0);
  EXPECT_FALSE(DebugSaid("Null dll_ZyrPtestSaveInfoBlockOnly"));
}

// Lookup uses the mixed-case names, while the debug lines of the first four rows spell them in
// capitals; the last two keep their spelling.
TEST_F(Resolve, PassThroughCodesAndCapitalNames) {
  const struct {
    const char* proc;
    int code;
    const char* line;
  } cases[] = {
      {"_NVMePassThruVendor", 55, "Null dll_NVMEPASSTHRUVENDOR"},
      {"_NVMePassThruVendorIOCTL", 56, "Null dll_NVMEPASSTHRUVENDORIOCTL"},
      {"_SetDeviceTimeOutNVMe", 62, "Null dll_SETDEVICETIMEOUTNVME"},
      {"_SCSICDBPassThru", 77, "Null dll_SCSICDBPASSTHRU"},
      {"_GetPhysicalId", 80, "Null dll_GetPhysicalId"},
      {"_readPortInfo2", 82, "Null dll_readPortInfo2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proc);
    SetUp();
    EXPECT_EQ(ResolvePassThroughLibrary(LibraryWithout({c.proc})), c.code);
    EXPECT_TRUE(DebugSaid(c.line));
    EXPECT_EQ(QualboxLoadError, "");  // only the ZyrPtest group keeps its text
  }
}

TEST(DynamicLibraryPath, PlatformNamesMapToSharedLibraryFiles) {
  plat::SetProgramFolder("/opt/station/");
  // Backslashes become slashes, the file name gains "lib" in front, and the extension turns into
  // ".so" whether it was written ".dll" or ".DLL". Subfolders stay below the program folder.
  EXPECT_EQ(plat::SharedLibraryPath("QualboxerDll\\Qualbox.dll"), "/opt/station/QualboxerDll/libQualbox.so");
  EXPECT_EQ(plat::SharedLibraryPath("QN4812LVDLL.dll"), "/opt/station/libQN4812LVDLL.so");
  EXPECT_EQ(plat::SharedLibraryPath("Sub\\X.DLL"), "/opt/station/Sub/libX.so");
  plat::DynamicLibrary lib;
  uint32_t error = 0;
  EXPECT_FALSE(lib.Load("NoSuchLibrary.dll", &error));
  EXPECT_EQ(error, plat::kErrorModNotFound);
  // After a failed load the object can still be asked for a symbol and answers null.
  EXPECT_EQ(lib.Symbol("_x"), nullptr);
}

}  // namespace
