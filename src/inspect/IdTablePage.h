#pragma once
// The "ID Table" page of the main window: one drive at a time, chosen in the page's port
// list, shown as decoded rows or as a hex dump (Identify Controller and Namespace, SMART, the
// C6 log page, erase counts, the MP-info block), the raw-data box that shows the last view
// again in the other form, the save of a view as a bin or text file, and the flash map of the
// first pressed port button in a panel laid over the window. UI thread only; every drive
// action is refused while a production run is in progress.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "inspect/IdTableRows.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Vcl.h"

class QN4817LV;

// What the page takes from its window.
struct IdTableHost {
  TForm* window = nullptr;              // the flash-map panel's parent; port buttons by name
  std::function<bool()> runInProgress;  // workers hold the drives
};

// Values of IdTableLastView.
namespace idview {
inline constexpr int kNone = -1;
inline constexpr int kIdentifyController = 1;
inline constexpr int kSmart = 3;
inline constexpr int kC6Page = 4;
inline constexpr int kIdentifyNamespace = 5;
inline constexpr int kEraseCount = 6;
inline constexpr int kMpInfo = 7;
}  // namespace idview

class TIdTablePage {
 public:
  TIdTablePage(TComponent* owner, TTabSheet* sheet, IdTableHost host);

  // ---- Views ----
  void SpeedButton_IdentifyControllerClick(TObject* sender);
  void SpeedButton_IdentifyNamespaceClick(TObject* sender);
  void SpeedButton_GetSmartClick(TObject* sender);
  void SpeedButton_GetEraseCntClick(TObject* sender);
  void SpeedButton_GetC6PageClick(TObject* sender);
  void Button_GetMPInfoClick(TObject* sender);
  void ComboBox_DiskIndexChange(TObject* sender);
  void CB_RawdataClick(TObject* sender);
  // Sends the view's command(s) to the chosen drive and shows the answer; false when
  // nothing was shown (no port, no drive, a failed command, a run in progress).
  bool ShowView(int view);

  // ---- Save ----
  void CheckBox_IdentifyControllerClick(TObject* sender);  // the family of the five boxes
  void RadioButton_BinFileClick(TObject* sender);
  void RadioButton_TextFileClick(TObject* sender);
  void Button_SaveFileClick(TObject* sender);
  // The list as text (captions filled to 79 characters); false when it cannot be written.
  bool SaveListViewString(const std::string& path);

  // ---- Flash map ----
  void SpeedButton_FlashMapClick(TObject* sender);
  void BTN_FlashMapCloseClick(TObject* sender);

  int IdTableLastView = idview::kNone;

  TLabel* Label_DiskIndex;
  TComboBox* ComboBox_DiskIndex;
  TSpeedButton* SpeedButton_IdentifyController;
  TSpeedButton* SpeedButton_IdentifyNamespace;
  TSpeedButton* SpeedButton_GetSmart;
  TSpeedButton* SpeedButton_GetEraseCnt;
  TSpeedButton* SpeedButton_GetC6Page;
  TSpeedButton* SpeedButton_FlashMap;
  TButton* Button_GetMPInfo;
  TListView* ListView_IDTable;
  TMemo* MM_Rawdata;
  TCheckBox* CB_Rawdata;
  TCheckBox* CheckBox_IdentifyController;
  TCheckBox* CheckBox_IdentifyNamespace;
  TCheckBox* CheckBox_GetSamrt;
  TCheckBox* CheckBox_GetEraseCnt;
  TCheckBox* CheckBox_GetC6Page;
  TGroupBox* RadioGroup_SaveFile;
  TRadioButton* RadioButton_BinFile;
  TRadioButton* RadioButton_TextFile;
  TButton* Button_SaveFile;
  TSaveDialog* SaveDialog_IDTable;

  TPanel* PL_FlashMap;
  TPanel* PL_FlashMapTitle;
  TButton* BTN_FlashMapClose;
  std::array<TMemo*, 4> MO_FlashMapCH{};  // MO_FlashMapCH0 .. MO_FlashMapCH3

 private:
  void BuildViews(TComponent* owner, TTabSheet* sheet);
  void BuildSave(TComponent* owner, TTabSheet* sheet);
  void BuildFlashMap(TComponent* owner);
  bool Refused(const char* what) const;
  // The drive of the port chosen in the list; nullptr (after the "Disk Null Error" box for
  // a port without a drive) when there is none.
  QN4817LV* ChosenDrive();
  // Deletes the rows, records the view and shows the buffer as rows or as a hex dump.
  void Present(int view, const uint8_t* data, size_t length, const std::function<IdTableRows()>& rows);
  bool ViewIdentify(QN4817LV* dev, bool controller);
  bool ViewLogPage(QN4817LV* dev, int view);
  bool ViewEraseCount(QN4817LV* dev);
  bool ViewMpInfo(QN4817LV* dev);
  bool SaveBin(QN4817LV* dev, int kind, const std::string& path);
  IdTableRows ListRows() const;
  void ShowFlashMapLines(const uint8_t* flashId, uint8_t channelMask, uint8_t ceMask);
  void SetMapCoveredEnabled(bool enable);

  IdTableHost host_;
  std::array<bool, 3> coveredWasEnabled_{true, true, true};
};
