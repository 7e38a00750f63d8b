#pragma once
// The SLC namespace split: a drive's capacity divided into a normal namespace and an SLC
// namespace (one bit per cell) by a percentage text such as "30%", with the IDEMA
// capacity rule (97,696,368 + 1,953,504 x (GB - 50) blocks of 512 bytes).
// Stateless; safe on any thread.
#include <cstdint>

// Digits (optional leading sign) followed by '%', value 1 to 100, or exactly "0%".
// Characters after the '%' are not looked at.
bool IsValidPercentText(const char* text);

// The number before the '%': 100 when there is no '%' or the number is outside 0..100;
// 0 when the number part does not begin with a digit or a sign.
int32_t PercentFromText(const char* text);

// Gigabytes of a block count by the IDEMA rule (remainders dropped).
uint32_t IdemaGbFromLba(uint32_t lba);

// IDEMA block count of `hundredths` hundredths of a gigabyte, rounded down to a
// multiple of 8; saturates at the largest multiple of 8 that fits 32 bits.
uint32_t IdemaLbaFromHundredths(uint64_t hundredths);

// Block count of the normal namespace: 0 at 100 %, else the IDEMA count of
// G x (100 - p) / 100 gigabytes, rounded down to a multiple of 8.
uint32_t NormalNamespaceLba(uint32_t gigabytes, int32_t percentage);

// Block count of the SLC namespace: 0 at 0 %, else the IDEMA count of
// (G x p / 3) / 100 gigabytes (a third: the SLC share holds one bit instead of three),
// rounded down to a multiple of 8.
uint32_t SlcNamespaceLba(uint32_t gigabytes, int32_t percentage);

// Both namespace sizes of a drive of `driveLba` blocks at `percentage` percent.
void SplitSlcCapacity(uint32_t driveLba, uint32_t& slcLba, uint32_t& normalLba, int32_t percentage);
