// The entry points src/platform/storage looks up in libfabsim.so. One machine per process:
// the first Acquire builds it, later ones share it; the last Release saves and frees it.
// At the process's end a machine still held (a library with its drives open, a call hung on a
// drive, the library's watcher) is written out and left in place: the loader finalises the
// stand-in libraries after this one's static objects, and their threads may still be inside it.
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/storage/StorageBackend.h"
#include "sim/controller/ControllerModel.h"
#include "sim/fixture/SimFixture.h"
#include "sim/host/Machine.h"

namespace {

std::mutex g_lock;
sim::Machine* g_machine = nullptr;
int g_users = 0;
bool g_ending = false;  // the process is ending: the machine is never freed from here on

struct SaveAtExit {
  ~SaveAtExit() {
    std::lock_guard lock(g_lock);
    g_ending = true;
    if (g_machine) g_machine->Close();
  }
} g_saveAtExit;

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
    std::unique_ptr<sim::Machine> m = sim::Machine::Load(o, &why);
    if (!m) {
      if (error && errorSize) std::snprintf(error, errorSize, "%s", why.c_str());
      return nullptr;
    }
    g_machine = m.release();
  }
  ++g_users;
  return g_machine;
}

extern "C" __attribute__((visibility("default"))) void FabkitStorageBackendRelease(plat::StorageBackend* backend) {
  std::lock_guard lock(g_lock);
  if (!g_machine || backend != g_machine || g_users <= 0) return;
  if (--g_users == 0 && !g_ending) {
    delete g_machine;
    g_machine = nullptr;
  }
}
