#pragma once
// Forms, the application object and the process-wide modal answerer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QEventLoop;
class QObject;
class TMainMenu;

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;
inline constexpr TModalResult mrHelp = 9;
inline constexpr TModalResult mrTryAgain = 10;
inline constexpr TModalResult mrContinue = 11;
inline constexpr TModalResult mrAll = 12;
inline constexpr TModalResult mrNoToAll = 13;
inline constexpr TModalResult mrYesToAll = 14;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TBorderIcons = uint8_t;
inline constexpr TBorderIcons biSystemMenu = 1;
inline constexpr TBorderIcons biMinimize = 2;
inline constexpr TBorderIcons biMaximize = 4;
inline constexpr TBorderIcons biHelp = 8;

// A window message as a form's message dispatch sees it (the RS232 reader sends 1025).
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
inline constexpr uint32_t WM_USER = 0x0400;

using TMessageEvent = std::function<void(TObject* sender, TMessage& message)>;
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;
// Files dropped on a form: their local paths, in the order the drop gave them.
using TDropFilesEvent = std::function<void(TObject* sender, const std::vector<std::string>& paths)>;

// Size of the frame drawn around a form's client area (caption bar included).
inline constexpr int kFormBorder = 4;
inline constexpr int kFormCaption = 30;

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  // Only a sizeable form (bsSizeable, bsSizeToolWin) offers the maximise box, and only
  // with biMaximize; the minimise box needs biMinimize and a single or sizeable frame.
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  bool Sizeable() const;
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool v) { keyPreview_ = v; }
  // The menu bar above the client area (the first main menu the form owns, unless set).
  // The client area keeps its size; the form grows by the bar.
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);

  // Showing and closing. Setting a modal result other than mrNone ends ShowModal.
  void SetVisible(bool visible) override;
  virtual TModalResult ShowModal();
  bool Modal() const { return modal_; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult result);
  // Asks OnCloseQuery, then OnClose; a modal form ends with mrCancel; the main form
  // ends the application.
  void Close();
  bool CloseQuery();

  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);

  // The text the modal answerer is told: the captions of the form's visible labels.
  virtual std::string ModalText() const;
  // What the form answers when nobody acts on it: mrCancel, as closing it gives; a form
  // with a preselected button says what that button gives.
  virtual TModalResult ModalDefault() const;

  // The form's message dispatch, on the UI thread: messages sent or posted to the form
  // (TApplication::SendMessageFromThread). A form overrides it to route its own message
  // numbers and calls the inherited one for the rest; this one hands them to OnMessage.
  virtual void Dispatch(TMessage& message);
  TMessageEvent OnMessage;

  // Files dragged from the desktop onto the form or any control on it that takes no drop
  // of its own. With AcceptFiles on, a drop that carries local files hands their paths
  // to OnDropFiles; anything else (links, text) is refused.
  bool AcceptFiles() const { return acceptFiles_; }
  void SetAcceptFiles(bool accept);
  TDropFilesEvent OnDropFiles;

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  void CaptionChanged() override;
  void NonClient(int& l, int& t, int& r, int& b) const override;
  void ChildOrigin(int& x, int& y) const override;

 private:
  friend class TWinControl;
  friend struct ControlAccess;
  friend class TApplication;
  void PlaceForShowing();
  void ApplyWindowFlags();
  void DoShow();
  void EndModalLoop();
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TPosition position_ = poDesigned;
  bool keyPreview_ = false;
  bool modal_ = false;
  TModalResult modalResult_ = mrNone;
  TWinControl* activeControl_ = nullptr;
  QEventLoop* loop_ = nullptr;  // the running nested loop
  TMainMenu* menu_ = nullptr;
  bool acceptFiles_ = false;
  QObject* dropFilter_ = nullptr;  // child of the native window
};

