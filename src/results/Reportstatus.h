#pragma once
// "[ Port - n ]": the modal window that explains one port's last result in words and tables.
// A right-button press on a port panel calls SetPort and shows it; it reads the port's
// summary once, at showing, and the port's status label, and changes nothing.
#include "platform/ui/Vcl.h"

class TFM_ReportStatus : public TForm {
 public:
  explicit TFM_ReportStatus(TComponent* owner);
  ~TFM_ReportStatus() override;

  void SetPort(int port) { StatusReportPort = port; }
  void FormShow(TObject* sender);

  TLabel* Label_Status;
  TEdit* Edit_Status;
  TLabel* Label_Information;
  TMemo* Memo_Information;
  int StatusReportPort = 0;  // 0..11
};

extern TFM_ReportStatus* FM_ReportStatus;
// The start-up window table's creator.
void CreateReportStatus(TApplication& app);
// The window, created on first use when the start-up table did not create it.
TFM_ReportStatus& ReportStatusWindow();
