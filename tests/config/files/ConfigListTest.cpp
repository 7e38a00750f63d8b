// The configuration list, the current configuration's name in System.ini, change, save,
// save as, import, and the command line of an unattended run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/CommandLine.h"
#include "config/ConfigFile.h"
#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/MsgBox.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The window side in memory, counting what the routines asked of it.
struct FakeUi : ConfigListUi {
  // The counters let a test see how often the page was shown, locked or read. None of these
  // overrides touches TestProcedure, so a test sets the record's fields itself, as if the page had
  // filled them in.
  void UpdateParameterPageUI() override { ++shown; }
  void LockParameterPage() override { ++locked; }
  void ReadParameterPage() override { ++pageRead; }
  bool ValidateFlashClockAndTemperature() override { return pageValid; }
  void LoadLightSwitchCsv(const std::string& p) override { csvLoaded.push_back(p); }
  void SaveANewLightSwitchCSVFile(const std::string& name) override { csvSavedAs.push_back(name); }
  // An empty saveAs plays the cancelled dialog: the result is false and f keeps what the caller
  // had in it. AskImportFile does the same with importPath.
  bool AskSaveAsFileName(std::string& f) override {
    if (saveAs.empty()) return false;
    f = saveAs;
    return true;
  }
  bool AskImportFile(std::string& p) override {
    if (importPath.empty()) return false;
    p = importPath;
    return true;
  }
  int shown = 0, locked = 0, pageRead = 0;
  bool pageValid = true;
  std::vector<std::string> csvLoaded, csvSavedAs;
  std::string saveAs, importPath;
};

// The routines under test work on process-wide records (SystemIni, TestProcedure, AutoRun and the
// message list) as well as on files, so the fixture resets those records and gives the files a
// scratch program folder.
class ConfigListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetProgramFolder(dir.str());
    // Config is made here but System.ini is not. A test that needs one writes it with
    // SystemIniText, and the others start from the missing file.
    fs::create_directories(dir.path() / "Config");
    std::memset(&SystemIni, 0, sizeof SystemIni);
    ClearTestProcedure(TestProcedure);
    AutoRun = AutoRunRequest{};
    ClearRecentMessages();
  }
  // Clears what a test set, such as UseLightSwitchPage, so that it does not reach tests outside
  // this fixture that run later in the same process.
  void TearDown() override { std::memset(&SystemIni, 0, sizeof SystemIni); }

  void Config(const std::string& file, const std::string& text = "[TESTPROCEDURE]\nSNINDEX=6\n") {
    dir.Write("Config/" + file, text);
  }
  void SystemIniText(const std::string& text) { dir.Write("System.ini", text); }
  std::string IniName() const {
    return plat::IniFile((dir.path() / "System.ini").string()).ReadString("INITIAL", "IniName", "<none>");
  }
  // Gives an empty string when nothing was reported, so comparing with "" checks for silence.
  std::string LastMessage() const {
    const auto m = RecentMessages();
    return m.empty() ? std::string() : m.back().text;
  }
  // Searches the whole list, for cases where further messages may follow the expected one.
  bool Said(const std::string& text) const {
    for (const auto& m : RecentMessages())
      if (m.text == text) return true;
    return false;
  }

  fktest::ScratchDir dir{"cfglist"};
  FakeUi ui;
};

TEST(ConfigNames, OnlyPlainNamesInsideConfig) {
  struct Case {
    const char* name;
    bool plain;
  };
  // A dot within a name is fine, but "." and ".." as the whole name are not. Backslashes and drive
  // colons are refused on every platform, even where the file system would accept them as ordinary
  // characters. A line break would also split the IniName line in System.ini.
  const Case cases[] = {
      {"Default", true},       {"Line3", true},         {"a.b", true},          {"my config", true},
      {"", false},             {".", false},            {"..", false},          {"../System", false},
      {"..\\System", false},   {"sub/x", false},        {"sub\\x", false},      {"/etc/passwd", false},
      {"C:\\Windows\\x", false}, {"C:x", false},        {"a\nb", false},        {"a\tb", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainConfigName(c.name), c.plain) << '"' << c.name << '"';
    // An empty path is the refusal signal, so ConfigFilePath has to agree with IsPlainConfigName
    // in both directions.
    EXPECT_EQ(ConfigFilePath(c.name).empty(), !c.plain) << '"' << c.name << '"';
  }
  EXPECT_EQ(ConfigNameOf("C:\\x\\Line3.ini"), "Line3");
  // Just the last extension goes: "a.b.ini" gives "a.b", not "a". Both slash styles count as
  // folder separators.
  EXPECT_EQ(ConfigNameOf("/home/op/a.b.ini"), "a.b");
  EXPECT_EQ(ConfigNameOf("Default.ini"), "Default");
}

