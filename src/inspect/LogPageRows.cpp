// The SMART, C6 log page and erase-count views.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "inspect/IdTableRows.h"

namespace {

// One row of the SMART view. The offset is the field's lowest byte, as the fields are
// little-endian: "Byte 2-1" starts at offset 1 and runs for 2 bytes.
struct SmartField {
  const char* label;
  uint16_t offset;
  uint8_t size;  // 1, 2, 4 with the decimal value; 16 in hexadecimal only
};

// The last field starts at 214 and is 2 bytes long, so the buffer given to SmartRows must hold at
// least 216 bytes. Nothing checks this at run time.
const SmartField kSmartFields[] = {
    {"Byte 0 Critical Warning", 0, 1},
    {"Byte 2-1 Composite Temperature", 1, 2},
    {"Byte 3 Available Spare", 3, 1},
    {"Byte 4 Available Spare Threshold", 4, 1},
    {"Byte 5 Percentage Used", 5, 1},
    {"Byte 47-32 Data Units Read", 32, 16},
    {"Byte 63-48 Data Units Write", 48, 16},
    {"Byte 79-64 Host Read Commands", 64, 16},
    {"Byte 95-80 Host Write Commands", 80, 16},
    {"Byte 111-96 Controller Busy Time", 96, 16},
    {"Byte 127-112 Power Cycles", 112, 16},
    {"Byte 143-128 Power On Hours", 128, 16},
    {"Byte 159-144 Unsafe Shutdowns", 144, 16},
    {"Byte 175-160 Media and Data Integrity Errors", 160, 16},
    {"Byte 191-176 Number of Error Information Log Entries", 176, 16},
    {"Byte 195-192 Warning Composite Temperature Time", 192, 4},
    {"Byte 199-196 Critical Composite Temperature Time", 196, 4},
    {"Byte 201-200 Temperature Sensor 1", 200, 2},
    {"Byte 203-202 Temperature Sensor 2", 202, 2},
    {"Byte 205-204 Temperature Sensor 3", 204, 2},
    {"Byte 207-206 Temperature Sensor 4", 206, 2},
    {"Byte 209-208 Temperature Sensor 5", 208, 2},
    {"Byte 211-210 Temperature Sensor 6", 210, 2},
    {"Byte 213-212 Temperature Sensor 7", 212, 2},
    {"Byte 215-214 Temperature Sensor 8", 214, 2},
};
static_assert(sizeof kSmartFields / sizeof kSmartFields[0] == 25);

struct C6Field {
  const char* label;
  uint16_t offset;
};
const C6Field kC6Counters[] = {
    {"Reallocated Sector Count", 8},       {"Total Host Write Sector Count", 96},
    {"Total Host Read Sector Count", 104}, {"Total TLC Write Sector Count", 240},
    {"Total SLC Write Sector Count", 248}, {"Average Erase Count", 368},
    {"Max Erase Count", 376},              {"Min Erase Count", 384},
    {"WAI Integer", 592},                  {"WAI Decimal", 600},
};
// A 4-byte field, unlike the 8-byte counters above. It ends at byte 627, which makes 628 bytes the
// least a buffer for C6PageRows may hold.
constexpr uint16_t kNandPeCycle = 624;

// Takes the bytes from the highest down, so 34h 12h gives 1234h. n may be at most 4; with more,
// the upper bytes would be shifted out of the 32-bit result.
uint32_t Le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

IdTableRows SmartRows(const uint8_t* d) {
  IdTableRows rows;
  char b[32];
  for (const SmartField& f : kSmartFields) {
    std::string v = HexFieldDown(d + f.offset, f.size);
    // The 16-byte counters do not fit Le's 32 bits, so they stay in hexadecimal.
    if (f.size <= 4) {
      const uint32_t n = Le(d + f.offset, f.size);
      // A 4-byte counter shows its decimal part signed (FFFFFFFFh as -1), as the station has.
      std::snprintf(b, sizeof b, " (%d)", int32_t(n));
      v += b;
    }
    rows.push_back({f.label, v});
  }
  return rows;
}

IdTableRows C6PageRows(const uint8_t* d) {
  IdTableRows rows;
  for (const C6Field& f : kC6Counters) rows.push_back({f.label, HexFieldDown(d + f.offset, 8)});
  char b[40];
  // Signed for the decimal part, while the hexadecimal part shows the same bits: FFFFFFFFh gives
  // "-1(0xffffffff)".
  const int32_t pe = int32_t(Le(d + kNandPeCycle, 4));
  std::snprintf(b, sizeof b, "%d(0x%04x)", pe, unsigned(pe));
  rows.push_back({"NAND Pe Cycle", b});
  return rows;
}

IdTableRows EraseCountRows(const uint8_t* d, size_t length, uint32_t count) {
  constexpr uint16_t kBadOrMissing = 0xFFFF;
  constexpr uint16_t kCountBits = 0x7FFF;
  // The drive names the block count; the rows never read past its reply.
  const size_t shown = std::min<size_t>(count, length / 2);
  IdTableRows rows;
  rows.reserve(shown);
  char c[24], v[16];
  for (size_t i = 0; i < shown; ++i) {
    const uint16_t e = uint16_t(Le(d + 2 * i, 2));
    std::snprintf(c, sizeof c, "Block %zu", i);
    // Bit 15 is left out of the number, so 8005h shows as 5. The marker must therefore be tested
    // on the whole value: FFFFh masked would read as 32767.
    std::snprintf(v, sizeof v, "%d", e & kCountBits);
    rows.push_back({c, e == kBadOrMissing ? "Marked Bad or no exist" : v});
  }
  return rows;
}
