#pragma once
// CRC-16/ARC (reflected polynomial 0xA001, no final XOR): disk-size list check value
// and the LightSwitch table's CRC line.
#include <cstddef>
#include <cstdint>
#include <string>

uint16_t Crc16Update(const void* data, size_t count, uint16_t start);
uint16_t Crc16(const void* data, size_t count);

// CRC (from 0) of the file without its last `trailingBytes` bytes. False when the file
// cannot be read; otherwise *crc is set (0 when nothing is left to cover) and, when
// given, *covered the number of bytes covered.
bool ComputeFileCrc16(const std::string& path, uint32_t trailingBytes, uint16_t* crc,
                      uint64_t* covered = nullptr);
// The old shape: 0 also for a failure.
uint16_t FileCrc16(const std::string& path, uint32_t trailingBytes);

// Appends "CRC,%04Xh,%04Xh,\r\n" (the file's CRC, then `second`). 0 and nothing written
// when the file cannot be read, is empty, or cannot be appended to; a true CRC of 0 is
// written like any other. 1 on success.
int AppendCrcLine(const std::string& path, uint16_t second);
