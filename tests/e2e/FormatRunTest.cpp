// Formatting the finished drives through the real main window offscreen, with the stand-in
// partitioning tool working on the simulated machine: on the USB-bridge tester each worker
// formats its own drive; on the PCIe tester the finish handling formats the drives of the
// ports that passed. The format group is saved as a picture under the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/StationFixture.h"
#include "config/SystemIni.h"
#include "fixture/PortMap.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "settings/ParameterPage.h"
#include "sim/core/MachineChannel.h"
#include "platform/os/Debug.h"
#include "support/ForwardingBackend.h"
#include "support/TestSupport.h"
#include "worker/PortRecord.h"

namespace {

namespace fs = std::filesystem;

// Proves that passed drives end up partitioned, formatted and lettered, by comparing three
// witnesses after a run: the PortN_format.txt script, the port's status label and the simulated
// machine's own answer about the volume. A test writes Station.ini and the format settings first,
// then opens the window, then presses Start, because ports and settings are taken up as the window
// starts. The disk number in PortSlotTable links a port to its script and its volume.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FormatRun : public apptest::Station {
 protected:
  // slotLines lands behind the [Defaults] section, so it has to open its own [SlotN] section; bare
  // lines would count for every drive.
  void Machine(const std::string& fixture, const std::string& populated, const std::string& slotLines = "") {
    dir_.Write("machine/Station.ini", "[Machine]\nFixture=" + fixture + "\nSlots=12\nPopulated=" + populated +
                                          "\nDriver=Miniport\nSystemLetter=C\n\n[Defaults]\nModel=QN4817LV NVMe SSD "
                                          "512GB\nFirmware=SIM10000\nCapacity=512GB\n\n" + slotLines);
  }
  // The ASSERT leaves only this helper: a failed write is recorded, but the calling test goes on.
  void Config(const char* key, const std::string& value) {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", key, value));
  }
  // "Format" ticked on the parameter page with the file system and the disk label.
  void FormatTicked(int fileSystem, const std::string& label) {
    SetKey("OPTION", "FormatEnable", "1");
    Config("FormatSet", "1");
    // The number picks the file system; the volumes checked below show 0 as fat32, 1 as ntfs and 2
    // as exfat.
    Config("FormatFS", std::to_string(fileSystem));
    Config("FormatLabel", label);
  }
  TMainForm* Window() {
    TMainForm* f = StartWindow();
    // The bridge's power-on wait before a format (at least 8 s from System.ini) would only
    // make the test slow: the simulated drives answer at once.
    SystemIni.FormatPowerOnDelay = 50;
    return f;
  }
  // False means either that Start began no run, in which case nothing is waited for, or that the
  // run was not over within 240 seconds.
  bool PressStartAndFinish() {
    form_->BTN_MultiDeviceStart2Click(form_->BTN_MultiDeviceStart2);
    return form_->RunInProgress() && apptest::RunUntilFinished(*form_, 240);
  }
  // What the machine keeps of the disk's volume: "OK letter=G fs=ntfs label=DATA partitions=1".
  std::string Volume(int disk) const {
    // EXPECT instead of ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    std::string answer;
    EXPECT_TRUE(sim::MachineRequest(dir_.str() + "machine/", "volume " + std::to_string(disk) + " info", &answer));
    return answer;
  }
  std::string Status(int port) const { return form_->Ports[size_t(port)].LB_DeviceStatus->Caption(); }
  TColor StatusColour(int port) const { return form_->Ports[size_t(port)].LB_DeviceStatus->Font()->Color(); }
  std::string ScriptLog() const { return ReadFile(dir_.path() / "machine" / "Diskpart.log"); }
  void Screenshot(TControl* control, const char* name) {
    const fs::path shots = fktest::BuildDir() / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(control->GrabToPng((shots / name).string()));
  }
};

