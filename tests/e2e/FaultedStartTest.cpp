// The station under bad files, bad settings and drives that stop answering, with the real main
// window offscreen on the simulated machine: a Start that cannot load its firmware set, its
// flash entry or a side file whole is refused before any drive is touched; a library call that
// never returns ends after the fail time-out even without a forced cut-off; a drive that hangs
// at the start-up scan is left out and the window works on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/Mp4817lvu.h"
#include "app/StationFixture.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/IniFile.h"
#include "results/PortStatusSnapshot.h"
#include "support/TestSupport.h"
#include "worker/FailureCode.h"
#include "worker/PortRecord.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;

namespace {

// The PCIe fixture with drives in the populated slots and the given slot sections.
std::string MachineIni(const std::string& populated, const std::string& slotLines = "") {
  return "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=" + populated + "\nDriver=Miniport\nSystemLetter=C\n\n" +
         slotLines;
}

class FaultedStart : public apptest::Station {
 public:  // the cases below spoil the station through these
  void Machine(const std::string& ini) { dir_.Write("machine/Station.ini", ini); }
  void SetConfigKey(const char* key, const std::string& value) {
    Station::SetConfigKey("TESTPROCEDURE", key, value.c_str());
  }
  bool PressStartAndFinish(int stallSeconds = 120) {
    form_->BTN_MultiDeviceStart2Click(form_->BTN_MultiDeviceStart2);
    if (!form_->RunInProgress()) return false;
    return apptest::RunUntilFinished(*form_, stallSeconds);
  }
  fs::path File(const std::string& rel) const { return dir_.path() / rel; }
  // The file as a fresh station has it (the configuration and the settings come from the kit).
  void Restore(const std::string& rel) const {
    const bool fromKit = rel.rfind("Config/", 0) == 0;
    fs::remove(File(rel));
    fs::copy_file((fromKit ? fktest::SourceDir() / "kit" : fktest::StationDir()) / rel, File(rel));
  }
  void Truncate(const std::string& rel, uintmax_t size) const { fs::resize_file(File(rel), size); }
  // Bytes written over the file at `offset`.
  void Poke(const std::string& rel, std::streamoff offset, const std::string& bytes) const {
    std::fstream f(File(rel), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  void SetSystemKey(const char* section, const char* key, const std::string& value) const {
    plat::IniFile ini(File("System.ini").string());
    ASSERT_TRUE(ini.WriteString(section, key, value));
  }
  // One byte inside the digested range (which starts at byte 704) flipped.
  void Corrupt(const std::string& rel) const {
    std::fstream f(File(rel), std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0x1000);
    char c = 0;
    f.get(c);
    f.seekp(0x1000);
    f.put(char(~c));
  }
};

// Each of these refuses the Start with its reason; no worker starts, no drive is written.
TEST_F(FaultedStart, BadFilesAndSettingsRefuseTheStartWithTheirReason) {
  struct Case {
    const char* name;
    const char* file;  // what the case spoils (restored after it)
    std::function<void(FaultedStart&)> spoil;
    const char* message;  // a part of the box's text
  };
  const Case cases[] = {
      {"damaged common image", "Firmware/MPISP4817.bin", [](FaultedStart& t) { t.Corrupt("Firmware/MPISP4817.bin"); },
       "MPISP4817.bin is damaged: its contents do not match the digest in its header"},
      {"damaged image of the flash", "Firmware/B16/ISP4817LV_core0.bin", [](FaultedStart& t) { t.Corrupt("Firmware/B16/ISP4817LV_core0.bin"); },
       "ISP4817LV_core0.bin is damaged"},
      {"short BootISP image", "Firmware/BootISP4817A1.bin", [](FaultedStart& t) { t.Truncate("Firmware/BootISP4817A1.bin", 4096); },
       "BootISP4817A1.bin is too short: it holds 4096 bytes, its record has 6144"},
      {"short seed table", "Tables/SeedTable2304.bin", [](FaultedStart& t) { t.Truncate("Tables/SeedTable2304.bin", 2000); },
       "SeedTable2304.bin is too short: it holds 2000 bytes, its record has 2304"},
      {"short drive setting table", "DriveSetting/DriveSettingTable.bin", [](FaultedStart& t) { t.Truncate("DriveSetting/DriveSettingTable.bin", 100); },
       "DriveSettingTable.bin is too short: it holds 100 bytes, its record has 2048"},
      {"image that is a FIFO", "Firmware/BootISP4817A2.bin",
       [](FaultedStart& t) {
         fs::remove(t.File("Firmware/BootISP4817A2.bin"));
         ASSERT_EQ(::mkfifo(t.File("Firmware/BootISP4817A2.bin").c_str(), 0644), 0);
       },
       "Cannot Open"},
      {"unreadable flash entry", "FlashDB/Flash.Set",
       [](FaultedStart& t) {
         plat::IniFile db(t.File("FlashDB/Flash.Set").string());
         ASSERT_TRUE(db.WriteString("QN4817LV-DataBase-20240315", "Micron_B16A_256Gb_TLC", "2C zz"));
       },
       "is not a valid integer value"},
      {"fail time-out beyond the timer", "Config/Default.ini", [](FaultedStart& t) { t.SetConfigKey("FailTimeOut", "4294967"); },
       "FailTimeOut = 4294967 is out of range (0 to 2147481 seconds)"},
      {"negative fail time-out", "Config/Default.ini", [](FaultedStart& t) { t.SetConfigKey("FailTimeOut", "-5"); },
       "FailTimeOut = -5 is out of range"},
      {"fail time-out that is no number", "Config/Default.ini", [](FaultedStart& t) { t.SetConfigKey("FailTimeOut", "10s"); },
       "FailTimeOut = 10s is not a number of seconds"},
      // A digest header that does not fit its image is no way past the digest: the range's
      // length spoilt (and the image changed where the range no longer reaches), the range
      // started inside the header, or at its first byte.
      {"digest range leaving the image", "Firmware/B16/ISP4817LV_core0.bin",
       [](FaultedStart& t) {
         t.Poke("Firmware/B16/ISP4817LV_core0.bin", 666, "\xFF");
         t.Poke("Firmware/B16/ISP4817LV_core0.bin", 100000, "EVIL");
       },
       "ISP4817LV_core0.bin is damaged: its digest header names 16776512 bytes from byte 704, which do not lie "
       "between the header's end (704) and the image's end (655360)"},
      {"digest range inside the header", "Firmware/B16/ISP4817LV_core1.bin",
       [](FaultedStart& t) { t.Poke("Firmware/B16/ISP4817LV_core1.bin", 660, std::string("\x10\0\0\0", 4)); },
       "ISP4817LV_core1.bin is damaged: its digest header names"},
      {"digest range from the first byte", "Firmware/MPISP4817.bin",
       [](FaultedStart& t) { t.Poke("Firmware/MPISP4817.bin", 660, std::string(4, '\0')); },
       "MPISP4817.bin is damaged: its digest header names"},
      {"short MP-info page", "Firmware/MPINFO.bin", [](FaultedStart& t) { t.Truncate("Firmware/MPINFO.bin", 3); },
       "MPINFO.bin is too short: it holds 3 bytes, its record has 4096"},
      {"short I2C table", "Tables/I2CTable.bin", [](FaultedStart& t) { t.Truncate("Tables/I2CTable.bin", 3); },
       "I2CTable.bin is too short: it holds 3 bytes, its record has 512"},
      // Texts of a drive's identity are printable; a serial number's counted positions digits.
      {"ESC in the model name", "Config/Default.ini", [](FaultedStart& t) { t.SetConfigKey("ModelName", "QN\x1B[2J"); },
       "The key [TESTPROCEDURE] ModelName holds a character that cannot be printed (code 0x1B at position 3)"},
      {"BEL in the firmware revision", "Config/Default.ini", [](FaultedStart& t) { t.SetConfigKey("FWRevision", "1.0\x07"); },
       "The key [TESTPROCEDURE] FWRevision holds a character that cannot be printed (code 0x07 at position 4)"},
      {"0x01 in the NQN domain", "System.ini",
       [](FaultedStart& t) { t.SetSystemKey("OPTION", "SubNqnDomainName", "fab\x01kit"); },
       "The key System.ini [OPTION] SubNqnDomainName holds a character that cannot be printed (code 0x01 at position 4)"},
      {"a blank inside the begin SN", "Config/Default.ini",
       [](FaultedStart& t) { t.SetConfigKey("SERIALBEGIN", "FK 00000000000000099"); },
       "The key [TESTPROCEDURE] SERIALBEGIN FK 00000000000000099 does not fit the serial-number mask FK##################: "
       "position 3 holds ' ' (code 0x20) where the mask counts a digit"},
      {"a letter inside the end SN", "Config/Default.ini",
       [](FaultedStart& t) { t.SetConfigKey("SERIALEND", "FK00000000009999X999"); },
       "The key [TESTPROCEDURE] SERIALEND FK00000000009999X999 does not fit the serial-number mask FK##################: "
       "position 17 holds 'X' (code 0x58)"},
  };
  Machine(MachineIni("0"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil(*this);
    ClearRecentMessages();
    TMainForm* f = StartWindow();
    ASSERT_EQ(SelectedPortMask, 0x1u) << Messages();
    const auto begun = std::chrono::steady_clock::now();
    f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60)) << "nothing waits on the file";
    EXPECT_FALSE(f->RunInProgress());
    EXPECT_EQ(ReadRunningPortMask(), 0u);
    EXPECT_EQ(f->RunCounters[0], 0) << "no port was started";
    EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled()) << "a refused Start can be pressed again";
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
    CloseWindow();
    Restore(c.file);
  }
  // With every file whole again the same station runs.
  StartWindow();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(form_->LastPassPortMask, 0x1u) << Messages();
}

// A pretest-library call that never returns, with no forced cut-off: the fail time-out fires,
// the worker stays inside the call, and the grace after it cuts the port off as the forced
// cut-off would; the run ends and the port fails.
TEST_F(FaultedStart, AHungLibraryCallEndsAfterTheFailTimeOutWithoutAForcedCutOff) {
  Machine(MachineIni("0-1", "[Slot1]\nFault1 = lib:ZyrPtestDownloadIsp hang\n"));
  SetConfigKey("FailTimeOut", "5");  // the download is under way before it fires
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x3u);
  f->ForceCutOffSeconds = 0;
  f->HungCallGraceSeconds = 2;
  ASSERT_TRUE(PressStartAndFinish(60)) << Messages();
  EXPECT_EQ(f->FailTimeOutFired, 1);
  EXPECT_EQ(f->CutOffHandled, 1);
  EXPECT_EQ(f->LastRunPortMask, 0x3u);
  EXPECT_EQ(f->LastPassPortMask & 0x2u, 0u) << Messages();
  EXPECT_EQ(ReadRunningPortMask(), 0u);
}

