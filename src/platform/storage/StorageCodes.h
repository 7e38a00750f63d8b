#pragma once
// Numbers of the platform's storage interface: device control codes, error codes, storage bus
// types and property ids, with the values the platform uses. Control code values follow the
// platform's rule (device type << 16 | access << 14 | function << 2 | method).
#include <cstdint>

namespace plat {

constexpr uint32_t ControlCode(uint32_t deviceType, uint32_t function, uint32_t method,
                               uint32_t access) {
  return deviceType << 16 | access << 14 | function << 2 | method;
}

// Device types and access rights inside control codes.
constexpr uint32_t kFileDeviceController = 0x04;
constexpr uint32_t kFileDeviceDisk = 0x07;
constexpr uint32_t kFileDeviceFileSystem = 0x09;
constexpr uint32_t kFileDeviceUsb = 0x22;
constexpr uint32_t kFileDeviceMassStorage = 0x2D;
constexpr uint32_t kVolumeBase = 0x56;  // 'V'
constexpr uint32_t kMethodBuffered = 0;
constexpr uint32_t kAnyAccess = 0;
constexpr uint32_t kReadWriteAccess = 3;

// SCSI port requests. The pass-through records carry their data buffer by pointer (direct)
// or inside the record (buffered); both use the native record layout of this build.
constexpr uint32_t IOCTL_SCSI_PASS_THROUGH = ControlCode(kFileDeviceController, 0x401, 0, 3);
constexpr uint32_t IOCTL_SCSI_MINIPORT = ControlCode(kFileDeviceController, 0x402, 0, 3);
constexpr uint32_t IOCTL_SCSI_PASS_THROUGH_DIRECT = ControlCode(kFileDeviceController, 0x405, 0, 3);
constexpr uint32_t IOCTL_SCSI_GET_ADDRESS = ControlCode(kFileDeviceController, 0x406, 0, 0);
constexpr uint32_t IOCTL_ATA_PASS_THROUGH = ControlCode(kFileDeviceController, 0x40B, 0, 3);
constexpr uint32_t IOCTL_ATA_PASS_THROUGH_DIRECT = ControlCode(kFileDeviceController, 0x40C, 0, 3);
static_assert(IOCTL_SCSI_PASS_THROUGH == 0x4D004);
static_assert(IOCTL_SCSI_MINIPORT == 0x4D008);
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014);
static_assert(IOCTL_SCSI_GET_ADDRESS == 0x41018);
static_assert(IOCTL_ATA_PASS_THROUGH_DIRECT == 0x4D030);

// Mass-storage requests.
constexpr uint32_t IOCTL_STORAGE_GET_DEVICE_NUMBER = ControlCode(kFileDeviceMassStorage, 0x420, 0, 0);
constexpr uint32_t IOCTL_STORAGE_QUERY_PROPERTY = ControlCode(kFileDeviceMassStorage, 0x500, 0, 0);
constexpr uint32_t IOCTL_STORAGE_PROTOCOL_COMMAND = ControlCode(kFileDeviceMassStorage, 0x4F0, 0, 3);
constexpr uint32_t IOCTL_STORAGE_FIRMWARE_GET_INFO = ControlCode(kFileDeviceMassStorage, 0x700, 0, 0);
constexpr uint32_t IOCTL_STORAGE_FIRMWARE_DOWNLOAD = ControlCode(kFileDeviceMassStorage, 0x701, 0, 3);
constexpr uint32_t IOCTL_STORAGE_FIRMWARE_ACTIVATE = ControlCode(kFileDeviceMassStorage, 0x702, 0, 3);
static_assert(IOCTL_STORAGE_GET_DEVICE_NUMBER == 0x2D1080);
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x2D1400);
static_assert(IOCTL_STORAGE_PROTOCOL_COMMAND == 0x2DD3C0);
static_assert(IOCTL_STORAGE_FIRMWARE_GET_INFO == 0x2D1C00);
static_assert(IOCTL_STORAGE_FIRMWARE_DOWNLOAD == 0x2DDC04);
static_assert(IOCTL_STORAGE_FIRMWARE_ACTIVATE == 0x2DDC08);

// Disk and volume requests.
constexpr uint32_t IOCTL_DISK_GET_LENGTH_INFO = ControlCode(kFileDeviceDisk, 0x17, 0, 1);
constexpr uint32_t IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS = ControlCode(kVolumeBase, 0, 0, 0);
constexpr uint32_t FSCTL_LOCK_VOLUME = ControlCode(kFileDeviceFileSystem, 6, 0, 0);
constexpr uint32_t FSCTL_UNLOCK_VOLUME = ControlCode(kFileDeviceFileSystem, 7, 0, 0);
constexpr uint32_t FSCTL_DISMOUNT_VOLUME = ControlCode(kFileDeviceFileSystem, 8, 0, 0);
constexpr uint32_t FSCTL_IS_VOLUME_MOUNTED = ControlCode(kFileDeviceFileSystem, 10, 0, 0);
static_assert(IOCTL_DISK_GET_LENGTH_INFO == 0x7405C);
static_assert(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS == 0x560000);
static_assert(FSCTL_LOCK_VOLUME == 0x90018);
static_assert(FSCTL_UNLOCK_VOLUME == 0x9001C);
static_assert(FSCTL_DISMOUNT_VOLUME == 0x90020);
static_assert(FSCTL_IS_VOLUME_MOUNTED == 0x90028);

// Error codes returned by the storage functions (0 = done), with the platform's values.
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;   // the device does not take this request
constexpr uint32_t kErrorFileNotFound = 2;      // no such device name
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorLockViolation = 33;     // the volume is locked by another handle
constexpr uint32_t kErrorNotSupported = 50;      // the device does not know the request
constexpr uint32_t kErrorInvalidParameter = 87;  // a malformed request record
constexpr uint32_t kErrorSemTimeout = 121;       // the request's time-out passed
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNotLocked = 158;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorOperationAborted = 995;  // cancelled through the request's token
constexpr uint32_t kErrorIoDevice = 1117;         // the device failed the request
constexpr uint32_t kErrorDeviceNotConnected = 1167;  // the device left the bus
constexpr uint32_t kErrorNotFound = 1168;

// Storage bus types of the storage device descriptor.
constexpr uint32_t kBusTypeUnknown = 0;
constexpr uint32_t kBusTypeScsi = 1;
constexpr uint32_t kBusTypeAta = 3;
constexpr uint32_t kBusTypeUsb = 7;
constexpr uint32_t kBusTypeRaid = 8;
constexpr uint32_t kBusTypeSata = 11;
constexpr uint32_t kBusTypeNvme = 17;

// Property ids of IOCTL_STORAGE_QUERY_PROPERTY.
constexpr uint32_t kStorageDeviceProperty = 0;
constexpr uint32_t kStorageAdapterProperty = 1;
constexpr uint32_t kStorageAdapterProtocolSpecificProperty = 49;
constexpr uint32_t kStorageDeviceProtocolSpecificProperty = 50;
constexpr uint32_t kPropertyStandardQuery = 0;
constexpr uint32_t kPropertyExistsQuery = 1;

// Device type of IOCTL_STORAGE_GET_DEVICE_NUMBER for a disk.
constexpr uint32_t kDeviceTypeDisk = kFileDeviceDisk;

}  // namespace plat
