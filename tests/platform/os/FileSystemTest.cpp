/*
 * Exercises the file helpers on real files in a scratch folder made anew for each test or case:
 * replacing, creating, appending, reading, listing and mode bits, plus the bounded random number.
 * The writers are held to two rules: a failed call leaves the old content as it was, and nothing
 * is written through a link, a FIFO or a leftover at the target or temporary name. Many tests
 * therefore plant an obstacle first, call the writer, then look at both the target and its
 * surroundings.
 */
#include "platform/os/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/os/Random.h"
#include "support/TestSupport.h"

TEST(FileSystem, ReplaceWritesWholeFileAndLeavesNoTemporary) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "a.bin";
  dir.Write("a.bin", "old content");
  ASSERT_TRUE(plat::WriteFileReplace(path, "new", 3));
  EXPECT_EQ(dir.Read("a.bin"), "new");
  EXPECT_FALSE(plat::PathExists(plat::TempPathFor(path)));
}

// The folder planted at the temporary name has an entry of its own, so neither unlink nor rmdir
// can simply clear it out of the way.
TEST(FileSystem, FailedReplaceKeepsTheOldFile) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "a.bin";
  dir.Write("a.bin", "old content");
  // A folder where the temporary file must go makes the write fail even as root.
  std::filesystem::create_directories(plat::TempPathFor(path) + "/x");
  EXPECT_FALSE(plat::WriteFileReplace(path, "new", 3));
  EXPECT_EQ(dir.Read("a.bin"), "old content");
}

TEST(FileSystem, ReplaceLeavesAFileWithTheSameBytesAndWritesAnyChange) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "a.bin";
  // The inode number tells whether the file was replaced: a new file moved over the name brings
  // its own number, while a file left alone keeps it. 0 stands for a failed stat.
  auto inode = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
  };
  ASSERT_TRUE(plat::WriteFileReplace(path, "same", 4));
  const uint64_t first = inode();
  ASSERT_TRUE(plat::WriteFileReplace(path, "same", 4));
  EXPECT_EQ(inode(), first) << "the same bytes again: the file is not replaced";
  for (const plat::DiskSync sync : {plat::DiskSync::Now, plat::DiskSync::Later}) {
    SCOPED_TRACE(sync == plat::DiskSync::Now ? "now" : "later");
    // A comparison of sizes alone would take "sane" for "same" and skip the write.
    ASSERT_TRUE(plat::WriteFileReplace(path, "sane", 4, sync)) << "one byte differs, same length";
    EXPECT_EQ(dir.Read("a.bin"), "sane");
    ASSERT_TRUE(plat::WriteFileReplace(path, "longer", 6, sync));
    EXPECT_EQ(dir.Read("a.bin"), "longer") << "the new bytes are there when the call returns";
    EXPECT_FALSE(plat::PathExists(plat::TempPathFor(path)));
    // Puts the starting content back, so that in the second pass "sane" is again a change of one
    // byte.
    ASSERT_TRUE(plat::WriteFileReplace(path, "same", 4, sync));
  }
}

TEST(FileSystem, ReadIntoRespectsTheCapacity) {
  fktest::ScratchDir dir("fs");
  dir.Write("f", "12345");
  // Filled with x so that the refused read can be seen to leave the buffer untouched: 5 bytes do
  // not fit a capacity of 4.
  char buf[8] = "xxxxxxx";
  size_t size = 0;
  EXPECT_EQ(plat::ReadFileInto(dir.str() + "f", buf, 4, &size), plat::ReadStatus::TooLarge);
  EXPECT_STREQ(buf, "xxxxxxx");
  // A capacity equal to the file size is enough; no room for a terminator is asked for.
  EXPECT_EQ(plat::ReadFileInto(dir.str() + "f", buf, 5, &size), plat::ReadStatus::Ok);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(plat::ReadFileInto(dir.str() + "none", buf, 5, &size), plat::ReadStatus::Missing);
  EXPECT_EQ(plat::ReadFileInto(dir.str(), buf, 5, &size), plat::ReadStatus::Missing);  // a folder
}

TEST(FileSystem, ListsSortedAndTellsFoldersFromFiles) {
  fktest::ScratchDir dir("fs");
  // Written in the reverse of name order, so the sorted result cannot come from the order of
  // creation.
  dir.Write("b.txt", "");
  dir.Write("a/x", "");
  const auto entries = plat::ListDirectory(dir.str());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_EQ(entries[1].name, "b.txt");
  EXPECT_FALSE(entries[1].isDirectory);
  EXPECT_TRUE(plat::ListDirectory(dir.str() + "missing").empty());
  EXPECT_FALSE(plat::RemoveFile(dir.str() + "a"));  // folders are not files
  EXPECT_GT(plat::FreeSpaceBytes(dir.str()), 0);
}

