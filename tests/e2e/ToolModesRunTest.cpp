// The tool-mode runs through the real main window offscreen: "QC" and "Do FFU" and what
// they leave for the next Start, the in-memory switches the tool buttons clear, and the
// Clear-SMART tool window with its own panel, saved as a picture under the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/StationFixture.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "fixture/PortMap.h"
#include "platform/os/Paths.h"
#include "worker/PortDump.h"
#include "platform/os/IniFile.h"
#include "platform/storage/Storage.h"
#include "results/PortStatusSnapshot.h"
#include "support/TestSupport.h"
#include "worker/PortRecord.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ToolModes : public apptest::Station {
 protected:
  void TwoDrives() {
    dir_.Write("machine/Station.ini",
               "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-1\nDriver=Miniport\nSystemLetter=C\n\n"
               "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n");
  }
  // The run a button started, to its end; the flags the port records took from it.
  void Finish(const char* what) {
    ASSERT_TRUE(form_->RunInProgress()) << what << ": no run started\n" << Messages();
    ASSERT_TRUE(WaitForRunEnd()) << what;
  }
  // After a run the operator stops and powers the fixture on again before the next Start.
  void StopAndPowerOn() {
    form_->BTN_Stop->Click();
    form_->BTN_PowerOn->Click();
  }
  std::string Status(int port) const { return form_->Ports[size_t(port)].LB_DeviceStatus->Caption(); }
  // Two drives produced by a normal run, the window closed again.
  void ProduceTwoDrives() {
    TwoDrives();
    NoWaits();
    StartWindow()->BTN_MultiDeviceStart2Click(form_->BTN_MultiDeviceStart2);
    Finish("production");
    ASSERT_EQ(form_->LastPassPortMask, 0x3u) << Messages();
    CloseWindow();
    plat::ReleaseStorageBackend();
  }
  // The serial number the scan of a fresh window finds on the port's drive (its label).
  std::string ScannedSerial(int port) {
    CloseWindow();
    plat::ReleaseStorageBackend();
    const std::string label = StartWindow()->Ports[size_t(port)].LB_Device->Caption();
    const size_t at = label.find("SN:");
    return at == std::string::npos ? "" : label.substr(at + 3, 20);
  }
  std::pair<int, int> Flags() const { return {PortRecords[0].QcOnlyRun, PortRecords[0].FfuRun}; }
  void Screenshot(const char* name) {
    const fs::path shots = fktest::BuildDir() / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(form_->GrabToPng((shots / name).string()));
  }
};

TEST_F(ToolModes, QcStaysTheRunUntilDoFfuAndThenStartIsANormalRunAgain) {
  TwoDrives();
  SetKey("OPTION", "ShowFFU", "1");
  NoWaits();
  TMainForm* f = StartWindow();
  ASSERT_FALSE(f->Button_QC->Visible()) << "only the QC tool set-up shows it";
  f->IndependentQCToolInit();
  ASSERT_TRUE(f->Button_QC->Visible());
  EXPECT_EQ(f->Button_QC->Left(), 5);
  EXPECT_EQ(f->Button_QC->Top(), 583);
  EXPECT_FALSE(f->BTN_MultiDeviceStart2->Visible());
  EXPECT_EQ(f->TS_MultiDevice->Caption(), "QC");
  EXPECT_EQ(f->TS_Parameter->Caption(), "QC Setting");
  EXPECT_FALSE(f->TS_RDT->TabVisible());
  EXPECT_FALSE(f->Page()->CMB_FlashList->Visible());

  f->Button_QC->Click();
  Finish("QC");
  EXPECT_EQ(Flags(), std::make_pair(1, 0));
  StopAndPowerOn();
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  Finish("Start after QC");
  EXPECT_EQ(Flags(), std::make_pair(1, 0)) << "still a QC-only run";

  StopAndPowerOn();
  ASSERT_TRUE(f->Button_FFU->Visible()) << "shown by Stop after the run";
  EXPECT_EQ(f->Button_FFU->Caption(), "Do FFU");
  f->Button_FFU->Click();
  Finish("Do FFU");
  EXPECT_EQ(Flags(), std::make_pair(0, 1));
  EXPECT_EQ(f->FfuRun, 0) << "the flag lives for one Start";
  StopAndPowerOn();

  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  Finish("Start after Do FFU");
  EXPECT_EQ(Flags(), std::make_pair(0, 0)) << "a normal production run";
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
}

