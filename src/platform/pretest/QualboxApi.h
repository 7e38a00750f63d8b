/*
 * Describes, as plain function-pointer types, the procedures of two outside libraries and fixes
 * the byte layout of the table that links them. ZyrNVMeOpenPCIeDrive takes that table; afterwards
 * the address of Handles[i] selects drive i for the pretest procedures, while the bare i selects
 * the same drive for the pass-through ones. Results are not read alike: the pretest side returns 1
 * for success, but the pass-through shapes that note their result use 0 for done. A cast to the
 * wrong shape compiles, so the form must match the loaded library, or the later arguments shift.
 */
#pragma once
// The calling shapes of the maker's pretest library ("QualboxerDll\Qualbox.dll") and of the
// older controller's pass-through library ("QN4812LVDLL.dll"), and the drive table the
// pretest library fills. Both libraries are outside the station; what is fixed here is what
// the station passes and relies on.
//
// - A procedure that works on one drive takes the drive first: the address of the drive's
//   32-bit handle inside DriveHandleInfo (the port's LibDrive). Its last argument is the
//   port's status table (kStatusTableBytes by default); bytes 0 and 1 are the library status.
//   Every procedure returns one byte, 1 for success.
// - Sizes ("sectors") are in 512-byte units.
// - _ZyrPtestCalculateInfoBlockBufSize and _ZyrPtestGenInfoBlockBuf have two call forms
//   each; the longer one (Quellon2) adds one value after the 80: 32, or the pair
//   (work buffer 15, 32).
// - The pass-through library's procedures take the library index (the drive's position in
//   DriveHandleInfo) instead of a handle.
#include <cstddef>
#include <cstdint>

using ZyrStatus = uint8_t*;   // the port's status table
using ZyrDrive = uint32_t*;   // address of the drive's handle in DriveHandleInfo

// This is 2000 sectors of 512 bytes, a little less than 1 MiB (1048576). The procedures receive
// the table as a bare pointer with no length beside it, so nothing in the call tells the library
// that a buffer is smaller. A later call with the same table may overwrite bytes 0 and 1, so read
// them before making it.
inline constexpr uint32_t kStatusTableBytes = 1024000;
// The top bit is set, so the value (3758103552) does not fit a signed 32-bit integer. Keep it in
// uint32_t: passed through int32_t and then widened to 64 bits it would become 0xFFFFFFFFE0001C00.
// In little-endian memory its bytes lie as 00 1C 00 E0.
inline constexpr uint32_t kCtrlReadLocationWord = 0xE0001C00;
// Handles below has the same length, but its size is written as a plain 20, so a change here does
// not resize the table, and resizing the table breaks the layout checks. Valid positions run from
// 0 to 19. The position is also the library index of the pass-through procedures, so a list that
// is sorted or filtered must keep the original position beside each drive.
inline constexpr int kLibraryMaxDrives = 20;
// Four more than the table has handles, so a loop that runs to this bound must not index Handles
// with it. Entry 20 would start at byte 80, which is Count, and take its other three bytes from
// LibraryData1; entry 23 would cover bytes 92 to 95. Use kLibraryMaxDrives to walk the handles.
inline constexpr int kLibraryListEntries = 24;

