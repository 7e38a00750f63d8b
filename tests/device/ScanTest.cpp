// The drive list's scan, its USB tree walk and the text parsers it uses.
#include <gtest/gtest.h>

#include <cstring>

#include "device/AspiLib.h"
#include "device/FakeStorage.h"
#include "device/QN4812.h"

namespace {

// The expected word has the bus from bit 16 up, the device shifted left by 3 and the function in
// the low 3 bits. Bus 12, device 31, function 7 is 0x0C0000 + 0xF8 + 7. Function 9 is dropped, not
// masked: masking would leave 1 and give 0x040011.
TEST(ParsePciLocation, Texts) {
  struct Case { const char* text; uint32_t expect; };
  const Case cases[] = {
      {"PCI bus 3, device 0, function 0", 0x030000},
      {"PCI bus 12, device 31, function 7", 0x0C00FF},
      {"PCI bus 300, device 1, function 2", 0x2C000A},  // bus kept to 8 bits
      {"PCI bus 4, device 2", 0x040010},                // fewer runs: what was read
      {"PCI bus 4, device 2, function 9", 0x040010},    // function above 7 ignored
      {"Port_#0003.Hub_#0001", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AspiLib::ParsePciLocation(c.text), c.expect) << c.text;
}

// The serial is the text after the last backslash, up to the ampersand if there is one.
TEST(UsbStorSerial, InstanceIds) {
  struct Case { const char* id; const char* expect; };
  const Case cases[] = {
      {"USBSTOR\\DISK&VEN_ZYR&PROD_X&REV_1\\1234ABCD&0", "1234ABCD"},
      {"USBSTOR\\DISK\\NOAMP", "NOAMP"},
      {"USBSTOR\\DISK\\0123456789012345678901234567890123456789&0", "01234567890123456789012345678"},
  };
  for (const auto& c : cases) {
    // 30 bytes hold 29 characters and the terminator, which is why the 40-digit serial is expected
    // to be cut to 29.
    char out[30];
    AspiLib::UsbStorSerial(c.id, out);
    EXPECT_STREQ(out, c.expect) << c.id;
  }
}

// A miniport drive. Its location agrees with the PCI text from Storage::Add as long as drives are
// added in disk order from 0, since Add counts buses by index.
fake::Drive Pcie(int disk, int port, const char* serial) {
  fake::Drive d;
  d.diskNumber = disk;
  d.scsiPort = port;
  d.serial = serial;
  d.location = uint32_t(3 + disk) << 16;
  return d;
}

fake::Drive Bridge(int disk, uint8_t slot, const char* usbSerial) {
  fake::Drive d;
  // Bus type 7 is USB. With the miniport off and no SCSI port set, the tunnel on the physical
  // drive is the one way to reach the NVMe commands.
  d.busType = 7;
  d.diskNumber = disk;
  d.miniport = false;
  d.bridge = true;
  d.bridgeSlot = slot;
  d.bridgeSerial = usbSerial;
  return d;
}

TEST(ScanDrives, MiniportDrivesWithPciLocations) {
  fake::Storage s;
  // Must come after the Storage and before the scan: the scan reaches the fake through the
  // installed backend, and reverse destruction order uninstalls it while the Storage still exists.
  fake::Installed in(s);
  s.Add(Pcie(0, 2, "SERIAL-A"));
  s.Add(Pcie(1, 3, "SERIAL-B"));
  AspiLib list;
  ScanMainList(list, false);
  ASSERT_EQ(list.GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    StorageDevice* d = list.GetDevice(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(d->GetTransportFlags(), tflag::kNvmeMini | tflag::kPhysicalDrive);
    EXPECT_EQ(d->GetDriveNumber(), i);
    EXPECT_EQ(d->GetInterfaceIndex(), i + 1);
    EXPECT_EQ(d->GetLocation(), uint32_t(3 + i) << 16);
    EXPECT_EQ(d->GetPort(), uint32_t(2 + i));
    EXPECT_EQ(d->GetDeviceTimeout(), kDefaultDeviceTimeout) << "default restored after the probe";
    EXPECT_FALSE(d->IsOpen());
  }
  // The fake pads serials with spaces to 20 characters, so just the leading part is compared.
  EXPECT_EQ(std::string(list.GetDevice(1)->SerialNumber()).substr(0, 8), "SERIAL-B");

  // Each listed drive goes to the next free port object.
  QN4817LV ports[2];
  for (int i = 0; i < list.GetCount(); ++i) EXPECT_TRUE(ports[i].Attach(list.GetDevice(i)));
  // The second drive is on bus 4, location 0x040000, and the expected id keeps the bus in the high
  // byte of 16 bits.
  EXPECT_EQ(ports[1].GetLocationId(), 0x0400u);
}

TEST(ScanDrives, InboxScanUsesItsMask) {
  fake::Storage s;
  fake::Installed in(s);
  fake::Drive d = Pcie(0, 2, "INBOX");
  d.inbox = true;
  // Without the miniport the SCSI port name does not open, so the drive can be found by inbox
  // requests alone.
  d.miniport = false;
  s.Add(d);
  AspiLib list;
  ScanMainList(list, true);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetDevice(0)->GetTransportFlags(), tflag::kInbox | tflag::kPhysicalDrive);
  QN4817LV q;
  ASSERT_TRUE(q.Attach(list.GetDevice(0)));
  EXPECT_EQ(q.GetLocationId(), 0x0300u) << "the inbox path answers with the parent's PCI location";
}

TEST(ScanDrives, ScsiPortPassListsPortsNoDriveUses) {
  fake::Storage s;
  fake::Installed in(s);
  s.Add(Pcie(0, 2, "ONDISK"));
  // Disk number -1 means Add creates no interface node, so the disk pass cannot see this drive.
  // The first drive also answers on its port 2, and the count of 2 shows that it is not listed
  // again.
  s.Add(Pcie(-1, 5, "PORTONLY"));  // reached only as a SCSI port
  AspiLib list;
  ScanMainList(list, false);
  ASSERT_EQ(list.GetCount(), 2);
  StorageDevice* p = list.GetDevice(1);
  EXPECT_EQ(p->GetTransportFlags(), tflag::kNvmeMini | tflag::kScsiPort);
  char name[53];
  p->GetShortName(name, sizeof name);
  EXPECT_STREQ(name, "SCSI 5:");
  // Written out, the word is 0x050100: port 5, list index 1 as target, and 0.
  EXPECT_EQ(p->GetScsiAddressWord(), 5u << 16 | 1u << 8 | 0u) << "target = its index in the list";
  EXPECT_EQ(p->GetCapacity(), 0u);
  EXPECT_EQ(p->GetSectorsPerBlock(), 1);
}

TEST(ScanDrives, BridgeDrivesGetTheirHubAndPort) {
  fake::Storage s;
  fake::Installed in(s);
  s.Add(Bridge(0, 1, "BRG1"));
  s.Add(Bridge(1, 3, "BRG3"));
  // Has to follow both Add calls, because the tree takes in the drives that exist at this point.
  s.SetUsbTree(true);
  AspiLib list;
  ScanMainList(list, false);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.UsbRowCount(), 3u);  // the bridge-board hub and its two drives
  const uint8_t slots[] = {1, 3};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    StorageDevice* d = list.GetDevice(i);
    EXPECT_EQ(d->GetTransportFlags(), tflag::kBridgeTunnel | tflag::kInquiry | tflag::kPhysicalDrive);
    EXPECT_EQ(d->GetPort(), kNoScsiPort) << "a USB drive keeps port 255";
    const UsbInfoRecord& u = d->UsbInfo();
    EXPECT_EQ(u.port, slots[i]);
    EXPECT_EQ(u.hubNumber, 2u);
    EXPECT_EQ(u.hubPortCount, 4u);
    EXPECT_EQ(u.bridgeHubOrdinal, 1u);
    EXPECT_EQ(u.behindBridgeHub, 1);
    EXPECT_STREQ(u.vendorId, "1FAB");
  }
  QN4817LV q;
  ASSERT_TRUE(q.Attach(list.GetDevice(1)));
  uint32_t word = 0;
  ASSERT_TRUE(q.GetLocationWord(&word));
  // The expected word is 0x83020403.
  EXPECT_EQ(word, 0x80000000u | 3u << 24 | 2u << 16 | 4u << 8 | 3u);
}

