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
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/Paths.h"
#include "results/DieBadInfoForm.h"
#include "results/RdtResultPage.h"
#include "worker/PortRecord.h"

namespace fs = std::filesystem;

namespace {

// Tests fill this struct by position in braces, so the field order is part of every table below. A
// row such as {2, 0, 1, 0, 1, 0, 10, 1} is a read failure on channel 1, CE 0, LUN 1, plane 0,
// block 10, page 1; leaving out the last value means no time-out.
struct Entry {
  uint8_t failType, cellMode, ch, ce, lun, plane;
  uint16_t block, page;
  uint8_t timeOut = 0;
};

// A finished report with the given error bits and bad-block entries (the counts follow them).
std::vector<uint8_t> MakeReport(uint16_t errorBits, const std::vector<Entry>& entries) {
  // The buffer starts as zeros, so a field not written below reads as 0. Offsets are raw bytes,
  // and the 16-bit values go in with memcpy in the machine's own byte order, the way the tests
  // read them back.
  std::vector<uint8_t> b(kRdtShownBufferBytes, 0);
  std::memcpy(b.data(), "RDT@", 4);
  b[4] = 0x20, b[5] = 0x19, b[6] = 0x12, b[7] = 0x26;
  // The finish byte: the stored-slot test puts 2 here to get "RDT is not Finish", while 1 lets the
  // report be shown.
  b[8] = 1;
  b[9] = 61;
  std::memcpy(b.data() + 10, &errorBits, 2);
  b[12] = 3;                      // hours
  b[14] = 0x2D, b[15] = 0x01;     // 301 s: 5 min 1 s
  uint16_t counts[3] = {};
  // Fail types 0, 1 and 2 are erase, program and read. Another type would raise the total but none
  // of the three counts, so the total is taken from the list size and not from their sum.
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
  // Entries lie 32 bytes apart from offset 0x8000, so entry 2 starts at 0x8040. Here
  // entries.size() alone sets how far this writes; a long list has to fit into
  // kRdtShownBufferBytes.
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = b.data() + 0x8000 + i * 32;
    const Entry& x = entries[i];
    // Byte 0 is the sequence number, cycling 1, 2, 3 by position, so a list of up to three entries
    // ascends by it. Byte 3 packs the channel into the high nibble and the CE into the low one:
    // channel 2, CE 1 gives 0x21.
    e[0] = uint8_t(1 + i % 3), e[1] = x.failType, e[2] = x.cellMode, e[3] = uint8_t(x.ch << 4 | x.ce);
    e[4] = uint8_t(x.lun << 4 | x.plane), e[5] = uint8_t(10 + i);
    std::memcpy(e + 6, &x.block, 2);
    std::memcpy(e + 8, &x.page, 2);
    e[10] = 45, e[15] = x.timeOut;
  }
  return b;
}

// Fail types cycle 0, 1, 2, so 45 entries give 15 of each. Channel and CE both come out as i % 2
// (i % 4 % 2 is the same value), so entries land in just two grid cells: even ones on channel 0,
// CE 0, odd ones on channel 1, CE 1. Entry 4 alone carries a time-out.
std::vector<Entry> ManyEntries(int n) {
  std::vector<Entry> v;
  for (int i = 0; i < n; ++i)
    v.push_back({uint8_t(i % 3), uint8_t(i % 2 ? 2 : 0), uint8_t(i % 2), uint8_t(i % 4 % 2), uint8_t(i % 2), 1,
                 uint16_t(0x100 + i), uint16_t(i * 3), uint8_t(i == 4)});
  return v;
}

// A PNG of the window under build/screenshots/.
void Screenshot(const TControl* c, const std::string& name) {
  const fs::path dir = fktest::BuildDir() / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(c->GrabToPng((dir / (name + ".png")).string())) << name;
}