#pragma pack(push, 1)
// The library's drive table, exchanged as it lies in memory (744 bytes on every build).
struct DriveHandleInfo {
  // A procedure gets the address of one element, not its value: for drive 3 that is the table's
  // start plus 12 bytes. The table must therefore stay at one place in memory while such an
  // address is in use. Under one-byte packing the struct's own alignment is 1, so a caller that
  // lays it over raw bytes has to choose a start that is a multiple of 4 before passing a uint32_t
  // pointer into it. Skip elements that are 0.
  uint32_t Handles[20];      // in the library's drive order; 0 = none
  // Being the library's result, it means something only after the open call. Hold it against
  // kLibraryMaxDrives before it bounds a loop over Handles, as a byte can carry up to 255 and the
  // array ends after 20. The open call also has a separate count output.
  uint8_t Count;             // drives opened (written by the library)
  // Covers offsets 81 to 595 and has to stay in place so that what follows lands where the library
  // expects it. The odd length makes up for the single byte of Count: 1 + 515 is 516, a multiple
  // of 4. Splitting off or dropping bytes here moves SystemSlots and fails the checks below.
  uint8_t LibraryData1[515];  // the library's own
  // Sixteen slots of 4 bytes take 64 bytes, and eight 64-bit values take the same, so the
  // library's bytes behind them keep their offset. Sixteen native pointers of a 64-bit build would
  // need 128 bytes and push LibraryData2 from 660 to 724. Offset 596 is not a multiple of 8, so
  // reach the slots through the member or with memcpy; a plain uint64_t pointer to one could be
  // misaligned.
  uint64_t SystemSlots[8];   // 16 pointer-sized slots of the 32-bit original (64 bytes), ours
  // Covers offsets 660 to 743. The open call passes only a pointer to the table and no size, so
  // without this tail the library could write past the end of the caller's storage.
  uint8_t LibraryData2[84];  // the library's own
};
#pragma pack(pop)
// The parts add up as 80 + 1 + 515 + 64 + 84 = 744. With natural alignment, where uint64_t needs a
// multiple of 8, SystemSlots would start at 600 and the struct would round up to 752, so this
// check also catches lost packing.
static_assert(sizeof(DriveHandleInfo) == 744);
// Twenty handles of 4 bytes end here. A handle type of 8 bytes would move Count to 160.
static_assert(offsetof(DriveHandleInfo, Count) == 80);
// Count fills a single byte and nothing pads it; as a 4-byte integer it would move the library's
// bytes to 84.
static_assert(offsetof(DriveHandleInfo, LibraryData1) == 81);
// 81 + 515 = 596. The total size alone would not notice bytes moved from one library field to the
// other, so this offset needs its own check.
static_assert(offsetof(DriveHandleInfo, SystemSlots) == 596);
// 596 + 64 = 660, which holds for eight 64-bit slots and equally for sixteen 32-bit ones.
static_assert(offsetof(DriveHandleInfo, LibraryData2) == 660);

// Pretest library: entry group.
using PFN_ZYRInitQualboxDll = uint8_t (*)();
using PFN_ZYRGetQualboxDllVersion = uint8_t (*)(char* text, uint8_t kind);

// ZyrPtest group.
using PFN_ZyrPtestGetFlashId = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors, ZyrStatus);
using PFN_ZyrPtestResetDrive = uint8_t (*)(ZyrDrive, uint8_t mode, ZyrStatus);
using PFN_ZyrPtestReadDriveInfo = uint8_t (*)(ZyrDrive, uint8_t* info, uint32_t sectors, ZyrStatus);
using PFN_ZyrPtestCheckRunMode = uint8_t (*)(ZyrDrive, uint8_t* mode, ZyrStatus);
using PFN_ZyrPtestDownloadMpisp = uint8_t (*)(ZyrDrive, const uint8_t* image, uint32_t sectors, ZyrStatus);
using PFN_ZyrPtestDumpSysBlock = uint8_t (*)(ZyrDrive, uint8_t* sysInfo, uint8_t* dump, uint8_t* dump2,
                                             uint8_t* work512, uint8_t* badInfo, uint8_t* flags, ZyrStatus);
using PFN_ZyrPtestSramTest = uint8_t (*)(ZyrDrive, ZyrStatus);
using PFN_ZyrPtestFlashConnectivityTest = uint8_t (*)(ZyrDrive, const uint8_t* driveSetting, uint8_t* table,
                                                      uint32_t sectors, ZyrStatus);
using PFN_ZyrPtestSetChCeMap = uint8_t (*)(ZyrDrive, uint8_t* driveSetting, const uint8_t* table,
                                           uint8_t* paramTable, ZyrStatus);
using PFN_ZyrPtestTranDriveSettingTableToParamTable = uint8_t (*)(ZyrDrive, uint8_t* driveSetting,
                                                                  uint8_t* paramTable, ZyrStatus);
using PFN_ZyrPtestSetCardMode = uint8_t (*)(ZyrDrive, const uint8_t* block, uint32_t sectors, ZyrStatus);
using PFN_ZyrPtestTranAdj = uint8_t (*)(ZyrDrive, uint8_t* window, uint8_t* paramTable, uint8_t* driveSetting,
                                        ZyrStatus);
using PFN_ZYRPtestProgramDummyAll = uint8_t (*)(ZyrDrive, uint8_t* paramTable, ZyrStatus);
using PFN_ZyrPtestChangeId = uint8_t (*)(ZyrDrive, uint8_t* driveSetting, uint8_t* paramTable, uint8_t* buffer,
                                         uint32_t sectors, ZyrStatus);
using PFN_ZyrDataInVendorCmdReadFlashUniqueId = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors,
                                                            ZyrStatus);
