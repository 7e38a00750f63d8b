// The entry points src/platform/storage looks up in libfabsim.so. One machine per process:
// the first Acquire builds it, later ones share it; the last Release saves and frees it.
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/storage/StorageBackend.h"
#include "sim/controller/ControllerModel.h"
#include "sim/fixture/SimFixture.h"
#include "sim/host/Machine.h"

namespace {

std::mutex g_lock;
std::unique_ptr<sim::Machine> g_machine;
int g_users = 0;

// Controller models register here (one line each) as they are added to the machine.
const std::vector<sim::VendorHandlerFactory> kVendorFactories = {sim::MakeControllerModel};

}  // namespace

extern "C" __attribute__((visibility("default"))) plat::StorageBackend* FabkitStorageBackendAcquire(
    const char* machineRoot, const char* programFolder, char* error, size_t errorSize) {
  std::lock_guard lock(g_lock);
  if (!g_machine) {
    sim::Machine::Options o;
    o.root = machineRoot ? machineRoot : "";
    o.programFolder = programFolder ? programFolder : "";
    o.vendorFactories = kVendorFactories;
    o.extensions = {sim::MakeFixture};
    o.channel = true;
    std::string why;
    g_machine = sim::Machine::Load(o, &why);
    if (!g_machine) {
      if (error && errorSize) std::snprintf(error, errorSize, "%s", why.c_str());
      return nullptr;
    }
  }
  ++g_users;
  return g_machine.get();
}

extern "C" __attribute__((visibility("default"))) void FabkitStorageBackendRelease(plat::StorageBackend* backend) {
  std::lock_guard lock(g_lock);
  if (!g_machine || backend != g_machine.get() || g_users <= 0) return;
  if (--g_users == 0) g_machine.reset();
}
