// Clear SMART, and the dump and erase of the system blocks: over the controller's own
// commands, and the erase through the pretest library. An erased drive no longer finds its
// firmware and can be produced again.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "foundation/ByteUtils.h"
#include "foundation/TextUtils.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/FlashAddressing.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"

using namespace flow;
using namespace cflow;

namespace {

constexpr size_t kRevisionMark = 512;  // of the drive information: "Q" and four digits
constexpr int kFirstClearableRevision = 1027;
constexpr uint32_t kSystemBlockCandidates = 8;
constexpr uint32_t kErasedBlocks = 20;
constexpr uint8_t kDumpFirstPagesMode = 0x95, kDumpPagesMode = 0xC5, kEraseMode = 0x84;
constexpr uint8_t kSpareInfoMark = 0xE1;

std::unique_ptr<uint8_t[]> Allocate(size_t n) {
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[n]);
  if (p) std::memset(p.get(), 0, n);
  return p;
}

// Four decimal digits; -1 when any is not a digit.
int FourDigits(const uint8_t* text) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

void VendorFail(InitZyrDiskThread& w, uint8_t failClass) {
  w.PortRec->FailClass = failClass;
  w.PortRec->FailDetail = kVendorCommandDetail;
}

// The steps of clear SMART; 1 pass, 0 with the failure class set.
uint8_t ClearSmartSteps(InitZyrDiskThread& w) {
  PortRecord& r = *w.PortRec;
  const int mode = ReadRunMode(w);
  if (mode < 0) return VendorFail(w, failclass::kReadFlashId), 0;
  if (mode != kRunModeIsp) return VendorFail(w, failclass::kNotIspMode), 0;
  uint8_t info[1024] = {};
  if (r.Device->ReadDriveInfo(info, sizeof info) != 0) return VendorFail(w, failclass::kReadDriveInfo), 0;
  // A "Q" firmware clears its SMART data from revision 1027 on; one that gives no number
  // is not taken either.
  if (info[kRevisionMark] == 'Q' && FourDigits(info + kRevisionMark + 1) < kFirstClearableRevision)
    return VendorFail(w, failclass::kFwNotSupport), 0;
  r.Device->SetTimeout(30);
  if (r.Device->ClearSmart() != 0) return VendorFail(w, failclass::kClearSmart), 0;
  Wait(w, 500);
  if (r.Device->FormatNvm(1) != 0) return VendorFail(w, failclass::kSecureErase), 0;
  Wait(w, 500);
  return 1;
}

// ---- System-block dump and erase over the controller's commands ----

struct SysBlockRun {
  InitZyrDiskThread& w;
  PortRecord& r;
  const char* prefix;  // "Dump System block" or "Erase System block"
  int lastMode = -1;
  bool ok = true;

  int Mode() { return lastMode = ReadRunMode(w); }
  void Fail(const std::string& text) {
    ok = false;
    w.StatusText = text;
  }
  void FailNamed(const char* what) { Fail(std::string(prefix) + " " + what); }
  // The codes cleared, the run mode and the drive information read.
  bool Start(std::vector<uint8_t>* table) {
    w.ClearFailCodes();
    w.StatusText.clear();
    r.StepCode = step::kForceRom;
    if (!r.Device || Mode() < 0) return FailNamed("Read Flash ID fail!"), false;
    table->assign(paramtable::kTableReadLength, 0);
    if (r.Device->ReadDriveInfo(table->data(), uint32_t(table->size())) != 0)
      return FailNamed("Read Drive Info fail!"), false;
    return true;
  }
  // From the firmware the drive runs into the MPISP firmware, through the ROM.
  bool IntoMpisp() {
    QN4817LV& dev = *r.Device;
    r.StepCode = step::kForceRom;
    if (lastMode != kRunModeRom) {
      dev.ResetCpu(1);
      Wait(w, 500);
      if (Mode() != kRunModeRom) return FailNamed("Reset to ROM mode fail!"), false;
    }
    r.StepCode = step::kDownloadMpisp;
    if (!DownloadMpispPackets(w, r.Mpisp.data(), r.MpispSize)) return FailNamed("Download MPISP fail"), false;
    if (Mode() != kRunModeMpisp) return FailNamed("Set MPISP mode fail"), false;
    return true;
  }
  // The MPISP firmware is left only through a normal reset.
  void LeaveMpisp() {
    if (lastMode == kRunModeMpisp) r.Device->ResetCpu(0);
  }
};

