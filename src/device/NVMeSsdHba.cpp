/*
 * Forwards the controller's operations to one StorageDevice and caches its address, its name and
 * the last command status. NVMe commands meet in SendCommand, which stores the status.
 * RunDataCommand builds the record, sends it that way and turns the stored result into the
 * caller's code family. Bridge slot power and location reads go straight to the device and leave
 * that status alone. Without a device the calls fail, do nothing or give zero or empty values.
 */
#include "device/NVMeSsdHba.h"

#include <cstdio>
#include <cstring>

void NVMeSsdHba::GetAttachedDriveName(char* out, size_t n) const {
  if (!out || n == 0) return;
  std::snprintf(out, n, "%s", driveName_);
}

uint32_t NVMeSsdHba::SetTimeout(uint32_t seconds) {
  return device_ ? device_->SetDeviceTimeout(seconds) : 0;
}

bool NVMeSsdHba::OpenDevice(bool tolerateLockFailure) {
  if (!device_) return false;
  return device_->IsOpen() || device_->Open(tolerateLockFailure);
}

bool NVMeSsdHba::OpenDeviceScsiPort() {
  if (!device_) return false;
  return device_->IsOpen() || device_->OpenScsiPortOfDevice();
}

void NVMeSsdHba::CloseDevice() {
  if (device_) device_->Close();
}

// *opened stays false when the drive was open before, so a caller that closes only on *opened
// leaves someone else's open handle alone.
bool NVMeSsdHba::OpenForTransport(bool* opened) {
  *opened = false;
  if (!device_) return false;
  if (device_->IsOpen()) return true;
  const bool ok = OpensByDevicePath(device_->GetNvmePath()) ? device_->Open(true)
                                                             : device_->OpenScsiPortOfDevice();
  *opened = ok;
  return ok;
}

// The word packs port, target and LUN into its low three bytes: 0x00010203 gives port 1, target 2,
// LUN 3.
void NVMeSsdHba::CopyAddress() {
  const uint32_t w = device_ ? device_->GetScsiAddressWord() : 0;
  port_ = (w >> 16) & 0xFF;
  target_ = (w >> 8) & 0xFF;
  lun_ = w & 0xFF;
}

void NVMeSsdHba::ClearAddress() {
  port_ = target_ = lun_ = 0;
  nsCapacity_ = nsSize_ = 0;
}

void NVMeSsdHba::CopyDriveName() {
  const char* name = device_ ? device_->ShortName() : "";
  // At most 49 characters are taken, which leaves room for the terminator written below.
  const size_t n = strnlen(name, sizeof driveName_ - 1);
  std::memcpy(driveName_, name, n);
  driveName_[n] = 0;
}

bool NVMeSsdHba::Wait(uint32_t ms) const {
  return device_ && device_->Wait(ms);
}

bool NVMeSsdHba::SendCommand(NvmePassThroughRecord* record, uint32_t dataLength, uint32_t metaLength,
                             bool admin, bool tolerateLockFailure) {
  const bool carried =
      device_ && record && device_->SendNvmeCommand(record, dataLength, metaLength, admin, tolerateLockFailure);
  if (carried) {
    statusCode_ = record->completion.StatusCode();
    statusType_ = record->completion.StatusType();
  } else {
    statusType_ = kVendorStatusType;  // the status code keeps its last value
  }
  // A command that was not carried may leave an old 0xC0 beside type 7, the vendor "done" pair;
  // carried = false is what makes both success rules reject it.
  lastResult_.carried = carried;
  lastResult_.statusCode = uint8_t(statusCode_);
  lastResult_.statusType = uint8_t(statusType_);
  return carried;
}

bool NVMeSsdHba::GetLocationWord(uint32_t* out) {
  if (!out) return false;
  *out = 0;
  if (!device_) return false;
  const UsbInfoRecord& u = device_->UsbInfo();
  // Port 3, hub port count 4 and hub number 2 give 0x00020403. Behind a bridge hub the top byte is
  // bit 31 plus a 7-bit reading, so a reading of 5 gives 0x85020403; a failed read sets the whole
  // top byte.
  uint32_t w = (u.port & 0xFF) | (u.hubPortCount & 0xFF) << 8 | (u.hubNumber & 0xFF) << 16;
  if (u.behindBridgeHub) {
    w |= 0x80000000u;
    uint8_t reply[512];
    if (device_->BridgeGpioReadLocation(bridge_gpio::kLocation, reply))
      w |= uint32_t(reply[bridge_gpio::kValueOffset] & 0x7F) << 24;
    else
      w |= 0xFF000000u;
  }
  *out = w;
  return w != 0;
}