TEST(FileSystem, AppendCreatesThenExtends) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "log.txt";
  ASSERT_TRUE(plat::AppendToFile(path, "ab", 2));
  ASSERT_TRUE(plat::AppendToFile(path, "cd", 2));
  EXPECT_EQ(dir.Read("log.txt"), "abcd");
  EXPECT_EQ(plat::FileSize(path), 4);
  // -1 keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(plat::FileSize(dir.str() + "none"), -1);
}

// Mode bits, not access: the answers hold also for root, who may write any file.
TEST(FileSystem, ReadOnlyAndExecutableBits) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "a.ini";
  dir.Write("a.ini", "x");
  EXPECT_FALSE(plat::IsReadOnly(path));
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  EXPECT_TRUE(plat::IsReadOnly(path));
  ASSERT_TRUE(plat::ClearReadOnly(path));
  EXPECT_FALSE(plat::IsReadOnly(path));

  ASSERT_TRUE(plat::SetExecutable(path));
  const auto perms = std::filesystem::status(path).permissions();
  // Tested bit by bit, because masking with all three at once would give a non-zero result even if
  // just one were set.
  for (auto bit : {std::filesystem::perms::owner_exec, std::filesystem::perms::group_exec,
                   std::filesystem::perms::others_exec})
    EXPECT_NE(perms & bit, std::filesystem::perms::none);

  const std::string missing = dir.str() + "none";
  // A missing file does not count as read-only, yet clearing the flag on it fails and gives a
  // reason.
  EXPECT_FALSE(plat::IsReadOnly(missing));
  std::string why;
  EXPECT_FALSE(plat::ClearReadOnly(missing, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(plat::SetExecutable(missing));
}

TEST(Random, BelowStaysInRangeAndCoversIt) {
  bool seen[36] = {};
  for (int i = 0; i < 2000; ++i) {
    const uint32_t r = plat::SecureRandomBelow(36);
    // Must be an ASSERT: it leaves the test before an r of 36 or more could index past the end of
    // seen.
    ASSERT_LT(r, 36u);
    seen[r] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);  // missing one of 36 in 2000 draws: ~1e-22
  // No number lies below 0, so this bound has an answer of its own, 0.
  EXPECT_EQ(plat::SecureRandomBelow(0), 0u);
}

TEST(FileSystem, AnAppendIsWholeOrNothing) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "log.txt";
  dir.Write("log.txt", "line 1\r\n");
  {
    // The first line already takes 8 of the 12 bytes. The inner block ends the limit before the
    // append is tried again.
    fktest::FullDisk full(12);  // room for 4 of the 8 bytes
    EXPECT_FALSE(plat::AppendToFile(path, "line 2\r\n", 8));
  }
  // The part that did fit must be gone too, or the retry would continue a torn line.
  EXPECT_EQ(dir.Read("log.txt"), "line 1\r\n");
  ASSERT_TRUE(plat::AppendToFile(path, "line 2\r\n", 8));
  EXPECT_EQ(dir.Read("log.txt"), "line 1\r\nline 2\r\n");
}

TEST(FileSystem, AnAppendWithALineEndNeverJoinsATornLine) {
  struct Case {
    const char* name;
    // Null means that no file is made at all, which differs from the empty file of the next case.
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"no file", nullptr, "next\r\n"},
      {"an empty file", "", "next\r\n"},
      {"a whole line", "line\r\n", "line\r\nnext\r\n"},
      {"a torn line", "li", "li\r\nnext\r\n"},
      {"a line cut after its CR", "line\r", "line\r\r\nnext\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fktest::ScratchDir dir("fs");
    if (c.before) dir.Write("log.txt", c.before);
    // The last argument is the line end the file should already have. If the file has content that
    // ends otherwise, the line end is written first: "li" becomes "li\r\n" before "next". After
    // "line\r" the whole "\r\n" is added, not just the missing LF, hence "\r\r\n".
    ASSERT_TRUE(plat::AppendToFile(dir.str() + "log.txt", "next\r\n", 6, "\r\n"));
    EXPECT_EQ(dir.Read("log.txt"), c.after);
  }
}

TEST(FileSystem, ANewFileNeverReplacesAnother) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "a.txt";
  // Starts as the opposite of the expected answer, so the check proves that the call sets it.
  bool existed = true;
  ASSERT_TRUE(plat::WriteFileNew(path, "first", 5, &existed));
  EXPECT_FALSE(existed);
  EXPECT_FALSE(plat::WriteFileNew(path, "second", 6, &existed));
  EXPECT_TRUE(existed);
  EXPECT_EQ(dir.Read("a.txt"), "first");
  EXPECT_FALSE(plat::PathExists(plat::TempPathFor(path)));
  // A folder that is not there is no name taken.
  EXPECT_FALSE(plat::WriteFileNew(dir.str() + "none/a.txt", "x", 1, &existed));
  // The flag was true from the call before, so a failure for another reason has to set it back to
  // false. That lets a caller try another name only when the name is really taken.
  EXPECT_FALSE(existed);
}

