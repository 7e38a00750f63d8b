// "Auto" beside the flash list, the "i" button of the port panels that starts the diagnostic
// program, and Help > About, each pressed on the real main window offscreen.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/AboutForm.h"
#include "app/Mp4817lvu.h"
#include "app/TesterDebugControls.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/IniFile.h"
#include "settings/ParameterPage.h"

namespace fs = std::filesystem;

namespace {

// The id of the kit's first part, which every simulated drive takes by default.
constexpr char kDriveId[] = "2C A4 64 32 A5 00";
// Differs from kDriveId, so a part carrying it must not match a drive that reports the default id.
constexpr char kOtherId[] = "98 3C 98 B3 76 72";
// Starts with the blank that separates it from the id and ends with the newline that closes the
// entry, so Database can simply join the pieces.
constexpr char kFields[] = " 4 2 2 3 1536 1400 16384\n";

// Builds a database in which PartX, PartY and PartW carry the drive's id and PartZ does not. The
// caller supplies just the lists, A for release and B for beta, each line ending in a newline.
// With "A0=PartZ\nB0=PartY\nB1=PartW\n" the release list has no match and the beta list gives two.
std::string Database(const std::string& lists) {
  return "[QN4817LV-DataBase-20240315]\n" + lists + "PartX=" + kDriveId + kFields + "PartY=" + kDriveId + kFields +
         "PartW=" + kDriveId + kFields + "PartZ=" + kOtherId + kFields;
}

// Describes twelve slots with a drive in slot 0 only. The argument goes last, directly under
// [Slot0], so its keys apply to that one drive.
std::string OneDrive(const std::string& slot0) {
  return "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0\nDriver=Miniport\nSystemLetter=C\n"
         "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n[Slot0]\n" +
         slot0;
}

class Periphery : public apptest::Station {
 protected:
  std::vector<std::string> Items(TComboBox* c) const { return c->Items()->ToVector(); }
  std::string Record(const char* section, const char* key) const {
    plat::IniFile ini(dir_.str() + "machine/DiagnosticRun.txt");
    return ini.ReadString(section, key, "(none)");
  }
};

// ---- "Auto" ------------------------------------------------------------------------------

struct AutoCase {
  const char* name;
  const char* slot0;     // the drive's own Station.ini keys
  const char* lists;     // the database's part lists; nullptr: no database
  std::optional<std::vector<std::string>> items;  // the list afterwards; none: as it was
  // The expected text of the box; the test adds the newline that Messages() puts after it.
  const char* message;
};

class AutoSelect : public Periphery, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(AutoSelect, FillsTheListFromTheDrivesFlashId) {
  const AutoCase& c = GetParam();
  dir_.Write("machine/Station.ini", OneDrive(c.slot0));
  TMainForm* f = StartWindow();
  TComboBox* list = f->Page()->CMB_FlashList;
  const std::vector<std::string> before = Items(list);
  ASSERT_EQ(before.size(), 1u);
  ClearRecentMessages();
  // The machine took its flash parts at start; the station reads the database now.
  if (c.lists)
    dir_.Write("FlashDB/Flash.Set", Database(c.lists));
  else
    fs::remove(dir_.path() / "FlashDB" / "Flash.Set");
  f->SetBounds(0, 0, f->Width(), f->Height());  // the list opens within the screen, below its box
  UnlockParameterPage(f);
  ASSERT_TRUE(f->Page()->BTN_AutoSelectFlash->Enabled());
  ClearRecentMessages();
  f->Page()->BTN_AutoSelectFlash->Click();
  EXPECT_EQ(Messages(), std::string(c.message) + "\n");
  EXPECT_EQ(Items(list), c.items ? *c.items : before);
  EXPECT_EQ(list->DroppedDown(), c.items && !c.items->empty());
  if (std::string(c.name) == "BetaWhenTheReleaseListHasNone") {
    EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("flash-list-after-auto.png")));
  }
  list->SetDroppedDown(false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoSelect,
    ::testing::Values(
        AutoCase{"ReleaseListFirst", "", "A0=PartX\nA1=[END]\nB0=PartY\n", std::vector<std::string>{"PartX"},
                 "1 flash(es) match, Please select your flash!"},
        AutoCase{"BetaWhenTheReleaseListHasNone", "", "A0=PartZ\nB0=PartY\nB1=PartW\n", std::vector<std::string>{"PartY", "PartW"},
                 "2 flash(es) match, Please select your flash!"},
        AutoCase{"NoMatchEmptiesTheList", "", "A0=PartZ\nB0=PartZ\n", std::vector<std::string>{},
                 "No Flash found! Please Check Flash ID or Flash Database!"},
        AutoCase{"NoDatabase", "", nullptr, std::nullopt, "Flash database Flash.set not found!"},
        AutoCase{"IdFromTheDriveInformation", "Vendor.FlashIdInDriveInfo=1\n", "A0=PartZ\nA1=PartX\n", std::vector<std::string>{"PartX"},
                 "1 flash(es) match, Please select your flash!"},
        // The panels read the drive information once at start; the second read fails: no id,
        // nothing matches.
        AutoCase{"UnreadableDriveInformation", "Vendor.FlashIdInDriveInfo=1\nFault1=vendor:C2/87 status=0/6 after=1\n",
                 "A0=PartX\n", std::vector<std::string>{}, "No Flash found! Please Check Flash ID or Flash Database!"}),
    [](const ::testing::TestParamInfo<AutoCase>& i) { return std::string(i.param.name); });

