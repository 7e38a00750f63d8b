// The pretest step chain: ROM, GPIO and SRAM checks, flash connectivity, CH/CE map and
// parameter table, card mode, RTC and transfer adjust, the drive's RDT result, bad-block
// scans and counts, system and boundary blocks, difference-address tables, disk capacity.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/FlashType.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/QN4812.h"
#include "firmware/RdtReport.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"
#include "worker/StepGuards.h"

using namespace flow;

namespace {

// Next: the following step runs. Pass: the chain ends here with 1. Fail: the chain fails and
// restores what the erase scan may have cleared. FailNoRestore: it fails without that.
enum class ChainEnd { Next, Pass, Fail, FailNoRestore };

// The chain's local tables, cleared at its start.
struct ChainTables {
  uint8_t ConnectivityTable[1024];
  uint8_t TranAdjWindow[4608];
  uint8_t CardModeBlock[9216];
  uint8_t EraseCountTable[2048];
  uint8_t OrgCountTable[2048];
  uint8_t TotalCountTable[2048];
  uint8_t ProgramCountTable[2048];
  uint8_t DumpFlags[17];
  uint8_t RomFlags;
  uint8_t Reply[512];
  bool eraseScanned;
  bool rdtCheckPending;
};

// One run of the chain: the worker, its record, the local tables and the modes read once.
struct Chain {
  InitZyrDiskThread& w;
  PortRecord& r;
  ChainTables& t;
  bool brisco;
  bool bigCore1;
};

using ChainStep = ChainEnd (*)(Chain&);

void SaveFlashSummary(PortRecord& r) {
  if (const uint8_t* status = Status(r))
    std::memcpy(r.FlashSummary, status + kStatusFlashSummary, kFlashSummarySize);
}

ChainEnd Fail(Chain& c, uint8_t failClass, uint8_t detail) {
  FailWith(c.w, failClass, detail);
  return ChainEnd::Fail;
}

// A library call's result: a failure fails the chain with the class and detail.
ChainEnd Checked(Chain& c, uint8_t result, uint8_t failClass, uint8_t detail) {
  return Ok(result) ? ChainEnd::Next : Fail(c, failClass, detail);
}

// The same for the flash steps: a failure first keeps the flash summary, whose flagged
// channels and CEs the result text lists.
ChainEnd CheckedKeepingSummary(Chain& c, uint8_t result, uint8_t failClass, uint8_t detail) {
  if (Ok(result)) return ChainEnd::Next;
  SaveFlashSummary(c.r);
  return Fail(c, failClass, detail);
}

// Ends the chain at once, without the restore, when the run's fail time-out has fired
// (CheckTimeIsUp has set the codes).
ChainEnd TimeGate(Chain& c) { return c.w.CheckTimeIsUp() ? ChainEnd::FailNoRestore : ChainEnd::Next; }

uint8_t GenBitMap(PortRecord& r) {
  return Call(QualboxProc.ZyrPtestGenBadBlockBitMap, r.ParamTable, Wb(r, kWbOriginalBadStatus), 512u,
              Wb(r, kWbEraseBadStatus), 512u, Wb(r, kWbProgramBadStatus), 512u, Wb(r, kWbTotalBlockStatus), 512u,
              Wb(r, kWbBadBlockBitMap), 2u, Status(r));
}

uint8_t ScanEraseBad(PortRecord& r) {
  return Call(QualboxProc.ZyrPtestScanEraseBadBlock, Drive(r), Wb(r, kWbEraseBadStatus), 512u,
              Wb(r, kWbTotalBlockStatus), 512u, static_cast<const uint8_t*>(r.DriveSetting), Status(r));
}

uint8_t SetSystemAndBoundaryBlock(PortRecord& r) {
  return Call(QualboxProc.ZyrPtestSetSystemBlockAndBoundaryBlock, Drive(r), r.DriveSetting, r.ParamTable,
              Wb(r, kWbTotalBlockStatus), 512u, Status(r));
}

// One bad-block count; the Brisco mode takes the second counting operation.
ChainEnd CountBad(Chain& c, const char* tag, uint8_t* blockStatus, uint8_t* counts, uint8_t failClass) {
  PortRecord& r = c.r;
  if (c.brisco) {
    TraceInner(c.w, std::string(tag) + "ZyrPtestCalBadBlockCnt2()\r\n");
    return Checked(c,
                   Call(QualboxProc.ZyrPtestCalBadBlockCnt2, r.DriveSetting, r.ParamTable, blockStatus, 512u,
                        counts, 4u, Status(r)),
                   failClass, libop::kCalBadBlockCnt2);
  }
  TraceInner(c.w, std::string(tag) + "ZyrPtestCalBadBlockCnt()\r\n");
  return Checked(c, Call(QualboxProc.ZyrPtestCalBadBlockCnt, blockStatus, 512u, counts, 4u, Status(r)),
                 failClass, libop::kCalBadBlockCnt);
}

// The flash-ID reply holds the six ID bytes of channel 0, CE 0 here.
constexpr size_t kFlashIdBytesOffset = 48;
constexpr size_t kFlashIdBytes = 6;

bool EraseScanMaker(uint32_t maker) { return maker == 0x2C || maker == 0x89 || maker == 0xEC || maker == 0x98; }

// "<program folder>RDT File\<SN>_RDT.bin" and its text form.
void SaveRdtReport(PortRecord& r) {
  const uint8_t* report = Wb(r, kWbRdtReport);
  if (!report) return;
  const auto part = SafeFileNamePart(std::string_view(r.SerialNumber, strnlen(r.SerialNumber, sizeof r.SerialNumber)));
  if (part) WriteBinaryFile(ExeFolder() + "RDT File\\" + *part + "_RDT.bin", report, static_cast<uint32_t>(RdtCopySize(r)));
  WriteRDTReportTextOfDevice(r.Device, report, r.FlashPartName);
}

bool AutoSaveRdt(const InitZyrDiskThread& w, const PortRecord& r) {
  return w.Settings().ShowAutoSaveRDTResult && r.AutoSaveRDTResult;
}

// The report's own verdict, in this order: found, finished, tProg within its limits (when
// CheckRDTResult and CheckTProg ask for it), passed. kNone when it passes, else the class.
// clearTProgKind clears an earlier check's tProg kind once the report is found finished.
uint8_t RdtReportFailClass(PortRecord& r, const uint8_t* rdt, bool clearTProgKind) {
  if (!CheckRDTSignature(rdt)) return failclass::kRdtResultNoExist;
  if (!IsRDTFinished(rdt)) return failclass::kRdtNotFinish;
  if (clearTProgKind) r.TProgFailKind = 0;
  if (r.CheckRDTResult && r.CheckTProg) {
    int32_t slcMax = 0;
    uint32_t tlcMaxima = 0;
    uint8_t failBits = 0;
    const bool ok = CheckRDTTProg(rdt, r.SlcTProgSorting, r.SlcTProgTime, r.TlcTProgSorting, r.TlcTProgTime,
                                  &slcMax, &tlcMaxima, &failBits);
    r.SlcTProgMax = slcMax;
    r.TlcTProgMax = static_cast<int32_t>(tlcMaxima & 0xFFFF);
    r.TlcTProgSecond = static_cast<int32_t>(tlcMaxima >> 16);
    r.TProgFailKind = failBits;
    if (!ok) return failclass::kRdtCheckTProg;
  }
  if (!IsRDTPass(rdt)) {
    r.RdtErrorBits = Le16(rdt + offsetof(RdtReport, ErrorBits));
    return failclass::kRdtResult;
  }
  return failclass::kNone;
}

// ---- The steps, in the order of kChainSteps ----

ChainEnd CheckIcRom(Chain& c) {
  Show(c.w, "Check IC ROM", 9);
  c.t.RomFlags = 0;
  TraceInner(c.w, "<1>ZyrPtestReadRomVersion()\r\n");
  return Checked(
      c, Call(QualboxProc.ZyrPtestReadRomVersion, Drive(c.r), c.t.Reply, 1u, &c.t.RomFlags, Status(c.r)),
      failclass::kCheckIcRom, libop::kReadRomVersion);
}

ChainEnd RomCodeTag(Chain& c) {
  if (!c.r.RomCodeTagAvailable) return ChainEnd::Next;
  TraceInner(c.w, "<1.1>ZyrPtestRomCodeTag()\r\n");
  return Checked(c,
                 Call(QualboxProc.ZyrPtestRomCodeTag, Drive(c.r), &c.t.RomFlags, c.r.ParamTable, Status(c.r)),
                 failclass::kSetRomCodeTag, libop::kRomCodeTag);
}

// The ROM flags choose the boot ISP; without either flag the earlier choice stays.
ChainEnd TakeBootIspKind(Chain& c) {
  if (c.t.RomFlags & 1) {
    c.r.BootIspA1 = 1;
    *c.r.MpInfo.At(mpinfo::kChipVersion) = mpinfo::kChipVersionA1;
  } else if (c.t.RomFlags & 2) {
    c.r.BootIspA1 = 0;
    *c.r.MpInfo.At(mpinfo::kChipVersion) = mpinfo::kChipVersionA2;
  }
  return ChainEnd::Next;
}

ChainEnd SetPmic(Chain& c) {
  if (!c.r.SetPMIC) return ChainEnd::Next;
  Show(c.w, "Set PMIC", 10);
  TraceInner(c.w, "<2>ZyrPtestSetPMIC()\r\n");
  return Checked(c,
                 Call(QualboxProc.ZyrPtestSetPMIC, Drive(c.r), c.r.ParamTable,
                      static_cast<const uint8_t*>(c.r.I2cTable), Status(c.r)),
                 failclass::kSetPmic, libop::kSetPmic);
}

ChainEnd CopyGpioFlags(Chain& c) {
  if (!c.w.RdtReadOk && (c.r.CheckRDTResult || c.r.PretestOption == 3))
    CopyDriveInfoGpioFlags(c.w, c.r.DriveSetting);
  return ChainEnd::Next;
}

ChainEnd CheckGpioSetting(Chain& c) {
  Show(c.w, "Check GPIO Setting", 10);
  TraceInner(c.w, "<3>ZyrPtestChkGPIOSetting()\r\n");
  return Checked(
      c, Call(QualboxProc.ZyrPtestChkGPIOSetting, Drive(c.r), c.r.DriveSetting, c.t.Reply, 1u, Status(c.r)),
      failclass::kGpioSetting, libop::kCheckGpioSetting);
}

// A part whose flash ID must change: the new ID goes into the drive setting table. The
// change itself never fails the chain.
ChainEnd ChangeFlashId(Chain& c) {
  PortRecord& r = c.r;
  if (!(DsWord(r, dset::kFlashIdBits) & 4)) return ChainEnd::Next;
  std::vector<uint8_t> id(kFlashIdLength), id2(kFlashIdLength);
  if (r.Device) r.Device->ReadFlashId(id.data(), kFlashIdLength, 0);
  if (!QualboxProc.ZyrPtestChangeId) return ChainEnd::Next;
  uint8_t buffer[512] = {};
  if (QualboxProc.ZyrPtestChangeId(Drive(r), r.DriveSetting, r.ParamTable, buffer, 1, Status(r)) != 0 &&
      r.Device && r.Device->ReadFlashId(id2.data(), kFlashIdLength, 0) == 0) {
    for (size_t i = 0; i < kFlashIdBytes; ++i)
      SetDsWord(r, dset::kFlashId + 4 * i, id2[kFlashIdBytesOffset + i]);
    SetDsWord(r, dset::kFlashIdChanged, 2);
  }
  return ChainEnd::Next;
}

// The system-block dump, and the end of the information block in it; a dump run ends here.
ChainEnd DumpSystemBlock(Chain& c) {
  PortRecord& r = c.r;
  InitZyrDiskThread& w = c.w;
  Show(w, "Dump System Block", 12);
  TraceInner(w, "<4>ZyrPtestDumpSysBlock()\r\n");
  uint8_t work[512] = {};
  if (!Ok(Call(QualboxProc.ZyrPtestDumpSysBlock, Drive(r), Wb(r, kWbSysBlockDumpInfo), Wb(r, kWbSysBlockDump),
               Wb(r, kWbSysBlockDump2), work, Wb(r, kWbBadInfoBlock), c.t.DumpFlags, Status(r))))
    return Fail(c, failclass::kDumpSystemBlock, libop::kDumpSystemBlock);
  w.InfoBlockFound = 0;
  if (c.t.DumpFlags[0] & 1) {
    w.InfoBlockBytes = FindInfoBlockEnd(Wb(r, kWbSysBlockDump), Wb(r, kWbSysBlockDumpInfo), 0x100000);
    w.InfoBlockFound = 1;
  }
  const size_t infoBytes = w.InfoBlockBytes > 0 ? static_cast<size_t>(w.InfoBlockBytes) : 0;
  if (r.DoDumpSysBlock) {
    Dump(w, "DumpSysInfoBlock_Qualbox.bin", Wb(r, kWbSysBlockDump), infoBytes, true);
    return ChainEnd::Pass;
  }
  if (!c.brisco) Dump(w, "DumpInfoBlockBuf.bin", Wb(r, kWbSysBlockDump), infoBytes, true);
  return ChainEnd::Next;
}

// The RDT report of a drive found in ISP mode, or one kept on the drive: a kept report that
// fails here leaves the decision to CheckRdtResult.
ChainEnd CheckKeptRdtReport(Chain& c) {
  InitZyrDiskThread& w = c.w;
  if (!w.RdtReadOk && !w.RdtKeepPending) return ChainEnd::Next;
  TraceInner(w, "<5>CheckISPReadRDTResultForRefRDTBad()\r\n");
  if (CheckISPReadRDTResultForRefRDTBad(w, c.t.DumpFlags[0])) {
    w.RdtReadOk = 1;
    if (AutoSaveRdt(c.w, c.r)) SaveRdtReport(c.r);
    return ChainEnd::Next;
  }
  if (!w.RdtKeepPending) return ChainEnd::Fail;
  // A pass of CheckRdtResult must not carry this failure's code.
  c.t.rdtCheckPending = true;
  FailOwn(w, failclass::kNone);
  return ChainEnd::Next;
}

ChainEnd RefLastBad(Chain& c) {
  PortRecord& r = c.r;
  Show(c.w, "Ref. Last Bad", 13);
  TraceInner(c.w, "<6>ZyrPtestRefRTLastBad()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestRefRTLastBad, Drive(r), c.t.DumpFlags[0], Wb(r, kWbBadInfoBlock),
               Wb(r, kWbSysBlockDumpInfo), Wb(r, kWbSysBlockDump), r.DriveSetting, Wb(r, kWbTotalBlockStatus),
               Status(r))))
    return Fail(c, failclass::kCannotFindRdtBlock, libop::kReferenceLastBad);
  if (!c.brisco) {
    Dump(c.w, "DumpBadInfoBlockBuf.bin", Wb(r, kWbBadInfoBlock), 0x4000, true);
    Dump(c.w, "DumpTotalBlockStatusBuf.bin", Wb(r, kWbTotalBlockStatus), kStatusBufferBytes, true);
  }
  return ChainEnd::Next;
}