// The hub now has other ids but the same four ports, so the port count is still filled in while
// the bridge-board fields stay 0.
TEST(ScanDrives, HubThatIsNoBridgeBoardGivesFlagZero) {
  fake::Storage s;
  fake::Installed in(s);
  s.Add(Bridge(0, 2, "BRG2"));
  s.SetUsbTree(false);
  AspiLib list;
  ScanMainList(list, false);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetDevice(0)->UsbInfo().behindBridgeHub, 0);
  EXPECT_EQ(list.GetDevice(0)->UsbInfo().bridgeHubOrdinal, 0u);
  EXPECT_EQ(list.GetDevice(0)->UsbInfo().hubPortCount, 4u);
}

TEST(ScanDrives, FailedHostControllerDoesNotEndTheWalk) {
  fake::Storage s;
  fake::Installed in(s);
  s.Add(Bridge(0, 1, "BRG1"));
  // Set before SetUsbTree, which reads it while creating the controllers. The good controller then
  // comes second in the list.
  s.failFirstHostController = true;
  s.SetUsbTree(true);
  AspiLib list;
  list.WalkUsbTree();
  // Two rows: the hub first, then its drive. Finding them shows that the walk went on past the
  // controller without a driver key.
  EXPECT_EQ(list.UsbRowCount(), 2u);
  EXPECT_STREQ(list.UsbRow(1).serial, "BRG1");
}