TEST_F(Periphery, AutoFlashTriesThePresentPortsFromPortZero) {
  // Port 2's drive reports no capacity; port 5's drive has another flash.
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=2,5\nDriver=Miniport\nSystemLetter=C\n"
             "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n"
             "[Slot2]\nFault1=scsi:9E status=0/6\n[Slot5]\nFlash=Toshiba_bics4_512Gb_TLC\n");
  SetKey("OPTION", "AutoFlash", "1");
  TMainForm* f = StartWindow();
  // Ports 2 and 5 give 0x04 | 0x20 = 0x24. The check makes sure that both drives were found, as
  // otherwise port 2 could not be seen to be passed over.
  ASSERT_EQ(PresentPortMask, (1u << 2) | (1u << 5));
  UnlockParameterPage(f);
  ClearRecentMessages();
  f->Page()->BTN_AutoSelectFlash->Click();
  EXPECT_EQ(Messages(), "1 flash(es) match, Please select your flash!\n") << "no box for port 2";
  // The part fits port 5's drive only, which shows that the search went on after port 2 failed.
  // This test leaves the kit's own database in place, so the name comes from there.
  EXPECT_EQ(Items(f->Page()->CMB_FlashList), std::vector<std::string>{"Toshiba_bics4_512Gb_TLC"});
  f->Page()->CMB_FlashList->SetDroppedDown(false);
}

TEST_F(Periphery, WithoutAutoFlashOnlyTheSinglePortIsTried) {
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=2,5\nDriver=Miniport\nSystemLetter=C\n"
             "[Slot2]\nFault1=scsi:9E status=0/6\n");
  TMainForm* f = StartWindow();
  // Of the present ports 2 and 5 the single port is 2, so the mask is 0x04. Port 5 is present as
  // well, but must not be tried in its place.
  ASSERT_EQ(SinglePortMask, 1u << 2);
  const std::vector<std::string> before = Items(f->Page()->CMB_FlashList);
  UnlockParameterPage(f);
  ClearRecentMessages();
  f->Page()->BTN_AutoSelectFlash->Click();
  // Ends earlier than a search without a match: not even the "No Flash found" box appears, and the
  // list keeps its items.
  EXPECT_EQ(Messages(), "") << "port 2's drive has no capacity: nothing is asked";
  EXPECT_EQ(Items(f->Page()->CMB_FlashList), before);
}

