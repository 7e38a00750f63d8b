/*
 * Checks that a lock file has one holder at a time, within a process and between processes, and
 * that a file which cannot be opened is told apart from one that is held.
 */
#include "platform/os/FileLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "support/TestSupport.h"

TEST(FileLock, OneHolderAtATimeAndFreeAgainOnceItGoes) {
  fktest::ScratchDir dir("lock");
  const std::string path = dir.str() + "station.lock";
  auto first = std::make_unique<plat::FileLock>(path);
  ASSERT_TRUE(first->Held()) << first->Error();
  plat::FileLock second(path);
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(second.HeldElsewhere());
  // Another process is refused as well.
  const pid_t child = ::fork();
  // _exit ends the child without running the test program's exit handlers; its status carries the
  // answer back.
  if (child == 0) ::_exit(plat::FileLock(path).HeldElsewhere() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first.reset();
  EXPECT_TRUE(plat::FileLock(path).Held());
  // Letting go leaves the file behind, so its presence does not mean the lock is held.
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FileLock, AFileThatCannotBeOpenedIsNoOtherHolder) {
  fktest::ScratchDir dir("lock");
  plat::FileLock lock(dir.str() + "no such folder/station.lock");
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.HeldElsewhere());
  EXPECT_FALSE(lock.Error().empty());
}
