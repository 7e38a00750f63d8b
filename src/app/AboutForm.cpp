/*
 * Keeps a single About window behind FM_About: whichever of the two creator functions runs first
 * makes it, and the other finds the pointer set. The constructor lays out the fixed controls.
 * Position and title depend on the main window, so the show handler sets them at each showing.
 */
#include "app/AboutForm.h"

#include "app/Mp4817lvu.h"
#include "platform/os/Debug.h"
#include "platform/ui/ControlFactory.h"

TFM_About* FM_About = nullptr;

namespace {

TSpeedButton* Picture(TFM_About* form, const char* name, const char* resource, int l, int t, int w, int h) {
  auto* b = Named(new TSpeedButton(form, form), name);
  b->SetBounds(l, t, w, h);
  b->SetFlat(true);
  b->SetCaption("");
  // A picture that fails to load is only logged; the button stays without a glyph and the dialog
  // still opens.
  if (!b->Glyph()->LoadFromResourceName(resource)) plat::DebugOut(std::string("About window: no picture ") + resource);
  return b;
}

}  // namespace

TFM_About::TFM_About(TComponent* owner) : TForm(owner) {
  SetName("FM_About");
  SetCaption("About");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetClientWidth(438);
  SetClientHeight(131);
  Font()->SetName("Tahoma");

  Logo = Picture(this, "Logo", "ABOUT_LOGO", 8, 8, 116, 116);
  // The main window's caption is long: it wraps within the dialog.
  LB_Title = MakeLabel(this, this, "LB_Title", "QN4817LV Fabkit", 136, 12);
  LB_Title->SetAutoSize(false);
  LB_Title->SetWordWrap(true);
  // 136 + 294 = 430, which leaves a margin of 8 in the client width of 438.
  LB_Title->SetBounds(136, 12, 294, 40);
  LB_Title->Font()->SetHeight(-15);
  LB_Title->Font()->SetStyle(fsBold);
  LB_Version = MakeLabel(this, this, "LB_Version", " V1.0.0", 136, 56);
  SpeedButton1 = Picture(this, "SpeedButton1", "ABOUT_DRIVE", 236, 76, 92, 48);
  SpeedButton3 = Picture(this, "SpeedButton3", "ABOUT_STATION", 336, 76, 92, 48);

  OnShow = Handler(this, &TFM_About::FormShow);
}

void TFM_About::FormShow(TObject*) {
  if (!MainForm) return;
  // Half the difference in size is the offset: a main window at 100, 1000 wide, puts a 440 wide
  // dialog at 100 + 280 = 380.
  SetLeft(MainForm->Left() + (MainForm->Width() - Width()) / 2);
  SetTop(MainForm->Top() + (MainForm->Height() - Height()) / 2);
  LB_Title->SetCaption(MainForm->Caption());
}

void CreateAboutDialog(TApplication& app) {
  if (!FM_About) FM_About = new TFM_About(&app);
}

TFM_About& AboutDialog() {
  if (!FM_About) FM_About = new TFM_About(Application);
  return *FM_About;
}
