/*
 * Drives the storage functions in the way a Windows program would: open a device by name, send
 * control requests with raw byte records, and walk the device tree. Most tests describe a machine
 * in Station.ini and let the active backend load it, while the last one puts a recording backend
 * in its place. The backend is shared by the whole process, so each test releases or replaces it
 * before use and clears it at the end. The helpers at the top build and read the binary records
 * byte by byte.
 */
#include "platform/storage/Storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/os/Paths.h"
#include "platform/storage/StorageBackend.h"
#include "support/TestSupport.h"

namespace plat {
namespace {

// Writes the lowest byte first, so 0x12345678 becomes 78 56 34 12.
void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift, as a value of 0x80 or more would otherwise
// move into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A SCSI pass-through (direct) of this build's layout; returns the SCSI status or 0xFF.
struct Spt {
  uint32_t error = 0;
  uint8_t status = 0xFF;
};
// Builds the record by offset: a 56-byte header, then 32 bytes for sense data, whose offset is
// stored at byte 32. The command starts at byte 36 and has room for 16 bytes, so cdb must not be
// longer. The same record serves as input and output, and the SCSI status comes back in byte 2.
Spt Scsi(DeviceHandle h, std::vector<uint8_t> cdb, uint8_t* data, uint32_t length, bool in,
         const RequestOptions& options = {}) {
  uint8_t rec[56 + 32] = {};
  rec[0] = 56;
  rec[6] = uint8_t(cdb.size());
  rec[7] = 32;
  rec[8] = in ? 1 : 0;
  Le32(rec + 12, length);
  uintptr_t p = reinterpret_cast<uintptr_t>(data);
  // The caller's buffer travels as an 8-byte pointer inside the record, so it must stay valid
  // until the request has ended.
  std::memcpy(rec + 24, &p, 8);
  Le32(rec + 32, 56);
  std::memcpy(rec + 36, cdb.data(), cdb.size());
  Spt s;
  s.error = DeviceControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, rec, sizeof rec, rec, sizeof rec, nullptr, options);
  if (!s.error) s.status = rec[2];
  return s;
}
// The block address goes highest byte first, unlike the fields of the record: block 4096 becomes
// 00 00 10 00. The count fills only the low byte of its field, so one command covers at most 255
// blocks.
std::vector<uint8_t> Rw10(uint8_t op, uint32_t lba, uint8_t count) {
  return {op, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, count, 0};
}

class StorageOnMachine : public ::testing::Test {
 protected:
  fktest::ScratchDir root{"storage"};
  // The old backend is released before the root changes, so that the next call for the active one
  // loads the new Station.ini. A failed assertion leaves only this method, not the test that
  // called it.
  void Start(const std::string& station) {
    root.Write("Station.ini", station);
    ReleaseStorageBackend();
    SetMachineRoot(root.str());
    ASSERT_NE(ActiveStorageBackend(), nullptr) << StorageBackendError();
  }
  void TearDown() override { ReleaseStorageBackend(); }
};

TEST_F(StorageOnMachine, OpensDevicesByTheirNames) {
  // No tester controllers: their USB disks would take the numbers after the drives.
  Start("[Machine]\nPopulated=0-2\n[Fixture]\nNoTester=1\n[Slot1]\nLetter=E\n");
  // Slots 0 to 2 follow the system's own drive 0 as drives 1 to 3, so number 4 is the first that
  // is missing. Letter case is ignored, but the colon after a SCSI port or drive letter is
  // required.
  struct Case {
    const char* name;
    uint32_t error;
  } cases[] = {
      {"\\\\.\\PHYSICALDRIVE0", 0}, {"\\\\.\\PhysicalDrive3", 0}, {"\\\\.\\PHYSICALDRIVE4", kErrorFileNotFound},
      {"\\\\.\\Scsi1:", 0},         {"\\\\.\\SCSI3:", 0},          {"\\\\.\\Scsi30:", kErrorFileNotFound},
      {"\\\\.\\scsi2:", 0},         {"\\\\.\\Scsj2:", kErrorFileNotFound}, {"\\\\.\\Scsi2", kErrorFileNotFound},
      {"\\\\.\\e:", 0},             {"\\\\.\\C:", 0},              {"\\\\.\\G:", kErrorFileNotFound},
      {"\\\\.\\PHYSICALDRIVE", kErrorFileNotFound}, {"", kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    // The odd start value shows whether a successful open really writes 0 to the error.
    uint32_t error = 12345;
    DeviceHandle h = OpenDevice(c.name, &error);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(h == kInvalidDevice, c.error != 0) << c.name;
    EXPECT_EQ(CloseDevice(h), 0u);
  }
  // Bit 0 stands for drive A, so C and E give bits 2 and 4, which is 0x14.
  EXPECT_EQ(GetLogicalDriveMask(), 1u << 2 | 1u << 4);
  EXPECT_EQ(GetSystemFolder(), "C:\\Windows");
}

TEST_F(StorageOnMachine, PropertyQueryAndAddressDescribeTheDisk) {
  Start("[Machine]\nPopulated=0\n");
  DeviceHandle h = OpenDevice("\\\\.\\PHYSICALDRIVE1");
  ASSERT_NE(h, kInvalidDevice);
  // A query of zeros asks for the standard device descriptor. In the answer, byte 12 holds the
  // offset of the vendor text and byte 28 the bus type.
  uint8_t query[12] = {};
  uint8_t desc[256] = {};
  uint32_t returned = 0;
  ASSERT_EQ(DeviceControl(h, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, desc, sizeof desc, &returned), 0u);
  EXPECT_EQ(Le32(desc + 28), kBusTypeNvme);
  EXPECT_GE(returned, 40u);
  EXPECT_STREQ(reinterpret_cast<char*>(desc + Le32(desc + 12)), "NVMe");
  uint8_t addr[8] = {};
  ASSERT_EQ(DeviceControl(h, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, addr, sizeof addr, &returned), 0u);
  EXPECT_EQ(addr[4], 1);  // SCSI port of slot 0
  EXPECT_EQ(DeviceControl(h, 0x12345678, nullptr, 0, nullptr, 0), kErrorInvalidFunction);
  EXPECT_EQ(DeviceControl(h, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, nullptr, 8), kErrorInvalidParameter);
  CloseDevice(h);
  EXPECT_EQ(DeviceControl(h, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, addr, sizeof addr), kErrorInvalidHandle);
}

TEST_F(StorageOnMachine, WhatWasWrittenIsReadBackAfterTheMachineIsReloaded) {
  Start("[Machine]\nPopulated=0\n");
  std::vector<uint8_t> data(512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ 0x5A);
  DeviceHandle h = OpenDevice("\\\\.\\PHYSICALDRIVE1");
  ASSERT_EQ(Scsi(h, Rw10(0x2A, 4096, 1), data.data(), 512, false).status, 0);
  CloseDevice(h);
  // Nothing of the machine stays in memory after this, so the data read below must come from what
  // was stored under the root. The root is still set, and the next call for the active backend
  // loads the same machine.
  ReleaseStorageBackend();  // the program ends

  ASSERT_NE(ActiveStorageBackend(), nullptr) << StorageBackendError();
  h = OpenDevice("\\\\.\\PHYSICALDRIVE1");
  std::vector<uint8_t> back(512);
  ASSERT_EQ(Scsi(h, Rw10(0x28, 4096, 1), back.data(), 512, true).status, 0);
  EXPECT_EQ(back, data);
  CloseDevice(h);
}

TEST_F(StorageOnMachine, CancellingReleasesAHungRequest) {
  Start("[Machine]\nPopulated=0\n[Slot0]\nFault1=scsi:28 hang\n");
  DeviceHandle h = OpenDevice("\\\\.\\PHYSICALDRIVE1");
  CancelToken token;
  std::vector<uint8_t> block(512);
  Spt result;
  std::thread worker([&] {
    RequestOptions o;
    o.cancel = &token;
    result = Scsi(h, Rw10(0x28, 0, 1), block.data(), 512, true, o);
  });
  // The pause gives the worker time to get stuck in the read. The expected result does not depend
  // on it, since a token cancelled early aborts the request too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  token.Cancel();
  worker.join();
  EXPECT_EQ(result.error, kErrorOperationAborted);
  // A token cancelled before the request stops it at once.
  RequestOptions o;
  o.cancel = &token;
  EXPECT_EQ(Scsi(h, Rw10(0x00, 0, 0), nullptr, 0, false, o).error, kErrorOperationAborted);
  // A token stays cancelled until it is reset; after that the same token lets a request through.
  token.Reset();
  EXPECT_EQ(Scsi(h, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, false, o).status, 0);
  CloseDevice(h);
}

TEST_F(StorageOnMachine, DeviceTreeLeadsFromTheDiskToItsController) {
  Start("[Machine]\nPopulated=0\n[Fixture]\nNoTester=1\n[Slot0]\nPci=12:31.7\n");
  auto disks = ListDevices(DeviceClass::DiskInterface);
  // The list holds the system's disk first and the disk of slot 0 second, so disks[1] is the one
  // whose controller has the address set above.
  ASSERT_EQ(disks.size(), 2u);
  std::string path, location;
  ASSERT_TRUE(GetDeviceText(disks[1], DeviceText::InterfacePath, &path));
  ASSERT_TRUE(GetDeviceText(DeviceParent(disks[1]), DeviceText::LocationInfo, &location));
  EXPECT_EQ(location, "PCI bus 12, device 31, function 7");
  DeviceHandle h = OpenDevice(path);
  ASSERT_NE(h, kInvalidDevice);
  uint8_t number[12] = {};
  ASSERT_EQ(DeviceControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, number, sizeof number), 0u);
  EXPECT_EQ(Le32(number + 4), 1u);
  CloseDevice(h);
  EXPECT_EQ(DeviceParent(kNoNode), kNoNode);
  std::string none;
  EXPECT_FALSE(GetDeviceText(kNoNode, DeviceText::Description, &none));
}

TEST(StorageWithoutMachine, AMalformedStationIsReportedAndNothingOpens) {
  fktest::ScratchDir root("storage");
  root.Write("Station.ini", "[Machine]\nSlots=99\n");
  ReleaseStorageBackend();
  SetMachineRoot(root.str());
  uint32_t error = 0;
  EXPECT_EQ(OpenDevice("\\\\.\\PHYSICALDRIVE0", &error), kInvalidDevice);
  // A station that cannot be loaded gives "not ready", which keeps it apart from a name that was
  // not found on a working machine.
  EXPECT_EQ(error, kErrorNotReady);
  EXPECT_NE(StorageBackendError().find("Station.ini"), std::string::npos) << StorageBackendError();
  EXPECT_TRUE(ListDevices(DeviceClass::DiskInterface).empty());
  ReleaseStorageBackend();
}

// A backend of the test's own: the storage functions carry requests to it unchanged.
class Recorder : public StorageBackend {
 public:
  // A copy of the request, but the pointers in it still lead to the caller's buffers and token.
  ControlRequest last;
  uint32_t Open(const std::string& name, int64_t* h) override {
    *h = name == "\\\\.\\X" ? 7 : 0;
    return *h ? kErrorSuccess : kErrorFileNotFound;
  }
  uint32_t Close(int64_t) override { return kErrorSuccess; }
  uint32_t Control(int64_t, const ControlRequest& r, uint32_t* returned) override {
    last = r;
    *returned = 1000;  // more than any buffer: the caller must not see it
    return kErrorIoDevice;
  }
  std::vector<DevNode> ListDevices(DeviceClass) override { return {1, 2}; }
  DevNode Parent(DevNode) override { return 0; }
  std::vector<DevNode> Children(DevNode) override { return {}; }
  bool Text(DevNode, DeviceText, std::string*) override { return false; }
  bool Value(DevNode, DeviceValue, uint32_t*) override { return false; }
  bool UsbStringDescriptor(DevNode, uint8_t, uint16_t, std::vector<uint8_t>*) override { return false; }
  uint32_t LogicalDriveMask() override { return 0x10; }
  std::string SystemFolder() override { return "D:\\Windows"; }
};

TEST(StorageWithOwnBackend, RequestsReachTheBackendWithTokenAndTimeout) {
  Recorder rec;
  UseStorageBackend(&rec);
  DeviceHandle h = OpenDevice("\\\\.\\X");
  ASSERT_EQ(h, 7);
  uint8_t in[4] = {1, 2, 3, 4}, out[8] = {};
  uint32_t returned = 0;
  CancelToken token;
  RequestOptions o;
  o.cancel = &token;
  o.timeoutSeconds = 30;
  EXPECT_EQ(DeviceControl(h, 0xE0, in, 4, out, 8, &returned, o), kErrorIoDevice);
  EXPECT_EQ(rec.last.code, 0xE0u);
  EXPECT_EQ(rec.last.in, in);
  EXPECT_EQ(rec.last.outSize, 8u);
  EXPECT_EQ(rec.last.cancel, &token);
  EXPECT_EQ(rec.last.timeoutSeconds, 30u);
  // The backend claimed 1000 bytes, and the caller sees 8, the size of its buffer, even though the
  // request failed.
  EXPECT_EQ(returned, 8u);
  // Without a token the backend still gets one, which never fires.
  DeviceControl(h, 0xE1, nullptr, 0, nullptr, 0);
  ASSERT_NE(rec.last.cancel, nullptr);
  EXPECT_FALSE(rec.last.cancel->IsCancelled());
  EXPECT_EQ(GetLogicalDriveMask(), 0x10u);
  EXPECT_EQ(ListDevices(DeviceClass::UsbHostController).size(), 2u);
  // The recorder lives on this test's stack, so it must be taken out before the test returns.
  UseStorageBackend(nullptr);
}

}  // namespace
}  // namespace plat
