/*
 * Recognises a drive by its controller, then serves its identity, writes and raw commands.
 * Attaching stores the caller's StorageDevice, opens it if needed, and decides by a signature in
 * the flash id or by a PCI id, with some allowance for a drive behind a bridge. The device is
 * borrowed: Detach forgets it without closing it. Identify caches the serial number, model and
 * firmware revision, and the getters for those copy the cache without asking the drive.
 */
#include "device/QN4812.h"

#include <cstdio>
#include <cstring>

#include "device/IdentifyLayout.h"

namespace {

// Known controllers: device id << 16 | vendor id, ended by 0.
constexpr uint32_t kKnownPciIds[] = {
    0x48121FAB, 0x48171FAB, 0x48131FAB, 0x48161FAB, 0x48181FAB,
    0x48191FAB, 0x50121FAB, 0x50171FAB, 0x20121FAC, 0x20171FAC, 0,
};
// Ten ids and the closing 0 make eleven entries, so a new id also needs kPciIdCount raised by one.
static_assert(sizeof kKnownPciIds / sizeof kKnownPciIds[0] == QN4812::kPciIdCount + 1);

// The source fields have a fixed width and no terminator, so one is added here; padding is kept.
// cap must be at least 1, and a field of cap bytes or more is cut to cap - 1.
void CopyField(char* dst, size_t cap, const uint8_t* src, size_t n) {
  if (n >= cap) n = cap - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

QN4812::QN4812() { std::memcpy(pciIds_, kKnownPciIds, sizeof pciIds_); }

void QN4812::Detach() {
  attached_ = 0;
  device_ = nullptr;
}

void QN4812::GetDriveName(char* out, size_t n) const {
  if (!out || n == 0) return;
  std::snprintf(out, n, "%s", device_ ? device_->ShortName() : "");
}

void QN4812::GetSerialNumber(char* out, size_t n) const {
  if (!out) return;
  std::memcpy(out, serial_, n < sizeof serial_ ? n : sizeof serial_);
}

// n counts the terminator, so n = 21 yields at most 20 characters.
void QN4812::GetModelNumber(char* out, size_t n) const {
  if (!out || n == 0) return;  // n - 1 bytes of nothing: leave the caller's buffer alone
  if (n > sizeof model_) n = sizeof model_;
  std::memcpy(out, model_, n - 1);
  out[n - 1] = 0;
}

void QN4812::GetFirmwareRevision(char* out, size_t n) const {
  if (!out) return;
  std::memcpy(out, firmware_, n < sizeof firmware_ ? n : sizeof firmware_);
}

uint64_t QN4812::GetCapacity() const { return device_ ? device_->GetCapacity() : 0; }

// The device is closed again only if this call opened it, so a caller that holds it open keeps it
// open. A missing device and a failed open both give -12.
int QN4812::WriteLba(uint32_t lba, uint16_t blocks, const void* buffer) {
  if (!device_) return -12;
  const bool opened = !device_->IsOpen();
  if (opened && !device_->Open(false)) return -12;
  const int r = WriteLbaRaw(lba, blocks, buffer);
  if (opened) device_->Close();
  return r;
}

// buffer is both request and reply. On paths without a miniport only the location is answered;
// other codes return 0 with the buffer untouched, so a caller should zero it first to tell that no
// reply came.
int QN4812::MiniportControl(void* buffer, uint32_t length, uint32_t code) {
  if (length && !buffer) return -2;
  // Without a device the path counts as kMiniport, so wherever noMiniport is true device_ is set
  // and can be used below.
  const NvmePath path = device_ ? device_->GetNvmePath() : NvmePath::kMiniport;
  const bool noMiniport =
      path == NvmePath::kInbox || path == NvmePath::kIntelNvm || path == NvmePath::kBridgeTunnel;
  if (code == kCtrlGetLocation && noMiniport) {
    uint32_t loc = 0;
    if (path == NvmePath::kBridgeTunnel) {
      if (!GetLocationWord(&loc)) return -3;
    } else {
      loc = device_->GetLocation();
    }
    if (buffer) std::memcpy(buffer, &loc, length < 4 ? length : 4);
    return 0;
  }
  // The inbox, Intel and bridge paths have no miniport to ask.
  if (noMiniport) return 0;

  NvmeCommandRecord rec(length);
  if (!rec.Ok()) return 128;
  SetSignature(rec.Record()->srb.signature, kSigZyrCtrl);
  rec.Record()->srb.controlCode = code;
  if (length) std::memcpy(rec.Data(), buffer, length);
  if (!SendCommand(rec.Record(), length, 0, true, true)) return -3;
  if (length) std::memcpy(buffer, rec.Data(), length);
  return 0;
}

uint32_t QN4812::GetLocationId() {
  uint8_t b[4] = {};
  if (MiniportControl(b, 4, kCtrlGetLocation) != 0) return 0;
  if (BehindBridge()) {
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
  // Only bytes 0 and 2 count: 03 00 01 00 gives 0x0103.
  return uint32_t(b[0]) | uint32_t(b[2]) << 8;
}

// Buffer and length must come together or not at all. Only dwords 0, 1 and 10 to 15 are taken from
// the template; whatever it holds in 2 to 9 is not sent.
int QN4812::SendVendorCommand(void* buffer, uint32_t length, const VendorCommandTemplate& tmpl) {
  if ((length && !buffer) || (buffer && !length)) return kVendorBadLength;
  NvmeCommand c;
  c.dw[0] = tmpl.dw[0];
  c.dw[1] = tmpl.dw[1];
  for (int i = 10; i <= 15; ++i) c.dw[i] = tmpl.dw[i];
  return RunDataCommand(c, buffer, buffer, length, true, kVendorCodes);
}

int QN4812::SendFullCommand(void* buffer, uint32_t length, const uint32_t dwords[16], bool admin) {
  if ((length && !buffer) || (buffer && !length) || !dwords) return kFullBadArguments;
  NvmeCommand c;
  std::memcpy(c.dw, dwords, sizeof c.dw);
  return RunDataCommand(c, buffer, buffer, length, admin, kFullCodes);
}

// Returns 1 on success and 0 on failure, the reverse of the calls that use 0 for success. The
// cached fields change only after the command succeeded, and buffer4096 may be null when just the
// cache is wanted.
int QN4812::Identify(void* buffer4096, uint32_t nsid, bool controller) {
  NvmeCommandRecord rec(4096);
  if (!rec.Ok()) return 0;
  rec.Record()->command = IdentifyCommand(nsid, controller);
  if (!SendCommand(rec.Record(), 4096, 0, true, true) || !lastResult_.AdminSuccess()) return 0;
  const uint8_t* d = rec.Data();
  if (buffer4096) std::memcpy(buffer4096, d, 4096);
  if (controller) {
    std::memcpy(&pciVendorId_, d + id_ctrl::kPciVendorId, 2);
    std::memcpy(&subsystemVendorId_, d + id_ctrl::kPciSubsystemVendorId, 2);
    CopyField(serial_, sizeof serial_, d + id_ctrl::kSerialNumber, id_ctrl::kSerialNumberLength);
    CopyField(model_, sizeof model_, d + id_ctrl::kModelNumber, id_ctrl::kModelNumberLength);
    CopyField(firmware_, sizeof firmware_, d + id_ctrl::kFirmwareRevision, id_ctrl::kFirmwareRevisionLength);
  } else {
    std::memcpy(&nsSize_, d + id_ns::kSize64, 8);
    std::memcpy(&nsCapacity_, d + id_ns::kCapacity, 8);
    std::memcpy(eui64_, d + id_ns::kEui64, id_ns::kEui64Length);
  }
  return 1;
}

int QN4812::ReadFlashId(void* buffer, uint32_t length, uint8_t option) {
  VendorCommandTemplate t;
  // Dword 10 carries the length in dwords: 512 bytes give 128.
  t.SetOpcode(opRead2_).SetCdw(10, length / 4).SetCdw(12, 0x40).SetCdw(13, option);
  return SendVendorCommand(buffer, length, t);
}

bool QN4812::SignatureMatches(const uint8_t* flashId) const {
  return std::memcmp(flashId + kFlashIdSignatureOffset, chipSignature_, chipSignatureLength_) == 0;
}

// False means nothing was changed, so an earlier attachment survives a null or gated device. True
// means device_ is already replaced, even when the open failed; the caller must then check
// openFailed, and close the device if opened is set.
bool QN4812::BeginAttach(StorageDevice* device, bool gate, bool* opened, bool* openFailed) {
  *opened = false;
  *openFailed = false;
  if (!device || (gate && !device->HasNvmePath())) return false;
  attached_ = 0;
  device_ = device;
  *openFailed = !OpenForTransport(opened);
  return true;
}

bool QN4812::AttachChecked(StorageDevice* device, bool gate) {
  bool opened = false, openFailed = false;
  if (!BeginAttach(device, gate, &opened, &openFailed)) return false;
  if (!openFailed) {
    uint8_t id[kFlashIdLength] = {};
    const bool read = ReadFlashId(id, sizeof id, 0) == kVendorOk;
    if (opened) device_->Close();
    // A failed read is accepted only behind a bridge. A drive that does answer must match the
    // signature, bridge or not. After a refusal device_ stays set and only attached_ is 0.
    if ((!read && BehindBridge()) || (read && SignatureMatches(id))) {
      attached_ = 1;
      CopyDriveName();
    }
  }
  if (attached_) CopyAddress();
  else ClearAddress();
  return attached_ != 0;
}

bool QN4812::Attach(StorageDevice* device) { return AttachChecked(device, true); }

bool QN4812::AttachByPciId(StorageDevice* device) {
  bool opened = false, openFailed = false;
  if (!BeginAttach(device, true, &opened, &openFailed)) return false;
  if (!openFailed) {
    uint8_t reply[8] = {};
    if (MiniportControl(reply, sizeof reply, kCtrlGetPciId) == 0) {
      uint32_t id;
      std::memcpy(&id, reply, 4);
      bool match = false;
      // The id is read little-endian, so AB 1F 12 48 matches 0x48121FAB. The loop stops at the 0
      // entry, so a reply left at zero by a path without a miniport matches nothing.
      for (int i = 0; i < kPciIdCount && pciIds_[i] != 0 && !match; ++i) match = pciIds_[i] == id;
      if (match || BehindBridge()) {
        attached_ = 1;
        CopyDriveName();
      }
    }
    if (opened) device_->Close();
  }
  if (attached_) CopyAddress();
  else ClearAddress();
  return attached_ != 0;
}

// The same as QN4812 without the transport gate.
bool QN4812LV::Attach(StorageDevice* device) { return AttachChecked(device, false); }

QN4817LV::QN4817LV() {
  // Seven bytes take in the terminator, while the comparison uses the six letters.
  std::memcpy(chipSignature_, "QN4817", 7);
  chipSignatureLength_ = 6;
}

// Unlike AttachChecked, this drops the earlier attachment even for a null device, and a failure
// also forgets device_.
bool QN4817LV::Attach(StorageDevice* device) {
  attached_ = 0;
  device_ = device;
  bool opened = false;
  if (device && OpenForTransport(&opened)) {
    uint8_t id[kFlashIdLength] = {};
    const bool read = ReadFlashId(id, sizeof id, 0) == kVendorOk;
    if (!read && BehindBridge()) {
      // A powered slot whose drive stays silent: attached, with an empty identity.
      attached_ = 1;
      CopyDriveName();
      serial_[0] = model_[0] = firmware_[0] = 0;
      pciVendorId_ = subsystemVendorId_ = 0;
    } else if (read && SignatureMatches(id)) {
      attached_ = 1;
      CopyDriveName();
      // Run for the cached fields alone and before the close, so both use the same opening. Their
      // results are ignored: the signature has already decided the attachment.
      Identify(nullptr, 1, false);
      Identify(nullptr, 0, true);
    }
    if (opened) device_->Close();
  }
  if (attached_) {
    CopyAddress();
  } else {
    ClearAddress();
    device_ = nullptr;
  }
  return attached_ != 0;
}
