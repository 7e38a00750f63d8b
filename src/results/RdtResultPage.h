#pragma once
// The "RDTResult" page of the main window: one port's reliability-test report (result and
// reasons, counts, run time, the 14 setting rows, the CH/CE grid of bad-block counts judged
// against the drive's thresholds when it gives them, and the memo of unique ids, program
// times, highest ECC per die and the bad-block list), the port list, the sort of the
// bad-block list and the page as the text file <SN>_RDT.txt. The page reads no report
// itself: the read flows hand it a report buffer (the report followed by the port's 48
// thresholds), or the window gives it a slot of the result store. UI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Vcl.h"
#include "results/RdtResultStore.h"  // RdtPortStatus, kRdtShownBufferBytes


// One port's slot of the result store: null pointers when there is none.
struct RdtStoredSlot {
  const uint8_t* report = nullptr;      // 0x28000 bytes
  const uint8_t* thresholds = nullptr;  // 48 bytes, or null without the CH/CE thresholds
  const RdtPortStatus* status = nullptr;
};

// What the page takes from its window.
struct RdtPageHost {
  std::function<std::string(int port)> portLabelCaption;  // LB_Device<port + 1>
  std::function<void()> pressShowResult;                  // "Show Result"
  std::function<void()> pressOneButton;                   // "One Button Show RDT"
  std::function<RdtStoredSlot(int port)> storedSlot;      // the port's slot of the result store
  std::function<bool()> pageActive;                       // the page is the main page control's
  std::function<void(bool)> enableFormBase;               // the window's base panel
  std::function<bool()> saveAllTicked;                    // "All Port Save"
  std::function<bool()> runInProgress;                    // workers hold the drives
};

class TRdtResultPage {
 public:
  TRdtResultPage(TComponent* owner, TTabSheet* sheet, RdtPageHost host);

  // ---- Filling and clearing ----
  void RefreshRDTPage();
  void RDTPortListInit();
  void ResolveRDTGridEdits();
  void ClearRDTPage();
  void ShowRdtSettingsList(const void* report);
  void ShowRdtResultFields(const void* report);
  // buffer: kRdtShownBufferBytes (the thresholds are read only with EnRDTCHCETH).
  void ShowRdtBadInfo(const uint8_t* buffer, int port);
  // One slot of the store (thresholds may be null).
  void ShowStoredRDTResult(const uint8_t* report, const uint8_t* thresholds, const RdtPortStatus& status, int port);
  // A report read directly from the port's drive (kRdtShownBufferBytes): the signature and
  // finish checks, then the page; the bad-block part only without the CH/CE thresholds. The
  // page keeps the report for the sort.
  void ShowDirectRDTResult(const uint8_t* buffer, int port);
  // A failure text of a read, in red.
  void ShowReadFailure(const std::string& text);
  // The library's report-check detail code as red text.
  void CheckRDTReportFailText(uint8_t code);
  static std::string RdtReportFailText(uint8_t code);

  // ---- Port list ----
  // The port of the selected entry; -1 when none.
  int SelectedPort() const;
  void ComboBox_RDTDiskIndexChange(TObject* sender);
  void ComboBox_RDTDiskIndexKeyDown(TObject* sender, uint16_t& key, TShiftState shift);

  // ---- Sort and text ----
  void CMB_RdtSortTypeChange(TObject* sender);
  // Sorts the first count entries (first 16 bytes each) ascending by key number keyNumber
  // (the list entry minus 1); stable.
  static void SortRDTBadBlocks(uint8_t* report, int count, int keyNumber);
  static int CompareSwapRDTBadBlocks(uint8_t* report, int a, int b, int keyNumber);
  void Button_SaveRDTResultClick(TObject* sender);
  // Every port of the list, from the last entry to the first; false when a file could not
  // be written.
  bool SaveUIResultOfRDTResultToTxt();
  // The page's text into <SN>_RDT.txt of the selected port; false when it was not written.
  bool SaveRDTResultText(int flag);
  // The page as text (CR LF line ends).
  std::string RDTPageText() const;
  // The file the text of a port goes to; "" when its serial number names no file.
  std::string PageTextPath(int port) const;

  // ---- Grid ----
  void Edit_RDTCH0CE0BadCountDblClick(TObject* sender);

  TComboBox* ComboBox_RDTDiskIndex;
  TComboBox* CMB_RdtSortType;
  TLabel* Label_RDTListViewSorting;
  TEdit* Edit_RDTResult;
  TEdit* Edit_RDTErrorCode;
  TEdit* Edit_RDTTotalFailCount;
  TEdit* Edit_RDTEraseFailCount;
  TEdit* Edit_RDTProgramFailCount;
  TEdit* Edit_RDTReadFailCount;
  TEdit* Edit_RDTRunTime;
  TEdit* Edit_RDTFWVer;
  TEdit* Edit_RDTMaxTemperature;
  TEdit* Edit1;
  TListView* ListView_RDTSetting;
  TMemo* MM_RdtBadInfo;
  // Indexed channel * 4 + CE.
  std::array<TEdit*, 16> RdtGridEdit{};

 private:
  void SetResult(const std::string& text, TColor colour);
  // The report the sort works on: the store slot (store road) or the last direct read.
  bool SortSource(int port, std::vector<uint8_t>& buffer) const;
  void Pump() const;

  TComponent* owner_;
  TTabSheet* sheet_;
  RdtPageHost host_;
  std::vector<uint8_t> directReport_;  // the last report read directly, with its thresholds
  int directPort_ = -1;
};

// The detail a judged grid cell carries, shown by the die dialog.
extern std::string DieBadInfoText;
