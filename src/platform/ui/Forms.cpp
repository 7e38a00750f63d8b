/*
 * Implements forms, the screen size, the modal answerer and the application object on top of Qt.
 * The application records the thread that constructs it as the UI thread and owns the Qt
 * application; forms created through it run from its message loop. A modal form shows itself, asks
 * the answerer, and then spins a nested event loop until a result passes the close handlers. The
 * answerer and the set of live forms each have their own lock, while the count of open boxes
 * belongs to the UI thread alone.
 */
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os/Paths.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UiPrivate.h"

TApplication* Application = nullptr;

namespace {

std::mutex g_answererLock;

// Forms alive now, for messages sent from threads to a form that may be gone.
std::mutex g_formsLock;
// The addresses are only compared, never followed, so looking up a form that has been deleted is
// harmless.
std::set<const TForm*> g_forms;
TModalAnswerer g_answerer;
int g_openBoxes = 0;  // UI thread only

TScreen g_screen;

// Walks the controls depth first in their child order. A hidden container drops its whole subtree,
// even labels that are visible in themselves. The newline goes in front of a caption once there is
// text, so "A" and "B" give "A\nB" with no trailing break.
void CollectLabels(const TWinControl* w, std::string* out) {
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* c = w->Controls(i);
    if (!c->Visible()) continue;
    if (auto* l = dynamic_cast<TLabel*>(c)) {
      if (!out->empty()) *out += "\n";
      *out += l->Caption();
    } else if (auto* sub = dynamic_cast<TWinControl*>(c)) {
      CollectLabels(sub, out);
    }
  }
}

// The local files a drop carries, as the file system names them.
std::vector<std::string> LocalFiles(const QMimeData* mime) {
  std::vector<std::string> out;
  if (!mime || !mime->hasUrls()) return out;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) out.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  return out;
}

// Takes drops of local files for a form that accepts files.
class DropFilter : public QObject {
 public:
  // The widget is the QObject parent and deletes the filter with itself; the form only keeps a
  // pointer to it.
  DropFilter(TForm* form, QWidget* widget) : QObject(widget), form_(form) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* d = static_cast<QDropEvent*>(e);
        // Returning false passes the event on to the widget as if no filter were there; true means
        // it has been consumed.
        if (!form_->AcceptFiles() || LocalFiles(d->mimeData()).empty()) return false;
        d->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        const std::vector<std::string> paths = form_->AcceptFiles() ? LocalFiles(d->mimeData()) : std::vector<std::string>{};
        if (paths.empty()) return false;
        d->acceptProposedAction();
        if (form_->OnDropFiles) form_->OnDropFiles(form_, paths);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  TForm* form_;
};

}  // namespace

TScreen* Screen = &g_screen;

int TScreen::Width() const {
  // Tests and early start-up code may run with no Qt GUI application, when there is no screen to
  // ask; a fixed size is answered then. qobject_cast accepts the null instance.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1920;
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 1920;
}

int TScreen::Height() const {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1080;
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 1080;
}

// ---------------------------------------------------------------------- modal answerer

void SetModalAnswerer(TModalAnswerer answerer) {
  std::lock_guard<std::mutex> lock(g_answererLock);
  g_answerer = std::move(answerer);
}

bool HasModalAnswerer() {
  std::lock_guard<std::mutex> lock(g_answererLock);
  return static_cast<bool>(g_answerer);
}

std::optional<TModalResult> AskModalAnswerer(const TModalRequest& request) {
  TModalAnswerer a;
  {
    std::lock_guard<std::mutex> lock(g_answererLock);
    // Copied under the lock and called outside it. The answerer may then open another modal window
    // or install a different answerer, either of which takes this lock again and would deadlock if
    // it were still held.
    a = g_answerer;
  }
  if (!a) return std::nullopt;
  return a(request);
}

bool ModalBoxOpen() { return g_openBoxes > 0; }

TModalBoxScope::TModalBoxScope() { ++g_openBoxes; }
TModalBoxScope::~TModalBoxScope() { --g_openBoxes; }

TScopedModalAnswerer::TScopedModalAnswerer(TModalAnswerer answerer) {
  std::lock_guard<std::mutex> lock(g_answererLock);
  // Each scope keeps what it replaced, so nested scopes must end in reverse order for the outer
  // answerer to come back.
  previous_ = std::move(g_answerer);
  g_answerer = std::move(answerer);
}

TScopedModalAnswerer::~TScopedModalAnswerer() {
  std::lock_guard<std::mutex> lock(g_answererLock);
  g_answerer = std::move(previous_);
}

// ------------------------------------------------------------------------------ TForm

