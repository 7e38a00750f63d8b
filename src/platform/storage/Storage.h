#pragma once
// Storage access of the platform layer: open a device by its platform name, send device control
// requests, query the device tree.
//
// Design note
// - Names are the platform's: "\\.\PHYSICALDRIVE3", "\\.\E:", "\\.\Scsi2:" (case does not
//   matter), and the InterfacePath text of a disk interface. OpenDevice gives a handle; every
//   request names its control code (StorageCodes.h) and carries an input and an output buffer.
// - The request records (SCSI pass-through, miniport control blocks "NvmeMini", "ZyrCtrl ",
//   "IntelNvm", protocol commands, property queries, bridge blocks) are built by system code in
//   their wire layout; this layer only carries the bytes. Records that hold a data pointer (the
//   direct pass-through forms) use the native layout of this build (64-bit pointers).
// - Results are error codes: kErrorSuccess (0), kErrorInvalidParameter (87) for a malformed
//   record, kErrorIoDevice (1117) for a failed device, kErrorDeviceNotConnected (1167) for a
//   device that left the bus, kErrorSemTimeout (121) when the request's time-out passed,
//   kErrorOperationAborted (995) when its cancel token fired. A device's own status (SCSI
//   status, NVMe completion) comes back inside the record, as the platform does it.
// - Every request may carry a CancelToken and a time-out in whole seconds (RequestOptions).
//   A hung request returns promptly once its token is cancelled; the forced cut-off uses this
//   to release a worker. Without options a request waits as long as its record's time-out says.
// - The device tree: ListDevices(class) -> nodes; Parent/Children; Text/Value properties;
//   USB string descriptors. Disk interfaces hang below their controller (PCI) or their USB
//   device; USB host controllers have the root hub as child, hubs their devices.
// - One backend per process (StorageBackend.h), loaded on first use: the simulated machine
//   (libfabsim.so from FABKIT_SIM_LIB, else the program folder, else the build tree), given
//   plat::MachineRoot(). Tests may install their own backend with UseStorageBackend.
// - Thread-safe: workers use their own handles in parallel.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage/CancelToken.h"
#include "platform/storage/StorageCodes.h"
#include "platform/storage/StorageTypes.h"

namespace plat {

class StorageBackend;

using DeviceHandle = int64_t;
inline constexpr DeviceHandle kInvalidDevice = -1;

// Opens a device for read and write; kInvalidDevice on failure, with the reason in *error.
DeviceHandle OpenDevice(const std::string& name, uint32_t* error = nullptr);
// Closes a handle; closing kInvalidDevice is harmless. Returns an error code.
uint32_t CloseDevice(DeviceHandle handle);

struct RequestOptions {
  const CancelToken* cancel = nullptr;  // null: the request cannot be cancelled
  uint32_t timeoutSeconds = 0;          // 0: only the record's own time-out applies
};

// Sends one device control request. Returns kErrorSuccess or an error code; *bytesReturned
// (when given) gets the number of bytes the device wrote into the output buffer.
uint32_t DeviceControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize,
                       void* out, uint32_t outSize, uint32_t* bytesReturned = nullptr,
                       const RequestOptions& options = {});

// Volume requests on a handle opened as "\\.\X:" (each one control request).
uint32_t LockVolume(DeviceHandle handle, const RequestOptions& options = {});
uint32_t UnlockVolume(DeviceHandle handle, const RequestOptions& options = {});
uint32_t DismountVolume(DeviceHandle handle, const RequestOptions& options = {});
// kErrorSuccess when mounted, an error code otherwise.
uint32_t IsVolumeMounted(DeviceHandle handle, const RequestOptions& options = {});

// The device tree.
std::vector<DevNode> ListDevices(DeviceClass cls);
DevNode DeviceParent(DevNode node);
std::vector<DevNode> DeviceChildren(DevNode node);
bool GetDeviceText(DevNode node, DeviceText what, std::string* out);
bool GetDeviceValue(DevNode node, DeviceValue what, uint32_t* out);
// The raw string descriptor (length, type 3, UTF-16LE text); index 0 gives the language ids.
bool GetUsbStringDescriptor(DevNode node, uint8_t index, uint16_t language,
                            std::vector<uint8_t>* out);

// Re-enumerates the device tree from its root node; true when done.
bool ReenumerateDevices();

// Bit n set: drive letter 'A' + n exists.
uint32_t GetLogicalDriveMask();
// The folder the operating system runs from, as "C:\Windows".
std::string GetSystemFolder();

// The backend: loaded on first use. Null when it cannot be loaded; StorageBackendError() says
// why. Every storage function then fails with kErrorNotReady or returns nothing.
StorageBackend* ActiveStorageBackend();
std::string StorageBackendError();
// Installs a backend of the caller's (tests); null goes back to the default backend.
void UseStorageBackend(StorageBackend* backend);
// Releases the loaded backend: the machine saves its state and the next use loads it anew
// (with the then current machine root). Open handles become invalid.
void ReleaseStorageBackend();

}  // namespace plat
