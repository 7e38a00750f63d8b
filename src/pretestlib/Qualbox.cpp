#include "pretestlib/Qualbox.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "platform/os/SideBySide.h"

// Written one pointer at a time while resolving and emptied as a whole by FreeQualbox, so a null
// test tells whether a procedure can be called.
QualboxProcedures QualboxProc;
plat::DynamicLibrary QualboxLibrary;
plat::DynamicLibrary PassThroughLibrary;
int LoadProcCode = 0;
std::string QualboxLoadError;
uint32_t QualboxVersionDate = 0;
DriveHandleInfo LibraryDriveTable = {};
char LibraryPortIdTexts[kLibraryListEntries][20] = {};
uint32_t LibraryLocationList[kLibraryListEntries] = {};
char QualboxVersionText[16] = {};
std::string ToolVersionText;
LibraryScanSettings LibraryScan;

namespace {

constexpr char kQualboxFile[] = "QualboxerDll\\Qualbox.dll";
constexpr char kPassThroughFile[] = "QN4812LVDLL.dll";
constexpr char kFixUsbPortFile[] = "C:\\FixUsbPort.set";

// When a procedure is looked up and what its absence means.
enum class Need : uint8_t {
  Always,         // required: its code stops the load
  Optional,       // never an error; the debug text is kept in QualboxLoadError
  SaveInfoOnly,   // never an error; the debug text only without Quellon
  BriscoCount,    // 79: Quellon and Brisco without the variant folder
  ProgTime,       // 71: EnCheckProgTime
  Grade,          // 76: CheckB1xMix or ShowOnlyCheckB1xMix
  RomCodeTag,     // 78: neither SecondGenFirmware nor Quellon, version date 20180713 or later
};

enum class Group : uint8_t { Entry, Ptest, Nvme, DataIn, DataOut, NonData, PassThrough };

// One export to look up, with the code to report when it is required and missing, and the function
// that stores its address.
struct ProcEntry {
  const char* name;
  int code;  // load code of a required procedure
  Need need;
  Group group;
  // Hides the member's own pointer type, so that one loop can fill members of many different
  // types.
  void (*assign)(QualboxProcedures&, void*);
  const char* debugName;  // the name in "Null dll_%s\n" when it is not the name without '_'
};

template <typename T>
T As(void* p) {
  // Copies the bytes of the address instead of casting between an object pointer and a function
  // pointer; the assertion stops the build where their sizes differ.
  T f;
  static_assert(sizeof f == sizeof p);
  std::memcpy(&f, &p, sizeof f);
  return f;
}

#define FK_SLOT(member) [](QualboxProcedures& t, void* p) { t.member = As<decltype(t.member)>(p); }
// Derives the export name from the member name, so the two must match: ZyrPtestSramTest is looked
// up as "_ZyrPtestSramTest". A differing name needs an entry written out in full.
#define FK_PROC(member, code, need, group) {"_" #member, code, Need::need, Group::group, FK_SLOT(member), nullptr}

// The order of resolving; the codes follow it, not their numbers.
const ProcEntry kProcedures[] = {
    FK_PROC(ZYRInitQualboxDll, 1, Always, Entry),
    FK_PROC(ZYRGetQualboxDllVersion, 2, Always, Entry),

    FK_PROC(ZyrPtestGetFlashId, 3, Always, Ptest),
    FK_PROC(ZyrPtestResetDrive, 4, Always, Ptest),
    FK_PROC(ZyrPtestReadDriveInfo, 5, Always, Ptest),
    FK_PROC(ZyrPtestCheckRunMode, 6, Always, Ptest),
    FK_PROC(ZyrPtestDownloadMpisp, 7, Always, Ptest),
    FK_PROC(ZyrPtestDumpSysBlock, 8, Always, Ptest),
    FK_PROC(ZyrPtestSramTest, 9, Always, Ptest),
    FK_PROC(ZyrPtestFlashConnectivityTest, 10, Always, Ptest),
    FK_PROC(ZyrPtestSetChCeMap, 11, Always, Ptest),
    FK_PROC(ZyrPtestTranDriveSettingTableToParamTable, 12, Always, Ptest),
    FK_PROC(ZyrPtestSetCardMode, 13, Always, Ptest),
    FK_PROC(ZyrPtestTranAdj, 15, Always, Ptest),
    FK_PROC(ZYRPtestProgramDummyAll, 16, Always, Ptest),
    {"_ZyrPtestChangeId", 0, Need::Optional, Group::Ptest, FK_SLOT(ZyrPtestChangeId), "_ZyrPtestChangeId"},
    {"_ZyrDataInVendorCmdReadFlashUniqueId", 0, Need::Optional, Group::Ptest,
     FK_SLOT(ZyrDataInVendorCmdReadFlashUniqueId), "_ZyrDataInVendorCmdReadFlashUniqueId"},
    FK_PROC(ZyrPtestScanOrgBadBlock, 17, Always, Ptest),
    FK_PROC(ZyrPtestScanEraseBadBlock, 18, Always, Ptest),
    FK_PROC(ZyrPtestGenBadBlockBitMap, 19, Always, Ptest),
    FK_PROC(ZyrPtestCalBadBlockCnt, 20, Always, Ptest),
    FK_PROC(ZyrPtestCalBadBlockCnt2, 79, BriscoCount, Ptest),
    FK_PROC(ZyrPtestCheckRDTReport, 21, Always, Ptest),
    FK_PROC(ZyrPtestSetSystemBlockAndBoundaryBlock, 22, Always, Ptest),
    FK_PROC(ZyrPtestGenDiffAddrTable, 23, Always, Ptest),
    FK_PROC(ZyrPtestSetDiskCapacity, 24, Always, Ptest),
    FK_PROC(ZyrPtestCalculateInfoBlockBufSize, 25, Always, Ptest),
    FK_PROC(ZyrPtestGenInfoBlockBuf, 26, Always, Ptest),
    FK_PROC(ZyrPtestSaveInfoBlock, 27, Always, Ptest),
    FK_PROC(ZyrPtestSaveInfoBlockOnly, 0, SaveInfoOnly, Ptest),
    FK_PROC(ZyrPtestDownloadIsp, 28, Always, Ptest),
    FK_PROC(ZyrPtestCompareInfoCheckSum, 29, Always, Ptest),
    FK_PROC(ZyrPtestWriteMpInfo, 30, Always, Ptest),
    FK_PROC(ZyrPtestChkGPIOSetting, 31, Always, Ptest),
    FK_PROC(ZyrPtestTranRTC, 14, Always, Ptest),
    FK_PROC(ZyrPtestSetPMIC, 59, Always, Ptest),
    FK_PROC(ZyrPtestReadRomVersion, 60, Always, Ptest),
    FK_PROC(ZyrDataInVendorCmdReadPhysicalPageForRDT, 57, Always, Ptest),
    FK_PROC(ZyrPtestRefRTLastBad, 61, Always, Ptest),
    FK_PROC(ZYRPtestShallowEraseFix, 70, Always, Ptest),
    FK_PROC(ZyrPtestChkProgTime, 71, ProgTime, Ptest),
    FK_PROC(ZyrPtestDistinguishGrade, 76, Grade, Ptest),
    FK_PROC(ZyrPtestRomCodeTag, 78, RomCodeTag, Ptest),

    FK_PROC(ZyrNVMeOpenPCIeDrive, 36, Always, Nvme),
    FK_PROC(ZyrNVMeClosePCIeDrive, 37, Always, Nvme),
    FK_PROC(ZyrNVMePassThrough, 38, Always, Nvme),
    FK_PROC(ZyrNVMeReadSector, 39, Always, Nvme),
    FK_PROC(ZyrNVMeWriteSector, 40, Always, Nvme),
    FK_PROC(ZyrNVMeIdentifyDevice, 41, Always, Nvme),
    FK_PROC(ZyrNVMeStopDevDriver, 42, Always, Nvme),
    FK_PROC(ZyrNVMeRecoveryDevDriver, 43, Always, Nvme),
    FK_PROC(ZyrNVMeFormat, 72, Always, Nvme),
    FK_PROC(ZyrNVMeWriteLba, 73, Always, Nvme),
    FK_PROC(ZyrNVMeReadLba, 74, Always, Nvme),

    FK_PROC(ZyrDataInVendorCmdReadFlashId, 44, Always, DataIn),
    FK_PROC(ZyrDataInVendorCmdReadRam, 45, Always, DataIn),
    FK_PROC(ZyrDataInVendorCmdFlashConnectivityTest, 46, Always, DataIn),
    FK_PROC(ZyrDataInVendorCmdReadPhysicalPage, 47, Always, DataIn),
    FK_PROC(ZyrDataInVendorCmdReadDriveInfo, 48, Always, DataIn),
    FK_PROC(ZyrDataInVendorCmdReadGlobEraseCnt, 54, Always, DataIn),

    FK_PROC(ZyrDataOutVendorCmdDownloadFirmware, 49, Always, DataOut),
    FK_PROC(ZyrDataOutVendorCmdWriteRam, 50, Always, DataOut),
    FK_PROC(ZyrDataOutVendorCmdWritePhysicalPage, 51, Always, DataOut),
    FK_PROC(ZyrDataOutVendorCmdProgSpiRom, 58, Always, DataOut),

    FK_PROC(ZyrNonDataVendorCmdErasePhysicalBlock, 52, Always, NonData),
    FK_PROC(ZyrNonDataVendorCmdResetCpu, 53, Always, NonData),
};

// These come from the second library but land in the same QualboxProc table. The upper-case names
// are used only in the debug text, never for the lookup.
const ProcEntry kPassThroughProcedures[] = {
    {"_NVMePassThruVendor", 55, Need::Always, Group::PassThrough, FK_SLOT(NVMePassThruVendor), "NVMEPASSTHRUVENDOR"},
    {"_NVMePassThruVendorIOCTL", 56, Need::Always, Group::PassThrough, FK_SLOT(NVMePassThruVendorIOCTL),
     "NVMEPASSTHRUVENDORIOCTL"},
    {"_SetDeviceTimeOutNVMe", 62, Need::Always, Group::PassThrough, FK_SLOT(SetDeviceTimeOutNVMe),
     "SETDEVICETIMEOUTNVME"},
    {"_SCSICDBPassThru", 77, Need::Always, Group::PassThrough, FK_SLOT(SCSICDBPassThru), "SCSICDBPASSTHRU"},
    FK_PROC(GetPhysicalId, 80, Always, PassThrough),
    FK_PROC(readPortInfo2, 82, Always, PassThrough),
};

#undef FK_PROC
#undef FK_SLOT

std::string DebugTextOf(const ProcEntry& e) {
  // name + 1 drops the leading underscore. The two optional entries set debugName to keep it,
  // which gives "Null dll__ZyrPtestChangeId".
  return std::string("Null dll_") + (e.debugName ? e.debugName : e.name + 1) + "\n";
}

// Decides from the settings whether a conditional procedure is looked up at all, so SystemIni has
// to be filled before resolving. Once wanted, a conditional procedure is as required as an Always
// one.
bool Wanted(Need need) {
  const SYSTEM_INI& s = SystemIni;
  switch (need) {
    case Need::BriscoCount: return s.Quellon && s.Brisco && !s.VariantFolderFound;
    case Need::ProgTime: return s.EnCheckProgTime != 0;
    case Need::Grade: return s.CheckB1xMix || s.ShowOnlyCheckB1xMix;
    // Needs QualboxVersionDate to be set already. A version that could not be read leaves the date
    // 0, which turns this lookup off.
    case Need::RomCodeTag: return !s.SecondGenFirmware && !s.Quellon && QualboxVersionDate >= 20180713;
    default: return true;
  }
}

// Resolves one group in order; the code of the first required procedure missing, else 0.
int ResolveGroup(const ProcedureLookup& lib, const ProcEntry* begin, const ProcEntry* end, Group group) {
  for (const ProcEntry* e = begin; e != end; ++e) {
    if (e->group != group) continue;
    if (!Wanted(e->need)) {
      // Clears an address left by an earlier resolve under other settings. An unwanted procedure
      // does not count as missing.
      e->assign(QualboxProc, nullptr);
      continue;
    }
    void* p = lib(e->name);
    e->assign(QualboxProc, p);
    if (e->need == Need::RomCodeTag && p) SystemIni.HasRomCodeTag = 1;
    if (p) continue;
    const std::string text = DebugTextOf(*e);
    switch (e->need) {
      case Need::Optional:
        plat::DebugOut(text);
        QualboxLoadError = text;
        break;
      case Need::SaveInfoOnly:
        if (!SystemIni.Quellon) {
          plat::DebugOut(text);
          QualboxLoadError = text;
        }
        break;
      // Reached by required procedures and by conditional ones whose condition holds. The group
      // stops here, so its later entries are not touched. Outside the Ptest group the text goes
      // only to the debug output and QualboxLoadError keeps what it had.
      default:
        plat::DebugOut(text);
        if (group == Group::Ptest) QualboxLoadError = text;
        return e->code;
    }
  }
  // The second call form of the two procedures the worker calls two ways.
  if (group == Group::Ptest) {
    // Stores the same two exports again under a second signature. Both are required entries of
    // this group, so they were found if the loop got this far.
    QualboxProc.ZyrPtestCalculateInfoBlockBufSize2 =
        As<PFN_ZyrPtestCalculateInfoBlockBufSize2>(lib("_ZyrPtestCalculateInfoBlockBufSize"));
    QualboxProc.ZyrPtestGenInfoBlockBuf2 = As<PFN_ZyrPtestGenInfoBlockBuf2>(lib("_ZyrPtestGenInfoBlockBuf"));
  }
  return 0;
}

// The version text as a date: characters 0-3, 5-6 and 8-9 ("2018.07.13" -> 20180713).
uint32_t VersionDateOf(const char* text) {
  // Positions of the eight digits; the separators at 4 and 7 are not checked and may be any
  // character.
  static const int kAt[] = {0, 1, 2, 3, 5, 6, 8, 9};
  uint32_t date = 0;
  for (int at : kAt) {
    // Looks for the end of the text before reading position at, so a short text is not read past
    // its terminator: "2018.07" gives 0, because position 7 already holds the terminator when 8 is
    // due.
    for (int i = 0; i < at; ++i)
      if (!text[i]) return 0;
    const char c = text[at];
    if (c < '0' || c > '9') return 0;
    date = date * 10 + uint32_t(c - '0');
  }
  return date;
}

// The library's version text, at most 16 characters; false when it cannot be read.
bool ReadVersionText(std::string* out) {
  // The pointer is null until the Entry group is resolved, for example in the mode where
  // LoadQualbox loads nothing.
  if (!QualboxProc.ZYRGetQualboxDllVersion) return false;
  char text[512] = {};  // the library writes 16 bytes; room to spare for a longer answer
  if (QualboxProc.ZYRGetQualboxDllVersion(text, 1) != 1) return false;
  // The answer may fill all 16 bytes without a terminator, so the length is capped instead of
  // trusting one to be there.
  out->assign(text, strnlen(text, 16));
  return true;
}

void ShowError(const std::string& text) { ShowErrorBox(text.c_str()); }

std::string Printf(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Keeps a count within 0 to kLibraryMaxDrives before it sizes a vector or bounds a loop.
// LibraryDriveTable.Count itself is left as the library wrote it.
int ClampedCount(int count) { return count < 0 ? 0 : (count > kLibraryMaxDrives ? kLibraryMaxDrives : count); }

}  // namespace

// Wraps the library as a lookup by name. The lambda holds the library by reference, which is
// enough because the lookup is used only until this call returns.
int ResolveQualboxProcedures(const plat::DynamicLibrary& library) {
  return ResolveQualboxProcedures([&](const std::string& name) { return library.Symbol(name); });
}

int ResolvePassThroughLibrary(const plat::DynamicLibrary& library) {
  return ResolvePassThroughLibrary([&](const std::string& name) { return library.Symbol(name); });
}

int ResolveQualboxProcedures(const ProcedureLookup& library) {
  const ProcEntry* b = std::begin(kProcedures);
  const ProcEntry* e = std::end(kProcedures);
  // The Entry group has to come first: it supplies the version procedure, and the date read with
  // it decides whether the Ptest group looks for _ZyrPtestRomCodeTag.
  LoadProcCode = ResolveGroup(library, b, e, Group::Entry);
  if (LoadProcCode) return LoadProcCode;
  // Reset first, so an unreadable version or a skipped read does not leave the date of an earlier
  // load.
  QualboxVersionDate = 0;
  if (!SystemIni.SecondGenFirmware && !SystemIni.Quellon) {
    std::string version;
    if (ReadVersionText(&version)) QualboxVersionDate = VersionDateOf(version.c_str());
  }
  // Remains the text for the error box when a procedure outside the Ptest group is missing, unless
  // an optional Ptest lookup has replaced it.
  QualboxLoadError = "Unknown API";
  for (Group g : {Group::Ptest, Group::Nvme, Group::DataIn, Group::DataOut, Group::NonData}) {
    LoadProcCode = ResolveGroup(library, b, e, g);
    if (LoadProcCode) return LoadProcCode;
  }
  return 0;
}

// Hands its code back directly; LoadProcCode keeps the result of the first library.
int ResolvePassThroughLibrary(const ProcedureLookup& library) {
  return ResolveGroup(library, std::begin(kPassThroughProcedures), std::end(kPassThroughProcedures),
                      Group::PassThrough);
}

int LoadQualbox() {
  // This mode counts as success without resolving anything, so success does not mean that the
  // pointers in QualboxProc are set.
  if (SystemIni.EnableFWPretest) return 1;
  uint32_t error = 0;
  if (!QualboxLibrary.Load(kQualboxFile, &error)) {
    ShowError(Printf("Load DLL fail,Error Code=%d", int(error)));
    return 0;
  }
  // Every needed procedure is resolved before the library is initialised, so an incomplete library
  // is turned away without its init having run.
  if (int code = ResolveQualboxProcedures(QualboxLibrary)) {
    char text[512];
    std::snprintf(text, sizeof text, "Load DLL API fail,Error Code=%d\n\r%s", code, QualboxLoadError.c_str());
    ShowError(text);
    return 0;
  }
  // The library answers 1 for success; any other value is shown as the error code.
  if (uint8_t r = QualboxProc.ZYRInitQualboxDll(); r != 1) {
    ShowError(Printf("Init Qualbox fail,Error Code=%d", r));
    return 0;
  }
  if (!PassThroughLibrary.Load(kPassThroughFile, &error)) {
    ShowError(Printf("Load QN4812LV DLL fail,Error Code=%d", int(error)));
    return 0;
  }
  if (int code = ResolvePassThroughLibrary(PassThroughLibrary)) {
    ShowError(Printf("Load 4812LV DLL API fail,Error Code=%d", code));
    return 0;
  }
  return 1;
}

// Empties the table first and then frees the libraries in the reverse order of loading. Clearing
// does not wait for a call that is already running, so the workers have to be finished with the
// library before this.
void FreeQualbox() {
  // No procedure may be called into a library that is gone.
  QualboxProc = QualboxProcedures{};
  PassThroughLibrary.Free();
  QualboxLibrary.Free();
}

// Reads a location word from each drive and fills LibraryLocationList by library index. One drive
// that fails makes the whole result false, and the slots before it stay filled.
bool MapLibraryDeviceLocations(int count, const std::function<void()>& whileWaiting) {
  std::memset(LibraryLocationList, 0, sizeof LibraryLocationList);
  if (!QualboxProc.NVMePassThruVendorIOCTL) return false;
  // Each drive is asked side by side; the list is made in the library's order.
  const int n = ClampedCount(count);
  std::vector<uint32_t> values(size_t(n > 0 ? n : 0));
  // Holds char and not bool, because vector<bool> packs its elements into shared bytes and the
  // callbacks write their elements side by side.
  std::vector<char> failed(values.size());
  plat::RunSideBySide(
      n,
      [&](int i) {
        uint8_t word[4] = {};
        failed[size_t(i)] = QualboxProc.NVMePassThruVendorIOCTL(i, word, 4, kCtrlReadLocationWord) == -1;
        // Takes byte 0 as the low part and byte 2 as the high part, so 05 00 01 00 gives 0x0105.
        // Bytes 1 and 3 are ignored.
        values[size_t(i)] = uint32_t(word[0]) | uint32_t(word[2]) << 8;
      },
      whileWaiting);
  for (int i = 0; i < n; ++i) {
    if (failed[size_t(i)]) return false;
    const uint32_t v = values[size_t(i)];
    bool seen = false;
    // A repeated value leaves its slot 0, so a search finds only the first drive with it: 0x0105,
    // 0x0105, 0x0205 is stored as 0x0105, 0, 0x0205.
    for (int k = 0; k < kLibraryListEntries && i > 0; ++k) seen = seen || LibraryLocationList[k] == v;
    if (!seen) LibraryLocationList[i] = v;
  }
  return true;
}

// Fills LibraryPortIdTexts with one text per library index, trying readPortInfo2 first and the
// location word second. It returns false at the first drive for which neither gave an id, since a
// partial list could pair drives wrongly.
bool ReadPortIds(int count, const std::function<void()>& whileWaiting) {
  std::memset(LibraryPortIdTexts, 0, sizeof LibraryPortIdTexts);
  if (!QualboxProc.readPortInfo2 || !QualboxProc.NVMePassThruVendorIOCTL) return false;
  const bool fixedOrder = plat::PathExists(plat::ResolvePath(kFixUsbPortFile));
  // Whether the marker file exists is looked up once per call, so all drives of one scan get ids
  // of the same form.
  const bool shortIds = fixedOrder && !LibraryScan.fixPortInProgress;
  // Each drive is asked side by side; the list is made in the library's order.
  struct PortId {
    // Zero-filled because the duplicate check and LibraryIndexOfLocationText compare all 20 bytes,
    // while the printed id and its terminator take only 9.
    char text[20] = {};
    bool good = false;
  };
  const int n = ClampedCount(count);
  std::vector<PortId> ids(size_t(n > 0 ? n : 0));
  plat::RunSideBySide(
      n,
      [&](int i) {
        PortId& p = ids[size_t(i)];
        uint32_t id = 0;
        if (QualboxProc.readPortInfo2(i, &id) == 0) {
          const uint32_t high = id & 0xFFFF0000u;
          // Accepts the upper halves 0x80A5, 0x80A6 and 0x80A7. An id of 0x80A61234 passes, while
          // 0x80A80001 goes on to the second query even though the call succeeded.
          p.good = high >= 0x80A50000u && high <= 0x80A70000u;
        }
        if (!p.good) {
          // Clears the rejected id, so none of its bytes can mix with the answer of the second
          // query.
          id = 0;
          p.good = QualboxProc.NVMePassThruVendorIOCTL(i, &id, 4, kCtrlReadLocationWord) == 0;
        }
        // The short form keeps the low 24 bits but still prints eight digits: 0x80A61234 becomes
        // "00A61234".
        std::snprintf(p.text, sizeof p.text, "%08X", shortIds ? id & 0xFFFFFFu : id);
      },
      whileWaiting);
  for (int i = 0; i < n; ++i) {
    const PortId& p = ids[size_t(i)];
    if (!p.good) return false;
    bool seen = false;
    // A repeated id leaves its entry empty, and an empty text is refused when pairing, so only the
    // first drive with an id can be found.
    for (int k = 0; k < kLibraryListEntries && i > 0; ++k)
      seen = seen || std::memcmp(LibraryPortIdTexts[k], p.text, 20) == 0;
    if (!seen) std::memcpy(LibraryPortIdTexts[i], p.text, 20);
  }
  return true;
}

void SetLibraryTimeouts(int count, int seconds) {
  if (!QualboxProc.SetDeviceTimeOutNVMe) return;
  // Ten is the lowest time-out passed on: 3 becomes 10 and 15 stays 15.
  if (seconds < 10) seconds = 10;
  for (int i = 0; i < ClampedCount(count); ++i) QualboxProc.SetDeviceTimeOutNVMe(i, uint32_t(seconds));
}

// Closes, reopens and identifies the drives. showErrors controls the boxes for no device, port ids
// and locations; a failed open shows its box regardless.
uint8_t ScanLibraryDevices(uint8_t showErrors, const std::function<void()>& whileWaiting) {
  if (!QualboxProc.ZyrNVMeOpenPCIeDrive || !QualboxProc.ZyrNVMeClosePCIeDrive) return 0;
  // The nothrow form gives null when memory is short, which ends the scan with 0 instead of an
  // exception.
  std::unique_ptr<uint8_t[]> status(new (std::nothrow) uint8_t[kStatusTableBytes]);
  if (!status) return 0;
  std::memset(status.get(), 0, kStatusTableBytes);
  QualboxProc.ZyrNVMeClosePCIeDrive(status.get());
  LibraryDriveTable.Count = 0;
  // Cleared again because the close was given the same buffer, and the open should start from
  // zeros.
  std::memset(status.get(), 0, kStatusTableBytes);

  uint8_t result = 0;
  // Repeats only while the open succeeds but reports no drive. A result of 0 ends the scan at
  // once, without another attempt.
  for (int attempt = 0; attempt < 6; ++attempt) {
    result = QualboxProc.ZyrNVMeOpenPCIeDrive(&LibraryDriveTable, &LibraryDriveTable.Count, status.get());
    if (result == 0) {
      ShowError("ZyrNVMeOpenPCIeDrive Scan Device Fail");
      return 0;
    }
    if (QualboxProc.GetPhysicalId) {
      // Asks at most the first 12 drives, and the answers are not examined.
      const int ids = LibraryDriveTable.Count < 12 ? LibraryDriveTable.Count : 12;
      plat::RunSideBySide(ids, [](int i) { QualboxProc.GetPhysicalId(i); }, whileWaiting);
    }
    if (LibraryDriveTable.Count != 0) break;
  }
  if (LibraryDriveTable.Count == 0) {
    if (showErrors) ShowError("DLL Scan No Device Fail");
    return 0;
  }
  const int count = LibraryDriveTable.Count;
  // Only the list for the current mode is refilled, so pairing has to use the search that belongs
  // to this mode.
  if (LibraryScan.usbBridgeTesterMode) {
    if (!ReadPortIds(count, whileWaiting)) {
      // A drive without its port id would pair with no port, or with the wrong one.
      if (showErrors) ShowError("DLL Read Port ID Fail");
      return 0;
    }
    int seconds = DecTextToInt(TestProcedure.FailTimeOut, int(sizeof TestProcedure.FailTimeOut));
    // A text that yields zero or less becomes 15, while 1 to 9 is raised to 10 by
    // SetLibraryTimeouts.
    if (seconds <= 0) seconds = 15;
    SetLibraryTimeouts(count, seconds);
  } else if (!MapLibraryDeviceLocations(count, whileWaiting)) {
    if (showErrors) ShowError("DLL Map Device Location Fail");
    return 0;
  }
  return result;
}

// Returns 0 when there is nothing to close, when memory is short and when the close fails; only
// the failed close shows a box.
uint8_t ClosePretestPcieDrives() {
  if (LibraryDriveTable.Count == 0 || !QualboxProc.ZyrNVMeClosePCIeDrive) return 0;
  std::unique_ptr<uint8_t[]> status(new (std::nothrow) uint8_t[kStatusTableBytes]);
  if (!status) return 0;
  std::memset(status.get(), 0, kStatusTableBytes);
  const uint8_t r = QualboxProc.ZyrNVMeClosePCIeDrive(status.get());
  if (r == 0) AskMsgBox(nullptr, "ZyrNVMeClosePCIeDrive Error", 0x10, "ZyrNVMeClosePCIeDrive Fail");
  return r;
}

int LibraryIndexOfLocationId(uint32_t locationId) {
  // An unused or repeated slot holds 0, so searching for 0 would match a slot that stands for no
  // location.
  if (locationId == 0) return -1;
  for (int i = 0; i < kLibraryListEntries; ++i)
    if (LibraryLocationList[i] == locationId) return i;
  return -1;
}

// The text must be a full 20-byte array with zeros after its terminator, as ReadPortIds stores it.
// The same id followed by other bytes would not match.
int LibraryIndexOfLocationText(const char text[20]) {
  if (!text || !text[0]) return -1;
  for (int i = 0; i < kLibraryListEntries; ++i)
    if (std::memcmp(LibraryPortIdTexts[i], text, 20) == 0) return i;
  return -1;
}

uint32_t* LibraryDriveHandle(int index) {
  // Checks both limits, because Count is written by the library and could exceed the range of
  // indexes allowed here.
  if (index < 0 || index >= kLibraryMaxDrives || index >= LibraryDriveTable.Count) return nullptr;
  // Points into LibraryDriveTable, so the next scan may change the value behind it.
  return &LibraryDriveTable.Handles[index];
}

MainCaption ChangeMPTitleDependOnOption(const std::string& old) {
  const SYSTEM_INI& s = SystemIni;
  ToolVersionText = old.size() > 19 ? old.substr(19, 6) : std::string();
  MainCaption out{old, std::nullopt};
  char text[512];
  if (s.ENABLECLEARSMARTTOOL) {
    out.caption = "QN4817LV Clear Smart Tool V1.0";
    return out;
  }
  if (s.EnableFWPretest) {
    const char* format = nullptr;
    if (s.SecondGenFirmware && !s.ChannelFW2) format = "%s_Tarnu     FWPtest";
    else if (s.SecondGenFirmware) format = "%s_FW2     FWPtest";
    else if (s.Quellon && s.Brisco && !s.VariantFolderFound) format = "%s_Brisco      FWPtest";
    else if (s.Quellon && s.Brisco) format = "%s_FW1     FWPtest";
    text[0] = 0;
    if (format) std::snprintf(text, sizeof text, format, old.c_str());
    out.caption = text;
  } else {
    out.caption.clear();  // stays empty when the version cannot be read
    std::string version;
    if (ReadVersionText(&version)) {
      std::memset(QualboxVersionText, 0, sizeof QualboxVersionText);
      std::memcpy(QualboxVersionText, version.data(), version.size());
      const char* format;
      if (s.SecondGenFirmware && !s.ChannelFW2) {
        format = "%s_Tarnu     DLL(%s)";
      } else if (s.SecondGenFirmware) {
        format = "%s_FW2       DLL(%s)";
        if (version.rfind("TARNU_", 0) == 0) version = "FW2_" + version.substr(6);
      } else if (s.Quellon && s.Brisco && s.VariantFolderFound) {
        format = "%s_FW1       DLL(%s)";
        if (version.rfind("BRISCO_", 0) == 0) version = "FW1_" + version.substr(7);
      } else if (s.Quellon && s.Brisco) {
        format = "%s_Brisco      DLL(%s)";
      } else if (s.Quellon && !s.VariantFolderFound) {
        format = s.Quellon2 ? "%s_Quellon2    DLL(%s)" : "%s_Quellon     DLL(%s)";
      } else if (FirmwareFolder.find("Firmware\\TSB") != std::string::npos ||
                 FirmwareFolder.find("Firmware\\WD") != std::string::npos) {
        format = "%s FW1  DLL(%s)";
      } else {
        format = "%s  DLL(%s)";
      }
      std::snprintf(text, sizeof text, format, old.c_str(), version.c_str());
      out.caption = text;
    }
  }
  out.versionMenu = ToolVersionText;
  if (s.FixedMPTitle) out.caption = "QN4817LV Fabkit";
  return out;
}
