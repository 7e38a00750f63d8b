#include "worker/RdtReadFlows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "firmware/RdtReport.h"
#include "fixture/Slotwatch.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/FlashAddressing.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"

using namespace flow;

namespace {

constexpr size_t kFixedReport = kRdtReportSize;  // 0x28000
constexpr size_t kExtendedFlag = offsetof(RdtReport, ExtendedReportFlag);
constexpr uint8_t kExtended = 2;
constexpr uint8_t kRdtPageMode = 0xCD;
constexpr size_t kSpareBytes = 512;
constexpr size_t kDriveInfoRead = 2048;
constexpr size_t kVersionMark = 512;           // of the drive information: the firmware version
constexpr size_t kThresholdsInMpInfo = 4128;   // of the MP-info page
constexpr size_t kThresholdsInReport = 16288;  // of the report

std::optional<std::string> SerialPart(const char* serial, size_t length) {
  return SafeFileNamePart(std::string_view(serial, ::strnlen(serial, length)));
}

// The report buffer: RDTResultSize KB (never less than the fixed report) and 1 KB behind it.
struct ReportBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;  // what the report file receives
  bool Allocate(int32_t sizeKb) {
    size = RdtBufferSize(sizeKb);
    bytes.reset(new (std::nothrow) uint8_t[size + 1024]);
    if (bytes) std::memset(bytes.get(), 0, size + 1024);
    return bytes != nullptr;
  }
  uint8_t* data() { return bytes.get(); }
};

// Page bytes from the drive information: byte 67 sectors, read signed. 0 for a page size
// that no read could use (none, negative, or larger than the fixed report).
uint32_t PageBytes(const uint8_t* info) {
  const int sectors = static_cast<int8_t>(info[driveinfo::kSectorsPerPage]);
  if (sectors <= 0 || uint32_t(sectors) * 512 > kFixedReport) return 0;
  return uint32_t(sectors) * 512;
}

uint32_t PagesPerBlock(const uint8_t* info) { return Le16(info + driveinfo::kPagesPerBlock); }

// One page read with its spare sector; the page's data at `out`.
bool ReadReportPage(QN4817LV& dev, std::vector<uint8_t>& page, uint32_t p, const FlashBlockAddress& a,
                    uint32_t number, uint8_t* out) {
  if (number > 0xFFFF) return false;
  std::fill(page.begin(), page.end(), 0);
  if (dev.ReadFlashPage(page.data(), p + kSpareBytes, uint16_t(a.block), uint16_t(number), uint8_t(a.d), 0,
                        uint8_t(a.f), uint8_t(a.g), uint8_t(a.h), kRdtPageMode) != 1)
    return false;
  std::memcpy(out, page.data(), p);
  return true;
}

bool Signed(const uint8_t* report) { return std::memcmp(report, "RDT@", 4) == 0; }

// The whole report buffer to "<SN>_RDT.bin", and the CRLC logs when the firmware writes them.
void WriteReportFiles(InitZyrDiskThread& w, PortRecord& r, const uint8_t* buffer, size_t size) {
  const std::string path = RdtReportFilePath(r.SerialNumber, sizeof r.SerialNumber);
  if (!path.empty()) WriteBinaryFile(path, buffer, uint32_t(size));
  if (w.Settings().SecondGenFirmware && r.RdtResultSizeKB >= kRdtCrlcMinimumKb && size >= kRdtCrlcBufferBytes)
    WriteCrlcLogs(w, buffer);
}

void ClearReadState(PortRecord& r) {
  std::memset(r.RdtCopy, 0, sizeof r.RdtCopy);
  std::memset(&r.RdtStatus, 0, sizeof r.RdtStatus);
}

}  // namespace

std::string RdtReportFilePath(const char* serial, size_t length) {
  const auto part = SerialPart(serial, length);
  return part ? ExeFolder() + "RDT File\\" + *part + "_RDT.bin" : std::string();
}

std::string RdtCrlcFilePath(const char* serial, size_t length, int channel) {
  const auto part = SerialPart(serial, length);
  if (!part) return {};
  char name[32];
  std::snprintf(name, sizeof name, "_CH%d_CRLC_log.bin", channel);
  return ExeFolder() + "RDT File\\" + *part + name;
}

