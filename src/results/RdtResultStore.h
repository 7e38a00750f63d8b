#pragma once
// The result store of a reliability-test read run: one report slot, one threshold slot and
// one read status per port. The RDT-read finish handling fills it from the port records once
// every worker has ended; the RDT page shows any port from it without touching the drive.
// Owned by the main window for the whole program run; UI thread only.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "worker/PortRecord.h"  // RdtPortStatus and its codes, kRdtReportSize

inline constexpr int kRdtStorePorts = 12;
inline constexpr size_t kRdtThresholdBytes = 48;
// What the page is handed for one port: the report, then the port's thresholds.
inline constexpr size_t kRdtShownBufferBytes = kRdtReportSize + kRdtThresholdBytes;

// Per-port program/erase/read thresholds a drive keeps for its CH-CE bad-block counts. Inside
// each group the byte for CE c and channel h is at c * 4 + h.
#pragma pack(push, 1)
struct RdtChCeThresholds {
  uint8_t Erase[16];
  uint8_t Program[16];
  uint8_t Read[16];
};
#pragma pack(pop)
static_assert(sizeof(RdtChCeThresholds) == kRdtThresholdBytes);
static_assert(offsetof(RdtChCeThresholds, Program) == 16);
static_assert(offsetof(RdtChCeThresholds, Read) == 32);
inline constexpr int RdtThresholdIndex(int ce, int channel) { return ce * 4 + channel; }

class RdtResultStore {
 public:
  // The slots are allocated and zeroed on first need; false when memory ran out (nothing
  // changes then). Thresholds exist only where the drives supply them (EnRDTCHCETH).
  bool AllocateReports();
  bool AllocateThresholds();
  bool HasReports() const { return reports_ != nullptr; }
  bool HasThresholds() const { return thresholds_ != nullptr; }

  // The start of every store-road read: every slot that exists and every status zero.
  void Clear();

  // Slot i (0..11): kRdtReportSize bytes, kRdtThresholdBytes bytes; null when the slots do
  // not exist or i is outside 0..11.
  uint8_t* Report(int port);
  const uint8_t* Report(int port) const;
  uint8_t* Thresholds(int port);
  const uint8_t* Thresholds(int port) const;
  RdtPortStatus& Status(int port) { return status_[Index(port)]; }
  const RdtPortStatus& Status(int port) const { return status_[Index(port)]; }

  // Port i's report and, when the thresholds exist, its thresholds into a buffer of
  // kRdtShownBufferBytes (zero where the store has nothing). False for a port outside 0..11.
  bool CopyShown(int port, uint8_t* out) const;

  // Fills port i's slots from its record (report copy, thresholds, read status).
  void StorePort(int port, const PortRecord& rec);

 private:
  static int Index(int port) { return port >= 0 && port < kRdtStorePorts ? port : 0; }
  static bool Valid(int port) { return port >= 0 && port < kRdtStorePorts; }
  struct FreePages {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], FreePages> reports_;  // zeroed pages: a slot costs what a read wrote
  std::unique_ptr<uint8_t[]> thresholds_;
  RdtPortStatus status_[kRdtStorePorts] = {};
};
