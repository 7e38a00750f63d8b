/*
 * Forwards each storage call to whichever backend is current, adding argument checks and a fixed
 * answer for the case that none can be had. The current backend is read from an atomic pointer
 * without a lock; when it is null, the call goes through the mutex, loads the library if needed
 * and publishes the instance for later calls. Installing or releasing a backend changes that
 * pointer but does not wait for calls already under way, so callers must finish their requests and
 * drop their handles before ReleaseStorageBackend gives the instance back.
 */
#include "platform/storage/Storage.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/os/Paths.h"
#include "platform/storage/StorageBackend.h"

namespace plat {
namespace {

// Injected or backend: read by every request, so outside the state and its guarded construction.
constinit std::atomic<StorageBackend*> g_active{nullptr};

// The mutex guards all the other fields. After a load, backend and own point to the same instance;
// an injected backend is kept apart and is not released here, as it belongs to the caller.
struct Loaded {
  std::mutex lock;
  StorageBackend* backend = nullptr;  // what requests go to
  StorageBackend* own = nullptr;      // the loaded library's instance (released by us)
  StorageBackend* injected = nullptr;
  void* library = nullptr;
  BackendReleaseFn release = nullptr;
  std::string error;
};

Loaded& State() {
  static Loaded state;
  return state;
}

std::string SimLibraryPath() {
  // An empty variable counts as unset. A path given here is not checked, so a wrong one fails in
  // dlopen and is named in the error, instead of another library being taken silently.
  if (const char* env = std::getenv("FABKIT_SIM_LIB"); env && *env) return env;
  std::error_code ec;
  std::string beside = ProgramFolder() + kSimLibraryFile;
  if (std::filesystem::exists(beside, ec)) return beside;
#ifdef FABKIT_SIM_BUILD_PATH
  if (std::filesystem::exists(FABKIT_SIM_BUILD_PATH, ec)) return FABKIT_SIM_BUILD_PATH;
#endif
  // Returned even though it does not exist, so the load error names the place where the library is
  // expected.
  return beside;
}

// Called with the state locked.
void LoadDefault(Loaded& s) {
  std::string path = SimLibraryPath();
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    s.error = "cannot load the storage backend " + path + ": " + (why ? why : "unknown error");
    return;
  }
  auto acquire = reinterpret_cast<BackendAcquireFn>(dlsym(lib, kBackendAcquireSymbol));
  auto release = reinterpret_cast<BackendReleaseFn>(dlsym(lib, kBackendReleaseSymbol));
  if (!acquire || !release) {
    s.error = "the storage backend " + path + " lacks its entry points";
    dlclose(lib);
    return;
  }
  char message[512] = {};
  StorageBackend* backend =
      acquire(MachineRoot().c_str(), ProgramFolder().c_str(), message, sizeof message);
  if (!backend) {
    // Ends the text even if the backend filled all 512 bytes.
    message[sizeof message - 1] = 0;
    s.error = std::string("the simulated machine did not start: ") + message;
    dlclose(lib);
    return;
  }
  // Stored only now that every step has succeeded; a failure above leaves backend null, so the
  // next request tries the load again.
  s.library = lib;
  s.release = release;
  s.own = backend;
  s.backend = backend;
  s.error.clear();
}

StorageBackend* LoadBackend() {
  Loaded& s = State();
  std::lock_guard guard(s.lock);
  if (s.injected) return s.injected;
  // A second thread that waited for the lock finds backend set and does not load again.
  if (!s.backend) LoadDefault(s);
  g_active.store(s.backend, std::memory_order_release);
  return s.backend;
}

inline StorageBackend* Backend() {
  if (StorageBackend* b = g_active.load(std::memory_order_acquire)) return b;
  return LoadBackend();
}

}  // namespace

StorageBackend* ActiveStorageBackend() { return Backend(); }

std::string StorageBackendError() {
  Loaded& s = State();
  std::lock_guard guard(s.lock);
  return s.error;
}

void UseStorageBackend(StorageBackend* backend) {
  Loaded& s = State();
  std::lock_guard guard(s.lock);
  s.injected = backend;
  // With null given and nothing loaded yet, the pointer becomes null and the next request loads
  // the default backend.
  g_active.store(backend ? backend : s.backend, std::memory_order_release);
}

void ReleaseStorageBackend() {
  Loaded& s = State();
  std::lock_guard guard(s.lock);
  if (s.own && s.release) s.release(s.own);
  // The library stays mapped: other users in the process (stand-in libraries) may hold it.
  s.own = nullptr;
  s.backend = nullptr;
  // An injected backend stays in use; without one, null makes the next request load afresh.
  g_active.store(s.injected, std::memory_order_release);
  s.release = nullptr;
  s.library = nullptr;
}

