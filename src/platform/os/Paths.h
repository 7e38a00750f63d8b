#pragma once
// Where the station's files live: the program folder (the executable's folder) and the
// machine root that stands for the PC's drive letters and the simulated hardware.
#include <string>

namespace plat {

// The folder of the running executable, with a trailing '/'. Tests may set it.
std::string ProgramFolder();
void SetProgramFolder(const std::string& folder);

// The simulated machine's root: FABKIT_MACHINE, else <program folder>/machine/.
std::string MachineRoot();
void SetMachineRoot(const std::string& folder);

}  // namespace plat
