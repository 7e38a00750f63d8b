#pragma once
// The QC check: a finished drive read back (Identify Controller and Namespace, the drive
// information, the MP-info block) and compared with what the run's configuration asked for
// (identity, capacity, EUI-64 and every CID parameter); the short check of a drive that runs
// the RDT firmware; and the QC-only flow of the QC tool button. Only the controller's own
// commands are used, so no work buffers are needed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct PortRecord;
struct SYSTEM_INI;
struct TestProcedureStruct;
class InitZyrDiskThread;

// What a comparison found: class 0 and no text when everything matched.
struct QcOutcome {
  uint8_t failClass = 0;
  std::string text;
};

// The four blocks read off the drive.
struct QcReadBack {
  const uint8_t* controller = nullptr;  // Identify Controller, 4096 bytes
  const uint8_t* ns = nullptr;          // Identify Namespace 1, 4096 bytes
  const uint8_t* driveInfo = nullptr;   // 1024 bytes
  const uint8_t* mpInfo = nullptr;      // 8192 bytes
};

// A text field of the drive against the expected one: every position holds the expected
// character or a blank, and a field of blanks only matches an expected value of blanks (or
// none).
bool QcTextMatches(const char* drive, const char* expected, size_t length);

// Sectors the namespace must hold at least for the configuration's capacity method (0 for
// method 0, which is not compared, and for a capacity that names no size).
uint64_t QcExpectedSectors(const TestProcedureStruct& cfg);

// Checks 5 to 39 over the blocks read, in order; the first mismatch gives its class and
// text. diskSizeCheck runs at its place (only when the configuration's namespaces are not
// split): 1 large enough, 0 too small, -1 Identify Namespace failed.
QcOutcome CompareQcReadBack(const QcReadBack& data, const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                            const PortRecord& rec, const std::function<int()>& diskSizeCheck);

// The namespace against the capacity of the worker's configuration: 1 large enough, 0 not
// (FailClass kIdentify when Identify Namespace failed).
uint8_t CheckDiskSize(InitZyrDiskThread& worker);

// Reads the drive and compares (1 pass, 0 FailClass and QcFailText set).
uint8_t QcCheck(InitZyrDiskThread& worker);
// A drive with the RDT firmware: its drive information and the RDT bytes of the CID page in
// flash: 1 pass, 0 with FailClass.
uint8_t QcCheckRdtFirmware(InitZyrDiskThread& worker);

// The QC-only flow (step 0x62): the drive must run its installed firmware; the result text
// and the report's QC and final results follow.
uint8_t QcOnlyFlow(InitZyrDiskThread& worker);
// Puts the QC-only flow into the worker's flow table.
void InstallQcOnlyFlow();
