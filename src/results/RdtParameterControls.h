#pragma once
// The parameter page's reliability-test controls: "RDT Set" opens the RDT settings dialog,
// "Keep RDT Result" gives way to "Do RDT", and "RDT Mag Table" with "..." chooses the table
// file of the "RDT File" folder that the production flow loads. UI thread only.
class TComponent;
class TParameterPage;
class TOpenDialog;

class RdtParameterControls {
 public:
  // Binds the page's four controls; owner owns the file dialog.
  RdtParameterControls(TComponent* owner, TParameterPage& page);

  void Button_RDTSetClick();
  void CheckBox_KeepRDTResultMouseUp();
  void CB_MagTableFileClick();
  void BTN_LoadMagTableClick();

  TOpenDialog* OpenDialogMagTable;

 private:
  TParameterPage& page_;
};
