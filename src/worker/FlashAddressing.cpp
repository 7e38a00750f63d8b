/*
 * Splits a block index into the address parts of the drive's page commands and uses them to read
 * or rewrite the MP-info block. The parameter table supplies both the divisors and the block's
 * index, so it must be read from the same drive first. ReadParamTablePage does that and checks the
 * signature before it reads the page; ReadMpInfoPage takes a table as given and checks only the
 * divisors. The write path makes its checks before the erase, as the old content is gone after it.
 * Nothing is kept between calls.
 */
#include "worker/FlashAddressing.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "device/QN4812.h"
#include "foundation/ByteUtils.h"
#include "worker/Initzyrdisku.h"

bool BlockToAddress(uint32_t blockIndex, const uint8_t* table, FlashBlockAddress* out) {
  if (!table || !out) return false;
  const uint32_t a = table[paramtable::kDivisorA], b = table[paramtable::kDivisorB];
  const uint32_t c = table[paramtable::kDivisorC], d = table[paramtable::kDivisorD];
  if (a == 0 || b == 0 || c == 0 || d == 0) return false;
  FlashBlockAddress r;
  // With A = 8, B = 4, C = 4 and D = 2, index 77 gives block 77 / 32 = 2, rest 13; d = 13 / 8 = 1,
  // rest 5; unit = 5 / 4 = 1, f = 1; g = 1 / 2 = 0 and h = 1.
  r.block = blockIndex / (a * b);
  const uint32_t r1 = blockIndex % (a * b);
  r.d = r1 / a;
  const uint32_t r2 = r1 % a;
  r.unit = r2 / c;
  r.f = r2 % c;
  r.g = r.unit / d;
  r.h = r.unit % d;
  *out = r;
  return true;
}

bool ParamTableValid(const uint8_t* table) {
  return table && std::memcmp(table, paramtable::kSignature, paramtable::kSignatureLength) == 0;
}

bool ReadMpInfoPage(QN4812* device, const uint8_t* table, uint8_t* out8192) {
  if (!device || !table || !out8192) return false;
  FlashBlockAddress a;
  if (!BlockToAddress(table[paramtable::kMpInfoBlockIndex], table, &a)) return false;
  std::vector<uint8_t> page(paramtable::kMpInfoPageRead, 0);
  if (device->ReadFlashPage(page.data(), uint32_t(page.size()), uint16_t(a.block), 0, uint8_t(a.d), 0,
                            uint8_t(a.f), uint8_t(a.g), uint8_t(a.h), paramtable::kMpInfoReadMode) != 1)
    return false;
  std::memcpy(out8192, page.data(), paramtable::kMpInfoBytes);
  return true;
}

bool ReadParamTablePage(QN4812* device, uint8_t* out8192) {
  if (!device || !out8192) return false;
  std::vector<uint8_t> table(paramtable::kTableReadLength, 0);
  if (device->ReadDriveInfo(table.data(), uint32_t(table.size())) != 0) return false;
  if (!ParamTableValid(table.data())) return false;
  return ReadMpInfoPage(device, table.data(), out8192);
}

bool ParamTableAddresses(const uint8_t* table) {
  FlashBlockAddress a;
  // Index 0 can be split by any non-zero divisors, so this call tests the divisors alone.
  return ParamTableValid(table) && BlockToAddress(0, table, &a);
}

bool WriteMpInfoPages(InitZyrDiskThread& w, QN4812* device, const uint8_t* table, const uint8_t* mpInfo8192) {
  if (!device || !mpInfo8192 || !ParamTableAddresses(table)) return false;
  FlashBlockAddress a;
  if (!BlockToAddress(table[paramtable::kMpInfoBlockIndex], table, &a)) return false;
  const uint32_t sectors = table[driveinfo::kSectorsPerPage];
  const uint32_t pages = uint32_t(table[driveinfo::kPagesPerBlock]) | uint32_t(table[driveinfo::kPagesPerBlock + 1]) << 8;
  // The page must hold the whole MP info, and both marks must lie within the spare sector.
  if (sectors * 512 < paramtable::kMpInfoBytes || a.d * 32 + 16 >= 512) return false;
  const uint32_t length = (sectors + 1) * 512;
  // Running out of memory ends here as false, while the block still holds its old data.
  std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[length]);
  if (!page) return false;
  std::memset(page.get(), 0, length);
  std::memcpy(page.get(), mpInfo8192, paramtable::kMpInfoBytes);
  uint8_t* spare = page.get() + sectors * 512;
  // For d = 1 the marks go to spare bytes 32 and 48.
  spare[a.d * 32] = paramtable::kSpareMpInfoMark;
  spare[a.d * 32 + 16] = paramtable::kSpareMpInfoMark;

  if (device->EraseBlock(uint16_t(a.block), uint8_t(a.f), 0, paramtable::kMpInfoEraseMode) != 0) return false;
  // Rounding up limits the reports to 30, from 61 to at most 90. With 256 pages the step is 285 /
  // 30 = 9, which makes 29 reports.
  const uint32_t step = pages > 30 ? (pages + 29) / 30 : 1;
  int percent = 61;
  for (uint32_t p = 0; p < pages; ++p) {
    if (p % step == 0) w.ReportProgress(percent++, "Write MpInfo", 60, kProgressBlue);
    if (device->WriteFlashPage(page.get(), length, uint16_t(a.block), uint16_t(p), uint8_t(a.d), 0, uint8_t(a.f),
                               uint8_t(a.g), uint8_t(a.h), paramtable::kMpInfoWriteMode) != 1)
      return false;
  }
  return true;
}
