#include "foundation/MsgBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/os/Debug.h"

namespace {

std::mutex g_lock;
// Newest at the back; touch it only while holding g_lock.
std::deque<MsgBoxRecord> g_recent;

// The buttons a message offers, by flags AND 7.
struct Buttons {
  bool ok, no, cancel;
};

Buttons ButtonsOf(int flags) {
  switch (flags & 7) {
    case 1: return {true, false, true};
    case 3: return {true, true, true};
    case 4: return {true, true, false};
    default: return {true, false, false};
  }
}

// What the preselected (most cautious) button answers.
TModalResult DefaultAnswer(int flags) {
  // Cancel comes before No and No before Ok: flags 3 give mrCancel, 4 give mrNo, 0 give mrOk.
  const Buttons b = ButtonsOf(flags);
  return b.cancel ? mrCancel : b.no ? mrNo : mrOk;
}

// An answer given as a modal result, limited to the buttons offered.
int32_t ResultOfAnswer(TModalResult mr, int flags) {
  const Buttons b = ButtonsOf(flags);
  // One button carries both OK and YES, so both modal results map to it.
  if ((mr == mrOk || mr == mrYes) && b.ok) return kMsgResultOk;
  if (mr == mrNo && b.no) return kMsgResultNo;
  // Also reached for a button that is not offered: mrCancel with flags 4 gives 2, though that box
  // has no CANCEL button.
  return kMsgResultCancel;
}

void Remember(const MsgBoxRecord& r) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_recent.push_back(r);
  while (g_recent.size() > kRecentMessages) g_recent.pop_front();
}

}  // namespace

// Builds the controls in code with starting sizes; ShowMsgBox sets the final width, height and
// positions for each message.
TFM_MsgBox::TFM_MsgBox(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetClientWidth(393);
  SetClientHeight(119);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-12);

  Panel1 = new TPanel(this, this);
  Panel1->SetName("Panel1");
  Panel1->SetBounds(0, 0, 393, 77);
  Panel1->SetAlign(alTop);
  Panel1->SetBevelInner(bvLowered);
  Panel1->SetColor(clWindow);

  Panel3 = new TPanel(this, Panel1);
  Panel3->SetName("Panel3");
  Panel3->SetBevelOuter(bvNone);
  Panel3->SetWidth(71);
  Panel3->SetAlign(alLeft);

  IMG_Icon = new TImage(this, Panel3);
  IMG_Icon->SetName("IMG_Icon");
  IMG_Icon->SetBounds(20, 12, 48, 48);
  IMG_Icon->SetStretch(true);

  Panel2 = new TPanel(this, Panel1);
  Panel2->SetName("Panel2");
  Panel2->SetBevelOuter(bvNone);
  Panel2->SetAlign(alClient);

  LB_Msg = new TLabel(this, Panel2);
  LB_Msg->SetName("LB_Msg");
  LB_Msg->SetAutoSize(false);
  LB_Msg->SetWordWrap(true);
  LB_Msg->SetLayout(tlCenter);
  LB_Msg->SetAlign(alClient);
  LB_Msg->Font()->SetName("Consolas");
  LB_Msg->Font()->SetHeight(-12);

  // The icon sources: hidden, each one of the built-in pictures.
  struct Source {
    TImage** image;
    const char* name;
    const char* resource;
    int left;
  };
  const Source sources[] = {
      {&IMG_Error, "IMG_Error", "MSGBOX_ERROR", 0},
      {&IMG_Warnning, "IMG_Warnning", "MSGBOX_WARNING", 64},
      {&IMG_Information, "IMG_Information", "MSGBOX_INFORMATION", 128},
      {&IMG_Question, "IMG_Question", "MSGBOX_QUESTION", 192},
  };
  for (const Source& s : sources) {
    TImage* img = new TImage(this);
    img->SetName(s.name);
    img->SetVisible(false);
    img->SetBounds(s.left, 0, 64, 64);
    img->SetStretch(true);
    img->SetParent(this);
    // A missing picture is only logged, so the message can still be shown without its icon.
    if (!img->Picture()->LoadFromResourceName(s.resource)) plat::DebugOut(std::string("Message window: no picture ") + s.resource);
    *s.image = img;
  }

  struct Btn {
    TButton** button;
    const char* name;
    const char* caption;
    int left;
    void (TFM_MsgBox::*click)(TObject*);
  };
  const Btn buttons[] = {
      {&BTN_OK, "BTN_OK", "OK", 104, &TFM_MsgBox::BTN_OKClick},
      {&BTN_NO, "BTN_NO", "NO", 204, &TFM_MsgBox::BTN_NOClick},
      {&BTN_CANCEL, "BTN_CANCEL", "CANCEL", 304, &TFM_MsgBox::BTN_CANCELClick},
  };
  for (const Btn& b : buttons) {
    TButton* btn = new TButton(this, this);
    btn->SetName(b.name);
    btn->SetCaption(b.caption);
    btn->SetBounds(b.left, 84, 80, 29);
    btn->OnClick = Handler(this, b.click);
    *b.button = btn;
  }

  TM_SetFoucs = new TTimer(this);
  TM_SetFoucs->SetName("TM_SetFoucs");
  TM_SetFoucs->SetEnabled(false);
  TM_SetFoucs->SetInterval(10);
  TM_SetFoucs->OnTimer = Handler(this, &TFM_MsgBox::TM_SetFoucsTimer);
}

