#pragma once
// The per-port MP-info builder: for every port a run starts, the port gets its own copy of
// the firmware set, its drive setting table, and its own MP-info block read back from the
// export's template with the fields that differ per drive (serial number, revision, NQN,
// CID sections, PPID, PSID, drive identifier). UI thread, before the port's worker exists.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "config/FlashDb.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/DriveIdentifiers.h"
#include "firmware/DriveSettingTable.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/MpInfoBlock.h"

inline constexpr size_t kPortIdentitySize = 64;
inline constexpr size_t kPortSerialLength = 20;
inline constexpr size_t kPortPsidLength = 32;
inline constexpr size_t kPortMsidLength = 32;
inline constexpr size_t kPortPpidLength = 32;
inline constexpr size_t kPortWorkArea1Size = 1024;
inline constexpr size_t kPortWorkArea2Size = 256;

// The port's images (the run's shared ones until the port changes one: its CID page in the
// run-time firmware makes that image its own) and the port's identity, moved into the port's
// record for its worker.
struct PortFirmwareCopy {
  PortImage<kBootIspCapacity> BootIspA1;
  PortImage<kBootIspCapacity> BootIspA2;
  PortImage<kMpispCapacity> Mpisp;
  int32_t MpispLength;
  PortImage<kMpispCapacity> Mpisp2;
  int32_t Mpisp2Length;
  PortImage<kMpispCapacity> CustomerMpisp;
  int32_t CustomerMpispLength;
  PortImage<kIspImageCapacity> IspPackage;
  int32_t Core0Length;
  int32_t Core1Length;
  int32_t IspPackageLength;
  MpInfoBlock MpInfo;
  uint8_t SeedTable[kSeedTableCapacity];
  int32_t SeedTableLength;
  uint8_t DriveSettingArea[kDriveSettingAreaSize];  // the port's table, then 4096 bytes
  uint8_t WorkArea1[kPortWorkArea1Size];
  uint8_t WorkArea2[kPortWorkArea2Size];
  int32_t DriveSettingLength;
  PortImage<kSpiImageCapacity> SpiImage;
  int32_t SpiImageLength;
  uint8_t I2cTable[kI2cTableSize];
  char SerialNumber[kPortIdentitySize];  // 20 characters used
  char Psid[kPortIdentitySize];          // 32 used; never logged or shown
  char Msid[kPortIdentitySize];          // 32 written, 16 meaningful
  char Ppid[kPortIdentitySize];          // 32 used
  char FwRevision[9];                    // 8 characters and a zero
  char Core0Tag[17];                     // 16 bytes and a zero
  char MinProgSpeed[4];
};

// Serial numbers handed out during one Start, so that no two drives of the run get the
// same one. The Start makes one and gives it to every port it prepares.
struct SerialLedger {
  std::set<std::string> given;
  bool rangeUsedUp = false;  // the counter ran over the end of its mask
};

// The barcode tables of the run control (rows for ports 1 to 12).
struct BarcodeTablesView {
  const char (*sn)[21] = nullptr;
  const char (*ppid)[33] = nullptr;
  const char (*psid)[33] = nullptr;
  bool given = false;  // BarcodeGiven
};

// What the builder reads of the port record and the main window. snStart is in and out:
// the next serial number (EDT_SNStart) is written back into it for the next drive.
struct MpInfoPortInputs {
  int portIndex = 0;                  // 0 to 11
  bool rdtFlag = false;               // the port's copy of ProgramRDT
  int32_t* pretestOption = nullptr;   // the port's pretest option (production mode adjusts it)
  DriveStateReader* drive = nullptr;  // the port's drive (production mode)
  std::string flashListText;          // CMB_FlashList
  std::string snStart;                // EDT_SNStart
  std::string snMask;                 // EDT_SNMask
  std::string fwRevisionText;         // Edit_FWRevision
  std::string psidText;               // EDT_PsidSet
  std::string msidText;               // EDT_MsidSet
  std::string portLabelCaption;       // LB_Device<port + 1>
  bool vendorIdVisible = false;       // GB_VendorID
  bool tamselChecked = false;         // RB_Tamsel
  uint32_t eui64BarcodePrefix = kDefaultEui64BarcodePrefix;
  BarcodeTablesView barcode;
  SerialLedger* ledger = nullptr;     // the Start's ledger; nullptr: no check across ports
  // The run gives the drive no identity (an "Erase whole card" run): the drive's own serial
  // number names its records and the counter stays where it is.
  bool keepDriveSerial = false;
  const FLASH_DB_ENTRY* flash = nullptr;  // nullptr: FlashDbEntry
  // The run's images taken from the set once for all its ports (nullptr: the builder takes
  // them from the set it is given, for this port alone).
  std::shared_ptr<const SharedFirmware> firmware;
};

// Results of BuildMpInfo.
inline constexpr int kMpInfoReady = 1;
inline constexpr int kMpInfoPortFailed = 0;  // this port is not started
inline constexpr int kMpInfoStopStart = -1;  // the serial-number settings stop the whole Start

// BuildMpInfo(port record, firmware image set, configuration by value, settings by value).
// 1 when the port's block and copies are ready; 0 or -1 after an error box.
int BuildMpInfo(PortFirmwareCopy& port, const FirmwareImageSet& set, TestProcedureStruct cfg, SYSTEM_INI sys,
                MpInfoPortInputs& inputs);

// For dump files and screens: the layout of the block stays, the PSID bytes become '*'
// (the random mask beside them reveals nothing on its own).
void MaskPsidForDump(MpInfoBlock& block);
// The PSID recovered from a block (the stored bytes XOR the mask), for the drive checks.
void RecoverPsid(const MpInfoBlock& block, char psid[32]);
