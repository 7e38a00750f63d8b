#pragma once
// The 8192-byte MP-info block every drive receives: the CID page (the LightSwitch image
// with the CID sections composed into it) and the MPINFO page (identity and production
// facts). Held as the template of the firmware image set, as the files "MPInfo4817LV.bin"
// and "MPInfo4817LV_RDT.bin", and per port. Every writer and reader names its field here;
// offsets are counted from the start of the block, numbers are little-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr size_t kCidPageSize = 4096;
inline constexpr size_t kMpInfoPageSize = 4096;
inline constexpr size_t kMpInfoBlockSize = kCidPageSize + kMpInfoPageSize;

// One field of the block: where it starts and how many bytes it may take.
struct MpInfoField {
  uint32_t offset;
  uint32_t length;
  constexpr uint32_t end() const { return offset + length; }
};

namespace mpinfo {

// CID page (bytes 0-4095). Bytes no field names keep the LightSwitch image's values.
inline constexpr MpInfoField kFwRevision{8, 8};
inline constexpr MpInfoField kCidRevisionArea{8, 16};  // revision and the 8 bytes after it
inline constexpr MpInfoField kCidSerialNumber{268, 20};  // SnLength characters are used
inline constexpr MpInfoField kCidModelName{296, 40};
inline constexpr MpInfoField kCidPpid{1216, 32};
inline constexpr MpInfoField kCidSections{384, 3760 - 384};

// First bytes of the CID sections, each written by its own section writer.
inline constexpr uint32_t kCidWearSection = 384;
inline constexpr uint32_t kCidPcieSection = 512;
inline constexpr uint32_t kCidNvmeSection = 576;
inline constexpr uint32_t kCidSecuritySection = 768;
inline constexpr uint32_t kCidThermalClockSection = 896;
inline constexpr uint32_t kCidProtectionSection = 992;
inline constexpr uint32_t kCidVdtSection = 1280;
inline constexpr uint32_t kCidFeatureSection = 1296;
inline constexpr uint32_t kCidRdtSection = 3584;

// Bytes of the CID sections that the QC check reads back (numbers little-endian).
inline constexpr uint32_t kCidOutputUart = 386;          // bit 0
inline constexpr uint32_t kCidPciVendorId = 512;         // 16-bit
inline constexpr uint32_t kCidPciDeviceId = 514;         // 16-bit
inline constexpr uint32_t kCidPcieLink = 532;            // bits 0-3 speed index + 1, bits 4-6 lanes
inline constexpr uint32_t kCidAspm = 533;                // bits 2-3
inline constexpr uint32_t kCidClockPowerManagement = 534;  // bit 2
inline constexpr uint32_t kCidAspmL1 = 544;              // bit 3 L1.1, bit 2 L1.2
inline constexpr uint32_t kCidPciSubsystemVendorId = 560;  // 16-bit
inline constexpr uint32_t kCidPciSubsystemId = 562;      // 16-bit
inline constexpr uint32_t kCidNpss = 583;
inline constexpr uint32_t kCidNvmeVendorId = 618;        // 16-bit
inline constexpr uint32_t kCidNvmeSubsystemVendorId = 620;  // 16-bit
inline constexpr uint32_t kCidPreCr = 694;               // bit 0
inline constexpr uint32_t kCidHostMemory = 695;          // bit 0 DisableHMB, bit 1 MultiNameSpace
inline constexpr uint32_t kCidThermalThrottle = 912;     // bit 0
inline constexpr uint32_t kCidMt1 = 915, kCidMt2 = 917, kCidMt3 = 919;  // MT + 50
inline constexpr uint32_t kCidPs0SysClock = 928;         // 16-bit MHz
inline constexpr uint32_t kCidPs0LdpcClock = 930;        // 16-bit MHz
inline constexpr uint32_t kCidPs0FlashClock = 932;       // 16-bit MHz
inline constexpr uint32_t kCidSmartTemperatureOption = 972;
inline constexpr uint32_t kCidSmartTemperatureValue = 973;

// MPINFO page (bytes 4096-8191).
inline constexpr MpInfoField kRdtKeepResultFlag{4112, 1};
inline constexpr MpInfoField kChipVersion{4113, 1};  // set by the pretest from the ROM flags
inline constexpr MpInfoField kB1xMixCheckFlag{4114, 1};
inline constexpr MpInfoField kRdtFailThresholds{4128, 48};  // per CE and channel
inline constexpr MpInfoField kFlashPartName{4288, 72};
inline constexpr MpInfoField kAuthOffsets{4576, 32};  // the 32 authentication offsets
inline constexpr MpInfoField kSerialNumber{4608, 20};
inline constexpr MpInfoField kFieldValid{4628, 4};
inline constexpr MpInfoField kIdentifierKind{4636, 4};  // 1 EUI-64 by NVMe, else 0
inline constexpr MpInfoField kModelName{4640, 40};
inline constexpr MpInfoField kIeeeOui{4688, 3};
inline constexpr MpInfoField kEui64{4704, 8};
inline constexpr MpInfoField kNguid{4704, 16};  // same place as the EUI-64
inline constexpr MpInfoField kRevisionCopy{4720, 16};  // copy of CID page bytes 8-23
inline constexpr MpInfoField kPciIds{4736, 12};  // six 16-bit identifiers, in this order:
inline constexpr uint32_t kPciVendorId = 4736;
inline constexpr uint32_t kPciDeviceId = 4738;
inline constexpr uint32_t kPciSubsystemVendorId = 4740;
inline constexpr uint32_t kPciSubsystemId = 4742;
inline constexpr uint32_t kNvmeVendorId = 4744;
inline constexpr uint32_t kNvmeSubsystemVendorId = 4746;
inline constexpr MpInfoField kPpid{4752, 32};
inline constexpr MpInfoField kGuid{4784, 16};
inline constexpr MpInfoField kComponentId{4816, 8};
inline constexpr MpInfoField kMpispTag{4864, 16};
inline constexpr MpInfoField kBootIspA1Tag{4880, 16};
inline constexpr MpInfoField kBootIspA2Tag{4896, 16};
inline constexpr MpInfoField kPretestLibVersion{4912, 16};
inline constexpr MpInfoField kProgramVersion{4928, 8};
inline constexpr MpInfoField kCore0LengthKb{4936, 4};  // decimal digits
inline constexpr MpInfoField kCore1LengthKb{4940, 4};  // decimal digits
// The information block's data-type table, run-length encoded by the ISP installation. Its
// room ends where the PSID mask begins (the builder has written the mask by then: a longer
// encoding would make the stored PSID unreadable), so a longer encoding fails the step.
inline constexpr MpInfoField kInfoDataType{4944, 40};
inline constexpr MpInfoField kPsidMask{4984, 8};
inline constexpr MpInfoField kCore0Tag{5056, 16};  // bytes 0xFFF0-0xFFFF of the core0 image
inline constexpr MpInfoField kMsid{5072, 16};
inline constexpr MpInfoField kPsid{5088, 32};  // each byte XOR PsidMask
inline constexpr MpInfoField kDriveSettingCopy{5120, 1024};  // first 1024 bytes of the table
inline constexpr MpInfoField kNvmeQualifiedName{6144, 2048};  // no terminating zero

// Chip versions: the boot package the drive's ROM takes.
inline constexpr uint8_t kChipVersionA1 = 0xAB;
inline constexpr uint8_t kChipVersionA2 = 0xAC;

// Bits of the field-valid word; bits are only ever set, never cleared.
inline constexpr uint32_t kValidSerialNumber = 0x1;
inline constexpr uint32_t kValidModelName = 0x2;
inline constexpr uint32_t kValidDriveIdentifier = 0x1C;
inline constexpr uint32_t kValidFwRevision = 0x20;
inline constexpr uint32_t kValidTemplateIdentity = 0xFE0;  // revision copy, tags, the six ids
inline constexpr uint32_t kValidNvmeQualifiedName = 0x2000;
inline constexpr uint32_t kValidPpid = 0x4000;
inline constexpr uint32_t kValidGuid = 0x8000;
inline constexpr uint32_t kValidComponentId = 0x10000;

// Placeholders of the template; of the two serial ones SnLength bytes are used.
inline constexpr char kSerialPlaceholder[] = "SN000000000000000000";
// 20 bytes: 19 characters and a zero byte.
inline constexpr char kRdtSerialPlaceholder[] = "RDT0000000000000000";
inline constexpr char kPpidPlaceholder[] = "PPID0000000000000000000000000000";
static_assert(sizeof(kSerialPlaceholder) - 1 == kCidSerialNumber.length);
static_assert(sizeof(kRdtSerialPlaceholder) == kCidSerialNumber.length);
static_assert(sizeof(kPpidPlaceholder) - 1 == kPpid.length);

}  // namespace mpinfo

