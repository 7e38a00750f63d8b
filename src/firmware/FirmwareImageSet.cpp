/*
 * Owns the global image set and its three large page buffers, and copies the set's images into
 * reference-counted blocks for the ports. Buffers are allocated before a load fills them;
 * ShareFirmware then takes its copies, which stay valid when the set is reloaded or its buffers
 * are freed.
 */
#include "firmware/FirmwareImageSet.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/os/Memory.h"

FirmwareImageSet FirmwareImages{};
int32_t FlashType = 0;
uint8_t MpispTag[16] = {};
uint8_t BootIspA1Tag[16] = {};
uint8_t BootIspA2Tag[16] = {};
std::string PortDumpFolder;

// The buffers are zeroed pages: only what a load writes costs memory.
bool AllocateImageBuffers(FirmwareImageSet& set) {
  // Releases earlier buffers, so a repeated call does not leak them. The pointers must therefore
  // be null or valid on entry.
  FreeImageBuffers(set);
  uint8_t* buffers[3] = {};
  for (auto& b : buffers) {
    b = static_cast<uint8_t*>(plat::AllocateZeroedPages(kIspImageCapacity));
    if (!b) {
      for (auto& f : buffers) plat::FreeZeroedPages(f, kIspImageCapacity);
      return false;
    }
  }
  // Assigned only once all three allocations have succeeded, so the set never holds some of them.
  set.IspPackage = buffers[0];
  set.Core0A1Image = buffers[1];
  set.Core0A2Image = buffers[2];
  return true;
}

void FreeImageBuffers(FirmwareImageSet& set) {
  plat::FreeZeroedPages(set.IspPackage, kIspImageCapacity);
  plat::FreeZeroedPages(set.Core0A1Image, kIspImageCapacity);
  plat::FreeZeroedPages(set.Core0A2Image, kIspImageCapacity);
  // Clearing the pointers and lengths keeps a second call from freeing the same pages again.
  set.IspPackage = set.Core0A1Image = set.Core0A2Image = nullptr;
  set.IspPackageLength = set.Core0Length = set.Core1Length = 0;
  set.Core0A1Length = set.Core0A2Length = 0;
}

SharedImage MakeSharedImage(const uint8_t* from, int64_t length, size_t capacity) {
  SharedImage image;
  auto* p = static_cast<uint8_t*>(plat::AllocateZeroedPages(capacity));
  if (!p) throw std::bad_alloc();
  // The deleter keeps the capacity because the pages must be freed with the size they were
  // allocated with.
  image.bytes = std::shared_ptr<const uint8_t[]>(
      p, [capacity](const uint8_t* q) { plat::FreeZeroedPages(const_cast<uint8_t*>(q), capacity); });
  image.capacity = capacity;
  // A null source or negative length gives an empty image, and a length above the capacity is cut
  // to it.
  image.length = from ? static_cast<size_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(capacity))) : 0;
  if (image.length) std::memcpy(p, from, image.length);
  return image;
}

namespace portimage {
const uint8_t* Zeros() {
  alignas(4096) static uint8_t zeros[kMaxCapacity];  // never written: its pages stay the system's zero page
  return zeros;
}
}  // namespace portimage

std::shared_ptr<const SharedFirmware> ShareFirmware(const FirmwareImageSet& set) {
  auto shared = std::make_shared<SharedFirmware>();
  SharedFirmware& f = *shared;
  f.bootIspA1 = MakeSharedImage(set.BootIspA1, set.BootIspA1Length, kBootIspCapacity);
  f.bootIspA2 = MakeSharedImage(set.BootIspA2, set.BootIspA2Length, kBootIspCapacity);
  f.mpisp = MakeSharedImage(set.Mpisp, set.MpispLength, kMpispCapacity);
  f.mpisp2 = MakeSharedImage(set.Mpisp2, set.Mpisp2Length, kMpispCapacity);
  f.customerMpisp = MakeSharedImage(set.CustomerMpisp, set.CustomerMpispLength, kMpispCapacity);
  f.ispPackage = MakeSharedImage(set.IspPackage, set.IspPackageLength, kIspImageCapacity);
  f.spiImage = MakeSharedImage(set.SpiImage, set.SpiImageLength, kSpiImageCapacity);
  return shared;
}
