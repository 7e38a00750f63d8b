#include "results/ProductionLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/SystemIni.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "results/TextFormat.h"
#include "worker/PortRecord.h"

char LogFilePath[kLogFilePathSize] = {};
int32_t LogLineCounter = 0;
plat::LocalTime LogDay;

namespace {


// A text field of the record, at most `limit` characters. Serial numbers and PPIDs come
// from barcodes and the command server: a tab or line end in one would shift the columns
// or start a line of its own, so control characters are written as '?'.
std::string Field(const char* text, size_t size, size_t limit) {
  const size_t n = ::strnlen(text, size < limit ? size : limit);
  std::string out(text, n);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

const char* StepText(int32_t result) {
  switch (result) {
    case kStepPass: return "Pass";
    case kStepFail: return "Fail";
    default: return "----";  // not run, or a value no step writes
  }
}

std::string DateTime(const plat::LocalTime& t) {
  return FormatText("\t%04d/%02d/%02d ", t.year, t.month, t.day) + FormatText("%02d:%02d:%02d   ", t.hour, t.minute, t.second);
}

// Something is there: a file that opens for reading, or one that exists but cannot be read,
// which must get no second header and is reported when its numbers are read.
bool ReadableFile(const char* path) {
  const std::string local = plat::ResolvePath(path);
  if (plat::PathExists(local)) return true;
  plat::InputFile f;
  return f.Open(local);
}

// The running number at the start of a line: its first six characters, read as decimal.
bool LineNumber(const std::string& line, int32_t& number) {
  if (line.size() < 6) return false;
  int32_t value = 0;
  for (size_t i = 0; i < 6; ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  number = value;
  return true;
}

}  // namespace

LogColumns LogColumnsFrom(const SYSTEM_INI& s) {
  LogColumns c;
  c.ppid = s.EnablePPID != 0;
  c.guid = s.ShowGUID != 0;
  c.psid = s.ShowSupportPSID != 0;
  return c;
}

std::string ProductionLogHeader(const LogColumns& columns) {
  std::string h = "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     ";
  if (columns.ppid) h += "\t            PPID                 ";
  if (columns.guid) h += "\t            GUID                 ";
  if (columns.psid) h += "\t      MSID                   \tPSID                  ";
  h += "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     "
       "\tDL_ISP   \tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tResult  ";
  h += "\r\n";
  return h;
}

std::string ProductionLogLine(const PortRecord& rec, const LogColumns& columns) {
  const PortReport& r = rec.Report;
  std::string line = FormatText("%06u  ", r.Number);
  line += FormatText("\t%06u  ", r.Port);
  line += DateTime(r.StartTime);
  line += DateTime(r.EndTime);
  const std::string serial = Field(r.SerialNumber, sizeof r.SerialNumber, 20);
  line += "\t" + serial + std::string(20 - serial.size(), ' ');
  if (columns.ppid) line += "\t " + Field(rec.Ppid, sizeof rec.Ppid, 32) + " ";
  if (columns.guid) {
    line += "\t";
    for (size_t i = 0; i < 16; ++i) line += FormatText("%02X", rec.Guid[i]);
  }
  if (columns.psid) {
    line += "\t " + Field(rec.Msid, sizeof rec.Msid, 16) + " ";
    // The PSID resets the drive's security to factory state: the column keeps its width
    // but never holds the value itself.
    const size_t psidLength = ::strnlen(rec.Psid, 32);
    line += "\t " + std::string(psidLength, '*') + " ";
  }
  line += FormatText("\t    %05u        ", unsigned(r.OriginalBad));
  line += FormatText("\t    %05u         ", unsigned(r.PretestBad));
  line += rec.SlcTProgSorting ? FormatText("\t  %04d    ", rec.SlcTProgMax) : std::string("\t  ----    ");
  line += rec.TlcTProgSorting ? FormatText("\t     %04d   ", rec.TlcTProgMax) : std::string("\t     ----   ");
  line += rec.TlcTProgSorting ? FormatText("\t     %04d     ", rec.TlcTProgSecond) : std::string("\t     ----     ");
  line += FormatText("\t  %s      ", StepText(r.PretestResult));
  line += FormatText("\t  %s   ", StepText(r.DlIspResult));
  line += FormatText("\t  %s      ", StepText(r.CheckIspResult));
  line += FormatText("\t  %s       ", StepText(r.CopyCompareResult));
  line += FormatText("\t  %s   ", StepText(r.ClearCcResult));
  line += FormatText("\t  %s      ", StepText(r.QcResult));
  if (r.FinalResult == kStepPass)
    line += "\tPass";
  else
    line += FormatText("\t%.2X%.2X(%.2X%.2X)", rec.StepCode, rec.FailClass, rec.FailDetail, rec.LibStatus[1]);
  line += "\r\n";
  return line;
}

int WriteLogHeader(const char* path, const LogColumns& columns) {
  if (ReadableFile(path)) return 1;
  // The header carries its own "\r\n"; written as bytes, not through the text appender.
  const std::string header = ProductionLogHeader(columns);
  plat::AppendToFile(plat::ResolvePath(path), header.data(), header.size());
  return 0;
}

int WriteLogHeader(const char* path) { return WriteLogHeader(path, LogColumnsFrom(SystemIni)); }

void ResumeLogNumber(const char* path, int32_t& counter, const LogColumns& columns) {
  if (WriteLogHeader(path, columns) == 0) return;
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(plat::ResolvePath(path), bytes)) {
    const std::string text = std::string("Cannot open ") + path;
    ShowWarningBox(text.c_str());
    return;
  }
  // Whole lines, however long: a line cut into pieces would read its middle as a number.
  // Lines before the header (there are none in a file the station wrote) count as well,
  // and so do lines of a file whose header was lost, so that no number comes twice.
  size_t start = 0;
  const std::string text(bytes.begin(), bytes.end());
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    int32_t number = 0;
    if (LineNumber(text.substr(start, std::min<size_t>(end - start, 8)), number) && number > counter) counter = number;
    start = end + 1;
  }
}