// A run that writes no serial number to a drive consumes none: the begin number stays in
// the window and in the configuration; a production run still takes one a drive.
TEST_F(ToolModes, RunsThatWriteNoSerialNumberConsumeNone) {
  TwoDrives();
  NoWaits();
  struct Case {
    const char* name;
    void (*set)(TMainForm&);
    bool consumes;
  };
  // The read run leaves the fixture stopped for the RDT page: it comes last.
  const Case cases[] = {
      {"production", [](TMainForm&) {}, true},
      {"QC only", [](TMainForm& f) { f.QcOnlyRun = 1; }, false},
      {"clear SMART", [](TMainForm&) { SystemIni.DoClearSmart = 1; }, false},
      {"reliability-test read", [](TMainForm&) { TestProcedure.RdtReadRun = 1; }, false},
  };
  const auto saved = [this] {
    return plat::IniFile(dir_.str() + "Config/Default.ini").ReadString("TESTPROCEDURE", "SERIALBEGIN", "");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMainForm* f = StartWindow();
    const std::string before = saved();
    c.set(*f);
    f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
    Finish(c.name);
    const std::string after = c.consumes ? "FK000000000000000003" : before;
    EXPECT_EQ(after, "FK000000000000000003");
    EXPECT_EQ(saved(), after);
    EXPECT_EQ(f->Page()->EDT_SNStart->Text(), after);
    f->QcOnlyRun = 0;
    SystemIni.DoClearSmart = 0;
    TestProcedure.RdtReadRun = 0;
    CloseWindow();
  }
}

TEST_F(ToolModes, AToolButtonClearsTheOtherRunsSwitchesEvenWhenStartRefuses) {
  TwoDrives();
  TMainForm* f = StartWindow();
  const std::string before = plat::IniFile(dir_.str() + "System.ini").ReadString("OPTION", "DoClearSmart", "");
  // The order matters: QC goes first, so the QcOnlyRun check after the loop sees what Do FFU left
  // behind.
  for (TButton* button : {f->Button_QC, f->Button_FFU}) {
    SCOPED_TRACE(button->Name());
    // Set again on each pass, since the first button has cleared them and the second would
    // otherwise have nothing to clear.
    SystemIni.DoClearSmart = 1;
    SystemIni.DoEraseSysBlock = 1;
    SystemIni.DoDumpSysBlock = 1;
    TestProcedure.RdtReadRun = 1;
    SelectedPortMask = 0;  // Start refuses at once: no port chosen
    button->OnClick(button);
    EXPECT_FALSE(f->RunInProgress());
    EXPECT_EQ(SystemIni.DoClearSmart, 0);
    EXPECT_EQ(SystemIni.DoEraseSysBlock, 0);
    EXPECT_EQ(SystemIni.DoDumpSysBlock, 0);
    EXPECT_EQ(TestProcedure.RdtReadRun, 0);
  }
  EXPECT_EQ(f->QcOnlyRun, 0) << "Do FFU cleared what QC set";
  EXPECT_EQ(f->FfuRun, 0);
  EXPECT_EQ(plat::IniFile(dir_.str() + "System.ini").ReadString("OPTION", "DoClearSmart", ""), before)
      << "System.ini is not written";
}

