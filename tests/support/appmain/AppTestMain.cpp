// Main of the ui and e2e test programs: the application object on the offscreen
// platform (unless another is asked for), then the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ui/Forms.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The toolkit wants a private runtime folder; give it one rather than a warning on
  // every test listing.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const std::string dir = "/tmp/fabkit-runtime-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
  }
  ::testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
