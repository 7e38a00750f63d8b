/*
 * Reports whether the machine is 64-bit, from the pointer size or else the kernel's machine name,
 * and a system major version that is 10 unless FABKIT_SYSTEM_MAJOR is set and not empty.
 */
#include "platform/os/SystemInfo.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

namespace plat {

bool MachineIs64Bit() {
  if (sizeof(void*) == 8) return true;
  utsname u{};
  if (::uname(&u) != 0) return false;
  return std::strstr(u.machine, "64") != nullptr;
}

int SystemMajorVersion() {
  const char* v = std::getenv("FABKIT_SYSTEM_MAJOR");
  return !v || !*v ? 10 : std::atoi(v);
}

}  // namespace plat