TEST_F(ConfigListTest, SaveCurrentConfigNameCreatesSystemIni) {
  ASSERT_FALSE(fs::exists(dir.path() / "System.ini"));
  EXPECT_TRUE(SaveCurrentConfigName("Line3.ini"));
  EXPECT_EQ(IniName(), "Line3");
  // The name has to reach both the file and the record in memory, without its extension.
  EXPECT_EQ(SystemIni.IniName, "Line3");
  SystemIniText("[OPTION]\nSaveLogFile=1\n[INITIAL]\nIniName=Old\n");
  EXPECT_TRUE(SaveCurrentConfigName(dir.str() + "Config/Default.ini"));
  EXPECT_EQ(IniName(), "Default");
  // Comparing the full text shows that the other section, its value and the order of the lines
  // survive the rewrite.
  EXPECT_EQ(dir.Read("System.ini"), "[OPTION]\nSaveLogFile=1\n[INITIAL]\nIniName=Default\n");
}

TEST_F(ConfigListTest, EmptyIniNameTakesFirstEntryAndWritesItBack) {
  // B is written before A, so "first entry" has to mean first in sorted order and not first
  // created. The differing MB values tell which file was read.
  Config("B.ini", "[CopyCompare]\nMB=2\n[TESTPROCEDURE]\nSNINDEX=6\n");
  Config("A.ini", "[CopyCompare]\nMB=1\n[TESTPROCEDURE]\nSNINDEX=6\n");
  Config("C.ini");
  SystemIniText("[INITIAL]\nIniName=\n");
  LoadConfigList(ui);
  EXPECT_EQ(ui.Names(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(ui.ListText(), "A");
  EXPECT_EQ(IniName(), "A");
  EXPECT_EQ(TestProcedure.MB, 1);
}

TEST_F(ConfigListTest, IniNameMatchesIgnoringCase) {
  Config("A.ini");
  Config("Line3.ini", "[CopyCompare]\nMB=3\n[TESTPROCEDURE]\nSNINDEX=6\n");
  SystemIniText("[INITIAL]\nIniName=line3\n");
  LoadConfigList(ui);
  // The list shows the spelling of the file name, "Line3", while System.ini keeps its own "line3".
  EXPECT_EQ(ui.ListText(), "Line3");
  EXPECT_EQ(IniName(), "line3");  // not rewritten
  EXPECT_EQ(TestProcedure.MB, 3);
}

TEST_F(ConfigListTest, MissingIniNameSelectsFirstAndKeepsTheName) {
  Config("A.ini", "[CopyCompare]\nMB=1\n[TESTPROCEDURE]\nSNINDEX=6\n");
  SystemIniText("[INITIAL]\nIniName=Gone\n");
  LoadConfigList(ui);
  EXPECT_EQ(ui.ListText(), "A");
  // Unlike an empty name, a name without a matching file is not replaced. A is selected and read,
  // yet "Gone" stays recorded.
  EXPECT_EQ(IniName(), "Gone");
  EXPECT_EQ(TestProcedure.MB, 1);
}

TEST_F(ConfigListTest, ListHoldsOnlyReadableIniFiles) {
  Config("a.b.ini");
  Config("UPPER.INI");
  Config("notes.txt", "x");
  // A folder named like a configuration and a link to nothing both end in .ini but can't be read
  // as files, so neither may be listed.
  fs::create_directories(dir.path() / "Config" / "x.ini");
  fs::create_symlink(dir.path() / "Config" / "missing-target", dir.path() / "Config" / "dangling.ini");
  LoadConfigList(ui);
  // The extension matches in any case and is cut off. The order is by character code, so "UPPER"
  // comes before "a.b" ('U' is 85, 'a' is 97).
  EXPECT_EQ(ui.Names(), (std::vector<std::string>{"UPPER", "a.b"}));
}

TEST_F(ConfigListTest, NoConfigurationAtAll) {
  LoadConfigList(ui);
  EXPECT_TRUE(ui.Names().empty());
  EXPECT_EQ(ui.SelectedIndex(), -1);
  // With nothing selected the name is empty, and joining it with the extension would give a file
  // called ".ini". None may appear.
  EXPECT_FALSE(fs::exists(dir.path() / "Config" / ".ini"));
}

TEST_F(ConfigListTest, ChangeClearsTheRecordThenReads) {
  Config("A.ini");
  Config("B.ini", "[TESTPROCEDURE]\nSNINDEX=6\nModelName=Bee\n");
  LoadConfigList(ui);
  TestProcedure.PeCycle = 123;  // read only with ShowPeCycle: must not survive the change
  SetCfgText(TestProcedure.HexChar, "ZZ");
  ui.SelectIndex(1);
  ChangeCurrentConfig(ui);
  EXPECT_EQ(TestProcedure.PeCycle, 0);
  EXPECT_STREQ(TestProcedure.HexChar, "");
  EXPECT_STREQ(TestProcedure.ModelName, "Bee");
  EXPECT_EQ(TestProcedure.VDT27Level, 0);  // a missing key, as the record holds without the VDT dialog
  EXPECT_EQ(IniName(), "B");
  EXPECT_EQ(ui.shown, 1);
  EXPECT_EQ(ui.locked, 1);
}

TEST_F(ConfigListTest, ChangeToMissingFileKeepsTheRecord) {
  Config("A.ini");
  Config("B.ini");
  LoadConfigList(ui);
  // The file disappears after the list was built, so the entry can still be selected. The missing
  // file has to be noticed before the record is cleared, or the 77 below would be lost, and the
  // selection goes back to A.
  fs::remove(dir.path() / "Config" / "B.ini");
  TestProcedure.MB = 77;
  ui.SelectIndex(1);
  ChangeCurrentConfig(ui);
  EXPECT_EQ(LastMessage(), "config file not found");
  EXPECT_EQ(ui.SelectedIndex(), 0);
  EXPECT_EQ(TestProcedure.MB, 77);
}

TEST_F(ConfigListTest, ChangeLoadsTheLightSwitchTable) {
  SystemIni.UseLightSwitchPage = 1;
  Config("A.ini");
  Config("B.ini");
  dir.Write("Config/A_LightSwitch.csv", "x");
  LoadConfigList(ui);
  ChangeCurrentConfig(ui);
  // The table's file name is the configuration name plus "_LightSwitch.csv". Loading the list and
  // changing to A together load it once.
  ASSERT_EQ(ui.csvLoaded.size(), 1u);
  EXPECT_EQ(fs::path(ui.csvLoaded[0]).filename(), "A_LightSwitch.csv");
  ui.SelectIndex(1);
  ChangeCurrentConfig(ui);
  // B has no table. That is reported, but the change still goes through and B is recorded.
  EXPECT_EQ(LastMessage(), "Light switch file not found");
  EXPECT_EQ(IniName(), "B");
}

TEST_F(ConfigListTest, SaveWritesAndReadsBack) {
  Config("A.ini");
  LoadConfigList(ui);
  SetCfgText(TestProcedure.ModelName, "Saved");
  // A page that fails validation must leave the file alone. The default "-" shows that the key is
  // still absent.
  ui.pageValid = false;
  SaveCurrentConfig(ui);
  EXPECT_EQ(plat::IniFile((dir.path() / "Config/A.ini").string()).ReadString("TESTPROCEDURE", "ModelName", "-"), "-");
  ui.pageValid = true;
  SaveCurrentConfig(ui);
  EXPECT_EQ(plat::IniFile((dir.path() / "Config/A.ini").string()).ReadString("TESTPROCEDURE", "ModelName", "-"),
            "Saved");
  // Two saves, one of them refused, read the page twice in all.
  EXPECT_EQ(ui.pageRead, 2);
  EXPECT_STREQ(TestProcedure.ModelName, "Saved");
}

TEST_F(ConfigListTest, SaveAsLandsInConfigWhateverTheFolder) {
  Config("A.ini");
  LoadConfigList(ui);
  ui.saveAs = dir.str() + "../../Evil.ini";
  EXPECT_TRUE(SaveANewIniFile(ui));
  EXPECT_TRUE(fs::exists(dir.path() / "Config" / "Evil.ini"));
  // This is where the typed path itself points. Its folder part is dropped and just "Evil" is used
  // inside Config.
  EXPECT_FALSE(fs::exists(dir.path().parent_path().parent_path() / "Evil.ini"));
  EXPECT_EQ(IniName(), "Evil");
  EXPECT_EQ(ui.ListText(), "Evil");

  // A name that is not plain and a cancelled dialog both end in false.
  ui.saveAs = "..";
  EXPECT_FALSE(SaveANewIniFile(ui));
  ui.saveAs.clear();  // cancelled
  EXPECT_FALSE(SaveANewIniFile(ui));
}

TEST_F(ConfigListTest, SaveAsWithLightSwitchSavesTheTableUnderTheCurrentName) {
  SystemIni.UseLightSwitchPage = 1;
  Config("A.ini");
  dir.Write("Config/A_LightSwitch.csv", "x");
  LoadConfigList(ui);
  ui.saveAs = "New.ini";
  SaveConfigAs(ui);
  EXPECT_EQ(ui.csvLoaded.size(), 1u);
  EXPECT_EQ(ui.csvSavedAs, (std::vector<std::string>{"New"}));
  ui.saveAs.clear();
  SaveConfigAs(ui);
  // After the cancelled dialog the last table name is still "New". This holds whether or not the
  // second call saved the table again.
  EXPECT_EQ(ui.csvSavedAs.back(), "New");
}

TEST_F(ConfigListTest, ImportCopiesIntoConfig) {
  SystemIniText("[INITIAL]\nIniName=A\n");
  Config("A.ini");
  const auto outside = dir.Write("outside/Line9.ini", "[TESTPROCEDURE]\nSNINDEX=6\nModelName=Imported\n");
  // The box is ticked first because SetLoadConfigFrom takes its state from the window and puts it
  // in SystemIni.
  ui.SetLoadConfigFromChecked(true);
  SetLoadConfigFrom(ui);
  EXPECT_EQ(SystemIni.IsLoadConfigFrom, 1);
  ui.importPath = outside.string();
  PickImportConfigFile(ui);
  EXPECT_TRUE(fs::exists(dir.path() / "Config" / "Line9.ini"));
  EXPECT_EQ(IniName(), "Line9");
  EXPECT_EQ(ui.ListText(), "Line9");
  EXPECT_STREQ(TestProcedure.ModelName, "Imported");
  plat::IniFile sys((dir.path() / "System.ini").string());
  // LoadConfigName holds the bare name used inside Config, while ConfigFromPath keeps the full
  // path of the source.
  EXPECT_EQ(sys.ReadString("INITIAL", "LoadConfigName", ""), "Line9");
  EXPECT_EQ(sys.ReadString("INITIAL", "ConfigFromPath", ""), outside.string());
  EXPECT_EQ(sys.ReadString("INITIAL", "IsLoadConfigFrom", ""), "1");
}

TEST_F(ConfigListTest, ImportFailureShowsBothMessages) {
  SystemIni.LoadConfigName = "Line9";
  SetCfgText(SystemIni.ConfigFromPath, dir.str() + "nowhere/Line9.ini");
  EXPECT_FALSE(CopyImportedConfig());
  const auto m = RecentMessages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2].text, "Load Config From Fail");
  // rfind with position 0 is a "starts with" test. The target path is left unchecked, and the
  // error code after it is looked for separately; 2 is the system's code for a file that does not
  // exist.
  EXPECT_EQ(m.back().text.rfind("Can't copy file from " + dir.str() + "nowhere/Line9.ini to ", 0), 0u);
  EXPECT_NE(m.back().text.find(", s32ErrorCode = 2\r\n"), std::string::npos);
}

