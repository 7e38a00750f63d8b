#include "settings/PasswordForm.h"

#include <string>

#include "config/SystemIni.h"
#include "platform/ui/ControlFactory.h"

TFM_Password* FM_Password = nullptr;

namespace {
constexpr int kPasswordMaxLength = 16;
}

TFM_Password::TFM_Password(TComponent* owner) : TForm(owner) {
  SetName("FM_Password");
  SetCaption("Password");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetPosition(poMainFormCenter);
  SetClientWidth(315);
  SetClientHeight(98);

  Edit_Password = Named(new TEdit(this, this), "Edit_Password");
  Edit_Password->SetBounds(24, 22, 267, 21);
  Edit_Password->SetMaxLength(kPasswordMaxLength);
  Edit_Password->SetPasswordChar('*');
  Edit_Password->OnKeyPress = [this](TObject* s, char& key) { Edit_PasswordKeyPress(s, key); };
  Button_OK = MakeButton(this, this, "Button_OK", "OK", 118, 58, 80, 27);
  Button_OK->OnClick = Handler(this, &TFM_Password::Button_OKClick);
  Button_OK->SetDefault(true);
  OnShow = Handler(this, &TFM_Password::FormShow);
}

void TFM_Password::FormShow(TObject*) {
  Edit_Password->SetText("");
  Edit_Password->SetFocus();
  PasswordAccepted = 0;
}

void TFM_Password::Button_OKClick(TObject*) {
  std::string typed = Edit_Password->Text();
  // The comparison sees 16 characters at most, whatever the edit holds.
  if (typed.size() > size_t(kPasswordMaxLength)) typed.resize(kPasswordMaxLength);
  PasswordAccepted = EditLockPasswordMatches(typed) ? 1 : 0;
  typed.assign(typed.size(), '\0');
  Edit_Password->SetText("");
  Close();
}

void TFM_Password::Edit_PasswordKeyPress(TObject*, char& key) {
  if (key != '\r') return;
  // A zeroed key tells the edit that Enter is used up; otherwise it would still process the
  // character after the dialog has closed.
  key = 0;
  Button_OKClick(Button_OK);
}

void CreatePasswordDialog(TApplication& app) {
  if (!FM_Password) FM_Password = new TFM_Password(&app);
}

TFM_Password& PasswordDialog() {
  if (!FM_Password) FM_Password = new TFM_Password(Application);
  return *FM_Password;
}
