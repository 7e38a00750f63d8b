#pragma once
// Flash block addressing over the drive's parameter table, and the read of the MP-info block
// straight from its flash page. The parameter table is the block ReadDriveInfo returns while
// the drive runs its MPISP (or run-time) firmware; it begins with "QN4817PARA".
#include <cstddef>
#include <cstdint>

class QN4812;
class InitZyrDiskThread;

namespace paramtable {
inline constexpr char kSignature[] = "QN4817PARA";
inline constexpr size_t kSignatureLength = 10;
inline constexpr uint32_t kDivisorB = 19;  // geometry divisors of the mixed-radix split
inline constexpr uint32_t kDivisorC = 20;
inline constexpr uint32_t kDivisorA = 22;
inline constexpr uint32_t kDivisorD = 23;
inline constexpr uint32_t kSystemBlockIndices = 32;  // bytes 32..39: the eight system blocks
inline constexpr uint32_t kMpInfoBlockIndex = 34;  // block index of the MP-info block
inline constexpr uint32_t kRdtBlockIndex = 35;
inline constexpr uint32_t kTableReadLength = 2048;
inline constexpr uint32_t kMpInfoPageRead = 0x4200;  // one page with its spare sector
inline constexpr uint8_t kMpInfoReadMode = 0xC1;
inline constexpr uint32_t kMpInfoBytes = 8192;
inline constexpr uint8_t kMpInfoEraseMode = 0x85;
inline constexpr uint8_t kMpInfoWriteMode = 0xC5;
inline constexpr uint8_t kSpareMpInfoMark = 0xE7;
}  // namespace paramtable

// Where a block index lies: the page commands take block, address bytes d, e = 0, f, g, h;
// the unit is not sent.
struct FlashBlockAddress {
  uint32_t block = 0, d = 0, unit = 0, f = 0, g = 0, h = 0;
};

// The mixed-radix split of a block index by the table's divisors A = byte 22, B = 19,
// C = 20, D = 23. False (address unchanged) when a divisor is 0 or the table is missing.
bool BlockToAddress(uint32_t blockIndex, const uint8_t* table, FlashBlockAddress* out);

// True when the table starts with the signature.
bool ParamTableValid(const uint8_t* table);

// Page 0 of the MP-info block that the given table names (byte 34) into `out8192`: the
// first 8192 bytes of the 0x4200-byte page read. False (out unchanged) when the table does
// not address the block or the read fails.
bool ReadMpInfoPage(QN4812* device, const uint8_t* table, uint8_t* out8192);

// Reads the parameter table (2048 bytes), checks its signature and reads page 0 of the
// MP-info block into `out8192`. False without a device or buffer, for a failed or unsigned
// table (no page read then) and for a failed page read.
bool ReadParamTablePage(QN4812* device, uint8_t* out8192);

// True when the table is signed and its four divisors are non-zero: only such a table may
// address a page command.
bool ParamTableAddresses(const uint8_t* table);

// Writes the 8192-byte MP info to every page of the MP-info block the table names (byte 34):
// the block is erased, then each of its pages (table u16 at 72) is written with the page's
// data and a spare sector marked 0xE7 at d x 32 and d x 32 + 16. Progress "Write MpInfo" in
// blue from 61. False before any erase when the table does not address the block, or when a
// page of fewer than 16 sectors could not hold the MP info or the spare mark of d would lie
// beyond its sector; false after a failed erase or page write (the block is then partly
// written).
bool WriteMpInfoPages(InitZyrDiskThread& w, QN4812* device, const uint8_t* table, const uint8_t* mpInfo8192);