std::string TFM_MsgBox::ModalText() const { return LB_Msg->Caption(); }

TModalResult TFM_MsgBox::ModalDefault() const { return DefaultAnswer(flags_); }

void TFM_MsgBox::BTN_OKClick(TObject*) {
  // Set before Close, since ShowMsgBox reads result_ once the modal loop ends.
  result_ = kMsgResultOk;
  Close();
}

void TFM_MsgBox::BTN_NOClick(TObject*) {
  result_ = kMsgResultNo;
  Close();
}

void TFM_MsgBox::BTN_CANCELClick(TObject*) {
  result_ = kMsgResultCancel;
  Close();
}

void TFM_MsgBox::TM_SetFoucsTimer(TObject*) {
  // Stopping itself makes the timer fire once; otherwise it would pull the focus back every 10 ms.
  TM_SetFoucs->SetEnabled(false);
  // The most cautious button offered takes the focus.
  if (BTN_CANCEL->Visible()) {
    BTN_CANCEL->SetFocus();
  } else if (BTN_NO->Visible()) {
    BTN_NO->SetFocus();
  } else if (BTN_OK->Visible()) {
    BTN_OK->SetFocus();
  }
}

int32_t TFM_MsgBox::ShowMsgBox(TForm* owner, const char* title, int flags, const char* text) {
  if (!text) text = "";
  if (!title) title = "";
  const int len = static_cast<int>(std::strlen(text));

  const int w = std::clamp(8 * len, 330, 600);
  const int width = len <= 100 ? w + 50 : w + 550;
  SetWidth(width);

  const int rows = len / 75 + 1;
  Panel1->SetHeight(std::max(Panel1->Height(), 24 * rows));
  LB_Msg->SetHeight(Panel1->Height() - 4);
  SetHeight(Panel1->Height() + 80);
  for (TButton* b : {BTN_OK, BTN_NO, BTN_CANCEL}) b->SetTop(Panel1->Height() + 10);

  if (owner) {
    SetLeft(owner->Left() + (owner->Width() - Width()) / 2);
    SetTop(owner->Top() + (owner->Height() - Height()) / 2);
  } else {
    SetLeft((Screen->Width() - Width()) / 2);
    SetTop((Screen->Height() - Height()) / 2);
  }

  result_ = kMsgResultCancel;
  flags_ = flags;

  const Buttons shown = ButtonsOf(flags);
  switch (flags & 7) {
    case 1:
      BTN_OK->SetCaption("OK");
      BTN_OK->SetLeft(width - 200);
      BTN_CANCEL->SetLeft(width - 100);
      break;
    case 3:
      BTN_OK->SetCaption("YES");
      BTN_OK->SetLeft(width - 300);
      BTN_NO->SetCaption("NO");
      BTN_NO->SetLeft(width - 200);
      BTN_CANCEL->SetLeft(width - 100);
      break;
    case 4:
      BTN_OK->SetCaption("YES");
      BTN_OK->SetLeft(width - 200);
      BTN_NO->SetCaption("NO");
      BTN_NO->SetLeft(width - 100);
      break;
    default:
      BTN_OK->SetCaption("OK");
      BTN_OK->SetLeft(width - 100);
      break;
  }
  BTN_OK->SetVisible(shown.ok);
  BTN_NO->SetVisible(shown.no);
  BTN_CANCEL->SetVisible(shown.cancel);
  // Enter and Esc as in the platform's box: OK/YES is the default button; Esc takes
  // CANCEL, else NO, else the single OK.
  BTN_OK->SetDefault(true);
  BTN_CANCEL->SetCancel(shown.cancel);
  BTN_NO->SetCancel(shown.no && !shown.cancel);
  BTN_OK->SetCancel(!shown.no && !shown.cancel);

  TImage* icon = IMG_Warnning;
  switch (flags & 0xF0) {
    case 0x10: icon = IMG_Error; break;
    case 0x20: icon = IMG_Question; break;
    case 0x40: icon = IMG_Information; break;
    default: break;  // 0x30 and undefined codes: the warning picture
  }
  IMG_Icon->Picture()->Assign(icon->Picture());

  SetCaption(title);
  LB_Msg->SetCaption(text);

  TM_SetFoucs->SetEnabled(true);
  const TModalResult mr = ShowModal();
  TM_SetFoucs->SetEnabled(false);
  // Answered without a button press (the modal answerer): its answer, as the buttons allow.
  if (result_ == kMsgResultCancel) result_ = ResultOfAnswer(mr, flags);
  return result_;
}

