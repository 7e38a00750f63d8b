// Main of the ui and e2e test programs: the application object on the offscreen
// platform (unless another is asked for), then the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/Forms.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
