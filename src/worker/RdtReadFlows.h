#pragma once
// The read-RDT-result runs: a drive's reliability-test report read back into its port record
// (RdtCopy, RdtStatus, thresholds), the raw report written to "RDT File\<SN>_RDT.bin" and,
// for the second-generation firmware, its four CRLC logs. One run over the controller's own
// commands (the report read straight from flash pages) and one through the pretest library
// (from the system-block dump, or extracted by the library).
//
// Every read clears RdtCopy and RdtStatus first, so a failed read never shows an earlier
// drive's report; a report file is written only for a report read to its end, so a good file
// is never replaced by a partial one.
#include <cstddef>
#include <cstdint>
#include <string>

class InitZyrDiskThread;
struct PortRecord;

// Puts both runs into the worker's flow table.
void InstallRdtReadFlows();

uint8_t ReadRdtResultFwFlow(InitZyrDiskThread& w);
uint8_t ReadRdtResultLibFlow(InitZyrDiskThread& w);

// The report read from consecutive pages of block 0, from the page the drive information
// names (byte 191); 1 when read whole and signed "RDT@" (RdtCopy, version text and files
// then written), 0 otherwise (nothing written).
uint8_t ReadRdtReportFromPages(InitZyrDiskThread& w, PortRecord& r);
// The report read from the RDT block (drive information byte 35) page by page; 1 only when
// read to its end (RdtCopy and files written), 0 otherwise (nothing written).
uint8_t ReadRdtReportByScan(InitZyrDiskThread& w, PortRecord& r);

// The report's version text ("S1226") into RdtStatus.FirmwareVersion.
void FormatRdtVersionText(PortRecord& r, const uint8_t* report);
// The four CRLC logs of a report buffer of at least kRdtCrlcBufferBytes.
inline constexpr size_t kRdtCrlcLogBytes = 0xCC000;
inline constexpr size_t kRdtCrlcBufferBytes = 0x28000 + 4 * kRdtCrlcLogBytes;
inline constexpr int32_t kRdtCrlcMinimumKb = 3424;
void WriteCrlcLogs(InitZyrDiskThread& w, const uint8_t* buffer);

// "<program folder>RDT File\<SN>_RDT.bin" and "...\<SN>_CH<i>_CRLC_log.bin"; "" when the
// serial number cannot name a file.
std::string RdtReportFilePath(const char* serial, size_t length);
std::string RdtCrlcFilePath(const char* serial, size_t length, int channel);
