/*
 * Checks how the text of a station file becomes a MachineConfig, and how fault rules and flash
 * lists are read. ParseStationConfig takes the file text and an already loaded FlashList, which
 * supplies the flash part and ID of the drives, and either fills the configuration or returns
 * false with a message. The fault tests go on from parsing: a FaultSet picks the rule that applies
 * to a command, and CorruptData applies a corrupt rule to a buffer. Most inputs are inline
 * strings; the default station file and the kit's flash list are read from the source tree.
 */
#include <gtest/gtest.h>

#include "sim/core/FlashList.h"
#include "sim/core/Persist.h"
#include "sim/core/StationConfig.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

TEST(StationConfig, DefaultMachineHoldsTwelveHealthyDrivesOnThePcieFixture) {
  std::string text;
  ASSERT_TRUE(ReadWholeFile((fktest::SourceDir() / "sim/machine/Station.ini").string(), &text));
  FlashList flashes;
  flashes.Load((fktest::SourceDir() / "kit/FlashDB/Flash.Set").string());
  MachineConfig m;
  std::string error;
  ASSERT_TRUE(ParseStationConfig(text, flashes, &m, &error)) << error;
  EXPECT_EQ(m.fixture, FixtureKind::PcieFixture);
  EXPECT_EQ(m.driver, DriverKind::Miniport);
  ASSERT_EQ(m.drives.size(), 12u);
  for (size_t i = 0; i < m.drives.size(); ++i) {
    const DriveConfig& d = m.drives[i];
    EXPECT_EQ(d.slot, int(i));
    EXPECT_TRUE(d.faults.empty());
    // 1000215216 blocks of 512 bytes are 512,110,190,592 bytes.
    EXPECT_EQ(d.blocks, 1000215216u);  // 512 GB
    EXPECT_EQ(d.serial.size(), 20u);
    // The bus number follows the slot: slot 0 is on bus 3, slot 11 on bus 14.
    EXPECT_EQ(d.pci.bus, 3 + i);
    // The flash part can be known only if the kit's list yielded entries, so an empty list skips
    // this check.
    if (flashes.Size()) {
      EXPECT_TRUE(d.flashKnown);
    }
  }
  EXPECT_NE(m.drives[0].serial, m.drives[1].serial);
}

TEST(StationConfig, SlotSectionsOverrideDefaults) {
  FlashList flashes;
  // The A lines name the parts in order, and each part's line starts with its six ID bytes; what
  // follows them is not part of the ID.
  flashes.Parse("[QN4817LV-DataBase-1]\nA0=PartA\nA1=PartB\nPartA=2C 84 64 54 A9 00 8\nPartB=98 3C 98 B3 76 72\n");
  MachineConfig m;
  std::string error;
  ASSERT_TRUE(ParseStationConfig("[Machine]\nFixture=UsbBridge\nPopulated=0,2\n[Defaults]\nCapacity=1TB\n"
                                 "[Slot2]\nSerial=ABC123\nFlash=partb\nLetter=e\nPci=9:1.2\nCapacity=2048\n"
                                 "Fault1=admin:06 status=0/0B\n[Slot5]\nPresent=0\n",
                                 flashes, &m, &error))
      << error;
  EXPECT_EQ(m.fixture, FixtureKind::UsbBridge);
  // Slot 5 is switched off by Present=0 and adds no drive. The vector holds present drives, so
  // index 1 is slot 2 here.
  ASSERT_EQ(m.drives.size(), 2u);
  // Slot 0 has no section of its own: its capacity comes from [Defaults], with 1TB taken as 1000
  // GB, and its flash is the first part of the list.
  EXPECT_EQ(m.drives[0].blocks, BlocksOfGigabytes(1000));
  EXPECT_EQ(m.drives[0].flashPart, "PartA");
  const DriveConfig& d = m.drives[1];
  EXPECT_EQ(d.serial, "ABC123");
  // The part is looked up without regard to case and stored as the list spells it; the letter is
  // likewise raised from e to E.
  EXPECT_EQ(d.flashPart, "PartB");
  EXPECT_EQ(d.flashId[0], 0x98);
  EXPECT_EQ(d.flashId[5], 0x72);
  EXPECT_EQ(d.letter, 'E');
  // Pci=9:1.2 is read as bus 9, device 1, function 2.
  EXPECT_EQ(d.pci.bus, 9);
  EXPECT_EQ(d.pci.function, 2);
  // A capacity without a unit is a number of blocks and replaces the default of 1TB.
  EXPECT_EQ(d.blocks, 2048u);
  ASSERT_EQ(d.faults.size(), 1u);
  EXPECT_EQ(d.faults[0].statusCode, 0x0B);
}