using PFN_ZyrPtestScanOrgBadBlock = uint8_t (*)(ZyrDrive, uint8_t* orgStatus, uint32_t sectors,
                                                const uint8_t* driveSetting, ZyrStatus);
using PFN_ZyrPtestScanEraseBadBlock = uint8_t (*)(ZyrDrive, uint8_t* eraseStatus, uint32_t sectors1,
                                                  uint8_t* totalStatus, uint32_t sectors2,
                                                  const uint8_t* driveSetting, ZyrStatus);
using PFN_ZyrPtestGenBadBlockBitMap = uint8_t (*)(uint8_t* paramTable, uint8_t* orgStatus, uint32_t s1,
                                                  uint8_t* eraseStatus, uint32_t s2, uint8_t* programStatus,
                                                  uint32_t s3, uint8_t* totalStatus, uint32_t s4,
                                                  uint8_t* bitMap, uint32_t s5, ZyrStatus);
using PFN_ZyrPtestCalBadBlockCnt = uint8_t (*)(const uint8_t* blockStatus, uint32_t sectors, uint8_t* counts,
                                               uint32_t countSectors, ZyrStatus);
using PFN_ZyrPtestCalBadBlockCnt2 = uint8_t (*)(const uint8_t* driveSetting, const uint8_t* paramTable,
                                                const uint8_t* blockStatus, uint32_t sectors, uint8_t* counts,
                                                uint32_t countSectors, ZyrStatus);
using PFN_ZyrPtestCheckRDTReport = uint8_t (*)(ZyrDrive, uint8_t* report, uint8_t* totalStatus,
                                               uint8_t* paramTable, const uint8_t* seedTable, ZyrStatus);
using PFN_ZyrPtestSetSystemBlockAndBoundaryBlock = uint8_t (*)(ZyrDrive, uint8_t* driveSetting,
                                                               uint8_t* paramTable, uint8_t* totalStatus,
                                                               uint32_t sectors, ZyrStatus);
using PFN_ZyrPtestGenDiffAddrTable = uint8_t (*)(ZyrDrive, uint8_t* driveSetting, uint8_t* paramTable,
                                                 uint8_t* totalStatus, uint8_t* bitMap, uint8_t* fullTable,
                                                 uint8_t* totalTable, ZyrStatus);
using PFN_ZyrPtestSetDiskCapacity = uint8_t (*)(ZyrDrive, uint8_t* driveSetting, uint8_t* paramTable,
                                                uint8_t* bitMap, uint32_t sectors, ZyrStatus);
// (out sectors, out type-table length, param table, param aux, boot size, 2, seed size, s, s, s, s,
//  2, 128, 80, [32], rdt sectors, core0 sectors, core1 sectors, status)
using PFN_ZyrPtestCalculateInfoBlockBufSize = uint8_t (*)(uint32_t* sectors, uint16_t* typeTableLength,
                                                          uint8_t* paramTable, uint8_t* paramAux,
                                                          uint32_t bootSize, uint32_t v2, uint32_t seedSize,
                                                          uint32_t s1, uint32_t s2, uint32_t s3, uint32_t s4,
                                                          uint32_t v2b, uint32_t v128, uint32_t v80,
                                                          uint32_t rdtSectors, uint32_t core0Sectors,
                                                          uint32_t core1Sectors, ZyrStatus);
using PFN_ZyrPtestCalculateInfoBlockBufSize2 = uint8_t (*)(uint32_t* sectors, uint16_t* typeTableLength,
                                                           uint8_t* paramTable, uint8_t* paramAux,
                                                           uint32_t bootSize, uint32_t v2, uint32_t seedSize,
                                                           uint32_t s1, uint32_t s2, uint32_t s3, uint32_t s4,
                                                           uint32_t v2b, uint32_t v128, uint32_t v80,
                                                           uint32_t v32, uint32_t rdtSectors,
                                                           uint32_t core0Sectors, uint32_t core1Sectors,
                                                           ZyrStatus);
using PFN_ZyrPtestGenInfoBlockBuf = uint8_t (*)(
    uint8_t* typeTable, uint8_t* paramAux, uint8_t* infoBlock, uint32_t infoSectors, const uint8_t* boot,
    uint32_t bootSize, uint8_t* paramTable, uint32_t v2, const uint8_t* seed, uint32_t seedSize,
    uint8_t* orgStatus, uint32_t s1, uint8_t* eraseStatus, uint32_t s2, uint8_t* programStatus, uint32_t s3,
    uint8_t* totalStatus, uint32_t s4, uint8_t* bitMap, uint32_t v2b, uint8_t* totalDiff, uint32_t v128,
    uint8_t* wb9, uint32_t v80, uint8_t* rdt, uint32_t rdtSectors, const uint8_t* isp, uint32_t ispSectors,
    ZyrStatus);