void FormatRdtVersionText(PortRecord& r, const uint8_t* report) {
  if (!report) return;
  const std::string text = RdtVersionText(report);
  CopyTextField(r.RdtStatus.FirmwareVersion, sizeof r.RdtStatus.FirmwareVersion, text.c_str());
}

void WriteCrlcLogs(InitZyrDiskThread& w, const uint8_t* buffer) {
  if (!w.PortRec || !buffer) return;
  for (int i = 0; i < 4; ++i) {
    const std::string path = RdtCrlcFilePath(w.PortRec->SerialNumber, sizeof w.PortRec->SerialNumber, i);
    if (!path.empty()) WriteBinaryFile(path, buffer + kFixedReport + size_t(i) * kRdtCrlcLogBytes, kRdtCrlcLogBytes);
  }
}

// ---- The two readers over the controller's commands ----

namespace {

// What both readers begin with: the buffer, the drive information and its page size.
struct ReaderStart {
  ReportBuffer b;
  std::vector<uint8_t> info = std::vector<uint8_t>(kDriveInfoRead, 0);
  uint32_t p = 0;
  bool Begin(PortRecord& r) {
    if (!r.Device || !b.Allocate(r.RdtResultSizeKB)) return false;
    if (r.Device->ReadDriveInfo(info.data(), uint32_t(info.size())) != 0) return false;
    p = PageBytes(info.data());
    return p != 0;
  }
};

}  // namespace

uint8_t ReadRdtReportFromPages(InitZyrDiskThread& w, PortRecord& r) {
  ReaderStart start;
  if (!start.Begin(r)) return 0;
  ReportBuffer& b = start.b;
  const std::vector<uint8_t>& info = start.info;
  const uint32_t p = start.p;
  // The page number is a page of the block: read unsigned, as the library road reads it.
  uint32_t number = info[driveinfo::kRdtReportPage];
  const FlashBlockAddress block0;
  std::vector<uint8_t> page(p + kSpareBytes, 0);
  size_t at = 0;
  auto readPages = [&](size_t count) {
    for (size_t i = 0; i < count; ++i, ++number, at += p)
      if (!ReadReportPage(*r.Device, page, p, block0, number, b.data() + at)) return false;
    return true;
  };
  if (!readPages(kFixedReport / p)) return 0;
  if (b.data()[kExtendedFlag] == kExtended && b.size > kFixedReport && !readPages((b.size - kFixedReport) / p))
    return 0;
  if (!Signed(b.data())) return 0;
  std::memcpy(r.RdtCopy, b.data(), kFixedReport);
  FormatRdtVersionText(r, b.data());
  WriteReportFiles(w, r, b.data(), b.size);
  return 1;
}

uint8_t ReadRdtReportByScan(InitZyrDiskThread& w, PortRecord& r) {
  ReaderStart start;
  if (!start.Begin(r)) return 0;
  ReportBuffer& b = start.b;
  const std::vector<uint8_t>& info = start.info;
  const uint32_t p = start.p;
  FlashBlockAddress a;
  if (!BlockToAddress(info[paramtable::kRdtBlockIndex], info.data(), &a)) return 0;
  const uint32_t pagesInBlock = PagesPerBlock(info.data());
  std::vector<uint8_t> page(p + kSpareBytes, 0);
  if (!ReadReportPage(*r.Device, page, p, a, 0, b.data())) return 0;
  if (!Signed(b.data())) return 0;
  FormatRdtVersionText(r, b.data());
  size_t remaining = b.size - p, at = p;
  size_t fixedLeft = kFixedReport / p - 1;
  uint32_t number = 1;
  while (remaining >= p) {
    if (fixedLeft == 0) {
      // Past the fixed part only a finished report that says it goes on is read further.
      const uint8_t* report = b.data();
      if (!(report[kExtendedFlag] == kExtended && IsRDTFinished(report))) {
        remaining = 0;
        break;
      }
    }
    // The pages end with the block.
    if (pagesInBlock && number >= pagesInBlock) break;
    if (!ReadReportPage(*r.Device, page, p, a, number, b.data() + at)) break;
    ++number;
    at += p;
    remaining -= p;
    if (fixedLeft) --fixedLeft;
  }
  // Only a report read to its end is kept: a partial one would replace a good file.
  if (remaining != 0) return 0;
  std::memcpy(r.RdtCopy, b.data(), kFixedReport);
  WriteReportFiles(w, r, b.data(), b.size);
  return 1;
}