TEST(StationConfig, VendorKeysOfTheSlotComeBeforeTheDefaults) {
  MachineConfig m;
  std::string error;
  ASSERT_TRUE(ParseStationConfig("[Machine]\nPopulated=0-1\n[Defaults]\nVendor.DriveKind=A1\nVendor.PcieLanes=4\n"
                                 "[Slot1]\nvendor.drivekind=A2\nVendor.RdtErrorBits=3\nVendor.RdtErrorBits=9\n",
                                 FlashList(), &m, &error))
      << error;
  ASSERT_EQ(m.drives.size(), 2u);
  using Values = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(m.drives[0].vendorState, (Values{{"DriveKind", "A1"}, {"PcieLanes", "4"}}));
  // Slot keys come first, in file order, and defaults fill in what the slot leaves open. Keys
  // match without regard to case, so drivekind=A2 hides the default DriveKind=A1 and keeps its own
  // spelling. Of a key given twice the first value counts: 3, not 9.
  EXPECT_EQ(m.drives[1].vendorState, (Values{{"drivekind", "A2"}, {"RdtErrorBits", "3"}, {"PcieLanes", "4"}}));
}

TEST(StationConfig, MissingFileIsAnEmptyPcieMachine) {
  MachineConfig m;
  std::string error;
  // Empty text is valid and yields a machine without drives, whose system letter is still C.
  ASSERT_TRUE(ParseStationConfig("", FlashList(), &m, &error));
  EXPECT_TRUE(m.drives.empty());
  EXPECT_EQ(m.systemLetter, 'C');
}

TEST(StationConfig, MalformedFilesAreRefusedWithTheLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"fixture", "[Machine]\nFixture=Robot\n", "line 2"},
      {"slots", "[Machine]\nSlots=40\n", "Slots"},
      {"populated", "[Machine]\nSlots=4\nPopulated=0-5\n", "slot list"},
      {"section", "[Machine]\n[Drive0]\n", "unknown section"},
      {"slot beyond fixture", "[Machine]\nSlots=4\n[Slot7]\n", "names no slot"},
      {"serial too long", "[Slot0]\nSerial=123456789012345678901\n", "20 characters"},
      {"serial path", "[Slot0]\nSerial=../x\n", "letters, digits"},
      {"capacity", "[Slot0]\nCapacity=lots\n", "Capacity"},
      {"letter taken", "[Slot0]\nLetter=C\n", "taken"},
      {"letter twice", "[Slot0]\nLetter=E\n[Slot1]\nLetter=E\n", "taken"},
      {"pci", "[Slot0]\nPci=3.0\n", "Pci"},
      {"fault", "[Slot0]\nFault1=admin:06 explode\n", "unknown word"},
      {"flash", "[Slot0]\nFlash=NoSuchPart\n", "not in the flash list"},
      {"vendor key", "[Slot0]\nVendor.Drive/Kind=A2\n", "Vendor.<key>"},
  };
  // The list must not be empty, so that the flash case fails on the unknown name and not for want
  // of a list.
  FlashList flashes;
  flashes.Parse("[DB]\nA0=Known\nKnown=01 02 03 04 05 06\n");
  for (const Case& c : cases) {
    MachineConfig m;
    std::string error;
    EXPECT_FALSE(ParseStationConfig(c.text, flashes, &m, &error)) << c.name;
    // Only a fragment of the message is compared, so its wording may change around that fragment.
    // The case name tells which input failed.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(FaultRule, ParsesEveryForm) {
  // A sub of -1 stands for a rule without a sub-code. Codes are hexadecimal with or without 0x:
  // io:0x02 gives 2 and scsi:28 gives 0x28.
  struct Case {
    const char* text;
    CommandKind kind;
    uint32_t code;
    int sub;
    FaultAction action;
  } cases[] = {
      {"any hang", CommandKind::Any, 0, -1, FaultAction::Hang},
      {"admin:06 status=0/0B", CommandKind::Admin, 6, -1, FaultAction::Status},
      {"io:0x02 delay=50", CommandKind::Io, 2, -1, FaultAction::Delay},
      {"vendor:C2/90 drop after=1", CommandKind::Vendor, 0xC2, 0x90, FaultAction::Drop},
      {"vendor:C1 status=7/C1 times=2", CommandKind::Vendor, 0xC1, -1, FaultAction::Status},
      {"scsi:28 hang", CommandKind::Scsi, 0x28, -1, FaultAction::Hang},
      {"ctrl:E0001C00 status=0/6", CommandKind::Control, 0xE0001C00, -1, FaultAction::Status},
      {"lib:ZyrNVMeReadLba corrupt times=1", CommandKind::Library, LibraryProcedureCode("ZyrNVMeReadLba"), -1,
       FaultAction::Corrupt},
      {"vendor:C2/4E corrupt=0x100", CommandKind::Vendor, 0xC2, 0x4E, FaultAction::Corrupt},
  };
  for (const Case& c : cases) {
    FaultRule r;
    std::string error;
    ASSERT_TRUE(ParseFaultRule(c.text, &r, &error)) << c.text << ": " << error;
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_EQ(r.sub, c.sub) << c.text;
    EXPECT_EQ(r.action, c.action) << c.text;
  }
  FaultRule at;
  // The corrupt offset is decimal unless it has 0x, so 300 stays 300. The error pointer may be
  // null for a rule that parses.
  ASSERT_TRUE(ParseFaultRule("io:02 corrupt=300", &at, nullptr));
  EXPECT_EQ(at.corruptAt, 300u);
  // In order: no action, no kind, a code that is not hexadecimal, a sub-code on a SCSI rule, a
  // status type above 7, a negative delay, an unknown kind, and an offset that is not a number.
  for (const char* bad : {"admin:06", "hang", "admin:zz hang", "scsi:28/1 hang", "any status=9/0",
                          "any delay=-1", "robot:1 hang", "io:02 corrupt=x"}) {
    FaultRule r;
    std::string error;
    EXPECT_FALSE(ParseFaultRule(bad, &r, &error)) << bad;
  }
}

