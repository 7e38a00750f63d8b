/*
 * Checks ReadSystemIni and the single-key writers against real files in a scratch program folder.
 * A test writes System.ini and, where needed, a flash database, FlashSet.ini or firmware images,
 * loads them, and then looks at the global SystemIni record, FirmwareFolder, FwImageSizes, the
 * window switches and the messages. Loading is not purely a read: some values are corrected in the
 * file itself, so several tests compare its text afterwards. Because the record is global, a test
 * has to load again after changing a file before it checks a field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "config/SystemIni.h"
#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "config/settings/SettingsTestSupport.h"

namespace {

using settingstest::StationFolder;

// With this database in place UseBetaDataBase comes out as 0; with no Flash.Set it comes out as 1.
const char kReleaseDb[] = "[QN4817LV-DataBase-20240315]\r\nA0=PartX\r\nA1=[END]\r\nPartX=2C A4 64 32 A5 00\r\n";

class SystemIniTest : public StationFolder {
 protected:
  // Uses a new switches object for each reading, so nothing from an earlier load can show up in
  // the result. The record itself is global and is read directly by the tests.
  SystemIniUiSwitches Load() {
    SystemIniUiSwitches ui;
    ReadSystemIni(&ui);
    return ui;
  }
  // Only the length matters to the tests that use this; the content is filler.
  void Image(const std::string& rel, size_t size) { Write(rel, std::string(size, '\x5A')); }
};

TEST_F(SystemIniTest, MissingSystemIniLeavesEveryFieldZero) {
  // The all-zero comparison below depends on this file: without it UseBetaDataBase would be 1.
  Write("FlashDB/Flash.Set", kReleaseDb);
  std::memset(&SystemIni, 0x5A, sizeof SystemIni);  // the reading clears the whole record
  SystemIniUiSwitches ui = Load();
  EXPECT_FALSE(ui.systemIniFound);
  SYSTEM_INI zero;
  std::memset(&zero, 0, sizeof zero);
  // Comparing raw bytes covers the fields nobody lists by name; both sides were filled as a whole,
  // so no byte is left undefined.
  EXPECT_EQ(std::memcmp(&SystemIni, &zero, sizeof zero), 0);  // incl. SaveLogFile, Port, RDTResultSize...
  EXPECT_EQ(SystemIni.FormatPowerOnDelay, 0);                  // the 8000 floor is not applied
  EXPECT_TRUE(FirmwareFolder.empty());
  EXPECT_EQ(FwImageSizes[kFwCore0], 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(SystemIni.UseBetaDataBase, 0);  // still follows the database: release
  EXPECT_FALSE(ui.showBetaLabel);

  std::filesystem::remove(dir.path() / "FlashDB/Flash.Set");
  ui = Load();
  EXPECT_EQ(SystemIni.UseBetaDataBase, 1);
  EXPECT_TRUE(ui.showBetaLabel);
}

TEST_F(SystemIniTest, EmptySystemIniGivesTheDefaults) {
  // An empty file still counts as found, so the defaults apply, in contrast to the all-zero record
  // of a missing file.
  Write("System.ini", "");
  Load();
  const SYSTEM_INI& s = SystemIni;
  EXPECT_EQ(s.UseEui64Ver1, 1);
  EXPECT_EQ(s.SaveLogFile, 1);
  EXPECT_EQ(s.EnableDebugLog, 1);
  EXPECT_EQ(s.ShowMostUsedCID, 1);
  EXPECT_EQ(s.ShowModifyISPCID, 1);
  EXPECT_EQ(s.LoadA2, 1);
  EXPECT_EQ(s.ReadRDTThenPowerOff, 1);
  EXPECT_EQ(s.RS232Parity, 2);
  EXPECT_EQ(s.IPHigh, 127);
  EXPECT_EQ(s.IPMid1, 0);
  EXPECT_EQ(s.IPLow, 1);
  EXPECT_EQ(s.Port, 20000);
  EXPECT_EQ(s.RDTResultSize, 320);
  EXPECT_EQ(s.SizeOfPPID, 32);
  EXPECT_EQ(s.StatusBinSize, -1);
  EXPECT_EQ(s.FormatPowerOnDelay, 8000);
  EXPECT_EQ(s.SubNqnDomainName.str(), "fabkit");
  EXPECT_TRUE(s.IniName.empty());
  // No folder exists: the last name tried, and the box about the missing core images.
  EXPECT_EQ(FirmwareFolder, dir.str() + "Firmware\\N28\\");
  EXPECT_EQ(s.ChannelFW2, 0);
  // A single message covers both core images, giving the length 0 for each.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "ApplicationFwPath = " + dir.str() +
                               "Firmware\\N28\\\n\rFwCore0 fileLen = 0\n\rFwCore1 fileLen = 0\n\r");
}

// Builds a file that sets the keys of the shared table, loads it and compares the number and flag
// fields through the offsets in that table. A new table entry is covered without more code as long
// as its generated value is in range; otherwise it needs an override like those below.
TEST_F(SystemIniTest, EveryKeyOfTheRecordIsRead) {
  // Each flag the opposite of its default, each number its own value.
  std::string ini;
  std::string section;
  int n = 0;
  Write("System.ini", "");
  Load();
  // A copy, because the next load overwrites the global record. The inverted flags are derived
  // from it.
  const SYSTEM_INI defaults = SystemIni;
  for (const auto& k : settingstest::SystemIniKeys()) {
    if (section != k.section) {
      section = k.section;
      ini += "[" + section + "]\r\n";
    }
    // Counts keys of all kinds, so no two numbers are equal and a field filled from the wrong key
    // shows up. A flag that is skipped stays at its default and fails just as visibly.
    ++n;
    std::string v;
    if (k.kind == settingstest::kFlag) v = settingstest::Int32At(defaults, k.i32) ? "0" : "1";
    else if (k.kind == settingstest::kFlag8) v = settingstest::ByteAt(defaults, k.u8) ? "0" : "1";
    else if (k.kind == settingstest::kInt) v = std::to_string(10000 + n);
    else v = std::string("T") + k.key;
    ini += std::string(k.key) + "=" + v + "\r\n";
  }
  // The keys that change how the others are read keep their plain meaning here.
  plat::IniFile file(Write("System.ini", ini));
  ASSERT_TRUE(file.WriteString("OPTION", "Brisco", "0"));
  ASSERT_TRUE(file.WriteString("OPTION", "Quellon", "0"));
  ASSERT_TRUE(file.WriteString("OPTION", "Quellon2", "0"));
  ASSERT_TRUE(file.WriteString("OPTION", "EditLightSwitch", "0"));
  ASSERT_TRUE(file.WriteString("OPTION", "ShowDumpSysBlock", "1"));
  ASSERT_TRUE(file.WriteString("OPTION", "ShowCheckTProg", "1"));
  ASSERT_TRUE(file.WriteString("OPTION", "ChannelFW2", "1"));  // second generation: every key read
  // A value above 32 would be forced to 32 and written back, so the generated number is replaced
  // by one below the limit.
  ASSERT_TRUE(file.WriteString("OPTION", "SizeOfPPID", "20"));
  // Numbers with a range of their own stay inside it (outside it see the next test).
  ASSERT_TRUE(file.WriteString("RS232", "RS232Parity", "1"));
  ASSERT_TRUE(file.WriteString("OPTION", "StatusBinSize", "5"));
  ASSERT_TRUE(file.WriteString("OPTION", "VendorID", "vendorx"));
  // The index must lie within 0 to 2; a generated number would be replaced by 2, in the file as
  // well.
  ASSERT_TRUE(file.WriteString("INITIAL", "PeltStation", "1"));
  SystemIniUiSwitches ui = Load();

  // The expected values are read from the file after the load, so the overrides above, and
  // anything the load itself wrote, are what the fields are compared with.
  plat::IniFile check(dir.str() + "System.ini");
  for (const auto& k : settingstest::SystemIniKeys()) {
    const std::string want = check.ReadString(k.section, k.key, "?");
    SCOPED_TRACE(std::string(k.section) + "/" + k.key);
    switch (k.kind) {
      case settingstest::kFlag:
      case settingstest::kInt: {
        int expect = 0;
        ASSERT_TRUE(plat::IniTextToInt(want, expect));
        // Inside the switch, continue moves on to the next key of the loop. The text has already
        // been required to parse as an integer.
        if (std::string(k.key) == "UseBetaDataBase") continue;  // follows the database
        if (std::string(k.key) == "HasRomCodeTag") continue;
        EXPECT_EQ(settingstest::Int32At(SystemIni, k.i32), expect);
        break;
      }
      case settingstest::kFlag8: {
        int expect = 0;
        ASSERT_TRUE(plat::IniTextToInt(want, expect));
        EXPECT_EQ(settingstest::ByteAt(SystemIni, k.u8), expect);
        break;
      }
      default:
        // Text keys are compared one by one after the loop.
        break;
    }
  }
  EXPECT_EQ(SystemIni.IniName.str(), "TIniName");
  EXPECT_EQ(SystemIni.LoadConfigName.str(), "TLoadConfigName");
  EXPECT_STREQ(SystemIni.ConfigFromPath, "TConfigFromPath");
  EXPECT_EQ(SystemIni.SubNqnDomainName.str(), "TSubNqnDomainName");
  EXPECT_EQ(SystemIni.NEWPASSWORDSTR.str(), "TNEWPASSWORDSTR");
  // The vendor ID is held in upper case, whatever the file uses.
  EXPECT_EQ(SystemIni.VendorID.str(), "VENDORX");
  // The station index is reported only while the log is enabled; otherwise the switch carries -1.
  EXPECT_EQ(ui.peltStationIndex, SystemIni.EnabledPeltLog ? 1 : -1);
}

// A number outside what its use can hold (a timer's interval, a list index, a length, a
// buffer size) is taken as the key's default, and the debug log says so.
TEST_F(SystemIniTest, ANumberOutsideItsRangeTakesTheDefaultWithADebugLine) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    size_t field;  // offset of the int32 field (the record is packed)
    int32_t expected;
  };
  // The first value is chosen for its size in milliseconds: 4294968 seconds would be 4294968000,
  // just past the largest unsigned 32-bit number, 4294967295. The expected column is the key's own
  // default, not the nearest limit, so 2000000 for RDTResultSize gives 320 and not the upper edge.
  const Case cases[] = {
      {"OPTION", "ForceCutOffTimeOut", "4294968", offsetof(SYSTEM_INI, ForceCutOffTimeOut), 0},  // timer
      {"OPTION", "ForceCutOffTimeOut", "-5", offsetof(SYSTEM_INI, ForceCutOffTimeOut), 0},
      {"OPTION", "PowerOnTimeOut", "-1", offsetof(SYSTEM_INI, PowerOnTimeOut), 0},
      {"OPTION", "BridgePowerOnDelay", "5000000", offsetof(SYSTEM_INI, BridgePowerOnDelay), 0},
      {"RS232", "RS232Parity", "3", offsetof(SYSTEM_INI, RS232Parity), 2},                       // index
      {"OPTION", "SizeOfPPID", "-4", offsetof(SYSTEM_INI, SizeOfPPID), 32},                        // length
      {"OPTION", "StatusBinSize", "2047", offsetof(SYSTEM_INI, StatusBinSize), -1},                // buffer
      {"OPTION", "RDTResultSize", "2000000", offsetof(SYSTEM_INI, RDTResultSize), 320},
      {"OPTION", "RDTResultSize", "-8", offsetof(SYSTEM_INI, RDTResultSize), 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Write("System.ini", "[" + std::string(c.section) + "]\r\n" + c.key + "=" + c.value + "\r\n");
    // Cleared for each case, so a line logged by an earlier one cannot satisfy the search.
    plat::ClearRecentDebugLines();
    Load();
    EXPECT_EQ(settingstest::Int32At(SystemIni, c.field), c.expected);
    // The load may log other lines too, so one match anywhere among them is enough.
    bool said = false;
    for (const std::string& line : plat::RecentDebugLines())
      said = said || (line.find(std::string(c.key) + "=" + c.value + " is out of range") != std::string::npos);
    EXPECT_TRUE(said);
  }
  // The edges are kept.
  Write("System.ini", "[OPTION]\r\nForceCutOffTimeOut=2147481\r\nStatusBinSize=64\r\nRDTResultSize=65536\r\n");
  Load();
  // 2147481 seconds are 2147481000 milliseconds, which still fits a signed 32-bit number.
  EXPECT_EQ(SystemIni.ForceCutOffTimeOut, kMaxTimeOutSeconds);
  EXPECT_EQ(SystemIni.StatusBinSize, 64);
  EXPECT_EQ(SystemIni.RDTResultSize, 65536);
}

TEST_F(SystemIniTest, FlagsAreZeroOrOneAndNumbersTakeHex) {
  // Both 0x and a leading $ mark hexadecimal: 0x4E20 is 20000 and $0A is 10. A number followed by
  // letters, such as 12abc, is not cut down to 12 but rejected as a whole. A flag stores any other
  // integer than 0 as 1.
  Write("System.ini", "[RS232]\r\nEnableUART=5\r\n[TCP/IP]\r\nPort=0x4E20\r\nIPHigh=$0A\r\nIPLow=12abc\r\n");
  Load();
  EXPECT_EQ(SystemIni.EnableUART, 1);
  EXPECT_EQ(SystemIni.Port, 20000);
  EXPECT_EQ(SystemIni.IPHigh, 10);
  EXPECT_EQ(SystemIni.IPLow, 1);  // no integer: the default
}

// One row describes the ini text and folder tree to build, then the folder and record fields
// expected from them. The images are written below expectFolder, so they lie in the folder that
// ought to be chosen.
struct FolderCase {
  const char* name;
  const char* ini;
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, size_t>> images;  // below the chosen folder
  const char* expectFolder;
  // Rows fill these by position, so a new field has to be added at the same place in each row.
  int quellon, quellon2, channelFw2, variantFound, secondGen, largeCore1, b17Large, rdtResultSize, multiNs;
  bool errorBox;
};

TEST_F(SystemIniTest, CustomerVariantAndFirmwareFolder) {
  // In the B17 rows a core0 image of 0xA0001 bytes makes the firmware second generation and raises
  // RDTResultSize from 320 to 3424; exactly 0xA0000 bytes does neither. A core1 image of 0x20001
  // bytes sets LargeCore1Image on its own, but B17LargeCore1 needs both conditions, so it is 1 in
  // the first of the two rows and 0 in the second.
  const FolderCase cases[] = {
      {"Brisco wins over Quellon2, folder need not exist", "[OPTION]\r\nBrisco=1\r\nQuellon2=1\r\n", {}, {},
       "Firmware\\TSB\\BiCS4\\", 1, 0, 0, 0, 0, 0, 0, 320, 0, true},
      {"Quellon2 sets Quellon", "[OPTION]\r\nQuellon2=1\r\n", {"Firmware/B17"}, {}, "Firmware\\WD\\BiCS3\\", 1, 1, 0,
       0, 0, 0, 0, 320, 0, true},
      {"vendor folder before the channel folders", "[OPTION]\r\nChannelFW2=1\r\n",
       {"Firmware/WD/BiCS4", "Firmware/B17"}, {{"ISP4817LV_core0.bin", 10}}, "Firmware\\WD\\BiCS4\\", 0, 0, 0, 1, 0,
       0, 0, 320, 0, false},
      {"B17 rule with large images", "", {"Firmware/B17"},
       {{"ISP4817LV_core0.bin", 0xA0001}, {"ISP4817LV_core1.bin", 0x20001}}, "Firmware\\B17\\", 0, 0, 1, 0, 1, 1, 1,
       3424, 0, false},
      {"B17 core0 exactly 0xA0000", "", {"Firmware/B17"},
       {{"ISP4817LV_core0.bin", 0xA0000}, {"ISP4817LV_core1.bin", 0x20001}}, "Firmware\\B17\\", 0, 0, 1, 0, 0, 1, 0,
       320, 0, false},
      {"ChannelFW2 read as 1 before a channel folder", "[OPTION]\r\nChannelFW2=1\r\n", {"Firmware/N18"},
       {{"ISP4817LV_core1.bin", 10}}, "Firmware\\N18\\", 0, 0, 1, 0, 1, 0, 0, 3424, 0, false},
      {"ChannelFW2 with no folder", "[OPTION]\r\nChannelFW2=1\r\n", {}, {},
       "Firmware\\N28\\", 0, 0, 1, 0, 1, 0, 0, 3424, 0, true},
      {"core0 falls back to the A1 image", "", {"Firmware/B27A"}, {{"ISP4817LV_core0_A1.bin", 77}},
       "Firmware\\B27A\\", 0, 0, 1, 0, 0, 0, 0, 320, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own folder, because directories left by an earlier row would change which
    // one is chosen.
    fktest::ScratchDir d("variant");
    plat::SetProgramFolder(d.str());
    // The last check of the row asks whether any message appeared, so those of the previous row
    // must be gone.
    ClearRecentMessages();
    d.Write("System.ini", c.ini);
    for (const auto& f : c.folders) std::filesystem::create_directories(d.path() / f);
    std::string chosen = c.expectFolder;
    std::string rel = chosen;
    // A backslash separates folders only on Windows, while forward slashes work on each platform.
    // The comparison with FirmwareFolder still uses the backslash form.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    for (const auto& [file, size] : c.images) d.Write(rel + file, std::string(size, 'x'));
    ReadSystemIni();
    EXPECT_EQ(FirmwareFolder, d.str() + c.expectFolder);
    // Brisco=1 gives Quellon 1 and leaves Quellon2 at 0 although the file sets it; Quellon2=1
    // without Brisco gives 1 for both.
    EXPECT_EQ(SystemIni.Quellon, c.quellon);
    EXPECT_EQ(SystemIni.Quellon2, c.quellon2);
    // A vendor folder turns the file's ChannelFW2=1 into 0, while finding a channel folder sets it
    // to 1 even if the file does not mention it.
    EXPECT_EQ(SystemIni.ChannelFW2, c.channelFw2);
    EXPECT_EQ(SystemIni.VariantFolderFound, c.variantFound);
    // Besides a large core0 image, ChannelFW2=1 in the file leads to second generation, even with
    // no image present, unless a vendor folder was chosen.
    EXPECT_EQ(SystemIni.SecondGenFirmware, c.secondGen);
    EXPECT_EQ(SystemIni.LargeCore1Image, c.largeCore1);
    EXPECT_EQ(SystemIni.B17LargeCore1, c.b17Large);
    EXPECT_EQ(SystemIni.RDTResultSize, c.rdtResultSize);
    EXPECT_EQ(SystemIni.ShowMultiNameSpace, c.multiNs);
    // The message is expected only in rows without any image. A single core image, or the A1 image
    // in place of core0, is enough to keep it away.
    EXPECT_EQ(!Messages().empty(), c.errorBox);
  }
}

TEST_F(SystemIniTest, ImageSizesAndSecondGenerationDefaults) {
  Write("System.ini", "[OPTION]\r\nShowSlcNsPercentage=1\r\n");
  std::filesystem::create_directories(dir.path() / "Firmware/B17");
  // One byte above 0xA0000 makes this second-generation firmware. The second half of the test
  // replaces the image with one of 10 bytes, which takes that away again.
  Image("Firmware/B17/ISP4817LV_core0.bin", 0xA0001);
  Image("Firmware/B17/ISP4817LV_core1.bin", 100);
  Image("Firmware/B17/ISP4817LV_RDT_core0.bin", 300);
  Image("Firmware/B17/ISP4817LV_RDT_core1.bin", 400);
  Load();
  EXPECT_EQ(FwImageSizes[kFwCore0], 0xA0001);
  EXPECT_EQ(FwImageSizes[kFwCore1], 100);
  EXPECT_EQ(FwImageSizes[kFwRdtCore0], 300);
  EXPECT_EQ(FwImageSizes[kFwRdtCore1], 400);
  EXPECT_EQ(SystemIni.SecondGenFirmware, 1);
  EXPECT_EQ(SystemIni.B17LargeCore1, 0);
  // The file names none of these three keys; they are on because the firmware is second
  // generation.
  EXPECT_EQ(SystemIni.ShowDisableHMB, 1);
  EXPECT_EQ(SystemIni.ShowEnableWriteProtect, 1);
  EXPECT_EQ(SystemIni.ShowEnableBdgScan, 1);
  EXPECT_EQ(SystemIni.ShowMultiNameSpace, 0);  // ChannelFW2 was set by the folder
  EXPECT_EQ(SystemIni.ShowSlcNsPercentage, 1);

  Write("System.ini", "[OPTION]\r\nShowSlcNsPercentage=1\r\nShowSlcTProgSorting=1\r\nShowTlcTProgSorting=1\r\n");
  Image("Firmware/B17/ISP4817LV_core0.bin", 10);
  Load();
  EXPECT_EQ(SystemIni.ShowSlcNsPercentage, 0);  // read only for second-generation firmware
  EXPECT_EQ(SystemIni.ShowSlcTProgSorting, 0);  // read only with ShowCheckTProg
  EXPECT_EQ(SystemIni.ShowTlcTProgSorting, 0);
}

TEST_F(SystemIniTest, PeltStationOutOfRangeIsWrittenBack) {
  // Valid indexes are 0 to 2. A number outside them, or a text, becomes 2 and is written back; 2
  // and 0 are already valid, so for them the file must not change at all.
  struct Case { const char* value; int index; bool written; } cases[] = {
      {"3", 2, true}, {"-1", 2, true}, {"x", 2, true}, {"2", 2, false}, {"0", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The leading comment and the key after PeltStation show that the write back replaces one
    // value and leaves the text around it alone.
    const std::string before = std::string("; station\r\n[FUNCTION]\r\nEnabledPeltLog=1\r\n[INITIAL]\r\nPeltStation=") +
                               c.value + "\r\nIniName=Default\r\n";
    Write("System.ini", before);
    SystemIniUiSwitches ui = Load();
    EXPECT_TRUE(ui.showPeltStation);
    EXPECT_EQ(ui.peltStationIndex, c.index);
    const std::string after = Read("System.ini");
    if (c.written)
      EXPECT_EQ(after, "; station\r\n[FUNCTION]\r\nEnabledPeltLog=1\r\n[INITIAL]\r\nPeltStation=2\r\nIniName=Default\r\n");
    else
      EXPECT_EQ(after, before);
  }
  Write("System.ini", "[INITIAL]\r\nPeltStation=9\r\n");
  SystemIniUiSwitches ui = Load();
  EXPECT_FALSE(ui.showPeltStation);
  EXPECT_EQ(Read("System.ini"), "[INITIAL]\r\nPeltStation=9\r\n");  // not read without the MES log
}

TEST_F(SystemIniTest, ForcedValuesAndLimits) {
  Write("System.ini", "[OPTION]\r\nSizeOfPPID=40\r\nFormatPowerOnDelay=5000\r\n");
  Load();
  EXPECT_EQ(SystemIni.SizeOfPPID, 32);
  EXPECT_EQ(SystemIni.FormatPowerOnDelay, 8000);
  // The two limits differ in where they act: SizeOfPPID is corrected in the file as well, while
  // the delay is raised to 8000 in memory only and the file keeps 5000.
  EXPECT_EQ(Read("System.ini"), "[OPTION]\r\nSizeOfPPID=32\r\nFormatPowerOnDelay=5000\r\n");

  Write("System.ini", "[OPTION]\r\nSizeOfPPID=20\r\nFormatPowerOnDelay=9000\r\n");
  Load();
  EXPECT_EQ(SystemIni.SizeOfPPID, 20);
  EXPECT_EQ(SystemIni.FormatPowerOnDelay, 9000);
  EXPECT_EQ(Read("System.ini"), "[OPTION]\r\nSizeOfPPID=20\r\nFormatPowerOnDelay=9000\r\n");

  // This vendor forces AutoBarCode to 1 against the 0 in the file. With the unlisted vendor
  // further down it is 0 again.
  Write("System.ini", "[OPTION]\r\nVendorID=Tamsel\r\nAutoBarCode=0\r\n");
  SystemIniUiSwitches ui = Load();
  EXPECT_EQ(SystemIni.VendorID.str(), "TAMSEL");
  EXPECT_EQ(SystemIni.AutoBarCode, 1);
  EXPECT_EQ(ui.vendorIdRadio, 1);
  Write("System.ini", "[OPTION]\r\nVendorID=kardel\r\n");
  // Lower case matches too, since the ID is converted to upper case; an ID that is not listed
  // selects 0.
  EXPECT_EQ(Load().vendorIdRadio, 2);
  Write("System.ini", "[OPTION]\r\nVendorID=other\r\n");
  EXPECT_EQ(Load().vendorIdRadio, 0);
  EXPECT_EQ(SystemIni.AutoBarCode, 0);

  // EditLightSwitch=1 overrides the file's ShowModifyISPCID=1 and also switches off
  // ShowMostUsedCID, whose default is 1.
  Write("System.ini", "[OPTION]\r\nEditLightSwitch=1\r\nShowModifyISPCID=1\r\n");
  ui = Load();
  EXPECT_EQ(SystemIni.ShowModifyISPCID, 0);
  EXPECT_EQ(SystemIni.ShowMostUsedCID, 0);
  EXPECT_FALSE(ui.cidGroupLightSwitchCaption);
  // A 0 that comes from the file sets the caption switch; the 0 forced by EditLightSwitch above
  // does not.
  Write("System.ini", "[OPTION]\r\nShowModifyISPCID=0\r\n");
  EXPECT_TRUE(Load().cidGroupLightSwitchCaption);

  Write("System.ini", "[FUNCTION]\r\nDoDumpSysBlock=1\r\n");
  Load();
  EXPECT_EQ(SystemIni.DoDumpSysBlock, 0);  // ShowDumpSysBlock is 0
  Write("System.ini", "[FUNCTION]\r\nDoDumpSysBlock=1\r\n[OPTION]\r\nShowDumpSysBlock=1\r\n");
  Load();
  EXPECT_EQ(SystemIni.DoDumpSysBlock, 1);

  const std::string longPath(600, 'p');
  Write("System.ini", "[INITIAL]\r\nConfigFromPath=" + longPath + "\r\n");
  Load();
  // The 600 characters are cut to 519, so the array takes at least 520 bytes with its terminator.
  EXPECT_EQ(std::strlen(SystemIni.ConfigFromPath), 519u);
}

TEST_F(SystemIniTest, WindowSwitches) {
  Write("System.ini", "[FUNCTION]\r\nENABL8PortRDT=1\r\nSetFullPowerClock=1\r\n[OPTION]\r\nShowThermalThrottlingSet=0\r\n");
  SystemIniUiSwitches ui = Load();
  EXPECT_TRUE(ui.systemIniFound);
  EXPECT_TRUE(ui.show8PortRdtTab);
  EXPECT_TRUE(ui.showPowerStateClockButton);
  EXPECT_FALSE(ui.showThermalThrottlingButton);
  EXPECT_EQ(SystemIni.SetFullPowerClock, 1);
}

TEST_F(SystemIniTest, FlashSetIni) {
  // Hexadecimal is accepted as 0x1F and as 1Fh, both 31. The digit at the end of a channel key is
  // the array index, so ControlIODrivingCH2 fills element 2 and the unnamed element 0 stays 0.
  Write("FlashSet.ini",
        "[FlashDrivingSet]\r\nFlashODT=3\r\nFlashDriving=2\r\nControlIODrivingCH2=0x1F\r\nDataDrivingCH0=1Fh\r\n"
        "SchmittWindowCH1=7\r\nControllerODTCH3=4\r\n");
  Load();  // also without System.ini
  EXPECT_EQ(SystemIni.FlashSetIniFound, 1);
  EXPECT_EQ(SystemIni.FlashODT, 3);
  EXPECT_EQ(SystemIni.FlashDriving, 2);
  EXPECT_EQ(SystemIni.ControlIODrivingCH[2], 31);
  EXPECT_EQ(SystemIni.ControlIODrivingCH[0], 0);
  EXPECT_EQ(SystemIni.DataDrivingCH[0], 31);
  EXPECT_EQ(SystemIni.SchmittWindowCH[1], 7);
  EXPECT_EQ(SystemIni.ControllerODTCH[3], 4);
  // With the file gone, the next load returns the fields to 0 instead of keeping the values read
  // before.
  std::filesystem::remove(dir.path() / "FlashSet.ini");
  Load();
  EXPECT_EQ(SystemIni.FlashSetIniFound, 0);
  EXPECT_EQ(SystemIni.ControlIODrivingCH[2], 0);
}

TEST_F(SystemIniTest, SingleKeyWriteBack) {
  // No System.ini: memory changes, no file appears.
  SystemIni.SaveLogFile = 1;
  EXPECT_EQ(SetSaveLogFile(false), SystemIniWrite::NoFile);
  EXPECT_EQ(SystemIni.SaveLogFile, 0);
  EXPECT_FALSE(Exists("System.ini"));
  EXPECT_EQ(WriteDoNotPowerOff(true), SystemIniWrite::NoFile);
  EXPECT_FALSE(Exists("System.ini"));

  // The odd spacing around ShowFFU and the empty line must survive, which shows that a write
  // changes one value and does not reformat the file.
  const std::string before = "; kept\r\n[OPTION]\r\nShowFFU = 1   \r\nSaveLogFile=1\r\n\r\n[RS232]\r\nComportIndex=3\r\n";
  Write("System.ini", before);
  EXPECT_EQ(SetSaveLogFile(false), SystemIniWrite::Written);
  EXPECT_EQ(Read("System.ini"), "; kept\r\n[OPTION]\r\nShowFFU = 1   \r\nSaveLogFile=0\r\n\r\n[RS232]\r\nComportIndex=3\r\n");
  EXPECT_EQ(WriteDoNotPowerOff(true), SystemIniWrite::Written);
  EXPECT_EQ(WritePeltStation(1), SystemIniWrite::Written);
  // SaveLogFile was replaced in its place, while the two sections that did not exist yet were
  // added at the end in the order of the calls.
  EXPECT_EQ(Read("System.ini"),
            "; kept\r\n[OPTION]\r\nShowFFU = 1   \r\nSaveLogFile=0\r\n\r\n[RS232]\r\nComportIndex=3\r\n"
            "[FUNCTION]\r\nDoNotPowerOff=1\r\n[INITIAL]\r\nPeltStation=1\r\n");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SystemIniTest, FailedWriteBackShowsUnableToWrite) {
  const std::string path = Write("System.ini", "[OPTION]\r\nSaveLogFile=1\r\n");
  // A folder sits where the write would put its temporary file, so the write fails before the real
  // file is touched, as the last check confirms.
  std::filesystem::create_directory(plat::TempPathFor(path));
  EXPECT_EQ(SetSaveLogFile(false), SystemIniWrite::Failed);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Unable to write to " + path);
  EXPECT_EQ(Read("System.ini"), "[OPTION]\r\nSaveLogFile=1\r\n");
}

TEST_F(SystemIniTest, EditLockPasswordIsASettingAndNeverLogged) {
  Write("System.ini", "[FUNCTION]\r\nEditLockPassword=k7\r\nNEWPASSWORDSTR=Secret42\r\n");
  Load();
  EXPECT_TRUE(EditLockPasswordMatches("k7"));
  EXPECT_FALSE(EditLockPasswordMatches("Secret42"));
  EXPECT_FALSE(EditLockPasswordMatches(""));
  // With ENABLENEWPSD on, NEWPASSWORDSTR replaces EditLockPassword; the old setting no longer
  // opens the lock although it is still in the file.
  Write("System.ini", "[FUNCTION]\r\nENABLENEWPSD=1\r\nEditLockPassword=k7\r\nNEWPASSWORDSTR=Secret42\r\n");
  Load();
  EXPECT_TRUE(EditLockPasswordMatches("Secret42"));
  EXPECT_FALSE(EditLockPasswordMatches("k7"));
  // A text that is merely the beginning of the password does not match.
  EXPECT_FALSE(EditLockPasswordMatches("Secret4"));
  Write("System.ini", "[FUNCTION]\r\nENABLENEWPSD=1\r\n");
  Load();
  EXPECT_FALSE(EditLockPasswordMatches(""));  // no password set opens nothing
  // Searched after the loads and the comparisons, so a password logged by either would be found
  // among the recent lines.
  for (const auto& line : plat::RecentDebugLines()) {
    EXPECT_EQ(line.find("Secret42"), std::string::npos) << line;
    EXPECT_EQ(line.find("k7"), std::string::npos) << line;
  }
  for (const auto& m : Messages()) EXPECT_EQ(m.find("Secret42"), std::string::npos) << m;
}

}  // namespace
