#pragma once
// The controller generations: QN4812 adds the vendor command set and its chip signature,
// QN4812LV attaches without the transport gate, QN4817LV (the class every port uses)
// checks "QN4817" and reads Identify at attach.
#include <cstddef>
#include <cstdint>

#include "device/NVMeSsdHba.h"

// Codes of QN4812::SendVendorCommand.
constexpr int kVendorOk = 0;
constexpr int kVendorMemoryShort = 128;
constexpr int kVendorTransportFailure = 253;
constexpr int kVendorBadLength = 254;
constexpr int kVendorErrorStatus = 255;
// Codes of QN4812::SendFullCommand.
constexpr int kFullOk = 0;
constexpr int kFullErrorStatus = -1;
constexpr int kFullBadArguments = -2;
constexpr int kFullTransportFailure = -3;
constexpr int kFullMemoryShort = 128;

// The 64-byte submission entry a vendor operation fills; only dword 0, dword 1 and
// dwords 10 to 15 are sent.
using VendorCommandTemplate = NvmeCommand;

class QN4812 : public NVMeSsdHba {
 public:
  static constexpr int kPciIdCount = 10;

  QN4812();

  bool Attach(StorageDevice* device) override;
  virtual bool AttachByPciId(StorageDevice* device);
  void Detach();

  void GetDriveName(char* out, size_t n) const;
  void GetSerialNumber(char* out, size_t n) const;
  void GetModelNumber(char* out, size_t n) const;
  void GetFirmwareRevision(char* out, size_t n) const;
  uint64_t GetCapacity() const;
  int WriteLba(uint32_t lba, uint16_t blocks, const void* buffer);

  // Control requests to the maker's miniport; 0 done, -2 no buffer, -3 failed, 128 memory short.
  int MiniportControl(void* buffer, uint32_t length, uint32_t code);
  uint32_t GetLocationId();

  // Entry points of every vendor and admin command built on this class.
  int SendVendorCommand(void* buffer, uint32_t length, const VendorCommandTemplate& tmpl);
  int SendFullCommand(void* buffer, uint32_t length, const uint32_t dwords[16], bool admin);

  // Identify: 1 when the status is code 0 with type 0; caches the identity.
  int Identify(void* buffer4096, uint32_t nsid, bool controller);
  // Flash-ID read (vendor read 0x40): byte 4 run mode, bytes 496-501 chip signature.
  int ReadFlashId(void* buffer, uint32_t length, uint8_t option);

  const char* ChipSignature() const { return chipSignature_; }

  // ---- Vendor and admin operations built on SendVendorCommand / SendFullCommand ----
  // (declared here, defined beside the vendor command table)

 protected:
  // Steps 1 to 3 of attach: the transport gate, the link, opening. False: not attachable.
  bool BeginAttach(StorageDevice* device, bool gate, bool* opened, bool* openFailed);
  bool SignatureMatches(const uint8_t* flashId) const;
  // Attach by the flash-ID read and the chip signature, with or without the transport gate.
  bool AttachChecked(StorageDevice* device, bool gate);

  uint8_t opNonData_ = nvme_op::kVendorNonData;
  uint8_t opWrite_ = nvme_op::kVendorWrite;
  uint8_t opRead_ = nvme_op::kVendorRead;
  uint8_t opNonData2_ = nvme_op::kVendorNonData;
  uint8_t opWrite2_ = nvme_op::kVendorWrite;
  uint8_t opRead2_ = nvme_op::kVendorRead;
  char chipSignature_[8] = "QN4812";
  uint32_t chipSignatureLength_ = 6;
  uint32_t pciIds_[kPciIdCount + 1];
};

class QN4812LV : public QN4812 {
 public:
  bool Attach(StorageDevice* device) override;
};

class QN4817LV : public QN4812LV {
 public:
  QN4817LV();
  bool Attach(StorageDevice* device) override;
};

// Offsets in the flash-ID reply.
constexpr size_t kFlashIdRunModeOffset = 4;
constexpr size_t kFlashIdSignatureOffset = 496;
constexpr uint32_t kFlashIdLength = 2048;