ChainEnd SramTest(Chain& c) {
  Show(c.w, "Check SRAM Test", 15);
  TraceInner(c.w, "<7>ZyrPtestSramTest()\r\n");
  return Checked(c, Call(QualboxProc.ZyrPtestSramTest, Drive(c.r), Status(c.r)), failclass::kSramTest,
                 libop::kSramTest);
}

ChainEnd FlashConnectivity(Chain& c) {
  PortRecord& r = c.r;
  Show(c.w, "Flash Connectivity Test", 20);
  TraceInner(c.w, "<8>ZyrPtestFlashConnectivityTest()\r\n");
  return CheckedKeepingSummary(
      c,
      Call(QualboxProc.ZyrPtestFlashConnectivityTest, Drive(r), static_cast<const uint8_t*>(r.DriveSetting),
           c.t.ConnectivityTable, 2u, Status(r)),
      failclass::kFlashConnect, libop::kFlashConnectivity);
}

ChainEnd SetChCeMap(Chain& c) {
  PortRecord& r = c.r;
  Show(c.w, "Generate CH/CE Map", 25);
  TraceInner(c.w, "<9>ZyrPtestSetChCeMap()\r\n");
  return CheckedKeepingSummary(
      c,
      Call(QualboxProc.ZyrPtestSetChCeMap, Drive(r), r.DriveSetting,
           static_cast<const uint8_t*>(c.t.ConnectivityTable), r.ParamTable, Status(r)),
      failclass::kGenerateChCe, libop::kSetChCeMap);
}

