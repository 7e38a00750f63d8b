/*
 * Provides the vendor command handler a drive starts with: C2 with subcode 40 returns a block
 * holding the configured flash id, and other vendor commands succeed with the buffer unchanged.
 */
#include <cstring>

#include "sim/core/StationConfig.h"
#include "sim/drive/NvmeDrive.h"
#include "sim/drive/VendorCommand.h"

namespace sim {
namespace {

class BasicVendorCommands : public VendorCommandHandler {
 public:
  explicit BasicVendorCommands(const DriveConfig& config) {
    std::memcpy(flashId_, config.flashId, 6);
  }

  // Returns true for unknown commands too, since false would make NvmeDrive::Admin answer invalid
  // opcode.
  bool AdminCommand(NvmeDrive&, const NvmeSqe& cmd, uint8_t* data, uint32_t length,
                    NvmeCqe*) override {
    if (cmd.Opcode() == 0xC2 && (cmd.dw[12] & 0xFF) == 0x40 && data && length >= 512) {
      data[4] = 2;  // run-time firmware
      std::memcpy(data + 0x10, flashId_, 6);
      if (length >= 502) std::memcpy(data + 496, "QN4817", 6);
    }
    return true;
  }

 private:
  uint8_t flashId_[6] = {};
};

}  // namespace

std::unique_ptr<VendorCommandHandler> MakeBasicVendorCommands(NvmeDrive&, const DriveConfig& config) {
  return std::make_unique<BasicVendorCommands>(config);
}

}  // namespace sim
