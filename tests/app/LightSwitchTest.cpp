// The LightSwitch page and the LightSwitch editor on the real main window offscreen, on the
// simulated station: the page loads the configuration's table locked, "Edit Config" opens it,
// its dialogs change items, "Save" and "Save Config As" write the table, and a production run
// builds the parameter image from the page into every drive's MP-info block. "LightSwitch
// Edit" shows the editor with the main window hidden; "Create" makes the dated pairs.
#include <gtest/gtest.h>

#define QT_NO_KEYWORDS
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/Crc16.h"
#include "lightswitch/LightSwitchEditorDialogs.h"
#include "lightswitch/LightSwitchEditorU.h"
#include "lightswitch/LightSwitchPage.h"
#include "lightswitch/LightSwitchPageDialogs.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "settings/ParameterPage.h"
#include "settings/PasswordForm.h"

namespace fs = std::filesystem;

namespace {

// The kit's wear table and a table of our own behind the CID sections, where nothing
// else of the run writes.
const char kPageTable[] =
    "ZYR-4817LV-LS-V1.00,,,\r\n"
    "Wear,1,180h,\r\n"
    "1,OutputUART,0h,hex,002h,0,1,check,2,1h/Enable,0h/Disable,\r\n"
    "Test,5,EC0h,\r\n"
    "1,Test Switch,1h,hex,000h,3,1,check,2,1h/Enable,0h/Disable,\r\n"
    "0,Test Speed,3h,hex,001h,0,4,drop,3,1h/Gen1,2h/Gen2,3h/Gen3,\r\n"
    "1,Test Word,ABCh,hex,002h,8,12,text,0,\r\n"
    "1,Test Byte,25,dec,005h,0,8,text,0,\r\n"
    "1,Test Name,ABC,str,008h,0,64,text,0,\r\n"
    "CRC,0000h,0000h,\r\n";

// Reads the whole file in binary mode, so the "\r\n" line ends stay and the tests can compare
// bytes and count back from the end. A file that cannot be opened gives an empty string, not an
// error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Screenshot(const std::string& name) {
  fs::create_directories(fktest::BuildDir() / "screenshots");
  return (fktest::BuildDir() / "screenshots" / name).string();
}

// Fixture for the page and editor tests. A test puts a function into acts_ under a dialog's class
// name, and acting_ calls it when a window of that class asks for a modal answer. Assigning the
// same name again replaces the earlier function.
class LightSwitch : public apptest::Station {
 protected:
  using Act = std::function<std::optional<TModalResult>(const TModalRequest&)>;
  // The keys and the table must be on disk before StartWindow, so the fixture writes them here and
  // leaves opening the window to the test. A test that needs other settings overrides a key first,
  // as the editor test does with UseLightSwitchPage.
  void SetUp() override {
    Station::SetUp();
    SetKey("FUNCTION", "EditLockPassword", "mp");
    SetKey("OPTION", "UseLightSwitchPage", "1");
    dir_.Write("Config/Default_LightSwitch.csv", kPageTable);
  }
  fs::path Config(const std::string& name) const { return dir_.path() / "Config" / name; }
  // Activates the tab and then calls its change handler directly, as a click on the tab would end
  // in it. The messages are pumped so that the page has settled before the test looks at it.
  void ShowPage(TMainForm* f) {
    f->PC_Main->SetActivePage(f->TS_LightSwitch);
    f->PC_MainChange(f->PC_Main);
    Application->ProcessMessages();
  }
  // The password dialog gets the password typed, then OK.
  void AnswerPassword() {
    acts_["TFM_Password"] = [](const TModalRequest& r) -> std::optional<TModalResult> {
      // The cast holds because the function is stored under this form's class name. The same goes
      // for the other dialog functions in this file.
      auto* d = static_cast<TFM_Password*>(r.form);
      QTest::keyClicks(d->Edit_Password->Handle(), "mp");
      d->Button_OK->Click();
      return std::nullopt;
    };
  }
  // The page's "Edit Config" with the right password.
  void Unlock(TLightSwitchPage& page) {
    // Replaces whatever answer was stored for the password dialog, so a test can try a wrong
    // password first and call this afterwards.
    AnswerPassword();
    page.Button_LightSwitchEditConfig->Click();
  }
  // Finds a row by its first sub-item, the item's name; the second sub-item is the value shown,
  // and the caption holds the section name on a section row. The first match wins, and nullptr
  // means that no row has the name.
  TListItem* Row(TLightSwitchPage& page, const std::string& name) {
    TListItems* items = page.ListView_LightSwitch->Items();
    for (int i = 0; i < items->Count(); ++i)
      if (items->Item(i)->SubItems()->Get(0) == name) return items->Item(i);
    return nullptr;
  }
  // Selects the row before calling the handler, because the handler is given the list and no row.
  // A missing row fails the test, but ASSERT_NE returns from this helper alone, so the caller's
  // next lines still run.
  void DoubleClick(TLightSwitchPage& page, const std::string& name) {
    TListItem* row = Row(page, name);
    ASSERT_NE(row, nullptr) << name;
    page.ListView_LightSwitch->SetSelected(row);
    page.ListView_LightSwitch->OnDblClick(page.ListView_LightSwitch);
  }
  // A missing row gives "(no row)" in place of a null access, so a comparison with the expected
  // value fails with a readable text.
  std::string Shown(TLightSwitchPage& page, const std::string& name) {
    TListItem* row = Row(page, name);
    return row ? row->SubItems()->Get(1) : "(no row)";
  }
  // Joins the recorded boxes with a newline after each text, so a test comparing the whole result
  // needs the final "\n" too. Call ClearRecentMessages first when just the boxes of one step
  // matter.
  std::string Boxes() const {
    std::string all;
    for (const MsgBoxRecord& m : RecentMessages()) all += m.text + "\n";
    return all;
  }

