// Copy compare, clean copy compare and the PCIe lane check.
#include "worker/CopyCompare.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "device/IdentifyLayout.h"
#include "device/QN4812.h"
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "foundation/TextUtils.h"
#include "platform/os/PauseLedger.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"

using namespace flow;
using namespace copycompare;

namespace {

constexpr uint32_t kIdentifySectors = 8;
constexpr uint32_t kPcieReplyBytes = 512;
constexpr size_t kPcieLinkByte = 130;  // bits 4-6: the negotiated lane count
// Compared without its terminating zero, so text may follow the word in the reply.
constexpr char kNoAnswer[] = "UNKNOWN";

// The C library's sample generator (seed 1), one per check.
class SampleRandom {
 public:
  // The unsigned state wraps at 32 bits as part of the sequence. Results run from 0 to 32767; the
  // first one is 16838, whose low byte is 0xC6.
  int Next() {
    next_ = next_ * 1103515245u + 12345u;
    return static_cast<int>((next_ / 65536u) % 32768u);
  }

 private:
  uint32_t next_ = 1;
};

// A plain wait; a worker given up is not kept waiting.
void Pause(InitZyrDiskThread& w, int ms) {
  plat::NotePause(uint32_t(ms));
  w.CancelToken().WaitFor(std::chrono::milliseconds(ms));
}

std::string Progress(const char* head, uint64_t done, uint64_t total) {
  return FormatText("%s (%lld/%lld)", head, static_cast<long long>(done), static_cast<long long>(total));
}

// The serial may fill its field without a terminating zero, hence the bounded length. When no
// usable name part comes back, "_" keeps the file name from starting empty.
std::string SerialPart(const char* serial, size_t length) {
  const auto part = SafeFileNamePart(std::string_view(serial, ::strnlen(serial, length)));
  return part ? *part : std::string("_");
}

// One chunk read into `read` (cleared first): the library's result.
uint8_t ReadChunk(PortRecord& r, uint8_t* read, uint32_t lba, uint32_t count) {
  // Without the clearing, data left from the chunk before could match the pattern and hide a read
  // that delivered nothing.
  std::memset(read, 0, kChunkBytes);
  return Call(QualboxProc.ZyrNVMeReadLba, Drive(r), read, lba, count, Status(r));
}

}  // namespace

// Range type 0 takes a percentage of the namespace, any other type a size in megabytes. 10 percent
// of 1000000 sectors are 100000 sectors, or 781 whole chunks; the 32 sectors left over are not
// tested. On false, *out is untouched.
bool CopyCompareRangeOf(const CopyCompareSettingsView& s, uint64_t nsze, CopyCompareRange* out) {
  if (!out) return false;
  int64_t sectors = 0;
  if (s.rangeType == 0) {
    if (s.percentage < 0) return false;
    // NSZE below 2^63 / 2^31 leaves no overflow; a larger one is no namespace of this world.
    if (nsze > (uint64_t{1} << 56)) return false;
    sectors = static_cast<int64_t>(nsze * static_cast<uint64_t>(s.percentage) / 100);
  } else {
    if (s.mb < 0) return false;
    // One megabyte is 2048 sectors, which makes 16 chunks. The multiplication is done in 64 bits
    // because a large setting would overflow 32.
    sectors = int64_t{s.mb} * (1048576 / 512);
  }
  const uint64_t range = static_cast<uint64_t>(sectors);
  const uint64_t chunks = range / kChunkSectors;
  // The first test also refuses a percentage above 100. The second looks at the end of the last
  // whole chunk, which may be exactly 2^32: the last chunk then starts at 2^32 - 128 and its LBA
  // still fits the library's 32 bits.
  if (range > nsze || chunks * kChunkSectors > kLbaReach) return false;
  out->sectors = range;
  out->chunks = chunks;
  return true;
}