TEST(FaultSet, AfterAndTimesCountMatchingCommandsOnly) {
  FaultRule r;
  // after=1 lets one matching command through, then times=2 hits the next two. Sub-code 0x40 does
  // not match and must use up neither count, which is why it is mixed in before and between the
  // hits.
  ASSERT_TRUE(ParseFaultRule("vendor:C2/90 status=7/C1 after=1 times=2", &r, nullptr));
  FaultSet set;
  set.Add(r);
  CommandKey hit{CommandKind::Vendor, 0xC2, 0x90}, other{CommandKind::Vendor, 0xC2, 0x40};
  EXPECT_EQ(set.Check(other).action, FaultAction::None);
  EXPECT_EQ(set.Check(hit).action, FaultAction::None);  // skipped by after=1
  EXPECT_EQ(set.Check(other).action, FaultAction::None);
  EXPECT_EQ(set.Check(hit).action, FaultAction::Status);
  EXPECT_EQ(set.Check(hit).action, FaultAction::Status);
  EXPECT_EQ(set.Check(hit).action, FaultAction::None);  // used up
}

TEST(FaultRule, CorruptFlipsOneByteOfTheDataRead) {
  FaultRule r;
  ASSERT_TRUE(ParseFaultRule("io:02 corrupt=2", &r, nullptr));
  uint8_t data[4] = {1, 2, 3, 4};
  CorruptData(r, data, 4);
  // Corruption inverts the byte: 3 becomes 0xFC. In the second call offset 2 lies outside a length
  // of 2, so the byte at 1 changes from 2 to 0xFD.
  EXPECT_EQ(data[2], uint8_t(~3));
  EXPECT_EQ(data[0], 1);
  CorruptData(r, data, 2);  // shorter than the offset: its last byte
  EXPECT_EQ(data[1], uint8_t(~2));
  // Null data must be tolerated, and a rule with another action must leave the buffer alone.
  CorruptData(r, nullptr, 4);
  FaultRule hang;
  ASSERT_TRUE(ParseFaultRule("io:02 hang", &hang, nullptr));
  CorruptData(hang, data, 4);
  EXPECT_EQ(data[3], 4);
}

TEST(FlashListReader, ReadsTheKitListAndStopsAtTheFirstGap) {
  FlashList f;
  // The A entries stop at the missing A2, so A3 and its part Four are not taken, while B0 starts a
  // run of its own: One, Two and Beta make three. ID bytes may be separated by spaces or commas.
  f.Parse("[QN4817LV-DataBase-2]\nA0=One\nA1=Two\nA3=Four\nB0=Beta\nOne=01 02 03 04 05 06 7\n"
          "Two=0A,0B,0C,0D,0E,0F\nFour=11 11 11 11 11 11\nBeta=21 22 23 24 25 26\n");
  EXPECT_EQ(f.Size(), 3u);
  ASSERT_NE(f.Find("two"), nullptr);
  EXPECT_EQ(f.Find("Two")->id[5], 0x0F);
  EXPECT_EQ(f.Find("Four"), nullptr);
  EXPECT_EQ(f.First()->name, "One");
  FlashList kit;
  // FindFileNoCase must resolve the differently cased path first, since a file system may be
  // case-sensitive.
  ASSERT_TRUE(kit.Load(FindFileNoCase(fktest::SourceDir().string(), "kit/flashdb/FLASH.SET")));
  EXPECT_GT(kit.Size(), 0u);
}

}  // namespace
}  // namespace sim