// Binary mode keeps the \r\n line ends, which the layout test compares exactly. A file that cannot
// be opened yields an empty string and no error, so a missing file shows up as a failed
// comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RdtPage : public apptest::Station {
 protected:
  // The direct road unless the test asked for the store road.
  TRdtResultPage* Open() {
    NoWaits();
    if (!storeRoad_) SetKey("OPTION", "ReadRDTThenPowerOff", "0");
    TMainForm* f = StartWindow();
    f->PC_Main->SetActivePage(f->TS_RDT);
    f->PC_MainChange(f->PC_Main);
    return f->RdtPage();
  }
  void StoreRoad() {
    SetKey("OPTION", "ReadRDTThenPowerOff", "1");
    storeRoad_ = true;
  }
  bool storeRoad_ = false;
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
  // 0x8012 has three bits set (1, 4 and 15), which the result line below turns into three reasons
  // joined by commas.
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
  // std::stoi skips the padding blanks of a cell such as " 22" but throws on "----", so this sum
  // relies on the last show having been made with drive -1.
  for (TEdit* cell : p->RdtGridEdit) shown += std::stoi(cell->Text());
  EXPECT_EQ(shown, 45);
  // The grid index is channel * 4 + CE, here 5. Of the entries 0 to 44, 22 are odd and 23 even;
  // the even ones are in cell 0.
  EXPECT_EQ(p->RdtGridEdit[1 * 4 + 1]->Text(), " 22");  // channel 1, CE 1: the odd entries
}

// The block column of the memo's bad-block lines, in their order.
std::vector<std::string> BlockColumn(TRdtResultPage* p) {
  std::vector<std::string> blocks;
  TStrings* l = p->MM_RdtBadInfo->Lines();
  for (int i = 0; i < l->Count(); ++i) {
    const std::string s = l->Get(i);
    const size_t at = s.find("0x");
    // A bad-block line has "Fail " within its first 16 characters. Where the text is missing, find
    // returns npos, which is far above 16, so other lines holding a "0x" value are left out. The
    // six characters taken are the whole number, as in "0x0200".
    if (at != std::string::npos && s.find("Fail ") < 16) blocks.push_back(s.substr(at, 6));
  }
  return blocks;
}

TEST_F(RdtPage, SortByBlockIsStableAndBySeqKeepsTheOrderOfTheReport) {
  TRdtResultPage* p = Open();
  // Sequence numbers are 1, 2, 3 in this order, with the smallest block in the middle. Sorting by
  // block must therefore move entry 2 to the front, and sorting by sequence must bring it back.
  const std::vector<uint8_t> r = MakeReport(0, {{1, 0, 0, 0, 0, 0, 0x0200, 5},
                                                {1, 0, 0, 0, 0, 0, 0x0010, 6},
                                                {2, 0, 0, 0, 0, 0, 0x0200, 7}});
  p->ShowDirectRDTResult(r.data(), 0);
  EXPECT_EQ(BlockColumn(p), (std::vector<std::string>{"0x0200", "0x0010", "0x0200"}));
  p->CMB_RdtSortType->SetItemIndex(5);  // "Sort by Block"
  p->CMB_RdtSortType->OnChange(p->CMB_RdtSortType);
  EXPECT_EQ(BlockColumn(p), (std::vector<std::string>{"0x0010", "0x0200", "0x0200"}));
  // The two 0x0200 entries kept their order: sequence 1 (program) before 3 (read).
  const std::string memo = p->MM_RdtBadInfo->Lines()->Text();
  EXPECT_LT(memo.find("Program Fail 1"), memo.find("Read Fail 1"));
  // The page text of the sorted list went to <SN>_RDT.txt.
  const std::string path = p->PageTextPath(0);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(ReadFile(plat::ResolvePath(path)).find("0x0010"), std::string::npos);
  p->CMB_RdtSortType->SetItemIndex(2);  // "Sort by Bad Seq"
  p->CMB_RdtSortType->OnChange(p->CMB_RdtSortType);
  EXPECT_EQ(BlockColumn(p), (std::vector<std::string>{"0x0200", "0x0010", "0x0200"}));
}