bool NVMeSsdHba::ReadBridgePort(uint32_t* portId) {
  if (!portId) return false;
  *portId = 0;
  if (!device_) return false;
  uint8_t reply[512];
  if (!device_->BridgeGpioReadLocation(bridge_gpio::kLocation, reply)) return false;
  // The id is taken only from a reply that carries the tag; with the tag, even an id of 0 counts
  // as read.
  const bool tagged = std::memcmp(reply + bridge_gpio::kPortTagOffset, "PORT", 4) == 0;
  if (tagged) std::memcpy(portId, reply + bridge_gpio::kPortIdOffset, 4);
  return tagged || *portId != 0;
}

bool NVMeSsdHba::BridgePowerOff(bool sendItem5, uint32_t waitMs) {
  if (!device_) return false;
  // The result of this first write is not checked; only the slot power write decides the return
  // value and whether to wait.
  if (sendItem5) device_->BridgeGpioWrite(bridge_gpio::kBeforePowerOff, 0);
  const bool ok = device_->BridgeGpioWrite(bridge_gpio::kSlotPower, 0);
  if (ok) Wait(waitMs ? waitMs : 5000);
  return ok;
}

bool NVMeSsdHba::BridgePowerOn(uint32_t waitMs) {
  if (!device_) return false;
  const bool ok = device_->BridgeGpioWrite(bridge_gpio::kSlotPower, 1);
  if (ok) Wait(waitMs ? waitMs : 5000);
  return ok;
}

int NVMeSsdHba::RunDataCommand(const NvmeCommand& cmd, const void* send, void* receive,
                               uint32_t length, bool admin, const NvmeResultCodes& codes) {
  NvmeCommandRecord rec(length);
  if (!rec.Ok()) return codes.memoryShort;
  rec.Record()->command = cmd;
  const uint8_t op = cmd.Opcode();
  // Opcode bit 0 decides: 0x11 sends the caller's bytes, 0x06 does not.
  if (length && send && OpcodeWritesData(op)) std::memcpy(rec.Data(), send, length);
  if (!SendCommand(rec.Record(), length, 0, admin, true)) return codes.transportFailure;
  if (!(codes.vendorDone ? lastResult_.VendorSuccess() : lastResult_.AdminSuccess())) return codes.errorStatus;
  // Reached only after success, so a failed command leaves the caller's buffer untouched.
  if (length && receive && OpcodeReadsData(op)) std::memcpy(receive, rec.Data(), length);
  return codes.ok;
}

int NVMeSsdHba::DownloadFirmwareImage(const void* data, uint32_t length, uint32_t offset) {
  // The command counts dwords: a length that is not a whole number of them cannot be sent.
  if (!data || length == 0 || length % 4 != 0) return kAdminBadArguments;
  // 4096 bytes at offset 8192 become dword 10 = 1023 (the count less one) and dword 11 = 2048.
  return RunDataCommand(FirmwareDownloadCommand(length, offset), data, nullptr, length, true, kAdminCodes);
}

int NVMeSsdHba::CommitFirmware(uint32_t action, uint32_t slot) {
  // The builder masks both values to three bits, so without this check slot 8 would be sent as
  // slot 0.
  if (action > 7 || slot > 7) return kAdminMemoryShort;
  return RunDataCommand(FirmwareCommitCommand(action, slot), nullptr, nullptr, 0, true, kAdminCodes);
}

// Bypasses SendCommand, so the last status still belongs to an earlier command.
int NVMeSsdHba::WriteLbaRaw(uint32_t lba, uint16_t blocks, const void* buffer) {
  return device_ && device_->Write10(lba, blocks, buffer) ? 0 : -127;
}

void NVMeSsdHba::GetUsbInfo(UsbInfoRecord* out) const {
  if (!out) return;
  if (device_) device_->GetUsbInfo(out);
  else *out = UsbInfoRecord{};
}
