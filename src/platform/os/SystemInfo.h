#pragma once
// What the station asks about the system it runs on.

namespace plat {

// The machine runs 64-bit code, whatever this process was built for.
bool MachineIs64Bit();
// The system's major version number; FABKIT_SYSTEM_MAJOR stands for it here (10 when unset
// or empty, 0 when it is no number).
int SystemMajorVersion();

}  // namespace plat