  // Must be declared before acting_, whose function reads this map. Members are destroyed in
  // reverse order, so the answerer is gone before the map it uses.
  std::map<std::string, Act> acts_;
  // Looks the class name up at the time of the call, so a test may change acts_ between two
  // dialogs. A window without an entry is answered with mrOk. A function that returns nullopt
  // leaves the result to what its button click did to the form.
  TScopedModalAnswerer acting_{[this](const TModalRequest& r) -> std::optional<TModalResult> {
    auto it = acts_.find(r.className);
    if (it != acts_.end()) return it->second(r);
    return mrOk;
  }};
};

// One long sequence whose steps build on each other: the values edited here are saved, reloaded by
// the run and at last read back from the drives. Moving or dropping an edit changes the golden
// file comparison or the expected bytes at the end.
TEST_F(LightSwitch, ThePageEditsSavesAndBuildsTheImageOfAProductionRun) {
  TMainForm* f = StartWindow();
  TLightSwitchPage& page = *f->LightSwitchPage();
  ASSERT_TRUE(f->TS_LightSwitch->TabVisible());
  EXPECT_EQ(f->TS_LightSwitch->Caption(), "LightSwitch(CID)");

  // The tab loads the configuration's table, locked.
  page.Button_LightSwitchSave->SetEnabled(true);
  // The Save button was enabled by hand just before, so finding it disabled after this call shows
  // that loading the page sets the lock, and not that the button merely started out disabled.
  ShowPage(f);
  EXPECT_FALSE(page.Button_LightSwitchSave->Enabled());
  EXPECT_FALSE(page.Button_LightSwitchSaveConfigAs->Enabled());
  EXPECT_EQ(page.Edit_LightSwitchVer->Text(), "ZYR-4817LV-LS-V1.00");
  // Two section rows and six items make eight: Wear, OutputUART, Test and the five Test items.
  // That puts the "Test" section row at index 2.
  ASSERT_EQ(page.ListView_LightSwitch->Items()->Count(), 8);
  EXPECT_EQ(page.ListView_LightSwitch->Items()->Item(2)->Caption(), "Test");
  EXPECT_EQ(Shown(page, "Test Switch"), "Enable");
  EXPECT_EQ(Shown(page, "Test Speed"), "Gen3");
  // With ShowMostUsedCID (the kit's) the configuration's value shows instead of the table's.
  EXPECT_EQ(TestProcedure.EnOutputUART, 1);
  EXPECT_EQ(Shown(page, "OutputUART"), "Enable");
  EXPECT_TRUE(f->GrabToPng(Screenshot("lightswitch-page.png")));

  // A wrong password keeps the lock; the right one opens it.
  acts_["TFM_Password"] = [](const TModalRequest& r) -> std::optional<TModalResult> {
    // OK is clicked with nothing typed, which must count as a wrong password.
    static_cast<TFM_Password*>(r.form)->Button_OK->Click();
    return std::nullopt;
  };
  page.Button_LightSwitchEditConfig->Click();
  EXPECT_FALSE(page.Button_LightSwitchSave->Enabled());
  Unlock(page);
  ASSERT_TRUE(page.Button_LightSwitchSave->Enabled());
  EXPECT_TRUE(page.Button_LightSwitchSaveConfigAs->Enabled());

  // One item through each dialog.
  acts_["TFM_LightSwtichCheckBoxOption"] = [](const TModalRequest& r) -> std::optional<TModalResult> {
    // The box starts ticked because the table holds 1h, which its choices name Enable. Unticking
    // it must turn the shown text into that of 0h, Disable.
    auto* d = static_cast<TFM_LightSwtichCheckBoxOption*>(r.form);
    EXPECT_EQ(r.caption, "Option Update");
    EXPECT_TRUE(d->CheckBox_LightSwitchCheckBoxTemplate->Checked());
    d->CheckBox_LightSwitchCheckBoxTemplate->SetChecked(false);
    d->Button_LightSwitchCheckBoxTemplateSave->Click();
    return std::nullopt;
  };
  DoubleClick(page, "Test Switch");
  EXPECT_EQ(Shown(page, "Test Switch"), "Disable");

  acts_["TFM_LightSwitchComboboxOption"] = [](const TModalRequest& r) -> std::optional<TModalResult> {
    auto* d = static_cast<TFM_LightSwitchComboboxOption*>(r.form);
    // The choices are Gen1, Gen2 and Gen3 at indexes 0, 1 and 2, so the table's 3h arrives as
    // index 2. Picking index 1 gives Gen2.
    EXPECT_EQ(d->ComboBox_LightSwitchComboBoxTemplate->ItemIndex(), 2);
    d->ComboBox_LightSwitchComboBoxTemplate->SetItemIndex(1);
    d->Button_LightSwitchComboBoxTemplateSave->Click();
    return std::nullopt;
  };
  DoubleClick(page, "Test Speed");
  EXPECT_EQ(Shown(page, "Test Speed"), "Gen2");
  EXPECT_EQ(page.PageItem.Value, "1h");

  acts_["TFM_LightSwitchEditOption"] = [](const TModalRequest& r) -> std::optional<TModalResult> {
    auto* d = static_cast<TFM_LightSwitchEditOption*>(r.form);
    // The item is 12 bits wide, which is three hex digits. From the keys "5xA7q9" the x and the q
    // are dropped as no hex digits, 5, A and 7 fill the field, and the 9 no longer fits, leaving
    // "5A7". The "h" is not part of the edited text.
    EXPECT_EQ(d->Edit_LightSwitchEditTemplate->MaxLength(), 3);
    EXPECT_EQ(d->Edit_LightSwitchEditTemplate->Text(), "ABC");
    d->Edit_LightSwitchEditTemplate->SetText("");
    QTest::keyClicks(d->Edit_LightSwitchEditTemplate->Handle(), "5xA7q9");
    EXPECT_EQ(d->Edit_LightSwitchEditTemplate->Text(), "5A7");
    d->Button_EditTemplateSave->Click();
    return std::nullopt;
  };
  DoubleClick(page, "Test Word");
  EXPECT_EQ(Shown(page, "Test Word"), "5A7h");

  acts_["TFM_LightSwitchEditOption"] = [this](const TModalRequest& r) -> std::optional<TModalResult> {
    auto* d = static_cast<TFM_LightSwitchEditOption*>(r.form);
    // A decimal item of 8 bits takes 0 to 255. 256 is the first value too large: the box appears
    // and the dialog stays open, so the same function can enter 200 and save again.
    EXPECT_EQ(d->Label_MaxInputLength->Caption(), "0~255");
    d->Edit_LightSwitchEditTemplate->SetText("256");
    ClearRecentMessages();
    d->Button_EditTemplateSave->Click();
    EXPECT_EQ(Boxes(), "Input Value > Max Support, Please Modify!!\n");
    EXPECT_TRUE(d->Visible()) << "the dialog stays open";
    d->Edit_LightSwitchEditTemplate->SetText("200");
    d->Button_EditTemplateSave->Click();
    return std::nullopt;
  };
  DoubleClick(page, "Test Byte");
  EXPECT_EQ(Shown(page, "Test Byte"), "200");

  // "Save": the table with its CRC line (image CRC 0000h), every item with state 1; locked
  // again.
  page.Button_LightSwitchSave->Click();
  EXPECT_FALSE(page.Button_LightSwitchSave->Enabled());
  const std::string saved = ReadFile(Config("Default_LightSwitch.csv"));
  EXPECT_EQ(saved, ReadFile(fktest::SourceDir() / "tests" / "app" / "golden" / "Default_LightSwitch.csv"));
  // Saving the table leaves the configuration's value in place.
  EXPECT_EQ(TestProcedure.EnOutputUART, 1);

  // "Save Config As" cancelled: the configuration stays, the table is saved under its name
  // (the page's edit since "Save" with it) and the page is locked again.
  Unlock(page);
  acts_["TFM_LightSwitchEditOption"] = [](const TModalRequest& r) -> std::optional<TModalResult> {
    auto* d = static_cast<TFM_LightSwitchEditOption*>(r.form);
    // 201 differs from the 200 already saved, so finding it in the file shows that the cancelled
    // "Save Config As" wrote the table once more. It is also the C9h expected in the drives at the
    // end.
    d->Edit_LightSwitchEditTemplate->SetText("201");
    d->Button_EditTemplateSave->Click();
    return std::nullopt;
  };
  DoubleClick(page, "Test Byte");
  acts_["TSaveDialog"] = [](const TModalRequest&) -> std::optional<TModalResult> { return mrCancel; };
  page.Button_LightSwitchSaveConfigAs->Click();
  EXPECT_EQ(f->ListText(), "Default");
  EXPECT_FALSE(page.Button_LightSwitchSave->Enabled());
  EXPECT_FALSE(page.Button_LightSwitchSaveConfigAs->Enabled());
  // Kept as the reference for the run further down, which may change the CRC line of this table
  // and nothing else.
  const std::string again = ReadFile(Config("Default_LightSwitch.csv"));
  EXPECT_NE(again.find("\r\n1,Test Byte,201,dec,"), std::string::npos) << again;

  // A table of another version is refused when its configuration is chosen.
  fs::copy_file(Config("Default.ini"), Config("Cus.ini"));
  // Overwrites the first three characters, "ZYR", with "CUS", so the version line no longer
  // matches while the rest of the table stays valid.
  dir_.Write("Config/Cus_LightSwitch.csv", std::string(kPageTable).replace(0, 3, "CUS"));
  // The new ini file was copied in after the window started, so the list has to be read again
  // before "Cus" can be found in it.
  LoadConfigList(*f);
  f->CMB_ConfigList->SetItemIndex(f->CMB_ConfigList->Items()->IndexOf("Cus"));
  ClearRecentMessages();
  f->CMB_ConfigListChange(f->CMB_ConfigList);
  EXPECT_NE(Boxes().find("LightSwitch File version is not correct"), std::string::npos) << Boxes();
  // A refused table leaves the list empty and does not keep the rows of the previous
  // configuration. Choosing Default again must bring back its eight rows.
  EXPECT_EQ(page.ListView_LightSwitch->Items()->Count(), 0);
  f->CMB_ConfigList->SetItemIndex(f->CMB_ConfigList->Items()->IndexOf("Default"));
  f->CMB_ConfigListChange(f->CMB_ConfigList);
  EXPECT_EQ(page.ListView_LightSwitch->Items()->Count(), 8);

  // The run: the firmware loading reloads the page and builds the image from its rows.
  ClearRecentMessages();
  f->PC_Main->SetActivePage(f->TS_MultiDevice);
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(WaitForRunEnd()) << Boxes();
  ASSERT_TRUE(f->BTN_Restart->Visible());
  // Twelve low bits, one for each port: every drive passed.
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << Boxes();
  const std::string image = ReadFile(dir_.path() / "Firmware" / "LightSwitch_FromISP.bin");
  ASSERT_EQ(image.size(), 4096u);
  const std::string built = ReadFile(Config("Default_LightSwitch.csv"));
  char crcLine[40];
  // The text is nine characters long: a comma, four hex digits, "h", a comma and the line end of
  // two. That is why the comparison takes the last nine characters of the table.
  std::snprintf(crcLine, sizeof crcLine, ",%04Xh,\r\n", Crc16(image.data(), image.size()));
  EXPECT_EQ(built.substr(built.size() - 9), crcLine) << "the table carries the built image's CRC";
  EXPECT_EQ(built.substr(0, built.rfind("CRC,")), again.substr(0, again.rfind("CRC,")));

  // Every drive's MP-info block carries the edited items.
  f->BTN_StopClick(f->BTN_Stop);
  ASSERT_EQ(CountAttachedPorts(), 12);
  // The Test section starts at EC0h and the item offsets count from there. Test Switch off gives
  // 00 and Gen2 gives 02. 5A7h shifted up by 8 bits from offset 2 gives the bytes 00 A7 05, low
  // byte first. 201 is C9 at offset 5. The name fills its 64 bits from offset 8 with "ABC" and
  // spaces.
  const std::vector<uint8_t> expected = {0x00, 0x02, 0x00, 0xA7, 0x05, 0xC9, 0x00, 0x00,
                                         'A',  'B',  'C',  ' ',  ' ',  ' ',  ' ',  ' '};
  for (int i = 0; i < kMainPorts; ++i) {
    SCOPED_TRACE(i);
    QN4817LV* dev = PortSlotTable[i].device;
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> mp(8192);
    ASSERT_EQ(dev->ReadMpInfo(mp.data(), 8192), 0);
    EXPECT_EQ(std::vector<uint8_t>(mp.begin() + 0xEC0, mp.begin() + 0xED0), expected);
  }
}

