// The installation after the pretest chain: ISP firmware download, information block,
// MP-info write, CPU reset and the check that the drive runs the ISP firmware.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "device/VendorCommands.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/IspAuthentication.h"
#include "firmware/LinuxPackages.h"
#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"

using namespace flow;

namespace {

// Every worker replaces the same export file; one at a time.
std::mutex parameterTableFileGuard;

int32_t Size(int32_t v) { return v > 0 ? v : 0; }

// ProgramRDT wins over the authentication choice. The authenticated names need both the record's
// FWAuthentication and the configuration's EnableFWAuth; with only one of them set, the plain
// package of the chosen A1 or A2 variant is used.
const char* PackageName(const PortRecord& r, const TestProcedureStruct& cfg, bool bootA1) {
  if (r.ProgramRDT) return kRdtPackageName;
  if (r.FWAuthentication && cfg.EnableFWAuth) return bootA1 ? kIspPackageAuthName : kIspPackageAuthA2Name;
  return bootA1 ? kIspPackageName : kIspPackageA2Name;
}

}  // namespace

namespace flow {

// Returns the number of bytes read, which is below length when the file ends early, or -1 when it
// cannot be opened or read. A read may deliver less than asked, so the loop goes on until the
// buffer is full or the file ends.
int64_t ReadFilePrefix(const std::string& path, uint8_t* buffer, size_t length) {
  plat::InputFile in;  // a regular file only: a FIFO never blocks the worker
  if (!in.Open(plat::ResolvePath(path))) return -1;
  size_t done = 0;
  while (done < length) {
    const int64_t n = in.Read(buffer + done, length - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Brings the record's image up to date before DownloadIspStep sends it: package bytes first, then
// the parameter page, since copying the package afterwards would overwrite the page. False means
// the image must not be sent. An RDT image gets no parameter page.
bool PrepareIspImage(InitZyrDiskThread& w, bool bootA1) {
  if (!w.PortRec) return false;
  PortRecord& r = *w.PortRec;
  const bool rdt = r.ProgramRDT != 0;
  // The core sizes are widened to 64 bits before they are added, so two large 32-bit sizes cannot
  // overflow.
  const int64_t size = rdt ? int64_t{Size(FwImageSizes[kFwRdtCore0])} + Size(FwImageSizes[kFwRdtCore1])
                           : int64_t{Size(FwImageSizes[kFwCore0])} + Size(FwImageSizes[kFwCore1]);
  const std::string package = LinuxToolFile(PackageName(r, w.Configuration(), bootA1));
  if (plat::IsRegularFile(plat::ResolvePath(package))) {
    // With the RDT firmware the package is the only RDT image there is; without it the
    // image that BuildMpInfo prepared stays (a missing package keeps it too).
    const int64_t want = rdt ? size : int64_t{Size(r.IspCore0Size)} + Size(r.IspCore1Size);
    // The file is read into a separate buffer capped at the image's capacity, so a short or
    // unreadable package leaves the record's image as it was. Only a complete read is copied over.
    std::vector<uint8_t> file(static_cast<size_t>(want > kIspImageCapacity ? kIspImageCapacity : want));
    const int64_t got = ReadFilePrefix(package, file.data(), file.size());
    // A package shorter than the image it stands for would send another image's bytes
    // under its length.
    if (got < static_cast<int64_t>(file.size())) return false;
    std::memcpy(r.IspImage.Writable(), file.data(), file.size());
  } else if (rdt) {
    return false;
  }
  if (rdt) return true;
  const int32_t variant = bootA1 ? FirmwareImages.Core0A1Length : FirmwareImages.Core0A2Length;
  // The page goes in only when core 0 is below 0xF0000 bytes and the chosen A1 or A2 variant has a
  // length. Its place is counted back from the end of the two cores together.
  if (r.IspCore0Size < 0xF0000 && variant > 0) {
    const int64_t pageAt = int64_t{Size(FwImageSizes[kFwCore0])} + Size(FwImageSizes[kFwCore1]) - kCidPageFromCore0End;
    // Cores too small to carry the parameter page cannot be installed.
    if (pageAt < 0 || pageAt + static_cast<int64_t>(kCidPageSize) > kIspImageCapacity) return false;
    // A page the image already carries (preparation put it there) keeps the image shared.
    if (std::memcmp(r.IspImage.data() + pageAt, r.MpInfo.CidPage(), kCidPageSize) != 0)
      std::memcpy(r.IspImage.Writable() + pageAt, r.MpInfo.CidPage(), kCidPageSize);
  }
  return true;
}

}  // namespace flow

// Checks the length before preparing anything, because the dump and the library call below both
// rely on it. FailOwn records a fault found by the step itself, FailWith one from a library call.
uint8_t DownloadIspStep(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  const bool rdt = r.ProgramRDT != 0;
  const int64_t size = rdt ? int64_t{Size(FwImageSizes[kFwRdtCore0])} + Size(FwImageSizes[kFwRdtCore1])
                           : int64_t{Size(FwImageSizes[kFwCore0])} + Size(FwImageSizes[kFwCore1]);
  // The step sends the image under this length: it must lie within the image buffer.
  if (size <= 0 || size > kIspImageCapacity) {
    FailOwn(w, failclass::kDownloadIsp);
    return 0;
  }
  const uint32_t sectors = static_cast<uint32_t>(size / 512);

  if (!PrepareIspImage(w, r.BootIspA1 != 0)) {
    FailOwn(w, failclass::kDownloadIsp);
    return 0;
  }

  TraceInner(w, "<1>ZyrPtestDownloadIsp()\r\n");
  Show(w, "Download Isp", 75);
  Dump(w, "downloadISP.bin", r.IspImage.data(), static_cast<size_t>(size), true);
  if (!rdt) {
    // Same place as in PrepareIspImage; the range is tested again because that function can skip
    // the page together with its check.
    const int64_t at = int64_t{Size(FwImageSizes[kFwCore0])} + Size(FwImageSizes[kFwCore1]) - kCidPageFromCore0End;
    if (at >= 0 && at + static_cast<int64_t>(kCidPageSize) <= kIspImageCapacity)
      Dump(w, "downloadLSinISP.bin", r.IspImage.data() + at, kCidPageSize, true);
  }
  if (!Ok(Call(QualboxProc.ZyrPtestDownloadIsp, Drive(r), r.IspImage.data(), sectors,
               r.ParamTable, r.DriveSetting, Status(r)))) {
    FailWith(w, failclass::kDownloadIsp, libop::kDownloadIsp);
    return 0;
  }
  // A time-out that fired during the download fails the step even though the library call passed.
  return w.CheckTimeIsUp() ? 0 : 1;
}

// Builds the information block in four library calls: size, generate, save, compare checksums. The
// first gives the lengths for the two heap buffers, which unique_ptr frees on each early return.
// The encoded type table goes into MpInfo, so this step has to run before WriteMpInfoStep.
uint8_t InfoBlockStep(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  if (w.CheckTimeIsUp()) return 0;

  const uint32_t n = StatusEntryCount(r);
  // The four status tables lie in buffers of kStatusBufferBytes.
  if (n * 64 > kStatusBufferBytes) {
    FailOwn(w, failclass::kCalculateInfoBlockSize);
    return 0;
  }
  // Rounded up to whole sectors: 10 entries are 640 bytes, and (640 + 511) / 512 gives 2.
  const uint32_t s = (n * 64 + 511) / 512;
  Show(w, "Calculate Info Block Buf Size", 80);
  TraceInner(w, "<1>ZyrPtestCalculateInfoBlockBufSize()\r\n");
  // Two sectors to the kilobyte: 256 KB gives 512. The default of 320 equals 160 KB and serves
  // smaller results as well as runs without SecondGenFirmware.
  const uint32_t rdtSectors =
      (w.Settings().SecondGenFirmware && r.RdtResultSizeKB >= 160) ? static_cast<uint32_t>(r.RdtResultSizeKB) * 2 : 320;
  r.BootIspSize = r.BootIspA1 ? FirmwareImages.BootIspA1Length : FirmwareImages.BootIspA2Length;
  const uint32_t bootSize = static_cast<uint32_t>(Size(r.BootIspSize));
  const uint32_t seedSize = static_cast<uint32_t>(Size(r.SeedTableSize));
  // With the RDT firmware the image buffer holds the RDT package the download sent: the
  // block describes that image, not the ISP one of the preparation.
  const bool rdtImage = r.ProgramRDT != 0;
  const uint32_t core0 = static_cast<uint32_t>(Size(rdtImage ? FwImageSizes[kFwRdtCore0] : r.IspCore0Size)) / 512;
  const uint32_t core1 = static_cast<uint32_t>(Size(rdtImage ? FwImageSizes[kFwRdtCore1] : r.IspCore1Size)) / 512;

  uint32_t infoSectors = 0;
  uint16_t typeLength = 0;
  uint8_t sized;
  // The fixed counts 2, 128, 80 and, in the second variant, 32 come back in the generate call
  // beside the buffers they describe. Change them in both places, or the block is sized for other
  // contents than it receives.
  if (w.Settings().Quellon2)
    sized = Call(QualboxProc.ZyrPtestCalculateInfoBlockBufSize2, &infoSectors, &typeLength, r.ParamTable, r.ParamAux,
                 bootSize, 2u, seedSize, s, s, s, s, 2u, 128u, 80u, 32u, rdtSectors, core0, core1, Status(r));
  else
    sized = Call(QualboxProc.ZyrPtestCalculateInfoBlockBufSize, &infoSectors, &typeLength, r.ParamTable, r.ParamAux,
                 bootSize, 2u, seedSize, s, s, s, s, 2u, 128u, 80u, rdtSectors, core0, core1, Status(r));
  if (!Ok(sized)) {
    FailWith(w, failclass::kCalculateInfoBlockSize, libop::kCalculateInfoBlockSize);
    return 0;
  }

  // Zero sectors gives a null block as well, so it ends in the same failure as a refused
  // allocation. The nothrow form makes lack of memory fail this port instead of throwing out of
  // the step.
  std::unique_ptr<uint8_t[]> block(infoSectors ? new (std::nothrow) uint8_t[size_t{infoSectors} * 512] : nullptr);
  if (!block) {
    r.FailClass = failclass::kAllocInfoBlockMem;
    return 0;
  }
  w.InfoBlockSectors = static_cast<int>(infoSectors);
  std::unique_ptr<uint8_t[]> typeTable(new (std::nothrow) uint8_t[size_t{typeLength} + 1]);
  if (!typeTable) {
    r.FailClass = failclass::kAllocDataTypeMem;
    return 0;
  }
  std::memset(block.get(), 0, size_t{infoSectors} * 512);
  std::memset(typeTable.get(), 0, size_t{typeLength} + 1);

  Show(w, "Gen Info Block Buf", 85);
  TraceInner(w, "<2>ZyrPtestGenInfoBlockBuf()\r\n");
  uint8_t* rdt = Wb(r, kWbRdtReport);
  // Outside Quellon mode a table file can replace the report, the name "0" meaning none. The
  // result of the read is not tested: without a usable file the report buffer is passed on with
  // what it already holds.
  if (!r.QuellonMode && r.MagTableFileOption && std::strcmp(r.MagTableFileName, "0") != 0) {
    // The file name is the operator's: it names a file in "RDT File" and nowhere else.
    if (const auto name = SafeFileNamePart(r.MagTableFileName))
      ReadFilePrefix(ExeFolder() + "RDT File\\" + *name, rdt, size_t{rdtSectors} * 512);
  }
  const uint8_t* boot = (r.BootIspA1 ? r.BootIspImageA1 : r.BootIspImageA2).data();
  const bool quellon = r.QuellonMode != 0;
  // Quellon mode sends the bad-count export, with a fixed length of 0x4000 (16384) bytes, in the
  // place of the seed table.
  const uint8_t* x = quellon ? Wb(r, kWbBadCountExport) : r.SeedTable;
  const uint32_t xSize = quellon ? 0x4000u : seedSize;
  // core0 and core1 are already counted in sectors, while IspImageSize is in bytes.
  const uint32_t ispSectors = rdtImage ? core0 + core1 : static_cast<uint32_t>(Size(r.IspImageSize)) / 512;
  uint8_t generated;
  if (w.Settings().Quellon2)
    generated = Call(QualboxProc.ZyrPtestGenInfoBlockBuf2, typeTable.get(), r.ParamAux, block.get(), infoSectors, boot,
                     bootSize, r.ParamTable, 2u, x, xSize, Wb(r, kWbOriginalBadStatus), s, Wb(r, kWbEraseBadStatus), s,
                     Wb(r, kWbProgramBadStatus), s, Wb(r, kWbTotalBlockStatus), s, Wb(r, kWbBadBlockBitMap), 2u,
                     Wb(r, kWbTotalDiffAddrTable), 128u, Wb(r, kWbSpare9), 80u, Wb(r, kWbBadAddressLists), 32u, rdt,
                     rdtSectors, r.IspImage.data(), ispSectors, Status(r));
  else
    generated = Call(QualboxProc.ZyrPtestGenInfoBlockBuf, typeTable.get(), r.ParamAux, block.get(), infoSectors, boot,
                     bootSize, r.ParamTable, 2u, x, xSize, Wb(r, kWbOriginalBadStatus), s, Wb(r, kWbEraseBadStatus), s,
                     Wb(r, kWbProgramBadStatus), s, Wb(r, kWbTotalBlockStatus), s, Wb(r, kWbBadBlockBitMap), 2u,
                     Wb(r, kWbTotalDiffAddrTable), 128u, Wb(r, kWbSpare9), 80u, rdt, rdtSectors,
                     r.IspImage.data(), ispSectors, Status(r));
  // Called before the result is tested, so that Dump is told of a failed generation too. The
  // length is capped at kBootIspCapacity to stay inside the boot image.
  Dump(w, "downloadBootISP.bin", boot, bootSize > kBootIspCapacity ? kBootIspCapacity : bootSize, Ok(generated));
  if (!Ok(generated)) {
    FailWith(w, failclass::kGenInfoBlock, libop::kGenInfoBlock);
    return 0;
  }

  // The encoded data-type table has its room in the MP-info block and not one byte more.
  uint8_t encoded[mpinfo::kInfoDataType.length];
  const int32_t encodedLength = RunLengthEncode(typeTable.get(), typeLength, encoded, sizeof encoded);
  if (encodedLength <= 0) {
    FailOwn(w, failclass::kGenInfoBlock);
    return 0;
  }
  r.MpInfo.Put(mpinfo::kInfoDataType, encoded, static_cast<size_t>(encodedLength));
  Dump(w, "upInfoDataType.bin", typeTable.get(), typeLength, true);
  {
    std::lock_guard lock(parameterTableFileGuard);
    WriteBinaryFile(LinuxToolFile("ParameterTable.bin"), r.ParamTable, kParamTableSize);
  }

  Show(w, "Save Info Block", 86);
  TraceInner(w, "<3>ZyrPtestSaveInfoBlock()\r\n");
  // Unlike its neighbours this call does not go through Ok: only a return of exactly 1 counts as
  // saved.
  if (Call(QualboxProc.ZyrPtestSaveInfoBlock, Drive(r), static_cast<const uint8_t*>(typeTable.get()),
           static_cast<const uint8_t*>(block.get()), infoSectors, r.ParamTable, Status(r)) != 1) {
    FailWith(w, failclass::kSaveInfoBlock, libop::kSaveInfoBlock);
    return 0;
  }
  TraceInner(w, "<4>ZyrPtestCompareInfoCheckSum()\r\n");
  // The check uses the block still in memory, so the buffer must not change after the save.
  if (!Ok(Call(QualboxProc.ZyrPtestCompareInfoCheckSum, Drive(r), r.ParamTable,
               static_cast<const uint8_t*>(block.get()), infoSectors, Status(r)))) {
    FailWith(w, failclass::kCompareInfoChecksum, libop::kCompareInfoChecksum);
    return 0;
  }
  Dump(w, "InfoBlockBuf_new.bin", block.get(), size_t{infoSectors} * 512, true);
  Dump(w, "upParamTableBuf_AfterWriteInfoBlock.bin", r.ParamTable, kParamTableSize, true);
  return w.CheckTimeIsUp() ? 0 : 1;
}

// Sends the MP-info block as it stands, so what belongs in it, such as the type table from
// InfoBlockStep, has to be there before. A time-out that fires meanwhile fails the step although
// the write was accepted.
uint8_t WriteMpInfoStep(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  Show(w, "Write MpInfo", 87);
  TraceInner(w, "<1>ZyrPtestWriteMpInfo()\r\n");
  DumpMpInfo(w, "downloadMPInfo.bin", r.MpInfo.Bytes, kMpInfoBlockSize, true);
  if (!BriscoMode(w.Settings()))
    Dump(w, "downloadDriveSettingTable.bin", r.MpInfo.At(mpinfo::kDriveSettingCopy),
         mpinfo::kDriveSettingCopy.length, true);
  if (!Ok(Call(QualboxProc.ZyrPtestWriteMpInfo, Drive(r), static_cast<const uint8_t*>(r.MpInfo.Bytes), 16u,
               r.ParamTable, Status(r)))) {
    FailWith(w, failclass::kWriteMpInfo, libop::kWriteMpInfo);
    return 0;
  }
  return w.CheckTimeIsUp() ? 0 : 1;
}

// The reset has to follow the firmware, information block and MP-info writes, so that
// CheckIspModeStep judges a drive that restarted with them in place.
uint8_t ResetCpuStep(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  Show(w, "Reset Drive", 88);
  TraceInner(w, "<1>ZyrPtestResetDrive()\r\n");
  if (!Ok(Call(QualboxProc.ZyrPtestResetDrive, Drive(r), uint8_t{0}, Status(r)))) {
    FailWith(w, failclass::kResetCpu, libop::kResetDrive);
    return 0;
  }
  return w.CheckTimeIsUp() ? 0 : 1;
}

uint8_t CheckIspModeStep(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  Show(w, "Check ISP Mode", 89);
  TraceInner(w, "<1>ZyrPtestCheckRunMode()\r\n");
  uint8_t mode = 0;
  const uint8_t res = Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &mode, Status(r));
  // Both tests are needed, as the call can succeed while the drive reports another mode. Either
  // case ends as kNotIspMode.
  if (!Ok(res) || mode != kRunModeIsp) {
    FailWith(w, failclass::kNotIspMode, libop::kCheckRunMode);
    return 0;
  }
  return w.CheckTimeIsUp() ? 0 : 1;
}
