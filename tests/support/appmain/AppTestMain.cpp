// Main of the ui and e2e test programs: the application object on the offscreen
// platform (unless another is asked for), then the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/Forms.h"

// Under ThreadSanitizer: the toolkit's own worker pool (image conversion while a style
// paints) synchronises with futexes the sanitizer cannot see, so its hand-offs read as
// races. Those frames lie wholly inside the toolkit's libraries; our threads do not.
// Kept beside main so every ui and e2e program links it.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n";
}
#endif

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