void ResumeLogNumber(const char* path, int32_t& counter) { ResumeLogNumber(path, counter, LogColumnsFrom(SystemIni)); }

int AppendLogLine(const char* path, const PortRecord& rec, const LogColumns& columns) {
  WriteLogHeader(path, columns);  // a file deleted during the day gets its header again
  const std::string line = ProductionLogLine(rec, columns);
  // Whole or not at all, and never joined to a line a crash cut off.
  return plat::AppendToFile(plat::ResolvePath(path), line.data(), line.size(), "\r\n") ? 1 : 0;
}

int AppendLogLine(const char* path, const PortRecord& rec) { return AppendLogLine(path, rec, LogColumnsFrom(SystemIni)); }

void InitLogFileName(const LogColumns& columns) {
  const plat::LocalTime t = plat::LocalNow();
  std::snprintf(LogFilePath, sizeof LogFilePath, "%sLog File\\%04d%02d%02d_000.txt",
                ExeFolder().c_str(), t.year, t.month, t.day);
  LogLineCounter = 0;
  ResumeLogNumber(LogFilePath, LogLineCounter, columns);
}

void InitLogFileName() { InitLogFileName(LogColumnsFrom(SystemIni)); }

int WriteReportLine(const char* logPath, PortRecord& rec, const LogColumns& columns) {
  if (IsNewDay(LogDay)) {
    LogDay = plat::LocalNow();
    InitLogFileName(columns);
  }
  LogLineCounter += 1;
  rec.Report.Number = static_cast<uint32_t>(LogLineCounter);
  return AppendLogLine(logPath, rec, columns);
}

int WriteReportLine(const char* logPath, PortRecord& rec) {
  return WriteReportLine(logPath, rec, LogColumnsFrom(SystemIni));
}
