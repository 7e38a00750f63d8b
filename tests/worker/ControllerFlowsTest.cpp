// Pieces of the flows over the controller's commands that need no drive: the boot-image
// choice from the ROM's revision and the sealed serial-number change command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Sha256.h"
#include "worker/ControllerFlows.h"

namespace {

TEST(BootImageChoice, TheRomRevisionTellsTheDrivesKind) {
  struct Case {
    const char* revision;
    bool a1;
  } cases[] = {{"02350100", true}, {"02390001", true}, {"02400100", false}, {"Q1030   ", false}, {"", false}};
  for (const Case& c : cases) {
    uint8_t id[4096] = {};
    std::memcpy(id + 64, c.revision, std::strlen(c.revision));
    EXPECT_EQ(BootImageA1(id), c.a1) << c.revision;
  }
  EXPECT_FALSE(BootImageA1(nullptr));
}

TEST(SnChangeCommand, CarriesTheIdentityAndItsSeal) {
  uint8_t cmd[1024];
  BuildSnChangeCommand("SN0123456789ABCDEFGH", "NEW MODEL 1TB", cmd);
  EXPECT_EQ(cmd[0], 2 | 4);
  for (int i = 1; i < 24; ++i) EXPECT_EQ(cmd[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cmd + 24), 20), "SN0123456789ABCDEFGH");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cmd + 44)), "NEW MODEL 1TB");
  for (int i = 44 + 13; i < 992; ++i) EXPECT_EQ(cmd[i], 0) << i;
  // The seal is the digest of the command with its own place zero.
  uint8_t copy[1024], digest[32];
  std::memcpy(copy, cmd, sizeof copy);
  std::memset(copy + 992, 0, 32);
  Sha256OfBuffer(copy, sizeof copy, digest);
  EXPECT_EQ(std::memcmp(digest, cmd + 992, 32), 0);

  // Without a model: the serial-number flag alone, the model bytes zero.
  BuildSnChangeCommand("SN1", "", cmd);
  EXPECT_EQ(cmd[0], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cmd + 24)), "SN1");
  for (int i = 44; i < 84; ++i) EXPECT_EQ(cmd[i], 0) << i;
}

}  // namespace
