// The "ID Table" page of the real main window on produced drives: every view as rows and as
// a hex dump, the raw-data box after switching ports, every save in both forms, the flash
// map of a two-channel drive, the MP-info read of a normal and of an RDT drive, and the
// refusal of all of it while a run is in progress.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "InspectStation.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/SystemServices.h"
#include "fixture/PowerSequence.h"
#include "inspect/MpInfoRead.h"
#include "platform/os/IniFile.h"

namespace fs = std::filesystem;

namespace {

using inspecttest::ProducedStation;

// Binary mode keeps the "\r\n" line ends that the text saves are checked for. A file that cannot
// be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Shot(const char* name) {
  fs::create_directories(fktest::BuildDir() / "screenshots");
  return (fktest::BuildDir() / "screenshots" / name).string();
}

// The helpers that read a drive use EXPECT because ASSERT needs a function returning void. After a
// failed command the test therefore goes on with whatever the buffer holds.
std::vector<uint8_t> Identify(int port, bool controller) {
  std::vector<uint8_t> d(4096, 0);
  EXPECT_EQ(PortSlotTable[port].device->Identify(d.data(), controller ? 0 : 1, controller), 1);
  return d;
}
std::vector<uint8_t> LogPage(int port, uint8_t id, uint32_t n) {
  std::vector<uint8_t> d(n, 0);
  EXPECT_EQ(PortSlotTable[port].device->GetLogPage(d.data(), id, n, 0xFFFFFFFFu), 0);
  return d;
}
// The number of blocks comes from the drive information, low byte first: 0xE8, 0x03 gives 1000. It
// is handed back through the pointer because EraseCountRows needs it beside the raw counts.
std::vector<uint8_t> EraseCounts(int port, uint32_t* blocks) {
  std::vector<uint8_t> d(8192, 0), info(1024, 0);
  QN4817LV* dev = PortSlotTable[port].device;
  EXPECT_EQ(dev->ReadDriveInfo(info.data(), 1024), 0);
  *blocks = uint32_t(info[50] | info[51] << 8);
  EXPECT_EQ(dev->ReadGlobalEraseCount(d.data(), 8192), 0);
  return d;
}
// Returns the whole 8192-byte block. The hex dump shows all of it, while the rows are made from
// its second half, at offset 4096.
std::vector<uint8_t> MpInfo(int port) {
  std::vector<uint8_t> d(8192, 0);
  EXPECT_EQ(PortSlotTable[port].device->ReadMpInfo(d.data(), 8192), 0);
  return d;
}
// Added to failure output, so that a run that did not start shows what the program said.
std::string Messages() {
  std::string all;
  for (const MsgBoxRecord& m : RecentMessages()) all += "[" + m.title + "] " + m.text + "\n";
  return all;
}

// Returns the first row with the caption. The marker keeps a missing row apart from a row whose
// value is empty.
std::string Find(const IdTableRows& rows, const std::string& caption) {
  for (const IdTableRow& r : rows)
    if (r.caption == caption) return r.value;
  return "<none>";
}

