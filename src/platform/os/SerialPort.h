#pragma once
// Serial ports ("\\.\COM3", "COM3"). COM n is the device named by the environment variable
// FABKIT_COM<n> (tests point it at one end of a pseudo-terminal pair), else /dev/ttyS<n-1>.
// A port is opened for reading and writing without sharing (a second open fails).
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using SerialHandle = int;
inline constexpr SerialHandle kInvalidSerial = -1;

// The platform's parity codes.
inline constexpr int kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4;

struct SerialSettings {
  uint32_t baud = 9600;
  int dataBits = 8;
  int parity = kParityNone;
  int stopBits = 1;
  uint32_t readTimeoutMs = 500;   // total time a read waits for its first byte
  uint32_t writeTimeoutMs = 500;  // total time a write may take
};

// The device path COM n maps to; empty when the name is no COM port.
std::string SerialDevicePath(const std::string& portName);
// Opens and configures the port (raw line, no flow control); kInvalidSerial on any failure
// (the port is closed again).
SerialHandle OpenSerialPort(const std::string& portName, const SerialSettings& settings);
void CloseSerialPort(SerialHandle handle);
// Writes all bytes within the write time-out; false on failure or time-out (*written says
// how many went out).
bool SerialWrite(SerialHandle handle, const void* data, size_t size, size_t* written = nullptr);
// Reads what arrives within the read time-out (at most size bytes): it returns as soon as
// bytes are there, with those bytes; 0 when none came (a line whose far end has hung up
// waits the time-out too); -1 on failure. timeoutMs >= 0 waits that long instead of the
// port's read time-out.
long SerialRead(SerialHandle handle, void* data, size_t size, int timeoutMs = -1);

}  // namespace plat