TEST_F(RdtPage, NoSortingOnTheStoreRoadShowsTheStoredSlotAgainWithoutAReadRun) {
  StoreRoad();
  TRdtResultPage* p = Open();
  ASSERT_TRUE(form_->RdtResults.AllocateReports());
  const std::vector<uint8_t> r = MakeReport(0, {{1, 0, 0, 0, 0, 0, 0x0200, 5}, {1, 0, 0, 0, 0, 0, 0x0010, 6}});
  std::memcpy(form_->RdtResults.Report(0), r.data(), kRdtReportBytes);
  int reads = 0;
  // The button's own handler is replaced by a counter, so a sort choice that starts a read through
  // this button is seen in reads and no real run begins.
  form_->Button_ShowRDTResult->OnClick = [&](TObject*) { ++reads; };
  p->ComboBox_RDTDiskIndex->SetItemIndex(0);
  p->ComboBox_RDTDiskIndexChange(p->ComboBox_RDTDiskIndex);
  p->CMB_RdtSortType->SetItemIndex(5);
  p->CMB_RdtSortType->OnChange(p->CMB_RdtSortType);
  EXPECT_EQ(BlockColumn(p), (std::vector<std::string>{"0x0010", "0x0200"}));
  p->CMB_RdtSortType->SetItemIndex(0);  // "No Sorting"
  p->CMB_RdtSortType->OnChange(p->CMB_RdtSortType);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(BlockColumn(p), (std::vector<std::string>{"0x0200", "0x0010"}));
  // The store itself kept its order.
  uint16_t first;
  // Offset 6 of the first entry is its block number. Had the page sorted the stored report in
  // place, this would read 0x0010 and "No Sorting" could not restore the order.
  std::memcpy(&first, form_->RdtResults.Report(0) + 0x8000 + 6, 2);
  EXPECT_EQ(first, 0x0200);
}

// Block numbers 1 and 2 serve as tags that tell which entry ended up where. In every row but the
// last, the field being sorted descends in the input, so an ascending sort must give 2, 1. Keys
// are not combo box positions: bad seq is key 1 here but item 2 in the list.
TEST_F(RdtPage, TheSortTableOrdersEveryKeyAscending) {
  struct Case {
    const char* name;
    int key;
    std::vector<Entry> in;
    std::vector<uint16_t> blocksAfter;
  };
  const std::vector<Case> cases = {
      {"fail type", 0, {{2, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 2, 0}}, {2, 1}},
      {"mode", 3, {{0, 2, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 2, 0}}, {2, 1}},
      {"page", 5, {{1, 0, 0, 0, 0, 0, 1, 900}, {1, 0, 0, 0, 0, 0, 2, 3}}, {2, 1}},
      {"channel", 7, {{0, 0, 3, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 2, 0}}, {2, 1}},
      {"CE", 8, {{0, 0, 0, 3, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 2, 0}}, {2, 1}},
      {"LUN", 9, {{0, 0, 0, 0, 3, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 2, 0}}, {2, 1}},
      {"plane", 10, {{0, 0, 0, 0, 0, 3, 1, 0}, {0, 0, 0, 0, 0, 1, 2, 0}}, {2, 1}},
      {"time-out", 12, {{0, 0, 0, 0, 0, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 2, 0, 0}}, {2, 1}},
      {"bad seq never swaps", 1, {{2, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 2, 0}}, {1, 2}},
  };
  // The last row has descending fail types but sequence numbers 1 and 2 from MakeReport, so its
  // order stays and a sort that compared the wrong field would show.
  for (const Case& c : cases) {
    std::vector<uint8_t> r = MakeReport(0, c.in);
    TRdtResultPage::SortRDTBadBlocks(r.data(), int(c.in.size()), c.key);
    const RdtReport& rep = *AsRdtReport(r.data());
    for (size_t i = 0; i < c.blocksAfter.size(); ++i) {
      uint16_t block;
      // Copying the two bytes out avoids any demand on the alignment of Block inside the raw
      // buffer.
      std::memcpy(&block, &rep.BadBlockEntries[i].Block, 2);
      EXPECT_EQ(block, c.blocksAfter[i]) << c.name << " entry " << i;
    }
  }
}

