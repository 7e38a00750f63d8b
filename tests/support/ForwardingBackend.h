/*
 * Passes the arguments of each storage call unchanged to the target backend and returns the
 * target's result as it is, so handles and device nodes seen through the wrapper are the target's
 * own. No state is kept here besides the reference to the target. Calls the target makes on itself
 * do not come back through a subclass's overrides.
 */
#pragma once
// A storage backend that hands every call to another one (the simulated machine), for tests
// that watch or change a few calls: a subclass overrides only those.
#include <string>
#include <vector>

#include "platform/storage/StorageBackend.h"

namespace fktest {

class ForwardingBackend : public plat::StorageBackend {
 public:
  explicit ForwardingBackend(plat::StorageBackend& to) : to_(to) {}

  uint32_t Open(const std::string& name, int64_t* handle) override { return to_.Open(name, handle); }
  uint32_t Close(int64_t handle) override { return to_.Close(handle); }
  uint32_t Control(int64_t handle, const plat::ControlRequest& r, uint32_t* returned) override {
    return to_.Control(handle, r, returned);
  }
  std::vector<plat::DevNode> ListDevices(plat::DeviceClass c) override { return to_.ListDevices(c); }
  plat::DevNode Parent(plat::DevNode n) override { return to_.Parent(n); }
  std::vector<plat::DevNode> Children(plat::DevNode n) override { return to_.Children(n); }
  bool Text(plat::DevNode n, plat::DeviceText w, std::string* out) override { return to_.Text(n, w, out); }
  bool Value(plat::DevNode n, plat::DeviceValue w, uint32_t* out) override { return to_.Value(n, w, out); }
  bool UsbStringDescriptor(plat::DevNode n, uint8_t index, uint16_t language, std::vector<uint8_t>* out) override {
    return to_.UsbStringDescriptor(n, index, language, out);
  }
  bool Reenumerate() override { return to_.Reenumerate(); }
  uint32_t LogicalDriveMask() override { return to_.LogicalDriveMask(); }
  std::string SystemFolder() override { return to_.SystemFolder(); }

 protected:
  // Not owned, so the target must outlive this object. Protected, so that an override can still
  // make the real call before or after its own work.
  plat::StorageBackend& to_;
};

}  // namespace fktest