DeviceHandle OpenDevice(const std::string& name, uint32_t* error) {
  uint32_t dummy = 0;
  uint32_t& err = error ? *error : dummy;
  StorageBackend* b = Backend();
  if (!b) {
    err = kErrorNotReady;
    return kInvalidDevice;
  }
  int64_t handle = 0;
  err = b->Open(name, &handle);
  if (err != kErrorSuccess || handle <= 0) {
    // A backend that reports success with a handle of 0 or less must not leave the caller with
    // kInvalidDevice and a success code.
    if (err == kErrorSuccess) err = kErrorGenFailure;
    return kInvalidDevice;
  }
  return handle;
}

uint32_t CloseDevice(DeviceHandle handle) {
  if (handle == kInvalidDevice) return kErrorSuccess;
  StorageBackend* b = Backend();
  return b ? b->Close(handle) : kErrorInvalidHandle;
}

uint32_t DeviceControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize,
                       void* out, uint32_t outSize, uint32_t* bytesReturned,
                       const RequestOptions& options) {
  if (bytesReturned) *bytesReturned = 0;
  if (handle == kInvalidDevice) return kErrorInvalidHandle;
  // A null buffer is fine with size 0, as in the volume requests below; with any other size it is
  // refused before it reaches the backend.
  if ((inSize && !in) || (outSize && !out)) return kErrorInvalidParameter;
  StorageBackend* b = Backend();
  if (!b) return kErrorNotReady;
  static const CancelToken never;  // a request without a token is simply never cancelled
  ControlRequest r;
  r.code = code;
  r.in = in;
  r.inSize = inSize;
  r.out = out;
  r.outSize = outSize;
  r.cancel = options.cancel ? options.cancel : &never;
  r.timeoutSeconds = options.timeoutSeconds;
  uint32_t returned = 0;
  uint32_t err = b->Control(handle, r, &returned);
  // Caps the count at the caller's buffer: 600 reported for a 512-byte buffer becomes 512.
  if (bytesReturned) *bytesReturned = returned > outSize ? outSize : returned;
  return err;
}

uint32_t LockVolume(DeviceHandle h, const RequestOptions& o) {
  return DeviceControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, nullptr, o);
}
uint32_t UnlockVolume(DeviceHandle h, const RequestOptions& o) {
  return DeviceControl(h, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, nullptr, o);
}
uint32_t DismountVolume(DeviceHandle h, const RequestOptions& o) {
  return DeviceControl(h, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, nullptr, o);
}
uint32_t IsVolumeMounted(DeviceHandle h, const RequestOptions& o) {
  return DeviceControl(h, FSCTL_IS_VOLUME_MOUNTED, nullptr, 0, nullptr, 0, nullptr, o);
}

std::vector<DevNode> ListDevices(DeviceClass cls) {
  StorageBackend* b = Backend();
  return b ? b->ListDevices(cls) : std::vector<DevNode>{};
}

DevNode DeviceParent(DevNode node) {
  StorageBackend* b = Backend();
  return b && node != kNoNode ? b->Parent(node) : kNoNode;
}

std::vector<DevNode> DeviceChildren(DevNode node) {
  StorageBackend* b = Backend();
  return b && node != kNoNode ? b->Children(node) : std::vector<DevNode>{};
}

bool GetDeviceText(DevNode node, DeviceText what, std::string* out) {
  StorageBackend* b = Backend();
  if (!out) return false;
  // Cleared before the query, so text from an earlier call does not survive when there is no
  // backend or no node.
  out->clear();
  return b && node != kNoNode && b->Text(node, what, out);
}

bool GetDeviceValue(DevNode node, DeviceValue what, uint32_t* out) {
  StorageBackend* b = Backend();
  if (!out) return false;
  *out = 0;
  return b && node != kNoNode && b->Value(node, what, out);
}

bool GetUsbStringDescriptor(DevNode node, uint8_t index, uint16_t language,
                            std::vector<uint8_t>* out) {
  StorageBackend* b = Backend();
  if (!out) return false;
  out->clear();
  return b && node != kNoNode && b->UsbStringDescriptor(node, index, language, out);
}

bool ReenumerateDevices() {
  StorageBackend* b = Backend();
  return b && b->Reenumerate();
}

uint32_t GetLogicalDriveMask() {
  StorageBackend* b = Backend();
  return b ? b->LogicalDriveMask() : 0;
}

std::string GetSystemFolder() {
  StorageBackend* b = Backend();
  return b ? b->SystemFolder() : std::string("C:\\Windows");
}

}  // namespace plat
