// The customer variant's MPISP download and RAM check.
#include "worker/WdMpisp.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "device/VendorCommands.h"
#include "foundation/TextUtils.h"
#include "platform/os/PauseLedger.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"
#include "worker/ProductionFlow.h"

using namespace flow;
using namespace wdmpisp;

// Returns at the first step that fails, so a later step can rely on the earlier ones. The download
// has to come first, because the mode check, the RAM commands and the page reads address the MPISP
// it started.
uint8_t DownloadWdMpisp(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  Show(w, "Download WD MPISP", 0);
  TraceInner(w, "<1>DownloadMPISPBySmallPacket()\r\n");
  if (!DownloadMPISPBySmallPacket(w, r.CustomerMpisp.data(), r.CustomerMpispSize, kChunkBytes)) return 0;

  plat::NotePause(500);
  w.CancelToken().WaitFor(std::chrono::milliseconds(500));
  TraceInner(w, "<2>ZyrPtestCheckRunMode()\r\n");
  uint8_t mode = 0;
  // A call that succeeds but reports another mode is a failure too.
  if (!Ok(Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &mode, Status(r))) || mode != kRunModeMpisp) {
    FailWith(w, failclass::kNotMpisp, libop::kCheckRunMode);
    return 0;
  }

  std::unique_ptr<uint8_t[]> data(new uint8_t[kWriteBytes]);
  std::memset(data.get(), 0x5A, kWriteBytes);
  // Lengths are passed in 512-byte units: 0x10000 / 512 = 128 here and 0x8000 / 512 = 64 for each
  // read.
  if (!Ok(Call(QualboxProc.ZyrDataOutVendorCmdWriteRam, Drive(r), static_cast<const uint8_t*>(data.get()),
               kWriteBytes / 512, kRamAddress, Status(r)))) {
    FailWith(w, failclass::kWriteRam, libop::kWriteRam);
    return 0;
  }
  std::memset(data.get(), 0, kReadBytes);
  if (!Ok(Call(QualboxProc.ZyrDataInVendorCmdReadRam, Drive(r), data.get(), kReadBytes / 512, kRamAddress,
               Status(r)))) {
    FailWith(w, failclass::kReadRam, libop::kReadRam);
    return 0;
  }
  // The second half is read as well; neither read is compared with what was written.
  std::memset(data.get(), 0, kReadBytes);
  // Starts at 0x40040000 + 0x8000 = 0x40048000, so the two reads together span the 0x10000 bytes
  // written.
  if (!Ok(Call(QualboxProc.ZyrDataInVendorCmdReadRam, Drive(r), data.get(), kReadBytes / 512,
               kRamAddress + kReadBytes, Status(r)))) {
    FailWith(w, failclass::kWdMpispFunctionTest, libop::kNvmePassthrough);
    return 0;
  }

  uint8_t page[kPageBytes];
  for (uint32_t p = 0; p < kPages; ++p) {
    // Cleared on each pass so that a page cannot show bytes of the one before.
    std::memset(page, 0, sizeof page);
    if (!Ok(Call(QualboxProc.ZyrNVMePassThrough, Drive(r), page, kPageBytes / 512, kPageOpcode, kPageSubCode, p, 0u,
                 0u, Status(r)))) {
      FailWith(w, failclass::kWdMpispFunctionTest, libop::kNvmePassthrough);
      return 0;
    }
    // Dumped as soon as it is read: a failure at page 3 comes after pages 0 to 2 were dumped.
    Dump(w, FormatText("WD_MPISP_Data%u.bin", p).c_str(), page, sizeof page, true);
  }
  return 1;
}
