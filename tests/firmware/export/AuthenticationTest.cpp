/*
 * Checks IspAuthGeometryFor and WriteIspPackageAuth, the two steps that place a scrambled SHA-256
 * digest in an ISP package. The geometry turns the two core lengths into a digest range, a
 * 256-byte slot and a file length; the writer then seals the caller's buffer in place and, when
 * asked, saves it. Because the buffer is changed, the tests copy it first and work out the digest
 * themselves from that copy. The writer tests run in the scratch program folder of
 * ProgramFolderTest, so the presence or absence of a file can be checked exactly.
 */
#include <gtest/gtest.h>

#include <set>

#include "ExportFixture.h"
#include "firmware/IspAuthentication.h"

namespace {

using namespace exporttest;

// Positions 0, 7, 14, ... (different mod 256) and a patterned package.
std::array<uint8_t, 32> SpreadPositions() {
  std::array<uint8_t, 32> p{};
  // The largest value is 31 * 7 = 217, so nothing wraps and the 32 positions are distinct; a
  // repeat would let one digest byte overwrite another.
  for (int i = 0; i < 32; ++i) p[i] = static_cast<uint8_t>(i * 7);
  return p;
}

std::vector<uint8_t> PatternPackage(size_t size) {
  std::vector<uint8_t> v(size);
  // Without the i >> 9 term the bytes would repeat every 256; with it, offset 0 holds 0 and offset
  // 512 holds 1, so data taken from a wrong offset is noticed.
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>((i * 131 + (i >> 9)) & 0xFF);
  return v;
}

struct GeometryCase {
  const char* name;
  int32_t c0, c1;
  bool large;
  IspAuthGeometry want;
};

class AuthGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(AuthGeometry, FollowsTheCoreLengths) {
  const GeometryCase& c = GetParam();
  IspAuthOptions o;
  o.core0Length = c.c0;
  o.core1Length = c.c1;
  o.largeCore1Image = c.large;
  IspAuthGeometry g;
  // ASSERT stops the test on refusal, so the fields of g are compared only after a successful
  // call.
  ASSERT_TRUE(IspAuthGeometryFor(o, &g));
  EXPECT_EQ(g.digestFrom, c.want.digestFrom);
  EXPECT_EQ(g.digestEnd, c.want.digestEnd);
  EXPECT_EQ(g.slot, c.want.slot);
  EXPECT_EQ(g.fileLength, c.want.fileLength);
}

// Up to and including a core 0 of 0xA0000 the slot follows both cores and the file gains 0x4000:
// 0x80000 + 0x20000 puts the slot at 0xA0000 and the end at 0xA4000. One byte more and the file is
// just the sum of the cores. The large core 1 flag then selects slot 672 and a digest from 0x4000;
// without it the slot lies 0x4000 before the end, inside the digested range.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthGeometry,
    ::testing::Values(
        GeometryCase{"SmallCore0", 0x80000, 0x20000, false, {0, 0xA0000, 0xA0000, 0xA4000}},
        GeometryCase{"Core0AtTheLimit", 0xA0000, 0x20000, true, {0, 0xC0000, 0xC0000, 0xC4000}},
        GeometryCase{"LargeCore0LargeCore1", 0xA0001, 0x30000, true, {0x4000, 0xD0001, 672, 0xD0001}},
        GeometryCase{"LargeCore0SmallCore1", 0xA0001, 0x20000, false, {0, 0xC0001, 0xC0001 - 0x4000, 0xC0001}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AuthGeometryLimits, RefusesLengthsWithoutRoomForTheBlock) {
  IspAuthOptions o;
  o.core0Length = -1;
  EXPECT_FALSE(IspAuthGeometryFor(o, nullptr));
  // 0x7FFFFFF0 + 0x100 is above the int32_t maximum, so the sum itself has to be refused, not only
  // a negative length.
  o.core0Length = 0x7FFFFFF0;
  o.core1Length = 0x100;
  EXPECT_FALSE(IspAuthGeometryFor(o, nullptr));
}

class WriteAuth : public ProgramFolderTest {
 protected:
  IspAuthOptions Options(int32_t c0, int32_t c1, bool large, bool noRandom, bool sha) const {
    IspAuthOptions o;
    o.core0Length = c0;
    o.core1Length = c1;
    o.largeCore1Image = large;
    o.noRandomFiller = noRandom;
    o.saveSha256 = sha;
    return o;
  }
};

// Each geometry: the digest over its range (slot zero) sits at the 32 positions of the
// block; without random filler the other 224 bytes are zero; both files are the sealed
// package of the file length, and Sha256.bin holds the digest.
TEST_F(WriteAuth, SealsEveryGeometryWithTheDigestAtItsPositions) {
  struct Case {
    // With cores of 0x30000 + 0x8000 the slot follows them at 0x38000; both 0xA0010 cases end at
    // 0xA8010, with the slot at 672 or at 0xA4010.
    int32_t c0, c1;
    bool large;
  } cases[] = {{0x30000, 0x8000, false}, {0xA0010, 0x8000, true}, {0xA0010, 0x8000, false}};
  const auto positions = SpreadPositions();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.c0) + (c.large ? " large" : " small"));
    const IspAuthOptions o = Options(c.c0, c.c1, c.large, true, true);
    IspAuthGeometry g;
    ASSERT_TRUE(IspAuthGeometryFor(o, &g));
    std::vector<uint8_t> package = PatternPackage(0x204000);
    std::fill(package.begin() + c.c0 + c.c1, package.end(), 0);
    const std::vector<uint8_t> before = package;

