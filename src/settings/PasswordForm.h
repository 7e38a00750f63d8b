#pragma once
// "Password": the small modal dialog that guards "Edit Config". OK (or Enter in the edit)
// compares the typed text with the edit-lock password and closes the dialog; the caller
// reads PasswordAccepted afterwards. The typed text is never shown, logged or kept: the
// edit shows "*" and is emptied when the dialog shows and after every comparison.
#include <cstdint>

#include "platform/ui/Vcl.h"

class TFM_Password : public TForm {
 public:
  explicit TFM_Password(TComponent* owner);

  // Clears the edit and the accepted flag and gives the edit the focus. Bound to the
  // showing of the dialog: a repaint comes at any moment and must not undo what was typed.
  void FormShow(TObject* sender);
  void Button_OKClick(TObject* sender);
  void Edit_PasswordKeyPress(TObject* sender, char& key);

  TEdit* Edit_Password;
  TButton* Button_OK;
  uint8_t PasswordAccepted = 0;  // 1 after OK found the typed text equal to the password
};

extern TFM_Password* FM_Password;
// The start-up window table's creator.
void CreatePasswordDialog(TApplication& app);
// The dialog, created on first use when the start-up table did not create it.
TFM_Password& PasswordDialog();