using PFN_ZyrPtestGenInfoBlockBuf2 = uint8_t (*)(
    uint8_t* typeTable, uint8_t* paramAux, uint8_t* infoBlock, uint32_t infoSectors, const uint8_t* boot,
    uint32_t bootSize, uint8_t* paramTable, uint32_t v2, const uint8_t* seed, uint32_t seedSize,
    uint8_t* orgStatus, uint32_t s1, uint8_t* eraseStatus, uint32_t s2, uint8_t* programStatus, uint32_t s3,
    uint8_t* totalStatus, uint32_t s4, uint8_t* bitMap, uint32_t v2b, uint8_t* totalDiff, uint32_t v128,
    uint8_t* wb9, uint32_t v80, uint8_t* wb15, uint32_t v32, uint8_t* rdt, uint32_t rdtSectors,
    const uint8_t* isp, uint32_t ispSectors, ZyrStatus);
using PFN_ZyrPtestSaveInfoBlock = uint8_t (*)(ZyrDrive, const uint8_t* typeTable, const uint8_t* infoBlock,
                                              uint32_t sectors, uint8_t* paramTable, ZyrStatus);
using PFN_ZyrPtestSaveInfoBlockOnly = uint8_t (*)(ZyrDrive, const uint8_t* infoBlock, uint32_t sectors,
                                                  uint8_t* driveInfo, ZyrStatus);
using PFN_ZyrPtestDownloadIsp = uint8_t (*)(ZyrDrive, const uint8_t* image, uint32_t sectors,
                                            uint8_t* paramTable, uint8_t* driveSetting, ZyrStatus);
using PFN_ZyrPtestCompareInfoCheckSum = uint8_t (*)(ZyrDrive, uint8_t* paramTable, const uint8_t* infoBlock,
                                                    uint32_t sectors, ZyrStatus);
using PFN_ZyrPtestWriteMpInfo = uint8_t (*)(ZyrDrive, const uint8_t* mpInfo, uint32_t sectors, uint8_t* table,
                                            ZyrStatus);
using PFN_ZyrPtestChkGPIOSetting = uint8_t (*)(ZyrDrive, uint8_t* driveSetting, uint8_t* reply, uint32_t sectors,
                                               ZyrStatus);
using PFN_ZyrPtestTranRTC = uint8_t (*)(ZyrDrive, uint8_t* paramTable, ZyrStatus);
using PFN_ZyrPtestSetPMIC = uint8_t (*)(ZyrDrive, uint8_t* paramTable, const uint8_t* i2cTable, ZyrStatus);
using PFN_ZyrPtestReadRomVersion = uint8_t (*)(ZyrDrive, uint8_t* reply, uint32_t sectors, uint8_t* romFlags,
                                               ZyrStatus);
using PFN_ZyrDataInVendorCmdReadPhysicalPageForRDT = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors,
                                                                 uint32_t block, uint32_t page, ZyrStatus);
using PFN_ZyrPtestRefRTLastBad = uint8_t (*)(ZyrDrive, uint8_t dumpFlags, uint8_t* badInfo, uint8_t* sysInfo,
                                             uint8_t* dump, uint8_t* driveSetting, uint8_t* totalStatus,
                                             ZyrStatus);
using PFN_ZYRPtestShallowEraseFix = uint8_t (*)(ZyrDrive, uint8_t* result, uint8_t* paramTable, ZyrStatus);
using PFN_ZyrPtestChkProgTime = uint8_t (*)(ZyrDrive, uint8_t* times, uint32_t sectors, uint8_t* paramTable,
                                            ZyrStatus);
using PFN_ZyrPtestDistinguishGrade = uint8_t (*)(ZyrDrive, uint8_t* grades, uint32_t sectors,
                                                 uint8_t* paramTable, ZyrStatus);
using PFN_ZyrPtestRomCodeTag = uint8_t (*)(ZyrDrive, uint8_t* romFlags, uint8_t* paramTable, ZyrStatus);

