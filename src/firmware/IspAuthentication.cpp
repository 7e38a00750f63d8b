/*
 * Seals a firmware package by hashing part of it and scattering the digest bytes through a
 * 256-byte block in the same buffer. The core lengths and one setting decide what is hashed, where
 * the block goes and how long the file is. The block lies outside the hashed range in each layout,
 * so storing it does not change the digest.
 */
#include "firmware/IspAuthentication.h"

#include <cstdio>
#include <cstring>

#include "config/SystemIni.h"
#include "foundation/ByteUtils.h"
#include "foundation/Sha256.h"

IspAuthOptions IspAuthOptionsFromSettings() {
  IspAuthOptions o;
  o.core0Length = FwImageSizes[kFwCore0];
  o.core1Length = FwImageSizes[kFwCore1];
  o.largeCore1Image = SystemIni.LargeCore1Image != 0;
  o.noRandomFiller = SystemIni.NoRandomAuthentication != 0;
  o.saveSha256 = SystemIni.SaveSHA256 != 0;
  return o;
}

bool IspAuthGeometryFor(const IspAuthOptions& o, IspAuthGeometry* g) {
  if (o.core0Length < 0 || o.core1Length < 0) return false;
  // The sum is made in 64 bits so that two large lengths cannot overflow before the limit is
  // tested.
  const int64_t images64 = static_cast<int64_t>(o.core0Length) + o.core1Length;
  if (images64 + kAuthTailRoom > 0x7FFFFFFF) return false;
  const int32_t images = static_cast<int32_t>(images64);
  IspAuthGeometry r;
  if (o.core0Length <= kAuthSmallCore0Limit) {
    // The block goes directly behind the images and the file grows: core0 0x90000 and core1
    // 0x50000 give slot 0xE0000 and file length 0xE4000.
    r = {0, images, images, images + kAuthTailRoom};
  } else if (o.largeCore1Image) {
    r = {kAuthTailRoom, images, kAuthLargeCore1Slot, images};
  } else {
    // The block overwrites the start of the last 0x4000 bytes, which stay out of the digest: core0
    // 0xB0000 and core1 0x50000 give slot 0xFC000.
    r = {0, images, images - kAuthTailRoom, images};
  }
  if (r.digestEnd < r.digestFrom) return false;
  if (r.slot < 0 || r.slot + kAuthBlockSize > r.fileLength) return false;
  if (g) *g = r;
  return true;
}

void BuildAuthBlock(const uint8_t digest[32], const uint8_t positions[kAuthPositionCount], bool noRandomFiller,
                    uint8_t block[kAuthBlockSize]) {
  if (noRandomFiller)
    std::memset(block, 0, kAuthBlockSize);
  else
    MakeRandomBlock(256, 256, block);
  for (int i = 0; i < kAuthPositionCount; ++i) block[positions[i]] = digest[i];
}

ExportStatus WriteIspPackageAuth(uint8_t* package, size_t capacity, const uint8_t positions[kAuthPositionCount],
                                 bool a2, bool write, const IspAuthOptions& options) {
  ExportStatus status;
  const char* name = a2 ? kIspPackageAuthA2Name : kIspPackageAuthName;
  IspAuthGeometry g;
  if (!package || !positions || !IspAuthGeometryFor(options, &g) || static_cast<size_t>(g.fileLength) > capacity) {
    char text[256];
    std::snprintf(text, sizeof text, "Cannot authenticate %s: core0 %d bytes and core1 %d bytes do not fit the package",
                  name, options.core0Length, options.core1Length);
    status.Fail(ProgramFilePath(kLinuxToolFolder, name), text);
    return status;
  }

  std::memset(package + g.slot, 0, kAuthBlockSize);
  uint8_t digest[32];
  Sha256OfBuffer(package + g.digestFrom, static_cast<uint32_t>(g.digestEnd - g.digestFrom), digest);
  uint8_t block[kAuthBlockSize];
  BuildAuthBlock(digest, positions, options.noRandomFiller, block);
  std::memcpy(package + g.slot, block, kAuthBlockSize);

  // Without write the buffer is still sealed, and the digest file below can still be written.
  if (write) {
    const uint32_t n = static_cast<uint32_t>(g.fileLength);
    if (!WriteExportFile(ProgramFilePath(kLinuxToolFolder, name), package, n, status)) return status;
    if (!WriteExportFile(ProgramFilePath(kFirmwareFolder, name), package, n, status)) return status;
  }
  if (options.saveSha256) WriteExportFile(ProgramFilePath(kLinuxToolFolder, kSha256FileName), digest, 32, status);
  return status;
}

ExportStatus WriteIspPackageAuth(uint8_t* package, size_t capacity, const uint8_t positions[kAuthPositionCount],
                                 bool a2, bool write) {
  return WriteIspPackageAuth(package, capacity, positions, a2, write, IspAuthOptionsFromSettings());
}