// The same call with the fail time-out switched off: nothing else would end the run, so a
// worker inside one call past the bound of its own ([OPTION] HungCallTimeOut) is cut off
// as the forced cut-off does it, and the port fails with the cut-off's text.
TEST_F(FaultedStart, AHungLibraryCallEndsAtTheCallBoundWithTheFailTimeOutOff) {
  Machine(MachineIni("0-1", "[Slot1]\nFault1 = lib:ZyrPtestDownloadIsp hang\n"));
  SetConfigKey("FailTimeOut", "0");
  SetKey("OPTION", "HungCallTimeOut", "5");
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x3u);
  f->ForceCutOffSeconds = 0;
  ASSERT_TRUE(PressStartAndFinish(60)) << Messages();
  EXPECT_EQ(f->HungCallTimeOutSeconds, 5);
  EXPECT_EQ(f->FailTimeOutFired, 0);
  EXPECT_EQ(f->CutOffHandled, 1);
  EXPECT_EQ(f->LastRunPortMask, 0x3u);
  EXPECT_EQ(f->LastPassPortMask & 0x2u, 0u) << Messages();
  EXPECT_NE(f->PortOutcomes[1].text.find("(TimeOut:Device No Response So Force to Stop)"), std::string::npos)
      << f->PortOutcomes[1].text;
  EXPECT_EQ(ReadRunningPortMask(), 0u);
}