int32_t AskMsgBox(TForm* owner, const char* title, int flags, const char* text) {
  MsgBoxRecord r;
  r.title = title ? title : "";
  r.text = text ? text : "";
  r.flags = flags;
  plat::DebugOut("[" + r.title + "] " + r.text);
  if (Application && Application->IsUiThread()) {
    // The box has no component owner and lives for this block; owner is used for centring alone.
    TFM_MsgBox box(nullptr);
    r.result = box.ShowMsgBox(owner, r.title.c_str(), flags, r.text.c_str());
    r.shown = true;
  } else {
    // No window can be shown here: the answerer decides, else the default.
    std::optional<TModalResult> answer =
        AskModalAnswerer({"TFM_MsgBox", r.title, r.text, nullptr, nullptr, DefaultAnswer(flags)});
    if (!answer) {
      std::fprintf(stderr, "[%s] %s\n", r.title.c_str(), r.text.c_str());
      answer = DefaultAnswer(flags);
    }
    // The answer may name a button the box does not offer, so it goes through the same limit as a
    // shown window's.
    r.result = ResultOfAnswer(*answer, flags);
  }
  // Recorded after the answer, so the history follows the order of answering.
  Remember(r);
  return r.result;
}

// Each helper offers a lone OK button, which is why the result is dropped.
void ShowErrorBoxWithOwner(TForm* owner, const char* text) { AskMsgBox(owner, "Error", 0x10, text); }
void ShowEditorErrorBox(TForm* editor, const std::string& text) { AskMsgBox(editor, "Error", 0x10, text.c_str()); }
void ShowWarningBoxWithOwner(TForm* owner, const char* text) { AskMsgBox(owner, "WARNING", 0x30, text); }
void ShowInfoBoxWithOwner(TForm* owner, const char* text) { AskMsgBox(owner, "INFORMATION", 0x40, text); }
void ShowErrorBox(const char* text) { AskMsgBox(nullptr, "Error", 0x10, text); }
void ShowWarningBox(const char* text) { AskMsgBox(nullptr, "WARNING", 0x30, text); }
void ShowInfoBox(const char* text) { AskMsgBox(nullptr, "INFORMATION", 0x40, text); }

std::vector<MsgBoxRecord> RecentMessages() {
  std::lock_guard<std::mutex> lock(g_lock);
  // Copies while locked, so callers can walk the result without the lock.
  return {g_recent.begin(), g_recent.end()};
}

void ClearRecentMessages() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_recent.clear();
}