ChainEnd TranDriveSettingToParamTable(Chain& c) {
  PortRecord& r = c.r;
  Show(c.w, "Tran Database to ParamTable", 30);
  TraceInner(c.w, "<10>ZyrPtestTranDriveSettingTableToParamTable()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestTranDriveSettingTableToParamTable, Drive(r), r.DriveSetting, r.ParamTable,
               Status(r))))
    return Fail(c, failclass::kDrivingSettingToParameter, libop::kTranDriveTableToParamTable);
  Dump(c.w, "upParamTableBuf_FromDriveSettingTable.bin", r.ParamTable, kParamTableSize, true);
  return ChainEnd::Next;
}

// The card mode takes the parameter table followed by the seed table.
ChainEnd SetCardMode(Chain& c) {
  PortRecord& r = c.r;
  Show(c.w, "Set Card Mode", 40);
  const uint32_t seed = r.SeedTableSize > 0 ? std::min<uint32_t>(r.SeedTableSize, kSeedTableCapacity) : 0;
  std::memcpy(c.t.CardModeBlock, r.ParamTable, kParamTableSize);
  std::memcpy(c.t.CardModeBlock + kParamTableSize, r.SeedTable, seed);
  TraceInner(c.w, "<11>ZyrPtestSetCardMode()\r\n");
  return Checked(
      c,
      Call(QualboxProc.ZyrPtestSetCardMode, Drive(r), static_cast<const uint8_t*>(c.t.CardModeBlock),
           (seed + kParamTableSize + 511) / 512, Status(r)),
      failclass::kSetCardMode, libop::kSetCardMode);
}

