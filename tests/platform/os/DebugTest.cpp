/*
 * Drives the debug log through its two outlets, the log file and the list of recent lines kept in
 * memory, and compares what each holds. The log path, the recent lines and the fixed clock are
 * shared by the whole process, so a test points the path into its own scratch folder, sets it back
 * at the end, and clears the recent lines first where it checks them. One test writes from several
 * threads at once.
 */
#include "platform/os/Debug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Clock.h"
#include "support/TestSupport.h"

TEST(Debug, WritesStampedLinesAndKeepsTheLastOnes) {
  fktest::ScratchDir dir("debug");
  plat::SetDebugLogPath(dir.str() + "Debug.log");
  plat::ClearRecentDebugLines();
  // With the clock fixed the stamp is predictable: milliseconds 7 print as 007 and month 2 as 02.
  // The last field, 6, does not appear in the stamp.
  plat::SetFixedClock(plat::LocalTime{2024, 2, 3, 4, 5, 6, 7, 6});
  plat::DebugOut("Load procedure fail\r\n");
  plat::SetFixedClock(std::nullopt);
  EXPECT_EQ(dir.Read("Debug.log"), "[2024-02-03 04:05:06.007] Load procedure fail\n");
  ASSERT_EQ(plat::RecentDebugLines().size(), 1u);
  // Memory keeps the bare text, without the stamp or the CR LF; the file line has the stamp and a
  // single LF.
  EXPECT_EQ(plat::RecentDebugLines()[0], "Load procedure fail");

  // Ten lines more than the list can hold: the first message and 0 to 9 fall out, so "10" is now
  // the oldest.
  for (size_t i = 0; i < plat::kRecentDebugLines + 10; ++i) plat::DebugOut(std::to_string(i));
  const auto lines = plat::RecentDebugLines();
  ASSERT_EQ(lines.size(), plat::kRecentDebugLines);
  EXPECT_EQ(lines.front(), "10");
  EXPECT_EQ(lines.back(), std::to_string(plat::kRecentDebugLines + 9));
  plat::SetDebugLogPath("");
}

TEST(Debug, LinesFromManyThreadsStayWhole) {
  fktest::ScratchDir dir("debug");
  plat::SetDebugLogPath(dir.str() + "Debug.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) plat::DebugOut("thread " + std::to_string(t) + " line");
    });
  for (auto& th : threads) th.join();
  plat::SetDebugLogPath("");
  const std::string log = dir.Read("Debug.log");
  size_t lines = 0, pos = 0;
  while ((pos = log.find('\n', pos)) != std::string::npos) ++lines, ++pos;
  EXPECT_EQ(lines, 400u);
  // A stamp opens with '[', so text that ran straight into the next stamp would show up as
  // "line[".
  EXPECT_EQ(log.find("line["), std::string::npos);  // no line broke into another
}

// The debug log goes only into a regular file of its own: a FIFO at its name holds nothing
// up, a link leads no line elsewhere; the lines are still kept in memory.
TEST(Debug, TheLogIsWrittenOnlyIntoARegularFileOfItsOwn) {
  fktest::ScratchDir dir("debug");
  const std::string path = dir.str() + "Debug.log";
  dir.Write("outside.log", "kept\n");
  std::filesystem::create_symlink(dir.str() + "outside.log", path);
  plat::SetDebugLogPath(path);
  plat::ClearRecentDebugLines();
  plat::DebugOut("through a link");
  EXPECT_EQ(dir.Read("outside.log"), "kept\n");
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO for writing normally blocks until someone reads it, so it already matters that
  // this call returns.
  plat::DebugOut("into a FIFO nobody reads");
  plat::SetDebugLogPath("");
  EXPECT_EQ(plat::RecentDebugLines(), (std::vector<std::string>{"through a link", "into a FIFO nobody reads"}));
}