TForm::TForm(TComponent* owner) : TWinControl(owner, new QWidget(nullptr, Qt::Window)) {
  {
    std::lock_guard<std::mutex> lock(g_formsLock);
    g_forms.insert(this);
  }
  // A new form counts as hidden, so the first SetVisible(true) is seen as a change and really
  // shows it.
  impl()->visible = false;
  impl()->parentColor = false;
  impl()->parentFont = false;
  Handle()->setAutoFillBackground(true);
  SetColor(clBtnFace);
  ColorChanged();
  SetBounds(0, 0, 640, 480);
}

TForm::~TForm() {
  {
    // Taken off the list before anything else is undone, so from here on IsLiveForm answers false
    // for this form.
    std::lock_guard<std::mutex> lock(g_formsLock);
    g_forms.erase(this);
  }
  if (loop_) loop_->quit();
  if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
  if (menu_) AttachMenuBar(menu_, nullptr);
  menu_ = nullptr;
}

// The menu bar counts as part of the top edge, even without a frame. With a bar of 20 a framed
// form gives t = 30 + 4 + 20 = 54 and 4 on the other sides; bsNone gives t = 20 and 0 elsewhere.
void TForm::NonClient(int& l, int& t, int& r, int& b) const {
  const int bar = menu_ ? MenuBarHeight(menu_) : 0;
  if (borderStyle_ == bsNone) {
    l = r = b = 0;
    t = bar;
    return;
  }
  l = r = b = kFormBorder;
  t = kFormCaption + kFormBorder + bar;
}

void TForm::ChildOrigin(int& x, int& y) const {
  x = 0;
  y = menu_ ? MenuBarHeight(menu_) : 0;
}

void TForm::SetMenu(TMainMenu* menu) {
  if (menu == menu_) return;
  // Measured before menu_ changes, because NonClient and ChildOrigin derive the bar's height from
  // menu_.
  const int cw = ClientWidth(), ch = ClientHeight();
  TMainMenu* old = menu_;
  menu_ = menu;
  if (old) AttachMenuBar(old, nullptr);
  if (menu_) AttachMenuBar(menu_, this);
  impl()->width = cw;
  impl()->height = ch;
  SetClientWidth(cw);
  SetClientHeight(ch);
  // Children keep their client coordinates below the bar.
  for (TControl* c : ControlAccess::Children(this)) ControlAccess::ApplyGeometry(c);
}

void TForm::ApplyWindowFlags() {
  if (!Handle()) return;
  const TFormBorderStyle style = borderStyle_;
  Qt::WindowFlags f = Qt::Window;
  if (style == bsDialog) f = Qt::Dialog;
  if (style == bsToolWindow || style == bsSizeToolWin) f = Qt::Tool;
  if (style == bsNone) {
    f |= Qt::FramelessWindowHint;
  } else {
    // The buttons of the caption bar as the border icons ask; only a sizeable frame can be
    // maximised, and a dialog or tool frame has no minimise box.
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons_ & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // On a bsSizeable form, icons of 5 (system menu and maximise) give the close and maximise
    // buttons but no minimise button; on bsSingle the same value gives only the close button.
    const bool fullFrame = style == bsSingle || style == bsSizeable;
    if (fullFrame && (borderIcons_ & biMinimize)) f |= Qt::WindowMinimizeButtonHint;
    if (Sizeable() && style != bsSizeToolWin && (borderIcons_ & biMaximize)) f |= Qt::WindowMaximizeButtonHint;
  }
  // Qt hides a window when its flags are set, so unchanged flags are left alone and a window that
  // was visible is shown again afterwards.
  if (Handle()->windowFlags() == f) return;
  const bool shown = Handle()->isVisible();
  Handle()->setWindowFlags(f);
  if (shown) Handle()->show();
}

bool TForm::Sizeable() const { return borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin; }

void TForm::SetBorderStyle(TFormBorderStyle style) {
  // The client area keeps its size; the frame around it changes.
  const int cw = ClientWidth(), ch = ClientHeight();
  borderStyle_ = style;
  ApplyWindowFlags();
  impl()->width = cw;
  impl()->height = ch;
  SetClientWidth(cw);
  SetClientHeight(ch);
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  ApplyWindowFlags();
}

void TForm::SetAcceptFiles(bool accept) {
  acceptFiles_ = accept;
  if (!Handle()) return;
  // The filter is installed once and stays when accepting is switched off; it asks AcceptFiles at
  // each event, so it then lets drops pass.
  if (accept && !dropFilter_) {
    dropFilter_ = new DropFilter(this, Handle());
    Handle()->installEventFilter(dropFilter_);
  }
  Handle()->setAcceptDrops(accept);
}

void TForm::CaptionChanged() {
  if (Handle()) Handle()->setWindowTitle(ToQt(Caption()));
}

