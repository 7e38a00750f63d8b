/*
 * Drives the authentication offset dialog and the PSID panel without a user, and checks their
 * widgets, their message boxes and the text that reaches the configuration file. The base fixture
 * points the program folder at a scratch directory, clears the global records and answers message
 * boxes, so that the derived fixtures can build a form on a known state. Tests put the
 * configuration file in place first, then open the form, edit its boxes and call the click
 * handlers directly. A refused save is recognised by the last recorded message together with an
 * unchanged file, an accepted one by the written keys and the values read back or held in the
 * global record.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/ConfigFile.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FwAuthenticationForm.h"
#include "firmware/PsidSettings.h"
#include "foundation/MsgBox.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string Screenshot(const std::string& name) {
  const fs::path dir = fktest::BuildDir() / "screenshots";
  fs::create_directories(dir);
  return (dir / name).string();
}

// Binary mode keeps the "\r\n" line ends that the tests search for. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program folder with one configuration; message boxes are answered and recorded.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetProgramFolder(dir_.str());
    fs::create_directories(dir_.path() / "Config");
    // Both records are globals that outlive a test, so they are zeroed here. FWAuthentication has
    // to be set after this, or the clearing would undo it.
    std::memset(&SystemIni, 0, sizeof SystemIni);
    std::memset(&TestProcedure, 0, sizeof TestProcedure);
    SystemIni.FWAuthentication = 1;
    ClearRecentMessages();
  }
  fs::path Config() const { return dir_.path() / "Config" / "Line1.ini"; }
  // The texts come in the order the boxes appeared, so back() is the latest one; earlier boxes of
  // the same test stay in the list.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& m : RecentMessages()) out.push_back(m.text);
    return out;
  }

  fktest::ScratchDir dir_{"export-ui"};
  // Without an answer a message box would wait for a user. Any other modal form gets no answer
  // here, which leaves it to the test that opens it.
  TScopedModalAnswerer answer_{[](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className == "TFM_MsgBox") return mrOk;
    return std::nullopt;
  }};
};

class AuthDialog : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    form_ = std::make_unique<TFM_FWAuthentication>(nullptr);
    // The dialog asks this callback which configuration to edit; "Line1" leads it to the same file
    // that Config() names.
    form_->CurrentConfigName = [] { return std::string("Line1"); };
  }
  // Offset n gets the value 5n as two hexadecimal digits: 1 gives 05, 30 gives 96 and 32 gives A0.
  // Up to 32 these values all differ, so a file written here passes the dialog's check for equal
  // positions until a test changes a box. A count of 0 writes the section without any offset key.
  void WriteOffsets(int count) {
    std::ofstream out(Config(), std::ios::binary);
    out << "[TESTPROCEDURE]\r\nModelName=X\r\n[FWAuth]\r\nEnableFWAuth=1\r\n";
    for (int n = 1; n <= count; ++n) {
      char v[8];
      std::snprintf(v, sizeof v, "%.2X", (n * 5) & 0xFF);
      out << "FWAuthenticationOffset" << n << "=" << v << "\r\n";
    }
  }
  // Takes the number shown to the user, from 1 to 32, while the array starts at 0.
  TEdit* Edit(int n) const { return form_->Edit_Offsets[n - 1]; }

  std::unique_ptr<TFM_FWAuthentication> form_;
};

TEST_F(AuthDialog, LayoutAndCaptions) {
  EXPECT_EQ(form_->Caption(), "FW Authentication");
  EXPECT_EQ(form_->ClientWidth(), 399);
  EXPECT_EQ(form_->ClientHeight(), 444);
  EXPECT_EQ(form_->GroupBox_FWAuthenticationOffset->Caption(), "Offset(hex)");
  EXPECT_EQ(form_->GroupBox_Option->Caption(), "Option");
  EXPECT_EQ(form_->Button_GenRandom->Caption(), "Generate Random");
  EXPECT_EQ(form_->Button_SaveAuthentication->Caption(), "Save");
  EXPECT_TRUE(form_->Button_SaveAuthentication->Font()->Style() & fsBold);
  for (int n = 1; n <= 32; ++n) {
    EXPECT_EQ(form_->Labels[n - 1]->Caption(), std::to_string(n) + "  0x");
    EXPECT_EQ(Edit(n)->Name(), "Edit_Offset" + std::to_string(n));
  }
  // Two columns of 16.
  EXPECT_EQ(Edit(1)->Left(), Edit(16)->Left());
  EXPECT_GT(Edit(17)->Left(), Edit(16)->Left() + Edit(16)->Width());
  EXPECT_EQ(Edit(1)->Top(), Edit(17)->Top());
  EXPECT_GT(Edit(16)->Top(), Edit(15)->Top());
  form_->Show();
  EXPECT_TRUE(form_->GrabToPng(Screenshot("TFM_FWAuthentication.png")));
  form_->Hide();
}

TEST_F(AuthDialog, ShowsTheConfigurationsOffsetsAndDefaultsForMissingKeys) {
  WriteOffsets(30);
  // Calling the show handler directly loads the file into the boxes without putting a window on
  // the screen.
  form_->FormShow(nullptr);
  EXPECT_EQ(form_->ConfigPath(), plat::ResolvePath("Config\\Line1.ini"));
  EXPECT_EQ(Edit(1)->Text(), "05");
  EXPECT_EQ(Edit(30)->Text(), "96");
  EXPECT_EQ(Edit(31)->Text(), "F0");  // the dialog's defaults: 8 x (n - 1)
  EXPECT_EQ(Edit(32)->Text(), "F8");
}

TEST_F(AuthDialog, GenerateRandomGivesThirtyTwoDifferentPositions) {
  form_->Button_GenRandomClick(nullptr);
  std::set<std::string> seen;
  for (int n = 1; n <= 32; ++n) {
    const std::string t = Edit(n)->Text();
    // Stops the test on a wrong length, since the next line indexes the text.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(t[0])) && !std::islower(static_cast<unsigned char>(t[0])));
    seen.insert(t);
  }
  // A set drops repeats, so 32 entries mean that no position was drawn twice.
  EXPECT_EQ(seen.size(), 32u);
}

TEST_F(AuthDialog, EqualPositionsAreRefusedAndNothingIsWritten) {
  WriteOffsets(32);
  const std::string before = ReadText(Config());
  form_->FormShow(nullptr);
  // Box 2 holds 0A, and box 5 loses its 19 for the same text. The message names the higher offset
  // first.
  Edit(5)->SetText(Edit(2)->Text());
  form_->Button_SaveAuthenticationClick(nullptr);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "Offset 5 and 2 is the same, please modify it!");
  EXPECT_EQ(ReadText(Config()), before);

  // The configuration reader takes "1" and "01" as the same position: refused as well.
  form_->FormShow(nullptr);
  // The reload has put the file's values back, so the earlier clash is gone. The file holds only
  // multiples of five, so 1 can clash with nothing but the other box set here.
  Edit(3)->SetText("1");
  Edit(7)->SetText("01");
  form_->Button_SaveAuthenticationClick(nullptr);
  EXPECT_EQ(Boxes().back(), "Offset 7 and 3 is the same, please modify it!");

  // A text that is no position at all.
  form_->FormShow(nullptr);
  // Starts with a valid digit on purpose: a conversion that stops at the G would accept it as 1,
  // so the whole text has to be checked.
  Edit(9)->SetText("1G");
  form_->Button_SaveAuthenticationClick(nullptr);
  EXPECT_EQ(Boxes().back(), "Offset 9 is not a hexadecimal number from 00 to FF, please modify it!");
  EXPECT_EQ(ReadText(Config()), before);
}

TEST_F(AuthDialog, SaveWritesTheTextsAsTypedAndTheReaderTakesThem) {
  WriteOffsets(0);
  form_->FormShow(nullptr);
  for (int n = 1; n <= 32; ++n) {
    char v[8];
    // The values run from 252 down to 159 in steps of three, so none repeat. Offset 4 alone is
    // typed in small letters, 243 as f3, to show that the file keeps the case as typed while the
    // reader still gets the number.
    std::snprintf(v, sizeof v, n == 4 ? "%.2x" : "%.2X", 255 - n * 3);
    Edit(n)->SetText(v);
  }
  form_->Button_SaveAuthenticationClick(nullptr);
  // The streamed text is evaluated only when the expectation fails, and then the list has at least
  // one entry.
  EXPECT_TRUE(Boxes().empty()) << Boxes().back();
  const std::string text = ReadText(Config());
  EXPECT_NE(text.find("FWAuthenticationOffset1=FC\r\n"), std::string::npos);
  EXPECT_NE(text.find("FWAuthenticationOffset4=f3\r\n"), std::string::npos);
  EXPECT_NE(text.find("ModelName=X"), std::string::npos);  // the rest of the file stays
  // A fresh record, not the global one, so the values checked below can only have come from the
  // file.
  TestProcedureStruct rec{};
  ParameterPageView page;
  ASSERT_TRUE(ReadConfigIni(Config().string(), rec, SystemIni, page));
  for (int n = 1; n <= 32; ++n) EXPECT_EQ(rec.FWAuthenticationOffset[n - 1], 255 - n * 3) << n;
}

TEST_F(AuthDialog, ShownModallyAndClosedBySave) {
  WriteOffsets(32);
  // The show function takes no argument and works on this global pointer. The fixture still owns
  // the form, so the pointer is cleared again after the call.
  FM_FWAuthentication = form_.get();
  // Plays the user while the dialog is modal. The box already reads 05 at that moment, which shows
  // that the file is loaded before the user can act. After the click it returns no result of its
  // own, so the mrOk checked at the end comes from the Save button.
  TScopedModalAnswerer press([](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className == "TFM_MsgBox") return mrOk;
    if (auto* f = dynamic_cast<TFM_FWAuthentication*>(r.form)) {
      EXPECT_EQ(f->Edit_Offsets[0]->Text(), "05");
      f->Edit_Offsets[0]->SetText("E1");
      f->Button_SaveAuthentication->Click();
    }
    return std::nullopt;
  });
  ShowFWAuthenticationDialog();
  FM_FWAuthentication = nullptr;
  EXPECT_EQ(form_->ModalResult(), mrOk);
  EXPECT_NE(ReadText(Config()).find("FWAuthenticationOffset1=E1\r\n"), std::string::npos);
}

class PsidPanel : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    main_ = std::make_unique<TForm>(nullptr);
    main_->SetClientWidth(1192);
    main_->SetClientHeight(756);
    base_ = new TPanel(main_.get(), main_.get());
    base_->SetAlign(alClient);
    panel_ = std::make_unique<PsidSetPanel>(main_.get(), main_.get(), base_);
    panel_->CurrentConfigName = [] { return std::string("Line1"); };
    // Stands in for the main window's reset of its barcode columns and counts how often the panel
    // asks for it.
    panel_->ClearBarcodeColumnState = [this] { ++columnResets_; };
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test reads it.
    std::ofstream(Config(), std::ios::binary) << "[TESTPROCEDURE]\r\nModelName=X\r\n";
  }
  // The boxes are filled before the panel opens, because the values present at opening are the
  // ones that Close brings back.
  void Open(bool check, const std::string& psid, const std::string& msid) {
    panel_->CB_PsidSet->SetChecked(check);
    panel_->EDT_PsidSet->SetText(psid);
    panel_->EDT_MsidSet->SetText(msid);
    panel_->BTN_SetPSIDClick(nullptr);
  }

  // Declared before panel_ and so destroyed after it, since the panel is built on this window. The
  // base panel is handed to the window as its owner, which is why base_ is a plain pointer.
  std::unique_ptr<TForm> main_;
  TPanel* base_ = nullptr;
  std::unique_ptr<PsidSetPanel> panel_;
  int columnResets_ = 0;
};

TEST_F(PsidPanel, OpensOverTheDisabledWindowWithItsCounters) {
  EXPECT_FALSE(panel_->PL_PsidSet->Visible());
  Open(true, std::string(31, 'P'), std::string(16, 'M'));
  EXPECT_TRUE(panel_->PL_PsidSet->Visible());
  EXPECT_EQ(panel_->PL_PsidSet->Left(), 404);
  EXPECT_EQ(panel_->PL_PsidSet->Top(), 304);
  // The panel is no modal form; disabling everything beneath it is what keeps the user from
  // working past it.
  EXPECT_FALSE(base_->Enabled());
  EXPECT_EQ(panel_->LB_PsidSet2->Caption(), "(31)");
  EXPECT_EQ(panel_->LB_MsidSet2->Caption(), "(16)");
  EXPECT_EQ(panel_->PL_PsidSetTitle->Caption(), "PSID  Set");
  // The PSID is a secret: its box shows stars.
  EXPECT_EQ(panel_->EDT_PsidSet->PasswordChar(), '*');
  EXPECT_EQ(panel_->EDT_PsidSet->MaxLength(), 32);
  EXPECT_EQ(panel_->EDT_MsidSet->MaxLength(), 16);
  panel_->CB_PsidSet->SetChecked(false);
  EXPECT_FALSE(panel_->EDT_PsidSet->Enabled());
  EXPECT_FALSE(panel_->LB_MsidSet2->Enabled());
  panel_->CB_PsidSet->SetChecked(true);
  EXPECT_TRUE(panel_->EDT_MsidSet->Enabled());
  main_->Show();
  EXPECT_TRUE(main_->GrabToPng(Screenshot("PL_PsidSet.png")));
  main_->Hide();
}

TEST_F(PsidPanel, WrongLengthsKeepThePanelOpenAndSaveNothing) {
  const std::string before = ReadText(Config());
  // The PSID is one character short and the MSID has its exact length, so only the PSID may be
  // named. Shortening the MSID as well then joins both complaints in one box.
  Open(true, std::string(31, 'P'), std::string(16, 'M'));
  panel_->BTN_PsidSetClick(nullptr);
  EXPECT_EQ(Boxes().back(), "PSID have to be 32 characters");
  EXPECT_TRUE(panel_->PL_PsidSet->Visible());
  EXPECT_EQ(ReadText(Config()), before);

  panel_->EDT_MsidSet->SetText("M");
  panel_->BTN_PsidSetClick(nullptr);
  EXPECT_EQ(Boxes().back(), "PSID have to be 32 characters and \n\rMSID have to be 16 characters");
  // A refused save must leave the record in memory alone too, not only the file.
  EXPECT_EQ(TestProcedure.PSIDCheck, 0);
}

TEST_F(PsidPanel, OkSavesTheFourKeysInOrder) {
  const std::string psid = "0123456789ABCDEF0123456789ABCDEF", msid = "MSID-0123456789A";
  Open(true, psid, msid);
  panel_->CB_PsidFromFile->SetChecked(true);
  panel_->BTN_PsidSetClick(nullptr);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(panel_->PL_PsidSet->Visible());
  EXPECT_TRUE(base_->Enabled());
  // Searching for the section and its four keys as one piece proves their order and that nothing
  // stands between them.
  EXPECT_NE(ReadText(Config()).find("[PSID]\r\nPSIDCheck=1\r\nPSIDInfo=" + psid + "\r\nMSIDInfo=" + msid +
                                    "\r\nPSIDFromFile=1\r\n"),
            std::string::npos)
      << ReadText(Config());
  EXPECT_EQ(TestProcedure.PSIDCheck, 1);
  EXPECT_EQ(TestProcedure.PSIDInfo.str(), psid);
  EXPECT_EQ(TestProcedure.MSIDInfo.str(), msid);
  EXPECT_EQ(TestProcedure.PSIDFromFile, 1);
}

TEST_F(PsidPanel, UntickedSavesAnyTexts) {
  // With the box unticked the length rules do not apply: an empty PSID and a five-character MSID
  // are stored as they are, along with PSIDCheck=0.
  Open(false, "", "short");
  panel_->BTN_PsidSetClick(nullptr);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_NE(ReadText(Config()).find("PSIDCheck=0\r\nPSIDInfo=\r\nMSIDInfo=short\r\n"), std::string::npos);
}

TEST_F(PsidPanel, CloseRestoresWhatThePanelOpenedWith) {
  const std::string before = ReadText(Config());
  Open(true, std::string(32, 'P'), std::string(16, 'M'));
  // Unticks the box and changes both texts, so that each of the three values has something to
  // restore.
  panel_->CB_PsidSet->SetChecked(false);
  panel_->EDT_PsidSet->SetText("typed");
  panel_->EDT_MsidSet->SetText("typed too");
  panel_->BTN_PsidSetCloseClick(nullptr);
  EXPECT_TRUE(panel_->CB_PsidSet->Checked());
  EXPECT_EQ(panel_->EDT_PsidSet->Text(), std::string(32, 'P'));
  EXPECT_EQ(panel_->EDT_MsidSet->Text(), std::string(16, 'M'));
  EXPECT_FALSE(panel_->PL_PsidSet->Visible());
  EXPECT_TRUE(base_->Enabled());
  EXPECT_EQ(ReadText(Config()), before);
}

TEST_F(PsidPanel, SecurityChoiceEnablesPsidSet) {
  TComboBox security(main_.get(), main_.get());
  TButton setPsid(main_.get(), main_.get());
  for (const char* item : {"Non TCG", "Opal", "eDrive", "Pyrite"}) security.Items()->Add(item);
  for (int i = 0; i < 4; ++i) {
    security.SetItemIndex(i);
    panel_->ComboBox_OEMSecurityChange(&security, &setPsid);
    // Only the first entry, index 0, disables the button.
    EXPECT_EQ(setPsid.Enabled(), i > 0) << i;
  }
  // One reset for each change, including the choice that disables the button.
  EXPECT_EQ(columnResets_, 4);
}

}  // namespace
