#pragma once
// The platform's standard message box: a text, a title, an icon and a set of buttons, shown
// modally on the UI thread. The modal answerer (Forms.h) is asked first, as for every modal
// window, with the class name "TMessageBox", the title as caption, the text and the most
// cautious button as the default; without an answer and without a UI thread that button
// answers. Every box is written to the debug output, so a box nobody sees is on record.
// Shown, Enter presses OK (or Yes) and Esc Cancel, else No, else the only button; flags
// without an icon code show no icon.
#include <string>

// Buttons in bits 0-2, icon in bits 4-7, as the station passes them.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

// Answers of the box.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr char kMessageBoxClass[] = "TMessageBox";

// Shows the box and returns the button pressed (IDCANCEL also for a box closed any other way).
int MessageBox(const std::string& text, const std::string& title, unsigned flags);