// Centres on another form where one is found, otherwise on the screen. The main form itself, or a
// form whose owner is not a form, thus falls back to the screen with the centring positions. A
// form 400 wide over one at left 100 and 800 wide lands at 100 + (800 - 400) / 2 = 300.
void TForm::PlaceForShowing() {
  const TForm* over = nullptr;
  if (position_ == poMainFormCenter && Application && Application->MainForm() != this) over = Application->MainForm();
  if (position_ == poOwnerFormCenter) over = dynamic_cast<const TForm*>(Owner());
  if (over) {
    SetBounds(over->Left() + (over->Width() - Width()) / 2, over->Top() + (over->Height() - Height()) / 2, Width(),
              Height());
  } else if (position_ == poScreenCenter || position_ == poDesktopCenter || position_ == poMainFormCenter ||
             position_ == poOwnerFormCenter) {
    SetBounds((Screen->Width() - Width()) / 2, (Screen->Height() - Height()) / 2, Width(), Height());
  }
}

void TForm::DoShow() {
  // Placed before OnShow, so a handler that moves the form has the last word; OnShow itself runs
  // before the native window appears.
  PlaceForShowing();
  if (OnShow) OnShow(this);
  Handle()->show();
  Handle()->activateWindow();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) Handle()->raise();
  if (activeControl_ && activeControl_->Handle()) activeControl_->Handle()->setFocus(Qt::OtherFocusReason);
  if (OnActivate) OnActivate(this);
}

void TForm::SetVisible(bool visible) {
  if (visible == impl()->visible) return;
  // Set before DoShow, so a handler that makes the form visible again returns at the test above
  // and does not recurse.
  impl()->visible = visible;
  if (!Handle()) return;
  if (visible) {
    DoShow();
  } else {
    Handle()->hide();
    if (OnHide) OnHide(this);
  }
}

void TForm::SetModalResult(TModalResult result) {
  modalResult_ = result;
  // Before ShowModal reaches its nested loop loop_ is null; a result set that early is only
  // stored, and the loop finds it on its first pass.
  if (loop_ && result != mrNone) loop_->quit();
}

void TForm::SetActiveControl(TWinControl* control) {
  activeControl_ = control;
  if (control && control->Handle()) {
    if (Handle() && Handle()->isVisible()) Handle()->activateWindow();
    control->Handle()->setFocus(Qt::OtherFocusReason);
  }
}

bool TForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TForm::Close() {
  // Only the result is set here. ShowModal runs OnCloseQuery and OnClose when it sees it, so
  // asking here as well would call the handlers twice.
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Hide();
    Application->Terminate();
    return;
  }
  Hide();
  if (action == caFree && Application) {
    // Deleted later from the UI queue, since Close may have been called by a handler of this very
    // form that still has to return through it.
    PostToUiThread([this] { delete this; }, UiCallKind::RunAtClose);
  }
}

void TForm::Dispatch(TMessage& message) {
  if (OnMessage) OnMessage(this, message);
}

bool ControlAccess::IsLiveForm(const TForm* form) {
  std::lock_guard<std::mutex> lock(g_formsLock);
  return g_forms.count(form) != 0;
}

TModalResult TForm::ModalDefault() const { return mrCancel; }

std::string TForm::ModalText() const {
  std::string out;
  CollectLabels(this, &out);
  return out;
}

void TForm::EndModalLoop() {
  Handle()->hide();
  impl()->visible = false;
  if (OnHide) OnHide(this);
  // Without this reset a later plain Show would still block the application's other windows.
  Handle()->setWindowModality(Qt::NonModal);
  modal_ = false;
}

TModalResult TForm::ShowModal() {
  if (modal_ || !Application || !Application->IsUiThread()) return mrCancel;
  TModalBoxScope open;
  modal_ = true;
  // Cleared before DoShow, so that a result set by an OnShow or OnActivate handler survives and
  // ends the showing.
  modalResult_ = mrNone;
  Handle()->setWindowModality(Qt::ApplicationModal);
  impl()->visible = true;
  DoShow();
  Application->ProcessMessages();
  if (HasModalAnswerer()) {
    TModalRequest request{ClassName(), Caption(), ModalText(), this, nullptr, ModalDefault()};
    std::optional<TModalResult> answer = AskModalAnswerer(request);
    // A result the form received while the answerer acted on it, say from a pressed button, wins
    // over the returned answer.
    if (modalResult_ == mrNone && answer) modalResult_ = *answer;
  }
  QEventLoop loop;
  loop_ = &loop;
  // Each pass first tries to finish with the current result. A refusal by OnCloseQuery, or caNone
  // from OnClose, clears the result and the form waits again. Once the application is terminated
  // such a refusal no longer holds: the form ends with mrCancel.
  for (;;) {
    if (modalResult_ != mrNone) {
      if (CloseQuery()) {
        TCloseAction action = caHide;
        if (OnClose) OnClose(this, action);
        if (action != caNone) break;
      }
      modalResult_ = mrNone;
    }
    if (Application->Terminated()) {
      modalResult_ = mrCancel;
      break;
    }
    loop.exec();
  }
  // loop_ points to a local variable and must not outlive this call.
  loop_ = nullptr;
  EndModalLoop();
  return modalResult_;
}

