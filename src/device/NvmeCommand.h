#pragma once
// The NVMe submission and completion entries, the data direction rule and the two
// success rules. Every NVMe command of the station is built and judged here.
#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)

// The 64-byte submission entry, command dwords 0 to 15.
struct NvmeCommand {
  uint32_t dw[16] = {};

  uint8_t Opcode() const { return static_cast<uint8_t>(dw[0] & 0xFF); }
  uint32_t Nsid() const { return dw[1]; }

  NvmeCommand& SetOpcode(uint8_t op) { dw[0] = (dw[0] & ~0xFFu) | op; return *this; }
  NvmeCommand& SetNsid(uint32_t nsid) { dw[1] = nsid; return *this; }
  // Command dword n (10 to 15 are the command-specific ones).
  NvmeCommand& SetCdw(int n, uint32_t v) { dw[n] = v; return *this; }
  uint32_t Cdw(int n) const { return dw[n]; }
};
static_assert(sizeof(NvmeCommand) == 64);

// The 16-byte completion entry, dwords 0 to 3.
struct NvmeCompletion {
  uint32_t dw[4] = {};
  // Bits 17-24 of dword 3: status code; bits 25-27: status type.
  uint8_t StatusCode() const { return static_cast<uint8_t>((dw[3] >> 17) & 0xFF); }
  uint8_t StatusType() const { return static_cast<uint8_t>((dw[3] >> 25) & 0x7); }
  // Sets dword 3's status field the way a controller would (phase bit left clear).
  void SetStatus(uint8_t code, uint8_t type) {
    dw[3] = (dw[3] & ~(0x7FFu << 17)) | (uint32_t(code) << 17) | (uint32_t(type & 7) << 25);
  }
};
static_assert(sizeof(NvmeCompletion) == 16);

#pragma pack(pop)

// The data direction of every NVMe command follows bits 0 and 1 of its opcode.
enum class NvmeDirection : uint32_t { None = 0, ToDevice = 1, FromDevice = 2, Both = 3 };

constexpr NvmeDirection DirectionOfOpcode(uint8_t opcode) {
  return static_cast<NvmeDirection>(opcode & 0x3);
}
constexpr bool OpcodeWritesData(uint8_t opcode) { return (opcode & 0x1) != 0; }
constexpr bool OpcodeReadsData(uint8_t opcode) { return (opcode & 0x2) != 0; }

// Status type 7 with code 0xC0: the controller's vendor-specific "done".
constexpr uint8_t kVendorStatusType = 7;
constexpr uint8_t kVendorDoneCode = 0xC0;

// The result of one NVMe command: whether the transport carried it and, when it did,
// the completion's status. Decoded in one place so every caller judges it alike.
struct NvmeResult {
  bool carried = false;
  uint8_t statusCode = 0;
  uint8_t statusType = kVendorStatusType;  // a command that was not carried reads type 7

  // Admin rule: code 0 with type 0 only (Identify and the standard admin helpers).
  bool AdminSuccess() const { return carried && statusCode == 0 && statusType == 0; }
  // Vendor rule: also code 0xC0 with type 7 (vendor and full commands).
  bool VendorSuccess() const {
    return AdminSuccess() ||
           (carried && statusCode == kVendorDoneCode && statusType == kVendorStatusType);
  }
};

inline NvmeResult ResultOf(bool carried, const NvmeCompletion& cqe) {
  NvmeResult r;
  r.carried = carried;
  if (carried) {
    r.statusCode = cqe.StatusCode();
    r.statusType = cqe.StatusType();
  }
  return r;
}

// Admin opcodes the station sends.
namespace nvme_op {
constexpr uint8_t kGetLogPage = 0x02;
constexpr uint8_t kIdentify = 0x06;
constexpr uint8_t kNamespaceManagement = 0x0D;
constexpr uint8_t kFirmwareCommit = 0x10;
constexpr uint8_t kFirmwareDownload = 0x11;
constexpr uint8_t kNamespaceAttachment = 0x15;
constexpr uint8_t kFormatNvm = 0x80;
constexpr uint8_t kSecuritySend = 0x81;
constexpr uint8_t kSecurityReceive = 0x82;
constexpr uint8_t kVendorNonData = 0xC0;
constexpr uint8_t kVendorWrite = 0xC1;
constexpr uint8_t kVendorRead = 0xC2;
}  // namespace nvme_op

// Typed builders for the admin commands the device layer itself sends.
inline NvmeCommand IdentifyCommand(uint32_t nsid, bool controller) {
  NvmeCommand c;
  c.SetOpcode(nvme_op::kIdentify).SetNsid(controller ? 0 : nsid).SetCdw(10, controller ? 1 : 0);
  return c;
}

inline NvmeCommand FirmwareDownloadCommand(uint32_t length, uint32_t offset) {
  NvmeCommand c;
  c.SetOpcode(nvme_op::kFirmwareDownload).SetCdw(10, length / 4 - 1).SetCdw(11, offset / 4);
  return c;
}

// Action and slot each 0 to 7; the caller checks the range.
inline NvmeCommand FirmwareCommitCommand(uint32_t action, uint32_t slot) {
  NvmeCommand c;
  c.SetOpcode(nvme_op::kFirmwareCommit).SetCdw(10, (slot & 7) | ((action & 7) << 3));
  return c;
}
