#pragma once
// "Display All Flash ID": the flash IDs of every CE, one memo per channel, as the device
// information dialog last read them. Created once at start and shown modally.
#include <array>

#include "platform/ui/Vcl.h"

class TFM_DisplayAllFlashID : public TForm {
 public:
  explicit TFM_DisplayAllFlashID(TComponent* owner);
  void Button_CloseClick(TObject* sender);

  std::array<TMemo*, 4> Memo_Channel{};  // Memo_Channel0 .. Memo_Channel3, looked up by name
  TButton* Button_Close;
};

extern TFM_DisplayAllFlashID* FM_DisplayAllFlashID;
// The start-up window table's creator.
void CreateDisplayAllFlashID(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_DisplayAllFlashID& DisplayAllFlashIDWindow();