void ControlAccess::SetActive(TForm* form, TWinControl* c) {
  if (!c) {
    form->activeControl_ = nullptr;
    return;
  }
  // A control that is already active at most gets the focus back; the form's window is not
  // activated again.
  if (form->activeControl_ == c) {
    if (c->Handle() && !c->Handle()->hasFocus()) c->Handle()->setFocus(Qt::OtherFocusReason);
    return;
  }
  form->SetActiveControl(c);
}

TWinControl* ControlAccess::Active(const TForm* form) { return form->activeControl_; }

void ControlAccess::CloseFromWindow(TForm* form) { form->Close(); }

// ------------------------------------------------------------------------ TApplication

struct TApplication::Impl {
  std::thread::id uiThread = std::this_thread::get_id();
  // QApplication keeps a reference to argc and uses argv for its whole life, so both live here
  // beside it.
  int argc = 0;
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::unique_ptr<QApplication> app;
};

TApplication::TApplication(int argc, char** argv) : TComponent(nullptr), d_(std::make_unique<Impl>()) {
  // The toolkit wants a private runtime folder; give it one rather than a warning.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const std::string dir = "/tmp/fabkit-runtime-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    struct stat st {};
    // The result of mkdir is ignored because the folder may remain from an earlier run; what
    // counts is that it belongs to this user with mode 0700 exactly. Otherwise the variable stays
    // unset.
    if (stat(dir.c_str(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 0777) == 0700) {
      setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
    }
  }
  for (int i = 0; i < argc; ++i) d_->args.emplace_back(argv[i]);
  if (d_->args.empty()) d_->args.emplace_back("station");
  // Pointers are taken only once args is complete, since growing the vector could move the strings
  // they point into.
  for (auto& a : d_->args) d_->argv.push_back(a.data());
  d_->argv.push_back(nullptr);
  d_->argc = static_cast<int>(d_->args.size());
  d_->app = std::make_unique<QApplication>(d_->argc, d_->argv.data());
  // Hiding the last window must not end the program; Terminate does that.
  QApplication::setQuitOnLastWindowClosed(false);
  // Open before other threads can see the application.
  HookThreadsToUiLoop();
  Application = this;
}

TApplication::~TApplication() {
  // Closed first: the deletions still waiting run while their windows exist.
  UnhookThreadsFromUiLoop();
  // Owned forms hold Qt widgets, which must be gone before the QApplication is. Application is
  // cleared last because form destructors still consult it.
  DestroyComponents();
  d_->app.reset();
  if (Application == this) Application = nullptr;
}

void TApplication::FormCreated(TForm* form) {
  // The main form is set before OnCreate fires, so the handler can already find it through
  // MainForm.
  if (!mainForm_) mainForm_ = form;
  if (form->OnCreate) form->OnCreate(form);
}

// Takes the part of the first argument after its last slash: "./bin/station" gives "station". With
// no slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
std::string TApplication::ExeName() const { return plat::ProgramFolder() + d_->args.front().substr(d_->args.front().rfind('/') + 1); }

void TApplication::Run() {
  if (terminated_) return;
  if (mainForm_) mainForm_->Show();
  // An OnShow handler may already have called Terminate, in which case the main loop is not
  // entered.
  if (!terminated_) d_->app->exec();
}

void TApplication::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
  // Set before the loops are told to end, so ShowModal finds it when its nested loop returns.
  terminated_ = true;
  // Ends the main loop and every nested loop of the UI thread.
  QCoreApplication::exit(0);
}

// Any thread may ask; asking the toolkit would adopt the asking thread.
bool TApplication::IsUiThread() const { return std::this_thread::get_id() == d_->uiThread; }

// Through our own queue, not the toolkit's: its lock is invisible to the thread checker.
void TApplication::Post(std::function<void()> fn) { PostToUiThread(std::move(fn), UiCallKind::Posted); }

bool DisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x && *x) || (w && *w);
}

void PreferOffscreenWindows() { ::setenv("QT_QPA_PLATFORM", "offscreen", 0); }

std::string TApplication::PlatformName() const { return FromQt(QGuiApplication::platformName()); }
