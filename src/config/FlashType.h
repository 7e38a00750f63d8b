#pragma once
// Flash type and flash family code of a flash part name, and the copies of the per-flash
// firmware images into the program's "Firmware" and "File For Linux Tool" folders.
#include <string>

inline constexpr int kFlashTypeCount = 19;
inline constexpr int kFlashTypeSlcMode = 15;  // never from a name: the SLC-mode images

// Flash type 0 to 18 (never 15) by the first rule that matches; 0 when none does.
int ClassifyFlash(const std::string& partName);

// Family code handed to the drive; bics4 gives 10 when `brisco` is set, else 12.
int FlashFamilyCode(const std::string& partName, bool brisco);
// Same, with SystemIni.Brisco. Keeps no state; worker threads call it too.
int FlashFamilyCode(const std::string& partName);

// "Firmware\B16\" etc. relative to the program folder; empty for a type without a folder.
std::string FlashTypeFolder(int flashType);

// Copies the core images of the type's folder over the files of the same name in
// "Firmware" and "File For Linux Tool": the RDT pair, or core0, core1, core0_A1 and
// core0_A2. A file the folder does not hold is removed from both destinations, so no
// image of an earlier flash stays behind. 1 done; 0 after the error box
// "Can't copy file from %s to %s, s32ErrorCode = %d\r\n".
int CopyIspFirmware(int flashType, bool rdtPair);

// Copies "LightSwitch4817.bin" of the type's folder into "Firmware"; false after the box.
bool CopyLightSwitchBin(int flashType);

// Copies "MPISP4817_WD.bin" (customerImage) or "WD_BIST.bin" from the folder of flash
// type 2, 3, 5, 6 or 7 into "Firmware"; 0 after the box (also for any other type).
int CopyBistFirmware(int flashType, bool customerImage);