TEST_F(ProducedStation, EveryViewShowsRowsOrTheHexDumpAndFollowsThePortList) {
  TMainForm* f = StartWindow();
  TIdTablePage& p = Page();
  f->PC_Main->SetActivePage(f->TS_IDTable);
  f->PC_MainChange(f->PC_Main);
  // The simulated machine has drives in slots 0-3 of its twelve, and the list names just those.
  ASSERT_EQ(p.ComboBox_DiskIndex->Items()->Count(), 4);
  EXPECT_TRUE(p.CheckBox_IdentifyController->Checked());
  EXPECT_TRUE(p.RadioButton_BinFile->Checked());
  EXPECT_EQ(p.IdTableLastView, idview::kNone);
  p.CB_Rawdata->SetChecked(true);  // before any view: nothing
  EXPECT_EQ(p.IdTableLastView, idview::kNone);
  EXPECT_EQ(p.ListView_IDTable->Items()->Count(), 0);
  p.CB_Rawdata->SetChecked(false);
  ChoosePort(0);
  const std::string serial = Serial(0);

  // The expected rows are a function and not a value, so the drive is read when the view is
  // checked and not when the table is built. A dump line covers 16 bytes: 4096 bytes give 256
  // lines, 512 give 32, 1024 give 64 and 8192 give 512.
  struct View {
    const char* name;
    TSpeedButton* button;
    int view;
    std::function<IdTableRows()> expected;
    size_t dumpLines;
  };
  // Filled in by the erase count entry through its reference capture, so it stays 0 until that
  // view has been checked.
  uint32_t blocks = 0;
  const View views[] = {
      {"Identify Controller", p.SpeedButton_IdentifyController, idview::kIdentifyController,
       [] { return IdentifyControllerRows(Identify(0, true).data()); }, 256},
      {"Identify Namespace", p.SpeedButton_IdentifyNamespace, idview::kIdentifyNamespace,
       [] { return IdentifyNameSpaceRows(Identify(0, false).data()); }, 256},
      {"SMART", p.SpeedButton_GetSmart, idview::kSmart, [] { return SmartRows(LogPage(0, 2, 512).data()); }, 32},
      {"C6 page", p.SpeedButton_GetC6Page, idview::kC6Page, [] { return C6PageRows(LogPage(0, 0xC6, 1024).data()); },
       64},
      {"erase count", p.SpeedButton_GetEraseCnt, idview::kEraseCount,
       [&] {
         const std::vector<uint8_t> d = EraseCounts(0, &blocks);
         return EraseCountRows(d.data(), d.size(), blocks);
       },
       512},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    // From the second pass on, the box is still ticked from the pass before. The list has to be
    // back before the rows can be compared.
    p.CB_Rawdata->SetChecked(false);
    v.button->Click();
    EXPECT_EQ(p.IdTableLastView, v.view);
    EXPECT_TRUE(p.ListView_IDTable->Visible());
    EXPECT_FALSE(p.MM_Rawdata->Visible());
    const IdTableRows rows = ListRows();
    const IdTableRows want = v.expected();
    // Stops here on a different length, because the loop below indexes both lists with the same i.
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].caption, want[i].caption) << i;
      EXPECT_EQ(rows[i].value, want[i].value) << i;
    }
    // The raw-data box reads the drive again and shows the same view as a hex dump.
    p.CB_Rawdata->SetChecked(true);
    EXPECT_EQ(p.IdTableLastView, v.view);
    EXPECT_FALSE(p.ListView_IDTable->Visible());
    EXPECT_TRUE(p.MM_Rawdata->Visible());
    // The hidden list is emptied too, which is why a text save made in raw-data mode has no rows
    // to write.
    EXPECT_EQ(p.ListView_IDTable->Items()->Count(), 0);
    EXPECT_EQ(size_t(p.MM_Rawdata->Lines()->Count()), v.dumpLines);
    EXPECT_EQ(p.MM_Rawdata->ScrollBars(), ssBoth);
  }
  // With a count of 0 the erase count comparison could have matched without covering a single
  // block.
  EXPECT_GT(blocks, 0u);
  EXPECT_EQ(BoxCount(), 0u) << "no view failed";

  // Rows of the produced drive and the pictures of the page.
  p.CB_Rawdata->SetChecked(false);
  p.SpeedButton_IdentifyController->Click();
  EXPECT_EQ(Find(ListRows(), "Byte 23-4 Serial Number(SN)"), serial);
  EXPECT_TRUE(f->GrabToPng(Shot("id-table-rows.png")));
  p.CB_Rawdata->SetChecked(true);
  EXPECT_EQ(p.MM_Rawdata->Lines()->Get(0).substr(0, 4), "0000");
  EXPECT_TRUE(f->GrabToPng(Shot("id-table-hex-dump.png")));

  // Another port, then the box: the last view of the newly chosen port.
  ChoosePort(1);
  // No view button is clicked after the port change: unticking the box alone has to read port 1
  // and show its rows.
  p.CB_Rawdata->SetChecked(false);
  EXPECT_EQ(p.IdTableLastView, idview::kIdentifyController);
  EXPECT_EQ(Find(ListRows(), "Byte 23-4 Serial Number(SN)"), Serial(1));
  // If both drives had the same serial number, the check above could not tell which one was read.
  EXPECT_NE(Serial(1), serial);
}

