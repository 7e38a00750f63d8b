#pragma once
// The reliability-test (RDT) report a drive leaves in one block after its burn-in: the
// fixed 0x28000-byte layout, the checks that decide whether it passes (signature, finish
// flag, program times, error bits), its version text and its text form "<SN>_RDT.txt".
// Plain functions without state: workers call them at the same time on their own copies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kRdtReportBytes = 0x28000;
inline constexpr int kRdtMaxBadEntries = 4096;

#pragma pack(push, 1)
struct RdtBadBlockEntry {
  uint8_t Loop;
  uint8_t FailType;   // 0 erase, 1 program, 2 read
  uint8_t CellMode;   // 0 SLC, 2 TLC
  uint8_t ChCe;       // channel in bits 7..4, CE in bits 3..0
  uint8_t LunPlane;   // LUN in bits 7..4, plane in bits 3..0
  uint8_t MaxEcc;
  uint16_t Block;
  uint16_t Page;
  uint8_t Temperature;
  uint8_t Reserved11[2];
  uint8_t Reserved13[2];
  uint8_t TimeOut;
  uint8_t Reserved16[16];
};

struct RdtReport {
  char Signature[4];           // "RDT@"
  uint8_t VersionLetter[2];    // read as decimal after "%02X%02X", minus 1936: a letter
  uint8_t VersionDigits[2];
  uint8_t FinishFlag;          // 1 = finished
  uint8_t MaxTemperature;
  uint16_t ErrorBits;          // 0 = pass
  uint16_t RunHours;
  uint16_t RunSecondsInHour;
  uint8_t Reserved16[16];
  uint16_t TotalFailCount;
  uint16_t EraseFailCount;
  uint16_t ProgramFailCount;
  uint16_t ReadFailCount;
  uint8_t Reserved40[8];
  uint8_t MaxEccByDie[4][4][4];  // [CE][CH][die]
  uint8_t Reserved112[544];
  uint8_t SlcLoop;
  uint8_t TestModeBits;        // bit 0 erase, 1 program, 2 read, 7 write all then read
  uint8_t Reserved658[2];
  uint8_t RefMode;             // 0 reference total bad, 1 no reference
  uint8_t SlcEccThreshold;
  uint8_t TlcEccThreshold;
  uint8_t TemperatureThreshold;
  uint16_t TotalFailThreshold;
  uint16_t EraseFailThreshold;
  uint16_t ProgramFailThreshold;
  uint16_t ReadFailThreshold;
  uint8_t Reserved672[16];
  uint8_t TlcLoop;
  uint8_t Reserved689[1376];
  uint8_t ExtendedReportFlag;  // 2 = the report continues past 0x28000 bytes
  uint8_t Reserved2066[14];
  uint16_t SlcTProgByDie[64];
  uint16_t TlcTProgByDie[64];
  uint8_t Reserved2336[1536];
  uint16_t SlcTProgByLun[4][4][2];  // [CH][CE][LUN]
  uint16_t TlcTProgByLun[4][4][2];
  uint8_t Reserved4000[28768];
  RdtBadBlockEntry BadBlockEntries[kRdtMaxBadEntries];
};
#pragma pack(pop)

static_assert(sizeof(RdtBadBlockEntry) == 32);
static_assert(offsetof(RdtBadBlockEntry, Block) == 6);
static_assert(offsetof(RdtBadBlockEntry, Page) == 8);
static_assert(offsetof(RdtBadBlockEntry, Temperature) == 10);
static_assert(offsetof(RdtBadBlockEntry, TimeOut) == 15);
static_assert(sizeof(RdtReport) == kRdtReportBytes);
static_assert(offsetof(RdtReport, FinishFlag) == 8);
static_assert(offsetof(RdtReport, ErrorBits) == 10);
static_assert(offsetof(RdtReport, RunSecondsInHour) == 14);
static_assert(offsetof(RdtReport, TotalFailCount) == 32);
static_assert(offsetof(RdtReport, ReadFailCount) == 38);
static_assert(offsetof(RdtReport, MaxEccByDie) == 48);
static_assert(offsetof(RdtReport, SlcLoop) == 656);
static_assert(offsetof(RdtReport, RefMode) == 660);
static_assert(offsetof(RdtReport, TotalFailThreshold) == 664);
static_assert(offsetof(RdtReport, ReadFailThreshold) == 670);
static_assert(offsetof(RdtReport, TlcLoop) == 688);
static_assert(offsetof(RdtReport, ExtendedReportFlag) == 2065);
static_assert(offsetof(RdtReport, SlcTProgByDie) == 2080);
static_assert(offsetof(RdtReport, TlcTProgByDie) == 2208);
static_assert(offsetof(RdtReport, SlcTProgByLun) == 3872);
static_assert(offsetof(RdtReport, TlcTProgByLun) == 3936);
static_assert(offsetof(RdtReport, BadBlockEntries) == 0x8000);

// The report over a buffer of at least kRdtReportBytes (the layout is byte-aligned).
inline const RdtReport* AsRdtReport(const void* block) { return static_cast<const RdtReport*>(block); }

// The first four bytes are "RDT@".
bool CheckRDTSignature(const void* report);
// The finish flag is exactly 1.
bool IsRDTFinished(const void* report);
// No error bit is set.
bool IsRDTPass(const void* report);

// The program-time check over the 64 SLC and 64 TLC values per die. A value over its limit
// (signed compare) sets fail bit 0 (SLC) or 1 (TLC) and is not counted in the maximum.
// tlcMaxima: the TLC maximum before its last raise in the upper 16 bits, the maximum in
// the lower 16 bits. True when no tested value is over its limit.
bool CheckRDTTProg(const void* report, uint8_t checkSlc, int32_t slcLimit, uint8_t checkTlc, int32_t tlcLimit,
                   int32_t* slcMax, uint32_t* tlcMaxima, uint8_t* failBits);

// The five-character version text ("%C%.2X%.2X"): 0x20 0x19 0x12 0x26 gives "S1226".
std::string RdtVersionText(const void* report);

// The valid bad-block entries: the total fail count, at most 4096.
int RdtBadEntryCount(const void* report);

// Pieces the worker's text file and the result page draw alike: the bad-block list's
// heading, the two headings and four CE rows of the highest ECC by die, and a bad-block line
// up to its temperature column (seq from 1; kindCount the entry's number among its type).
extern const char kRdtBadInfoHeading[];
std::vector<std::string> RdtMaxEccByDieLines(const void* report);
std::string RdtBadEntryLineStart(const RdtBadBlockEntry& e, int seq, int kindCount);

// The text form of a report (CR LF line ends); extraLine may be null.
std::string RdtReportText(const void* report, const char* extraLine);
// "<program folder>RDT File\<SN>_RDT.txt", replaced. Nothing happens without a report,
// without a serial number that can name a file, or when the file cannot be created.
void WriteRDTReportText(const char* serialNumber, const void* report, const char* extraLine);
// The path WriteRDTReportText uses; "" when the serial number cannot name a file.
std::string RdtReportTextPath(const char* serialNumber);
