#pragma once
// The station description of the machine root, "Station.ini":
//
//   [Machine]
//   Fixture   = PCIe        ; PCIe (tester fixture) | UsbBridge | OneSlot | OnBoard
//                           ; OneSlot: one power board per drive, a USB disk numbered
//                           ; before the drives (PhysicalDrive1..n), see sim/powerboard
//   Slots     = 12          ; drive slots of the fixture (1 to 32)
//   Populated = 0-11        ; slots that hold a drive with the [Defaults] (list: 0,2,5-7)
//   Driver    = Miniport    ; how PCIe drives are reached: Miniport (the maker's driver on
//                           ; "\\.\ScsiN:"), Inbox (the system's NVMe driver), Both
//   SystemLetter = C        ; the system volume, on a SATA disk that is never a port
//   Ledger    = 1           ; at release, "Ledger.txt" in the root counts each drive's
//                           ; delayed commands (the benchmarks' floor)
//
//   [Defaults]              ; keys every drive takes unless its own section says otherwise
//   Model = ...  Firmware = ...  Flash = <part name of FlashDB\Flash.Set>  Capacity = 512GB
//
//   [Slot3]                 ; one drive (adds slot 3 when Populated does not name it)
//   Serial   = SIM03000000000000001   ; default "SIM" + slot (2 digits) + seed (15 digits)
//   Model    = text (40)   Firmware = text (8)   Flash = part name   Seed = number
//   Capacity = 512GB | 1TB | <n> (logical blocks of 512 bytes)
//   Letter   = E            ; the drive carries a volume with that letter
//   Pci      = 3:0.0        ; PCI bus:device.function (default: bus 3 + slot, device 0)
//   Present  = 1            ; 0: slot empty though listed
//   Fault1 = vendor:C2/90 status=7/C1 times=1   ; faults, see Faults.h (Fault1, Fault2, ...)
//   Vendor.DriveKind = A2   ; "Vendor.<key>" (also in [Defaults]): a value of the drive's
//                           ; "Vendor" state that steers its controller model (DriveKind,
//                           ; RdtErrorBits, PcieLanes, PcieNoAnswer, NoSecurity = 1 (no
//                           ; Security Send/Receive offered), Eui64InOrder = 1 (the EUI-64
//                           ; of Identify Namespace in the MP-info block's order), ExtraBadBlocks,
//                           ; TotalBlocks, ChannelMask, CeMask of the drive information,
//                           ; IspVersion = Q1026 (the run-time firmware's version in its
//                           ; drive information), IspDriveInfo = NoTable (that information
//                           ; without the parameter table), PretestError = 1234 (the code,
//                           ; hexadecimal, the firmware's pretest ends with), FlashIdInDriveInfo = 1
//                           ; (the flash id in the drive information), RdtExtendedKB = n (the RDT
//                           ; report continues past its fixed 160 KB with n KB of logs), RdtReport
//                           ; = 1 (the drive comes with an RDT report in its RDT block)); taken
//                           ; into the drive's state when the drive is new or the value changed
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/Faults.h"

namespace sim {

enum class FixtureKind : uint8_t { PcieFixture, UsbBridge, OneSlot, OnBoard };
enum class DriverKind : uint8_t { Miniport, Inbox, Both };

struct PciAddress {
  uint8_t bus = 0, device = 0, function = 0;
};

struct DriveConfig {
  std::string id;  // the drive's folder under drives/ ("Slot03")
  int slot = 0;
  std::string model;
  std::string serial;
  std::string firmware;
  std::string flashPart;
  uint8_t flashId[6] = {};
  std::string flashFields;  // the part's whole entry in the flash list
  bool flashKnown = false;
  uint64_t blocks = 0;  // 512-byte logical blocks
  uint64_t seed = 0;
  char letter = 0;
  PciAddress pci;
  std::vector<FaultRule> faults;
  // "Vendor.<key>" values, key without the prefix, in the order the file gives them.
  std::vector<std::pair<std::string, std::string>> vendorState;
};

struct MachineConfig {
  FixtureKind fixture = FixtureKind::PcieFixture;
  DriverKind driver = DriverKind::Miniport;
  int slots = 12;
  char systemLetter = 'C';
  bool ledger = false;
  std::vector<DriveConfig> drives;  // in slot order
};

// Blocks of an NVMe drive of the given decimal gigabytes (the industry's capacity rule).
uint64_t BlocksOfGigabytes(uint64_t gigabytes);
// "512GB", "1TB", "2T", or a number of blocks.
bool ParseCapacity(const std::string& text, uint64_t* blocks);

class FlashList;
// Reads Station.ini text; flash names are looked up in the flash list (may be empty).
// False with a message naming the line when the file is malformed.
bool ParseStationConfig(const std::string& text, const FlashList& flashes, MachineConfig* out,
                        std::string* error);

}  // namespace sim