void FillCopyComparePattern(int32_t pattern, uint8_t* buffer, size_t length) {
  // The index is the pattern number, so 3 fills with 0x55. Entry 0 just keeps the numbering, since
  // pattern 0 is handled before the table is used.
  static constexpr uint8_t kFill[] = {0x00, 0x00, 0xFF, 0x55, 0xAA, 0x5A, 0xA5};
  if (pattern == 0) {
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(i);
  } else if (pattern == 7) {
    SampleRandom random;
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(random.Next());
  } else {
    std::memset(buffer, pattern > 0 && pattern < 7 ? kFill[pattern] : 0, length);
  }
}

std::string CopyCompareWriteFile(const char* serial, size_t length) {
  return ExeFolder() + kFailFolder + "\\" + SerialPart(serial, length) + "_WriteBuffer.bin";
}

// The LBA is the first one of the failed chunk, in hexadecimal: the second chunk, at 128, gives
// "_LBA0x80_ReadBuffer.bin".
std::string CopyCompareReadFile(const char* serial, size_t length, uint32_t lba) {
  return ExeFolder() + kFailFolder + "\\" + SerialPart(serial, length) + FormatText("_LBA0x%X_ReadBuffer.bin", lba);
}

// Identifies the controller and the namespace, checks the range, writes all chunks and then reads
// them all back. The same 64 KB pattern goes to each chunk, so one buffer serves both passes. A
// range with no whole chunk passes without a write or read.
uint8_t CopyCompare(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  Show(w, "Copy Compare", 98);
  // Set before the first step that can fail, so the mark also stands after a failed check.
  w.CopyCompareRan.store(1);

  std::unique_ptr<uint8_t[]> id(new uint8_t[id_ctrl::kSize]());
  if (!Ok(Call(QualboxProc.ZyrNVMeIdentifyDevice, Drive(r), id.get(), kIdentifySectors, 0u, 1u, Status(r)))) {
    FailWith(w, failclass::kIdentify, libop::kIdentify);
    return 0;
  }
  // The serial names the fail files. It is copied out here because the same buffer is cleared and
  // reused for the namespace data.
  char serial[id_ctrl::kSerialNumberLength] = {};
  std::memcpy(serial, id.get() + id_ctrl::kSerialNumber, sizeof serial);
  std::memset(id.get(), 0, id_ctrl::kSize);
  if (!Ok(Call(QualboxProc.ZyrNVMeIdentifyDevice, Drive(r), id.get(), kIdentifySectors, 1u, 0u, Status(r)))) {
    FailWith(w, failclass::kIdentify, libop::kIdentify);
    return 0;
  }
  const uint64_t nsze = Le64(id.get() + id_ns::kSize64);

  // A range beyond the namespace, or beyond what the library can address, is refused before
  // anything is written (never a write at a wrapped LBA).
  CopyCompareRange range;
  if (!CopyCompareRangeOf(CopyCompareSettingsView::Of(r.CopyCompareSettings), nsze, &range)) {
    FailOwn(w, failclass::kWriteSector);
    return 0;
  }
  std::unique_ptr<uint8_t[]> pattern(new uint8_t[kChunkBytes]), read(new uint8_t[kChunkBytes]);
  FillCopyComparePattern(r.CopyCompareSettings[1], pattern.get(), kChunkBytes);
  if (w.CheckTimeIsUp()) return 0;

  const auto countAt = [&](uint64_t lba) {
    // Caps the count at the namespace end, so that no request reaches past its last sector.
    return static_cast<uint32_t>(nsze - lba < kChunkSectors ? nsze - lba : kChunkSectors);
  };
  uint64_t lba = 0;
  for (uint64_t j = 0; j < range.chunks; ++j, lba += kChunkSectors) {
    if (j % kProgressEvery == 0) Show(w, Progress("Copy Compare Write", j, range.chunks).c_str(), 98);
    const uint32_t count = countAt(lba);
    bool written = Ok(Call(QualboxProc.ZyrNVMeWriteLba, Drive(r), static_cast<const uint8_t*>(pattern.get()),
                           static_cast<uint32_t>(lba), count, Status(r)));
    // One attempt and up to five retries, 5 ms apart: a chunk gets six attempts before the step
    // fails.
    for (int retry = 0; !written && retry < kRetries; ++retry) {
      Pause(w, kRetryWaitMs);
      written = Ok(Call(QualboxProc.ZyrNVMeWriteLba, Drive(r), static_cast<const uint8_t*>(pattern.get()),
                        static_cast<uint32_t>(lba), count, Status(r)));
    }
    if (!written) {
      FailWith(w, failclass::kWriteSector, libop::kWriteSector);
      return 0;
    }
    if (w.CheckTimeIsUp()) return 0;
  }

  // Reading starts again at LBA 0 only after the last chunk is written. Both loops must step
  // through the same LBAs, or the compare would meet sectors that were not written.
  lba = 0;
  for (uint64_t j = 0; j < range.chunks; ++j, lba += kChunkSectors) {
    if (j % kProgressEvery == 0) Show(w, Progress("Copy Compare Read && Compare", j, range.chunks).c_str(), 99);
    const uint32_t count = countAt(lba);
    const uint32_t at = static_cast<uint32_t>(lba);
    bool readOk = Ok(ReadChunk(r, read.get(), at, count));
    for (int retry = 0; !readOk && retry < kRetries; ++retry) {
      Pause(w, kRetryWaitMs);
      readOk = Ok(ReadChunk(r, read.get(), at, count));
    }
    if (!readOk) {
      FailWith(w, failclass::kReadSector, libop::kReadSector);
      return 0;
    }
    // Only the sectors read count.
    const size_t bytes = size_t{count} * 512;
    bool same = std::memcmp(read.get(), pattern.get(), bytes) == 0;
    // A mismatch is read again up to five times, and one matching read is enough to pass. A read
    // that fails here counts as a mismatch, so the step then ends with the compare class and not
    // the read class.
    for (int retry = 0; !same && retry < kRetries; ++retry) {
      Pause(w, kRetryWaitMs);
      same = Ok(ReadChunk(r, read.get(), at, count)) && std::memcmp(read.get(), pattern.get(), bytes) == 0;
    }
    if (!same) {
      FailOwn(w, failclass::kCompare);
      // Both files hold the full 64 KB buffers. The read file shows the last retry, not the first
      // mismatch, because each retry overwrites the buffer.
      WriteBinaryFile(CopyCompareWriteFile(serial, sizeof serial), pattern.get(), static_cast<uint32_t>(kChunkBytes));
      WriteBinaryFile(CopyCompareReadFile(serial, sizeof serial, at), read.get(), static_cast<uint32_t>(kChunkBytes));
      return 0;
    }
    if (w.CheckTimeIsUp()) return 0;
  }
  return 1;
}