TEST_F(RdtPage, AReportWithoutFailuresNeitherSortsNorWritesAFile) {
  TRdtResultPage* p = Open();
  const std::vector<uint8_t> r = MakeReport(0, {});
  p->ShowDirectRDTResult(r.data(), 0);
  EXPECT_EQ(p->Edit_RDTResult->Text(), "RDT Pass");
  EXPECT_EQ(p->Edit_RDTResult->Font()->Color(), clGreen);
  // The same choice that writes the page text in the sort test must leave no file when the report
  // lists no bad blocks.
  p->CMB_RdtSortType->SetItemIndex(5);
  p->CMB_RdtSortType->OnChange(p->CMB_RdtSortType);
  EXPECT_FALSE(fs::exists(plat::ResolvePath(p->PageTextPath(0))));
}

TEST_F(RdtPage, StoredSlotsShowTheirReadStatusOrTheirReport) {
  StoreRoad();
  TRdtResultPage* p = Open();
  ASSERT_TRUE(form_->RdtResults.AllocateReports());
  struct Case {
    const char* name;
    uint8_t status, detail;
    const char* failure;
    int finish;  // -1: no signature
    std::string shown;
  };
  // Status 32 picks its text by the detail code, and the other non-zero status shows its stored
  // failure text. With status 0 the report itself decides: first the signature, then the finish
  // byte, then the error bits.
  const std::vector<Case> cases = {
      {"report check, known code", 32, 2, "", 1, "Cannot Find RDT Block"},
      {"report check, unknown code", 32, 9, "", 1, "(0x09) : Unknown Fail"},
      {"read failure", 5, 0, "Not MPISP mode", 1, "Not MPISP mode"},
      {"no signature", 0, 0, "", -1, "RDT Result no exist(No RDT Signature)"},
      {"unfinished", 0, 0, "", 2, "RDT is not Finish"},
      {"usable", 0, 0, "", 1, "RDT Fail:Program Fail Count Over TH,Read Fail Count Over TH"},
  };
  for (const Case& c : cases) {
    // Every case carries the same error bits and three entries, so a status or signature problem
    // that failed to take precedence would show the threshold reasons of the last case instead.
    std::vector<uint8_t> r = MakeReport(0x00C0, ManyEntries(3));
    // Zeroing the first letter is enough to spoil the "RDT@" signature.
    if (c.finish < 0) r[0] = 0;
    else r[8] = uint8_t(c.finish);
    std::memcpy(form_->RdtResults.Report(0), r.data(), kRdtReportBytes);
    RdtPortStatus& st = form_->RdtResults.Status(0);
    // Resetting the slot drops the previous case's text and leaves the last byte of FailureText
    // zero, which the bounded strncpy below needs for its end.
    st = RdtPortStatus{};
    st.StatusCode = c.status;
    st.DetailCode = c.detail;
    std::memcpy(st.FirmwareVersion, "RDT1234X", 8);  // the whole field, no terminating zero
    std::strncpy(st.FailureText, c.failure, sizeof st.FailureText - 1);
    p->ComboBox_RDTDiskIndex->SetItemIndex(0);
    p->ComboBox_RDTDiskIndexChange(p->ComboBox_RDTDiskIndex);
    EXPECT_EQ(p->Edit_RDTResult->Text(), c.shown) << c.name;
    EXPECT_EQ(p->Edit_RDTResult->Font()->Color(), clRed) << c.name;
    const bool usable = std::string(c.name) == "usable";
    EXPECT_EQ(p->Edit_RDTFWVer->Text(), usable ? "RDT1234X" : "") << c.name;
    EXPECT_EQ(p->ListView_RDTSetting->Items()->Count(), usable ? 14 : 0) << c.name;
  }
}

