// The LightSwitch editor window offscreen: opening a table (preset path, open dialog, drop),
// the list with its filter, popup and All Show/Hide, the item dialogs from a double click,
// and "Create" with its dated folders and the LS\ copies.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <fstream>

#include "EditorFixture.h"
#include "foundation/Crc16.h"
#include "lightswitch/LightSwitchEditorDialogs.h"

namespace {

namespace fs = std::filesystem;
using lstest::EditorTest;
using lstest::kTable;
using lstest::Screenshot;

// Runs the real editor window and checks what it leaves on screen, in the document and on disk.
// Show registers an act under the editor's class name and then calls ShowModal, so a test body
// runs while the window is open, after the preset has been loaded. Acts for further dialogs share
// the acts_ map and must be stored there before the step that opens them. The Create tests start
// from an image with a marker byte and let the button end the modal loop. DropFile sends a drag
// enter ahead of the drop, both carrying the same URL list.
void DropFile(QWidget* target, const std::string& path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

// Copies the texts behind the caption. Item rows hold state, name, shown value, table number and
// item number, in that order, so index 0 is the state and index 2 the value.
std::vector<std::string> SubItems(const TListItem* r) { return r->SubItems()->ToVector(); }

TEST_F(EditorTest, ThePresetTableOpensWithItsTablesAndItems) {
  Show(LsPath("Base.csv"), [&](TFM_LightSwitchEditor& e) {
    EXPECT_EQ(e.Caption(), "LightSwitch Editor");
    EXPECT_EQ(e.ClientWidth(), 988);
    EXPECT_EQ(e.ClientHeight(), 651);
    EXPECT_EQ(e.EDT_Version->Text(), "ZYR-4817LV-LS-V1.00");
    EXPECT_EQ(e.EDT_CsvFileName->Text(), plat::ResolvePath(LsPath("Base.csv")));
    EXPECT_EQ(e.CMB_ItemFilter->Text(), "All Item");
    ASSERT_EQ(e.LV_LightSwitchEditor->Items()->Count(), 9);
    const TListItem* basic = e.LV_LightSwitchEditor->Items()->Item(0);
    EXPECT_EQ(basic->Caption(), "Basic");
    EXPECT_EQ(SubItems(basic), (std::vector<std::string>{"", "ItemCount:2", "Table Offset:  0h", "1", "0"}));
    EXPECT_EQ(SubItems(Row("Serial Hidden")), (std::vector<std::string>{"Hide", "Serial Hidden", "ABC", "1", "2"}));
    EXPECT_EQ(SubItems(Row("Maximum Link Speed")),
              (std::vector<std::string>{"Show", "Maximum Link Speed", "Gen3", "2", "1"}));
    EXPECT_EQ(SubItems(Row("PCIe")), (std::vector<std::string>{"", "ItemCount:3", "Table Offset:200h", "2", "0"}));
    EXPECT_EQ(Row("OutputUART")->SubItems()->Get(2), "Enable");
    EXPECT_EQ(e.LV_LightSwitchEditor->Columns()->Count(), 4);
    EXPECT_EQ(e.LV_LightSwitchEditor->Columns()->Items(3)->Caption(), "Item Value");
    EXPECT_TRUE(e.GrabToPng(Screenshot("TFM_LightSwitchEditor.png")));
  });
  EXPECT_TRUE(editor_->PresetCsvPath.empty()) << "the preset goes when the window closes";
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EditorTest, APatternOpensTheDialogInItsFolderAndTheButtonInLightSwitch) {
  std::string initialDir, fileName;
  acts_["TOpenDialog"] = [&](const TModalRequest& r) -> std::optional<TModalResult> {
    auto* d = dynamic_cast<TOpenDialog*>(r.dialog);
    initialDir = d->InitialDir();
    fileName = d->FileName();
    d->SetFileName(LsPath("Base.csv"));
    return mrOk;
  };
  Show(dir_.str() + "LightSwitch\\LS\\*.csv", [&](TFM_LightSwitchEditor& e) {
    EXPECT_EQ(fileName, "*.csv");
    EXPECT_EQ(initialDir, plat::ResolvePath(dir_.str() + "LightSwitch\\LS\\"));
    EXPECT_EQ(e.EDT_CsvFileName->Text(), plat::ResolvePath(LsPath("Base.csv")));
    // "..." starts in LightSwitch; a cancelled dialog changes nothing.
    acts_["TOpenDialog"] = [&](const TModalRequest& r) -> std::optional<TModalResult> {
      initialDir = dynamic_cast<TOpenDialog*>(r.dialog)->InitialDir();
      return mrCancel;
    };
    e.BTN_OpenCSV->Click();
    EXPECT_EQ(initialDir, plat::ResolvePath(dir_.str() + "LightSwitch"));
    EXPECT_EQ(e.EDT_CsvFileName->Text(), plat::ResolvePath(LsPath("Base.csv")));
    EXPECT_EQ(e.LV_LightSwitchEditor->Items()->Count(), 9);
  });
}

TEST_F(EditorTest, NothingOpenedFromThePresetClosesTheWindowSilently) {
  // With no act and leaveOpen set, nothing in the test ends the modal loop. ShowModal returns
  // because the window closes itself.
  Show(LsPath("Missing.csv"), nullptr, /*leaveOpen=*/true);
  EXPECT_FALSE(editor_->Visible());
  EXPECT_TRUE(BoxHas("Missing.bin not found"));
  // The failed open is reported once by the missing image name; no second message about the buffer
  // may follow it.
  EXPECT_FALSE(BoxHas("Light switch buffer allocate fail"));
}

TEST_F(EditorTest, ADroppedFileIsOpenedWhateverItsExtensionAndAnUnreadableOneChangesNothing) {
  // The first 19 characters of the table are its version text, "ZYR-4817LV-LS-V1.00". Replacing
  // exactly those leaves the rest of the line and all tables as they were, so the version field
  // alone tells the dropped table from the base one.
  const std::string other = dir_.Write("Elsewhere/Other.txt", std::string(kTable).replace(0, 19, "CUS-DROPPED")).string();
  // The header promises one item, but its line stops after four fields, so parsing has to fail
  // partway through the file.
  const std::string bad = dir_.Write("Elsewhere/Bad.csv", "ZYR-1,,,\r\nT,1,000h,\r\n1,Short,1,\r\n").string();
  Show("", [&](TFM_LightSwitchEditor& e) {
    EXPECT_TRUE(e.EDT_CsvFileName->Text().empty());
    EXPECT_EQ(e.CsvFolder, dir_.str());
    // This drop goes to the list and the later one to the window itself, so both have to accept
    // files.
    DropFile(e.LV_LightSwitchEditor->Handle(), other);
    EXPECT_EQ(e.EDT_CsvFileName->Text(), other);
    EXPECT_EQ(e.EDT_Version->Text(), "CUS-DROPPED");
    // Cleared here so that the message found below can come from the second drop alone.
    ClearRecentMessages();
    DropFile(e.Handle(), bad);
    EXPECT_EQ(e.EDT_CsvFileName->Text(), other);
    EXPECT_EQ(e.LV_LightSwitchEditor->Items()->Count(), 9);
    EXPECT_EQ(e.LightSwitchDoc()->TableCount, 3u) << "the shown document stays";
    EXPECT_TRUE(BoxHas("Cannot open " + bad));
  });
}

TEST_F(EditorTest, TheFilterThePopupAndAllShowAllHide) {
  Show(LsPath("Base.csv"), [&](TFM_LightSwitchEditor& e) {
    // The tests set the index and then call the change handler themselves, so the refill does not
    // depend on the index setter raising the event.
    e.CMB_ItemFilter->SetItemIndex(1);  // "Show Only"
    e.CMB_ItemFilterChange(e.CMB_ItemFilter);
    EXPECT_EQ(Row("Hidden"), nullptr) << "a table whose items are all hidden shows no row";
    EXPECT_EQ(Row("Serial Hidden"), nullptr);
    EXPECT_NE(Row("Basic"), nullptr);

    // The popup on an item that shows: only "Hide"; hiding it refills the filtered list.
    Select("Maximum Link Speed");
    // OnPopup is called directly to set the enabled state of both entries from the selected row.
    // It has to run after Select and before the menu click.
    e.PMU_ItemStateSet->OnPopup(e.PMU_ItemStateSet);
    EXPECT_TRUE(e.PMI_ItemHide->Enabled());
    EXPECT_FALSE(e.PMI_ItemShow->Enabled());
    e.PMI_ItemHide->Click();
    EXPECT_EQ(Row("Maximum Link Speed"), nullptr);
    // Item takes zero-based table and item indexes, so (1, 0) is "Maximum Link Speed" in "PCIe".
    // The row has gone from the list but the item stays in the document with State 0.
    EXPECT_EQ(Item(1, 0).State, 0);

    // With "All Item" only the state column changes.
    e.CMB_ItemFilter->SetItemIndex(0);
    e.CMB_ItemFilterChange(e.CMB_ItemFilter);
    Select("Maximum Link Speed");
    e.PMU_ItemStateSet->OnPopup(e.PMU_ItemStateSet);
    EXPECT_FALSE(e.PMI_ItemHide->Enabled());
    EXPECT_TRUE(e.PMI_ItemShow->Enabled());
    // The pointer is kept to compare row identity. Finding the same object after the click shows
    // that the row was updated in place; a refill would have replaced it.
    TListItem* row = Row("Maximum Link Speed");
    e.PMI_ItemShow->Click();
    EXPECT_EQ(Row("Maximum Link Speed"), row);
    EXPECT_EQ(row->SubItems()->Get(0), "Show");

    // A table row has no state to change, so both entries must be disabled; an empty selection
    // must disable "Hide" as well.
    Select("PCIe");
    e.PMU_ItemStateSet->OnPopup(e.PMU_ItemStateSet);
    EXPECT_FALSE(e.PMI_ItemHide->Enabled());
    EXPECT_FALSE(e.PMI_ItemShow->Enabled());
    e.LV_LightSwitchEditor->ClearSelection();
    e.PMU_ItemStateSet->OnPopup(e.PMU_ItemStateSet);
    EXPECT_FALSE(e.PMI_ItemHide->Enabled());

    e.BTN_AllHide->Click();
    for (int i = 0; i < e.LV_LightSwitchEditor->Items()->Count(); ++i) {
      const TListItem* r = e.LV_LightSwitchEditor->Items()->Item(i);
      // Table rows are skipped: they have a caption and an empty state text, while item rows have
      // no caption.
      if (r->Caption().empty()) {
        EXPECT_EQ(r->SubItems()->Get(0), "Hide");
      }
    }
    e.CMB_ItemFilter->SetItemIndex(2);  // "Hide Only"
    e.CMB_ItemFilterChange(e.CMB_ItemFilter);
    // All six items are hidden now, so each of the three tables has a match and keeps its row,
    // which gives nine again.
    EXPECT_EQ(e.LV_LightSwitchEditor->Items()->Count(), 9);
    e.BTN_AllShow->Click();
    // The filter still says "Hide Only". Once all items show, none match, and tables without a
    // matching item lose their row too.
    EXPECT_EQ(e.LV_LightSwitchEditor->Items()->Count(), 0);
    // "Only Hidden" started with State 0, so this proves that the button reaches items the current
    // table file had hidden.
    EXPECT_EQ(Item(2, 0).State, 1);
  });
}

TEST_F(EditorTest, EachItemDialogSavesFromTheDoubleClickAndItsCloseButtonStoresNothing) {
  Show(LsPath("Base.csv"), [&](TFM_LightSwitchEditor&) {
    // Check item: "Enable" ticked, unticked and hidden.
    acts_["TFM_LightSwitchCheckBox"] = [&](const TModalRequest& r) -> std::optional<TModalResult> {
      auto* d = dynamic_cast<TFM_LightSwitchCheckBox*>(r.form);
      EXPECT_EQ(r.caption, "LightSwitch Enabled/Disabled Set");
      EXPECT_EQ(d->LB_ItemName->Caption(), "OutputUART");
      EXPECT_EQ(d->CB_ItemDesc->Caption(), "Enable");
      EXPECT_TRUE(d->CB_ItemDesc->Checked());
      EXPECT_TRUE(d->CB_ItemState->Visible());
      EXPECT_TRUE(d->GrabToPng(Screenshot("TFM_LightSwitchCheckBox.png")));
      d->CB_ItemDesc->SetChecked(false);
      // Ticking this box means "hide", so saving turns State from 1 to 0.
      d->CB_ItemState->SetChecked(true);
      d->BTN_Save->Click();
      // No result is forced here. The dialog is left to its own loop, which the Save click has to
      // end.
      return std::nullopt;
    };
    DoubleClick("OutputUART");
    // Unticked stores the number of the second option, "0h/Disable", and the row below must follow
    // at once.
    EXPECT_EQ(Item(1, 1).Value, "0h");
    EXPECT_EQ(Item(1, 1).State, 0);
    EXPECT_EQ(SubItems(Row("OutputUART"))[0], "Hide");
    EXPECT_EQ(SubItems(Row("OutputUART"))[2], "Disable");

    // Drop item: the options whole, the value's option chosen; another one saved.
    acts_["TFM_LightSwitchComboBox"] = [&](const TModalRequest& r) -> std::optional<TModalResult> {
      auto* d = dynamic_cast<TFM_LightSwitchComboBox*>(r.form);
      EXPECT_EQ(r.caption, "LIghtSwitch Item Selected");
      EXPECT_EQ(d->CMB_SubItemList->Items()->ToVector(), (std::vector<std::string>{"1h/Gen1", "2h/Gen2", "3h/Gen3"}));
      // The item holds "3h", which matches the third option, hence index 2. Saving index 1 stores
      // the number of "2h/Gen2".
      EXPECT_EQ(d->CMB_SubItemList->ItemIndex(), 2);
      EXPECT_FALSE(d->CB_ItemState->Visible());
      EXPECT_EQ(d->ClientWidth(), d->CMB_SubItemList->Width() + 60);
      EXPECT_TRUE(d->GrabToPng(Screenshot("TFM_LightSwitchComboBox.png")));
      d->CMB_SubItemList->SetItemIndex(1);
      d->BTN_Save->Click();
      return std::nullopt;
    };
    DoubleClick("Maximum Link Speed");
    EXPECT_EQ(Item(1, 0).Value, "2h");
    EXPECT_EQ(SubItems(Row("Maximum Link Speed"))[2], "Gen2");

    // Text item: hexadecimal digits only, typed through the key filter.
    acts_["TFM_LightSwitchTextEdit"] = [&](const TModalRequest& r) -> std::optional<TModalResult> {
      auto* d = dynamic_cast<TFM_LightSwitchTextEdit*>(r.form);
      EXPECT_EQ(r.caption, "LightSwitch TEXT edit");
      EXPECT_EQ(d->LB_ItemType->Caption(), "Hex number(Range=0h ~ FFFFh)");
      EXPECT_EQ(d->EDT_ItemValue->Text(), "FAB1");
      // Sixteen bits need four hexadecimal digits. The trailing "h" is stripped for editing and
      // added back by Save.
      EXPECT_EQ(d->EDT_ItemValue->MaxLength(), 4);
      EXPECT_TRUE(d->GrabToPng(Screenshot("TFM_LightSwitchTextEdit.png")));
      d->EDT_ItemValue->SetText("");
      for (char c : std::string("1z2-b")) {
        // The filter takes the key by reference and may change it: "z" and "-" come back as 0 and
        // are dropped, "b" comes back as "B". So "1z2-b" leaves "12B".
        char key = c;
        d->EDT_ItemValueKeyPress(d->EDT_ItemValue, key);
        if (key) d->EDT_ItemValue->SetText(d->EDT_ItemValue->Text() + key);
      }
      EXPECT_EQ(d->EDT_ItemValue->Text(), "12B");
      d->BTN_Save->Click();
      return std::nullopt;
    };
    DoubleClick("Vendor");
    EXPECT_EQ(Item(1, 2).Value, "12Bh");
    EXPECT_EQ(SubItems(Row("Vendor"))[2], "12Bh");

    // The close button of each dialog changes nothing.
    for (const char* c : {"TFM_LightSwitchCheckBox", "TFM_LightSwitchComboBox", "TFM_LightSwitchTextEdit"})
      acts_[c] = [](const TModalRequest&) -> std::optional<TModalResult> { return mrCancel; };
    for (const char* name : {"OutputUART", "Maximum Link Speed", "Vendor"}) DoubleClick(name);
    EXPECT_EQ(Item(1, 1).Value, "0h");
    EXPECT_EQ(Item(1, 1).State, 0);
    EXPECT_EQ(Item(1, 0).Value, "2h");
    EXPECT_EQ(Item(1, 2).Value, "12Bh");
    // The dialog object outlives its showing, so its item pointer must be null after closing;
    // otherwise it would still point into the document.
    EXPECT_EQ(LightSwitchCheckBoxDialog().EditItem, nullptr);

    // A table row opens nothing.
    acts_["TFM_LightSwitchCheckBox"] = [](const TModalRequest&) -> std::optional<TModalResult> {
      ADD_FAILURE() << "no dialog for a table row";
      return mrCancel;
    };
    DoubleClick("Hidden");
  });
}

// ---- Create -----------------------------------------------------------------------------

class CreatePair : public EditorTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first: it sets up the folder and writes an all-zero image, which
    // is then overwritten.
    EditorTest::SetUp();
    std::string image(4096, '\0');
    // Byte 5 lies outside all items of the table (the first starts at byte 8) and outside the CRC
    // bytes, so it survives only if the source image is really used as the base.
    image[5] = 0x5A;
    dir_.Write("LightSwitch/LS/Base.bin", image);
  }
  void Create(const std::string& csv) {
    // The act clicks Create and leaves the window open, so ShowModal returns when Create itself
    // closes it.
    Show(csv, [](TFM_LightSwitchEditor& e) { e.BTN_CreateCSV->Click(); }, /*leaveOpen=*/true);
    EXPECT_FALSE(editor_->Visible()) << "Create closes the window";
  }
};

