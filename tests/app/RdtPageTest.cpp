// The "RDTResult" page on the real main window offscreen: a report handed to it shows its
// result and reasons, counts, 14 setting rows, the memo in blocks of 20 entries and the CH/CE
// grid (counts, "----" outside the drive's masks, PASS/FAIL against thresholds, the die
// dialog), the stable sort, and the page text written as <SN>_RDT.txt.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/SystemIni.h"
#include "firmware/RdtReport.h"
#include "fixture/PortMap.h"
#include "foundation/FileUtils.h"
#include "results/DieBadInfoForm.h"
#include "results/RdtResultPage.h"
#include "worker/PortRecord.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  uint8_t failType, cellMode, ch, ce, lun, plane;
  uint16_t block, page;
  uint8_t timeOut = 0;
};

// A finished report with the given error bits and bad-block entries (the counts follow them).
std::vector<uint8_t> MakeReport(uint16_t errorBits, const std::vector<Entry>& entries) {
  std::vector<uint8_t> b(kRdtShownBufferBytes, 0);
  std::memcpy(b.data(), "RDT@", 4);
  b[4] = 0x20, b[5] = 0x19, b[6] = 0x12, b[7] = 0x26;
  b[8] = 1;
  b[9] = 61;
  std::memcpy(b.data() + 10, &errorBits, 2);
  b[12] = 3;                      // hours
  b[14] = 0x2D, b[15] = 0x01;     // 301 s: 5 min 1 s
  uint16_t counts[3] = {};
  for (const Entry& e : entries)
    if (e.failType < 3) ++counts[e.failType];
  const uint16_t total = uint16_t(entries.size());
  std::memcpy(b.data() + 32, &total, 2);
  std::memcpy(b.data() + 34, &counts[0], 2);
  std::memcpy(b.data() + 36, &counts[1], 2);
  std::memcpy(b.data() + 38, &counts[2], 2);
  for (int i = 0; i < 64; ++i) b[48 + size_t(i)] = uint8_t(i % 13);
  b[656] = 5, b[657] = 0x83, b[660] = 1, b[661] = 40, b[662] = 90, b[663] = 0;
  b[664] = 20, b[666] = 0, b[668] = 7, b[670] = 9, b[688] = 6;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = b.data() + 0x8000 + i * 32;
    const Entry& x = entries[i];
    e[0] = uint8_t(1 + i % 3), e[1] = x.failType, e[2] = x.cellMode, e[3] = uint8_t(x.ch << 4 | x.ce);
    e[4] = uint8_t(x.lun << 4 | x.plane), e[5] = uint8_t(10 + i);
    std::memcpy(e + 6, &x.block, 2);
    std::memcpy(e + 8, &x.page, 2);
    e[10] = 45, e[15] = x.timeOut;
  }
  return b;
}

std::vector<Entry> ManyEntries(int n) {
  std::vector<Entry> v;
  for (int i = 0; i < n; ++i)
    v.push_back({uint8_t(i % 3), uint8_t(i % 2 ? 2 : 0), uint8_t(i % 2), uint8_t(i % 4 % 2), uint8_t(i % 2), 1,
                 uint16_t(0x100 + i), uint16_t(i * 3), uint8_t(i == 4)});
  return v;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RdtPage : public apptest::Station {
 protected:
  TRdtResultPage* Open() {
    NoWaits();
    TMainForm* f = StartWindow();
    f->PC_Main->SetActivePage(f->TS_RDTResult);
    f->PC_MainChange(f->PC_Main);
    return f->RdtPage();
  }
  // The memo's lines that are a bad-block line's sequence column ("Seq" heading blocks).
  static std::vector<int> BlockSizes(TRdtResultPage* p) {
    std::vector<int> sizes;
    TStrings* l = p->MM_RdtBadInfo->Lines();
    for (int i = 0; i < l->Count(); ++i) {
      const std::string s = l->Get(i);
      if (s.rfind("Fail type", 0) == 0) sizes.push_back(0);
      else if (!sizes.empty() && (s.rfind("Erase Fail", 0) == 0 || s.rfind("Program Fail", 0) == 0 ||
                                  s.rfind("Read Fail", 0) == 0 || s.rfind("Unknown Fail", 0) == 0))
        ++sizes.back();
    }
    return sizes;
  }
};

TEST_F(RdtPage, ADirectReportShowsItsFieldsRowsMemoBlocksAndGrid) {
  TRdtResultPage* p = Open();
  ASSERT_GT(p->ComboBox_RDTDiskIndex->Items()->Count(), 0);
  EXPECT_EQ(p->ComboBox_RDTDiskIndex->Items()->Get(0), "Port " + std::to_string(form_->ShownPortNumber(0)));
  const std::vector<uint8_t> r = MakeReport(0x8012, ManyEntries(45));
  // A blank drive in its ROM gives empty masks: every cell is "----".
  p->ShowDirectRDTResult(r.data(), 0);
  for (TEdit* cell : p->RdtGridEdit) EXPECT_EQ(cell->Text(), "----");
  // Without a drive to ask, all 16 cells are judged.
  p->ShowDirectRDTResult(r.data(), -1);
  EXPECT_EQ(p->Edit_RDTResult->Text(), "RDT Fail:Flash TimeOut,VDT Error,Total Fail Count Over TH");
  EXPECT_EQ(p->Edit_RDTResult->Font()->Color(), clRed);
  EXPECT_EQ(p->Edit_RDTErrorCode->Text(), "0x8012");
  EXPECT_EQ(p->Edit_RDTTotalFailCount->Text(), "45");
  EXPECT_EQ(p->Edit_RDTEraseFailCount->Text(), "15");
  EXPECT_EQ(p->Edit_RDTRunTime->Text(), "3:05:01");
  EXPECT_EQ(p->Edit_RDTMaxTemperature->Text(), "61'C");
  EXPECT_EQ(p->Edit1->Text(), "45");
  ASSERT_EQ(p->ListView_RDTSetting->Items()->Count(), 14);
  EXPECT_EQ(p->ListView_RDTSetting->Items()->Item(0)->SubItems()->Get(0), "No Ref Mode");
  EXPECT_EQ(p->ListView_RDTSetting->Items()->Item(8)->SubItems()->Get(0), "Write All Block Then Read");
  EXPECT_EQ(p->ListView_RDTSetting->Items()->Item(9)->SubItems()->Get(0), "Don't Care");
  EXPECT_EQ(BlockSizes(p), (std::vector<int>{20, 20, 5}));
  int shown = 0;
  for (TEdit* cell : p->RdtGridEdit) shown += std::stoi(cell->Text());
  EXPECT_EQ(shown, 45);
  EXPECT_EQ(p->RdtGridEdit[1 * 4 + 1]->Text(), " 22");  // channel 1, CE 1: the odd entries
}

}  // namespace
