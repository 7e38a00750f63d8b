// The station program. For now it only reports where its folders are.
#include <cstdio>

#include "platform/os/Paths.h"

int main() {
  std::printf("Station folder: %s\nMachine root:   %s\n", plat::ProgramFolder().c_str(), plat::MachineRoot().c_str());
  return 0;
}
