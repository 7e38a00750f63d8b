// The pretest step chain: ROM, GPIO and SRAM checks, flash connectivity, CH/CE map and
// parameter table, card mode, RTC and transfer adjust, the drive's RDT result, bad-block
// scans and counts, system and boundary blocks, difference-address tables, disk capacity.
#include <algorithm>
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
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"
#include "worker/StepGuards.h"

using namespace flow;

namespace {

enum class ChainEnd { Pass, Fail, FailNoRestore };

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

void SaveFlashSummary(PortRecord& r) {
  if (const uint8_t* status = Status(r)) std::memcpy(r.FlashSummary, status + 512, kFlashSummarySize);
}

uint8_t GenBitMap(PortRecord& r) {
  return Call(QualboxProc.ZyrPtestGenBadBlockBitMap, r.ParamTable, Wb(r, kWbOriginalBadStatus), 512u,
              Wb(r, kWbEraseBadStatus), 512u, Wb(r, kWbProgramBadStatus), 512u, Wb(r, kWbTotalBlockStatus), 512u,
              Wb(r, kWbBadBlockBitMap), 2u, Status(r));
}

// One bad-block count; the Brisco mode takes the second counting operation.
bool CountBad(InitZyrDiskThread& w, PortRecord& r, const char* tag, uint8_t* blockStatus, uint8_t* counts,
              uint8_t failClass) {
  if (BriscoMode()) {
    TraceInner(w, std::string(tag) + "ZyrPtestCalBadBlockCnt2()\r\n");
    if (!Ok(Call(QualboxProc.ZyrPtestCalBadBlockCnt2, r.DriveSetting, r.ParamTable, blockStatus, 512u, counts, 4u,
                 Status(r)))) {
      FailWith(w, failClass, libop::kCalBadBlockCnt2);
      return false;
    }
    return true;
  }
  TraceInner(w, std::string(tag) + "ZyrPtestCalBadBlockCnt()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestCalBadBlockCnt, blockStatus, 512u, counts, 4u, Status(r)))) {
    FailWith(w, failClass, libop::kCalBadBlockCnt);
    return false;
  }
  return true;
}

bool EraseScanMaker(uint32_t maker) { return maker == 0x2C || maker == 0x89 || maker == 0xEC || maker == 0x98; }

// "<program folder>RDT File\<SN>_RDT.bin" and its text form.
void SaveRdtReport(PortRecord& r) {
  const uint8_t* report = Wb(r, kWbRdtReport);
  if (!report) return;
  const auto part = SafeFileNamePart(std::string_view(r.SerialNumber, strnlen(r.SerialNumber, sizeof r.SerialNumber)));
  if (part) WriteBinaryFile(ExeFolder() + "RDT File\\" + *part + "_RDT.bin", report, static_cast<uint32_t>(RdtCopySize(r)));
  WriteRDTReportTextOfDevice(r.Device, report, r.FlashPartName);
}

bool AutoSaveRdt(const PortRecord& r) { return SystemIni.ShowAutoSaveRDTResult && r.AutoSaveRDTResult; }

// Steps 1 to 43 of the chain.
ChainEnd ChainSteps(InitZyrDiskThread& w, PortRecord& r, ChainTables& t) {
#define FK_GATE() \
  if (w.CheckTimeIsUp()) return ChainEnd::FailNoRestore
#define FK_FAIL(cls, detail) \
  do {                       \
    FailWith(w, cls, detail); \
    return ChainEnd::Fail;   \
  } while (0)

  const bool brisco = BriscoMode();
  FK_GATE();

  Show(w, "Check IC ROM", 9);
  t.RomFlags = 0;
  TraceInner(w, "<1>ZyrPtestReadRomVersion()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestReadRomVersion, Drive(r), t.Reply, 1u, &t.RomFlags, Status(r)))) FK_FAIL(failclass::kCheckIcRom, libop::kReadRomVersion);
  if (r.RomCodeTagAvailable) {
    TraceInner(w, "<1.1>ZyrPtestRomCodeTag()\r\n");
    if (!Ok(Call(QualboxProc.ZyrPtestRomCodeTag, Drive(r), &t.RomFlags, r.ParamTable, Status(r))))
      FK_FAIL(failclass::kSetRomCodeTag, libop::kRomCodeTag);
  }
  if (t.RomFlags & 1) {
    r.BootIspA1 = 1;
    r.MpInfo.Bytes[4113] = 0xAB;
  } else if (t.RomFlags & 2) {
    r.BootIspA1 = 0;
    r.MpInfo.Bytes[4113] = 0xAC;
  }

  if (r.SetPMIC) {
    Show(w, "Set PMIC", 10);
    TraceInner(w, "<2>ZyrPtestSetPMIC()\r\n");
    if (!Ok(Call(QualboxProc.ZyrPtestSetPMIC, Drive(r), r.ParamTable, static_cast<const uint8_t*>(r.I2cTable),
                 Status(r))))
      FK_FAIL(failclass::kSetPmic, libop::kSetPmic);
  }
  if (!w.RdtReadOk && (r.CheckRDTResult || r.PretestOption == 3)) CopyDriveInfoGpioFlags(w, r.DriveSetting);

  Show(w, "Check GPIO Setting", 10);
  TraceInner(w, "<3>ZyrPtestChkGPIOSetting()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestChkGPIOSetting, Drive(r), r.DriveSetting, t.Reply, 1u, Status(r)))) FK_FAIL(failclass::kGpioSetting, libop::kCheckGpioSetting);

  if (r.DriveSetting[192] & 4) {
    std::vector<uint8_t> id(kFlashIdLength), id2(kFlashIdLength);
    if (r.Device) r.Device->ReadFlashId(id.data(), kFlashIdLength, 0);
    if (QualboxProc.ZyrPtestChangeId) {
      uint8_t buffer[512] = {};
      if (QualboxProc.ZyrPtestChangeId(Drive(r), r.DriveSetting, r.ParamTable, buffer, 1, Status(r)) != 0 &&
          r.Device && r.Device->ReadFlashId(id2.data(), kFlashIdLength, 0) == 0) {
        for (int i = 0; i < 6; ++i) SetLe32(r.DriveSetting + 4 * (128 + i), id2[48 + i]);
        SetLe32(r.DriveSetting + 4 * 143, 2);
      }
    }
  }

  Show(w, "Dump System Block", 12);
  TraceInner(w, "<4>ZyrPtestDumpSysBlock()\r\n");
  {
    uint8_t work[512] = {};
    if (!Ok(Call(QualboxProc.ZyrPtestDumpSysBlock, Drive(r), Wb(r, kWbSysBlockDumpInfo), Wb(r, kWbSysBlockDump),
                 Wb(r, kWbSysBlockDump2), work, Wb(r, kWbBadInfoBlock), t.DumpFlags, Status(r))))
      FK_FAIL(failclass::kDumpSystemBlock, libop::kDumpSystemBlock);
  }
  w.InfoBlockFound = 0;
  if (t.DumpFlags[0] & 1) {
    w.InfoBlockBytes = FindInfoBlockEnd(Wb(r, kWbSysBlockDump), Wb(r, kWbSysBlockDumpInfo), 0x100000);
    w.InfoBlockFound = 1;
  }
  const size_t infoBytes = w.InfoBlockBytes > 0 ? static_cast<size_t>(w.InfoBlockBytes) : 0;
  if (r.DoDumpSysBlock) {
    Dump(w, "DumpSysInfoBlock_Qualbox.bin", Wb(r, kWbSysBlockDump), infoBytes, true);
    return ChainEnd::Pass;
  }
  if (!brisco) Dump(w, "DumpInfoBlockBuf.bin", Wb(r, kWbSysBlockDump), infoBytes, true);

  if (w.RdtReadOk || w.RdtKeepPending) {
    TraceInner(w, "<5>CheckISPReadRDTResultForRefRDTBad()\r\n");
    if (CheckISPReadRDTResultForRefRDTBad(w, t.DumpFlags[0])) {
      w.RdtReadOk = 1;
      if (AutoSaveRdt(r)) SaveRdtReport(r);
    } else {
      if (!w.RdtKeepPending) return ChainEnd::Fail;
      // The RDT check below decides; a pass there must not carry this failure's code.
      t.rdtCheckPending = true;
      FailOwn(w, failclass::kNone);
    }
  }

  Show(w, "Ref. Last Bad", 13);
  TraceInner(w, "<6>ZyrPtestRefRTLastBad()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestRefRTLastBad, Drive(r), t.DumpFlags[0], Wb(r, kWbBadInfoBlock),
               Wb(r, kWbSysBlockDumpInfo), Wb(r, kWbSysBlockDump), r.DriveSetting, Wb(r, kWbTotalBlockStatus),
               Status(r))))
    FK_FAIL(failclass::kCannotFindRdtBlock, libop::kReferenceLastBad);
  if (!brisco) {
    Dump(w, "DumpBadInfoBlockBuf.bin", Wb(r, kWbBadInfoBlock), 0x4000, true);
    Dump(w, "DumpTotalBlockStatusBuf.bin", Wb(r, kWbTotalBlockStatus), kStatusBufferBytes, true);
  }

  Show(w, "Check SRAM Test", 15);
  TraceInner(w, "<7>ZyrPtestSramTest()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestSramTest, Drive(r), Status(r)))) FK_FAIL(failclass::kSramTest, libop::kSramTest);

  Show(w, "Flash Connectivity Test", 20);
  TraceInner(w, "<8>ZyrPtestFlashConnectivityTest()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestFlashConnectivityTest, Drive(r), static_cast<const uint8_t*>(r.DriveSetting),
               t.ConnectivityTable, 2u, Status(r)))) {
    SaveFlashSummary(r);
    FK_FAIL(failclass::kFlashConnect, libop::kFlashConnectivity);
  }
  FK_GATE();