// ---- The run over the controller's commands ----

namespace {

enum class DriveCase { Isp, RdtFirmware, NotIsp };

struct FwRead {
  InitZyrDiskThread& w;
  PortRecord& r;
  uint8_t result = 1;
  // The first failure is the one the port shows.
  void Fail(const char* text) {
    if (result) w.StatusText = text;
    result = 0;
  }
  int Mode() { return cflow::ReadRunMode(w); }
};

// Into the MPISP firmware through the ROM, and the drive information read there.
void IntoMpisp(FwRead& f, int mode, bool buffers) {
  QN4817LV& dev = *f.r.Device;
  if (mode != kRunModeRom) {
    dev.ResetCpu(1);
    cflow::Wait(f.w, 500);
    if (f.Mode() != kRunModeRom) return f.Fail("RDT Reset to ROM mode fail!");
  }
  Dump(f.w, "MpIsp.bin", f.r.Mpisp.data(), size_t(std::max<int32_t>(0, std::min(f.r.MpispSize, kMpispCapacity))), buffers);
  if (!DownloadMpispPackets(f.w, f.r.Mpisp.data(), f.r.MpispSize)) return f.Fail("RDT Download MPISP fail");
  if (f.Mode() != kRunModeMpisp) return f.Fail("RDT Set MPISP mode fail");
  std::vector<uint8_t> info(kDriveInfoRead, 0);
  if (dev.ReadDriveInfo(info.data(), uint32_t(info.size())) != 0) f.Fail("RDT Get parameter table fail");
}

}  // namespace

uint8_t ReadRdtResultFwFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  ClearReadState(r);
  w.StatusText.clear();
  FwRead f{w, r};
  const int mode = r.Device ? f.Mode() : -1;
  std::vector<uint8_t> info(kDriveInfoRead, 0);
  if (mode < 0) {
    f.Fail("RDT Read Flash ID fail!");
  } else if (r.Device->ReadDriveInfo(info.data(), uint32_t(info.size())) != 0) {
    f.Fail("RDT Read Parameter table fail!");
  } else {
    const DriveCase kind = mode != kRunModeIsp      ? DriveCase::NotIsp
                           : IsRdtFirmware(info.data()) ? DriveCase::RdtFirmware
                                                        : DriveCase::Isp;
    const bool buffers = w.AllocWorkBuffers() == 1;
    if (!buffers) f.Fail("RDT Memory Initial fail");
    if (kind == DriveCase::Isp) {
      // The running firmware reads its own pages; no reset. A read that fails is a failure.
      if (!ReadRdtReportFromPages(w, r)) f.Fail("DumpRdtResult in ISP fail!");
    } else {
      std::memcpy(r.RdtStatus.FirmwareVersion, info.data() + kVersionMark, sizeof r.RdtStatus.FirmwareVersion);
      if (f.result) IntoMpisp(f, mode, buffers);
      // The report is read also after a failure on the way: it may be there all the same.
      if (kind == DriveCase::NotIsp) {
        if (!ReadRdtReportFromPages(w, r) && !ReadRdtReportByScan(w, r)) f.Fail("DumpRdtResult in ROM fail!");
      } else if (!ReadRdtReportByScan(w, r)) {
        f.Fail("DumpRdtResultRDT fail!");
      }
      r.Device->ResetCpu(0);
    }
    w.FreeWorkBuffers();
  }
  cflow::Wait(w, 200);
  if (!f.result) w.ShowStepMessage(w.StatusText, 100, false);
  return f.result;
}

// ---- The run through the pretest library ----

namespace {

// Several workers end their runs at the same moment; each status dump is written whole.
std::mutex statusDumpGuard;

struct LibRead {
  InitZyrDiskThread& w;
  PortRecord& r;
  bool lastCallOk = true;  // the last library call (names the status dump)
  bool failed = false;
  uint8_t mode = 0xFF;
  bool isp = false, rdtFirmware = false;
  bool infoBit3 = false, infoBit0 = false;
  std::vector<uint8_t> info = std::vector<uint8_t>(kDriveInfoRead, 0);

