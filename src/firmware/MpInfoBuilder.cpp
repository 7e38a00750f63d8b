#include "firmware/MpInfoBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware/CidComposer.h"
#include "firmware/ExportFiles.h"
#include "firmware/LinuxExport.h"
#include "firmware/SerialRange.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"

namespace {

constexpr int kSnRuleCount = 0;      // "<n> Bytes": counted up for the next drive
// Gives the text in snStart as it stands and leaves it there, so the ledger check for doubles does
// not apply to this rule.
constexpr int kSnRuleNoIncrease = 1;
constexpr int kSnRuleKeep = 2;       // the drive's own serial number from its port label
constexpr int kSnRuleRandom = 3;
constexpr int kRandomSerialTries = 16;

// The arguments go through C varargs, so a std::string must be passed as c_str(). Text beyond 511
// characters is cut off.
std::string Fmt(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Shows the box and hands `result` back, so a caller can report and return in one statement. The
// result decides whether only this port or the whole Start stops.
int Fail(int result, const std::string& text) {
  ShowErrorBox(text.c_str());
  return result;
}

// An empty string counts as blank, as do spaces and control characters. The unsigned char
// parameter matters: with a signed char, bytes from 0x80 up would be negative and pass as blanks.
bool BlankText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

// Copies `text` over `width` bytes that start as `fill`, cut to the width.
void PutText(char* field, size_t width, std::string_view text, char fill) {
  // "ABC" in a 32-byte field with a space as fill becomes "ABC" and 29 spaces. No terminating zero
  // is written, so readers must go by the width.
  std::memset(field, fill, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

template <size_t N>
void CopyImage(uint8_t (&to)[N], const uint8_t* from, int32_t length) {
  std::memset(to, 0, N);
  std::memcpy(to, from, static_cast<size_t>(std::clamp<int32_t>(length, 0, static_cast<int32_t>(N))));
}

// Step 2 of the builder: the port's images, the run's shared ones.
bool ShareFirmwareSet(PortFirmwareCopy& port, const SharedFirmware& shared, const FirmwareImageSet& set,
                      const SYSTEM_INI& sys) {
  port.BootIspA1.Share(shared.bootIspA1);
  port.BootIspA2.Share(shared.bootIspA2);
  port.Mpisp.Share(shared.mpisp);
  port.MpispLength = set.MpispLength;
  port.Mpisp2.Share(shared.mpisp2);
  port.Mpisp2Length = set.Mpisp2Length;
  if (sys.Quellon && !sys.Brisco && !sys.VariantFolderFound) {
    port.CustomerMpisp.Share(shared.customerMpisp);
    port.CustomerMpispLength = set.CustomerMpispLength;
  } else {
    port.CustomerMpisp.Reset();
  }
  // Later steps index the package by IspPackageLength, so a missing package or a length outside 0
  // to the capacity ends the build here. The images shared above stay in the port's record.
  if (!set.IspPackage || set.IspPackageLength < 0 || set.IspPackageLength > kIspImageCapacity) return false;
  port.IspPackage.Share(shared.ispPackage);
  port.Core0Length = set.Core0Length;
  port.Core1Length = set.Core1Length;
  port.IspPackageLength = set.IspPackageLength;
  port.SpiImage.Share(shared.spiImage);
  port.SpiImageLength = set.SpiImageLength;
  // The seed table and the drive setting area are real copies, not shared bytes: BuildMpInfo
  // rewrites the area for this port and must not touch the set the other ports start from.
  std::memcpy(port.SeedTable, set.SeedTable, sizeof port.SeedTable);
  port.SeedTableLength = set.SeedTableLength;
  std::memcpy(port.DriveSettingArea, set.DriveSettingArea, sizeof port.DriveSettingArea);
  port.DriveSettingLength = set.DriveSettingLength;
  return true;
}

// Step 8: serial number (and PSID, MSID) of the port. kMpInfoReady, or the result to give.
int TakeSerialNumber(PortFirmwareCopy& port, const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                     MpInfoPortInputs& in) {
  const int port1 = in.portIndex + 1;
  const size_t snLength = static_cast<size_t>(std::clamp<int32_t>(cfg.SnLength, 0, kPortSerialLength));
  if (in.barcode.given) {
    std::memset(port.SerialNumber, 0, kPortSerialLength);
    if (in.barcode.sn) std::memcpy(port.SerialNumber, in.barcode.sn[in.portIndex], kPortSerialLength);
    if (in.barcode.psid) std::memcpy(port.Psid, in.barcode.psid[in.portIndex], kPortPsidLength);
    return kMpInfoReady;
  }
  if (sys.ShowSupportPSID) {
    PutText(port.Psid, kPortPsidLength, in.psidText, ' ');
    PutText(port.Msid, kPortMsidLength, in.msidText, ' ');
  }

  char serial[kPortSerialLength + 1] = {};
  switch (in.keepDriveSerial ? kSnRuleKeep : cfg.SNRULE) {
    case kSnRuleCount:
    case kSnRuleNoIncrease: {
      if (cfg.SNRULE == kSnRuleCount && in.ledger && in.ledger->rangeUsedUp)
        return Fail(kMpInfoStopStart, Fmt("The serial-number range is used up before port %d: please set a new "
                                          "start serial number or a wider mask", port1));
      std::memcpy(serial, in.snStart.data(), std::min(snLength, in.snStart.size()));
      if (cfg.SNRULE == kSnRuleCount && (cfg.ProgramISP || cfg.ProgramRDT)) {
        char next[kPortSerialLength + 1] = {};
        std::memcpy(next, serial, sizeof next - 1);
        NextSerial(sys.SN16 != 0, next, in.snMask.c_str());
        const size_t n = strnlen(next, kPortSerialLength);
        if (in.ledger && CounterWrapped(next, n, in.snMask)) in.ledger->rangeUsedUp = true;
        in.snStart.assign(next, n);
      }
      break;
    }
    case kSnRuleKeep: {
      const size_t at = in.portLabelCaption.find("SN:");
      std::string own = at == std::string::npos ? std::string() : in.portLabelCaption.substr(at + 3);
      own.resize(std::min(snLength, own.size()));
      // The drive's own number would carry its control characters into the identity, the logs
      // and the file names: only this port stays out.
      if (std::string t = UnprintableSerialText(Fmt("The serial number kept from the drive in port %d", port1), own);
          !t.empty())
        return Fail(kMpInfoPortFailed, t);
      std::memcpy(serial, own.data(), own.size());
      break;
    }
    case kSnRuleRandom: {
      int tries = 0;
      do {
        MakeRandomId(serial, static_cast<int>(snLength), in.portIndex);
      } while (in.ledger && in.ledger->given.count(serial) && ++tries < kRandomSerialTries);
      break;
    }
    default:
      return Fail(kMpInfoStopStart, Fmt("The serial-number rule %d is not defined: please choose how the serial "
                                        "numbers are given", cfg.SNRULE));
  }
  // Counted serial numbers must differ from drive to drive within one Start.
  if (in.keepDriveSerial) {
    // Nothing handed out.
  } else if (cfg.SNRULE == kSnRuleCount && (cfg.ProgramISP || cfg.ProgramRDT) && in.ledger) {
    if (!in.ledger->given.insert(serial).second)
      return Fail(kMpInfoStopStart, Fmt("Serial number %s would be given to two drives (port %d): please check the "
                                        "serial-number mask", serial, port1));
  } else if (cfg.SNRULE == kSnRuleRandom && in.ledger) {
    in.ledger->given.insert(serial);
  }
  std::memset(port.SerialNumber, 0, kPortSerialLength);
  std::memcpy(port.SerialNumber, serial, kPortSerialLength);
  return kMpInfoReady;
}

}  // namespace

// Drive settings and template come before the serial number, so a failure there uses up no number.
// A failure after TakeSerialNumber does not give the number back: snStart and the ledger have
// already moved on.
int BuildMpInfo(PortFirmwareCopy& port, const FirmwareImageSet& set, TestProcedureStruct cfg, SYSTEM_INI sys,
                MpInfoPortInputs& in) {
  // The limit matches the 12 rows of the barcode tables, which are indexed with portIndex
  // unchecked further down.
  if (in.portIndex < 0 || in.portIndex >= 12) return Fail(kMpInfoPortFailed, Fmt("No port %d", in.portIndex + 1));

  const std::shared_ptr<const SharedFirmware> shared = in.firmware ? in.firmware : ShareFirmware(set);
  if (!ShareFirmwareSet(port, *shared, set, sys)) return Fail(kMpInfoPortFailed, "The ISP package is not loaded");
  DriveSettingTable table = DriveSettingTableFrom(port.DriveSettingArea);
  const DriveSettingSources sources = DriveSettingSourcesOf(set, in.flashListText);
  if (DriveSettingResult r = BuildDriveSettingTable(table, cfg, sys, in.flash ? *in.flash : FlashDbEntry, sources); !r)
    return Fail(kMpInfoPortFailed, r.message);
  // Runs between building and storing the table, so that its adjustments reach the port's area.
  // `ignored` gives the call something to refer to when the port has no pretest option.
  if (sys.EnProductionMode) {
    int32_t ignored = 0;
    AutoAdjustDriveSetting(in.drive, in.portIndex, sys, table, in.pretestOption ? *in.pretestOption : ignored);
  }
  StoreDriveSettingTable(table, port.DriveSettingArea);
  if (sys.SetPMIC) std::memcpy(port.I2cTable, set.I2cTable, kI2cTableSize);
  std::memset(port.WorkArea1, 0, sizeof port.WorkArea1);
  std::memset(port.WorkArea2, 0, sizeof port.WorkArea2);
  std::memcpy(port.MinProgSpeed, cfg.MinProgSpeed, sizeof port.MinProgSpeed);

  // The export's template starts the port's block.
  MpInfoBlock& b = port.MpInfo;
  std::memset(b.Bytes, 0, sizeof b.Bytes);
  const std::string templatePath = ProgramFilePath(kLinuxToolFolder, in.rdtFlag ? kMpInfoRdtTemplateName : kMpInfoTemplateName);
  // Only a read of exactly one block counts. After a short read the block is zeroed again, so no
  // half template stays in the port's record.
  if (ReadFileToBuffer(templatePath, b.Bytes, kMpInfoBlockSize) != static_cast<int32_t>(kMpInfoBlockSize)) {
    std::memset(b.Bytes, 0, sizeof b.Bytes);
    return Fail(kMpInfoPortFailed, "Load MPINFO4817LV.bin Fail");
  }

  if (int r = TakeSerialNumber(port, cfg, sys, in); r != kMpInfoReady) return r;
  const std::string_view serial = FieldText(port.SerialNumber, kPortSerialLength);
  const size_t snLength = static_cast<size_t>(std::clamp<int32_t>(cfg.SnLength, 0, kPortSerialLength));
  const bool rdt = cfg.ProgramRDT != 0;

  // Second-generation firmware without ChannelFW2 gets a placeholder here, with a separate one for
  // RDT. Otherwise the real number is used for RDT or when core 0 is below 0xF0000 (983040) bytes.
  // The real number goes into the block at kSerialNumber in either case.
  const char* cidSerial;
  if (sys.SecondGenFirmware && !sys.ChannelFW2)
    cidSerial = rdt ? mpinfo::kRdtSerialPlaceholder : mpinfo::kSerialPlaceholder;
  else
    cidSerial = (rdt || FwImageSizes[kFwCore0] < 0xF0000) ? port.SerialNumber : mpinfo::kSerialPlaceholder;
  b.Put(mpinfo::kCidSerialNumber, cidSerial, snLength);

  // Core0 tag and firmware revision.
  std::memset(port.Core0Tag, 0, sizeof port.Core0Tag);
  // Summed in 64 bits so that large lengths cannot overflow. The loop tests each byte against the
  // package: if only 4 bytes remain behind tagAt, those 4 are copied and the other 12 stay zero.
  const int64_t tagAt = static_cast<int64_t>(port.Core1Length) + kCore0TagOffset;
  const uint8_t* package = port.IspPackage.data();
  for (int i = 0; i < 16; ++i)
    if (tagAt + i >= 0 && tagAt + i < port.IspPackageLength) port.Core0Tag[i] = static_cast<char>(package[tagAt + i]);
  std::memset(port.FwRevision, 0, sizeof port.FwRevision);
  // Without a typed revision the first 8 bytes of the tag serve as the revision. A typed one works
  // the other way round and replaces those 8 bytes in the tag, while bytes 8 to 15 keep what the
  // package holds.
  if (BlankText(in.fwRevisionText)) {
    std::memcpy(port.FwRevision, port.Core0Tag, 8);
  } else {
    char revision[8] = {};
    std::memcpy(revision, in.fwRevisionText.data(), std::min<size_t>(8, in.fwRevisionText.size()));
    // Short text is padded with spaces: "AB12" becomes "AB12" and four spaces. The zero that ends
    // FwRevision comes from the memset above.
    for (char& c : revision)
      if (c == '\0') c = ' ';
    std::memcpy(port.FwRevision, revision, 8);
    std::memcpy(port.Core0Tag, revision, 8);
  }
  b.Put(mpinfo::kFwRevision, port.FwRevision, 8);
  b.SetFieldValid(mpinfo::kValidFwRevision);

  BuildNqn(b.At(mpinfo::kNvmeQualifiedName), serial, sys.SubNqnDomainName.str());
  b.SetFieldValid(mpinfo::kValidNvmeQualifiedName);

  if (CidResult r = ComposeCidSections(cfg, sys, b.CidPage()); !r) return Fail(kMpInfoPortFailed, r.message);
  if (!rdt) {
    // Counted back from the end of core 0, which lies behind core 1 in the package. The check
    // below needs the whole page to fit, since both the compare and the copy run over kPageSize
    // bytes.
    const int64_t at = static_cast<int64_t>(FwImageSizes[kFwCore1]) + FwImageSizes[kFwCore0] - kCidPageFromCore0End;
    if (at < 0 || at + kPageSize > port.IspPackageLength)
      return Fail(kMpInfoPortFailed, Fmt("Cannot put the CID page into the ISP package of port %d", in.portIndex + 1));
    // The port's CID page makes the run-time firmware its own; a page the shared image
    // already carries leaves the port sharing it.
    if (std::memcmp(port.IspPackage.data() + at, b.CidPage(), kPageSize) != 0)
      std::memcpy(port.IspPackage.Writable() + at, b.CidPage(), kPageSize);
  } else if (b.Bytes[cid::kRdtSlcLoopByte] > 127 || b.Bytes[cid::kRdtTlcLoopByte] > 127) {
    // Loop counts up to 127 pass; 128, where the top bit of the byte is set, is refused.
    return Fail(kMpInfoPortFailed, "SLC/TLC RDT Loop was wrong, Please check the RDT setting");
  }

  b.Put(mpinfo::kSerialNumber, port.SerialNumber, kPortSerialLength);
  b.SetFieldValid(mpinfo::kValidSerialNumber);

  if (in.barcode.given && sys.EnablePPID && in.barcode.ppid) {
    const char* row = in.barcode.ppid[in.portIndex];
    // kPpid receives just the n scanned characters, whereas kCidPpid receives all 32 bytes with
    // spaces behind the text.
    const size_t n = strnlen(row, kPortPpidLength);
    PutText(port.Ppid, kPortPpidLength, std::string_view(row, n), ' ');
    b.Put(mpinfo::kPpid, row, n);
    b.Put(mpinfo::kCidPpid, port.Ppid, kPortPpidLength);
    b.SetFieldValid(mpinfo::kValidPpid);
  }

  if (sys.ShowSupportPSID) {
    uint8_t* mask = b.At(mpinfo::kPsidMask);
    MakeRandomBlock(128, 8, mask);
    const char* psid = in.barcode.given && in.barcode.psid ? in.barcode.psid[in.portIndex] : port.Psid;
    uint8_t* stored = b.At(mpinfo::kPsid);
    // The 8 mask bytes repeat four times over the 32 characters. 'A' (0x41) under a mask byte of
    // 0x5A is stored as 0x1B, and RecoverPsid gets 0x41 back from 0x1B ^ 0x5A. Both must keep the
    // same i % 8 pairing.
    for (size_t i = 0; i < kPortPsidLength; ++i) stored[i] = static_cast<uint8_t>(psid[i]) ^ mask[i % 8];
  }

  // One source is chosen for the identifier: the barcode settings when the vendor group is
  // visible, else an NGUID or an EUI-64 from the configuration. The valid flag depends on
  // Eui64ByNvme, and only the NGUID sets the identifier kind to 1.
  if (in.vendorIdVisible) {
    BuildEui64FromBarcode(b.At(mpinfo::kEui64), serial, Eui64BarcodeOptionsFor(sys, in.tamselChecked, in.eui64BarcodePrefix));
    if (sys.Eui64ByNvme) b.SetFieldValid(mpinfo::kValidDriveIdentifier);
  } else if (sys.Eui64ByNvme) {
    BuildNguid(cfg, sys, b.At(mpinfo::kNguid));
    b.SetFieldValid(mpinfo::kValidDriveIdentifier);
    b.Set32(mpinfo::kIdentifierKind.offset, 1);
  } else {
    uint8_t oui[3];
    BuildEui64FromConfig(cfg, sys, oui, b.At(mpinfo::kEui64));
  }
  return kMpInfoReady;
}

// Overwrites the stored bytes in place, so it belongs on a copy made for the dump. Afterwards
// RecoverPsid can no longer return the PSID from that block.
void MaskPsidForDump(MpInfoBlock& block) { block.Fill(mpinfo::kPsid, '*'); }

// Fills exactly 32 characters and adds no terminating zero.
void RecoverPsid(const MpInfoBlock& block, char psid[32]) {
  const uint8_t* mask = block.At(mpinfo::kPsidMask);
  const uint8_t* stored = block.At(mpinfo::kPsid);
  for (size_t i = 0; i < 32; ++i) psid[i] = static_cast<char>(stored[i] ^ mask[i % 8]);
}