TEST_F(ProducedStation, EverySaveKindInBinAndTextForm) {
  TMainForm* f = StartWindow();
  TIdTablePage& p = Page();
  f->PC_Main->SetActivePage(f->TS_IDTable);
  f->PC_MainChange(f->PC_Main);
  ChoosePort(0);
  const std::string serial = Serial(0);
  uint32_t blocks = 0;
  // The suffix is what the proposed file name carries after the serial number, and binSize is the
  // length of the raw reply that the bin form writes. The rows are read again from the drive for
  // the comparison with the text form.
  struct Kind {
    const char* suffix;
    TCheckBox* box;
    size_t binSize;
    std::function<IdTableRows()> rows;
  };
  const Kind kinds[] = {
      {"_IdentifyControl", p.CheckBox_IdentifyController, 4096,
       [] { return IdentifyControllerRows(Identify(0, true).data()); }},
      {"_IdentifyNameSpace", p.CheckBox_IdentifyNamespace, 4096,
       [] { return IdentifyNameSpaceRows(Identify(0, false).data()); }},
      {"_Smart", p.CheckBox_GetSamrt, 512, [] { return SmartRows(LogPage(0, 2, 512).data()); }},
      {"_EraseCount", p.CheckBox_GetEraseCnt, 8192,
       [&] {
         const std::vector<uint8_t> d = EraseCounts(0, &blocks);
         return EraseCountRows(d.data(), d.size(), blocks);
       }},
      {"_C6Page", p.CheckBox_GetC6Page, 1024, [] { return C6PageRows(LogPage(0, 0xC6, 1024).data()); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.suffix);
    k.box->SetChecked(true);
    // Earlier boxes are not unticked by the test, so from the second pass on this checks that
    // ticking one box clears the one before.
    for (TCheckBox* other : {p.CheckBox_IdentifyController, p.CheckBox_IdentifyNamespace, p.CheckBox_GetSamrt,
                             p.CheckBox_GetEraseCnt, p.CheckBox_GetC6Page})
      EXPECT_EQ(other->Checked(), other == k.box) << "at most one box is ticked";
    // Bin form.
    p.RadioButton_BinFile->SetChecked(true);
    EXPECT_FALSE(p.RadioButton_TextFile->Checked());
    // The fixture answers the save dialog with this path. It notes the proposed name and extension
    // first, so the checks below see what the page suggested and not this path.
    savePath_ = (dir_.path() / (std::string("bin") + k.suffix + ".bin")).string();
    ClearBoxes();
    p.Button_SaveFile->Click();
    EXPECT_EQ(proposedName_, serial + k.suffix);
    EXPECT_EQ(proposedExt_, "bin");
    // Must hold before the size is asked for, as file_size throws when the file does not exist.
    ASSERT_TRUE(fs::exists(savePath_));
    EXPECT_EQ(fs::file_size(savePath_), k.binSize);
    EXPECT_TRUE(Said("Save File Success", "Success"));
    // Text form: the view's rows, each item filled to 79 characters.
    p.RadioButton_TextFile->SetChecked(true);
    EXPECT_FALSE(p.RadioButton_BinFile->Checked());
    savePath_ = (dir_.path() / (std::string("text") + k.suffix + ".txt")).string();
    // The bin save has just reported the same success text, which would otherwise satisfy the
    // check at the end of this pass.
    ClearBoxes();
    p.Button_SaveFile->Click();
    EXPECT_EQ(proposedExt_, "txt");
    const std::string text = ReadFile(savePath_);
    EXPECT_EQ(text, RowsText(k.rows()));
    const size_t eol = text.find("\r\n");
    ASSERT_NE(eol, std::string::npos);
    // The first line break has to lie beyond the 79 filled characters, so at least one more
    // character follows them on that line.
    EXPECT_GT(eol, 79u);
    EXPECT_EQ(text.find_last_not_of(' ', 78), text.substr(0, 79).find_last_not_of(' '));
    EXPECT_TRUE(Said("Save File Success", "Success"));
  }

  // No box ticked: the C6 page.
  p.CheckBox_GetC6Page->SetChecked(false);
  p.RadioButton_BinFile->SetChecked(true);
  savePath_ = (dir_.path() / "none.bin").string();
  p.Button_SaveFile->Click();
  EXPECT_EQ(proposedName_, serial + "_C6Page");
  EXPECT_EQ(fs::file_size(savePath_), 1024u);

  // Text form with the raw-data box ticked: the list stays empty, so does the file.
  p.CB_Rawdata->SetChecked(true);
  p.RadioButton_TextFile->SetChecked(true);
  savePath_ = (dir_.path() / "raw.txt").string();
  // Without this the success box of an earlier save would make the check below pass.
  ClearBoxes();
  p.Button_SaveFile->Click();
  EXPECT_EQ(fs::file_size(savePath_), 0u);
  EXPECT_TRUE(Said("Save File Success"));

  // A file that cannot be written is no success; a cancelled dialog writes nothing.
  p.CB_Rawdata->SetChecked(false);
  // Both forms are tried, so that neither reports success when its file cannot be created. The
  // folder in the path does not exist, and the boxes are cleared in each pass to keep the two
  // results apart.
  for (TRadioButton* form : {p.RadioButton_BinFile, p.RadioButton_TextFile}) {
    form->SetChecked(true);
    savePath_ = (dir_.path() / "no such folder" / "x.bin").string();
    ClearBoxes();
    p.Button_SaveFile->Click();
    EXPECT_TRUE(Said("Save File Fail!", "Error"));
    EXPECT_FALSE(Said("Save File Success"));
  }
  // An empty path makes the fixture cancel the save dialog.
  savePath_.clear();
  ClearBoxes();
  // The counter runs through the whole test, so the earlier saves are taken off. One more dialog
  // shows that the page got as far as asking, and that the silence comes from the cancel.
  const int dialogs = saveDialogs_;
  p.Button_SaveFile->Click();
  EXPECT_EQ(saveDialogs_, dialogs + 1);
  EXPECT_EQ(BoxCount(), 0u);
}

TEST_F(ProducedStation, EraseCountRefusesADriveInItsMpispFirmware) {
  StartWindow();
  TIdTablePage& p = Page();
  // Port 3 was never produced: load its MPISP firmware.
  std::vector<uint8_t> image(kMpispImageMax);
  const int32_t n = ReadFileToBuffer(kMpispImageFile, image.data(), uint32_t(image.size()));
  ASSERT_GT(n, 0);
  // The buffer has room for the largest image, but only the n bytes that were read are sent.
  ASSERT_TRUE(DownloadMpispChunks(PortSlotTable[3].device, image.data(), uint32_t(n)));
  ChoosePort(3);
  // Identify still works in this firmware and gives the page a view and rows, which the refused
  // erase count must leave as they are.
  p.SpeedButton_IdentifyController->Click();
  const size_t rows = ListRows().size();
  p.SpeedButton_GetEraseCnt->Click();
  EXPECT_TRUE(Said("It's not ISP mode!", "FW Mode Error"));
  EXPECT_EQ(p.IdTableLastView, idview::kIdentifyController) << "a failed view keeps the page";
  EXPECT_EQ(ListRows().size(), rows);
  // The bin save of the erase count checks the mode the same way and writes nothing.
  p.CheckBox_GetEraseCnt->SetChecked(true);
  p.RadioButton_BinFile->SetChecked(true);
  savePath_ = (dir_.path() / "erase.bin").string();
  // The view has just shown the same error. With the boxes cleared, the next check can only be met
  // by the save itself.
  ClearBoxes();
  p.Button_SaveFile->Click();
  EXPECT_TRUE(Said("It's not ISP mode!", "FW Mode Error"));
  EXPECT_FALSE(fs::exists(savePath_));
  // Its text save: the failed view leaves the earlier rows, and they are not saved.
  p.RadioButton_TextFile->SetChecked(true);
  savePath_ = (dir_.path() / "erase.txt").string();
  ClearBoxes();
  p.Button_SaveFile->Click();
  // The list still holds the Identify Controller rows here. A file would mean they had been
  // written under the name of the erase count.
  EXPECT_FALSE(fs::exists(savePath_));
  EXPECT_FALSE(Said("Save File Success"));
}

TEST_F(ProducedStation, FlashMapOfTheFirstPressedPortWithTwoChannels) {
  TMainForm* f = StartWindow();
  TIdTablePage& p = Page();
  // The flash map goes by the pressed port buttons and not by the page's list. Choosing port 0 in
  // the list while port 1 is the first one pressed tells the two apart.
  f->Ports[0].SBT_Device->SetDown(false);  // port 1 is the first pressed button
  ChoosePort(0);                           // the page's list names another port
  p.SpeedButton_FlashMap->Click();
  ASSERT_TRUE(p.PL_FlashMap->Visible());
  EXPECT_EQ(p.PL_FlashMap->Left(), 216);
  EXPECT_EQ(p.PL_FlashMap->Top(), 230);
  // The page control and the port panel stay disabled while the map is open, and closing it must
  // enable both again.
  EXPECT_FALSE(f->PC_Main->Enabled());
  EXPECT_FALSE(f->PL_Device->Enabled());
  // The expected IDs are read directly from port 1, the drive the map should have picked.
  std::vector<uint8_t> id(2048, 0);
  ASSERT_EQ(PortSlotTable[1].device->ReadFlashId(id.data(), 2048, 1), 0);
  char ce0[40];
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    // CE 0 of channel c starts at 48 + c * 8, so channel 1 is at byte 56.
    const uint8_t* b = id.data() + 48 + c * 8;
    std::snprintf(ce0, sizeof ce0, "CE0  %02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    TMemo* m = p.MO_FlashMapCH[size_t(c)];
    ASSERT_EQ(m->Lines()->Count(), 4);
    // The machine file gives port 1 a channel mask of 3 and a CE mask of 1. Channels 0 and 1
    // therefore show IDs on CE0, and the remaining lines are dashes.
    EXPECT_EQ(m->Lines()->Get(0), c < 2 ? std::string(ce0) : "CE0  -- -- -- -- -- --");
    for (int e = 1; e < 4; ++e) EXPECT_EQ(m->Lines()->Get(e), "CE" + std::to_string(e) + "  -- -- -- -- -- --");
  }
  // The map is not one of the page's views, so ticking the raw-data box later has nothing to
  // repeat.
  EXPECT_EQ(p.IdTableLastView, idview::kNone);
  EXPECT_TRUE(f->GrabToPng(Shot("flash-map.png")));
  p.BTN_FlashMapClose->Click();
  EXPECT_FALSE(p.PL_FlashMap->Visible());
  EXPECT_TRUE(f->PC_Main->Enabled());
  EXPECT_TRUE(f->PL_Device->Enabled());

  // No pressed port with a drive: the program's error box.
  for (PortPanelView& v : f->Ports) v.SBT_Device->SetDown(false);
  ClearBoxes();
  p.SpeedButton_FlashMap->Click();
  EXPECT_TRUE(Said("No device selected !!"));
  EXPECT_FALSE(p.PL_FlashMap->Visible());
}

TEST_F(ProducedStation, GetMpInfoOfANormalDriveAndOfOneRunningItsRdtFirmware) {
  TMainForm* f = StartWindow();
  TIdTablePage& p = Page();
  EXPECT_FALSE(p.Button_GetMPInfo->Visible());
  uint16_t key = 'M';
  // The button stays hidden until Ctrl+Shift+M, which is given here straight to the form's key
  // handler.
  f->FormKeyDown(f, key, ssShift | ssCtrl);
  EXPECT_TRUE(p.Button_GetMPInfo->Visible());

  ChoosePort(0);
  p.Button_GetMPInfo->Click();
  EXPECT_EQ(p.IdTableLastView, idview::kMpInfo);
  IdTableRows rows = ListRows();
  ASSERT_EQ(rows.size(), 77u);
  const std::vector<uint8_t> block = MpInfo(0);
  EXPECT_EQ(rows[0].caption, "Keep RDT Result(Fabkit R0312A start support)");
  EXPECT_EQ(Find(rows, "Fabkit Version"), "V0.1.0");
  // The PSID is shown masked: 28 asterisks and the last four characters, 32 in all.
  EXPECT_EQ(Find(rows, "PSID"), std::string(28, '*') + "WXYZ");
  // Looks through every row, because the hidden part could also show up under another caption.
  for (const IdTableRow& r : rows) EXPECT_EQ(r.value.find("PSIDSECRET"), std::string::npos) << r.caption;
  // The rows come from the second 4096 bytes of the block.
  EXPECT_EQ(rows, MpInfoRows(block.data() + 4096));

  // The RDT drive: its MPISP firmware is loaded, the block read from its flash page, and the
  // drive is back in its RDT firmware afterwards.
  ChoosePort(2);
  std::vector<uint8_t> info(2048, 0);
  ASSERT_EQ(PortSlotTable[2].device->ReadDriveInfo(info.data(), 2048), 0);
  // Makes sure port 2 really runs the RDT firmware. On a drive in normal firmware the rest would
  // pass without going through the firmware change. The message prints the 16 bytes at offset 512
  // for a failure.
  ASSERT_TRUE(IsRdtFirmware(info.data())) << std::string(reinterpret_cast<char*>(info.data()) + 512, 16);
  // Read before the page does its own read, so the dump is compared with what the drive returned
  // while still in its RDT firmware.
  const std::vector<uint8_t> rdtBlock = MpInfo(2);
  p.CB_Rawdata->SetChecked(true);
  p.Button_GetMPInfo->Click();
  EXPECT_EQ(BoxCount(), 0u);
  ASSERT_EQ(p.MM_Rawdata->Lines()->Count(), 512);
  const std::vector<std::string> want = HexDumpLines(rdtBlock.data(), rdtBlock.size());
  // ASSERT ends the test at the first differing line instead of reporting up to 512 of them.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(p.MM_Rawdata->Lines()->Get(i), want[size_t(i)]) << i;
  p.CB_Rawdata->SetChecked(false);
  rows = ListRows();
  EXPECT_EQ(Find(rows, "PSID"), std::string(28, '*') + "WXYZ");
  // Cleared so that the reply from before the MP-info read cannot pass for the new one.
  std::fill(info.begin(), info.end(), 0);
  ASSERT_EQ(PortSlotTable[2].device->ReadDriveInfo(info.data(), 2048), 0);
  EXPECT_TRUE(IsRdtFirmware(info.data())) << "the drive runs its RDT firmware again";
  std::vector<uint8_t> id(2048, 0);
  ASSERT_EQ(PortSlotTable[2].device->ReadFlashId(id.data(), 2048, 0), 0);
  EXPECT_EQ(id[4], 2);
}

TEST_F(ProducedStation, ViewsSavesFlashMapAndMpInfoRefuseWhileARunIsInProgress) {
  // The drive's own firmware pretests: the run needs no library of its own.
  {
    // Written before StartWindow, and in a block of its own so that the file object is gone by the
    // time the window opens.
    plat::IniFile ini(dir_.str() + "System.ini");
    ASSERT_TRUE(ini.WriteString("FUNCTION", "EnableFWPretest", "1"));
  }
  TMainForm* f = StartWindow();
  TIdTablePage& p = Page();
  ChoosePort(0);
  // A view from before the run gives the page rows to keep. The refused actions below must change
  // neither them nor the last view.
  p.SpeedButton_IdentifyController->Click();
  const size_t rows = ListRows().size();
  // Only port 3 takes part in the run, while the page stays on port 0. The refusal thus covers
  // drives that are not being tested as well.
  SelectedPortMask = 1u << 3;
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  ClearBoxes();
  const int dialogs = saveDialogs_;
  p.SpeedButton_GetSmart->Click();
  p.CB_Rawdata->SetChecked(true);
  p.Button_GetMPInfo->Click();
  // A valid path is set, so that a save dialog opened by mistake would be accepted and leave a
  // file behind.
  savePath_ = (dir_.path() / "during.bin").string();
  p.Button_SaveFile->Click();
  p.SpeedButton_FlashMap->Click();
  bool dialogShown = false;
  // Replaces the fixture's default answer, which would close the dialog unnoticed.
  answers_["TFM_DeviceInfomation"] = [&](const TModalRequest&) {
    dialogShown = true;
    return mrOk;
  };
  f->JumpDeviceInformationDialog(0);
  EXPECT_EQ(p.IdTableLastView, idview::kIdentifyController);
  EXPECT_EQ(ListRows().size(), rows);
  EXPECT_FALSE(p.PL_FlashMap->Visible());
  EXPECT_EQ(saveDialogs_, dialogs);
  EXPECT_FALSE(fs::exists(savePath_));
  EXPECT_FALSE(dialogShown);
  // The refusal is silent: no message is shown for any of the attempts.
  EXPECT_EQ(BoxCount(), 0u);
  // The run is waited for here, so that TearDown does not close the window in the middle of it.
  EXPECT_TRUE(ProducedStation::RunUntilFinished(f));
}

// With the fixture off every command fails: the drive views of the page and the device
// information dialog say so in the platform's standard box, never in the program's own
// message window.
TEST_F(ProducedStation, CommandFailuresOfTheDriveViewsShowTheStandardBox) {
  TMainForm* f = StartWindow();
  TIdTablePage& p = Page();
  ChoosePort(0);
  // As a read run leaves it: the drivers stopped and the slots off.
  SetPumpDelayHook([](uint32_t ms) { return ms; });
  // The drivers are stopped before the power goes off. The device object stays in its slot, so the
  // cases below meet failing commands and not a missing drive.
  StopNvmeDriverAll();
  TesterPowerOffSequence();
  SetPumpDelayHook(nullptr);
  // Kept for the last case, which empties the slot for the length of one click and then puts this
  // pointer back.
  QN4817LV* const drive = PortSlotTable[0].device;
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"Identify Controller view", [&] { p.SpeedButton_IdentifyController->Click(); }, "Command Error",
       "Read Identify Controller command fail!"},
      {"Identify Namespace view", [&] { p.SpeedButton_IdentifyNamespace->Click(); }, "Command Error",
       "Read Identify Namespace command fail!"},
      {"SMART view", [&] { p.SpeedButton_GetSmart->Click(); }, "Command Error", "Read Smart command fail!"},
      {"bin save of the C6 page",
       [&] {
         p.CheckBox_GetC6Page->SetChecked(true);
         p.RadioButton_BinFile->SetChecked(true);
         // With a path set, the fixture does not cancel the save dialog, so a cancel cannot be the
         // reason that no file is written.
         savePath_ = (dir_.path() / "c6.bin").string();
         p.Button_SaveFile->Click();
       },
       "Command Error", "Read Page C6 command fail!"},
      {"device information dialog", [&] { f->JumpDeviceInformationDialog(0); }, "Command Error",
       "Read Flash ID vendor command fail!"},
      {"a port whose drive is gone",
       [&] {
         // The list still names the port although its slot is empty. This gives a different box
         // from a command that fails.
         PortSlotTable[0].device = nullptr;
         p.SpeedButton_IdentifyController->Click();
         PortSlotTable[0].device = drive;
       },
       "Disk Null Error", "Disk is null, maybe disconnect, please rescan again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBoxes();
    c.act();
    // Comparing the whole list also catches a second box. The outer parentheses keep the commas in
    // the template arguments from splitting the macro's arguments.
    EXPECT_EQ(standardBoxes_, (std::vector<std::pair<std::string, std::string>>{{c.title, c.text}}));
    EXPECT_TRUE(RecentMessages().empty()) << Messages();
  }
}

