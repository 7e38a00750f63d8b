#pragma once
// The dialog "FW Authentication": the 32 positions of the ISP package's authentication
// block, [FWAuth] FWAuthenticationOffset1..32 of the current configuration file, as
// hexadecimal texts. Opened modally from the parameter page's "FW Authentication".
#include <functional>
#include <string>

#include "platform/ui/Vcl.h"

class TFM_FWAuthentication : public TForm {
 public:
  static constexpr int kOffsetCount = 32;

  explicit TFM_FWAuthentication(TComponent* owner);

  TGroupBox* GroupBox_FWAuthenticationOffset;
  TLabel* Labels[kOffsetCount];        // Label1 .. Label32
  TEdit* Edit_Offsets[kOffsetCount];   // Edit_Offset1 .. Edit_Offset32
  TButton* Button_SaveAuthentication;
  TGroupBox* GroupBox_Option;
  TButton* Button_GenRandom;

  void FormShow(TObject* sender);
  // Fills the edits from the file's [FWAuth] keys; a missing key shows the dialog's
  // default position for that edit.
  void ShowFWAuthSettingFromIniFile(TObject* sender, const std::string& path);
  void Button_GenRandomClick(TObject* sender);
  void Button_SaveAuthenticationClick(TObject* sender);

  // The current configuration's name (the text of the main window's CMB_ConfigList); the
  // main window sets it. Unset: [INITIAL] IniName of the settings.
  std::function<std::string()> CurrentConfigName;

  const std::string& ConfigPath() const { return configPath_; }
  // The position a missing key shows: 8 x (n - 1), so the defaults never collide.
  static std::string DefaultOffsetText(int n);
  // The position as the configuration reader takes it: one or two hexadecimal digits
  // (either case). False for anything else.
  static bool OffsetValue(const std::string& text, int* value);

 private:
  std::string configPath_;  // native path of Config\<name>.ini, at most 519 characters
};

// The one instance, created with the other dialogs at program start.
extern TFM_FWAuthentication* FM_FWAuthentication;

// Button_FWAuthenticationClick of the parameter page: shows the dialog modally.
void ShowFWAuthenticationDialog();