ChainEnd CheckFlashConfiguration(Chain& c) {
  if (c.r.DoNotCheckFlashConfiguration) return ChainEnd::Next;
  TraceInner(c.w, "<12>DoCheckDeviceFlashConfiguration()\r\n");
  return DoCheckDeviceFlashConfiguration(c.w) ? ChainEnd::Next : ChainEnd::FailNoRestore;
}

ChainEnd TranRtc(Chain& c) {
  Show(c.w, "Tran RTC", 40);
  TraceInner(c.w, "<13>ZyrPtestTranRTC()\r\n");
  return Checked(c, Call(QualboxProc.ZyrPtestTranRTC, Drive(c.r), c.r.ParamTable, Status(c.r)),
                 failclass::kTranRtc, libop::kTranRtc);
}

// A grade-check run ends here when the grades agree.
ChainEnd CheckGrade(Chain& c) {
  if (!c.r.OnlyCheckB1xSameGrade && !c.r.CheckB1xMix) return ChainEnd::Next;
  Show(c.w, "Check Same Grade", 42);
  if (!CheckSameGrade(c.w)) return ChainEnd::Fail;
  return c.r.OnlyCheckB1xSameGrade ? ChainEnd::Pass : ChainEnd::Next;
}

ChainEnd ShallowEraseFix(Chain& c) {
  PortRecord& r = c.r;
  const SYSTEM_INI& sys = c.w.Settings();
  const TestProcedureStruct& cfg = c.w.Configuration();
  const std::string part(cfg.FlashPartNum, strnlen(cfg.FlashPartNum, sizeof cfg.FlashPartNum));
  if (!r.EnShallowEraseChk || DsWord(r, dset::kFlashMaker) != 0x2C || FlashFamilyCode(part, sys.Brisco != 0) != 5)
    return ChainEnd::Next;
  std::memset(r.ShallowEraseBuffer, 0, sizeof r.ShallowEraseBuffer);
  Show(c.w, "Shallow Erase", 45);
  TraceInner(c.w, "<14>ZYRPtestShallowEraseFix()\r\n");
  if (!Ok(Call(QualboxProc.ZYRPtestShallowEraseFix, Drive(r), r.ShallowEraseBuffer, r.ParamTable, Status(r))))
    return Fail(c, failclass::kShallowEraseFix, libop::kShallowEraseFix);
  Dump(c.w, "ShallowEraseFix.bin", r.ShallowEraseBuffer, sizeof r.ShallowEraseBuffer, true);
  return ChainEnd::Next;
}

ChainEnd TranAdj(Chain& c) {
  PortRecord& r = c.r;
  if (DsWord(r, dset::kTransitionAdjust) != 0) return ChainEnd::Next;
  Show(c.w, "TranAdj", 50);
  TraceInner(c.w, "<15>ZyrPtestTranAdj()\r\n");
  const ChainEnd adjusted = CheckedKeepingSummary(
      c,
      Call(QualboxProc.ZyrPtestTranAdj, Drive(r), c.t.TranAdjWindow, r.ParamTable, r.DriveSetting, Status(r)),
      failclass::kTranAdj, libop::kTranAdj);
  if (adjusted != ChainEnd::Next) return adjusted;
  std::memcpy(Wb(r, kWbBadBlockBitMap) + kBitMapTranAdjWindow, c.t.TranAdjWindow, 128);
  Dump(c.w, "TranAdjWindowBuf.bin", c.t.TranAdjWindow, 128, true);
  return ChainEnd::Next;
}

// The RDT firmware's report is prepared; its result does not stop the chain.
ChainEnd PrepareRdtReport(Chain& c) {
  PortRecord& r = c.r;
  if (!r.ProgramRDT) return ChainEnd::Next;
  uint8_t* rdt = Wb(r, kWbRdtReport);
  rdt[0] = 1;
  Call(QualboxProc.ZyrPtestCheckRDTReport, Drive(r), rdt, Wb(r, kWbTotalBlockStatus), r.ParamTable,
       static_cast<const uint8_t*>(r.SeedTable), Status(r));
  return ChainEnd::Next;
}