// The block itself: plain bytes, addressed through the fields above.
struct MpInfoBlock {
  uint8_t Bytes[kMpInfoBlockSize];

  uint8_t* CidPage() { return Bytes; }
  const uint8_t* CidPage() const { return Bytes; }
  uint8_t* MpInfoPage() { return Bytes + kCidPageSize; }
  const uint8_t* MpInfoPage() const { return Bytes + kCidPageSize; }

  uint8_t* At(const MpInfoField& f) { return Bytes + f.offset; }
  const uint8_t* At(const MpInfoField& f) const { return Bytes + f.offset; }

  // Copies at most the field's length; bytes of the field past `n` keep their value.
  void Put(const MpInfoField& f, const void* data, size_t n) {
    std::memcpy(Bytes + f.offset, data, n < f.length ? n : f.length);
  }
  // Fills the whole field with one byte (0x00 or a blank before a text goes in).
  void Fill(const MpInfoField& f, uint8_t value) { std::memset(Bytes + f.offset, value, f.length); }

  uint16_t Get16(uint32_t offset) const {
    return static_cast<uint16_t>(Bytes[offset] | (Bytes[offset + 1] << 8));
  }
  void Set16(uint32_t offset, uint16_t v) {
    Bytes[offset] = static_cast<uint8_t>(v);
    Bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
  }
  uint32_t Get32(uint32_t offset) const {
    return static_cast<uint32_t>(Bytes[offset]) | (static_cast<uint32_t>(Bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(Bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(Bytes[offset + 3]) << 24);
  }
  void Set32(uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }

  uint32_t FieldValid() const { return Get32(mpinfo::kFieldValid.offset); }
  void SetFieldValid(uint32_t bits) { Set32(mpinfo::kFieldValid.offset, FieldValid() | bits); }
};
static_assert(sizeof(MpInfoBlock) == 8192);

namespace mpinfo {

// Every field lies inside its page; the MPINFO fields do not overlap (EUI-64 and NGUID share
// one place by design and are checked as the NGUID; the data-type table's room is checked
// on its own).
constexpr bool InCidPage(const MpInfoField& f) { return f.end() <= kCidPageSize; }
constexpr bool InMpInfoPage(const MpInfoField& f) {
  return f.offset >= kCidPageSize && f.end() <= kMpInfoBlockSize;
}
inline constexpr MpInfoField kMpInfoPageFields[] = {
    kRdtKeepResultFlag, kChipVersion,     kB1xMixCheckFlag,   kRdtFailThresholds, kFlashPartName,
    kAuthOffsets,       kSerialNumber,    kFieldValid,        kIdentifierKind,    kModelName,
    kIeeeOui,           kNguid,           kRevisionCopy,      kPciIds,            kPpid,
    kGuid,              kComponentId,     kMpispTag,          kBootIspA1Tag,      kBootIspA2Tag,
    kPretestLibVersion, kProgramVersion,  kCore0LengthKb,     kCore1LengthKb,     kPsidMask,
    kCore0Tag,          kMsid,            kPsid,              kDriveSettingCopy,  kNvmeQualifiedName};
constexpr bool MpInfoFieldsInOrder() {
  uint32_t prevEnd = kCidPageSize;
  for (const auto& f : kMpInfoPageFields) {
    if (!InMpInfoPage(f) || f.offset < prevEnd) return false;
    prevEnd = f.end();
  }
  return true;
}
static_assert(MpInfoFieldsInOrder());
static_assert(InCidPage(kFwRevision) && InCidPage(kCidSerialNumber) && InCidPage(kCidModelName) &&
              InCidPage(kCidPpid) && InCidPage(kCidSections));
static_assert(kCidRevisionArea.offset == kFwRevision.offset &&
              kRevisionCopy.length == kCidRevisionArea.length);
static_assert(kEui64.offset == kNguid.offset && kEui64.length < kNguid.length);
static_assert(kNvmeQualifiedName.end() == kMpInfoBlockSize);
static_assert(kInfoDataType.offset == kCore1LengthKb.end() && kInfoDataType.end() == kPsidMask.offset);
static_assert(kCidRdtSection < kCidSections.end() && kCidWearSection == kCidSections.offset);

}  // namespace mpinfo
