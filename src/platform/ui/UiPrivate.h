#pragma once
// Inside the form library only: the native toolkit and the per-control state. System code
// never includes this header.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

class TMainMenu;

// 8-bit texts of the station <-> native texts. The station's texts are Latin-1, except two
// Big5 pairs some of its texts carry: the en dash (A1h 56h) and the ideographic full stop
// (A1h 43h) the eight-port RDT page writes as its degree sign. Each shows as its one
// character, and what a control gives back holds the same two bytes.
struct Big5Pair {
  char bytes[3];
  char16_t shown;
};
inline constexpr Big5Pair kBig5Pairs[] = {{"\xA1\x56", u'\u2013'}, {"\xA1\x43", u'\u3002'}};
inline QString ToQt(const std::string& s) {
  QString q = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  if (s.find('\xA1') == std::string::npos) return q;
  for (const Big5Pair& p : kBig5Pairs)
    if (s.find(p.bytes) != std::string::npos) q.replace(QString::fromLatin1(p.bytes, 2), QString(QChar(p.shown)));
  return q;
}
inline std::string FromQt(const QString& s) {
  QString t = s;
  for (const Big5Pair& p : kBig5Pairs)
    if (t.contains(QChar(p.shown))) t.replace(QString(QChar(p.shown)), QString::fromLatin1(p.bytes, 2));
  return t.toLatin1().toStdString();
}

// A caption as drawn by hand: "&" marks the underlined letter after it and "&&" is one "&".
std::string WithoutAccel(const std::string& caption);

QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font);

class ControlBridge;

struct TControl::Impl {
  TControl* self = nullptr;
  QPointer<QWidget> widget;
  ControlBridge* bridge = nullptr;  // child object of the widget
  TWinControl* parent = nullptr;
  int left = 0, top = 0, width = 0, height = 0;  // forms: frame included
  TAlign align = alNone;
  bool visible = true;
  bool enabled = true;
  bool destroying = false;
  // Plain controls (labels, panels, images) make a click out of press and release.
  bool mouseClicks = false;
  std::string caption;
  TColor color = clBtnFace;
  bool parentColor = true;
  TFont font;
  bool parentFont = true;
  bool inheritingFont = false;
  std::string hint;
  bool showHint = false;
  // The view of a scrolling control, whose mouse events the control's events report.
  QPointer<QWidget> viewport;
  TPopupMenu* popup = nullptr;
  QPointer<QObject> popupAlive;  // gone with the menu
};

struct TPicture::Impl {
  QImage image;
};

// Private access to controls for the classes of the library.
struct ControlAccess {
  static TControl::Impl* D(const TControl* c) { return c->d_.get(); }
  static void SetActive(TForm* form, TWinControl* c);
  static TWinControl* Active(const TForm* form);
  static void CloseFromWindow(TForm* form);
  static void WindowResized(TControl* c, int clientW, int clientH);
  static std::vector<TControl*>& Children(TWinControl* w) { return w->controls_; }
  static void ApplyGeometry(TControl* c) { c->ApplyGeometry(); }
  // Reports the mouse events of a scrolling control's view as the control's own.
  static void WatchViewport(TControl* c, QWidget* viewport);
  static void ChildOrigin(const TWinControl* w, int& x, int& y) { w->ChildOrigin(x, y); }
  // Opens the control's popup menu at a screen point (Menus.cpp).
  static void ShowPopup(TControl* c, int screenX, int screenY);
  // Whether the form exists still (any thread may ask).
  static bool IsLiveForm(const TForm* form);
};

// The menu bar of a form's main menu (Menus.cpp): its height, and placing it on a form
// (nullptr takes it off).
int MenuBarHeight(const TMainMenu* menu);
void AttachMenuBar(TMainMenu* menu, TForm* form);

// The hand-off of calls to the UI thread (Threads.cpp): one queue, in the order the calls
// came, run from the UI thread's loops (nested ones too).
enum class UiCallKind {
  Waited,      // TThread::Synchronize: its caller waits; WaitFor runs it too
  Queued,      // TThread::Queue: as Waited without the wait
  Posted,      // TApplication::Post: from the loop only; dropped when the application goes
  RunAtClose,  // a deletion: as Posted, and still run when the application goes
};
// Any thread; Waited is taken as Queued (only TThread::Synchronize waits). false when there
// is no application yet (nothing is kept); once it has gone fn is dropped.
bool PostToUiThread(std::function<void()> fn, UiCallKind kind);
// The application object opens the hand-off on the UI thread once the toolkit exists, and
// closes it before its windows go: the calls left are dropped (deletions run), a waiting
// caller goes on without its call, and later calls are dropped.
void HookThreadsToUiLoop();
void UnhookThreadsFromUiLoop();

// Virtual key code and shift state of a native key event.
uint16_t VirtualKey(int qtKey);
TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