// A worker thread the system cannot create fails its own port with the failure code of a
// failed "Init Memory"; the program and the other port go on.
TEST_F(FaultedStart, AWorkerThreadThatCannotBeCreatedFailsOnlyItsPort) {
  Machine(MachineIni("0-1"));
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x3u);
  TThread::FailNextStarts(1);  // the first worker of the run
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  TThread::FailNextStarts(0);
  EXPECT_EQ(f->LastRunPortMask, 0x3u);
  EXPECT_EQ(f->LastPassPortMask, 0x2u) << Messages();
  EXPECT_EQ(PortStatusSnapshots[0].StepCode, step::kInitMemory);
  EXPECT_EQ(PortStatusSnapshots[0].FailClass, failclass::kMallocMem);
  EXPECT_NE(f->Ports[0].LB_DeviceStatus->Caption().find("Create Thread Fail"), std::string::npos)
      << f->Ports[0].LB_DeviceStatus->Caption();
}

// The window closed during that run: the other worker is stopped and waited for, and the
// worker that never got a thread is not run late (its port keeps its failure).
TEST_F(FaultedStart, AWorkerWithoutThreadIsNotRunLateWhenTheWindowCloses) {
  Machine(MachineIni("0-1"));
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x3u);
  TThread::FailNextStarts(1);
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  TThread::FailNextStarts(0);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  ASSERT_EQ(ReadRunningPortMask(), 0x2u) << "port 0 has ended without a thread";
  CloseWindow();
  const PortRecord& rec = PortRecords[0];
  EXPECT_EQ(rec.StepCode, step::kInitMemory);
  EXPECT_EQ(rec.FailClass, failclass::kMallocMem);
  EXPECT_STREQ(rec.Report.ResultText, "Create Thread Fail");
  EXPECT_EQ(rec.Busy, 0);
  EXPECT_EQ(rec.Done, 1);
  EXPECT_EQ(ReadRunningPortMask(), 0u);
}

