/*
 * Computes a table-driven checksum over memory or a file, and can append a file's own checksum to
 * it as a text line. File data goes through Crc16Update in pieces, each call starting from the
 * value the last one returned, so the result equals one pass over the whole range. FileCrc16 and
 * AppendCrcLine both build on ComputeFileCrc16, which reports failure apart from the value.
 */
#include "foundation/Crc16.h"

#include <cstdio>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace {

// Byte-wise table of CRC-16/ARC (reflected 0xA001).
struct Table {
  uint16_t t[256];
  // Each entry is its index after eight shift steps, worked out at compile time: entry 1 ends as
  // 0xC0C1.
  constexpr Table() : t() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i);
      for (int b = 0; b < 8; ++b) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
      t[i] = c;
    }
  }
};
constexpr Table kTable;

}  // namespace

uint16_t Crc16Update(const void* data, size_t count, uint16_t start) {
  if (!data) return start;
  const auto* p = static_cast<const uint8_t*>(data);
  uint16_t c = start;
  for (size_t i = 0; i < count; ++i) c = static_cast<uint16_t>((c >> 8) ^ kTable.t[(c ^ p[i]) & 0xFF]);
  return c;
}

uint16_t Crc16(const void* data, size_t count) { return Crc16Update(data, count, 0); }

bool ComputeFileCrc16(const std::string& path, uint32_t trailingBytes, uint16_t* crc,
                      uint64_t* covered) {
  plat::InputFile f;
  if (!f.Open(plat::ResolvePath(path))) return false;
  const int64_t size = f.Size();
  if (size < 0) return false;
  // With trailingBytes 4, a 100-byte file leaves 96 bytes to cover and a 3-byte file leaves 0,
  // which avoids an unsigned wrap.
  uint64_t left = size > trailingBytes ? static_cast<uint64_t>(size) - trailingBytes : 0;
  const uint64_t total = left;
  uint16_t c = 0;
  uint8_t piece[4096];
  while (left > 0) {
    const size_t want = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
    const int64_t n = f.Read(piece, want);
    if (n <= 0) return false;  // error, or the file shrank under us
    c = Crc16Update(piece, static_cast<size_t>(n), c);
    left -= static_cast<uint64_t>(n);
  }
  if (crc) *crc = c;
  if (covered) *covered = total;
  return true;
}

uint16_t FileCrc16(const std::string& path, uint32_t trailingBytes) {
  uint16_t crc = 0;
  return ComputeFileCrc16(path, trailingBytes, &crc) ? crc : 0;
}

int AppendCrcLine(const std::string& path, uint16_t second) {
  uint16_t crc = 0;
  uint64_t covered = 0;
  if (!ComputeFileCrc16(path, 0, &crc, &covered) || covered == 0) return 0;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "CRC,%04Xh,%04Xh,\r\n", crc, second);
  return plat::AppendToFile(plat::ResolvePath(path), line, static_cast<size_t>(n)) ? 1 : 0;
}
