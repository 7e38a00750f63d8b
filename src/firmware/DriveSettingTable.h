#pragma once
// The drive setting table: 2048 bytes of flash and production settings that the
// mass-production firmware reads before it pretests and formats the flash. Each build
// starts from a copy of the template ("DriveSetting\DriveSettingTable.bin") and overwrites
// only the words named below; every other byte keeps the template's value.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "config/FlashDb.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"

inline constexpr std::size_t kDriveSettingTableSize = 2048;
inline constexpr int kDriveSettingFlashFieldCount = 69;

static_assert(std::endian::native == std::endian::little,
              "the table is stored as little-endian 32-bit words");

#pragma pack(push, 1)
struct DriveSettingTable {
  uint32_t FlashClockMHz;        // 0
  uint32_t Template4;            // 4
  uint32_t FormFactorCode;       // 8
  uint32_t Constant12;           // 12: 0x80000000
  uint32_t Constant16;           // 16: 0x80000000
  uint32_t CapacitySectors;      // 20
  uint32_t PretestOption;        // 24: production mode adds bit 31 and bits 0-1
  uint32_t SpareRatio;           // 28
  uint32_t Zero32;               // 32
  uint32_t ChannelMask;          // 36
  uint32_t CeMask;               // 40
  uint32_t Template44;           // 44
  uint32_t Zero48;               // 48
  uint32_t EraseBad;             // 52
  uint32_t Template56;           // 56
  uint32_t ScanBadCount;         // 60
  uint32_t PretestFlag;          // 64
  uint32_t FlashFlag;            // 68
  uint32_t Template72[3];        // 72-83
  uint32_t TransitionAdjust;     // 84
  uint32_t DrivingSource;        // 88: 1 manual or FlashSet.ini, 0 from the flash entry
  uint32_t FlashDriving;         // 92
  uint32_t Template96;           // 96
  uint32_t PretestFlag2;         // 100
  uint32_t PretestFlag3;         // 104
  uint32_t OptionBits;           // 108
  uint32_t WholeCardSlc;         // 112: bit 0
  uint32_t FlashFamily;          // 116
  uint32_t BlockRatio;           // 120
  uint32_t OdtBits;              // 124: bit 0
  uint32_t ControlIoDriving[4];  // 128-143, per channel
  uint32_t DataDriving[4];       // 144-159
  uint32_t ControllerOdt[4];     // 160-175
  uint32_t SchmittWindow[4];     // 176-191
  uint32_t FlashIdBits;          // 192: bit 0 B16 id bypass, bit 2 "17LV_S2" part
  uint32_t Zero196;              // 196
  uint32_t Core0Sectors;         // 200
  uint32_t Core1Sectors;         // 204
  uint32_t StaticSlcCount;       // 208
  uint8_t Template212[300];      // 212-511
  int32_t FlashFields[kDriveSettingFlashFieldCount];  // 512-787: the flash database entry
  uint8_t FlashTail[236];        // 788-1023: zero
  uint8_t Template1024[1024];    // 1024-2047
};
#pragma pack(pop)

static_assert(sizeof(DriveSettingTable) == kDriveSettingTableSize);
static_assert(std::is_trivially_copyable_v<DriveSettingTable>);
static_assert(offsetof(DriveSettingTable, PretestOption) == 24);
static_assert(offsetof(DriveSettingTable, EraseBad) == 52);
static_assert(offsetof(DriveSettingTable, ScanBadCount) == 60);
static_assert(offsetof(DriveSettingTable, FlashFlag) == 68);
static_assert(offsetof(DriveSettingTable, TransitionAdjust) == 84);
static_assert(offsetof(DriveSettingTable, PretestFlag2) == 100);
static_assert(offsetof(DriveSettingTable, OptionBits) == 108);
static_assert(offsetof(DriveSettingTable, BlockRatio) == 120);
static_assert(offsetof(DriveSettingTable, ControlIoDriving) == 128);
static_assert(offsetof(DriveSettingTable, SchmittWindow) == 176);
static_assert(offsetof(DriveSettingTable, FlashIdBits) == 192);
static_assert(offsetof(DriveSettingTable, StaticSlcCount) == 208);
static_assert(offsetof(DriveSettingTable, FlashFields) == 512);
static_assert(offsetof(DriveSettingTable, FlashTail) == 788);
static_assert(offsetof(DriveSettingTable, Template1024) == 1024);

