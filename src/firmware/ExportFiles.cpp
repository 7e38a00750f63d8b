/*
 * Builds paths below the program folder and writes export files; a failed write is recorded in the
 * caller's status and shown at once, so callers need only stop on false.
 */
#include "firmware/ExportFiles.h"

#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"

std::string ProgramFilePath(const std::string& folder, const std::string& name) {
  return ExeFolder() + folder + "\\" + name;
}

bool ExportStatus::Fail(std::string file, std::string text) {
  ok = false;
  failedFile = std::move(file);
  message = std::move(text);
  ShowErrorBox(message.c_str());
  return false;
}

bool WriteExportFile(const std::string& path, const void* data, uint32_t length, ExportStatus& status) {
  // Only a return of exactly 1 counts as written.
  if (WriteRegeneratedFile(path, data, length) == 1) return true;
  return status.Fail(path, "Cannot write " + path);
}
