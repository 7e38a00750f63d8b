// The main window's and the parameter page's layout: no named control lies over another,
// and every caption has the room an 11-pixel sans font needs. Geometry only (no font of
// this machine changes the answer); the screenshots are for looking at.
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "StationFixture.h"

namespace {

// The control's rectangle in its form's client coordinates.
QRect OnForm(const TControl* c) {
  const QWidget* w = c->Handle();
  const QWidget* window = w->window();
  return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// The overlapping pairs among the shown controls.
std::vector<std::string> Overlaps(const std::vector<const TControl*>& controls) {
  std::vector<std::string> out;
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const TControl* a = controls[i];
      const TControl* b = controls[j];
      if (!a->Showing() || !b->Showing()) continue;
      if (OnForm(a).intersects(OnForm(b))) out.push_back(a->Name() + " / " + b->Name());
    }
  return out;
}

// The shown direct children of a control.
std::vector<const TControl*> ShownChildren(const TWinControl* w) {
  std::vector<const TControl*> out;
  for (int i = 0; i < w->ControlCount(); ++i)
    if (w->Controls(i)->Showing()) out.push_back(w->Controls(i));
  return out;
}

// Room a caption needs: 6.5 pixels a character (what the common sans fonts average at 11
// pixels, the default font's size) and the control's own chrome.
int Needed(const std::string& caption, int chrome) { return chrome + (13 * int(caption.size()) + 1) / 2; }
constexpr int kCheckChrome = 20;  // the box and its gap

class Layout : public apptest::Station {
 protected:
  void ShowParameterPage(TMainForm* f) {
    f->PC_Main->SetActivePage(f->TS_Parameter);
    f->PC_MainChange(f->PC_Main);
    Application->ProcessMessages();
  }
};

TEST_F(Layout, TheStationGroupLiesBesideScanNotOverIt) {
  SetKey("FUNCTION", "EnabledPeltLog", "1");
  TMainForm* f = StartWindow();
  ASSERT_TRUE(f->GB_PeltStation->Showing());
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("main-window-pelt-log.png")));
  EXPECT_EQ(Overlaps(ShownChildren(f->PL_Control)), std::vector<std::string>{});
  EXPECT_FALSE(OnForm(f->GB_PeltStation).intersects(OnForm(f->SBT_ScanDevice)));
  // The combo's longest entry has its room.
  EXPECT_GE(f->CMB_PeltStation->Width(), Needed("AssemblyVevIz", 24));
  EXPECT_TRUE(OnForm(f->PL_Control).contains(OnForm(f->GB_PeltStation)));
}

TEST_F(Layout, TheParameterPageLockedAndUnlockedAndItsPanelsOverNoRowTheyCover) {
  SetConfigKey("CID", "ModifyISPCID", "1");
  TMainForm* f = StartWindow();
  ShowParameterPage(f);
  TParameterPage& p = *f->Page();
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("parameter-page-locked.png")));
  f->ParameterItemEnableOrNot(f, 1);
  Application->ProcessMessages();
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("parameter-page-unlocked.png")));

  // The widest captions, each with the room it needs.
  const std::pair<const TControl*, int> captions[] = {
      {p.CheckBox_KeepCID, kCheckChrome},
      {p.CheckBox_ClockPowerManagement, kCheckChrome},
      {p.CheckBox_LoadConfigFrom, kCheckChrome},
  };
  for (const auto& [c, chrome] : captions)
    EXPECT_GE(c->Width(), Needed(c->Caption(), chrome)) << c->Name() << " \"" << c->Caption() << "\"";
  // Beside one another, the widened boxes cover nothing of their rows.
  for (const TControl* c : {static_cast<const TControl*>(p.CheckBox_KeepCID), static_cast<const TControl*>(p.CheckBox_ClockPowerManagement),
                            static_cast<const TControl*>(p.CheckBox_LoadConfigFrom)}) {
    std::vector<const TControl*> row = ShownChildren(c->Parent());
    std::vector<std::string> hits;
    for (const TControl* other : row)
      if (other != c && OnForm(other).intersects(OnForm(c))) hits.push_back(other->Name());
    EXPECT_EQ(hits, std::vector<std::string>{}) << c->Name();
  }

  // The temperature panel open: the Manual Driving row stays clear.
  p.BTN_TemperatureOffsetSet->SetVisible(true);
  p.BTN_TemperatureOffsetSet->Click();
  Application->ProcessMessages();
  ASSERT_TRUE(p.PL_TemperatureOffsetSet->Showing());
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("parameter-page-temperature-offset.png")));
  for (const TControl* row : {static_cast<const TControl*>(p.CB_ManualDriving), static_cast<const TControl*>(p.Button_SetManualDriving)})
    EXPECT_FALSE(OnForm(p.PL_TemperatureOffsetSet).intersects(OnForm(row))) << row->Name();
  // Nor any row of the pretest options.
  EXPECT_FALSE(OnForm(p.PL_TemperatureOffsetSet).intersects(OnForm(p.GroupBox_PretestOption)));
}

}  // namespace

namespace {

// "LightSwitch Edit" follows [OPTION] EditLightSwitch alone: "Modify CID" in the
// configuration shows the CID settings, never the editor's button.
TEST_F(Layout, LightSwitchEditShowsOnlyWithEditLightSwitch) {
  struct Case {
    const char* editLightSwitch;
    bool shown;
  } cases[] = {{"0", false}, {"1", true}};
  SetConfigKey("CID", "ModifyISPCID", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editLightSwitch);
    SetKey("OPTION", "EditLightSwitch", c.editLightSwitch);
    TMainForm* f = StartWindow();
    ShowParameterPage(f);
    EXPECT_EQ(f->Page()->BTN_LsEditor->Showing(), c.shown);
    f->ParameterItemEnableOrNot(f, 1);
    f->Page()->CB_RDT->SetChecked(false);
    EXPECT_EQ(f->Page()->BTN_LsEditor->Showing(), c.shown);
    CloseWindow();
  }
}

}  // namespace

namespace {

// The debug strip beside the ports is narrower than "PCIe Tester Debug Window" at most
// fonts: the caption breaks onto lines that each fit, and the buttons start below them.
TEST_F(Layout, TheTesterDebugWindowShowsItsCaptionWhole) {
  SetKey("FUNCTION", "ShowTesterDebug", "1");
  TMainForm* f = StartWindow();
  TGroupBox* g = f->GroupBox_TesterDebugSection;
  ASSERT_TRUE(g->Showing());
  EXPECT_TRUE(f->GrabToPng(fktest::ScreenshotPath("main-window-tester-debug.png")));
  EXPECT_EQ(g->Caption(), "PCIe Tester Debug Window");
  const QFontMetrics fm(g->Handle()->font());
  std::string joined;
  for (const std::string& line : g->CaptionLines()) {
    EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(line)), g->Width() - 4) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, g->Caption());
  std::vector<const TControl*> inside = ShownChildren(g);
  for (const TControl* c : inside) {
    EXPECT_GE(c->Top(), g->CaptionHeight()) << c->Name();
    EXPECT_LE(c->Top() + c->Height(), g->Height()) << c->Name();
  }
  EXPECT_EQ(Overlaps(inside), std::vector<std::string>{});
  EXPECT_LE(OnForm(g).right(), f->ClientWidth() - 1);
  for (const TControl* other : {static_cast<const TControl*>(f->PL_Device), static_cast<const TControl*>(f->PL_Control)})
    EXPECT_FALSE(OnForm(other).intersects(OnForm(g))) << other->Name();
}

}  // namespace
