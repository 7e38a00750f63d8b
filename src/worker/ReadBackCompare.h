#pragma once
// The read-back compare of what the production flow wrote: the MP-info block's flash page and
// both copies of the information block, read raw over the controller's commands, each
// compared at its reference place with the first 8 bytes of the port's MP-info block.
#include <cstddef>
#include <cstdint>

class InitZyrDiskThread;

namespace readback {
inline constexpr size_t kReferenceBytes = 8;
inline constexpr uint32_t kMpInfoPageRead = 1024;
inline constexpr uint32_t kMaxPageBytes = 0x4000;
inline constexpr uint8_t kRawReadMode = 0x81;
inline constexpr uint8_t kMpInfoAddress = 2;  // address byte of the MP-info block's page
}  // namespace readback

// Where the information block keeps the MP-info reference: 0x90000 for an ISP core0 image of
// exactly 0xA0000 bytes, else 0xE0000.
uint32_t InfoBlockMpInfoOffset(int32_t core0Size);

// How the information block of `bytes` bytes is read back with the parameter table: pages
// of table byte 67 x 512 bytes (at most kMaxPageBytes) from page `first` (table byte 118) to
// the last page the block's size covers, each into the next part of the block, the last one
// cut to what is left. failClass kReadDriveInfo for a table without a page size,
// kInfoLsSignatureMismatch for a reference place beyond the block; then nothing is read.
struct InfoBlockReadPlan {
  size_t pageBytes = 0;
  size_t pages = 0;  // pages counted from page 0: the read covers first .. pages - 1
  size_t first = 0;
  size_t reference = 0;
  uint8_t failClass = 0;
};
InfoBlockReadPlan PlanInfoBlockRead(const uint8_t* table, size_t bytes, int32_t core0Size);

// 1 equal; 0 with FailClass kReadDriveInfo or kReadFlashPage (a failed read ends the
// compare) or kMpInfoSignatureMismatch (and the dump "ReadBackMPInfoBlock.bin").
uint8_t CompareMPInfoData(InitZyrDiskThread& worker);
// Both copies of the information block (the second only after the first matched): 1 equal;
// 0 with kAllocInfoBlockMem, kReadDriveInfo (also for a page size of 0), kReadFlashPage, or
// kInfoLsSignatureMismatch (also for a reference place beyond the block) with the dump of
// the copy read.
uint8_t CompareInfoBlockData(InitZyrDiskThread& worker);
// "Read MPInfo/Info Block Compare": the MP-info compare, then the information block's.
uint8_t CheckMPInfoAndInfoBlockData(InitZyrDiskThread& worker);