TEST(ScanDrives, FixtureListFindsNoDriveWithoutTheController) {
  fake::Storage s;
  fake::Installed in(s);
  s.Add(Bridge(0, 1, "BRG1"));
  AspiLib list;
  ScanFixtureList(list);
  EXPECT_EQ(list.GetCount(), 0);
  // GetDevice returns an object even beyond the count, here one with no transport set.
  EXPECT_EQ(list.GetDevice(0)->GetTransportFlags(), 0u);
}

TEST(ScanDrives, FixtureControllerIsListedOnlyByTheFixtureScan) {
  fake::Storage s;
  fake::Installed in(s);
  fake::Drive f;
  f.busType = 7;
  f.diskNumber = 0;
  f.miniport = false;
  // The fixture is told apart by its inquiry text. It is on USB like a bridge but has bridge off,
  // so the fake refuses the tunnel commands for it.
  f.inquiryVendor = "ZYRPCIE ";
  f.inquiryProduct = "TESTER";
  s.Add(f);
  s.Add(Bridge(1, 2, "BRG2"));
  AspiLib fixture;
  ScanFixtureList(fixture);
  ASSERT_EQ(fixture.GetCount(), 1);
  EXPECT_EQ(fixture.GetDevice(0)->GetTransportFlags(),
            tflag::kFixtureController | tflag::kInquiry | tflag::kPhysicalDrive);
  AspiLib main;
  ScanMainList(main, false);
  ASSERT_EQ(main.GetCount(), 1) << "the main scan lists only the bridge drive";
  // Drive number 1 proves that disk 0, the fixture, was the one left out.
  EXPECT_EQ(main.GetDevice(0)->GetDriveNumber(), 1);
}

// After CloseAll the count no longer says that the entries are usable: they are back to no
// transport and no port.
TEST(ScanDrives, CloseAllResetsButKeepsTheCount) {
  fake::Storage s;
  fake::Installed in(s);
  s.Add(Pcie(0, 2, "A"));
  AspiLib list;
  ScanMainList(list, false);
  ASSERT_EQ(list.GetCount(), 1);
  list.CloseAll();
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetDevice(0)->GetTransportFlags(), 0u);
  EXPECT_EQ(list.GetDevice(0)->GetPort(), kNoScsiPort);
  // Index 32 is out of range and gives null, unlike unused entries within the list.
  EXPECT_EQ(list.GetDevice(32), nullptr);
}

TEST(MatchUsbRow, EmptyRowTextMatchesAnythingButThePortMustAgree) {
  fake::Storage s;
  fake::Installed in(s);
  s.Add(Bridge(0, 3, ""));
  s.SetUsbTree(true);
  AspiLib list;
  list.WalkUsbTree();
  // Ids, serial and port are the search keys; a match writes the hub fields back into the same
  // record.
  UsbInfoRecord rec{};
  std::strcpy(rec.vendorId, "2109");
  std::strcpy(rec.productId, "2817");
  std::strcpy(rec.serial, "ANY");
  rec.port = 2;
  EXPECT_TRUE(list.MatchUsbRow(&rec)) << "the hub sits on port 2 and has no serial text";
  // The row found is the bridge board's hub itself, which does not count as being behind one.
  EXPECT_EQ(rec.behindBridgeHub, 0);
  EXPECT_EQ(rec.hubPortCount, 4u);
  std::strcpy(rec.vendorId, "1FAB");
  std::strcpy(rec.productId, "0901");
  rec.port = 3;
  EXPECT_TRUE(list.MatchUsbRow(&rec));
  EXPECT_EQ(rec.behindBridgeHub, 1);
  // The ids still fit the drive's row, so the port alone causes the mismatch.
  rec.port = 4;
  EXPECT_FALSE(list.MatchUsbRow(&rec));
}

}  // namespace
