/*
 * Loads the serial-number changer's settings from Setting.set into the shared SystemIni switch and
 * SnIndicatorTable, then preloads its image and renames the window caption to match. ReadSystemIni
 * clears the whole SystemIni record, the switch included, so ReadSettingSet has to run after it.
 */
#include "config/SnIndicator.h"

#include <cstdio>
#include <cstring>

#include "config/SystemIni.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"

SnIndicatorEntry SnIndicatorTable[kSnIndicatorRows] = {};

namespace {

template <size_t N>
void CopyCut(char (&dest)[N], const std::string& text) {
  // Cuts to N - 1 characters and zeroes the rest, so the field ends in NUL and holds no older
  // text.
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(dest, text.data(), n);
  std::memset(dest + n, 0, N - n);
}

std::string Replace9(const std::string& caption, const std::string& word, const std::string& with) {
  const size_t at = caption.find(word);
  if (at == std::string::npos) return caption;
  std::string out = caption;
  // A caption that ends sooner than nine characters after the word's start is padded first:
  // "Fabkit" at the end grows by three blanks.
  if (out.size() < at + 9) out.resize(at + 9, ' ');
  out.replace(at, 9, with);
  return out;
}

}  // namespace

std::string SettingSetPath() { return plat::ResolvePath(ExeFolder() + "Setting.set"); }

std::string SwitchSnChangerCaption(const std::string& caption, bool on) {
  return on ? Replace9(caption, "Fabkit", "SNChanger") : Replace9(caption, "SNChanger", "Fabkit   ");
}

void ReadSettingSet(std::string* caption, const SnChangerImage& image) {
  const std::string path = SettingSetPath();
  if (plat::IsRegularFile(path)) {
    plat::IniFile ini(path);
    SystemIni.ENSNINDICATOR = ini.ReadInteger("SNINDICATOR", "ENSNINDICATOR", 0) != 0 ? 1 : 0;
    // Clearing first drops rows whose keys have since left the file.
    std::memset(SnIndicatorTable, 0, sizeof SnIndicatorTable);
    for (int n = 1; n <= kSnIndicatorRows; ++n) {
      const std::string stem = "PHYSICALDRIVE" + std::to_string(n);
      // "nonExist" stands for a missing key, so that row's serial stays empty.
      const std::string sn = ini.ReadString("SNINDICATOR", stem + "_SN", "nonExist");
      if (sn != "nonExist") CopyCut(SnIndicatorTable[n - 1].serial, sn);
      const std::string md = ini.ReadString("SNINDICATOR", stem + "_MD", "");
      if (!md.empty()) CopyCut(SnIndicatorTable[n - 1].model, md);
    }
  }
  // Tested outside the file check: with no Setting.set, a switch left on from before still loads
  // the image.
  if (SystemIni.ENSNINDICATOR == 1) {
    const std::string mpisp = ExeFolder() + "Firmware\\MPISP4817.bin";
    const std::string local = plat::ResolvePath(mpisp);
    if (plat::IsRegularFile(local) && image.buffer && image.size) {
      const int32_t got = ReadFileToBuffer(mpisp, image.buffer, image.capacity);
      if (got >= 0) {
        *image.size = got;
      } else {
        // Too large (or unreadable): never keep a length of -1 for the changer to use.
        *image.size = 0;
        char text[800];
        std::snprintf(text, sizeof text, "%s cannot be loaded: larger than %u bytes or unreadable", local.c_str(),
                      static_cast<unsigned>(image.capacity));
        ShowErrorBox(text);
      }
    }
  }
  if (caption) *caption = SwitchSnChangerCaption(*caption, SystemIni.ENSNINDICATOR == 1);
}
