/*
 * Forwards a worker's display changes to whichever controls and functions the main window has
 * bound. Every part is optional: a null control or an unset function is skipped, so a panel may be
 * only partly bound.
 */
#include "worker/PortPanel.h"

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace {

void SetLabel(TLabel* label, TColor colour, const std::string& text) {
  if (!label) return;
  label->Font()->SetColor(colour);
  label->SetCaption(text);
}

}  // namespace

bool PortPanelControls::MainPageShown() { return mainPageShown ? mainPageShown() : true; }

void PortPanelControls::SetGauge(TColor foreground, int percent) {
  // Calling an empty std::function throws, hence the test before the call.
  if (gauge) gauge(foreground, percent);
}

void PortPanelControls::SetStatus(TColor fontColour, const std::string& text) {
  SetLabel(statusLabel, fontColour, text);
}

bool PortPanelControls::SetOtherPageGauge(TColor foreground, int percent) {
  // The false result tells the caller that no gauge was driven.
  if (!otherPageGauge) return false;
  otherPageGauge(foreground, percent);
  return true;
}

void PortPanelControls::SetSharedStatus(TColor fontColour, const std::string& text) {
  SetLabel(sharedStatusLabel, fontColour, text);
}

void PortPanelControls::SetResultPanel(TColor panelColour, TColor fontColour, const std::string& text) {
  if (resultPanel) resultPanel->SetColor(panelColour);
  SetLabel(panelStatusLabel, fontColour, text);
}