TEST_F(RdtPage, ThresholdsJudgeEachCellAndTheDieDialogShowsItsDetail) {
  StoreRoad();
  SetKey("OPTION", "EnRDTCHCETH", "1");
  TRdtResultPage* p = Open();
  ASSERT_TRUE(form_->RdtResults.AllocateReports());
  ASSERT_TRUE(form_->RdtResults.AllocateThresholds());
  // Channel 1, CE 0: three read failures on die 1; channel 2, CE 0: four.
  std::vector<Entry> e;
  // Three read failures equal the read threshold of 3 and pass; four exceed it and fail. A cell
  // fails when a count is above its limit, not when it reaches it.
  for (int i = 0; i < 3; ++i) e.push_back({2, 0, 1, 0, 1, 0, uint16_t(10 + i), 1});
  for (int i = 0; i < 4; ++i) e.push_back({2, 0, 2, 0, 0, 0, uint16_t(20 + i), 1});
  e.push_back({0, 0, 2, 0, 3, 0, 30, 0});  // one erase failure on die 3
  const std::vector<uint8_t> r = MakeReport(0, e);
  std::memcpy(form_->RdtResults.Report(0), r.data(), kRdtReportBytes);
  uint8_t* th = form_->RdtResults.Thresholds(0);
  // The 48 threshold bytes are three groups of 16, one byte per cell: erase, program, read. The
  // values are the same for all cells, so the cell order within a group plays no part in this
  // test.
  for (int i = 0; i < 16; ++i) th[i] = 5, th[16 + i] = 5, th[32 + i] = 3;
  // Without a drive to ask, every cell is judged.
  p->ShowStoredRDTResult(form_->RdtResults.Report(0), th, form_->RdtResults.Status(0), -1);
  TEdit* three = p->RdtGridEdit[1 * 4 + 0];
  TEdit* four = p->RdtGridEdit[2 * 4 + 0];
  EXPECT_EQ(three->Text(), "PASS");
  EXPECT_EQ(three->Font()->Color(), clGreen);
  EXPECT_EQ(four->Text(), "FAIL");
  EXPECT_EQ(four->Font()->Color(), clRed);
  EXPECT_EQ(p->RdtGridEdit[0]->Text(), "PASS");
  // After "Cnt" come the erase, program and read limits, then the same three counts for each die.
  // The four read failures sit on die 0 and the single erase failure on die 3.
  EXPECT_EQ(four->Hint(), "CE0:CH2:Cnt:005,005,003,die0:0000,0000,0004,die1:0000,0000,0000,die2:0000,0000,0000,"
                          "die3:0001,0000,0000");

  // A double click opens the die dialog with the cell's detail.
  TFM_DieBadInfo* shown = nullptr;
  {
    // The answerer closes the modal dialog with mrOk, so no user is needed, and keeps its form
    // pointer. The checks after this block read that form, so it has to outlive its modal run.
    TScopedModalAnswerer answer([&](const TModalRequest& req) -> std::optional<TModalResult> {
      if (req.className == "TFM_DieBadInfo") shown = static_cast<TFM_DieBadInfo*>(req.form);
      return mrOk;
    });
    four->OnDblClick(four);
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->LB_CeCh->Caption(), "CH:2 CE:0");
  EXPECT_EQ(shown->LB_FailCntTH->Caption(), "Erase:5 Program:5, Read:3");
  EXPECT_EQ(shown->DieEdits[0][2]->Text(), "4");
  EXPECT_EQ(shown->DieEdits[3][0]->Text(), "1");
  Screenshot(shown, "TFM_DieBadInfo");
}

