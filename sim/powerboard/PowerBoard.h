#pragma once
// The maker's one-slot power board: a USB device that the host sees as a disk, answering
// INQUIRY with vendor "ZYR" and product "QNPWR764" and switching the power of the one drive
// it carries on a vendor command:
//   C0 52 <state> FF 00 00 00 00 00 00 00 08   state 01 on, 00 off; 36 bytes of data in
// A switched-off drive leaves the bus at once and rejoins it when switched on. The board
// itself stays on the bus whatever its drive does. The scsi: fault rules of its slot apply
// to the board's commands as they apply to the drive's.
#include <cstdint>
#include <vector>

#include "sim/core/Faults.h"
#include "sim/core/Scsi.h"

namespace sim {

class NvmeDrive;

class PowerBoard : public ScsiTarget {
 public:
  static constexpr uint8_t kOpPower = 0xC0;
  static constexpr uint8_t kSubPower = 0x52;
  static constexpr uint32_t kReplyLength = 36;

  PowerBoard(NvmeDrive* drive, const std::vector<FaultRule>& faults);

  ScsiResult ExecuteScsi(const ScsiCommand& cmd, const ExecContext& ctx) override;

  NvmeDrive* Drive() const { return drive_; }
  // How many power commands the board carried out (tests look at it).
  int PowerCommands() const { return powerCommands_; }

 private:
  NvmeDrive* const drive_;
  FaultSet faults_;
  int powerCommands_ = 0;
  bool gone_ = false;
};

}  // namespace sim