TEST_F(LightSwitch, SaveConfigAsWritesTheTableUnderTheNewName) {
  TMainForm* f = StartWindow();
  TLightSwitchPage& page = *f->LightSwitchPage();
  ShowPage(f);
  Unlock(page);
  acts_["TSaveDialog"] = [](const TModalRequest& r) -> std::optional<TModalResult> {
    // The folder in this path must be dropped: the checks below look for both new files in the
    // station's Config folder, under the base name Line2.
    static_cast<TSaveDialog*>(r.dialog)->SetFileName("/elsewhere/Line2.ini");
    return mrOk;
  };
  page.Button_LightSwitchSaveConfigAs->Click();
  EXPECT_EQ(f->ListText(), "Line2");
  EXPECT_TRUE(fs::exists(Config("Line2.ini")));
  const std::string table = ReadFile(Config("Line2_LightSwitch.csv"));
  // The expected text is derived from kPageTable without its CRC line, so a change to the table
  // carries over. The two replacements below are what saving changes, and both find their place by
  // the item's name.
  std::string expected = std::string(kPageTable).substr(0, std::string(kPageTable).rfind("CRC,"));
  expected.replace(expected.find("OutputUART,0h"), 13, "OutputUART,1h");  // the configuration's value
  expected.replace(expected.find("0,Test Speed"), 1, "1");                // every item saved with state 1
  EXPECT_EQ(table.substr(0, table.rfind("CRC,")), expected);
  // No image has been built in this test, so the CRC field at the end still reads 0000h.
  EXPECT_EQ(table.substr(table.size() - 9), ",0000h,\r\n");
  EXPECT_FALSE(page.Button_LightSwitchSave->Enabled());
}

