// The device information dialog and the flash-ID dialog, reached from the main window for a
// produced drive and for one in its MPISP firmware.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "InspectStation.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "foundation/FileUtils.h"
#include "inspect/Deviceinfomation.h"
#include "inspect/Displayallflashid.h"
#include "inspect/MpInfoRead.h"

namespace fs = std::filesystem;

namespace {

using inspecttest::ProducedStation;

// Creates the folder on each call, which does nothing when it already exists, so a test can save
// its picture whether or not another one ran before it.
std::string Shot(const char* name) {
  fs::create_directories(fktest::BuildDir() / "screenshots");
  return (fktest::BuildDir() / "screenshots" / name).string();
}

// The precision pads to two digits, so 0x0A gives "0A" and not "A". Two digits and the terminator
// fit the four bytes.
std::string Hex2(uint8_t v) {
  char b[4];
  std::snprintf(b, sizeof b, "%.2X", v);
  return b;
}

TEST_F(ProducedStation, DeviceInformationWithCe2AndDisplayAll) {
  // Both dialogs are windows of the start-up, in their places.
  ASSERT_STREQ(kStartupWindows[2].className, "TFM_DisplayAllFlashID");
  ASSERT_STREQ(kStartupWindows[3].className, "TFM_DeviceInfomation");
  ASSERT_NE(kStartupWindows[2].create, nullptr);
  ASSERT_NE(kStartupWindows[3].create, nullptr);
  // StartWindow builds the main form only, so the two dialogs are created here from the start-up
  // table. The asserts below stop the test before a null form is used.
  kStartupWindows[2].create(*Application);
  kStartupWindows[3].create(*Application);
  ASSERT_NE(FM_DisplayAllFlashID, nullptr);
  ASSERT_NE(FM_DeviceInfomation, nullptr);
  TMainForm* f = StartWindow();
  QN4817LV* dev = PortSlotTable[0].device;
  // These replies are read straight from the drive before a dialog opens and serve as the expected
  // values. Identify reports success with 1, the two vendor reads with 0.
  std::vector<uint8_t> id(4096), flashId(2048), info(1024);
  ASSERT_EQ(dev->Identify(id.data(), 0, true), 1);
  ASSERT_EQ(dev->ReadFlashId(flashId.data(), 2048, 0), 0);
  ASSERT_EQ(dev->ReadDriveInfo(info.data(), 1024), 0);
  // Flash IDs start at byte 48, eight bytes per channel and four channels per CE. CE 2, channel 1,
  // byte 3 is at 48 + (2 * 4 + 1) * 8 + 3 = 123.
  auto at = [&](int ce, int ch, int j) { return flashId[size_t(48 + (ce * 4 + ch) * 8 + j)]; };

  int shown = 0, allShown = 0;
  // Runs nested inside the handler below, when that one clicks Button_DisplayAllFlashID.
  answers_["TFM_DisplayAllFlashID"] = [&](const TModalRequest& r) -> TModalResult {
    ++allShown;
    auto& all = *static_cast<TFM_DisplayAllFlashID*>(r.form);
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(all.Memo_Channel[size_t(c)]->Lines()->Count(), 4);
      std::string third;
      for (int j = 0; j < 6; ++j) third += (j ? ", " : "") + Hex2(at(2, c, j));
      EXPECT_EQ(all.Memo_Channel[size_t(c)]->Lines()->Get(2), third);
      std::string first;
      for (int j = 0; j < 6; ++j) first += (j ? ", " : "") + Hex2(at(0, c, j));
      EXPECT_EQ(all.Memo_Channel[size_t(c)]->Lines()->Get(0), first);
    }
    EXPECT_TRUE(all.GrabToPng(Shot("display-all-flash-id.png")));
    return mrOk;
  };
  answers_["TFM_DeviceInfomation"] = [&](const TModalRequest& r) -> TModalResult {
    ++shown;
    auto& d = *static_cast<TFM_DeviceInfomation*>(r.form);
    EXPECT_EQ(d.Caption(), "Device Infomation");
    // The fields are compared at full width, padding included: serial number in bytes 4-23, model
    // in 24-63, firmware in 64-71.
    EXPECT_EQ(d.EDT_SN->Text(), std::string(reinterpret_cast<char*>(id.data()) + 4, 20));
    EXPECT_EQ(d.EDT_ModelName->Text(), std::string(reinterpret_cast<char*>(id.data()) + 24, 40));
    EXPECT_EQ(d.EDT_FWVersion->Text(), std::string(reinterpret_cast<char*>(id.data()) + 64, 8));
    EXPECT_EQ(d.EDT_RealISPVersion->Text().rfind("Q1030_", 0), 0u);
    // Low byte first: 0x2C, 0x01 reads as 300. The shift binds tighter than the bitwise or.
    EXPECT_EQ(d.Edit_OriginalBadCount->Text(), std::to_string(info[60] | info[61] << 8));
    EXPECT_EQ(d.Edit_PretestBadCount->Text(), std::to_string(info[62] | info[63] << 8));
    EXPECT_EQ(d.ComboBox_CE->Text(), "CE0");
    EXPECT_EQ(d.IdEdits[1][0]->Text(), Hex2(at(0, 1, 0)));
    EXPECT_TRUE(d.Button_GetCardMode->Enabled());
    d.ComboBox_CE->SetItemIndex(2);
    // The change handler is called directly, so the check does not rest on SetItemIndex raising
    // the event.
    d.ComboBox_CEChange(d.ComboBox_CE);
    for (int c = 0; c < 4; ++c)
      for (int j = 0; j < 6; ++j) EXPECT_EQ(d.IdEdits[size_t(c)][size_t(j)]->Text(), Hex2(at(2, c, j)));
    d.Button_GetCardMode->Click();
    EXPECT_EQ(d.Memo_CardMode->Lines()->Text(), CardModeText(info.data()));
    EXPECT_TRUE(d.GrabToPng(Shot("device-infomation.png")));
    d.Button_DisplayAllFlashID->Click();
    return mrOk;
  };
  f->JumpDeviceInformationDialog(0);
  // The expectations inside the handlers count only if the handlers ran; these two counters prove
  // that each ran once.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(allShown, 1);
  EXPECT_EQ(BoxCount(), 0u);
  // A port without a drive opens nothing.
  f->JumpDeviceInformationDialog(7);
  EXPECT_EQ(shown, 1);
}

