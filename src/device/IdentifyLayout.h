#pragma once
// Where the fields the station reads stand in the identify data a drive returns: the NVMe
// Identify Controller and Identify Namespace pages (4096 bytes) and the ATA IDENTIFY
// DEVICE sector (512 bytes, texts byte-swapped in words).
#include <cstddef>

namespace id_ctrl {
inline constexpr size_t kSize = 4096;
inline constexpr size_t kPciVendorId = 0;           // 2 bytes
inline constexpr size_t kPciSubsystemVendorId = 2;  // 2 bytes
inline constexpr size_t kSerialNumber = 4;
inline constexpr size_t kSerialNumberLength = 20;
inline constexpr size_t kModelNumber = 24;
inline constexpr size_t kModelNumberLength = 40;
inline constexpr size_t kFirmwareRevision = 64;
inline constexpr size_t kFirmwareRevisionLength = 8;
}  // namespace id_ctrl

namespace id_ns {
inline constexpr size_t kSize = 4096;
inline constexpr size_t kSize64 = 0;      // NSZE, 8 bytes
inline constexpr size_t kCapacity = 8;    // NCAP, 8 bytes
inline constexpr size_t kEui64 = 120;     // 8 bytes
inline constexpr size_t kEui64Length = 8;
}  // namespace id_ns

namespace ata_id {
inline constexpr size_t kSize = 512;
inline constexpr size_t kSerialNumber = 20;
inline constexpr size_t kSerialNumberLength = 20;
inline constexpr size_t kFirmwareRevision = 46;
inline constexpr size_t kFirmwareRevisionLength = 8;
inline constexpr size_t kModelNumber = 54;
inline constexpr size_t kModelNumberLength = 40;
}  // namespace ata_id
