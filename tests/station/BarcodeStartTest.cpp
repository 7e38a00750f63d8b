// Start of the real main window with AutoBarCode on the simulated station: the barcode dialog
// opens by itself and is worked through the modal answerer (serial numbers and PPIDs, a
// duplicate refused); the drives get what was scanned. Cancel ends the Start.
#include <cstring>
#include <string>
#include <vector>

#define QT_NO_KEYWORDS
#include <QTest>

#include "LinkStation.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "station/BarcodeForm.h"

namespace {

using linktest::LinkStation;

// Follows scanned values from the barcode dialog through the main window's table into the
// simulated drives, where they are read back. The fixture writes the options first, then each test
// opens the window and clicks Start. The dialog is modal inside that click, so the answerer has to
// be in place beforehand.
void Scan(TEdit* edit, const std::string& text) {
  QTest::keyClicks(edit->Handle(), QString::fromStdString(text));
  QTest::keyClick(edit->Handle(), Qt::Key_Return);
}

class BarcodeStart : public LinkStation {
 protected:
  void SetUp() override {
    // The base set-up comes first, and the keys are written before StartWindow is called, so the
    // window starts with them.
    LinkStation::SetUp();
    Machine("0-1");
    SetKey("OPTION", "AutoBarCode", "1");
    SetKey("OPTION", "EnablePPID", "1");
    SetKey("OPTION", "SizeOfPPID", "10");
  }
};

TEST_F(BarcodeStart, ScannedSerialNumbersAndPpidsReachTheDrives) {
  int dialogs = 0;
  TScopedModalAnswerer answer([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.className != "TFM_Barcode") return mrOk;
    ++dialogs;
    TFM_Barcode& d = *static_cast<TFM_Barcode*>(r.form);
    EXPECT_EQ(d.ListView_Barcode->Items()->Count(), 2);
    // Five scans for two ports: the third repeats the first serial number and is refused, so port
    // 1 still waits for its own and takes the fourth.
    for (const char* v : {"BC-SN-0001", "PPID000001", "BC-SN-0001", "BC-SN-0002", "PPID000002"})
      Scan(d.Edit_BarcodeInput, v);
    d.Button_InputFinishClick(d.Button_InputFinish);
    return std::nullopt;
  });
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x3u);
  EXPECT_TRUE(f->Button_ShowBarcodeInput->Visible());
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_EQ(dialogs, 1);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  EXPECT_EQ(f->BarcodeGiven, 1);
  // Ten characters and 11 blanks: in this table all 21 bytes of the entry are blank-filled.
  EXPECT_EQ(std::string(f->BarcodeSNTable[0], 21), "BC-SN-0001" + std::string(11, ' '));
  ASSERT_TRUE(WaitForFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
  EXPECT_NE(Messages().find("[Error] Input SN was Already in List!!"), std::string::npos) << Messages();

  f->BTN_StopClick(f->BTN_Stop);
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    QN4817LV* dev = PortSlotTable[p].device;
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> id(4096), mp(8192);
    ASSERT_EQ(dev->Identify(id.data(), 0, true), 1);
    const std::string sn = "BC-SN-000" + std::to_string(p + 1);
    // The serial number is a 20-byte field at offset 4, padded with blanks; port 0 must hold
    // BC-SN-0001 and port 1 BC-SN-0002.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id.data()) + 4, 20), sn + std::string(10, ' '));
    ASSERT_EQ(dev->ReadMpInfo(mp.data(), 8192), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mp.data()) + 4752, 10), "PPID00000" + std::to_string(p + 1));
  }
}

TEST_F(BarcodeStart, CancelEndsTheStartWithoutARun) {
  // Nobody answers: the dialog ends as Cancel would.
  TScopedModalAnswerer answer([](const TModalRequest& r) { return std::optional<TModalResult>(r.defaultResult); });
  TMainForm* f = StartWindow();
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  EXPECT_FALSE(f->RunInProgress());
  EXPECT_EQ(f->BarcodeGiven, 0);
  // After Cancel the button must be usable for another Start, and no run may have been counted.
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled());
  EXPECT_EQ(f->RunCounters[0], 0);
}

}  // namespace
