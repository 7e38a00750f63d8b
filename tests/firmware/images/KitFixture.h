#pragma once
// A program folder holding the generated kit, made once per test program and shared;
// tests that change a file put it back.
#include <gtest/gtest.h>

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
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "support/TestSupport.h"

namespace fwtest {

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

inline std::string Text(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  return s.substr(0, s.find('\0'));
}

// The generated kit, once per process.
inline const std::filesystem::path& KitFolder() {
  // A static, not a leaked pointer: every test runs in a process of its own, and each
  // would otherwise leave a generated kit behind in the scratch folder.
  static const fktest::ScratchDir dir("kit");
  static const bool generated = [] {
    std::string error;
    const bool ok = kitgen::GenerateKit(dir.path().string(), FABKIT_KIT_DIR, &error);
    if (!ok) ADD_FAILURE() << error;
    return ok;
  }();
  (void)generated;
  return dir.path();
}

// Puts a file back as it was when the scope ends.
class FileRestorer {
 public:
  explicit FileRestorer(std::filesystem::path p) : path_(std::move(p)), existed_(std::filesystem::exists(path_)) {
    if (existed_) bytes_ = ReadAll(path_);
  }
  ~FileRestorer() {
    if (existed_)
      WriteAll(path_, bytes_);
    else
      std::filesystem::remove(path_);
  }

 private:
  std::filesystem::path path_;
  bool existed_;
  std::vector<uint8_t> bytes_;
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetProgramFolder(KitFolder().string() + "/");
    std::memset(&SystemIni, 0, sizeof SystemIni);
    std::memset(&TestProcedure, 0, sizeof TestProcedure);
    FreeImageBuffers(FirmwareImages);
    std::memset(static_cast<void*>(&FirmwareImages), 0, sizeof FirmwareImages);
    ASSERT_TRUE(AllocateImageBuffers(FirmwareImages));
    FwImageSizes[kFwCore0] = static_cast<int32_t>(kitgen::kCore0Size);
    FwImageSizes[kFwCore1] = static_cast<int32_t>(kitgen::kCore1Size);
    CreateOutputFolders();
    ClearRecentMessages();
  }
  void TearDown() override {
    FreeImageBuffers(FirmwareImages);
    plat::SetFixedClock(std::nullopt);
  }

  std::filesystem::path Kit(const std::string& rel) const { return KitFolder() / rel; }
  std::vector<uint8_t> KitFile(const std::string& rel) const { return ReadAll(Kit(rel)); }

  static std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const auto& m : RecentMessages())
      if (m.title == "Error") out.push_back(m.text);
    return out;
  }
  static std::string LastError() {
    auto e = Errors();
    return e.empty() ? std::string() : e.back();
  }
};

}  // namespace fwtest
