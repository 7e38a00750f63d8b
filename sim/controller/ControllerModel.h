#pragma once
// The controller model as the drive's vendor-command handler (VendorCommand.h): one
// sim::Controller per drive, built from the drive's flash part and seed.
#include <memory>

#include "sim/controller/Controller.h"
#include "sim/drive/VendorCommand.h"

namespace sim {

// A VendorHandlerFactory: registered for every NVMe drive of the machine.
std::unique_ptr<VendorCommandHandler> MakeControllerModel(NvmeDrive& drive, const DriveConfig& config);

// The flash geometry of a drive: its part's flash-list fields when the machine gave them,
// else the default geometry with the drive's flash id.
FlashGeometry GeometryOf(const DriveConfig& config);

}  // namespace sim
