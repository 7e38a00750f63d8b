#pragma once
// The controller generations: QN4812 adds the vendor command set and its chip signature,
// QN4812LV attaches without the transport gate, QN4817LV (the class every port uses)
// checks "QN4817" and reads Identify at attach.
#include <cstddef>
#include <cstdint>

#include "device/NVMeSsdHba.h"
#include "device/VendorCommands.h"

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
constexpr NvmeResultCodes kVendorCodes{kVendorOk, kVendorMemoryShort, kVendorTransportFailure,
                                       kVendorErrorStatus, true};
constexpr NvmeResultCodes kFullCodes{kFullOk, kFullMemoryShort, kFullTransportFailure, kFullErrorStatus, true};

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

  // ---- Vendor command set and standard admin helpers (device/QN4812Vendor.cpp) ----
  // One encoder over the table of device/VendorCommands.h; codes of SendVendorCommand
  // unless the operation returns 1 for success and 0 for failure (marked "1/0").
  int SendVendorOp(VendorOp op, void* buffer, uint32_t length, const VendorParams& params = {});
  int ResetCpu(uint32_t toRom);
  int EraseBlock(uint16_t block, uint8_t address1, uint8_t address2, uint8_t mode);
  int WriteIndexBlock();
  int ProgramProductionFlag();
  int ProgramEfuseKey();
  int ClearSmart();
  int WriteRam(const void* data, uint32_t length, uint32_t address);
  int WriteFlashPage(const void* data, uint32_t length, uint16_t block, uint16_t page, uint8_t p1,
                     uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t mode);  // 1/0
  int DownloadEfuseKey(const void* data, uint32_t length);
  int DownloadMpispBlock(const void* data, uint32_t length, uint32_t value, bool last);
  int DownloadMpispChunked(const void* data, uint32_t length, uint32_t chunkSectors, uint32_t startSector);
  int DownloadMpispPacket(const void* data, uint32_t length, uint32_t sectorOffset, bool last);
  int ProgramSpiRom(const void* data, uint32_t length);  // 1/0
  int DownloadBootIsp(const void* data, uint32_t length);
  int DownloadIspPacket(const void* data, uint32_t length, uint32_t index);
  int WriteMpInfo(const void* data, uint32_t length);
  int SendLightSwitchChange(const void* data, uint32_t length);
  int SetPsidMsid(const void* data, uint32_t length);
  int ReadFlashPage(void* buffer, uint32_t length, uint16_t block, uint16_t page, uint8_t p1, uint8_t p2,
                    uint8_t p3, uint8_t p4, uint8_t p5, uint8_t mode);  // 1/0
  int ReadFlashPageRaw(void* buffer, uint32_t length, uint16_t block, uint16_t page, uint8_t b0,
                       uint8_t b1, uint8_t b2, uint8_t b3, uint8_t mode);
  int ReadRam(void* buffer, uint32_t length, uint32_t address);
  int ReadGlobalEraseCount(void* buffer, uint32_t length);
  int ReadMpInfo(void* buffer, uint32_t length);
  int ReadDriveInfo(void* buffer, uint32_t length);
  int ReadFirmwareStatus(void* buffer, uint32_t length);  // 1/0
  int DoPretest(void* buffer, uint32_t length);
  int ReadPcieConfig(void* buffer, uint32_t length);
  // Standard admin commands: 0, 129 error status, 253 transport, -1 memory, -2 no buffer.
  int GetLogPage(void* buffer, uint8_t logId, uint32_t length, uint32_t nsid);
  int SecuritySend(const void* data, uint16_t spsp, uint8_t secp, uint32_t length, uint32_t nsid);
  int SecurityReceive(void* buffer, uint16_t spsp, uint8_t secp, uint32_t length, uint32_t nsid);
  // The code of SendFullCommand.
  int FormatNvm(uint32_t nsid);
  // ---- end of the vendor command set ----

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
  // The port object takes the drive another object attached.
  void TakeAttachment(const QN4817LV& from) { AssignLink(from); }
};

// Offsets in the flash-ID reply.
constexpr size_t kFlashIdRunModeOffset = 4;
constexpr size_t kFlashIdSignatureOffset = 496;
constexpr uint32_t kFlashIdLength = 2048;
