/*
 * Forwards the drive's vendor-handler calls to the one Controller it owns, dropping the drive
 * argument, which the controller got at construction. GeometryOf settles the flash geometry before
 * that controller is built. ControllerOf goes the other way, from a drive back to its controller.
 */
#include "sim/controller/ControllerModel.h"

#include <cstring>

#include "sim/core/StationConfig.h"
#include "sim/drive/NvmeDrive.h"

namespace sim {
namespace {

class ControllerModel : public VendorCommandHandler {
 public:
  ControllerModel(NvmeDrive& drive, const DriveConfig& config)
      : controller_(drive, config, GeometryOf(config)) {}

  bool AdminCommand(NvmeDrive&, const NvmeSqe& cmd, uint8_t* data, uint32_t length,
                    NvmeCqe* cqe) override {
    return controller_.VendorCommand(cmd, data, length, cqe);
  }
  bool LogPage(NvmeDrive&, uint8_t id, uint32_t, uint8_t* data, uint32_t length) override {
    return controller_.LogPage(id, data, length);
  }
  std::string ImageRevision(NvmeDrive&, const std::vector<uint8_t>& image) override {
    return controller_.ImageRevision(image);
  }
  // The firmware code ends here: 0 becomes true and every other code false, so the caller learns
  // of a refusal but not its reason.
  bool CommitImage(NvmeDrive&, const std::vector<uint8_t>& image, std::string* revision) override {
    return controller_.CommitImage(image, revision) == 0;
  }
  void IdentifyController(NvmeDrive&, uint8_t* data) override { controller_.IdentifyController(data); }
  void IdentifyNamespace(NvmeDrive&, uint32_t nsid, uint8_t* data) override {
    controller_.IdentifyNamespace(nsid, data);
  }
  bool SecurityReply(NvmeDrive&, uint8_t protocol, uint16_t field, const uint8_t* sent, uint32_t length,
                     std::vector<uint8_t>* reply) override {
    return controller_.SecurityReply(protocol, field, sent, length, reply);
  }
  void PowerOn(NvmeDrive&) override { controller_.PowerOn(); }
  void Save(NvmeDrive&) override { controller_.Save(); }

  Controller& Model() { return controller_; }

 private:
  Controller controller_;
};

}  // namespace

// The part's flash-list value, when the machine's drive description carries it.
template <class C>
bool GeometryFromFields(const C& config, FlashGeometry* g) {
  // The requires test depends on the template parameter, so a DriveConfig without flashFields
  // still compiles and takes the false branch.
  if constexpr (requires { config.flashFields; }) return g->FromFields(config.flashFields);
  else return false;
}

FlashGeometry GeometryOf(const DriveConfig& config) {
  FlashGeometry g;
  // A failed FromFields leaves g at its defaults, so only the six id bytes are replaced here.
  if (!GeometryFromFields(config, &g) && config.flashKnown) std::memcpy(g.id, config.flashId, 6);
  g.part = config.flashPart;
  return g;
}

std::unique_ptr<VendorCommandHandler> MakeControllerModel(NvmeDrive& drive, const DriveConfig& config) {
  // The stores are read on first use, once the drive has its folder.
  return std::make_unique<ControllerModel>(drive, config);
}

Controller* ControllerOf(NvmeDrive& drive) {
  // The cast gives null for no handler or one of another type. The pointer returned is borrowed
  // and ends with the handler.
  auto* model = dynamic_cast<ControllerModel*>(drive.Vendor());
  return model ? &model->Model() : nullptr;
}

}  // namespace sim
