#pragma once
// "About": the main window's caption as the title, the fixed version text and three pictures
// of our own (drawn at build time). Shown modally from Help > About, centred on the main window.
#include "platform/ui/Vcl.h"

class TFM_About : public TForm {
 public:
  explicit TFM_About(TComponent* owner);

  void FormShow(TObject* sender);

  TSpeedButton* Logo;
  TSpeedButton* SpeedButton1;
  TSpeedButton* SpeedButton3;
  TLabel* LB_Title;
  TLabel* LB_Version;
};

extern TFM_About* FM_About;
// The start-up window table's creator (entry 2).
void CreateAboutDialog(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_About& AboutDialog();
