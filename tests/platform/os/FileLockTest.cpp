/*
 * Checks that a lock on a path has one holder at a time, within a process and across processes,
 * and ends with the object that holds it. A refusal comes in two kinds that callers must be able
 * to tell apart: somebody else holds the lock, or the name cannot serve as a lock at all, in which
 * case Error() gives the reason.
 */
#include "platform/os/FileLock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "support/TestSupport.h"

TEST(FileLock, OneHolderAtATimeAndFreeAgainOnceItGoes) {
  fktest::ScratchDir dir("lock");
  const std::string path = dir.str() + "station.lock";
  // Kept by pointer so that reset() can end this lock while the refused second object is still
  // alive.
  auto first = std::make_unique<plat::FileLock>(path);
  ASSERT_TRUE(first->Held()) << first->Error();
  plat::FileLock second(path);
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(second.HeldElsewhere());
  // Another process is refused as well.
  const pid_t child = ::fork();
  // The child hands its answer back as the exit code, 0 for "held elsewhere". _exit skips the exit
  // handlers and the destructors of the objects copied from the parent, such as the scratch
  // folder.
  if (child == 0) ::_exit(plat::FileLock(path).HeldElsewhere() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first.reset();
  EXPECT_TRUE(plat::FileLock(path).Held());
  // Letting go frees the lock but leaves the file in place.
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FileLock, AFileThatCannotBeOpenedIsNoOtherHolder) {
  fktest::ScratchDir dir("lock");
  plat::FileLock lock(dir.str() + "no such folder/station.lock");
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.HeldElsewhere());
  EXPECT_FALSE(lock.Error().empty());
}

// Only a regular file of the name is a lock: a folder, a FIFO or a symbolic link (which
// would take, or create, a file elsewhere) is no lock, and says why.
TEST(FileLock, ANameThatIsNoRegularFileHoldsNoLock) {
  struct Case {
    const char* name;
    // Puts the obstacle at path; dir is the scratch folder, for a case that needs a second name
    // there.
    void (*make)(const std::string& path, const std::string& dir);
    const char* reason;
  };
  const Case cases[] = {
      {"folder", [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
       "Is a directory"},
      {"FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is not a regular file"},
      {"link to a missing file",
       [](const std::string& p, const std::string& d) { std::filesystem::create_symlink(d + "elsewhere.lock", p); },
       "it is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fktest::ScratchDir dir("lock");
    const std::string path = dir.str() + "station.lock";
    c.make(path, dir.str());
    plat::FileLock lock(path);
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(lock.HeldElsewhere());
    EXPECT_EQ(lock.Error(), c.reason);
    EXPECT_FALSE(std::filesystem::exists(dir.str() + "elsewhere.lock")) << "nothing is created through the link";
  }
}
