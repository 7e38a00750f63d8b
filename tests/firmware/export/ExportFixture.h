/*
 * Holds process-wide state still while an export test runs and gives it readers for the results.
 * ProgramFolderTest points the platform layer at a scratch folder and clears the global settings
 * and messages, so tests do not inherit each other's values. A test then runs an export and
 * compares files as bytes or as lowercase hex digests. Clock and random hooks are global as well,
 * so they are cleared again at the end of a test.
 */
#pragma once
// Shared by the export tests: a fixed random source, an independent digest check, and a
// small program folder with synthetic core images for the package writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KitImages.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/Sha256.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "platform/os/Random.h"
#include "support/TestSupport.h"

namespace exporttest {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty vector, so a missing export shows up as a failed
// comparison.
inline std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes can be read back
  // once the function returns.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

inline std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // High half first, in lowercase: 0x5A becomes "5a". Expected strings must use the same case.
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

inline std::string Sha(const uint8_t* p, size_t n) {
  uint8_t digest[32];
  sha256::Portable(p, n, digest);
  return Hex(digest, 32);
}
inline std::string Sha(const std::vector<uint8_t>& v) { return Sha(v.data(), v.size()); }

// The header's range and digest checked with the portable SHA-256, not the station's call.
inline ::testing::AssertionResult DigestConfirmed(const std::vector<uint8_t>& image) {
  // 704 is the end of the stored digest, 672 + 32, so this check also covers the reads at 660 and
  // 664.
  if (image.size() < 704) return ::testing::AssertionFailure() << "image of " << image.size() << " bytes";
  const uint32_t start = kitgen::Get32(image.data() + 660), length = kitgen::Get32(image.data() + 664);
  // The sum is taken in 64 bits; in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look in
  // range.
  if (uint64_t{start} + length > image.size())
    return ::testing::AssertionFailure() << "range " << start << "+" << length << " outside " << image.size();
  uint8_t digest[32];
  sha256::Portable(image.data() + start, length, digest);
  if (std::memcmp(digest, image.data() + 672, 32) != 0)
    return ::testing::AssertionFailure() << "stored " << Hex(image.data() + 672, 32) << ", range gives "
                                         << Hex(digest, 32);
  return ::testing::AssertionSuccess();
}

// A fixed random source for a scope: byte k of the stream is (k * 37 + 11) mod 256.
class FixedRandom {
 public:
  FixedRandom() {
    // The callback keeps a pointer to this object, which must therefore stay alive while the hook
    // is set. The counter runs on across calls: the stream starts 11, 48, 85 however it is split,
    // and as 37 is odd, 256 bytes in a row hold each value once.
    plat::SetRandomSourceForTest([this](void* buffer, size_t count) {
      auto* p = static_cast<uint8_t*>(buffer);
      for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>((next_++ * 37 + 11) & 0xFF);
    });
  }
  ~FixedRandom() { plat::SetRandomSourceForTest({}); }

 private:
  uint64_t next_ = 0;
};

inline std::vector<std::string> Errors() {
  std::vector<std::string> out;
  // Messages with other titles are dropped and the order is kept, which LastError relies on.
  for (const auto& m : RecentMessages())
    if (m.title == "Error") out.push_back(m.text);
  return out;
}
inline std::string LastError() {
  auto e = Errors();
  // With no error the result is an empty string, so a search in it fails cleanly instead of
  // reading back() of an empty vector.
  return e.empty() ? std::string() : e.back();
}

// A fresh program folder with the export's folders and zeroed settings records.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is set first because CreateOutputFolders takes no path.
    plat::SetProgramFolder(dir_.str());
    fs::create_directories(dir_.path() / "Firmware");
    CreateOutputFolders();
    std::memset(&SystemIni, 0, sizeof SystemIni);
    std::memset(&TestProcedure, 0, sizeof TestProcedure);
    // Cleared last, so a message raised during set-up cannot be taken for one from the test.
    ClearRecentMessages();
  }
  void TearDown() override {
    // Runs even when a test stops at a failed ASSERT, so a fixed clock or random source does not
    // reach the next test.
    plat::SetFixedClock(std::nullopt);
    plat::SetRandomSourceForTest({});
  }
  fs::path Path(const std::string& rel) const { return dir_.path() / rel; }
  fs::path Export(const std::string& name) const { return dir_.path() / "File For Linux Tool" / name; }
  std::vector<uint8_t> File(const std::string& rel) const { return ReadAll(Path(rel)); }

  // gtest builds a new fixture object for each test, so each gets its own directory, present
  // before SetUp and until after TearDown.
  fktest::ScratchDir dir_{"export"};
};

}  // namespace exporttest