TEST_F(ToolModes, ClearSmartToolCyclesPowerOnStartAndPowerOff) {
  // The drives produced first: SMART is cleared by their run-time firmware.
  ProduceTwoDrives();
  if (HasFatalFailure()) return;

  SetKey("OPTION", "ENABLECLEARSMARTTOOL", "1");
  TMainForm* f = StartWindow();
  EXPECT_EQ(f->Caption(), "QN4817LV Clear Smart Tool V1.0");
  for (TTabSheet* t : {f->TS_Parameter, f->TS_RDT, f->TS_IDTable}) EXPECT_FALSE(t->TabVisible()) << t->Name();
  for (TControl* c : std::initializer_list<TControl*>{f->Label_ConfigList, f->CMB_ConfigList, f->CB_EnableLog,
                                                      f->Edit_InitialCardTime})
    EXPECT_FALSE(c->Visible()) << c->Name();
  EXPECT_TRUE(f->CheckBox_ClearSmart->Visible());
  EXPECT_TRUE(f->CheckBox_ClearSmart->Checked());
  EXPECT_FALSE(f->CheckBox_ClearSmart->Enabled());
  ASSERT_TRUE(f->PL_ClearSmartBtn->Visible());
  Screenshot("e2e-clear-smart-tool.png");

  auto enabled = [f] {
    return std::string(f->BTN_ClearSmartPowerOn->Enabled() ? "on " : "") +
           (f->BTN_ClearSmartStart->Enabled() ? "start " : "") + (f->BTN_ClearSmartPowerOff->Enabled() ? "off" : "");
  };
  f->BTN_ClearSmartPowerOn->Click();
  EXPECT_EQ(enabled(), "start off");
  EXPECT_EQ(f->BTN_ClearSmartStart->Caption(), "Start");
  f->BTN_ClearSmartStart->Click();
  EXPECT_EQ(enabled(), "");
  Finish("Clear-SMART Start");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(f->Ports[size_t(i)].LB_DeviceStatus->Caption(), "Clear Smart Pass!") << i;
  EXPECT_EQ(enabled(), "off") << "the run's end lets the operator power off";
  f->BTN_ClearSmartPowerOff->Click();
  EXPECT_EQ(enabled(), "on ");
}

// The serial-number changer run from Setting.set: a port whose row gives no serial number
// fails and its drive keeps its own, while the port with a row gets its new identity.
TEST_F(ToolModes, TheSerialNumberChangerFailsAPortWhoseRowHasNoSerialNumber) {
  ProduceTwoDrives();
  if (HasFatalFailure()) return;
  const std::string kept = ScannedSerial(1);
  ASSERT_EQ(kept.size(), 20u);
  CloseWindow();
  plat::ReleaseStorageBackend();

  dir_.Write("Setting.set",
             "[SNINDICATOR]\r\nENSNINDICATOR=1\r\nPHYSICALDRIVE1_SN=CHANGED0000000000001\r\n"
             "PHYSICALDRIVE1_MD=CHANGED MODEL\r\nPHYSICALDRIVE2_SN=nonExist\r\nPHYSICALDRIVE2_MD=ONLY A MODEL\r\n");
  TMainForm* f = StartWindow();
  ClearRecentMessages();
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  Finish("serial-number changer");
  EXPECT_EQ(f->LastPassPortMask, 0x1u) << Messages();
  EXPECT_EQ(Status(0), "SN=CHANGED0000000000001,ModelName=CHANGED MODEL, set accomplished");
  EXPECT_EQ(Status(1), "No serial number for the port in Setting.set!");
  // The drive's block as it was before the change is kept as its port's dump.
  ASSERT_FALSE(PortDumpFolder.empty());
  const std::string original =
      ReadAll(fs::path(plat::ResolvePath(PortDumpFolder)) / "Port0__MPInfo_Org.bin");
  EXPECT_EQ(original.size(), 8192u);
  EXPECT_EQ(original.find("CHANGED0000000000001"), std::string::npos) << "the block before the change";
  EXPECT_EQ(ScannedSerial(0), "CHANGED0000000000001");
  EXPECT_EQ(ScannedSerial(1), kept) << "the drive keeps its serial number";
}

// "Only Download SPI": the port whose programming call reports no success fails, the other
// passes.
TEST_F(ToolModes, AnSpiDownloadWhoseLibraryCallFailsFailsItsPort) {
  dir_.Write("machine/Station.ini",
             "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-1\nDriver=Miniport\nSystemLetter=C\n\n"
             "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n"
             "[Slot1]\nFault1 = lib:ZyrDataOutVendorCmdProgSpiRom status=00/05\n");
  SetKey("OPTION", "ShowDownloadSPI", "1");
  SetTestProcedureKey("DownloadSPI", "1");
  NoWaits();
  TMainForm* f = StartWindow();
  ASSERT_TRUE(f->Page()->CB_DownloadSPI->Checked());
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  Finish("SPI download");
  EXPECT_EQ(f->LastPassPortMask, 0x1u) << Messages();
  EXPECT_EQ(Status(0), "Download SPI Pass");
  EXPECT_EQ(Status(1), "Download SPI Fail");
  EXPECT_EQ(PortStatusSnapshots[1].ResultState, 2);
}

}  // namespace
