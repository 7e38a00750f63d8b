#pragma once
// Authentication of the ISP package: a 256-byte block stored inside the package, into which
// the SHA-256 of the package is scattered at the 32 positions of the configuration
// ([FWAuth] FWAuthenticationOffset1..32). The positions reach the drive in its MP-info
// block, so that its firmware can find the digest and check the package. UI thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/ExportFiles.h"

inline constexpr int32_t kAuthBlockSize = 256;
inline constexpr int kAuthPositionCount = 32;
// Above this core0 length the block moves into the package (no room behind it).
inline constexpr int32_t kAuthSmallCore0Limit = 0xA0000;
inline constexpr int32_t kAuthTailRoom = 0x4000;
// Large core1 images: the block takes the place of the header's digest.
inline constexpr int32_t kAuthLargeCore1Slot = 672;

inline constexpr char kIspPackageAuthName[] = "4817LV_ISP_Package_Auth.bin";
inline constexpr char kIspPackageAuthA2Name[] = "4817LV_ISP_Package_Auth_A2.bin";
inline constexpr char kSha256FileName[] = "Sha256.bin";

// What the block depends on: the core lengths found at start (FwImageSizes) and the
// settings LargeCore1Image, NoRandomAuthentication and SaveSHA256.
struct IspAuthOptions {
  int32_t core0Length = 0;
  int32_t core1Length = 0;
  bool largeCore1Image = false;
  bool noRandomFiller = false;
  bool saveSha256 = false;
};
// The options of the program run (FwImageSizes and SystemIni).
IspAuthOptions IspAuthOptionsFromSettings();

// Where the digest is taken, where the block goes and how long the package files are.
struct IspAuthGeometry {
  int32_t digestFrom = 0;
  int32_t digestEnd = 0;  // one past the last digested byte
  int32_t slot = 0;
  int32_t fileLength = 0;
};
// False when the lengths give no sound geometry (negative, or a slot outside the package).
bool IspAuthGeometryFor(const IspAuthOptions& options, IspAuthGeometry* geometry);

// Builds the block into the package (which holds `capacity` bytes, at least the file
// length) and, with `write`, writes the sealed package as "4817LV_ISP_Package_Auth.bin"
// (or "_Auth_A2.bin" with `a2`) into "File For Linux Tool" and "Firmware", and, with
// SaveSHA256, the 32 digest bytes as "Sha256.bin". The filler comes from the secure
// random source. On a bad geometry or a file that cannot be written: the error box names
// it, nothing after it is written, and the status says which file.
ExportStatus WriteIspPackageAuth(uint8_t* package, size_t capacity, const uint8_t positions[kAuthPositionCount],
                                 bool a2, bool write, const IspAuthOptions& options);
// The same with the options of the program run.
ExportStatus WriteIspPackageAuth(uint8_t* package, size_t capacity, const uint8_t positions[kAuthPositionCount],
                                 bool a2, bool write);

// The block alone, for tests and for the firmware's side of the check: filler, then digest
// byte i at positions[i] (a later byte wins a shared position).
void BuildAuthBlock(const uint8_t digest[32], const uint8_t positions[kAuthPositionCount], bool noRandomFiller,
                    uint8_t block[kAuthBlockSize]);