// The parameter page's "Save Config As" loads the table first: a missing one is named by its
// path, as the page's own load names it.
TEST_F(LightSwitch, SaveConfigAsWithoutTheTableNamesItsPath) {
  TMainForm* f = StartWindow();
  fs::remove(Config("Default_LightSwitch.csv"));
  acts_["TSaveDialog"] = [](const TModalRequest&) -> std::optional<TModalResult> { return mrCancel; };
  ClearRecentMessages();
  f->Page()->BTN_ConfigSaveAs->Click();
  EXPECT_TRUE(Said(dir_.str() + "Config\\Default_LightSwitch.csv file not found")) << Boxes();
  EXPECT_FALSE(Said("Light switch file not found")) << Boxes();
}

// Four builds in a row, each with one obstacle put in place and cleared before the next: no
// template, no writable table, no writable template, then none. The page's rows are loaded once
// and serve them all.
TEST_F(LightSwitch, TheBuildFailsOnAMissingTemplateAndOnEveryWriteThatFails) {
  TMainForm* f = StartWindow();
  TLightSwitchPage& page = *f->LightSwitchPage();
  page.LoadLightSwitchCsv();
  ASSERT_EQ(page.ListView_LightSwitch->Items()->Count(), 8);
  const fs::path templ = dir_.path() / "Firmware" / "LightSwitch_FromISP.bin";
  fs::remove(templ);
  ClearRecentMessages();
  EXPECT_FALSE(page.BuildLightSwitchBin(false));
  EXPECT_TRUE(Said("Cannot Open " + dir_.str() + "Firmware\\LightSwitch_FromISP.bin")) << Boxes();

  // The table cannot be written: the old one stays, and so does the template.
  dir_.Write("Firmware/LightSwitch_FromISP.bin", std::string(100, '\x11'));
  // A directory with the table's name takes the place of the file, so writing the table fails. The
  // rows are already in the list, so the file itself is not needed for the builds that follow.
  const fs::path table = Config("Default_LightSwitch.csv");
  fs::remove(table);
  fs::create_directory(table);
  ClearRecentMessages();
  EXPECT_FALSE(page.BuildLightSwitchBin(false));
  EXPECT_NE(Boxes().find("Cannot Access!"), std::string::npos) << Boxes();
  // The build stops at the failed table, and the template still holds its 100 bytes unchanged.
  EXPECT_EQ(ReadFile(templ), std::string(100, '\x11'));
  fs::remove(table);

  // The template cannot be written back: the build says so, the template stays.
  const fs::path inTheWay = plat::TempPathFor(templ.string());
  // A directory at the temporary path blocks the file that the new image is first written to. The
  // template then stays whole, because the write failed before anything replaced it.
  fs::create_directory(inTheWay);
  ClearRecentMessages();
  EXPECT_FALSE(page.BuildLightSwitchBin(false));
  EXPECT_TRUE(Said("Cannot write " + dir_.str() + "Firmware\\LightSwitch_FromISP.bin")) << Boxes();
  EXPECT_EQ(ReadFile(templ), std::string(100, '\x11'));
  fs::remove(inTheWay);

  // A short template: the rest of the image is zero, the rows patched into it.
  EXPECT_TRUE(page.BuildLightSwitchBin(false)) << Boxes();
  const std::string image = ReadFile(templ);
  ASSERT_EQ(image.size(), 4096u);
  EXPECT_EQ(image.substr(0, 100), std::string(100, '\x11'));
  // EC0h plus the item's offset 008h. The three letters are padded with spaces to the eight bytes
  // that 64 bits make.
  EXPECT_EQ(image.substr(0xEC8, 8), "ABC     ");
  // EC0h plus offset 001h. This test edits nothing, so the table's own 3h, Gen3, lands in the low
  // four bits, and the high four stay zero because the template ended long before.
  EXPECT_EQ(image[0xEC1], 0x03);
}

