/*
 * Joins core1 and core0 into the firmware packages that the Linux tool downloads, for run-time or
 * RDT use. The run-time path reads and prepares the core0 images before it writes anything, then
 * keeps core1 in one package buffer and swaps the core0 behind it for each drive kind.
 * IspPackageWriter holds that buffer and writes it either sealed, or plain with separate core
 * files. The RDT path builds a single package, optionally with a BIST image laid over it. Both
 * need the core files on disk, and the run-time path also needs the finished template, whose CID
 * page it copies.
 */
#include "firmware/LinuxPackages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/IspAuthentication.h"
#include "firmware/LinuxExport.h"
#include "foundation/FileUtils.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace {

std::string Fmt(const char* fmt, auto... args) {
  // Longer text is cut to 1023 characters plus the zero.
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// A zeroed work buffer of the routine; released when the routine returns.
struct Buffer {
  std::unique_ptr<uint8_t[]> bytes;
  int32_t size = 0;
  bool Allocate(int32_t n) {
    // A size of 0 or less is refused, so a missing core size ends in the caller's "memory init
    // fail" message rather than an empty buffer.
    if (n <= 0) return false;
    bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(n)]());
    // The size follows the allocation; ReadCore passes it on as the read limit, so it must not
    // claim bytes that are not there.
    size = bytes ? n : 0;
    return bytes != nullptr;
  }
  uint8_t* get() const { return bytes.get(); }
};

ExportStatus Failed(std::string file, std::string text) {
  // Gives the early returns a fresh status in one expression.
  ExportStatus s;
  s.Fail(std::move(file), std::move(text));
  return s;
}

std::string FirmwarePath(const char* name) { return ProgramFilePath(kFirmwareFolder, name); }

// Reads a required core image: its length, or -1 after "Cannot Open %s".
int32_t ReadCore(const std::string& path, Buffer& into, ExportStatus& status) {
  // The buffer's size is the upper limit, so a file too long for it ends as "Cannot Open" as well.
  const int32_t n = ReadFileToBuffer(path, into.get(), static_cast<uint32_t>(into.size));
  if (n < 0) status.Fail(path, Fmt("Cannot Open %s", path.c_str()));
  return n;
}

// The core0 the drives run: flash information, and the template's CID page 64 KB before
// its end.
bool PrepareCore0(const std::string& flashListText, const std::string& path, uint8_t* core0, int32_t length,
                  ExportStatus& status) {
  UpdatePS4FlashInfo(flashListText, core0, length);
  // Without this check a short image would make the offset below negative and the copy would land
  // before the buffer.
  if (length < kCidPageFromCore0End)
    return status.Fail(path, Fmt("Cannot put the CID page into %s: the image has only %d bytes", path.c_str(), length));
  // The page goes in relative to the length actually read: with 0x100000 bytes and a distance of
  // 64 KB it starts at 0xF0000. The template must be complete by now.
  std::memcpy(core0 + length - kCidPageFromCore0End, FirmwareImages.LightSwitchBin(), kPageSize);
  return true;
}

// A core0 variant: absent when the file is missing or empty; a file that exists but does
// not read or fit is a failure (the drives of that kind would get the wrong firmware).
int32_t ReadVariant(const std::string& path, Buffer& into, ExportStatus& status) {
  const std::string local = plat::ResolvePath(path);
  // The result has three meanings for the caller: 0 is no variant, a negative number is a failure
  // already put into status, and a positive number is the length read.
  if (!plat::IsRegularFile(local) || plat::FileSize(local) == 0) return 0;
  return ReadCore(path, into, status);
}

class IspPackageWriter {
 public:
  // Keeps a reference to the caller's buffer, which must outlive the writer. c0 and c1 are the
  // lengths of the plain core0 and of core1 as read, and stay fixed for both packages.
  IspPackageWriter(Buffer& package, int32_t c0, int32_t c1, int32_t fileLength)
      : package_(package), c0_(c0), c1_(c1), fileLength_(fileLength) {}

