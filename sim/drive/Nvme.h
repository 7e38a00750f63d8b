#pragma once
// NVMe submission and completion entries and status values as the simulated drive uses them.
#include <cstdint>

namespace sim {

struct NvmeSqe {
  uint32_t dw[16] = {};
  uint8_t Opcode() const { return uint8_t(dw[0] & 0xFF); }
  uint32_t Nsid() const { return dw[1]; }
};

struct NvmeCqe {
  uint32_t dw[4] = {};
  // Status field of dword 3: code in bits 17-24, type in bits 25-27.
  void SetStatus(uint8_t type, uint8_t code) {
    dw[3] = (dw[3] & ~(0x7FFu << 17)) | uint32_t(code) << 17 | uint32_t(type & 7) << 25;
  }
  uint8_t StatusCode() const { return uint8_t(dw[3] >> 17); }
  uint8_t StatusType() const { return uint8_t((dw[3] >> 25) & 7); }
};

enum class NvmeQueue : uint8_t { Admin, Io };

// Status type 0 (generic) codes.
constexpr uint8_t kScSuccess = 0x00;
constexpr uint8_t kScInvalidOpcode = 0x01;
constexpr uint8_t kScInvalidField = 0x02;
constexpr uint8_t kScDataTransferError = 0x04;
constexpr uint8_t kScInternalError = 0x06;
constexpr uint8_t kScAbortRequested = 0x07;
constexpr uint8_t kScInvalidNamespace = 0x0B;
constexpr uint8_t kScLbaOutOfRange = 0x80;
constexpr uint8_t kScCapacityExceeded = 0x81;
constexpr uint8_t kScNamespaceNotReady = 0x82;
// Status type 1 (command specific) codes.
constexpr uint8_t kScInvalidFirmwareSlot = 0x06;
constexpr uint8_t kScInvalidFirmwareImage = 0x07;
constexpr uint8_t kScInvalidLogPage = 0x09;
constexpr uint8_t kScInvalidFormat = 0x0A;
constexpr uint8_t kScNamespaceInsufficientCapacity = 0x15;
constexpr uint8_t kScNamespaceIdUnavailable = 0x16;
constexpr uint8_t kScNamespaceAlreadyAttached = 0x18;
constexpr uint8_t kScNamespaceNotAttached = 0x1A;
constexpr uint8_t kScControllerListInvalid = 0x1C;

}  // namespace sim
