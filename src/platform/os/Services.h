#pragma once
// The service control manager, as far as the station installs its kernel driver: create,
// start, stop, query and delete a kernel-driver service. The registry of services is kept in
// the machine root ("Services.ini", one section per service), so the simulated machine sees
// which driver runs; a driver's device exists only while its service runs.
//   [<name>]  Type = 1 (kernel driver)  Start = 1 system | 3 demand  ErrorControl = 1
//             DisplayName = ...  ImagePath = <as given>  ResolvedPath = <local file>
//             State = 1 stopped | 4 running
#include <cstdint>
#include <string>

namespace plat {

inline constexpr uint32_t kServiceKernelDriver = 1;
inline constexpr uint32_t kServiceSystemStart = 1;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceErrorNormal = 1;
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceRunning = 4;

// Error codes (the platform's values).
inline constexpr uint32_t kServiceOk = 0;
inline constexpr uint32_t kServiceFileNotFound = 2;
inline constexpr uint32_t kServiceWriteFailed = 29;
inline constexpr uint32_t kServiceAlreadyRunning = 1056;
inline constexpr uint32_t kServiceDoesNotExist = 1060;
inline constexpr uint32_t kServiceNotActive = 1062;
inline constexpr uint32_t kServiceExists = 1073;

struct ServiceConfig {
  uint32_t type = 0;
  uint32_t startType = 0;
  uint32_t errorControl = 0;
  std::string displayName;
  std::string imagePath;
};

// The registry file (machine root + "Services.ini").
std::string ServiceRegistryPath();

uint32_t CreateKernelService(const std::string& name, const std::string& displayName, uint32_t startType,
                             uint32_t errorControl, const std::string& imagePath);
// Starts the driver: its image file must exist. kServiceAlreadyRunning when it runs.
uint32_t StartService(const std::string& name);
// kServiceNotActive when it does not run.
uint32_t StopService(const std::string& name);
uint32_t QueryServiceConfig(const std::string& name, ServiceConfig* out);
uint32_t QueryServiceState(const std::string& name, uint32_t* state);
// Marks the service for deletion; a running service goes when it stops (as the platform does).
uint32_t DeleteService(const std::string& name);
bool ServiceExists(const std::string& name);

}  // namespace plat
