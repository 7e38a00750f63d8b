/*
 * Owns the fixed array of port records and the helpers that size their buffers and reset them.
 * BindPortRecord belongs before InitPortParameters, because it clears the identity fields that
 * preparation fills.
 */
#include "worker/PortRecord.h"

#include <cstring>

namespace {
// The empty destructor means the records are not destroyed at program exit. The constexpr
// constructor has them initialised before any dynamic initialisation runs.
union RecordStore {
  constexpr RecordStore() : records{} {}
  ~RecordStore() {}
  PortRecord records[kPortCount];
};
RecordStore store;
}  // namespace

PortRecord (&PortRecords)[kPortCount] = store.records;

size_t StatusTableSize(int32_t statusBinSizeMb) {
  if (statusBinSizeMb <= 0) return kStatusTableDumpSize;
  // The cast comes first so that the product is formed in size_t; as a 32-bit int, 2048 MB would
  // already overflow. A setting of 4 gives 4194304 bytes.
  return static_cast<size_t>(statusBinSizeMb) * 1048576u;
}

size_t RdtBufferSize(int32_t rdtResultSizeKb) {
  const size_t asked = rdtResultSizeKb > 0 ? static_cast<size_t>(rdtResultSizeKb) * 1024u : 0;
  // The setting can only enlarge the buffer: zero, negative or small values all give
  // kRdtReportSize.
  return asked < kRdtReportSize ? kRdtReportSize : asked;
}

size_t WorkBufferSize(int index, int32_t statusBinSizeMb, int32_t rdtResultSizeKb) {
  static constexpr size_t kFixed[kWorkBufferCount] = {
      0,       0x40000, 0x40000, 0x40000,  0x400,   0x40000, 0x20000, 0x10000,
      0,       0xA000,  0x400,   0x1000000, 0x48000, 0x4000,  0x4000,  0x4000,
  };
  if (index < 0 || index >= kWorkBufferCount) return 0;
  // These two sizes depend on settings, so they are answered before the fixed table is consulted.
  if (index == kWbStatusTable) return StatusTableSize(statusBinSizeMb);
  if (index == kWbRdtReport) return RdtBufferSize(rdtResultSizeKb);
  return kFixed[index];
}

// The result always ends in a zero and the rest of the field is cleared. With an 8-byte field,
// "ABCDEFGHIJ" is stored as "ABCDEFG" plus one zero; null text clears the whole field.
void CopyTextField(char* field, size_t fieldSize, const char* text) {
  if (!field || fieldSize == 0) return;
  const size_t n = text ? ::strnlen(text, fieldSize - 1) : 0;
  if (n) std::memcpy(field, text, n);
  std::memset(field + n, 0, fieldSize - n);
}

// Only the bindings, the busy and done marks, the identity fields and the report are reset; run
// flags and images already in the record remain.
void BindPortRecord(PortRecord& rec, uint32_t port, PortSlot* slot, PortPanelSink* panel,
                    DeviceLabelSink* labels) {
  rec.Busy = 0;
  rec.Done = 0;
  rec.Slot = slot;
  rec.Panel = panel;
  rec.Labels = labels;
  rec.PortIndex = port;
  std::memset(rec.Psid, 0, sizeof rec.Psid);
  std::memset(rec.Msid, 0, sizeof rec.Msid);
  std::memset(rec.Ppid, 0, sizeof rec.Ppid);
  std::memset(rec.Guid, 0, sizeof rec.Guid);
  std::memset(rec.SerialNumber, 0, sizeof rec.SerialNumber);
  std::memset(rec.ModelName, 0, sizeof rec.ModelName);
  rec.Report = PortReport{};
}