TEST_F(CreatePair, TwiceInOneDayMakesTwoDatedFoldersAndLeavesOnlyTheSecondPairInLs) {
  Create(LsPath("Base.csv"));
  // The streamed front() is evaluated only when the check fails, and then at least one box exists.
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  EXPECT_EQ(Files("LightSwitch/LightSwitch_20260304_0000"),
            (std::vector<std::string>{"Base_0000.bin", "Base_0000.csv"}));
  // The LS folder takes its file names from the dated folder, not from "Base", and the source pair
  // is gone from it.
  EXPECT_EQ(Files("LightSwitch/LS"),
            (std::vector<std::string>{"LightSwitch_20260304_0000.bin", "LightSwitch_20260304_0000.csv"}));

  // The new image: the items patched over the source image, its CRC in bytes 32-35 and in
  // the new table's CRC line.
  const std::string image = dir_.Read("LightSwitch/LightSwitch_20260304_0000/Base_0000.bin");
  ASSERT_EQ(image.size(), 4096u);
  EXPECT_EQ(image[5], 0x5A);
  EXPECT_EQ(image.substr(8, 8), "FK000001");
  // Vendor is FAB1h at offset 0 of the table based at 200h, stored low byte first: B1, then FA.
  EXPECT_EQ(static_cast<uint8_t>(image[0x200]), 0xB1);
  EXPECT_EQ(static_cast<uint8_t>(image[0x201]), 0xFA);
  std::string zeroed = image;
  // The CRC covers the whole image with its own four bytes counted as zero, so they are cleared
  // before recomputing.
  zeroed.replace(32, 4, 4, '\0');
  const uint16_t crc = Crc16(zeroed.data(), zeroed.size());
  EXPECT_EQ(static_cast<uint8_t>(image[32]) | static_cast<uint8_t>(image[33]) << 8, crc);
  const std::string text = dir_.Read("LightSwitch/LightSwitch_20260304_0000/Base_0000.csv");
  char tail[16];
  std::snprintf(tail, sizeof tail, ",%04Xh,\r\n", crc);
  // The tail is nine characters: comma, four digits, "h", comma, CR and LF.
  EXPECT_EQ(text.substr(text.size() - 9), tail);
  EXPECT_EQ(dir_.Read("LightSwitch/LS/LightSwitch_20260304_0000.csv"), text);
  EXPECT_EQ(dir_.Read("LightSwitch/LS/LightSwitch_20260304_0000.bin"), image);
  EXPECT_EQ(dir_.Read("LightSwitch/LightSwitch4817.bin"), image);

  // The second Create of the day, from the pair the first left in LS.
  Create(LsPath("LightSwitch_20260304_0000.csv"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "LightSwitch" / "LightSwitch_20260304_0001"));
  // The source is now named LightSwitch_20260304_0000, so the new number is appended to that whole
  // name here. The LS copies use the folder name alone and do not grow.
  EXPECT_EQ(Files("LightSwitch/LightSwitch_20260304_0001"),
            (std::vector<std::string>{"LightSwitch_20260304_0000_0001.bin", "LightSwitch_20260304_0000_0001.csv"}));
  EXPECT_EQ(Files("LightSwitch/LS"),
            (std::vector<std::string>{"LightSwitch_20260304_0001.bin", "LightSwitch_20260304_0001.csv"}));
}