  Show(w, "Generate CH/CE Map", 25);
  TraceInner(w, "<9>ZyrPtestSetChCeMap()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestSetChCeMap, Drive(r), r.DriveSetting,
               static_cast<const uint8_t*>(t.ConnectivityTable), r.ParamTable, Status(r)))) {
    SaveFlashSummary(r);
    FK_FAIL(failclass::kGenerateChCe, libop::kSetChCeMap);
  }

  Show(w, "Tran Database to ParamTable", 30);
  TraceInner(w, "<10>ZyrPtestTranDriveSettingTableToParamTable()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestTranDriveSettingTableToParamTable, Drive(r), r.DriveSetting, r.ParamTable,
               Status(r))))
    FK_FAIL(failclass::kDrivingSettingToParameter, libop::kTranDriveTableToParamTable);
  Dump(w, "upParamTableBuf_FromDriveSettingTable.bin", r.ParamTable, kParamTableSize, true);

  Show(w, "Set Card Mode", 40);
  {
    const uint32_t seed = r.SeedTableSize > 0 ? std::min<uint32_t>(r.SeedTableSize, kSeedTableCapacity) : 0;
    std::memcpy(t.CardModeBlock, r.ParamTable, kParamTableSize);
    std::memcpy(t.CardModeBlock + kParamTableSize, r.SeedTable, seed);
    TraceInner(w, "<11>ZyrPtestSetCardMode()\r\n");
    if (!Ok(Call(QualboxProc.ZyrPtestSetCardMode, Drive(r), static_cast<const uint8_t*>(t.CardModeBlock),
                 (seed + 1024 + 511) / 512, Status(r))))
      FK_FAIL(failclass::kSetCardMode, libop::kSetCardMode);
  }

  if (!r.DoNotCheckFlashConfiguration) {
    TraceInner(w, "<12>DoCheckDeviceFlashConfiguration()\r\n");
    if (!DoCheckDeviceFlashConfiguration(w)) return ChainEnd::FailNoRestore;
  }
  FK_GATE();

  Show(w, "Tran RTC", 40);
  TraceInner(w, "<13>ZyrPtestTranRTC()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestTranRTC, Drive(r), r.ParamTable, Status(r)))) FK_FAIL(failclass::kTranRtc, libop::kTranRtc);

  if (r.OnlyCheckB1xSameGrade || r.CheckB1xMix) {
    Show(w, "Check Same Grade", 42);
    if (!CheckSameGrade(w)) return ChainEnd::Fail;
    if (r.OnlyCheckB1xSameGrade) return ChainEnd::Pass;
  }

  if (r.EnShallowEraseChk && DsWord(r, 128) == 0x2C && FlashFamilyCode(std::string(TestProcedure.FlashPartNum, strnlen(TestProcedure.FlashPartNum, sizeof TestProcedure.FlashPartNum))) == 5) {
    std::memset(r.ShallowEraseBuffer, 0, sizeof r.ShallowEraseBuffer);
    Show(w, "Shallow Erase", 45);
    TraceInner(w, "<14>ZYRPtestShallowEraseFix()\r\n");
    if (!Ok(Call(QualboxProc.ZYRPtestShallowEraseFix, Drive(r), r.ShallowEraseBuffer, r.ParamTable, Status(r))))
      FK_FAIL(failclass::kShallowEraseFix, libop::kShallowEraseFix);
    Dump(w, "ShallowEraseFix.bin", r.ShallowEraseBuffer, sizeof r.ShallowEraseBuffer, true);
  }

  if (DsWord(r, 21) == 0) {
    Show(w, "TranAdj", 50);
    TraceInner(w, "<15>ZyrPtestTranAdj()\r\n");
    if (!Ok(Call(QualboxProc.ZyrPtestTranAdj, Drive(r), t.TranAdjWindow, r.ParamTable, r.DriveSetting, Status(r)))) {
      SaveFlashSummary(r);
      FK_FAIL(failclass::kTranAdj, libop::kTranAdj);
    }
    std::memcpy(Wb(r, kWbBadBlockBitMap) + 768, t.TranAdjWindow, 128);
    Dump(w, "TranAdjWindowBuf.bin", t.TranAdjWindow, 128, true);
  }
  FK_GATE();

  uint8_t* rdt = Wb(r, kWbRdtReport);
  if (r.ProgramRDT) {
    rdt[0] = 1;
    Call(QualboxProc.ZyrPtestCheckRDTReport, Drive(r), rdt, Wb(r, kWbTotalBlockStatus), r.ParamTable,
         static_cast<const uint8_t*>(r.SeedTable), Status(r));
  }

  if ((!w.RdtReadOk || t.rdtCheckPending) && (r.CheckRDTResult || r.KeepRDTResult || r.PretestOption == 3)) {
    TraceInner(w, "<16>ZyrPtestCheckRDTReport()\r\n");
    Show(w, "Check RDT Result", 52);
    r.StepCode = step::kCheckRdt;
    const uint8_t res = Call(QualboxProc.ZyrPtestCheckRDTReport, Drive(r), rdt, Wb(r, kWbTotalBlockStatus),
                             r.ParamTable, static_cast<const uint8_t*>(r.SeedTable), Status(r));
    if (AutoSaveRdt(r) && std::memcmp(rdt, "RDT", 3) == 0) SaveRdtReport(r);
    if (!Ok(res)) FK_FAIL(failclass::kCannotFindRdtBlock, libop::kReadRdt);
    Dump(w, "RDT_Result.bin", rdt, RdtCopySize(r), true);
    if (!CheckRDTSignature(rdt)) {
      r.FailClass = failclass::kRdtResultNoExist;
      return ChainEnd::Fail;
    }
    if (!IsRDTFinished(rdt)) {
      r.FailClass = failclass::kRdtNotFinish;
      return ChainEnd::Fail;
    }
    r.TProgFailKind = 0;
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
      if (!ok) {
        r.FailClass = failclass::kRdtCheckTProg;
        return ChainEnd::Fail;
      }
    }
    if (!IsRDTPass(rdt)) {
      r.FailClass = failclass::kRdtResult;
      r.RdtErrorBits = Le16(rdt + 10);
      return ChainEnd::Fail;
    }
    FK_GATE();
  }

  if (r.TestWritePerformanceOption && r.TestWritePerformance) {
    TraceInner(w, "<17>ZyrPtestChkProgTime()\r\n");
    Show(w, "Test Write Performance", 55);
    if (!Ok(Call(QualboxProc.ZyrPtestChkProgTime, Drive(r), r.ProgTimeBuffer, 2u, r.ParamTable, Status(r))))
      FK_FAIL(failclass::kTestWritePerformanceCommand, libop::kCheckProgramTime);
    if (!CheckProgSpeed(w)) return ChainEnd::Fail;
  }

  auto scanErase = [&]() {
    return Ok(Call(QualboxProc.ZyrPtestScanEraseBadBlock, Drive(r), Wb(r, kWbEraseBadStatus), 512u,
                   Wb(r, kWbTotalBlockStatus), 512u, static_cast<const uint8_t*>(r.DriveSetting), Status(r)));
  };
  if ((DsWord(r, 13) != 0 && EraseScanMaker(DsWord(r, 128))) || r.EraseWholeCard) {
    TraceInner(w, "<18>ZyrPtestScanEraseBadBlock()\r\n");
    Show(w, "Scan Erase Bad Block", 55);
    const bool ok = scanErase();
    t.eraseScanned = true;
    w.EraseScanDone = 1;
    if (!ok) FK_FAIL(failclass::kScanEraseBadBlock, libop::kScanEraseBadBlock);
    if (r.EraseWholeCard) return ChainEnd::Pass;
    TraceInner(w, "<19>ZyrPtestGenBadBlockBitMap()\r\n");
    if (!Ok(GenBitMap(r))) FK_FAIL(failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap);
    if (!CountBad(w, r, "<20>", Wb(r, kWbEraseBadStatus), t.EraseCountTable, failclass::kCalculateEraseBadCount)) return ChainEnd::Fail;
  }
  FK_GATE();

  if (t.DumpFlags[0] == 0 && DsWord(r, 15) != 0) {
    Show(w, "Scan Org Bad Block", 55);
    TraceInner(w, "<21>ZyrPtestScanOrgBadBlock()\r\n");
    if (!Ok(Call(QualboxProc.ZyrPtestScanOrgBadBlock, Drive(r), Wb(r, kWbOriginalBadStatus), 512u,
                 static_cast<const uint8_t*>(r.DriveSetting), Status(r))))
      FK_FAIL(failclass::kScanOriginalBad, libop::kScanOriginalBadBlock);
    TraceInner(w, "<22>ZyrPtestGenBadBlockBitMap()\r\n");
    if (!brisco) Dump(w, "ScanOrgBadBlockBuf.bin", Wb(r, kWbOriginalBadStatus), kStatusBufferBytes, true);
    Show(w, "Gen Org Bad Block BitMap", 55);
    if (!Ok(GenBitMap(r))) FK_FAIL(failclass::kGenOriginalBadBitMap, libop::kGenBadBlockBitMap);
    FK_GATE();
  }

  if (t.DumpFlags[0] != 0 || DsWord(r, 15) == 0) {
    // The original-bad status kept in the dump: its place comes from the drive, so it is
    // taken only when it lies within the dump and fits the status buffer.
    const uint64_t bytes = (static_cast<uint64_t>(StatusEntryCount(r)) * 64 + 511) / 512 * 512;
    const uint64_t from = static_cast<uint64_t>(Wb(r, kWbSysBlockDumpInfo)[112]) * r.ParamTable[67] * 512;
    if (bytes > kStatusBufferBytes || from + bytes > static_cast<uint64_t>(kSysBlockDumpSize)) {
      FailOwn(w, failclass::kCalculateOriginalBadCount);
      return ChainEnd::Fail;
    }
    std::memcpy(Wb(r, kWbOriginalBadStatus), Wb(r, kWbSysBlockDump) + from, bytes);
  }
  if (!CountBad(w, r, "<23>", Wb(r, kWbOriginalBadStatus), t.OrgCountTable, failclass::kCalculateOriginalBadCount)) return ChainEnd::Fail;

  if (DsWord(r, 13) != 0 && !t.eraseScanned) {
    w.EraseScanDone = 1;
    TraceInner(w, "<24>ZyrPtestScanEraseBadBlock()\r\n");
    Show(w, "Scan Erase Bad Block", 55);
    if (!scanErase()) FK_FAIL(failclass::kScanEraseBadBlock, libop::kScanEraseBadBlock);
    TraceInner(w, "<25>ZyrPtestGenBadBlockBitMap()\r\n");
    if (!brisco) Dump(w, "upScanEraseBadBlockBuf.bin", Wb(r, kWbEraseBadStatus), kStatusBufferBytes, true);
    Show(w, "Gen Erase Bad Block BitMap", 55);
    if (!Ok(GenBitMap(r))) FK_FAIL(failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap);
    Show(w, "Cal Erase Bad Block cnt", 55);
    if (!CountBad(w, r, "<26>", Wb(r, kWbEraseBadStatus), t.EraseCountTable, failclass::kCalculateEraseBadCount)) return ChainEnd::Fail;
    FK_GATE();
  }

  auto setSystemBlock = [&]() {
    return Ok(Call(QualboxProc.ZyrPtestSetSystemBlockAndBoundaryBlock, Drive(r), r.DriveSetting, r.ParamTable,
                   Wb(r, kWbTotalBlockStatus), 512u, Status(r)));
  };
  const bool bigCore1 = SecondGenBigCore1();
  if (bigCore1) {
    Show(w, "Set System Block and First Block", 57);
    TraceInner(w, "<26.1>ZyrPtestSetSystemBlockAndBoundaryBlock()\r\n");
    if (!setSystemBlock()) FK_FAIL(failclass::kSetSystemBlock, libop::kSetSystemBlock);
    TraceInner(w, "<26.2>ZyrPtestGenBadBlockBitMap()\r\n");
    if (!Ok(GenBitMap(r))) FK_FAIL(failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap);
  }

  // The total counts feed the statistics; their result does not stop the chain.
  if (brisco) {
    TraceInner(w, "<27>ZyrPtestCalBadBlockCnt2()\r\n");
    Call(QualboxProc.ZyrPtestCalBadBlockCnt2, static_cast<const uint8_t*>(r.DriveSetting),
         static_cast<const uint8_t*>(r.ParamTable), static_cast<const uint8_t*>(Wb(r, kWbTotalBlockStatus)), 512u,
         t.TotalCountTable, 4u, Status(r));
  } else {
    TraceInner(w, "<27>ZyrPtestCalBadBlockCnt()\r\n");
    Call(QualboxProc.ZyrPtestCalBadBlockCnt, static_cast<const uint8_t*>(Wb(r, kWbTotalBlockStatus)), 512u,
         t.TotalCountTable, 4u, Status(r));
  }

  if (r.QuellonMode) {
    if (SystemIni.Quellon2) {
      BitmapToAddressList(Wb(r, kWbOriginalBadStatus), kStatusBufferBytes, Wb(r, kWbBadAddressLists), 8192);
      BitmapToAddressList(Wb(r, kWbTotalBlockStatus), kStatusBufferBytes, Wb(r, kWbBadAddressLists) + 8192, 8192);
    }
    uint8_t* exportArea = Wb(r, kWbBadCountExport);
    const uint32_t seed = r.SeedTableSize > 0 ? std::min<uint32_t>(r.SeedTableSize, 8192) : 0;
    std::memcpy(exportArea, r.SeedTable, seed);
    std::memcpy(exportArea + 8192, t.OrgCountTable, 2048);
    std::memcpy(exportArea + 10240, t.EraseCountTable, 2048);
    std::memcpy(exportArea + 12288, t.TotalCountTable, 2048);
  }

  if (!brisco) {
    Dump(w, "OrgBadBlockStatusBuf.bin", Wb(r, kWbOriginalBadStatus), kStatusBufferBytes, true);
    Dump(w, "EraseBadBlockStatusBuf.bin", Wb(r, kWbEraseBadStatus), kStatusBufferBytes, true);
    Dump(w, "ProgramBadBlockStatusBuf.bin", Wb(r, kWbProgramBadStatus), kStatusBufferBytes, true);
    Dump(w, "TotalBadBlockStatusBuf.bin", Wb(r, kWbTotalBlockStatus), kStatusBufferBytes, true);
    Dump(w, "OrgBadBlockCntInfo.bin", t.OrgCountTable, 2048, true);
    Dump(w, "EraseBadBlockCntInfo.bin", t.EraseCountTable, 2048, true);
    Dump(w, "ProgramBadBlockCntInfo.bin", t.ProgramCountTable, 2048, true);
    Dump(w, "TotalBadBlockCntInfo.bin", t.TotalCountTable, 2048, true);
    Dump(w, "OrgBadBlockBitMapBuf.bin", Wb(r, kWbBadBlockBitMap), 1024, true);
    Dump(w, "upParamTableBuf_BeforeSetSystemBlock.bin", r.ParamTable, kParamTableSize, true);
  }

  SumBadBlocksByChCe(w, t.TotalCountTable);
  r.PlaneCount = r.ParamTable[19];
  FK_GATE();

  Show(w, "Update Total Bad Block Status", 60);
  TraceInner(w, "<28>ZyrPtestGenBadBlockBitMap()\r\n");
  if (!Ok(GenBitMap(r))) FK_FAIL(failclass::kGenEraseBadBitMap, libop::kGenBadBlockBitMap);

  if (!bigCore1) {
    Show(w, "Set System Block and First Block", 62);
    TraceInner(w, "<29>ZyrPtestSetSystemBlockAndBoundaryBlock()\r\n");
    if (!setSystemBlock()) FK_FAIL(failclass::kSetSystemBlock, libop::kSetSystemBlock);
  }

  Show(w, "Gen Diff Addr Table", 65);
  TraceInner(w, "<30>ZyrPtestGenDiffAddrTable()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestGenDiffAddrTable, Drive(r), r.DriveSetting, r.ParamTable,
               Wb(r, kWbTotalBlockStatus), Wb(r, kWbBadBlockBitMap), Wb(r, kWbFullDiffAddrTable),
               Wb(r, kWbTotalDiffAddrTable), Status(r))))
    FK_FAIL(failclass::kGenDiffAddrTable, libop::kGenDiffAddrTable);
  FK_GATE();
  if (!brisco) {
    Dump(w, "TotalDiffAddrTable.bin", Wb(r, kWbTotalDiffAddrTable), 0x10000, true);
    Dump(w, "upDiffFullAddrTable.bin", Wb(r, kWbFullDiffAddrTable), 0x20000, true);
    Dump(w, "NewBadBlockBitMapBuf.bin", Wb(r, kWbBadBlockBitMap), 1024, true);
  }

  Show(w, "Set Disk Capacity", 70);
  TraceInner(w, "<31>ZyrPtestSetDiskCapacity()\r\n");
  const uint8_t capacity = Call(QualboxProc.ZyrPtestSetDiskCapacity, Drive(r), r.DriveSetting, r.ParamTable,
                                Wb(r, kWbBadBlockBitMap), 2u, Status(r));
  SaveFlashSummary(r);
  if (!Ok(capacity)) {
    FailWith(w, failclass::kSetDiskSize, libop::kSetDiskSize);
    WriteTooMuchBadLog(w);
    return ChainEnd::Fail;
  }
  ComputeSpareCount(w, r.FlashSummary);
  FK_GATE();
  return ChainEnd::Pass;
