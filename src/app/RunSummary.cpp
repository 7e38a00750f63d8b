#include "app/RunSummary.h"

#include <chrono>
#include <cstring>

#include "app/Mp4817lvu.h"
#include "config/MesLog.h"
#include "config/SystemIni.h"
#include "fixture/PortMap.h"
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "results/PortStatusSnapshot.h"
#include "results/ProductionLog.h"
#include "worker/PortRecord.h"

namespace {

// Milliseconds of a local time on one scale (its calendar date as if UTC).
int64_t Ms(const plat::LocalTime& t) {
  using namespace std::chrono;
  // The time zone plays no part because callers only subtract two results. For example, 2 January
  // 1970 00:00:01.500 is one day, so 1440 minutes, and gives 86401500.
  const sys_days date = year{t.year} / month{unsigned(t.month)} / day{unsigned(t.day)};
  const int64_t minutes = (int64_t(date.time_since_epoch().count()) * 24 + t.hour) * 60 + t.minute;
  return minutes * 60000 + int64_t(t.second) * 1000 + t.millisecond;
}

const char* AnswerName(TModalResult r) {
  switch (r) {
    case mrOk: return "OK";
    case mrCancel: return "CANCEL";
    case mrYes: return "YES";
    case mrNo: return "NO";
    default: return "none";
  }
}

// The bound matters for a record field filled to its last byte, which has no terminating zero; a
// shorter text ends at its first zero.
std::string Field(const char* text, size_t size) { return std::string(text, ::strnlen(text, size)); }

void AddLogIfPresent(RunSummary& s, const char* label, const std::string& path) {
  if (!path.empty() && plat::PathExists(path)) s.logs.emplace_back(label, path);
}

}  // namespace

std::string ConsoleLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    // Skipping a blank at the start or after another blank also folds runs, so "\r\nWrite \t
    // fail\n" becomes "Write fail".
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<TModalResult> AnswerUnwatchedWindow(const TModalRequest& r) {
  const bool msgBox = r.className == "TFM_MsgBox";
  std::string line = "[" + r.caption + "]";
  if (const std::string text = ConsoleLine(r.text); !text.empty()) line += " " + text;
  // A message box answered with OK prints no answer, since that is the ordinary case; any other
  // window names its class and answer, so the reader can see which choice was made.
  if (!msgBox)
    line += std::string(" (") + r.className + ", answered " + AnswerName(r.defaultResult) + ")";
  else if (r.defaultResult != mrOk)
    line += std::string(" (answered ") + AnswerName(r.defaultResult) + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (!msgBox) plat::DebugOut(line);
  return r.defaultResult;
}

RunSummary CollectRunSummary(uint32_t chosen) {
  RunSummary s;
  if (!MainForm) return s;
  int64_t first = 0, last = 0, lastStart = 0;
  bool timed = false;
  for (int i = 0; i < kMainPorts; ++i) {
    PortSummary& p = s.ports[size_t(i)];
    const uint32_t bit = 1u << i;
    const std::string status = ConsoleLine(MainForm->Ports[size_t(i)].LB_DeviceStatus->Caption());
    if (MainForm->LastRunPortMask & bit) {
      const PortRecord& rec = PortRecords[i];
      const PortOutcome& o = MainForm->PortOutcomes[size_t(i)];
      p.serial = Field(rec.SerialNumber, sizeof rec.SerialNumber);
      if (o.passed) {
        p.outcome = PortSummary::kPassed;
        // The drive passes without its format; the result text carries the format's note.
        p.formatMissed = rec.FormatOption && rec.UsbBridgeTester && rec.FormatMissed;
        if (p.formatMissed) p.text = ConsoleLine(Field(rec.Report.ResultText, sizeof rec.Report.ResultText));
      } else {
        p.outcome = PortSummary::kFailed;
        p.stepCode = o.stepCode;
        p.failClass = o.failClass;
        p.failDetail = o.failDetail;
        p.libStatus = o.libStatus;
        p.text = ConsoleLine(o.text);
        if (p.text.empty()) p.text = status;
      }
      if (rec.Report.StartTime.year && rec.Report.EndTime.year) {
        const int64_t a = Ms(rec.Report.StartTime), b = Ms(rec.Report.EndTime);
        if (!timed || a < first) first = a;
        if (!timed || b > last) last = b;
        if (!timed || a > lastStart) lastStart = a;
        timed = true;
      }
    } else if (chosen & bit) {
      p.outcome = PortSummary::kNotRun;
      p.text = status.empty() ? "no drive answered" : status;
    } else if (UnansweredPortMask & bit) {
      p.outcome = PortSummary::kNoAnswer;
      p.text = UnansweredSlotText(i);
    } else if (PortSlotTable[i].device && PortSlotTable[i].DeviceMode != kDeviceModeNoCard) {
      p.outcome = PortSummary::kNotChosen;  // a drive present that was not produced
      p.text = "the drive in the slot was not chosen";
    } else if (!PortSlotTable[i].device && PortSlotTable[i].locationId != 0) {
      p.outcome = PortSummary::kEmptySlot;
      p.text = "no drive in the slot";
    }
  }
  s.lostRecords = MainForm->LostRecords;
  if (timed && last > first) {
    s.runMs = last - first;
    s.lastStartMs = lastStart - first;
  }
  if (SystemIni.SaveLogFile) AddLogIfPresent(s, "Production log", plat::ResolvePath(LogFilePath));
  if (SystemIni.EnabledPeltLog) AddLogIfPresent(s, "MES logs", MesLogFolder());
  if (SystemIni.SaveSNIni) {
    // The markers lie beside the program, one per drive of the run.
    bool marked = false;
    for (const PortSummary& p : s.ports) {
      if (p.outcome != PortSummary::kPassed && p.outcome != PortSummary::kFailed) continue;
      const std::optional<std::string> name = SafeFileNamePart(p.serial);
      const char* suffix = p.outcome == PortSummary::kPassed ? "_PASS.ini" : "_FAIL.ini";
      if (name && plat::PathExists(plat::ResolvePath(ExeFolder() + *name + suffix))) marked = true;
    }
    if (marked) s.logs.emplace_back("Pass/fail markers", plat::ProgramFolder());
  }
  AddLogIfPresent(s, "Debug log", plat::DebugLogPath());
  return s;
}