struct DumpBuffers {
  std::unique_ptr<uint8_t[]> page, dump;
  size_t dumpBytes = 0;
};

// The information block's pages of the first candidate block read to its end.
void DumpSystemBlock(SysBlockRun& s, const uint8_t* table, int sizeKb, DumpBuffers& b) {
  const uint32_t sectors = table[driveinfo::kSectorsPerPage];
  const uint32_t blockPages = Le16(table + driveinfo::kPagesPerBlock);
  // The first pages are read 2048 bytes short of a whole page with its spare sector.
  if (sectors < 4 || sizeKb < 0) return s.FailNamed("size fail!");
  const uint32_t pages = table[driveinfo::kInfoBlockPage] + uint32_t(sizeKb) * 1024 / (sectors * 512);
  if (pages > blockPages) return s.FailNamed("size fail!");
  const uint32_t pageBytes = sectors * 512, readBytes = (sectors + 1) * 512;
  b.page = Allocate(readBytes);
  if (!b.page) return s.Fail("allocate Read Flash buffer fail!!");
  b.dumpBytes = size_t(pageBytes) * pages;
  b.dump = Allocate(b.dumpBytes);
  if (!b.dump) {
    b.dumpBytes = 0;
    return s.Fail("allocate Dump system bock  buffer fail!!");
  }
  QN4817LV& dev = *s.r.Device;
  s.r.StepCode = step::kPretest;
  const uint32_t step = pages > 90 ? (pages + 89) / 90 : 1;
  for (uint32_t i = 0; i < kSystemBlockCandidates; ++i) {
    s.w.ShowStepMessage("Dump System Block....", 10, true);
    FlashBlockAddress a;
    if (!BlockToAddress(table[paramtable::kSystemBlockIndices + i], table, &a)) return s.Fail("Can't dump System block without parameter table");
    std::memset(b.dump.get(), 0, b.dumpBytes);
    size_t filled = 0;
    bool abandoned = false;
    int percent = 10;
    for (uint32_t p = 0; p < pages && !abandoned; ++p) {
      const bool first = p < 4;
      const uint32_t length = first ? readBytes - 2048 : readBytes;
      std::memset(b.page.get(), 0, readBytes);
      if (dev.ReadFlashPage(b.page.get(), length, uint16_t(a.block), uint16_t(p), uint8_t(a.d), 0, uint8_t(a.f),
                            uint8_t(a.g), uint8_t(a.h), first ? kDumpFirstPagesMode : kDumpPagesMode) == 1) {
        const uint8_t* spare = b.page.get() + length - 512;
        if (spare[32] || spare[33]) abandoned = true;
        else if (spare[0] == kSpareInfoMark && filled + pageBytes <= b.dumpBytes) {
          std::memcpy(b.dump.get() + filled, b.page.get(), pageBytes);
          filled += pageBytes;
        }
      }
      if ((p + 1) % step == 0) s.w.ShowStepMessage("Dump System Block....", ++percent, true);
    }
    if (!abandoned) return;
  }
  // No candidate holds a whole information block: nothing was dumped.
  s.FailNamed("not found!");
}

}  // namespace

uint8_t ClearSmartFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  w.ClearFailCodes();
  w.PortRec->StepCode = step::kClearSmart;
  const uint8_t result = w.PortRec->Device ? ClearSmartSteps(w) : (VendorFail(w, failclass::kReadFlashId), 0);
  w.BuildResultText();
  // The end of the run reads the report: a pass is one there too.
  if (result) w.PortRec->Report.FinalResult = kStepPass;
  return result;
}

