// The parameter page: the record shown and read back, the rows bound only by their
// switches, the serial-number mask filler, the range check and the capacity arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/ConfigFile.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/MsgBox.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "settings/ParameterPage.h"
#include "support/TestSupport.h"

namespace {

// Each test works on a fresh page in a scratch copy of the kit, with zeroed settings that it
// switches on as needed.
class Page : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the kit: the page and the reader may write beside the program.
    std::filesystem::copy(fktest::SourceDir() / "kit", station_.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // Set before the page is built and before KitConfig reads its relative path, so that both work
    // in the copy and the source tree stays unchanged.
    plat::SetProgramFolder(station_.str());
    form_ = new TForm(nullptr);
    form_->SetBounds(0, 0, 1200, 720);
    page_ = new TParameterPage(form_, form_);
    std::memset(&sys_, 0, sizeof sys_);
    page_->ParameterPageInit(sys_);
    // Tests look at the newest message, so those of earlier tests or of the page's start are
    // dropped.
    ClearRecentMessages();
  }
  void TearDown() override {
    delete page_;
    delete form_;
  }
  // The kit's production configuration, read with this page as the reader's page.
  TestProcedureStruct KitConfig() {
    TestProcedureStruct rec;
    ClearTestProcedure(rec);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns the record.
    EXPECT_TRUE(ReadConfigIni("Config\\Default.ini", rec, sys_, *page_));
    return rec;
  }
  fktest::ScratchDir station_{"page"};
  TForm* form_ = nullptr;
  TParameterPage* page_ = nullptr;
  SYSTEM_INI sys_;
  // Built with the fixture, before SetUp runs, so a message box opened at any point of a test is
  // answered with OK instead of blocking the run.
  TScopedModalAnswerer answer_{[](const TModalRequest&) { return std::optional<TModalResult>(mrOk); }};
};

TEST_F(Page, KitConfigurationRoundTripsThroughThePage) {
  TestProcedureStruct rec = KitConfig();
  page_->UpdateParameterPageUI(nullptr, rec, sys_);
  // Reading starts from a copy of the shown record. A field the page leaves alone therefore
  // compares equal, and a difference means that the page changed a value.
  TestProcedureStruct back = rec;
  page_->ReadParameterPage(back, sys_);
  // The page stores the disk-size list index it shows; everything else comes back as it was.
  rec.DiskSizeIndex = back.DiskSizeIndex;
  // Comparing byte by byte covers fields added later without listing them, and the reported offset
  // leads to the field at fault.
  for (size_t i = 0; i < sizeof rec; ++i)
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(&rec)[i], reinterpret_cast<const uint8_t*>(&back)[i])
        << "first differing byte at offset " << i;
}

TEST_F(Page, EditedPageComesBackAsItWasShown) {
  TestProcedureStruct rec = KitConfig();
  page_->UpdateParameterPageUI(nullptr, rec, sys_);
  page_->EDT_ModelName->SetText("QN4817LV NVMe SSD 1TB");
  page_->Edit_FWRevision->SetText("FW123456");
  page_->Edit_FailTimeOut->SetText("900");
  // Toggled instead of set, so that it is a real change whatever the kit's configuration holds.
  page_->CheckBox_QC->SetChecked(!page_->CheckBox_QC->Checked());
  page_->ComboBox_FormFactor->SetItemIndex(2);
  page_->EDT_StaticSlcCnt->SetText("12");
  page_->TrackBar_CCRangeByMB->SetPosition(640);
  page_->RB_NTFS->SetChecked(true);
  page_->Edit_PciSSID->SetText("ABCD");
  page_->ComboBox_PSClock[0][0]->SetItemIndex(3);
  TestProcedureStruct first = rec;
  page_->ReadParameterPage(first, sys_);
  // Exactly 40 bytes are taken and the comparison stops at the first zero, so the check also holds
  // for a name that fills the field without a terminator.
  EXPECT_STREQ(std::string(first.ModelName, 40).c_str(), "QN4817LV NVMe SSD 1TB");
  EXPECT_STREQ(first.FWRevision, "FW123456");
  EXPECT_STREQ(first.FailTimeOut, "900");
  EXPECT_EQ(first.FormFactor, 2);
  EXPECT_EQ(first.StaticSlcCnt, 12);
  EXPECT_EQ(first.MB, 640);
  EXPECT_EQ(first.FormatFS, 1);
  EXPECT_EQ(first.PS1SysClock, 3);

  // A fresh page filled from that record reads back the same record.
  TParameterPage other(form_, form_);
  other.ParameterPageInit(sys_);
  other.UpdateParameterPageUI(nullptr, first, sys_);
  TestProcedureStruct second = first;
  other.ReadParameterPage(second, sys_);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_EQ(other.EDT_ModelName->Text(), "QN4817LV NVMe SSD 1TB");
  EXPECT_TRUE(other.RB_NTFS->Checked());
}