// ---- The diagnostic program ------------------------------------------------------------------

TEST_F(Periphery, TheInformationButtonStartsTheProgramOnThePortsDrive) {
  // The file starts with values that must be replaced, Device=OLD and SheetCnt=2, and with a
  // section of its own that must survive.
  dir_.Write("Tarvdir/AP_Setting.cfg", "[Setting]\nDevice=OLD\nSheetCnt=2\n[Window]\nLeft=40\n");
  TMainForm* f = StartWindow();
  char drive[64] = {};
  ASSERT_NE(PortSlotTable[3].device, nullptr);
  // The expected name is taken from the device in slot 3 itself, so the test does not depend on
  // how the machine numbers its disks.
  PortSlotTable[3].device->GetAttachedDriveName(drive, sizeof drive);
  // The current folder belongs to the whole process, so a change made for the new program would
  // affect the station's relative paths as well.
  const fs::path cwd = fs::current_path();
  f->Ports[3].TSB_DeviceInformation->Click();
  EXPECT_EQ(fs::current_path(), cwd) << "the station's own folder never changes";

  // What the stand-in saw: its folder, "tarvane.exe" and two empty arguments.
  EXPECT_EQ(fs::path(Record("Run", "WorkingDirectory")), fs::canonical(dir_.path() / "Tarvdir"));
  // The program name counts as argument 0, and the two empty arguments make three.
  EXPECT_EQ(Record("Run", "ArgumentCount"), "3");
  EXPECT_EQ(Record("Run", "Argument0"), "tarvane.exe");
  EXPECT_EQ(Record("Run", "Argument1"), "");
  EXPECT_EQ(Record("Run", "Argument2"), "");
  EXPECT_EQ(Record("Run", "SettingsFound"), "1");
  // The drive's name is copied into this list as it is built, so it has to be fetched first.
  // SheetCnt matches the seven names numbered 0 to 6, and the active sheet is the last of them.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"MPMode", "1"},
      {"Device", drive},
      {"SheetCnt", "7"},
      {"ActiveSheet", "SSD Info"},
      {"SheetName_0", "Read Flash ID"},
      {"SheetName_1", "ID Table Controller"},
      {"SheetName_2", "ID Table Namespace"},
      {"SheetName_3", "Mark Bad Info"},
      {"SheetName_4", "Flash Diagnosis"},
      {"SheetName_5", "Card Info"},
      {"SheetName_6", "SSD Info"}};
  for (const auto& [key, value] : keys) EXPECT_EQ(Record("Setting", key.c_str()), value) << key;
  EXPECT_EQ(Record("Window", "Left"), "40") << "the file's other content stays";
  EXPECT_EQ(Messages(), "");
}

TEST_F(Periphery, NoDeviceOrNoProgramWritesNothing) {
  dir_.Write("machine/Station.ini", OneDrive(""));
  TMainForm* f = StartWindow();
  ASSERT_EQ(PortSlotTable[4].device, nullptr);
  // The program is still in its folder here, so the empty slot is the only reason to refuse. It is
  // removed afterwards, and port 0, which has a drive, then tests the other reason.
  f->Ports[4].TSB_DeviceInformation->Click();
  EXPECT_FALSE(fs::exists(dir_.path() / "Tarvdir" / "AP_Setting.cfg"));
  fs::remove(dir_.path() / "Tarvdir" / "Tarvanes_4817.exe");
  f->Ports[0].TSB_DeviceInformation->Click();
  EXPECT_FALSE(fs::exists(dir_.path() / "Tarvdir" / "AP_Setting.cfg"));
  EXPECT_FALSE(fs::exists(dir_.path() / "machine" / "DiagnosticRun.txt"));
}

// ---- Refused during a run ------------------------------------------------------------------

