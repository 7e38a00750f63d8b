/*
 * Builds a dated trace path for a port, keeps it in the worker's TracePath and appends text there,
 * so OpenTraceLog has to run before the TraceLine overload that takes no file name.
 */
#include "worker/TraceLog.h"

#include <cstdio>

#include "foundation/FileUtils.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "worker/Initzyrdisku.h"

std::string TraceFileName(const plat::LocalTime& date, unsigned port) {
  char name[96];
  std::snprintf(name, sizeof name, "%04d%02d%02d_Port%u_Trace.txt", date.year, date.month, date.day, port);
  return ExeFolder() + "Log File\\Trace\\" + name;
}

void OpenTraceLog(InitZyrDiskThread& worker) {
  if (!worker.PortRec) return;
  const std::string path = TraceFileName(plat::LocalNow(), worker.PortRec->PortIndex);
  // A name that does not fit is not cut into another file's name: no trace then.
  if (path.size() >= sizeof worker.TracePath) {
    // The size test counts the closing zero, and TraceLine returns early on an empty path.
    worker.TracePath[0] = '\0';
    return;
  }
  CopyTextField(worker.TracePath, sizeof worker.TracePath, path.c_str());
  // A second run on the same day finds the file, so the banner is not repeated.
  if (!plat::IsRegularFile(plat::ResolvePath(worker.TracePath))) AppendTextFile(worker.TracePath, kTraceBanner);
}

void TraceLine(InitZyrDiskThread& worker, const char* fileName, const std::string& text) {
  if (!worker.PortRec || !worker.PortRec->EnableDebugLog || !fileName || !*fileName) return;
  AppendTextFile(fileName, text);
}

void TraceLine(InitZyrDiskThread& worker, const std::string& text) {
  TraceLine(worker, worker.TracePath, text);
}
