#pragma once
// The standard message box the drive views report in: a title, the text, an OK button and
// the icon the flags name. Answered like every other box when nobody is there.
#include "foundation/MsgBox.h"

inline void StandardBox(const char* text, const char* title, int flags) { AskMsgBox(nullptr, title, flags, text); }
inline void CommandErrorBox(const char* text) { StandardBox(text, "Command Error", kMsgOk | kMsgIconError); }
inline void DiskNullBox() {
  StandardBox("Disk is null, maybe disconnect, please rescan again", "Disk Null Error", kMsgOk | kMsgIconError);
}
