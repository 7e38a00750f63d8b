#include "foundation/MsgBox.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace {

std::mutex g_lock;
std::deque<MsgBoxRecord> g_recent;

// What the preselected (most cautious) button answers.
int32_t DefaultAnswer(int flags) {
  switch (flags & 7) {
    case 1:
    case 3:
      return kMsgResultCancel;
    case 4:
      return kMsgResultNo;
    default:
      return kMsgResultOk;
  }
}

void Remember(const MsgBoxRecord& r) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_recent.push_back(r);
  while (g_recent.size() > kRecentMessages) g_recent.pop_front();
}

}  // namespace

int32_t AskMsgBox(TForm*, const char* title, int flags, const char* text) {
  MsgBoxRecord r;
  r.title = title ? title : "";
  r.text = text ? text : "";
  r.flags = flags;
  r.result = DefaultAnswer(flags);
  std::fprintf(stderr, "[%s] %s\n", r.title.c_str(), r.text.c_str());
  Remember(r);
  return r.result;
}

void ShowErrorBoxWithOwner(TForm* owner, const char* text) { AskMsgBox(owner, "Error", 0x10, text); }
void ShowEditorErrorBox(TForm* editor, const std::string& text) { AskMsgBox(editor, "Error", 0x10, text.c_str()); }
void ShowWarningBoxWithOwner(TForm* owner, const char* text) { AskMsgBox(owner, "WARNING", 0x30, text); }
void ShowInfoBoxWithOwner(TForm* owner, const char* text) { AskMsgBox(owner, "INFORMATION", 0x40, text); }
void ShowErrorBox(const char* text) { AskMsgBox(nullptr, "Error", 0x10, text); }
void ShowWarningBox(const char* text) { AskMsgBox(nullptr, "WARNING", 0x30, text); }
void ShowInfoBox(const char* text) { AskMsgBox(nullptr, "INFORMATION", 0x40, text); }

std::vector<MsgBoxRecord> RecentMessages() {
  std::lock_guard<std::mutex> lock(g_lock);
  return {g_recent.begin(), g_recent.end()};
}

void ClearRecentMessages() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_recent.clear();
}
