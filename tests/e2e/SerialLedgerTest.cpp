// The serial numbers of a run are reserved in the configuration file before any drive gets
// one: a save that fails refuses the Start, a range that cannot serve every chosen drive
// refuses it, and settings no default can stand in for (the serial number's length, serial
// texts with control characters) refuse it naming what to mend. A refused Start leaves the
// drives untouched and the numbers unused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/StationFixture.h"
#include "fixture/PortMap.h"
#include "worker/PortRecord.h"

namespace fs = std::filesystem;

namespace {

class SerialLedger : public apptest::Station {
 protected:
  void SetUp() override {
    Station::SetUp();
    dir_.Write("machine/Station.ini", apptest::kThreeDrivesMachine);
  }
  std::string SavedBegin() const {
    return plat::IniFile(dir_.str() + "Config/Default.ini").ReadString("TESTPROCEDURE", "SERIALBEGIN", "");
  }
  std::string Serial(int port) const {
    return std::string(PortRecords[port].SerialNumber, ::strnlen(PortRecords[port].SerialNumber, 20));
  }
  // Start pressed: false when it was refused (no worker, nothing under way).
  bool PressStart() {
    form_->BTN_MultiDeviceStart2Click(form_->BTN_MultiDeviceStart2);
    return form_->RunInProgress() || Workers() > 0;
  }
  bool Shown(const std::string& part) const { return Messages().find(part) != std::string::npos; }
};

TEST_F(SerialLedger, StartSavesTheNextNumberBeforeAnyDriveGetsOne) {
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  ASSERT_TRUE(PressStart()) << Messages();
  // While the workers run, the file already holds the number after the run's three.
  EXPECT_EQ(SavedBegin(), "FK000000000000000004");
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x7u) << Messages();
  EXPECT_EQ(Serial(0), "FK000000000000000001");
  EXPECT_EQ(Serial(2), "FK000000000000000003");
  EXPECT_EQ(SavedBegin(), "FK000000000000000004") << "the save at the end agrees";
}

// A chosen port whose drive cannot be prepared (here one the scan saw as an empty bridge slot)
// takes no number: the run reserves two, and the next run goes on right after the last
// number a drive received.
TEST_F(SerialLedger, APortThatDoesNotQualifyTakesNoNumberAndTheNextRunFollowsOn) {
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  PortSlotTable[1].DeviceMode = kDeviceModeNoCard;
  ASSERT_TRUE(PressStart()) << Messages();
  EXPECT_EQ(SavedBegin(), "FK000000000000000003") << "two numbers reserved, not three";
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_EQ(f->LastRunPortMask, 0x5u);
  EXPECT_EQ(f->LastPassPortMask, 0x5u) << Messages();
  EXPECT_EQ(Serial(0), "FK000000000000000001");
  EXPECT_EQ(Serial(2), "FK000000000000000002");
  EXPECT_EQ(SavedBegin(), "FK000000000000000003");

  // The next run, on the same window after Stop, starts from the number after port 2's.
  f->BTN_Stop->Click();
  f->BTN_PowerOn->Click();
  PortSlotTable[1].DeviceMode = kDeviceModeNoCard;
  ClearRecentMessages();
  ASSERT_TRUE(PressStart()) << Messages();
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_EQ(Serial(0), "FK000000000000000003");
  EXPECT_EQ(Serial(2), "FK000000000000000004");
  EXPECT_EQ(SavedBegin(), "FK000000000000000005");
}

// A configuration imported from outside at every start never moves the saved number back:
// the second start's import keeps the number after the first run's drives.
TEST_F(SerialLedger, AnImportedConfigurationNeverHandsOutANumberTwice) {
  const fs::path outside = dir_.path() / "outside" / "Default.ini";
  fs::create_directories(outside.parent_path());
  fs::copy_file(dir_.path() / "Config" / "Default.ini", outside);
  SetKey("INITIAL", "IsLoadConfigFrom", "1");
  SetKey("INITIAL", "LoadConfigName", "Default");
  SetKey("INITIAL", "ConfigFromPath", outside.string().c_str());
  for (const char* first : {"FK000000000000000001", "FK000000000000000004"}) {
    SCOPED_TRACE(first);
    TMainForm* f = StartWindow();
    ASSERT_EQ(SelectedPortMask, 0x7u);
    EXPECT_EQ(SavedBegin(), first);
    ASSERT_TRUE(PressStart()) << Messages();
    ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
    EXPECT_EQ(f->LastPassPortMask, 0x7u) << Messages();
    EXPECT_EQ(Serial(0), first);
    CloseWindow();
  }
  EXPECT_EQ(SavedBegin(), "FK000000000000000007");
  EXPECT_EQ(plat::IniFile(outside.string()).ReadString("TESTPROCEDURE", "SERIALBEGIN", ""), "FK000000000000000001")
      << "the outside file is only read";
}

