// The stand-in pass-through library of the older controller, "QN4812LVDLL.dll"
// (libQN4812LVDLL.so). It answers by library index about the drives the pretest library opened
// (the shared core keeps that table). The location word is asked of the drive's miniport like
// any other client does it: a "ZyrCtrl " request on "\\.\Scsi<n>:". Variant:
//   FABKIT_PASSTHROUGH_NO_PORT_INFO  lacks _readPortInfo2 (load code 82)
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/pretest/QualboxApi.h"
#include "platform/storage/StorageBackend.h"
#include "platform/storage/StorageCodes.h"
#include "sim/core/Bytes.h"
#include "sim/pretest/PretestCore.h"

#define FK_EXPORT(ret, name, ...)                                                              \
  extern "C" __attribute__((visibility("default"))) ret name(__VA_ARGS__) __asm__("_" #name); \
  static_assert(std::is_same_v<decltype(&name), PFN_##name>, #name " has the wrong shape");   \
  extern "C" ret name(__VA_ARGS__)

using namespace sim::pretest;

namespace {

constexpr uint32_t kHeader = 152;

// A "ZyrCtrl " control request to the drive's miniport; 0 done, -1 failed.
int32_t MiniportControl(int index, void* buffer, uint32_t length, uint32_t code) {
  auto* backend = static_cast<plat::StorageBackend*>(MachineBackend());
  const int port = ScsiPortOf(index);
  if (!backend || port < 0 || (length && !buffer) || length > 0x10000) return -1;
  int64_t handle = 0;
  if (backend->Open("\\\\.\\Scsi" + std::to_string(port) + ":", &handle) != plat::kErrorSuccess) return -1;
  std::vector<uint8_t> rec(kHeader + length + 1, 0);
  sim::PutLe32(rec.data(), 28);
  std::memcpy(rec.data() + 4, "ZyrCtrl ", 8);
  sim::PutLe32(rec.data() + 12, 10);
  sim::PutLe32(rec.data() + 16, code);
  sim::PutLe32(rec.data() + 24, uint32_t(rec.size()) - 28);
  sim::PutLe32(rec.data() + 140, length);
  if (length) std::memcpy(rec.data() + kHeader, buffer, length);
  static const plat::CancelToken never;
  plat::ControlRequest r;
  r.code = plat::IOCTL_SCSI_MINIPORT;
  r.in = rec.data();
  r.inSize = uint32_t(rec.size());
  r.out = rec.data();
  r.outSize = uint32_t(rec.size());
  r.cancel = &never;
  uint32_t returned = 0;
  const uint32_t err = backend->Control(handle, r, &returned);
  backend->Close(handle);
  if (err != plat::kErrorSuccess || sim::Le32(rec.data() + 20) != 0) return -1;
  if (length) std::memcpy(buffer, rec.data() + kHeader, length);
  return 0;
}

}  // namespace

FK_EXPORT(int32_t, NVMePassThruVendor, int32_t index, uint8_t* command, uint8_t* buffer, uint32_t length) {
  (void)command, (void)buffer, (void)length;
  IndexProcedureFails(index, "NVMePassThruVendor");
  return -1;  // the station never sends commands this way
}

FK_EXPORT(int32_t, NVMePassThruVendorIOCTL, int32_t index, void* buffer, uint32_t length, uint32_t code) {
  if (IndexProcedureFails(index, "NVMePassThruVendorIOCTL")) return -1;
  return MiniportControl(index, buffer, length, code);
}

FK_EXPORT(int32_t, SetDeviceTimeOutNVMe, int32_t index, uint32_t seconds) {
  if (IndexProcedureFails(index, "SetDeviceTimeOutNVMe")) return -1;
  SetTimeout(index, seconds);
  return 0;
}

FK_EXPORT(int32_t, SCSICDBPassThru, int32_t index, uint8_t* cdb, uint32_t cdbLength, uint8_t* buffer, uint32_t length,
          uint32_t dataIn) {
  (void)cdb, (void)cdbLength, (void)buffer, (void)length, (void)dataIn;
  IndexProcedureFails(index, "SCSICDBPassThru");
  return -1;
}

FK_EXPORT(int32_t, GetPhysicalId, int32_t index) {
  if (IndexProcedureFails(index, "GetPhysicalId")) return -1;
  return ScsiPortOf(index);
}

#ifndef FABKIT_PASSTHROUGH_NO_PORT_INFO
// The bridge port id of a drive behind the USB bridge (0x80A5xxxx to 0x80A7xxxx); -1 otherwise.
FK_EXPORT(int32_t, readPortInfo2, int32_t index, uint32_t* portId) {
  if (!portId || IndexProcedureFails(index, "readPortInfo2")) return -1;
  const uint32_t id = BridgePortIdOf(index);
  if (!id) return -1;
  *portId = id;
  return 0;
}
#endif