// The loop sorts the ports by their status text: one that reports a format failure must have a
// volume without a letter, the others must each have a letter of their own. Eleven letters and
// port 7 as the failed one must remain at the end.
TEST_F(FormatRun, UsbBridgeWorkersGiveEveryPassedDriveItsOwnLetterAndLabel) {
  // Slot 7's disk refuses its letter: its port shows the failure, its result stays a pass.
  Machine("UsbBridge", "0-11", "[Slot7]\nFault1 = lib:volumeassign status=1/1\n");
  FormatTicked(1, "STOCK");
  TMainForm* f = Window();
  TParameterPage& p = *f->Page();
  ASSERT_TRUE(p.CB_Format->Checked());
  ASSERT_TRUE(p.CB_Format->Visible());
  ASSERT_EQ(SelectedPortMask, 0xFFFu);
  // Taken before Start, as the mask read after the run also holds the new letters. Bit 0 stands
  // for A, so drive D is 1 << 3 = 0x8.
  const uint32_t lettersBefore = plat::GetLogicalDriveMask();
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0xFFFu) << "the format does not change the production result";

  std::set<char> letters;
  int failedPort = -1;
  for (int i = 0; i < kMainPorts; ++i) {
    SCOPED_TRACE(i);
    const int disk = PortSlotTable[i].deviceNumber;
    // Disk 0 is the system disk, which no port may be tied to.
    ASSERT_GT(disk, 0);
    const std::string script = ReadFile(dir_.path() / ("Port" + std::to_string(i) + "_format.txt"));
    // rfind with position 0 can match only at the very beginning, so this is a prefix test. A
    // missing script reads as empty text and fails it.
    EXPECT_EQ(script.rfind("Select disk " + std::to_string(disk) + "\r\nClean\r\n", 0), 0u) << script;
    EXPECT_NE(script.find("format quick fs=ntfs label=STOCK\r\n"), std::string::npos) << script;
    EXPECT_EQ(Status(i).rfind("Pass! ", 0), 0u) << Status(i);
    const std::string volume = Volume(disk);
    // The failed port is found by its message and not by its number, so a failure on the wrong
    // port shows up in the check for port 7 after the loop.
    if (Status(i).find("Format Disk" + std::to_string(disk) + " fail") != std::string::npos) {
      failedPort = i;
      EXPECT_EQ(StatusColour(i), kProgressRed);
      // Only giving the letter fails: the file system and label are already on the disk, and the
      // letter field shows a dash.
      EXPECT_EQ(volume.rfind("OK letter=- fs=ntfs label=STOCK", 0), 0u) << volume;
      continue;
    }
    EXPECT_EQ(Status(i).find("Format"), std::string::npos) << Status(i);
    // The fixed positions below depend on this length: "OK letter=" fills indexes 0 to 9, the
    // letter is at 10 and "fs=" begins at 12.
    ASSERT_EQ(volume.size(), std::string("OK letter=G fs=ntfs label=STOCK partitions=1").size()) << volume;
    EXPECT_EQ(volume.substr(12), "fs=ntfs label=STOCK partitions=1");
    const char letter = volume[10];
    EXPECT_TRUE(letters.insert(letter).second) << "letter " << letter << " given twice";
    EXPECT_FALSE(lettersBefore & (1u << (letter - 'A'))) << "a letter in use at Start";
    EXPECT_TRUE(plat::GetLogicalDriveMask() & (1u << (letter - 'A')));
    // The simulated machine shows a lettered volume as a folder named after the letter.
    EXPECT_TRUE(fs::is_directory(dir_.path() / "machine" / std::string(1, letter)));
  }
  EXPECT_EQ(failedPort, 7);
  EXPECT_EQ(letters.size(), 11u);
  const std::string log = ScriptLog();
  EXPECT_EQ(log.find("Select disk 0\r\n"), std::string::npos) << "no script selects the system disk";
  size_t runs = 0;
  // Stepping at past the match is what ends the loop; without it the same exit line would be found
  // again forever. The expected 12 includes the script that failed, and leaves no room for a
  // second try.
  for (size_t at = 0; (at = log.find("=> exit ", at)) != std::string::npos; ++at) ++runs;
  EXPECT_EQ(runs, 12u) << log;
}

