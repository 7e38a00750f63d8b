/*
 * Intercepts miniport requests that carry the NVMe signature once armed is set, and passes the
 * others to the plain fake. An intercepted command is stored in sent first, then answered with the
 * chosen status and, for reads, the pattern.
 */
#include "Recorder.h"

#include <cstring>

#include "device/NvmeRecords.h"
#include "platform/storage/StorageCodes.h"

namespace fake {

uint32_t Recorder::Control(int64_t handle, const plat::ControlRequest& r, uint32_t* returned) {
  if (!armed || r.code != plat::IOCTL_SCSI_MINIPORT || r.inSize < sizeof(NvmePassThroughRecord))
    return Storage::Control(handle, r, returned);
  const auto* in = static_cast<const NvmePassThroughRecord*>(r.in);
  if (!HasSignature(in->srb.signature, kSigNvmeMini)) return Storage::Control(handle, r, returned);
  Sent s;
  s.cmd = in->command;
  s.direction = in->direction;
  s.dataLength = in->dataLength;
  const uint8_t* data = static_cast<const uint8_t*>(r.in) + sizeof(NvmePassThroughRecord);
  if (OpcodeWritesData(s.cmd.Opcode()) && r.inSize >= sizeof(NvmePassThroughRecord) + in->dataLength)
    s.data.assign(data, data + in->dataLength);
  sent.push_back(s);
  // The command is already recorded, so a test can inspect it even when the transport fails.
  if (!carry) return plat::kErrorGenFailure;
  auto* out = static_cast<NvmePassThroughRecord*>(r.out);
  const uint32_t length = in->dataLength;
  // Callers may use one buffer for both directions, and memcpy must not get overlapping ranges.
  if (out != in) std::memcpy(out, in, sizeof *out);
  if (OpcodeReadsData(s.cmd.Opcode()) && r.outSize >= sizeof(NvmePassThroughRecord) + length)
    std::memset(reinterpret_cast<uint8_t*>(out) + sizeof(NvmePassThroughRecord), pattern, length);
  out->completion = NvmeCompletion{};
  out->completion.SetStatus(code, type);
  if (returned) *returned = r.outSize;
  return 0;
}

}  // namespace fake