// The drive's RDT result, unless CheckKeptRdtReport has already passed it.
ChainEnd CheckRdtResult(Chain& c) {
  PortRecord& r = c.r;
  const bool wanted = r.CheckRDTResult || r.KeepRDTResult || r.PretestOption == 3;
  if ((c.w.RdtReadOk && !c.t.rdtCheckPending) || !wanted) return ChainEnd::Next;
  TraceInner(c.w, "<16>ZyrPtestCheckRDTReport()\r\n");
  Show(c.w, "Check RDT Result", 52);
  r.StepCode = step::kCheckRdt;
  uint8_t* rdt = Wb(r, kWbRdtReport);
  const uint8_t res = Call(QualboxProc.ZyrPtestCheckRDTReport, Drive(r), rdt, Wb(r, kWbTotalBlockStatus),
                           r.ParamTable, static_cast<const uint8_t*>(r.SeedTable), Status(r));
  if (AutoSaveRdt(c.w, r) && std::memcmp(rdt, "RDT", 3) == 0) SaveRdtReport(r);
  if (!Ok(res)) return Fail(c, failclass::kCannotFindRdtBlock, libop::kReadRdt);
  Dump(c.w, "RDT_Result.bin", rdt, RdtCopySize(r), true);
  if (const uint8_t failClass = RdtReportFailClass(r, rdt, true)) {
    r.FailClass = failClass;
    return ChainEnd::Fail;
  }
  return TimeGate(c);
}

ChainEnd TestWritePerformance(Chain& c) {
  PortRecord& r = c.r;
  if (!r.TestWritePerformanceOption || !r.TestWritePerformance) return ChainEnd::Next;
  TraceInner(c.w, "<17>ZyrPtestChkProgTime()\r\n");
  Show(c.w, "Test Write Performance", 55);
  if (!Ok(Call(QualboxProc.ZyrPtestChkProgTime, Drive(r), r.ProgTimeBuffer, 2u, r.ParamTable, Status(r))))
    return Fail(c, failclass::kTestWritePerformanceCommand, libop::kCheckProgramTime);
  return CheckProgSpeed(c.w) ? ChainEnd::Next : ChainEnd::Fail;
}

// The erase-bad scan for the makers that have one, or of the whole card; an "Erase whole
// card" run ends after the scan.
ChainEnd EraseBadScan(Chain& c) {
  PortRecord& r = c.r;
  const bool wanted = DsWord(r, dset::kEraseBad) != 0 && EraseScanMaker(DsWord(r, dset::kFlashMaker));
  if (!wanted && !r.EraseWholeCard) return ChainEnd::Next;
  TraceInner(c.w, "<18>ZyrPtestScanEraseBadBlock()\r\n");
  Show(c.w, "Scan Erase Bad Block", 55);
  const uint8_t scanned = ScanEraseBad(r);
  c.t.eraseScanned = true;
  c.w.EraseScanDone = 1;
  if (!Ok(scanned)) return Fail(c, failclass::kScanEraseBadBlock, libop::kScanEraseBadBlock);
  if (r.EraseWholeCard) return ChainEnd::Pass;
  TraceInner(c.w, "<19>ZyrPtestGenBadBlockBitMap()\r\n");
  if (!Ok(GenBitMap(r))) return Fail(c, failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap);
  return CountBad(c, "<20>", Wb(r, kWbEraseBadStatus), c.t.EraseCountTable,
                  failclass::kCalculateEraseBadCount);
}

// Without original-bad status in the dump, the drive is scanned for it.
ChainEnd OriginalBadScan(Chain& c) {
  PortRecord& r = c.r;
  if (c.t.DumpFlags[0] != 0 || DsWord(r, dset::kScanBadCount) == 0) return ChainEnd::Next;
  Show(c.w, "Scan Org Bad Block", 55);
  TraceInner(c.w, "<21>ZyrPtestScanOrgBadBlock()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestScanOrgBadBlock, Drive(r), Wb(r, kWbOriginalBadStatus), 512u,
               static_cast<const uint8_t*>(r.DriveSetting), Status(r))))
    return Fail(c, failclass::kScanOriginalBad, libop::kScanOriginalBadBlock);
  TraceInner(c.w, "<22>ZyrPtestGenBadBlockBitMap()\r\n");
  if (!c.brisco) Dump(c.w, "ScanOrgBadBlockBuf.bin", Wb(r, kWbOriginalBadStatus), kStatusBufferBytes, true);
  Show(c.w, "Gen Org Bad Block BitMap", 55);
  if (!Ok(GenBitMap(r))) return Fail(c, failclass::kGenOriginalBadBitMap, libop::kGenBadBlockBitMap);
  return TimeGate(c);
}

// The original-bad counts, of the scan or of the status kept in the dump.
ChainEnd OriginalBadCount(Chain& c) {
  PortRecord& r = c.r;
  if (c.t.DumpFlags[0] != 0 || DsWord(r, dset::kScanBadCount) == 0) {
    // The original-bad status kept in the dump: its place comes from the drive, so it is
    // taken only when it lies within the dump and fits the status buffer.
    const uint64_t bytes = (static_cast<uint64_t>(StatusEntryCount(r)) * 64 + 511) / 512 * 512;
    const uint64_t from = static_cast<uint64_t>(Wb(r, kWbSysBlockDumpInfo)[driveinfo::kOriginalBadPage]) *
                          r.ParamTable[driveinfo::kSectorsPerPage] * 512;
    if (bytes > kStatusBufferBytes || from + bytes > static_cast<uint64_t>(kSysBlockDumpSize)) {
      FailOwn(c.w, failclass::kCalculateOriginalBadCount);
      return ChainEnd::Fail;
    }
    std::memcpy(Wb(r, kWbOriginalBadStatus), Wb(r, kWbSysBlockDump) + from, bytes);
  }
  return CountBad(c, "<23>", Wb(r, kWbOriginalBadStatus), c.t.OrgCountTable,
                  failclass::kCalculateOriginalBadCount);
}

