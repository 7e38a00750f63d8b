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

// The one mapping of the station's Windows-style paths onto this machine.
//  - '\' becomes '/'.
//  - "Config\Default.ini" (relative) resolves under ProgramFolder().
//  - "C:\MES_Log\x.txt", "c:/x" resolve under MachineRoot() + "C/" (letter upper-cased).
//  - "/abs/posix" passes through; below the program folder or the machine root it gets
//    the case-insensitive lookup too (callers build paths from the program folder).
// Lookup: when a component does not exist as written but one differing only in case
// does, the existing one is used (first in name order when several match), as the
// original file system behaves. Components that do not exist yet are kept as written.
// ".." is kept as given, except in drive-letter paths: there "." and ".." are folded
// and a ".." at the letter root is dropped (clamped), so "C:\..\..\etc" stays in C/.
// A trailing separator is kept.
std::string ResolvePath(const std::string& windowsPath);

}  // namespace plat
