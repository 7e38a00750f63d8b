#include "worker/FlashAddressing.h"

#include <cstring>
#include <vector>

#include "device/QN4812.h"

bool BlockToAddress(uint32_t blockIndex, const uint8_t* table, FlashBlockAddress* out) {
  if (!table || !out) return false;
  const uint32_t a = table[paramtable::kDivisorA], b = table[paramtable::kDivisorB];
  const uint32_t c = table[paramtable::kDivisorC], d = table[paramtable::kDivisorD];
  if (a == 0 || b == 0 || c == 0 || d == 0) return false;
  FlashBlockAddress r;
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
