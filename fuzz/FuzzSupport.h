#pragma once
// Shared by the harnesses: the entry point, a per-process scratch folder for parsers that
// only read files, and splitting one input into several files.
//
// FABKIT_FUZZ_HARNESS(name) { ... data, size ... } is LLVMFuzzerTestOneInput in a libFuzzer
// program; with FABKIT_FUZZ_REPLAY (tests/fuzz) it registers the body under its name, so
// every harness lives in one test program that replays fuzz/corpus/<name>/.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzzsupport {

using Entry = int (*)(const uint8_t* data, size_t size);

inline std::map<std::string, Entry>& Registry() {
  static std::map<std::string, Entry> harnesses;
  return harnesses;
}
inline bool RegisterHarness(const char* name, Entry entry) {
  Registry()[name] = entry;
  return true;
}

// A folder of its own for this process and harness, emptied by Reset() before each input
// so nothing one input wrote is seen by the next. Removed when the process ends.
class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    path_ = std::filesystem::temp_directory_path() /
            ("fabkit-fuzz-" + name + "-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The folder with a trailing '/', as the station keeps folder texts.
  std::string str() const { return path_.string() + "/"; }
  const std::filesystem::path& path() const { return path_; }

  void Reset() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(e.path(), ec);
  }

  // Writes bytes to a file below the folder (folders created); returns the full path.
  std::string Write(const std::string& rel, std::string_view bytes) const {
    const std::filesystem::path p = path_ / rel;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// Splits the input at every "\n--8<--\n" into at most `parts` pieces (the last keeps the
// rest); missing pieces are empty. Lets one input hold several files.
inline std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t parts) {
  static constexpr std::string_view kCut = "\n--8<--\n";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const size_t at = rest.find(kCut);
    if (at == std::string_view::npos) break;
    out.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kCut.size());
  }
  out.push_back(rest);
  out.resize(parts);
  return out;
}

// Reads bytes off the front of the input for choices a harness makes.
class Picker {
 public:
  Picker(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  std::string_view Rest() const {
    return {reinterpret_cast<const char*>(data_) + pos_, pos_ < size_ ? size_ - pos_ : 0};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzzsupport

#ifdef FABKIT_FUZZ_REPLAY
#define FABKIT_FUZZ_HARNESS(name)                                                          \
  static int FabkitFuzz_##name(const uint8_t* data, size_t size);                         \
  [[maybe_unused]] static const bool fabkit_fuzz_registered_##name =                      \
      fuzzsupport::RegisterHarness(#name, FabkitFuzz_##name);                              \
  static int FabkitFuzz_##name(const uint8_t* data, size_t size)
#else
#define FABKIT_FUZZ_HARNESS(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
