#pragma once
// The export for the Linux tool: every file the separate Linux production tool needs for
// the selected flash and the current configuration, written into "File For Linux Tool".
// The Start runs it before every production run and the station's own workers and port
// preparation read the same files back. UI thread only, never while workers run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/DriveIdentifiers.h"
#include "firmware/ExportFiles.h"

// File names of the export folder.
inline constexpr char kMpInfoTemplateName[] = "MPInfo4817LV.bin";
inline constexpr char kMpInfoRdtTemplateName[] = "MPInfo4817LV_RDT.bin";
inline constexpr char kExportDriveSettingName[] = "DriveSettingTable.bin";
inline constexpr char kExportBootIspA1Name[] = "BootISP4817LVA1.bin";
inline constexpr char kExportBootIspA2Name[] = "BootISP4817LVA2.bin";
inline constexpr char kExportMpispName[] = "MPISP4817LV.bin";
inline constexpr char kExportMpisp2Name[] = "MPISP4817LV_2.bin";
inline constexpr char kExportCustomerMpispName[] = "MPISP4817LV_WD.bin";
inline constexpr char kExportI2cTableName[] = "I2CTable.bin";
inline constexpr char kExportSeedTableName[] = "SeedTab_Final.bin";

// Digest header of a firmware image (little-endian).
inline constexpr uint32_t kDigestRangeStartOffset = 660;
inline constexpr uint32_t kDigestRangeLengthOffset = 664;
inline constexpr uint32_t kImageDigestOffset = 672;
inline constexpr uint32_t kImageDigestEnd = 704;
// Only a BootISP image that bears this mark gets its digest refreshed.
inline constexpr uint32_t kBootIspMarkOffset = 0x4000;
inline constexpr char kBootIspMark[] = "QN4817AABTAO";

// Recomputes the SHA-256 of the header's range into bytes 672-703. False, image untouched,
// when the header or its range does not lie inside the image's `length` bytes.
bool RefreshImageDigest(uint8_t* image, size_t length);
// What an image's digest header says of it. None: the image is too short to carry one;
// Unfit: the range it names starts inside the header, is empty or leaves the image.
enum class ImageDigest { None, Unfit, Matches, Differs };
ImageDigest CheckImageDigest(const uint8_t* image, size_t length);
bool HasBootIspMark(const uint8_t* image, size_t length);

// What the export reads of the main window, taken when it is asked to run.
struct LinuxExportInputs {
  std::string flashListText;        // CMB_FlashList
  bool downloadEfuseKey = false;    // CB_DownloadEfuseKey
  bool doRdt = false;               // CB_RDT
  std::string fwRevisionText;       // Edit_FWRevision
  std::string msidText;             // EDT_MsidSet
  bool vendorIdVisible = false;     // GB_VendorID
  bool tamselChecked = false;       // RB_Tamsel
  uint32_t eui64BarcodePrefix = kDefaultEui64BarcodePrefix;
  bool magTableVisible = false;     // CB_MagTableFile
  bool magTableTicked = false;
  std::string magTableFileText;     // EDT_MagTableFile
  const char (*barcodeSnTable)[21] = nullptr;  // BarcodeSNTable, 12 rows (none: nullptr)
  uint8_t qualboxVersionText[16] = {};  // the pretest library's version text (zero without one)
  char toolVersionText[6] = {};         // 6 characters of the program's caption
  bool runInProgress = false;       // RunningPortMask not 0: workers read the image set
};

class LightSwitchPageView;

// SaveFileForLinuxBin. Loads the firmware set, composes the MP-info template and writes
// every file of the folder; ok when all of them are written. On failure an error box has
// said why (the first file that could not be read or written is named) and the caller
// must not start a run. Refused, with nothing loaded or written, while a run is in
// progress. Changes the image set, FWRevision of TestProcedure (zero bytes become blanks)
// and the template in place. The window's LightSwitch page, when it has one, is reloaded
// and built during the load.
ExportStatus SaveFileForLinuxBin(const LinuxExportInputs& inputs, LightSwitchPageView* lightSwitchPage = nullptr);

// Button_GenLinuxFileClick after CMB_FlashListChange: the export, then "Gen Linux Bin
// Success!" on success.
bool GenLinuxBin(const LinuxExportInputs& inputs, LightSwitchPageView* lightSwitchPage = nullptr);

inline constexpr char kExportRefusedWhileRunning[] =
    "A run is in progress: the files for the Linux tool cannot be written until it ends";
