#include "app/RunSummary.h"

#include <cstring>
#include <ctime>
#include <string>

#include "app/Mp4817lvu.h"
#include "config/MesLog.h"
#include "config/SystemIni.h"
#include "foundation/FileUtils.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"
#include "results/PortStatusSnapshot.h"
#include "worker/PortRecord.h"

namespace {

// Milliseconds of a local time on one scale (its calendar date as if UTC).
int64_t Ms(const plat::LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return int64_t(timegm(&tm)) * 1000 + t.millisecond;
}

}  // namespace

int PrintRunSummary(std::FILE* out) {
  int ran = 0, passed = 0;
  int64_t first = 0, last = 0, lastStart = 0;
  for (int i = 0; i < kMainPorts; ++i) {
    if (!MainForm || !((MainForm->LastRunPortMask >> i) & 1u)) continue;
    const PortStatusSnapshot& s = PortStatusSnapshots[i];
    ++ran;
    const PortRecord& rec = PortRecords[i];
    const std::string serial(rec.SerialNumber, ::strnlen(rec.SerialNumber, 20));
    if (rec.Report.StartTime.year && rec.Report.EndTime.year) {
      const int64_t a = Ms(rec.Report.StartTime), b = Ms(rec.Report.EndTime);
      if (ran == 1 || a < first) first = a;
      if (b > last) last = b;
      if (a > lastStart) lastStart = a;
    }
    if ((MainForm->LastPassPortMask >> i) & 1u) {
      ++passed;
      std::fprintf(out, "Port %2d  PASS              SN %s\n", i, serial.c_str());
    } else {
      std::fprintf(out, "Port %2d  FAIL  %.2X%.2X(%.2X%.2X)  SN %s\n", i, s.StepCode, s.FailClass, s.FailDetail,
                   s.LibStatus[1], serial.c_str());
    }
  }
  std::fprintf(out, "%d of %d ports passed\n", passed, ran);
  if (last > first)
    std::fprintf(out, "Run time: %lld ms (the last port started %lld ms after the first)\n",
                 static_cast<long long>(last - first), static_cast<long long>(lastStart - first));
  if (SystemIni.SaveLogFile) std::fprintf(out, "Production log: %s\n", plat::ResolvePath(LogFilePath).c_str());
  if (SystemIni.EnabledPeltLog) std::fprintf(out, "MES logs: %s\n", MesLogFolder().c_str());
  std::fprintf(out, "Debug log: %s\n", plat::DebugLogPath().c_str());
  return ran > 0 && passed == ran ? 0 : 1;
}