  // Replaces the core0 behind core1 with c0_ bytes, whichever variant is given. The variant
  // buffers are as large as the plain core0's, so that many bytes can be read from each of them.
  void PutCore0(const uint8_t* core0) { std::memcpy(package_.get() + c1_, core0, static_cast<size_t>(c0_)); }

  // Plain package with its two core files in "LsCoreBin".
  bool WritePlain(const char* name, const char* suffix, ExportStatus& status) {
    uint8_t* p = package_.get();
    // Renewed on each write, because the swapped core0 changes what the digest may cover. It
    // alters the shared buffer, so the core1 file written below carries the new digest too.
    if (SystemIni.LargeCore1Image && !RefreshImageDigest(p, static_cast<size_t>(fileLength_))) {
      const std::string path = ProgramFilePath(kLinuxToolFolder, name);
      return status.Fail(path, Fmt("Cannot write %s: the digest range of the package lies outside its %d bytes",
                                   path.c_str(), fileLength_));
    }
    const uint32_t n = static_cast<uint32_t>(fileLength_);
    // The writes are chained, so the first failure stops the rest and leaves its reason in status.
    return WriteExportFile(ProgramFilePath(kLinuxToolFolder, name), p, n, status) &&
           WriteExportFile(ProgramFilePath(kLsCoreBinFolder, std::string("4817LV_ISP_Core1") + suffix + ".bin"), p,
                           static_cast<uint32_t>(c1_), status) &&
           WriteExportFile(ProgramFilePath(kLsCoreBinFolder, std::string("4817LV_ISP_Core0") + suffix + ".bin"),
                           p + fileLength_ - c0_, static_cast<uint32_t>(c0_), status);
  }

  bool WriteSealed(bool a2, ExportStatus& status) {
    // Hands over the whole package buffer, not just the file length. The returned status replaces
    // the caller's, which is why callers can return theirs straight after a call.
    status = WriteIspPackageAuth(package_.get(), static_cast<size_t>(package_.size),
                                 TestProcedure.FWAuthenticationOffset, a2, true);
    return status.ok;
  }

 private:
  Buffer& package_;
  int32_t c0_, c1_, fileLength_;
};

}  // namespace

bool IspAuthenticationOn() { return SystemIni.FWAuthentication != 0 && TestProcedure.EnableFWAuth != 0; }

