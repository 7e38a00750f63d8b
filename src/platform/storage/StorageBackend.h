#pragma once
// The backend beneath src/platform/storage. The storage functions (Storage.h) hand every
// request to one backend chosen once per process; today that is the simulated machine, loaded
// as a shared library, and a backend over the host's own devices (NVMe admin pass-through,
// SG_IO, sysfs) can be added here without touching system code. System code never includes
// this header; the backend library includes only this header and the ones it names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage/CancelToken.h"
#include "platform/storage/StorageTypes.h"

namespace plat {

// One device control request as the backend receives it. The records inside the buffers are
// the platform's and the station's wire formats; the backend decodes them itself.
struct ControlRequest {
  uint32_t code = 0;
  const void* in = nullptr;
  uint32_t inSize = 0;
  void* out = nullptr;
  uint32_t outSize = 0;
  const CancelToken* cancel = nullptr;  // never null when it reaches the backend
  uint32_t timeoutSeconds = 0;          // 0: only the record's own time-out applies
};

class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  // Opens a device by name; returns kErrorSuccess and a handle > 0, or an error code.
  virtual uint32_t Open(const std::string& name, int64_t* handle) = 0;
  virtual uint32_t Close(int64_t handle) = 0;
  // Carries out one request; *returned gets the bytes written into the output buffer.
  virtual uint32_t Control(int64_t handle, const ControlRequest& request, uint32_t* returned) = 0;

  // The device tree (see Storage.h for the meaning of each query).
  virtual std::vector<DevNode> ListDevices(DeviceClass cls) = 0;
  virtual DevNode Parent(DevNode node) = 0;
  virtual std::vector<DevNode> Children(DevNode node) = 0;
  virtual bool Text(DevNode node, DeviceText what, std::string* out) = 0;
  virtual bool Value(DevNode node, DeviceValue what, uint32_t* out) = 0;
  virtual bool UsbStringDescriptor(DevNode node, uint8_t index, uint16_t language,
                                   std::vector<uint8_t>* out) = 0;

  // Re-enumerates the device tree from its root; true when done.
  virtual bool Reenumerate() { return true; }

  // Bit n set: drive letter 'A' + n exists.
  virtual uint32_t LogicalDriveMask() = 0;
  // The folder the operating system runs from, as "C:\Windows".
  virtual std::string SystemFolder() = 0;
};

// The entry points a backend library exports (C linkage, looked up by name).
// Acquire: the process-wide backend for the given machine root and program folder (both with
// a trailing '/'); the first call builds it, later calls return the same instance and count
// it. On failure returns null and writes a message (NUL-terminated) into error.
// Release: drops one count; the last one saves the machine's state and frees it.
using BackendAcquireFn = StorageBackend* (*)(const char* machineRoot, const char* programFolder,
                                             char* error, size_t errorSize);
using BackendReleaseFn = void (*)(StorageBackend* backend);
inline constexpr const char kBackendAcquireSymbol[] = "FabkitStorageBackendAcquire";
inline constexpr const char kBackendReleaseSymbol[] = "FabkitStorageBackendRelease";
// The simulated machine's library file, looked for in FABKIT_SIM_LIB, then the program folder.
inline constexpr const char kSimLibraryFile[] = "libfabsim.so";

}  // namespace plat