  uint8_t* St() { return Status(r); }
  bool Lib(uint8_t result) {
    lastCallOk = Ok(result);
    return lastCallOk;
  }
  // Code and text into RdtStatus; the text carries status bytes 0 and 1.
  void Fail(uint8_t code, const char* format = nullptr) {
    failed = true;
    if (r.RdtStatus.StatusCode != 0) return;  // the first failure is the one the page shows
    r.RdtStatus.StatusCode = code;
    if (format) {
      char text[sizeof r.RdtStatus.FailureText];
      std::snprintf(text, sizeof text, format, St()[0], St()[1]);
      CopyTextField(r.RdtStatus.FailureText, sizeof r.RdtStatus.FailureText, text);
    }
  }
  void FailText(uint8_t code, const std::string& text) {
    failed = true;
    if (r.RdtStatus.StatusCode != 0) return;
    r.RdtStatus.StatusCode = code;
    CopyTextField(r.RdtStatus.FailureText, sizeof r.RdtStatus.FailureText, text.c_str());
  }
};

bool ReadInfo(LibRead& l) {
  std::fill(l.info.begin(), l.info.end(), 0);
  if (!l.Lib(Call(QualboxProc.ZyrDataInVendorCmdReadDriveInfo, Drive(l.r), l.info.data(), 4u, l.St()))) return false;
  std::memcpy(l.r.DriveInfo, l.info.data(), sizeof l.r.DriveInfo);
  return true;
}

// Steps 3 to 8: the run mode, the MPISP firmware, thresholds, unique ids, drive information.
bool IntoMpisp(LibRead& l) {
  PortRecord& r = l.r;
  const SYSTEM_INI& s = l.w.Settings();
  if (!l.Lib(Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &l.mode, l.St()))) {
    l.failed = true;
    r.FailClass = failclass::kCheckRunMode;
    r.FailDetail = libop::kCheckRunMode;
    l.w.CopyLibStatus();
    return false;
  }
  l.w.RunModeSeen = l.mode;
  l.isp = l.mode == kRunModeIsp;
  if (l.isp) {
    if (!ReadInfo(l)) return l.Fail(rdtstatus::kReadDriveInfo, "Read Drive Info Fail(0x%.2X/0x%.2X)"), false;
    l.rdtFirmware = IsRdtFirmware(l.info.data());
    l.infoBit3 = HasDriveInfoBit3(l.info.data());
    l.infoBit0 = HasDriveInfoBit0(l.info.data());
  }
  // The download keeps no failure class here: the read's outcome is its RdtStatus.
  const uint8_t keepClass = r.FailClass, keepDetail = r.FailDetail;
  const bool downloaded = DownloadMPISPBySmallPacket(l.w, r.Mpisp.data(), r.MpispSize, 0x4000) == 1;
  r.FailClass = keepClass, r.FailDetail = keepDetail;
  if (!downloaded) return l.Fail(rdtstatus::kDownloadMpisp, "Download MPISP Fail(0x%.2X/0x%.2X)"), false;
  uint8_t now = 0xFF;
  if (!l.Lib(Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &now, l.St())) || now != kRunModeMpisp)
    return l.Fail(rdtstatus::kNotMpisp, "Not MPISP Mode"), false;
  if (s.EnRDTCHCETH && s.RdtChCeThInMPInfo) {
    std::vector<uint8_t> page(paramtable::kMpInfoBytes, 0);
    if (ReadParamTablePage(r.Device, page.data()))
      std::memcpy(r.RdtChCeThresholds, page.data() + kThresholdsInMpInfo, sizeof r.RdtChCeThresholds);
  }
  if (s.EnableReadFlashUidInRDT && QualboxProc.ZyrDataInVendorCmdReadFlashUniqueId)
    QualboxProc.ZyrDataInVendorCmdReadFlashUniqueId(Drive(r), r.FlashUniqueIds, 4u, l.St());
  if (!l.isp) {
    if (!ReadInfo(l))
      return l.Fail(rdtstatus::kDumpInfoBlock, "Read Drive Info in not ISP mode Fail(0x%.2X/0x%.2X)"), false;
  }
  l.w.InfoBlockFound = 0;
  return true;
}

