#pragma once
// A device that takes SCSI commands (a disk's SCSI view, the USB bridge, the fixture's
// controllers), with the sense data it answers a failed command with.
#include <cstdint>
#include <cstring>

#include "sim/core/Faults.h"

namespace sim {

struct ScsiCommand {
  const uint8_t* cdb = nullptr;
  uint8_t cdbLength = 0;
  uint8_t* data = nullptr;  // data in or out, length bytes
  uint32_t length = 0;
  bool dataIn = false;  // true: device to host
};

// Results beyond the SCSI status: the request did not finish.
enum class TransportError : uint8_t { None, Cancelled, TimedOut, Gone, Invalid };

struct ScsiResult {
  uint8_t status = 0;  // 0 good, 2 check condition
  uint8_t sense[32] = {};
  uint8_t senseLength = 0;
  uint32_t transferred = 0;
  TransportError error = TransportError::None;

  static ScsiResult Good(uint32_t transferred) {
    ScsiResult r;
    r.transferred = transferred;
    return r;
  }
  // Check condition with fixed-format sense.
  static ScsiResult Check(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
    ScsiResult r;
    r.status = 2;
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    r.senseLength = 18;
    return r;
  }
  static ScsiResult Failed(TransportError e) {
    ScsiResult r;
    r.error = e;
    return r;
  }
};

constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseHardwareError = 0x04;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscLbaOutOfRange = 0x21;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscNoMedium = 0x3A;

class ScsiTarget {
 public:
  virtual ~ScsiTarget() = default;
  virtual ScsiResult ExecuteScsi(const ScsiCommand& cmd, const ExecContext& ctx) = 0;
};

}  // namespace sim