TEST_F(SerialLedger, AFailedSaveRefusesTheStartNamingTheFile) {
  // The configuration's temporary file cannot be made: every save of the file fails.
  fs::create_directories(dir_.path() / "Config" / "Default.ini.tmp~" / "in the way");
  StartWindow();
  EXPECT_FALSE(PressStart());
  EXPECT_TRUE(Shown("Unable to write to " + dir_.str() + "Config/Default.ini: the serial numbers of this run "
                    "cannot be reserved"))
      << Messages();
  EXPECT_EQ(SavedBegin(), "FK000000000000000001");
  EXPECT_TRUE(form_->BTN_MultiDeviceStart2->Enabled());
  // Once the disk takes the file again, the run gets the numbers nobody was given.
  fs::remove_all(dir_.path() / "Config" / "Default.ini.tmp~");
  ClearRecentMessages();
  ASSERT_TRUE(PressStart()) << Messages();
  ASSERT_TRUE(apptest::RunUntilFinished(*form_)) << Messages();
  EXPECT_EQ(Serial(0), "FK000000000000000001");
  EXPECT_EQ(SavedBegin(), "FK000000000000000004");
}

TEST_F(SerialLedger, ARangeThatCannotServeEveryChosenDriveRefusesTheStart) {
  struct Case {
    const char* name;
    const char* begin;
    const char* end;
    const char* mask;
    const char* shown;
  };
  const Case cases[] = {
      {"the end SN comes first", "FK000000000099999998", "FK000000000099999999", "FK##################",
       "before port 3 of 3"},
      {"the counter would wrap", "FK999999999999999998", "FK999999999999999999", "FK##################",
       "cannot count on after FK999999999999999999 (port 2 of 3)"},
      {"the mask counts nothing", "FK000000000000000001", "FK000000000000000009", "FK000000000000000001",
       "cannot count on after FK000000000000000001 (port 1 of 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTestProcedureKey("SERIALBEGIN", c.begin);
    SetTestProcedureKey("SERIALEND", c.end);
    SetTestProcedureKey("SERIALMASK", c.mask);
    ClearRecentMessages();
    StartWindow();
    EXPECT_FALSE(PressStart());
    EXPECT_TRUE(Shown(c.shown)) << Messages();
    EXPECT_EQ(SavedBegin(), c.begin);
    CloseWindow();
    plat::ReleaseStorageBackend();
  }
}

TEST_F(SerialLedger, SerialSettingsNoDefaultCanStandInForRefuseTheStart) {
  struct Case {
    const char* name;
    const char* key;
    std::string value;
    const char* shown;
  };
  const Case cases[] = {
      {"a length index past the list", "SNINDEX", "17", "SNINDEX=17 gives no serial-number length"},
      {"a control character in the mask", "SERIALMASK", "FK\x01#################",
       "The serial-number mask holds a character that cannot be printed (code 0x01 at position 3)"},
  };
  const fs::path config = dir_.path() / "Config" / "Default.ini";
  const fs::path kept = dir_.path() / "Default.ini.kept";
  fs::copy_file(config, kept);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(kept, config, fs::copy_options::overwrite_existing);
    SetTestProcedureKey(c.key, c.value);
    ClearRecentMessages();
    StartWindow();
    EXPECT_FALSE(PressStart());
    EXPECT_TRUE(Shown(c.shown)) << Messages();
    EXPECT_EQ(SavedBegin(), "FK000000000000000001");
    CloseWindow();
    plat::ReleaseStorageBackend();
  }
}

// "Keep SN": each drive keeps the number its label shows; a number with a control character
// keeps only its own port out, the others run with their own numbers.
TEST_F(SerialLedger, AKeptNumberWithAControlCharacterKeepsOnlyItsPortOut) {
  SetTestProcedureKey("SNRULE", "2");
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  const std::string label = f->Ports[1].LB_Device->Caption();
  ASSERT_NE(label.find("SN:"), std::string::npos) << label;
  f->Ports[1].LB_Device->SetCaption(label.substr(0, label.find("SN:") + 3) + "SIM\x1b[2J01");
  ASSERT_TRUE(PressStart()) << Messages();
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_TRUE(Shown("The serial number kept from the drive in port 2 holds a character that cannot be printed "
                    "(code 0x1B at position 4): please correct it"))
      << Messages();
  EXPECT_TRUE(Shown("port1 inital card parameter error")) << Messages();
  EXPECT_EQ(f->LastRunPortMask, 0x5u);
  EXPECT_EQ(f->LastPassPortMask, 0x5u) << Messages();
  EXPECT_EQ(Serial(0).substr(0, 5), "SIM00");
  EXPECT_EQ(Serial(2).substr(0, 5), "SIM02");
  EXPECT_EQ(SavedBegin(), "FK000000000000000001") << "kept numbers take nothing from the range";
}

}  // namespace
