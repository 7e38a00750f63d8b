/*
 * Turns the outcome of one port's run into two kinds of file: a text log named by local time and
 * new serial number, and a one-byte pass or fail marker. WriteMesLog takes one clock reading and
 * uses it for both the file name and the Time line that MesLogText builds, so the two agree.
 * Serial numbers reach a file name through SafeFileNamePart, and free texts reach the log through
 * OneLine. No state is kept between calls.
 */
#include "config/MesLog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/SafeFileName.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace {

constexpr int kMesNameTries = 1000;

// A value stays on its own line: CR, LF and NUL become blanks.
std::string OneLine(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return r;
}

}  // namespace

std::string MesLogFolder() { return plat::ResolvePath("C:\\MES_Log\\"); }

std::string MesLogText(const MesLogInput& in, int year, int month, int day, int hour, int minute, int second) {
  char time[64];
  std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  const bool passed = in.failClass == 0 && !in.failed;
  std::string t;
  t += "[LogData]\r\n";
  t += "BusType=NVMe\r\n";
  t += "OldSN=" + OneLine(in.oldSerial) + "\r\n";
  t += "NewSN=" + OneLine(in.newSerial) + "\r\n";
  t += std::string("Time=") + time + "\r\n";
  t += passed ? "Result=Pass\r\n" : "Result=NG\r\n";
  t += passed ? std::string("ErrorDesc=\r\n") : "ErrorDesc=" + OneLine(in.resultText) + "\r\n";
  // The size test covers the two bytes at offsets 10 and 11 read below, and it stands before
  // memcmp so that a null or short area is not read.
  const bool rdtValid = in.pretestOptionIndex == 3 && in.rdtReport && in.rdtReportSize >= 12 &&
                        std::memcmp(in.rdtReport, "RDT@", 4) == 0;
  if (rdtValid) {
    // Low byte first: bytes 0x01 and 0x02 give 0x0201, and a bit set in either byte means Fail.
    const unsigned errorBits = in.rdtReport[10] | (in.rdtReport[11] << 8);
    t += errorBits ? "RDT result=Fail\r\n" : "RDT result=Pass\r\n";
  } else {
    t += "RDT result=\r\n";
  }
  t += "Station=" + OneLine(in.stationText) + "\n";
  return t;
}

bool WriteMesLog(const MesLogInput& in) {
  const plat::LocalTime now = plat::LocalNow();
  const std::string folder = MesLogFolder();
  if (!plat::IsDirectory(folder)) CreateFolderPath(folder);
  // An empty serial number keeps the file name's form; anything else must name a file.
  std::string part;
  bool ok = true;
  if (!in.newSerial.empty()) {
    auto safe = SafeFileNamePart(in.newSerial);
    ok = safe.has_value();
    if (ok) part = *safe;
  }
  if (ok) {
    // Date, time and underscores take 16 characters, so up to 383 characters of the serial part
    // fit and snprintf cuts the rest.
    char stem[400];
    std::snprintf(stem, sizeof stem, "%04d%02d%02d_%02d%02d%02d_%s", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, part.c_str());
    const std::string text = MesLogText(in, now.year, now.month, now.day, now.hour, now.minute, now.second);
    // A log never replaces another: drives given the same serial number in the same second
    // each keep theirs, the later ones under "_1", "_2", ...
    bool taken = true;
    ok = false;
    // The loop goes on while the write reports the name as taken, up to "_999"; another kind of
    // failure ends it with ok false.
    for (int n = 0; taken && n < kMesNameTries; ++n) {
      const std::string name = n == 0 ? std::string(stem) : std::string(stem) + "_" + std::to_string(n);
      ok = plat::WriteFileNew(folder + name + ".txt", text.data(), text.size(), &taken);
    }
  }
  if (!ok) ShowErrorBoxWithOwner(nullptr, "Pelt log file save fail !!");
  return ok;
}

int WritePassFailMarker(const std::string& serial, bool passed) {
  auto safe = SafeFileNamePart(serial);
  if (!safe) return 0;
  const uint8_t zero = 0;
  return WriteBinaryFile(ExeFolder() + *safe + (passed ? "_PASS.ini" : "_FAIL.ini"), &zero, 1);
}
