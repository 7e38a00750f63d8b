#pragma once
// The drive views report command failures in the platform's standard message box, not the
// program's own message window: a title, the text, an OK button and the icon the flags name.
#include "platform/ui/SystemMessageBox.h"

inline void StandardBox(const char* text, const char* title, unsigned flags) {
  MessageBox(text, title, flags);
}
inline void CommandErrorBox(const char* text) { StandardBox(text, "Command Error", MB_OK | MB_ICONERROR); }
inline void DiskNullBox() {
  StandardBox("Disk is null, maybe disconnect, please rescan again", "Disk Null Error", MB_OK | MB_ICONERROR);
}
