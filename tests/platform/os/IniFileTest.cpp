/*
 * Pins down how INI text is read, edited and saved. Reads ignore case in section and key names,
 * take the first match and fall back to the caller's default; a write changes its own line and
 * keeps the others. Outside a batch a write reaches the disk at once, through a temporary file,
 * and reads follow what the file holds. From BeginBatch until CommitBatch or CancelBatch the edits
 * stay in memory, where reads already see them.
 */
#include "platform/os/IniFile.h"

#include "platform/os/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using plat::IniFile;

// Each line brings a form that the reader must cope with: spaces around names, quotes, hex in two
// spellings, text after a number, a repeated key. The last section repeats the first in other
// case, after another one in between.
const char kSample[] =
    "; station settings\r\n"
    "[Option]\r\n"
    "SaveLogFile = 1\r\n"
    "  VendorID=  \"Tamsel\"  \r\n"
    "Hex=0x1F\r\n"
    "Dollar=$10\r\n"
    "Neg=-12\r\n"
    "Junk=12abc\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "NoEquals line\r\n"
    "\r\n"
    "[FUNCTION]\r\n"
    "EnableDebugLog=0\r\n"
    "[option]\r\n"
    "Late=yes\r\n"
    "Dup=third\r\n";

TEST(IniFile, ReadsLikeThePrivateProfileFunctions) {
  fktest::ScratchDir dir;
  IniFile ini(dir.Write("System.ini", kSample).string());
  EXPECT_TRUE(ini.Exists());
  EXPECT_EQ(ini.ReadString("OPTION", "vendorid", "x"), "Tamsel");  // case, trim, quotes
  EXPECT_EQ(ini.ReadString("option", "Dup", "x"), "first");         // first match wins
  EXPECT_EQ(ini.ReadString("option", "Late", "x"), "yes");          // later section of same name
  EXPECT_EQ(ini.ReadString("option", "Empty", "x"), "");
  EXPECT_EQ(ini.ReadString("option", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Nowhere", "Hex", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("option", "NoEquals line", "dflt"), "dflt");

  // The default is 7 in each case and no value in the text is 7, so a 7 can only be the fallback.
  // "12abc" gives 7 and not 12: a number with text after it is refused whole.
  struct Case { const char* key; int def; int expect; } cases[] = {
      {"SaveLogFile", 7, 1}, {"Hex", 7, 0x1F}, {"Dollar", 7, 16}, {"Neg", 7, -12},
      {"Junk", 7, 7},        {"Empty", 7, 7},  {"Missing", 7, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("OPTION", c.key, c.def), c.expect) << c.key;
  // The default is the opposite of the stored value, so the answer must come from the file.
  EXPECT_FALSE(ini.ReadBool("function", "EnableDebugLog", true));
  EXPECT_TRUE(ini.ReadBool("function", "Missing", true));

  EXPECT_TRUE(ini.SectionExists("FUNCTION"));
  EXPECT_FALSE(ini.SectionExists("RS232"));
  EXPECT_TRUE(ini.ValueExists("OPTION", "empty"));
  // Sections whose names differ only in case are listed once, in the first spelling.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Option", "FUNCTION"}));
  // The keys of both parts are joined in file order, with Dup named once. The line without an
  // equals sign is no key.
  EXPECT_EQ(ini.ReadSection("OPTION"),
            (std::vector<std::string>{"SaveLogFile", "VendorID", "Hex", "Dollar", "Neg", "Junk",
                                      "Empty", "Dup", "Late"}));
}

TEST(IniFile, IntegerTextRules) {
  // Decimal text must fit a signed 32-bit number, so 2147483648 fails. Hex is taken as a 32-bit
  // pattern, so 0xFFFFFFFF is -1. Leading zeros do not count against it: 0x000000001 has nine
  // digits and is 1, while 0x123456789 does not fit. A bare sign or prefix is no number.
  struct Case { const char* text; bool ok; int value; } cases[] = {
      {"0", true, 0},           {" 42 ", true, 42},          {"+5", true, 5},
      {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0}, {"0xFFFFFFFF", true, -1},     {"0X7f", true, 127},
      {"0x", false, 0},         {"0x123456789", false, 0},    {"0x000000001", true, 1},
      {"$", false, 0},          {"1F", false, 0},             {"", false, 0},
      {"-", false, 0},          {"1 2", false, 0},
  };
  for (const auto& c : cases) {
    int v = 0;
    EXPECT_EQ(plat::IniTextToInt(c.text, v), c.ok) << c.text;
    // The value is compared only on success; the test sets no rule for what a failed call leaves
    // in v.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(IniFile, LongValueIsCutAtTheLimit) {
  fktest::ScratchDir dir;
  std::string big(3000, 'a');
  IniFile ini(dir.Write("a.ini", "[S]\r\nK=" + big + "\r\n").string());
  EXPECT_EQ(ini.ReadString("S", "K", "").size(), IniFile::kMaxValueLength);
  // A caller can ask for a lower limit than the general one.
  EXPECT_EQ(ini.ReadString("S", "K", "", 10), std::string(10, 'a'));
}

TEST(IniFile, LfFilesAndByteOrderMarkRead) {
  fktest::ScratchDir dir;
  // The mark must be skipped, or the first line would not begin with a bracket and the section
  // would be lost. The last line counts even with no line end.
  IniFile ini(dir.Write("a.ini", "\xEF\xBB\xBF[S]\nA=1\nB=two").string());
  EXPECT_EQ(ini.ReadInteger("s", "a", 0), 1);
  EXPECT_EQ(ini.ReadString("s", "b", ""), "two");
}

TEST(IniFile, WritingOneKeyKeepsEveryOtherLine) {
  // Each case compares the whole file, so a change to any other line shows. A file keeps its own
  // kind of line end, and a last line without one is closed before a new section follows. CR and
  // LF inside a value each become a space, which is why two spaces stand where CR LF was.
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"replace keeps spacing and key spelling", kSample, "OPTION", "savelogfile", "0",
       std::string(kSample).replace(std::string(kSample).find("SaveLogFile = 1"), 15, "SaveLogFile = 0")},
      {"replace first duplicate only", "[A]\r\nK=1\r\nK=2\r\n", "a", "k", "9", "[A]\r\nK=9\r\nK=2\r\n"},
      {"new key after the section's last key", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n", "A", "New", "v",
       "[A]\r\nX=1\r\nNew=v\r\n\r\n[B]\r\nY=2\r\n"},
      {"new key in empty section", "[A]\r\n[B]\r\n", "A", "K", "1", "[A]\r\nK=1\r\n[B]\r\n"},
      {"new section appended", "[A]\r\nX=1", "B", "K", "1", "[A]\r\nX=1\r\n[B]\r\nK=1\r\n"},
      {"LF file keeps LF", "[A]\nX=1\n", "A", "Y", "2", "[A]\nX=1\nY=2\n"},
      {"new file is CRLF", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
      {"empty old value", "[A]\r\nK=\r\n", "A", "K", "5", "[A]\r\nK=5\r\n"},
      {"CR LF in a value never start a line", "[A]\r\n", "A", "K", "a\r\n[B]\r\nX=1",
       "[A]\r\nK=a  [B]  X=1\r\n"},
  };
  for (const auto& c : cases) {
    fktest::ScratchDir dir;
    auto path = dir.Write("f.ini", c.before);
    // An empty text stands for no file at all, so the one just made is removed again.
    if (c.before.empty()) std::filesystem::remove(path);
    IniFile ini(path.string());
    ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value)) << c.name << ": " << ini.LastError();
    EXPECT_EQ(dir.Read("f.ini"), c.after) << c.name;
    EXPECT_FALSE(std::filesystem::exists(plat::TempPathFor(path.string()))) << c.name;
  }
}

TEST(IniFile, WriteIntegerBoolAndReadBack) {
  fktest::ScratchDir dir;
  IniFile ini(dir.str() + "x.ini");
  EXPECT_FALSE(ini.Exists());
  ASSERT_TRUE(ini.WriteInteger("TCP/IP", "Port", 20000));
  ASSERT_TRUE(ini.WriteBool("OPTION", "SaveLogFile", false));
  EXPECT_EQ(ini.ReadInteger("tcp/ip", "port", 0), 20000);
  EXPECT_FALSE(ini.ReadBool("option", "savelogfile", true));
  // Another object on the same file sees the writes, and the first sees its writes.
  IniFile other(dir.str() + "x.ini");
  EXPECT_EQ(other.ReadInteger("TCP/IP", "Port", 0), 20000);
  // The first object has already read the file by now, so it must notice the change and not answer
  // 20000 from memory.
  ASSERT_TRUE(other.WriteInteger("TCP/IP", "Port", 21000));
  EXPECT_EQ(ini.ReadInteger("TCP/IP", "Port", 0), 21000);
}

// Such names would read back as something else: a bracket ends the section name early, an equals
// sign ends the key, a line break starts a new line and a leading semicolon makes a comment.
TEST(IniFile, BadNamesAreRefused) {
  fktest::ScratchDir dir;
  IniFile ini(dir.str() + "x.ini");
  EXPECT_FALSE(ini.WriteString("A]", "K", "v"));
  EXPECT_FALSE(ini.WriteString("A", "K=1", "v"));
  EXPECT_FALSE(ini.WriteString("A", "", "v"));
  EXPECT_FALSE(ini.WriteString("A", "K\nX", "v"));
  EXPECT_FALSE(ini.WriteString("A", ";K", "v"));
  // A refused name must not create the file either.
  EXPECT_FALSE(ini.Exists());
}

TEST(IniFile, FailedWriteReportsAndKeepsTheFile) {
  fktest::ScratchDir dir;
  auto path = dir.Write("System.ini", "[A]\r\nK=1\r\n");
  std::filesystem::create_directory(plat::TempPathFor(path.string()));  // the temporary cannot be made
  IniFile ini(path.string());
  EXPECT_FALSE(ini.WriteString("A", "K", "2"));
  EXPECT_FALSE(ini.LastError().empty());
  EXPECT_EQ(dir.Read("System.ini"), "[A]\r\nK=1\r\n");
  EXPECT_EQ(ini.ReadInteger("A", "K", 0), 1);  // memory follows the file, not the failed write

  // A missing parent folder makes the write fail as well.
  IniFile nofolder(dir.str() + "missing/x.ini");
  EXPECT_FALSE(nofolder.WriteString("A", "K", "1"));
}

TEST(IniFile, EraseKeyAndSection) {
  fktest::ScratchDir dir;
  auto path = dir.Write("f.ini", "[A]\r\nK=1\r\nL=2\r\nK=3\r\n[B]\r\nM=4\r\n[a]\r\nK=5\r\n");
  IniFile ini(path.string());
  // Erasing takes out K wherever the section name matches, here K=1, K=3 and K=5, whereas a write
  // replaces only the first. The emptied [a] keeps its header.
  ASSERT_TRUE(ini.EraseKey("a", "k"));
  EXPECT_EQ(dir.Read("f.ini"), "[A]\r\nL=2\r\n[B]\r\nM=4\r\n[a]\r\n");
  // Both parts go, [A] and [a], each with its header.
  ASSERT_TRUE(ini.EraseSection("A"));
  EXPECT_EQ(dir.Read("f.ini"), "[B]\r\nM=4\r\n");
  EXPECT_TRUE(ini.EraseKey("Z", "Q"));  // nothing to remove is no failure
}

TEST(IniFile, BatchWritesOnce) {
  fktest::ScratchDir dir;
  auto path = dir.Write("c.ini", "; keep me\r\n[T]\r\nA=1\r\n");
  IniFile ini(path.string());
  // From here until the commit the edits stay in memory, so three changes cost one write of the
  // file.
  ini.BeginBatch();
  EXPECT_TRUE(ini.InBatch());
  ASSERT_TRUE(ini.WriteInteger("T", "A", 2));
  ASSERT_TRUE(ini.WriteString("T", "B", "x"));
  ASSERT_TRUE(ini.WriteString("U", "C", "y"));
  EXPECT_EQ(ini.ReadInteger("T", "A", 0), 2);                 // reads see the batch
  EXPECT_EQ(dir.Read("c.ini"), "; keep me\r\n[T]\r\nA=1\r\n");  // nothing written yet
  ASSERT_TRUE(ini.CommitBatch());
  EXPECT_EQ(dir.Read("c.ini"), "; keep me\r\n[T]\r\nA=2\r\nB=x\r\n[U]\r\nC=y\r\n");

  // With true the batch starts from nothing instead of from the file's content, so its commit
  // replaces the whole file.
  ini.BeginBatch(true);
  ASSERT_TRUE(ini.WriteString("N", "K", "v"));
  ini.CancelBatch();
  // The cancelled batch had started empty, so finding the old key again shows that reads are back
  // on the file.
  EXPECT_EQ(ini.ReadString("U", "C", ""), "y");
  ini.BeginBatch(true);
  ASSERT_TRUE(ini.WriteString("N", "K", "v"));
  ASSERT_TRUE(ini.CommitBatch());
  // The old sections and the comment line are gone, because the batch never took them in.
  EXPECT_EQ(dir.Read("c.ini"), "[N]\r\nK=v\r\n");
}

// Inside a batch every read sees the batch: its writes and erasures, and for a batch that
// starts empty none of the file's old values, even after another writer changed the file.
TEST(IniFile, ReadsInsideABatchSeeTheBatchNotTheFileOnDisk) {
  fktest::ScratchDir dir;
  auto path = dir.Write("b.ini", "[T]\r\nA=1\r\nGone=x\r\n");
  IniFile ini(path.string());
  ini.BeginBatch();
  ASSERT_TRUE(ini.WriteString("T", "A", "2"));
  ASSERT_TRUE(ini.WriteString("T", "New", "n"));
  ASSERT_TRUE(ini.EraseKey("T", "Gone"));
  {
    IniFile other(path.string());
    // Changes the file on disk while the batch is open. The reads below must still give the
    // batch's "2" and not this "9".
    ASSERT_TRUE(other.WriteString("T", "A", "9"));
    ASSERT_TRUE(other.WriteString("T", "Other", "o"));
  }
  EXPECT_EQ(ini.ReadString("T", "A", ""), "2");
  EXPECT_EQ(ini.ReadInteger("T", "A", 0), 2);
  EXPECT_EQ(ini.ReadString("T", "New", ""), "n");
  EXPECT_EQ(ini.ReadString("T", "Gone", "none"), "none");
  EXPECT_FALSE(ini.ValueExists("T", "Gone"));
  EXPECT_EQ(ini.ReadSection("T"), (std::vector<std::string>{"A", "New"}));
  // An edit made after the file changed must not load it afresh, or the batch's earlier edits
  // would be lost.
  ASSERT_TRUE(ini.WriteString("T", "B", "b"));
  EXPECT_EQ(ini.ReadString("T", "New", ""), "n") << "a later write keeps the earlier ones";
  ASSERT_TRUE(ini.CommitBatch());
  const std::string written = dir.Read("b.ini");
  // Looks for single lines and not the whole text, so the test leaves open whether the other
  // writer's key survives the commit.
  for (const char* line : {"A=2\r\n", "New=n\r\n", "B=b\r\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line << " in " << written;
  EXPECT_EQ(written.find("Gone="), std::string::npos) << written;

  ini.BeginBatch(true);
  EXPECT_EQ(ini.ReadString("T", "A", "none"), "none") << "a batch that starts empty";
  EXPECT_TRUE(ini.ReadSections().empty());
  ASSERT_TRUE(ini.WriteString("N", "K", "v"));
  EXPECT_EQ(ini.ReadString("N", "K", ""), "v");
  ini.CancelBatch();
  // "2" is the value from the first commit.
  EXPECT_EQ(ini.ReadString("T", "A", ""), "2") << "a cancelled batch leaves the file as it was";
}

TEST(IniFile, MissingFileReadsDefaults) {
  fktest::ScratchDir dir;
  IniFile ini(dir.str() + "none.ini");
  // Reading a file that does not exist is no error; the default comes back.
  EXPECT_EQ(ini.ReadInteger("A", "B", -1), -1);
  EXPECT_TRUE(ini.ReadSections().empty());
  IniFile folder(dir.str());  // a folder is no INI file
  EXPECT_FALSE(folder.Exists());
  EXPECT_EQ(folder.ReadString("A", "B", "d"), "d");
}

}  // namespace