TEST_F(ProducedStation, DeviceInformationOfAnMpispDriveThenOfAnIspDrive) {
  TMainForm* f = StartWindow();
  std::vector<uint8_t> image(kMpispImageMax);
  const int32_t n = ReadFileToBuffer(kMpispImageFile, image.data(), uint32_t(image.size()));
  ASSERT_GT(n, 0);
  ASSERT_TRUE(DownloadMpispChunks(PortSlotTable[3].device, image.data(), uint32_t(n)));
  std::string sn;
  // Starts as the opposite of what the first opening must give, so a handler that never ran fails
  // the test.
  bool cardMode = true;
  answers_["TFM_DeviceInfomation"] = [&](const TModalRequest& r) -> TModalResult {
    auto& d = *static_cast<TFM_DeviceInfomation*>(r.form);
    sn = d.EDT_SN->Text();
    cardMode = d.Button_GetCardMode->Enabled();
    return mrOk;
  };
  f->JumpDeviceInformationDialog(3);
  EXPECT_TRUE(Said("It's not ISP mode!", "FW Mode Error"));
  EXPECT_FALSE(cardMode);
  EXPECT_EQ(sn, Serial(3)) << "the identity is shown all the same";
  // Drops the mode error of the first opening, so that BoxCount below covers the second one alone.
  ClearBoxes();
  f->JumpDeviceInformationDialog(0);
  EXPECT_TRUE(cardMode) << "a drive in ISP mode gets Card Mode again";
  EXPECT_EQ(sn, Serial(0));
  EXPECT_EQ(BoxCount(), 0u);
}

}  // namespace
