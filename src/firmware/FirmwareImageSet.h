#pragma once
// The firmware files of the selected flash, loaded into one record before every run:
// MPISP images, BootISP images, the ISP package (core1 followed by core0) and its core0
// variants, the SPI image, the seed, I2C and drive setting tables, and the MP-info
// template (LightSwitch image and MPINFO page back to back). Workers read it without a
// lock, so it is never reloaded while they run.
#include <cstdint>
#include <memory>
#include <string>

#include "firmware/MpInfoBlock.h"
#include "firmware/PortImage.h"

inline constexpr int32_t kMpispCapacity = 0x40000;
inline constexpr int32_t kIspImageCapacity = 0x204000;  // package, each core, each variant
static_assert(kIspImageCapacity <= portimage::kMaxCapacity);
inline constexpr int32_t kBootIspCapacity = 0x10000;
inline constexpr int32_t kSpiImageCapacity = 0x10000;
inline constexpr int32_t kSeedTableCapacity = 8192;
inline constexpr int32_t kDriveSettingFileCapacity = 2048;
inline constexpr int32_t kDriveSettingAreaSize = 6144;
inline constexpr int32_t kI2cTableSize = 512;
inline constexpr int32_t kEfuseKeySize = 1024;
inline constexpr int32_t kPageSize = 4096;
// WD_BIST goes over the 0x30000 bytes of the RDT core0 image from its offset 0x60000.
inline constexpr int32_t kWdBistSize = 0x30000;
inline constexpr int32_t kWdBistCore0Offset = 0x60000;
// The run-time firmware carries its CID page 0x10000 bytes before the end of core0.
inline constexpr int32_t kCidPageFromCore0End = 0x10000;
// The core0 tag: 16 bytes at 0xFFF0 of the core0 image.
inline constexpr int32_t kCore0TagOffset = 0xFFF0;

struct FirmwareImageSet {
  uint8_t Mpisp[kMpispCapacity];
  int32_t MpispLength;
  uint8_t Mpisp2[kMpispCapacity];  // firmware-side pretest mode only
  int32_t Mpisp2Length;
  uint8_t CustomerMpisp[kMpispCapacity];
  int32_t CustomerMpispLength;
  uint8_t* IspPackage;  // kIspImageCapacity bytes: core1, then core0 directly behind it
  int32_t IspPackageLength;  // Core1Length + Core0Length
  uint8_t* Core0A1Image;     // kIspImageCapacity bytes each
  uint8_t* Core0A2Image;
  int32_t Core0Length;
  int32_t Core1Length;
  int32_t Core0A1Length;  // 0 when the last load found no such file
  int32_t Core0A2Length;
  uint8_t SeedTable[kSeedTableCapacity];
  int32_t SeedTableLength;
  uint8_t DriveSettingArea[kDriveSettingAreaSize];  // the 2048-byte template, then zeros
  int32_t DriveSettingLength;
  MpInfoBlock MpInfoTemplate;  // LightSwitchBin (the CID page), then MpInfoPage
  uint8_t SpiImage[kSpiImageCapacity];
  int32_t SpiImageLength;
  uint8_t BootIspA1[kBootIspCapacity];
  int32_t BootIspA1Length;
  uint8_t BootIspA2[kBootIspCapacity];
  int32_t BootIspA2Length;
  uint8_t I2cTable[kI2cTableSize];
  uint8_t EfuseKeyImage[kEfuseKeySize];  // only when the key download is asked for

  uint8_t* LightSwitchBin() { return MpInfoTemplate.CidPage(); }
  const uint8_t* LightSwitchBin() const { return MpInfoTemplate.CidPage(); }
  uint8_t* MpInfoPage() { return MpInfoTemplate.MpInfoPage(); }
  const uint8_t* MpInfoPage() const { return MpInfoTemplate.MpInfoPage(); }
  // The core0 image inside the package.
  uint8_t* PackageCore0() { return IspPackage ? IspPackage + Core1Length : nullptr; }
};

// The one image set of the program run, all zero until the main window allocates its
// buffers and the first load runs.
extern FirmwareImageSet FirmwareImages;

// Kept beside the set by the loader.
extern int32_t FlashType;         // of the selected flash part
extern uint8_t MpispTag[16];      // last 16 bytes of the MPISP image
extern uint8_t BootIspA1Tag[16];  // bytes 16-31 of each BootISP image
extern uint8_t BootIspA2Tag[16];
extern std::string PortDumpFolder;  // "<program folder>TestResult\PtestLogFile_Drive<UTC date>"

// The package and the two core0 variant buffers (kIspImageCapacity bytes each, zeroed):
// the main window's creation handler allocates them, its close frees them. False when
// memory is short (nothing is kept then).
bool AllocateImageBuffers(FirmwareImageSet& set);
void FreeImageBuffers(FirmwareImageSet& set);

// The images a run sends, taken from the set once for all the ports it prepares and never
// written afterwards: every port reads them, and a port that must change one gets its own
// copy of that image only. A worker still running from an earlier run keeps that run's
// images while the set is loaded again.
struct SharedFirmware {
  SharedImage bootIspA1;
  SharedImage bootIspA2;
  SharedImage mpisp;
  SharedImage mpisp2;
  SharedImage customerMpisp;
  SharedImage ispPackage;  // core1, then core0
  SharedImage spiImage;
};
std::shared_ptr<const SharedFirmware> ShareFirmware(const FirmwareImageSet& set);