// A drive whose controller never answers at the start-up scan: each command of the scan ends at
// its bounded time-out, the drive is left out with a line in the debug log, and the window
// works on with the other drive.
TEST_F(FaultedStart, ADriveHungAtTheScanIsLeftOutAndTheWindowWorksOn) {
  Machine(MachineIni("0-1", "[Slot1]\nFault1 = admin:06 hang\n"));
  plat::ClearRecentDebugLines();
  TMainForm* f = StartWindow();
  ASSERT_TRUE(f->FirstShowDone);
  EXPECT_EQ(PresentPortMask, 0x1u) << "the silent drive is no port";
  bool said = false;
  for (const std::string& line : plat::RecentDebugLines())
    said = said || line.find("did not answer Identify; left out") != std::string::npos;
  EXPECT_TRUE(said);
  // The window answers its controls.
  f->Ports[0].SBT_Device->SetDown(false);
  f->SBT_Device1Click(f->Ports[0].SBT_Device);
  EXPECT_EQ(SelectedPortMask, 0u);
}

// The pretest library opens a drive the station's own scan found silent: Start rescans,
// shows the two counts it could not match and runs the ports it has.
TEST_F(FaultedStart, ACountTheRescanCannotMatchIsShownAndTheRunGoesOn) {
  Machine(MachineIni("0-2", "[Slot2]\nFault1 = admin:06 status=0/06\n"));
  NoWaits();
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x3u);
  EXPECT_FALSE(f->Label_DriveCountMismatch->Visible());
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_TRUE(f->Label_DriveCountMismatch->Visible());
  EXPECT_EQ(f->Label_DriveCountMismatch->Caption(), "Count Mismatch(2:3)");
  EXPECT_EQ(f->LastRunPortMask, 0x3u);
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
}

// A drive the station's scan found drops off the bus as Start clears its partition table:
// the pretest library no longer sees it, the rescans cannot match the counts, and the port is
// said lost while the other ports run.
TEST_F(FaultedStart, ADriveLostBeforeTheLibraryScanIsSaidLostAndTheOthersRun) {
  Machine(MachineIni("0-2", "[Slot2]\nLetter=G\nFault1 = scsi:2A drop times=1\n"));
  NoWaits();
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_TRUE(Said("device in port2 lost")) << Messages();
  EXPECT_EQ(f->Label_DriveCountMismatch->Caption(), "Count Mismatch(3:2)");
  EXPECT_TRUE(f->Label_DriveCountMismatch->Visible());
  EXPECT_EQ(f->LastRunPortMask, 0x3u);
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
}

}  // namespace