TEST_F(FormatRun, UsbBridgeFirmwareSidePretestFormatsToo) {
  Machine("UsbBridge", "0-1");
  FirmwareSidePretest();
  FormatTicked(2, "FW-1");
  TMainForm* f = Window();
  ASSERT_EQ(SelectedPortMask, 0x3u);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x3u) << Messages();
  std::set<std::string> volumes;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Status(i).rfind("Pass! ", 0), 0u) << Status(i);
    EXPECT_EQ(Status(i).find("Format"), std::string::npos) << Status(i);
    EXPECT_EQ(StatusColour(i), kProgressGreen);
    volumes.insert(Volume(PortSlotTable[i].deviceNumber));
  }
  // A set, because it does not matter which of the two ports got D and which got E. C belongs to
  // the system, so D is the first free letter.
  EXPECT_EQ(volumes, (std::set<std::string>{"OK letter=D fs=exfat label=FW-1 partitions=1",
                                            "OK letter=E fs=exfat label=FW-1 partitions=1"}));
}

TEST_F(FormatRun, PcieFinishHandlingFormatsOnlyThePortsThatPassed) {
  Machine("PCIe", "0-3", "[Slot1]\nFault1 = lib:ZyrPtestChkGPIOSetting status=01/05\n");
  // This label must not reach the disk: the volumes are expected with an empty one.
  FormatTicked(0, "IGNORED");
  TMainForm* f = Window();
  ASSERT_EQ(SelectedPortMask, 0xFu);
  ASSERT_TRUE(PressStartAndFinish()) << Messages();
  // Ports 0 to 3 are 1111 in binary; without bit 1 that leaves 1101, which is 0xD.
  EXPECT_EQ(f->LastPassPortMask, 0xDu);
  std::set<char> letters;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const int disk = PortSlotTable[i].deviceNumber;
    const std::string volume = Volume(disk);
    if (i == 1) {
      EXPECT_EQ(Status(i).rfind("Pass", 0), std::string::npos) << "the failed port keeps its failure text";
      // No letter, no file system and no script file: formatting was not even tried on the failed
      // port.
      EXPECT_EQ(volume.rfind("OK letter=- fs=- ", 0), 0u) << volume;
      EXPECT_FALSE(fs::exists(dir_.path() / "Port1_format.txt"));
      continue;
    }
    EXPECT_EQ(Status(i).rfind("Pass! Firmware : ", 0), 0u) << Status(i);
    EXPECT_EQ(Status(i).find("Format"), std::string::npos) << Status(i);
    // The main window's script carries no label.
    EXPECT_EQ(volume.substr(12), "fs=fat32 label= partitions=1") << volume;
    letters.insert(volume[10]);
  }
  EXPECT_EQ(letters, (std::set<char>{'D', 'E', 'F'}));
  EXPECT_EQ(ScriptLog().find("Select disk 0\r\n"), std::string::npos);
}