std::string FormatRunSummary(const RunSummary& s) {
  std::string out;
  char line[512];
  int ran = 0, passed = 0, notRun = 0, notChosen = 0, silent = 0, unformatted = 0;
  for (size_t i = 0; i < s.ports.size(); ++i) {
    const PortSummary& p = s.ports[i];
    switch (p.outcome) {
      case PortSummary::kPassed:
        ++ran, ++passed;
        if (p.formatMissed) {
          ++unformatted;
          std::snprintf(line, sizeof line, "Port %2zu  PASS              SN %s  %s\n", i, p.serial.c_str(), p.text.c_str());
        } else {
          std::snprintf(line, sizeof line, "Port %2zu  PASS              SN %s\n", i, p.serial.c_str());
        }
        break;
      case PortSummary::kFailed:
        ++ran;
        std::snprintf(line, sizeof line, "Port %2zu  FAIL  %.2X%.2X(%.2X%.2X)  SN %s  %s\n", i, p.stepCode, p.failClass,
                      p.failDetail, p.libStatus, p.serial.c_str(), p.text.c_str());
        break;
      case PortSummary::kNotRun:
        ++notRun;
        std::snprintf(line, sizeof line, "Port %2zu  NOT RUN  %s\n", i, p.text.c_str());
        break;
      case PortSummary::kNotChosen:
        ++notChosen;
        std::snprintf(line, sizeof line, "Port %2zu  NOT RUN  %s\n", i, p.text.c_str());
        break;
      case PortSummary::kNoAnswer:
        ++silent;
        std::snprintf(line, sizeof line, "Port %2zu  NOT RUN  %s\n", i, p.text.c_str());
        break;
      case PortSummary::kEmptySlot:
        std::snprintf(line, sizeof line, "Port %2zu  EMPTY    %s\n", i, p.text.c_str());
        break;
      default:
        continue;
    }
    out += line;
  }
  std::snprintf(line, sizeof line, "%d of %d ports passed", passed, ran);
  out += line;
  if (notRun) {
    std::snprintf(line, sizeof line, "; %d chosen port%s did not run", notRun, notRun == 1 ? "" : "s");
    out += line;
  }
  if (notChosen) {
    std::snprintf(line, sizeof line, "; %d drive%s present not chosen", notChosen, notChosen == 1 ? "" : "s");
    out += line;
  }
  if (silent) {
    std::snprintf(line, sizeof line, "; %d drive%s present did not answer", silent, silent == 1 ? "" : "s");
    out += line;
  }
  if (unformatted) {
    std::snprintf(line, sizeof line, "; %d format%s skipped or failed", unformatted, unformatted == 1 ? "" : "s");
    out += line;
  }
  out += "\n";
  if (s.lostRecords) {
    std::snprintf(line, sizeof line, "%d record%s could not be written (see the messages above and the debug log)\n",
                  s.lostRecords, s.lostRecords == 1 ? "" : "s");
    out += line;
  }
  if (s.runMs > 0) {
    std::snprintf(line, sizeof line, "Run time: %lld ms (the last port started %lld ms after the first)\n",
                  static_cast<long long>(s.runMs), static_cast<long long>(s.lastStartMs));
    out += line;
  }
  for (const auto& [label, path] : s.logs) out += label + ": " + path + "\n";
  return out;
}

int RunSummaryExitCode(const RunSummary& s) {
  if (s.lostRecords > 0) return 1;
  int ran = 0;
  for (const PortSummary& p : s.ports) {
    if (p.outcome == PortSummary::kFailed || p.outcome == PortSummary::kNotRun || p.outcome == PortSummary::kNotChosen ||
        p.outcome == PortSummary::kNoAnswer || p.formatMissed)
      return 1;
    if (p.outcome == PortSummary::kPassed) ++ran;
  }
  return ran > 0 ? 0 : 1;
}

int PrintRunSummary(std::FILE* out, uint32_t chosen) {
  const RunSummary s = CollectRunSummary(chosen);
  const std::string text = FormatRunSummary(s);
  std::fputs(text.c_str(), out);
  std::fflush(out);
  return RunSummaryExitCode(s);
}