TEST_F(RdtPage, TheDieDialogReadsOnlyThePartsItsTextHas) {
  TFM_DieBadInfo& d = DieBadInfoDialog();
  d.ShowText("CE2:CH1:Cnt:010,020,030,die0:0001,0000,0003");
  EXPECT_EQ(d.LB_CeCh->Caption(), "CH:1 CE:2");
  EXPECT_EQ(d.LB_FailCntTH->Caption(), "Erase:10 Program:20, Read:30");
  EXPECT_EQ(d.DieEdits[0][0]->Text(), "1");
  EXPECT_EQ(d.DieEdits[0][1]->Text(), "0");
  EXPECT_EQ(d.DieEdits[0][2]->Text(), "3");
  // No text below names die 1, so this marker must survive all of them.
  d.DieEdits[1][0]->SetText("kept");
  d.ShowText("CE3:CH3");
  // Cut texts are read within their own length.
  d.ShowText("CE1:CH2:Cnt:0");
  // Too short to name a CE or channel, so the captions checked next are still those of the text
  // before it.
  d.ShowText("CE");
  EXPECT_EQ(d.LB_CeCh->Caption(), "CH:2 CE:1");
  EXPECT_EQ(d.LB_FailCntTH->Caption(), "Erase:0 Program:0, Read:0");
  EXPECT_EQ(d.DieEdits[1][0]->Text(), "kept");
}

TEST_F(RdtPage, ADashCellOrNoThresholdsOpenNoDialog) {
  TRdtResultPage* p = Open();
  int opened = 0;
  TScopedModalAnswerer answer([&](const TModalRequest&) -> std::optional<TModalResult> {
    ++opened;
    return mrOk;
  });
  TEdit* cell = p->RdtGridEdit[0];
  cell->SetText("  3");
  // Each half leaves one condition unmet: here the cell holds a count but thresholds are off,
  // below they are on but the cell is a dash.
  cell->OnDblClick(cell);  // EnRDTCHCETH clear
  SystemIni.EnRDTCHCETH = 1;
  cell->SetText("----");
  cell->OnDblClick(cell);
  SystemIni.EnRDTCHCETH = 0;
  EXPECT_EQ(opened, 0);
}

TEST_F(RdtPage, ThePageTextHasItsLayout) {
  SetKey("OPTION", "EnableReadTProgInRDT", "1");
  TRdtResultPage* p = Open();
  std::vector<uint8_t> r = MakeReport(0x4020, ManyEntries(22));
  // Two tables of 32 two-byte values lie back to back, since 3872 + 64 = 3936. The values rise by
  // one from 200 and from 1000, so a shifted or swapped column changes the text.
  for (int i = 0; i < 32; ++i) {
    const uint16_t slc = uint16_t(200 + i), tlc = uint16_t(1000 + i);
    std::memcpy(r.data() + 3872 + 2 * i, &slc, 2);
    std::memcpy(r.data() + 3936 + 2 * i, &tlc, 2);
  }
  p->ShowDirectRDTResult(r.data(), -1);
  const std::string text = p->RDTPageText();
  const std::string golden = ReadFile((fktest::SourceDir() / "tests/app/golden/RdtPageText.txt").string());
  if (text != golden) {
    // On a mismatch the text produced is kept in the build folder, ready to be compared with the
    // golden file.
    std::ofstream(fktest::BuildDir() / "RdtPageText.actual.txt", std::ios::binary) << text;
  }
  EXPECT_EQ(text, golden);
  EXPECT_NE(text.find("Ref Mode" + std::string(15, ' ') + ":No Ref Mode\r\n"), std::string::npos);
  Screenshot(form_, "RDTResult");
}