TEST_F(ProducedStation, AnEmptyPortListDoesNothing) {
  StartWindow();
  TIdTablePage& p = Page();
  // With no entries there is no chosen port, and the views, the MP-info read and the save must all
  // stop before a command or a dialog.
  p.ComboBox_DiskIndex->Items()->Clear();
  ClearBoxes();
  for (TSpeedButton* b : {p.SpeedButton_IdentifyController, p.SpeedButton_IdentifyNamespace, p.SpeedButton_GetSmart,
                          p.SpeedButton_GetEraseCnt, p.SpeedButton_GetC6Page})
    b->Click();
  p.Button_GetMPInfo->Click();
  p.Button_SaveFile->Click();
  EXPECT_EQ(p.IdTableLastView, idview::kNone);
  EXPECT_EQ(BoxCount(), 0u);
  EXPECT_EQ(saveDialogs_, 0);
  // An entry naming no port of the twelve does nothing either.
  for (const char* entry : {"Port 40", "Port x"}) {
    p.ComboBox_DiskIndex->Items()->Clear();
    p.ComboBox_DiskIndex->Items()->Add(entry);
    // The entry has to be selected, or this would only repeat the case of the empty list. "Port
    // 40" has a number beyond the twelve slots, and "Port x" has none.
    p.ComboBox_DiskIndex->SetItemIndex(0);
    p.SpeedButton_GetSmart->Click();
    p.Button_SaveFile->Click();
    EXPECT_EQ(p.IdTableLastView, idview::kNone) << entry;
    EXPECT_EQ(BoxCount(), 0u) << entry;
  }
}

}  // namespace
