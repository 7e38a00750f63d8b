#pragma once
// Preparation of a port's record around its worker, on the UI thread: the run flags and
// window options before the worker exists (SetPortOptionFlags), the image copies and the
// port's MP-info block (InitPortParameters), the report's start stamp once the worker is
// bound (StartPortRecord), and the port's production-log line after the run
// (WriteReportLine). Everything a flow needs from the main window arrives here in the run's
// inputs; what preparation decides goes back to Start as its result.
#include <cstdint>
#include <string>

#include "firmware/MpInfoBuilder.h"
#include "platform/os/Clock.h"
#include "worker/PortRecord.h"
#include "worker/RunInputs.h"

// The run flags from the run's configuration and settings, the port's slot (by the record's
// PortIndex) and the window options.
void SetPortOptionFlags(PortRecord& rec, const RunInputs& run);

// What preparation decided for one port.
struct PortPreparation {
  // kMpInfoReady: the port is ready. kMpInfoPortFailed: Start shows "port%d inital card
  // parameter error" and starts no worker for the port. kMpInfoStopStart: the serial-number
  // settings stop the whole Start (after their box).
  int result = kMpInfoPortFailed;
  std::string serialNumber;  // the serial number the port's drive receives
  std::string nextSnStart;   // EDT_SNStart for the next drive (the run's own when not counted)
};
// The firmware set copied for the port, the port's MP-info block built from the run's
// configuration and settings and the window's inputs, then the copies, sizes, tables and
// identity fields moved into the record (ParamTable and ParamAux cleared). `ledger` holds the
// serial numbers handed out during this Start: Start keeps one for all the ports it prepares,
// so no two drives of the run get the same one.
PortPreparation InitPortParameters(PortRecord& rec, const RunInputs& run, SerialLedger& ledger);
// The serial-number changer's run (InitPortParameters with ENSNINDICATOR): only the preloaded
// MPISP image is copied, and the port's Setting.set row names its serial number and model.
// Failed when no MPISP image was loaded.
PortPreparation PrepareSnChangerPort(PortRecord& rec, const RunInputs& run);

// The report cleared and stamped: port number, start time, model, serial number, PPID, GUID.
void StartPortRecord(PortRecord& rec);
