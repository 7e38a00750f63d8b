#pragma once
// "Device Infomation": the identity and flash layout of the drive on one port (model, serial
// number, firmware revision, real ISP version, bad-block counts, the flash ID bytes of every
// channel of the chosen CE) and, on request, the drive's card mode, flash parameter and
// flash option bits in words. The main window calls SetPort before showing it modally;
// every showing reads the drive again. Created once at start.
#include <array>
#include <cstdint>
#include <string>

#include "platform/ui/Vcl.h"

// The card-mode text of a drive-information block: counts, then the card mode, flash
// parameter and flash option bits in words, each line ending in CR LF.
std::string CardModeText(const uint8_t* driveInfo);

class TFM_DeviceInfomation : public TForm {
 public:
  explicit TFM_DeviceInfomation(TComponent* owner);

  void SetPort(int port) { port_ = port; }
  int Port() const { return port_; }
  void FormShow(TObject* sender);
  void ComboBox_CEChange(TObject* sender);
  void Button_DisplayAllFlashIDClick(TObject* sender);
  void Button_GetCardModeClick(TObject* sender);
  void CardModeParsing(const uint8_t* driveInfo);

  // [CE][channel][ID byte], as the last showing read them.
  uint8_t FlashIdTable[4][4][6] = {};

  TEdit* EDT_ModelName;
  TEdit* EDT_SN;
  TEdit* EDT_FWVersion;
  TEdit* EDT_RealISPVersion;
  TEdit* Edit_OriginalBadCount;
  TEdit* Edit_PretestBadCount;
  TGroupBox* GroupBox_FlashID;
  TComboBox* ComboBox_CE;
  TButton* Button_DisplayAllFlashID;
  std::array<std::array<TEdit*, 6>, 4> IdEdits{};  // [channel][ID - 1]: Edit_CH<c>_ID<j>
  TMemo* Memo_CardMode;
  TButton* Button_GetCardMode;
  TMemo* Memo_CID;
  TButton* Button_GetCID;

 private:
  void ShowCe(int ce);
  void ClearFields();
  int port_ = 0;
};

extern TFM_DeviceInfomation* FM_DeviceInfomation;
// The start-up window table's creator.
void CreateDeviceInfomation(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_DeviceInfomation& DeviceInfomationWindow();
