/*
 * Checks the CRC-16 of memory blocks and files, and the CRC line appended to a file. An
 * independent nibble-table version in the tests confirms the results beyond the known values. The
 * file tests work in a scratch directory set as the program folder.
 */
#include "foundation/Crc16.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace {

// The station's own nibble-table form; the byte-table form must agree with it.
uint16_t NibbleCrc(const std::string& s) {
  // Each entry is the CRC of one 4-bit value, made by four shifts with the reflected polynomial
  // 0xA001.
  uint16_t t[16];
  for (int i = 0; i < 16; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    for (int b = 0; b < 4; ++b) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
    t[i] = c;
  }
  uint16_t c = 0;
  for (unsigned char b : s) {
    // The low nibble goes first, because the reflected form consumes the lowest bit first.
    c = static_cast<uint16_t>(t[(c ^ b) & 0xF] ^ (c >> 4));
    c = static_cast<uint16_t>(t[(c ^ (b >> 4)) & 0xF] ^ (c >> 4));
  }
  return c;
}

TEST(Crc16, KnownValues) {
  const struct {
    std::string data;
    uint16_t want;
  } cases[] = {
      {"", 0x0000},
      {"123456789", 0xBB3D},
      {"A", 0x30C0},
      {std::string(1, '\0'), 0x0000},
      {"256GB1TB", NibbleCrc("256GB1TB")},
  };
  for (const auto& c : cases) EXPECT_EQ(Crc16(c.data.data(), c.data.size()), c.want) << c.data;
}

TEST(Crc16, NibbleTableValuesAndContinuation) {
  std::string s;
  for (int i = 0; i < 300; ++i) s += static_cast<char>(i * 7);
  EXPECT_EQ(Crc16(s.data(), s.size()), NibbleCrc(s));
  // Feeding the result of the first 100 bytes in as the start value must give the same CRC as one
  // pass.
  const uint16_t part = Crc16Update(s.data(), 100, 0);
  EXPECT_EQ(Crc16Update(s.data() + 100, s.size() - 100, part), Crc16(s.data(), s.size()));
  EXPECT_EQ(NibbleCrc(std::string(1, 1)), 0xC0C1);
}

class CrcFileTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetProgramFolder(dir_.str()); }
  fktest::ScratchDir dir_{"crc"};
};

TEST_F(CrcFileTest, FileCrcLeavesOutTrailingBytes) {
  dir_.Write("a.csv", "123456789XYZ");
  // Leaves out "XYZ", so the known check value of "123456789" must come out.
  EXPECT_EQ(FileCrc16("a.csv", 3), 0xBB3D);
  uint16_t crc = 1;
  uint64_t covered = 9;
  // Leaving out 20 of 12 bytes covers nothing but still succeeds, and both marker values are
  // overwritten with 0.
  EXPECT_TRUE(ComputeFileCrc16("a.csv", 20, &crc, &covered));
  EXPECT_EQ(crc, 0);
  EXPECT_EQ(covered, 0u);
  EXPECT_FALSE(ComputeFileCrc16("missing.csv", 0, &crc));
  EXPECT_EQ(FileCrc16("missing.csv", 0), 0);
  std::string big(10000, 'q');
  dir_.Write("big", big);
  EXPECT_EQ(FileCrc16("big", 0), Crc16(big.data(), big.size()));  // several pieces
}

TEST_F(CrcFileTest, AppendCrcLineWritesTheLine) {
  dir_.Write("Config/t.csv", "123456789");
  // The line is joined directly to the last byte of the file; no line break is added in between.
  EXPECT_EQ(AppendCrcLine("Config\\t.csv", 0x1F), 1);
  EXPECT_EQ(dir_.Read("Config/t.csv"), "123456789CRC,BB3Dh,001Fh,\r\n");
}

TEST_F(CrcFileTest, AppendCrcLineRefusesEmptyOrMissing) {
  dir_.Write("empty.csv", "");
  EXPECT_EQ(AppendCrcLine("empty.csv", 0), 0);
  EXPECT_EQ(dir_.Read("empty.csv"), "");
  EXPECT_EQ(AppendCrcLine("missing.csv", 0), 0);
}

TEST_F(CrcFileTest, AFileWhoseCrcIsZeroCanStillBeSealed) {
  // CRC-16/ARC of c followed by its own CRC (low byte first) is 0.
  const std::string body = "HEADER,,,\r\n";
  const uint16_t c = Crc16(body.data(), body.size());
  std::string file = body;
  file += static_cast<char>(c & 0xFF);
  file += static_cast<char>(c >> 8);
  ASSERT_EQ(Crc16(file.data(), file.size()), 0);
  dir_.Write("zero.csv", file);
  // FileCrc16 also gives 0 for a missing file, so a CRC of 0 must not be taken as a failure.
  EXPECT_EQ(AppendCrcLine("zero.csv", 0), 1);
  EXPECT_EQ(dir_.Read("zero.csv"), file + "CRC,0000h,0000h,\r\n");
}

}  // namespace