// The format call's result alone decides; the namespace is not read afterwards. A failure gets
// this step's own class.
uint8_t CleanCopyCompare(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  Show(w, "Clean Copy Compare", 99);
  if (Ok(Call(QualboxProc.ZyrNVMeFormat, Drive(r)))) return 1;
  FailOwn(w, failclass::kClearCopyCompare);
  return 0;
}

uint8_t CheckPcieLane(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  uint8_t reply[kPcieReplyBytes] = {};
  // A missing device and a nonzero result of the query fail the same way.
  if (!r.Device || r.Device->ReadPcieConfig(reply, sizeof reply) != 0) {
    FailOwn(w, failclass::kReadPcieConfig);
    return 0;
  }
  // The firmware does not know the query.
  if (std::memcmp(reply, kNoAnswer, sizeof kNoAnswer - 1) == 0) {
    FailOwn(w, failclass::kFwNotSupport);
    return 0;
  }
  const uint8_t lanes = static_cast<uint8_t>((reply[kPcieLinkByte] >> 4) & 7);
  // Stored before the comparison, so the report shows the measured count on a mismatch too.
  r.Report.LaneCount = lanes;
  const int32_t index = r.PcieLaneIndex;
  // Index 0, 1 or 2 asks for 1, 2 or 4 lanes: a link byte of 0x40 gives 4 lanes and passes with
  // index 2. The range is tested first because shifting by a negative index is undefined.
  if (index < 0 || index > 2 || lanes != (1u << index)) {
    FailOwn(w, failclass::kLaneMismatch);
    return 0;
  }
  return 1;
}