    // The first flag picks the file name, with true giving the _A2 name; the second decides
    // whether files are written at all.
    const ExportStatus s = WriteIspPackageAuth(package.data(), package.size(), positions.data(), false, true, o);
    ASSERT_TRUE(s.ok) << s.message;

    std::vector<uint8_t> digested = before;
    // This matters in the third case, where the slot lies inside the digest range; hashing the old
    // slot bytes would give another digest.
    std::fill(digested.begin() + g.slot, digested.begin() + g.slot + 256, 0);
    uint8_t digest[32];
    sha256::Portable(digested.data() + g.digestFrom, static_cast<size_t>(g.digestEnd - g.digestFrom), digest);

    std::vector<uint8_t> block(package.begin() + g.slot, package.begin() + g.slot + 256);
    std::vector<uint8_t> want(256, 0);
    for (int i = 0; i < 32; ++i) want[positions[i]] = digest[i];
    EXPECT_EQ(block, want);
    // At least 224 rather than exactly, since a digest byte may itself be zero.
    EXPECT_EQ(std::count(block.begin(), block.end(), 0) >= 224, true);
    // Nothing but the slot changed.
    std::vector<uint8_t> rest = package;
    // Putting the old slot bytes back leaves any stray write as the only possible difference.
    std::copy(before.begin() + g.slot, before.begin() + g.slot + 256, rest.begin() + g.slot);
    EXPECT_TRUE(rest == before);

    // The buffer is longer than the file, so only its first fileLength bytes are expected on disk.
    // The passes share one folder, so each must replace what the last one wrote.
    const std::vector<uint8_t> file(package.begin(), package.begin() + g.fileLength);
    EXPECT_TRUE(ReadAll(Export("4817LV_ISP_Package_Auth.bin")) == file);
    EXPECT_TRUE(File("Firmware/4817LV_ISP_Package_Auth.bin") == file);
    EXPECT_EQ(ReadAll(Export("Sha256.bin")), std::vector<uint8_t>(digest, digest + 32));
  }
}

TEST_F(WriteAuth, LargeCore1LeavesTheFirst16KOutOfTheDigest) {
  const IspAuthOptions o = Options(0xA0010, 0x8000, true, true, false);
  const auto positions = SpreadPositions();
  std::vector<uint8_t> a = PatternPackage(0x204000), b = a;
  b[0] ^= 0xFF;
  // 0x3FFF is the last byte before the digest range and 0x4000, changed further down, is its
  // first; together they pin the boundary.
  b[0x3FFF] ^= 0xFF;
  ASSERT_TRUE(WriteIspPackageAuth(a.data(), a.size(), positions.data(), false, false, o).ok);
  ASSERT_TRUE(WriteIspPackageAuth(b.data(), b.size(), positions.data(), false, false, o).ok);
  // With zero filler the blocks at 672 to 927 can differ only through the digest bytes.
  EXPECT_TRUE(std::equal(a.begin() + 672, a.begin() + 928, b.begin() + 672));
  b[0x4000] ^= 0xFF;
  ASSERT_TRUE(WriteIspPackageAuth(b.data(), b.size(), positions.data(), false, false, o).ok);
  EXPECT_FALSE(std::equal(a.begin() + 672, a.begin() + 928, b.begin() + 672));
}