TEST_F(LightSwitch, TheEditorOpensFromLightSwitchEditWithTheMainWindowHidden) {
  SetKey("OPTION", "UseLightSwitchPage", "0");
  SetKey("OPTION", "EditLightSwitch", "1");
  // Fixes the date that goes into the created names. The destructor gives the real clock back even
  // when an ASSERT leaves the test early, so later tests do not run on this day.
  struct FixedDay {
    FixedDay() {
      plat::LocalTime day;
      day.year = 2026;
      day.month = 5;
      day.day = 6;
      plat::SetFixedClock(day, day);
    }
    ~FixedDay() { plat::SetFixedClock(std::nullopt); }
  } fixedDay;
  TMainForm* f = StartWindow();
  EXPECT_FALSE(f->TS_LightSwitch->TabVisible());
  TParameterPage& p = *f->Page();
  EXPECT_TRUE(p.BTN_LsEditor->Visible());
  // The parameter page's own "Edit Config" opens its buttons, "LightSwitch Edit" among them.
  AnswerPassword();
  p.BTN_EditConfig->Click();
  EXPECT_TRUE(p.BTN_LsEditor->Enabled());

  // Starts as true, so the check below also fails when the editor never opened. The function
  // stored next captures these locals by reference and is replaced before the test ends.
  bool mainShown = true;
  std::string opened;
  acts_["TFM_LightSwitchEditor"] = [&](const TModalRequest& r) -> std::optional<TModalResult> {
    auto* e = static_cast<TFM_LightSwitchEditor*>(r.form);
    mainShown = f->Visible();
    opened = e->EDT_CsvFileName->Text();
    e->BTN_CreateCSV->Click();
    return std::nullopt;
  };
  p.BTN_LsEditor->Click();
  EXPECT_FALSE(mainShown) << "the main window is hidden while the editor shows";
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(opened, dir_.str() + "LightSwitch/LS/Default_LightSwitch.csv");  // one kind of separator
  p.BTN_LsEditor->Click();
  // The second opening shows the pair that the first "Create" made, numbered 0000. Its own
  // "Create", on the same fixed day, then makes 0001.
  EXPECT_EQ(opened, dir_.str() + "LightSwitch/LS/LightSwitch_20260506_0000.csv");

  for (const char* folder : {"LightSwitch_20260506_0000", "LightSwitch_20260506_0001"})
    EXPECT_TRUE(fs::is_directory(dir_.path() / "LightSwitch" / folder)) << folder;
  std::vector<std::string> ls;
  for (const auto& e : fs::directory_iterator(dir_.path() / "LightSwitch" / "LS")) ls.push_back(e.path().filename());
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  // LS must hold the newest pair and nothing else, while both numbered folders exist beside it.
  std::sort(ls.begin(), ls.end());
  EXPECT_EQ(ls, (std::vector<std::string>{"LightSwitch_20260506_0001.bin", "LightSwitch_20260506_0001.csv"}));
  EXPECT_EQ(ReadFile(dir_.path() / "LightSwitch" / "LightSwitch4817.bin"),
            ReadFile(dir_.path() / "LightSwitch" / "LS" / "LightSwitch_20260506_0001.bin"));

  // Without a LightSwitch folder: the box, and no editor.
  fs::remove_all(dir_.path() / "LightSwitch");
  acts_["TFM_LightSwitchEditor"] = [](const TModalRequest&) -> std::optional<TModalResult> {
    ADD_FAILURE() << "no editor without its folder";
    return mrCancel;
  };
  ClearRecentMessages();
  p.BTN_LsEditor->Click();
  EXPECT_TRUE(Said("LightSwitch file not found!!"));
}