#undef FK_GATE
#undef FK_FAIL
}

}  // namespace

uint8_t PretestChain(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  auto tables = std::make_unique<ChainTables>();
  std::memset(tables.get(), 0, sizeof *tables);

  const ChainEnd end = ChainSteps(w, r, *tables);
  if (end == ChainEnd::Pass) return 1;
  if (end == ChainEnd::FailNoRestore) return 0;

  // Put back what the erase scan may have cleared: the information block of this run's
  // dump, and the MP-info block only when it was read off this drive in this run.
  if (w.InfoBlockFound && w.EraseScanDone && w.InfoBlockBytes != 0 && SystemIni.EnableRestoreInfo &&
      QualboxProc.ZyrPtestSaveInfoBlockOnly) {
    Show(w, "Restore Info Block", 75);
    TraceInner(w, "<31.1>ZyrPtestSaveInfoBlockOnly()\r\n");
    QualboxProc.ZyrPtestSaveInfoBlockOnly(Drive(r), Wb(r, kWbSysBlockDump), static_cast<uint32_t>(w.InfoBlockBytes) / 512,
                                          r.DriveInfo, Status(r));
    if (State().mpInfoReadBack) {
      Show(w, "Restore MpInfo", 95);
      TraceInner(w, "<31.2>ZyrPtestWriteMpInfo()\r\n");
      Call(QualboxProc.ZyrPtestWriteMpInfo, Drive(r), static_cast<const uint8_t*>(r.MpInfoReadBack), 16u,
           r.DriveInfo, Status(r));
    }
  }
  return 0;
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
  const uint64_t from = static_cast<uint64_t>(r.DriveInfo[67]) * r.DriveInfo[191] * 512;
  // The report's place comes from the drive: outside the dump there is no report.
  if (!rdt || !dump || size > RdtBufferSize(r.RdtResultSizeKB) || from + size > static_cast<uint64_t>(kSysBlockDumpSize)) {
    r.FailClass = failclass::kRdtResultNoExist;
    return 0;
  }
  std::memcpy(rdt, dump + from, size);
  if (!CheckRDTSignature(rdt)) {
    r.FailClass = failclass::kRdtResultNoExist;
    return 0;
  }
  if (!IsRDTFinished(rdt)) {
    r.FailClass = failclass::kRdtNotFinish;
    return 0;
  }
  if (r.CheckRDTResult && r.CheckTProg) {
    int32_t slcMax = 0;
    uint32_t tlcMaxima = 0;
    uint8_t failBits = 0;
    const bool ok = CheckRDTTProg(rdt, r.SlcTProgSorting, r.SlcTProgTime, r.TlcTProgSorting, r.TlcTProgTime, &slcMax,
                                  &tlcMaxima, &failBits);
    r.SlcTProgMax = slcMax;
    r.TlcTProgMax = static_cast<int32_t>(tlcMaxima & 0xFFFF);
    r.TlcTProgSecond = static_cast<int32_t>(tlcMaxima >> 16);
    r.TProgFailKind = failBits;
    if (!ok) {
      r.FailClass = failclass::kRdtCheckTProg;
      return 0;
    }
  }
  if (!IsRDTPass(rdt)) {
    r.FailClass = failclass::kRdtResult;
    r.RdtErrorBits = Le16(rdt + 10);
    return 0;
  }
  return 1;
}

// ---- Information block end and address lists ----

int FindInfoBlockEnd(const uint8_t* dump, const uint8_t* sysInfo, int limit) {
  if (!dump || !sysInfo) return kSysBlockDumpSize;
  const uint64_t start = static_cast<uint64_t>(sysInfo[118]) * sysInfo[67] * 512;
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
