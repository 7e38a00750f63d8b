// The kit's configurations: Config\Default.ini (a plain production run through the
// pretest library) and Config\FwPretest.ini (for the firmware-side pretest, with a few
// optional checks on). Both hold every key of every section, in the writer's order.
// FABKIT_UPDATE_KIT=1 writes them anew from the records below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "config/ConfigFile.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/TextUtils.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

fs::path KitDir() { return fktest::SourceDir() / "kit"; }

// Every option open, so that every key reads its own default.
SYSTEM_INI EveryOption() {
  SYSTEM_INI s;
  std::memset(&s, 0, sizeof s);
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
  s.FWAuthentication = 1;
  return s;
}

// The defaults of every key, then a plain production run: pretest and ISP download on,
// the optional checks off, 12 serial numbers.
TestProcedureStruct PlainRun(const fktest::ScratchDir& dir, ParameterPageView& page) {
  const auto empty = dir.Write("Empty.ini", "[TESTPROCEDURE]\nSNINDEX=16\n");
  TestProcedureStruct r;
  ClearTestProcedure(r);
  EXPECT_TRUE(ReadConfigIni(empty.string(), r, EveryOption(), page));
  SetCfgText(r.FlashPartNum, "Micron_B16A_256Gb_TLC");  // the simulated drives' default part
  SetCfgText(r.FailTimeOut, "600");
  r.DoPretest = 1;
  r.ProgramISP = 1;
  SetCfgText(r.ModelName, "FABKIT NVMe SSD 256GB");
  SetCfgText(r.FWRevision, "FK100A00");
  SetCfgText(r.SERIALBEGIN, "FK000000000000000001");
  SetCfgText(r.SERIALEND, "FK000000000000000012");
  SetCfgText(r.SERIALMASK, "FK##################");
  r.SNINDEX = 16;
  r.SnLength = 20;
  r.CapacityMethod = 1;
  r.DiskSize = "256GB";
  return r;
}

TestProcedureStruct FwPretestRun(const fktest::ScratchDir& dir, ParameterPageView& page) {
  TestProcedureStruct r = PlainRun(dir, page);
  SetCfgText(r.SERIALBEGIN, "FP000000000000000001");
  SetCfgText(r.SERIALEND, "FP000000000000000012");
  SetCfgText(r.SERIALMASK, "FP##################");
  r.DoQC = 1;
  r.DoCopyCompare = 1;
  r.CheckPCIeLane = 1;
  return r;
}

class KitConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetProgramFolder(dir.str());
    if (std::getenv("FABKIT_UPDATE_KIT")) {
      fs::create_directories(KitDir() / "Config");
      const SYSTEM_INI sys = EveryOption();
      for (const auto& [name, rec] : {std::pair{"Default.ini", PlainRun(dir, page)},
                                      std::pair{"FwPretest.ini", FwPretestRun(dir, page)}}) {
        const auto path = KitDir() / "Config" / name;
        fs::remove(path);
        ASSERT_TRUE(WriteConfigIni(path.string(), rec, sys, page, ConfigWriteScope::EveryKey));
      }
    }
  }

  // The kit file read the way the station reads it: with the kit's own System.ini.
  TestProcedureStruct ReadKit(const char* name) {
    // Copies, so that reading never changes the kit.
    for (const char* f : {"System.ini", "FlashSet.ini"})
      fs::copy_file(KitDir() / f, dir.path() / f, fs::copy_options::overwrite_existing);
    fs::create_directories(dir.path() / "FlashDB");
    fs::copy_file(KitDir() / "FlashDB" / "Flash.Set", dir.path() / "FlashDB" / "Flash.Set",
                  fs::copy_options::overwrite_existing);
    ReadSystemIni();
    const SYSTEM_INI sys = SystemIni;
    std::memset(&SystemIni, 0, sizeof SystemIni);
    const auto copy = dir.path() / name;
    fs::copy_file(KitDir() / "Config" / name, copy, fs::copy_options::overwrite_existing);
    TestProcedureStruct r;
    ClearTestProcedure(r);
    EXPECT_TRUE(ReadConfigIni(copy.string(), r, sys, page));
    return r;
  }

  fktest::ScratchDir dir{"kitcfg"};
  ParameterPageView page;
};