// The erase-bad scan that EraseBadScan left out although the table asks for one.
ChainEnd LateEraseBadScan(Chain& c) {
  PortRecord& r = c.r;
  if (DsWord(r, dset::kEraseBad) == 0 || c.t.eraseScanned) return ChainEnd::Next;
  c.w.EraseScanDone = 1;
  TraceInner(c.w, "<24>ZyrPtestScanEraseBadBlock()\r\n");
  Show(c.w, "Scan Erase Bad Block", 55);
  if (!Ok(ScanEraseBad(r))) return Fail(c, failclass::kScanEraseBadBlock, libop::kScanEraseBadBlock);
  TraceInner(c.w, "<25>ZyrPtestGenBadBlockBitMap()\r\n");
  if (!c.brisco) Dump(c.w, "upScanEraseBadBlockBuf.bin", Wb(r, kWbEraseBadStatus), kStatusBufferBytes, true);
  Show(c.w, "Gen Erase Bad Block BitMap", 55);
  if (!Ok(GenBitMap(r))) return Fail(c, failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap);
  Show(c.w, "Cal Erase Bad Block cnt", 55);
  const ChainEnd counted =
      CountBad(c, "<26>", Wb(r, kWbEraseBadStatus), c.t.EraseCountTable, failclass::kCalculateEraseBadCount);
  return counted == ChainEnd::Next ? TimeGate(c) : counted;
}

// With the large core1 image the system block is placed before the total counts.
ChainEnd SetSystemBlockFirst(Chain& c) {
  if (!c.bigCore1) return ChainEnd::Next;
  Show(c.w, "Set System Block and First Block", 57);
  TraceInner(c.w, "<26.1>ZyrPtestSetSystemBlockAndBoundaryBlock()\r\n");
  if (!Ok(SetSystemAndBoundaryBlock(c.r))) return Fail(c, failclass::kSetSystemBlock, libop::kSetSystemBlock);
  TraceInner(c.w, "<26.2>ZyrPtestGenBadBlockBitMap()\r\n");
  return Checked(c, GenBitMap(c.r), failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap);
}

// The total counts feed the statistics; their result does not stop the chain.
ChainEnd TotalBadCount(Chain& c) {
  PortRecord& r = c.r;
  if (c.brisco) {
    TraceInner(c.w, "<27>ZyrPtestCalBadBlockCnt2()\r\n");
    Call(QualboxProc.ZyrPtestCalBadBlockCnt2, static_cast<const uint8_t*>(r.DriveSetting),
         static_cast<const uint8_t*>(r.ParamTable), static_cast<const uint8_t*>(Wb(r, kWbTotalBlockStatus)),
         512u, c.t.TotalCountTable, 4u, Status(r));
  } else {
    TraceInner(c.w, "<27>ZyrPtestCalBadBlockCnt()\r\n");
    Call(QualboxProc.ZyrPtestCalBadBlockCnt, static_cast<const uint8_t*>(Wb(r, kWbTotalBlockStatus)), 512u,
         c.t.TotalCountTable, 4u, Status(r));
  }
  return ChainEnd::Next;
}

// The customer variant's export: seed table, the three count tables and the address lists.
ChainEnd ExportBadCounts(Chain& c) {
  PortRecord& r = c.r;
  if (!r.QuellonMode) return ChainEnd::Next;
  if (c.w.Settings().Quellon2) {
    uint8_t* lists = Wb(r, kWbBadAddressLists);
    BitmapToAddressList(Wb(r, kWbOriginalBadStatus), kStatusBufferBytes, lists + kExportOriginalBadList,
                        kExportListBytes);
    BitmapToAddressList(Wb(r, kWbTotalBlockStatus), kStatusBufferBytes, lists + kExportTotalBadList,
                        kExportListBytes);
  }
  uint8_t* exportArea = Wb(r, kWbBadCountExport);
  const uint32_t seed = r.SeedTableSize > 0 ? std::min<uint32_t>(r.SeedTableSize, kExportOrgCounts) : 0;
  std::memcpy(exportArea, r.SeedTable, seed);
  std::memcpy(exportArea + kExportOrgCounts, c.t.OrgCountTable, sizeof c.t.OrgCountTable);
  std::memcpy(exportArea + kExportEraseCounts, c.t.EraseCountTable, sizeof c.t.EraseCountTable);
  std::memcpy(exportArea + kExportTotalCounts, c.t.TotalCountTable, sizeof c.t.TotalCountTable);
  return ChainEnd::Next;
}

ChainEnd DumpBadBlockTables(Chain& c) {
  if (c.brisco) return ChainEnd::Next;
  PortRecord& r = c.r;
  InitZyrDiskThread& w = c.w;
  Dump(w, "OrgBadBlockStatusBuf.bin", Wb(r, kWbOriginalBadStatus), kStatusBufferBytes, true);
  Dump(w, "EraseBadBlockStatusBuf.bin", Wb(r, kWbEraseBadStatus), kStatusBufferBytes, true);
  Dump(w, "ProgramBadBlockStatusBuf.bin", Wb(r, kWbProgramBadStatus), kStatusBufferBytes, true);
  Dump(w, "TotalBadBlockStatusBuf.bin", Wb(r, kWbTotalBlockStatus), kStatusBufferBytes, true);
  Dump(w, "OrgBadBlockCntInfo.bin", c.t.OrgCountTable, 2048, true);
  Dump(w, "EraseBadBlockCntInfo.bin", c.t.EraseCountTable, 2048, true);
  Dump(w, "ProgramBadBlockCntInfo.bin", c.t.ProgramCountTable, 2048, true);
  Dump(w, "TotalBadBlockCntInfo.bin", c.t.TotalCountTable, 2048, true);
  Dump(w, "OrgBadBlockBitMapBuf.bin", Wb(r, kWbBadBlockBitMap), 1024, true);
  Dump(w, "upParamTableBuf_BeforeSetSystemBlock.bin", r.ParamTable, kParamTableSize, true);
  return ChainEnd::Next;
}

