/*
 * Searches a flash part name for fixed substrings to get two separate numbers, a flash type and a
 * family code, and copies firmware images from the folder that belongs to the type into working
 * folders below the program folder. The type is an index into kTypeFolders, so the numbers
 * ClassifyFlash returns and the order of that table must change together. The copy routines go
 * through CopyOneChecked, which turns the errno left by CopyOver into an error box.
 */
#include "config/FlashType.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "config/SystemIni.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace {

// The search is case-sensitive: "bics4" is found in "Sandisk bics4" but not in "Sandisk BiCS4".
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Indexed by flash type; types 0 and 14 share the B16 folder. The array size is fixed by
// kFlashTypeCount, so a row too few still compiles and leaves a null pointer at the end.
const char* const kTypeFolders[kFlashTypeCount] = {
    "Firmware\\B16\\",        "Firmware\\B17\\",       "Firmware\\WD\\BiCS2\\",
    "Firmware\\WD\\BiCS3\\",  "Firmware\\WD\\BiCS4\\", "Firmware\\TSB\\BiCS2\\",
    "Firmware\\TSB\\BiCS3\\", "Firmware\\TSB\\BiCS4\\", "Firmware\\HYNIX\\V3\\",
    "Firmware\\HYNIX\\V4\\",  "Firmware\\SamsungV4\\", "Firmware\\SamsungV5\\",
    "Firmware\\N18\\",        "Firmware\\N28\\",       "Firmware\\B16\\",
    "Firmware\\SLCMode\\",    "Firmware\\B27A\\",      "Firmware\\B27B\\",
    "Firmware\\SamsungV3\\",
};

std::string SourceFolder(int flashType) {
  // An unknown type stays empty instead of turning into the bare program folder; callers test for
  // empty.
  const std::string rel = FlashTypeFolder(flashType);
  return rel.empty() ? std::string() : ExeFolder() + rel;
}

void ShowCopyError(const std::string& from, const std::string& to, int code) {
  // snprintf cuts a message that does not fit, so very long paths lose the end of the text, error
  // code included.
  char text[2200];
  std::snprintf(text, sizeof text, "Can't copy file from %s to %s, s32ErrorCode = %d\r\n", from.c_str(),
                to.c_str(), code);
  ShowErrorBox(text);
}

// Copies one file over another (through a temporary file); false with errno set. The copies
// are made again from their sources at every load, so the disk flush waits for the
// background instead of holding up the Start.
bool CopyOver(const std::string& from, const std::string& to) {
  std::vector<uint8_t> data;
  errno = 0;
  // An empty source is how callers pass on "no folder for this type"; it fails here with ENOENT
  // like a missing file.
  if (from.empty() || !plat::IsRegularFile(from) || !plat::ReadWholeFile(from, data)) {
    if (errno == 0) errno = ENOENT;
    return false;
  }
  errno = 0;
  if (!plat::WriteFileReplace(to, data.data(), data.size(), plat::DiskSync::Later)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return true;
}

bool CopyOneChecked(const std::string& from, const std::string& to) {
  if (CopyOver(from, to)) return true;
  // errno must be read right after CopyOver; another call in between could overwrite it.
  ShowCopyError(from, to, errno);
  return false;
}

}  // namespace

// Rules run from top to bottom and the first hit wins. "B16 (1V8)" gives 14 and plain "B16" 0;
// "Sandisk bics3" matches neither bics4 nor bics2 and gets the maker's default, 3.
int ClassifyFlash(const std::string& n) {
  if (Has(n, "B16")) return Has(n, "(1V8)") ? 14 : 0;
  if (Has(n, "B17")) return 1;
  if (Has(n, "B27A")) return 16;
  if (Has(n, "B27B")) return 17;
  if (Has(n, "Sandisk")) return Has(n, "bics4") ? 4 : Has(n, "bics2") ? 2 : 3;
  if (Has(n, "Toshiba")) return Has(n, "bics4") ? 7 : Has(n, "bics3") ? 6 : 5;
  if (Has(n, "Hynix")) return Has(n, "V4") ? 9 : 8;
  if (Has(n, "Samsung")) return Has(n, "V5") ? 11 : Has(n, "V3") ? 18 : 10;
  if (Has(n, "N18")) return 12;
  if (Has(n, "N28")) return 13;
  return 0;
}