// Each fail bit alone names its own reason on the page and in the saved page text; a bit
// without a reason fails the report with none.
TEST_F(RdtPage, EachFailBitShowsItsOwnReasonOnThePageAndInTheSavedText) {
  const struct {
    uint16_t bits;
    const char* reason;
  } cases[] = {
      {0x0002, "Flash TimeOut"},
      {0x8000, "VDT Error"},
      {0x0010, "Total Fail Count Over TH"},
      {0x0020, "Erase Fail Count Over TH"},
      {0x0040, "Program Fail Count Over TH"},
      {0x0080, "Read Fail Count Over TH"},
      {0x4000, "Temperature Over TH"},
      {0x0100, ""},
  };
  TRdtResultPage* p = Open();
  ASSERT_GE(p->ComboBox_RDTDiskIndex->Items()->Count(), 1);
  p->ComboBox_RDTDiskIndex->SetItemIndex(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::vector<uint8_t> r = MakeReport(c.bits, ManyEntries(2));
    p->ShowDirectRDTResult(r.data(), p->SelectedPort());
    EXPECT_EQ(p->Edit_RDTResult->Text(), std::string("RDT Fail:") + c.reason);
    EXPECT_EQ(p->Edit_RDTResult->Font()->Color(), clRed);
    EXPECT_EQ(p->Edit_RDTErrorCode->Text(), FormatText("0x%04X", c.bits));
    form_->Button_SaveRDTResult->Click();
    const std::string text = ReadFile(plat::ResolvePath(p->PageTextPath(p->SelectedPort())));
    EXPECT_EQ(text.substr(0, text.find("\r\n")), std::string("RDT Result ==> RDT Fail:") + c.reason);
  }
}

TEST_F(RdtPage, SaveNamesTheEntryAndAFailedWriteSaysSo) {
  TRdtResultPage* p = Open();
  const std::vector<uint8_t> r = MakeReport(0, ManyEntries(2));
  ASSERT_GE(p->ComboBox_RDTDiskIndex->Items()->Count(), 3);
  p->ComboBox_RDTDiskIndex->SetItemIndex(2);
  p->ShowDirectRDTResult(r.data(), p->SelectedPort());
  ClearRecentMessages();
  form_->Button_SaveRDTResult->Click();
  EXPECT_TRUE(Said("Save Port2 RDT Result File")) << Messages();
  const std::string path = plat::ResolvePath(p->PageTextPath(p->SelectedPort()));
  EXPECT_EQ(ReadFile(path), p->RDTPageText());
  // A folder in the file's place: the write fails and the box says so.
  fs::remove(path);
  fs::create_directories(path);
  ClearRecentMessages();
  form_->Button_SaveRDTResult->Click();
  EXPECT_TRUE(Said("Save Port2 RDT Result File Fail")) << Messages();
}

TEST_F(RdtPage, EnterAndDownInThePortListRunTheirHandlers) {
  StoreRoad();
  TRdtResultPage* p = Open();
  ASSERT_TRUE(form_->RdtResults.AllocateReports());
  // One bad block is listed but no error bit is set, and the page still says "RDT Pass": the
  // verdict comes from the error bits, not from the counts.
  const std::vector<uint8_t> r = MakeReport(0, ManyEntries(1));
  std::memcpy(form_->RdtResults.Report(0), r.data(), kRdtReportBytes);  // port 0 only
  p->ComboBox_RDTDiskIndex->SetItemIndex(1);
  // The page is emptied so that the "RDT Pass" checked below can only come from the key handler.
  p->ClearRDTPage();
  // Down first shows the entry chosen before the key moves the list (port 1: empty slot).
  uint16_t key = VK_DOWN;
  p->ComboBox_RDTDiskIndex->SetItemIndex(0);
  p->ComboBox_RDTDiskIndexKeyDown(p->ComboBox_RDTDiskIndex, key, 0);
  EXPECT_EQ(p->Edit_RDTResult->Text(), "RDT Pass");
  int shows = 0;
  form_->Button_ShowRDTResult->OnClick = [&](TObject*) { ++shows; };
  key = VK_RETURN;
  p->ComboBox_RDTDiskIndexKeyDown(p->ComboBox_RDTDiskIndex, key, 0);
  EXPECT_EQ(shows, 1);
}

}  // namespace
