#pragma once
// PSID and MSID of TCG drives: the PSID panel PL_PsidSet of the main window, opened with
// "PSID set" beside the security choice of the parameter page, and the [PSID] keys of the
// configuration file. The PSID is a secret of the drive: its edit box shows '*' and it is
// never logged. UI thread only.
#include <functional>
#include <string>

#include "platform/ui/Vcl.h"

inline constexpr size_t kPsidTextLength = 32;
inline constexpr size_t kMsidTextLength = 16;

// The length check of "OK" with "PSID enable" ticked: "" when both texts fit, otherwise
// the text of the error box.
std::string PsidLengthMessage(const std::string& psid, const std::string& msid);

// Writes [PSID] PSIDCheck, PSIDInfo, MSIDInfo and PSIDFromFile (in this order) of
// Config\<name>.ini and the four fields of TestProcedure. False after "Unable to write
// to %s" (or for a name that is no plain configuration name).
bool SavePsidSettings(const std::string& configName, bool psidCheck, const std::string& psid,
                      const std::string& msid, bool psidFromFile);

// The PSID panel and its handlers. It sits on the main window's client area; the main
// window gives it the base panel it disables while the panel is open.
class PsidSetPanel {
 public:
  PsidSetPanel(TComponent* owner, TWinControl* parent, TWinControl* formBase);

  TPanel* PL_PsidSet;
  TPanel* PL_PsidSetTitle;
  TCheckBox* CB_PsidSet;
  TCheckBox* CB_PsidFromFile;
  TLabel* LB_PsidSet;
  TEdit* EDT_PsidSet;
  TLabel* LB_PsidSet2;
  TLabel* LB_MsidSet;
  TEdit* EDT_MsidSet;
  TLabel* LB_MsidSet2;
  TButton* BTN_PsidSet;
  TButton* BTN_PsidSetClose;

  // Parameter page controls: ComboBox_OEMSecurity's change and BTN_SetPSID's click.
  void ComboBox_OEMSecurityChange(TComboBox* security, TButton* setPsid);
  void BTN_SetPSIDClick(TObject* sender);
  void CB_PsidSetClick(TObject* sender);
  void EDT_PsidSetChange(TObject* sender);
  void EDT_MsidSetChange(TObject* sender);
  void BTN_PsidSetClick(TObject* sender);
  void BTN_PsidSetCloseClick(TObject* sender);
  // SavePSIDtoCnfg: the panel's values into TestProcedure and the configuration file.
  void SavePSIDtoCnfg(const std::string& configName);

  // Set by the main window: the text of CMB_ConfigList (unset: [INITIAL] IniName), and the
  // barcode dialog's BarcodeColumnState reset.
  std::function<std::string()> CurrentConfigName;
  std::function<void()> ClearBarcodeColumnState;

 private:
  TWinControl* formBase_;
  bool savedCheck_ = false;
  std::string savedPsid_;
  std::string savedMsid_;
};
