#pragma once
// The flows over the controller's own commands, and the single-purpose flows beside them:
// the firmware-side pretest (the drive's own mass-production firmware pretests the flash),
// the serial-number changer, the SPI ROM download (over the controller's commands and
// through the pretest library), the firmware update through the standard commands, clear
// SMART, and the system-block dump and erase (over the controller's commands and through
// the pretest library).
//
// The flows over the controller's commands keep no failure class: they show the text of
// their first failure in red. So that no such failure reads as a pass at the end of the run,
// each leaves the step code of the step it was in, the report's final result (1 pass, 2 fail)
// and its final text in the report.
#include <cstdint>
#include <string>

class InitZyrDiskThread;

// Puts every flow of this file into the worker's flow table.
void InstallControllerFlows();

// ---- Firmware-side pretest ----

uint8_t FirmwarePretestFlow(InitZyrDiskThread& w);
// The ROM's Identify data (its revision "0235...", "0239..." or "0240..."): the drive takes
// the A1 boot image and ISP package, else the A2 ones.
bool BootImageA1(const uint8_t* identify);
// The MPISP image in 32 KB packets at sectors 0, 64, 128 ...; the last packet (always 32 KB,
// padded with zeros behind the image) carries the last-packet flag. True when all went.
bool DownloadMpispPackets(InitZyrDiskThread& w, const uint8_t* image, int32_t length);
// The ISP image in 16 KB packets with indexes 0, 1, 2 ..., the firmware status read after
// each; *errorCode the firmware's code of a refused packet (0 otherwise). "Download ISP"
// progress from 60.
bool DownloadIspPackets(InitZyrDiskThread& w, const uint8_t* image, int32_t length, int* errorCode);
// The firmware status sector: its error code, 0 for none (also when it cannot be read).
// The sector is dumped as "FWPtestDbgInfo.bin" (fail form) every time.
int ReadFwStatus(InitZyrDiskThread& w);

// ---- Serial-number changer ----

uint8_t SnChangeFlow(InitZyrDiskThread& w);
// The sealed 1024-byte change command: flags (2 serial, 4 model), the serial number at 24,
// the model at 44 (absent when empty), the SHA-256 of the whole at 992.
void BuildSnChangeCommand(const char* serial, const char* model, uint8_t out1024[1024]);

// ---- SPI ROM download ----

uint8_t SpiDownloadFwFlow(InitZyrDiskThread& w);
uint8_t SpiDownloadLibFlow(InitZyrDiskThread& w);
// The SPI image in whole sectors through the pretest library; the library's result.
uint8_t ProgramSpiRomLib(InitZyrDiskThread& w);

// ---- Firmware update through the standard commands ----

uint8_t FfuFlow(InitZyrDiskThread& w);
// The image in 16 KB pieces of Firmware Image Download; true when every piece was taken.
bool DownloadFwImagePieces(InitZyrDiskThread& w, uint32_t length);
// Firmware Commit, action 3, slot 1; true when it succeeded.
bool ActivateFirmware(InitZyrDiskThread& w);

// ---- Clear SMART, system-block dump and erase ----

uint8_t ClearSmartFlow(InitZyrDiskThread& w);
uint8_t DumpSysBlockFwFlow(InitZyrDiskThread& w);
uint8_t EraseSysBlockFwFlow(InitZyrDiskThread& w);
uint8_t EraseSysBlockLibFlow(InitZyrDiskThread& w);

// ---- Shared by the flows of this file ----
namespace cflow {
// The run mode of the flash-ID reply (0 ROM, 1 MPISP, 2 ISP); -1 when the read failed.
int ReadRunMode(InitZyrDiskThread& w);
// A plain wait that a given-up worker does not sit out.
void Wait(InitZyrDiskThread& w, int ms);
// The report's final result and text, the text cut to fit.
void SetOutcome(InitZyrDiskThread& w, bool passed, const std::string& text);
}  // namespace cflow
