/*
 * Converts between block counts, whole gigabytes and hundredths of a gigabyte to size two
 * namespaces from one drive. SplitSlcCapacity first rounds the drive to whole gigabytes, then
 * derives both sizes from that figure, so they do not add up to the drive's block count. Working
 * in hundredths lets a percentage be applied in integer arithmetic.
 */
#include "config/SlcSplit.h"

#include <cstring>

#include "foundation/TextUtils.h"

namespace {

constexpr uint64_t kIdemaBase = 97696368;  // blocks of 50 GB
constexpr uint64_t kIdemaPerGb = 1953504;
constexpr uint64_t kBaseHundredths = 5000;  // 50 GB
constexpr uint64_t kMaxLba = 0xFFFFFFF8u;

// The number before the first '%', and whether there is a '%'.
bool NumberBeforePercent(const char* text, int32_t& value) {
  if (text == nullptr) return false;
  const int at = FindCharIndex(text, '%');
  if (at < 0) return false;
  value = SignedDecTextToInt(text, at);
  return true;
}

int32_t ClampPercent(int32_t p) { return p < 0 ? 0 : (p > 100 ? 100 : p); }

}  // namespace

bool IsValidPercentText(const char* text) {
  int32_t value = 0;
  if (!NumberBeforePercent(text, value)) return false;
  if (value < 0 || value > 100) return false;
  // A zero may also come from text without a number, so it is accepted from the exact text "0%"
  // alone; "00%" fails.
  if (value != 0) return true;
  return std::strcmp(text, "0%") == 0;
}

int32_t PercentFromText(const char* text) {
  int32_t value = 0;
  if (!NumberBeforePercent(text, value)) return 100;
  if (value < 0 || value > 100) return 100;
  return value;
}

uint32_t IdemaGbFromLba(uint32_t lba) {
  if (lba >= kIdemaBase) return static_cast<uint32_t>(50 + (lba - kIdemaBase) / kIdemaPerGb);
  // The dropped remainder rounds up here: 97,696,367 blocks still give 50. Zero blocks give 50 -
  // 50 = 0, so the result does not wrap.
  return static_cast<uint32_t>(50 - (kIdemaBase - lba) / kIdemaPerGb);
}

uint32_t IdemaLbaFromHundredths(uint64_t h) {
  const uint64_t base = kIdemaBase * 100;
  uint64_t lba;
  if (h < kBaseHundredths) {
    // Zero hundredths still give 21,168 blocks, which is why the callers return 0 themselves for
    // an empty share.
    lba = (base - kIdemaPerGb * (kBaseHundredths - h)) / 100;
  } else {
    // Past 32 bits the count saturates rather than wrapping to a small namespace.
    const uint64_t extra = h - kBaseHundredths;
    if (extra > (UINT64_MAX - base) / kIdemaPerGb) return static_cast<uint32_t>(kMaxLba);
    lba = (base + kIdemaPerGb * extra) / 100;
  }
  if (lba > kMaxLba) lba = kMaxLba;
  return static_cast<uint32_t>(lba & ~uint64_t{7});
}

uint32_t NormalNamespaceLba(uint32_t gigabytes, int32_t percentage) {
  const int32_t p = ClampPercent(percentage);
  if (p == 100) return 0;
  return IdemaLbaFromHundredths(uint64_t{gigabytes} * static_cast<uint64_t>(100 - p));
}

uint32_t SlcNamespaceLba(uint32_t gigabytes, int32_t percentage) {
  const int32_t p = ClampPercent(percentage);
  if (p == 0) return 0;
  // 512 GB at 30 percent: 15360 / 3 = 5120 hundredths, or 51.2 GB, giving 100,040,568 blocks.
  return IdemaLbaFromHundredths(uint64_t{gigabytes} * static_cast<uint64_t>(p) / 3);
}

void SplitSlcCapacity(uint32_t driveLba, uint32_t& slcLba, uint32_t& normalLba, int32_t percentage) {
  const uint32_t gb = IdemaGbFromLba(driveLba);
  slcLba = SlcNamespaceLba(gb, percentage);
  normalLba = NormalNamespaceLba(gb, percentage);
}
