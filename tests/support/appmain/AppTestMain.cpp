// Main of the ui and e2e test programs: the application object on the offscreen
// platform (unless another is asked for), then the tests.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ui/Forms.h"

// Under ThreadSanitizer: the toolkit's libraries (and the event loop library its dispatcher
// runs on) are not instrumented, and the toolkit's own worker pool (image conversion while a
// style paints) hands data over through futexes the sanitizer cannot see, so the
// allocations and copies those libraries make read as races. What they call is left out;
// every access of our own code is still checked (a race entry would match any report with
// a toolkit frame anywhere in it, and every event handler of ours runs below the toolkit's
// loop). Our hand-off to the UI thread does not go through the toolkit. The one
// definition for every ui and e2e program.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
#endif

namespace {

// Threads of the toolkit's pool still alive, by the name the toolkit gives them.
bool PooledThreadsLeft() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind("Thread (pooled)", 0) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // The toolkit's worker pool (image conversion while a style paints) runs detached threads
  // that free their thread record only after the pool has let them go. One still on its way
  // out when the program ends leaves that record behind, which LeakSanitizer reports; so the
  // pool is drained and its threads are given a bounded while to be gone.
  QThreadPool::globalInstance()->waitForDone();
  for (int i = 0; i < 200 && PooledThreadsLeft(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return result;
}