// The import never moves the serial record back: the station's own SERIALBEGIN stays when it
// is further on in the same series; a new series, or a number further on, comes from the file.
TEST_F(ConfigListTest, ImportKeepsTheStationsSerialBeginWhenItIsFurtherOn) {
  struct Case {
    const char* name;
    const char* own;       // SERIALBEGIN of Config\Line9.ini before the import ("": no such file)
    const char* imported;  // SERIALBEGIN of the outside file
    const char* after;
  };
  const Case cases[] = {
      {"the station further on", "FK000000000000000013", "FK000000000000000001", "FK000000000000000013"},
      {"the file further on", "FK000000000000000013", "FK000000000000000020", "FK000000000000000020"},
      {"the same number", "FK000000000000000013", "FK000000000000000013", "FK000000000000000013"},
      {"another series", "FK000000000000000013", "AB000000000000000001", "AB000000000000000001"},
      {"another length", "FK000000000000000013", "FK0000000001", "FK0000000001"},
      {"no station file yet", "", "FK000000000000000001", "FK000000000000000001"},
  };
  const fs::path target = dir.path() / "Config" / "Line9.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecentMessages();
    fs::remove(target);
    if (*c.own) Config("Line9.ini", std::string("[TESTPROCEDURE]\nSERIALBEGIN=") + c.own + "\n");
    const auto outside = dir.Write("outside/Line9.ini", std::string("; line 3\r\n[TESTPROCEDURE]\r\nSERIALBEGIN=") +
                                                            c.imported +
                                                            "\r\nSERIALMASK=FK##################\r\nModelName=X\r\n");
    SystemIni.LoadConfigName = "Line9";
    SetCfgText(SystemIni.ConfigFromPath, outside.string());
    ASSERT_TRUE(CopyImportedConfig());
    EXPECT_TRUE(RecentMessages().empty());
    const plat::IniFile copied(target.string());
    EXPECT_EQ(copied.ReadString("TESTPROCEDURE", "SERIALBEGIN", ""), c.after);
    EXPECT_EQ(copied.ReadString("TESTPROCEDURE", "ModelName", ""), "X") << "the rest is the file's";
    EXPECT_FALSE(fs::exists(target.string() + ".import~"));
  }
}

