// The QC check, its RDT-firmware form, the disk-size check and the QC-only flow.
#include "worker/QcCheck.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/IdentifyLayout.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "firmware/CidComposer.h"
#include "firmware/DriveSettingTable.h"
#include "firmware/MpInfoBlock.h"
#include "foundation/ByteUtils.h"
#include "foundation/TextUtils.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/TraceLog.h"

using namespace flow;
using drivesetting::kDriveClockMHz;
using drivesetting::kFormFactorCode;
using drivesetting::kSpareRatioTable;

namespace {

// The IDEMA rule: sectors of a drive of g gigabytes.
constexpr int64_t kIdemaBase = 97696368, kIdemaPerGb = 1953504;
// The formula is anchored at 50 GB. For 480 GB it gives 97696368 + 1953504 * 430 = 937703088
// sectors.
int64_t IdemaSectors(int64_t gigabytes) { return kIdemaBase + kIdemaPerGb * (gigabytes - 50); }
// The disk-size choices of capacity method 4 (gigabytes above 50, in halves).
constexpr int64_t kChoiceHalfGb[] = {63, 225, 550, 1200};

// The drive setting table's copy in the MP-info block.
constexpr uint32_t kDst = mpinfo::kDriveSettingCopy.offset;
// Taking the offsets from the struct keeps these reads in step with the table's layout.
constexpr uint32_t kDstFlashClock = kDst + offsetof(DriveSettingTable, FlashClockMHz);
constexpr uint32_t kDstFormFactor = kDst + offsetof(DriveSettingTable, FormFactorCode);
constexpr uint32_t kDstSpareRatio = kDst + offsetof(DriveSettingTable, SpareRatio);

// Offsets of the RDT firmware's CID page bytes that must stay below 0x80.
constexpr uint32_t kRdtPageRead = 8192;
constexpr uint8_t kRawReadMode = 0x81;
constexpr uint8_t kLoopLimit = 0x80;

template <typename T, size_t N>
bool InTable(const T (&)[N], int64_t index) {
  // The sign is tested before the cast, because a negative index would turn into a huge unsigned
  // number. The int64_t parameter lets callers pass a computed index such as value - 1.
  return index >= 0 && static_cast<uint64_t>(index) < N;
}

uint16_t Le16At(const uint8_t* p, uint32_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
uint32_t Le32At(const uint8_t* p, uint32_t at) { return Le32(p + at); }
bool Bit(const uint8_t* p, uint32_t at, int bit) { return (p[at] >> bit) & 1; }
// Brings a setting to a plain bool, so that any nonzero value equals a set bit when compared with
// Bit().
bool On(int32_t v) { return v != 0; }

// Four hexadecimal digits as two bytes, the first pair the higher one; false otherwise.
bool HexId(const char* text, size_t capacity, uint8_t* high, uint8_t* low) {
  // The bounded length accepts a field of exactly four characters that has no terminator. On
  // failure the outputs are left untouched.
  if (::strnlen(text, capacity) != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  *high = HexPairToByte(text[0], text[1]);
  *low = HexPairToByte(text[2], text[3]);
  return true;
}
// The drive's 16-bit id at `at` against the configured text.
bool IdMatches(const uint8_t* mi, uint32_t at, const char* text, size_t capacity) {
  uint8_t high = 0, low = 0;
  // The id lies in the block with its low byte first: "1E4B" matches the bytes 4B 1E. Text that is
  // not four hexadecimal digits is a mismatch, not a skipped check.
  return HexId(text, capacity, &high, &low) && mi[at + 1] == high && mi[at] == low;
}

// Characters up to the first blank or zero, at most n.
size_t LengthToBlank(const char* text, size_t n) {
  size_t i = 0;
  while (i < n && text[i] != ' ' && text[i] != '\0') ++i;
  return i;
}

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The flash clock check 15 expects, with its text.
struct ClockExpectation {
  bool known;
  uint32_t clock;
  const char* text;
};
ClockExpectation ExpectedFlashClock(int32_t flashClock, uint8_t maker, const std::string& name, bool brisco) {
  // A configured clock overrides the choice by maker. The setting counts from 1, so 1 picks the
  // first table entry and 0 means the clock is derived from the flash. A value beyond the table
  // comes back as not known, which the caller reports as a failure.
  if (flashClock != 0) {
    if (!InTable(kDriveClockMHz, int64_t{flashClock} - 1)) return {false, 0, "QC:Flash clock set wrong"};
    return {true, kDriveClockMHz[flashClock - 1], "QC:Flash clock set wrong"};
  }
  if (maker == 0x89 || maker == 0x2C) {
    // The order decides when a name holds several marks: a name with both "1V8" and "B27" expects
    // 0x10A, not 0x145. The searches are case-sensitive.
    if (Contains(name, "1V8")) return {true, 0x10A, "QC:B16 Flash clock set wrong"};
    if (Contains(name, "B27")) return {true, 0x145, "QC:B27 Flash clock set wrong"};
    if (Contains(name, "B17")) return {true, 0x14D, "QC:B17 Flash clock set wrong"};
    return {true, 0x145, "QC:B16 Flash clock set wrong"};
  }
  if (maker == 0x98 || maker == 0x45) {
    if (brisco || Contains(name, "bics4")) return {true, 0x14D, "QC:BiCS4 Flash clock set wrong"};
    return {true, 0x10A, "QC:BiCS3 Flash clock set wrong"};
  }
  if (maker == 0xAD) return {true, 0x10A, "QC:Hynix Flash clock set wrong"};
  if (maker == 0xEC) return {true, 0x10A, "QC:Samsung Flash clock set wrong"};
  return {true, 0xC8, "QC:default Flash clock set wrong"};
}

// The drive's EUI-64 (Identify Namespace) against the MP-info block's.
bool Eui64Matches(const uint8_t* in, const uint8_t* mi, const SYSTEM_INI& sys) {
  const uint8_t* id = in + id_ns::kEui64;
  const uint8_t* e = mi + mpinfo::kEui64.offset;
  // The reversed form applies when both EUI-64 settings are on, or whenever ChannelFW2 is off. The
  // halves are 3 and 5 bytes: a block of 01 02 03 04 05 06 07 08 must appear on the drive as 03 02
  // 01 08 07 06 05 04. Otherwise the bytes must be equal in order.
  if ((On(sys.Eui64ByNvme) && On(sys.UseEui64Ver1)) || !On(sys.ChannelFW2)) {
    // Each half reversed.
    for (int i = 0; i < 3; ++i)
      if (id[i] != e[2 - i]) return false;
    for (int i = 0; i < 5; ++i)
      if (id[3 + i] != e[7 - i]) return false;
    return true;
  }
  return std::memcmp(id, e, mpinfo::kEui64.length) == 0;
}

// The spare ratio the drive setting table must hold, with the text of its mismatch.
bool SpareRatioMatches(uint32_t onDrive, const TestProcedureStruct& cfg, const SYSTEM_INI& sys, const char** text) {
  *text = "QC:Spare ratio not match";
  // The meaning of the stored number depends on the mode: the manual ratio itself, in Brisco mode
  // the table entry chosen by the index, and otherwise the index.
  if (On(sys.ManualSpareRatio)) return onDrive == static_cast<uint32_t>(cfg.SpareRatio);
  if (BriscoMode(sys)) {
    *text = "QC:Spare ratio not match(Brisco)";
    return InTable(kSpareRatioTable, cfg.SpareRatioIndex) && onDrive == kSpareRatioTable[cfg.SpareRatioIndex];
  }
  return onDrive == static_cast<uint32_t>(cfg.SpareRatioIndex);
}

template <typename T, size_t N>
bool TableMatches(const T (&table)[N], int64_t index, uint32_t onDrive) {
  // An index outside the table counts as a mismatch and the table is not read.
  return InTable(table, index) && onDrive == table[index];
}

// Checks 10 to 39: the CID parameters the drive received.
QcOutcome CompareCid(const QcReadBack& d, const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                     const PortRecord& rec) {
  const uint8_t* mi = d.mpInfo;
  using namespace mpinfo;
  auto fail = [](uint8_t c, const char* t) { return QcOutcome{c, t}; };

  // The order of the checks is part of the result: the first mismatch returns, so a drive with
  // several wrong parameters reports only the earliest.
  if (!Eui64Matches(d.ns, mi, sys)) return fail(failclass::kEui64, "QC:EUI64 not match");
  // The low four bits hold the speed index plus one, so index 2 is stored as 3.
  if ((mi[kCidPcieLink] & 0x0F) != static_cast<uint32_t>(cfg.PCIeSpeedIndex + 1))
    return fail(failclass::kPcieSpeed, "QC:PCIe Speed set wrong");
  // The lane field is three bits wide with one bit per width: indexes 0, 1 and 2 give 1, 2 and 4.
  // Testing the range first also keeps a negative index out of the shift below. With speed index 2
  // and lane index 2 the low seven bits of the byte are 0x43.
  const bool laneKnown = cfg.PCIeLaneIndex >= 0 && cfg.PCIeLaneIndex < 3;
  if (!laneKnown || ((mi[kCidPcieLink] >> 4) & 7) != (1u << cfg.PCIeLaneIndex))
    return fail(failclass::kPcieLane, "QC:PCIe lane set wrong");
  const char* spareText = nullptr;
  if (!SpareRatioMatches(Le32At(mi, kDstSpareRatio), cfg, sys, &spareText)) return fail(failclass::kSpareRatio, spareText);
  if (!TableMatches(kFormFactorCode, cfg.FormFactor, Le32At(mi, kDstFormFactor)))
    return fail(failclass::kFormFactor, "QC:Formfactor not match");
  // The length is bounded because a part name that fills its field has no terminator.
  const std::string name(reinterpret_cast<const char*>(mi + kFlashPartName.offset),
                         ::strnlen(reinterpret_cast<const char*>(mi + kFlashPartName.offset), kFlashPartName.length));
  // The maker comes from the drive information but the part name from the MP-info block, so this
  // check depends on two separate reads.
  const ClockExpectation clock =
      ExpectedFlashClock(cfg.FlashClock, d.driveInfo[driveinfo::kFlashMaker], name, rec.BriscoMode != 0);
  if (!clock.known || Le32At(mi, kDstFlashClock) != clock.clock) return fail(failclass::kFlashClock, clock.text);

  if (!IdMatches(mi, kCidPciVendorId, cfg.PCIVendorID, sizeof cfg.PCIVendorID))
    return fail(failclass::kPciVid, "QC:PCI VID not match");
  if (!IdMatches(mi, kCidPciDeviceId, cfg.PCIDeviceID, sizeof cfg.PCIDeviceID))
    return fail(failclass::kPciDid, "QC:PCI DID not match");
  if (!IdMatches(mi, kCidPciSubsystemVendorId, cfg.PCISubsystemVendorID, sizeof cfg.PCISubsystemVendorID))
    return fail(failclass::kPciSsvid, "QC:PCI SSVID not match");
  if (!IdMatches(mi, kCidPciSubsystemId, cfg.PCISubSystemID, sizeof cfg.PCISubSystemID))
    return fail(failclass::kPciSsid, "QC:PCI SSID not match");

  if (Bit(mi, kCidOutputUart, 0) != On(cfg.EnOutputUART)) return fail(failclass::kOutputUart, "QC:UART enable fail");
  if (Bit(mi, kCidPreCr, 0) != On(cfg.EnPreCR)) return fail(failclass::kPreCr, "QC:PerCR was wrong");
  // ASPM support is a two-bit number in bits 2 and 3, so a configured value outside 0 to 3 cannot
  // match.
  if (((mi[kCidAspm] >> 2) & 3) != static_cast<uint32_t>(cfg.ASPMSupport))
    return fail(failclass::kAspmSupport, "QC:ASPM was wrong");
  // L1.1 and L1.2 share one byte, as bits 3 and 2.
  if (Bit(mi, kCidAspmL1, 3) != On(cfg.ASPM_L1_1)) return fail(failclass::kAspmL11Support, "QC:L1_1 was wrong");
  if (Bit(mi, kCidAspmL1, 2) != On(cfg.ASPM_L1_2)) return fail(failclass::kAspmL12Support, "QC:L1_2 was wrong");
  if (Bit(mi, kCidThermalThrottle, 0) != On(cfg.EnThermalThrottle))
    return fail(failclass::kThermalThrottling, "QC:Thermal throttle set fail");
  // The configuration holds a table index while the drive holds the 16-bit clock itself, so the
  // index is translated before comparing. The LDPC and flash clocks below work the same way.
  if (!TableMatches(cid::kSysClockMHz, cfg.PS0SysClock, Le16At(mi, kCidPs0SysClock)))
    return fail(failclass::kPs0SysClock, "QC:PS0 system clock set fail");
  if (!TableMatches(cid::kLdpcClockMHz, cfg.PS0LDPCClock, Le16At(mi, kCidPs0LdpcClock)))
    return fail(failclass::kPs0LdpcClock, "QC:PS0 LDPC clock set fail");
  if (!TableMatches(cid::kFlashClockMHz, cfg.PS0FlashClock, Le16At(mi, kCidPs0FlashClock)))
    return fail(failclass::kPs0FlashClock, "QC:PS0 Flash clock set fail");
  // The customer variant without its own folder keeps its own temperatures.
  if (!(On(sys.Quellon) && !On(sys.Brisco) && !On(sys.VariantFolderFound))) {
    // Temperatures are stored with 50 added, in one byte: a configured 70 is expected as 120, and
    // -10 as 40. Each row carries its own fail class and text, and the rows are tested in order.
    const struct {
      uint32_t at;
      int32_t mt;
      uint8_t failClass;
      const char* text;
    } mts[] = {{kCidMt1, cfg.MT1, failclass::kMt1, "QC:MT1 set fail"},
               {kCidMt2, cfg.MT2, failclass::kMt2, "QC:MT2 set fail"},
               {kCidMt3, cfg.MT3, failclass::kMt3, "QC:MT3 set fail"}};
    for (const auto& m : mts)
      if (mi[m.at] != static_cast<uint8_t>(m.mt + 50)) return fail(m.failClass, m.text);
  }
  if (!TableMatches(cid::kNpssCode, cfg.NPSS, mi[kCidNpss])) return fail(failclass::kNumOfPowerState, "QC:NPSS set fail");
  // The bit means "disabled", so it is compared with DisableHMB directly and not inverted. Bit 1
  // of the same byte is the multi-namespace switch.
  if (Bit(mi, kCidHostMemory, 0) != On(cfg.DisableHMB)) return fail(failclass::kDisableHmb, "QC:HMB set fail");
  if (Bit(mi, kCidHostMemory, 1) != On(cfg.MultiNameSpace))
    return fail(failclass::kMultiNamespace, "QC:Enable multi namespace fail");
  if (!IdMatches(mi, kCidNvmeVendorId, cfg.NVMeVendorID, sizeof cfg.NVMeVendorID))
    return fail(failclass::kNvmeVid, "QC:NVMe VID not match");
  if (!IdMatches(mi, kCidNvmeSubsystemVendorId, cfg.NVMeSSVID, sizeof cfg.NVMeSSVID))
    return fail(failclass::kNvmeSsvid, "QC:NVMe SSVID not match");
  if (Bit(mi, kCidClockPowerManagement, 2) != On(cfg.ClockPowerManagement))
    return fail(failclass::kClockPowerManagement, "QC:Power management set fail");
  // The two temperature fields are compared only for a port that shows them and is not in Quellon
  // mode; otherwise their content has no influence on the result.
  if (rec.ShowSmartTemperature && !rec.QuellonMode) {
    if (mi[kCidSmartTemperatureOption] != static_cast<uint8_t>(cfg.SmartTemperatureOption))
      return fail(failclass::kSmartTemperatureOption, "QC:Smart temperature option set fail");
    const uint64_t value = DecTextToUInt64(cfg.SmartTemperatureValue, sizeof cfg.SmartTemperatureValue);
    if (mi[kCidSmartTemperatureValue] != static_cast<uint8_t>(value))
      return fail(failclass::kSmartTemperatureValue, "QC:Smart temperature value set fail");
  }
  return {};
}

// Works for a field filled to its last character, where building a string from the bare pointer
// would read past the end.
std::string FieldText(const char* field, size_t n) { return std::string(field, ::strnlen(field, n)); }

}  // namespace

bool QcTextMatches(const char* drive, const char* expected, size_t length) {
  // These flags catch the one case the loop lets through: a drive field of blanks passes at every
  // position, whatever was expected.
  bool driveBlank = true, expectedBlank = true;
  for (size_t i = 0; i < length; ++i) {
    if (drive[i] != ' ') driveBlank = false;
    if (expected[i] != ' ' && expected[i] != '\0') expectedBlank = false;
    // Positions after the end of the expected text count as well: there the drive must hold a
    // blank or the same byte as the buffer. Both buffers therefore need `length` readable bytes.
    // For "ABC" padded with zeros, the drive's "ABC" padded with blanks matches.
    if (drive[i] != expected[i] && drive[i] != ' ') return false;
  }
  // Blanks pad a value; they are no value of their own.
  return !driveBlank || expectedBlank;
}

uint64_t QcExpectedSectors(const TestProcedureStruct& cfg) {
  const std::string size = cfg.DiskSize.str();
  const auto decimal = [](const std::string& text, size_t n) {
    // Reads no more than n characters and no more than the text has.
    return static_cast<int64_t>(DecTextToUInt64(text.c_str(), static_cast<int>(std::min(n, text.size()))));
  };
  const std::string manual = FieldText(cfg.ManualSize, sizeof cfg.ManualSize);
  int64_t sectors = 0;
  switch (cfg.CapacityMethod) {
    // TB is tested before GB and counts 1024 GB to the terabyte: 2 TB becomes IdemaSectors(2048) =
    // 4000797360 sectors.
    case 1:
      if (Contains(size, "TB")) sectors = IdemaSectors(decimal(size, 3) * 1024);
      else if (Contains(size, "GB")) sectors = IdemaSectors(decimal(size, 5));
      break;
    // Method 2 takes the manual text as a sector count, method 3 takes the same text as gigabytes.
    case 2: sectors = decimal(manual, manual.size()); break;
    case 3: sectors = IdemaSectors(decimal(manual, manual.size())); break;
    case 4:
      // Multiplies before halving, so the half gigabyte of an odd entry is kept. Entry 225 adds
      // 112.5 GB: 1953504 * 225 / 2 = 219769200, for 317465568 sectors in total.
      if (InTable(kChoiceHalfGb, cfg.DiskSizeIndex)) sectors = kIdemaBase + kIdemaPerGb * kChoiceHalfGb[cfg.DiskSizeIndex] / 2;
      break;
    default: break;
  }
  // A negative count would become an enormous unsigned one, so it is turned into 0.
  return sectors > 0 ? static_cast<uint64_t>(sectors) : 0;
}

QcOutcome CompareQcReadBack(const QcReadBack& d, const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                            const PortRecord& rec, const std::function<int()>& diskSizeCheck) {
  const char* ic = reinterpret_cast<const char*>(d.controller);
  // With this setting on, the model name and both serial number checks are skipped, and the
  // comparison starts at the firmware revision.
  if (!On(sys.ENSNINDICATOR)) {
    if (!QcTextMatches(ic + id_ctrl::kModelNumber, cfg.ModelName, id_ctrl::kModelNumberLength))
      return {failclass::kModelName, "QC:Model Name not match"};
    char serial[id_ctrl::kSerialNumberLength] = {};
    std::memcpy(serial, rec.SerialNumber, sizeof serial);
    if (!QcTextMatches(ic + id_ctrl::kSerialNumber, serial, sizeof serial))
      return {failclass::kSn, "QC:Serial Number not match"};
    // The length is checked separately because QcTextMatches accepts blanks in place of expected
    // characters, so a serial cut short would pass it. Without a barcode the length is the
    // configured index plus 4: index 16 asks for 20 characters.
    const size_t want = rec.BarcodeGiven ? LengthToBlank(rec.BarcodeSerial, id_ctrl::kSerialNumberLength)
                                         : static_cast<size_t>(cfg.SNINDEX + 4);
    if (LengthToBlank(ic + id_ctrl::kSerialNumber, id_ctrl::kSerialNumberLength) != want)
      return {failclass::kSnLength, "QC:Serial Number length wrong"};
  }
  // A configured revision counts as absent only when its first two characters are both zero; then
  // the revision in the port record is expected instead.
  if (cfg.FWRevision[0] != '\0' || cfg.FWRevision[1] != '\0') {
    if (!QcTextMatches(ic + id_ctrl::kFirmwareRevision, cfg.FWRevision, id_ctrl::kFirmwareRevisionLength))
      return {failclass::kFwVersion, "QC:Fw Revision not match"};
  } else if (!QcTextMatches(ic + id_ctrl::kFirmwareRevision, rec.FwRevision, id_ctrl::kFirmwareRevisionLength)) {
    return {failclass::kFwVersion, "QC:Fw Revision not match(original)"};
  }
  if (!On(cfg.MultiNameSpace)) {
    // An empty function counts as large enough, so the blocks can be compared without a drive.
    const int large = diskSizeCheck ? diskSizeCheck() : 1;
    if (large < 0) return {failclass::kIdentify, "QC:IdentifyNamespace fail"};
    if (large == 0) return {failclass::kDiskSize, "QC:disk size not match"};
  }
  // The CID parameters are compared only when both the configuration and the settings have the
  // change switched on. Otherwise the check passes here.
  if (!On(cfg.ModifyISPCID) || !On(sys.ShowModifyISPCID)) return {};
  return CompareCid(d, cfg, sys, rec);
}

namespace {

// The namespace against the configured capacity: 1, 0, or -1 when Identify failed.
int DiskSizeResult(InitZyrDiskThread& w) {
  // The port record is used without a test, so callers must have checked it.
  PortRecord& r = *w.PortRec;
  std::unique_ptr<uint8_t[]> ns(new uint8_t[id_ns::kSize]());
  if (!r.Device || r.Device->Identify(ns.get(), 1, false) != 1) return -1;
  const uint64_t nsze = Le64(ns.get() + id_ns::kSize64);
  const TestProcedureStruct& cfg = w.Configuration();
  // Comes after Identify on purpose of the result: even when capacity is not compared, a drive
  // that fails the command gives -1.
  if (cfg.CapacityMethod == 0) return 1;
  // The expected count is a minimum, so a larger namespace passes.
  return QcExpectedSectors(cfg) <= nsze ? 1 : 0;
}

QcOutcome ReadAndCompare(InitZyrDiskThread& w) {
  PortRecord& r = *w.PortRec;
  QN4817LV* dev = r.Device;
  std::unique_ptr<uint8_t[]> ic(new uint8_t[id_ctrl::kSize]()), ns(new uint8_t[id_ns::kSize]()),
      di(new uint8_t[kPortDriveInfoSize]()), mi(new uint8_t[kMpInfoBlockSize]());
  TraceInner(w, "<1>IdnefityController()\r\n");
  // Identify returns 1 for success, while ReadDriveInfo and ReadMpInfo below return 0, so the
  // tests differ. The first failed read ends the check before anything is compared.
  if (!dev || dev->Identify(ic.get(), 0, true) != 1) return {failclass::kIdentify, "QC:IdentifyController fail"};
  TraceInner(w, "<2>IdnefityNamespace()\r\n");
  if (dev->Identify(ns.get(), 1, false) != 1) return {failclass::kIdentify, "QC:IdentifyNamespace fail"};
  TraceInner(w, "<3>ReadDriveInfo()\r\n");
  if (dev->ReadDriveInfo(di.get(), kPortDriveInfoSize) != 0)
    return {failclass::kReadDriveInfo, "QC:ReadDriveInfo(Parameter table) fail"};
  TraceInner(w, "<4>ReadLightSwitch()\r\n");
  if (dev->ReadMpInfo(mi.get(), kMpInfoBlockSize) != 0) return {failclass::kReadLightSwitch, "QC:ReadLightSwitch fail"};
  const QcReadBack data{ic.get(), ns.get(), di.get(), mi.get()};
  // The size check sends its own Identify Namespace when the comparison reaches it and does not
  // use the block read in step 2. The command can therefore still fail at this point. The
  // reference captures are valid because the function is called only during this comparison.
  QcOutcome out = CompareQcReadBack(data, w.Configuration(), w.Settings(), r, [&] { return DiskSizeResult(w); });
  // The block holds the PSID (masked): nothing of it stays behind.
  std::memset(mi.get(), 0, kMpInfoBlockSize);
  // The outcome owns its text, so it stays valid after the buffers are released.
  return out;
}

}  // namespace

uint8_t CheckDiskSize(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  const int large = DiskSizeResult(w);
  // Only a failed command sets the class here. A namespace that is too small returns 0 and leaves
  // FailClass as it was, so the caller has to set a class for that case.
  if (large < 0) w.PortRec->FailClass = failclass::kIdentify;
  return large > 0 ? 1 : 0;
}

uint8_t QcCheck(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  const QcOutcome out = ReadAndCompare(w);
  if (out.failClass != 0) {
    // The class goes through FailOwn and the text is kept in QcFailText; the two describe the same
    // first mismatch.
    FailOwn(w, out.failClass);
    w.QcFailText = out.text;
    TraceInner(w, out.text + "\r\n");
    return 0;
  }
  // Removes the text of an earlier failed check, which would otherwise remain beside a pass.
  w.QcFailText.clear();
  return 1;
}

uint8_t QcCheckRdtFirmware(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  TraceInner(w, "<1>ReadDriveInfoForRDT()\r\n");
  std::unique_ptr<uint8_t[]> di(new uint8_t[kPortDriveInfoSize]()), page(new uint8_t[kRdtPageRead]());
  // The content of this block is not examined; only the success of the read counts.
  if (!r.Device || r.Device->ReadDriveInfo(di.get(), kPortDriveInfoSize) != 0) {
    FailOwn(w, failclass::kReadDriveInfo);
    return 0;
  }
  TraceInner(w, "<2>ReadLightSwitchForRDT()\r\n");
  if (r.Device->ReadFlashPageRaw(page.get(), kRdtPageRead, 0, 0, 2, 0, 0, 0, kRawReadMode) != 0) {
    FailOwn(w, failclass::kReadLightSwitch);
    return 0;
  }
  // 0x7F still passes and 0x80 fails. The SLC byte is tested first, so when both bytes are over
  // the limit the SLC class is reported.
  if (page[cid::kRdtSlcLoopByte] >= kLoopLimit) {
    FailOwn(w, failclass::kRdtSlcLoopOverMax);
    return 0;
  }
  if (page[cid::kRdtTlcLoopByte] >= kLoopLimit) {
    FailOwn(w, failclass::kRdtTlcLoopOverMax);
    return 0;
  }
  return 1;
}

uint8_t QcOnlyFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  if (r.EnableDebugLog) OpenTraceLog(w);
  // Clearing comes before the first command, so the codes recorded below belong to this run.
  w.ClearFailCodes();
  r.StepCode = step::kQc;
  uint8_t result = 0;
  std::unique_ptr<uint8_t[]> id(new uint8_t[kFlashIdLength]());
  // The flash id is read first because it also carries the run mode. QcCheck runs only if that
  // byte says the installed firmware is active; otherwise the result stays 0.
  if (!r.Device || r.Device->ReadFlashId(id.get(), kFlashIdLength, 0) != 0) {
    FailOwn(w, failclass::kReadFlashId);
  } else if (id[kFlashIdRunModeOffset] != kRunModeIsp) {
    FailOwn(w, failclass::kNotIspMode);
  } else {
    result = QcCheck(w);
  }
  // The production log and the port summary show what the QC found.
  r.Report.QcResult = result ? kStepPass : kStepFail;
  // A failure does not write FinalResult, which then keeps its earlier value.
  if (result) r.Report.FinalResult = kStepPass;
  // Called after the fail codes and the report fields are set, so that the text can be built from
  // this run's values.
  w.BuildResultText();
  return result;
}

// Until this has been called, this file's flow is not entered in the table under
// WorkerFlow::QcOnly.
void InstallQcOnlyFlow() { SetWorkerFlow(WorkerFlow::QcOnly, &QcOnlyFlow); }
