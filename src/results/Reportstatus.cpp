#include "results/Reportstatus.h"

#include "config/SystemIni.h"
#include "results/PortStatusSnapshot.h"
#include "results/StatusReportText.h"

TFM_ReportStatus* FM_ReportStatus = nullptr;

namespace {

constexpr int kResultNone = 0;
constexpr int kResultPass = 1;
constexpr int kResultFail = 2;

// The tables line up only in a fixed-pitch face; the form library stands in the system's
// fixed-pitch face where this one is missing.
void UseFixedPitch(TControl* c) {
  c->Font()->SetName("Consolas");
  c->Font()->SetHeight(-13);
}

// The status field holds one line; the panel's texts break theirs (a pass text names the
// bad blocks on a second line): each line end shows as one blank.
std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (i + 1 < text.size()) out += ' ';
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

TFM_ReportStatus::TFM_ReportStatus(TComponent* owner) : TForm(owner) {
  SetName("FM_ReportStatus");
  SetCaption("[ Port - 0 ]");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu);
  SetPosition(poMainFormCenter);
  SetClientWidth(640);
  SetClientHeight(580);

  Label_Status = new TLabel(this, this);
  Label_Status->SetName("Label_Status");
  Label_Status->SetCaption("Status / ErrorCode :");
  Label_Status->SetBounds(8, 8, 200, 16);
  Edit_Status = new TEdit(this, this);
  Edit_Status->SetName("Edit_Status");
  Edit_Status->SetBounds(8, 26, 624, 24);
  Edit_Status->SetReadOnly(true);
  UseFixedPitch(Edit_Status);
  Edit_Status->SetText("Ready");

  Label_Information = new TLabel(this, this);
  Label_Information->SetName("Label_Information");
  Label_Information->SetCaption("Information :");
  Label_Information->SetBounds(8, 58, 200, 16);
  Memo_Information = new TMemo(this, this);
  Memo_Information->SetName("Memo_Information");
  Memo_Information->SetBounds(8, 76, 624, 496);
  Memo_Information->SetReadOnly(true);
  Memo_Information->SetScrollBars(ssVertical);
  UseFixedPitch(Memo_Information);

  OnShow = Handler(this, &TFM_ReportStatus::FormShow);
}

TFM_ReportStatus::~TFM_ReportStatus() {
  if (FM_ReportStatus == this) FM_ReportStatus = nullptr;
}

void TFM_ReportStatus::FormShow(TObject*) {
  Memo_Information->Clear();
  SetCaption("[ Port - " + std::to_string(StatusReportPort) + " ]");
  if (StatusReportPort < 0 || StatusReportPort >= kSnapshotPorts) {
    Edit_Status->SetText("");
    return;
  }
  // One copy, taken now: a run finishing while the window is open changes nothing shown.
  const PortStatusSnapshot s = PortStatusSnapshots[StatusReportPort];
  const bool byPlane = SystemIni.ShowBadBlockByPlane != 0;
  TForm* main = Application ? Application->MainForm() : nullptr;
  const auto* label = main ? dynamic_cast<TLabel*>(main->FindComponent("LB_DeviceStatus" +
                                                                         std::to_string(StatusReportPort + 1)))
                           : nullptr;
  const std::string statusText = label ? OneLine(label->Caption()) : std::string();
  if (s.ResultState == kResultNone) {
    Edit_Status->SetText("Ready");
  } else if (s.ResultState == kResultPass) {
    Edit_Status->SetText(statusText);
    Memo_Information->SetText(StatusPassPage(s, byPlane));
  } else if (s.ResultState == kResultFail) {
    Edit_Status->SetText(statusText);
    Memo_Information->SetText(StatusFailPage(s, byPlane));
  } else {
    // No result this window can explain: nothing of another port's showing stays.
    Edit_Status->SetText("");
  }
  if (Application) Application->ProcessMessages();
}

void CreateReportStatus(TApplication& app) {
  if (!FM_ReportStatus) FM_ReportStatus = new TFM_ReportStatus(&app);
}

TFM_ReportStatus& ReportStatusWindow() {
  if (!FM_ReportStatus) FM_ReportStatus = new TFM_ReportStatus(Application);
  return *FM_ReportStatus;
}
