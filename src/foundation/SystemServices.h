#pragma once
// Thin system services the drive-access, fixture and run-control code share: the 32-bit-on-
// 64-bit and system-version tests, the kernel-driver service calls, the NVMe counts of the
// device tree and its re-enumeration, the delay that keeps the windows responsive, and the
// serial port of the station link.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/SerialPort.h"

// ---- System tests ----
// True for a 32-bit process on a 64-bit system.
bool IsWow64();
// True for a 64-bit system (a 64-bit process, or a 32-bit one under IsWow64); picks the x64
// builds of the embedded programs.
bool Is64BitSystem();
// The system's major version is 10 (FABKIT_SYSTEM_MAJOR, default 10, stands for it here).
bool IsWindows10();

// ---- Kernel-driver service ----
bool StopDriverService(const std::string& name);
bool StartDriverService(const std::string& name);
bool DeleteDemandStartService(const std::string& name);
bool CreateDriverService(const std::string& driverPath, int demandStart, const std::string& name);

// ---- Device tree ----
// Present disk interfaces whose friendly name begins with "NVMe ".
int CountNvmeDisks();
// Present PCI devices whose description contains "NVM Express".
int CountNvmExpressControllers();
// Waits (20 ms steps, PumpDelay) until at most `limit` controllers are present; false when the
// budget ran out (at once for a budget of 0 or less).
bool WaitNvmExpressCount(int limit, int budgetMs);
// Re-enumerates the device tree from its root.
bool RescanDevices();

// ---- Waiting ----
// Waits until more than ms milliseconds have passed; on the UI thread it keeps processing
// window messages (timers keep running), on any other thread it sleeps. Returns the
// milliseconds that passed.
uint32_t PumpDelay(uint32_t ms);
// Test seam: while set, PumpDelay calls the hook instead of waiting (it returns the
// milliseconds it claims have passed). An empty function goes back to real waiting.
using PumpDelayHook = std::function<uint32_t(uint32_t ms)>;
void SetPumpDelayHook(PumpDelayHook hook);
// Runs work(0) .. work(count - 1) side by side (per-drive work with no order between the
// drives) and returns when all have ended; on the UI thread the window keeps answering
// meanwhile, as in PumpDelay.
void RunPerDriveSideBySide(int count, const std::function<void(int)>& work);

// ---- Serial port of the station link ----
// Opens "\\.\COM<n>" at 9600 baud, 8 data bits, the given parity code (0 none, 1 odd, 2 even,
// 3 mark, 4 space), 1 stop bit, no flow control, 500 ms read and write time-outs.
plat::SerialHandle OpenComPort(const std::string& portName, int parity);
// Writes the text (without its NUL) and one debug line; false for no handle or a failed write.
bool SendComText(plat::SerialHandle handle, const std::string& text);
