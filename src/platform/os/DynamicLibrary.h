#pragma once
// Dynamic libraries of the platform layer: load a library by the platform's file name, look
// its procedures up by name, free it.
//
// File names: the station names libraries as the platform it was made for does ("X.dll",
// "Sub\X.dll", relative to the program folder). On this platform the file of "X.dll" is the
// shared library "libX.so" in the same folder:
//   "QualboxerDll\Qualbox.dll"  ->  <program folder>/QualboxerDll/libQualbox.so
//   "QN4812LVDLL.dll"           ->  <program folder>/libQN4812LVDLL.so
// '\' separates folders, a relative name resolves under the program folder (ResolvePath, with
// its case-insensitive lookup), the ".dll" extension (any case) is replaced by ".so" and the
// file name gets the prefix "lib". A name that already ends in ".so" is taken as it is.
//
// Error codes are the platform's: 126 (module not found) when the file does not exist, 193
// (bad image) when it exists but cannot be loaded, 127 (procedure not found) for a missing
// name. The loader's own message goes to the debug output.
#include <cstdint>
#include <string>

namespace plat {

inline constexpr uint32_t kErrorModNotFound = 126;
inline constexpr uint32_t kErrorProcNotFound = 127;
inline constexpr uint32_t kErrorBadExeFormat = 193;

// The shared-library file that stands for a platform library name.
std::string SharedLibraryPath(const std::string& windowsName);

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // Loads the library (freeing one held before); false with *error set on failure.
  bool Load(const std::string& windowsName, uint32_t* error = nullptr);
  bool Loaded() const { return handle_ != nullptr; }
  // The address of a procedure; null when the library lacks it (or none is loaded).
  void* Symbol(const std::string& name) const;
  void Free();
  const std::string& Path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace plat
