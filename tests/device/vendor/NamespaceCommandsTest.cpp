// Namespace-management commands and the namespace size split.
#include <gtest/gtest.h>

#include <cstring>

#include "Recorder.h"
#include "device/NamespaceCommands.h"
#include "device/QN4812.h"
#include "device/StorageDevice.h"

namespace {

struct Split {
  uint32_t total, percent, granularity, slc, normal;
};

// Row one: half of 1000 is 500, a third of that is 166, brought down to 160 by granularity 8, and
// the other 500 becomes 496. At 0 percent the whole 1000 stays normal, unrounded. A granularity of
// 0 is valid input and must not cause a division by zero.
TEST(SplitNamespaceSize, Examples) {
  const Split cases[] = {
      {1000, 50, 8, 160, 496},     {601, 100, 7, 200, 0},       {1000, 10, 1000, 33, 896},
      {1000, 0, 8, 0, 1000},       {1000, 30, 0, 100, 696},     {0, 30, 8, 0, 0},
      {1000, 150, 8, 333, 0},  // beyond 100 treated as 100 rather than wrapping around
  };
  for (const Split& c : cases) {
    // Starting from 1 shows that an expected 0 was really written.
    uint32_t slc = 1, normal = 1;
    SplitNamespaceSize(c.total, &slc, &normal, c.percent, c.granularity);
    EXPECT_EQ(slc, c.slc) << c.total << " at " << c.percent << "%";
    EXPECT_EQ(normal, c.normal) << c.total << " at " << c.percent << "%";
  }
}

TEST(NamespaceCommands, NullObjectSendsNothing) {
  uint8_t s[4096] = {};
  EXPECT_EQ(FormatAllNamespaces(nullptr), 0);
  EXPECT_EQ(DetachNamespace(nullptr, 1), 0);
  EXPECT_EQ(AttachNamespace(nullptr, 1), 0);
  EXPECT_EQ(DeleteAllNamespaces(nullptr), 0);
  EXPECT_EQ(CreateNamespace(nullptr, 1, s, sizeof s), 0);
  EXPECT_EQ(SetSlcNamespacePercentage(nullptr, 30), 0);
}

TEST(NamespaceCommands, Structures) {
  uint8_t s[4096];
  BuildNamespaceStructure(s, 0x01020304, true);
  EXPECT_EQ(s[0], 0x04);
  EXPECT_EQ(s[3], 0x01);
  EXPECT_EQ(s[4], 0x00);
  EXPECT_EQ(s[8], 0x04);
  EXPECT_EQ(s[1024], 1);
  // Reuses the filled buffer: bytes 1 and 2 still hold 0x03 and 0x02 from the size, so the builder
  // must clear them. The result is a count of 1 followed by controller 0.
  BuildControllerList(s);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[2], 0);
}

class Namespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Drive d;
    d.diskNumber = 1;
    d.scsiPort = 4;
    storage_.Add(d);
    ASSERT_TRUE(dev_.ProbePhysicalDrive(1, 0x100));
    ASSERT_TRUE(q_.Attach(&dev_));
    // Armed last, so the commands of the probe and Attach go to the plain fake and stay out of
    // sent.
    storage_.armed = true;
  }
  fake::Recorder storage_;
  fake::Installed installed_{storage_};
  StorageDevice dev_;
  QN4817LV q_;
};

// Attach and detach share opcode 0x15, create and delete share 0x0D; dword 10 tells them apart.
// Each row is called three times: with a clean status, an error, and the vendor success pair.
TEST_F(Namespaces, CommandFields) {
  struct Row {
    const char* name;
    int (*call)(QN4812*);
    uint8_t opcode;
    uint32_t nsid, dw10, length;
  };
  const Row rows[] = {
      {"format", [](QN4812* q) { return FormatAllNamespaces(q); }, 0x80, 0xFFFFFFFF, 0, 0},
      {"detach", [](QN4812* q) { return DetachNamespace(q, 2); }, 0x15, 2, 1, 4096},
      {"attach", [](QN4812* q) { return AttachNamespace(q, 1); }, 0x15, 1, 0, 4096},
      {"delete", [](QN4812* q) { return DeleteAllNamespaces(q); }, 0x0D, 0xFFFFFFFF, 1, 4096},
      {"create", [](QN4812* q) {
         uint8_t s[4096];
         BuildNamespaceStructure(s, 800, false);
         return CreateNamespace(q, 2, s, sizeof s);
       }, 0x0D, 2, 0, 4096},
      {"slc", [](QN4812* q) { return SetSlcNamespacePercentage(q, 30); }, 0xC0, 0, 30, 0},
  };
  for (const Row& r : rows) {
    // The two status calls of the previous row were recorded too.
    storage_.sent.clear();
    storage_.code = 0;
    EXPECT_EQ(r.call(&q_), 1) << r.name;
    ASSERT_EQ(storage_.sent.size(), 1u) << r.name;
    const fake::Sent& s = storage_.sent[0];
    EXPECT_EQ(s.cmd.Opcode(), r.opcode) << r.name;
    EXPECT_EQ(s.cmd.dw[1], r.nsid) << r.name;
    EXPECT_EQ(s.cmd.dw[10], r.dw10) << r.name;
    EXPECT_EQ(s.dataLength, r.length) << r.name;
    if (r.opcode == 0x15) {
      EXPECT_EQ(s.data[0], 1) << "one controller in the list";
      EXPECT_EQ(s.data[2], 0) << "controller 0";
    }
    storage_.code = 0x02;
    EXPECT_EQ(r.call(&q_), 0) << r.name << " fails on an error status";
    storage_.code = 0xC0, storage_.type = 7;
    EXPECT_EQ(r.call(&q_), 1) << r.name << " takes the vendor success";
    // The type must go back to 0 here, since the loop start resets just the code and the next row
    // expects a clean status.
    storage_.type = 0;
  }
}

// 512 bytes are less than the 4096 the command transfers, so sending would read past the caller's
// buffer.
TEST_F(Namespaces, ShortCreateStructureIsRefusedUnsent) {
  uint8_t s[512] = {};
  EXPECT_EQ(CreateNamespace(&q_, 1, s, sizeof s), 0);
  EXPECT_TRUE(storage_.sent.empty());
}

}  // namespace