// The table is the first 2048 bytes of a drive setting area (the set's DriveSettingArea or a
// port's copy); these move it between the area's bytes and the typed record.
inline DriveSettingTable DriveSettingTableFrom(const uint8_t* area) {
  DriveSettingTable t;
  std::memcpy(&t, area, sizeof t);
  return t;
}
inline void StoreDriveSettingTable(const DriveSettingTable& t, uint8_t* area) {
  std::memcpy(area, &t, sizeof t);
}

namespace drivesetting {
// FormFactorCode[FormFactor] for FormFactor 0 to 5.
inline constexpr uint32_t kFormFactorCode[6] = {0, 1, 5, 6, 7, 4};
// DriveClockMHz for FlashClock 1 to 8 (0 selects the automatic clock).
inline constexpr uint32_t kDriveClockMHz[8] = {0x32, 0x64, 0xC8, 0x10A, 0x145, 0x14D, 0x190, 0x85};
inline constexpr uint32_t kSpareRatioTable[6] = {4, 8, 16, 32, 64, 96};
inline constexpr uint32_t kScanBadCountTable[6] = {0, 64, 128, 256, 512, 1024};
// Driving levels 0 to 12: 33h to FFh in steps of 11h.
inline constexpr uint32_t kDrivingCode[13] = {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                              0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// States of a drive found in production mode.
inline constexpr int kStateOther = 0;
inline constexpr int kStateRunTimeFirmware = 2;
inline constexpr int kStateRdtFirmware = 4;
}  // namespace drivesetting

// What the builder reads beside the two settings records and the flash entry: members of
// the firmware image set, the text of the flash list and the sizes of the core images
// found at start.
struct DriveSettingSources {
  std::string flashListText;     // text of CMB_FlashList
  int32_t bootIspA1Length = 0;
  int32_t bootIspA2Length = 0;
  uint8_t lightSwitch768 = 0;    // byte 768 of LightSwitchBin (security kind)
  uint8_t lightSwitch769 = 0;    // byte 769 of LightSwitchBin (RPMB)
  int32_t fwCore0Size = 0;       // FwImageSizes: core0
  int32_t fwCore1Size = 0;       // FwImageSizes: core1
};

struct FirmwareImageSet;
// The sources as the loaded firmware image set and the core sizes found at start give them.
DriveSettingSources DriveSettingSourcesOf(const FirmwareImageSet& set, const std::string& flashListText);

// Outcome of a build: ok, or the text that names the setting or flash field that cannot
// be used (the Start that asked for the table stops there).
struct DriveSettingResult {
  bool ok = true;
  std::string message;
  explicit operator bool() const { return ok; }
};

// Fills the table, which must already hold the template, from the configuration, the
// settings and the flash entry, then writes it as "DriveSetting\DriveSettingTable_modify.bin"
// (a write failure is not reported). Table indexes taken from the configuration or the
// settings and the divisor taken from the flash entry are checked first: on a failure the
// table is left as it was and no file is written.
DriveSettingResult BuildDriveSettingTable(DriveSettingTable& table, const TestProcedureStruct& cfg,
                                          const SYSTEM_INI& sys, const FLASH_DB_ENTRY& flash,
                                          const DriveSettingSources& sources);

// The drive reads production mode needs; the port's device object is wired to it.
// Both return 0 when the command succeeded, as the vendor commands do.
class DriveStateReader {
 public:
  virtual ~DriveStateReader() = default;
  virtual int ReadFlashId(uint8_t* buffer, uint32_t length, int option) = 0;
  virtual int ReadDriveInfo(uint8_t* buffer, uint32_t length) = 0;
};

// 4 when the drive runs its reliability-test firmware, 2 its run-time firmware, 0 otherwise
// or when it does not answer (also for a missing drive).
int ReadDriveSettingState(DriveStateReader* drive);

// Production mode: adjusts the port's table by the state of its drive (the port's pretest
// option becomes 3 for a drive that runs its RDT firmware) and, with SaveProductionModeBin,
// writes "DriveSetting\DriveSettingTable_Auto_Port<port>.bin". Returns the state found.
int AutoAdjustDriveSetting(DriveStateReader* drive, int portIndex, const SYSTEM_INI& sys,
                           DriveSettingTable& table, int32_t& portPretestOption);
