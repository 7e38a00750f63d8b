// The main window's caption after the load: by the options and the library's version.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/SystemIni.h"
#include "pretestlib/Qualbox.h"

namespace {

const char* g_version = nullptr;  // null: the version cannot be read
// Stands in for the library's version call. It returns 0 and leaves text untouched when there is
// no version. Otherwise it fills exactly 16 bytes: "V1" is followed by 14 zeros, while a
// 16-character version gets no terminator.
uint8_t Version(char* text, uint8_t) {
  if (!g_version) return 0;
  std::memset(text, 0, 16);
  std::memcpy(text, g_version, std::min<size_t>(16, std::strlen(g_version)));
  return 1;
}

class Caption : public ::testing::Test {
 protected:
  void SetUp() override {
    // The caption depends on these globals, so each is reset here; a test then changes just what
    // it needs.
    SystemIni = SYSTEM_INI{};
    FirmwareFolder.clear();
    QualboxProc = QualboxProcedures{};
    QualboxProc.ZYRGetQualboxDllVersion = Version;
    g_version = "2024.03.15 FK01";
  }
  void TearDown() override { QualboxProc = QualboxProcedures{}; }
  const std::string old_ = "QN4817LV MP Tool   V1.2.3 2024";  // the 20th character on: "V1.2.3"
};

// Each row sets options, version and folder on top of the defaults and compares the whole caption,
// spacing included.
TEST_F(Caption, ByOptionsAndVersion) {
  struct Case {
    const char* name;
    void (*options)(SYSTEM_INI&);
    const char* version;
    const char* folder;
    std::string want;
  };
  // The version text is usually shown unchanged, but the fw2 row turns "TARNU_1.2" into "FW2_1.2"
  // and the fw1 row turns "BRISCO_7" into "FW1_7". EnableFWPretest alone gives an empty caption.
  const Case cases[] = {
      {"plain", [](SYSTEM_INI&) {}, "2024.03.15 FK01", "", old_ + "  DLL(2024.03.15 FK01)"},
      {"vendor folder", [](SYSTEM_INI&) {}, "V1", "C:\\T\\Firmware\\TSB\\BiCS4\\", old_ + " FW1  DLL(V1)"},
      {"tarnu", [](SYSTEM_INI& s) { s.SecondGenFirmware = 1; }, "V1", "", old_ + "_Tarnu     DLL(V1)"},
      {"fw2", [](SYSTEM_INI& s) { s.SecondGenFirmware = s.ChannelFW2 = 1; }, "TARNU_1.2", "",
       old_ + "_FW2       DLL(FW2_1.2)"},
      {"fw1", [](SYSTEM_INI& s) { s.Quellon = s.Brisco = s.VariantFolderFound = 1; }, "BRISCO_7", "",
       old_ + "_FW1       DLL(FW1_7)"},
      {"brisco", [](SYSTEM_INI& s) { s.Quellon = s.Brisco = 1; }, "V1", "", old_ + "_Brisco      DLL(V1)"},
      {"quellon", [](SYSTEM_INI& s) { s.Quellon = 1; }, "V1", "", old_ + "_Quellon     DLL(V1)"},
      {"quellon2", [](SYSTEM_INI& s) { s.Quellon = s.Quellon2 = 1; }, "V1", "", old_ + "_Quellon2    DLL(V1)"},
      {"fw pretest tarnu", [](SYSTEM_INI& s) { s.EnableFWPretest = s.SecondGenFirmware = 1; }, "V1", "",
       old_ + "_Tarnu     FWPtest"},
      {"fw pretest none", [](SYSTEM_INI& s) { s.EnableFWPretest = 1; }, "V1", "", ""},
      {"clear smart", [](SYSTEM_INI& s) { s.ENABLECLEARSMARTTOOL = 1; }, "V1", "", "QN4817LV Clear Smart Tool V1.0"},
      {"fixed", [](SYSTEM_INI& s) { s.FixedMPTitle = 1; }, "V1", "", "QN4817LV Fabkit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture runs SetUp once per test, not per row. Without this call SecondGenFirmware from
    // the "tarnu" row would still be set in "fw1". It also resets version and folder, so those are
    // assigned afterwards.
    SetUp();
    c.options(SystemIni);
    g_version = c.version;
    FirmwareFolder = c.folder;
    const MainCaption title = ChangeMPTitleDependOnOption(old_);
    EXPECT_EQ(title.caption, c.want);
    // Holds for every row, even where the caption is empty or fixed: the tool version comes from
    // the old caption, not from the new one.
    EXPECT_EQ(ToolVersionText, "V1.2.3");
    // Only the clear-smart tool stops at its caption, without the version menu.
    EXPECT_EQ(title.versionMenu, SystemIni.ENABLECLEARSMARTTOOL ? std::nullopt : std::optional<std::string>("V1.2.3"));
  }
}

TEST_F(Caption, VersionKeptForTheExport) {
  g_version = "2024.03.15 FK01X";  // 16 characters, no terminator needed
  const MainCaption title = ChangeMPTitleDependOnOption(old_);
  // The explicit length matters: all 16 bytes are text, so reading up to a terminator could run
  // past them.
  EXPECT_EQ(std::string(QualboxVersionText, 16), "2024.03.15 FK01X");
  EXPECT_EQ(title.versionMenu, "V1.2.3");
}

// A failed version call empties the caption, yet the menu text is still taken from the old
// caption.
TEST_F(Caption, UnreadableVersionLeavesTheCaptionEmpty) {
  g_version = nullptr;
  const MainCaption title = ChangeMPTitleDependOnOption(old_);
  EXPECT_EQ(title.caption, "");
  EXPECT_EQ(title.versionMenu, "V1.2.3");
}

}  // namespace