ChainEnd BadBlockStatistics(Chain& c) {
  SumBadBlocksByChCe(c.w, c.t.TotalCountTable);
  c.r.PlaneCount = c.r.ParamTable[driveinfo::kPlanes];
  return ChainEnd::Next;
}

ChainEnd UpdateTotalBadBlockStatus(Chain& c) {
  Show(c.w, "Update Total Bad Block Status", 60);
  TraceInner(c.w, "<28>ZyrPtestGenBadBlockBitMap()\r\n");
  return Checked(c, GenBitMap(c.r), failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap);
}

// Without the large core1 image the system block is placed after the total counts.
ChainEnd SetSystemBlockLast(Chain& c) {
  if (c.bigCore1) return ChainEnd::Next;
  Show(c.w, "Set System Block and First Block", 62);
  TraceInner(c.w, "<29>ZyrPtestSetSystemBlockAndBoundaryBlock()\r\n");
  return Checked(c, SetSystemAndBoundaryBlock(c.r), failclass::kSetSystemBlock, libop::kSetSystemBlock);
}

ChainEnd GenDiffAddrTable(Chain& c) {
  PortRecord& r = c.r;
  Show(c.w, "Gen Diff Addr Table", 65);
  TraceInner(c.w, "<30>ZyrPtestGenDiffAddrTable()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestGenDiffAddrTable, Drive(r), r.DriveSetting, r.ParamTable,
               Wb(r, kWbTotalBlockStatus), Wb(r, kWbBadBlockBitMap), Wb(r, kWbFullDiffAddrTable),
               Wb(r, kWbTotalDiffAddrTable), Status(r))))
    return Fail(c, failclass::kGenDiffAddrTable, libop::kGenDiffAddrTable);
  if (c.w.CheckTimeIsUp()) return ChainEnd::FailNoRestore;
  if (!c.brisco) {
    Dump(c.w, "TotalDiffAddrTable.bin", Wb(r, kWbTotalDiffAddrTable), 0x10000, true);
    Dump(c.w, "upDiffFullAddrTable.bin", Wb(r, kWbFullDiffAddrTable), 0x20000, true);
    Dump(c.w, "NewBadBlockBitMapBuf.bin", Wb(r, kWbBadBlockBitMap), 1024, true);
  }
  return ChainEnd::Next;
}

// A capacity the bad blocks leave too small is logged with the counts per channel and CE.
ChainEnd SetDiskCapacity(Chain& c) {
  PortRecord& r = c.r;
  Show(c.w, "Set Disk Capacity", 70);
  TraceInner(c.w, "<31>ZyrPtestSetDiskCapacity()\r\n");
  const uint8_t capacity = Call(QualboxProc.ZyrPtestSetDiskCapacity, Drive(r), r.DriveSetting, r.ParamTable,
                                Wb(r, kWbBadBlockBitMap), 2u, Status(r));
  SaveFlashSummary(r);
  if (!Ok(capacity)) {
    FailWith(c.w, failclass::kSetDiskSize, libop::kSetDiskSize);
    WriteTooMuchBadLog(c.w);
    return ChainEnd::Fail;
  }
  ComputeSpareCount(c.w, r.FlashSummary);
  return ChainEnd::Next;
}

// The chain in order; it stops at the first step that does not hand on.
constexpr ChainStep kChainSteps[] = {
    TimeGate,
    CheckIcRom,
    RomCodeTag,
    TakeBootIspKind,
    SetPmic,
    CopyGpioFlags,
    CheckGpioSetting,
    ChangeFlashId,
    DumpSystemBlock,
    CheckKeptRdtReport,
    RefLastBad,
    SramTest,
    FlashConnectivity,
    TimeGate,
    SetChCeMap,
    TranDriveSettingToParamTable,
    SetCardMode,
    CheckFlashConfiguration,
    TimeGate,
    TranRtc,
    CheckGrade,
    ShallowEraseFix,
    TranAdj,
    TimeGate,
    PrepareRdtReport,
    CheckRdtResult,
    TestWritePerformance,
    EraseBadScan,
    TimeGate,
    OriginalBadScan,
    OriginalBadCount,
    LateEraseBadScan,
    SetSystemBlockFirst,
    TotalBadCount,
    ExportBadCounts,
    DumpBadBlockTables,
    BadBlockStatistics,
    TimeGate,
    UpdateTotalBadBlockStatus,
    SetSystemBlockLast,
    GenDiffAddrTable,
    SetDiskCapacity,
    TimeGate,
};

ChainEnd RunChain(Chain& c) {
  for (const ChainStep step : kChainSteps) {
    const ChainEnd end = step(c);
    if (end != ChainEnd::Next) return end;
  }
  return ChainEnd::Pass;
}