TEST_F(LightSwitch, AllSevenWindowsAreInTheStartUpTable) {
  // The functions read the global form pointers when called, which is after e.create has run.
  // Storing the pointers themselves would keep the values from before the forms were made.
  const std::map<std::string, std::function<TForm*()>> windows = {
      {"TFM_LightSwitchEditOption", [] { return FM_LightSwitchEditOption; }},
      {"TFM_LightSwitchComboboxOption", [] { return FM_LightSwitchComboboxOption; }},
      {"TFM_LightSwtichCheckBoxOption", [] { return FM_LightSwtichCheckBoxOption; }},
      {"TFM_LightSwitchCheckBox", [] { return FM_LightSwitchCheckBox; }},
      {"TFM_LightSwitchComboBox", [] { return FM_LightSwitchComboBox; }},
      {"TFM_LightSwitchEditor", [] { return FM_LightSwitchEditor; }},
      {"TFM_LightSwitchTextEdit", [] { return FM_LightSwitchTextEdit; }},
  };
  int found = 0;
  for (const StartupWindowEntry& e : kStartupWindows) {
    auto it = windows.find(e.className);
    if (it == windows.end()) continue;
    ++found;
    ASSERT_NE(e.create, nullptr) << e.className;
    e.create(*Application);
    ASSERT_NE(it->second(), nullptr) << e.className;
    EXPECT_EQ(it->second()->ClassName(), e.className);
  }
  // Entries for other windows are skipped above, so this count is what notices one of the seven
  // missing from the table or listed twice.
  EXPECT_EQ(found, 7);
}

}  // namespace
