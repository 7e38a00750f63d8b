// The station program. For now the main window is a placeholder that says what the
// station can do so far; with "--auto" (or on the offscreen platform) it takes a
// screenshot of itself beside the program and ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/MsgBox.h"
#include "platform/os/Paths.h"
#include "platform/ui/Vcl.h"

class TMainForm : public TForm {
 public:
  explicit TMainForm(TComponent* owner) : TForm(owner) {
    SetCaption("Mp4817lv");
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetPosition(poScreenCenter);
    SetClientWidth(1192);
    SetClientHeight(756);

    PL_Title = new TPanel(this, this);
    PL_Title->SetHeight(56);
    PL_Title->SetAlign(alTop);
    PL_Title->SetColor(clNavy);
    PL_Title->Font()->SetHeight(-24);
    PL_Title->Font()->SetStyle(fsBold);
    PL_Title->Font()->SetColor(clWhite);
    PL_Title->SetCaption("QN4817LV mass-production station");

    PL_Status = new TPanel(this, this);
    PL_Status->SetHeight(28);
    PL_Status->SetAlign(alBottom);
    PL_Status->SetBevelOuter(bvLowered);
    PL_Status->SetAlignment(taLeftJustify);
    PL_Status->SetCaption("  Program folder: " + plat::ProgramFolder() + "    Machine root: " + plat::MachineRoot());

    PL_FormBase = new TPanel(this, this);
    PL_FormBase->SetAlign(alClient);
    PL_FormBase->SetBevelOuter(bvNone);
    PL_FormBase->SetBorderWidth(16);

    LB_Info = new TLabel(this, PL_FormBase);
    LB_Info->SetAutoSize(false);
    LB_Info->SetWordWrap(true);
    LB_Info->SetAlign(alClient);
    LB_Info->Font()->SetName("Tahoma");
    LB_Info->Font()->SetHeight(-16);
    LB_Info->SetCaption(
        "This is the station's first start-up window; the port panels, the parameter page and the run\n"
        "control come with later work.\n\n"
        "In place so far:\n"
        "  - the form library: forms, panels, labels, buttons, edits, check boxes, combo boxes, images,\n"
        "    timers, modal windows with an answerer for unattended runs, JPEG pictures\n"
        "  - the station's own message window and its message routines\n"
        "  - the platform services: paths, INI files, clock, debug output\n\n"
        "Press \"Message window\" to see the information box.");

    BTN_Message = new TButton(this, PL_Status);
    BTN_Message->SetBounds(1192 - 130, 2, 126, 24);
    BTN_Message->SetCaption("Message window");
    BTN_Message->OnClick = Handler(this, &TMainForm::BTN_MessageClick);
  }

  void BTN_MessageClick(TObject*) { ShowInfoBox("The message window works."); }

  TPanel* PL_Title;
  TPanel* PL_Status;
  TPanel* PL_FormBase;
  TLabel* LB_Info;
  TButton* BTN_Message;
};

int main(int argc, char** argv) {
  bool autoRun = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--auto") autoRun = true;
  }
  // An unattended run needs no screen.
  if (autoRun && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);

  TApplication app(argc, argv);
  Application->Initialize();
  Application->SetTitle("Mp4817lv");
  TMainForm* MainForm = nullptr;
  Application->CreateForm(MainForm);

  if (autoRun || Application->PlatformName() == "offscreen") {
    MainForm->Show();
    Application->ProcessMessages();
    const std::string path = plat::ProgramFolder() + "Screenshot.png";
    if (!MainForm->GrabToPng(path)) {
      std::fprintf(stderr, "Cannot write the screenshot %s\n", path.c_str());
      return 1;
    }
    std::printf("Screenshot written to %s\n", path.c_str());
    return 0;
  }
  Application->Run();
  return 0;
}