uint8_t DumpSysBlockFwFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  SysBlockRun s{w, r, "Dump System block"};
  DumpBuffers b;
  [&] {
    std::vector<uint8_t> table;
    if (!s.Start(&table)) return;
    std::vector<uint8_t> mpInfo(kMpInfoBlockSize, 0);
    if (r.Device->ReadMpInfo(mpInfo.data(), uint32_t(mpInfo.size())) != 0) return s.FailNamed("Read MPInfo fail!");
    // Up to four digits; -1 when the field does not begin with one.
    const int sizeKb = DecTextToInt(reinterpret_cast<const char*>(mpInfo.data() + mpinfo::kCore0LengthKb.offset),
                                    int(mpinfo::kCore0LengthKb.length));
    if (s.lastMode == kRunModeRom) return s.Fail("Can't dump System block in ROM mode fail!");
    if (!s.IntoMpisp()) return;
    if (!ParamTableAddresses(table.data())) return s.Fail("Can't dump System block without parameter table");
    DumpSystemBlock(s, table.data(), sizeKb, b);
  }();
  if (r.Device) s.LeaveMpisp();
  if (s.ok) {
    r.StepCode = step::kIspMode;
    if (s.Mode() == kRunModeIsp) w.ShowStepMessage("Dump system block complete......", 100, true);
    else s.FailNamed("Set ISP mode fail");
  }
  Dump(w, "DumpSysInfoBlock_FWPtest.bin", b.dump.get(), b.dumpBytes, true);
  if (!s.ok) w.ReportProgress(100, w.StatusText, 50, kProgressRed);
  SetOutcome(w, s.ok, s.ok ? "Dump system block complete......" : w.StatusText);
  return s.ok ? 1 : 0;
}

uint8_t EraseSysBlockFwFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  SysBlockRun s{w, r, "Erase System block"};
  [&] {
    std::vector<uint8_t> table;
    if (!s.Start(&table) || !s.IntoMpisp()) return;
    const uint32_t units = ParamTableValid(table.data()) ? table[paramtable::kDivisorC] : 4;
    r.StepCode = step::kEraseSystemBlock;
    w.ShowStepMessage("Erase System Block....", 50, true);
    const uint32_t step = std::max<uint32_t>(1, (kErasedBlocks * units + 29) / 30);
    uint32_t done = 0;
    int percent = 50;
    for (uint32_t block = 0; block < kErasedBlocks; ++block)
      for (uint32_t a = 0; a < units; ++a) {
        if (r.Device->EraseBlock(uint16_t(block), uint8_t(a), 0, kEraseMode) != 0)
          return s.FailNamed("fail!");
        if (++done % step == 0) w.ShowStepMessage("Erase System Block....", percent++, true);
      }
  }();
  if (r.Device) s.LeaveMpisp();
  if (s.ok && s.lastMode == kRunModeMpisp) {
    w.ShowStepMessage("Check Device Status....", 80, true);
    // An erased drive finds no firmware and stays in its ROM.
    if (s.Mode() != kRunModeRom) s.FailNamed("unsuccess......");
    else w.ShowStepMessage("Erase system block complete......", 100, true);
  }
  if (!s.ok) w.ReportProgress(100, w.StatusText, 50, kProgressRed);
  SetOutcome(w, s.ok, s.ok ? "Erase system block complete......" : w.StatusText);
  return s.ok ? 1 : 0;
}

// ---- System-block erase through the pretest library ----

namespace {

struct LibErase {
  InitZyrDiskThread& w;
  PortRecord& r;
  std::vector<uint8_t> area = std::vector<uint8_t>(4608, 0);  // the GPIO reply and the adjust window
  std::vector<uint8_t> table = std::vector<uint8_t>(1024, 0);
  std::vector<uint8_t> cardMode = std::vector<uint8_t>(kParamTableSize + kSeedTableCapacity, 0);

