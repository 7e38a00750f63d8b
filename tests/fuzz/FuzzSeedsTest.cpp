// Replays the committed seed corpus of every fuzz harness (fuzz/corpus/<name>/), including
// the crash regressions kept there, and checks that harnesses and corpora pair up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Cross-checks harness sources, registry and corpus directories by name, then runs each registered
// entry on an empty input and on its seed files. The registry also supplies the test parameters,
// so a newly registered harness gets its replay test without an edit here. An entry passes by
// returning 0 for each input.
fs::path FuzzDir() { return fktest::SourceDir() / "fuzz"; }

std::vector<std::string> HarnessNames() {
  std::vector<std::string> names;
  for (const auto& [name, entry] : fuzzsupport::Registry()) names.push_back(name);
  return names;
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzHarnesses, EveryHarnessFileIsRegisteredAndHasSeeds) {
  std::set<std::string> files, corpora;
  for (const auto& e : fs::directory_iterator(FuzzDir()))
    if (e.path().extension() == ".cpp") files.insert(e.path().stem().string());
  for (const auto& e : fs::directory_iterator(FuzzDir() / "corpus"))
    if (e.is_directory()) corpora.insert(e.path().filename().string());
  const std::vector<std::string> names = HarnessNames();
  EXPECT_EQ(files, std::set<std::string>(names.begin(), names.end()))
      << "each fuzz/<name>.cpp declares FABKIT_FUZZ_HARNESS(<name>)";
  EXPECT_EQ(files, corpora) << "each harness has its seeds in fuzz/corpus/<name>/";
}

class FuzzSeeds : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzSeeds, ReplayClean) {
  const fuzzsupport::Entry entry = fuzzsupport::Registry().at(GetParam());
  // Gives the zero-length call a valid pointer, which an empty vector's data() would not
  // guarantee.
  static const uint8_t kNone = 0;
  EXPECT_EQ(entry(&kNone, 0), 0) << "empty input";
  const fs::path dir = FuzzDir() / "corpus" / GetParam();
  std::vector<fs::path> seeds;
  // A missing directory leaves the list empty, so the test fails at the assertion below instead of
  // by a filesystem exception.
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) seeds.push_back(e.path());
  // Directory iteration has no defined order; sorting keeps the replay order the same on each
  // machine.
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty()) << dir;
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.filename().string());
    const std::vector<uint8_t> bytes = ReadBytes(seed);
    EXPECT_EQ(entry(bytes.data(), bytes.size()), 0);
  }
}

// The harness name becomes the test name unchanged, so it must be unique and hold only letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzSeeds, ::testing::ValuesIn(HarnessNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