// Every key the reader knows is in both files.
TEST_F(KitConfigTest, FilesHoldEveryKey) {
  const SYSTEM_INI sys = EveryOption();
  const TestProcedureStruct rec = PlainRun(dir, page);
  const auto all = dir.path() / "All.ini";
  ASSERT_TRUE(WriteConfigIni(all.string(), rec, sys, page, ConfigWriteScope::EveryKey));
  plat::IniFile want(all.string());
  for (const char* name : {"Default.ini", "FwPretest.ini"}) {
    SCOPED_TRACE(name);
    plat::IniFile kit((KitDir() / "Config" / name).string());
    ASSERT_TRUE(kit.Exists());
    EXPECT_EQ(kit.ReadSections(), want.ReadSections());
    for (const auto& section : want.ReadSections()) EXPECT_EQ(kit.ReadSection(section), want.ReadSection(section)) << section;
  }
  EXPECT_EQ(want.ReadSections(),
            (std::vector<std::string>{"PSID", "TESTPROCEDURE", "RDT", "CID", "FWAuth", "CopyCompare", "CAPSORT"}));
}

TEST_F(KitConfigTest, DefaultIsAPlainProductionRun) {
  const TestProcedureStruct r = ReadKit("Default.ini");
  EXPECT_EQ(r.DoPretest, 1);
  EXPECT_EQ(r.ProgramISP, 1);
  EXPECT_EQ(r.ProgramRDT + r.DoQC + r.DoCopyCompare + r.CheckPCIeLane + r.DownloadSPI + r.CheckRDTResult + r.FormatSet +
                r.TestWritePerformance + r.DownloadWDMPISP,
            0);
  EXPECT_EQ(r.SNINDEX, 16);
  EXPECT_EQ(r.SnLength, 20);
  EXPECT_STREQ(r.FWRevision, "FK100A00");
}

// Each kit configuration names a part of the kit's flash database and gives at least 12
// distinct serial numbers (one run of every port) from its first on.
TEST_F(KitConfigTest, FlashPartAndSerialRange) {
  plat::IniFile db((KitDir() / "FlashDB" / "Flash.Set").string());
  const auto sections = db.ReadSections();
  ASSERT_FALSE(sections.empty());
  std::set<std::string> parts;
  for (const auto& [key, value] : db.ReadSectionValues(sections.front())) parts.insert(value);

  for (const char* name : {"Default.ini", "FwPretest.ini"}) {
    SCOPED_TRACE(name);
    const TestProcedureStruct r = ReadKit(name);
    EXPECT_TRUE(parts.count(r.FlashPartNum)) << r.FlashPartNum;
    char serial[21] = {};
    std::memcpy(serial, r.SERIALBEGIN, ::strnlen(r.SERIALBEGIN, 20));
    std::set<std::string> seen{serial};
    while (std::strcmp(serial, r.SERIALEND) != 0 && seen.size() < 100) {
      NextSerial(false, serial, r.SERIALMASK);
      seen.insert(serial);
    }
    EXPECT_GE(seen.size(), 12u);
    EXPECT_EQ(std::strlen(r.SERIALBEGIN), static_cast<size_t>(r.SnLength));
  }
}

TEST_F(KitConfigTest, FwPretestTurnsOnSomeChecks) {
  const TestProcedureStruct r = ReadKit("FwPretest.ini");
  EXPECT_EQ(r.DoPretest, 1);
  EXPECT_EQ(r.ProgramISP, 1);
  EXPECT_EQ(r.DoQC, 1);
  EXPECT_EQ(r.DoCopyCompare, 1);
}

}  // namespace
