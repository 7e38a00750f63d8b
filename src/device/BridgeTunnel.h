#pragma once
// The NVMe drive behind the maker's USB bridge, reached through its base device: the SCSI
// drive the bridge shows. Each command is a command block, a data phase and a status block
// over WRITE BUFFER and READ BUFFER; the tunnel opens its base device for the command when it
// is not open and releases what it opened.
#include "device/NvmeTransport.h"

class BridgeTunnel final : public NvmeTransport {
 public:
  explicit BridgeTunnel(StorageDevice& base) : NvmeTransport(base) {}
  NvmePath Path() const override { return NvmePath::kBridgeTunnel; }
  bool Send(NvmePassThroughRecord* rec, uint32_t dataLength, uint32_t metaLength, bool admin,
            bool tolerateLockFailure) override;
};
