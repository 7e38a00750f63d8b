#pragma once
// "Barcode" (TFM_Barcode): before a run the operator scans each drive's serial number, and
// when configured its PPID and PSID, into one row per port. Finish hands the values over
// through the getters; the main window copies them into its barcode tables
// (BarcodeSNTable, BarcodePPIDTable, BarcodePSIDTable), which Start reads into the run
// inputs for the port preparation. Shown modally, UI thread only.
#include <cstdint>
#include <string>

#include "platform/ui/Vcl.h"

class StationHost;

// Bits of the dialog's column state (kept across showings): prepared, PPID column, PSID column.
inline constexpr uint8_t kBarcodeColumnsPrepared = 1;
inline constexpr uint8_t kBarcodePpidColumn = 2;
inline constexpr uint8_t kBarcodePsidColumn = 4;

class TFM_Barcode : public TForm {
 public:
  explicit TFM_Barcode(TComponent* owner);

  // The main window: its security choice and PSID box (nullptr: neither).
  void SetHost(StationHost* host) { host_ = host; }
  // The ports to list (bit i = port i).
  void GetDeviceList(uint32_t portMask) { portMask_ = portMask; }
  // 1 after Finish, 0 otherwise.
  int GetResult() const { return result_; }
  // 20 bytes of each SN row into a 12 x 21 table; 32 bytes of each PPID / PSID row into
  // 12 x 33 tables. The table's last byte of each row is left as it was.
  void GetSerialNumbers(char (*table)[21]) const;
  void GetPpids(char (*table)[33]) const;
  void GetPsids(char (*table)[33]) const;
  // The security choice changed: the columns are prepared again at the next showing.
  void ClearColumnState() { columnState_ = 0; }
  uint8_t ColumnState() const { return columnState_; }

  void FormShow(TObject* sender);
  void Edit_BarcodeInputKeyUp(TObject* sender, uint16_t& key, TShiftState shift);
  void Edit_BarcodeInputChange(TObject* sender);
  void Button_InputFinishClick(TObject* sender);
  void Button_CancelClick(TObject* sender);
  void OptionInit();
  void UpdateStringToListView();

  TLabel* Label_SN;
  TEdit* Edit_BarcodeInput;
  TLabel* LB_BarcodeInputLen;
  TComboBox* ComboBox_ChangeOption;
  TListView* ListView_Barcode;
  TButton* Button_InputFinish;
  TButton* Button_Cancel;
  TLabel* Label_SaveLogPath;
  TEdit* Edit_BarcodeLogPath;
  TButton* Button_SelectLogPath;

 private:
  int ExtraColumns() const;
  void FollowCurrentColumn();
  void Refuse(const char* text);
  void PlaceControls(int width);

  StationHost* host_ = nullptr;
  uint32_t portMask_ = 0;
  int nextRow_ = 0;
  int result_ = 0;
  char sn_[12][21] = {};
  char ppid_[12][33] = {};
  char psid_[12][33] = {};
  uint8_t columnState_ = 0;
  int currentColumn_ = 0;
  bool enterLatch_ = false;
};

extern TFM_Barcode* FM_Barcode;
// The start-up window table's creator (entry 12).
void CreateBarcodeDialog(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_Barcode& BarcodeDialog();
