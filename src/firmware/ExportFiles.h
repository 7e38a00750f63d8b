#pragma once
// Files the export for the Linux tool and the package writers put beside the program, and
// how a write that fails stops them: the first file that cannot be written is named in an
// error box, and nothing after it is written, so the workers never download stale files.
#include <cstdint>
#include <string>

inline constexpr char kLinuxToolFolder[] = "File For Linux Tool";
inline constexpr char kFirmwareFolder[] = "Firmware";
inline constexpr char kLsCoreBinFolder[] = "File For Linux Tool\\LsCoreBin";

// "%s%s\%s": program folder (with its separator), folder, file name.
std::string ProgramFilePath(const std::string& folder, const std::string& name);

// Outcome of an export step: ok, or the full path of the file that could not be written
// (or read) and the text the operator was shown.
struct ExportStatus {
  bool ok = true;
  std::string failedFile;
  std::string message;
  explicit operator bool() const { return ok; }

  // Records the failure and shows the text in the error box; returns false.
  bool Fail(std::string file, std::string text);
};

// Writes the whole file (through a temporary file and a rename). On failure: the error
// box "Cannot write %s" with the full path, the status records it, false.
bool WriteExportFile(const std::string& path, const void* data, uint32_t length, ExportStatus& status);
