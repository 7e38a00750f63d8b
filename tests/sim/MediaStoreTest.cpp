/*
 * Checks the block store behind a drive: overlapping writes and trims, the size of repeated data
 * on disk, and what a reopened store finds. Writes go to a journal and Compact folds them into the
 * base file. The tests therefore end a store before and after compaction, or damage one of the two
 * files, and then open the folder again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "sim/core/MediaStore.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

// The bytes step by 7 and repeat after 256, so the 512-byte blocks of one pattern are alike and
// the seed tells two patterns apart.
std::vector<uint8_t> Pattern(uint32_t blocks, uint8_t seed) {
  std::vector<uint8_t> v(blocks * 512);
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

std::vector<uint8_t> ReadBack(const MediaStore& m, uint64_t lba, uint32_t count) {
  std::vector<uint8_t> v(count * 512);
  m.Read(lba, count, v.data());
  return v;
}

TEST(MediaStore, OverwritesAndTrimsSplitEarlierWrites) {
  MediaStore m;
  m.OpenInMemory();
  auto a = Pattern(8, 1), b = Pattern(2, 99);
  ASSERT_TRUE(m.Write(100, 8, a.data()));
  ASSERT_TRUE(m.Write(103, 2, b.data()));
  // Leaves a in 100-102, b in 103-104 and a again in 105-106: 3 + 2 + 2 = 7 stored blocks. Blocks
  // 99, 107 and 108 read as zeros.
  ASSERT_TRUE(m.Trim(107, 5));
  auto got = ReadBack(m, 99, 10);
  std::vector<uint8_t> want(10 * 512, 0);
  std::copy(a.begin(), a.begin() + 3 * 512, want.begin() + 512);
  std::copy(b.begin(), b.end(), want.begin() + 4 * 512);
  std::copy(a.begin() + 5 * 512, a.begin() + 7 * 512, want.begin() + 6 * 512);
  EXPECT_EQ(got, want);
  EXPECT_EQ(m.StoredBlocks(), 7u);
}

TEST(MediaStore, ARepeatedPatternIsStoredOnce) {
  fktest::ScratchDir dir("media");
  MediaStore m;
  ASSERT_TRUE(m.Open(dir.str(), nullptr));
  auto p = Pattern(128, 5);
  for (uint64_t lba = 0; lba < 128 * 200; lba += 128) ASSERT_TRUE(m.Write(lba, 128, p.data()));
  ASSERT_TRUE(m.Compact());
  EXPECT_EQ(m.StoredBlocks(), 128u * 200);
  // One pattern is 64 KB, so 200 separate copies would take 12,800 KB. The limit leaves 16 KB
  // beside a single copy.
  EXPECT_LT(std::filesystem::file_size(dir.path() / "media.dat"), 80u * 1024);
  EXPECT_EQ(ReadBack(m, 128 * 150, 128), p);
}

TEST(MediaStore, SurvivesReopeningWithAndWithoutCompaction) {
  fktest::ScratchDir dir("media");
  auto p = Pattern(4, 3), q = Pattern(1, 77);
  {
    MediaStore m;
    ASSERT_TRUE(m.Open(dir.str(), nullptr));
    ASSERT_TRUE(m.Write(10, 4, p.data()));
    ASSERT_TRUE(m.Compact());
    ASSERT_TRUE(m.Write(12, 1, q.data()));  // only in the journal: the program ends here
  }
  MediaStore m;
  ASSERT_TRUE(m.Open(dir.str(), nullptr));
  auto got = ReadBack(m, 10, 4);
  std::copy(q.begin(), q.end(), p.begin() + 2 * 512);
  EXPECT_EQ(got, p);
}

TEST(MediaStore, ATornJournalRecordIsDropped) {
  fktest::ScratchDir dir("media");
  auto p = Pattern(1, 9), q = Pattern(1, 10);
  {
    MediaStore m;
    ASSERT_TRUE(m.Open(dir.str(), nullptr));
    ASSERT_TRUE(m.Write(0, 1, p.data()));
    ASSERT_TRUE(m.Write(1, 1, q.data()));
  }
  auto journal = dir.path() / "media.journal";
  // Cuts into the second record, so the first write must survive and the second read as zeros.
  std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 3);
  {
    MediaStore m;
    ASSERT_TRUE(m.Open(dir.str(), nullptr));
    EXPECT_EQ(ReadBack(m, 0, 1), p);
    EXPECT_EQ(ReadBack(m, 1, 1), std::vector<uint8_t>(512, 0));
    ASSERT_TRUE(m.Write(2, 1, q.data()));  // appends after the last good record
  }
  MediaStore m;
  ASSERT_TRUE(m.Open(dir.str(), nullptr));
  EXPECT_EQ(ReadBack(m, 2, 1), q);
}

TEST(MediaStore, ADamagedBaseIsReportedNotIgnored) {
  fktest::ScratchDir dir("media");
  {
    MediaStore m;
    ASSERT_TRUE(m.Open(dir.str(), nullptr));
    auto p = Pattern(1, 1);
    ASSERT_TRUE(m.Write(0, 1, p.data()));
    ASSERT_TRUE(m.Compact());
  }
  {
    // Changes one byte in place without altering the file's length, so the size alone cannot give
    // the damage away.
    std::fstream f(dir.path() / "media.dat", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(40);
    f.put('X');
  }
  MediaStore m;
  std::string error;
  EXPECT_FALSE(m.Open(dir.str(), &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
}

}  // namespace
}  // namespace sim