// Not interchangeable with the flash type. The bics generation is tested without the maker, so
// "Sandisk bics3" and "Toshiba bics3" both give 4, while ClassifyFlash gives 3 and 6. Codes are
// not unique either: B27A and Samsung V3 both give 10.
int FlashFamilyCode(const std::string& n, bool brisco) {
  if (Has(n, "B16")) return 5;
  if (Has(n, "B17")) return 7;
  if (Has(n, "B27B")) return 11;
  if (Has(n, "B27A")) return 10;
  if (Has(n, "bics2")) return 3;
  if (Has(n, "bics3")) return 4;
  if (Has(n, "bics4")) return brisco ? 10 : 12;
  if (Has(n, "Hynix")) return Has(n, "V3") ? 6 : 0;
  if (Has(n, "Samsung")) return Has(n, "V5") ? 13 : Has(n, "V3") ? 10 : 8;
  if (Has(n, "N18")) return 9;
  if (Has(n, "N28")) return 14;
  return 0;
}

int FlashFamilyCode(const std::string& partName) { return FlashFamilyCode(partName, SystemIni.Brisco != 0); }

std::string FlashTypeFolder(int flashType) {
  // Guards the table lookup, since callers may pass any int.
  if (flashType < 0 || flashType >= kFlashTypeCount) return {};
  return kTypeFolders[flashType];
}

int CopyIspFirmware(int flashType, bool rdtPair) {
  static const char* const kRdt[] = {"ISP4817LV_RDT_core0.bin", "ISP4817LV_RDT_core1.bin"};
  static const char* const kIsp[] = {"ISP4817LV_core0.bin", "ISP4817LV_core1.bin", "ISP4817LV_core0_A1.bin",
                                     "ISP4817LV_core0_A2.bin"};
  const std::vector<const char*> files = rdtPair ? std::vector<const char*>(std::begin(kRdt), std::end(kRdt))
                                                 : std::vector<const char*>(std::begin(kIsp), std::end(kIsp));
  const std::string folder = SourceFolder(flashType);
  const std::string exe = ExeFolder();
  for (const char* file : files) {
    const std::string source = folder.empty() ? std::string() : plat::ResolvePath(folder + file);
    // Each image goes to both folders, and the removal below covers the same two, so they are kept
    // alike.
    const std::string dests[2] = {plat::ResolvePath(exe + "Firmware\\" + file),
                                  plat::ResolvePath(exe + "File For Linux Tool\\" + file)};
    if (source.empty() || !plat::IsRegularFile(source)) {
      // This flash has no such image: drop what an earlier flash left there.
      for (const std::string& dest : dests) {
        // A destination that does not exist is no error; one that cannot be removed ends the whole
        // copy, as an old image would remain.
        if (plat::PathExists(dest) && !plat::RemoveFile(dest)) {
          ShowCopyError(source, dest, errno);
          return 0;
        }
      }
      continue;
    }
    // The first failed copy ends the routine; files already replaced stay replaced.
    for (const std::string& dest : dests)
      if (!CopyOneChecked(source, dest)) return 0;
  }
  return 1;
}

bool CopyLightSwitchBin(int flashType) {
  const char* file = "LightSwitch4817.bin";
  // SLC mode is given no source on purpose of the condition, although the table has a folder for
  // it, so that type ends in the error box and false.
  const std::string folder = flashType == kFlashTypeSlcMode ? std::string() : SourceFolder(flashType);
  const std::string source = folder.empty() ? std::string() : plat::ResolvePath(folder + file);
  return CopyOneChecked(source, plat::ResolvePath(ExeFolder() + "Firmware\\" + file));
}

int CopyBistFirmware(int flashType, bool customerImage) {
  const char* file = customerImage ? "MPISP4817_WD.bin" : "WD_BIST.bin";
  // Any other type, 4 included, leaves the source empty, and CopyOneChecked then reports ENOENT.
  const bool known = flashType == 2 || flashType == 3 || flashType == 5 || flashType == 6 || flashType == 7;
  const std::string source = known ? plat::ResolvePath(SourceFolder(flashType) + file) : std::string();
  return CopyOneChecked(source, plat::ResolvePath(ExeFolder() + "Firmware\\" + file)) ? 1 : 0;
}
