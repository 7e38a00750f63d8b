// What Start prepares for each port, seen from the window: the port's panel reset, "Erase
// whole card" ticked stopping
// every port after the erase scan without a serial number, and the serial-number changer
// keeping each drive's original MP-info block in the dump folder before it rewrites the
// identity.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Mp4817lvu.h"
#include "app/StationFixture.h"
#include "device/QN4812.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/MpInfoBlock.h"
#include "fixture/PortMap.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "settings/ParameterPage.h"
#include "worker/PortRecord.h"

namespace fs = std::filesystem;

namespace {

class Preparation : public apptest::Station {
 protected:
  std::string ConfigKey(const char* key) {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    return ini.ReadString("TESTPROCEDURE", key, "");
  }
  std::string Field(const std::string& block, const MpInfoField& f) {
    std::string t = block.substr(f.offset, f.length);
    return t.substr(0, t.find('\0'));
  }
};

TEST_F(Preparation, EraseWholeCardStopsEveryPortAfterTheEraseScanAndTakesNoSerialNumber) {
  dir_.Write("machine/Station.ini", apptest::kThreeDrivesMachine);
  SetKey("OPTION", "ShowEraseWholeCard", "1");
  // A range that holds one number: enough, since the run takes none.
  SetTestProcedureKey("SERIALEND", "FK000000000000000001");
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  ASSERT_TRUE(f->CB_EraseWholeCard->Visible());
  // The operator ticks the box (its click rescans the drives).
  f->CB_EraseWholeCard->SetChecked(true);
  Application->ProcessMessages();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  const std::string snStart = f->Page()->EDT_SNStart->Text();
  const std::string serialBegin = ConfigKey("SERIALBEGIN");
  std::vector<std::string> ownSerials;
  for (int i = 0; i < 3; ++i) {
    char own[32] = {};
    PortSlotTable[i].device->GetSerialNumber(own, 20);
    ownSerials.emplace_back(own);
  }

  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x7u) << Messages();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f->Ports[size_t(i)].LB_DeviceStatus->Caption().rfind("Erase whole card complete", 0), 0u)
        << f->Ports[size_t(i)].LB_DeviceStatus->Caption();
    const PortRecord& r = PortRecords[i];
    EXPECT_EQ(r.EraseWholeCard, 1);
    EXPECT_EQ(r.Report.DlIspResult, 0) << "no ISP download began";
    EXPECT_EQ(r.Report.PretestResult, 1);
    // No serial number taken: the drive's own names its records.
    EXPECT_EQ(std::string(r.SerialNumber, ::strnlen(r.SerialNumber, 20)), ownSerials[size_t(i)]);
  }
  EXPECT_EQ(f->Page()->EDT_SNStart->Text(), snStart);
  EXPECT_EQ(ConfigKey("SERIALBEGIN"), serialBegin);
}

TEST_F(Preparation, ChangerStartedFromTheWindowKeepsEachDrivesOriginalMpInfo) {
  dir_.Write("machine/Station.ini", apptest::kThreeDrivesMachine);
  // The drives are produced first: the changer works on finished drives.
  TMainForm* f = StartWindow();
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  ASSERT_EQ(f->LastPassPortMask, 0x7u) << Messages();
  std::vector<std::string> produced;
  for (int i = 0; i < 3; ++i) produced.emplace_back(PortRecords[i].SerialNumber, ::strnlen(PortRecords[i].SerialNumber, 20));

  {
    plat::IniFile set(dir_.str() + "Setting.set");
    ASSERT_TRUE(set.WriteString("SNINDICATOR", "ENSNINDICATOR", "1"));
    for (int n = 1; n <= 3; ++n) {
      char sn[32];
      std::snprintf(sn, sizeof sn, "CHANGED%013d", n);
      ASSERT_TRUE(set.WriteString("SNINDICATOR", "PHYSICALDRIVE" + std::to_string(n) + "_SN", sn));
      ASSERT_TRUE(set.WriteString("SNINDICATOR", "PHYSICALDRIVE" + std::to_string(n) + "_MD", "CHANGED MODEL"));
    }
  }
  // A program started anew: no firmware set has named a dump folder.
  CloseWindow();
  plat::ReleaseStorageBackend();
  PortDumpFolder.clear();
  const fs::path testResult = dir_.path() / "TestResult";
  fs::remove_all(testResult);
  f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  ASSERT_EQ(f->LastPassPortMask, 0x7u) << Messages();

  // The folder a production run with the chosen flash dumps into.
  ASSERT_FALSE(PortDumpFolder.empty());
  const fs::path folder = plat::ResolvePath(PortDumpFolder);
  EXPECT_EQ(folder.parent_path().filename(), "TestResult");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(f->Ports[size_t(i)].LB_DeviceStatus->Caption().find("set accomplished"), std::string::npos);
    const fs::path dump = folder / ("Port" + std::to_string(i) + "__MPInfo_Org.bin");
    ASSERT_TRUE(fs::exists(dump));
    const std::string block = dir_.Read(fs::relative(dump, dir_.path()).string());
    ASSERT_EQ(block.size(), sizeof(MpInfoBlock));
    // The identity before the change.
    EXPECT_EQ(Field(block, mpinfo::kCidSerialNumber), produced[size_t(i)]);
    EXPECT_EQ(Field(block, mpinfo::kSerialNumber), produced[size_t(i)]);
  }
}

// A port left out at its preparation (its kept serial number cannot be printed) shows the
// panel as the preparation reset it.
TEST_F(Preparation, ThePanelOfAPreparedPortStartsBlackAndGreen) {
  dir_.Write("machine/Station.ini", apptest::kThreeDrivesMachine);
  SetTestProcedureKey("SNRULE", "2");
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  const PortPanelView& v = f->Ports[1];
  const std::string label = v.LB_Device->Caption();
  ASSERT_NE(label.find("SN:"), std::string::npos) << label;
  v.LB_Device->SetCaption(label.substr(0, label.find("SN:") + 3) + "SIM\x1b01");
  v.CG_Device->SetForeColor(clRed);
  v.LB_Device->Font()->SetColor(clRed);
  TColor gauge = clRed, font = clRed;
  TScopedModalAnswerer seen([&](const TModalRequest& r) -> std::optional<TModalResult> {
    if (r.text.find("port1 inital card parameter error") != std::string::npos) {
      gauge = v.CG_Device->ForeColor();
      font = v.LB_Device->Font()->Color();
    }
    return mrOk;
  });
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(apptest::RunUntilFinished(*f)) << Messages();
  EXPECT_EQ(f->LastRunPortMask, 0x5u) << Messages();
  EXPECT_EQ(gauge, clBlack);
  EXPECT_EQ(font, TColor(0x008000));
}

}  // namespace