// A file that cannot be read as a configuration replaces nothing and says so, naming it.
TEST_F(ConfigListTest, ImportOfAFileThatIsNoConfigurationReplacesNothing) {
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"empty", "", "is no configuration: the file is empty"},
      {"binary", std::string("[TESTPROCEDURE]\nSERIALBEGIN=FK01\n") + std::string(1, '\0') + "\x01\x02",
       "is no configuration: the file holds binary data"},
      {"no [TESTPROCEDURE]", "[CID]\nCIDSet=1\n", "is no configuration: it has no [TESTPROCEDURE] section"},
  };
  const std::string own = "[TESTPROCEDURE]\nSERIALBEGIN=FK000000000000000013\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecentMessages();
    Config("Line9.ini", own);
    const auto outside = dir.Write("outside/Line9.ini", c.text);
    SystemIni.LoadConfigName = "Line9";
    SetCfgText(SystemIni.ConfigFromPath, outside.string());
    EXPECT_FALSE(CopyImportedConfig());
    EXPECT_TRUE(Said("Load Config From Fail"));
    EXPECT_NE(LastMessage().find(outside.string() + " " + c.why), std::string::npos) << LastMessage();
    EXPECT_EQ(dir.Read("Config/Line9.ini"), own);
    EXPECT_FALSE(fs::exists(dir.path() / "Config" / "Line9.ini.import~"));
  }
}

