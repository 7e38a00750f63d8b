#include "firmware/LinuxExport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "config/FlashDb.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/CidComposer.h"
#include "firmware/DriveSettingTable.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/LinuxPackages.h"
#include "firmware/MpInfoBlock.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/Sha256.h"
#include "foundation/TextUtils.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the
  // sign of an int. Bytes 00 04 00 00 give 0x400, that is 1024.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

std::string Fmt(const char* fmt, auto... args) {
  // Text beyond 1023 characters is cut, and snprintf still ends it with a zero. Arguments go
  // through C varargs, so a std::string has to be passed as c_str().
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// The text without leading and trailing blanks and control characters.
bool BlankText(const std::string& s) {
  // An empty text counts as blank too, which makes the template take its firmware revision from
  // the core0 tag. The unsigned parameter keeps bytes from 0x80 up from comparing as negative and
  // passing for blanks.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

// The serial number fields hold 20 bytes, and a negative SnLength cast to size_t would become a
// huge count.
int32_t ClampedSnLength(const TestProcedureStruct& cfg) { return std::clamp<int32_t>(cfg.SnLength, 0, 20); }

bool CustomerVariant(const SYSTEM_INI& s) { return s.Quellon != 0 && s.Brisco == 0 && s.VariantFolderFound == 0; }

// Core images of an earlier flash type must not stay behind for the package writers.
void DeleteOldCoreImages() {
  static const char* const kCores[] = {"ISP4817LV_core0.bin",     "ISP4817LV_core0_A1.bin",
                                       "ISP4817LV_core0_A2.bin",  "ISP4817LV_core1.bin",
                                       "ISP4817LV_RDT_core0.bin", "ISP4817LV_RDT_core1.bin"};
  // A missing file is normal here: the A1 and A2 variants are optional, and the package writer
  // treats an absent one as "use the plain core0".
  for (const char* name : kCores) {
    const std::string path = plat::ResolvePath(ProgramFilePath(kFirmwareFolder, name));
    if (plat::IsRegularFile(path)) plat::RemoveFile(path);
  }
}

// The core0 tag: 16 bytes at Core1Length + 0xFFF0 of the package; what lies outside the
// package stays zero.
void Core0TagOf(const FirmwareImageSet& set, uint8_t tag[16]) {
  std::memset(tag, 0, 16);
  if (!set.IspPackage) return;
  // With a Core1Length of 0x20000 the tag is read from 0x2FFF0 to 0x2FFFF. The sum is 64-bit and
  // each byte is checked by itself, so a short package yields a partly filled tag instead of a
  // read past its end.
  const int64_t at = static_cast<int64_t>(set.Core1Length) + kCore0TagOffset;
  for (int i = 0; i < 16; ++i)
    if (at + i >= 0 && at + i < set.IspPackageLength) tag[i] = set.IspPackage[at + i];
}

// Writes the template's fields (steps of the export that fill the MP-info template).
bool ComposeTemplate(const LinuxExportInputs& in, ExportStatus& status, uint8_t* driveSettingWork) {
  FirmwareImageSet& set = FirmwareImages;
  MpInfoBlock& t = set.MpInfoTemplate;
  const SYSTEM_INI& sys = SystemIni;
  TestProcedureStruct& cfg = TestProcedure;
  const bool rdt = cfg.ProgramRDT != 0;
  // Pads the part of the model name and MPINFO serial fields that their text does not reach.
  const uint8_t fill = sys.NotPaddingSpace ? 0x00 : 0x20;
  const int32_t snLength = ClampedSnLength(cfg);
  const std::string_view serialBegin = FieldText(cfg.SERIALBEGIN, sizeof cfg.SERIALBEGIN);

  // Model name and the CID page serial number.
  t.Fill(mpinfo::kCidModelName, fill);
  const std::string_view model = FieldText(cfg.ModelName, sizeof cfg.ModelName);
  t.Put(mpinfo::kCidModelName, model.data(), model.size());
  const char* cidSerial;
  // Both placeholders are 20 bytes long, the RDT one counting its zero byte, so any clamped
  // snLength can be copied from them. The field is not filled first: with an snLength of 15, bytes
  // 268-282 are written and 283-287 keep the LightSwitch image's values.
  if (sys.SecondGenFirmware && !sys.ChannelFW2)
    cidSerial = rdt ? mpinfo::kRdtSerialPlaceholder : mpinfo::kSerialPlaceholder;
  else
    cidSerial = (rdt || FwImageSizes[kFwCore0] < 0xF0000) ? cfg.SERIALBEGIN : mpinfo::kSerialPlaceholder;
  t.Put(mpinfo::kCidSerialNumber, cidSerial, static_cast<size_t>(snLength));

  // Firmware revision: the core0 tag's, or the configuration's with zero bytes as blanks.
  uint8_t core0Tag[16];
  // Read once and used twice: its first 8 bytes may become the firmware revision, and all 16 go
  // into the MPINFO page further down.
  Core0TagOf(set, core0Tag);
  if (BlankText(in.fwRevisionText)) {
    t.Put(mpinfo::kFwRevision, core0Tag, 8);
  } else {
    // Changes the global configuration itself, and does so before cfgCopy is taken, so the section
    // builders see the blanks as well.
    for (int i = 0; i < 8; ++i)
      if (cfg.FWRevision[i] == '\0') cfg.FWRevision[i] = ' ';
    t.Put(mpinfo::kFwRevision, cfg.FWRevision, 8);
  }

  // The CID sections, and the page into the run-time firmware the drives receive.
  const TestProcedureStruct cfgCopy = cfg;
  if (CidResult r = ComposeCidSections(cfgCopy, sys, t.CidPage()); !r)
    return status.Fail("", r.message);
  if (!rdt) {
    // The page lies kCidPageFromCore0End before the end of core0, which follows core1. With core1
    // at 0x20000, core0 at 0x100000 and a distance of 64 KB the offset is 0x110000. It has to
    // follow ComposeCidSections, or the package would receive a page without its sections.
    const int64_t at = static_cast<int64_t>(FwImageSizes[kFwCore1]) + FwImageSizes[kFwCore0] - kCidPageFromCore0End;
    if (at < 0 || at + kPageSize > set.IspPackageLength)
      return status.Fail("", Fmt("Cannot put the CID page into the ISP package: offset %lld, package %d bytes",
                                 static_cast<long long>(at), set.IspPackageLength));
    std::memcpy(set.IspPackage + at, t.CidPage(), kPageSize);
  }

  // The drive setting table of the export.
  std::memcpy(driveSettingWork, set.DriveSettingArea, kDriveSettingAreaSize);
  // The table is built in the caller's work buffer, a copy of the set's area, so the edits below
  // are made outside DriveSettingArea.
  DriveSettingTable table = DriveSettingTableFrom(driveSettingWork);
  const DriveSettingSources sources = DriveSettingSourcesOf(set, in.flashListText);
  if (DriveSettingResult r = BuildDriveSettingTable(table, cfgCopy, sys, FlashDbEntry, sources); !r)
    return status.Fail("", r.message);
  // Must come before the file write and the template copy, since both take their bytes from the
  // work buffer and have to agree.
  StoreDriveSettingTable(table, driveSettingWork);
  if (!WriteExportFile(ProgramFilePath(kLinuxToolFolder, kExportDriveSettingName), driveSettingWork,
                       kDriveSettingTableSize, status))
    return false;
  t.Put(mpinfo::kDriveSettingCopy, driveSettingWork, mpinfo::kDriveSettingCopy.length);
  t.Put(mpinfo::kFlashPartName, cfg.FlashPartNum, sizeof cfg.FlashPartNum);

  // With either switch off the field is left as the template already held it.
  if (sys.FWAuthentication && cfg.EnableFWAuth)
    t.Put(mpinfo::kAuthOffsets, cfg.FWAuthenticationOffset, sizeof cfg.FWAuthenticationOffset);

  // Versions of what the drive receives.
  t.Put(mpinfo::kMpispTag, MpispTag, 16);
  t.Put(mpinfo::kBootIspA1Tag, BootIspA1Tag, 16);
  t.Put(mpinfo::kBootIspA2Tag, BootIspA2Tag, 16);
  t.Put(mpinfo::kPretestLibVersion, in.qualboxVersionText, 16);
  uint8_t toolVersion[8] = {};
  // The caption text has just 6 bytes while the field takes 8, so it goes through a zeroed buffer;
  // copying 8 straight from the input would read past its array.
  std::memcpy(toolVersion, in.toolVersionText, 6);
  t.Put(mpinfo::kProgramVersion, toolVersion, 8);
  // Whole kilobytes as decimal digits, the remainder dropped: 983040 bytes give "960". Put copies
  // those three characters and leaves the fourth byte of the field unchanged.
  const std::string core0Kb = Fmt("%d", set.Core0Length / 1024);
  const std::string core1Kb = Fmt("%d", set.Core1Length / 1024);
  t.Put(mpinfo::kCore0LengthKb, core0Kb.data(), core0Kb.size());
  t.Put(mpinfo::kCore1LengthKb, core1Kb.data(), core1Kb.size());

  // Identity of the MPINFO page.
  t.Fill(mpinfo::kSerialNumber, fill);
  // Unlike the CID page serial above, this one takes the configured start serial in every mode.
  t.Put(mpinfo::kSerialNumber, cfg.SERIALBEGIN, static_cast<size_t>(snLength));
  t.Fill(mpinfo::kModelName, fill);
  t.Put(mpinfo::kModelName, model.data(), model.size());
  t.SetFieldValid(mpinfo::kValidSerialNumber | mpinfo::kValidModelName);

  // Drive identifier.
  if (in.vendorIdVisible) {
    // The template has one identifier field, so each used row of the 12 is built into the same 8
    // bytes and the last one stays. A row that starts with a blank is passed over.
    const Eui64BarcodeOptions o = Eui64BarcodeOptionsFor(sys, in.tamselChecked, in.eui64BarcodePrefix);
    for (int port = 0; in.barcodeSnTable && port < 12; ++port) {
      const char* row = in.barcodeSnTable[port];
      if (row[0] == ' ') continue;
      BuildEui64FromBarcode(t.At(mpinfo::kEui64), FieldText(row, 20), o);
      if (sys.Eui64ByNvme) {
        t.Set32(mpinfo::kIdentifierKind.offset, 1);
        t.SetFieldValid(mpinfo::kValidDriveIdentifier);
      } else {
        t.Set32(mpinfo::kIdentifierKind.offset, 0);
      }
    }
  } else if (sys.Eui64ByNvme) {
    // The NGUID takes 16 bytes from 4704, the same place as the 8-byte EUI-64, so one template
    // carries one or the other. Kind 1 and the valid bits are set along with it.
    BuildNguid(cfgCopy, sys, t.At(mpinfo::kNguid));
    t.Set32(mpinfo::kIdentifierKind.offset, 1);
    t.SetFieldValid(mpinfo::kValidDriveIdentifier);
  } else {
    // Kind 0 goes without the drive identifier's valid bits. SetFieldValid only adds bits, so
    // nothing here clears ones that were set before.
    t.Set32(mpinfo::kIdentifierKind.offset, 0);
    BuildEui64FromConfig(cfgCopy, sys, t.At(mpinfo::kIeeeOui), t.At(mpinfo::kEui64));
  }

  if (sys.ShowSupportPSID) {
    t.Fill(mpinfo::kMsid, ' ');
    t.Put(mpinfo::kMsid, in.msidText.data(), in.msidText.size());
  }
  // The file counts only when its control is visible, ticked and names something; the flag is then
  // 1 whatever KeepRDTResult says.
  const bool magTable = in.magTableVisible && in.magTableTicked && !in.magTableFileText.empty();
  t.Bytes[mpinfo::kRdtKeepResultFlag.offset] = magTable ? 1 : static_cast<uint8_t>(cfg.KeepRDTResult);
  t.Bytes[mpinfo::kB1xMixCheckFlag.offset] = static_cast<uint8_t>(sys.CheckB1xMix);

  // Copies CID page bytes 8-23, so it has to stay after the firmware revision was put there.
  t.Put(mpinfo::kRevisionCopy, t.At(mpinfo::kCidRevisionArea), mpinfo::kCidRevisionArea.length);
  t.Put(mpinfo::kCore0Tag, core0Tag, 16);
  // Offsets in the CID page, in the order of the kPciIds entries. The third, 560, is copied to
  // 4736 + 2 * 2 = 4740. ComposeCidSections must have run, as these offsets lie inside the
  // sections.
  const uint32_t ids[6] = {512, 514, 560, 562, 618, 620};
  for (int i = 0; i < 6; ++i) t.Set16(mpinfo::kPciIds.offset + 2 * i, t.Get16(ids[i]));
  t.SetFieldValid(mpinfo::kValidTemplateIdentity);

  if (sys.ShowGUID) {
    uint8_t* guid = t.At(mpinfo::kGuid);
    const std::string_view text = FieldText(cfg.GUID, sizeof cfg.GUID);
    // Two characters make one byte: the text "3FA0" hands over "3F" for guid[0] and "A0" for
    // guid[1]. Positions past the end of a short text are passed as zero characters, so the text
    // is not read beyond its size.
    for (size_t i = 0; i < 16; ++i) {
      char pair[3] = {2 * i < text.size() ? text[2 * i] : '\0', 2 * i + 1 < text.size() ? text[2 * i + 1] : '\0', 0};
      guid[i] = static_cast<uint8_t>(HexTextToInt(pair, 2));
    }
    t.SetFieldValid(mpinfo::kValidGuid);
  }
  if (sys.EnablePPID) {
    t.Put(mpinfo::kPpid, mpinfo::kPpidPlaceholder, mpinfo::kPpid.length);
    t.SetFieldValid(mpinfo::kValidPpid);
  }
  if (sys.ShowOrvoComponentId) {
    t.Fill(mpinfo::kComponentId, 0);
    t.Put(mpinfo::kComponentId, cfg.OrvoComponentID, 8);
    t.SetFieldValid(mpinfo::kValidComponentId);
  }
  BuildNqn(t.At(mpinfo::kNvmeQualifiedName), serialBegin, sys.SubNqnDomainName.str());
  t.SetFieldValid(mpinfo::kValidNvmeQualifiedName);

  if (sys.EnRDTCHCETH) {
    // Three tables of 4 by 4 fill the 48 bytes exactly: erase, program, then read, with the
    // channel running fastest. The program threshold of CE 1, channel 2 lands at 4128 + 16 + 4 + 2
    // = 4150. Each value is cut to its low byte.
    uint8_t* p = t.At(mpinfo::kRdtFailThresholds);
    for (const auto* table3 : {&cfg.RDTEraseFailCntTh, &cfg.RDTProgramFailCntTh, &cfg.RDTReadFailCntTh})
      for (int ce = 0; ce < 4; ++ce)
        for (int ch = 0; ch < 4; ++ch) *p++ = static_cast<uint8_t>((*table3)[ce][ch]);
  }
  // Written last so that the file holds all fields set above; a run-time and an RDT template go
  // under different names and do not replace each other.
  return WriteExportFile(ProgramFilePath(kLinuxToolFolder, rdt ? kMpInfoRdtTemplateName : kMpInfoTemplateName),
                         t.Bytes, kMpInfoBlockSize, status);
}

// An image with its digest brought up to date, written into the export folder.
bool WriteImage(const char* name, uint8_t* image, int32_t length, bool refresh, ExportStatus& status) {
  const std::string path = ProgramFilePath(kLinuxToolFolder, name);
  // A negative length means no image was loaded. It must be caught before the casts below turn it
  // into a huge size.
  if (length < 0) return status.Fail(path, Fmt("Cannot write %s: no image is loaded", path.c_str()));
  // The digest is renewed in the image itself, so the copy in memory and the written file stay the
  // same.
  if (refresh && !RefreshImageDigest(image, static_cast<size_t>(length)))
    return status.Fail(path, Fmt("Cannot write %s: the digest range of the image lies outside its %d bytes",
                                 path.c_str(), length));
  return WriteExportFile(path, image, static_cast<uint32_t>(length), status);
}

}  // namespace

bool HasBootIspMark(const uint8_t* image, size_t length) {
  // The terminating zero of the mark is not compared. Its 12 characters at 0x4000 need an image of
  // at least 16396 bytes.
  const size_t n = sizeof kBootIspMark - 1;
  return image && length >= kBootIspMarkOffset + n && std::memcmp(image + kBootIspMarkOffset, kBootIspMark, n) == 0;
}

bool RefreshImageDigest(uint8_t* image, size_t length) {
  if (!image || length < kImageDigestEnd) return false;
  // Held in 64 bits so the sum cannot wrap: a start of 0xFFFFFF00 and a length of 0x200 would give
  // 0x100 in 32 bits and pass the check.
  const uint64_t start = Le32(image + kDigestRangeStartOffset);
  const uint64_t n = Le32(image + kDigestRangeLengthOffset);
  if (start + n > length) return false;
  Sha256OfBuffer(image + start, static_cast<uint32_t>(n), image + kImageDigestOffset);
  return true;
}

ImageDigest CheckImageDigest(const uint8_t* image, size_t length) {
  if (!image || length < kImageDigestEnd) return ImageDigest::None;
  const uint64_t start = Le32(image + kDigestRangeStartOffset);
  const uint64_t n = Le32(image + kDigestRangeLengthOffset);
  if (start < kImageDigestEnd || n == 0 || start + n > length) return ImageDigest::Unfit;
  uint8_t digest[32];
  Sha256OfBuffer(image + start, static_cast<uint32_t>(n), digest);
  return std::memcmp(digest, image + kImageDigestOffset, sizeof digest) == 0 ? ImageDigest::Matches
                                                                             : ImageDigest::Differs;
}

ExportStatus SaveFileForLinuxBin(const LinuxExportInputs& in, LightSwitchPageView* lightSwitchPage) {
  ExportStatus status;
  // Checked before anything is deleted or loaded, because running workers read the image set that
  // the load replaces.
  if (in.runInProgress) {
    status.Fail("", kExportRefusedWhileRunning);
    return status;
  }
  // Has to precede the load: done afterwards it would remove the core files that the package
  // writers open.
  DeleteOldCoreImages();
  FirmwareLoadRequest request;
  request.FlashPartName = in.flashListText;
  request.DownloadEfuseKey = in.downloadEfuseKey;
  request.DoRdt = in.doRdt;
  request.LightSwitchPage = lightSwitchPage;
  if (LoadFirmwareFiles(request) != 1) {
    status.Fail("", "Load Bin File Fail");
    return status;
  }

  FirmwareImageSet& set = FirmwareImages;
  // Zeroed, and allocated without throwing, so a shortage of memory comes back as a status like
  // other failures.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kDriveSettingAreaSize]());
  if (!work) {
    status.Fail("", "Not enough memory to build the drive setting table");
    return status;
  }
  if (!ComposeTemplate(in, status, work.get())) return status;

  // Flash information is put in before WriteImage, so a refreshed digest is computed over the
  // updated bytes.
  UpdatePS4FlashInfo(in.flashListText, set.BootIspA1, set.BootIspA1Length);
  // The max turns a negative length into 0 for the mark test, which then says no; WriteImage still
  // sees the real length and reports it.
  if (!WriteImage(kExportBootIspA1Name, set.BootIspA1, set.BootIspA1Length,
                  HasBootIspMark(set.BootIspA1, static_cast<size_t>(std::max(set.BootIspA1Length, 0))), status))
    return status;
  UpdatePS4FlashInfo(in.flashListText, set.BootIspA2, set.BootIspA2Length);
  if (!WriteImage(kExportBootIspA2Name, set.BootIspA2, set.BootIspA2Length,
                  HasBootIspMark(set.BootIspA2, static_cast<size_t>(std::max(set.BootIspA2Length, 0))), status))
    return status;
  if (!WriteImage(kExportMpispName, set.Mpisp, set.MpispLength, true, status)) return status;
  // The second MPISP image is optional: a length of 0 or less skips it without an error.
  if (set.Mpisp2Length > 0 && !WriteImage(kExportMpisp2Name, set.Mpisp2, set.Mpisp2Length, true, status))
    return status;
  // The customer image is written as loaded, without a digest refresh.
  if (CustomerVariant(SystemIni) &&
      !WriteImage(kExportCustomerMpispName, set.CustomerMpisp, set.CustomerMpispLength, false, status))
    return status;

  // The package writers return a status of their own, so it is that one that goes to the caller on
  // failure.
  const ExportStatus packages = TestProcedure.ProgramRDT ? SaveRDTBinForLinux() : SaveIspBinForLinux(in.flashListText);
  if (!packages) return packages;

  if (!WriteExportFile(ProgramFilePath(kLinuxToolFolder, kExportI2cTableName), set.I2cTable, kI2cTableSize, status))
    return status;
  // The length is held between 0 and the table's capacity, so the write cannot run past SeedTable.
  // A failure needs no branch, since status is returned next.
  WriteExportFile(ProgramFilePath(kLinuxToolFolder, kExportSeedTableName), set.SeedTable,
                  static_cast<uint32_t>(std::clamp(set.SeedTableLength, 0, kSeedTableCapacity)), status);
  return status;
}

bool GenLinuxBin(const LinuxExportInputs& in, LightSwitchPageView* lightSwitchPage) {
  if (!SaveFileForLinuxBin(in, lightSwitchPage)) return false;
  ShowInfoBox("Gen Linux Bin Success!");
  return true;
}