ExportStatus SaveIspBinForLinux(const std::string& flashListText) {
  ExportStatus status;
  // The plain core0 and both variants share this limit; a variant longer than it is a failure, not
  // a reason to fall back to the plain core0.
  const int32_t core0Size = FwImageSizes[kFwCore0];
  Buffer core0, a1, a2, core1, package;
  if (!core0.Allocate(core0Size)) return Failed("", "Save ISP Bin For Linux memory init fail");
  if (!a1.Allocate(core0Size)) return Failed("", "Save ISP0 A1 Bin For Linux memory init fail");
  if (!a2.Allocate(core0Size)) return Failed("", "Save ISP0 A2 Bin For Linux memory init fail");
  if (!core1.Allocate(kMpispCapacity)) return Failed("", "Save ISP Bin For Linux memory1 init fail");
  if (!package.Allocate(kIspImageCapacity))
    return Failed("", "Save ISP Package Bin For Linux memory init fail");

  const std::string core1Path = FirmwarePath("ISP4817LV_core1.bin");
  const std::string core0Path = FirmwarePath("ISP4817LV_core0.bin");
  const int32_t c1 = ReadCore(core1Path, core1, status);
  if (c1 < 0) return status;
  const int32_t c0 = ReadCore(core0Path, core0, status);
  if (c0 < 0) return status;
  // The package length comes from the configured sizes, not from the lengths read. With 0x20000
  // for core1 and 0x100000 for core0 it is 0x120000.
  const int64_t fileLength = static_cast<int64_t>(FwImageSizes[kFwCore1]) + core0Size;
  // Keeps the copies of core1 and core0 inside the package. Files that add up to exactly the
  // package length pass, and one byte more fails.
  if (static_cast<int64_t>(c1) + c0 > fileLength || fileLength > kIspImageCapacity)
    return Failed(core0Path, Fmt("Cannot build the ISP package: core1 %d and core0 %d bytes, the package holds %lld",
                                      c1, c0, static_cast<long long>(std::min<int64_t>(fileLength, kIspImageCapacity))));
  if (!PrepareCore0(flashListText, core0Path, core0.get(), c0, status)) return status;

  const std::string a1Path = FirmwarePath("ISP4817LV_core0_A1.bin");
  const std::string a2Path = FirmwarePath("ISP4817LV_core0_A2.bin");
  // Both variants are read and prepared before the first package is written, so an unreadable one
  // stops the export with the old packages still untouched.
  const int32_t a1Length = ReadVariant(a1Path, a1, status);
  if (a1Length < 0 || (a1Length > 0 && !PrepareCore0(flashListText, a1Path, a1.get(), a1Length, status)))
    return status;
  const int32_t a2Length = ReadVariant(a2Path, a2, status);
  if (a2Length < 0 || (a2Length > 0 && !PrepareCore0(flashListText, a2Path, a2.get(), a2Length, status)))
    return status;

  // Copied once and kept for both packages; from here on the core0 part is what gets exchanged.
  std::memcpy(package.get(), core1.get(), static_cast<size_t>(c1));
  IspPackageWriter writer(package, c0, c1, static_cast<int32_t>(fileLength));
  writer.PutCore0(core0.get());

  if (IspAuthenticationOn()) {
    // An A2 file decides first: the plain core0 is then sealed for A1, and the A2 core0 takes its
    // place for the second package.
    if (a2Length > 0) {
      if (!writer.WriteSealed(false, status)) return status;
      writer.PutCore0(a2.get());
      writer.WriteSealed(true, status);
    } else if (a1Length > 0) {
      // With just an A1 file the roles turn round. The plain core0 belongs to A2 and is sealed
      // first, before the A1 core0 overwrites it in the buffer.
      if (!writer.WriteSealed(true, status)) return status;
      writer.PutCore0(a1.get());
      writer.WriteSealed(false, status);
    } else {
      // One core0 for both kinds: the same package under both names, never an empty variant.
      if (!writer.WriteSealed(false, status)) return status;
      writer.WriteSealed(true, status);
    }
    return status;
  }

  // Needed on the plain path alone, as sealed packages are written without separate core files.
  if (!CreateFolderPath(ProgramFilePath(kLsCoreBinFolder, ""))) {
    const std::string folder = ProgramFilePath(kLsCoreBinFolder, "");
    return Failed(folder, Fmt("Cannot create %s", folder.c_str()));
  }
  // The same choice as for sealed packages. The A1 files carry no suffix here, so the core files
  // are "4817LV_ISP_Core0.bin" and "4817LV_ISP_Core0_A2.bin".
  if (a2Length > 0) {
    if (!writer.WritePlain(kIspPackageName, "", status)) return status;
    writer.PutCore0(a2.get());
    writer.WritePlain(kIspPackageA2Name, "_A2", status);
  } else if (a1Length > 0) {
    if (!writer.WritePlain(kIspPackageA2Name, "_A2", status)) return status;
    writer.PutCore0(a1.get());
    writer.WritePlain(kIspPackageName, "", status);
  } else {
    // Without a variant the A1 core files do get a suffix, "_A1", though the package names stay
    // the same.
    if (!writer.WritePlain(kIspPackageName, "_A1", status)) return status;
    writer.WritePlain(kIspPackageA2Name, "_A2", status);
  }
  return status;
}

