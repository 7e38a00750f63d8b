// The format's pieces that need no drive: the partitioning script byte for byte, the letters
// handed out from the snapshot, the label rule and the worker's letter choice without a
// drive.
#include <gtest/gtest.h>

#include <string>

#include "worker/DiskFormat.h"
#include "worker/Initzyrdisku.h"
#include "worker/WorkerTestSupport.h"

namespace {

TEST(DiskpartScript, SixLinesForEachFileSystemLabelAndLetter) {
  struct Case {
    int disk;
    int fs;
    char letter;
    const char* label;
    const char* line5;
  } cases[] = {
      {3, kFormatFat32, 'g', "", "format quick fs=fat32\r\n"},
      {12, kFormatNtfs, 'h', "DATA", "format quick fs=ntfs label=DATA\r\n"},
      {1, kFormatExfat, 'z', "Stock_1", "format quick fs=exfat label=Stock_1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line5);
    const std::string expected = "Select disk " + std::to_string(c.disk) +
                                 "\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n" + c.line5 +
                                 "assign letter=" + std::string(1, c.letter) + "\r\n";
    EXPECT_EQ(DiskpartScript(c.disk, c.fs, c.letter, c.label), expected);
  }
  // Any other file-system code writes nothing.
  for (int fs : {-1, 3, 7}) EXPECT_EQ(DiskpartScript(1, fs, 'g', ""), "") << fs;
  EXPECT_EQ(DiskpartScriptName(0), "Port0_format.txt");
  EXPECT_EQ(DiskpartScriptName(11), "Port11_format.txt");
}

TEST(DiskpartScript, OnlyPlainLabelsMayGoIntoIt) {
  struct Case {
    const char* label;
    bool usable;
  } cases[] = {
      {"", true},         {"DATA", true},       {"A-b_9", true},      {"ABCDEFGH", true},
      {"ABCDEFGHI", false},  // more than the field's 8 characters
      {"MY DATA", false},    // a blank would start another parameter
      {"X\r\nclean", false}, {"A=B", false},   {"\"Q\"", false},     {"DATA\t", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLabelUsable(c.label), c.usable) << c.label;
}

TEST(DriveLetters, HandedOutFromTheSnapshotOneAtATime) {
  const uint32_t cToF = 0b111100;  // C: to F: in use at Start
  EXPECT_EQ(FirstFreeLetter(cToF), 'g');
  EXPECT_EQ(FirstFreeLetter(0), 'c') << "A: and B: are never handed out";
  EXPECT_EQ(FirstFreeLetter(0x3FFFFFCu), 0) << "C: to Z: all in use";
  EXPECT_EQ(FirstFreeLetter(0x3FFFFFCu & ~(1u << 25)), 'z');

  SetDriveLetterSnapshot(cToF);
  EXPECT_EQ(ReserveDriveLetter(), 'g');
  EXPECT_EQ(ReserveDriveLetter(), 'h');
  EXPECT_EQ(ReadDriveLetterSnapshot(), cToF | 1u << 6 | 1u << 7);
  SetDriveLetterSnapshot(0x3FFFFFFu);
  EXPECT_EQ(ReserveDriveLetter(), 0);
  EXPECT_EQ(ReadDriveLetterSnapshot(), 0x3FFFFFFu);
}

TEST(DriveLetters, TheWorkerTakesTheNextLetterAndItsFileSystem) {
  auto rec = wtest::NewRecord(2);
  InitZyrDiskThread w(true);
  SetThreadPort(&w, rec.get());
  struct Case {
    uint8_t fat32, ntfs;
    int fs;
  } cases[] = {{1, 1, kFormatFat32}, {0, 1, kFormatNtfs}, {0, 0, kFormatExfat}};
  SetDriveLetterSnapshot(0b111100);
  char expected = 'g';
  for (const Case& c : cases) {
    rec->FormatFat32Option = c.fat32;
    rec->FormatNtfsOption = c.ntfs;
    w.ReserveFormatLetter();
    EXPECT_EQ(w.FormatDriveLetter, expected++);
    EXPECT_EQ(w.FormatFileSystem, c.fs);
  }
  // A full snapshot: no letter, and the format of this drive is skipped with its reason.
  SetDriveLetterSnapshot(0x3FFFFFFu);
  w.ReserveFormatLetter();
  EXPECT_EQ(w.FormatDriveLetter, 0);
  EXPECT_EQ(w.FormatFileSystem, kFormatExfat);
  rec->DeviceNumber = 3;
  EXPECT_EQ(FormatTargetDisk(w, 3, w.FormatFileSystem, 2, w.FormatDriveLetter), 0);
  EXPECT_EQ(w.FormatFailText, "Format Disk3 skipped: no free drive letter");
  EXPECT_EQ(w.WithFormatNote("Pass!"), "Pass!\r\nFormat Disk3 skipped: no free drive letter");
  // A label that could change the script skips it too; an unknown disk number as well.
  CopyTextField(rec->FormatVolumeLabel, sizeof rec->FormatVolumeLabel, "A\r\nclean");
  EXPECT_EQ(FormatTargetDisk(w, 3, kFormatNtfs, 2, 'g'), 0);
  EXPECT_NE(w.FormatFailText.find("disk label"), std::string::npos) << w.FormatFailText;
  EXPECT_EQ(FormatTargetDisk(w, -1, kFormatNtfs, 2, 'g'), 0);
  EXPECT_EQ(w.FormatFailText, "Format Disk-1 skipped: the disk number is unknown");
  SetDriveLetterSnapshot(0);
}

}  // namespace