// A LoadConfigName from System.ini that points out of Config is refused, nothing is copied.
TEST_F(ConfigListTest, ImportNameNeverLeavesConfig) {
  // The source exists, so a refusal can come only from the name and not from a failed copy.
  const auto source = dir.Write("outside/x.ini", "[TESTPROCEDURE]\n");
  for (const char* name : {"../System", "..\\..\\evil", "/tmp/evil", "C:\\evil", ".."}) {
    SCOPED_TRACE(name);
    ClearRecentMessages();
    SystemIni.LoadConfigName = name;
    SetCfgText(SystemIni.ConfigFromPath, source.string());
    EXPECT_FALSE(CopyImportedConfig());
    EXPECT_TRUE(Said("Load Config From Fail"));
  }
  // From Config, "../System" plus ".ini" would land on the program's own System.ini.
  EXPECT_FALSE(fs::exists(dir.path() / "System.ini"));
  EXPECT_FALSE(fs::exists(dir.path() / "evil.ini"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.ini"));
}

TEST_F(ConfigListTest, CommandLine) {
  Config("Line3.ini");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    CommandLineResult result;
    bool autoRun, noClose;
    const char* iniName;
    const char* message;
  };
  // "/s" and "/noClose" must match exactly, including case. AutoRunMode is already true when the
  // file name turns out bad, so a caller has to look at the result as well. A plain name without a
  // file and a name that is not plain give different messages.
  const Case cases[] = {
      {"no arguments", {}, CommandLineResult::Interactive, false, false, "<none>", ""},
      {"capital /S is ignored", {"/S", "Line3.ini"}, CommandLineResult::Interactive, false, false, "<none>", ""},
      {"auto run", {"/s", "Line3.ini"}, CommandLineResult::AutoRun, true, false, "Line3", ""},
      {"auto run without closing", {"/s", "Line3.ini", "/noClose"}, CommandLineResult::AutoRun, true, true, "Line3", ""},
      {"third argument must match", {"/s", "Line3.ini", "/noclose"}, CommandLineResult::AutoRun, true, false, "Line3",
       ""},
      {"missing file", {"/s", "Missing.ini"}, CommandLineResult::CloseProgram, true, false, "<none>",
       "Error!There is no Missing.ini file in ./Config\r\n"},
      {"no file name", {"/s"}, CommandLineResult::CloseProgram, true, false, "<none>",
       "Error! is not a configuration file name in ./Config\r\n"},
      {"name out of Config", {"/s", "../System.ini"}, CommandLineResult::CloseProgram, true, false, "<none>",
       "Error!../System.ini is not a configuration file name in ./Config\r\n"},
      {"absolute path", {"/s", "/etc/passwd"}, CommandLineResult::CloseProgram, true, false, "<none>",
       "Error!/etc/passwd is not a configuration file name in ./Config\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.path() / "System.ini");
    ClearRecentMessages();
    AutoRunRequest req;
    EXPECT_EQ(GetCommandLineParameter(c.args, req), c.result);
    EXPECT_EQ(req.AutoRunMode, c.autoRun);
    EXPECT_EQ(req.NoCloseAfterAutoRun, c.noClose);
    EXPECT_EQ(IniName(), c.iniName);
    EXPECT_EQ(LastMessage(), c.message);
  }
}

// The end of an unattended run records "Default.ini" as the current configuration.
TEST_F(ConfigListTest, AutoRunEndRecordsDefault) {
  Config("Line3.ini");
  // Called without a request, the function fills the global AutoRun, which SetUp has reset.
  // ConfigFileName keeps the extension, unlike the name in System.ini.
  ASSERT_EQ(GetCommandLineParameter({"/s", "Line3.ini"}), CommandLineResult::AutoRun);
  EXPECT_TRUE(AutoRun.AutoRunMode);
  EXPECT_EQ(AutoRun.ConfigFileName, "Line3.ini");
  // Config holds no Default.ini here, so recording a name does not depend on the file being there.
  EXPECT_TRUE(SaveCurrentConfigName("Default.ini"));
  EXPECT_EQ(IniName(), "Default");
}

}  // namespace
