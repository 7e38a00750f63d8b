#include <cstdio>

#include "platform/storage/StorageBackend.h"

extern "C" __attribute__((visibility("default"))) plat::StorageBackend* FabkitStorageBackendAcquire(
    const char*, const char*, char* error, size_t errorSize) {
  if (error && errorSize) std::snprintf(error, errorSize, "%s", "the simulated machine is not built yet");
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) void FabkitStorageBackendRelease(plat::StorageBackend*) {}