// ZyrNVMe group.
using PFN_ZyrNVMeOpenPCIeDrive = uint8_t (*)(DriveHandleInfo* info, uint8_t* count, ZyrStatus);
using PFN_ZyrNVMeClosePCIeDrive = uint8_t (*)(ZyrStatus);
// (drive, buffer, sectors, opcode, sub-code (dword 12), dword 13, dword 14, dword 15, status)
using PFN_ZyrNVMePassThrough = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors, uint8_t opcode,
                                           uint8_t subCode, uint32_t dw13, uint32_t dw14, uint32_t dw15,
                                           ZyrStatus);
using PFN_ZyrNVMeReadSector = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t lba, uint32_t count, ZyrStatus);
using PFN_ZyrNVMeWriteSector = uint8_t (*)(ZyrDrive, const uint8_t* buffer, uint32_t lba, uint32_t count,
                                           ZyrStatus);
// (drive, 4096-byte buffer, 8, namespace id, CNS, status)
using PFN_ZyrNVMeIdentifyDevice = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors, uint32_t nsid,
                                              uint32_t cns, ZyrStatus);
using PFN_ZyrNVMeStopDevDriver = uint8_t (*)(ZyrDrive, ZyrStatus);
using PFN_ZyrNVMeRecoveryDevDriver = uint8_t (*)(ZyrDrive, ZyrStatus);
using PFN_ZyrNVMeFormat = uint8_t (*)(ZyrDrive);
using PFN_ZyrNVMeWriteLba = uint8_t (*)(ZyrDrive, const uint8_t* buffer, uint32_t lba, uint32_t count, ZyrStatus);
using PFN_ZyrNVMeReadLba = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t lba, uint32_t count, ZyrStatus);

// Data-in, data-out and non-data groups.
using PFN_ZyrDataInVendorCmdReadFlashId = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors, ZyrStatus);
using PFN_ZyrDataInVendorCmdReadRam = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors, uint32_t address,
                                                  ZyrStatus);
using PFN_ZyrDataInVendorCmdFlashConnectivityTest = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors,
                                                                ZyrStatus);
using PFN_ZyrDataInVendorCmdReadPhysicalPage = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors,
                                                           uint32_t block, uint32_t page, ZyrStatus);
using PFN_ZyrDataInVendorCmdReadDriveInfo = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors, ZyrStatus);
using PFN_ZyrDataInVendorCmdReadGlobEraseCnt = uint8_t (*)(ZyrDrive, uint8_t* buffer, uint32_t sectors,
                                                           ZyrStatus);
using PFN_ZyrDataOutVendorCmdDownloadFirmware = uint8_t (*)(ZyrDrive, const uint8_t* image, uint32_t sectors,
                                                            ZyrStatus);
using PFN_ZyrDataOutVendorCmdWriteRam = uint8_t (*)(ZyrDrive, const uint8_t* buffer, uint32_t sectors,
                                                    uint32_t address, ZyrStatus);
using PFN_ZyrDataOutVendorCmdWritePhysicalPage = uint8_t (*)(ZyrDrive, const uint8_t* buffer, uint32_t sectors,
                                                             uint32_t block, uint32_t page, ZyrStatus);
using PFN_ZyrDataOutVendorCmdProgSpiRom = uint8_t (*)(ZyrDrive, const uint8_t* image, uint32_t sectors,
                                                      ZyrStatus);
// (drive, block, channel, CE, die, plane, mode, status)
using PFN_ZyrNonDataVendorCmdErasePhysicalBlock = uint8_t (*)(ZyrDrive, uint32_t block, uint32_t channel,
                                                              uint32_t ce, uint32_t die, uint32_t plane,
                                                              uint32_t mode, ZyrStatus);
using PFN_ZyrNonDataVendorCmdResetCpu = uint8_t (*)(ZyrDrive, uint32_t toRom, ZyrStatus);

// Pass-through library (by library index).
using PFN_NVMePassThruVendor = int32_t (*)(int32_t index, uint8_t* command, uint8_t* buffer, uint32_t length);
// 0 done, -1 failed
using PFN_NVMePassThruVendorIOCTL = int32_t (*)(int32_t index, void* buffer, uint32_t length, uint32_t code);
using PFN_SetDeviceTimeOutNVMe = int32_t (*)(int32_t index, uint32_t seconds);
using PFN_SCSICDBPassThru = int32_t (*)(int32_t index, uint8_t* cdb, uint32_t cdbLength, uint8_t* buffer,
                                        uint32_t length, uint32_t dataIn);
using PFN_GetPhysicalId = int32_t (*)(int32_t index);
// 0 done
using PFN_readPortInfo2 = int32_t (*)(int32_t index, uint32_t* portId);
