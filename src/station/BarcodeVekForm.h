#pragma once
// "Barcode Vek" (TFM_BarcodeVek): a second barcode dialog, made at start with the other
// windows and kept for the whole run. It lists the twelve ports and takes for each selected
// port a serial number, and when configured a PSID and a PPID; its tables go out through
// getters that say what buffer size they need. No path of the station shows it; it stands
// ready as an alternative to TFM_Barcode. UI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/Vcl.h"

inline constexpr int kBarcodeVekSnTableSize = 12 * 21;
inline constexpr int kBarcodeVekIdTableSize = 12 * 33;

class TFM_BarcodeVek : public TForm {
 public:
  explicit TFM_BarcodeVek(TComponent* owner);

  // 1 when OK was pressed after every selected port was entered, else 0.
  int isSnReady() const { return ready_ ? 1 : 0; }
  // The needed size (nothing copied) when size is too small; else the table and 0.
  int GotBarcodeSN(void* buffer, int size) const;
  int GotBarcodePSID(void* buffer, int size) const;
  int GotBarcodePPID(void* buffer, int size) const;

  void FormShow(TObject* sender);
  void EDT_BarcodeInputKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  void EDT_BarcodeInputChange(TObject* sender);
  void CMB_ChangeOptionChange(TObject* sender);
  void BTN_ResetClick(TObject* sender);
  void BTN_OKClick(TObject* sender);
  void UpdateStringToListView();

  TLabel* LB_SN;
  TEdit* EDT_BarcodeInput;
  TLabel* LB_BarcodeInputLen;
  TComboBox* CMB_ChangeOption;
  TListView* LV_Barcode;
  TButton* BTN_OK;
  TButton* BTN_Reset;

 private:
  int PsidCell() const;
  int PpidCell() const;
  void SetEntry(const char* label, int maxLength);
  // The port after `port` in SelectedPortMask, or 12.
  static int NextSelectedPort(int port);

  char sn_[12][21] = {};
  char psid_[12][33] = {};
  char ppid_[12][33] = {};
  uint8_t columns_ = 1;  // 1 SN, 2 PSID column, 4 PPID column
  std::string firstOption_;
  int currentPort_ = 0;  // 12: every port entered
  uint8_t entered_ = 0;  // of the current port: 1 SN, 2 PSID, 4 PPID
  bool latch_ = false;
  bool ready_ = false;
};

extern TFM_BarcodeVek* FM_BarcodeVek;
// The start-up window table's creator (entry 23).
void CreateBarcodeVekDialog(TApplication& app);