TEST_F(FormatRun, FormatGroupEnablesItsChoicesAndItsButtonFormatsPortZero) {
  Machine("PCIe", "0-1");
  FormatTicked(2, "");
  TMainForm* f = Window();
  UnlockParameterPage(f);
  TParameterPage& p = *f->Page();
  ASSERT_TRUE(p.GB_FormatDisk->Visible());
  EXPECT_EQ(p.LB_FormatLabel->Caption(), "Disk Label:");
  EXPECT_FALSE(p.BTN_FormatDisk->Visible()) << "hidden on the form";
  // Off comes first because the page opens ticked, so both steps are real changes, and the loop
  // ends with the choices enabled for the NTFS pick below.
  for (bool on : {false, true}) {
    p.CB_Format->SetChecked(on);
    for (TControl* c : std::initializer_list<TControl*>{p.RB_FAT32, p.RB_NTFS, p.RB_exFAT, p.LB_FormatLabel,
                                                        p.EDT_FormatLabel})
      EXPECT_EQ(c->Enabled(), on) << c->Name();
  }
  // The configuration says exFAT, so the ntfs volume expected below proves that the button goes by
  // the page's present choice.
  p.RB_NTFS->SetChecked(true);
  Screenshot(p.GB_FormatDisk, "e2e-format-group.png");

  // Port 0's drive, with the first free letter of the system now.
  const int disk = PortSlotTable[0].deviceNumber;
  // Click runs the handler although the button is hidden. The volume is checked right afterwards
  // with no waiting, so the format has to be complete when the call returns.
  p.BTN_FormatDisk->Click();
  EXPECT_EQ(Volume(disk), "OK letter=D fs=ntfs label= partitions=1");
  EXPECT_NE(ReadFile(dir_.path() / "Port0_format.txt").find("Select disk " + std::to_string(disk) + "\r\n"),
            std::string::npos);
  EXPECT_NE(PortSlotTable[0].device, nullptr) << "the drives were scanned again";
  // During a run it is refused.
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  // Without a run really under way, the refusal checked below would prove nothing.
  ASSERT_TRUE(f->RunInProgress());
  // The script of the first click is removed, so a file found after the second click could only
  // come from a new format.
  fs::remove(dir_.path() / "Port0_format.txt");
  p.BTN_FormatDisk->Click();
  EXPECT_FALSE(fs::exists(dir_.path() / "Port0_format.txt"));
  // The run is seen to its end so that no worker is still busy when the station is torn down.
  ASSERT_TRUE(WaitForRunEnd());
}

// The machine as the system would show it when one disk number has come to hold another
// drive: opening that disk opens the other one.
class DiskNumberMoved : public fktest::ForwardingBackend {
 public:
  DiskNumberMoved(plat::StorageBackend& to, int from, int now) : ForwardingBackend(to), from_(from), now_(now) {}
  uint32_t Open(const std::string& name, int64_t* handle) override {
    std::string u = name;
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (u == "\\\\.\\PHYSICALDRIVE" + std::to_string(from_))
      return to_.Open("\\\\.\\PHYSICALDRIVE" + std::to_string(now_), handle);
    return to_.Open(name, handle);
  }

 private:
  int from_, now_;
};

// A disk that no longer holds the port's drive is never formatted: the format of port 0
// is skipped with its reason, no script is written and no disk changes.
TEST_F(FormatRun, ADiskThatNoLongerHoldsThePortsDriveIsNeverFormatted) {
  Machine("PCIe", "0-1");
  FormatTicked(1, "");
  TMainForm* f = Window();
  UnlockParameterPage(f);
  const int own = PortSlotTable[0].deviceNumber, other = PortSlotTable[1].deviceNumber;
  ASSERT_GT(own, 0);
  ASSERT_GT(other, 0);
  const std::string ownBefore = Volume(own), otherBefore = Volume(other);
  struct Case {
    const char* name;
    bool stale;  // the port's table names the other drive's disk
    int disk;    // the disk the format would select
    const char* why;
  };
  const Case cases[] = {
      {"the port's table names another drive's disk", true, other, "the port's drive is no longer that disk"},
      {"the port's disk number now opens another drive", false, own, "the disk holds another drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortSlotTable[0].deviceNumber = c.stale ? other : own;
    DiskNumberMoved moved(*plat::ActiveStorageBackend(), own, other);
    if (!c.stale) plat::UseStorageBackend(&moved);
    plat::ClearRecentDebugLines();
    f->Page()->BTN_FormatDisk->Click();
    plat::UseStorageBackend(nullptr);
    const std::vector<std::string> log = plat::RecentDebugLines();
    const std::string skipped = "Format Disk" + std::to_string(c.disk) + " skipped: " + c.why;
    EXPECT_NE(std::find(log.begin(), log.end(), skipped), log.end()) << skipped;
    EXPECT_FALSE(fs::exists(dir_.path() / "Port0_format.txt")) << "no script for the disk";
    EXPECT_EQ(Volume(own), ownBefore);
    EXPECT_EQ(Volume(other), otherBefore);
  }
  EXPECT_EQ(ScriptLog(), "") << "the partitioning tool never ran";
}

}  // namespace
