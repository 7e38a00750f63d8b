#include "platform/os/Paths.h"

#include <gtest/gtest.h>

TEST(Paths, ProgramAndMachineFoldersEndWithSlash) {
  plat::SetProgramFolder("/tmp/station");
  EXPECT_EQ(plat::ProgramFolder(), "/tmp/station/");
  plat::SetMachineRoot("/tmp/m");
  EXPECT_EQ(plat::MachineRoot(), "/tmp/m/");
}
