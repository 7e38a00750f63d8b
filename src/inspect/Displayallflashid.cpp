#include "inspect/Displayallflashid.h"

#include <string>

#include "platform/ui/ControlFactory.h"

TFM_DisplayAllFlashID* FM_DisplayAllFlashID = nullptr;

TFM_DisplayAllFlashID::TFM_DisplayAllFlashID(TComponent* owner) : TForm(owner) {
  SetName("FM_DisplayAllFlashID");
  SetCaption("Display All Flash ID");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu);
  SetPosition(poMainFormCenter);
  SetClientWidth(946);
  SetClientHeight(211);
  for (int e = 0; e < 4; ++e) {
    const std::string n = std::to_string(e);
    MakeLabel(this, this, ("Label_CE" + n).c_str(), ("CE " + n).c_str(), 12, 40 + e * 24);
  }
  for (int c = 0; c < 4; ++c) {
    const std::string n = std::to_string(c);
    MakeLabel(this, this, ("Label_Channel" + n).c_str(), ("Channel " + n).c_str(), 60 + c * 220, 10);
    auto* m = Named(new TMemo(this, this), ("Memo_Channel" + n).c_str());
    m->SetBounds(60 + c * 220, 32, 212, 104);
    m->SetReadOnly(true);
    m->SetWordWrap(false);
    m->Font()->SetName("Arial");
    m->Font()->SetHeight(-19);
  }
  for (int c = 0; c < 4; ++c)
    Memo_Channel[size_t(c)] = dynamic_cast<TMemo*>(FindComponent("Memo_Channel" + std::to_string(c)));
  Button_Close = MakeButton(this, this, "Button_Close", "Close", 836, 160, 96, 32);
  Button_Close->OnClick = Handler(this, &TFM_DisplayAllFlashID::Button_CloseClick);
  Button_Close->SetCancel(true);
}

void TFM_DisplayAllFlashID::Button_CloseClick(TObject*) { Close(); }

void CreateDisplayAllFlashID(TApplication& app) {
  if (!FM_DisplayAllFlashID) FM_DisplayAllFlashID = new TFM_DisplayAllFlashID(&app);
}

TFM_DisplayAllFlashID& DisplayAllFlashIDWindow() {
  if (!FM_DisplayAllFlashID) FM_DisplayAllFlashID = new TFM_DisplayAllFlashID(Application);
  return *FM_DisplayAllFlashID;
}