enum class Found { Report, NoReport, Extract, Failed };

// Step 9: the report kept in the information block of the system-block dump.
Found FromDump(LibRead& l) {
  PortRecord& r = l.r;
  uint8_t flags[32] = {};
  std::vector<uint8_t> work(512, 0);
  if (!l.Lib(Call(QualboxProc.ZyrPtestDumpSysBlock, Drive(r), Wb(r, kWbSysBlockDumpInfo), Wb(r, kWbSysBlockDump),
                  Wb(r, kWbSysBlockDump2), work.data(), Wb(r, kWbBadInfoBlock), flags, l.St())))
    return l.Fail(rdtstatus::kDumpInfoBlock, "Dump SysBlock Fail(0x%.2X/0x%.2X)"), Found::Failed;
  if (!(flags[0] & 1)) {
    if (!l.isp) return Found::Extract;
    char text[48];
    std::snprintf(text, sizeof text, "Dump Info Block Fail(Flag = 0x%X)", flags[0]);
    return l.FailText(rdtstatus::kDumpInfoBlock, text), Found::Failed;
  }
  const uint8_t* dump = Wb(r, kWbSysBlockDump);
  l.w.InfoBlockBytes = FindInfoBlockEnd(dump, Wb(r, kWbSysBlockDumpInfo), 0x100000);
  l.w.InfoBlockFound = l.w.InfoBlockBytes > 0;
  Dump(l.w, "RDT_DumpInfoBlockBuf.bin", dump, size_t(std::max(0, l.w.InfoBlockBytes)), true);
  const uint64_t from = uint64_t(l.info[driveinfo::kSectorsPerPage]) * l.info[driveinfo::kRdtReportPage] * 512;
  const uint64_t size = RdtCopySize(r);
  uint8_t* report = Wb(r, kWbRdtReport);
  // A place the dump does not hold is no report there.
  if (from + size <= uint64_t(kSysBlockDumpSize)) {
    std::memcpy(report, dump + from, size_t(size));
    if (Signed(report)) {
      std::memcpy(r.RdtCopy, report, kFixedReport);
      FormatRdtVersionText(r, report);
      return Found::Report;
    }
  }
  l.w.InfoBlockFound = 0;
  return l.isp ? Found::NoReport : Found::Extract;
}

