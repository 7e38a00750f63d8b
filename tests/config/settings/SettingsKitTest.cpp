// The kit's settings files, laid out into a program folder, load without any message and
// hold what a plain production run needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "config/FlashDb.h"
#include "config/FlashType.h"
#include "config/SnIndicator.h"
#include "config/SystemIni.h"
#include "foundation/Crc16.h"
#include "platform/os/IniFile.h"
#include "config/settings/SettingsTestSupport.h"

namespace fs = std::filesystem;

namespace {

using settingstest::StationFolder;

// The kit's location is fixed by the build, so the tests do not depend on the working directory.
fs::path KitDir() { return FABKIT_TEST_KIT_DIR; }

// The name rule a flash type comes from: B16, B17, B27A, B27B, Sandisk, Toshiba, Hynix,
// Samsung, N18, N28.
int MakerRule(int type) {
  // Indexed by flash type. Type 14, the 1.8 V form of B16A, shares rule 0 with type 0, and type 15
  // has no maker rule. A new type needs its own entry here, since an array element left out would
  // be 0 and count as B16.
  static const int rule[kFlashTypeCount] = {0, 1, 4, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 9, 0, -1, 2, 3, 7};
  return type >= 0 && type < kFlashTypeCount ? rule[type] : -1;
}

class KitTest : public StationFolder {
 protected:
  void SetUp() override {
    StationFolder::SetUp();
    const fs::path kit = KitDir();
    // Tests work on copies, so a loader that writes back cannot alter the kit itself.
    for (const char* f : {"System.ini", "FlashSet.ini", "Setting.set"}) fs::copy_file(kit / f, dir.path() / f);
    fs::copy(kit / "FlashDB", dir.path() / "FlashDB", fs::copy_options::recursive);
    fs::copy(kit / "Firmware", dir.path() / "Firmware", fs::copy_options::recursive);
    // The images themselves come from the kit's generator; stand-ins here.
    Write("Firmware/WD/BiCS3/ISP4817LV_core0.bin", std::string(0x9000, 'c'));
    Write("Firmware/WD/BiCS3/ISP4817LV_core1.bin", std::string(0x8000, 'd'));
  }

