#include "device/NvmeRecords.h"

namespace {

// The calling thread's command record buffer. The record starts so that its data area (after
// the 152-byte header) falls on a cache line: the drive fills and copies whole lines.
// Plain data, so every command reaches it without the thread's first-use check.
struct ThreadRecord {
  static constexpr size_t kLine = 64;
  uint8_t* bytes = nullptr;  // as allocated
  uint8_t* record = nullptr;
  size_t capacity = 0;  // from record on
  bool busy = false;
};
constinit thread_local ThreadRecord t_record;

// Frees the thread's buffer when the thread ends; reached only when the buffer grows.
struct ThreadRecordOwner {
  ~ThreadRecordOwner() {
    delete[] t_record.bytes;
    t_record = ThreadRecord{};
  }
};
thread_local ThreadRecordOwner t_owner;

// Zeroes the record's header and the byte after it in plain 16-byte stores: a memset of this
// length becomes a string instruction whose start-up costs more than the stores.
void ZeroHeader(uint8_t* p) {
  typedef uint64_t Block __attribute__((vector_size(16), aligned(1)));
  static_assert(NvmeCommandRecord::kExtra == 9 * 16 + 9);
  Block* b = reinterpret_cast<Block*>(p);
  const Block zero = {0, 0};
  b[0] = zero; b[1] = zero; b[2] = zero; b[3] = zero; b[4] = zero;
  b[5] = zero; b[6] = zero; b[7] = zero; b[8] = zero;
  *reinterpret_cast<Block*>(p + NvmeCommandRecord::kExtra - 16) = zero;
}

}  // namespace

NvmeCommandRecord::NvmeCommandRecord(size_t dataAndMeta, bool zeroData) {
  if (dataAndMeta > SIZE_MAX - kExtra) return;
  const size_t n = dataAndMeta + kExtra;
  ThreadRecord& t = t_record;
  if (!t.busy && n <= kKeepLimit) {
    if (n > t.capacity) {
      // Grow in whole pages so a run of slightly larger commands does not reallocate each time.
      const size_t want = (n + 4095) & ~size_t(4095);
      uint8_t* grown = new (std::nothrow) uint8_t[want + ThreadRecord::kLine];
      if (!grown) return;
      (void)&t_owner;  // the thread frees it when it ends
      const uintptr_t data = reinterpret_cast<uintptr_t>(grown) + sizeof(NvmePassThroughRecord);
      const size_t lead = (ThreadRecord::kLine - data % ThreadRecord::kLine) % ThreadRecord::kLine;
      delete[] t.bytes;
      t.bytes = grown;
      t.record = grown + lead;
      t.capacity = want + ThreadRecord::kLine - lead;
    }
    t.busy = true;
    threadBuffer_ = true;
    bytes_ = t.record;
  } else {
    own_.reset(new (std::nothrow) uint8_t[n]);
    if (!own_) return;
    bytes_ = own_.get();
  }
  size_ = n;
  if (zeroData) {
    std::memset(bytes_, 0, n);
  } else {
    ZeroHeader(bytes_);
    bytes_[n - 1] = 0;
  }
}

NvmeCommandRecord::~NvmeCommandRecord() {
  if (threadBuffer_) t_record.busy = false;
}