TEST_F(WriteAuth, EqualPositionsKeepTheLaterDigestByte) {
  auto positions = SpreadPositions();
  // Both entries are now 14. The digest is placed in index order, so byte 5 replaces byte 2 and
  // position 35 stays unused, leaving 31 distinct positions.
  positions[5] = positions[2];
  const IspAuthOptions o = Options(0x30000, 0x8000, false, true, false);
  std::vector<uint8_t> package = PatternPackage(0x204000);
  std::fill(package.begin() + 0x38000, package.end(), 0);
  std::vector<uint8_t> zeroed = package;
  ASSERT_TRUE(WriteIspPackageAuth(package.data(), package.size(), positions.data(), true, false, o).ok);
  uint8_t digest[32];
  // The slot begins at 0x38000, just where the range ends, so the unsealed copy can be hashed as
  // it is.
  sha256::Portable(zeroed.data(), 0x38000, digest);
  const uint8_t* block = package.data() + 0x38000;
  EXPECT_EQ(block[positions[2]], digest[5]);
  std::set<uint8_t> used(positions.begin(), positions.end());
  EXPECT_EQ(used.size(), 31u);
  EXPECT_EQ(std::count(block, block + 256, 0) >= 256 - 31, true);
  // write flag clear: no file.
  EXPECT_FALSE(fs::exists(Export("4817LV_ISP_Package_Auth_A2.bin")));
  EXPECT_FALSE(fs::exists(Export("Sha256.bin")));
}

// Golden: a fixed random source and a fixed package give these exact bytes; the filler is
// a permutation of 0..255 from the platform's random source (no clock seed).
TEST_F(WriteAuth, GoldenBlockWithFixedRandomFiller) {
  // Must be in place before the write, which draws the filler; its counter starts at 0, so each
  // run sees the same stream.
  FixedRandom random;
  const auto positions = SpreadPositions();
  const IspAuthOptions o = Options(0x30000, 0x8000, false, false, false);
  std::vector<uint8_t> package = PatternPackage(0x204000);
  std::fill(package.begin() + 0x38000, package.end(), 0);
  ASSERT_TRUE(WriteIspPackageAuth(package.data(), package.size(), positions.data(), true, true, o).ok);
  const std::vector<uint8_t> file = ReadAll(Export("4817LV_ISP_Package_Auth_A2.bin"));
  ASSERT_EQ(file.size(), 0x3C000u);
  // The first hash covers the block alone and the second the whole file, so a mismatch in only the
  // second points to bytes outside the block.
  EXPECT_EQ(Sha(file.data() + 0x38000, 256), "e73f5d4c8ca6a3e3cd9f9f45fd739ae3ee94f7b76f4f3148eb6872fb0a866d09");
  EXPECT_EQ(Sha(file), "5e6025addfaf3367fe0aebf6f00474219006c4f1bbb32c3730165ee30d37cc4e");
  EXPECT_FALSE(fs::exists(Export("Sha256.bin")));

  // The filler is a permutation of 0..255; only the 32 digest bytes can repeat a value.
  std::set<uint8_t> values(file.begin() + 0x38000, file.begin() + 0x38000 + 256);
  // The 32 digest bytes can remove at most 32 of the 256 filler values.
  EXPECT_GE(values.size(), 256u - 32u);
}

TEST_F(WriteAuth, AWriteThatFailsNamesTheFileAndWritesNothingAfterIt) {
  // A directory now holds the file's name, so the file cannot be opened for writing; the child
  // keeps the directory from being empty and thus from being removed by a plain delete.
  fs::create_directories(Export("4817LV_ISP_Package_Auth.bin") / "blocker");
  const auto positions = SpreadPositions();
  std::vector<uint8_t> package = PatternPackage(0x204000);
  const ExportStatus s = WriteIspPackageAuth(package.data(), package.size(), positions.data(), false, true,
                                             Options(0x30000, 0x8000, false, true, true));
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.failedFile.find("4817LV_ISP_Package_Auth.bin"), std::string::npos);
  EXPECT_NE(LastError().find("Cannot write"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("Firmware/4817LV_ISP_Package_Auth.bin")));
  // The options ask for Sha256.bin, so its absence shows that the failure ended the sequence.
  EXPECT_FALSE(fs::exists(Export("Sha256.bin")));
}

TEST_F(WriteAuth, RefusesAPackageBufferShorterThanTheFile) {
  const auto positions = SpreadPositions();
  // One byte short of the 0x3C000 file. The digest range and the slot still fit, so only the check
  // against the file length can refuse it.
  std::vector<uint8_t> package(0x38000 + 0x3FFF);
  const ExportStatus s = WriteIspPackageAuth(package.data(), package.size(), positions.data(), false, true,
                                             Options(0x30000, 0x8000, false, true, false));
  EXPECT_FALSE(s.ok);
  EXPECT_FALSE(fs::exists(Export("4817LV_ISP_Package_Auth.bin")));
}

}  // namespace