ExportStatus SaveRDTBinForLinux() {
  ExportStatus status;
  // As large as the run-time core0: a longer RDT core0 does not read ("Cannot Open").
  const int32_t core0Size = FwImageSizes[kFwCore0];
  Buffer core0, core1, package;
  if (!core0.Allocate(core0Size)) return Failed("", "SaveRDTBinForLinux memory init fail");
  if (!core1.Allocate(kMpispCapacity) || !package.Allocate(kIspImageCapacity))
    return Failed("", "SaveRDTBinForLinux memory1 init fail");

  const int32_t c0 = ReadCore(FirmwarePath("ISP4817LV_RDT_core0.bin"), core0, status);
  if (c0 < 0) return status;
  const int32_t c1 = ReadCore(FirmwarePath("ISP4817LV_RDT_core1.bin"), core1, status);
  if (c1 < 0) return status;
  // Summed in 64 bits and checked before the copies, which would otherwise run past the package
  // buffer.
  if (static_cast<int64_t>(c1) + c0 > kIspImageCapacity)
    return Failed("", Fmt("Cannot build the RDT package: core1 %d and core0 %d bytes, the package holds %d", c1, c0,
                               kIspImageCapacity));
  std::memcpy(package.get(), core1.get(), static_cast<size_t>(c1));
  // Core0 follows core1 directly, so the RDT package is as long as the two files together, unlike
  // the run-time package with its configured length.
  std::memcpy(package.get() + c1, core0.get(), static_cast<size_t>(c0));

  if (SystemIni.ShowWDBIST && TestProcedure.EnableWDBIST) {
    Buffer bist;
    if (!bist.Allocate(kWdBistSize)) return Failed("", "SaveRDTBinForLinux memory1 init fail");
    const std::string rel = "Firmware\\WD_BIST.bin";
    // Only a negative result is a failure; a shorter file leaves zeros at the end of the buffer,
    // and the full kWdBistSize bytes are used below.
    if (ReadFileToBuffer(ExeFolder() + rel, bist.get(), kWdBistSize) < 0)
      return Failed(ExeFolder() + rel, Fmt("Cannot Open %s%s", ExeFolder().c_str(), rel.c_str()));
    if (static_cast<int64_t>(c1) + kWdBistCore0Offset + kWdBistSize > kIspImageCapacity)
      return Failed("", "Cannot put WD_BIST into the RDT package: it does not fit");
    // The offset counts from the start of core0: with a core1 of 0x20000 and the offset 0x60000
    // the image begins at 0x80000. It goes in before the digest and the core0 file, so both are
    // made from the changed bytes.
    std::memcpy(package.get() + c1 + kWdBistCore0Offset, bist.get(), kWdBistSize);
    if (!WriteExportFile(ProgramFilePath(kLinuxToolFolder, kWdBistFileName), bist.get(), kWdBistSize, status))
      return status;
  }
  const uint32_t length = static_cast<uint32_t>(c1 + c0);
  // Must follow the last change to the package and precede the writes, or the files would hold an
  // outdated digest.
  if (SystemIni.LargeCore1Image && !RefreshImageDigest(package.get(), length))
    return Failed("", "Cannot write the RDT package: the digest range lies outside the package");
  if (!WriteExportFile(ProgramFilePath(kLinuxToolFolder, kRdtPackageName), package.get(), length, status))
    return status;
  if (!CreateFolderPath(ProgramFilePath(kLsCoreBinFolder, "")))
    return Failed("", "Cannot create " + ProgramFilePath(kLsCoreBinFolder, ""));
  // Both core files are cut from the finished package, not from the read buffers, so they match it
  // including the renewed digest and the BIST image.
  if (!WriteExportFile(ProgramFilePath(kLsCoreBinFolder, kRdtCore1FileName), package.get(), static_cast<uint32_t>(c1),
                       status))
    return status;
  WriteExportFile(ProgramFilePath(kLsCoreBinFolder, kRdtCore0FileName), package.get() + c1, static_cast<uint32_t>(c0),
                  status);
  return status;
}
