/*
 * Compares the drive identifier builders and the image digest refresh with bytes worked out by
 * hand. The NQN tests fix the clock, since the name carries the year and month. The EUI-64 and
 * NGUID tests pass local option or settings records instead of the globals, and switch ChannelFW2
 * to see both byte orders. The digest tests alter an image or its range fields, refresh it and let
 * DigestConfirmed recompute the result.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "firmware/DriveIdentifiers.h"
#include "firmware/LinuxExport.h"

namespace {

using namespace exporttest;

// The length is bounded at 256, so an area without a terminator is not read past its end.
std::string NqnOf(const uint8_t* area) { return std::string(reinterpret_cast<const char*>(area), strnlen(reinterpret_cast<const char*>(area), 256)); }

class Nqn : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetFixedClock(plat::LocalTime{2024, 3, 5, 10, 0, 0, 0, 2}); }
  void TearDown() override { plat::SetFixedClock(std::nullopt); }
};

TEST_F(Nqn, NamesTheDateDomainAndSerial) {
  uint8_t area[256];
  // Non-zero fill, so a terminator the builder failed to write would show as extra characters in
  // the name.
  std::memset(area, 0xEE, sizeof area);
  BuildNqn(area, "AA000000000000000001", "d");
  EXPECT_EQ(NqnOf(area), "nqn.2024-03.com.d:nvm-subsystem-sn-AA000000000000000001");
  plat::SetFixedClock(plat::LocalTime{2031, 11, 30, 0, 0, 0, 0, 0});
  // The explicit length 8 makes the four NULs part of the serial; the name read back must still
  // end at SN12.
  BuildNqn(area, std::string_view("SN12\0\0\0\0", 8), "maker");
  EXPECT_EQ(NqnOf(area), "nqn.2031-11.com.maker:nvm-subsystem-sn-SN12");
}

TEST_F(Nqn, AShorterSerialEndsTheNameWithoutTheEarlierTail) {
  // Larger than the name area, so the 0xEE bytes behind it act as a guard against writing too far.
  uint8_t area[300];
  std::memset(area, 0xEE, sizeof area);
  BuildNqn(area, "AA000000000000000001", "d");
  BuildNqn(area, "B7", "d");
  const std::string name = "nqn.2024-03.com.d:nvm-subsystem-sn-B7";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), name.size()), name);
  // Checks to the end of the area, since the first, longer name would otherwise remain hidden
  // behind the terminator.
  for (size_t i = name.size(); i < kNqnAreaSize; ++i) ASSERT_EQ(area[i], 0) << i;
  EXPECT_EQ(area[kNqnAreaSize], 0xEE);  // nothing past the name area
}

TEST_F(Nqn, ALongNameIsCutAt255Characters) {
  uint8_t area[256];
  // The serial alone is over the limit; 255 characters and the terminator fill the 256 bytes
  // exactly.
  BuildNqn(area, std::string(300, 'S'), "d");
  EXPECT_EQ(NqnOf(area).size(), 255u);
  EXPECT_EQ(area[255], 0);
}

TEST(ReverseWord, ReversesPairsWithinTheEvenLength) {
  char a[] = "0A1B2C";
  ReverseWordString(a, 6);
  EXPECT_STREQ(a, "2C1B0A");
  char b[] = "0A1B2C3";
  // Only the first six characters form pairs, so the seventh, '3', keeps its place.
  ReverseWordString(b, 7);
  EXPECT_STREQ(b, "2C1B0A3");
  char c[] = "ABCD";
  ReverseWordString(c, 0);
  EXPECT_STREQ(c, "ABCD");
}

struct BarcodeCase {
  const char* name;
  const char* serial;
  bool tamsel, byNvme, ver1, channelFW2;
  std::array<uint8_t, 8> want;
};

class Eui64Barcode : public ::testing::TestWithParam<BarcodeCase> {};

TEST_P(Eui64Barcode, PrefixThenSerial) {
  const BarcodeCase& c = GetParam();
  Eui64BarcodeOptions o;
  o.tamsel = c.tamsel;
  o.prefix = 0x5A1B2C3D;
  o.eui64ByNvme = c.byNvme;
  o.useEui64Ver1 = c.ver1;
  o.channelFW2 = c.channelFW2;
  uint8_t out[8];
  BuildEui64FromBarcode(out, c.serial, o);
  EXPECT_EQ(Hex(out, 8), Hex(c.want.data(), 8));
}

// Without tamsel, three characters are skipped and eight read as hex pairs: in "ABCx2G4" x2 gives
// 02, G4 gives 04 and the missing pairs 0. With tamsel the serial is decimal: 291 is 0x123, stored
// as 00 00 01 23. Reversal treats the first three bytes and the last five as separate groups, so
// 3D moves to the end. It happens when channelFW2 is clear, and in the last case with it set,
// through byNvme and ver1 together.
INSTANTIATE_TEST_SUITE_P(
    Cases, Eui64Barcode,
    ::testing::Values(
        BarcodeCase{"KardelHex", "ABC12345678XYZ", false, false, false, true, {0x5A, 0x1B, 0x2C, 0x3D, 0x12, 0x34, 0x56, 0x78}},
        BarcodeCase{"TamselDecimal", "291", true, false, false, true, {0x5A, 0x1B, 0x2C, 0x3D, 0x00, 0x00, 0x01, 0x23}},
        BarcodeCase{"NonHexCountsZero", "ABCx2G4", false, false, false, true, {0x5A, 0x1B, 0x2C, 0x3D, 0x02, 0x04, 0, 0}},
        BarcodeCase{"ReversedWithoutChannelFW2", "ABC12345678", false, false, false, false,
                    {0x2C, 0x1B, 0x5A, 0x78, 0x56, 0x34, 0x12, 0x3D}},
        BarcodeCase{"ReversedByNvmeVer1", "291", true, true, true, true, {0x2C, 0x1B, 0x5A, 0x23, 0x01, 0x00, 0x00, 0x3D}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Eui64Config, ByteOrderFollowsChannelFW2) {
  TestProcedureStruct cfg{};
  SYSTEM_INI sys{};
  SetCfgText(cfg.EUI64, "0102030405060708");
  SetCfgText(cfg.IEEE, "A1B2C3");
  uint8_t oui[3], eui[8];
  BuildEui64FromConfig(cfg, sys, oui, eui);
  // Two groups are reversed, 01 02 03 and 04 to 08; the separate IEEE bytes keep their order.
  EXPECT_EQ(Hex(eui, 8), "0302010807060504");
  EXPECT_EQ(Hex(oui, 3), "a1b2c3");
  sys.ChannelFW2 = 1;
  BuildEui64FromConfig(cfg, sys, oui, eui);
  EXPECT_EQ(Hex(eui, 8), "0102030405060708");
}

TEST(Nguid, LaysOutIeeeExtIdAndVsExtId) {
  TestProcedureStruct cfg{};
  SYSTEM_INI sys{};
  SetCfgText(cfg.IEEE, "0A1B2C");
  SetCfgText(cfg.ExtID, "1122334455");
  SetCfgText(cfg.VsExtID, "66778899AABBCCDD");
  SetCfgText(cfg.SERIALBEGIN, "AA000000000000001234");
  sys.ManualExtID = 1;
  sys.ChannelFW2 = 1;
  uint8_t out[16];
  BuildNguid(cfg, sys, out);
  // Three IEEE bytes, five from ExtID and eight from VsExtID make up the 16.
  EXPECT_EQ(Hex(out, 16), "0a1b2c112233445566778899aabbccdd");

  // Reversed parts; part B from "010000" and characters 17-20 of the serial number.
  sys.ManualExtID = 0;
  sys.ChannelFW2 = 0;
  BuildNguid(cfg, sys, out);
  // Part B reads 01 00 00 12 34 before reversal; each of the three parts is reversed within its
  // own place.
  EXPECT_EQ(Hex(out, 16), "2c1b0a3412000001ddccbbaa99887766");
}

TEST(Nguid, AShortSerialLeavesZeroBytesInPartB) {
  TestProcedureStruct cfg{};
  SYSTEM_INI sys{};
  SetCfgText(cfg.IEEE, "0A1B2C");
  SetCfgText(cfg.SERIALBEGIN, "AA0000000000000012");  // 18 characters: "12" only
  sys.ChannelFW2 = 1;
  uint8_t out[16];
  BuildNguid(cfg, sys, out);
  // Part B becomes 01 00 00 12 00, and the eight zero bytes after it come from the unset VsExtID.
  EXPECT_EQ(Hex(out, 16), "0a1b2c01000012000000000000000000");
}

TEST(ImageDigest, RefreshMatchesAnIndependentDigestOfTheRange) {
  std::vector<uint8_t> image = kitgen::MakeImage("MPISP", "MP00R100", "", 0x9000);
  image[0x5000] ^= 0x5A;
  // Shows that the changed byte lies in the digested range and the stored digest is stale;
  // otherwise the refresh could pass by doing nothing.
  ASSERT_FALSE(DigestConfirmed(image));
  ASSERT_TRUE(RefreshImageDigest(image.data(), image.size()));
  EXPECT_TRUE(DigestConfirmed(image));

  // Another range: only bytes 672-703 change.
  kitgen::Put32(image.data() + 660, 0x1000);
  kitgen::Put32(image.data() + 664, 0x100);
  std::vector<uint8_t> before = image;
  ASSERT_TRUE(RefreshImageDigest(image.data(), image.size()));
  EXPECT_TRUE(DigestConfirmed(image));
  for (size_t i = 0; i < image.size(); ++i)
    if (i < 672 || i >= 704) {
      ASSERT_EQ(image[i], before[i]) << i;
    }
  // The range 0x1000 to 0x10FF does not touch the stored digest, so the copy from before the
  // refresh gives the same hash.
  EXPECT_EQ(Hex(image.data() + 672, 32), Sha(before.data() + 0x1000, 0x100));
}

TEST(ImageDigest, ARangeOutsideTheImageLeavesItUntouched) {
  std::vector<uint8_t> image = kitgen::MakeImage("MPISP", "MP00R100", "", 0x2000);
  kitgen::Put32(image.data() + 664, 0x2000);  // 704 + 0x2000 > 0x2000
  const std::vector<uint8_t> before = image;
  EXPECT_FALSE(RefreshImageDigest(image.data(), image.size()));
  EXPECT_EQ(image, before);
  // One byte less than the 704 needed to hold the digest field.
  EXPECT_FALSE(RefreshImageDigest(image.data(), 703));
  // In 32 bits this start plus 0x20 wraps to 0x10, which would pass a plain bounds check; the
  // range must still be refused.
  kitgen::Put32(image.data() + 660, 0xFFFFFFF0);
  kitgen::Put32(image.data() + 664, 0x20);
  EXPECT_FALSE(RefreshImageDigest(image.data(), image.size()));
}

}  // namespace
