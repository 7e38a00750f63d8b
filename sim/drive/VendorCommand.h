#pragma once
// The seam for the controller's own commands: a VendorCommandHandler registered on a drive
// answers admin opcodes 0xC0 and above (the 0xC0/0xC1/0xC2 families), vendor log pages, and
// hears of power-on and saves. The controller model (boot ROM, production firmware, run-time
// firmware, flash) is one such handler; without one the drive has BasicVendorCommands.
// Handlers are called with the drive's lock held, one command at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/drive/Nvme.h"

namespace sim {

class NvmeDrive;
struct DriveConfig;

class VendorCommandHandler {
 public:
  virtual ~VendorCommandHandler() = default;
  // An admin command with opcode 0xC0 or above; data is the command's buffer (direction by
  // opcode bits). False leaves it to the drive, which answers Invalid Opcode.
  virtual bool AdminCommand(NvmeDrive& drive, const NvmeSqe& cmd, uint8_t* data, uint32_t length,
                            NvmeCqe* cqe) = 0;
  // A log page 0xC0 or above (data already zeroed). False: Invalid Log Page.
  virtual bool LogPage(NvmeDrive& drive, uint8_t id, uint32_t nsid, uint8_t* data,
                       uint32_t length) {
    (void)drive, (void)id, (void)nsid, (void)data, (void)length;
    return false;
  }
  // A firmware image committed into a slot: the revision the slot reports (empty: unchanged).
  virtual std::string ImageRevision(NvmeDrive& drive, const std::vector<uint8_t>& image) {
    (void)drive, (void)image;
    return {};
  }
  // A firmware image committed into a slot with Firmware Commit: false refuses it (the
  // commit fails, nothing changes); true with the revision the drive then runs. The default
  // takes every image under ImageRevision.
  virtual bool CommitImage(NvmeDrive& drive, const std::vector<uint8_t>& image, std::string* revision) {
    *revision = ImageRevision(drive, image);
    return true;
  }
  // Identify Controller data after the drive filled it (the vendor area is 3072 to 4095).
  virtual void IdentifyController(NvmeDrive& drive, uint8_t* data) { (void)drive, (void)data; }
  // Identify Namespace data of an active namespace after the drive filled it.
  virtual void IdentifyNamespace(NvmeDrive& drive, uint32_t nsid, uint8_t* data) {
    (void)drive, (void)nsid, (void)data;
  }
  // A Security Send: true with the answer of the next Security Receive of the same protocol
  // and protocol field; false leaves the drive's answer (the data sent, as it was).
  virtual bool SecurityReply(NvmeDrive& drive, uint8_t protocol, uint16_t field, const uint8_t* sent,
                             uint32_t length, std::vector<uint8_t>* reply) {
    (void)drive, (void)protocol, (void)field, (void)sent, (void)length, (void)reply;
    return false;
  }
  // Slot power came on.
  virtual void PowerOn(NvmeDrive& drive) { (void)drive; }
  // The drive saves its state; the handler saves its own (NvmeDrive::SaveBlob and friends).
  virtual void Save(NvmeDrive& drive) { (void)drive; }
};

// Makes the handler for one drive; registered with the machine (sim/backend/Entry.cpp).
using VendorHandlerFactory =
    std::unique_ptr<VendorCommandHandler> (*)(NvmeDrive& drive, const DriveConfig& config);

// The stand-in until the controller model is present: flash id read (0xC2, sub-code 0x40) with
// the run mode (2, run-time firmware) at byte 4, the flash id at bytes 0x10-0x15 and the chip
// signature "QN4817" at 496; every other vendor command completes with success, reading zeros.
std::unique_ptr<VendorCommandHandler> MakeBasicVendorCommands(NvmeDrive& drive,
                                                              const DriveConfig& config);

}  // namespace sim
