// StorageDevice: opening, volume locking, SCSI and ATA command paths.
#include "device/StorageDevice.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "device/RequestBuffer.h"
#include "platform/os/PauseLedger.h"

namespace {
// One hook for the whole process; while it is null, Wait really pauses.
DeviceWaitHook g_waitHook = nullptr;
}  // namespace

void SetDeviceWaitHook(DeviceWaitHook hook) { g_waitHook = hook; }

// A hook replaces the pause entirely, so hooked waits are not noted in the ledger. With a cancel
// object the result is the inverse of WaitFor's; without one the sleep runs its full time and
// returns true.
bool StorageDevice::Wait(uint32_t ms) const {
  if (g_waitHook) return g_waitHook(ms);
  plat::NotePause(ms);
  if (cancel_) return !cancel_->WaitFor(std::chrono::milliseconds(ms));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

StorageDevice::StorageDevice(AspiLib* list) : list_(list) { SetTransportFlags(0); }

StorageDevice::~StorageDevice() { Close(); }

// Sends a control request on the current handle with the object's cancel token. lastError_ is
// overwritten on success too, so it describes the latest request only.
uint32_t StorageDevice::Control(uint32_t code, const void* in, uint32_t inSize, void* out,
                                uint32_t outSize, uint32_t* returned) {
  plat::RequestOptions opt;
  opt.cancel = cancel_;
  const uint32_t err = plat::DeviceControl(handle_, code, in, inSize, out, outSize, returned, opt);
  lastError_ = err;
  return err;
}

// The object owns one handle, so an open one is closed before it is replaced. This opens without
// locking; volume locking belongs to Open.
plat::DeviceHandle StorageDevice::OpenNamed(const std::string& name) {
  if (IsOpen()) plat::CloseDevice(handle_);
  uint32_t err = 0;
  handle_ = plat::OpenDevice(name, &err);
  lastError_ = IsOpen() ? 0 : err;
  return handle_;
}

// Stores the path as well as opening it, so that Open can later reopen the same device by
// devicePath_. Drive 3 gives the short name PHYSICALDRIVE3.
plat::DeviceHandle StorageDevice::OpenPhysicalDrive(int n) {
  std::snprintf(devicePath_, sizeof devicePath_, "\\\\.\\PHYSICALDRIVE%d", n);
  std::snprintf(shortName_, sizeof shortName_, "PHYSICALDRIVE%d", n);
  return OpenNamed(devicePath_);
}

plat::DeviceHandle StorageDevice::OpenVolume(char letter) {
  std::snprintf(devicePath_, sizeof devicePath_, "\\\\.\\%c:", letter);
  std::snprintf(shortName_, sizeof shortName_, "%c:", letter);
  return OpenNamed(devicePath_);
}

plat::DeviceHandle StorageDevice::OpenScsiPort(int n) {
  // Most commands open the port anew: its name is made once and kept.
  if (n != portNameNumber_) {
    // The prefix is 8 characters long, so the number is written from offset 8, with room kept at
    // the end for the colon. Port 2 gives a 10-character name ending in Scsi2: and devicePath_ is
    // left alone, so Open still reaches the device itself.
    char name[32] = "\\\\.\\Scsi";
    char* end = std::to_chars(name + 8, name + sizeof name - 2, n).ptr;
    end[0] = ':';
    portName_.assign(name, size_t(end + 1 - name));
    portNameNumber_ = n;
  }
  return OpenNamed(portName_);
}

bool StorageDevice::Open(bool tolerateLockFailure) {
  if (OpenNamed(devicePath_) == plat::kInvalidDevice) return false;
  // Only volumes are locked, and bit 0 of lockOption_, set by MarkSystemDisk, turns that off. A
  // failed lock closes the handle again unless the caller tolerates it.
  if ((transportFlags_ & tflag::kVolume) && !(lockOption_ & 1)) {
    if (!LockVolume() && !tolerateLockFailure) {
      const uint32_t err = lastError_;
      plat::CloseDevice(handle_);
      handle_ = plat::kInvalidDevice;
      return Fail(err);
    }
  }
  return true;
}

// The unlock needs a live handle, so it comes before the close. Calling this on a closed device
// does nothing.
void StorageDevice::Close() {
  if (!IsOpen()) return;
  if (transportFlags_ & tflag::kVolumeLocked) UnlockVolume();
  plat::CloseDevice(handle_);
  handle_ = plat::kInvalidDevice;
}

bool StorageDevice::OpenScsiPortOfDevice() {
  return OpenScsiPort(int(port_)) != plat::kInvalidDevice;
}

bool StorageDevice::OpenForScsi(const char* path) {
  // Resetting first drops the old handle, flags and SCSI address. kPhysicalDrive is added only
  // once the open has worked, so a failure leaves the flags at zero.
  ResetDevice();
  std::snprintf(devicePath_, sizeof devicePath_, "%s", path ? path : "");
  std::snprintf(shortName_, sizeof shortName_, "%s", devicePath_);
  if (OpenNamed(devicePath_) == plat::kInvalidDevice) return false;
  AddFlags(tflag::kPhysicalDrive);
  return true;
}

void StorageDevice::ResetDevice() {
  Close();
  SetTransportFlags(0);
  port_ = kNoScsiPort;
}

// From system major version 6 on, a lock counts only together with a dismount. kVolumeLocked is
// set after both have worked, and Close relies on it to decide whether to unlock.
bool StorageDevice::LockVolume() {
  plat::RequestOptions opt;
  opt.cancel = cancel_;
  uint32_t err = plat::LockVolume(handle_, opt);
  if (err != plat::kErrorSuccess) return Fail(err);
  if (systemMajor_ >= 6) {
    err = plat::DismountVolume(handle_, opt);
    if (err != plat::kErrorSuccess) {
      plat::UnlockVolume(handle_, opt);  // a failed dismount undoes the lock
      return Fail(err);
    }
  }
  AddFlags(tflag::kVolumeLocked);
  return true;
}

bool StorageDevice::UnlockVolume() {
  plat::RequestOptions opt;
  opt.cancel = cancel_;
  const uint32_t err = plat::UnlockVolume(handle_, opt);
  if (err == plat::kErrorSuccess && systemMajor_ > 5) plat::IsVolumeMounted(handle_, opt);
  // Cleared even when the unlock failed, so Close does not try a second time; the error is still
  // returned.
  ClearFlags(tflag::kVolumeLocked);
  return err == plat::kErrorSuccess || Fail(err);
}

void StorageDevice::GetShortName(char* out, size_t n) const {
  if (!out || n == 0) return;
  std::snprintf(out, n, "%s", shortName_);
}

void StorageDevice::SetScsiAddressIfUnset(uint32_t port, uint32_t target, uint32_t lun) {
  // The first address wins; later calls are ignored until ResetDevice puts kNoScsiPort back.
  if (port_ != kNoScsiPort) return;
  port_ = port;
  target_ = target;
  lun_ = lun;
}

// Bit 0 of lockOption_ makes Open skip the volume lock; its other bits are kept.
void StorageDevice::MarkSystemDisk(bool on) {
  systemDisk_ = on ? 1 : 0;
  if (on) lockOption_ |= 1;
  else lockOption_ &= ~1u;
}

// Zero selects the default; the return value is the timeout in effect, used by both the SCSI and
// ATA requests.
uint32_t StorageDevice::SetDeviceTimeout(uint32_t seconds) {
  timeout_ = seconds ? seconds : kDefaultDeviceTimeout;
  return timeout_;
}

// ---- SCSI ----

bool StorageDevice::ExecuteSrb(ScsiRequestBlock& req, bool tolerateLockFailure) {
  if (!HasScsiPath()) {
    req.status = kSrbNoScsiPath;
    return false;
  }
  // Kinds 0 and 3 are reported done without anything being sent; other kinds except execute fail.
  switch (req.commandKind) {
    case kSrbExecute: break;
    case 0:
    case 3: req.status = kSrbDone; return true;
    default: req.status = kSrbFailed; return false;
  }
  // A handle the caller already holds is used and left open, so several commands can run under one
  // open. Otherwise the device is opened, and closed again, around this one command.
  const bool opened = !IsOpen();
  if (opened && !Open(tolerateLockFailure)) {
    req.status = kSrbFailed;
    return false;
  }
  SendScsiDirect(req);
  if (opened) Close();
  return req.status == kSrbDone;
}

void StorageDevice::SendScsiDirect(ScsiRequestBlock& req) {
  // One record serves as input and output: the driver writes the SCSI status into the header and
  // the sense bytes behind it, at offset 56.
  ScsiPassThroughDirectWithSense b{};
  ScsiPassThroughDirect& s = b.sptd;
  s.length = sizeof(ScsiPassThroughDirect);
  s.pathId = 0;
  s.targetId = req.target;
  s.lun = req.lun;
  s.cdbLength = req.cdbLength;
  s.senseInfoLength = sizeof b.sense;
  s.dataIn = (req.directionFlags & kSrbDataIn) ? 1 : 0;
  s.dataTransferLength = req.dataLength;
  s.dataBuffer = req.data;
  s.timeOutValue = timeout_;
  s.senseInfoOffset = offsetof(ScsiPassThroughDirectWithSense, sense);
  std::memcpy(s.cdb, req.cdb, sizeof s.cdb);

  uint32_t returned = 0;
  const uint32_t err = Control(plat::IOCTL_SCSI_PASS_THROUGH_DIRECT, &b, sizeof b, &b, sizeof b, &returned);
  req.hostAdapterStatus = 0;
  // The request itself failed, so no device sense exists. A fixed-format sense (0x70) is made up
  // for callers that read it: key 5, illegal request, for an invalid parameter, otherwise key 4,
  // hardware error.
  if (err != plat::kErrorSuccess) {
    req.status = err == plat::kErrorInvalidParameter ? kSrbInvalidParameter : kSrbFailed;
    std::memset(req.sense, 0, sizeof req.sense);
    req.sense[0] = 0x70;
    req.sense[2] = err == plat::kErrorInvalidParameter ? 5 : 4;
    return;
  }
  req.targetStatus = s.scsiStatus;
  if (s.scsiStatus == 0) {
    req.status = kSrbDone;
  } else if (s.scsiStatus == 2) {
    // Copies at most the 32 bytes the record holds, whatever senseLength the caller set.
    const size_t n = req.senseLength < sizeof b.sense ? req.senseLength : sizeof b.sense;
    std::memcpy(req.sense, b.sense, n);
    // An ATA status return descriptor with the error bit clear is a good ATA reply.
    req.status = (b.sense[8] == 9 && !(b.sense[21] & 1)) ? kSrbDone : kSrbFailed;
  } else {
    req.status = kSrbFailed;
  }
}

// Runs one prepared CDB against the stored address. A zero length clears the direction, so a
// command without data is never marked as a transfer.
bool StorageDevice::BuiltScsi(const ScsiCdb& cdb, uint8_t direction, void* data, uint32_t length,
                              bool tolerateLockFailure) {
  ScsiRequestBlock r;
  r.hostAdapter = uint8_t(port_);
  r.target = uint8_t(target_);
  r.lun = uint8_t(lun_);
  r.SetCdb(cdb);
  r.data = data;
  r.dataLength = length;
  r.directionFlags = length ? direction : 0;
  ExecuteSrb(r, tolerateLockFailure);
  return r.status == kSrbDone;
}

bool StorageDevice::ReadCapacity16(uint64_t* blocks, uint32_t* blockLength) {
  uint8_t d[32] = {};
  if (!BuiltScsi(CdbReadCapacity16(), kSrbDataIn, d, sizeof d, true)) return false;
  // The device reports the last block address, not a count: 999 means 1000 blocks, while 0 is
  // taken as no capacity.
  const uint64_t last = GetBe64(d);
  const uint32_t len = GetBe32(d + 8);
  capacity_ = last ? last + 1 : 0;
  // Read10 and Write10 scale by this value: a block length of 4096 gives 8, and 512, or anything
  // smaller including 0, gives 1. On failure it and capacity_ keep their earlier values.
  sectorsPerBlock_ = len / 512 ? int32_t(len / 512) : 1;
  if (blocks) *blocks = capacity_;
  if (blockLength) *blockLength = len;
  return true;
}

bool StorageDevice::Inquiry(uint8_t* out56) {
  uint8_t d[56] = {};
  const bool ok = BuiltScsi(CdbInquiry(), kSrbDataIn, d, sizeof d, true);
  if (ok && out56) std::memcpy(out56, d, sizeof d);
  return ok;
}

// The local buffer is larger than the 46 bytes requested and copied; out46 is written only on
// success.
bool StorageDevice::VendorInquiry(uint8_t* out46) {
  uint8_t d[56] = {};
  const bool ok = BuiltScsi(CdbVendorInquiry(), kSrbDataIn, d, sizeof d, true);
  if (ok && out46) std::memcpy(out46, d, 46);
  return ok;
}

bool StorageDevice::InquiryStrings(int* deviceType, bool* removable, char* vendor9,
                                   char* product17, char* revision5) {
  uint8_t d[56] = {};
  const bool ok = Inquiry(d);
  // Failure sets just the type, to -1, and an empty vendor; the other outputs stay as they were.
  if (!ok) {
    if (deviceType) *deviceType = -1;
    if (vendor9) vendor9[0] = 0;
    return false;
  }
  if (deviceType) *deviceType = d[0] & 0x1F;
  if (removable) *removable = (d[1] & 0x80) != 0;
  // Each destination needs one byte more than its field for the terminator. Padding spaces are not
  // trimmed.
  if (vendor9) { std::memcpy(vendor9, d + 8, 8); vendor9[8] = 0; }
  if (product17) { std::memcpy(product17, d + 16, 16); product17[16] = 0; }
  if (revision5) { std::memcpy(revision5, d + 32, 4); revision5[4] = 0; }
  return true;
}

bool StorageDevice::Read10(uint32_t lba, uint16_t blocks, void* buffer) {
  // Blocks are the device's own, so the buffer must hold blocks * sectorsPerBlock_ * 512 bytes: 8
  // blocks of 4096 bytes need 32768. The product is made in 64 bits so that the size check sees
  // its true value.
  const uint64_t bytes = uint64_t(blocks) * uint32_t(sectorsPerBlock_) * 512;
  if (!buffer || bytes > 0xFFFFFFFFu) return false;
  std::memset(buffer, 0, size_t(bytes));
  return BuiltScsi(CdbRead10(lba, blocks), kSrbDataIn, buffer, uint32_t(bytes), true);
}

bool StorageDevice::Write10(uint32_t lba, uint16_t blocks, const void* buffer) {
  const uint64_t bytes = uint64_t(blocks) * uint32_t(sectorsPerBlock_) * 512;
  if (!buffer || bytes > 0xFFFFFFFFu) return false;
  // Unlike the reads, a write does not tolerate a failed volume lock when it has to open the
  // device itself.
  return BuiltScsi(CdbWrite10(uint8_t(lun_), lba, blocks), kSrbDataOut, const_cast<void*>(buffer),
                   uint32_t(bytes), false);
}

bool StorageDevice::ReadBuffer(uint8_t mode, uint8_t bufferId, uint32_t sectors, void* buffer) {
  const uint64_t bytes = uint64_t(sectors) * 512;
  // The largest count that passes is 32767 sectors, 16776704 bytes; 32768 would need a 25th bit.
  if (!buffer || bytes > 0xFFFFFF) return false;  // the CDB holds 24 bits of length
  std::memset(buffer, 0, size_t(bytes));
  return BuiltScsi(CdbReadBuffer(mode, bufferId, uint32_t(bytes)), kSrbDataIn, buffer,
                   uint32_t(bytes), true);
}

bool StorageDevice::WriteBuffer(uint8_t mode, uint8_t bufferId, uint32_t sectors, const void* buffer) {
  const uint64_t bytes = uint64_t(sectors) * 512;
  if (!buffer || bytes > 0xFFFFFF) return false;
  return BuiltScsi(CdbWriteBuffer(mode, bufferId, uint32_t(bytes)), kSrbDataOut,
                   const_cast<void*>(buffer), uint32_t(bytes), true);
}

// ---- ATA ----

bool StorageDevice::AtaCommand(void* data, uint32_t length, AtaRequest& request,
                               bool tolerateLockFailure) {
  // A transfer needs both a buffer and a direction; a command of length 0 may have neither.
  const bool dirIn = request.flags & kAtaDataIn;
  const bool dirOut = request.flags & kAtaDataOut;
  if (length && (!data || (!dirIn && !dirOut))) return false;
  // Data go through a 16-byte aligned bounce buffer.
  RequestBuffer bounce;
  uint8_t* aligned = nullptr;
  if (length) {
    if (!bounce.Allocate(size_t(length) + 16)) return false;
    // Moves up to the next multiple of 16: an address ending in 8 moves by 8, an aligned one by 0.
    // The shift is at most 15, which the 16 extra bytes cover.
    aligned = bounce.Data() + ((16 - (reinterpret_cast<uintptr_t>(bounce.Data()) & 15)) & 15);
    if (dirOut) std::memcpy(aligned, data, length);
  }
  const bool opened = !IsOpen();
  if (opened && !Open(tolerateLockFailure)) return false;

  bool ok;
  // Bridges get the command wrapped in a SCSI CDB, others through the ATA control request. The
  // SCSI route finds the handle already open and so does not open or close it again.
  if (transportFlags_ & tflag::kSatPassThrough) {
    ok = SatPassThrough(aligned, length, request);
  } else {
    AtaPassThroughDirect a{};
    a.length = sizeof a;
    a.ataFlags = uint16_t(request.flags | kAtaDrdyRequired);
    a.pathId = uint8_t(pathId_);
    a.targetId = uint8_t(target_);
    a.lun = uint8_t(lun_);
    a.dataTransferLength = length;
    a.timeOutValue = timeout_;
    a.dataBuffer = aligned;
    a.previousTaskFile = request.previous;
    a.currentTaskFile = request.current;
    ok = Control(plat::IOCTL_ATA_PASS_THROUGH_DIRECT, &a, sizeof a, &a, sizeof a) == plat::kErrorSuccess;
    if (ok) {
      // The returned registers replace those sent, so the caller can read status and error from
      // its own request, even when the error bit makes this function return false.
      request.current = a.currentTaskFile;
      request.previous = a.previousTaskFile;
    }
  }
  if (opened) Close();
  if (!ok) return false;
  if (request.current.command & 1) return false;  // error bit of the returned status
  // Reached only after a good status, so a failed read leaves the caller's buffer untouched.
  if (length && dirIn) std::memcpy(data, aligned, length);
  return true;
}

bool StorageDevice::SatPassThrough(void* data, uint32_t length, AtaRequest& request) {
  ScsiRequestBlock r;
  r.hostAdapter = uint8_t(port_);
  r.target = uint8_t(target_);
  r.lun = uint8_t(lun_);
  r.SetCdb(CdbSatPassThrough(request));
  r.data = data;
  r.dataLength = length;
  r.directionFlags = !length ? 0 : (request.flags & kAtaDataIn) ? kSrbDataIn : kSrbDataOut;
  ExecuteSrb(r, true);
  if (r.status != kSrbDone) return false;
  // ExecuteSrb accepts SCSI status 2 only with an ATA status descriptor whose error bit is clear,
  // so the sense bytes read here do hold the registers.
  if (r.targetStatus == 2) SatTaskFileFromSense(r.sense, request.current);
  else request.current.command = 0x50;  // good status without a descriptor: ready, no error
  return true;
}

bool StorageDevice::AtaIdentify(uint8_t* out512) {
  AtaRequest r = AtaIdentifyRequest();
  return AtaCommand(out512, 512, r, true);
}

// Sends the wrapped IDENTIFY whether or not kSatPassThrough is set. Unlike AtaIdentify, it zeroes
// the caller's buffer before sending.
bool StorageDevice::SatIdentify(uint8_t* out512) {
  if (!out512) return false;
  std::memset(out512, 0, 512);
  return BuiltScsi(CdbSatIdentify(), kSrbDataIn, out512, 512, true);
}

// The buffer must hold count * 512 bytes, and the address is limited to 28 bits by the request
// builder.
bool StorageDevice::AtaReadSectors(uint32_t lba, uint8_t count, void* buffer, bool useDma) {
  AtaRequest r = AtaReadSectorsRequest(lba, count, useDma);
  return AtaCommand(buffer, uint32_t(count) * 512, r, true);
}