  bool Check(uint8_t result, uint8_t failClass, uint8_t detail, bool summary = false) {
    if (Ok(result)) return true;
    FailWith(w, failClass, detail);
    if (summary && Status(r)) std::memcpy(r.FlashSummary, Status(r) + kStatusFlashSummary, kFlashSummarySize);
    return false;
  }
};

uint8_t LibEraseSteps(LibErase& e) {
  PortRecord& r = e.r;
  const ZyrDrive d = Drive(r);
  r.StepCode = step::kEraseSystemBlock;
  if (!DownloadMPISPBySmallPacket(e.w, r.Mpisp.data(), r.MpispSize, 0x4000)) return 0;
  uint8_t mode = 0xFF;
  if (!Ok(Call(QualboxProc.ZyrPtestCheckRunMode, d, &mode, Status(r))) || mode != kRunModeMpisp)
    return FailWith(e.w, failclass::kNotMpisp, libop::kCheckRunMode), 0;
  if (!e.Check(Call(QualboxProc.ZyrPtestChkGPIOSetting, d, r.DriveSetting, e.area.data(), 1u, Status(r)),
               failclass::kGpioSetting, libop::kCheckGpioSetting))
    return 0;
  if (!e.Check(Call(QualboxProc.ZyrPtestFlashConnectivityTest, d, static_cast<const uint8_t*>(r.DriveSetting),
                    e.table.data(), 2u, Status(r)),
               failclass::kFlashConnect, libop::kFlashConnectivity, true))
    return 0;
  if (!e.Check(Call(QualboxProc.ZyrPtestSetChCeMap, d, r.DriveSetting, static_cast<const uint8_t*>(e.table.data()),
                    r.ParamTable, Status(r)),
               failclass::kGenerateChCe, libop::kSetChCeMap, true))
    return 0;
  if (!e.Check(Call(QualboxProc.ZyrPtestTranDriveSettingTableToParamTable, d, r.DriveSetting, r.ParamTable, Status(r)),
               failclass::kDrivingSettingToParameter, libop::kTranDriveTableToParamTable))
    return 0;
  const uint32_t seed = r.SeedTableSize > 0 ? std::min<uint32_t>(uint32_t(r.SeedTableSize), kSeedTableCapacity) : 0;
  std::memcpy(e.cardMode.data(), r.ParamTable, kParamTableSize);
  std::memcpy(e.cardMode.data() + kParamTableSize, r.SeedTable, seed);
  if (!e.Check(Call(QualboxProc.ZyrPtestSetCardMode, d, static_cast<const uint8_t*>(e.cardMode.data()),
                    (seed + uint32_t(kParamTableSize) + 511) / 512, Status(r)),
               failclass::kSetCardMode, libop::kSetCardMode))
    return 0;
  if (!e.Check(Call(QualboxProc.ZyrPtestTranAdj, d, e.area.data(), r.ParamTable, r.DriveSetting, Status(r)),
               failclass::kTranAdj, libop::kTranAdj, true))
    return 0;
  uint8_t info[1024] = {};
  if (!e.Check(Call(QualboxProc.ZyrPtestReadDriveInfo, d, info, 2u, Status(r)), failclass::kReadDriveInfo,
               libop::kReadDriveInfo))
    return 0;
  // Dies per CE, planes, channels; a zero stands for the smallest flash.
  const uint32_t dies = info[18] ? info[18] : 1, planes = info[19] ? info[19] : 2, channels = info[20] ? info[20] : 4;
  e.w.ShowStepMessage("Erase System Block....", 50, true);
  for (uint32_t b = 0; b < kErasedBlocks; ++b)
    for (uint32_t j = 0; j < planes; ++j)
      for (uint32_t k = 0; k < channels; ++k)
        for (uint32_t l = 0; l < dies; ++l)
          if (!e.Check(Call(QualboxProc.ZyrNonDataVendorCmdErasePhysicalBlock, d, b, k, l, 0u, j, uint32_t{kEraseMode},
                            Status(r)),
                       failclass::kErasePhysicalBlock, libop::kErasePhysicalBlock))
            return 0;
  e.w.ShowStepMessage("Check Device Status....", 80, true);
  if (!e.Check(Call(QualboxProc.ZyrPtestResetDrive, d, uint8_t{0}, Status(r)), failclass::kResetCpu, libop::kResetDrive))
    return 0;
  mode = 0xFF;
  if (!Ok(Call(QualboxProc.ZyrPtestCheckRunMode, d, &mode, Status(r))) || mode != kRunModeRom)
    return FailWith(e.w, failclass::kCheckRunMode, libop::kCheckRunMode), 0;
  // The labels show the drive as it is now; what they read changes no result.
  const uint8_t codes[5] = {r.StepCode, r.FailClass, r.FailDetail, r.LibStatus[0], r.LibStatus[1]};
  RefreshDeviceLabels(e.w);
  r.StepCode = codes[0], r.FailClass = codes[1], r.FailDetail = codes[2], r.LibStatus[0] = codes[3],
  r.LibStatus[1] = codes[4];
  return 1;
}

}  // namespace

uint8_t EraseSysBlockLibFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  w.ShowStepMessage("Start Erase System Block", 10, true);
  w.ClearFailCodes();
  uint8_t result = 0;
  if (w.AllocWorkBuffers() != 1) {
    r.FailClass = failclass::kMallocMem;
  } else {
    LibErase e{w, r};
    result = LibEraseSteps(e);
  }
  w.BuildResultText();
  if (result) r.Report.FinalResult = kStepPass;
  w.FreeWorkBuffers();
  return result;
}
