#pragma once
// Small checks the production flow runs between its steps: the drive's flash configuration,
// the final and the ISP-mode drive-information reads, and the copy of two drive-information
// bits into the port's drive setting table. Each records its failure in the port's
// FailureCode and returns 0; library calls take the port's handle first and its status
// table last. (The time-out guard is InitZyrDiskThread::CheckTimeIsUp.)
#include <cstdint>

class InitZyrDiskThread;

// Channel map 0x0F and a CE map of 0x01, 0x03, 0x05, 0x09 or 0x0F: 1; else 0 (kReadDriveInfo
// when the read fails, kNot4Ch for the channels, kCeConfiguration for the CEs).
uint8_t DoCheckDeviceFlashConfiguration(InitZyrDiskThread& worker);
// The drive information into the record's DriveInfo; the library's result.
uint8_t ReadFinalDriveInfo(InitZyrDiskThread& worker);
// 1 when a drive in ISP mode keeps reliability-test results worth reading: its firmware is
// not the RDT firmware and its MP-info block asks to keep them.
uint8_t ProbeIspMpInfo(InitZyrDiskThread& worker);
// Bits 3 and 0 of drive-information byte 208 set (never cleared) the same bits of the
// 32-bit word at byte 108 of the drive setting table.
void CopyDriveInfoGpioFlags(InitZyrDiskThread& worker, uint8_t* driveSettingTable);

// CE maps the flash configuration check accepts.
bool IsAcceptedCeMap(uint8_t ceMap);
