#include "firmware/FirmwareImageSet.h"

#include <cstring>
#include <new>

FirmwareImageSet FirmwareImages{};
int32_t FlashType = 0;
uint8_t MpispTag[16] = {};
uint8_t BootIspA1Tag[16] = {};
uint8_t BootIspA2Tag[16] = {};
std::string PortDumpFolder;

bool AllocateImageBuffers(FirmwareImageSet& set) {
  FreeImageBuffers(set);
  uint8_t* buffers[3] = {};
  for (auto& b : buffers) {
    b = new (std::nothrow) uint8_t[kIspImageCapacity]();
    if (!b) {
      for (auto& f : buffers) delete[] f;
      return false;
    }
  }
  set.IspPackage = buffers[0];
  set.Core0A1Image = buffers[1];
  set.Core0A2Image = buffers[2];
  return true;
}

void FreeImageBuffers(FirmwareImageSet& set) {
  delete[] set.IspPackage;
  delete[] set.Core0A1Image;
  delete[] set.Core0A2Image;
  set.IspPackage = set.Core0A1Image = set.Core0A2Image = nullptr;
  set.IspPackageLength = set.Core0Length = set.Core1Length = 0;
  set.Core0A1Length = set.Core0A2Length = 0;
}