TEST_F(Periphery, DriveToolsAreRefusedWhileARunIsUnderWay) {
  FirmwareSidePretest();
  // The controls these two keys concern are pressed below; the keys have to be in System.ini
  // before the window starts.
  SetKey("FUNCTION", "ShowTesterDebug", "1");
  SetKey("OPTION", "ShowTestTester", "1");
  TMainForm* f = StartWindow();
  TesterDebugControls& d = *f->TesterDebug();
  const std::vector<std::string> list = Items(f->Page()->CMB_FlashList);
  bool pressed = false;
  int disksDuringRun = -1;
  SetPumpDelayHook([&](uint32_t ms) {
    if (ms == 250 && !pressed) {
      // Set before the clicks, so that a 250 ms delay within one of them does not press everything
      // again.
      pressed = true;
      ClearRecentMessages();
      f->Page()->BTN_AutoSelectFlash->Click();
      f->Ports[0].TSB_DeviceInformation->Click();
      for (TButton* b : {d.BTN_DbgPowerOff, d.BTN_StopNvmeDrv, d.BTN_InitSystemHdd, d.Button_GetMPS,
                         d.Button_PowerOffOneSlot764, d.Button_OneSlot764PowerOff, f->Button_TestTester})
        b->Click();
      // Counted while the workers run: if one of the power-off buttons had gone through, fewer
      // than twelve disks would be left.
      disksDuringRun = CountNvmeDisks();
    }
    return ms;
  });
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(pressed);
  EXPECT_EQ(disksDuringRun, 12);
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(Items(f->Page()->CMB_FlashList), list);
  EXPECT_FALSE(f->Page()->CMB_FlashList->DroppedDown());
  EXPECT_FALSE(fs::exists(dir_.path() / "Tarvdir" / "AP_Setting.cfg"));
  // The bare label shows that the button for it did not query a drive.
  EXPECT_EQ(d.Label_MPS->Caption(), "MPS:");
  ASSERT_TRUE(WaitForRunEnd()) << "the firmware-side pretest takes some seconds per drive";
}

// ---- About ---------------------------------------------------------------------------------

TEST_F(Periphery, AboutShowsTheWindowsCaptionCentredOnIt) {
  TMainForm* f = StartWindow();
  // The entry is picked by its position in the start-up table; this stops the test if the order of
  // the table changes.
  ASSERT_STREQ(kStartupWindows[1].className, "TFM_About");
  kStartupWindows[1].create(*Application);
  ASSERT_NE(FM_About, nullptr);
  // A position away from the corner makes the centring visible. With a main window 1200 wide and a
  // form 440 wide, the left edge would be 100 + (1200 - 440) / 2 = 480.
  f->SetBounds(100, 60, f->Width(), f->Height());
  // The checks on the form sit inside the answerer and would be skipped without notice if it never
  // opened, so its showings are counted and exactly one is required.
  int shown = 0;
  TScopedModalAnswerer about([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TFM_About") return mrOk;
    ++shown;
    auto* a = static_cast<TFM_About*>(r.form);
    EXPECT_EQ(a->ClientWidth(), 438);
    EXPECT_EQ(a->ClientHeight(), 131);
    EXPECT_EQ(a->Caption(), "About");
    EXPECT_EQ(a->LB_Title->Caption(), f->Caption());
    EXPECT_EQ(a->LB_Version->Caption(), " V1.0.0");
    EXPECT_EQ(a->Left(), f->Left() + (f->Width() - a->Width()) / 2);
    EXPECT_EQ(a->Top(), f->Top() + (f->Height() - a->Height()) / 2);
    for (TSpeedButton* b : {a->Logo, a->SpeedButton1, a->SpeedButton3}) {
      EXPECT_FALSE(b->Glyph()->Empty()) << b->Name();
      EXPECT_TRUE(b->Flat());
    }
    EXPECT_TRUE(a->GrabToPng(fktest::ScreenshotPath("about.png")));
    return mrOk;
  });
  f->MI_About->Click();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Messages(), "");
}

}  // namespace
