#pragma once
// Loading of every firmware file of the selected flash into the image set, and the flash
// information written in front of the BootISP/core0 marker. UI thread only.
#include <cstdint>
#include <string>

// The main window's LightSwitch page, reached when UseLightSwitchPage is on: reload the
// page from the configuration's table, then build the parameter image from its rows.
// Their results do not stop the load.
class LightSwitchPageView {
 public:
  virtual ~LightSwitchPageView() = default;
  virtual void LoadLightSwitchCsv() = 0;
  virtual bool BuildLightSwitchBin(bool rdt) = 0;
};

// What the load takes from the main window.
struct FirmwareLoadRequest {
  std::string FlashPartName;     // the text of CMB_FlashList
  bool DownloadEfuseKey = false;  // CB_DownloadEfuseKey "Download eFuse Key"
  bool DoRdt = false;             // CB_RDT "Do RDT"
  LightSwitchPageView* LightSwitchPage = nullptr;  // not owned; none: the page steps are skipped
};

// Copies the per-flash images into "Firmware" and loads the whole set into FirmwareImages.
// 1 when everything was loaded; 0 after a failure that an error box has already shown
// (what was loaded before it stays in the set).
int LoadFirmwareFiles(const FirmwareLoadRequest& request);

// Names today's per-port dump folder (PortDumpFolder, by the UTC date) and creates it with
// its "Fail" subfolder. The load does it; a run that loads no firmware set calls it itself.
void NamePortDumpFolder();

// Writes the flash maker's record into the 16 bytes in front of the first "QN4817AABOOTTail"
// at a multiple of 16 of the image (at 6128 or later); nothing for an unknown maker.
void UpdatePS4FlashInfo(const std::string& flashPartName, uint8_t* image, int32_t length);

inline constexpr char kFlashInfoMarker[] = "QN4817AABOOTTail";
inline constexpr int32_t kFlashInfoMinOffset = 6128;
