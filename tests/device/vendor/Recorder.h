#pragma once
// The fake backend of the device tests with a recorder in front of the maker's miniport: once
// armed, every NVMe command is kept (command dwords, data sent) and answered with the status
// the test chose, reading a fixed pattern.
#include <cstdint>
#include <vector>

#include "device/FakeStorage.h"
#include "device/NvmeCommand.h"

namespace fake {

struct Sent {
  NvmeCommand cmd;
  uint32_t direction = 0;
  std::vector<uint8_t> data;  // what went to the device
  uint32_t dataLength = 0;
};

class Recorder : public Storage {
 public:
  uint32_t Control(int64_t handle, const plat::ControlRequest& r, uint32_t* returned) override;
  bool armed = false;
  uint8_t code = 0, type = 0;  // status of every recorded command
  bool carry = true;           // false: the transport fails
  uint8_t pattern = 0x5A;      // what reads return
  std::vector<Sent> sent;
};

}  // namespace fake
