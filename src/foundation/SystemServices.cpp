/*
 * Wraps the platform layer's driver-service, device-tree, timing and serial calls in small
 * functions that hand back a bool, a count, a handle or the time passed. Creating a driver service
 * runs through the delete path, and that through the stop path, so an old demand-start
 * registration is cleared first. Waiting for the controller count to fall polls the device tree
 * between calls of PumpDelay. The delay hook is the one state shared here, under a mutex because
 * PumpDelay serves worker threads as well as the UI thread.
 */
#include "foundation/SystemServices.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "foundation/TextUtils.h"
#include "platform/os/Clock.h"
#include "platform/os/Debug.h"
#include "platform/os/PauseLedger.h"
#include "platform/os/Services.h"
#include "platform/os/SideBySide.h"
#include "platform/os/SystemInfo.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Forms.h"

namespace {

std::mutex g_hookLock;
PumpDelayHook g_hook;

}  // namespace

bool IsWow64() { return sizeof(void*) != 8 && plat::MachineIs64Bit(); }

bool Is64BitSystem() { return sizeof(void*) == 8 || IsWow64(); }

bool IsWindows10() { return plat::SystemMajorVersion() == 10; }

bool StopDriverService(const std::string& name) {
  uint32_t state = 0;
  if (plat::QueryServiceState(name, &state) != plat::kServiceOk) return false;
  return plat::StopService(name) == plat::kServiceOk;
}

bool StartDriverService(const std::string& name) {
  uint32_t e = plat::StartService(name);
  return e == plat::kServiceOk || e == plat::kServiceAlreadyRunning;
}

bool DeleteDemandStartService(const std::string& name) {
  // The result is ignored: a service that is already stopped must still reach the start-type test.
  StopDriverService(name);
  plat::ServiceConfig cfg;
  if (plat::QueryServiceConfig(name, &cfg) != plat::kServiceOk) return false;
  // A service with another start type stays registered and counts as success, although the stop
  // has been tried by then.
  if (cfg.startType != plat::kServiceDemandStart) return true;
  return plat::DeleteService(name) == plat::kServiceOk;
}

bool CreateDriverService(const std::string& driverPath, int demandStart, const std::string& name) {
  // On a first install there is nothing to delete and this returns false, so the result does not
  // matter here.
  DeleteDemandStartService(name);
  uint32_t start = demandStart == 1 ? plat::kServiceDemandStart : plat::kServiceSystemStart;
  return plat::CreateKernelService(name, name, start, plat::kServiceErrorNormal, driverPath) == plat::kServiceOk;
}

int CountNvmeDisks() {
  int n = 0;
  for (plat::DevNode d : plat::ListDevices(plat::DeviceClass::DiskInterface)) {
    std::string name;
    if (plat::GetDeviceText(d, plat::DeviceText::FriendlyName, &name) && name.size() > 511) name.resize(511);
    // A name shorter than five characters is compared as it is and simply does not match.
    if (name.compare(0, 5, "NVMe ") == 0) ++n;
  }
  return n;
}

int CountNvmExpressControllers() {
  int n = 0;
  for (plat::DevNode d : plat::ListDevices(plat::DeviceClass::PciDevice)) {
    std::string text;
    if (!plat::GetDeviceText(d, plat::DeviceText::Description, &text)) continue;
    if (text.size() > 511) text.resize(511);
    if (FindTextInRange(text.c_str(), int(text.size()), 0, "NVM Express", 11) >= 0) ++n;
  }
  return n;
}

bool WaitNvmExpressCount(int limit, int budgetMs) {
  if (budgetMs <= 0) return false;
  // Rounds up to whole steps: a budget of 50 gives (50 + 19) / 20 = 3 checks, a budget of 1 still
  // gives one.
  int checks = (budgetMs + 19) / 20;
  for (int i = 0; i < checks; ++i) {
    if (CountNvmExpressControllers() <= limit) return true;
    PumpDelay(20);
  }
  return false;
}

bool RescanDevices() { return plat::ReenumerateDevices(); }

void SetPumpDelayHook(PumpDelayHook hook) {
  std::lock_guard lock(g_hookLock);
  g_hook = std::move(hook);
}

uint32_t PumpDelay(uint32_t ms) {
  PumpDelayHook hook;
  {
    std::lock_guard lock(g_hookLock);
    // Copied under the lock but called outside it, so a hook may itself call PumpDelay or
    // SetPumpDelayHook without a deadlock.
    hook = g_hook;
  }
  if (hook) return hook(ms);
  plat::NotePause(ms);
  const uint64_t start = plat::TickCountMs();
  const bool ui = Application && Application->IsUiThread();
  if (!ui) {
    // At least one tick, as the tick count moves on before the wait ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms + 1));
    while (plat::TickCountMs() - start <= ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return uint32_t(plat::TickCountMs() - start);
  }
  // Event handlers can run inside this loop, so a caller on the UI thread must expect form state
  // to change during the wait.
  while (plat::TickCountMs() - start <= ms) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return uint32_t(plat::TickCountMs() - start);
}

void RunPerDriveSideBySide(int count, const std::function<void(int)>& work) {
  if (Application && Application->IsUiThread())
    plat::RunSideBySide(count, work, [] { Application->ProcessMessages(); });
  else
    plat::RunSideBySide(count, work);
}

plat::SerialHandle OpenComPort(const std::string& portName, int parity) {
  plat::SerialSettings s;
  s.baud = 9600;
  s.dataBits = 8;
  s.parity = parity;
  s.stopBits = 1;
  s.readTimeoutMs = 500;
  s.writeTimeoutMs = 500;
  return plat::OpenSerialPort(portName, s);
}

bool SendComText(plat::SerialHandle handle, const std::string& text) {
  if (handle == plat::kInvalidSerial) return false;
  size_t written = 0;
  bool ok = plat::SerialWrite(handle, text.data(), text.size(), &written);
  // Room for 512 characters of text and the words around them; a longer text is still handed whole
  // to SerialWrite, and just its size is logged.
  char line[640];
  if (!ok) {
    plat::DebugOut("[RS232]UARTSendCommand() fail");
  } else if (text.size() <= 512) {
    std::snprintf(line, sizeof line, "[RS232]Send:%s, Size:%d", text.c_str(), int(text.size()));
    plat::DebugOut(line);
  } else {
    std::snprintf(line, sizeof line, "[RS232]UARTSendCommand buffer is not enought, %d > %d", int(text.size()), 512);
    plat::DebugOut(line);
  }
  return ok;
}
