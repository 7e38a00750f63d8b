// The stand-in partitioning tool, run as its own program against a machine that serves its
// local channel (as the station's does) and against a machine root that no program has open.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/core/Bytes.h"
#include "sim/core/Persist.h"
#include "sim/host/Machine.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr char kStation[] =
    "[Machine]\nFixture=UsbBridge\nSlots=12\nPopulated=0-1\nSystemLetter=C\n[Slot1]\nLetter=E\n";  // disks 1 and 2

std::string Script(int disk, const std::string& format = "format quick fs=ntfs label=DATA",
                   const std::string& letter = "g") {
  return "Select disk " + std::to_string(disk) + "\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n" +
         format + "\r\nassign letter=" + letter + "\r\n";
}

class Diskpart : public ::testing::Test {
 protected:
  fktest::ScratchDir root{"diskpart"};
  std::unique_ptr<Machine> m;

  void SetUp() override { root.Write("Station.ini", kStation); }
  void Open(bool channel) {
    Machine::Options o;
    o.root = root.str();
    o.programFolder = (fktest::SourceDir() / "kit").string() + "/";
    o.channel = channel;
    std::string error;
    m = Machine::Load(o, &error);
    ASSERT_TRUE(m) << error;
  }
  // The tool's exit code for the script.
  int Run(const std::string& script) {
    const fs::path file = root.Write("script.txt", script);
    const std::string command = "FABKIT_MACHINE='" + root.str() + "' '" FABKIT_DISKPART "' /s '" + file.string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Info(int disk) { return m->Command("volume " + std::to_string(disk) + " info"); }
};

TEST_F(Diskpart, ScriptFormatsTheDiskAssignsItsLetterAndLogsTheScript) {
  Open(true);
  EXPECT_EQ(m->LogicalDriveMask(), 1u << 2 | 1u << 4);  // C: and slot 1's E:
  ASSERT_EQ(Run(Script(1)), 0);
  EXPECT_EQ(Info(1), "OK letter=G fs=ntfs label=DATA partitions=1");
  EXPECT_EQ(m->LogicalDriveMask(), 1u << 2 | 1u << 4 | 1u << 6);
  EXPECT_TRUE(fs::is_directory(root.path() / "G"));
  // On the medium: one primary partition from sector 2048 and an NTFS boot sector there.
  NvmeDrive* drive = m->DriveInSlot(0);
  ASSERT_NE(drive, nullptr);
  uint8_t mbr[512], boot[512];
  ASSERT_TRUE(drive->ReadBlocks(1, 0, 1, mbr));
  ASSERT_TRUE(drive->ReadBlocks(1, 2048, 1, boot));
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[446 + 4], 0x07);
  EXPECT_EQ(Le32(mbr + 446 + 8), 2048u);
  EXPECT_EQ(PaddedText(boot + 3, 8), "NTFS");
  EXPECT_EQ(PaddedText(boot + 71, 11), "DATA");

  std::string log;
  ASSERT_TRUE(ReadWholeFile(root.str() + "Diskpart.log", &log));
  EXPECT_NE(log.find("Select disk 1\r\nClean\r\n"), std::string::npos);
  EXPECT_NE(log.find("=> exit 0"), std::string::npos);

  // Clean drops the volume again; the letter stays kept across a restart of the machine.
  ASSERT_EQ(Run(Script(2, "format quick fs=fat32", "h")), 0);
  EXPECT_EQ(Info(2), "OK letter=H fs=fat32 label= partitions=1");
  m.reset();
  Open(false);
  EXPECT_EQ(m->LogicalDriveMask(), 1u << 2 | 1u << 6 | 1u << 7) << "E: went with the clean of disk 2";
  EXPECT_EQ(m->Command("volume 1 clean"), "OK clean");
  EXPECT_EQ(Info(1), "OK letter=- fs=- label= partitions=0");
}

TEST_F(Diskpart, RefusedDisksBadLinesAndFailedCommandsGiveTheirExitCodes) {
  Open(true);
  // A line it does not know is found before anything is done: disk 1 keeps its state.
  EXPECT_EQ(Run(Script(1) + "delete partition override\r\n"), 2);
  EXPECT_EQ(Info(1), "OK letter=- fs=- label= partitions=0");

  struct Case {
    const char* what;
    std::string script;
    int exit;
  } cases[] = {
      {"the system disk", Script(0), 3},
      {"an absent disk", Script(7), 3},
      {"no disk selected", "clean\r\n", 3},
      {"a label with a blank", Script(1, "format quick fs=ntfs label=MY DATA"), 2},
      {"an unknown file system", Script(1, "format quick fs=ext4"), 2},
      {"a letter in use", Script(1, "format quick fs=ntfs", "e"), 4},
      {"the system's letter", Script(1, "format quick fs=ntfs", "c"), 4},
      {"a partition without a partition table", "select disk 2\r\ncreate partition primary\r\ncreate partition primary\r\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.script), c.exit);
  }
  EXPECT_EQ(m->LogicalDriveMask(), 1u << 2 | 1u << 4) << "no letter was given";
}

TEST_F(Diskpart, WithNoMachineRunningTheToolOpensTheRootItself) {
  ASSERT_EQ(Run(Script(2, "FORMAT QUICK FS=EXFAT LABEL=Stock_1", "k")), 0);
  Open(false);
  EXPECT_EQ(Info(2), "OK letter=K fs=exfat label=Stock_1 partitions=1");
  EXPECT_TRUE(m->LogicalDriveMask() & 1u << 10);
}

}  // namespace
}  // namespace sim
