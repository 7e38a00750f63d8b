// The read-back compare of the MP-info block and the information block.
#include "worker/ReadBackCompare.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "device/QN4812.h"
#include "firmware/MpInfoBlock.h"
#include "foundation/ByteUtils.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"

using namespace flow;
using namespace readback;

namespace {

// The drive information (the parameter table) into `table`; false when it cannot be read.
bool ReadTable(PortRecord& r, uint8_t* table) {
  return r.Device && r.Device->ReadDriveInfo(table, kDriveInfoSize) == 0;
}

bool SameReference(const uint8_t* at, const PortRecord& r) {
  return std::memcmp(at, r.MpInfo.Bytes, kReferenceBytes) == 0;
}

// A dump of a read-back of the information block: where the block holds an MP-info block at
// its reference place, the PSID bytes in the file are stars.
void DumpInfoBlock(InitZyrDiskThread& w, const char* name, const uint8_t* block, size_t length, size_t reference) {
  std::vector<uint8_t> copy(block, block + length);
  const size_t psid = reference + mpinfo::kPsid.offset;
  if (psid < length) std::memset(copy.data() + psid, '*', std::min<size_t>(mpinfo::kPsid.length, length - psid));
  Dump(w, name, copy.data(), copy.size(), false);
}

}  // namespace

uint32_t InfoBlockMpInfoOffset(int32_t core0Size) { return core0Size == 0xA0000 ? 0x90000u : 0xE0000u; }

InfoBlockReadPlan PlanInfoBlockRead(const uint8_t* table, size_t bytes, int32_t core0Size) {
  InfoBlockReadPlan plan;
  plan.pageBytes = std::min<size_t>(size_t{table[driveinfo::kSectorsPerPage]} * 512, kMaxPageBytes);
  plan.first = table[driveinfo::kInfoBlockPage];
  plan.reference = InfoBlockMpInfoOffset(core0Size);
  // A table without a page size describes no flash the block could be read from.
  if (plan.pageBytes == 0) {
    plan.failClass = failclass::kReadDriveInfo;
    return plan;
  }
  // The reference must lie within the block; nothing is read past it.
  if (plan.reference + kReferenceBytes > bytes) {
    plan.failClass = failclass::kInfoLsSignatureMismatch;
    return plan;
  }
  plan.pages = (bytes + plan.pageBytes - 1) / plan.pageBytes;
  return plan;
}

uint8_t CompareMPInfoData(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  if (!r.Device) {
    FailOwn(w, failclass::kReadDriveInfo);
    return 0;
  }
  // Each failure sets its class and the steps go on: the last failure's class stays.
  uint8_t result = 1;
  uint8_t table[kDriveInfoSize] = {};
  if (!ReadTable(r, table)) {
    FailOwn(w, failclass::kReadDriveInfo);
    result = 0;
  }
  uint8_t page[kMpInfoPageRead] = {};
  if (r.Device->ReadFlashPageRaw(page, sizeof page, table[driveinfo::kMpInfoBlock], 0, kMpInfoAddress, 0, 0, 0,
                                 kRawReadMode) != 0) {
    FailOwn(w, failclass::kReadFlashPage);
    result = 0;
  }
  if (!SameReference(page, r)) {
    FailOwn(w, failclass::kMpInfoSignatureMismatch);
    Dump(w, "ReadBackMPInfoBlock.bin", page, sizeof page, false);
    result = 0;
  }
  return result;
}

uint8_t CompareInfoBlockData(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  const size_t bytes = w.InfoBlockSectors > 0 ? static_cast<size_t>(w.InfoBlockSectors) * 512 : 0;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]);
  if (!block) {
    FailOwn(w, failclass::kAllocInfoBlockMem);
    return 0;
  }
  uint8_t table[kDriveInfoSize] = {};
  if (!ReadTable(r, table)) {
    FailOwn(w, failclass::kReadDriveInfo);
    return 0;
  }
  const InfoBlockReadPlan plan = PlanInfoBlockRead(table, bytes, r.IspCore0Size);
  if (plan.failClass != 0) {
    FailOwn(w, plan.failClass);
    return 0;
  }
  const size_t pageBytes = plan.pageBytes, pages = plan.pages, first = plan.first, reference = plan.reference;
  std::unique_ptr<uint8_t[]> page(new uint8_t[pageBytes]);
  for (uint8_t copy = 0; copy < 2; ++copy) {
    std::memset(block.get(), 0, bytes);
    size_t at = 0;
    for (size_t p = first; p < pages && at < bytes; ++p, at += pageBytes) {
      if (r.Device->ReadFlashPageRaw(page.get(), static_cast<uint32_t>(pageBytes), table[driveinfo::kInfoBlockBlock],
                                     static_cast<uint16_t>(p), copy, 0, 0, 0, kRawReadMode) != 0) {
        FailOwn(w, failclass::kReadFlashPage);
        return 0;
      }
      // The last page fills what is left of the block and no more.
      std::memcpy(block.get() + at, page.get(), std::min(pageBytes, bytes - at));
    }
    if (!SameReference(block.get() + reference, r)) {
      FailOwn(w, failclass::kInfoLsSignatureMismatch);
      DumpInfoBlock(w, copy == 0 ? "ReadBackInfoBlockCore0_1st.bin" : "ReadBackInfoBlockCore0_2nd.bin", block.get(),
                    bytes, reference);
      return 0;
    }
  }
  return 1;
}

uint8_t CheckMPInfoAndInfoBlockData(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  Show(w, "Read MPInfo/Info Block Compare", 89);
  return CompareMPInfoData(w) && CompareInfoBlockData(w) ? 1 : 0;
}