// These rows do not save what the record held: with their switches off, RangeType 2 comes back as
// 1, SpareRatioIndex 3 as 0, and the three zero flags as 1. Saving a page can thus change a record
// that nobody edited.
TEST_F(Page, RowsBoundBySwitchesStoreTheirOtherwiseValues) {
  TestProcedureStruct rec = KitConfig();
  rec.RangeType = 2;
  rec.SpareRatioIndex = 3;
  rec.ModifyISPCID = 0;
  rec.CacheProgram = 0;
  rec.EnableAPSTA = 0;
  page_->UpdateParameterPageUI(nullptr, rec, sys_);
  EXPECT_TRUE(page_->RadioButton_CCRangeByMB->Checked());
  EXPECT_TRUE(page_->CheckBox_CacheProgram->Checked()) << "shown ticked without ShowCacheProgram";
  page_->ReadParameterPage(rec, sys_);
  EXPECT_EQ(rec.RangeType, 1);
  EXPECT_EQ(rec.SpareRatioIndex, 0) << "without ShowSpareRatio";
  EXPECT_EQ(rec.ModifyISPCID, 1);
  EXPECT_EQ(rec.CacheProgram, 1);
  EXPECT_EQ(rec.EnableAPSTA, 1);
  EXPECT_EQ(page_->CMB_FlashList->Items()->Count(), 1);
}

TEST_F(Page, HiddenIdentifiersKeepTheirStoredValuesThroughASave) {
  TestProcedureStruct rec = KitConfig();
  SetCfgText(rec.GUID, "00112233445566778899AABBCCDDEEFF");
  SetCfgText(rec.EUI64, "0011223344556677");
  // Set before the page is filled, as the settings passed there decide which edits are shown.
  // Unlike the rows of the test above, these two keep the stored value when hidden.
  sys_.Eui64ByNvme = 1;  // EUI64 edit not shown
  page_->UpdateParameterPageUI(nullptr, rec, sys_);  // GUID edit not shown (no ShowGUID)
  TestProcedureStruct back = rec;
  page_->ReadParameterPage(back, sys_);
  EXPECT_STREQ(back.GUID, "00112233445566778899AABBCCDDEEFF");
  EXPECT_STREQ(back.EUI64, "0011223344556677");
}

