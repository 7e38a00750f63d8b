#pragma once
// Small replies of the disk and volume queries the scan reads: SCSI address, device number,
// volume disk extents and the storage device descriptor query.
#include <cstddef>
#include <cstdint>

struct ScsiAddress {
  uint32_t length;  // 8
  uint8_t portNumber;
  uint8_t pathId;
  uint8_t targetId;
  uint8_t lun;
};
static_assert(sizeof(ScsiAddress) == 8);

struct StorageDeviceNumber {
  uint32_t deviceType;
  uint32_t deviceNumber;
  uint32_t partitionNumber;
};
static_assert(sizeof(StorageDeviceNumber) == 12);

struct DiskExtent {
  uint32_t diskNumber;
  int64_t startingOffset;
  int64_t extentLength;
};
static_assert(sizeof(DiskExtent) == 24);

struct VolumeDiskExtents {
  uint32_t numberOfDiskExtents;
  DiskExtent extents[1];
};
static_assert(offsetof(VolumeDiskExtents, extents) == 8);

struct StoragePropertyQuery {
  uint32_t propertyId;
  uint32_t queryType;
  uint8_t additionalParameters[4];
};
static_assert(sizeof(StoragePropertyQuery) == 12);
