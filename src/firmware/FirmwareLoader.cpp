#include "firmware/FirmwareLoader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "config/FlashType.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/LinuxExport.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Memory.h"
#include "platform/os/Paths.h"

namespace {

std::string Fmt(const char* fmt, auto... args) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

int Fail(const std::string& text) {
  ShowErrorBox(text.c_str());
  return 0;
}

int CannotOpen(const std::string& rel) { return Fail(Fmt("Cannot Open %s", (ExeFolder() + rel).c_str())); }

// Reads a program-folder file into the buffer; its length, or -1 after the error box.
int32_t ReadRequired(const std::string& rel, void* buffer, int32_t capacity) {
  int32_t n = ReadFileToBuffer(ExeFolder() + rel, buffer, static_cast<uint32_t>(capacity));
  if (n < 0) CannotOpen(rel);
  return n;
}

uint32_t Le32Of(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Whether the image must carry a digest header: the BootISP, MPISP and core images do; of
// the others only a header that is there is checked.
enum class Header { Required, IfAny };

// A firmware image: read as ReadRequired does, and refused when its bytes do not match the
// digest in its header, or when a header it must carry does not fit it (a damaged image
// never reaches a drive, and a spoilt header is no way past the check).
int32_t DigestChecked(const std::string& rel, const void* image, int32_t n, Header header) {
  if (n < 0) return n;
  const auto* bytes = static_cast<const uint8_t*>(image);
  const std::string path = ExeFolder() + rel;
  switch (CheckImageDigest(bytes, static_cast<size_t>(n))) {
    case ImageDigest::Matches:
      return n;
    case ImageDigest::Differs:
      Fail(Fmt("%s is damaged: its contents do not match the digest in its header", path.c_str()));
      return -1;
    case ImageDigest::None:
      if (header == Header::IfAny) return n;
      Fail(Fmt("%s is damaged: it holds %d bytes, too few for its digest header (%u bytes)", path.c_str(), n,
               kImageDigestEnd));
      return -1;
    case ImageDigest::Unfit:
      if (header == Header::IfAny) return n;
      Fail(Fmt("%s is damaged: its digest header names %u bytes from byte %u, which do not lie between the "
               "header's end (%u) and the image's end (%d)",
               path.c_str(), unsigned(Le32Of(bytes + kDigestRangeLengthOffset)),
               unsigned(Le32Of(bytes + kDigestRangeStartOffset)), kImageDigestEnd, n));
      return -1;
  }
  return -1;
}

int32_t ReadImage(const std::string& rel, void* buffer, int32_t capacity, Header header = Header::Required) {
  return DigestChecked(rel, buffer, ReadRequired(rel, buffer, capacity), header);
}

// A file that fills a record of `whole` bytes: one that is shorter is refused.
int32_t ReadWhole(const std::string& rel, void* buffer, int32_t capacity, int32_t whole) {
  const int32_t n = ReadRequired(rel, buffer, capacity);
  if (n < 0 || n >= whole) return n;
  Fail(Fmt("%s%s is too short: it holds %d bytes, its record has %d", ExeFolder().c_str(), rel.c_str(), n, whole));
  return -1;
}

// A BootISP image reaches at least past the flash-information record behind its tag.
constexpr int32_t kBootIspMinimum = kFlashInfoMinOffset + 16;

int32_t ReadBootIsp(const std::string& rel, uint8_t* buffer) {
  return DigestChecked(rel, buffer, ReadWhole(rel, buffer, kBootIspCapacity, kBootIspMinimum), Header::Required);
}

bool Exists(const std::string& rel) { return plat::IsRegularFile(plat::ResolvePath(ExeFolder() + rel)); }

// Bytes [from, from + 16) of an image of `length` bytes; what lies outside it stays zero.
void TagOf(const uint8_t* image, int32_t length, int32_t from, uint8_t tag[16]) {
  std::memset(tag, 0, 16);
  for (int32_t i = 0; i < 16; ++i)
    if (from + i >= 0 && from + i < length) tag[i] = image[from + i];
}

bool CustomerVariant() {
  return SystemIni.Quellon != 0 && SystemIni.Brisco == 0 && SystemIni.VariantFolderFound == 0;
}

// Zeroed pages for an image read: only what the image fills costs memory.
struct WorkBuffer {
  uint8_t* bytes;
  size_t size;
  explicit WorkBuffer(int32_t n) : bytes(static_cast<uint8_t*>(plat::AllocateZeroedPages(size_t(n)))), size(size_t(n)) {}
  ~WorkBuffer() { plat::FreeZeroedPages(bytes, size); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  uint8_t* get() { return bytes; }
};

}  // namespace

int LoadFirmwareFiles(const FirmwareLoadRequest& request) {
  FirmwareImageSet& set = FirmwareImages;
  const bool rdt = TestProcedure.ProgramRDT != 0;

  // 1-2. Flash type, drive setting template.
  FlashType = ClassifyFlash(request.FlashPartName);
  int32_t n = ReadWhole("DriveSetting\\DriveSettingTable.bin", set.DriveSettingArea, kDriveSettingFileCapacity,
                        kDriveSettingFileCapacity);
  if (n < 0) return 0;
  set.DriveSettingLength = n;

  // 3-4. MPISP images and the MPISP tag.
  if ((n = ReadImage("Firmware\\MPISP4817.bin", set.Mpisp, kMpispCapacity)) < 0) return 0;
  set.MpispLength = n;
  if (SystemIni.EnableFWPretest) {
    if ((n = ReadImage("Firmware\\MPISP4817_2.bin", set.Mpisp2, kMpispCapacity)) < 0) return 0;
    set.Mpisp2Length = n;
  }
  TagOf(set.Mpisp, set.MpispLength, set.MpispLength - 16, MpispTag);

  // 5. The customer MPISP of the Quellon variant.
  if (CustomerVariant()) {
    if (!CopyBistFirmware(FlashType, true)) return 0;
    if ((n = ReadImage("Firmware\\MPISP4817_WD.bin", set.CustomerMpisp, kMpispCapacity)) < 0) return 0;
    set.CustomerMpispLength = n;
  }

  // 6. BootISP images and their tags.
  if ((n = ReadBootIsp("Firmware\\BootISP4817A1.bin", set.BootIspA1)) < 0) return 0;
  set.BootIspA1Length = n;
  TagOf(set.BootIspA1, n, 16, BootIspA1Tag);
  if ((n = ReadBootIsp("Firmware\\BootISP4817A2.bin", set.BootIspA2)) < 0) return 0;
  set.BootIspA2Length = n;
  TagOf(set.BootIspA2, n, 16, BootIspA2Tag);

  // 7-9. Copies from the per-flash folders.
  if (!CopyIspFirmware(FlashType, true)) return 0;
  if (CustomerVariant() && TestProcedure.EnableWDBIST && !CopyBistFirmware(FlashType, false)) return 0;
  const int coreType = (SystemIni.ShowSLCModeSize && TestProcedure.CapacityMethod == 4) ? kFlashTypeSlcMode : FlashType;
  if (!CopyIspFirmware(coreType, false)) return 0;

  if (!set.IspPackage || !set.Core0A1Image || !set.Core0A2Image) return Fail("Image buffers are not allocated");
  WorkBuffer core0(kIspImageCapacity), core1(kIspImageCapacity);
  if (!core0.get() || !core1.get()) return Fail("Not enough memory to load the firmware images");
  uint8_t lightSwitchPage[kPageSize] = {};
  uint8_t mpInfoPage[kPageSize] = {};

  // 10-11. Core0, and the CID page the delivered run-time firmware carries.
  const std::string core0Rel = rdt ? "Firmware\\ISP4817LV_RDT_core0.bin" : "Firmware\\ISP4817LV_core0.bin";
  const std::string core1Rel = rdt ? "Firmware\\ISP4817LV_RDT_core1.bin" : "Firmware\\ISP4817LV_core1.bin";
  const int32_t c0 = ReadImage(core0Rel, core0.get(), kIspImageCapacity);
  if (c0 < 0) return 0;
  set.Core0Length = c0;
  if (!rdt) {
    // The page sits at the core0 length measured at start; it must lie inside this image.
    const int64_t at = static_cast<int64_t>(FwImageSizes[kFwCore0]) - kCidPageFromCore0End;
    if (at < 0 || at + kPageSize > c0)
      return Fail(Fmt("Cannot take the CID page from %s%s: the image has %d bytes, the page was expected at %lld",
                      ExeFolder().c_str(), core0Rel.c_str(), c0, static_cast<long long>(at)));
    std::memcpy(lightSwitchPage, core0.get() + at, kPageSize);
    const std::string fromIsp = ExeFolder() + "Firmware\\LightSwitch_FromISP.bin";
    if (!WriteRegeneratedFile(fromIsp, lightSwitchPage, kPageSize)) return Fail(Fmt("Cannot write %s", fromIsp.c_str()));
  }

  // 12-13. Core1, and the package: core1 with core0 directly behind it.
  const int32_t c1 = ReadImage(core1Rel, core1.get(), kIspImageCapacity);
  if (c1 < 0) return 0;
  set.Core1Length = c1;
  if (static_cast<int64_t>(c1) + c0 > kIspImageCapacity) {
    set.IspPackageLength = 0;
    return Fail(Fmt("ISP package too large: core1 %d bytes + core0 %d bytes, the package holds %d bytes", c1, c0,
                    kIspImageCapacity));
  }
  set.IspPackageLength = c1 + c0;
  std::memset(set.IspPackage, 0, static_cast<size_t>(set.IspPackageLength));
  std::memcpy(set.IspPackage, core1.get(), static_cast<size_t>(c1));
  std::memcpy(set.IspPackage + c1, core0.get(), static_cast<size_t>(c0));

  // 14. The A1/A2 variants: only those this load finds count.
  set.Core0A1Length = 0;
  set.Core0A2Length = 0;
  const std::pair<const char*, std::pair<uint8_t*, int32_t*>> variants[2] = {
      {"Firmware\\ISP4817LV_core0_A1.bin", {set.Core0A1Image, &set.Core0A1Length}},
      {"Firmware\\ISP4817LV_core0_A2.bin", {set.Core0A2Image, &set.Core0A2Length}}};
  for (const auto& [rel, target] : variants) {
    if (!Exists(rel)) continue;
    if ((n = ReadImage(rel, target.first, kIspImageCapacity)) < 0) return 0;
    *target.second = n;
  }

  // 16. WD_BIST over the RDT core0 image from its offset 0x60000.
  if (SystemIni.ShowWDBIST && rdt && TestProcedure.EnableWDBIST) {
    WorkBuffer bist(kWdBistSize);
    if (!bist.get()) return Fail("Not enough memory to load the firmware images");
    if (ReadImage("Firmware\\WD_BIST.bin", bist.get(), kWdBistSize, Header::IfAny) < 0) return 0;
    if (c0 < kWdBistCore0Offset + kWdBistSize)
      return Fail(Fmt("WD_BIST does not fit into %s%s: the image has %d bytes, WD_BIST needs %d", ExeFolder().c_str(),
                      core0Rel.c_str(), c0, kWdBistCore0Offset + kWdBistSize));
    std::memcpy(set.IspPackage + c1 + kWdBistCore0Offset, bist.get(), kWdBistSize);
  }

  // 17. The manufacturing key, only when asked for.
  if (SystemIni.ShowEfuseSecurity && request.DownloadEfuseKey &&
      ReadWhole("Firmware\\ManufacturingFwKey.bin", set.EfuseKeyImage, kEfuseKeySize, kEfuseKeySize) < 0)
    return 0;

  // 18-21. MPINFO page, the LightSwitch image of the flash, the editor's or the page's image.
  // The pages are taken whole: a short file would leave the rest of a drive's page undefined.
  if (ReadWhole("Firmware\\MPINFO.bin", mpInfoPage, kPageSize, kPageSize) < 0) return 0;
  CopyLightSwitchBin(FlashType);
  if (SystemIni.EditLightSwitch) {
    const std::string pair = FindLightSwitchPair();
    if (pair.empty()) return Fail("LightSwitch file in $(FabkitPath)$\\LightSwitch\\LS\\ not found");
    uint8_t edited[kPageSize] = {};
    n = ReadFileToBuffer(pair, edited, kPageSize);
    if (n < 0) return Fail(Fmt("Cannot Open %s", pair.c_str()));
    const std::string target = ExeFolder() + "LightSwitch\\LightSwitch4817.bin";
    if (!WriteRegeneratedFile(target, edited, static_cast<uint32_t>(n))) return Fail(Fmt("Cannot write %s", target.c_str()));
  }
  if (SystemIni.UseLightSwitchPage && request.LightSwitchPage) {
    request.LightSwitchPage->LoadLightSwitchCsv();
    (void)request.LightSwitchPage->BuildLightSwitchBin(request.DoRdt);
  }

  // 22-23. The LightSwitch image of this run becomes the CID page of the template.
  const char* lightSwitchRel = rdt                              ? "Firmware\\LightSwitch4817.bin"
                               : SystemIni.EditLightSwitch       ? "LightSwitch\\LightSwitch4817.bin"
                               : SystemIni.UseLightSwitch4817Bin ? "Firmware\\LightSwitch4817.bin"
                                                                 : "Firmware\\LightSwitch_FromISP.bin";
  std::memset(lightSwitchPage, 0, kPageSize);
  if (ReadWhole(lightSwitchRel, lightSwitchPage, kPageSize, kPageSize) < 0) return 0;
  std::memcpy(set.MpInfoPage(), mpInfoPage, kPageSize);
  std::memcpy(set.LightSwitchBin(), lightSwitchPage, kPageSize);

  // 24-25. Seed table by flash type, SPI image, I2C table.
  static const int kSeed2304Types[] = {0, 1, 12, 13, 14, 16, 17};
  bool seed2304 = false;
  for (int t : kSeed2304Types) seed2304 = seed2304 || t == FlashType;
  const char* seedRel = seed2304 ? "Tables\\SeedTable2304.bin" : "Tables\\SeedTable1536.bin";
  n = ReadWhole(seedRel, set.SeedTable, kSeedTableCapacity, seed2304 ? 2304 : 1536);
  set.SeedTableLength = n < 0 ? 0 : n;
  if (n < 0) return 0;
  if ((n = ReadImage("Firmware\\SPI4817LV.bin", set.SpiImage, kSpiImageCapacity, Header::IfAny)) < 0) return 0;
  set.SpiImageLength = n;
  if (ReadWhole("Tables\\I2CTable.bin", set.I2cTable, kI2cTableSize, kI2cTableSize) < 0) return 0;

  // 26. Today's dump folder, by the UTC date.
  NamePortDumpFolder();
  return 1;
}

void NamePortDumpFolder() {
  const std::string testResult = ExeFolder() + "TestResult";
  if (!plat::IsDirectory(plat::ResolvePath(testResult))) plat::MakeDirectory(plat::ResolvePath(testResult));
  const plat::LocalTime utc = plat::UtcNow();
  PortDumpFolder = testResult + Fmt("\\PtestLogFile_Drive%d_%02d_%02d", utc.year, utc.month, utc.day);
  if (!plat::IsDirectory(plat::ResolvePath(PortDumpFolder))) plat::MakeDirectory(plat::ResolvePath(PortDumpFolder));
  const std::string failFolder = PortDumpFolder + "\\Fail";
  if (!plat::IsDirectory(plat::ResolvePath(failFolder))) plat::MakeDirectory(plat::ResolvePath(failFolder));
}

void UpdatePS4FlashInfo(const std::string& flashPartName, uint8_t* image, int32_t length) {
  if (!image || length <= 0) return;
  auto textAt = [&](int32_t at, const char* text, int32_t n) {
    return at >= 0 && static_cast<int64_t>(at) + n <= length && std::memcmp(image + at, text, static_cast<size_t>(n)) == 0;
  };
  const uint8_t k = (textAt(16, "BOOTISP", 7) || textAt(0x4010, "BOOTISP", 7)) ? 1 : 3;

  int32_t p = -1;
  for (int32_t at = 0; at < length; at += 16)
    if (textAt(at, kFlashInfoMarker, 16)) {
      p = at;
      break;
    }
  if (p < kFlashInfoMinOffset) return;

  uint8_t maker;
  uint8_t kind;
  auto has = [&](const char* s) { return flashPartName.find(s) != std::string::npos; };
  if (has("Intel") || has("Micron") || has("Samsung") || has("Hynix")) {
    maker = 0xDA;
    kind = k;
  } else if (has("Sandisk") || has("Toshiba")) {
    maker = 0xA2;
    kind = static_cast<uint8_t>(k | 4);
  } else {
    return;
  }
  uint8_t* r = image + p - 16;
  r[0] = maker;
  r[1] = 3;
  r[2] = kind;
  r[3] = 1;
  const bool large = SystemIni.LargeCore1Image != 0;
  r[4] = large ? 2 : 3;
  r[5] = large ? 3 : 2;
  std::memset(r + 7, 0, 4);
}
