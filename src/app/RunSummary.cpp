#include "app/RunSummary.h"

#include <cstring>
#include <string>

#include "app/Mp4817lvu.h"
#include "config/MesLog.h"
#include "config/SystemIni.h"
#include "foundation/FileUtils.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"
#include "results/PortStatusSnapshot.h"
#include "worker/PortRecord.h"

int PrintRunSummary(std::FILE* out) {
  int ran = 0, passed = 0;
  for (int i = 0; i < kMainPorts; ++i) {
    if (!MainForm || !((MainForm->LastRunPortMask >> i) & 1u)) continue;
    const PortStatusSnapshot& s = PortStatusSnapshots[i];
    ++ran;
    const PortRecord& rec = PortRecords[i];
    const std::string serial(rec.SerialNumber, ::strnlen(rec.SerialNumber, 20));
    if ((MainForm->LastPassPortMask >> i) & 1u) {
      ++passed;
      std::fprintf(out, "Port %2d  PASS              SN %s\n", i, serial.c_str());
    } else {
      std::fprintf(out, "Port %2d  FAIL  %.2X%.2X(%.2X%.2X)  SN %s\n", i, s.StepCode, s.FailClass, s.FailDetail,
                   s.LibStatus[1], serial.c_str());
    }
  }
  std::fprintf(out, "%d of %d ports passed\n", passed, ran);
  if (SystemIni.SaveLogFile) std::fprintf(out, "Production log: %s\n", plat::ResolvePath(LogFilePath).c_str());
  if (SystemIni.EnabledPeltLog) std::fprintf(out, "MES logs: %s\n", MesLogFolder().c_str());
  std::fprintf(out, "Debug log: %s\n", plat::DebugLogPath().c_str());
  return ran > 0 && passed == ran ? 0 : 1;
}