// Puts back what the erase scan may have cleared: the information block of this run's dump,
// and the MP-info block only when it was read off this drive in this run.
void RestoreAfterFailure(InitZyrDiskThread& w, PortRecord& r) {
  if (!w.InfoBlockFound || !w.EraseScanDone || w.InfoBlockBytes == 0 || !w.Settings().EnableRestoreInfo ||
      !QualboxProc.ZyrPtestSaveInfoBlockOnly)
    return;
  Show(w, "Restore Info Block", 75);
  TraceInner(w, "<31.1>ZyrPtestSaveInfoBlockOnly()\r\n");
  QualboxProc.ZyrPtestSaveInfoBlockOnly(Drive(r), Wb(r, kWbSysBlockDump),
                                        static_cast<uint32_t>(w.InfoBlockBytes) / 512, r.DriveInfo,
                                        Status(r));
  if (!State().mpInfoReadBack) return;
  Show(w, "Restore MpInfo", 95);
  TraceInner(w, "<31.2>ZyrPtestWriteMpInfo()\r\n");
  Call(QualboxProc.ZyrPtestWriteMpInfo, Drive(r), static_cast<const uint8_t*>(r.MpInfoReadBack), 16u,
       r.DriveInfo, Status(r));
}

}  // namespace

uint8_t PretestChain(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  auto tables = std::make_unique<ChainTables>();
  std::memset(tables.get(), 0, sizeof *tables);
  Chain chain{w, r, *tables, BriscoMode(w.Settings()), SecondGenBigCore1(w.Settings())};

  const ChainEnd end = RunChain(chain);
  if (end == ChainEnd::Fail) RestoreAfterFailure(w, r);
  // Nothing after the chain reads the dump: its 16 MB go back while the port runs on.
  w.ClearWorkBuffer(kWbSysBlockDump);
  return end == ChainEnd::Pass ? 1 : 0;
}

// ---- RDT report kept in the information block ----

uint8_t CheckISPReadRDTResultForRefRDTBad(InitZyrDiskThread& w, uint8_t dumpFlags) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  if (!(dumpFlags & 1)) {
    r.FailClass = failclass::kRdtResultNoExist;
    return 0;
  }
  if (w.RdtKeepPending &&
      !Ok(Call(QualboxProc.ZyrDataInVendorCmdReadDriveInfo, Drive(r), r.DriveInfo, 2u, Status(r)))) {
    r.FailClass = failclass::kReadDriveInfo;
    return 0;
  }
  uint8_t* rdt = Wb(r, kWbRdtReport);
  const uint8_t* dump = Wb(r, kWbSysBlockDump);
  const uint64_t size = RdtCopySize(r);
  const uint64_t from = static_cast<uint64_t>(r.DriveInfo[driveinfo::kSectorsPerPage]) *
                        r.DriveInfo[driveinfo::kRdtReportPage] * 512;
  // The report's place comes from the drive: outside the dump there is no report.
  if (!rdt || !dump || size > RdtBufferSize(r.RdtResultSizeKB) || from + size > static_cast<uint64_t>(kSysBlockDumpSize)) {
    r.FailClass = failclass::kRdtResultNoExist;
    return 0;
  }
  std::memcpy(rdt, dump + from, size);
  if (const uint8_t failClass = RdtReportFailClass(r, rdt, false)) {
    r.FailClass = failClass;
    return 0;
  }
  return 1;
}

// ---- Information block end and address lists ----

int FindInfoBlockEnd(const uint8_t* dump, const uint8_t* sysInfo, int limit) {
  if (!dump || !sysInfo) return kSysBlockDumpSize;
  const uint64_t start =
      static_cast<uint64_t>(sysInfo[driveinfo::kInfoBlockPage]) * sysInfo[driveinfo::kSectorsPerPage] * 512;
  if (start >= static_cast<uint64_t>(kSysBlockDumpSize)) return kSysBlockDumpSize;
  uint64_t offset = start;
  int64_t searched = 0;
  while (std::memcmp(dump + offset, "ISP Rev:", 8) != 0 && searched < limit) {
    offset += 1024;
    searched += 1024;
    if (offset + 8 > static_cast<uint64_t>(kSysBlockDumpSize)) {
      offset = 0xFF0000;
      break;
    }
  }
  // The end never lies beyond the dump, whatever the mark's place.
  const uint64_t end = offset + 0x10000;
  return end > static_cast<uint64_t>(kSysBlockDumpSize) ? kSysBlockDumpSize : static_cast<int>(end);
}

uint32_t BitmapToAddressList(const uint8_t* map, size_t length, uint8_t* out, size_t outSize) {
  if (!map || !out || outSize < 4) return 0;
  const size_t maxEntries = outSize / 4 - 1;
  uint32_t count = 0;
  size_t stored = 0;
  for (size_t group = 0; group + 64 <= length; group += 64) {
    for (size_t row = 0; row < 64; row += 16) {
      for (size_t column = 0; column < 16; column += 4) {
        for (size_t m = 0; m < 4; ++m) {
          const uint8_t b = map[group + row + column + m];
          for (int c = 0; c < 4; ++c) {
            if (!((b >> c) & 1)) continue;
            ++count;
            if (stored < maxEntries) {
              uint8_t* e = out + 4 + stored * 4;
              e[0] = static_cast<uint8_t>(group >> 14);
              e[1] = static_cast<uint8_t>(group >> 6);
              e[2] = static_cast<uint8_t>((row & ~static_cast<size_t>(0xF)) | (column >> 2));
              e[3] = static_cast<uint8_t>(m * 16 + c);
              ++stored;
            }
          }
        }
      }
    }
  }
  out[0] = static_cast<uint8_t>(count >> 24);
  out[1] = static_cast<uint8_t>(count >> 16);
  out[2] = static_cast<uint8_t>(count >> 8);
  out[3] = static_cast<uint8_t>(count);
  return count;
}
