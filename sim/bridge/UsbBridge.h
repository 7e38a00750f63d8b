#pragma once
// The maker's USB-to-NVMe bridge in front of one drive. The host sees a USB disk that takes
// SCSI commands; NVMe commands travel as:
//   WRITE BUFFER mode 0xFF id 0, 1024 bytes: command block (command 0-63, time-out 64-67,
//                                            queue at 68: 0 admin, 1 I/O)
//   WRITE BUFFER id 1 (data to the drive) or READ BUFFER id 1 (data from it; 1024 bytes read
//                                            and discarded for a command without data)
//   READ BUFFER id 2, 1024 bytes: status block "NVMe", byte 4 bit 0 = completion valid,
//                                            completion at 8-23
// A command block whose byte 68 is 2 or above names a GPIO item instead: WRITE BUFFER id 1
// with "GPIO" and a 2-byte value writes it, READ BUFFER id 1 reads it ("GPIO" at 0). Items:
// 2 slot power (0 off, 1 on), 4 probe (byte 4: 1 with a drive powered), 5 before power off,
// 6 location (bytes 4-7 the port id, "PORT" at 8, port id at 12-15), 7 serial (30 bytes at 13).
// INQUIRY, READ CAPACITY and READ/WRITE(10) reach the drive's namespace 1 directly.
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/core/Scsi.h"
#include "sim/drive/NvmeDrive.h"

namespace sim {

class UsbBridge : public ScsiTarget {
 public:
  static constexpr uint32_t kBlockSize = 1024;
  static constexpr uint8_t kItemPower = 2, kItemProbe = 4, kItemBeforeOff = 5, kItemLocation = 6,
                           kItemSerial = 7;

  // portId: the bridge port id the board reports (0x80A5xxxx ...); serial: its USB serial.
  UsbBridge(NvmeDrive* drive, uint32_t portId, std::string serial);

  ScsiResult ExecuteScsi(const ScsiCommand& cmd, const ExecContext& ctx) override;

  NvmeDrive* Drive() const { return drive_; }
  uint32_t PortId() const { return portId_; }
  const std::string& Serial() const { return serial_; }

 private:
  enum class Pending : uint8_t { None, Command, Gpio };

  ScsiResult WriteBuffer(uint8_t id, const ScsiCommand& cmd, const ExecContext& ctx);
  ScsiResult ReadBuffer(uint8_t id, const ScsiCommand& cmd, const ExecContext& ctx);
  // Runs the pending NVMe command with the given data buffer; false when not carried.
  ScsiResult RunPending(uint8_t* data, uint32_t length, const ExecContext& ctx);
  void GpioReply(uint8_t* out, uint32_t length);

  NvmeDrive* const drive_;
  const uint32_t portId_;
  const std::string serial_;
  std::mutex mutex_;
  Pending pending_ = Pending::None;
  uint8_t block_[kBlockSize] = {};
  bool ran_ = false;
  bool valid_ = false;
  NvmeCqe completion_;
};

}  // namespace sim