// A whole-number edit that holds no number (emptied and saved before its exit rule ran)
// keeps the field; a stored sequential-read threshold beyond its list shows and then saves
// its first item.
TEST_F(Page, WholeNumberEditsWithoutANumberKeepTheirFields) {
  // Without these switches the four rows would not be bound to the record, and the edits below
  // would not be tested.
  sys_.ShowPeCycle = sys_.ShowWarningTemp = sys_.ShowPs4MaxPower = sys_.ShowSeqReadTH = 1;
  TestProcedureStruct rec = KitConfig();
  rec.PeCycle = 3000;
  rec.WarningTemp = 70;
  rec.PS4MaxPower = 8;
  rec.SeqReadTH = 5;
  page_->UpdateParameterPageUI(nullptr, rec, sys_);
  EXPECT_EQ(page_->CMB_SeqReadTH->Text(), "0:64KB");
  // The pointer to member lets one loop compare a different field for each edit.
  struct Case {
    TEdit* edit;
    const char* text;
    int32_t TestProcedureStruct::*field;
    int32_t want;
  } cases[] = {
      {page_->EDT_PeCycle, "", &TestProcedureStruct::PeCycle, 3000},
      {page_->EDT_WarningTemp, "x5", &TestProcedureStruct::WarningTemp, 70},
      {page_->EDT_PS4MaxPower, "12", &TestProcedureStruct::PS4MaxPower, 12},
  };
  // The texts are set after the page was filled and no exit rule runs, so ReadParameterPage meets
  // them raw. "x5" does not begin with a number and leaves 70 in place, while "12" replaces the
  // stored 8.
  for (const Case& c : cases) c.edit->SetText(c.text);
  TestProcedureStruct back = rec;
  page_->ReadParameterPage(back, sys_);
  for (const Case& c : cases) EXPECT_EQ(back.*c.field, c.want) << c.edit->Name();
  EXPECT_EQ(back.SeqReadTH, 0);
}

TEST_F(Page, ExtensionIdentifierFollowsTheBeginSerialNumber) {
  sys_.Eui64ByNvme = 1;
  TestProcedureStruct rec = KitConfig();
  SetCfgText(rec.SERIALBEGIN, "XY000000000000000001");
  SetCfgText(rec.SERIALMASK, "AA##################");
  SetCfgText(rec.ExtID, "FFFFFFFFFF");
  rec.EnableAutoDateMask = 0;
  page_->UpdateParameterPageUI(nullptr, rec, sys_);
  EXPECT_EQ(page_->EDT_SNStart->Text(), "AA000000000000000001");
  // The stored FFFFFFFFFF is overwritten while the page is being filled. The identifier ends in
  // the last eight digits of the begin number after the mask has turned XY into AA.
  EXPECT_EQ(page_->EDT_ExtId->Text(), "0100000001");
}

TEST_F(Page, RangeCheckRefusesAnEndBelowTheBegin) {
  TestProcedureStruct rec = KitConfig();
  rec.SnLength = 4;
  // The length limits are widened before the texts are set, so that they cannot cut the numbers
  // under test.
  page_->EDT_SNStart->SetMaxLength(20);
  page_->EDT_SNEnd->SetMaxLength(20);
  page_->EDT_SNStart->SetText("AB12");
  page_->EDT_SNEnd->SetText("AB11");
  EXPECT_EQ(page_->CheckSNOverFlow(rec), 0);
  // An assertion, because back() on an empty list is undefined.
  ASSERT_FALSE(RecentMessages().empty());
  EXPECT_EQ(RecentMessages().back().text, "SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!");
  page_->EDT_SNEnd->SetText("AB12");
  // Equal numbers are a valid range of one; 11 against 12 was refused above.
  EXPECT_EQ(page_->CheckSNOverFlow(rec), 1);
}

// One call of the mask filler with its expected result. `start` and `end` bound the date window,
// counted from 1 with both ends included: 3 to 8 covers YYMMDD in SNYYMMDD##. `fill` goes where a
// # finds no usable digit, and `sn16` makes hexadecimal digits usable.
struct MaskCase {
  const char* name;
  const char* sn;
  const char* mask;
  int len, start, end;
  bool autoDate, sn16;
  char fill;
  const char* want;
};

class Mask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Mask, FillsTheNumber) {
  plat::LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 7;
  // The date letters are filled from the clock, so it is fixed before the call to make 260307 the
  // expected text on any day.
  plat::SetFixedClock(t);
  const MaskCase& c = GetParam();
  // The filler writes into this buffer in place. It is zeroed and much longer than the 20
  // characters of the longest case, so the result stays terminated when a short number grows, as
  // 12 does to AA99.
  char sn[65] = {};
  std::strcpy(sn, c.sn);
  EXPECT_EQ(UpdateMaskSerialNumber(sn, c.mask, c.len, c.start, c.end, c.autoDate, c.fill, "", c.sn16), 1);
  EXPECT_STREQ(sn, c.want);
  // The fixed clock is shared by the whole program and would otherwise stay in force for later
  // tests.
  plat::SetFixedClock(std::nullopt);
}