// What the modal answerer sees of a window about to be shown modally. form is nullptr
// when no window exists (message routines without an application).
struct TModalRequest {
  std::string className;
  std::string caption;
  std::string text;
  TForm* form = nullptr;
  // The file dialog asked about (TOpenDialog, TSaveDialog): the answerer may set its
  // FileName before answering mrOk. nullptr for forms.
  TComponent* dialog = nullptr;
  // The answer nobody's action gives (TForm::ModalDefault; mrCancel for file dialogs).
  TModalResult defaultResult = mrCancel;
};

// Asked for every modal window, on the UI thread, after the window is shown. Returning
// a result ends the showing with it without a nested loop; the answerer may instead act
// on the form (press a button) and return std::nullopt; std::nullopt with nothing done
// runs the window as usual.
using TModalAnswerer = std::function<std::optional<TModalResult>(const TModalRequest& request)>;
void SetModalAnswerer(TModalAnswerer answerer);  // an empty function removes it
bool HasModalAnswerer();
std::optional<TModalResult> AskModalAnswerer(const TModalRequest& request);

// A box or modal window open on the UI thread now (a form shown modally, the standard
// message box, a file dialog), whether its answer comes from a person or the answerer.
// It is modal to the operator only: a link serves its peers on while one is open.
bool ModalBoxOpen();
// Counts a box as open for its scope (the platform's boxes and dialogs use it).
class TModalBoxScope {
 public:
  TModalBoxScope();
  ~TModalBoxScope();
  TModalBoxScope(const TModalBoxScope&) = delete;
  TModalBoxScope& operator=(const TModalBoxScope&) = delete;
};

// Installs an answerer for a scope (tests), restoring the previous one.
class TScopedModalAnswerer {
 public:
  explicit TScopedModalAnswerer(TModalAnswerer answerer);
  ~TScopedModalAnswerer();
  TScopedModalAnswerer(const TScopedModalAnswerer&) = delete;
  TScopedModalAnswerer& operator=(const TScopedModalAnswerer&) = delete;

 private:
  TModalAnswerer previous_;
};

class TScreen {
 public:
  int Width() const;
  int Height() const;
};
extern TScreen* Screen;

// Before the application object exists: whether a window system is named in the
// environment, and, for a run without one, windows drawn offscreen unless the environment
// chose a window system itself.
bool DisplayAvailable();
void PreferOffscreenWindows();

// The application: the native toolkit, the main form and the message loop. One per process.
class TApplication : public TComponent {
 public:
  TApplication(int argc, char** argv);
  ~TApplication() override;

  void Initialize() {}
  // Creates a form owned by the application and fires its OnCreate; the first becomes
  // the main form.
  template <class T>
  void CreateForm(T*& ref) {
    ref = new T(this);
    FormCreated(ref);
  }
  TForm* MainForm() const { return mainForm_; }
  void SetMainForm(TForm* form) { mainForm_ = form; }
  std::string Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  std::string ExeName() const;

  // Shows the main form and runs the message loop until Terminate.
  void Run();
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // True on the thread that runs the windows.
  bool IsUiThread() const;
  // Runs fn on the UI thread from the message loop (any thread may call it); calls still
  // waiting when the application object goes are dropped.
  void Post(std::function<void()> fn);

  // Hands a message to the form's Dispatch on the UI thread and waits until it has been
  // handled (at once on the UI thread); returns the message's Result. The wait is the
  // one of TThread::Synchronize: a UI thread in TThread::WaitFor still handles it. A form
  // deleted in the meantime gets nothing and 0 is returned.
  intptr_t SendMessageFromThread(TForm* form, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  // The same without waiting.
  void PostMessageFromThread(TForm* form, uint32_t msg, uintptr_t wparam, intptr_t lparam);

  // The platform's name for the window system ("offscreen" in tests).
  std::string PlatformName() const;

 private:
  void FormCreated(TForm* form);
  struct Impl;
  std::unique_ptr<Impl> d_;
  TForm* mainForm_ = nullptr;
  std::string title_;
  bool terminated_ = false;
};

// nullptr until the application object is created (unit tests run without one).
extern TApplication* Application;
