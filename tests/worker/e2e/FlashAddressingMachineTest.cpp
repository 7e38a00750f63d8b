// The MP-info block read straight from its flash page on the simulated drive: refused while
// the ROM gives no parameter table, read back byte for byte once the MPISP firmware runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/AspiLib.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "foundation/FileUtils.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "support/TestSupport.h"
#include "worker/FlashAddressing.h"
#include "worker/Initzyrdisku.h"

namespace {

class FlashPageMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ReleaseStorageBackend();
    root_.Write("Station.ini",
                "[Machine]\nFixture=PCIe\nSlots=1\nPopulated=0\nDriver=Miniport\nSystemLetter=C\n\n"
                "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n");
    plat::SetProgramFolder(fktest::StationDir().string() + "/");
    plat::SetMachineRoot(root_.str());
    ScanMainList(list_, false);
    for (int i = 0; i < list_.GetCount(); ++i)
      if (port_.Attach(list_.GetDevice(i))) break;
    ASSERT_TRUE(port_.IsAttached());
  }
  void TearDown() override { plat::ReleaseStorageBackend(); }
  bool LoadMpisp() {
    std::vector<uint8_t> image(262144);
    const int32_t n = ReadFileToBuffer("Firmware\\MPISP4817.bin", image.data(), uint32_t(image.size()));
    if (n <= 0) return false;
    for (int32_t at = 0; at < n; at += 0x4000) {
      const bool last = at + 0x4000 >= n;
      const uint32_t len = uint32_t(last ? n - at : 0x4000);
      if (port_.DownloadMpispPacket(image.data() + at, len, uint32_t(at / 512) | (last ? kMpispLastChunk : 0), last))
        return false;
    }
    return true;
  }

  fktest::ScratchDir root_{"flash-page"};
  AspiLib list_;
  QN4817LV port_;
};

TEST_F(FlashPageMachine, ReadsTheMpInfoPageOnceTheTableIsThere) {
  std::vector<uint8_t> out(8192, 0x5A);
  EXPECT_FALSE(ReadParamTablePage(&port_, out.data())) << "the ROM gives no parameter table";
  EXPECT_EQ(out[0], 0x5A);

  ASSERT_TRUE(LoadMpisp());
  std::vector<uint8_t> block(8192);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + (i >> 9));
  ASSERT_EQ(port_.WriteMpInfo(block.data(), 8192), 0);
  ASSERT_TRUE(ReadParamTablePage(&port_, out.data()));
  EXPECT_EQ(out, block);
}

TEST_F(FlashPageMachine, WritesTheMpInfoPagesOnlyWhereTheTableAddressesThem) {
  ASSERT_TRUE(LoadMpisp());
  std::vector<uint8_t> table(2048);
  ASSERT_EQ(port_.ReadDriveInfo(table.data(), uint32_t(table.size())), 0);
  ASSERT_TRUE(ParamTableValid(table.data()));
  InitZyrDiskThread w(true);  // progress only; no record
  std::vector<uint8_t> block(8192);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 13 + 1);
  std::vector<uint8_t> out(8192);

  // Every page of the block; the page read back is the block.
  ASSERT_TRUE(WriteMpInfoPages(w, &port_, table.data(), block.data()));
  ASSERT_EQ(port_.ReadMpInfo(out.data(), 8192), 0);
  EXPECT_EQ(out, block);

  // Tables that cannot address the block, or whose pages cannot hold it: refused before
  // the erase, the block stays.
  struct Bad {
    const char* what;
    void (*change)(std::vector<uint8_t>&);
  } bad[] = {
      {"no signature", [](std::vector<uint8_t>& t) { t[0] = 'X'; }},
      {"zero divisor", [](std::vector<uint8_t>& t) { t[20] = 0; }},
      {"15 sectors per page", [](std::vector<uint8_t>& t) { t[67] = 15; }},
      {"spare mark past its sector", [](std::vector<uint8_t>& t) { t[22] = 1, t[19] = 32, t[34] = 16; }},
  };
  for (const Bad& b : bad) {
    std::vector<uint8_t> t = table;
    b.change(t);
    EXPECT_FALSE(WriteMpInfoPages(w, &port_, t.data(), block.data())) << b.what;
    ASSERT_EQ(port_.ReadMpInfo(out.data(), 8192), 0);
    EXPECT_EQ(out, block) << b.what;
  }

  // No pages: the block is erased and nothing written.
  std::vector<uint8_t> none = table;
  none[72] = none[73] = 0;
  EXPECT_TRUE(WriteMpInfoPages(w, &port_, none.data(), block.data()));
  ASSERT_EQ(port_.ReadMpInfo(out.data(), 8192), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(8192, 0));
}

}  // namespace