  struct Part {
    std::string name;
    std::vector<int32_t> f;
  };
  // Walks the A list as the search does, up to the first empty name or "[END]", and reads each
  // part in full. Problems are reported as non-fatal failures, so the remaining parts are still
  // collected.
  std::vector<Part> Parts() {
    std::vector<Part> out;
    plat::IniFile db(FlashDbPath());
    char section[64] = {};
    ReadFlashDbSection(section, sizeof section);
    for (int k = 0;; ++k) {
      std::string name = db.ReadString(section, "A" + std::to_string(k), "");
      if (name.empty() || name == "[END]") break;
      // A new zeroed entry per part keeps one part's values from filling gaps in the next.
      FLASH_DB_ENTRY e{};
      std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
      EXPECT_TRUE(ReadFlashDb(e)) << name;
      // Exactly 69 fields.
      std::istringstream tokens(db.ReadString(section, name, ""));
      // The values are counted separately because reading accepts an entry with fewer fields; a
      // missing one would merely look like a zero.
      std::string t;
      int n = 0;
      while (tokens >> t) ++n;
      EXPECT_EQ(n, kFlashDbFieldCount) << name;
      out.push_back({name, std::vector<int32_t>(e.fields, e.fields + kFlashDbFieldCount)});
    }
    return out;
  }
};

TEST_F(KitTest, SystemIniLoadsWithoutMessagesAndIsComplete) {
  // Kept to show that loading a complete file adds no missing keys and rewrites nothing.
  const std::string before = Read("System.ini");
  SystemIniUiSwitches ui;
  ReadSystemIni(&ui);
  // The first message is fetched only when the check fails, so an empty list is never indexed.
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(Read("System.ini"), before);  // nothing written back
  EXPECT_TRUE(ui.systemIniFound);
  EXPECT_FALSE(ui.showBetaLabel);
  EXPECT_EQ(SystemIni.IniName.str(), "Default");
  EXPECT_EQ(SystemIni.EnableFWPretest, 0);
  EXPECT_EQ(SystemIni.Quellon + SystemIni.Quellon2 + SystemIni.Brisco, 0);
  EXPECT_EQ(SystemIni.UseBetaDataBase, 0);
  EXPECT_EQ(SystemIni.FlashSetIniFound, 1);
  EXPECT_EQ(SystemIni.UseInboxDriver, 0);
  EXPECT_EQ(SystemIni.SaveLogFile, 1);
  EXPECT_EQ(SystemIni.Port, 20000);
  EXPECT_FALSE(SystemIni.EditLockPassword.empty());
  EXPECT_EQ(FirmwareFolder, dir.str() + "Firmware\\WD\\BiCS3\\");

  plat::IniFile ini(SystemIniPath());
  for (const auto& k : settingstest::SystemIniKeys())
    EXPECT_TRUE(ini.ValueExists(k.section, k.key)) << k.section << "/" << k.key;
  for (const char* extra : {"INITIAL/PeltStation", "FUNCTION/ENABL8PortRDT", "FUNCTION/DoNotPowerOff",
                            "FUNCTION/EditLockPassword"}) {
    // Splits "SECTION/Key" at the slash, the form used by the list above.
    std::string s(extra);
    EXPECT_TRUE(ini.ValueExists(s.substr(0, s.find('/')), s.substr(s.find('/') + 1))) << extra;
  }
}

TEST_F(KitTest, DiskSizeAndSlcListsAreValid) {
  plat::IniFile ini(SystemIniPath());
  uint16_t crc = 0;
  int listed = 0;
  for (int i = 0; i < 64; ++i) {
    const std::string v = ini.ReadString("DISKSIZE", "DISKCAP" + std::to_string(i), "");
    // Gaps in the numbering are allowed: an empty slot is skipped and adds nothing to the
    // checksum.
    if (v.empty()) continue;
    // The checksum runs on from one text to the next in slot order, so changing, adding or
    // reordering a size requires a new DISKCAPCHK.
    crc = Crc16Update(v.data(), v.size(), crc);
    EXPECT_TRUE(v.find("GB") != std::string::npos || v.find("TB") != std::string::npos) << v;
    ++listed;
  }
  EXPECT_GT(listed, 0);
  char check[8];
  // Four upper-case digits with leading zeros; the stored text must match exactly, so 0x1F is
  // "001F".
  std::snprintf(check, sizeof check, "%04X", crc);
  EXPECT_EQ(ini.ReadString("DISKSIZE", "DISKCAPCHK", ""), check);
  const std::regex percent("[0-9]{1,3}%");
  int items = 0;
  for (;; ++items) {
    // The default "NN" marks a missing key and ends the list. An empty item is different: it is
    // read as such and then fails the pattern.
    const std::string v = ini.ReadString("SLCNSSET", "ITEM" + std::to_string(items), "NN");
    if (v == "NN") break;
    EXPECT_TRUE(std::regex_match(v, percent)) << v;
  }
  EXPECT_GT(items, 0);
}

TEST_F(KitTest, SettingSetLoadsWithoutMessages) {
  SnChangerImage none;
  // The caption is passed in and may be changed by the loader; with the indicator off it must come
  // back as it was.
  std::string caption = "Fabkit    QN4817LV";
  ReadSettingSet(&caption, none);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(SystemIni.ENSNINDICATOR, 0);
  EXPECT_EQ(caption, "Fabkit    QN4817LV");
  for (const auto& row : SnIndicatorTable) {
    EXPECT_STREQ(row.serial, "");
    EXPECT_STREQ(row.model, "");
  }
}

TEST_F(KitTest, FlashDatabaseIsConsistent) {
  EXPECT_EQ(CheckFlashDbEdition(), 1);
  const std::vector<Part> parts = Parts();
  EXPECT_TRUE(Messages().empty());
  ASSERT_GE(parts.size(), 6u);
  ASSERT_LE(parts.size(), 10u);

  const std::map<std::string, int> makers = {{"Micron", 0x2C}, {"Intel", 0x89}, {"Toshiba", 0x98},
                                             {"Sandisk", 0x45}, {"Hynix", 0xAD}, {"Samsung", 0xEC}};
  // Gathers the six-byte ids of all parts; an insert that adds nothing reveals a duplicate, which
  // would make a search by id ambiguous.
  std::set<std::vector<int32_t>> ids;
  std::set<int> rules;
  for (const Part& p : parts) {
    SCOPED_TRACE(p.name);
    const auto& f = p.f;
    EXPECT_LE(p.name.size(), 63u);
    // The maker code of the id matches the maker in the name.
    const std::string maker = p.name.substr(0, p.name.find('_'));
    // Fatal, because the lookup by maker on the next line would throw for an unknown name.
    ASSERT_TRUE(makers.count(maker));
    EXPECT_EQ(f[0], makers.at(maker));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(f[i] >= 0 && f[i] <= 0xFF);
    EXPECT_TRUE(ids.insert(std::vector<int32_t>(f.begin(), f.begin() + 6)).second) << "duplicate id";

    // Geometry a simulated drive can model.
    const int64_t channels = f[6], ces = f[7], dies = f[8], bits = f[9], pages = f[10], blocks = f[11],
                  pageSize = f[12], spare = f[13], planes = f[14];
    EXPECT_TRUE(channels >= 1 && channels <= 4);
    EXPECT_TRUE(ces >= 1 && ces <= 8);
    EXPECT_TRUE(dies >= 1 && dies <= 4);
    EXPECT_TRUE(bits >= 1 && bits <= 4);
    EXPECT_TRUE(planes == 1 || planes == 2 || planes == 4);
    EXPECT_EQ(pages % bits, 0);
    // With 1536 pages at 3 bits per cell, for example, this must be 512.
    EXPECT_EQ(f[16], pages / bits);  // SLC pages per block
    EXPECT_EQ(blocks % planes, 0);
    EXPECT_TRUE(pageSize == 4096 || pageSize == 8192 || pageSize == 16384);
    EXPECT_TRUE(spare > 0 && spare < pageSize / 4);
    // Compared in bits with 64-bit arithmetic, as the product exceeds 32 bits. For example, 1400
    // blocks of 1536 pages of 16384 bytes hold 281857228800 bits, enough for 256 Gbit, which is
    // 274877906944.
    EXPECT_GE(blocks * pages * pageSize * 8, int64_t{f[19]} << 30);  // holds the die's Gbit
    // Integer division: 1400 blocks give a limit of 140, so at most 139 may be bad.
    EXPECT_LT(f[15], blocks / 10);                                  // max bad blocks
    EXPECT_TRUE(f[40] >= 1 && f[40] <= 3);
    EXPECT_EQ(f[38] & 0x10, 0);  // flash flag stays on

    // Found again by its id, and its firmware folder is in the kit.
    const uint8_t id[6] = {uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2]), uint8_t(f[3]), uint8_t(f[4]), uint8_t(f[5])};
    std::vector<std::string> names;
    EXPECT_EQ(SearchFlashDatabase(id, true, &names), 1);
    EXPECT_EQ(names, std::vector<std::string>{p.name});
    const int type = ClassifyFlash(p.name);
    std::string folder = FlashTypeFolder(type);
    // The folder text uses backslashes, which are not path separators outside Windows.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    EXPECT_TRUE(fs::is_directory(KitDir() / folder)) << folder;
    rules.insert(MakerRule(type));
  }
  // One part for each maker rule of the flash type.
  EXPECT_EQ(rules.size(), 10u);
}

}  // namespace