TEST_F(CreatePair, AFailingCopyKeepsThePreviousPairAndSaysWhy) {
  // A directory with the name of the image copy makes writing that file fail.
  fs::create_directories(dir_.path() / "LightSwitch" / "LS" / "LightSwitch_20260304_0000.bin");  // in the way
  dir_.Write("LightSwitch/LightSwitch4817.bin", "old");
  Create(LsPath("Base.csv"));
  EXPECT_TRUE(BoxHas("Cannot write")) << (Boxes().empty() ? "" : Boxes().front());
  EXPECT_TRUE(BoxHas("keeps its previous files"));
  // The blocking directory is listed as well. No new .csv appears, so a half-finished pair is not
  // left beside the old one.
  EXPECT_EQ(Files("LightSwitch/LS"),
            (std::vector<std::string>{"Base.bin", "Base.csv", "LightSwitch_20260304_0000.bin"}));
  EXPECT_EQ(dir_.Read("LightSwitch/LS/Base.csv"), kTable);
  EXPECT_EQ(dir_.Read("LightSwitch/LightSwitch4817.bin"), "old");
  EXPECT_EQ(Files("LightSwitch/LightSwitch_20260304_0000").size(), 2u) << "the new pair is written first";
}

TEST_F(CreatePair, RefusalsWriteNothingButTheFolderWhereThereIsNoImage) {
  // All 1000 names of the day taken.
  for (int n = 0; n < 1000; ++n) {
    char name[64];
    // Four padded digits give 0000 to 0999, the full range that Create may use for one day.
    std::snprintf(name, sizeof name, "LightSwitch_20260304_%04d", n);
    fs::create_directories(dir_.path() / "LightSwitch" / name);
  }
  Create(LsPath("Base.csv"));
  EXPECT_TRUE(BoxHas("All 1000 LightSwitch folders of 20260304 exist already"));
  EXPECT_EQ(Files("LightSwitch/LS"), (std::vector<std::string>{"Base.bin", "Base.csv"}));
  // Frees one number so that the next Create gets past the name search; the other 999 stay taken.
  fs::remove_all(dir_.path() / "LightSwitch" / "LightSwitch_20260304_0000");

  // An oversized image.
  ClearRecentMessages();
  dir_.Write("LightSwitch/LS/Base.bin", std::string(9000, '\0'));
  Create(LsPath("Base.csv"));
  EXPECT_TRUE(BoxHas("more than 8192"));
  // is_empty throws for a missing path, so this also proves that the dated folder was made before
  // the image was refused.
  EXPECT_TRUE(fs::is_empty(dir_.path() / "LightSwitch" / "LightSwitch_20260304_0000"));
  EXPECT_EQ(Files("LightSwitch/LS"), (std::vector<std::string>{"Base.bin", "Base.csv"}));
  EXPECT_FALSE(fs::exists(dir_.path() / "LightSwitch" / "LightSwitch4817.bin"));
  // Removed again because 0000 is still the one number the next Create can take.
  fs::remove_all(dir_.path() / "LightSwitch" / "LightSwitch_20260304_0000");

  // No image beside the table: the dated folder only.
  fs::remove(dir_.path() / "LightSwitch" / "LS" / "Base.bin");
  ClearRecentMessages();
  Create(LsPath("Base.csv"));
  EXPECT_TRUE(BoxHas("Base.bin not found"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "LightSwitch" / "LightSwitch_20260304_0000"));
  EXPECT_EQ(Files("LightSwitch/LS"), std::vector<std::string>{"Base.csv"});
}

}  // namespace