// A record is appended only to a regular file of its own: a FIFO (read or not), a link to a
// file elsewhere, a dangling link or a folder at its name fails the append, and nothing
// goes through them.
TEST(FileSystem, AnAppendGoesOnlyIntoARegularFileOfItsOwn) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "log.txt";
  const std::string outside = dir.str() + "outside.txt";
  struct Case {
    const char* name;
    // A std::function rather than a plain function pointer, since the cases capture the paths and
    // reader.
    std::function<void()> plant;
  };
  // -1 means no reading end is open; only the case of the FIFO that is read sets it.
  int reader = -1;
  const Case cases[] = {
      {"a FIFO nobody reads", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a FIFO that is read",
       [&] {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         // Without O_NONBLOCK this open would wait for a writer and the test would hang.
         reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(reader, 0);
       }},
      {"a link to a file elsewhere", [&] { std::filesystem::create_symlink(outside, path); }},
      {"a link to nothing", [&] { std::filesystem::create_symlink(dir.str() + "none.txt", path); }},
      {"a folder", [&] { std::filesystem::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("outside.txt", "kept\n");
    c.plant();
    EXPECT_FALSE(plat::AppendToFile(path, "line\r\n", 6));
    // The form with a line end needs to know how the file ends before it writes, so it is tried on
    // each obstacle as well.
    EXPECT_FALSE(plat::AppendToFile(path, "line\r\n", 6, "\r\n"));
    EXPECT_EQ(dir.Read("outside.txt"), "kept\n");
    EXPECT_FALSE(plat::PathExists(dir.str() + "none.txt"));
    if (reader >= 0) {
      char b[16];
      // An empty pipe gives 0 when no writer has it open, or -1 when one does; a positive count
      // means bytes got through.
      EXPECT_LE(::read(reader, b, sizeof b), 0) << "bytes went into the pipe";
      ::close(reader);
      reader = -1;
    }
    // Removes a link itself and not the file it leads to, which clears the name for the next case.
    std::filesystem::remove(path);
  }
  EXPECT_TRUE(plat::AppendToFile(path, "line\r\n", 6));
  EXPECT_EQ(dir.Read("log.txt"), "line\r\n");
}

// The temporary file of a replace or of a new file is made anew: a link or a file already at
// its name (a hard link to a file elsewhere, or a symbolic one) is never written through, and
// a link at the file's own name is replaced, not followed (even when the file it leads to
// holds these very bytes).
TEST(FileSystem, WritesNeverGoThroughALinkAtTheTemporaryNameOrTheFile) {
  fktest::ScratchDir dir("fs");
  const std::string path = dir.str() + "Default.ini";
  const std::string outside = dir.str() + "outside.txt";
  // The leftover case spells this name out as Default.ini.tmp~, and the two have to match for it
  // to plant its file in the right place.
  const std::string temp = plat::TempPathFor(path);
  const std::string bytes = "[A]\nk=1\n";
  struct Case {
    const char* name;
    std::string outsideText;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a symbolic link at the temporary name", "kept", [&] { std::filesystem::create_symlink(outside, temp); }},
      {"a hard link at the temporary name", "kept", [&] { std::filesystem::create_hard_link(outside, temp); }},
      {"a link to nothing at the temporary name", "kept",
       [&] { std::filesystem::create_symlink(dir.str() + "none.txt", temp); }},
      {"a file left at the temporary name", "kept", [&] { dir.Write("Default.ini.tmp~", "half"); }},
      {"a link at the file itself", "kept", [&] { std::filesystem::create_symlink(outside, path); }},
      {"a link at the file to these bytes", bytes, [&] { std::filesystem::create_symlink(outside, path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool replace : {true, false}) {
      SCOPED_TRACE(replace ? "replace" : "new file");
      // The round before leaves its file or link behind, and creating a link fails when the name
      // is taken, so both names are cleared first.
      std::filesystem::remove(path);
      std::filesystem::remove(temp);
      dir.Write("outside.txt", c.outsideText);
      c.plant();
      // Has to be read before the write, because a successful replace turns the link into a
      // regular file.
      const bool linkAtFile = std::filesystem::is_symlink(path);
      const bool written = replace ? plat::WriteFileReplace(path, bytes.data(), bytes.size())
                                   : plat::WriteFileNew(path, bytes.data(), bytes.size());
      // A link at the file itself counts as a name taken, so just the "new file" call fails there;
      // a replace succeeds in every case, and so does a new file when the obstacle is at the
      // temporary name.
      EXPECT_EQ(written, replace || !linkAtFile);
      EXPECT_EQ(dir.Read("outside.txt"), c.outsideText);
      if (written) {
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(dir.Read("Default.ini"), bytes);
      }
      // symlink_status looks at the name itself. A check that follows links would report a
      // leftover link to nothing as absent.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
      EXPECT_FALSE(plat::PathExists(dir.str() + "none.txt"));
    }
  }
}