// In HexEnd the digits 12 are kept while zz is not hexadecimal and becomes FF. In
// LetterOutsideWindow the Y at place 9 lies behind the window and stays a letter. In DateOff the
// same window has no effect, because the date switch is off.
const MaskCase kMaskCases[] = {
    {"DefaultMask", "XY000000000000000001", "AA##################", 20, 0, 0, false, false, '0',
     "AA000000000000000001"},
    {"ShortBegin", "1234", "AA##", 4, 0, 0, false, false, '0', "AA34"},
    {"ShortEnd", "12", "AA##", 4, 0, 0, false, false, '9', "AA99"},
    {"HexEnd", "AA12zz", "AA####", 6, 0, 0, false, true, 'F', "AA12FF"},
    {"HexBegin", "AA12zz", "AA####", 6, 0, 0, false, true, '0', "AA1200"},
    {"DateWindow", "0000000000", "SNYYMMDD##", 10, 3, 8, true, false, '0', "SN26030700"},
    {"DateOff", "0000000000", "SNYYMMDD##", 10, 3, 8, false, false, '0', "SNYYMMDD00"},
    {"LetterOutsideWindow", "0000000000", "SNYYMMDDY#", 10, 3, 8, true, false, '0', "SN260307Y0"},
};
// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Mask, ::testing::ValuesIn(kMaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected counts follow 97696368 + 1953504 * (GB - 50), with 1TB taken as 1024 GB: 974 *
// 1953504 + 97696368 = 2000409264. For 480GB the factor is 430, which gives 937703088.
TEST_F(Page, CapacityRules) {
  TestProcedureStruct rec;
  ClearTestProcedure(rec);
  rec.CapacityMethod = 1;
  rec.DiskSize = "1TB";
  page_->ComputeCapacitySectors(rec);
  EXPECT_EQ(uint32_t(rec.CapacitySectors), 2000409264u);
  rec.DiskSize = "480GB";
  page_->ComputeCapacitySectors(rec);
  EXPECT_EQ(uint32_t(rec.CapacitySectors), 937703088u);
  rec.DiskSize = "3TB";  // does not fit 32 bits: left as it was
  page_->ComputeCapacitySectors(rec);
  // By the same sum 3TB, or 3072 GB, needs about 6.0 billion sectors, more than the 4294967295
  // that 32 bits hold. The value checked here is the one left by the 480GB step, so the order of
  // the steps matters.
  EXPECT_EQ(uint32_t(rec.CapacitySectors), 937703088u);
  rec.CapacityMethod = 4;
  rec.DiskSize = "325GB";
  page_->ComputeCapacitySectors(rec);
  EXPECT_EQ(uint32_t(rec.CapacitySectors), 634909968u);
}

TEST_F(Page, ViewTakesTheDiskSizeAndFormatLabelFromThePage) {
  ParameterPageView& view = *page_;
  view.SetFormatLabel("STATION1");
  EXPECT_EQ(page_->EDT_FormatLabel->Text(), "STATION1");
  EXPECT_EQ(view.FormatLabel(), "STATION1");
  EXPECT_EQ(view.SeqReadTHCount(), 2);
  // A label longer than the edit takes shows cut, but is given on whole (Start refuses it),
  // until the operator types another.
  view.SetFormatLabel("ABCDEFGHI");
  EXPECT_EQ(page_->EDT_FormatLabel->Text(), "ABCDEFGH");
  EXPECT_EQ(view.FormatLabel(), "ABCDEFGHI");
  page_->EDT_FormatLabel->SetText("ABCD");
  EXPECT_EQ(view.FormatLabel(), "ABCD");
}

}  // namespace
