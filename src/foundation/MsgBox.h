#pragma once
// The station's own message window and the message routines built on it. Every error,
// warning and information text reaches the operator through these routines.
//
// Every message goes to the debug output before it is shown, so the log holds it even
// when nobody answers. Without an application object (unit tests, tools) or off the UI
// thread, no window is shown: the modal answerer (platform/ui/Forms.h, class name
// "TFM_MsgBox", form nullptr) is asked, otherwise the text goes to standard error and the
// default answer is returned, the one the preselected button would give. Either way the
// message is kept for RecentMessages().
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Vcl.h"

// Flags as the station passes them: buttons in bits 0-2, icon in bits 4-7.
inline constexpr int kMsgOk = 0x00;
inline constexpr int kMsgOkCancel = 0x01;
inline constexpr int kMsgYesNoCancel = 0x03;
inline constexpr int kMsgYesNo = 0x04;
inline constexpr int kMsgIconError = 0x10;
inline constexpr int kMsgIconQuestion = 0x20;
inline constexpr int kMsgIconWarning = 0x30;
inline constexpr int kMsgIconInformation = 0x40;

// Results of the message window.
inline constexpr int32_t kMsgResultOk = 1;      // "OK" or "YES"
inline constexpr int32_t kMsgResultCancel = 2;  // "CANCEL" or closed any other way
inline constexpr int32_t kMsgResultNo = 7;      // "NO"

void ShowErrorBoxWithOwner(TForm* owner, const char* text);
void ShowEditorErrorBox(TForm* editor, const std::string& text);
void ShowWarningBoxWithOwner(TForm* owner, const char* text);
void ShowInfoBoxWithOwner(TForm* owner, const char* text);
void ShowErrorBox(const char* text);
void ShowWarningBox(const char* text);
void ShowInfoBox(const char* text);

// A fresh message window shown once with any title and flags; returns 1, 7 or 2 as above.
// For the station's questions (flags 1, 3, 4).
int32_t AskMsgBox(TForm* owner, const char* title, int flags, const char* text);

// What the message routines were asked to show, oldest first (at most kRecentMessages).
struct MsgBoxRecord {
  std::string title;
  std::string text;
  int flags = 0;
  int32_t result = 0;
  bool shown = false;  // a window was shown (false: logged only)
};
inline constexpr size_t kRecentMessages = 64;
std::vector<MsgBoxRecord> RecentMessages();
void ClearRecentMessages();

// The message window: icon, word-wrapped message, up to three buttons, sized to the
// message and centred over its owner or the screen. One instance per message. Enter
// presses the focused button (the most cautious one at first), else OK/YES; Esc presses
// CANCEL, else NO, else OK.
class TFM_MsgBox : public TForm {
 public:
  explicit TFM_MsgBox(TComponent* owner);

  // Shows the window modally; 1 for BTN_OK ("OK" or "YES"), 7 for BTN_NO, 2 for
  // BTN_CANCEL or any other way of closing.
  virtual int32_t ShowMsgBox(TForm* owner, const char* title, int flags, const char* text);
  std::string ModalText() const override;
  // The preselected (most cautious) button's answer: mrCancel, mrNo or mrOk.
  TModalResult ModalDefault() const override;

  TPanel* Panel1;
  TPanel* Panel3;
  TImage* IMG_Icon;
  TPanel* Panel2;
  TLabel* LB_Msg;
  TImage* IMG_Error;
  TImage* IMG_Warnning;
  TImage* IMG_Information;
  TImage* IMG_Question;
  TButton* BTN_OK;
  TButton* BTN_NO;
  TButton* BTN_CANCEL;
  TTimer* TM_SetFoucs;

  void BTN_OKClick(TObject* sender);
  void BTN_NOClick(TObject* sender);
  void BTN_CANCELClick(TObject* sender);
  void TM_SetFoucsTimer(TObject* sender);

 private:
  int32_t result_ = kMsgResultCancel;
  int flags_ = 0;
};