// Step 10: the library rebuilds the flash parameters and extracts the report.
bool Extract(LibRead& l) {
  PortRecord& r = l.r;
  const ZyrDrive d = Drive(r);
  std::memcpy(r.RdtStatus.FirmwareVersion, l.info.data() + kVersionMark, sizeof r.RdtStatus.FirmwareVersion);
  uint32_t word = DsWord(r, 108);
  if (l.infoBit3) word |= 1u << 3;
  if (l.infoBit0) word |= 1u;
  SetDsWord(r, 108, word);
  std::vector<uint8_t> area(4608, 0), table(1024, 0);
  if (!l.Lib(Call(QualboxProc.ZyrPtestChkGPIOSetting, d, r.DriveSetting, area.data(), 1u, l.St())))
    return l.Fail(rdtstatus::kGpioSetting, "Check GPIO Setting Fail(0x%.2X/0x%.2X)"), false;
  if (!l.Lib(Call(QualboxProc.ZyrPtestFlashConnectivityTest, d, static_cast<const uint8_t*>(r.DriveSetting),
                  table.data(), 2u, l.St())))
    return l.Fail(rdtstatus::kFlashConnectivity, "Check Flash Connectivity Fail(0x%.2X/0x%.2X)"), false;
  if (!l.Lib(Call(QualboxProc.ZyrPtestSetChCeMap, d, r.DriveSetting, static_cast<const uint8_t*>(table.data()),
                  r.ParamTable, l.St())))
    return l.Fail(rdtstatus::kChCeMap, "Gen CH/CE Map Fail(0x%.2X/0x%.2X)"), false;
  if (!l.Lib(Call(QualboxProc.ZyrPtestTranDriveSettingTableToParamTable, d, r.DriveSetting, r.ParamTable, l.St())))
    return l.Fail(rdtstatus::kDatabaseToParam, "Gen Database to Parameter Fail(0x%.2X/0x%.2X)"), false;
  const uint32_t seed = r.SeedTableSize > 0 ? std::min<uint32_t>(uint32_t(r.SeedTableSize), kSeedTableCapacity) : 0;
  std::vector<uint8_t> cardMode(kParamTableSize + kSeedTableCapacity, 0);
  std::memcpy(cardMode.data(), r.ParamTable, kParamTableSize);
  std::memcpy(cardMode.data() + kParamTableSize, r.SeedTable, seed);
  if (!l.Lib(Call(QualboxProc.ZyrPtestSetCardMode, d, static_cast<const uint8_t*>(cardMode.data()),
                  (seed + uint32_t(kParamTableSize) + 511) / 512, l.St())))
    return l.Fail(rdtstatus::kSetCardMode, "Set Card Mode Fail(0x%.2X/0x%.2X)"), false;
  if (!l.Lib(Call(QualboxProc.ZyrPtestTranAdj, d, area.data(), r.ParamTable, r.DriveSetting, l.St())))
    return l.Fail(rdtstatus::kTranAdj, "Tran Adj Fail(0x%.2X/0x%.2X)"), false;
  uint8_t* report = Wb(r, kWbRdtReport);
  if (!l.Lib(Call(QualboxProc.ZyrPtestCheckRDTReport, d, report, Wb(r, kWbTotalBlockStatus), r.ParamTable,
                  static_cast<const uint8_t*>(r.SeedTable), l.St()))) {
    l.Fail(rdtstatus::kReportCheck);
    r.RdtStatus.DetailCode = l.St()[1];
    return false;
  }
  std::memcpy(r.RdtCopy, report, kFixedReport);
  return true;
}

// Step 13: the status table, named by the last library call.
void DumpStatusTable(LibRead& l) {
  PortRecord& r = l.r;
  std::string path = ExeFolder() + "RDT File\\DBG\\";
  if (l.lastCallOk) {
    path += "Status.bin";
  } else {
    const auto part = SerialPart(r.SerialNumber, sizeof r.SerialNumber);
    if (!part) return;
    path += *part + "_Fail_Status.bin";
  }
  std::lock_guard lock(statusDumpGuard);
  WriteBinaryFile(path, l.St(), uint32_t(StatusTableSize(r.StatusBinSizeMB)));
}

}  // namespace

uint8_t ReadRdtResultLibFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  w.ClearFailCodes();
  ClearReadState(r);
  if (w.AllocWorkBuffers() != 1) return 0;
  LibRead l{w, r};
  const SYSTEM_INI& s = w.Settings();
  bool reportRead = false;
  if (IntoMpisp(l)) {
    Found found = l.isp && l.rdtFirmware ? Found::Extract : FromDump(l);
    if (found == Found::Extract) found = Extract(l) ? Found::Report : Found::Failed;
    if (found == Found::Report) {
      reportRead = true;
      const uint8_t* report = Wb(r, kWbRdtReport);
      WriteReportFiles(w, r, report, RdtCopySize(r));
      if (s.EnRDTCHCETH && !s.RdtChCeThInMPInfo)
        std::memcpy(r.RdtChCeThresholds, report + kThresholdsInReport, sizeof r.RdtChCeThresholds);
    }
  }
  if (!IsFixturePresent() &&
      !l.Lib(Call(QualboxProc.ZyrPtestResetDrive, Drive(r), uint8_t{0}, l.St())))
    l.Fail(rdtstatus::kResetCpu, "Reset CPU Fail(0x%.2X/0x%.2X)");
  DumpStatusTable(l);
  w.FreeWorkBuffers();
  // A pass only for a report read whole with nothing failed on the way.
  const bool passed = reportRead && !l.failed && r.RdtStatus.StatusCode == rdtstatus::kUsable;
  return passed ? 1 : 0;
}

void InstallRdtReadFlows() {
  SetWorkerFlow(WorkerFlow::ReadRdtByController, &ReadRdtResultFwFlow);
  SetWorkerFlow(WorkerFlow::ReadRdtByLibrary, &ReadRdtResultLibFlow);
}
